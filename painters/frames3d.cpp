// 3D frames, arrows and symbols.
#include "painters/frames3d.h"

#include "graphics/primitives.h"
#include "graphics/shapes.h"

#include <algorithm>

namespace {

// Every one of these has three equal channel bytes, so the 0x00BBGGRR order does not matter for
// them.
constexpr uint32_t kGrey = 0x808080, kLight = 0xC0C0C0, kWhite = 0xFFFFFF, kBlack = 0x000000;

// Both ends belong to the line. A span whose end lies before its start draws nothing, so callers
// can pass the collapsed spans of very small boxes unchecked; vline keeps the same rule.
void hline(int32_t x1, int32_t x2, int32_t y, uint32_t c, uint8_t a) {
    if (x2 >= x1) DR_drawLineAlpha(x1, y, x2, y, c, a, 1);
}
void vline(int32_t x, int32_t y1, int32_t y2, uint32_t c, uint8_t a) {
    if (y2 >= y1) DR_drawLineAlpha(x, y1, x, y2, c, a, 1);
}

// One-pixel rectangle outline on (x, y, w, h), each pixel drawn once.
void frame1(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c, uint8_t a) {
    if (w <= 0 || h <= 0) return;
    // The rows take the corners and the columns start one pixel inside them, because a translucent
    // colour blended twice at a corner would show as a darker or lighter dot. The h > 1 and w > 1
    // tests stop a one-pixel box from being drawn over itself for the same reason.
    hline(x, x + w - 1, y, c, a);
    if (h > 1) hline(x, x + w - 1, y + h - 1, c, a);
    vline(x, y + 1, y + h - 2, c, a);
    if (w > 1) vline(x + w - 1, y + 1, y + h - 2, c, a);
}

// Filled triangle pointing along one axis inside the square (x, y, s, s): row (or column)
// r from the base side spans r / 2 pixels either side of the centre line.
void filledTriangle(int dir, int32_t x, int32_t y, int32_t s, uint32_t c) {
    // r counts away from the apex, so r = 0 is a single pixel. With s = 7, mid is 3 and the last
    // row covers offsets 0 to 6; with s = 8, mid is still 3 and the last line of the square stays
    // empty.
    const int32_t mid = (s - 1) / 2;
    for (int32_t r = 0; r < s; ++r) {
        const int32_t half = std::min(r / 2, mid);
        switch (dir) {
        case 0: vline(x + s - 1 - r, y + mid - half, y + mid + half, c, 255); break;  // right: apex at the right
        case 1: hline(x + mid - half, x + mid + half, y + r, c, 255); break;          // up: apex at the top
        case 2: hline(x + mid - half, x + mid + half, y + s - 1 - r, c, 255); break;  // down: apex at the bottom
        }
    }
}

// The direction numbers differ from those of filledTriangle: here 1 is left, 2 up and 3 down,
// there 1 is up and 2 down. The three corners are joined in turn, the modulo closing the last one
// back to the first.
void outlinedTriangle(int dir, int32_t x, int32_t y, int32_t s, uint32_t c) {
    const int32_t e = s - 1, mid = (s - 1) / 2;
    int32_t px[3], py[3];
    switch (dir) {
    case 0: px[0] = x, py[0] = y, px[1] = x + e, py[1] = y + mid, px[2] = x, py[2] = y + e; break;     // right
    case 1: px[0] = x + e, py[0] = y, px[1] = x, py[1] = y + mid, px[2] = x + e, py[2] = y + e; break; // left
    case 2: px[0] = x, py[0] = y + e, px[1] = x + mid, py[1] = y, px[2] = x + e, py[2] = y + e; break; // up
    default: px[0] = x, py[0] = y, px[1] = x + mid, py[1] = y + e, px[2] = x + e, py[2] = y; break;    // down
    }
    for (int i = 0; i < 3; ++i) DR_drawLineAlpha(px[i], py[i], px[(i + 1) % 3], py[(i + 1) % 3], c, 255, 1);
}

} // namespace

void PT_drawBevel(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t alpha) {
    if (w < 3 || h < 3) return;
    // r and b are the last column and row inside the box. From 4 x 4 upwards the eight spans share
    // no pixel, so alpha blends evenly; the white pair owns the top right and bottom left corners.
    // In a box three pixels wide or high the inner lines fall together and the later, light ones
    // win.
    const int32_t r = x + w - 1, b = y + h - 1;
    hline(x, r - 1, y, kGrey, alpha);         // outer top
    vline(x, y + 1, b - 1, kGrey, alpha);     // outer left
    hline(x + 1, r - 2, y + 1, kBlack, alpha); // inner top
    vline(x + 1, y + 2, b - 2, kBlack, alpha); // inner left
    hline(x + 1, r - 1, b - 1, kLight, alpha); // inner bottom
    vline(r - 1, y + 1, b - 2, kLight, alpha); // inner right
    hline(x, r, b, kWhite, alpha);             // outer bottom
    vline(r, y, b - 1, kWhite, alpha);         // outer right
}

void PT_drawButtonFrame(int32_t pressed, int32_t x, int32_t y, int32_t w, int32_t h, int32_t width,
                        uint32_t colour, uint8_t alpha) {
    if (w < 3 || h < 3) return;
    // Ring i lies i pixels in and loses 2 * i from both sizes; the second test ends the loop once
    // the rings have used up the shorter side.
    for (int32_t i = 0; i < width && 2 * i < std::min(w, h); ++i)
        frame1(x + i, y + i, w - 2 * i, h - 2 * i, colour, alpha);
    // The inner lines lie at least one pixel in, even when width is 0 and no outer frame is drawn.
    // For a 20 x 10 box with width 2, l = x + 2, r = x + 17, t = y + 2 and b = y + 7.
    const int32_t d = std::max(width, 1);
    const int32_t l = x + d, t = y + d, r = x + w - 1 - d, b = y + h - 1 - d;
    if (r < l || b < t) return;
    if (pressed) {
        frame1(l, t, r - l + 1, b - t + 1, kGrey, alpha);
        return;
    }
    // The white lines stop short of the right column and the bottom row, so both right corners and
    // the bottom left one come out grey.
    hline(l, r - 1, t, kWhite, alpha);
    vline(l, t + 1, b - 1, kWhite, alpha);
    vline(r, t, b, kGrey, alpha);
    hline(l, r - 1, b, kGrey, alpha);
}

void PT_drawArrow(int32_t code, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t alpha,
                  int32_t inset) {
    if (code != PT_ARROW_UP && code != PT_ARROW_DOWN) return;
    const int32_t base = w - 2 * inset - (w % 2 == 0 ? 1 : 0); // odd, so the tip is one pixel
    if (base < 1) return;
    // Each row loses one pixel at both ends, so n rows lead from base down to 1. A width of 10
    // with no inset gives base 9 and n 5, the last row running from offset 4 to offset 4.
    const int32_t n = base / 2 + 1;
    const int32_t top = y + (h - n) / 2;
    for (int32_t i = 0; i < n; ++i) {
        // i = 0 is the widest row: at the top for a down arrow, at the bottom for an up arrow.
        const int32_t row = code == PT_ARROW_DOWN ? top + i : top + n - 1 - i;
        hline(x + inset + i, x + inset + base - 1 - i, row, colour, alpha);
    }
}

void PT_drawSymbol(int32_t code, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    // A 20 x 11 box gives s = 10, placed at x + 5 and y + 0. A box one pixel wide or high leaves
    // no square and draws nothing.
    const int32_t s = std::min(w, h) - 1;
    if (s < 1) return;
    const int32_t sx = x + (w - s) / 2, sy = y + (h - s) / 2;
    if (code >= 100) {
        PT_drawArrow(code, sx, sy, s, s, colour, 255, 0);
        return;
    }
    switch (code) {
    case 5: filledTriangle(0, sx, sy, s, colour); break;
    case 7: filledTriangle(1, sx, sy, s, colour); break;
    case 8: filledTriangle(2, sx, sy, s, colour); break;
    case 9: outlinedTriangle(0, sx, sy, s, colour); break;
    case 10: outlinedTriangle(1, sx, sy, s, colour); break;
    case 11: outlinedTriangle(2, sx, sy, s, colour); break;
    case 12: outlinedTriangle(3, sx, sy, s, colour); break;
    case 15: DR_fillRect(sx, sy, s, s, colour); break;
    case 16: {
        // With s = 10 the bars are 3 wide and the gap between them 4; the minimum of 1 keeps the
        // bars visible when s is below 3.
        const int32_t bar = std::max(s / 3, 1);
        DR_fillRect(sx, sy, bar, s, colour);
        DR_fillRect(sx + s - bar, sy, bar, s, colour);
        break;
    }
    case 21: {
        DR_fillEllipse(sx, sy, s, s, colour);
        // A plain average of the channels does not depend on their order. Grey 0xC0C0C0 averages
        // 192 and still gets a white bar; the black one needs more than 200.
        const uint32_t mean = ((colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF)) / 3;
        const uint32_t bar = mean > 200 ? kBlack : kWhite;
        const int32_t cx = sx + s / 2;
        DR_fillRect(cx - 1, sy + s / 4, 2, s - 2 * (s / 4), bar);
        break;
    }
    default: break;
    }
}
