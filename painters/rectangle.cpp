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

#include <algorithm>
#include <cstdlib>

namespace {

XR_Object *rectOf(OB_Object *ob) { return reinterpret_cast<XR_Object *>(ob); }

// What the repaint records made of one draw.
struct Look {
    uint32_t interior, outline;
    uint8_t interiorAlpha = 255, outlineAlpha = 255, objectAlpha = 255;
    int32_t width, style;
    bool interiorOn, outlineOn, insideFrame = false, widthRecord = false;
    GRAD_Gradient gradient;
    int32_t corner = -1, move[4] = {-1, -1, -1, -1}, tooltip = -1, disabledInterior = -1, disabledOutline = -1;
};

} // namespace

OB_Object *XRectangleP_load(RES_Handle h, OB_Object *templ) {
    const int withLists = TEQ_getVersion() >= 100;
    OB_Object *ob = PT_loadObject(h, templ, sizeof(XR_Object), withLists);
    if (!ob) return nullptr;
    XR_Object *r = rectOf(ob);
    r->hasLists = static_cast<uint8_t>(withLists);
    ob->notify = XRectangleP_onMessage;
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
    ob->state &= ~(OB_STATE_HIDDEN | OB_STATE_DISABLED);
    Look k;
    k.interior = ob->interiorColour;
    k.outline = ob->outlineColour;
    k.width = ob->lineWidth;
    k.style = ob->lineStyle;
    k.interiorOn = ob->drawFlags & OB_DRAW_INTERIOR;
    k.outlineOn = ob->drawFlags & OB_DRAW_OUTLINE;
    GRAD_init(&k.gradient);
    k.gradient.colour1 = k.interior;
    k.gradient.colour2 = k.outline;
    bool changed = forced != 0;
    int16_t geo[4] = {ob->x, ob->y, ob->width, ob->height};
    uint16_t mask = 0;
    if (r->hasLists) {
        PT_resetToBase(ob);
        geo[0] = ob->x, geo[1] = ob->y, geo[2] = ob->width, geo[3] = ob->height;
        const int16_t hide = PT_walkRepaints(list, 15, &mask, [&](int32_t i, RP_Record *rp, bool holds) {
            const SRC_Operand *op = &rp->op;
            if (holds) {
                switch (rp->type) {
                case 38:
                    SRC_getColor(op, &k.outline, &k.outlineAlpha);
                    if (k.gradient.kind == 255) k.gradient.colour2 = k.outline;
                    break;
                case 39:
                    SRC_getColor(op, &k.interior, &k.interiorAlpha);
                    if (k.gradient.kind == 255) k.gradient.colour1 = k.interior;
                    break;
                case 45: k.corner = i; break;
                case 52: case 53: case 54: case 55:
                    if (RP_applyPosition(rp, geo)) changed = true;
                    break;
                case 84: {
                    int32_t w;
                    if (PT_readInt(op, &w)) k.width = w < 1 && CodesysPageMode != 0 ? 1 : w;
                    k.widthRecord = true;
                    break;
                }
                case 85: case 86: case 87: case 88: k.move[rp->type - 85] = i; break;
                case 89: k.insideFrame = true; break;
                case 92: {
                    int32_t s;
                    if (PT_readInt(op, &s)) k.style = s;
                    break;
                }
                case 103:
                    if (const char *t = PT_valueOf(op)) GRAD_parseText(t, &k.gradient);
                    break;
                case 104: k.tooltip = i; break;
                case 105: PT_readAlpha(op, &k.objectAlpha); break;
                case 106: k.disabledInterior = i; break;
                case 107: k.disabledOutline = i; break;
                default: break;
                }
            }
            // Outline and interior switch off while their condition does not hold.
            if (rp->type == 40) k.outlineOn = holds;
            if (rp->type == 41) k.interiorOn = holds;
        });
        if (hide) {
            ob->state |= OB_STATE_HIDDEN | (hide == 116 ? OB_STATE_DISABLED : 0);
            ob->x = geo[0], ob->y = geo[1], ob->width = geo[2], ob->height = geo[3];
            return;
        }
        if (static_cast<int16_t>(mask) != list->runtime) changed = true;
        list->runtime = static_cast<int16_t>(mask);
        if (k.move[0] >= 0 && k.move[2] >= 0 && k.move[3] >= 0)
            RP_applyScaledMove(list->repaints, k.move[0], k.move[1], k.move[2], k.move[3], geo);
    }
    ob->x = geo[0], ob->y = geo[1], ob->width = geo[2], ob->height = geo[3];
    int32_t x = geo[0], y = geo[1], w = geo[2], h = geo[3];
    if (w == 0 || h == 0) return;
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    if (k.tooltip >= 0) ACT_setContextData(ob, &list->repaints[k.tooltip].op);
    if (!changed) return;
    if ((k.disabledInterior >= 0 || k.disabledOutline >= 0) && PT_isEventBlocked(ob, list)) {
        ob->state |= OB_STATE_DISABLED;
        if (k.disabledInterior >= 0) SRC_getColor(&list->repaints[k.disabledInterior].op, &k.interior, &k.interiorAlpha);
        if (k.disabledOutline >= 0) SRC_getColor(&list->repaints[k.disabledOutline].op, &k.outline, &k.outlineAlpha);
    }
    if (k.objectAlpha == 0) return;
    if (k.objectAlpha < 255) {
        DR_mulAlpha(&k.interiorAlpha, k.objectAlpha);
        DR_mulAlpha(&k.outlineAlpha, k.objectAlpha);
        if (k.gradient.kind != 255) {
            DR_mulAlpha(&k.gradient.alpha1, k.objectAlpha);
            DR_mulAlpha(&k.gradient.alpha2, k.objectAlpha);
        }
    }
    if (k.outlineAlpha == 0 || k.width < 1) k.outlineOn = false;
    const bool solidOutline = k.outlineOn && k.style == 0;
    // Converted CODESYS V2 pages draw a wide frame of their own over the whole rectangle.
    const bool codesysFrame = CodesysPageMode == 2 && k.width > 1 && k.widthRecord;
    int32_t corner = 0;
    if (k.corner < 0) {
        if (k.interiorOn) {
            const int32_t i = k.insideFrame || (solidOutline && w >= 2 * k.width && h >= 2 * k.width) ? k.width : 0;
            if (k.gradient.kind != 255) GRAD_fillRect(x + i, y + i, w - 2 * i, h - 2 * i, &k.gradient);
            else DR_fillRectAlpha(x + i, y + i, w - 2 * i, h - 2 * i, k.interior, k.interiorAlpha);
        }
    } else {
        corner = PT_getCornerSize(&list->repaints[k.corner].op, std::min(w, h));
        if (k.interiorOn) {
            int32_t i = 0;
            if (k.insideFrame) i = k.width;
            else if (codesysFrame) i = solidOutline ? k.width / 2 : 0;
            else if (k.width >= 1 && solidOutline) i = corner > 0 ? k.width - 1 : k.width;
            if (k.gradient.kind != 255)
                GRAD_fillRoundRect(x + i, y + i, w - 2 * i, h - 2 * i, corner, &k.gradient);
            else
                DR_fillRoundRectAlpha(x + i, y + i, w - 2 * i, h - 2 * i, corner, k.interior, k.interiorAlpha);
        }
    }
    if (k.outlineOn) {
        if (codesysFrame && k.corner < 0) DR_drawFrameAlpha(x, y, w, h, k.outline, 255, k.width);
        else if (codesysFrame) DR_drawRoundRectAlpha(x, y, w, h, corner, k.outline, 255, k.width);
        else PT_drawFrameWidth(GW_packXY(x, y), GW_packXY(w, h), k.outline, k.outlineAlpha, k.width, k.style, corner);
    }
    if (ob->state & OB_STATE_DRAW_FN) DRW_callDraw(ob, list, GW_packXY(x, y), GW_packXY(w, h), k.objectAlpha);
}

int16_t XRectangleP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    ACT_List *list = OB_listOf(ob);
    const auto *p = static_cast<const OB_Point *>(data); // 216, 217: the point leads the pointer record
    switch (message) {
    case OB_MSG_DRAW:
    case OB_MSG_DRAW_CHANGED:
        PT_drawOnMessage(ob, message, XRectangleP_draw);
        return id;
    case OB_MSG_POINTER_DOWN:
        if ((ob->state & OB_STATE_DISABLED) || !rectOf(ob)->hasLists || !PT_hasActions(list) || !p ||
            !OB_hitRect(ob, p) || !PT_hasActiveMouseAction(list, MOUSE_DOWN))
            return -1;
        PT_runEventActions(ob, list, MOUSE_DOWN, data);
        PT_logPress(ob, data);
        return id;
    case OB_MSG_POINTER_UP:
        return p && OB_hitRect(ob, p) && PT_runEventActions(ob, list, MOUSE_UP, data) > 0 ? id : -1;
    case OB_MSG_GAINED_EVENT:
    case OB_MSG_LOST_EVENT:
        PT_focusActions(ob, message);
        return id;
    case OB_MSG_HAS_ACTION:
        return (ob->state & OB_STATE_DISABLED) ? 0 : static_cast<int16_t>(PT_hasActiveMouseAction(list, MOUSE_UP));
    case OB_MSG_RESCALED:
        PT_storeBase(ob);
        return id;
    case OB_MSG_SECONDARY_TAP:
        return p && OB_hitRect(ob, p) && OB_showActionText(list, p->x, p->y) ? id : -1;
    case OB_MSG_PREFETCH:
        return PT_prefetch(list, data);
    case OB_MSG_MOTION_START:
    case OB_MSG_MOTION_MOVED:
    case OB_MSG_MOTION_RELEASED:
    case OB_MSG_MOTION_STEP:
        return PT_motionMessage(id, rectOf(ob)->motion, message, data);
    default:
        return OB_defaultNotify(id, message, argument, data);
    }
}
