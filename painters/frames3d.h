// 3D frames, arrows and symbols: the small routines that give painter boxes a
// sunken or raised look and draw arrow and symbol glyphs. Everything is drawn
// with one-pixel lines (or fills for the solid symbols); colours are
// 0x00BBGGRR, alpha 255 opaque.
// Declared elsewhere too: PT_ also in painters/painter_common.h, painters/painter_frame.h,
// painters/text_look.h.
#pragma once

#include <cstdint>

constexpr int PT_ARROW_UP = 107;
constexpr int PT_ARROW_DOWN = 108;

// Sunken frame two pixels deep: outer top/left grey, inner top/left black, inner
// bottom/right light grey, outer bottom/right white. Nothing below 3 x 3.
void PT_drawBevel(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t alpha);
// Button frame: an outer frame of `width` pixels in colour (none for 0), then a grey
// frame inside it when pressed, else white top/left and grey right/bottom lines.
// Nothing below 3 x 3.
void PT_drawButtonFrame(int32_t pressed, int32_t x, int32_t y, int32_t w, int32_t h, int32_t width,
                        uint32_t colour, uint8_t alpha);
// Up (107) or down (108) triangle of horizontal lines, centred vertically in the box less
// `inset` at both sides; other codes draw nothing.
void PT_drawArrow(int32_t code, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t alpha,
                  int32_t inset);
// Symbol in the centred square of side min(w, h) - 1: 100 and above arrows; 5, 7, 8 filled
// triangles right, up, down; 9, 10, 11, 12 outlined triangles right, left, up, down; 15 a
// filled square; 16 pause bars; 21 a filled circle with a vertical bar (black on light
// colours, else white). Other codes draw nothing.
void PT_drawSymbol(int32_t code, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
