// Oval painter (class XOvalP; DefaultOvalP without painter lists): the ellipse inscribed in
// the object's rectangle, or a pie sector or arc of it, optionally rotated about a centre
// that values can move; clicks inside the ellipse run its actions. SHP_drawPie, which turns
// a sector or arc into a polygon, also serves the draw commands and the gauges.
#pragma once

#include "engine/painter_lists.h"

#include <cstdint>

struct XO_Object {
    MP_PainterHead head;
    uint8_t hasLists; // 0 for DefaultOvalP
};

// Rotation of points about a centre.
struct SHP_Rotation {
    float angle;     // degrees; 0 no rotation
    int32_t cx, cy;  // centre in pixels
    int32_t mode;    // 0 counter-clockwise on screen for a positive angle (y up), else clockwise
};

OB_Object *XOvalP_load(RES_Handle h, OB_Object *templ);
OB_Object *DefaultOvalP_load(RES_Handle h, OB_Object *templ);
int16_t XOvalP_onMessage(int16_t id, int32_t message, int32_t argument, void *data); // both classes
void SHP_drawOval(OB_Object *ob, int32_t forced); // without lists only when forced
void XOvalP_draw(OB_Object *ob, int32_t forced);
void DefaultOvalP_draw(OB_Object *ob);
int SHP_inEllipse(OB_Object *ob, const OB_Point *p); // 1 inside the ellipse of the rectangle
int SHP_hitOval(OB_Object *ob, const OB_Point *p);   // SHP_inEllipse for an object with actions

// Sector (outline kind 4: closed through the centre) or arc (other kinds: open, the kind also
// being its arrow flags) of the ellipse in the box; position and size packed as two signed
// 16-bit values (x or width low). The arc runs counter-clockwise from the second angle to the
// first (whole degrees, 0 at three o'clock), 12 degrees a step. Interior drawn for an alpha
// above 1, the outline for an alpha above 1 and a width above 0. rotation may be null.
void SHP_drawPie(uint32_t position, uint32_t size, int32_t first, int32_t second, uint32_t interior,
                 uint8_t interiorAlpha, uint32_t outline, uint8_t outlineAlpha, const SHP_Rotation *rotation,
                 int32_t width, int32_t style, int32_t kind);
// Rotates n points in place; the results are kept within the signed 16-bit range.
void SHP_rotatePoints(int16_t *xs, int16_t *ys, int32_t n, const SHP_Rotation *rotation);
// The points of a sector: the centre, then the arc; their number (at most 32).
int32_t SHP_piePoints(int32_t x, int32_t y, int32_t w, int32_t h, int32_t first, int32_t second, int16_t xs[32],
                      int16_t ys[32]);
