// DR_ primitives: styled lines and rectangles, arrows, polygons, polylines,
// arcs and translucent polygons, over the GW_ layer.
#include "graphics/primitives.h"

#include "foundation/strings.h"
#include "graphics/gdi.h"
#include "graphics/shapes.h"
#include "graphics/view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Tested by the entry points below, not by GW_drawPatternLine: there DR_patternOf would turn 8
// into one unbroken element and the line would be drawn solid.
constexpr int32_t kStyleNone = 8;

// Saturates rather than wraps, so a far-off coordinate stays on its own side of the target. The
// range is symmetric, which leaves out INT32_MIN.
int32_t i32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -0x7fffffff, 0x7fffffff)); }

struct Pt {
    int32_t x, y;
};

// Points of a polygon array with the offset added, consecutive repeats dropped.
std::vector<Pt> distinctPoints(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy) {
    // Only neighbours are compared: a last point equal to the first is kept, and
    // GW_drawPatternPolygon checks for it. Points (1,1) (1,1) (2,1) (1,1) give three entries.
    std::vector<Pt> pts;
    for (int32_t i = 0; i < n; ++i) {
        Pt p{xs[i] + dx, ys[i] + dy};
        if (pts.empty() || p.x != pts.back().x || p.y != pts.back().y) pts.push_back(p);
    }
    return pts;
}

// An empty word means that nothing is pending. DR_takeDirection clears the word alone; the code
// keeps its value until the next DR_setDirection.
struct DirectionState {
    char word[11];
    int32_t code;
};
DirectionState s_direction{};

} // namespace

// Lengths scale with the line width: style 3 at width 2 gives 12 drawn, 3 blank, 4 drawn, 3 blank,
// a cycle of 22. The default keeps at least 1 drawn and 1 blank, so walkers that step by length
// plus gap move forward even on a side of length 0.
DR_Pattern DR_patternOf(int32_t style, int32_t width, int64_t longSide) {
    const int64_t w = width;
    switch (style) {
    case 1: return {1, {6 * w, 0, 0}, {6 * w + 1, 0, 0}};
    case 2: return {1, {2 * w, 0, 0}, {2 * w + 1, 0, 0}};
    case 3: return {2, {6 * w, 2 * w, 0}, {w + 1, w + 1, 0}};
    case 4: return {3, {6 * w, 2 * w, 2 * w}, {w + 1, w + 1, w + 1}};
    default: return {1, {std::max<int64_t>(longSide, 1), 0, 0}, {1, 0, 0}};
    }
}

// ---- Mechanical primitives ---------------------------------------------------------

void DR_drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    GW_drawThickLine(x1, y1, x2, y2, colour, 1);
}

void DR_drawLineAlpha(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, uint8_t alpha,
                      int32_t width) {
    // Only partial alphas are blended; 255 takes the opaque path and 0 draws nothing. The final 0
    // differs from the 1 in DR_drawPolylineAlpha, where segments leave out their end points.
    if (alpha == 255) GW_drawThickLine(x1, y1, x2, y2, colour, width);
    else if (alpha != 0) GW_drawLineAlpha(x1, y1, x2, y2, colour, alpha, width, 0);
}

void DR_drawFrame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) { GW_drawFrame(x, y, w, h, colour, 1); }

void DR_fillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) { GW_fillRect(x, y, w, h, colour); }

void DR_fillRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t alpha) {
    if (alpha == 255) GW_fillRect(x, y, w, h, colour);
    else GW_fillRectAlpha(x, y, w, h, colour, alpha);
}

void DR_drawFrameAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t alpha, int32_t width) {
    if (width <= 0) return;
    if (alpha == 255) {
        GW_drawFrame(x, y, w, h, colour, width);
        return;
    }
    // The four bands of GW_drawFrame; they do not overlap, so no pixel is blended twice.
    GW_Box bands[4];
    GW_frameBands(x, y, w, h, width, bands);
    for (const GW_Box &b : bands)
        if (b.w > 0 && b.h > 0) DR_fillRectAlpha(i32(b.x), i32(b.y), i32(b.w), i32(b.h), colour, alpha);
}

void DR_drawRectStyledChecked(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t style,
                              int32_t width) {
    if (style == kStyleNone || w == 0 || h == 0 || width <= 0) return;
    DR_drawRectStyled(x, y, w, h, colour, style, width);
}

void DR_drawPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour,
                    int32_t width) {
    GW_drawPolygon(xs, ys, n, dx, dy, colour, width);
}

void DR_fillPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour) {
    GW_fillPolygon(xs, ys, n, dx, dy, colour);
}

void DR_fillPolygonAlpha(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour,
                         uint8_t alpha) {
    // Alpha 0 also goes to DR_scanFillPolygon, which returns at once for it.
    if (alpha == 255) GW_fillPolygon(xs, ys, n, dx, dy, colour);
    else DR_scanFillPolygon(xs, ys, n, dx, dy, colour, alpha);
}

void DR_drawPolylineStyled(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                           uint32_t colour, int32_t style, int32_t width, int32_t arrows) {
    // The style has to be stopped here, because GW_drawPatternPolyline does not test for
    // kStyleNone.
    if (style == kStyleNone || width <= 0) return;
    GW_drawPatternPolyline(xs, ys, n, dx, dy, colour, style, width, arrows);
}

void DR_drawPolygonStyled(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                          uint32_t colour, int32_t style, int32_t width) {
    if (style == kStyleNone || width <= 0) return;
    GW_drawPatternPolygon(xs, ys, n, dx, dy, colour, style, width);
}

void DR_drawArcStyled(int32_t x, int32_t y, uint32_t r, float start, float sweep, uint32_t colour, int32_t style,
                      int32_t width) {
    if (style == kStyleNone || width <= 0) return;
    GW_drawArc(x, y, r, start, sweep, colour, style, width);
}

// Updates the stored value in place, rounding down: 128 combined with 128 gives 16384 / 255 = 64.
// A stored 255 simply becomes alpha, and a null pointer is ignored.
void DR_mulAlpha(uint8_t *stored, uint8_t alpha) {
    if (!stored) return;
    *stored = *stored == 255 ? alpha : static_cast<uint8_t>(alpha * *stored / 255);
}

// The code depends on the first letter alone and is case-sensitive, so "up" is stored as a word
// but gets code 0. Null acts as an empty word and so cancels a pending one.
void DR_setDirection(const char *text) {
    STR_copy(s_direction.word, text ? text : "", static_cast<int>(sizeof(s_direction.word)));
    switch (text ? text[0] : '\0') {
    case 'U': s_direction.code = 1; break;
    case 'D': s_direction.code = 2; break;
    case 'L': s_direction.code = 3; break;
    case 'R': s_direction.code = 5; break;
    default: s_direction.code = 0; break;
    }
}

int DR_hasDirection() {
    return s_direction.word[0] != '\0';
}

// The word is cleared even when out is null or size is not positive, so such a call discards it.
// The copy must come before the clearing.
void DR_takeDirection(char *out, int size) {
    if (out && size > 0) STR_copy(out, s_direction.word, size);
    s_direction.word[0] = '\0';
}

// ---- Styled rectangle -----------------------------------------------------------------

void DR_drawRectStyled(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t style, int32_t width) {
    // Negative sizes pass this test and are left to GW_boxOf; only an empty side stops the
    // drawing.
    if (style == kStyleNone || w == 0 || h == 0 || width < 1) return;
    GW_Box b = GW_boxOf(x, y, w, h);
    if (style == 0) {
        GW_drawFrame(i32(b.x), i32(b.y), i32(b.w), i32(b.h), colour, width);
        return;
    }
    // Only the patterned path grows the box itself; the solid path above hands GW_drawFrame the
    // box as it was. The strips below then lie along the inside of the grown box.
    GW_growForPen(&b, width);
    // The longer side is used so that an unbroken style spans all four sides with one element. For
    // a 100 by 40 box that element is 100 long, and the walk cuts it to 40 on the vertical sides.
    const DR_Pattern p = DR_patternOf(style, width, std::max(b.w, b.h));
    // Opposite edges share one walk, so their dashes face each other. With style 2, width 2 and a
    // side of 12, elements start at 0 and 9, and the second is cut from 4 to 3.
    DR_walkPattern(p, b.x, b.x + b.w, [&](int64_t pos, int64_t len) {
        GW_fillRect(i32(pos), i32(b.y), i32(len), width, colour);
        GW_fillRect(i32(pos), i32(b.y + b.h - width), i32(len), width, colour);
    });
    DR_walkPattern(p, b.y, b.y + b.h, [&](int64_t pos, int64_t len) {
        GW_fillRect(i32(b.x), i32(pos), width, i32(len), colour);
        GW_fillRect(i32(b.x + b.w - width), i32(pos), width, i32(len), colour);
    });
    // Both walks start with an element, which covers the other three corners. Either walk may end
    // in a gap, so the bottom right corner is filled separately.
    GW_fillRect(i32(b.x + b.w - width), i32(b.y + b.h - width), width, width, colour);
}

// ---- Styled lines -----------------------------------------------------------------------

// A dot of the given width, as a thick line draws a single point.
static void drawDot(int32_t x, int32_t y, uint32_t colour, int32_t width) {
    GW_drawThickLine(x, y, x, y, colour, width);
}

void DR_drawLineStyled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t style,
                       int32_t width, int32_t arrows) {
    if (style == kStyleNone || width < 1) return;
    // A single point has no direction, so arrow flags are ignored here.
    if (x1 == x2 && y1 == y2) {
        drawDot(x1, y1, colour, width);
        return;
    }
    // A solid line with arrows still takes the pattern path, because that is where heads are drawn
    // and the shaft is shortened.
    if (style == 0 && arrows == 0) {
        GW_drawThickLine(x1, y1, x2, y2, colour, width);
        return;
    }
    GW_drawPatternLineOrdered(x1, y1, x2, y2, colour, style, width, arrows);
}

void GW_drawPatternLineOrdered(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t style,
                               int32_t width, int32_t arrows) {
    GW_drawPatternLine(x1, y1, x2, y2, colour, style, width, arrows, 1);
}

// The tip is at (px, py), and theta runs from the line's start to its end, so the wings go forward
// at the start and backward at the end. An end head with tip (100, 50), theta 0 and L 16 has its
// other corners at (84, 44) and (84, 55), after truncation.
static void arrowHead(int32_t px, int32_t py, double theta, double L, bool atStart, uint32_t colour) {
    constexpr double kWing = 0.34906584; // 20 degrees either side of the shaft
    int16_t xs[3], ys[3];
    xs[0] = static_cast<int16_t>(px);
    ys[0] = static_cast<int16_t>(py);
    if (atStart) {
        xs[1] = static_cast<int16_t>(static_cast<int32_t>(px + L * std::cos(theta - kWing)));
        ys[1] = static_cast<int16_t>(static_cast<int32_t>(py + L * std::sin(theta - kWing)));
        xs[2] = static_cast<int16_t>(static_cast<int32_t>(px + L * std::cos(theta + kWing)));
        ys[2] = static_cast<int16_t>(static_cast<int32_t>(py + L * std::sin(theta + kWing)));
    } else {
        xs[1] = static_cast<int16_t>(static_cast<int32_t>(px - L * std::cos(theta + kWing)));
        ys[1] = static_cast<int16_t>(static_cast<int32_t>(py - L * std::sin(theta + kWing)));
        xs[2] = static_cast<int16_t>(static_cast<int32_t>(px - L * std::cos(theta - kWing)));
        ys[2] = static_cast<int16_t>(static_cast<int32_t>(py - L * std::sin(theta - kWing)));
    }
    GW_fillPolygon(xs, ys, 3, 0, 0, colour);
    GW_drawPolygon(xs, ys, 3, 0, 0, colour, 1);
}

// Draws the heads first, then the shortened shaft. A patterned shaft is built from one-pixel
// lines, one for each unit of width, side by side along the minor axis and cut into the same
// dashes.
void GW_drawPatternLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t style,
                        int32_t width, int32_t arrows, int32_t ordered) {
    if (!GW_drawTarget()) return;
    if (ordered && x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Width 0 counts as 1 and a negative width draws nothing. The callers that require a width of
    // at least 1 never get this far with 0.
    if (width == 0) width = 1;
    if (width < 0) return;
    if (x1 == x2 && y1 == y2) {
        if (width > 1) DR_drawEllipseBordered(x1 - (width - 1) / 2, y1 - (width - 1) / 2, width, width, colour, colour, 0);
        else GW_setPixel(x1, y1, colour);
        return;
    }
    // Taken before the shaft is shortened, so both heads and both shifts share one direction.
    // Converting to double before subtracting avoids integer overflow between distant ends.
    double theta = std::atan2(static_cast<double>(y2) - y1, static_cast<double>(x2) - x1);
    if (arrows & 3) {
        // Head sides are four widths long but at least 16. The shaft stops three widths from the
        // tip, inside the head, so a thick line does not blunt the point: at width 4 the head is
        // about 15 deep and the shift is 12.
        const double L = 4.0 * std::max(width, 4);
        const double shift = 3.0 * width;
        if (arrows & 1) {
            arrowHead(x1, y1, theta, L, true, colour);
            x1 = static_cast<int32_t>(x1 + shift * std::cos(theta));
            y1 = static_cast<int32_t>(y1 + shift * std::sin(theta));
        }
        if (arrows & 2) {
            arrowHead(x2, y2, theta, L, false, colour);
            x2 = static_cast<int32_t>(x2 - shift * std::cos(theta));
            y2 = static_cast<int32_t>(y2 - shift * std::sin(theta));
        }
    }
    if (style == 0) {
        GW_drawThickLine(x1, y1, x2, y2, colour, width);
        return;
    }
    // The pen stays one pixel wide because the loop over off supplies the thickness.
    GW_selectPen(1, colour);
    const bool xMajor = std::abs(int64_t{x2} - x1) >= std::abs(int64_t{y2} - y1);
    // Order the ends along the major axis.
    int64_t ma = xMajor ? x1 : y1, mi = xMajor ? y1 : x1, mb = xMajor ? x2 : y2, mib = xMajor ? y2 : x2;
    // The walk runs upward from ma to mb. The minor coordinates must be swapped too, or the line
    // would slope the other way.
    if (mb < ma) {
        std::swap(ma, mb);
        std::swap(mi, mib);
    }
    const int64_t dMajor = mb - ma, dMinor = mib - mi;
    const DR_Pattern p = DR_patternOf(style, width, dMajor);
    // Gives exactly width offsets: -2 to 2 for width 5, and -1 to 2 for width 4, where the extra
    // line goes to the positive side.
    const int64_t from = width % 2 == 0 ? 1 - width / 2 : -(width / 2);
    // Only the part of the line near the target is walked.
    RS_State *t = GW_drawTarget();
    const int64_t extent = xMajor ? t->target->width : t->target->height;
    int64_t cycle = 0;
    for (int32_t k = 0; k < p.count; ++k) cycle += p.len[k] + p.gap[k];
    for (int64_t off = from; off <= width / 2; ++off) {
        int32_t k = 0;
        // Every offset restarts at the same place with element 0, which keeps the dashes square
        // across the width. Skipping only whole cycles preserves that phase: with a cycle of 5,
        // width 1 and ma at -1000, the walk starts at -5.
        int64_t pos = ma;
        // Whole cycles before the target are skipped, so a huge line costs only its visible part.
        if (pos < -width - cycle) pos += (-width - pos) / cycle * cycle;
        // The position must advance by the current element and its gap before k moves on. The
        // margin of width past the extent allows for thick lines near the edge.
        for (; pos < mb && pos <= extent + width; pos += p.len[k] + p.gap[k], k = (k + 1) % p.count) {
            int64_t end = std::min(pos + p.len[k], mb);
            // Computed afresh from the line's start, so rounding does not build up from dash to
            // dash. The product of two differences of 32-bit coordinates can exceed 64 bits, hence
            // the wider type. From (0,0) to (10,5), position 4 gives 4 * 5 / 10 = 2.
            auto minorAt = [&](int64_t q) {
                __int128 num = static_cast<__int128>(q - ma) * dMinor;
                return mi + (dMajor ? static_cast<int64_t>(num / dMajor) : 0) + off;
            };
            if (xMajor) GW_drawLine(i32(pos), i32(minorAt(pos)), i32(end), i32(minorAt(end)));
            else GW_drawLine(i32(minorAt(pos)), i32(pos), i32(minorAt(end)), i32(end));
        }
    }
}

void GW_drawPatternPolyline(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                            uint32_t colour, int32_t style, int32_t width, int32_t arrows) {
    if (!xs || !ys || n < 2) return;
    // Ordering is off here and in the loop below, so the ends stay as given and the start flag
    // belongs to the first point.
    if (n == 2) {
        GW_drawPatternLine(xs[0] + dx, ys[0] + dy, xs[1] + dx, ys[1] + dy, colour, style, width, arrows, 0);
        return;
    }
    if (style == 0 && (arrows & 3) == 0) {
        GW_drawPolyline(xs, ys, n, dx, dy, colour, width);
        return;
    }
    std::vector<Pt> pts = distinctPoints(xs, ys, n, dx, dy);
    // Fewer than two distinct points must give 0, since subtracting 1 from an empty size would
    // wrap.
    const size_t segs = pts.size() < 2 ? 0 : pts.size() - 1;
    for (size_t i = 0; i < segs; ++i) {
        int32_t a = 0;
        // Heads go only on the outer ends; a lone segment is both first and last and may get both.
        if (i == 0 && (arrows & 1)) a |= 1;
        if (i == segs - 1 && (arrows & 2)) a |= 2;
        GW_drawPatternLine(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, colour, style, width, a, 0);
    }
    // Close the corner where a horizontal segment meets a vertical one.
    if (width > 2) {
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
            const Pt &a = pts[i - 1], &j = pts[i], &b = pts[i + 1];
            bool hv = (a.y == j.y && j.x == b.x) || (a.x == j.x && j.y == b.y);
            // The square matches the offsets used for the lines: at width 4 and a joint at (10,
            // 10) it covers 9 to 12 each way, the same as offsets -1 to 2.
            if (hv) GW_fillRect(j.x - width / 2 + 1, j.y - width / 2 + 1, 2 * (width / 2), 2 * (width / 2), colour);
        }
    }
}

void GW_drawPatternPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                           uint32_t colour, int32_t style, int32_t width) {
    if (style == kStyleNone || width < 1 || !GW_drawTarget() || !xs || !ys || n < 2) return;
    if (style == 0) {
        GW_drawPolygon(xs, ys, n, dx, dy, colour, width);
        return;
    }
    std::vector<Pt> pts = distinctPoints(xs, ys, n, dx, dy);
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        GW_drawPatternLineOrdered(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, colour, style, width, 0);
    // Skipped when the array already repeats its first point. With just two distinct points the
    // edge is drawn twice, but both walks start from the same end, so the dashes coincide.
    if (pts.size() > 1 && (pts.back().x != pts.front().x || pts.back().y != pts.front().y))
        GW_drawPatternLineOrdered(pts.back().x, pts.back().y, pts.front().x, pts.front().y, colour, style, width, 0);
}

// ---- Arc ------------------------------------------------------------------------------------

void GW_drawArc(int32_t x, int32_t y, uint32_t r, float start, float sweep, uint32_t colour, int32_t style,
                int32_t width) {
    RS_State *t = GW_drawTarget();
    if (!t || r == 0 || sweep == 0) return;
    // The limit keeps the diameter passed to the ellipse within int32_t: twice 0x3fffffff is
    // 0x7ffffffe.
    const int32_t radius = static_cast<int32_t>(std::min<uint32_t>(r, 0x3fffffff));
    // Only a sweep of exactly 360 becomes an ellipse; -360 goes on as an arc.
    if (sweep == 360.0f) {
        DR_drawEllipseStyled(x - radius, y - radius, 2 * radius, 2 * radius, colour, style, width);
        return;
    }
    GW_selectPen(width, colour);
    if (style == 0) {
        while (GW_nextClipRect()) RS_angleArc(t, x, y, radius, start, sweep);
        return;
    }
    if (style != 1 && style != 2) return; // dash-dot arcs are not drawn
    const double kTurn = 6.283;
    // An arc length divided by the radius, turned into degrees. Style 1 draws four widths and
    // leaves four; style 2 draws a short dot every two widths, as nine steps of width / 4.5. Width
    // 2 at radius 100 gives dashes of about 4.58 degrees.
    double d = style == 1 ? (4.0 * width / radius) * 360.0 / kTurn : (width / (4.5 * radius)) * 360.0 / kTurn;
    // A width of 0 would make the step 0 and the loop below endless.
    if (d == 0) d = 0.1;
    const double total = std::fabs(static_cast<double>(sweep));
    d = std::min(d, total);
    const double dir = sweep < 0 ? -1.0 : 1.0;
    const double step = style == 1 ? 2 * d : 9 * d;
    // Progress is counted in positive degrees, and dir applies the sign only when drawing, so both
    // directions share one end test.
    for (double done = 0; done < total; done += step) {
        const double len = std::min(d, total - done); // the last dash ends at start + sweep
        const double a = start + dir * done;
        while (GW_nextClipRect()) RS_angleArc(t, x, y, radius, a, dir * len);
    }
}

// ---- Translucent polygon and polyline --------------------------------------------------------

void DR_scanFillPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour,
                        uint8_t alpha) {
    if (alpha == 0 || n < 2 || !xs || !ys) return;
    // The x bounds include the offset but the y bounds do not: rows are scanned in the polygon's
    // own coordinates, and dy is added when a run is drawn.
    int32_t minX = xs[0] + dx, maxX = minX, minY = ys[0], maxY = minY;
    for (int32_t i = 1; i < n; ++i) {
        minX = std::min(minX, xs[i] + dx);
        maxX = std::max(maxX, xs[i] + dx);
        minY = std::min<int32_t>(minY, ys[i]);
        maxY = std::max<int32_t>(maxY, ys[i]);
    }
    // Bounds the work for one row. The limit is even, so reaching it still leaves the crossings in
    // pairs.
    constexpr size_t kMaxCrossings = 256;
    std::vector<int64_t> cross;
    cross.reserve(kMaxCrossings);
    for (int32_t Y = minY; Y <= maxY; ++Y) {
        cross.clear();
        for (int32_t i = 0; i < n && cross.size() < kMaxCrossings; ++i) {
            const int32_t prev = i == 0 ? n - 1 : i - 1;
            const int32_t yi = ys[i], yp = ys[prev];
            // Half-open: one end above the row, the other on or below it.
            if (!((yi < Y && Y <= yp) || (yp < Y && Y <= yi))) continue;
            double x = xs[i] + static_cast<double>(xs[prev] - xs[i]) * (Y - yi) / (yp - yi);
            // Rounding before adding dx keeps the shape identical at every offset.
            cross.push_back(std::llround(x) + dx);
        }
        std::sort(cross.begin(), cross.end());
        if (cross.size() % 2 == 1) {
            for (size_t k = 0; k + 1 < cross.size(); ++k)
                if (cross[k] == cross[k + 1]) {
                    cross.erase(cross.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
        }
        // Sorted crossings taken two at a time fill by the even-odd rule, so areas where the
        // outline overlaps itself can stay empty.
        for (size_t k = 0; k + 1 < cross.size(); k += 2) {
            int64_t a = cross[k], b = cross[k + 1];
            // The crossings are sorted, so later pairs lie at least as far right and the row is
            // finished.
            if (a >= maxX) break;
            if (b < minX) continue;
            a = std::max<int64_t>(a, minX);
            b = std::min<int64_t>(b, maxX);
            // One run per pair, from the first crossing through the second.
            DR_drawLineAlpha(i32(a), Y + dy, i32(b), Y + dy, colour, alpha, 1);
        }
    }
}

void DR_drawPolylineAlpha(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                          uint32_t colour, uint8_t alpha, int32_t width, int32_t flags) {
    // For example, 0x82 means style 2 on a closed figure.
    const int32_t style = flags & 0x7f;
    const bool closed = (flags & 0x80) != 0;
    if (alpha == 0 || style == kStyleNone || width <= 0 || !xs || !ys) return;
    // Patterned lines above alpha 10 are drawn opaque. At 10 or below they go on to the blended
    // loop, which ignores the pattern.
    if (alpha == 255 || (style != 0 && alpha > 10)) {
        if (style == 0) {
            if (closed) GW_drawPolygon(xs, ys, n, dx, dy, colour, width);
            else GW_drawPolyline(xs, ys, n, dx, dy, colour, width);
        } else if (closed) {
            DR_drawPolygonStyled(xs, ys, n, dx, dy, colour, style, width);
        } else {
            DR_drawPolylineStyled(xs, ys, n, dx, dy, colour, style, width, 0);
        }
        return;
    }
    // Each joint is blended once: every segment leaves out its end point.
    for (int32_t i = 0; i + 1 < n; ++i) {
        int32_t ax = xs[i] + dx, ay = ys[i] + dy, bx = xs[i + 1] + dx, by = ys[i + 1] + dy;
        if (ax == bx && ay == by) continue;
        GW_drawLineAlpha(ax, ay, bx, by, colour, alpha, width, 1);
    }
    // With two points the closing edge would blend over the only segment again. Otherwise it
    // supplies the last point and leaves out the first, which the first segment has drawn.
    if (closed && n > 2) {
        int32_t ax = xs[n - 1] + dx, ay = ys[n - 1] + dy, bx = xs[0] + dx, by = ys[0] + dy;
        if (ax != bx || ay != by) GW_drawLineAlpha(ax, ay, bx, by, colour, alpha, width, 1);
    }
}
