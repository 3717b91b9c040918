// Line painter.
#include "painters/line.h"

#include "engine/keys.h"
#include "engine/objects.h"
#include "engine/teq_reader.h"
#include "graphics/primitives.h"
#include "painters/painter_common.h"
#include "painters/shape_look.h"

namespace {

XL_Object *lineOf(OB_Object *ob) { return reinterpret_cast<XL_Object *>(ob); }

// The start point as the page gives it: scaled by the page factors.
void readStart(RES_Handle h, int16_t *x, int16_t *y) {
    if (TEQ_getVersion() > 104) {
        TEQ_readScaledPoint(h, x, y);
        return;
    }
    *x = static_cast<int16_t>(TEQ_readU32(h) & 0xFFFF);
    *y = static_cast<int16_t>(TEQ_readU32(h) & 0xFFFF);
    TEQ_scaleCoord(x, 1);
    TEQ_scaleCoord(y, 2);
}

// An extent of one editor pixel stays one pixel on a page scaled up. On a page scaled below
// 1 the factor's whole part is 0, and a vertical or horizontal line keeps its zero extent.
void keepOnePixel(int16_t *extent, int which) {
    const int whole = static_cast<int>(TEQ_getScale(which));
    if (whole >= 1 && *extent == whole) *extent = 1;
}

} // namespace

OB_Object *XLineP_load(RES_Handle h, OB_Object *templ) {
    const int withLists = TEQ_getVersion() >= 100;
    OB_Object *ob = PT_loadObject(h, templ, sizeof(XL_Object), withLists);
    if (!ob) return nullptr;
    XL_Object *l = lineOf(ob);
    l->hasLists = static_cast<uint8_t>(withLists);
    int16_t sx = 0, sy = 0;
    readStart(h, &sx, &sy);
    keepOnePixel(&ob->width, 1);
    keepOnePixel(&ob->height, 2);
    OB_getOrigin(&sx, &sy);
    // The start point names one corner of the rectangle; the line runs to the opposite one.
    const int16_t x = ob->x, y = ob->y;
    const int16_t r = static_cast<int16_t>(x + ob->width), b = static_cast<int16_t>(y + ob->height);
    if (sx == x && sy == y) {
        l->x1 = x, l->y1 = y, l->x2 = r, l->y2 = b;
    } else if (sy == y) {
        l->x1 = r, l->y1 = y, l->x2 = x, l->y2 = b;
    } else if (sx == x) {
        l->x1 = x, l->y1 = b, l->x2 = r, l->y2 = y;
    } else {
        l->x1 = r, l->y1 = b, l->x2 = x, l->y2 = y;
    }
    // Newer editors store slanted lines one pixel longer at their second end.
    if (TEQ_getVersion() > 100 && l->x1 != l->x2 && l->y1 != l->y2) {
        l->x2 = static_cast<int16_t>(l->x2 + (l->x1 > l->x2 ? 1 : -1));
        l->y2 = static_cast<int16_t>(l->y2 + (l->y1 > l->y2 ? 1 : -1));
    }
    ob->notify = XLineP_onMessage;
    ob->state |= OB_STATE_VALUES_ONLY;
    // A line that is a keyboard navigation link becomes the link and leaves the page.
    if (withLists && OB_applyType47Actions(ob)) return nullptr;
    return ob;
}

void XLineP_draw(OB_Object *ob, int32_t forced) {
    XL_Object *l = lineOf(ob);
    ACT_List *list = OB_listOf(ob);
    PT_ShapeLook k;
    const int walked = PT_walkShape(ob, l->hasLists, PT_WIDTH_KEEP_HEADER, &k);
    if (walked < 0 || (!forced && !walked)) return;
    k.disabledInterior = -1; // a line has no interior
    if (!PT_finishLook(ob, &k) || k.width < 1 || k.style == 8) return;
    if (l->hasLists && k.move[0] >= 0 && k.move[2] >= 0 && k.move[3] >= 0) {
        RP_applyScaledMove(list->repaints, k.move[0], k.move[1], k.move[2], k.move[3], k.geo);
        ob->x = k.geo[0], ob->y = k.geo[1], ob->width = k.geo[2], ob->height = k.geo[3];
    }
    int32_t dx = 0, dy = 0, dw = 0, dh = 0;
    if (l->hasLists) dx = k.geo[0] - list->x, dy = k.geo[1] - list->y, dw = k.geo[2] - list->width, dh = k.geo[3] - list->height;
    // A width change moves the second point sideways, a height change the lower end.
    const bool risesToSecond = l->y1 > l->y2;
    const int32_t x1 = l->x1 + dx, y1 = l->y1 + dy + (risesToSecond ? dh : 0);
    const int32_t x2 = l->x2 + dx + dw, y2 = l->y2 + dy + (risesToSecond ? 0 : dh);
    if (k.outlineAlpha == 255) DR_drawLineStyled(x1, y1, x2, y2, k.outline, k.style, k.width, k.arrow);
    else DR_drawLineAlpha(x1, y1, x2, y2, k.outline, k.outlineAlpha, k.width);
}

int16_t XLineP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    XL_Object *l = lineOf(ob);
    switch (message) {
    case OB_MSG_DRAW:
        if (ob->state & OB_STATE_REPAINT_ACT) PT_runActions(ob, OB_listOf(ob), REPAINT);
        XLineP_draw(ob, 1);
        return id;
    case OB_MSG_DRAW_CHANGED:
        XLineP_draw(ob, 0);
        return id;
    case OB_MSG_GAINED_EVENT:
    case OB_MSG_LOST_EVENT:
        PT_focusActions(ob, message);
        return id;
    case OB_MSG_RESCALED:
        PT_storeBase(ob);
        if (const auto *f = static_cast<const double *>(data)) {
            l->x1 = PT_scaled(l->x1, f[0]), l->x2 = PT_scaled(l->x2, f[0]);
            l->y1 = PT_scaled(l->y1, f[1]), l->y2 = PT_scaled(l->y2, f[1]);
        }
        return id;
    default:
        return OB_defaultNotify(id, message, argument, data);
    }
}
