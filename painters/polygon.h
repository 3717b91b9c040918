// Polygon and polyline painters: XPolygoneP (closed) and XPolylineP (open) draw a list of
// points read from the page, filled and outlined, moved, stretched and rotated by their
// repaint records; clicks inside the polygon run their actions. DefaultPolygoneP is a
// polygon without painter lists; DefaultPolylineP a plain one-pixel polyline.
#pragma once

#include "engine/painter_lists.h"

#include <cstdint>

constexpr int16_t SHP_KIND_POLYGON = 8, SHP_KIND_POLYLINE = 13;

struct XP_Object {
    MP_PainterHead head;
    uint16_t count;  // points
    int16_t kind;    // 8 closed, 13 open; 0 without lists (drawn closed)
    int16_t *xs, *ys; // page coordinates after scaling and origin, in heap 1; null without points
    uint8_t hasLists;
};

OB_Object *XPolygoneP_load(RES_Handle h, OB_Object *templ);
OB_Object *XPolylineP_load(RES_Handle h, OB_Object *templ);
OB_Object *DefaultPolygoneP_load(RES_Handle h, OB_Object *templ);
OB_Object *DefaultPolylineP_load(RES_Handle h, OB_Object *templ);
int16_t XPolygoneP_onMessage(int16_t id, int32_t message, int32_t argument, void *data); // the three first
int16_t DefaultPolylineP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
void SHP_drawPoly(OB_Object *ob, int32_t forced); // without lists only when forced
void XPolygoneP_draw(OB_Object *ob, int32_t forced);
void DefaultPolylineP_draw(OB_Object *ob);
int SHP_inPolygon(OB_Object *ob, const OB_Point *p); // even-odd along the point's row
int SHP_hitPoly(OB_Object *ob, const OB_Point *p);   // more than two points and actions needed
