// Plain text painter.
#include "painters/plain_text.h"

#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/teq_reader.h"
#include "graphics/fonts.h"
#include "graphics/primitives.h"
#include "painters/painter_common.h"

// Loads a fixed text from the resource and paints it in its box when a full draw is asked for. The
// loader reads the text and then the two point coordinates, an order that must match the stored
// data, and installs the message handler through which drawing is reached. Painting goes from
// interior to frame to text, so that the fill covers neither of the others.
OB_Object *DefaultTextP_load(RES_Handle h, OB_Object *templ) {
    OB_Object *ob = PT_loadObject(h, templ, sizeof(DT_Object), 0);
    if (!ob) return nullptr;
    auto *d = reinterpret_cast<DT_Object *>(ob);
    char *text = nullptr;
    if (!TEQ_readTypedString(h, &text, SRC_KIND_STRING) || !text) {
        // The id is copied first because ob must not be read once the object is removed.
        const int16_t id = ob->id;
        OB_removeObj(id);
        OB_releaseHeapIfLast(id);
        return nullptr;
    }
    d->text = text;
    // The low 16 bits are kept as a signed value, so 0xFFFF reads as -1 before scaling.
    d->px = static_cast<int16_t>(TEQ_readU32(h) & 0xFFFF);
    d->py = static_cast<int16_t>(TEQ_readU32(h) & 0xFFFF);
    TEQ_scaleCoord(&d->px, 1);
    TEQ_scaleCoord(&d->py, 2);
    ob->notify = DefaultTextP_onMessage;
    ob->state |= OB_STATE_VALUES_ONLY;
    return ob;
}

void DefaultTextP_draw(OB_Object *ob) {
    const auto *d = reinterpret_cast<const DT_Object *>(ob);
    PT_DrawStateScope keep;
    if (ob->drawFlags & OB_DRAW_INTERIOR) DR_fillRect(ob->x, ob->y, ob->width, ob->height, ob->interiorColour);
    if (ob->drawFlags & OB_DRAW_OUTLINE) DR_drawFrame(ob->x, ob->y, ob->width, ob->height, ob->outlineColour);
    DR_selectFont(ob->font);
    // The text takes the outline colour even when the frame is off.
    DR_drawText(d->text, ob->x + 2, ob->y + 2, ob->width - 4, ob->height - 4, 8, ob->outlineColour);
}

int16_t DefaultTextP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    switch (message) {
    case OB_MSG_DRAW:
        DefaultTextP_draw(ob);
        return id;
    // Answered as handled without painting, since the text is fixed and has no value that could
    // change.
    case OB_MSG_DRAW_CHANGED:
        return id;
    default:
        return OB_defaultNotify(id, message, argument, data);
    }
}
