// What every painter class shares.
#include "painters/painter_common.h"

#include "engine/action_exec.h"
#include "engine/gestures.h"
#include "engine/operands.h"
#include "engine/page_loading.h"
#include "engine/pointer.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "hmi/audit.h"
#include "painters/painter_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Supplies the steps painters share: building an object, turning record operands into numbers, and
// passing events to actions, motions and the audit trail. PT_loadObject ends by saving the
// rectangle in the object's list, from which PT_resetToBase restores it, so a reset relies on that
// earlier store. The operand readers fetch their text through PT_valueOf; PT_readInt and
// PT_readAlpha leave the caller's variable untouched when there is none.
OB_Object *PT_loadObject(RES_Handle h, OB_Object *templ, uint32_t size, int withLists) {
    int16_t id = -1;
    auto *head = static_cast<MP_PainterHead *>(OB_LoadObj(size, &id));
    if (!head) return nullptr;
    OB_copyHeader(&head->ob, templ);
    if (withLists && MP_loadMPainterChecked(h, &head->ob, &head->list) != 0) {
        OB_removeObj(id);
        OB_releaseHeapIfLast(id);
        return nullptr;
    }
    // Comes after the list read, so nothing that read writes into the list can replace the base
    // position.
    PT_storeBase(&head->ob);
    return &head->ob;
}

void PT_storeBase(OB_Object *ob) {
    ACT_List *l = OB_listOf(ob);
    l->x = ob->x;
    l->y = ob->y;
    l->width = ob->width;
    l->height = ob->height;
}

void PT_resetToBase(OB_Object *ob) {
    const ACT_List *l = OB_listOf(ob);
    ob->x = l->x;
    ob->y = l->y;
    ob->width = l->width;
    ob->height = l->height;
}

const char *PT_valueOf(const SRC_Operand *op) {
    // Colour and font operands count as having no value here, even when they carry text.
    if (!op || op->kind == SRC_KIND_COLOR || op->kind == SRC_KIND_FONT || !op->text) return nullptr;
    return SRC_getValue(op->text, op->kind);
}

int PT_readInt(const SRC_Operand *op, int32_t *out) {
    const char *v = PT_valueOf(op);
    if (!v) return 0;
    *out = static_cast<int32_t>(std::strtol(v, nullptr, 10)); // optional sign and digits; none gives 0
    return 1;
}

int PT_readAlpha(const SRC_Operand *op, uint8_t *alpha) {
    const char *v = PT_valueOf(op);
    if (!v) return 0;
    unsigned u = 0;
    int n;
    // The %x format takes the 0x prefix itself: "0x80" gives 128. Other texts are read as decimal
    // and keep their low byte, so "300" gives 44 and "-1" gives 255.
    if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) n = std::sscanf(v, "%x", &u);
    else n = std::sscanf(v, "%d", reinterpret_cast<int *>(&u));
    if (n != 1) return 0; // an unreadable alpha leaves the alpha as it was
    *alpha = static_cast<uint8_t>(u & 0xFF);
    return 1;
}

int PT_readDouble(const SRC_Operand *op, double *out) {
    const char *v = PT_valueOf(op);
    return STR_scanDouble(v, out); // kept until the text changes
}

int32_t PT_getCornerSize(const SRC_Operand *op, int32_t size) {
    const char *text = PT_valueOf(op);
    // An operand that yields no value falls back on its own text, so a radius written there still
    // counts. With a null operand the text stays null and the corner becomes a quarter of size.
    if (!text && op && op->kind != SRC_KIND_COLOR && op->kind != SRC_KIND_FONT) text = op->text;
    return PT_cornerSizeOfText(text, size);
}

// ---- Actions ----------------------------------------------------------------------------------------

int PT_hasActions(const ACT_List *list) { return list && list->actionCount > 0 && list->actions; }

int32_t PT_runActions(OB_Object *ob, ACT_List *list, int32_t event) { return OB_runActions(ob, list, event); }

int32_t PT_runEventActions(OB_Object *ob, ACT_List *list, int32_t event, void *pointRecord) {
    auto *r = static_cast<MH_PointRecord *>(pointRecord);
    // Without a pointer record the actions still run, with a null drag record, and only the return
    // value carries the count.
    const int32_t n = OB_runEventActions(ob, list, event, r ? r->drag : nullptr);
    if (r) r->counter += n;
    return n;
}

int PT_hasActiveMouseAction(const ACT_List *list, int32_t event) {
    // The executor's probe does not change the list; only the press probe (flag 0) may arm a
    // long press.
    return OB_hasActiveMouseAction(const_cast<ACT_List *>(list), event == MOUSE_DOWN ? 0 : 1, nullptr);
}

int PT_isEventBlocked(OB_Object *ob, ACT_List *list) { return ACT_isEventBlocked(ob, list); }

void PT_logPress(const OB_Object *ob, const void *pointRecord) {
    if (ob && pointRecord && AT_isActive())
        AT_logMouse(ob->id, &static_cast<const MH_PointRecord *>(pointRecord)->at);
}

int16_t PT_motionMessage(int16_t id, MOT_Context *motion, int32_t message, const void *data) {
    const auto *e = static_cast<const MOT_Event *>(data);
    int took = 0;
    switch (message) {
    case OB_MSG_MOTION_START: took = MOT_start(motion, e); break;
    case OB_MSG_MOTION_MOVED: took = MOT_drag(motion, e); break;
    case OB_MSG_MOTION_RELEASED: took = MOT_release(motion, e); break;
    // The step is the one case that reads the event here, hence its null test; the other cases
    // pass the pointer on as it is.
    case OB_MSG_MOTION_STEP: took = e ? MOT_step(motion, e->tick) : 0; break;
    default: return -1;
    }
    return took ? id : 0;
}

int16_t PT_prefetch(const ACT_List *list, void *data) {
    const auto *lists = static_cast<const VM_PrefetchLists *>(data);
    if (!lists) return 0;
    return static_cast<int16_t>(VM_prefetchLinkedPages(list, lists->pages, lists->files));
}

void PT_runRepaintActions(OB_Object *ob) {
    if ((ob->state & OB_STATE_REPAINT_ACT) && !(ob->state & OB_STATE_DRAW_FN))
        PT_runActions(ob, OB_listOf(ob), REPAINT);
}

int PT_focusActions(OB_Object *ob, int32_t message) {
    if (message == OB_MSG_GAINED_EVENT) {
        if (ob->state & OB_STATE_GAINED_ACT) PT_runActions(ob, OB_listOf(ob), GAINED_FOCUS);
        return 1;
    }
    if (message == OB_MSG_LOST_EVENT) {
        if (ob->state & OB_STATE_LOST_ACT) PT_runActions(ob, OB_listOf(ob), LOST_FOCUS);
        return 1;
    }
    return 0;
}

// Font and colour are captured at construction, so the scope must be declared before a painter
// selects its own; declared later, it would put the painter's settings back instead of the earlier
// ones.
PT_DrawStateScope::PT_DrawStateScope() : font_(DR_getFont()), textColour_(GW_getTextColor()) {}

PT_DrawStateScope::~PT_DrawStateScope() {
    DR_selectFont(font_);
    GW_setTextColor(textColour_);
}
