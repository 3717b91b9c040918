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
