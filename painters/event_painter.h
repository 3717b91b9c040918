// Event painter (class EventP): an invisible object whose actions run on page
// events: its REPAINT actions on every redraw of the page (also on
// redraw-if-changed cycles), its focus actions on focus changes. It draws
// nothing and takes no pointer input.
#pragma once

#include "engine/painter_lists.h"

struct MOT_Context;

struct EV_Object {
    MP_PainterHead head;
    MOT_Context *motion; // drag-motion record, or null
};

OB_Object *EventP_load(RES_Handle h, OB_Object *templ);
int16_t EventP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
int EventP_isEventObject(const OB_Object *ob); // 1 for objects of this class
