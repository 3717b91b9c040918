// Canvas compositing: "over" with straight alpha, and the span compositors, one per
// source kind, mask kind and destination format, chosen once per composition.
#include "graphics/canvas.h"

#include <algorithm>

#include "graphics/svg.h"

// ---- Pixel functions ---------------------------------------------------------------------

uint32_t CANVAS_rgb565ToArgb(uint16_t p) {
    uint32_t r = (p >> 11) & 0x1f, g = (p >> 5) & 0x3f, b = p & 0x1f;
    return 0xff000000u | ((r * 8 + r / 4) << 16) | ((g * 4 + g / 16) << 8) | (b * 8 + b / 4);
}

uint16_t CANVAS_argbToRgb565(uint32_t c) {
    return uint16_t(((c >> 8) & 0xf800) | ((c >> 5) & 0x07e0) | ((c >> 3) & 0x001f));
}

uint32_t CANVAS_a8ToArgb(uint8_t a) { return uint32_t(a) << 24; }
uint8_t CANVAS_argbToA8(uint32_t c) { return uint8_t(c >> 24); }

namespace {
// x / 255 rounded to the nearest, exact for every product of two bytes: an opaque
// destination stays opaque under any coverage.
uint32_t div255(uint32_t x) {
    return (x + 128 + ((x + 128) >> 8)) >> 8;
}
} // namespace

uint32_t CANVAS_overCoverage(uint32_t m, uint32_t s, uint32_t d) {
    if (m == 0 || s == 0) return d;
    uint32_t sa = s >> 24;
    uint32_t a = m == 255 ? sa : div255(sa * m);
    if (a == 0) return d;
    if (a == 255) return s;
    const uint32_t da = d >> 24;
    // The two common destinations, exactly as the general blend below computes them: an
    // opaque one (t is 255, a constant divisor), and an empty one (the colour alone).
    if (da == 255) {
        const uint32_t na = 255 - a;
        return 0xff000000u | (((((s >> 16) & 0xff) * a + ((d >> 16) & 0xff) * na) / 255) << 16) |
               (((((s >> 8) & 0xff) * a + ((d >> 8) & 0xff) * na) / 255) << 8) |
               (((s & 0xff) * a + (d & 0xff) * na) / 255);
    }
    if (da == 0) return (a << 24) | (s & 0x00ffffffu);
    uint32_t e = div255(da * (255 - a));
    uint32_t t = a + e;
    uint32_t out = (t & 0xff) << 24;
    for (int sh = 0; sh <= 16; sh += 8) {
        uint32_t c = (((s >> sh) & 0xff) * a + ((d >> sh) & 0xff) * e) / t;
        out |= (c & 0xff) << sh;
    }
    return out;
}

uint32_t CANVAS_over(uint32_t d, uint32_t s) {
    if (s == 0) return d;
    uint32_t sa = s >> 24;
    if (sa == 255) return s;
    if (sa == 0) { // a colour without alpha adds light
        uint32_t out = d & 0xff000000u;
        for (int sh = 0; sh <= 16; sh += 8) out |= std::min<uint32_t>(255, ((s >> sh) & 0xff) + ((d >> sh) & 0xff)) << sh;
        return out;
    }
    return CANVAS_overCoverage(255, s, d);
}

// ---- Span compositors ----------------------------------------------------------------------

namespace {

// Pixel kinds: 0 A8, 1 RGB565, 2 ARGB8888, 3 constant.
template <int K> uint32_t readColour(const uint8_t *row, int i, uint32_t constant) {
    if constexpr (K == 0) return CANVAS_a8ToArgb(row[i]);
    else if constexpr (K == 1) return CANVAS_rgb565ToArgb(reinterpret_cast<const uint16_t *>(row)[i]);
    else if constexpr (K == 2) return reinterpret_cast<const uint32_t *>(row)[i];
    else return constant;
}

template <int K> uint32_t readCoverage(const uint8_t *row, int i, uint32_t constant) {
    if constexpr (K == 0) return row[i];
    else if constexpr (K == 1) return 255;
    else if constexpr (K == 2) return reinterpret_cast<const uint32_t *>(row)[i] >> 24;
    else return constant >> 24;
}

template <int K> void store(uint8_t *row, int i, uint32_t c) {
    if constexpr (K == 0) row[i] = CANVAS_argbToA8(c);
    else if constexpr (K == 1) reinterpret_cast<uint16_t *>(row)[i] = CANVAS_argbToRgb565(c);
    else reinterpret_cast<uint32_t *>(row)[i] = c;
}

using Compositor = CANVAS_SpanCompositor;

template <int D, int M, int S>
void masked(uint8_t *dst, const uint8_t *src, uint32_t srcConst, const uint8_t *mask, uint32_t maskConst, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t m = readCoverage<M>(mask, i, maskConst);
        if (m == 0) continue;
        store<D>(dst, i, CANVAS_overCoverage(m, readColour<S>(src, i, srcConst), readColour<D>(dst, i, 0)));
    }
}

// A colour through a coverage mask into ARGB, the fill of most shapes: whole coverage of an
// opaque colour is the colour itself.
template <> void masked<2, 0, 3>(uint8_t *dst, const uint8_t *, uint32_t colour, const uint8_t *mask, uint32_t, int n) {
    auto *d = reinterpret_cast<uint32_t *>(dst);
    const bool opaque = colour >> 24 == 255;
    for (int i = 0; i < n; ++i) {
        const uint32_t m = mask[i];
        if (m == 255 && opaque) d[i] = colour;
        else if (m != 0) d[i] = CANVAS_overCoverage(m, colour, d[i]);
    }
}

template <int D, int S> void plain(uint8_t *dst, const uint8_t *src, uint32_t srcConst, const uint8_t *, uint32_t, int n) {
    for (int i = 0; i < n; ++i) store<D>(dst, i, CANVAS_over(readColour<D>(dst, i, 0), readColour<S>(src, i, srcConst)));
}

template <int S, int M> constexpr void fillMasked(Compositor *t) {
    t[0 + 3 * M + 12 * S] = masked<0, M, S>;
    t[1 + 3 * M + 12 * S] = masked<1, M, S>;
    t[2 + 3 * M + 12 * S] = masked<2, M, S>;
}

// Index destination + 3 x mask kind + 12 x source kind.
constexpr auto kMasked = [] {
    struct T {
        Compositor f[48]{};
    } t;
    fillMasked<0, 0>(t.f), fillMasked<0, 1>(t.f), fillMasked<0, 2>(t.f), fillMasked<0, 3>(t.f);
    fillMasked<1, 0>(t.f), fillMasked<1, 1>(t.f), fillMasked<1, 2>(t.f), fillMasked<1, 3>(t.f);
    fillMasked<2, 0>(t.f), fillMasked<2, 1>(t.f), fillMasked<2, 2>(t.f), fillMasked<2, 3>(t.f);
    fillMasked<3, 0>(t.f), fillMasked<3, 1>(t.f), fillMasked<3, 2>(t.f), fillMasked<3, 3>(t.f);
    return t;
}();

// Index destination + 3 x source kind.
constexpr Compositor kPlain[12] = {plain<0, 0>, plain<1, 0>, plain<2, 0>, plain<0, 1>, plain<1, 1>, plain<2, 1>,
                                   plain<0, 2>, plain<1, 2>, plain<2, 2>, plain<0, 3>, plain<1, 3>, plain<2, 3>};

uint8_t *rowAt(const CANVAS_Surface *s, int32_t x, int32_t y) {
    return s->pixels + size_t(y) * size_t(s->stride) + (size_t(x) << s->format);
}

// Narrows [x0, x1) x [y0, y1) so that the columns and rows at offset (ox, oy) lie in s.
void limitTo(const CANVAS_Surface *s, int32_t ox, int32_t oy, int32_t &x0, int32_t &y0, int32_t &x1, int32_t &y1) {
    x0 = std::max(x0, -ox);
    y0 = std::max(y0, -oy);
    x1 = std::min(x1, s->width - ox);
    y1 = std::min(y1, s->height - oy);
}

} // namespace

bool CANVAS_planCompose(CANVAS_ComposePlan *plan, CANVAS_Surface *dst, int32_t x, int32_t y,
                        const CANVAS_Paint *paint, int32_t sx, int32_t sy, const CANVAS_Surface *mask, int32_t mx,
                        int32_t my, int32_t op, int32_t w, int32_t h) {
    if (!dst || !dst->pixels || !paint || op != 0) return false;
    const int32_t left = x + dst->originX, top = y + dst->originY;
    int32_t x0 = std::max<int32_t>(left, dst->clipX0), y0 = std::max<int32_t>(top, dst->clipY0);
    int32_t x1 = std::min<int32_t>(left + w, dst->clipX1), y1 = std::min<int32_t>(top + h, dst->clipY1);
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min<int32_t>(x1, dst->width), y1 = std::min<int32_t>(y1, dst->height);
    if (x0 >= x1 || y0 >= y1) return false;

    // Source and mask columns and rows follow the destination's at fixed offsets.
    const CANVAS_Surface *src = paint->kind == 0 ? nullptr : paint->source;
    if (paint->kind != 0 && (!src || !src->pixels)) return false;
    if ((paint->kind == 2 || paint->kind == 3) && (!paint->shape || src->format != CANVAS_ARGB8888)) return false;
    const bool gradient = paint->kind == 2 || paint->kind == 3;
    const int32_t sox = src ? sx + src->originX - left : 0, soy = src ? sy + src->originY - top : 0;
    const int32_t mox = mask ? mx + mask->originX - left : 0, moy = mask ? my + mask->originY - top : 0;
    if (src) {
        // A gradient's row surface is one row that is refilled for every source row.
        int32_t ry0 = y0, ry1 = y1;
        limitTo(src, sox, gradient ? 0 : soy, x0, ry0, x1, ry1);
        if (!gradient) y0 = ry0, y1 = ry1;
    }
    if (mask) limitTo(mask, mox, moy, x0, y0, x1, y1);
    if (x0 >= x1 || y0 >= y1) return false;

    const int srcKind = src ? src->format : 3;
    *plan = CANVAS_ComposePlan{dst, paint, src, x0, y0, x1, y1, sox, soy, mox, moy,
                               mask ? kMasked.f[dst->format + 3 * mask->format + 12 * srcKind]
                                    : kPlain[dst->format + 3 * srcKind]};
    return true;
}

void CANVAS_composeRow(const CANVAS_ComposePlan *plan, int32_t row, int32_t x0, int32_t x1, const uint8_t *mask) {
    // The mask holds the caller's column x0 on: a cut on the left moves it along.
    if (x0 < plan->x0) {
        if (mask) mask += plan->x0 - x0;
        x0 = plan->x0;
    }
    x1 = std::min(x1, plan->x1);
    if (row < plan->y0 || row >= plan->y1 || x0 >= x1) return;
    const CANVAS_Surface *src = plan->src;
    const CANVAS_Paint *paint = plan->paint;
    const uint8_t *s = nullptr;
    if (src && (paint->kind == 2 || paint->kind == 3)) {
        auto *pixels = reinterpret_cast<uint32_t *>(rowAt(src, x0 + plan->sox, 0));
        SVG_Gradient *g = &paint->shape->fillGradient;
        if (paint->kind == 2) SVG_linearSpan(pixels, paint->shape, g, x0 + plan->sox, x1 - 1 + plan->sox, row + plan->soy);
        else SVG_radialSpan(pixels, paint->shape, g, x0 + plan->sox, x1 - 1 + plan->sox, row + plan->soy);
        s = reinterpret_cast<const uint8_t *>(pixels);
    } else if (src) {
        s = rowAt(src, x0 + plan->sox, row + plan->soy);
    }
    plan->compositor(rowAt(plan->dst, x0, row), s, paint->colour, mask, 0, x1 - x0);
}

void CANVAS_compose(CANVAS_Surface *dst, int32_t x, int32_t y, const CANVAS_Paint *paint, int32_t sx, int32_t sy,
                    const CANVAS_Surface *mask, int32_t mx, int32_t my, int32_t op, int32_t w, int32_t h) {
    CANVAS_ComposePlan plan;
    if (mask && !mask->pixels) return;
    if (!CANVAS_planCompose(&plan, dst, x, y, paint, sx, sy, mask, mx, my, op, w, h)) return;
    for (int32_t row = plan.y0; row < plan.y1; ++row)
        CANVAS_composeRow(&plan, row, plan.x0, plan.x1,
                          mask ? rowAt(mask, plan.x0 + plan.mox, row + plan.moy) : nullptr);
    CANVAS_markSurfaceDirty(dst, plan.x0, plan.y0, plan.x1, plan.y1);
}
