// Painter lists built in code and the repaint-record operations painters call.
#include "engine/painter_lists.h"

#include "foundation/heaps.h"
#include "foundation/strings.h"
#include "graphics/notices.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A heap-1 copy of an operand's text (room for a symbol's address with process values).
char *heapCopy(const char *text, bool *ok, int32_t kind = 0) {
    *ok = true;
    // Null text is a valid empty operand: the result is null with ok still true. Only a copy that
    // fails clears ok, so callers must test ok and not the returned pointer.
    if (!text) return nullptr;
    char *copy = TEQ_copyText(text, std::strlen(text), kind);
    if (!copy) *ok = false;
    return copy;
}

// "Always": the always node, or a record that was never filled.
bool isAlways(const COND_Record &c) {
    if (c.type == COND_ALWAYS) return true;
    // A single condition whose first operand is of the empty kind and has no pointer has nothing
    // to compare, so it counts as always true.
    return c.type == COND_SINGLE && c.a.type == COND_EMPTY && !c.a.ptr;
}

bool valueOf(const RP_Record &r, double *out) {
    // Zero and negative results both count as no value, and callers then skip the record.
    return SRC_getDouble(&r.op, out) > 0;
}

// The value as an int, saturated: a controller's 2147483648 or 1e308 is a far place, not UB.
bool intValueOf(const RP_Record &r, int32_t *out) {
    const char *v = SRC_getValue(r.op.text, r.op.kind);
    if (!v) return false;
    char *end = nullptr;
    // Parsing stops at the first character that is no digit, so "12.7" gives 12. Digits beyond the
    // long long range come back as its limit, which the clamp below then brings to the int32_t
    // limit.
    long long n = std::strtoll(v, &end, 10);
    // No digits were read, so the text is no number; out stays untouched.
    if (end == v) return false;
    *out = static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n);
    return true;
}

// Callers widen to 64 bits before they add or subtract, so the sum cannot overflow before it is
// clamped here.
int32_t sat32(int64_t v) {
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// For example 32760 + 20 = 32780 becomes 32767 instead of wrapping to a negative coordinate.
int16_t sat16(int64_t v) {
    return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

int32_t truncToInt(double v) {
    // Only NaN differs from itself. It and out-of-range values are caught first because converting
    // them to int is undefined; anything else is cut toward zero, so -2.9 gives -2.
    if (!(v == v)) return 0;
    if (v > 2147483647.0) return INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

} // namespace

int ACT_setRecord(ACT_Record *r, int16_t type, uint8_t dstKind, const char *dstText, uint8_t srcKind,
                  const char *srcText) {
    if (!r) return 0;
    bool ok1, ok2;
    r->event = MOUSE_UP;
    r->type = type;
    r->dst.kind = dstKind;
    r->dst.text = heapCopy(dstText, &ok1, dstKind);
    r->src.kind = srcKind;
    r->src.text = heapCopy(srcText, &ok2, srcKind);
    r->cond = {};
    r->cond.type = COND_ALWAYS;
    // Tested only after the fields and the condition are set. On a return of 0 the record still
    // holds whichever of the two copies succeeded.
    if (!ok1 || !ok2) return 0;
    ACT_normalize(r);
    return 1;
}

int RP_setRecord(RP_Record *array, int32_t index, int16_t type, uint8_t kind, const char *text) {
    if (!array) return 0;
    // A negative index means the first record. There is no upper check, so the caller must keep
    // index inside the array.
    RP_Record &r = array[index <= 0 ? 0 : index];
    bool ok;
    r.type = type;
    r.op.kind = kind;
    char *copy = heapCopy(text, &ok, kind);
    r.op.text = copy;
    r.cond = {};
    r.cond.type = COND_ALWAYS;
    if (!ok) return 0;
    // The registered pointer is the heap copy the record holds, not the caller's text.
    if (copy) PPO_registerText(1, kind, copy);
    return 1;
}

int MP_buildLists(ACT_List *list, int32_t actionCount, int16_t actionType, uint8_t dstKind,
                  const char *dstText, uint8_t srcKind, const char *srcText, int32_t repaintCount,
                  int16_t repaintType, uint8_t repaintKind, const char *repaintText) {
    if (!list) return 0;
    // Only the low byte of each count is kept: 256 becomes 0 and gives no array, 257 becomes 1.
    list->actionCount = static_cast<uint16_t>(actionCount & 0xFF);
    list->repaintCount = static_cast<uint16_t>(repaintCount & 0xFF);
    list->fkeyCount = 0;
    list->runtime = 0;
    // Cleared before the first allocation, so an early return leaves null and not stale pointers.
    // A count can then be above 0 beside a null array, so readers must test the pointer too.
    list->actions = nullptr;
    list->repaints = nullptr;
    list->fkeys = nullptr;
    if (list->actionCount) {
        list->actions = static_cast<ACT_Record *>(MU_allocHeap1(list->actionCount * sizeof(ACT_Record)));
        if (!list->actions) return 0;
        // Only record 0 is filled. With a count of 3, records 1 and 2 stay as the allocation left
        // them.
        if (!ACT_setRecord(list->actions, actionType, dstKind, dstText, srcKind, srcText)) return 0;
    }
    if (list->repaintCount) {
        list->repaints = static_cast<RP_Record *>(MU_allocHeap1(list->repaintCount * sizeof(RP_Record)));
        if (!list->repaints) return 0;
        if (!RP_setRecord(list->repaints, 0, repaintType, repaintKind, repaintText)) return 0;
    }
    return 1;
}

int RP_isDisabled(const ACT_List *list) {
    if (!list || !list->repaints) return 0;
    for (int i = 0; i < list->repaintCount; i++)
        if (list->repaints[i].type == RP_HIDE_AND_DISABLE && OB_evalCondition(&list->repaints[i].cond))
            return 1;
    return 0;
}

int RP_isBlocked(const RP_Record *records, int32_t count) {
    if (!records) return 0;
    for (int32_t i = 0; i < count; i++) {
        int16_t t = records[i].type;
        if (t != RP_HIDE && t != RP_HIDE_TOO && t != RP_HIDE_AND_DISABLE) continue;
        int32_t critical = 0;
        // A condition that raises the critical flag blocks as well, even if it evaluates to false.
        if (OB_evalConditionEx(&records[i].cond, &critical, 0) || critical) return 1;
    }
    return 0;
}

int RP_evalVisibility(const OB_Object *header, const RP_Record *records, int32_t count) {
    // Blocking wins over every item or value record, whatever their order in the list.
    if (!records || RP_isBlocked(records, count)) return 0;
    bool visible = false;
    for (int32_t i = 0; i < count && !visible; i++)
        if ((records[i].type == RP_ITEM || records[i].type == RP_VALUE) && OB_evalCondition(&records[i].cond))
            visible = true;
    if (!visible) return 0;
    // The object's own flag is the default. Each interior record replaces it, so the last one
    // decides: flag set and one false interior record gives 1, not 2.
    bool fill = header && (header->drawFlags & OB_DRAW_INTERIOR);
    for (int32_t i = 0; i < count; i++)
        if (records[i].type == RP_INTERIOR) fill = OB_evalCondition(&records[i].cond);
    return fill ? 2 : 1;
}

int RP_applyPosition(const RP_Record *r, int16_t geometry[4]) {
    if (!r || !RP_isMoveType(r->type)) return 0;
    double v;
    if (!valueOf(*r, &v)) return 0;
    double rounded = std::round(v);
    // Clamped before the cast, since a double outside the int16_t range must not be converted.
    // Halves round away from zero: 2.5 gives 3.
    int16_t d = static_cast<int16_t>(rounded > 32767 ? 32767 : rounded < -32768 ? -32768 : rounded);
    int slot = r->type - RP_MOVE_X; // 0 x, 1 y, 2 width, 3 height
    TEQ_scaleCoord(&d, slot == 0 || slot == 2 ? 1 : 2);
    // The value is a displacement, not a position: an x of 100 and a scaled value of 25 give 125.
    geometry[slot] = sat16(int64_t{geometry[slot]} + d);
    // One is added so that x, slot 0, differs from the 0 that means nothing was applied.
    return slot + 1;
}

// The four indexes may be negative for "absent"; otherwise they must lie inside records, as no
// count is passed to check them.
int RP_applyScaledMove(const RP_Record *records, int32_t top, int32_t bottom, int32_t ref, int32_t factor,
                       int16_t geometry[4]) {
    double r = 0, f = 0, t, b;
    if (ref >= 0) valueOf(records[ref], &r);
    if (factor >= 0) valueOf(records[factor], &f);
    if (top >= 0 && valueOf(records[top], &t)) {
        int32_t d = truncToInt((r - t) * f);
        TEQ_scaleInt(&d, 2);
        // Moves the top edge while the bottom stays put. Before scaling, reference 100, top 40 and
        // factor 0.5 give d = 30: y 200 becomes 230, height 80 becomes 50, and the bottom remains
        // 280.
        geometry[1] = sat16(int64_t{geometry[1]} + d);
        geometry[3] = sat16(int64_t{geometry[3]} - d);
    }
    if (bottom != -1 && bottom >= 0 && valueOf(records[bottom], &b)) {
        int32_t d = truncToInt((r - b) * f);
        TEQ_scaleInt(&d, 2);
        // Only the height changes, so the bottom edge moves and the top stays where the step above
        // left it.
        geometry[3] = sat16(int64_t{geometry[3]} + d);
    }
    return 1;
}

void OB_positionFromSources(int32_t *x, int32_t *y, const ACT_List *list, int32_t ix, int32_t iy, int32_t idx,
                            int32_t idy, int16_t offX, int16_t offY) {
    if (!x || !y || !list) return;
    // Halves round toward minus infinity, also for negative sizes.
    auto half = [](int32_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    *x = list->x + half(list->width);
    *y = list->y + half(list->height);
    auto value = [&](int32_t i, int which, int32_t *out) {
        // An index outside the list is the way to say "no source"; the coordinate then keeps its
        // earlier value.
        if (i < 0 || i >= list->repaintCount || !list->repaints) return false;
        if (!intValueOf(list->repaints[i], out)) return false;
        if (TEQ_isScaled(which)) TEQ_scaleInt(out, which);
        return true;
    };
    int32_t v;
    // Absolute sources come first and replace the centre, then the deltas add to the result. A
    // value of 300 with offX 20 gives 280, and a delta of 15 makes it 295.
    if (value(ix, 1, &v)) *x = sat32(int64_t{v} - offX);
    if (value(iy, 2, &v)) *y = sat32(int64_t{v} - offY);
    if (value(idx, 1, &v)) *x = sat32(int64_t{*x} + v);
    if (value(idy, 2, &v)) *y = sat32(int64_t{*y} + v);
}

char *ACT_evalText(const ACT_List *list, int32_t *isConstant) {
    bool constant = true;
    const char *text = "";
    char buffer[SRC_VALUE_SIZE] = "";
    // The scan ends at the first record that is not constant. If all are constant, the last item
    // or value record supplies the text.
    for (int i = 0; list && list->repaints && i < list->repaintCount && constant; i++) {
        const RP_Record &r = list->repaints[i];
        if (r.type != RP_ITEM && r.type != RP_VALUE) continue;
        uint8_t k = r.op.kind;
        if (!isAlways(r.cond) || k == SRC_KIND_PPO || k == SRC_KIND_LANG || k == SRC_KIND_CO ||
            k == SRC_KIND_PWPPO || k == SRC_KIND_PWCO) {
            constant = false;
        } else if (k == SRC_KIND_FILE) {
            // A file operand yields its own text, without being read through SRC_readValue.
            text = r.op.text ? r.op.text : "";
        } else {
            SRC_readValue(buffer, r.op.text, k);
            text = buffer;
        }
    }
    if (isConstant) *isConstant = constant;
    if (constant) {
        bool ok;
        // The copy is needed because text may point into the local buffer. It can be null on
        // failure although isConstant is already 1.
        return heapCopy(text, &ok);
    }
    // Not constant: the caller gets a buffer of full value size that is not filled here.
    return static_cast<char *>(MU_allocHeap1(SRC_VALUE_SIZE));
}

int OB_showActionText(const ACT_List *list, int32_t x, int32_t y) {
    if (!list || !list->repaints || RP_isBlocked(list->repaints, list->repaintCount)) return 0;
    const char *text = nullptr;
    for (int i = 0; i < list->repaintCount; i++) {
        const RP_Record &r = list->repaints[i];
        // No break, so the last tooltip record whose condition holds wins, even if its value is
        // null or empty and nothing is shown.
        if (r.type == RP_TOOLTIP && OB_evalCondition(&r.cond)) text = SRC_getValue(r.op.text, r.op.kind);
    }
    if (!text || !*text) return 0;
    GW_showTooltip(text, x, y);
    return 1;
}

void ACT_setContextData(OB_Object *ob, SRC_Operand *op) {
    // The pointer is stored, not the operand. MH_hoverTooltip reads through it later, so the
    // operand must stay valid as long as the object refers to it.
    if (ob) ob->tooltip = op;
}
