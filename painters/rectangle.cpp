// Rectangle painter.
#include "painters/rectangle.h"

#include "comm/target.h"
#include "engine/colour_texts.h"
#include "engine/conditions.h"
#include "engine/gestures.h"
#include "engine/objects.h"
#include "engine/teq_reader.h"
#include "graphics/gdi.h"
#include "graphics/gradients.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "painters/draw_commands.h"
#include "painters/painter_common.h"
#include "painters/painter_frame.h"
#include "painters/shape_look.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Draws a rectangle in layers: interior, then outline, then an optional draw callback on top. The
// message handler offers each message to the shared shape handler first, which is given
// XRectangleP_draw for painting, and then deals with rescaling and drag motion itself. A draw
// gathers the state of the records into one look, updates the object's position, and paints if
// something changed or the call is forced. Rectangles made in code take the same path with
// hasLists set to 0.
XR_Object *rectOf(OB_Object *ob) { return reinterpret_cast<XR_Object *>(ob); }

} // namespace

OB_Object *XRectangleP_load(RES_Handle h, OB_Object *templ) {
    const int withLists = TEQ_getVersion() >= 100;
    OB_Object *ob = PT_loadObject(h, templ, sizeof(XR_Object), withLists);
    if (!ob) return nullptr;
    XR_Object *r = rectOf(ob);
    r->hasLists = static_cast<uint8_t>(withLists);
    ob->notify = XRectangleP_onMessage;
    ob->state |= OB_STATE_VALUES_ONLY;
    // Built from the object's lists, so it has to follow PT_loadObject.
    r->motion = MOT_createFromActions(ob, OB_listOf(ob));
    return ob;
}

OB_Object *XRectangleP_createPlain(const int16_t rect[4], uint32_t interior, uint32_t outline) {
    int16_t id = -1;
    auto *r = static_cast<XR_Object *>(OB_LoadObj(sizeof(XR_Object), &id));
    if (!r) return nullptr;
    OB_Object *ob = &r->head.ob;
    ob->x = rect[0];
    ob->y = rect[1];
    ob->width = rect[2];
    ob->height = rect[3];
    // The origin shift comes before PT_storeBase below, so that the base holds the final page
    // position.
    OB_getOrigin(&ob->x, &ob->y);
    ob->interiorColour = interior;
    ob->outlineColour = outline;
    ob->drawFlags = OB_DRAW_INTERIOR | OB_DRAW_OUTLINE;
    ob->lineWidth = 1;
    ob->lineStyle = 0;
    ob->plcId = 0;
    ob->notify = XRectangleP_onMessage;
    PT_storeBase(ob);
    r->hasLists = 0;
    return ob;
}

void XRectangleP_draw(OB_Object *ob, int32_t forced) {
    XR_Object *r = rectOf(ob);
    ACT_List *list = OB_listOf(ob);
    PT_ShapeLook k;
    GRAD_Gradient gradient;
    GRAD_init(&gradient);
    // The object's own colours are the starting values. The look keeps a pointer to this local
    // gradient, so the walk can change it and the look must not outlive this call.
    gradient.colour1 = ob->interiorColour;
    gradient.colour2 = ob->outlineColour;
    k.gradient = &gradient;
    const int walked = PT_walkShape(ob, r->hasLists, PT_WIDTH_AS_READ, &k);
    if (walked < 0) return;
    const bool changed = forced != 0 || walked > 0;
    // The entries are record indexes, negative when absent. The scaled move needs entries 0, 2 and
    // 3; entry 1 is passed on even if absent.
    if (k.move[0] >= 0 && k.move[2] >= 0 && k.move[3] >= 0) {
        RP_applyScaledMove(list->repaints, k.move[0], k.move[1], k.move[2], k.move[3], k.geo);
        ob->x = k.geo[0], ob->y = k.geo[1], ob->width = k.geo[2], ob->height = k.geo[3];
    }
    int32_t x = k.geo[0], y = k.geo[1], w = k.geo[2], h = k.geo[3];
    if (w == 0 || h == 0) return;
    // A negative size extends to the left or upwards: x 100 with w -30 becomes x 70 with w 30.
    // Just the local values are turned round; the object keeps its signed size.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    if (k.tooltip >= 0) ACT_setContextData(ob, &list->repaints[k.tooltip].op);
    // Placed after the position and context data updates, so those stay current even when no
    // repaint is due.
    if (!changed) return;
    if (!PT_finishLook(ob, &k)) return;
    // Kind 255 stands for no gradient. Otherwise the object's transparency is multiplied into both
    // ends of the ramp.
    if (k.objectAlpha < 255 && gradient.kind != 255) {
        DR_mulAlpha(&gradient.alpha1, k.objectAlpha);
        DR_mulAlpha(&gradient.alpha2, k.objectAlpha);
    }
    if (k.outlineAlpha == 0 || k.width < 1) k.outlineOn = false;
    const bool solidOutline = k.outlineOn && k.style == 0;
    // Converted CODESYS V2 pages draw a wide frame of their own over the whole rectangle.
    const bool codesysFrame = CodesysPageMode == 2 && k.width > 1 && k.widthRecord;
    int32_t corner = 0;
    if (k.corner < 0) {
        if (k.interiorOn) {
            // The fill is drawn inside a solid outline so the two do not overlap: 100 by 60 with
            // width 5 fills 90 by 50. If the outline is dashed or too wide to fit twice, the fill
            // covers the whole rectangle unless insideFrame is set.
            const int32_t i = k.insideFrame || (solidOutline && w >= 2 * k.width && h >= 2 * k.width) ? k.width : 0;
            if (gradient.kind != 255) GRAD_fillRect(x + i, y + i, w - 2 * i, h - 2 * i, &gradient);
            else DR_fillRectAlpha(x + i, y + i, w - 2 * i, h - 2 * i, k.interior, k.interiorAlpha);
        }
    } else {
        // The corner is sized against the shorter side, after negative sizes have been turned
        // round.
        corner = PT_getCornerSize(&list->repaints[k.corner].op, std::min(w, h));
        if (k.interiorOn) {
            int32_t i = 0;
            if (k.insideFrame) i = k.width;
            else if (codesysFrame) i = solidOutline ? k.width / 2 : 0;
            else if (k.width >= 1 && solidOutline) i = corner > 0 ? k.width - 1 : k.width;
            if (gradient.kind != 255)
                GRAD_fillRoundRect(x + i, y + i, w - 2 * i, h - 2 * i, corner, &gradient);
            else
                DR_fillRoundRectAlpha(x + i, y + i, w - 2 * i, h - 2 * i, corner, k.interior, k.interiorAlpha);
        }
    }
    if (k.outlineOn) {
        // Both wide frame calls pass 255 and so ignore the outline's own transparency. The general
        // call below gets corner 0 when there is no corner record.
        if (codesysFrame && k.corner < 0) DR_drawFrameAlpha(x, y, w, h, k.outline, 255, k.width);
        else if (codesysFrame) DR_drawRoundRectAlpha(x, y, w, h, corner, k.outline, 255, k.width);
        else PT_drawFrameWidth(GW_packXY(x, y), GW_packXY(w, h), k.outline, k.outlineAlpha, k.width, k.style, corner);
    }
    // Runs last and receives the turned-round rectangle, so the callback sees sizes above zero. It
    // is skipped whenever the draw returned earlier.
    if (ob->state & OB_STATE_DRAW_FN) DRW_callDraw(ob, list, GW_packXY(x, y), GW_packXY(w, h), k.objectAlpha);
}

int16_t XRectangleP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    bool handled;
    // No hit function of its own is passed, unlike the polygon, whose outline needs an exact test.
    const int16_t answer = PT_shapeMessage(ob, rectOf(ob)->hasLists, message, data, XRectangleP_draw, nullptr, &handled);
    if (handled) return answer;
    switch (message) {
    case OB_MSG_RESCALED:
        PT_storeBase(ob);
        return id;
    case OB_MSG_MOTION_START:
    case OB_MSG_MOTION_MOVED:
    case OB_MSG_MOTION_RELEASED:
    case OB_MSG_MOTION_STEP:
        // All four drag messages go to one function along with the motion record made at load
        // time.
        return PT_motionMessage(id, rectOf(ob)->motion, message, data);
    default:
        return OB_defaultNotify(id, message, argument, data);
    }
}
