// Pen and brush shapes: lines, polylines, polygons, ellipses, rounded
// rectangles and arcs.
//
// Pixel model: integer coordinates name pixels; area shapes (polygons, wide
// pen strokes) are sampled at pixel centres, so a polygon through (0,0),
// (10,0), (10,10), (0,10) fills exactly 10 x 10 pixels like a rectangle fill.
#include "port/raster/raster.h"
#include "port/raster/raster_internal.h"

#include <cmath>
#include <vector>

using namespace rs_detail;

namespace {

struct PtD {
    double x, y;
};

struct Crossing {
    double x;
    int dir;
};

int64_t floorDiv128(__int128 a, __int128 b) {
    __int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return static_cast<int64_t>(q);
}

int32_t toI32(double v) { return static_cast<int32_t>(std::clamp(std::lround(v), -2147483647L, 2147483647L)); }

// Fills a polygon given in continuous coordinates: pixel (x, y) is painted
// when its centre (x + 0.5, y + 0.5) lies inside (left and top edges in,
// right and bottom out). evenOdd selects the alternate rule, else non-zero.
void fillPoly(const RS_State *st, const PtD *p, int n, uint32_t px, bool evenOdd) {
    Bounds b = bounds(st);
    if (n < 3 || b.empty()) return;
    double minY = p[0].y, maxY = p[0].y;
    for (int i = 1; i < n; ++i) {
        minY = std::min(minY, p[i].y);
        maxY = std::max(maxY, p[i].y);
    }
    if (!std::isfinite(minY) || !std::isfinite(maxY)) return;
    int64_t y0 = std::max<int64_t>(b.top, static_cast<int64_t>(std::ceil(std::max(minY, -1e15) - 0.5)));
    int64_t y1 = std::min<int64_t>(b.bottom, static_cast<int64_t>(std::ceil(std::min(maxY, 1e15) - 0.5)));
    std::vector<Crossing> xs;
    xs.reserve(16);
    for (int64_t y = y0; y < y1; ++y) {
        double sy = static_cast<double>(y) + 0.5;
        xs.clear();
        for (int i = 0; i < n; ++i) {
            const PtD &a = p[i], &c = p[(i + 1) % n];
            if (a.y == c.y) continue;
            bool down = a.y < c.y;
            double lo = down ? a.y : c.y, hi = down ? c.y : a.y;
            if (sy < lo || sy >= hi) continue;
            double x = a.x + (sy - a.y) * (c.x - a.x) / (c.y - a.y);
            xs.push_back({x, down ? 1 : -1});
        }
        if (xs.size() < 2) continue;
        std::sort(xs.begin(), xs.end(), [](const Crossing &l, const Crossing &r) { return l.x < r.x; });
        int wind = 0;
        for (size_t k = 0; k + 1 < xs.size(); ++k) {
            wind = evenOdd ? (wind ^ 1) : wind + xs[k].dir;
            if (wind == 0) continue;
            double xa = std::max(xs[k].x, -1e15), xb = std::min(xs[k + 1].x, 1e15);
            int64_t l = static_cast<int64_t>(std::ceil(xa - 0.5));
            int64_t r = static_cast<int64_t>(std::ceil(xb - 0.5)) - 1;
            span(st, b, y, l, r, px, false);
        }
    }
}

// Disk of the given radius around a point in continuous coordinates.
void fillDisk(const RS_State *st, double cx, double cy, double radius, uint32_t px) {
    Bounds b = bounds(st);
    if (radius <= 0 || b.empty()) return;
    int64_t y0 = std::max<int64_t>(b.top, static_cast<int64_t>(std::ceil(cy - radius - 0.5)));
    int64_t y1 = std::min<int64_t>(b.bottom, static_cast<int64_t>(std::ceil(cy + radius - 0.5)));
    for (int64_t y = y0; y < y1; ++y) {
        double dy = static_cast<double>(y) + 0.5 - cy;
        double t = radius * radius - dy * dy;
        if (t <= 0) continue;
        double half = std::sqrt(t);
        int64_t l = static_cast<int64_t>(std::ceil(cx - half - 0.5));
        int64_t r = static_cast<int64_t>(std::ceil(cx + half - 0.5)) - 1;
        span(st, b, y, l, r, px, false);
    }
}

// Thin line: the pixels of a Bresenham walk along the major axis, the end
// point left out. Only the steps that fall inside the writable bounds are
// walked, so a line of any length costs at most the surface's extent.
void thinLine(const RS_State *st, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t px, bool invert) {
    Bounds b = bounds(st);
    if (b.empty()) return;
    int64_t dx = x2 - x1, dy = y2 - y1;
    bool xMajor = std::llabs(dx) >= std::llabs(dy) && dx != 0;
    int64_t D = xMajor ? std::llabs(dx) : std::llabs(dy);
    if (D == 0) return;
    int64_t sMajor = (xMajor ? dx : dy) > 0 ? 1 : -1;
    int64_t dMinor = xMajor ? dy : dx;
    int64_t start = xMajor ? x1 : y1, minor0 = xMajor ? y1 : x1;
    int64_t lo = xMajor ? b.left : b.top, hi = (xMajor ? b.right : b.bottom) - 1;
    // Steps i in [0, D) whose major coordinate start + sMajor * i lies in [lo, hi].
    int64_t i0, i1;
    if (sMajor > 0) {
        i0 = std::max<int64_t>(0, lo - start);
        i1 = std::min<int64_t>(D - 1, hi - start);
    } else {
        i0 = std::max<int64_t>(0, start - hi);
        i1 = std::min<int64_t>(D - 1, start - lo);
    }
    for (int64_t i = i0; i <= i1; ++i) {
        int64_t major = start + sMajor * i;
        // Nearest, halves rounded up; 128-bit so that no 32-bit coordinate pair overflows.
        int64_t minor = minor0 + floorDiv128(static_cast<__int128>(2 * i) * dMinor + D, 2 * static_cast<__int128>(D));
        int64_t x = xMajor ? major : minor, y = xMajor ? minor : major;
        if (x < b.left || x >= b.right || y < b.top || y >= b.bottom) continue;
        uint32_t *p = row(st, y) + x;
        *p = invert ? (*p ^ 0x00ffffffu) : px;
    }
}

// Wide segment of a geometric pen, centred on the pixel centres of its ends.
void wideSegment(const RS_State *st, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t width, bool roundCaps,
                 uint32_t px) {
    double ax = static_cast<double>(x1) + 0.5, ay = static_cast<double>(y1) + 0.5;
    double bx = static_cast<double>(x2) + 0.5, by = static_cast<double>(y2) + 0.5;
    double hw = width / 2.0;
    double len = std::hypot(bx - ax, by - ay);
    if (len > 0) {
        double nx = -(by - ay) / len * hw, ny = (bx - ax) / len * hw;
        PtD q[4] = {{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}};
        fillPoly(st, q, 4, px, false);
    }
    if (roundCaps) {
        fillDisk(st, ax, ay, hw, px);
        if (len > 0) fillDisk(st, bx, by, hw, px);
    }
}

// Pen outline through points; closed repeats the first point at the end.
void penPath(const RS_State *st, const RS_Point *pts, int32_t n, bool closed) {
    if (!st || st->pen.none || n < 2) return;
    uint32_t px = RS_toPixel(st->pen.colour);
    int32_t count = closed ? n + 1 : n;
    auto at = [&](int32_t i) -> const RS_Point & { return pts[i % n]; };
    if (st->pen.width <= 1) {
        for (int32_t i = 0; i + 1 < count; ++i)
            thinLine(st, at(i).x, at(i).y, at(i + 1).x, at(i + 1).y, px, st->invert != 0);
        return;
    }
    const bool roundCaps = st->pen.caps == RS_CAPS_ROUND;
    for (int32_t i = 0; i + 1 < count; ++i)
        wideSegment(st, at(i).x, at(i).y, at(i + 1).x, at(i + 1).y, st->pen.width, false, px);
    // Round joins between segments; caps at the two ends of an open path.
    double hw = st->pen.width / 2.0;
    for (int32_t i = 0; i < count; ++i) {
        bool end = !closed && (i == 0 || i == count - 1);
        if (end && !roundCaps) continue;
        fillDisk(st, at(i).x + 0.5, at(i).y + 0.5, hw, px);
    }
}

// ---- Ellipse and rounded-rectangle rows --------------------------------------

// Span of row yy (0 .. h-1) of the ellipse inscribed in a w x h box, as pixel
// columns l..r relative to the box. Pixel centres inside the ellipse are
// taken; the middle row(s) always reach both sides and the top and bottom
// rows always hold the middle pixel(s), so the shape fills its box exactly
// and is symmetric about both axes.
void ellipseRow(int64_t w, int64_t h, int64_t yy, int64_t &l, int64_t &r) {
    if ((h % 2 == 0 && (yy == h / 2 - 1 || yy == h / 2)) || (h % 2 == 1 && yy == h / 2)) {
        l = 0;
        r = w - 1;
        return;
    }
    double a = w / 2.0, b = h / 2.0;
    double dy = static_cast<double>(yy) + 0.5 - b;
    double t = 1.0 - (dy * dy) / (b * b);
    double X = t > 0 ? a * std::sqrt(t) : 0.0;
    l = static_cast<int64_t>(std::ceil(a - X - 0.5 - 1e-9));
    r = static_cast<int64_t>(std::floor(a + X - 0.5 + 1e-9));
    if (l > r) {
        l = (w - 1) / 2;
        r = w / 2;
    }
}

struct Shape {
    int64_t x, y, w, h;  // box, w and h > 0
    int64_t cw, ch;      // corner ellipse of a rounded rectangle; 0 for an ellipse
    bool ellipse;
};

Shape makeShape(int64_t l, int64_t t, int64_t r, int64_t b, bool ellipse, int64_t cw, int64_t ch) {
    Shape s{l, t, r - l, b - t, 0, 0, ellipse};
    if (!ellipse) {
        s.cw = std::clamp<int64_t>(cw, 0, s.w);
        s.ch = std::clamp<int64_t>(ch, 0, s.h);
        if (s.cw < 2 || s.ch < 2) s.cw = s.ch = 0;
    }
    return s;
}

// Absolute span of row y of a shape; false when the row is outside it.
bool shapeRow(const Shape &s, int64_t y, int64_t &l, int64_t &r) {
    if (s.w <= 0 || s.h <= 0 || y < s.y || y >= s.y + s.h) return false;
    int64_t yy = y - s.y;
    if (s.ellipse) {
        ellipseRow(s.w, s.h, yy, l, r);
    } else if (s.cw == 0) {
        l = 0;
        r = s.w - 1;
    } else {
        int64_t e = -1;
        if (yy < s.ch / 2) e = yy;
        else if (yy >= s.h - (s.ch - s.ch / 2)) e = yy - (s.h - s.ch);
        l = 0;
        r = s.w - 1;
        if (e >= 0) {
            int64_t el, er;
            ellipseRow(s.cw, s.ch, e, el, er);
            l = el;
            r = s.w - 1 - (s.cw - 1 - er);
        }
    }
    l += s.x;
    r += s.x;
    return l <= r;
}

void fillShape(const RS_State *st, const Shape &s, uint32_t px) {
    Bounds b = bounds(st);
    int64_t y0 = std::max(b.top, s.y), y1 = std::min(b.bottom, s.y + s.h);
    for (int64_t y = y0; y < y1; ++y) {
        int64_t l, r;
        if (shapeRow(s, y, l, r)) span(st, b, y, l, r, px, false);
    }
}

// One-pixel outline: the pixels of the shape with a 4-neighbour outside it.
void outlineShape(const RS_State *st, const Shape &s, uint32_t px, bool invert) {
    Bounds b = bounds(st);
    int64_t y0 = std::max(b.top, s.y), y1 = std::min(b.bottom, s.y + s.h);
    for (int64_t y = y0; y < y1; ++y) {
        int64_t l, r, ul, ur, dl, dr;
        if (!shapeRow(s, y, l, r)) continue;
        bool up = shapeRow(s, y - 1, ul, ur), down = shapeRow(s, y + 1, dl, dr);
        if (!up || !down) {
            span(st, b, y, l, r, px, invert);
            continue;
        }
        int64_t il = std::max({l + 1, ul, dl}), ir = std::min({r - 1, ur, dr});
        if (il > ir) {
            span(st, b, y, l, r, px, invert);
            continue;
        }
        span(st, b, y, l, il - 1, px, invert);
        span(st, b, y, ir + 1, r, px, invert);
    }
}

// The pixels of outer that are not in inner (inner may be empty).
void ringShape(const RS_State *st, const Shape &outer, const Shape &inner, uint32_t px) {
    Bounds b = bounds(st);
    int64_t y0 = std::max(b.top, outer.y), y1 = std::min(b.bottom, outer.y + outer.h);
    for (int64_t y = y0; y < y1; ++y) {
        int64_t l, r, il, ir;
        if (!shapeRow(outer, y, l, r)) continue;
        if (!shapeRow(inner, y, il, ir) || il > r || ir < l) {
            span(st, b, y, l, r, px, false);
            continue;
        }
        span(st, b, y, l, il - 1, px, false);
        span(st, b, y, ir + 1, r, px, false);
    }
}

// Brush fill and pen outline of an ellipse or rounded rectangle.
void drawShape(RS_State *st, RS_Rect box, bool ellipse, int64_t cw, int64_t ch) {
    if (!st) return;
    int64_t l = std::min(box.left, box.right), r = std::max(box.left, box.right);
    int64_t t = std::min(box.top, box.bottom), bt = std::max(box.top, box.bottom);
    if (r - l < 1 || bt - t < 1) return;
    Shape s = makeShape(l, t, r, bt, ellipse, cw, ch);
    if (!st->brush.hollow) fillShape(st, s, RS_toPixel(st->brush.colour));
    if (st->pen.none) return;
    uint32_t px = RS_toPixel(st->pen.colour);
    int32_t w = st->pen.width;
    if (w <= 1) {
        outlineShape(st, s, px, st->invert != 0);
        return;
    }
    // A wide pen is centred on the outline: it reaches (w - 1) / 2 outside the box.
    int64_t g = (w - 1) / 2;
    Shape outer = makeShape(l - g, t - g, r + g, bt + g, ellipse, cw + 2 * g, ch + 2 * g);
    Shape inner = makeShape(l - g + w, t - g + w, r + g - w, bt + g - w, ellipse, cw + 2 * g - 2 * w,
                            ch + 2 * g - 2 * w);
    ringShape(st, outer, inner, px);
}

} // namespace

void RS_line(RS_State *st, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    RS_Point p[2] = {{x1, y1}, {x2, y2}};
    penPath(st, p, 2, false);
}

void RS_polyline(RS_State *st, const RS_Point *pts, int32_t n) {
    if (!pts) return;
    penPath(st, pts, n, false);
}

void RS_polygon(RS_State *st, const RS_Point *pts, int32_t n) {
    if (!st || !pts || n < 2) return;
    if (!st->brush.hollow && n >= 3) {
        std::vector<PtD> p(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) p[i] = {static_cast<double>(pts[i].x), static_cast<double>(pts[i].y)};
        fillPoly(st, p.data(), n, RS_toPixel(st->brush.colour), true);
    }
    penPath(st, pts, n, true);
}

void RS_ellipse(RS_State *st, RS_Rect box) { drawShape(st, box, true, 0, 0); }

void RS_roundRect(RS_State *st, RS_Rect box, int32_t cornerW, int32_t cornerH) {
    drawShape(st, box, false, cornerW, cornerH);
}

int RS_roundRectRow(RS_Rect box, int32_t cornerW, int32_t cornerH, int32_t y, int32_t *left, int32_t *right) {
    int64_t l = std::min(box.left, box.right), r = std::max(box.left, box.right);
    int64_t t = std::min(box.top, box.bottom), bt = std::max(box.top, box.bottom);
    if (r - l < 1 || bt - t < 1 || !left || !right) return 0;
    const Shape s = makeShape(l, t, r, bt, false, cornerW, cornerH);
    int64_t sl, sr;
    if (!shapeRow(s, y, sl, sr)) return 0;
    *left = static_cast<int32_t>(sl);
    *right = static_cast<int32_t>(sr);
    return 1;
}

void RS_angleArc(RS_State *st, int32_t cx, int32_t cy, int32_t r, double startDeg, double sweepDeg) {
    if (!st || r <= 0 || sweepDeg == 0 || !std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
    if (sweepDeg > 360) sweepDeg = 360;
    if (sweepDeg < -360) sweepDeg = -360;
    const double rad = M_PI / 180.0;
    // About two pixels of arc per segment.
    double arcLen = std::fabs(sweepDeg) * rad * r;
    int32_t steps = static_cast<int32_t>(std::clamp(std::ceil(arcLen / 2.0), 2.0, 4096.0));
    std::vector<RS_Point> pts;
    pts.reserve(static_cast<size_t>(steps) + 1);
    for (int32_t i = 0; i <= steps; ++i) {
        double a = (startDeg + sweepDeg * i / steps) * rad;
        RS_Point p{toI32(cx + r * std::cos(a)), toI32(cy - r * std::sin(a))};
        if (pts.empty() || p.x != pts.back().x || p.y != pts.back().y) pts.push_back(p);
    }
    penPath(st, pts.data(), static_cast<int32_t>(pts.size()), false);
}
