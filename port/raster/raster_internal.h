// Helpers shared by the raster sources only (not part of the interface).
#pragma once

#include "port/raster/raster.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace rs_detail {

// Row kernels of one instruction set (raster_spans.cpp); every set gives the same pixels.
struct Spans {
    void (*fill)(uint32_t *p, size_t n, uint32_t pixel);                     // n pixels of one value
    void (*blend)(uint32_t *p, size_t n, uint32_t pixel, uint32_t alpha);    // constant colour over p
    void (*blendRow)(uint32_t *d, const uint32_t *s, size_t n, uint32_t alpha); // constant-alpha copy
    void (*premulRow)(uint32_t *d, const uint32_t *s, size_t n, uint32_t alpha); // per-pixel alpha, scaled
};
const Spans &spans(); // the set in use (RS_useSpans)

// The rectangle an operation may write: the surface, cut by the clip
// rectangle. Computed in 64 bits so that no page coordinate can overflow.
struct Bounds {
    int64_t left, top, right, bottom; // right and bottom exclusive
    bool empty() const { return left >= right || top >= bottom; }
};

inline Bounds bounds(const RS_State *st) {
    Bounds b{0, 0, 0, 0};
    if (!st || !st->target || !st->target->pixels) return b;
    b.right = st->target->width;
    b.bottom = st->target->height;
    if (st->clipOn) {
        b.left = std::max<int64_t>(b.left, st->clip.left);
        b.top = std::max<int64_t>(b.top, st->clip.top);
        b.right = std::min<int64_t>(b.right, st->clip.right);
        b.bottom = std::min<int64_t>(b.bottom, st->clip.bottom);
    }
    return b;
}

inline uint32_t *row(const RS_State *st, int64_t y) {
    return st->target->pixels + static_cast<int64_t>(st->target->stride) * y;
}

// Exact rounded division by 255 for 0 <= v <= 255 * 255.
inline uint32_t div255(uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

inline uint32_t blendPixel(uint32_t dst, uint32_t src, uint32_t a) {
    uint32_t na = 255 - a;
    uint32_t r = div255(((src >> 16) & 0xff) * a + ((dst >> 16) & 0xff) * na);
    uint32_t g = div255(((src >> 8) & 0xff) * a + ((dst >> 8) & 0xff) * na);
    uint32_t b = div255((src & 0xff) * a + (dst & 0xff) * na);
    return (r << 16) | (g << 8) | b;
}

// Paints pixels x0..x1 (both included) of row y in a pixel value, or inverts
// them; clipped to b.
inline void span(const RS_State *st, const Bounds &b, int64_t y, int64_t x0, int64_t x1, uint32_t px,
                 bool invert) {
    if (y < b.top || y >= b.bottom) return;
    if (x0 < b.left) x0 = b.left;
    if (x1 >= b.right) x1 = b.right - 1;
    if (x0 > x1) return;
    uint32_t *p = row(st, y);
    if (invert) {
        for (int64_t x = x0; x <= x1; ++x) p[x] ^= 0x00ffffffu;
    } else if (x1 - x0 >= 16) {
        spans().fill(p + x0, static_cast<size_t>(x1 - x0 + 1), px);
    } else {
        std::fill(p + x0, p + x1 + 1, px);
    }
}

} // namespace rs_detail
