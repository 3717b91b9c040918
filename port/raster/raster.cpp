// Surfaces, drawing state, pixel and rectangle operations, copies and blends.
#include "port/raster/raster.h"
#include "port/raster/raster_internal.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace rs_detail;

RS_Surface *RS_createSurface(int32_t w, int32_t h) {
    if (w < 1 || h < 1) return nullptr;
    // Guard the byte count: a page can ask for any size.
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > (uint64_t{1} << 28)) return nullptr;
    auto *s = new (std::nothrow) RS_Surface{};
    if (!s) return nullptr;
    s->pixels = static_cast<uint32_t *>(std::calloc(static_cast<size_t>(w) * static_cast<size_t>(h), 4));
    if (!s->pixels) {
        delete s;
        return nullptr;
    }
    s->width = w;
    s->height = h;
    s->stride = w;
    s->owned = true;
    return s;
}

void RS_freeSurface(RS_Surface *s) {
    if (!s) return;
    if (s->owned) std::free(s->pixels);
    delete s;
}

RS_Surface RS_wrapPixels(uint32_t *pixels, int32_t w, int32_t h, int32_t strideBytes) {
    RS_Surface s{};
    if (!pixels || w < 1 || h < 1 || strideBytes < w * 4) return s; // an empty surface draws nothing
    s.width = w;
    s.height = h;
    s.stride = strideBytes / 4;
    s.pixels = pixels;
    return s;
}

void RS_initState(RS_State *st, RS_Surface *target) {
    if (!st) return;
    *st = RS_State{};
    st->target = target;
    st->pen = RS_Pen{0, 1, RS_CAPS_ROUND, 0};
    st->brush = RS_Brush{0xffffff, 0};
}

void RS_setClip(RS_State *st, const RS_Rect *r) {
    if (!st) return;
    st->clipOn = r != nullptr;
    if (r) st->clip = *r;
}

uint32_t RS_getPixel(const RS_State *st, int32_t x, int32_t y) {
    if (!st || !st->target || !st->target->pixels) return 0;
    if (x < 0 || y < 0 || x >= st->target->width || y >= st->target->height) return 0;
    return RS_toColour(row(st, y)[x] & 0xffffff);
}

void RS_setPixel(RS_State *st, int32_t x, int32_t y, uint32_t colour) {
    Bounds b = bounds(st);
    if (x < b.left || x >= b.right || y < b.top || y >= b.bottom) return;
    row(st, y)[x] = RS_toPixel(colour);
}

// Cuts r to the writable bounds; false when nothing is left.
static bool cut(const RS_State *st, const RS_Rect &r, Bounds &out) {
    Bounds b = bounds(st);
    out.left = std::max<int64_t>(b.left, r.left);
    out.top = std::max<int64_t>(b.top, r.top);
    out.right = std::min<int64_t>(b.right, r.right);
    out.bottom = std::min<int64_t>(b.bottom, r.bottom);
    return !out.empty();
}

void RS_fillRect(RS_State *st, RS_Rect r, uint32_t colour) {
    Bounds c;
    if (!cut(st, r, c)) return;
    const uint32_t px = RS_toPixel(colour);
    const auto fill = spans().fill;
    const size_t n = static_cast<size_t>(c.right - c.left);
    for (int64_t y = c.top; y < c.bottom; ++y) fill(row(st, y) + c.left, n, px);
}

void RS_invertRect(RS_State *st, RS_Rect r) {
    Bounds c;
    if (!cut(st, r, c)) return;
    for (int64_t y = c.top; y < c.bottom; ++y) {
        uint32_t *p = row(st, y);
        for (int64_t x = c.left; x < c.right; ++x) p[x] ^= 0x00ffffffu;
    }
}

void RS_blendRect(RS_State *st, RS_Rect r, uint32_t colour, uint8_t alpha) {
    if (alpha == 0) return;
    if (alpha == 255) {
        RS_fillRect(st, r, colour);
        return;
    }
    Bounds c;
    if (!cut(st, r, c)) return;
    const uint32_t src = RS_toPixel(colour);
    const auto blend = spans().blend;
    const size_t n = static_cast<size_t>(c.right - c.left);
    for (int64_t y = c.top; y < c.bottom; ++y) blend(row(st, y) + c.left, n, src, alpha);
}

// ---- Copies -------------------------------------------------------------------

// Cuts a same-size copy to the destination bounds and to the source surface;
// false when nothing is left. On success dx, dy, w, h, sx, sy describe the
// part to copy.
static bool cutCopy(const RS_State *dst, const RS_Surface *src, int64_t &dx, int64_t &dy, int64_t &w, int64_t &h,
                    int64_t &sx, int64_t &sy) {
    if (!src || !src->pixels || w <= 0 || h <= 0) return false;
    Bounds b = bounds(dst);
    if (b.empty()) return false;
    // Source bounds.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    w = std::min<int64_t>(w, src->width - sx);
    h = std::min<int64_t>(h, src->height - sy);
    // Destination bounds.
    if (dx < b.left) { sx += b.left - dx; w -= b.left - dx; dx = b.left; }
    if (dy < b.top) { sy += b.top - dy; h -= b.top - dy; dy = b.top; }
    w = std::min<int64_t>(w, b.right - dx);
    h = std::min<int64_t>(h, b.bottom - dy);
    return w > 0 && h > 0;
}

void RS_copy(RS_State *dst, int32_t dx32, int32_t dy32, int32_t w32, int32_t h32, const RS_Surface *src,
             int32_t sx32, int32_t sy32) {
    int64_t dx = dx32, dy = dy32, w = w32, h = h32, sx = sx32, sy = sy32;
    if (!cutCopy(dst, src, dx, dy, w, h, sx, sy)) return;
    const bool same = dst->target->pixels == src->pixels;
    if (same && dx == sx && dy == sy) return; // a copy onto itself changes nothing
    const int64_t sstride = src->stride;
    auto copyRow = [&](int64_t i) {
        std::memmove(row(dst, dy + i) + dx, src->pixels + (sy + i) * sstride + sx, static_cast<size_t>(w) * 4);
    };
    // Overlapping copies inside one buffer run in the order that reads each row before it is overwritten.
    if (same && dy > sy) {
        for (int64_t i = h - 1; i >= 0; --i) copyRow(i);
    } else {
        for (int64_t i = 0; i < h; ++i) copyRow(i);
    }
}

// Nearest-neighbour mapping shared by the stretch and the keyed copy; key < 0: no key.
static void stretchKeyed(RS_State *dst, RS_Rect d, const RS_Surface *src, RS_Rect s, int64_t key) {
    if (!src || !src->pixels) return;
    int64_t dw = int64_t{d.right} - d.left, dh = int64_t{d.bottom} - d.top;
    int64_t sw = int64_t{s.right} - s.left, sh = int64_t{s.bottom} - s.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    Bounds c;
    if (!cut(dst, d, c)) return;
    if (dst->target->pixels == src->pixels) return; // stretching a surface onto itself is not supported
    for (int64_t y = c.top; y < c.bottom; ++y) {
        // Sample at the centre of the destination pixel.
        int64_t syy = s.top + ((2 * (y - d.top) + 1) * sh) / (2 * dh);
        if (syy < 0 || syy >= src->height) continue;
        const uint32_t *sp = src->pixels + syy * int64_t{src->stride};
        uint32_t *dp = row(dst, y);
        for (int64_t x = c.left; x < c.right; ++x) {
            int64_t sxx = s.left + ((2 * (x - d.left) + 1) * sw) / (2 * dw);
            if (sxx < 0 || sxx >= src->width) continue;
            uint32_t px = sp[sxx] & 0xffffff;
            if (key >= 0 && px == static_cast<uint32_t>(key)) continue;
            dp[x] = px;
        }
    }
}

void RS_stretch(RS_State *dst, RS_Rect d, const RS_Surface *src, RS_Rect s) { stretchKeyed(dst, d, src, s, -1); }

void RS_copyKeyed(RS_State *dst, RS_Rect d, const RS_Surface *src, RS_Rect s, uint32_t keyColour) {
    stretchKeyed(dst, d, src, s, RS_toPixel(keyColour & 0xffffff));
}
