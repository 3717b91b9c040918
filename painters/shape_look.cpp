// The look of a shape for one draw.
#include "painters/shape_look.h"

#include "comm/target.h"
#include "engine/colour_texts.h"
#include "graphics/gradients.h"
#include "graphics/primitives.h"
#include "painters/painter_frame.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Angle records: a negative value counts from the full turn (0..359).
int32_t pieAngleOf(int32_t v) { return v < 0 ? ((v % 360) + 360) % 360 : v; }

// Fills only what the header supplies. The alphas, record indexes and angles rely on the initial
// values of PT_ShapeLook, so each draw needs a fresh one.
void startLook(OB_Object *ob, PT_ShapeLook *k) {
    ob->state &= ~(OB_STATE_HIDDEN | OB_STATE_DISABLED);
    k->interior = ob->interiorColour;
    k->outline = ob->outlineColour;
    k->width = ob->lineWidth;
    k->style = ob->lineStyle;
    k->interiorOn = ob->drawFlags & OB_DRAW_INTERIOR;
    k->outlineOn = ob->drawFlags & OB_DRAW_OUTLINE;
    k->geo[0] = ob->x, k->geo[1] = ob->y, k->geo[2] = ob->width, k->geo[3] = ob->height;
}

void applyRecord(int32_t i, RP_Record *rp, bool holds, PT_WidthRule rule, const OB_Object *ob, PT_ShapeLook *k) {
    // Outline and interior switch off while their condition does not hold.
    if (rp->type == RP_OUTLINE) k->outlineOn = holds;
    if (rp->type == RP_INTERIOR) k->interiorOn = holds;
    // The two switches above must come before this return, since a condition that fails is what
    // turns them off.
    if (!holds) return;
    const SRC_Operand *op = &rp->op;
    int32_t v;
    switch (rp->type) {
    case RP_REVERSED: k->screenRotation = true; break;
    case RP_START_ANGLE:
    case RP_END_ANGLE:
        // The index is the distance between record types, so the start angle lands in 0 and the
        // end angle in 1. The type constants must stay consecutive here, and likewise for the
        // centre and move records below.
        if (PT_readInt(op, &v)) k->pieAngle[rp->type - RP_START_ANGLE] = pieAngleOf(v);
        break;
    case RP_OUTLINE_COLOUR:
        SRC_getColor(op, &k->outline, &k->outlineAlpha);
        if (k->gradient && k->gradient->kind == 255) k->gradient->colour2 = k->outline;
        break;
    case RP_INTERIOR_COLOUR:
        SRC_getColor(op, &k->interior, &k->interiorAlpha);
        if (k->gradient && k->gradient->kind == 255) k->gradient->colour1 = k->interior;
        break;
    case RP_CORNER: k->corner = i; break;
    case RP_ARROW_KIND:
        // The arrow kind is the record's own text, not a value it names.
        if (op->kind != SRC_KIND_COLOR && op->kind != SRC_KIND_FONT && op->text) k->arrow = std::atoi(op->text);
        break;
    case RP_MOVE_X: case RP_MOVE_Y: case RP_MOVE_WIDTH: case RP_MOVE_HEIGHT:
        if (RP_applyPosition(rp, k->geo)) k->moved = true;
        break;
    case RP_ANGLE: {
        const char *t = PT_valueOf(op);
        float a;
        // Text that does not begin with a number leaves the angle as it was; "45deg" reads as 45.
        if (t && std::sscanf(t, "%f", &a) == 1) k->angle = a;
        break;
    }
    case RP_CENTRE_OFFSET_X: case RP_CENTRE_OFFSET_Y: case RP_CENTRE_X: case RP_CENTRE_Y:
        k->centre[rp->type - RP_CENTRE_OFFSET_X] = i;
        break;
    case RP_LINE_WIDTH:
        // Set before the value is read, so a record with an unreadable value still counts as
        // present.
        k->widthRecord = true;
        if (!PT_readInt(op, &v)) break;
        // A value of 0 becomes 1 on a CODESYS page. Elsewhere it stays 0 under PT_WIDTH_AS_READ,
        // and otherwise the header's width returns, even if an earlier record had set another.
        if (v < 1 && CodesysPageMode != 0) k->width = 1;
        else if (v >= 1 || rule == PT_WIDTH_AS_READ) k->width = v;
        else k->width = ob->lineWidth;
        break;
    case RP_MOVE_TOP: case RP_MOVE_BOTTOM: case RP_MOVE_REFERENCE: case RP_MOVE_FACTOR:
        k->move[rp->type - RP_MOVE_TOP] = i;
        break;
    case RP_INSIDE_FRAME: k->insideFrame = true; break;
    case RP_LINE_STYLE:
        if (PT_readInt(op, &v)) k->style = v;
        break;
    case RP_GRADIENT:
        if (const char *t = PT_valueOf(op); t && k->gradient) GRAD_parseText(t, k->gradient);
        break;
    case RP_TOOLTIP: k->tooltip = i; break;
    case RP_ALPHA: PT_readAlpha(op, &k->objectAlpha); break;
    // Only the index is kept, because PT_finishLook decides later whether the disabled colours
    // apply.
    case RP_DISABLED_INTERIOR: k->disabledInterior = i; break;
    case RP_DISABLED_OUTLINE: k->disabledOutline = i; break;
    default: break;
    }
}

// The object takes the new rectangle even when it is hidden. A hidden draw returns before the mask
// is stored, so list->runtime still holds the mask of the last draw that was not hidden.
int endWalk(OB_Object *ob, ACT_List *list, int16_t hide, uint16_t mask, PT_ShapeLook *k) {
    ob->x = k->geo[0], ob->y = k->geo[1], ob->width = k->geo[2], ob->height = k->geo[3];
    if (hide) {
        ob->state |= OB_STATE_HIDDEN | (hide == RP_HIDE_AND_DISABLE ? OB_STATE_DISABLED : 0);
        return -1;
    }
    // Both sides are compared as signed 16-bit values; without the cast a mask of 0x8000 would be
    // 32768 against a stored -32768 and differ on every draw.
    const bool changed = static_cast<int16_t>(mask) != list->runtime || k->moved;
    list->runtime = static_cast<int16_t>(mask);
    return changed ? 1 : 0;
}

} // namespace

int PT_walkShape(OB_Object *ob, bool hasLists, PT_WidthRule rule, PT_ShapeLook *k) {
    // Must run before startLook, which copies the object's rectangle into geo. Otherwise the
    // position records would start from the rectangle the last draw had moved.
    if (hasLists) PT_resetToBase(ob);
    startLook(ob, k);
    if (!hasLists) return 0;
    ACT_List *list = OB_listOf(ob);
    uint16_t mask = 0;
    const int16_t hide = PT_walkRepaints(list, 15, &mask,
                                         [&](int32_t i, RP_Record *rp, bool holds) { applyRecord(i, rp, holds, rule, ob, k); });
    return endWalk(ob, list, hide, mask, k);
}

int PT_finishLook(OB_Object *ob, PT_ShapeLook *k) {
    ACT_List *list = OB_listOf(ob);
    // The list is touched only when the walk found a disabled record, so an object without lists
    // passes through. A shape without such a record does not get its disabled flag here.
    if ((k->disabledInterior >= 0 || k->disabledOutline >= 0) && PT_isEventBlocked(ob, list)) {
        ob->state |= OB_STATE_DISABLED;
        if (k->disabledInterior >= 0)
            SRC_getColor(&list->repaints[k->disabledInterior].op, &k->interior, &k->interiorAlpha);
        if (k->disabledOutline >= 0)
            SRC_getColor(&list->repaints[k->disabledOutline].op, &k->outline, &k->outlineAlpha);
    }
    if (k->objectAlpha == 0) return 0;
    // Comes after the disabled colours, because reading those may replace the alphas that are
    // multiplied here.
    if (k->objectAlpha < 255) {
        DR_mulAlpha(&k->interiorAlpha, k->objectAlpha);
        DR_mulAlpha(&k->outlineAlpha, k->objectAlpha);
    }
    return 1;
}

void PT_rotationCentre(OB_Object *ob, const PT_ShapeLook &k, int16_t dx, int16_t dy, int32_t *cx, int32_t *cy) {
    // The absolute records, 2 and 3, go before the offsets, 0 and 1, which is the reverse of their
    // order in k.centre.
    OB_positionFromSources(cx, cy, OB_listOf(ob), k.centre[2], k.centre[3], k.centre[0], k.centre[1], dx, dy);
}

int16_t PT_shapeMessage(OB_Object *ob, bool hasLists, int32_t message, void *data, void (*draw)(OB_Object *, int32_t),
                        PT_ShapeHit onShape, bool *handled) {
    *handled = true;
    ACT_List *list = OB_listOf(ob);
    const int16_t id = ob->id;
    const auto *p = static_cast<const OB_Point *>(data); // the point leads every pointer record
    const bool disabled = ob->state & OB_STATE_DISABLED;
    // False without a point. The shape's own test runs only for points already inside the
    // rectangle.
    auto on = [&] { return p && OB_hitRect(ob, p) && (!onShape || onShape(ob, p)); };
    switch (message) {
    case OB_MSG_DRAW:
    case OB_MSG_DRAW_CHANGED:
        PT_drawOnMessage(ob, message, draw);
        return id;
    case OB_MSG_PREFETCH:
        return PT_prefetch(list, data);
    case OB_MSG_POINTER_DOWN:
        // A press that is refused answers -1 before any action runs or the press is logged.
        if (disabled || !hasLists || !PT_hasActions(list) || !on() || !PT_hasActiveMouseAction(list, MOUSE_DOWN))
            return -1;
        PT_runEventActions(ob, list, MOUSE_DOWN, data);
        PT_logPress(ob, data);
        return id;
    case OB_MSG_POINTER_UP:
        // Answers with the id only when at least one action ran.
        return on() && PT_runEventActions(ob, list, MOUSE_UP, data) > 0 ? id : -1;
    case OB_MSG_GAINED_EVENT:
    case OB_MSG_LOST_EVENT:
        PT_focusActions(ob, message);
        return id;
    case OB_MSG_HAS_ACTION:
        return disabled ? 0 : static_cast<int16_t>(PT_hasActiveMouseAction(list, MOUSE_UP));
    case OB_MSG_WANTS_POINTER:
        // A shape that runs actions on a click asks the gestures to tell a swipe from its press
        // first, as buttons do: on a page with swipes or drags its clicks would be lost otherwise.
        return !disabled && on() ? static_cast<int16_t>(PT_hasActiveMouseAction(list, MOUSE_UP)) : 0;
    case OB_MSG_SECONDARY_TAP:
        // Tests the rectangle alone, so a tap beside an oval but within its rectangle counts too.
        return p && OB_hitRect(ob, p) && OB_showActionText(list, p->x, p->y) ? id : -1;
    default:
        *handled = false;
        return 0;
    }
}

int16_t PT_scaled(int16_t v, double factor) {
    const double r = v * factor;
    // NaN fails both comparisons below and would reach the cast, whose result is then undefined.
    if (!(r == r)) return 0;
    // Limits before the cast: 30000 times 2 gives 32767, while 33 times 1.5 is cut to 49 and -33
    // times 1.5 to -49.
    return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}
