// Vector canvas: the engine's own small anti-aliased drawing library, used by the
// SVG loader. Integer arithmetic only: user coordinates, matrix entries and radii
// in 16.16 fixed point, path points in 16-bit 12.4 device units (16 per pixel, so
// a path spans -2048 to +2047.9375 pixels: callers keep geometry inside), angles
// in 1/4096 of a turn, colours 0xAARRGGBB with straight alpha. Every record comes
// from the util heap and goes with it; nothing is freed one by one.
#pragma once

#include <cstdint>

struct SVG_Shape;

constexpr int32_t CANVAS_ONE = 0x10000; // 1.0 in 16.16

// Maps (x, y) to (a·x + c·y + e, b·x + d·y + f), products in 64 bits >> 16.
struct CANVAS_Matrix {
    int32_t a, b, c, d, e, f;
};

struct CANVAS_Point {
    int16_t x, y; // 12.4 device units
};

struct CANVAS_Rect {
    int32_t x0, y0, x1, y1; // pixels, x1 and y1 exclusive
};

struct CANVAS_Path {
    CANVAS_Point *points;
    int32_t pointCap, pointCount;
    int32_t *ends;            // entry k: index of the first point after contour k
    int32_t endCap, endCount;
    CANVAS_Matrix transform;  // applied by the user-space operations
    int32_t fontSize;         // 16.16, 15.0 for a new path
    uint8_t textFlags;        // bit 0 bold, 1 italic, 2 no grid fitting
    int32_t lineCap;          // 0 rounded, 1 butt, 2 square, other: no cap
};

enum CANVAS_Format : int32_t { CANVAS_A8 = 0, CANVAS_RGB565 = 1, CANVAS_ARGB8888 = 2 };
enum CANVAS_Owner : int32_t { CANVAS_OWN_CALLER = 0, CANVAS_OWN_UTIL = 1 };

struct CANVAS_Screen;
struct CANVAS_Layer;

struct CANVAS_Surface {
    CANVAS_Screen *screen;          // the screen it is a layer of, or null
    CANVAS_Surface *prev, *next;    // the screen's layer list
    int16_t x, y;                   // position on the screen
    int32_t format;                 // CANVAS_Format
    int16_t width, height;
    int16_t stride;                 // bytes per row
    CANVAS_Matrix transform;        // destination pixel -> source position (as a source)
    int16_t clipX0, clipX1, clipY0, clipY1; // x1, y1 exclusive
    int16_t originX, originY;       // added to every drawing coordinate
    uint8_t *pixels;
    int32_t size;                   // bytes the buffer holds; 0 when the caller's
    int32_t owner;                  // CANVAS_Owner: who owns the buffer
    CANVAS_Layer *layer;            // the layer that owns the surface
};

// What a fill carries into the destination.
struct CANVAS_Paint {
    int32_t kind;             // 0 colour, 1 surface, 2 linear gradient, 3 radial gradient
    int32_t fillRule;         // 0 nonzero, other: even-odd
    uint32_t colour;          // kind 0
    CANVAS_Surface *source;   // kind 1: the surface; 2, 3: the row surface of gradient colours
    SVG_Shape *shape;         // kinds 2, 3: the shape whose fill gradient makes the rows
};

struct CANVAS_Screen {
    CANVAS_Surface *first, *last; // layers, first composed first
    int16_t width, height;
    int16_t dirtyX0, dirtyX1, dirtyY0, dirtyY1; // empty when x0 == x1
    void (*beginFlush)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, void *user);
    void (*scanline)(int32_t x0, int32_t y, int32_t x1, const uint32_t *row, void *user);
    void *user;
};

struct CANVAS_Layer {
    CANVAS_Screen *screen;
    CANVAS_Surface *surface;
    int32_t kind;
    int16_t clipX, clipY, clipW, clipH;
};

struct CANVAS_Timer {
    CANVAS_Timer *next, *nextRun;
    uint8_t running, removed;
    int32_t priority;
    int32_t (*callback)(void *user); // 0: take the entry off the list
    void *user;
};

// ---- Matrices and angles (canvas_geometry.cpp) ---------------------------------------
void CANVAS_matIdentity(CANVAS_Matrix *m);
// out = m1 x m2: m1 acts first, then m2; out may be either of them.
void CANVAS_matMultiply(CANVAS_Matrix *out, const CANVAS_Matrix *m1, const CANVAS_Matrix *m2);
bool CANVAS_matIsIdentity(const CANVAS_Matrix *m);                  // all six entries the identity's
void CANVAS_matTranslate(CANVAS_Matrix *m, int32_t tx, int32_t ty); // translation acts first
void CANVAS_matScale(CANVAS_Matrix *m, int32_t sx, int32_t sy);     // scaling acts first
int32_t CANVAS_matNorm(const CANVAS_Matrix *m);                     // |a| + |b| + |c| + |d|
CANVAS_Point CANVAS_toDevice(const CANVAS_Matrix *m, int32_t x, int32_t y);  // 16.16 -> 12.4
CANVAS_Point CANVAS_vecToDevice(const CANVAS_Matrix *m, int32_t x, int32_t y); // without e, f
int32_t CANVAS_sin(int32_t angle);                                  // 16.16, angle in 1/4096 turn
int32_t CANVAS_cos(int32_t angle);

// ---- Paths (canvas_geometry.cpp) --------------------------------------------------------
CANVAS_Path *CANVAS_newPath();                                      // null when the heap is out
void CANVAS_moveTo(CANVAS_Path *p, int32_t x, int32_t y);           // 16.16 user coordinates
void CANVAS_lineTo(CANVAS_Path *p, int32_t x, int32_t y);
void CANVAS_curveTo(CANVAS_Path *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
void CANVAS_closePath(CANVAS_Path *p);                              // adds the first point again
void CANVAS_clearPath(CANVAS_Path *p);                              // keeps transform, font, cap
void CANVAS_setTransform(CANVAS_Path *p, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
void CANVAS_getTransform(const CANVAS_Path *p, CANVAS_Matrix *out);
void CANVAS_pathTranslate(CANVAS_Path *p, int32_t tx, int32_t ty); // CANVAS_matTranslate on the transform
void CANVAS_pathScale(CANVAS_Path *p, int32_t sx, int32_t sy);     // CANVAS_matScale on the transform
void CANVAS_setLineCap(CANVAS_Path *p, int32_t cap);
int32_t CANVAS_getLineCap(const CANVAS_Path *p);
void CANVAS_addPoint(CANVAS_Path *p, int32_t x, int32_t y);         // 12.4, no transform
void CANVAS_moveToDevice(CANVAS_Path *p, int32_t x, int32_t y);
void CANVAS_endContour(CANVAS_Path *p);
CANVAS_Point CANVAS_currentPoint(CANVAS_Path *p);                 // an empty path first moves to the origin
CANVAS_Point CANVAS_contourStart(CANVAS_Path *p);                 // the open contour's first point; as above
void CANVAS_appendPath(CANVAS_Path *p, const CANVAS_Path *other); // its points; its contour ends end ours
void CANVAS_pathBounds(const CANVAS_Path *p, CANVAS_Rect *out);     // pixels; empty: all 0
void CANVAS_arc(CANVAS_Path *p, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t start, int32_t sweep);
void CANVAS_ellipse(CANVAS_Path *p, int32_t cx, int32_t cy, int32_t rx, int32_t ry);
void CANVAS_circle(CANVAS_Path *p, int32_t cx, int32_t cy, int32_t r);

// ---- Surfaces and fill (canvas_fill.cpp) ---------------------------------------------------
CANVAS_Surface *CANVAS_newSurface(int32_t format, int32_t width, int32_t height, uint8_t *pixels);
// Narrows the clip to (x0, y0)-(x1, y1) moved by the origin, within the surface; an empty axis is (0, 0).
void CANVAS_setClip(CANVAS_Surface *s, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void CANVAS_originToClip(CANVAS_Surface *s);
int32_t CANVAS_fillPath(CANVAS_Surface *s, uint32_t colour, CANVAS_Surface *rows, int32_t rule,
                        const CANVAS_Path *path, SVG_Shape *shape); // 0, 1 no memory
int32_t CANVAS_fillPathPaint(CANVAS_Surface *s, const CANVAS_Paint *paint, int32_t dx, int32_t dy,
                             const CANVAS_Path *path, int32_t op); // 0, 1 no memory
void CANVAS_rasterizePath(CANVAS_Surface *mask, const CANVAS_Path *path, int32_t dx, int32_t dy, int32_t rule);

// ---- Compositing (canvas_compose.cpp) --------------------------------------------------------
void CANVAS_compose(CANVAS_Surface *dst, int32_t x, int32_t y, const CANVAS_Paint *paint, int32_t sx, int32_t sy,
                    const CANVAS_Surface *mask, int32_t mx, int32_t my, int32_t op, int32_t w, int32_t h);
// Composes n pixels of a destination row: source row (or constant), mask row (or constant).
using CANVAS_SpanCompositor = void (*)(uint8_t *dst, const uint8_t *src, uint32_t srcConst, const uint8_t *mask,
                                       uint32_t maskConst, int n);
// A composition worked out once and carried out row by row: the destination's [x0, x1) x [y0, y1)
// and the source's and mask's offsets from it (mask columns x + mox, rows y + moy).
struct CANVAS_ComposePlan {
    CANVAS_Surface *dst;
    const CANVAS_Paint *paint;
    const CANVAS_Surface *src;
    int32_t x0, y0, x1, y1;
    int32_t sox, soy, mox, moy;
    CANVAS_SpanCompositor compositor; // of the destination, mask and source kinds
};
// False when nothing of it reaches the destination; a mask serves for its kind and extent only.
bool CANVAS_planCompose(CANVAS_ComposePlan *plan, CANVAS_Surface *dst, int32_t x, int32_t y,
                        const CANVAS_Paint *paint, int32_t sx, int32_t sy, const CANVAS_Surface *mask, int32_t mx,
                        int32_t my, int32_t op, int32_t w, int32_t h);
// Destination row `row`, columns [x0, x1) cut to the plan; mask holds the coverage of column x0 on
// (null without a mask). The caller marks the destination dirty.
void CANVAS_composeRow(const CANVAS_ComposePlan *plan, int32_t row, int32_t x0, int32_t x1, const uint8_t *mask);
uint32_t CANVAS_overCoverage(uint32_t m, uint32_t s, uint32_t d); // s over d at coverage m
uint32_t CANVAS_over(uint32_t d, uint32_t s);                     // s over d, no mask
uint32_t CANVAS_rgb565ToArgb(uint16_t p);
uint16_t CANVAS_argbToRgb565(uint32_t c);
uint32_t CANVAS_a8ToArgb(uint8_t a);                              // black with that alpha
uint8_t CANVAS_argbToA8(uint32_t c);                              // the alpha byte

// ---- Screen, layers and the callback list (canvas_screen.cpp) ------------------------------------
CANVAS_Screen *CANVAS_createScreen(int32_t w, int32_t h,
                                   void (*beginFlush)(int32_t, int32_t, int32_t, int32_t, void *),
                                   void (*scanline)(int32_t, int32_t, int32_t, const uint32_t *, void *), void *user);
// A layer of w x h (a kind-1 layer: CANVAS_LAYER_MARGIN more each way) over pixels, the caller's
// block of (w + margin) x (h + margin) pixels that it keeps and frees; null: the util heap's.
constexpr int32_t CANVAS_LAYER_MARGIN = 4;
CANVAS_Layer *CANVAS_createLayer(CANVAS_Screen *screen, int32_t format, int32_t kind, int32_t x, int32_t y,
                                 int32_t w, int32_t h, uint8_t *pixels = nullptr);
void CANVAS_raiseLayer(CANVAS_Layer *layer);      // attach above every other layer
void CANVAS_destroyLayer(CANVAS_Layer *layer);    // off the screen; memory stays in the heap
void CANVAS_detachSurface(CANVAS_Surface *s);
void CANVAS_detachAllLayers(CANVAS_Screen *screen);
void CANVAS_markSurfaceDirty(const CANVAS_Surface *s, int32_t x0, int32_t y0, int32_t x1, int32_t y1); // surface coordinates
void CANVAS_markDirty(CANVAS_Screen *screen, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void CANVAS_moveSurface(CANVAS_Surface *s, int32_t x, int32_t y); // old and new rectangles marked dirty
bool CANVAS_isDirty(const CANVAS_Screen *screen);
void CANVAS_flushScreen(CANVAS_Screen *screen);   // composes the dirty rows into the scanline callback
CANVAS_Timer *CANVAS_addTimer(int32_t (*callback)(void *), int32_t priority, void *user);
void CANVAS_runTimers();
void CANVAS_clearTimers();

// ---- Stroker and convex hull (canvas_stroke.cpp) -----------------------------------------------
CANVAS_Path *CANVAS_convexHull(const CANVAS_Path *path);         // new path of the hull, or null
void CANVAS_strokeOutline(CANVAS_Path *outline, const CANVAS_Path *source, const CANVAS_Path *pen);
int32_t CANVAS_strokePath(CANVAS_Surface *s, uint32_t colour, const CANVAS_Path *path,
                          int32_t width); // width 16.16; 0, 1 no memory

// ---- Stroke font and text (canvas_text.cpp) ----------------------------------------------------
void CANVAS_drawText(CANVAS_Path *path, const char *utf8);        // glyph outlines at the current point
int32_t CANVAS_utf8Next(const char *text, uint32_t *code);        // bytes; 0 at the end; -1 invalid
