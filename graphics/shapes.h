// Ellipses, circles and rounded rectangles, opaque or translucent, outlined
// with a line style or filled. Arguments follow the DR_ conventions: negative
// sizes move the box left or up, alpha 0 draws nothing and 255 is opaque,
// corner values are the diameter of the corner circle (limited to the smaller side).
// Declared elsewhere too: DR_ also in graphics/fonts.h, graphics/images.h, graphics/primitives.h,
// graphics/view.h.
#pragma once

#include <cstdint>

// ---- Mechanical primitives ------------------------------------------------------
void DR_fillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour);
void DR_drawRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour, int32_t width);
void DR_drawRoundRectStyled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour,
                            int32_t style, int32_t width);
void DR_drawEllipse(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void DR_fillEllipse(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void DR_drawEllipseStyled(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t style,
                          int32_t width);

// ---- Rasterised shapes ---------------------------------------------------------------
void DR_drawRoundRectPattern(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour,
                             int32_t style, int32_t width);
void DR_drawEllipseOutline(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void DR_drawEllipseBordered(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill, uint32_t border,
                            int32_t borderWidth);
void DR_drawEllipsePattern(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t style,
                           int32_t width);
void DR_fillEllipseAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t alpha);
void DR_drawEllipseAlpha1(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill, uint8_t fillAlpha,
                          uint32_t border, uint8_t borderAlpha);
void DR_drawEllipseAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill, uint8_t fillAlpha,
                         uint32_t border, uint8_t borderAlpha, int32_t borderWidth);
void DR_fillRoundRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour,
                           uint8_t alpha);
void DR_drawRoundRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour,
                           uint8_t alpha, int32_t width);
