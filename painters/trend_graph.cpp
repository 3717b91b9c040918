// Trend graph painter: loading, repaint records, coordinates, frame, grid and labels.
#include "painters/trend_graph.h"

#include "engine/action_exec.h"
#include "engine/colour_texts.h"
#include "engine/main_loop.h"
#include "engine/teq_reader.h"
#include "foundation/datetime.h"
#include "foundation/strings.h"
#include "graphics/gdi.h"
#include "comm/target.h"
#include "foundation/target_kinds.h"
#include "values/value_kinds.h"
#include "graphics/fonts.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "hmi/trends.h"
#include "painters/frames3d.h"
#include "painters/number_formats.h"
#include "painters/painter_common.h"
#include "painters/painter_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxGridLines = 2000; // a tiny step draws no grid rather than freeze the view

// What the repaint records of one drawing set.
struct Look {
    // Filled once per draw: IG_draw seeds it from the object's own properties, then readRecords
    // lets the records override them. Nothing in it survives the draw.
    bool filled = false, framed = false, sunken = false, inset = false, moved = false;
    bool xGrid = false, yGrid = false;
    // The record fields hold an index into the list's repaints, -1 for none, because their
    // operands are read only after the walk has settled size and disabled state.
    int32_t frameWidth = 1, style = 0, dataRecord = -1, cornerRecord = -1;
    uint32_t fg = 0, bg = 0, text = 0;
    uint8_t fgAlpha = 255, bgAlpha = 255, textAlpha = 255, alpha = 255;
    const FC_Font *font = nullptr;
    int32_t blocked[4] = {-1, -1, -1, -1}; // 106..109
    // Both arrays are indexed by record type minus RP_MINIMUM, so the four range record types must
    // stay consecutive and in this order.
    bool hasRange[4] = {};
    double range[4] = {}; // value min, max, X min, max
};

int16_t readRecords(OB_Object *ob, ACT_List *list, Look *k, int16_t geo[4]) {
    // Walks the records in list order, so a later record of the same type wins. The result is 0
    // for a visible object; otherwise it is the hiding code IG_draw acts on. Position records
    // change geo in place. The refresh divisor and number format go straight to the object and
    // therefore outlast this draw.
    IG_Object *g = IG_of(ob);
    return PT_walkRepaints(list, 15, reinterpret_cast<uint16_t *>(&list->runtime), [&](int32_t i, RP_Record *rp, bool holds) {
        SRC_Operand *op = &rp->op;
        if (!holds) {
            // Of the failing records only these two have an effect: they switch off an interior or
            // outline that the object's own draw flags had switched on.
            if (rp->type == RP_INTERIOR) k->filled = false;
            else if (rp->type == RP_OUTLINE) k->framed = false;
            return;
        }
        int32_t n;
        switch (rp->type) {
        case RP_VALUE: k->dataRecord = i; break;
        case RP_MINIMUM:
        case RP_MAXIMUM:
        case RP_TREND_X_MINIMUM:
        // A bound that can't be read clears its flag again, even if an earlier record had set it,
        // and the graph then keeps its current bound.
        case RP_TREND_X_MAXIMUM: k->hasRange[rp->type - RP_MINIMUM] = PT_readDouble(op, &k->range[rp->type - RP_MINIMUM]) != 0; break;
        case RP_TREND_X_GRID: k->xGrid = true; break;
        case RP_TREND_Y_GRID: k->yGrid = true; break;
        case RP_REFRESH:
            if (PT_readInt(op, &n)) g->redrawDivisor = n;
            break;
        case RP_OUTLINE_COLOUR: SRC_getColor(op, &k->fg, &k->fgAlpha); break;
        case RP_INTERIOR_COLOUR: SRC_getColor(op, &k->bg, &k->bgAlpha); break;
        case RP_OUTLINE: k->framed = true; break;
        case RP_INTERIOR: k->filled = true; break;
        case RP_FONT:
            // Without a font from the operand the one chosen so far stays, so k->font isn't
            // overwritten with null.
            if (const FC_Font *f = SRC_getFont(op)) k->font = f;
            break;
        case RP_BEVEL: k->sunken = true; break;
        case RP_CORNER: k->cornerRecord = i; break;
        case RP_MOVE_X:
        case RP_MOVE_Y:
        case RP_MOVE_WIDTH:
        case RP_MOVE_HEIGHT:
            RP_applyPosition(rp, geo);
            k->moved = true;
            break;
        case RP_TEXT_COLOUR: SRC_getColor(op, &k->text, &k->textAlpha); break;
        // Only the pointer is kept, so the text must stay alive as long as the labels are
        // formatted from it.
        case RP_FORMAT: g->numberFormat = PT_valueOf(op) ? PT_valueOf(op) : op->text; break;
        case RP_LINE_WIDTH:
            // On Codesys pages a width of 0 still gives a frame of one pixel; elsewhere a width
            // below 1 makes IG_draw drop the frame.
            if (PT_readInt(op, &n)) k->frameWidth = CodesysPageMode && n < 1 ? 1 : n;
            break;
        case RP_INSIDE_FRAME: k->inset = true; break;
        case RP_LINE_STYLE: PT_readInt(op, &k->style); break;
        case RP_ALPHA: PT_readAlpha(op, &k->alpha); break;
        case RP_DISABLED_INTERIOR:
        case RP_DISABLED_OUTLINE:
        case RP_DISABLED_FONT:
        case RP_DISABLED_TEXT: k->blocked[rp->type - RP_DISABLED_INTERIOR] = i; break;
        default: break;
        }
    });
}

// Infinity and NaN count as not whole; without the finite test infinity would equal its own floor.
bool isWhole(double v) { return std::isfinite(v) && v == std::floor(v); }

void drawValueLabels(OB_Object *ob, int axis) {
    // Every axis shares the tick positions of the graph's value range, while the numbers come from
    // the axis's own minimum and step: label i stands at yMin + i * yTickStep and reads minimum +
    // i * step. Axis 0 is the column left of the plot, the others follow one another on its right.
    IG_Object *g = IG_of(ob);
    const IG_Axis &a = g->axes[axis];
    if (g->yTickStep <= 0 || g->ySpan == 0 || (g->yMax - g->yMin) / g->yTickStep > kMaxGridLines) return;
    const int32_t W = IG_labelWidth(), H = IG_labelHeight();
    const int32_t plotRight = ob->x + 1 + W + 2 + IG_plotWidth(ob);
    // %lG keeps six significant digits, so whole numbers up to 999999 come out in full. Beyond the
    // limit, or with a fraction, the object's number format is used instead.
    const bool integers = std::fabs(a.minimum) <= 1e6 && std::fabs(a.maximum) <= 1e6 && isWhole(a.minimum) &&
                          isWhole(a.step);
    // A title takes the place of the top label: with yMax 100 and step 10 the loop stops at 98, so
    // 90 is the last number. Without a title the small tolerance keeps the label at 100 despite
    // rounding errors.
    const double stop = a.title[0] ? g->yMax - 0.2 * g->yTickStep : g->yMax + g->yTickStep * 1e-9;
    int i = 0;
    // Each position is computed from i rather than by adding steps, so errors don't build up and i
    // always matches the label's number.
    for (double y = g->yMin; y <= stop; y = g->yMin + ++i * g->yTickStep) {
        char text[64];
        const double v = a.minimum + i * a.step;
        if (integers) std::snprintf(text, sizeof text, "%lG", v);
        else IG_formatValue(ob, text, sizeof text, v);
        int32_t px, py;
        IG_toPixel(ob, g->xLeft, y, &px, &py);
        const int32_t bx = axis == 0 ? ob->x + 1 : plotRight + (axis - 1) * W + 1;
        DR_drawTextAlpha(text, bx, py - H / 2, axis == 0 ? W : W - 1, H, 4, g->textColour, g->textAlpha);
    }
    if (a.title[0]) {
        int32_t px, py;
        IG_toPixel(ob, g->xLeft, g->yMax, &px, &py);
        const int32_t bx = axis == 0 ? ob->x + 1 : plotRight + (axis - 1) * W + 1;
        // The title of the left axis may run on across the plot; titles on the right have just
        // about their own column.
        DR_drawTextAlpha(a.title, bx, py - H / 2, axis == 0 ? W + IG_plotWidth(ob) : W + 1, H, 4, g->textColour,
                         g->textAlpha);
    }
}

void drawXLabels(OB_Object *ob) {
    IG_Object *g = IG_of(ob);
    // Works from the lower to the higher bound whatever the direction; IG_toPixel places the
    // labels correctly on a reversed axis.
    const double lo = std::min(g->xLeft, g->xRight), hi = std::max(g->xLeft, g->xRight);
    const double step = std::fabs(g->xTickStep);
    if (step <= 0 || (hi - lo) / step > kMaxGridLines) return;
    const int32_t H = IG_labelHeight();
    // A label is as wide as the distance between ticks, so centred neighbours don't overlap. With
    // 5 pixels per unit and step 10 it is 50 pixels wide.
    const int32_t spacing = std::max<int32_t>(1, static_cast<int32_t>(step * std::fabs(g->xScale)));
    // The labels hang below the zero line, or below the nearest edge of the plot when zero is
    // outside the value range.
    const double zero = std::clamp(0.0, g->yMin, g->yMax);
    int i = 0;
    for (double x = lo; x <= hi + step * 1e-9; x = lo + ++i * step) {
        char text[64];
        // A label step of 0 shows the coordinate itself; otherwise the numbering is independent of
        // the coordinates and counts from xLabelStart.
        const double v = g->xLabelStep == 0 ? x : g->xLabelStart + i * g->xLabelStep;
        std::snprintf(text, sizeof text, "%lG", v);
        int32_t px, py;
        IG_toPixel(ob, x, zero, &px, &py);
        int32_t bx = px - spacing / 2, flags = 1;
        // A label that would stick out on the left starts at its tick instead; one that would
        // stick out on the right is moved to end inside the object and aligned to that end.
        if (bx < ob->x) bx = px, flags = 0;
        else if (bx + spacing >= ob->x + ob->width) bx = ob->x + ob->width - 1 - spacing, flags = 2;
        DR_drawTextAlpha(text, bx, py + 1, spacing, H - 1, flags, g->textColour, g->textAlpha);
    }
}

// Grid lines or ticks of one axis with the foreground colour.
void drawGrid(OB_Object *ob, double step, bool vertical, uint32_t colour, uint8_t alpha) {
    IG_Object *g = IG_of(ob);
    const bool reversed = g->xLeft > g->xRight;
    const double xl = std::min(g->xLeft, g->xRight), xr = std::max(g->xLeft, g->xRight);
    // The axes cross at zero, or at the nearest edge when zero is out of range. Ticks are counted
    // from this crossing.
    const double x0 = std::clamp(0.0, xl, xr), y0 = std::clamp(0.0, g->yMin, g->yMax);
    int32_t left, top, right, bottom;
    IG_toPixel(ob, g->xLeft, g->yMax, &left, &top);
    IG_toPixel(ob, g->xRight, g->yMin, &right, &bottom);
    if (reversed) std::swap(left, right);
    int32_t ax, ay;
    IG_toPixel(ob, x0, y0, &ax, &ay);
    // The X tick step is negative on a reversed axis, and the loops below only run upwards.
    step = std::fabs(step);
    if (vertical) {
        if (step > 0 && (xr - xl) / step <= kMaxGridLines) {
            // The first tick inside the range that lies a whole number of steps from the crossing.
            // With xl -25, crossing 0 and step 10 that is -20, and count starts at -2, so count is
            // 0 exactly at the crossing.
            double first = x0 - std::floor((x0 - xl) / step) * step;
            int count = static_cast<int>(std::llround((first - x0) / step));
            for (double x = first; x <= xr + step * 1e-9; x += step, ++count) {
                int32_t px, py;
                IG_toPixel(ob, x, y0, &px, &py);
                if (g->flags & IG_FULL_VGRID) DR_fillRectAlpha(px, top, 1, bottom - top, colour, alpha);
                else {
                    // Every fifth tick from the crossing is twice as long; this also works for
                    // negative counts, since -5 % 5 is 0.
                    const int32_t len = count % 5 == 0 ? 6 : 3;
                    DR_fillRectAlpha(px, ay - len, 1, len, colour, alpha);
                }
            }
            // Closes the full grid at the right edge, where no tick falls when the range isn't a
            // whole number of steps.
            int32_t px, py;
            IG_toPixel(ob, reversed ? xl : xr, y0, &px, &py);
            if (g->flags & IG_FULL_VGRID) DR_fillRectAlpha(px, top, 1, bottom - top, colour, alpha);
        }
        // The axis line stands outside the step test, so it is still drawn when the step is zero
        // or too small for ticks. A full grid goes without it.
        if ((g->flags & IG_XAXIS) && !(g->flags & IG_FULL_VGRID))
            DR_fillRectAlpha(left, ay, right - left, 1, colour, alpha);
        return;
    }
    if (step > 0 && (g->yMax - g->yMin) / step <= kMaxGridLines) {
        // Same alignment as for the vertical lines: with yMin -25, crossing 0 and step 10 the
        // first line is at -20.
        const double first = y0 - std::floor((y0 - g->yMin) / step) * step;
        int count = static_cast<int>(std::llround((first - y0) / step));
        for (double y = first; y <= g->yMax + step * 1e-9; y += step, ++count) {
            int32_t px, py;
            IG_toPixel(ob, x0, y, &px, &py);
            if (g->flags & IG_FULL_HGRID) DR_fillRectAlpha(left, py, right - left, 1, colour, alpha);
            else DR_fillRectAlpha(ax + 1, py, count % 5 == 0 ? 6 : 3, 1, colour, alpha);
        }
        int32_t px, py;
        IG_toPixel(ob, x0, g->yMax, &px, &py);
        if (g->flags & IG_FULL_HGRID) DR_fillRectAlpha(left, py, right - left, 1, colour, alpha);
    }
    if ((g->flags & IG_YAXIS) && !(g->flags & IG_FULL_HGRID)) DR_fillRectAlpha(ax, top, 1, bottom - top, colour, alpha);
}


} // namespace

int IG_isTrendSource(const char *name) {
    // STR_startsWith takes the prefix first and the text second.
    return STR_startsWith("@MACROActiveTrends.", name) || STR_startsWith("@MACROOFTActiveTrends.", name) ||
           STR_startsWith("@MACROOFSTActiveTrends.", name) || STR_startsWith("ROFST_Edit_INDCO.", name);
}

// ---- Object --------------------------------------------------------------------------------------------

void IG_initObject(IG_Object *g) {
    g->xOffset = 0;
    // Must be cleared before the ranges below are set: the plot size they divide by asks the view
    // for its layout whenever one is attached.
    g->trendView = nullptr;
    // IG_setXRange swaps its bounds while this flag is set, so it is cleared first to get 0 at the
    // left and 100 at the right.
    g->flags &= ~IG_REVERSE;
    g->flags |= IG_FRESH;
    g->doubleBuffer = nullptr;
    g->syncCounter = 0;
    g->valueLabelStep = 10.0;
    OB_Object *ob = &g->head.ob;
    IG_setXRange(ob, 0, 100);
    IG_setValueRange(ob, 0, 100);
}

OB_Object *IG_loadPainter(RES_Handle h, OB_Object *templ) {
    OB_Object *ob = PT_loadObject(h, templ, sizeof(IG_Object), 1);
    if (!ob) return nullptr;
    IG_Object *g = IG_of(ob);
    // The loaded geometry. IG_draw goes back to it each time, so position records act on the
    // original place and don't add up from draw to draw.
    g->home[0] = ob->x, g->home[1] = ob->y, g->home[2] = ob->width, g->home[3] = ob->height;
    ob->notify = IGraphicP_onMessage;
    // A trend view is attached and its samples are taken up by the whole draw of each cycle.
    ob->state |= OB_STATE_EVERY_CYCLE;
    IG_initObject(g);
    IG_registerSyncPoint(ob);
    return ob;
}

int32_t IG_labelWidth() {
    int32_t w = 36;
    TEQ_scaleInt(&w, 1);
    return w;
}

int32_t IG_labelHeight() {
    int32_t h = 26;
    TEQ_scaleInt(&h, 2);
    return h;
}

int32_t IG_lineHeight(OB_Object *ob) {
    int32_t h = FC_lineHeight(ob ? ob->font : nullptr);
    TEQ_scaleInt(&h, 2);
    return h;
}

int32_t IG_plotWidth(OB_Object *ob) {
    // What remains after one border pixel on each side, the view's own layout and the value axis
    // columns. Width 500 with two axes of 36 and no view gives 500 - 2 - 72 - 4 = 422. A small
    // object can give zero or less, which the range setters allow for.
    IG_Object *g = IG_of(ob);
    int32_t dx = 0, dy = 0, dw = 0, dh = 0;
    if (g->trendView) EM_layout(ob, &dx, &dy, &dw, &dh);
    int32_t w = ob->width - 2 - dw;
    if (const int n = IG_valueAxes(g->flags)) w -= IG_labelWidth() * n + 4;
    return w;
}

int32_t IG_plotHeight(OB_Object *ob) {
    IG_Object *g = IG_of(ob);
    int32_t dx = 0, dy = 0, dw = 0, dh = 0;
    if (g->trendView) EM_layout(ob, &dx, &dy, &dw, &dh);
    int32_t h = ob->height - 2 - dh;
    const int32_t H = IG_labelHeight();
    // X labels and value labels together need a label row plus half a row, or two whole rows with
    // an X title. Height 300 and rows of 26 leave 259, or 246 with the title; either kind alone
    // leaves 272.
    const bool xl = g->flags & IG_XLABELS, va = IG_valueAxes(g->flags) > 0;
    if (xl && va) h -= H + (g->xTitle[0] ? H : H / 2);
    else if (xl || va) h -= H;
    return h;
}

void IG_setXRange(OB_Object *ob, double left, double right) {
    IG_Object *g = IG_of(ob);
    // Callers pass the bounds in unreversed order. Reversed, 0 to 100 on 500 pixels is stored as
    // left 100, right 0, with scale -5 and tick step -10; only xSpan is made positive again at the
    // end.
    if (g->flags & IG_REVERSE) std::swap(left, right);
    g->xLeft = left, g->xRight = right;
    g->xSpan = right - left;
    const int32_t w = IG_plotWidth(ob);
    // An empty plot or range gets scale 1, which avoids a division by zero. The scale depends on
    // the current object size and label flags, so the range has to be set again after they change.
    g->xScale = w < 1 || g->xSpan == 0 ? 1 : w / g->xSpan;
    g->xTickStep = g->xSpan / 10;
    if (g->flags & IG_REVERSE) g->xSpan = -g->xSpan;
}

void IG_setTimeRange(OB_Object *ob, int64_t left, int64_t right) {
    IG_Object *g = IG_of(ob);
    // The integer bounds are swapped here because IG_setXRange swaps only its own doubles; left
    // must match xLeft for IG_timeToPixel to agree with the scale.
    if (g->flags & IG_REVERSE) g->left = right, g->right = left;
    else g->left = left, g->right = right;
    IG_setXRange(ob, static_cast<double>(left), static_cast<double>(right));
}

void IG_setValueRange(OB_Object *ob, double min, double max) {
    IG_Object *g = IG_of(ob);
    g->yMin = min, g->yMax = max;
    // The scale is positive for min below max; the downward pixel direction comes from IG_toPixel
    // measuring from yMax.
    g->ySpan = max - min;
    const int32_t h = IG_plotHeight(ob);
    g->yScale = h < 1 || g->ySpan == 0 ? 1 : h / g->ySpan;
    g->yTickStep = g->ySpan / 10;
}

namespace {
int32_t toPixelCoord(double v) {
    // NaN fails the comparison and goes to -30000 as well. The clamp below keeps finite values
    // within int32_t, where the cast is defined.
    if (!std::isfinite(v)) return v > 0 ? 30000 : -30000;
    return static_cast<int32_t>(std::floor(std::clamp(v, -1e9, 1e9) + 0.5));
}
void offsets(OB_Object *ob, int32_t *ox, int32_t *oy, bool numbers) {
    IG_Object *g = IG_of(ob);
    *ox = *oy = 0;
    // The view's layout takes precedence over the graph's own label column. With numbers false, as
    // for time points, that column is not added.
    if (EM_TrendView *v = g->trendView; v && v->valueLabels) {
        int32_t dw, dh;
        EM_layout(ob, ox, oy, &dw, &dh);
    } else if (numbers && IG_valueAxes(g->flags)) {
        *ox = IG_labelWidth() + 2;
        *oy = IG_labelHeight() / 2;
    }
}
} // namespace

void IG_toPixel(OB_Object *ob, double x, double y, int32_t *px, int32_t *py) {
    IG_Object *g = IG_of(ob);
    int32_t ox, oy;
    // For an object at x 10 without labels or offset and with scale 5, value 20 of a range from 0
    // lands at 100 + 10 + 1 = 111; the 1 is the border pixel.
    offsets(ob, &ox, &oy, true);
    *px = toPixelCoord((x - g->xOffset - g->xLeft) * g->xScale) + ob->x + 1 + ox;
    *py = toPixelCoord((g->yMax - y) * g->yScale) + ob->y + 1 + oy;
}

void IG_timeToPixel(OB_Object *ob, int64_t time, double y, int32_t *px, int32_t *py) {
    IG_Object *g = IG_of(ob);
    int32_t ox, oy;
    // The start time is subtracted in 64-bit integers before the conversion to double, so a short
    // window over large time stamps keeps its resolution. xOffset doesn't apply here.
    offsets(ob, &ox, &oy, false);
    *px = toPixelCoord(static_cast<double>(time - g->left) * g->xScale) + ob->x + 1 + ox;
    *py = toPixelCoord((g->yMax - y) * g->yScale) + ob->y + 1 + oy;
}

namespace {
// Liang-Barsky: the part of the segment inside [x0, x1] x [y0, y1]; false when none.
bool clipSegment(double &ax, double &ay, double &bx, double &by, double x0, double y0, double x1, double y1) {
    // t0 and t1 bound the visible part as fractions of the segment, 0 at the start and 1 at the
    // end; each edge can only narrow them.
    double t0 = 0, t1 = 1;
    const double dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {ax - x0, x1 - ax, ay - y0, y1 - ay};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge: it is either wholly outside or not limited by
        // it. A single point passes here for all four edges.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        // A negative p means the segment enters across this edge, a positive one that it leaves.
        // From x -10 to 10 with x0 0: p -20, q -10, so t0 becomes 0.5 and the start moves to 0.
        if (p[i] < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    // Both ends are computed from the original start, so it is saved before ax and ay are
    // overwritten.
    const double sx = ax, sy = ay;
    ax = sx + t0 * dx, ay = sy + t0 * dy, bx = sx + t1 * dx, by = sy + t1 * dy;
    return true;
}
} // namespace

void IG_drawLine(OB_Object *ob, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IG_Object *g = IG_of(ob);
    double ax = x1, ay = y1, bx = x2, by = y2;
    // The limit is the object's whole box, label areas included, not just the plot.
    if (!clipSegment(ax, ay, bx, by, ob->x, ob->y, ob->x + ob->width - 1, ob->y + ob->height - 1)) return;
    const auto r = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    if (g->lineStyle == 0 && g->lineWidth <= 1)
        DR_drawLineAlpha(r(ax), r(ay), r(bx), r(by), g->lineColour, g->lineAlpha, 1);
    else
        DR_drawLineStyled(r(ax), r(ay), r(bx), r(by), g->lineColour, g->lineStyle, g->lineWidth < 1 ? 1 : g->lineWidth, 0);
}

int IG_formatDigits(OB_Object *ob) {
    const char *f = IG_of(ob)->numberFormat;
    if (!f || !(STR_startsWith("METRIC", f) || STR_startsWith("NDIGIT", f))) return 0;
    // The digit follows the six letters directly: METRIC4 gives 4, while NDIGIT9 or a missing
    // digit gives 0, which means no digit format.
    if (std::strlen(f) < 7 || f[6] < '2' || f[6] > '8') return 0;
    return f[6] - '0';
}

void IG_formatValue(OB_Object *ob, char *out, int size, double value) {
    const char *f = IG_of(ob)->numberFormat;
    if (const int digits = IG_formatDigits(ob)) {
        // A valid digit format has at least seven characters, so index 7 is at worst the
        // terminating zero, meaning no flag.
        const char flag = f[7];
        if (STR_startsWith("METRIC", f)) TF_formatMetric(out, size, value, digits, "", flag);
        else TF_formatNumber(out, size, value, digits, flag);
        return;
    }
    FMT_formatDouble(out, static_cast<size_t>(size), value);
    // Fractions are written again with six significant digits, so 2.5 stays 2.5 and 3.14159265
    // becomes 3.14159. Whole and very large values keep the first result.
    if (std::fabs(value) < 1e15 && !isWhole(value)) {
        std::snprintf(out, static_cast<size_t>(size), "%lG", value);
        FMT_trimExponent(out);
    }
}

// ---- Drawing -------------------------------------------------------------------------------------------

void IG_draw(OB_Object *ob, int full) {
    IG_Object *g = IG_of(ob);
    ACT_List *list = OB_listOf(ob);
    PT_DrawStateScope keep;
    ob->x = g->home[0], ob->y = g->home[1], ob->width = g->home[2], ob->height = g->home[3];
    ob->state &= ~OB_STATE_HIDDEN;
    Look k;
    k.filled = ob->drawFlags & OB_DRAW_INTERIOR;
    k.framed = ob->drawFlags & OB_DRAW_OUTLINE;
    k.xGrid = g->flags & IG_XGRID;
    k.yGrid = g->flags & IG_YGRID;
    k.frameWidth = ob->lineWidth;
    k.style = ob->lineStyle;
    k.fg = ob->outlineColour;
    k.bg = ob->interiorColour;
    k.text = ob->outlineColour;
    k.font = ob->font;
    int16_t geo[4] = {ob->x, ob->y, ob->width, ob->height};
    // A hidden object returns before ranges and data are touched, so its redraw count stands
    // still. Code 116 also disables it.
    if (const int16_t hidden = readRecords(ob, list, &k, geo)) {
        ob->state |= OB_STATE_HIDDEN | (hidden == 116 ? OB_STATE_DISABLED : 0);
        return;
    }
    if (k.moved) {
        ob->x = geo[0], ob->y = geo[1], ob->width = geo[2], ob->height = geo[3];
        // Background and frame are only painted in a whole draw, and at a new place they are
        // needed.
        full = 1;
    }
    // Blocked events change the state only if at least one disabled record holds.
    if ((k.blocked[0] >= 0 || k.blocked[1] >= 0 || k.blocked[2] >= 0 || k.blocked[3] >= 0) &&
        !(ob->state & OB_STATE_DISABLED) && ACT_isEventBlocked(ob, list))
        ob->state |= OB_STATE_DISABLED;
    if (ob->state & OB_STATE_DISABLED) {
        if (k.blocked[0] >= 0) SRC_getColor(&list->repaints[k.blocked[0]].op, &k.bg, &k.bgAlpha);
        if (k.blocked[1] >= 0) SRC_getColor(&list->repaints[k.blocked[1]].op, &k.fg, &k.fgAlpha);
        if (k.blocked[2] >= 0)
            if (const FC_Font *f = SRC_getFont(&list->repaints[k.blocked[2]].op)) k.font = f;
        if (k.blocked[3] >= 0) SRC_getColor(&list->repaints[k.blocked[3]].op, &k.text, &k.textAlpha);
    }
    if (k.alpha == 0) return;
    if (k.alpha < 255) {
        DR_mulAlpha(&k.bgAlpha, k.alpha);
        DR_mulAlpha(&k.fgAlpha, k.alpha);
        DR_mulAlpha(&k.textAlpha, k.alpha);
    }
    if (k.frameWidth < 1 || k.fgAlpha == 0) k.framed = false;
    if (k.font) DR_selectFont(k.font);
    // IG_lineHeight reads the object's font, so the draw's font is put there for the time being.
    // There must be no return between here and the restoring line near the end.
    const FC_Font *ownFont = ob->font;
    ob->font = k.font;
    // The label and line routines take their colours from these fields, not from Look, so they
    // must be set before anything below draws.
    g->textColour = k.text, g->textAlpha = k.textAlpha;
    g->lineColour = k.fg, g->lineAlpha = k.fgAlpha, g->lineStyle = k.style, g->lineWidth = k.frameWidth;
    g->background = k.bg;
    // A bound without a record keeps its present value. This comes after the position records,
    // since the scales are derived from the final size.
    if (k.hasRange[0] || k.hasRange[1])
        IG_setValueRange(ob, k.hasRange[0] ? k.range[0] : g->yMin, k.hasRange[1] ? k.range[1] : g->yMax);
    // The stored bounds may already be swapped; lower and higher are passed so that a reversed
    // axis isn't swapped back.
    if (k.hasRange[2] || k.hasRange[3])
        IG_setXRange(ob, k.hasRange[2] ? k.range[2] : std::min(g->xLeft, g->xRight),
                     k.hasRange[3] ? k.range[3] : std::max(g->xLeft, g->xRight));
    const int32_t corner =
        k.cornerRecord >= 0 ? PT_getCornerSize(&list->repaints[k.cornerRecord].op, std::min(ob->width, ob->height)) : 0;
    if (k.filled && full) {
        int32_t in = 0;
        // The interior stays clear of a solid frame. With round corners it reaches one pixel under
        // it, so no gap shows along the curve: width 3 gives 2.
        if (k.inset) in = k.frameWidth;
        else if (k.framed && k.style == 0) in = corner > 0 ? k.frameWidth - 1 : k.frameWidth;
        DR_fillRoundRectAlpha(ob->x + in, ob->y + in, ob->width - 2 * in, ob->height - 2 * in, corner, k.bg, k.bgAlpha);
    }
    const SRC_Operand *data = k.dataRecord >= 0 ? &list->repaints[k.dataRecord].op : nullptr;
    if (data) {
        // A divisor of 3 reloads on counts 0, 3, 6 and so on, a negative one only on the first
        // draw, and 0 not at all. Only draws with a data record are counted.
        if ((g->redrawDivisor > 0 && g->redrawCount % g->redrawDivisor == 0) ||
            (g->redrawDivisor < 0 && g->redrawCount == 0))
            g->reloadData = 1;
        ++g->redrawCount;
        IG_showSource(ob, full, data->kind, data->text);
    }
    if (k.framed && full)
        PT_drawFrameWidth(GW_packXY(ob->x, ob->y), GW_packXY(ob->width, ob->height), k.fg, k.fgAlpha, k.frameWidth,
                          k.style, corner);
    // A fully transparent foreground suppresses the grid, the X title and the labels, even though
    // the texts have an alpha of their own.
    if (k.fgAlpha) {
        if (k.xGrid) drawGrid(ob, g->xTickStep, true, k.fg, k.fgAlpha);
        if (k.yGrid) drawGrid(ob, g->yTickStep, false, k.fg, k.fgAlpha);
        if (g->xTitle[0]) {
            int32_t px, py;
            IG_toPixel(ob, std::min(g->xLeft, g->xRight), g->yMin, &px, &py);
            DR_drawTextAlpha(g->xTitle, px, py + IG_labelHeight(), IG_plotWidth(ob), IG_labelHeight(), 1, g->textColour,
                             g->textAlpha);
        }
    }
    // The grid may have changed the line attributes' colour: curves take their own.
    g->lineColour = k.fg, g->lineAlpha = k.fgAlpha;
    // Comes after the grid so that what it paints lies over the lines; the axis labels follow
    // later and stay on top.
    if (data) IG_repaintContent(ob, full, data->kind, data->text);
    if (k.fgAlpha) {
        for (int n = 0; n < IG_valueAxes(g->flags); ++n) drawValueLabels(ob, n);
        if (g->flags & IG_XLABELS) drawXLabels(ob);
    }
    if (k.sunken) PT_drawBevel(ob->x, ob->y, ob->width, ob->height, k.alpha);
    ob->font = ownFont;
    g->flags &= ~IG_FRESH;
    // Remembers which state of the view is on screen; OB_MSG_DRAW_CHANGED compares against it to
    // skip an unchanged view.
    if (g->trendView) g->signature = EM_signature(g->trendView);
}

int16_t IGraphicP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    IG_Object *g = IG_of(ob);
    ACT_List *list = OB_listOf(ob);
    const auto *p = static_cast<const OB_Point *>(data);
    // The state left by the last draw, since IG_draw is what evaluates the disabled records.
    const bool disabled = ob->state & OB_STATE_DISABLED;
    switch (message) {
    case OB_MSG_DRAW:
        PT_runRepaintActions(ob);
        IG_draw(ob, 1);
        return id;
    case OB_MSG_DRAW_CHANGED:
        // A trend view whose data or window changed is drawn whole, so that a moving window
        // leaves no trace of the older curves; an unchanged one only runs its action step.
        if (g->trendView && g->signature == EM_signature(g->trendView) && !EM_isLoading(g->trendView)) {
            EM_pollActions(ob);
            return id;
        }
        // Point arrays are drawn whole as well: the curve file may hold other points now.
        IG_draw(ob, g->trendView || IG_hasLocalStream(ob) ? 1 : 0);
        // While the view is still loading a second draw follows, without background and frame.
        if (g->trendView && EM_isLoading(g->trendView)) IG_draw(ob, 0);
        return id;
    case OB_MSG_RESERVED_201:
    case OB_MSG_GAINED_FOCUS:
    case OB_MSG_ACTIVATE: return id;
    case OB_MSG_DESTROY:
        // The view and the buffers are released while the object still exists; removal comes last.
        EM_detachObject(ob);
        IG_releaseBuffers(ob);
        OB_removeObj(id);
        return id;
    case OB_MSG_POINTER_DOWN: {
        if (disabled || !p || !OB_hitRect(ob, p)) return -1;
        const int ran = PT_runEventActions(ob, list, MOUSE_DOWN, data);
        // The view gets the press even when event actions have run; either one is enough to claim
        // it.
        const int read = EM_pointerDown(ob, p);
        return ran > 0 || read ? id : -1;
    }
    case OB_MSG_GAINED_EVENT: PT_focusActions(ob, message); return id;
    case OB_MSG_LOST_EVENT:
        PT_focusActions(ob, message);
        EM_pollActions(ob);
        return id;
    case OB_MSG_HAS_ACTION: return g->trendView && !disabled ? 1 : 0;
    case OB_MSG_INPUT_KIND: return OB_INPUT_TREND;
    case OB_MSG_RESCALED:
        // The new geometry becomes the home position, otherwise the next draw would go back to the
        // old size.
        g->home[0] = ob->x, g->home[1] = ob->y, g->home[2] = ob->width, g->home[3] = ob->height;
        PT_storeBase(ob);
        return id;
    case OB_MSG_PREFETCH: {
        const RP_Record *found = nullptr;
        for (int32_t i = 0; list->repaints && i < list->repaintCount; ++i) {
            const RP_Record *rp = &list->repaints[i];
            // No break: the last record that holds wins, as in the walk of a draw, so the view
            // opened early is the one the draw will ask for.
            if (rp->type == RP_VALUE && OB_evalCondition(&rp->cond)) found = rp;
        }
        if (found && found->op.kind == SRC_KIND_CO && found->op.text && IG_isTrendSource(found->op.text))
            EM_openView(ob, found->op.text);
        return id;
    }
    case OB_MSG_WANTS_POINTER:
        if (disabled || !p || !OB_hitRect(ob, p)) return 0;
        return EM_isClickEnabled(ob);
    default: return OB_defaultNotify(id, message, argument, data);
    }
}
