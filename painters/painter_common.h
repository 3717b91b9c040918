// What every painter class shares: loading after the header (object, lists,
// base position), reading repaint-record operands as numbers, colours and
// alphas, corner sizes, and the road to the object's actions.
//
// Painter lists live inline in the object (MP_PainterHead: the common object
// record, then ACT_List). An object without lists (pages of editor versions
// below 100, objects made in code) has an ACT_List with no records; its
// runtime field is the repaint-state word: the condition bits of the last draw.
// Declared elsewhere too: PT_ also in painters/frames3d.h, painters/painter_frame.h,
// painters/text_look.h.
#pragma once

#include "engine/painter_lists.h"

#include <cstdint>

// ---- Loading ----------------------------------------------------------------------------------
// Allocates an object of `size` bytes (it starts with MP_PainterHead), copies the header and,
// with `withLists`, reads the painter lists. The object, or null: heap 1 full, or the lists
// failed to read (the half-built object is removed again).
OB_Object *PT_loadObject(RES_Handle h, OB_Object *templ, uint32_t size, int withLists);
void PT_storeBase(OB_Object *ob);   // the object's rectangle becomes its list's base position (234)
void PT_resetToBase(OB_Object *ob); // the object's rectangle back to the base position

// ---- Operands of repaint records --------------------------------------------------------------------
const char *PT_valueOf(const SRC_Operand *op); // value text of a text-valued operand, or null
int PT_readInt(const SRC_Operand *op, int32_t *out); // leading decimal integer (none: 0); 0 without value
int PT_readAlpha(const SRC_Operand *op, uint8_t *alpha); // "0x.." hexadecimal or decimal, low byte
int PT_readDouble(const SRC_Operand *op, double *out);   // "%lf"; 0 without value
// Corner size for a radius record's operand (null: no record) and the smaller side.
int32_t PT_getCornerSize(const SRC_Operand *op, int32_t size);
inline bool PT_isHideType(int32_t type) {
    return type == RP_HIDE || type == RP_HIDE_TOO || type == RP_HIDE_AND_DISABLE;
}
// Walks the repaint records of a draw in order. Each condition is evaluated once and goes into
// the repaint-state mask: a record that holds sets the lowest bit (the first 16 records only),
// and the mask moves up one bit after each of the first `shifted` records. visit(i, record, holds)
// reads one record. A hide record that holds ends the walk: the list's runtime word takes the
// mask so far and the record's type is returned; 0 after the whole walk.
template <class Visit> int16_t PT_walkRepaints(ACT_List *list, int32_t shifted, uint16_t *mask, Visit visit) {
    *mask = 0;
    for (int32_t i = 0; list->repaints && i < list->repaintCount; ++i) {
        RP_Record *rp = &list->repaints[i];
        // An object hidden by a comparison with a lost value stays hidden: it is not drawn as if
        // the value held (a lamp shown only while Run is on does not light without Run).
        int32_t critical = 0;
        const bool holds = PT_isHideType(rp->type) ? OB_evalConditionEx(&rp->cond, &critical, 0) || (critical & COND_LOST)
                                                   : OB_evalCondition(&rp->cond) != 0;
        if (holds && i < 16) *mask |= 1;
        if (holds && PT_isHideType(rp->type)) {
            list->runtime = static_cast<int16_t>(*mask);
            return rp->type;
        }
        visit(i, rp, holds);
        if (i < shifted) *mask = static_cast<uint16_t>(*mask << 1);
    }
    return 0;
}

// ---- Actions ----------------------------------------------------------------------------------------
int PT_hasActions(const ACT_List *list);                          // 1 when the list has action records
int32_t PT_runActions(OB_Object *ob, ACT_List *list, int32_t event); // REPAINT and focus events; count run
// The MOUSE_DOWN or MOUSE_UP actions of a press or release (216, 217), unless the object's events
// are blocked. `pointRecord` is the message's pointer record (may be null): its drag record goes
// to the drag actions and the number run is added to its counter. The number run.
int32_t PT_runEventActions(OB_Object *ob, ACT_List *list, int32_t event, void *pointRecord);
// 1 when a pointer action would run: MOUSE_DOWN asks for a press (and may arm a long press),
// MOUSE_UP answers 223 and 241.
int PT_hasActiveMouseAction(const ACT_List *list, int32_t event);
int PT_isEventBlocked(OB_Object *ob, ACT_List *list); // 1 while the object's events may not run
void PT_logPress(const OB_Object *ob, const void *pointRecord); // the audit trail, when it is active

// ---- Motions and prefetching ---------------------------------------------------------------------
struct MOT_Context;
// 240, 244, 245, 246 on the object's motion context: the id when the message was one of them
// and the context took it, -1 when not one of them, 0 otherwise.
int16_t PT_motionMessage(int16_t id, MOT_Context *motion, int32_t message, const void *data);
int16_t PT_prefetch(const ACT_List *list, void *data); // 235: data is the view manager's lists

// ---- Pieces of the message handlers shared by several classes -----------------------------------------
// 200/218 repaint-action rule: the REPAINT actions run before a full draw when the object has
// some and no draw-command actions.
void PT_runRepaintActions(OB_Object *ob);
// 200 and 218 for a class whose draw(ob, forced) draws all when forced and otherwise only on a
// change: the full draw runs the repaint actions first.
inline void PT_drawOnMessage(OB_Object *ob, int32_t message, void (*draw)(OB_Object *, int32_t)) {
    if (message == OB_MSG_DRAW) PT_runRepaintActions(ob);
    draw(ob, message == OB_MSG_DRAW ? 1 : 0);
}
// 219/220: the focus actions when the object has them. Returns 1 when the message was one of them.
int PT_focusActions(OB_Object *ob, int32_t message);

// Keeps the selected font and text colour of the drawing layer and puts them back when the
// scope ends, so that a painter's own font never leaks into the next painter, whichever
// way its draw returns.
struct FC_Font;
class PT_DrawStateScope {
  public:
    PT_DrawStateScope();
    ~PT_DrawStateScope();
    PT_DrawStateScope(const PT_DrawStateScope &) = delete;
    PT_DrawStateScope &operator=(const PT_DrawStateScope &) = delete;

  private:
    const FC_Font *font_;
    uint32_t textColour_;
};
