// Canvas stroker: a line is the area a convex pen sweeps along the path (the Minkowski
// sum), closed with the path's cap at both ends; corners come out rounded by the pen's
// own vertices. The convex hull turns any pen path into that convex polygon.
#include "graphics/canvas.h"

#include <algorithm>
#include <vector>

#include "foundation/heaps.h"

namespace {

struct HullRecord {
    CANVAS_Point point;
    int32_t vx, vy; // vector from the pivot
    uint8_t removed;
};

int64_t crossOf(const HullRecord &a, const HullRecord &b) { return int64_t(a.vy) * b.vx - int64_t(a.vx) * b.vy; }
int64_t lengthOf(const HullRecord &a) { return int64_t(a.vx) * a.vx + int64_t(a.vy) * a.vy; }

// Turn at b on the way d -> b -> c; negative is a strict turn the hull keeps.
int64_t turn(const HullRecord &d, const HullRecord &b, const HullRecord &c) {
    return int64_t(b.vy - d.vy) * (c.vx - b.vx) - int64_t(b.vx - d.vx) * (c.vy - b.vy);
}

} // namespace

CANVAS_Path *CANVAS_convexHull(const CANVAS_Path *path) {
    CANVAS_Path *hull = CANVAS_newPath();
    if (!hull || !path || path->pointCount == 0) return hull;
    const int32_t n = path->pointCount;
    auto *rec = static_cast<HullRecord *>(MU_utilCallocN(size_t(n), sizeof(HullRecord)));
    if (!rec) return nullptr;
    int32_t pivot = 0; // smallest y, among equals the smallest x
    for (int32_t i = 1; i < n; ++i) {
        const CANVAS_Point &p = path->points[i], &q = path->points[pivot];
        if (p.y < q.y || (p.y == q.y && p.x < q.x)) pivot = i;
    }
    const CANVAS_Point pv = path->points[pivot];
    rec[0] = HullRecord{pv, 0, 0, 0};
    for (int32_t i = 0, k = 1; i < n; ++i) {
        if (i == pivot) continue;
        const CANVAS_Point &p = path->points[i];
        rec[k] = HullRecord{p, p.x - pv.x, p.y - pv.y, 0};
        rec[k].removed = rec[k].vx == 0 && rec[k].vy == 0;
        ++k;
    }
    // Every vector points into the lower half-plane (or along +x), so the direction
    // order by cross product is strict; equal directions are ordered by length.
    std::sort(rec + 1, rec + n, [](const HullRecord &a, const HullRecord &b) {
        int64_t s = crossOf(a, b);
        if (s != 0) return s < 0;
        return lengthOf(a) < lengthOf(b);
    });
    // Points along one direction from the pivot: only the farthest can be a vertex.
    for (int32_t i = 1; i + 1 < n; ++i)
        if (!rec[i].removed && crossOf(rec[i], rec[i + 1]) == 0 && !rec[i + 1].removed) rec[i].removed = 1;
    // Graham scan: a vertex stays only where the boundary turns strictly.
    auto *stack = static_cast<int32_t *>(MU_utilCallocN(size_t(n), sizeof(int32_t)));
    if (!stack) return nullptr;
    int32_t top = 0;
    stack[top++] = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (rec[i].removed) continue;
        while (top >= 2 && turn(rec[stack[top - 2]], rec[stack[top - 1]], rec[i]) >= 0) rec[stack[--top]].removed = 1;
        stack[top++] = i;
    }
    for (int32_t i = 0; i < top; ++i) CANVAS_addPoint(hull, rec[stack[i]].point.x, rec[stack[i]].point.y);
    return hull;
}

namespace {

// Sign of the turn between a path segment q -> p and a pen edge u -> v.
int64_t edgeTurn(CANVAS_Point q, CANVAS_Point p, CANVAS_Point u, CANVAS_Point v) {
    return int64_t(p.y - q.y) * (v.x - u.x) - int64_t(v.y - u.y) * (p.x - q.x);
}

// The pen vertex farthest to the left of the direction (dx, dy); the first maximum wins.
int32_t sideVertex(const CANVAS_Path *pen, int32_t dx, int32_t dy) {
    int32_t best = 0;
    int64_t bestValue = 0;
    for (int32_t i = 0; i < pen->pointCount; ++i) {
        int64_t v = int64_t(pen->points[i].x) * dy - int64_t(pen->points[i].y) * dx;
        if (i == 0 || v > bestValue) best = i, bestValue = v;
    }
    return best;
}

void addAt(CANVAS_Path *out, CANVAS_Point p, CANVAS_Point h) { CANVAS_addPoint(out, p.x + h.x, p.y + h.y); }

struct Walk {
    CANVAS_Path *out;
    const CANVAS_Point *pts; // the contour
    int32_t n;
    const CANVAS_Path *pen;
    int32_t m;
    int32_t cap;
    int32_t firstIndex; // index of the outline contour's first point
    int32_t next(int32_t b) const { return b + 1 == m ? 0 : b + 1; }
    int32_t prev(int32_t b) const { return b == 0 ? m - 1 : b - 1; }
    CANVAS_Point H(int32_t i) const { return pen->points[i]; }

    // Runs from point i in direction step to the last point of that direction; returns
    // the pen vertex at the end.
    int32_t run(int32_t i, int32_t step, int32_t b) {
        const int32_t last = step > 0 ? n - 1 : 0;
        // Each step turns the pen by one vertex or advances one point: bounded.
        int64_t guard = int64_t(n) * 2 + int64_t(m) * 4 + 16;
        while (i != last && guard-- > 0) {
            const CANVAS_Point q = pts[i], p = pts[i + step];
            if (edgeTurn(q, p, H(b), H(next(b))) > 0) b = next(b);
            else if (edgeTurn(q, p, H(prev(b)), H(b)) >= 0) i += step;
            else b = prev(b);
            addAt(out, pts[i], H(b));
        }
        return b;
    }

    // The cap at P with the pen at d, turning to the target vertex a; (dx, dy) is the
    // direction of the walk's last segment.
    void capAt(CANVAS_Point P, int32_t d, int32_t a, bool forward, int32_t dx, int32_t dy) {
        switch (cap) {
        case 0:
            for (int32_t b = d, guard = m; b != a && guard-- > 0;) {
                b = next(b);
                addAt(out, P, H(b));
            }
            break;
        case 1: addAt(out, P, H(a)); break;
        case 2: {
            // Half a pen ahead of the end, along the segment, and the pen's reach across
            // it: the cap's sides continue the stroke's sides even where no pen vertex
            // points exactly ahead or across.
            const CANVAS_Point e = ahead(dx, dy);
            const CANVAS_Point sd = across(H(d), dx, dy), sa = across(H(a), dx, dy);
            if (out->pointCount > 0)
                out->points[out->pointCount - 1] = CANVAS_Point{int16_t(P.x + sd.x + e.x), int16_t(P.y + sd.y + e.y)};
            const CANVAS_Point far{int16_t(P.x + sa.x + e.x), int16_t(P.y + sa.y + e.y)};
            if (forward) CANVAS_addPoint(out, far.x, far.y);
            else if (firstIndex < out->pointCount) out->points[firstIndex] = far;
            break;
        }
        default: break;
        }
    }

    // v * c / len2 per coordinate, rounded: a vector along (dx, dy).
    static CANVAS_Point along(int64_t c, int32_t dx, int32_t dy, int64_t len2) {
        auto scaled = [&](int64_t k) {
            const int64_t v = k * c;
            return int16_t(v >= 0 ? (v + len2 / 2) / len2 : -((-v + len2 / 2) / len2));
        };
        return CANVAS_Point{scaled(dx), scaled(dy)};
    }

    // The pen's reach in the direction (dx, dy), as a vector along it.
    CANVAS_Point ahead(int32_t dx, int32_t dy) const {
        const int64_t len2 = int64_t(dx) * dx + int64_t(dy) * dy;
        if (len2 == 0) return CANVAS_Point{0, 0};
        int64_t reach = 0;
        for (int32_t i = 0; i < m; ++i) reach = std::max(reach, int64_t(H(i).x) * dx + int64_t(H(i).y) * dy);
        return along(reach, dx, dy, len2);
    }

    // The part of a pen vertex across the direction (dx, dy).
    static CANVAS_Point across(CANVAS_Point h, int32_t dx, int32_t dy) {
        const int64_t len2 = int64_t(dx) * dx + int64_t(dy) * dy;
        if (len2 == 0) return h;
        const CANVAS_Point a = along(int64_t(h.x) * dx + int64_t(h.y) * dy, dx, dy, len2);
        return CANVAS_Point{int16_t(h.x - a.x), int16_t(h.y - a.y)};
    }
};

} // namespace

void CANVAS_strokeOutline(CANVAS_Path *outline, const CANVAS_Path *source, const CANVAS_Path *pen) {
    if (!outline || !source || !pen || pen->pointCount == 0) return;
    CANVAS_Path *hull = CANVAS_convexHull(pen);
    if (!hull || hull->pointCount == 0) return;
    const int32_t contours = source->endCount + (source->pointCount > (source->endCount ? source->ends[source->endCount - 1] : 0));
    for (int32_t k = 0; k < contours; ++k) {
        const int32_t from = k == 0 ? 0 : source->ends[k - 1];
        const int32_t to = k < source->endCount ? source->ends[k] : source->pointCount;
        int32_t n = to - from;
        if (n < 2) continue;
        const CANVAS_Point *P = source->points + from;
        // A closed contour (it ends where it began) has no ends to cap: it is walked once
        // more over its first segment, so that its start is a corner the pen turns round like
        // any other, and its two ends (butt) lie inside strokes already drawn.
        std::vector<CANVAS_Point> loop;
        const bool closed = n >= 3 && P[0].x == P[n - 1].x && P[0].y == P[n - 1].y;
        if (closed) {
            loop.assign(P, P + n);
            loop.push_back(P[1]);
            P = loop.data();
            ++n;
        }
        Walk w{outline, P, n, hull, hull->pointCount, closed ? 1 : CANVAS_getLineCap(outline), 0};
        const int32_t start = sideVertex(hull, P[1].x - P[0].x, P[1].y - P[0].y);
        const int32_t end = sideVertex(hull, P[n - 2].x - P[n - 1].x, P[n - 2].y - P[n - 1].y);
        CANVAS_moveToDevice(outline, P[0].x + w.H(start).x, P[0].y + w.H(start).y);
        w.firstIndex = outline->pointCount - 1;
        int32_t b = w.run(0, 1, start);
        w.capAt(P[n - 1], b, end, true, P[n - 1].x - P[n - 2].x, P[n - 1].y - P[n - 2].y);
        b = w.run(n - 1, -1, end);
        w.capAt(P[0], b, start, false, P[0].x - P[1].x, P[0].y - P[1].y);
        CANVAS_closePath(outline);
    }
}

int32_t CANVAS_strokePath(CANVAS_Surface *s, uint32_t colour, const CANVAS_Path *path, int32_t width) {
    CANVAS_Path *pen = CANVAS_newPath();
    CANVAS_Path *outline = CANVAS_newPath();
    if (!pen || !outline) return 1;
    // The pen follows the path's transform without its translation: a circle becomes
    // an ellipse under unequal scaling.
    CANVAS_Matrix m;
    CANVAS_getTransform(path, &m);
    CANVAS_setTransform(pen, m.a, m.b, m.c, m.d, 0, 0);
    CANVAS_circle(pen, 0, 0, width / 2);
    CANVAS_setLineCap(outline, CANVAS_getLineCap(path));
    CANVAS_strokeOutline(outline, path, pen);
    CANVAS_Paint paint{};
    paint.colour = colour;
    return CANVAS_fillPathPaint(s, &paint, 0, 0, outline, 0);
}
