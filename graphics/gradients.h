// Two-colour gradient fills of rectangles, rounded rectangles and ellipses:
// linear at any angle, radial around a centre given in percent, or mirrored
// (colour 1 at both edges, colour 2 in the middle).
// Declared elsewhere too: GRAD_ also in painters/painter_frame.h.
#pragma once

#include <cstdint>

struct GRAD_Gradient {
    uint8_t kind;             // 0 linear, 1 radial, 2 mirrored, 255 none (other values draw nothing)
    uint8_t centreX, centreY; // percent of the width and height (radial)
    int16_t angle;            // degrees, taken modulo 360 (a negative remainder draws nothing)
    uint8_t alpha1, alpha2;   // opacity at colour 1 and colour 2
    uint32_t colour1, colour2; // 0x00BBGGRR
};

void GRAD_init(GRAD_Gradient *g); // kind 255, both alphas 255, everything else 0
void GRAD_fillRect(int32_t x, int32_t y, int32_t w, int32_t h, const GRAD_Gradient *g);
void GRAD_fillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, const GRAD_Gradient *g);
void GRAD_fillEllipse(int32_t x, int32_t y, int32_t w, int32_t h, const GRAD_Gradient *g);
double GRAD_dist2(double x1, double y1, double x2, double y2);
double GRAD_maxCornerDist(double cx, double cy, int32_t x, int32_t y, int32_t w, int32_t h);
