// Polygon and polyline painters.
#include "painters/polygon.h"

#include "engine/objects.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "painters/draw_commands.h"
#include "painters/oval.h"
#include "painters/painter_common.h"
#include "painters/shape_look.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Keeps a shape as two parallel coordinate arrays and places them anew at each draw or hit test.
// Loading reads the points once and picks the message handler; the handler passes draws to
// SHP_drawPoly and clicks to SHP_inPolygon. Objects with lists go through stretching, then
// rotation, then drawing with an offset from the base rectangle in the list. Both paths borrow the
// same two scratch vectors, so a result of stretchedCopy holds only until the next call that
// changes size or rotates.
XP_Object *polyOf(OB_Object *ob) { return reinterpret_cast<XP_Object *>(ob); }

constexpr int kMaxCrossings = 256;

// The points of the page. Heap 1 full: the object keeps no points, but they are still read
// so that the rest of the page stays in step.
void readPoints(RES_Handle h, XP_Object *p) {
    // The count's encoding changes after version 104. Either way it is cut to 16 bits, the width
    // of the count field.
    const auto count = static_cast<uint16_t>(TEQ_getVersion() > 104 ? TEQ_readVarInt(h) : TEQ_readU32(h));
    p->xs = static_cast<int16_t *>(MU_allocHeap1(count * sizeof(int16_t)));
    p->ys = p->xs ? static_cast<int16_t *>(MU_allocHeap1(count * sizeof(int16_t))) : nullptr;
    // Both arrays exist or neither does, so a failed second allocation drops the first pointer as
    // well.
    if (!p->ys) p->xs = nullptr;
    uint16_t read = 0;
    for (; read < count; ++read) {
        int16_t x = 0, y = 0;
        if (!TEQ_readScaledPoint(h, &x, &y)) break; // the page ended: the reader has failed it
        OB_getOrigin(&x, &y);
        if (p->xs) p->xs[read] = x, p->ys[read] = y;
    }
    // A page that ends early leaves the points read so far: with 10 announced and 6 read, count
    // becomes 6 and the tail of the arrays is never used.
    p->count = p->xs ? read : 0;
    if (!p->count) p->xs = p->ys = nullptr;
}

// Shared by the four loaders. Without lists the kind passed in is dropped and stored as 0, so a
// plain polyline stays open through its own message handler, not through its kind.
OB_Object *loadPoly(RES_Handle h, OB_Object *templ, int withLists, int16_t kind, OB_NotifyFn notify) {
    withLists = withLists && TEQ_getVersion() >= 100; // older pages carry no lists
    OB_Object *ob = PT_loadObject(h, templ, sizeof(XP_Object), withLists);
    if (!ob) return nullptr;
    XP_Object *p = polyOf(ob);
    p->hasLists = static_cast<uint8_t>(withLists);
    p->kind = withLists ? kind : 0;
    ob->notify = notify;
    ob->state |= OB_STATE_VALUES_ONLY;
    readPoints(h, p);
    return ob;
}

// Stretches one axis by d as a width or height change does: two points at one place on that
// axis move the second; otherwise every point moves in proportion to its place between the
// extremes.
void stretch(int16_t *v, int32_t n, int32_t d) {
    if (d == 0 || n <= 0) return;
    if (n == 2 && v[0] == v[1]) {
        v[1] = static_cast<int16_t>(v[1] + d);
        return;
    }
    const auto [lo, hi] = std::minmax_element(v, v + n);
    // Taken as values before the loop, because lo and hi point into the array being changed. With
    // points 10, 20, 30 and d = 10, low is 10 and range 20, giving 10, 25, 40: the lowest point
    // stays put.
    const int32_t low = *lo, range = *hi - *lo;
    // All points share one place on this axis, so there is no proportion to work out and the
    // division below would be by zero.
    if (range == 0) return;
    for (int32_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(v[i] + d * (v[i] - low) / range);
}

// Scratch copies of the points for one draw or hit test (engine thread only).
std::vector<int16_t> g_xs, g_ys;

// The object's points stretched by its size change dw, dh (the stored points when none).
void stretchedCopy(const XP_Object *p, int32_t dw, int32_t dh, const int16_t **xs, const int16_t **ys) {
    *xs = p->xs;
    *ys = p->ys;
    if (dw == 0 && dh == 0) return;
    // Copies keep the stored points intact; stretching them in place would add the same size
    // change again at every draw.
    g_xs.assign(p->xs, p->xs + p->count);
    g_ys.assign(p->ys, p->ys + p->count);
    stretch(g_xs.data(), p->count, dw);
    stretch(g_ys.data(), p->count, dh);
    *xs = g_xs.data();
    *ys = g_ys.data();
}

void drawPoints(const XP_Object *p, const int16_t *xs, const int16_t *ys, int32_t dx, int32_t dy,
                const PT_ShapeLook &k) {
    const int32_t n = p->count;
    // The interior goes first so that the outline lies over its edge.
    if (k.interiorOn) DR_fillPolygonAlpha(xs, ys, n, dx, dy, k.interior, k.interiorAlpha);
    if (!k.outlineOn) return;
    const bool open = p->kind == SHP_KIND_POLYLINE;
    // A fully opaque outline uses the styled calls, which differ for open and closed shapes. A
    // translucent one uses a single call, where 0x80 added to the style marks the closed kind.
    if (k.outlineAlpha == 255) {
        if (open) DR_drawPolylineStyled(xs, ys, n, dx, dy, k.outline, k.style, k.width, k.arrow);
        else DR_drawPolygonStyled(xs, ys, n, dx, dy, k.outline, k.style, k.width);
    } else {
        DR_drawPolylineAlpha(xs, ys, n, dx, dy, k.outline, k.outlineAlpha, k.width, k.style | (open ? 0 : 0x80));
    }
}

} // namespace

// ---- Loading ----------------------------------------------------------------------------------------

OB_Object *XPolygoneP_load(RES_Handle h, OB_Object *templ) {
    return loadPoly(h, templ, 1, SHP_KIND_POLYGON, XPolygoneP_onMessage);
}
OB_Object *XPolylineP_load(RES_Handle h, OB_Object *templ) {
    return loadPoly(h, templ, 1, SHP_KIND_POLYLINE, XPolygoneP_onMessage);
}
OB_Object *DefaultPolygoneP_load(RES_Handle h, OB_Object *templ) {
    return loadPoly(h, templ, 0, 0, XPolygoneP_onMessage);
}
OB_Object *DefaultPolylineP_load(RES_Handle h, OB_Object *templ) {
    return loadPoly(h, templ, 0, SHP_KIND_POLYLINE, DefaultPolylineP_onMessage);
}

// ---- Drawing -------------------------------------------------------------------------------------------

void SHP_drawPoly(OB_Object *ob, int32_t forced) {
    XP_Object *p = polyOf(ob);
    if (p->hasLists) {
        XPolygoneP_draw(ob, forced);
        return;
    }
    // Without lists there are no records to move the shape, so the stored points are drawn with
    // zero offset and an outline one pixel wide.
    if (!forced || !p->xs) return;
    if (ob->drawFlags & OB_DRAW_INTERIOR) DR_fillPolygon(p->xs, p->ys, p->count, 0, 0, ob->interiorColour);
    if (ob->drawFlags & OB_DRAW_OUTLINE) DR_drawPolygon(p->xs, p->ys, p->count, 0, 0, ob->outlineColour, 1);
}

void DefaultPolylineP_draw(OB_Object *ob) {
    const XP_Object *p = polyOf(ob);
    // Each step joins a point to the one before it, so a single point draws nothing and the last
    // is not joined to the first.
    for (int32_t i = 1; p->xs && i < p->count; ++i)
        DR_drawLine(p->xs[i - 1], p->ys[i - 1], p->xs[i], p->ys[i], ob->outlineColour);
}

void XPolygoneP_draw(OB_Object *ob, int32_t forced) {
    XP_Object *p = polyOf(ob);
    ACT_List *list = OB_listOf(ob);
    PT_ShapeLook k;
    const int walked = PT_walkShape(ob, true, PT_WIDTH_AS_READ, &k);
    // A negative result ends the draw even when forced; zero means no change and ends it unless
    // forced.
    if (walked < 0 || (!forced && !walked)) return;
    if (k.tooltip >= 0) ACT_setContextData(ob, &list->repaints[k.tooltip].op);
    if (!PT_finishLook(ob, &k)) return;
    if (k.outlineAlpha == 0 || k.width < 1) k.outlineOn = false;
    if (!p->xs || !p->ys) return;
    // The stored points belong to the base rectangle, so only the difference is applied. With base
    // x 100 and current x 130, dx is 30 and a point stored at 110 appears at 140.
    const int32_t dx = k.geo[0] - list->x, dy = k.geo[1] - list->y;
    const int32_t dw = k.geo[2] - list->width, dh = k.geo[3] - list->height;
    // Whole turns draw the stored points as they stand; stretching and rotation work on copies.
    const int32_t turn = static_cast<int32_t>(k.angle) % 360;
    const int16_t *xs, *ys;
    stretchedCopy(p, dw, dh, &xs, &ys);
    if (turn != 0) {
        // Rotation writes into the arrays it is given. If no stretching took place, the pointers
        // still lead to the stored points, which must be copied first or each draw would turn them
        // further.
        if (xs == p->xs) {
            g_xs.assign(p->xs, p->xs + p->count);
            g_ys.assign(p->ys, p->ys + p->count);
        }
        // The centre lies in the points' own coordinates: the offsets are added when drawn.
        SHP_Rotation rot{static_cast<float>(k.angle), 0, 0, k.screenRotation ? 1 : 0};
        PT_rotationCentre(ob, k, static_cast<int16_t>(dx), static_cast<int16_t>(dy), &rot.cx, &rot.cy);
        SHP_rotatePoints(g_xs.data(), g_ys.data(), p->count, &rot);
        xs = g_xs.data();
        ys = g_ys.data();
    }
    drawPoints(p, xs, ys, dx, dy, k);
    if (ob->state & OB_STATE_DRAW_FN)
        DRW_callDraw(ob, list, GW_packXY(k.geo[0], k.geo[1]), GW_packXY(k.geo[2], k.geo[3]), k.objectAlpha);
}

// ---- Hit tests --------------------------------------------------------------------------------------------

int SHP_inPolygon(OB_Object *ob, const OB_Point *pt) {
    XP_Object *p = polyOf(ob);
    if (!pt || !p->xs || !p->ys || p->count == 0) return 0;
    const ACT_List *list = OB_listOf(ob);
    const int32_t dx = ob->x - list->x, dy = ob->y - list->y;
    const int32_t dw = p->hasLists ? ob->width - list->width : 0, dh = p->hasLists ? ob->height - list->height : 0;
    const int16_t *xs, *ys;
    stretchedCopy(p, dw, dh, &xs, &ys);
    // The row is moved back into the points' own coordinates, while the crossings below get dx
    // added and are compared with the click in page coordinates.
    const int32_t n = p->count, row = pt->y - dy;
    int32_t crossings[kMaxCrossings];
    int32_t found = 0;
    for (int32_t i = 0; i < n && found < kMaxCrossings; ++i) {
        const int32_t j = i == 0 ? n - 1 : i - 1; // the edge from point j to its later point i
        const int32_t x0 = xs[j], y0 = ys[j], x1 = xs[i], y1 = ys[i];
        // One end counts strictly and the other inclusively, so a corner on the row is not counted
        // twice where the outline passes through it. Horizontal edges never match, which keeps the
        // divisor from being zero. An edge from (10,0) to (30,20) at row 5 gives 30 + (-20 * -15)
        // / -20 = 15.
        if ((y0 < row && y1 >= row) || (y1 < row && y0 >= row))
            crossings[found++] = x1 + (x0 - x1) * (row - y1) / (y0 - y1) + dx;
    }
    // Once sorted, crossings pair up as entry and exit. With 10, 40, 60, 90 a click at 50 falls
    // between the pairs and misses.
    std::sort(crossings, crossings + found);
    // A widened polygon is hit only within its stored width.
    const auto [lo, hi] = std::minmax_element(p->xs, p->xs + n);
    const int32_t left = *lo + dx, right = *hi + dx;
    for (int32_t i = 0; i + 1 < found; i += 2) {
        // The order is ascending, so no later pair can start inside the limit either.
        if (crossings[i] >= right) break;
        const int32_t a = std::max(crossings[i], left), b = std::min(crossings[i + 1], right);
        if (pt->x >= a && pt->x <= b) return 1;
    }
    return 0;
}

int SHP_hitPoly(OB_Object *ob, const OB_Point *pt) {
    const XP_Object *p = polyOf(ob);
    return p->count > 2 && p->xs && p->ys && p->hasLists && PT_hasActions(OB_listOf(ob)) ? SHP_inPolygon(ob, pt) : 0;
}

// ---- Messages ----------------------------------------------------------------------------------------------

int16_t XPolygoneP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    XP_Object *p = polyOf(ob);
    bool handled;
    // The shared handler goes first; the cases below see just the messages it leaves unhandled.
    const int16_t answer = PT_shapeMessage(ob, p->hasLists, message, data, SHP_drawPoly, SHP_hitPoly, &handled);
    if (handled) return answer;
    switch (message) {
    case OB_MSG_RESCALED:
        // Base rectangle and points have to be rescaled together, since drawing places the points
        // by their offset from that base. The two factors are for x and y, and the points are
        // overwritten, so a later rescale starts from these results.
        PT_storeBase(ob);
        if (const auto *f = static_cast<const double *>(data); f && p->xs && p->ys) {
            for (int32_t i = 0; i < p->count; ++i) p->xs[i] = PT_scaled(p->xs[i], f[0]), p->ys[i] = PT_scaled(p->ys[i], f[1]);
        }
        return id;
    case OB_MSG_HIT_TEST: {
        const auto *pt = static_cast<const OB_Point *>(data);
        if ((ob->state & OB_STATE_HIDDEN) || !p->xs || !pt) return -1;
        // The bounding rectangle is tested first, which spares the edge walk for clicks well away
        // from the shape.
        return OB_hitRect(ob, pt) && SHP_inPolygon(ob, pt) ? id : -1;
    }
    default:
        return OB_defaultNotify(id, message, argument, data);
    }
}

int16_t DefaultPolylineP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    // Both draw messages repaint the whole line, as this class keeps no record of changes.
    if (message == OB_MSG_DRAW || message == OB_MSG_DRAW_CHANGED) {
        DefaultPolylineP_draw(ob);
        return id;
    }
    return OB_defaultNotify(id, message, argument, data);
}
