// The common frame of the shape painters: the frame routine, corner sizes and
// gradient texts shared by rectangles, text fields, buttons, gauges, lists,
// file viewers and trend graphs.
// Declared elsewhere too: GRAD_ also in graphics/gradients.h; PT_ also in painters/frames3d.h,
// painters/painter_common.h, painters/text_look.h.
#pragma once

#include <cstdint>

struct GRAD_Gradient;

// Frame of `width` pixels drawn inside the rectangle (position and size packed as two
// signed 16-bit halves, x or width low): patterned and opaque for a style other than 0
// when alpha is above 10, else solid with alpha. A corner of 0 gives square corners.
void PT_drawFrameWidth(uint32_t position, uint32_t size, uint32_t colour, uint8_t alpha, int32_t width,
                       int32_t style, int32_t corner);
// Corner size (width and height of the rounding ellipse) from a radius text: empty or null
// size / 4; "<n>px" 2n; otherwise a percentage of size x 2 (size x p / 50, rounded half
// away from zero). Never above size, never below 0.
int32_t PT_cornerSizeOfText(const char *text, int32_t size);
// Fills a gradient from a gradient text ("linear 90 #FF0000 #0000FF", "radial 50 50 ...",
// "axial ...", or a leading kind number 0, 1, 2); returns the kind, or 255 (gradient left
// unchanged) for any other text. Tokens that are missing keep their defaults.
int32_t GRAD_parseText(const char *text, GRAD_Gradient *g);
