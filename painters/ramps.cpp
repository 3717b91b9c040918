// Colour ramp painters.
#include "painters/ramps.h"

#include "engine/colour_texts.h"
#include "engine/conditions.h"
#include "engine/objects.h"
#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "painters/painter_common.h"

namespace {

// Paints a ramp as a row of one-pixel strips, each a plain filled rectangle in its own colour. The
// two fill functions do the painting and can be called without an object; the painters supply them
// with the object's rectangle and two colours. The horizontal class draws straight from its
// message handler, while both vertical classes share one handler and part ways in GRD_drawVertical
// by their hasLists flag. With lists, each draw starts again from the base rectangle and applies
// the records to it.
int32_t lowHalf(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
// The 16-bit cast restores the sign, so positions left of or above the page survive packing:
// 0xFFF60014 gives low 20 and high -10.
int32_t highHalf(uint32_t v) { return static_cast<int16_t>(v >> 16); }

// Works on the three low bytes one by one; the top byte of the result is zero. From 0 to 200 over
// 4 strips a channel runs 0, 50, 100, 150. The sum is made in floating point and cut once, so a
// falling ramp from 200 to 0 over 3 gives 133 at strip 1, not 134.
uint32_t rampColour(uint32_t c1, uint32_t c2, int32_t k, int32_t n) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        const double a = (c1 >> sh) & 0xFF, b = (c2 >> sh) & 0xFF;
        out |= static_cast<uint32_t>(a + k * (b - a) / n) << sh;
    }
    return out;
}

} // namespace

void GRD_fillHorizontal(uint32_t position, uint32_t size, uint32_t colour1, uint32_t colour2) {
    const int32_t x = lowHalf(position), y = highHalf(position), w = lowHalf(size), h = highHalf(size);
    // A width of zero or less runs no step, so rampColour is not called with a zero divisor.
    for (int32_t k = 0; k < w; ++k) DR_fillRect(x + k, y, 1, h, rampColour(colour1, colour2, k, w));
}

void GRD_fillVertical(uint32_t position, uint32_t size, uint32_t colour1, uint32_t colour2) {
    const int32_t x = lowHalf(position), y = highHalf(position), w = lowHalf(size), h = highHalf(size);
    for (int32_t k = 0; k < h; ++k) DR_fillRect(x, y + k, w, 1, rampColour(colour1, colour2, k, h));
}

// ---- The painters -------------------------------------------------------------------------------

namespace {

OB_Object *loadRamp(RES_Handle h, OB_Object *templ, int withLists, OB_NotifyFn notify) {
    OB_Object *ob = PT_loadObject(h, templ, sizeof(GRD_Object), withLists);
    if (!ob) return nullptr;
    // This flag is what later separates the two vertical classes, which share their notify
    // function.
    reinterpret_cast<GRD_Object *>(ob)->hasLists = static_cast<uint8_t>(withLists);
    ob->notify = notify;
    ob->state |= OB_STATE_VALUES_ONLY;
    return ob;
}

} // namespace

OB_Object *IDegradeHP_load(RES_Handle h, OB_Object *templ) { return loadRamp(h, templ, 0, IDegradeHP_onMessage); }
OB_Object *IDegradeVP_load(RES_Handle h, OB_Object *templ) { return loadRamp(h, templ, 0, IDegradeVP_onMessage); }
OB_Object *XDegradeVP_load(RES_Handle h, OB_Object *templ) { return loadRamp(h, templ, 1, IDegradeVP_onMessage); }

void IDegradeVP_draw(OB_Object *ob, int32_t forced) {
    ACT_List *list = OB_listOf(ob);
    // Must come before geo is filled: the records move the base rectangle, and starting from the
    // last drawn position would add the moves up.
    PT_resetToBase(ob);
    ob->state &= ~OB_STATE_HIDDEN;
    uint32_t c1 = ob->interiorColour, c2 = ob->outlineColour;
    bool interiorOn = ob->drawFlags & OB_DRAW_INTERIOR, outlineOn = ob->drawFlags & OB_DRAW_OUTLINE;
    bool horizontal = false;
    int16_t geo[4] = {ob->x, ob->y, ob->width, ob->height};
    uint16_t mask = 0;
    const int16_t hide = PT_walkRepaints(list, 15, &mask, [&](int32_t, RP_Record *rp, bool holds) {
        // Colours, direction and position take effect just while their condition holds; otherwise
        // the values set so far stay.
        if (holds) {
            uint8_t unused;
            switch (rp->type) {
            case RP_HORIZONTAL: horizontal = true; break;
            case RP_OUTLINE_COLOUR: SRC_getColor(&rp->op, &c2, &unused); break;
            case RP_INTERIOR_COLOUR: SRC_getColor(&rp->op, &c1, &unused); break;
            case RP_MOVE_X: case RP_MOVE_Y: case RP_MOVE_WIDTH: case RP_MOVE_HEIGHT:
                RP_applyPosition(rp, geo);
                break;
            default: break;
            }
        }
        // These two are set either way, so a record whose condition fails switches its part off
        // even if the object's own flags had it on. With several of one type, the last one walked
        // decides.
        if (rp->type == RP_OUTLINE) outlineOn = holds;
        if (rp->type == RP_INTERIOR) interiorOn = holds;
    });
    if (hide) { // the rectangle stays at its base position
        ob->state |= OB_STATE_HIDDEN;
        return;
    }
    // Stored before the change test, so the object's rectangle follows its records even when
    // nothing is painted.
    ob->x = geo[0], ob->y = geo[1], ob->width = geo[2], ob->height = geo[3];
    // Position records alone do not count as a change here.
    const bool changed = forced || static_cast<int16_t>(mask) != list->runtime;
    list->runtime = static_cast<int16_t>(mask);
    if (!changed) return;
    if (interiorOn) DR_fillRect(ob->x, ob->y, ob->width, ob->height, c1);
    if (horizontal) GRD_fillHorizontal(GW_packXY(ob->x, ob->y), GW_packXY(ob->width, ob->height), c1, c2);
    else GRD_fillVertical(GW_packXY(ob->x, ob->y), GW_packXY(ob->width, ob->height), c1, c2);
    // The outline shares c2 with the far end of the ramp, so an outline colour record changes
    // both. The ramp itself is drawn whatever the two flags say.
    if (outlineOn) DR_drawRectStyledChecked(ob->x, ob->y, ob->width, ob->height, c2, ob->lineStyle, ob->lineWidth);
}

void GRD_drawVertical(OB_Object *ob, int32_t forced) {
    if (reinterpret_cast<GRD_Object *>(ob)->hasLists) {
        IDegradeVP_draw(ob, forced);
    } else if (forced) {
        // Without lists nothing can change between repaints, so an unforced call leaves the screen
        // alone.
        GRD_fillVertical(GW_packXY(ob->x, ob->y), GW_packXY(ob->width, ob->height), ob->interiorColour,
                         ob->outlineColour);
    }
}

int16_t IDegradeHP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    switch (message) {
    case OB_MSG_DRAW:
        GRD_fillHorizontal(GW_packXY(ob->x, ob->y), GW_packXY(ob->width, ob->height), ob->interiorColour,
                           ob->outlineColour);
        return id;
    // Answered here without drawing, since this ramp has no records that could alter it.
    case OB_MSG_DRAW_CHANGED:
        return id;
    default:
        return OB_defaultNotify(id, message, argument, data);
    }
}

int16_t IDegradeVP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    switch (message) {
    case OB_MSG_DRAW:
    case OB_MSG_DRAW_CHANGED:
        PT_drawOnMessage(ob, message, GRD_drawVertical);
        return id;
    case OB_MSG_GAINED_EVENT:
    case OB_MSG_LOST_EVENT:
        PT_focusActions(ob, message);
        return id;
    case OB_MSG_RESCALED:
        // The draw with lists resets the object to its base, so the rescaled rectangle has to
        // become the new base.
        PT_storeBase(ob);
        return id;
    default:
        return OB_defaultNotify(id, message, argument, data);
    }
}
