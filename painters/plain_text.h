// Plain text painter (class DefaultTextP): a fixed text in a box with optional
// interior and frame, in the header's font and outline colour. No lists, no
// actions; drawn on full repaints only.
#pragma once

#include "engine/painter_lists.h"

struct DT_Object {
    MP_PainterHead head; // lists stay empty
    int16_t px, py;      // the point read after the text (kept, not drawn)
    char *text;          // in heap 1
};

OB_Object *DefaultTextP_load(RES_Handle h, OB_Object *templ);
int16_t DefaultTextP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
void DefaultTextP_draw(OB_Object *ob);
