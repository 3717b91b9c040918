// Page objects made in code for the engine's tests, benchmarks and fuzz targets: an object
// at a rectangle, a painter class that only reads its lists, and the message handler of a
// painter that runs its actions on presses and releases as the real painters do.
// Header only: the benchmarks and fuzz targets use it without the test support library.
#pragma once

#include "engine/action_exec.h"
#include "engine/objects.h"
#include "engine/painter_lists.h"
#include "engine/pointer.h"
#include "foundation/heaps.h"
#include "values/containers.h"

#include <cstdint>

namespace qpt {

// An empty page: both heaps, the container store and the object table fresh.
inline void resetObjects() {
    MU_initHeap1();
    MU_initHeap2();
    CO_resetStore();
    OB_resetTable();
}

// A new object of painter-head size at (x, y) of w x h taking its messages through notify.
inline MP_PainterHead *addObject(int16_t *id, int x, int y, int w, int h, OB_NotifyFn notify) {
    *id = -1;
    auto *o = static_cast<MP_PainterHead *>(OB_LoadObj(sizeof(MP_PainterHead), id));
    o->ob.x = static_cast<int16_t>(x);
    o->ob.y = static_cast<int16_t>(y);
    o->ob.width = static_cast<int16_t>(w);
    o->ob.height = static_cast<int16_t>(h);
    o->ob.notify = notify;
    return o;
}

// The body of a painter class loader that reads the lists and nothing else: the object
// takes its messages through notify; null (and no object left behind) when the lists fail.
inline OB_Object *loadListsPainter(RES_Handle h, OB_Object *templ, OB_NotifyFn notify) {
    int16_t id = -1;
    auto *o = static_cast<MP_PainterHead *>(OB_LoadObj(sizeof(MP_PainterHead), &id));
    if (!o) return nullptr;
    OB_copyHeader(&o->ob, templ);
    if (MP_loadMPainter(h, &o->list, &o->ob) != 0) {
        OB_removeObj(id);
        OB_releaseHeapIfLast(id);
        return nullptr;
    }
    o->ob.notify = notify;
    return &o->ob;
}

// Runs the object's actions on a press inside it and on the release.
inline int16_t clickNotify(int16_t id, int32_t msg, int32_t arg, void *data) {
    auto *o = reinterpret_cast<MP_PainterHead *>(OB_getObj(id));
    if (!o) return -1;
    switch (msg) {
    case OB_MSG_POINTER_DOWN: {
        auto *p = static_cast<MH_PointRecord *>(data);
        OB_Point pt = p->at;
        if (!OB_hitRect(&o->ob, &pt)) return -1;
        OB_runActions(&o->ob, &o->list, MOUSE_DOWN);
        return id;
    }
    case OB_MSG_POINTER_UP:
        OB_runActions(&o->ob, &o->list, MOUSE_UP);
        return id;
    case OB_MSG_HAS_ACTION: {
        int32_t longPress = 0;
        return static_cast<int16_t>(OB_hasActiveMouseAction(&o->list, arg, &longPress));
    }
    default:
        return OB_defaultNotify(id, msg, arg, data);
    }
}

} // namespace qpt
