// Window placement record and its clamping to the monitors.
#include "desktop/placement.h"

#include <algorithm>
#include <cstdio>

namespace {

void put(uint8_t *out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t get(const uint8_t *in) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

bool contains(const PL_Rect &m, int32_t x, int32_t y) {
    return x >= m.left && x < m.right && y >= m.top && y < m.bottom;
}

} // namespace

void PL_encode(const PL_Placement &p, uint8_t out[PL_SIZE]) {
    const int32_t words[11] = {p.length, p.flags, p.showCmd, p.minX, p.minY, p.maxX, p.maxY,
                               p.normal.left, p.normal.top, p.normal.right, p.normal.bottom};
    for (int i = 0; i < 11; ++i)
        put(out + 4 * i, words[i]);
}

int PL_decode(const uint8_t *bytes, int count, PL_Placement *out) {
    if (!bytes || count != PL_SIZE || !out) return 0;
    PL_Placement p;
    p.length = get(bytes);
    p.flags = get(bytes + 4);
    p.showCmd = get(bytes + 8);
    p.minX = get(bytes + 12);
    p.minY = get(bytes + 16);
    p.maxX = get(bytes + 20);
    p.maxY = get(bytes + 24);
    p.normal = {get(bytes + 28), get(bytes + 32), get(bytes + 36), get(bytes + 40)};
    if (p.length != PL_SIZE) return 0;
    if (p.showCmd < 0 || p.showCmd > 11) return 0;
    // Sizes beyond any screen are damage, not a window.
    const int64_t w = int64_t(p.normal.right) - p.normal.left, h = int64_t(p.normal.bottom) - p.normal.top;
    if (w <= 0 || h <= 0 || w > 100000 || h > 100000) return 0;
    *out = p;
    return 1;
}

PL_Rect PL_clamp(PL_Rect r, const PL_Rect *monitors, int n) {
    if (!monitors || n <= 0) return r;
    PL_Rect b = monitors[0];
    for (int i = 1; i < n; ++i) {
        b.left = std::min(b.left, monitors[i].left);
        b.top = std::min(b.top, monitors[i].top);
        b.right = std::max(b.right, monitors[i].right);
        b.bottom = std::max(b.bottom, monitors[i].bottom);
    }
    const int32_t w = std::min(r.width(), b.width()), h = std::min(r.height(), b.height());
    const int32_t left = std::clamp(r.left, b.left, b.right - w), top = std::clamp(r.top, b.top, b.bottom - h);
    PL_Rect out{left, top, left + w, top + h};
    for (int i = 0; i < n; ++i)
        if (contains(monitors[i], out.left, out.top)) return out;
    const PL_Rect &m = monitors[0];
    const int32_t mw = std::min(w, std::max(1, m.width() - 10)), mh = std::min(h, std::max(1, m.height() - 10));
    return {m.left + 10, m.top + 10, m.left + 10 + mw, m.top + 10 + mh};
}

void PL_valueName(int instance, char *out, int size) {
    if (!out || size <= 0) return;
    if (instance > 0)
        std::snprintf(out, static_cast<size_t>(size), "%s%d", "WP", instance);
    else
        std::snprintf(out, static_cast<size_t>(size), "%s", "WP");
}

void PL_alignPage(int code, int screenW, int screenH, int pageW, int pageH, int *x, int *y) {
    const int dw = screenW - pageW, dh = screenH - pageH;
    const int column = code >= 1 && code <= 8 ? code % 3 : 0; // 1 centre, 2 right
    const int row = code >= 3 && code <= 5 ? 1 : code >= 6 && code <= 8 ? 2 : 0;
    if (x) *x = dw <= 0 ? 0 : column == 1 ? dw / 2 : column == 2 ? dw : 0;
    if (y) *y = dh <= 0 ? 0 : row == 1 ? dh / 2 : row == 2 ? dh : 0;
}
