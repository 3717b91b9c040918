/*
 * Two painter classes that count what reaches them, so that tests can observe the engine's
 * loading, drawing and pointer messages. Registering a class hands its loader to the painter
 * factory; the loader builds an object from a page record and installs the class's notify
 * function, which then receives the messages. That function pointer also identifies the class when
 * an object is looked up by id, so registration must come before a page using the class is read.
 */
#include "test_painter.h"

#include "engine/painter_factory.h"
#include "engine/teq_reader.h"
#include "graphics/images.h"
#include "graphics/primitives.h"

void TP_register() {
    MP_setLoader(TP_CLASS_NAME, TP_load);
}

OB_Object *TP_load(RES_Handle h, OB_Object *templ) {
    int16_t id = -1;
    auto *o = static_cast<TP_Object *>(OB_LoadObj(sizeof(TP_Object), &id));
    if (!o) return nullptr;
    // The template's header is copied before the lists are read, because the list loader is given
    // this object's header.
    OB_copyHeader(&o->head.ob, templ);
    if (MP_loadMPainter(h, &o->head.list, &o->head.ob) != 0) {
        OB_removeObj(id);
        OB_releaseHeapIfLast(id);
        return nullptr;
    }
    // The list part keeps a rectangle of its own, which is set here to match the object's.
    o->head.list.x = o->head.ob.x;
    o->head.list.y = o->head.ob.y;
    o->head.list.width = o->head.ob.width;
    o->head.list.height = o->head.ob.height;
    // From here on TP_get recognises the object; before this it would answer null for its id.
    o->head.ob.notify = TP_notify;
    // Makes a first 218 draw even if no 200 came before it.
    o->changed = 1;
    return &o->head.ob;
}

TP_Object *TP_get(int32_t id) {
    OB_Object *ob = OB_getObj(id);
    // The cast back relies on the object header lying at the very start of TP_Object.
    return ob && ob->notify == TP_notify ? reinterpret_cast<TP_Object *>(ob) : nullptr;
}

static void draw(TP_Object *o) {
    const OB_Object &ob = o->head.ob;
    if (ob.drawFlags & OB_DRAW_INTERIOR) DR_fillRect(ob.x, ob.y, ob.width, ob.height, ob.interiorColour);
    if (ob.drawFlags & OB_DRAW_OUTLINE) DR_drawFrame(ob.x, ob.y, ob.width, ob.height, ob.outlineColour);
    o->draws++;
    // Either draw message clears the flag, so a 218 right after a 200 draws nothing and leaves
    // draws as it was.
    o->changed = 0;
}

int16_t TP_notify(int16_t id, int32_t msg, int32_t arg, void *data) {
    TP_Object *o = TP_get(id);
    if (!o) return -1;
    switch (msg) {
    case OB_MSG_DRAW:
        draw(o);
        return id;
    case OB_MSG_DRAW_CHANGED:
        if (o->changed) draw(o);
        return id;
    case OB_MSG_POINTER_DOWN:
    case OB_MSG_POINTER_UP: {
        auto *p = static_cast<const OB_Point *>(data);
        // A missing point or one outside the rectangle is answered with -1 and counted neither as
        // a press nor as a release.
        if (!p || !OB_hitRect(&o->head.ob, p)) return -1;
        (msg == OB_MSG_POINTER_DOWN ? o->presses : o->releases)++;
        return id;
    }
    case OB_MSG_HAS_ACTION:
        return 1;
    default:
        return OB_defaultNotify(id, msg, arg, data);
    }
}

// ---- The picture painter ---------------------------------------------------------------------------

static int16_t pictureNotify(int16_t id, int32_t msg, int32_t arg, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob || ob->notify != pictureNotify) return -1;
    auto *o = reinterpret_cast<TP_PictureObject *>(ob);
    // There is no changed flag here: both messages draw, and drawn grows by one just when the
    // picture call answers 1.
    if (msg == OB_MSG_DRAW || msg == OB_MSG_DRAW_CHANGED) {
        if (DR_drawImageSimple(o->name, ob->x, ob->y, ob->width, ob->height, 0) == 1) o->drawn++;
        return id;
    }
    return OB_defaultNotify(id, msg, arg, data);
}

static OB_Object *loadPicture(RES_Handle h, OB_Object *templ) {
    int16_t id = -1;
    auto *o = static_cast<TP_PictureObject *>(OB_LoadObj(sizeof(TP_PictureObject), &id));
    if (!o) return nullptr;
    OB_copyHeader(&o->head.ob, templ);
    // The name follows the lists in the record, so the order of the two reads matters. If either
    // fails, the half-built object is taken out of the table again.
    if (MP_loadMPainter(h, &o->head.list, &o->head.ob) != 0 || TEQ_readShortString(h, o->name, sizeof o->name) < 0) {
        OB_removeObj(id);
        OB_releaseHeapIfLast(id);
        return nullptr;
    }
    o->head.ob.notify = pictureNotify;
    return &o->head.ob;
}

void TP_registerPicture() { MP_setLoader(TP_PICTURE_CLASS_NAME, loadPicture); }
