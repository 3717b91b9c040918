// Trend view drawing: layout, value axes and time labels, curves with runs of equal values,
// markers of text samples, filled areas, the click cursor and its read-out.
#include "hmi/trends.h"

#include "engine/colour_texts.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "foundation/datetime.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/primitives.h"
#include "painters/file_viewer_text.h"
#include "painters/frames3d.h"
#include "painters/trend_graph.h"
#include "values/containers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Pixel rectangle of the curve area, in the same coordinates as ob->x and ob->y. drawSegment clips
// to it with both far edges, x + w and y + h, counted as inside.
struct Plot {
    int32_t x, y, w, h;
};

// Puts the plot one pixel inside the object and then moves it by the left and top margins of
// EM_layout. Curves, value labels and time rows take their positions from here, so a changed
// margin moves them together.
Plot plotOf(OB_Object *ob) {
    int32_t dx = 0, dy = 0, dw = 0, dh = 0;
    EM_layout(ob, &dx, &dy, &dw, &dh);
    return {ob->x + 1 + dx, ob->y + 1 + dy, IG_plotWidth(ob), IG_plotHeight(ob)};
}

bool isWhole(double v) { return std::isfinite(v) && v == std::floor(v); }

// Fill mode of "DrawTrdFillMode.": 0 lines only, else the fill alpha.
uint8_t fillAlpha(EM_TrendView *v) {
    // Examples: "1" gives 128, "1;0.5" gives 127 because 0.5 * 255 = 127.5 is cut, and "1;2" falls
    // back to 128 because 2 is outside 0 to 1. A missing variable or an unknown mode gives 0,
    // which switches the area fill off.
    const char *m = EM_getVar(v, "DrawTrdFillMode.");
    if (!m || !*m) return 0;
    if (m[0] == '1' && (m[1] == '\0' || m[1] == ';')) {
        double f = 0;
        if (m[1] == ';' && std::sscanf(m + 2, "%lf", &f) == 1 && f >= 0 && f <= 1) return static_cast<uint8_t>(f * 255);
        return 128;
    }
    // Mode 2 names a gradient, but it is reduced to one flat alpha: "2;" stands for "linear 90"
    // and gives 76, and a text that does not begin with "linear" gives 0.
    if (m[0] == '2' && m[1] == ';') {
        const char *g = m[2] ? m + 2 : "linear 90";
        return std::strncmp(g, "linear", 6) == 0 ? 76 : 0;
    }
    return 0;
}

// Draws one curve segment clipped to the plot; its clipped end points, when any part shows.
bool drawSegment(OB_Object *ob, const Plot &p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t *ex,
                 int32_t *ey, int32_t *sx, int32_t *sy) {
    // Parametric line clipping: a point of the segment is start + t * delta, and t0 and t1 shrink
    // from 0 and 1 to the part inside all four edges. With p.x = 10 and a level segment from x = 0
    // to x = 50, the left edge gives r = -10 / -50 = 0.2, so drawing starts at x = 10. Doubles
    // keep far-off pixel values from overflowing in the differences.
    double ax = x1, ay = y1, bx = x2, by = y2;
    double t0 = 0, t1 = 1;
    const double dx = bx - ax, dy = by - ay;
    const double lo[2] = {static_cast<double>(p.x), static_cast<double>(p.y)};
    const double hi[2] = {static_cast<double>(p.x + p.w), static_cast<double>(p.y + p.h)};
    const double pp[4] = {-dx, dx, -dy, dy}, qq[4] = {ax - lo[0], hi[0] - ax, ay - lo[1], hi[1] - ay};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge, so dividing would fail; it is either wholly
        // outside or the edge does not limit it.
        if (pp[i] == 0) {
            if (qq[i] < 0) return false;
            continue;
        }
        const double r = qq[i] / pp[i];
        // A negative pp means the segment enters across this edge, which can raise t0; a positive
        // one means it leaves, which can lower t1. Once t0 passes t1 nothing is visible, and the
        // output points stay unset.
        if (pp[i] < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    const auto r = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    *sx = r(ax + t0 * dx), *sy = r(ay + t0 * dy), *ex = r(ax + t1 * dx), *ey = r(ay + t1 * dy);
    IG_drawLine(ob, *sx, *sy, *ex, *ey);
    return true;
}

// Draws one trend by walking its samples in list order, and gathers the visible points for the
// fill on the way. It leaves the object's value range set to that of this trend; EM_drawCurves
// puts the old one back after the last trend.
void drawCurve(OB_Object *ob, EM_TrendView *v, EM_Trend *t, uint8_t alpha) {
    IG_Object *g = IG_of(ob);
    g->lineColour = t->colour;
    g->lineAlpha = 255;
    double min, max;
    EM_valueRange(v, t, &min, &max);
    IG_setValueRange(ob, min, max);
    // The window may run backwards, with left later than right, so the time tests below use the
    // sorted pair.
    const int64_t lo = std::min(g->left, g->right), hi = std::max(g->left, g->right);
    const Plot p = plotOf(ob);
    std::vector<int16_t> xs, ys;
    // Polygon points are gathered only when a fill is wanted. The clamp keeps them within int16_t,
    // where a plain cast would wrap a far-off point to the other side.
    const auto collect = [&](int32_t x, int32_t y) {
        if (!alpha) return;
        xs.push_back(static_cast<int16_t>(std::clamp(x, -32000, 32000)));
        ys.push_back(static_cast<int16_t>(std::clamp(y, -32000, 32000)));
    };
    // anchor is where the next segment starts, pending is the latest sample of a run equal to
    // anchor, and lastShown is the end of the last segment that was at least partly visible. The
    // fill needs lastShown to know where to close.
    const EM_Sample *anchor = nullptr, *pending = nullptr, *lastShown = nullptr;
    bool stop = false;
    const auto segment = [&](const EM_Sample *a, const EM_Sample *b) {
        int32_t x1, y1, x2, y2, sx, sy, ex, ey;
        IG_timeToPixel(ob, EM_sampleTime(a), a->value, &x1, &y1);
        IG_timeToPixel(ob, EM_sampleTime(b), b->value, &x2, &y2);
        if (drawSegment(ob, p, x1, y1, x2, y2, &ex, &ey, &sx, &sy)) {
            // The first visible segment gives both its ends to the polygon, later ones just their
            // end. If its first sample lies above max, a point on the top edge is put in front, so
            // that the area does not begin with a slanted cut.
            if (xs.empty()) {
                if (a->value > max) { // the area starts on the top edge
                    int32_t tx, ty;
                    IG_timeToPixel(ob, std::max(EM_sampleTime(a), lo), max, &tx, &ty);
                    collect(tx, ty);
                }
                collect(sx, sy);
            }
            collect(ex, ey);
            lastShown = b;
        }
        // The samples are in time order, so once a segment ends past the window nothing after it
        // can show. The test comes after drawing, so the segment that crosses the edge is still
        // drawn.
        if (EM_sampleTime(b) > hi) stop = true;
    };
    for (LST_Node *n = t->samples ? t->samples->head : nullptr; n && !stop; n = n->next) {
        const auto *s = static_cast<const EM_Sample *>(n->data);
        // A text sample breaks the curve: the waiting run is finished first, then anchor is
        // cleared so that no line joins the values on either side of it.
        if (EM_isTextSample(s)) {
            if (pending) segment(anchor, pending);
            anchor = pending = nullptr;
            const int64_t at = EM_sampleTime(s);
            if (at < lo || at > hi) continue;
            static constexpr int32_t kSymbols[5] = {15, 21, 7, 5, 16};
            // The value picks the symbol; anything outside 0 to 4 uses the same symbol as 0. The
            // range test must stand before the cast and the index.
            const int code = s->value >= 0 && s->value <= 4 ? kSymbols[static_cast<int>(s->value)] : 15;
            int32_t x, y;
            IG_timeToPixel(ob, at, s->value, &x, &y);
            // markerStack is shared by all trends of one drawing pass, so markers climb by their
            // height of 7 pixels instead of covering each other: the first at y - 14, the second
            // at y - 21. When the next one would leave the top of the object, stacking starts
            // again at y - 14.
            int32_t top = y - 14 - 7 * g->markerStack;
            if (top < ob->y) {
                g->markerStack = 0;
                top = y - 14;
            }
            ++g->markerStack;
            PT_drawSymbol(code, x - 3, top, 7, 7, t->colour);
            continue;
        }
        if (!anchor) {
            anchor = s;
            continue;
        }
        if (s->value == anchor->value) {
            pending = s; // a run of equal values is one horizontal line
            continue;
        }
        // A run ends here. For the values 5, 5, 5, 8 one line goes from the first to the third
        // sample and a second from the third to the fourth. Starting the second line at the first
        // sample would slope across the whole run.
        if (pending) {
            segment(anchor, pending);
            anchor = pending;
            pending = nullptr;
            if (stop) break;
        }
        segment(anchor, s);
        anchor = s;
    }
    // A run that lasts to the end of the list has met no differing value to flush it, so it is
    // drawn here.
    if (pending && !stop) segment(anchor, pending);
    // Closes the area: from the last visible point, limited to the window and the value range,
    // down to the base line at min, back along it to the first x, and so up to the start. by is
    // held at the bottom of the plot so the fill cannot run into the time labels.
    if (alpha && xs.size() >= 2 && lastShown) {
        int32_t x, y, bx, by;
        IG_timeToPixel(ob, std::min(EM_sampleTime(lastShown), hi), std::clamp(lastShown->value, min, max), &x, &y);
        collect(x, y);
        IG_timeToPixel(ob, lo, min, &bx, &by);
        by = std::min(by, p.y + p.h);
        const int16_t firstX = xs.front();
        collect(x, by);
        collect(firstX, by);
        DR_fillPolygonAlpha(xs.data(), ys.data(), static_cast<int32_t>(xs.size()), 0, 0, t->colour, alpha);
    }
}

} // namespace

// Works out the margins around the plot: dx and dy are the left and top offsets, dw and dh the
// total width and height taken away. With no view all four are 0. plotOf uses the offsets, and the
// axis drawing places its labels in the space left here.
void EM_layout(OB_Object *ob, int32_t *dx, int32_t *dy, int32_t *dw, int32_t *dh) {
    *dx = *dy = *dw = *dh = 0;
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return;
    // Value labels are centred on their grid lines, so half a label height stands out at the top
    // and half at the bottom. One label column goes left of the plot and the others to the right,
    // hence dx of one W but dw of W per visible trend.
    const int32_t W = IG_labelWidth(), H = IG_labelHeight();
    if (v->valueLabels && !LST_isEmpty(&v->trends)) {
        *dy = H / 2 + 2;
        if (v->visibleCount > 0) *dx = W;
        *dw = W * v->visibleCount + 4;
        *dh = (v->timeLabels & 3) ? H / 2 : H;
    }
    if (v->timeLabels & 1) *dh += H;
    if (v->timeLabels & 2) *dh += H;
    const int32_t lh = IG_lineHeight(ob);
    // With both time and date rows the second moves up by half the spare height. For H = 16 and a
    // line height of 12, the two rows take 30 pixels instead of 32; EM_drawAxes places the date
    // row by the same rule.
    if ((v->timeLabels & 3) == 3 && lh < H) *dh -= (H - lh) / 2;
}

// Folds what the drawing depends on into one 64-bit number, in the manner of an FNV hash: window,
// flags, click time, label options, and per trend its visibility, colour, sample count and last
// sample. Appending a sample changes the input; altering an older one in place does not.
uint64_t EM_signature(EM_TrendView *v) {
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](uint64_t x) { h = (h ^ x) * 1099511628211ull; };
    if (OB_Object *ob = v->object) {
        mix(static_cast<uint64_t>(IG_of(ob)->left));
        mix(static_cast<uint64_t>(IG_of(ob)->right));
        mix(IG_of(ob)->flags);
    }
    mix(static_cast<uint64_t>(v->clickTime));
    // The three options go into separate bytes of one word, which holds as long as each stays
    // below 256.
    mix(v->valueLabels | v->timeLabels << 8 | v->autoMinMax << 16);
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        mix(t->hidden);
        mix(t->colour);
        mix(static_cast<uint64_t>(LST_count(t->samples)));
        if (auto *s = static_cast<EM_Sample *>(LST_lastData(t->samples))) {
            mix(s->timeLow | static_cast<uint64_t>(s->timeHigh) << 32);
            uint64_t bits;
            // The bit pattern is taken instead of a converted number, so a change in the fraction,
            // such as 1.2 to 1.3, also counts.
            std::memcpy(&bits, &s->value, sizeof bits);
            mix(bits);
        }
    }
    return h;
}

// Gives the limits a trend is scaled to. Bit 1 of autoMinMax takes the maximum from the samples,
// bit 2 the minimum; without samples the configured limits stay. If the limits then coincide, the
// automatic ones move apart, so a constant 5 with both bits set gives 4 to 6 and the span is not
// zero.
void EM_valueRange(EM_TrendView *v, EM_Trend *t, double *min, double *max) {
    *min = t->valueMin, *max = t->valueMax;
    if (!LST_isEmpty(t->samples)) {
        if (v->autoMinMax & 1) *max = t->seenMax;
        if (v->autoMinMax & 2) *min = t->seenMin;
        if ((v->autoMinMax & 3) && *min == *max) {
            if (v->autoMinMax & 1) *max += 1;
            if (v->autoMinMax & 2) *min -= 1;
        }
    }
}

void EM_drawCurves(OB_Object *ob) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return;
    IG_Object *g = IG_of(ob);
    const double yMin = g->yMin, yMax = g->yMax;
    const uint8_t alpha = fillAlpha(v);
    g->markerStack = 0;
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        if (!t->hidden) drawCurve(ob, v, t, alpha);
    }
    // Must come before the click cursor: its ends are computed from the values 0 and 100 on the
    // object's own range, not on that of the last trend drawn.
    IG_setValueRange(ob, yMin, yMax);
    const char *val = EM_getVar(v, "ActiveTrendsMouseDownVal.");
    if (v->clickTime && EM_isClickEnabled(ob) && val && *val) {
        uint32_t c = v->userClickColor;
        EM_getVarColor(v, "UserClickColor.", &c);
        int32_t x, y0, y1;
        IG_timeToPixel(ob, v->clickTime, 0, &x, &y0);
        IG_timeToPixel(ob, v->clickTime, 100, &x, &y1);
        g->lineColour = c, g->lineAlpha = 255;
        IG_drawLine(ob, x, y0, x, y1);
    }
}

namespace {
void EM_drawValueAxis(EM_Trend *t, OB_Object *ob, int index, int32_t gap) {
    EM_TrendView *v = EM_viewOf(ob);
    IG_Object *g = IG_of(ob);
    // Also bounds the loop below: a step of zero or less would never reach yMax, and a tiny one
    // would draw thousands of labels. The view is used without a null test because EM_drawAxes has
    // made it.
    if (!v->valueLabels || g->valueLabelStep <= 0 || (g->yMax - g->yMin) / g->valueLabelStep > 1000) return;
    const int32_t W = IG_labelWidth(), H = IG_labelHeight();
    const Plot p = plotOf(ob);
    double min, max;
    EM_valueRange(v, t, &min, &max);
    const double tenth = (max - min) / 10;
    // Integer labels need a whole start and a whole tenth: 0 to 100 steps by 10 and qualifies, 0
    // to 5 steps by 0.5 and goes through IG_formatValue.
    const bool integers = std::fabs(min) <= 1e6 && std::fabs(max) <= 1e6 && isWhole(min) && isWhole(tenth);
    int i = 0;
    // Each y is computed anew from i, so rounding errors do not add up, and the small tolerance
    // keeps the top label. The text counts in tenths of the trend's range, so it fits the grid
    // when valueLabelStep is a tenth of the object's range.
    for (double y = g->yMin; y <= g->yMax + 1e-9 * g->valueLabelStep; y = g->yMin + ++i * g->valueLabelStep) {
        char text[64];
        const double value = min + i * tenth;
        if (integers) std::snprintf(text, sizeof text, "%lG", value);
        else IG_formatValue(ob, text, sizeof text, value);
        int32_t px, py;
        IG_toPixel(ob, g->xLeft, y, &px, &py);
        // Column 0 stands left of the plot, the others right of it. With W = 50 and no gap, column
        // 1 starts 1 pixel past the plot and column 2 starts 51 past it.
        const int32_t bx = index == 0 ? p.x - W : p.x + p.w + (W + gap) * (index - 1) + 1;
        DR_drawTextAlpha(text, bx, py - H / 2, index == 0 ? W : W - 1, H, 4, t->colour, 255);
    }
}
} // namespace

void EM_drawAxes(OB_Object *ob) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return;
    IG_Object *g = IG_of(ob);
    int index = 0;
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        // index advances for visible trends alone, so hidden ones leave no empty column, in step
        // with visibleCount in EM_layout.
        if (!t->hidden) EM_drawValueAxis(t, ob, index++, 0);
    }
    if (!(v->timeLabels & 3)) return;
    const int32_t H = IG_labelHeight(), lh = IG_lineHeight(ob);
    int32_t L = GW_textWidth("31-12-2022", 10000);
    // L is a divisor below, so a failed measurement must not leave it at 0.
    if (L <= 0) L = 5;
    const Plot p = plotOf(ob);
    const int32_t timeRow = p.y + p.h;
    int32_t dateRow = timeRow;
    if ((v->timeLabels & 3) == 3) dateRow = timeRow + (lh < H ? H - (H - lh) / 2 : H);
    const auto labels = [&](int64_t time, int32_t x, int32_t w, int flags) {
        char text[40];
        if (v->timeLabels & 1) {
            EM_formatTime(ob, text, sizeof text, time);
            DR_drawTextAlpha(text, x, timeRow, w, H, flags, g->textColour, g->textAlpha);
        }
        if (v->timeLabels & 2) {
            EM_formatDate(ob, text, sizeof text, time);
            DR_drawTextAlpha(text, x, dateRow, w, H, flags, g->textColour, g->textAlpha);
        }
    };
    labels(g->left, p.x, p.w / 2, 0);
    labels(g->right, p.x + p.w - p.w / 2, p.w / 2, 2);
    // Chooses how many tenths of the width get a label. With p.w = 800 and L = 70, n is 590 / 70 +
    // 2 = 10, so the step is 2 and labels stand at 20, 40, 60 and 80 percent. A step of 10 skips
    // the loop and leaves the two end labels.
    const int32_t n = (p.w - 3 * L) / L + 2;
    const int step = n > 10 ? 1 : n > 5 ? 2 : n > 2 ? 5 : 10;
    for (int i = step; i < 10; i += step) {
        const int64_t time = g->left + (g->right - g->left) * i / 10;
        const int32_t x = p.x + p.w * i / 10;
        labels(time, x - L, 2 * L, 1);
    }
}

// A view of kind 4 accepts clicks whatever its variable says; other kinds need the variable to
// exist and to differ from "DISABLE".
int EM_isClickEnabled(OB_Object *ob) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return 0;
    if (v->kind == 4) return 1;
    const char *a = EM_getVar(v, "ActiveTrendsMouseDownAction.");
    return a && std::strcmp(a, "DISABLE") != 0;
}

// Turns a click into a time by undoing the plot scaling. The result 0 means no time: no view or
// point, a scale not set yet, or a click outside the value range or the window. At an xScale of 2,
// a click 50 pixels into the plot lies 25 seconds after left.
int64_t EM_timeAtPixel(OB_Object *ob, const OB_Point *pt) {
    EM_TrendView *v = EM_viewOf(ob);
    IG_Object *g = IG_of(ob);
    if (!v || !pt || g->yScale == 0 || g->xScale == 0) return 0;
    const int32_t W = IG_labelWidth(), H = IG_labelHeight();
    const int32_t top = v->valueLabels ? H / 2 + 1 : 1;
    const double value = (pt->y - ob->y - top) / g->yScale + g->yMin;
    if (value < g->yMin || value > g->yMax) return 0;
    const int32_t left = v->valueLabels ? (v->visibleCount > 0 ? W + 6 : 6) : 1;
    const double at = static_cast<double>(g->left) + (pt->x - ob->x - left) / g->xScale;
    const double lo = static_cast<double>(std::min(g->left, g->right)), hi = static_cast<double>(std::max(g->left, g->right));
    if (at < lo || at > hi) return 0;
    return static_cast<int64_t>(at);
}

// Needs samples in ascending time. Among times 10, 20 and 30, a search for 25 finds 20, one for 40
// finds 30, and one for 5, before them all, finds 10. Null comes back only for an empty list.
EM_Sample *EM_findSampleAt(EM_Trend *t, int64_t time) {
    EM_Sample *before = nullptr;
    for (LST_Node *n = t->samples ? t->samples->head : nullptr; n; n = n->next) {
        auto *s = static_cast<EM_Sample *>(n->data);
        if (EM_sampleTime(s) <= time) before = s;
        else return before ? before : s;
    }
    return before;
}

// Builds the read-out for a click as a tab-separated table, stores it in the container of
// ActiveTrendsMouseDownVal., and also puts each shown sample's time and value into numbered
// variables. Returns 0 without touching clickTime when clicks are off or there is no such
// container.
int EM_onPointerDown(OB_Object *ob, const OB_Point *pt) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v || !EM_isClickEnabled(ob)) return 0;
    char name[228];
    const char *cur = EM_getVar(v, "ActiveTrendsMouseDownVal.");
    if (!cur) return 0;
    // The name is copied because the finished table is stored under it at the end, after many more
    // variable calls on the same view.
    STR_copy(name, v->nameBuffer, sizeof name);
    Container *out = CO_find(name);
    if (!out) return 0;
    std::string text;
    const char *header = EM_getVar(v, "ActiveTrendsMouseDownHeader.");
    char head[2048];
    STR_copy(head, header ? header : "", sizeof head);
    FV_unescape(head, FV_UNESCAPE_ALL);
    // Byte 162 serves as a line break. It is converted after unescaping and before the cut, which
    // keeps the first line together with its newline.
    for (char *c = head; *c; ++c)
        if (static_cast<unsigned char>(*c) == 162) *c = '\n';
    if (char *nl = std::strchr(head, '\n')) nl[1] = '\0';
    text = head;
    // A click outside the plot sets clickTime to 0: the table then holds just the header line, and
    // EM_drawCurves draws no cursor.
    v->clickTime = EM_timeAtPixel(ob, pt);
    if (v->clickTime) {
        uint32_t hc = 0;
        EM_getVarColor(v, "ActiveTrendsMouseDownHeaderColor.", &hc);
        char line[256], when[64];
        EM_formatDateTime(ob, when, sizeof when, v->clickTime);
        // Colours carry red in the lowest byte, so 0xC08040 is written as 64,128,192.
        std::snprintf(line, sizeof line, "#sfc;%u,%u,%u\t%s\t\n", hc & 0xFF, (hc >> 8) & 0xFF, (hc >> 16) & 0xFF, when);
        text += line;
        int k = 0;
        LST_Iter it;
        for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
            auto *t = static_cast<EM_Trend *>(LST_next(&it));
            if (t->hidden) continue;
            // Counts visible trends from 1, so the index in ActiveTrendsMouseDownVals matches the
            // table row. A trend without samples still takes its number and shows dashes.
            ++k;
            std::snprintf(line, sizeof line, "#sfc;%u,%u,%u\t", t->colour & 0xFF, (t->colour >> 8) & 0xFF,
                          (t->colour >> 16) & 0xFF);
            text += line;
            const EM_Sample *s = EM_findSampleAt(t, v->clickTime);
            if (!s) {
                text += "--\t--\n";
                continue;
            }
            char value[64], word[64];
            // From here when holds the sample's own time, which can be earlier than the click,
            // since the sample found is normally the last one before it.
            EM_formatDateTime(ob, when, sizeof when, EM_sampleTime(s));
            if (EM_isTextSample(s)) std::snprintf(value, sizeof value, "S=%d", static_cast<int>(s->value));
            else if (IG_formatDigits(ob)) IG_formatValue(ob, value, sizeof value, s->value);
            else FMT_formatDouble(value, sizeof value, s->value);
            text += when;
            text += "\t";
            text += value;
            text += "\n";
            std::snprintf(word, sizeof word, "ActiveTrendsMouseDownVals[%d][1].", k);
            EM_setVarText(v, word, when);
            std::snprintf(word, sizeof word, "ActiveTrendsMouseDownVals[%d][2].", k);
            EM_setVarText(v, word, value);
        }
    }
    CO_store(name, text.c_str());
    VM_requestRedraw(1);
    return 1;
}

// Reports the click as handled for any trend view, even when EM_onPointerDown declined it.
int EM_pointerDown(OB_Object *ob, const OB_Point *pt) {
    if (!EM_viewOf(ob)) return 0;
    EM_onPointerDown(ob, pt);
    return 1;
}
