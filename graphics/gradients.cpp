// Gradient fills over the DR_ primitives.
#include "graphics/gradients.h"

#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "graphics/view.h"
#include "port/raster/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

enum : uint8_t { kLinear = 0, kRadial = 1, kMirrored = 2 };

int32_t i32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -0x7fffffff, 0x7fffffff)); }

int32_t chan(uint32_t c, int i) { return static_cast<int32_t>((c >> (8 * i)) & 0xff); }

// Step m of a sweep of N steps from c1 to c2, per channel, truncated toward zero.
uint32_t stepColour(uint32_t c1, uint32_t c2, int64_t m, int64_t N) {
    if (N <= 0) return c1;
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        int64_t v = chan(c1, i) + m * (chan(c2, i) - chan(c1, i)) / N;
        out |= static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)) << (8 * i);
    }
    return out;
}

uint8_t meanAlpha(const GRAD_Gradient *g) { return static_cast<uint8_t>((g->alpha1 + g->alpha2) / 2); }

// The angle modulo 360, or -1 when it draws nothing.
int32_t angleOf(const GRAD_Gradient *g) { return g->angle % 360; }

struct Box {
    int32_t x, y, w, h;
};

bool boxOf(int32_t x, int32_t y, int32_t w, int32_t h, Box &b) {
    const GW_Box n = GW_boxOf(x, y, w, h);
    if (n.w == 0 || n.h == 0 || n.w > 0xffff || n.h > 0xffff) return false; // per-pixel fills stay bounded
    b = Box{i32(n.x), i32(n.y), i32(n.w), i32(n.h)};
    return true;
}

// The pixels of the box the draw target holds, [x0, x1) x [y0, y1): a per-pixel fill walks only
// these, so a box far larger than the view (a controller may send one) costs what it shows.
struct Visible {
    int32_t x0, x1, y0, y1;
};

bool visibleOf(const Box &b, Visible &v) {
    const RS_State *t = GW_drawTarget();
    if (!t || !t->target) return false;
    v.x0 = i32(std::max<int64_t>(b.x, 0));
    v.y0 = i32(std::max<int64_t>(b.y, 0));
    v.x1 = i32(std::min<int64_t>(int64_t(b.x) + b.w, t->target->width));
    v.y1 = i32(std::min<int64_t>(int64_t(b.y) + b.h, t->target->height));
    return v.x0 < v.x1 && v.y0 < v.y1;
}

// What every fill starts with: the box, the mean alpha and the angle; false when nothing is drawn.
bool startFill(int32_t x, int32_t y, int32_t w, int32_t h, const GRAD_Gradient *g, Box &b, uint8_t &A,
               int32_t &a) {
    if (!g || !GW_drawTarget() || !boxOf(x, y, w, h, b)) return false;
    A = meanAlpha(g);
    a = angleOf(g);
    return A != 0 && a >= 0;
}

// Inset of column (or row) m from the nearest side inside a corner circle of radius r.
int32_t cornerInset(int32_t m, int32_t r) {
    if (m >= r || r <= 0) return 0;
    double d = r - m - 0.5;
    return static_cast<int32_t>(std::floor(r - std::sqrt(std::max(0.0, double(r) * r - d * d)) + 0.5));
}

// A column (vertical) or row of the box, shortened by `inset` at both ends, blended with A.
void bandLine(const Box &b, bool vertical, int32_t m, int32_t inset, uint32_t colour, uint8_t A) {
    if (vertical) {
        if (b.h - 2 * inset <= 0) return;
        DR_drawLineAlpha(b.x + m, b.y + inset, b.x + m, b.y + b.h - 1 - inset, colour, A, 1);
    } else {
        if (b.w - 2 * inset <= 0) return;
        DR_drawLineAlpha(b.x + inset, b.y + m, b.x + b.w - 1 - inset, b.y + m, colour, A, 1);
    }
}

// Linear fill at 0, 90, 180 or 270 degrees; corner > 0 shortens the lines that cross a corner circle.
void axisLinear(const Box &b, int32_t a, const GRAD_Gradient *g, uint8_t A, int32_t corner) {
    const bool vertical = a == 0 || a == 180; // lines of one colour are columns
    const bool swap = a == 180 || a == 270;
    const uint32_t c1 = swap ? g->colour2 : g->colour1, c2 = swap ? g->colour1 : g->colour2;
    const int32_t N = vertical ? b.w : b.h;
    const int32_t r = corner / 2;
    for (int32_t m = 0; m < N; ++m) {
        int32_t inset = std::max(cornerInset(m, r), cornerInset(N - 1 - m, r));
        bandLine(b, vertical, m, inset, stepColour(c1, c2, m, N), A);
    }
}

// Mirrored fill at 0/180 or 90/270: bands from both edges, colour 2 in the middle.
void axisMirrored(const Box &b, int32_t a, const GRAD_Gradient *g, uint8_t A, int32_t corner) {
    const bool vertical = a == 0 || a == 180;
    const int32_t len = vertical ? b.w : b.h;
    const int32_t B = (len * 9 + 9) / 20;
    const int32_t r = corner / 2;
    for (int32_t m = 0; m < B; ++m) {
        uint32_t c = stepColour(g->colour1, g->colour2, m, B);
        int32_t inset = cornerInset(m, r);
        bandLine(b, vertical, m, inset, c, A);
        if (len - 1 - m != m) bandLine(b, vertical, len - 1 - m, inset, c, A);
    }
    // The middle in colour 2; its lines inside a corner circle are shortened too.
    const int32_t plainFrom = std::max(B, r), plainTo = len - std::max(B, r);
    for (int32_t m = B; m < len - B; ++m) {
        if (m >= plainFrom && m < plainTo) continue;
        bandLine(b, vertical, m, std::max(cornerInset(m, r), cornerInset(len - 1 - m, r)), g->colour2, A);
    }
    if (plainTo > plainFrom) {
        if (vertical) DR_fillRectAlpha(b.x + plainFrom, b.y, plainTo - plainFrom, b.h, g->colour2, A);
        else DR_fillRectAlpha(b.x, b.y + plainFrom, b.w, plainTo - plainFrom, g->colour2, A);
    }
}

// Diagonal sweep, drawn opaque. The lines of one colour run perpendicular to
// the direction; each pixel takes the step of the line through it, which
// covers the band and both corner triangles without gaps or spill.
void diagonal(const Box &b, int32_t a, const GRAD_Gradient *g, bool mirroredKind) {
    // Reduce to a base angle 1..89 from the top-left corner; the other
    // quadrants mirror the box left to right and/or exchange the colours, so
    // that colour 1 turns into colour 2 in the direction of the angle.
    int32_t base = a;
    bool flip = false, swap = false;
    if (a >= 181 && a <= 269) { base = a - 180; swap = true; }
    else if (a >= 91 && a <= 179) { base = 180 - a; flip = true; }
    else if (a >= 271 && a <= 359) { base = 360 - a; flip = true; swap = true; }
    uint32_t c1 = g->colour1, c2 = g->colour2;
    if (swap && !mirroredKind) std::swap(c1, c2);
    const double t = std::tan(base * M_PI / 180.0);
    const bool alongTop = base <= 45;
    const int64_t S = alongTop ? static_cast<int64_t>(b.h * t) : static_cast<int64_t>(b.w / t);
    const int64_t N = (alongTop ? b.w : b.h) + S;
    Visible v;
    if (!visibleOf(b, v)) return;
    for (int32_t py = v.y0 - b.y; py < v.y1 - b.y; ++py) {
        for (int32_t px = v.x0 - b.x; px < v.x1 - b.x; ++px) {
            const int32_t ux = flip ? b.w - 1 - px : px;
            double mm = alongTop ? ux + py * t : py + ux / t;
            int64_t m = std::clamp<int64_t>(static_cast<int64_t>(std::floor(mm + 0.5)), 0, N - 1);
            uint32_t c;
            if (mirroredKind) {
                // Both ends at once: colour 2 on the centre line.
                int64_t k = std::min(m, N - 1 - m);
                c = stepColour(c1, c2, std::min<int64_t>(2 * k, N), N);
            } else {
                c = stepColour(c1, c2, m, N);
            }
            GW_setPixel(b.x + px, b.y + py, c);
        }
    }
}

// Radial fill over the box; inside(px, py) selects the pixels.
template <class Inside> void radial(const Box &b, const GRAD_Gradient *g, uint8_t A, Inside inside) {
    const double cx = b.x + b.w * g->centreX / 100.0, cy = b.y + b.h * g->centreY / 100.0;
    const double D = GRAD_maxCornerDist(cx, cy, b.x, b.y, b.w, b.h);
    Visible v;
    if (D <= 0 || !visibleOf(b, v)) return;
    for (int32_t py = v.y0; py < v.y1; ++py) {
        for (int32_t px = v.x0; px < v.x1; ++px) {
            if (!inside(px, py)) continue;
            const double d = std::sqrt(GRAD_dist2(px, py, cx, cy));
            uint32_t c = 0;
            for (int i = 0; i < 3; ++i) {
                double v = chan(g->colour1, i) + d * (chan(g->colour2, i) - chan(g->colour1, i)) / D;
                c |= static_cast<uint32_t>(std::clamp(static_cast<int32_t>(v), 0, 255)) << (8 * i);
            }
            if (A == 255) {
                GW_setPixel(px, py, c);
            } else {
                double al = g->alpha1 + d * (g->alpha2 - g->alpha1) / D;
                GW_blendPixel(px, py, c, static_cast<uint8_t>(std::clamp(static_cast<int32_t>(al), 0, 255)));
            }
        }
    }
}

} // namespace

void GRAD_init(GRAD_Gradient *g) {
    if (!g) return;
    *g = GRAD_Gradient{};
    g->kind = 255;
    g->alpha1 = g->alpha2 = 255;
}

double GRAD_dist2(double x1, double y1, double x2, double y2) {
    return (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
}

double GRAD_maxCornerDist(double cx, double cy, int32_t x, int32_t y, int32_t w, int32_t h) {
    const double xs[4] = {double(x), double(x) + w, double(x) + w, double(x)};
    const double ys[4] = {double(y), double(y), double(y) + h, double(y) + h};
    double best = 0;
    for (int i = 0; i < 4; ++i) best = std::max(best, GRAD_dist2(cx, cy, xs[i], ys[i]));
    return std::sqrt(best);
}

void GRAD_fillRect(int32_t x, int32_t y, int32_t w, int32_t h, const GRAD_Gradient *g) {
    Box b;
    uint8_t A;
    int32_t a;
    if (!startFill(x, y, w, h, g, b, A, a)) return;
    switch (g->kind) {
    case kLinear:
        if (a % 90 == 0) axisLinear(b, a, g, A, 0);
        else diagonal(b, a, g, false);
        break;
    case kRadial: radial(b, g, A, [](int32_t, int32_t) { return true; }); break;
    case kMirrored:
        if (a % 90 == 0) axisMirrored(b, a, g, A, 0);
        else diagonal(b, a, g, true);
        break;
    default: break;
    }
}

void GRAD_fillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, const GRAD_Gradient *g) {
    Box b;
    uint8_t A;
    int32_t a;
    if (!startFill(x, y, w, h, g, b, A, a)) return;
    if (corner <= 0) {
        GRAD_fillRect(x, y, w, h, g);
        return;
    }
    corner = std::min({corner, b.w, b.h});
    const int32_t r = corner / 2;
    switch (g->kind) {
    case kRadial: {
        const int64_t r2 = int64_t{r} * r;
        radial(b, g, A, [&](int32_t px, int32_t py) {
            // Pixels in a corner square count when they lie within its corner circle.
            int32_t ccx = px < b.x + r ? b.x + r : px > b.x + b.w - 1 - r ? b.x + b.w - 1 - r : px;
            int32_t ccy = py < b.y + r ? b.y + r : py > b.y + b.h - 1 - r ? b.y + b.h - 1 - r : py;
            int64_t dx = px - ccx, dy = py - ccy;
            return dx * dx + dy * dy <= r2;
        });
        break;
    }
    case kLinear:
        if (a % 90 == 0) axisLinear(b, a, g, A, corner);
        break;
    case kMirrored:
        if (a % 90 == 0) axisMirrored(b, a, g, A, corner);
        break;
    default: break;
    }
}

void GRAD_fillEllipse(int32_t x, int32_t y, int32_t w, int32_t h, const GRAD_Gradient *g) {
    Box b;
    uint8_t A;
    int32_t a;
    if (!startFill(x, y, w, h, g, b, A, a)) return;
    if (g->kind == kRadial) {
        const double ex = b.x + (b.w - 1) / 2.0, ey = b.y + (b.h - 1) / 2.0;
        radial(b, g, A, [&](int32_t px, int32_t py) {
            double u = (px - ex) * 2.0 / b.w, v = (py - ey) * 2.0 / b.h;
            return u * u + v * v <= 1.0;
        });
        return;
    }
    if (g->kind == kMirrored && a % 90 == 0) {
        const bool vertical = a == 0 || a == 180; // columns
        const int32_t len = vertical ? b.w : b.h, across = vertical ? b.h : b.w;
        const int32_t B = (len * 9 + 9) / 20;
        for (int32_t j = 0; j < (len + 1) / 2; ++j) {
            const double half = len / 2.0 - j - 0.5;
            const double inner = std::sqrt(std::max(0.0, len * len / 4.0 - half * half));
            const int32_t e = static_cast<int32_t>(std::lround(across * (0.5 - inner / len)));
            const uint32_t c = j < B ? stepColour(g->colour1, g->colour2, j, B) : g->colour2;
            Box lineBox = b;
            for (int32_t m : {j, len - 1 - j}) {
                bandLine(lineBox, vertical, m, e, c, A);
                if (len - 1 - j == j) break;
            }
        }
        return;
    }
    if (g->kind != kLinear && g->kind != kMirrored) return;
    // Linear at any angle, and mirrored at the other angles: one middle colour.
    uint32_t mid = 0;
    for (int i = 0; i < 3; ++i) {
        int32_t c1 = chan(g->colour1, i), c2 = chan(g->colour2, i);
        int32_t v = c1 + (c2 - c1) / 2;
        if ((a == 0 || a == 180) && i > 0) v = c2 + (c1 - c2) / 2; // green and blue from the other end
        mid |= static_cast<uint32_t>(v) << (8 * i);
    }
    DR_drawEllipseAlpha(b.x, b.y, b.w, b.h, mid, A, 0, 0, 0);
}
