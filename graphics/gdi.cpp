// The GW_ drawing layer over port/raster: cached tools, the clip list and the
// primitives that repeat once per clip rectangle.
#include "graphics/gdi.h"

#include "foundation/lists.h"
#include "graphics/fonts.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "graphics/view.h"
#include "port/raster/raster.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Cached tools: the pen lives in the draw target's state; the brush colour
// is only remembered (fills pass their colour directly).
struct Tools {
    uint32_t penColour = 0xffffffffu; // none
    int32_t penWidth = 0;
    uint32_t brushColour = 0xffffffffu;
};
Tools s_tools;

// Clip list: caller-owned; only read here.
LST_List *s_clipList = nullptr;
bool s_iterating = false;
LST_Iter s_clipIt = nullptr;

// Rectangles in 64 bits, cut to what a raster rectangle holds; anything cut
// off lies far outside every surface.
RS_Rect rectOf(int64_t l, int64_t t, int64_t r, int64_t b) {
    auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -0x7fffffff, 0x7fffffff)); };
    return RS_Rect{c(l), c(t), c(r), c(b)};
}

int32_t i32c(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -0x7fffffff, 0x7fffffff)); }

RS_Rect rectOf(const GW_Box &b) { return rectOf(b.x, b.y, b.x + b.w, b.y + b.h); }

// Runs f(target) once per clip rectangle.
template <class F> void eachClip(RS_State *t, F f) {
    while (GW_nextClipRect()) f(t);
}

// Keeps the target's pen and brush around a primitive that uses temporary ones.
struct SavedTools {
    RS_State *t;
    RS_Pen pen;
    RS_Brush brush;
    explicit SavedTools(RS_State *st) : t(st), pen(st->pen), brush(st->brush) {}
    ~SavedTools() {
        t->pen = pen;
        t->brush = brush;
    }
    SavedTools(const SavedTools &) = delete;
    SavedTools &operator=(const SavedTools &) = delete;
};

// A solid pen of width 1 and a solid brush, both of one colour, for filled shapes.
void useSolidTools(RS_State *t, uint32_t colour) {
    t->pen = RS_Pen{colour, 1, RS_CAPS_ROUND, 0};
    t->brush = RS_Brush{colour, 0};
}

} // namespace

// ---- Tools ---------------------------------------------------------------------

void GW_selectPen(int32_t width, uint32_t colour) {
    RS_State *t = GW_drawState();
    if (!t) return;
    if (s_tools.penColour == colour && s_tools.penWidth == width) return;
    s_tools.penColour = colour;
    s_tools.penWidth = width;
    t->pen = RS_Pen{colour, width, RS_CAPS_ROUND, 0};
}

void GW_selectBrush(uint32_t colour) { s_tools.brushColour = colour; }

void GW_resetTools() {
    RS_State *t = GW_drawState();
    if (t) t->pen = RS_Pen{0, 1, RS_CAPS_ROUND, 0};
    s_tools = Tools{};
    GW_releaseFont();
}

uint32_t GW_getTextColor() {
    RS_State *t = GW_drawState();
    return t ? t->textColour : 0;
}

// ---- Clip list -------------------------------------------------------------------

LST_List *GW_getClipList() { return s_clipList; }

LST_List *GW_setClipList(LST_List *list) {
    LST_List *old = s_clipList;
    s_clipList = list;
    return old;
}

bool GW_nextClipRect() {
    RS_State *t = GW_drawTarget();
    if (!s_clipList) {
        s_iterating = !s_iterating;
        return s_iterating;
    }
    if (!s_iterating) {
        s_iterating = true;
        LST_first(s_clipList, &s_clipIt);
    }
    while (LST_hasNext(&s_clipIt)) {
        const auto *r = static_cast<const GW_Rect16 *>(LST_next(&s_clipIt));
        if (!r) continue;
        // A clip rectangle includes its right and bottom edge.
        RS_Rect c = rectOf(r->x, r->y, int64_t{r->x} + r->w + 1, int64_t{r->y} + r->h + 1);
        if (t) RS_setClip(t, &c);
        return true;
    }
    if (t) RS_setClip(t, nullptr);
    s_iterating = false;
    return false;
}

const GW_Rect16 *GW_findClipRect(int32_t x, int32_t y) {
    LST_Iter it;
    LST_first(s_clipList, &it);
    while (LST_hasNext(&it)) {
        const auto *r = static_cast<const GW_Rect16 *>(LST_next(&it));
        if (r && x >= r->x && x <= r->x + r->w && y >= r->y && y <= r->y + r->h) return r;
    }
    return nullptr;
}

bool GW_isInClip(int32_t x, int32_t y) {
    if (!s_clipList) return true;
    LST_Iter it;
    LST_first(s_clipList, &it);
    while (LST_hasNext(&it)) {
        const auto *r = static_cast<const GW_Rect16 *>(LST_next(&it));
        if (r && x >= r->x && x <= r->x + r->w && y >= r->y && y <= r->y + r->h) return true;
    }
    return false;
}

int32_t GW_setClipRect(const GW_Rect16 *rect) {
    RS_State *t = GW_drawState();
    if (!t || !rect) return 0;
    RS_Rect c = rectOf(rect->x, rect->y, int64_t{rect->x} + rect->w, int64_t{rect->y} + rect->h);
    RS_setClip(t, &c);
    return 1;
}

void GW_resetClip() {
    if (RS_State *t = GW_drawState()) RS_setClip(t, nullptr);
}

// ---- Pixels and lines -------------------------------------------------------------

uint32_t GW_getPixel(int32_t x, int32_t y) {
    RS_State *t = GW_drawState();
    return t ? RS_getPixel(t, x, y) : 0;
}

void GW_setPixel(int32_t x, int32_t y, uint32_t colour) {
    RS_State *t = GW_drawTarget();
    if (!t) return;
    eachClip(t, [&](RS_State *s) { RS_setPixel(s, x, y, colour); });
}

void GW_blendPixel(int32_t x, int32_t y, uint32_t colour, uint8_t alpha) {
    RS_State *t = GW_drawTarget();
    if (!t || alpha == 0) return;
    uint32_t p = RS_getPixel(t, x, y);
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        uint32_t c = (colour >> sh) & 0xff, d = (p >> sh) & 0xff;
        out |= (((c * alpha + d * (255u - alpha)) >> 8) & 0xff) << sh;
    }
    eachClip(t, [&](RS_State *s) { RS_setPixel(s, x, y, out); });
}

void GW_drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    RS_State *t = GW_drawTarget();
    if (!t) return;
    eachClip(t, [&](RS_State *s) { RS_line(s, x1, y1, x2, y2); });
}

// The pixel patterns of a thick point of widths 2 to 6 (x, y, w, h relative to the point).
struct PatRect {
    int8_t x, y, w, h;
};
static const PatRect kPoint2[] = {{0, 0, 2, 2}};
static const PatRect kPoint3[] = {{-1, -1, 3, 3}};
static const PatRect kPoint4[] = {{-2, -1, 4, 2}, {-1, -2, 2, 1}, {-1, 1, 2, 1}};
static const PatRect kPoint5[] = {{-2, -1, 5, 3}, {-1, -2, 3, 1}, {-1, 2, 3, 1}};
static const PatRect kPoint6[] = {{-2, 0, 6, 2}, {-1, -1, 4, 1}, {0, -2, 2, 1}, {-1, 2, 4, 1}, {0, 3, 2, 1}};

template <class F> static void forPointPattern(int32_t width, F f) {
    auto run = [&](const PatRect *p, size_t n) {
        for (size_t i = 0; i < n; ++i) f(p[i]);
    };
    switch (width) {
    case 2: run(kPoint2, std::size(kPoint2)); break;
    case 3: run(kPoint3, std::size(kPoint3)); break;
    case 4: run(kPoint4, std::size(kPoint4)); break;
    case 5: run(kPoint5, std::size(kPoint5)); break;
    case 6: run(kPoint6, std::size(kPoint6)); break;
    default: break;
    }
}

void GW_drawThickLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t width) {
    RS_State *t = GW_drawTarget();
    if (!t || width <= 0) return;
    const int64_t hw = width / 2;
    if (y1 == y2 && x1 != x2) {
        GW_fillRect(std::min(x1, x2), static_cast<int32_t>(y1 - hw), std::abs(int64_t{x2} - x1) + 1, width,
                    colour);
        return;
    }
    if (x1 == x2 && y1 != y2) {
        GW_fillRect(static_cast<int32_t>(x1 - hw), std::min(y1, y2), width, std::abs(int64_t{y2} - y1) + 1,
                    colour);
        return;
    }
    if (x1 == x2 && y1 == y2) {
        if (width == 1) {
            GW_setPixel(x1, y1, colour);
        } else if (width <= 6) {
            forPointPattern(width, [&](const PatRect &p) { GW_fillRect(x1 + p.x, y1 + p.y, p.w, p.h, colour); });
        } else {
            DR_drawEllipseBordered(x1 - (width - 1) / 2, y1 - (width - 1) / 2, width, width, colour, colour, 0);
        }
        return;
    }
    // A geometric pen with flat caps; width 1 keeps both end points.
    SavedTools saved(t);
    t->pen = RS_Pen{colour, width, RS_CAPS_FLAT, 0};
    eachClip(t, [&](RS_State *s) {
        RS_line(s, x1, y1, x2, y2);
        if (width == 1) RS_setPixel(s, x2, y2, colour);
    });
}

void GW_drawLineAlpha(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, uint8_t alpha, int32_t width,
                      int32_t excludeEnd) {
    RS_State *t = GW_drawTarget();
    if (!t || width == 0 || alpha == 0) return;
    if (width < 0) return;
    const int32_t h = width == 1 ? 0 : width / 2;
    if (x1 == x2 && y1 == y2) {
        if (width == 1) {
            GW_fillRectAlpha(x1, y1, 1, 1, colour, alpha);
        } else if (width <= 6) {
            forPointPattern(width,
                            [&](const PatRect &p) { GW_fillRectAlpha(x1 + p.x, y1 + p.y, p.w, p.h, colour, alpha); });
        } else {
            DR_fillEllipseAlpha(x1 - (width - 1) / 2, y1 - (width - 1) / 2, width, width, colour, alpha);
        }
        return;
    }
    // exclude_end leaves out the pixel at (x2, y2), whichever way the line
    // runs, so that the segments of a polyline blend each joint exactly once.
    if (y1 == y2) {
        int64_t len = std::abs(int64_t{x2} - x1) + (excludeEnd ? 0 : 1);
        int64_t from = excludeEnd && x2 < x1 ? int64_t{x2} + 1 : std::min(x1, x2);
        GW_fillRectAlpha(i32c(from), y1 - h, static_cast<int32_t>(std::min<int64_t>(len, 0x7fffffff)), width,
                         colour, alpha);
        return;
    }
    if (x1 == x2) {
        int64_t len = std::abs(int64_t{y2} - y1) + (excludeEnd ? 0 : 1);
        int64_t from = excludeEnd && y2 < y1 ? int64_t{y2} + 1 : std::min(y1, y2);
        GW_fillRectAlpha(x1 - h, i32c(from), width, static_cast<int32_t>(std::min<int64_t>(len, 0x7fffffff)),
                         colour, alpha);
        return;
    }
    // Stepped along the major axis (equal axes count as y-major), from the end
    // with the smaller major coordinate; the minor step rounds half away from zero.
    const bool xMajor = std::abs(int64_t{x2} - x1) > std::abs(int64_t{y2} - y1);
    int64_t ma = xMajor ? x1 : y1, mi = xMajor ? y1 : x1, mb = xMajor ? x2 : y2, mib = xMajor ? y2 : x2;
    bool swapped = false;
    if (mb < ma) {
        std::swap(ma, mb);
        std::swap(mi, mib);
        swapped = true;
    }
    const int64_t D = mb - ma + 1, delta = mib - mi;
    // The left-out step is the one at (x2, y2): the last, or the first when the ends were swapped.
    const int64_t first = excludeEnd && swapped ? 1 : 0, steps = excludeEnd && !swapped ? D - 1 : D;
    // Only the steps that can touch the target are walked.
    const int64_t extent = xMajor ? t->target->width : t->target->height;
    int64_t i0 = std::max<int64_t>(first, -ma - width), i1 = std::min<int64_t>(steps, extent - ma + width);
    for (int64_t i = i0; i < i1; ++i) {
        int64_t p = i * delta;
        int64_t q = p > 0 ? (p + (D + 1) / 2) / D : (p - (D + 1) / 2) / D;
        int64_t minor = mi - h + q, major = ma + i;
        if (xMajor) {
            GW_fillRectAlpha(static_cast<int32_t>(major), static_cast<int32_t>(minor), 1, width, colour, alpha);
        } else {
            GW_fillRectAlpha(static_cast<int32_t>(minor), static_cast<int32_t>(major), width, 1, colour, alpha);
        }
    }
}

// ---- Rectangles -------------------------------------------------------------------

void GW_fillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    RS_State *t = GW_drawTarget();
    if (!t) return;
    GW_selectBrush(colour);
    const RS_Rect r = rectOf(GW_boxOf(x, y, w, h));
    eachClip(t, [&](RS_State *s) { RS_fillRect(s, r, colour); });
}

void GW_alphaBlendRect(uint32_t packedPos, uint32_t packedSize, uint32_t colour, uint8_t alpha) {
    RS_State *t = GW_drawTarget();
    if (!t || alpha == 0) return;
    // Each half is a signed 16-bit value, so rectangles left of or above the view unpack correctly.
    const int64_t x = static_cast<int16_t>(packedPos & 0xffff), y = static_cast<int16_t>(packedPos >> 16);
    const int64_t w = static_cast<int16_t>(packedSize & 0xffff), h = static_cast<int16_t>(packedSize >> 16);
    if (w <= 0 || h <= 0) return;
    if (!s_clipList) {
        RS_blendRect(t, rectOf(x, y, x + w, y + h), colour, alpha);
        return;
    }
    // Every pixel that any clip rectangle covers is blended once, however the rectangles overlap:
    // the rectangle is cut into bands between the clip rectangles' top and bottom edges, and in
    // each band the clip rectangles' columns are merged into runs.
    const int64_t bottom = y + h, right = x + w;
    std::vector<RS_Rect> clips; // each clip rectangle cut to the blended one, edges excluded
    std::vector<int64_t> cuts{y, bottom};
    LST_Iter it;
    LST_first(s_clipList, &it);
    while (LST_hasNext(&it)) {
        const auto *r = static_cast<const GW_Rect16 *>(LST_next(&it));
        if (!r) continue;
        // A clip rectangle includes its right and bottom edge.
        const int64_t cl = std::max<int64_t>(r->x, x), ct = std::max<int64_t>(r->y, y);
        const int64_t cr = std::min<int64_t>(int64_t{r->x} + r->w + 1, right);
        const int64_t cb = std::min<int64_t>(int64_t{r->y} + r->h + 1, bottom);
        if (cl >= cr || ct >= cb) continue;
        clips.push_back(rectOf(cl, ct, cr, cb));
        cuts.push_back(ct);
        cuts.push_back(cb);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    RS_setClip(t, nullptr);
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int64_t top = cuts[i], end = cuts[i + 1];
        runs.clear();
        for (const RS_Rect &c : clips)
            if (c.top <= top && c.bottom >= end) runs.emplace_back(c.left, c.right);
        std::sort(runs.begin(), runs.end());
        for (size_t k = 0; k < runs.size();) {
            int32_t from = runs[k].first, to = runs[k].second;
            for (++k; k < runs.size() && runs[k].first <= to; ++k) to = std::max(to, runs[k].second);
            RS_blendRect(t, rectOf(from, top, to, end), colour, alpha);
        }
    }
}

void GW_fillRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t alpha) {
    RS_State *t = GW_drawTarget();
    if (!t || w == 0 || h == 0 || alpha == 0) return;
    const GW_Box box = GW_boxOf(x, y, w, h);
    if (alpha == 255) {
        DR_fillRect(static_cast<int32_t>(box.x), static_cast<int32_t>(box.y), static_cast<int32_t>(box.w),
                    static_cast<int32_t>(box.h), colour);
        return;
    }
    // Cut to the draw target first, so that the packed 16-bit halves always hold the rectangle.
    int64_t l = std::max<int64_t>(box.x, 0), tp = std::max<int64_t>(box.y, 0);
    int64_t r = std::min<int64_t>(box.x + box.w, t->target->width);
    int64_t b = std::min<int64_t>(box.y + box.h, t->target->height);
    if (l >= r || tp >= b) return;
    GW_alphaBlendRect(GW_packXY(static_cast<int32_t>(l), static_cast<int32_t>(tp)),
                      GW_packXY(static_cast<int32_t>(r - l), static_cast<int32_t>(b - tp)), colour, alpha);
}

void GW_drawFrame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t width) {
    if (width <= 0) return;
    GW_Box bands[4];
    GW_frameBands(x, y, w, h, width, bands);
    for (const GW_Box &f : bands) {
        if (f.w <= 0 || f.h <= 0) continue;
        GW_fillRect(static_cast<int32_t>(f.x), static_cast<int32_t>(f.y), static_cast<int32_t>(f.w),
                    static_cast<int32_t>(f.h), colour);
    }
}

void GW_fillRectCurrent(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner) {
    RS_State *t = GW_drawTarget();
    if (!t) return;
    SavedTools saved(t);
    useSolidTools(t, t->textColour);
    const RS_Rect r = rectOf(GW_boxOf(x, y, w, h));
    eachClip(t, [&](RS_State *s) { RS_roundRect(s, r, corner, corner); });
}

void GW_drawRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour, int32_t width) {
    RS_State *t = GW_drawTarget();
    if (!t) return;
    GW_selectPen(width, colour);
    RS_Brush brush = t->brush;
    t->brush.hollow = 1;
    const RS_Rect r = rectOf(GW_boxOf(x, y, w, h));
    eachClip(t, [&](RS_State *s) { RS_roundRect(s, r, corner, corner); });
    t->brush = brush;
}

// ---- Ellipses and polygons -----------------------------------------------------------

void GW_fillEllipse(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    RS_State *t = GW_drawTarget();
    if (!t) return;
    SavedTools saved(t);
    useSolidTools(t, colour);
    const RS_Rect r = rectOf(GW_boxOf(x, y, w, h));
    eachClip(t, [&](RS_State *s) { RS_ellipse(s, r); });
}

void GW_drawEllipse(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t penStyle, int32_t width) {
    RS_State *t = GW_drawTarget();
    if (!t) return;
    SavedTools saved(t);
    const int32_t kNullPen = 5; // the one pen style besides solid that draws differently: nothing
    t->pen = RS_Pen{colour, width, RS_CAPS_ROUND, static_cast<uint8_t>(penStyle == kNullPen)};
    t->brush.hollow = 1;
    const RS_Rect r = rectOf(GW_boxOf(x, y, w, h));
    eachClip(t, [&](RS_State *s) { RS_ellipse(s, r); });
}

static std::vector<RS_Point> polyPoints(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                                        bool closed) {
    std::vector<RS_Point> pts;
    pts.reserve(static_cast<size_t>(n) + 1);
    const int32_t ox = static_cast<int16_t>(dx), oy = static_cast<int16_t>(dy); // offsets are 16-bit
    for (int32_t i = 0; i < n; ++i) pts.push_back({xs[i] + ox, ys[i] + oy});
    if (closed) pts.push_back(pts.front());
    return pts;
}

void GW_drawPolyPen(int32_t closed, const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy,
                    uint32_t colour, int32_t width) {
    RS_State *t = GW_drawTarget();
    if (!t || !xs || !ys || n < 2) return;
    std::vector<RS_Point> pts = polyPoints(xs, ys, n, dx, dy, closed != 0);
    SavedTools saved(t);
    // Open polylines end flat; closed figures keep round caps and joins.
    t->pen = RS_Pen{colour, std::max(width, 1), closed ? RS_CAPS_ROUND : RS_CAPS_FLAT, 0};
    eachClip(t, [&](RS_State *s) { RS_polyline(s, pts.data(), static_cast<int32_t>(pts.size())); });
}

void GW_drawPolyline(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour,
                     int32_t width) {
    GW_drawPolyPen(0, xs, ys, n, dx, dy, colour, width);
}

void GW_drawPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour,
                    int32_t width) {
    GW_drawPolyPen(1, xs, ys, n, dx, dy, colour, width);
}

void GW_fillPolygon(const int16_t *xs, const int16_t *ys, int32_t n, int32_t dx, int32_t dy, uint32_t colour) {
    RS_State *t = GW_drawTarget();
    if (!t || !xs || !ys || n < 1) return;
    GW_selectPen(1, colour);
    std::vector<RS_Point> pts = polyPoints(xs, ys, n, dx, dy, false);
    RS_Brush brush = t->brush;
    t->brush = RS_Brush{colour, 0};
    eachClip(t, [&](RS_State *s) { RS_polygon(s, pts.data(), static_cast<int32_t>(pts.size())); });
    t->brush = brush;
}
