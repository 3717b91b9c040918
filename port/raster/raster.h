// port/raster: 32-bit pixel surfaces and the drawing operations the drawing
// layer needs, with the pixel rules of a classic Windows device context:
// rectangles exclude their right and bottom edge, a thin line leaves out its
// end pixel, polygons fill even-odd, ellipses and rounded rectangles fit the
// box (right and bottom exclusive).
//
// Pixels are 0x00RRGGBB words, top row first (the layout of a 32-bit DIB and
// of cairo's RGB24). Colours handed to the drawing calls are the engine's
// 0x00BBGGRR `colour`; they are converted when written. Every operation clips
// to the surface and to the state's clip rectangle: no coordinate can write
// outside the pixel buffer.
#pragma once

#include <cstdint>

// ---- Surfaces ------------------------------------------------------------

struct RS_Surface {
    int32_t width, height; // pixels
    int32_t stride;        // pixels per row (>= width)
    uint32_t *pixels;      // 0x00RRGGBB, top row first
    bool owned;            // pixels allocated by RS_createSurface
};

RS_Surface *RS_createSurface(int32_t w, int32_t h);  // all black; null for w or h < 1 or no memory
void RS_freeSurface(RS_Surface *s);                  // null is allowed; frees owned pixels
RS_Surface RS_wrapPixels(uint32_t *pixels, int32_t w, int32_t h, int32_t strideBytes); // borrowed buffer

// 0x00BBGGRR colour <-> 0x00RRGGBB pixel (the same swap both ways).
constexpr uint32_t RS_toPixel(uint32_t colour) {
    return ((colour & 0xffu) << 16) | (colour & 0xff00u) | ((colour >> 16) & 0xffu);
}
constexpr uint32_t RS_toColour(uint32_t pixel) { return RS_toPixel(pixel); }

// ---- Row kernels ---------------------------------------------------------------
// Fills and blends run through the widest instruction set the processor has (chosen
// once); all sets give the same pixels. Tests and benchmarks may pin a level.
enum : int { RS_SPANS_SCALAR = 0, RS_SPANS_SSE2 = 1, RS_SPANS_AVX2 = 2, RS_SPANS_BEST = 2 };

// ---- Drawing state ---------------------------------------------------------

struct RS_Rect {       // right and bottom exclusive
    int32_t left, top, right, bottom;
};
struct RS_Point {
    int32_t x, y;
};

enum : uint8_t { RS_CAPS_ROUND = 0, RS_CAPS_FLAT = 1 };

struct RS_Pen {
    uint32_t colour; // 0x00BBGGRR
    int32_t width;   // <= 1: thin line (end pixel left out); above: geometric
    uint8_t caps;    // RS_CAPS_ROUND or RS_CAPS_FLAT (geometric pens; joins are always round)
    uint8_t none;    // 1: null pen, outlines are not drawn
};

struct RS_Brush {
    uint32_t colour; // 0x00BBGGRR
    uint8_t hollow;  // 1: shapes are not filled
};

// What a device context holds for drawing: target, one clip rectangle, pen,
// brush, text colour, background mode and the invert raster mode.
struct RS_State {
    RS_Surface *target;     // null: every operation draws nothing
    uint8_t clipOn;         // clip rectangle in force (besides the surface)
    RS_Rect clip;
    RS_Pen pen;
    RS_Brush brush;
    uint32_t textColour;    // 0x00BBGGRR, for the text layer
    uint8_t transparentBk;  // background mode: 1 transparent, 0 opaque
    uint8_t invert;         // 1: pen lines invert the destination instead of painting
};

void RS_initState(RS_State *st, RS_Surface *target); // no clip, thin black pen, white brush
void RS_setClip(RS_State *st, const RS_Rect *r);      // null removes the clip rectangle

// ---- Pixels and rectangles -------------------------------------------------

uint32_t RS_getPixel(const RS_State *st, int32_t x, int32_t y);       // colour; 0 outside the surface
void RS_setPixel(RS_State *st, int32_t x, int32_t y, uint32_t colour);
void RS_fillRect(RS_State *st, RS_Rect r, uint32_t colour);
void RS_invertRect(RS_State *st, RS_Rect r);                           // pixel XOR 0xffffff
// Constant-alpha blend of one colour: each channel (c * a + d * (255 - a)) / 255, rounded.
void RS_blendRect(RS_State *st, RS_Rect r, uint32_t colour, uint8_t alpha);

// ---- Pen and brush shapes ---------------------------------------------------

void RS_line(RS_State *st, int32_t x1, int32_t y1, int32_t x2, int32_t y2); // pen
void RS_polyline(RS_State *st, const RS_Point *pts, int32_t n);              // pen, open
void RS_polygon(RS_State *st, const RS_Point *pts, int32_t n);               // brush even-odd, pen outline
void RS_ellipse(RS_State *st, RS_Rect box);                                  // brush, pen outline
void RS_roundRect(RS_State *st, RS_Rect box, int32_t cornerW, int32_t cornerH);
// Row y of the shape RS_roundRect fills (the brush's pixels): its first and last column; 0 when
// the row holds none. Translucent fills and outlines take the same rows, so that a shape's
// outline and its fill cover each other exactly.
int RS_roundRectRow(RS_Rect box, int32_t cornerW, int32_t cornerH, int32_t y, int32_t *left, int32_t *right);
// Arc around (cx, cy) of radius r from startDeg, sweepDeg counter-clockwise
// (negative: clockwise), angles from the positive x axis, with the pen.
void RS_angleArc(RS_State *st, int32_t cx, int32_t cy, int32_t r, double startDeg, double sweepDeg);

// ---- Copies and blends -------------------------------------------------------

// Copies w x h pixels from (sx, sy) of src to (dx, dy) of the target.
void RS_copy(RS_State *dst, int32_t dx, int32_t dy, int32_t w, int32_t h, const RS_Surface *src, int32_t sx,
             int32_t sy);
// Nearest-neighbour stretch of the source rectangle onto the destination rectangle.
void RS_stretch(RS_State *dst, RS_Rect d, const RS_Surface *src, RS_Rect s);
// As RS_stretch, leaving out source pixels of the key colour (0x00BBGGRR).
void RS_copyKeyed(RS_State *dst, RS_Rect d, const RS_Surface *src, RS_Rect s, uint32_t keyColour);

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
int RS_useSpans(int level); // the widest set at or below level that runs here; returns its level
