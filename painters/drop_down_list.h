// Drop-down list painter (class DropDownListP): a box showing the selected item of a list;
// a press opens the list below or above the box, a release on an item writes its index or
// text and closes it; UP, DOWN, ENTER and ESC work while it is open. The items are the
// operands of one action, written into a RAM-disk item file one a line (files, values,
// texts with escapes) and read back while drawing.
#pragma once

#include "engine/painter_lists.h"

#include <cstdint>

struct DL_Object {
    MP_PainterHead head;
    int16_t listHeight;    // item height x item count, set when the list opens
    int16_t itemCount;     // non-empty lines of the item file
    int16_t lineCount;     // lines written into the item file
    int16_t selected;      // item-file line the value names; -1 none
    int16_t highlighted;   // line marked in the open list; -1 none
    int16_t listTextFlags; // text flags of the rows
    int16_t listTop, listBottom;
    int16_t firstVisible, visibleRows; // items of the open list
    uint8_t focusGained, open, scrollPending, dragging;
    uint8_t boxFlags;      // text flags of the box (1 centre, 2 right, 4 middle, 8 bottom)
    uint8_t ignoreRelease; // the release of the press that opened the list
    int16_t arrowWidth;
    int16_t listX, listWidth; // column of the open list
    int16_t dragY;            // pointer y where a drag over the rows began
    int32_t refresh, drawCounter;
    int32_t lastValue;        // selected index of the last drawing
    uint16_t lastMask;        // condition mask of the last drawing
    char itemFile[8];         // "_DL" and the object id; empty until first built
};

OB_Object *DropDownListP_load(RES_Handle h, OB_Object *templ);
int16_t DropDownListP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
void DropDownListP_draw(OB_Object *ob, int32_t full);
