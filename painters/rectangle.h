// Rectangle painter (class XRectangleP, also loaded as DefaultRectangleP): a
// filled and framed rectangle whose colours, frame, corners, transparency,
// gradient, position and visibility follow its repaint records, and whose
// clicks run its actions.
#pragma once

#include "engine/painter_lists.h"

#include <cstdint>

struct MOT_Context;

// The rectangle's record: the common part and lists, then its own fields.
struct XR_Object {
    MP_PainterHead head;
    MOT_Context *motion; // drag-motion record, or null
    uint8_t hasLists; // 0 for pages below editor version 100 and rectangles made in code
};

OB_Object *XRectangleP_load(RES_Handle h, OB_Object *templ);
int16_t XRectangleP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
// Draws the object: forced 1 full repaint, 0 redraw-if-changed (draws only on a change).
void XRectangleP_draw(OB_Object *ob, int32_t forced);
// A rectangle no page record describes (x, y, w, h), interior and outline on, line width 1,
// solid, no lists; moved by the page origin. Null when heap 1 is full.
OB_Object *XRectangleP_createPlain(const int16_t rect[4], uint32_t interior, uint32_t outline);
