// Oval painter and pie drawing.
#include "painters/oval.h"

#include "engine/objects.h"
#include "engine/teq_reader.h"
#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "painters/draw_commands.h"
#include "painters/painter_common.h"
#include "painters/shape_look.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

// Loads, draws and hit-tests ellipses, and draws them as pies or arcs when their look asks for it.
// Loading records in hasLists whether the object carries repaint records, and drawing, hit tests
// and messages choose their path by it. With lists, XOvalP_draw collects a look and picks either
// an ellipse routine or the polygon path, where SHP_piePoints makes the points, SHP_rotatePoints
// turns them and SHP_drawPie paints them. Without lists, DefaultOvalP_draw uses the object's own
// colours and flags.
XO_Object *ovalOf(OB_Object *ob) { return reinterpret_cast<XO_Object *>(ob); }

OB_Object *loadOval(RES_Handle h, OB_Object *templ, int withLists) {
    withLists = withLists && TEQ_getVersion() >= 100; // older pages carry no lists
    OB_Object *ob = PT_loadObject(h, templ, sizeof(XO_Object), withLists);
    if (!ob) return nullptr;
    // Keeps the outcome after the version test, not the caller's request, so later calls never use
    // lists on an object loaded without them.
    ovalOf(ob)->hasLists = static_cast<uint8_t>(withLists);
    // Both loaders install the same handler; it tells the two kinds apart by hasLists.
    ob->notify = XOvalP_onMessage;
    ob->state |= OB_STATE_VALUES_ONLY;
    return ob;
}

int16_t clamp16(double v) {
    // Only NaN differs from itself. It and out-of-range values must be caught before the cast,
    // which is undefined for them; 40000 gives 32767.
    if (!(v == v)) return 0;
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// The largest row offset of the midpoint ellipse (semi-axes a, b) at column offset k, or -1
// when the outline never reaches that column.
int64_t rowsAt(int64_t a, int64_t b, int64_t k) {
    if (k > a) return -1;
    // The products reach the fourth power of a semi-axis, far beyond 32 bits, hence 64-bit sums.
    const int64_t a2 = a * a, b2 = b * b;
    int64_t x = 0, y = b, best = -1;
    auto note = [&] {
        // In region 2 several rows can share a column, so the largest is kept. With a = b = 5,
        // column 5 is met at rows 2, 1 and 0 and gives 2.
        if (x == k && y > best) best = y;
    };
    // Region 1: the slope is below 1, one point per column (all sums times 4).
    int64_t d = 4 * b2 - 4 * a2 * b + a2;
    // With a = b = 5 this loop visits (0,5), (1,5), (2,5) and (3,4), then stops at x = 4, y = 3,
    // where region 2 goes on.
    while (b2 * x < a2 * y) {
        note();
        if (d < 0) {
            d += 4 * b2 * (2 * x + 3);
        } else {
            d += 4 * b2 * (2 * x + 3) + 4 * a2 * (2 - 2 * y);
            --y;
        }
        ++x;
        // x only grows, so no later point can lie in column k.
        if (x > k) return best;
    }
    // Region 2: one point per row.
    d = b2 * (2 * x + 1) * (2 * x + 1) + 4 * a2 * (y - 1) * (y - 1) - 4 * a2 * b2;
    while (y >= 0) {
        note();
        if (d > 0) {
            d += 4 * a2 * (3 - 2 * y);
        } else {
            d += 4 * b2 * (2 * x + 2) + 4 * a2 * (3 - 2 * y);
            ++x;
        }
        --y;
        if (x > k) break;
    }
    return best;
}

} // namespace

// ---- Loading ----------------------------------------------------------------------------------------

OB_Object *XOvalP_load(RES_Handle h, OB_Object *templ) { return loadOval(h, templ, 1); }
OB_Object *DefaultOvalP_load(RES_Handle h, OB_Object *templ) { return loadOval(h, templ, 0); }

// ---- Pies --------------------------------------------------------------------------------------------

void SHP_rotatePoints(int16_t *xs, int16_t *ys, int32_t n, const SHP_Rotation *r) {
    if (!xs || !ys || !r || r->angle == 0) return;
    const double t = r->angle * 2 * std::numbers::pi / 360, c = std::cos(t), s = std::sin(t);
    for (int32_t i = 0; i < n; ++i) {
        const double dx = xs[i] - r->cx;
        // With a mode set, y counts downwards and a positive angle turns clockwise on the screen:
        // a point 10 to the right of the centre goes 10 below it at 90 degrees. Without it, y
        // counts upwards and the same point goes 10 above.
        if (r->mode) {
            const double dy = ys[i] - r->cy;
            xs[i] = clamp16(std::trunc(r->cx + dx * c - dy * s));
            ys[i] = clamp16(std::trunc(r->cy + dx * s + dy * c));
        } else {
            const double dy = r->cy - ys[i];
            xs[i] = clamp16(std::trunc(r->cx + dx * c - dy * s));
            ys[i] = clamp16(std::trunc(r->cy - (dx * s + dy * c)));
        }
    }
}

int32_t SHP_piePoints(int32_t x, int32_t y, int32_t w, int32_t h, int32_t first, int32_t second, int16_t xs[32],
                      int16_t ys[32]) {
    const int32_t rx = w >> 1, ry = h >> 1, cx = x + rx, cy = y + ry;
    int64_t sweep = 0;
    if (first != second) {
        // The sweep runs counterclockwise from second to first and is brought into 1 to 360. First
        // 90, second 0 gives 90; first 0, second 90 gives -90 + 360 = 270. A full turn stays 360
        // instead of becoming 0; only equal angles give 0.
        sweep = int64_t{first} - second;
        if (sweep < 1) sweep += 360 * ((-sweep) / 360 + 1);
        if (sweep > 360) sweep = ((sweep - 1) % 360) + 1;
    }
    // A sweep of 90 gives 7 steps and 9 points with the centre and the end. The largest, 360,
    // gives 30 steps and 32 points, which just fills the caller's arrays.
    int32_t n = static_cast<int32_t>(sweep * 30 / 360); // 12 degrees a step
    if (n == 0) n = 1;
    auto at = [&](int32_t i, double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        xs[i] = clamp16(std::trunc(cx + std::cos(a) * rx));
        ys[i] = clamp16(std::trunc(cy - std::sin(a) * ry));
    };
    xs[0] = clamp16(cx);
    ys[0] = clamp16(cy);
    for (int32_t k = 0; k < n; ++k) at(k + 1, double(second) + 12.0 * k);
    // The end point is set from the angle itself, since a sweep need not be a multiple of 12
    // degrees.
    at(n + 1, first);
    return n + 2;
}

void SHP_drawPie(uint32_t position, uint32_t size, int32_t first, int32_t second, uint32_t interior,
                 uint8_t interiorAlpha, uint32_t outline, uint8_t outlineAlpha, const SHP_Rotation *rotation,
                 int32_t width, int32_t style, int32_t kind) {
    int16_t xs[32], ys[32];
    // Each packed word holds x or width in its low half and y or height in its high half; the
    // casts bring back the sign of negative coordinates.
    const int32_t n = SHP_piePoints(static_cast<int16_t>(position & 0xFFFF), static_cast<int16_t>(position >> 16),
                                    static_cast<int16_t>(size & 0xFFFF), static_cast<int16_t>(size >> 16), first,
                                    second, xs, ys);
    SHP_rotatePoints(xs, ys, n, rotation);
    if (interiorAlpha > 1) DR_fillPolygonAlpha(xs, ys, n, 0, 0, interior, interiorAlpha);
    if (outlineAlpha <= 1 || width <= 0) return;
    const bool sector = kind == 4; // closed through the centre; else the open arc from point 1
    // An open arc leaves out point 0, the centre, while the fill above includes it for both kinds.
    const int16_t *px = sector ? xs : xs + 1, *py = sector ? ys : ys + 1;
    const int32_t count = sector ? n : n - 1;
    if (outlineAlpha == 255) {
        if (sector) DR_drawPolygonStyled(px, py, count, 0, 0, outline, style, width);
        else DR_drawPolylineStyled(px, py, count, 0, 0, outline, style, width, kind);
    } else {
        DR_drawPolylineAlpha(px, py, count, 0, 0, outline, outlineAlpha, width, style | (sector ? 0x80 : 0));
    }
}

// ---- Drawing ------------------------------------------------------------------------------------------

void SHP_drawOval(OB_Object *ob, int32_t forced) {
    // Without lists no record can change the look, so an unforced call paints nothing.
    if (ovalOf(ob)->hasLists) XOvalP_draw(ob, forced);
    else if (forced) DefaultOvalP_draw(ob);
}

void DefaultOvalP_draw(OB_Object *ob) {
    if (ob->drawFlags & OB_DRAW_INTERIOR) DR_fillEllipse(ob->x, ob->y, ob->width, ob->height, ob->interiorColour);
    if (ob->drawFlags & OB_DRAW_OUTLINE) DR_drawEllipse(ob->x, ob->y, ob->width, ob->height, ob->outlineColour);
}

void XOvalP_draw(OB_Object *ob, int32_t forced) {
    ACT_List *list = OB_listOf(ob);
    PT_ShapeLook k;
    const int walked = PT_walkShape(ob, true, PT_WIDTH_AS_READ, &k);
    if (walked < 0) return;
    const int16_t dx = static_cast<int16_t>(k.geo[0] - list->x), dy = static_cast<int16_t>(k.geo[1] - list->y);
    int32_t x = k.geo[0], y = k.geo[1], w = k.geo[2], h = k.geo[3];
    if (w == 0 || h == 0) return;
    // A negative size is mirrored: x 50 with width -20 becomes x 30 with width 20. The offsets dx
    // and dy above still come from the unmirrored geometry.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    if (k.tooltip >= 0) ACT_setContextData(ob, &list->repaints[k.tooltip].op);
    // Comes after the context data is set, so the tooltip is kept up to date even when nothing is
    // repainted.
    if (!forced && !walked) return;
    if (!PT_finishLook(ob, &k)) return;
    if (k.outlineAlpha == 0 || k.width < 1) k.outlineOn = false;
    // Style 8 switches the outline off, just as a width below 1 does.
    if (k.style == 8 || k.width < 1) k.outlineOn = false, k.style = 0;
    // Routines without on/off flags are told of a missing part by alpha 0.
    const uint8_t ia = k.interiorOn ? k.interiorAlpha : 0, oa = k.outlineOn ? k.outlineAlpha : 0;
    // A nonzero arrow kind takes the pie path even when both angles are equal.
    if (k.pieAngle[0] != k.pieAngle[1] || k.arrow != 0) {
        SHP_Rotation rot{static_cast<float>(k.angle), 0, 0, k.screenRotation ? 1 : 0};
        PT_rotationCentre(ob, k, dx, dy, &rot.cx, &rot.cy);
        rot.cx += dx;
        rot.cy += dy;
        SHP_drawPie(GW_packXY(x, y), GW_packXY(w, h), k.pieAngle[0], k.pieAngle[1], k.interior, ia, k.outline, oa,
                    &rot, k.width, k.style, k.arrow);
    } else if (k.outlineAlpha == 255 && ((k.insideFrame && k.width > 0) || (k.outlineOn && k.style != 0))) {
        if (k.interiorOn) {
            // Half the width goes to each side: with a frame 4 wide, a 100 wide oval is filled
            // from x + 2 over 96.
            const int32_t i = k.insideFrame ? k.width : 0;
            DR_drawEllipseAlpha(x + i / 2, y + i / 2, w - i, h - i, k.interior, k.interiorAlpha, 0, 0, 0);
        }
        if (k.outlineOn) DR_drawEllipseStyled(x, y, w, h, k.outline, k.style, k.width);
    } else if (k.interiorAlpha == 255 && k.outlineAlpha == 255) {
        // An opaque outline with a style other than 0 was taken by the branch before, so the
        // bordered routine needs no style here.
        if (k.interiorOn && k.outlineOn) DR_drawEllipseBordered(x, y, w, h, k.interior, k.outline, k.width);
        else if (k.interiorOn) DR_fillEllipse(x, y, w, h, k.interior);
        else if (k.outlineOn) DR_drawEllipseStyled(x, y, w, h, k.outline, k.style, k.width);
    } else {
        DR_drawEllipseAlpha(x, y, w, h, k.interior, ia, k.outline, oa, k.width);
    }
    // Runs last, so the object's own draw function paints over the finished oval, and only when
    // the oval itself was repainted.
    if (ob->state & OB_STATE_DRAW_FN) DRW_callDraw(ob, list, GW_packXY(x, y), GW_packXY(w, h), k.objectAlpha);
}

// ---- Hit tests -----------------------------------------------------------------------------------------

int SHP_inEllipse(OB_Object *ob, const OB_Point *p) {
    if (!ob || !p) return 0;
    const int64_t a = ob->width / 2, b = ob->height / 2;
    const int64_t cx = ob->x + a, cy = ob->y + b;
    // For a 10 by 10 oval at 0, 0 the centre is 5, 5. A point at x 8 is 3 columns away, rowsAt
    // gives 4, and rows 1 to 9 hit. A column beyond the outline gives -1 and misses.
    const int64_t j = rowsAt(a, b, std::abs(p->x - cx));
    return j >= 0 && p->y >= cy - j && p->y <= cy + j ? 1 : 0;
}

int SHP_hitOval(OB_Object *ob, const OB_Point *p) {
    ACT_List *list = OB_listOf(ob);
    // An oval without lists or without actions never reports a hit here, whatever the point.
    return ovalOf(ob)->hasLists && PT_hasActions(list) ? SHP_inEllipse(ob, p) : 0;
}

// ---- Messages -------------------------------------------------------------------------------------------

int16_t XOvalP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    const bool hasLists = ovalOf(ob)->hasLists;
    bool handled;
    const int16_t answer = PT_shapeMessage(ob, hasLists, message, data, SHP_drawOval, SHP_hitOval, &handled);
    // The shared shape handler goes first; the switch sees only the messages it left unhandled.
    if (handled) return answer;
    switch (message) {
    case OB_MSG_RESCALED:
        // The rescaled rectangle becomes the new base from which later record moves start.
        if (hasLists) PT_storeBase(ob);
        return id;
    case OB_MSG_HIT_TEST: {
        const auto *p = static_cast<const OB_Point *>(data);
        if ((ob->state & OB_STATE_HIDDEN) || !p) return -1;
        // Unlike SHP_hitOval, this test does not ask for actions. The point must lie in both the
        // rectangle and the ellipse.
        return OB_hitRect(ob, p) && SHP_inEllipse(ob, p) ? id : -1;
    }
    default:
        return OB_defaultNotify(id, message, argument, data);
    }
}
