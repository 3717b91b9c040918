// DR_ drawing primitives: lines, rectangles, frames, polygons, polylines and
// arcs with the conventions of pages: a line style and width on every
// outline, an alpha byte on filled or stroked shapes (0 nothing, 255 opaque),
// negative sizes (the rectangle moves left or up), arrow heads on lines.
//
// Line styles: 0 solid, 1 dashes, 2 dots, 3 dash-dot, 4 dash-dot-dot, 5 to 7
// solid, 8 none. Arrow flags: 1 at the start, 2 at the end, 3 both.
// Polygons take i16 coordinate arrays, a point count and an offset.
// Declared elsewhere too: DR_ also in graphics/fonts.h, graphics/images.h, graphics/shapes.h,
// graphics/view.h; GW_ also in graphics/fonts.h, graphics/gdi.h, graphics/notices.h,
// graphics/view.h.
#pragma once

#include <algorithm>
#include <cstdint>

// ---- Mechanical primitives ---------------------------------------------------------
void DR_drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour); // both ends drawn
void DR_drawLineAlpha(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, uint8_t alpha,
                      int32_t width);
void DR_drawFrame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void DR_fillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void DR_fillRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t alpha);
void DR_drawFrameAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t alpha, int32_t width);
void DR_drawRectStyledChecked(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t style,
                              int32_t width);
void DR_drawPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour,
                    int32_t width);
void DR_fillPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour);
void DR_fillPolygonAlpha(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour,
                         uint8_t alpha);
void DR_drawPolylineStyled(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                           uint32_t colour, int32_t style, int32_t width, int32_t arrows);
void DR_drawPolygonStyled(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                          uint32_t colour, int32_t style, int32_t width);
// Arc around (x, y) of radius r; degrees, positive sweep counter-clockwise.
void DR_drawArcStyled(int32_t x, int32_t y, uint32_t r, float start, float sweep, uint32_t colour, int32_t style,
                      int32_t width);
void DR_mulAlpha(uint8_t *stored, uint8_t alpha);  // combines an object's alpha with a colour's own
void DR_setDirection(const char *text);            // direction word for the action executor
// The word (up to 9 characters) for the next frame's page transition, then cleared; the host that
// shows frames itself takes it on the engine thread.
void DR_takeDirection(char *out, int size);
int DR_hasDirection();                             // 1 while a transition word waits for its frame

// ---- Primitives with their own algorithms ---------------------------------------------
void DR_drawLineStyled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t style,
                       int32_t width, int32_t arrows);
void DR_drawRectStyled(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t style, int32_t width);
void DR_scanFillPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour,
                        uint8_t alpha);
// flags: style in the low bits, 0x80 closed figure.
void DR_drawPolylineAlpha(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                          uint32_t colour, uint8_t alpha, int32_t width, int32_t flags);

// ---- Workers below them ----------------------------------------------------------------
void GW_drawPatternLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t style,
                        int32_t width, int32_t arrows, int32_t ordered);
void GW_drawPatternLineOrdered(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t style,
                               int32_t width, int32_t arrows);
void GW_drawPatternPolyline(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                            uint32_t colour, int32_t style, int32_t width, int32_t arrows);
void GW_drawPatternPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                           uint32_t colour, int32_t style, int32_t width);
void GW_drawArc(int32_t x, int32_t y, uint32_t r, float start, float sweep, uint32_t colour, int32_t style,
                int32_t width);

// Dash cycle of a line style: up to three elements, each followed by its gap.
// Styles 5 to 7 (and 0) give one element as long as longSide.
struct DR_Pattern {
    int32_t count;
    int64_t len[3], gap[3];
};
DR_Pattern DR_patternOf(int32_t style, int32_t width, int64_t longSide);
// Walks one side from `from` to `to`: fill(position, length) for each element of the cycle,
// the last one cut at the end.
template <class Fill> void DR_walkPattern(const DR_Pattern &p, int64_t from, int64_t to, Fill fill) {
    int32_t k = 0;
    for (int64_t pos = from; pos < to; pos += p.len[k] + p.gap[k], k = (k + 1) % p.count)
        fill(pos, std::min(p.len[k], to - pos));
}
