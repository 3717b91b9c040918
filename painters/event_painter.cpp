// Event painter.
#include "painters/event_painter.h"

#include "engine/action_exec.h"
#include "engine/gestures.h"
#include "engine/objects.h"
#include "engine/page_loading.h"
#include "painters/painter_common.h"

OB_Object *EventP_load(RES_Handle h, OB_Object *templ) {
    OB_Object *ob = PT_loadObject(h, templ, sizeof(EV_Object), 1);
    if (!ob) return nullptr;
    reinterpret_cast<EV_Object *>(ob)->motion = MOT_createFromActions(ob, OB_listOf(ob));
    ob->notify = EventP_onMessage;
    // It draws nothing: on an unchanged page its repaint actions run on their own each cycle, and
    // the page is walked only when they executed something.
    ob->state |= OB_STATE_VALUES_ONLY | OB_STATE_DRAWS_NOTHING;
    return ob;
}

int16_t EventP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    switch (message) {
    case OB_MSG_DRAW:
    case OB_MSG_DRAW_CHANGED:
    case OB_MSG_RESERVED_238:
        if (ob->state & OB_STATE_REPAINT_ACT) PT_runActions(ob, OB_listOf(ob), REPAINT);
        return id;
    case OB_MSG_GAINED_EVENT:
    case OB_MSG_LOST_EVENT:
        PT_focusActions(ob, message);
        return id;
    case OB_MSG_INPUT_KIND:
        return OB_INPUT_EVENT;
    case OB_MSG_RESCALED:
        PT_storeBase(ob);
        return id;
    case OB_MSG_PREFETCH: {
        // Only the pages an event object jumps to; its files are not fetched ahead.
        const auto *lists = static_cast<const VM_PrefetchLists *>(data);
        return lists ? static_cast<int16_t>(VM_prefetchLinkedPages(OB_listOf(ob), lists->pages, nullptr)) : 0;
    }
    default:
        return OB_defaultNotify(id, message, argument, data);
    }
}

int EventP_isEventObject(const OB_Object *ob) { return ob && ob->notify == EventP_onMessage; }
