// Line painter (class XLineP, also loaded as DefaultLineP): one straight line between two
// corners of the object's rectangle, with a colour, width, style, alpha and arrow heads that
// its repaint records can change, and a position that value records can move. Lines take
// part in repaints and focus events, not in pointer input.
#pragma once

#include "engine/painter_lists.h"

#include <cstdint>

struct XL_Object {
    MP_PainterHead head;
    int16_t x1, x2, y1, y2; // the end points: first (x1, y1), second (x2, y2)
    uint8_t hasLists;       // 0 for pages below editor version 100
};

OB_Object *XLineP_load(RES_Handle h, OB_Object *templ); // null when no object remains
int16_t XLineP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
void XLineP_draw(OB_Object *ob, int32_t forced); // forced 1: full repaint; 0 only on a change
