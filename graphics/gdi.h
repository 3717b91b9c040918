// The GW_ drawing layer: draws into the draw target of GW_View with one cached
// pen and brush, and repeats every primitive once per rectangle of the current
// clip list. Colours are 0x00BBGGRR; alpha 0 draws nothing, 255 is opaque.
// Declared elsewhere too: GW_ also in graphics/fonts.h, graphics/notices.h, graphics/primitives.h,
// graphics/view.h.
#pragma once

#include <cstdint>

struct LST_List;

struct GW_Rect16 { // clip rectangle
    int16_t x, y, w, h;
};

// Packs a position or size as GW_alphaBlendRect takes it: y (or h) in the high
// and x (or w) in the low 16 bits, each as a signed 16-bit value.
constexpr uint32_t GW_packXY(int32_t x, int32_t y) {
    return (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x);
}

// A rectangle in 64 bits with negative sizes turned into positive ones that move it left or up.
struct GW_Box {
    int64_t x, y, w, h;
};
constexpr GW_Box GW_boxOf(int32_t x, int32_t y, int32_t w, int32_t h) {
    GW_Box b{x, y, w, h};
    if (b.w < 0) {
        b.x += b.w;
        b.w = -b.w;
    }
    if (b.h < 0) {
        b.y += b.h;
        b.h = -b.h;
    }
    return b;
}
// Widens a box by half a pen width on every side: an outline wider than one pixel is centred
// on the box's edge.
constexpr void GW_growForPen(GW_Box *b, int32_t width) {
    if (width <= 1) return;
    const int64_t g = width / 2;
    b->x -= g;
    b->y -= g;
    b->w += 2 * g;
    b->h += 2 * g;
}
// The four bands of a frame of pen width `width` (> 0) around a box (negative sizes allowed):
// top, bottom, left, right. They do not overlap; a band with no width or height draws nothing.
constexpr void GW_frameBands(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width, GW_Box bands[4]) {
    GW_Box b = GW_boxOf(x, y, w, h);
    GW_growForPen(&b, width);
    bands[0] = {b.x, b.y, b.w, width};
    bands[1] = {b.x, b.y + b.h - width, b.w, width};
    bands[2] = {b.x, b.y + width, width, b.h - 2 * width};
    bands[3] = {b.x + b.w - width, b.y + width, width, b.h - 2 * width};
}

// ---- Tools ---------------------------------------------------------------------
void GW_selectPen(int32_t width, uint32_t colour);
void GW_selectBrush(uint32_t colour);
void GW_resetTools();
uint32_t GW_getTextColor();               // current text colour of the draw target

// ---- Clip list (caller-owned list of GW_Rect16, null = whole view) ---------------
// A clip rectangle covers x..x+w and y..y+h, its right and bottom edge included, in every call
// that draws through the list, looks in it or blends (where rectangles overlap, once).
LST_List *GW_getClipList();
LST_List *GW_setClipList(LST_List *list); // returns the list it replaced
bool GW_nextClipRect();                   // loop driver: true once per rectangle
const GW_Rect16 *GW_findClipRect(int32_t x, int32_t y);
bool GW_isInClip(int32_t x, int32_t y);
int32_t GW_setClipRect(const GW_Rect16 *rect); // a box: x..x+w, y..y+h exclusive (not a list's rule)
void GW_resetClip();

// ---- Pixels and lines -------------------------------------------------------------
uint32_t GW_getPixel(int32_t x, int32_t y);
void GW_setPixel(int32_t x, int32_t y, uint32_t colour);
void GW_blendPixel(int32_t x, int32_t y, uint32_t colour, uint8_t alpha);
void GW_drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);  // current pen, end excluded
void GW_drawThickLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t width);
void GW_drawLineAlpha(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, uint8_t alpha,
                      int32_t width, int32_t excludeEnd);

// ---- Rectangles -----------------------------------------------------------------------
void GW_fillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void GW_alphaBlendRect(uint32_t packedPos, uint32_t packedSize, uint32_t colour, uint8_t alpha);
void GW_fillRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t alpha);
void GW_drawFrame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t width);
void GW_fillRectCurrent(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner);
void GW_drawRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour,
                      int32_t width);

// ---- Ellipses and polygons ---------------------------------------------------------------
void GW_fillEllipse(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void GW_drawEllipse(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t penStyle, int32_t width);
void GW_drawPolyPen(int32_t closed, const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                    uint32_t colour, int32_t width);
void GW_drawPolyline(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour,
                     int32_t width);
void GW_drawPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour,
                    int32_t width);
void GW_fillPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour);
