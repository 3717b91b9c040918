// Where text and notices left ink: a view filled with one colour, and the box of the pixels
// that differ from it.
#pragma once

#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "graphics/view.h"

#include <algorithm>
#include <cstdint>

namespace qpt::ink {

constexpr uint32_t kWhite = 0xFFFFFF;

// Sizes the view to w x h and fills it with bg.
inline void makeView(int w, int h, uint32_t bg = kWhite) {
    DR_setBackgroundColor(bg);
    DR_setTeqSize(w, h);
    GW_checkViewSize();
    DR_fillRect(0, 0, w, h, bg);
}

struct Ink {
    int l = 1 << 30, t = 1 << 30, r = -1, b = -1; // r, b inclusive
    int count = 0;
    bool empty() const { return count == 0; }
};

// The ink in the columns x0..x1 and rows y0..y1 (ends excluded).
inline Ink inkIn(int x0, int y0, int x1, int y1, uint32_t bg = kWhite) {
    Ink k;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (GW_getPixel(x, y) != bg) {
                k.l = std::min(k.l, x), k.t = std::min(k.t, y), k.r = std::max(k.r, x),
                k.b = std::max(k.b, y);
                ++k.count;
            }
    return k;
}

inline Ink viewInk(uint32_t bg = kWhite) {
    int32_t w, h;
    GW_getViewSize(&w, &h);
    return inkIn(0, 0, w, h, bg);
}

} // namespace qpt::ink
