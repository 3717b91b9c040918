// Canvas geometry: fixed-point matrices, the quarter-wave sine table, and paths
// whose curves and arcs are flattened into 12.4 device points as they are added.
#include "graphics/canvas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/heaps.h"

namespace {

// Turns path commands given in 16.16 user units into a flat list of 12.4 device points, cut into
// contours by a list of end indices. Each command passes its coordinates through the path's
// current transform as it is added, so a later change of transform leaves stored points alone.
// Curves are halved until nearly straight, and arcs are walked as points of a unit circle under a
// temporarily changed transform; both end in the same routine that appends points and skips
// repeats. The points after the last recorded end form the open contour, which most path
// operations measure first.
int32_t mul16(int32_t a, int32_t b) { return int32_t((int64_t(a) * int64_t(b)) >> 16); }

// Entry i = 65536 sin(2 pi i / 4096), rounded, at most 65535: one quarter wave.
const uint16_t *sineTable() {
    static const auto table = [] {
        struct T {
            uint16_t v[1024];
        } t{};
        for (int i = 0; i < 1024; ++i) {
            // Near the peak the rounding reaches 65536, for example at i = 1023, which would wrap
            // to 0 in 16 bits; hence the cap. The exact peak is not in the table, and CANVAS_sin
            // answers it separately.
            long v = std::lround(65536.0 * std::sin(2.0 * M_PI * i / 4096.0));
            t.v[i] = uint16_t(v > 65535 ? 65535 : v);
        }
        return t;
    }();
    return table.v;
}

// Ends are exclusive point indices, so the last one is also where the open contour starts: ends 4
// and 9 give 9. With pointCount at 9 the open contour is empty.
int32_t openStart(const CANVAS_Path *p) { return p->endCount ? p->ends[p->endCount - 1] : 0; }

} // namespace

// ---- Matrices ---------------------------------------------------------------------------

void CANVAS_matIdentity(CANVAS_Matrix *m) { *m = CANVAS_Matrix{CANVAS_ONE, 0, 0, CANVAS_ONE, 0, 0}; }

// Points are row vectors, so the result applies m1 first and m2 second; swapping the arguments
// changes the meaning.
void CANVAS_matMultiply(CANVAS_Matrix *out, const CANVAS_Matrix *m1, const CANVAS_Matrix *m2) {
    const CANVAS_Matrix a = *m1, b = *m2; // out may be either
    out->a = mul16(a.a, b.a) + mul16(a.b, b.c);
    out->b = mul16(a.a, b.b) + mul16(a.b, b.d);
    out->c = mul16(a.c, b.a) + mul16(a.d, b.c);
    out->d = mul16(a.c, b.b) + mul16(a.d, b.d);
    out->e = mul16(a.e, b.a) + mul16(a.f, b.c) + b.e;
    out->f = mul16(a.e, b.b) + mul16(a.f, b.d) + b.f;
}

bool CANVAS_matIsIdentity(const CANVAS_Matrix *m) {
    return m->a == CANVAS_ONE && m->b == 0 && m->c == 0 && m->d == CANVAS_ONE && m->e == 0 && m->f == 0;
}

// The translation goes in front of the existing matrix, so it acts in user units before the older
// transform. Translating by 10 and then scaling by 2 takes x = 1 to 12, not 22.
void CANVAS_matTranslate(CANVAS_Matrix *m, int32_t tx, int32_t ty) {
    const CANVAS_Matrix t{CANVAS_ONE, 0, 0, CANVAS_ONE, tx, ty};
    CANVAS_matMultiply(m, &t, m);
}

void CANVAS_matScale(CANVAS_Matrix *m, int32_t sx, int32_t sy) {
    const CANVAS_Matrix t{sx, 0, 0, sy, 0, 0};
    CANVAS_matMultiply(m, &t, m);
}

// Leaves out the translation, so it measures size alone: a uniform scale r without rotation gives
// 2r. CANVAS_arc derives its segment count from it.
int32_t CANVAS_matNorm(const CANVAS_Matrix *m) {
    return std::abs(m->a) + std::abs(m->b) + std::abs(m->c) + std::abs(m->d);
}

// Inputs and matrix are 16.16, and the final shift by 12 leaves sixteenths of a pixel: 1.5 is
// 98304, which becomes 24 under the identity. The 16-bit result can hold positions from -2048 to
// just under 2048 pixels.
CANVAS_Point CANVAS_toDevice(const CANVAS_Matrix *m, int32_t x, int32_t y) {
    int64_t dx = ((int64_t(m->a) * x) >> 16) + ((int64_t(m->c) * y) >> 16) + m->e;
    int64_t dy = ((int64_t(m->b) * x) >> 16) + ((int64_t(m->d) * y) >> 16) + m->f;
    return CANVAS_Point{int16_t(dx >> 12), int16_t(dy >> 12)};
}

// Without the translation, for directions and extents rather than positions.
CANVAS_Point CANVAS_vecToDevice(const CANVAS_Matrix *m, int32_t x, int32_t y) {
    int64_t dx = ((int64_t(m->a) * x) >> 16) + ((int64_t(m->c) * y) >> 16);
    int64_t dy = ((int64_t(m->b) * x) >> 16) + ((int64_t(m->d) * y) >> 16);
    return CANVAS_Point{int16_t(dx >> 12), int16_t(dy >> 12)};
}

// A turn is 4096 steps, and masking makes negative and larger angles wrap. The second and fourth
// quarters read the table backwards: 1536 reads entry 512. For 3073 the subtraction wraps in 16
// bits, yet its low bits still give entry 1023 and bit 0x800 still marks the negative half.
int32_t CANVAS_sin(int32_t angle) {
    if ((angle & 0x7ff) == 0x400) return (angle & 0x800) ? -CANVAS_ONE : CANVAS_ONE;
    uint16_t a = uint16_t(angle & 0xfff);
    if (a & 0x400) a = uint16_t(2048 - a);
    int32_t v = sineTable()[a & 0x3ff];
    return (a & 0x800) ? -v : v;
}

int32_t CANVAS_cos(int32_t angle) { return CANVAS_sin(angle + 1024); }

// ---- Paths --------------------------------------------------------------------------------

CANVAS_Path *CANVAS_newPath() {
    auto *p = static_cast<CANVAS_Path *>(MU_utilCalloc(sizeof(CANVAS_Path)));
    if (!p) return nullptr;
    CANVAS_matIdentity(&p->transform);
    p->fontSize = 15 * CANVAS_ONE;
    return p;
}

void CANVAS_setTransform(CANVAS_Path *p, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
    p->transform = CANVAS_Matrix{a, b, c, d, e, f};
}

void CANVAS_getTransform(const CANVAS_Path *p, CANVAS_Matrix *out) {
    *out = p->transform;
}

void CANVAS_pathTranslate(CANVAS_Path *p, int32_t tx, int32_t ty) {
    CANVAS_matTranslate(&p->transform, tx, ty);
}

void CANVAS_pathScale(CANVAS_Path *p, int32_t sx, int32_t sy) {
    CANVAS_matScale(&p->transform, sx, sy);
}

void CANVAS_setLineCap(CANVAS_Path *p, int32_t cap) { p->lineCap = cap; }

int32_t CANVAS_getLineCap(const CANVAS_Path *p) {
    return p->lineCap;
}

void CANVAS_addPoint(CANVAS_Path *p, int32_t x, int32_t y) {
    const CANVAS_Point pt{int16_t(x), int16_t(y)};
    // Repeats are dropped only within the open contour; a new contour may start on the point where
    // the last one ended.
    if (p->pointCount > openStart(p)) {
        const CANVAS_Point &last = p->points[p->pointCount - 1];
        if (last.x == pt.x && last.y == pt.y) return;
    }
    if (p->pointCount == p->pointCap) {
        int32_t cap = p->pointCap ? p->pointCap * 2 : 16;
        void *grown = cap > 0 ? MU_utilRealloc(p->points, size_t(cap) * sizeof(CANVAS_Point)) : nullptr;
        if (!grown) return; // heap exhausted: the point is dropped
        p->points = static_cast<CANVAS_Point *>(grown);
        p->pointCap = cap;
    }
    p->points[p->pointCount++] = pt;
}

void CANVAS_endContour(CANVAS_Path *p) {
    int32_t open = p->pointCount - openStart(p);
    if (open == 0) return;
    if (open == 1) {
        --p->pointCount; // a lone point is never a finished contour
        return;
    }
    if (p->endCount == p->endCap) {
        int32_t cap = p->endCap ? p->endCap * 2 : 1;
        void *grown = cap > 0 ? MU_utilRealloc(p->ends, size_t(cap) * sizeof(int32_t)) : nullptr;
        // The contour then stays open and its points are kept.
        if (!grown) return;
        p->ends = static_cast<int32_t *>(grown);
        p->endCap = cap;
    }
    p->ends[p->endCount++] = p->pointCount;
}

void CANVAS_moveToDevice(CANVAS_Path *p, int32_t x, int32_t y) {
    int32_t open = p->pointCount - openStart(p);
    // Consecutive moves replace the lone starting point instead of leaving stray ones behind.
    if (open == 1) {
        p->points[p->pointCount - 1] = CANVAS_Point{int16_t(x), int16_t(y)};
        return;
    }
    if (open >= 2) CANVAS_endContour(p);
    CANVAS_addPoint(p, x, y);
}

void CANVAS_moveTo(CANVAS_Path *p, int32_t x, int32_t y) {
    CANVAS_Point d = CANVAS_toDevice(&p->transform, x, y);
    CANVAS_moveToDevice(p, d.x, d.y);
}

void CANVAS_lineTo(CANVAS_Path *p, int32_t x, int32_t y) {
    CANVAS_Point d = CANVAS_toDevice(&p->transform, x, y);
    CANVAS_addPoint(p, d.x, d.y);
}

CANVAS_Point CANVAS_currentPoint(CANVAS_Path *p) {
    if (p->pointCount == 0) CANVAS_moveTo(p, 0, 0);
    // Still empty only when the heap refused the point.
    if (p->pointCount == 0) return CANVAS_Point{0, 0};
    return p->points[p->pointCount - 1];
}

CANVAS_Point CANVAS_contourStart(CANVAS_Path *p) {
    if (p->pointCount == 0) CANVAS_moveTo(p, 0, 0);
    const int32_t s = openStart(p);
    if (s >= p->pointCount) return CANVAS_Point{0, 0};
    return p->points[s];
}

// The points are already in device units, so p's transform is not applied. They continue p's open
// contour if it has one, and a trailing open contour of other stays open in p.
void CANVAS_appendPath(CANVAS_Path *p, const CANVAS_Path *other) {
    int32_t end = 0;
    for (int32_t i = 0; i < other->pointCount; ++i) {
        CANVAS_addPoint(p, other->points[i].x, other->points[i].y);
        for (; end < other->endCount && other->ends[end] == i + 1; ++end)
            CANVAS_endContour(p);
    }
}

// Adds the starting point again unless the contour is already there, but does not end the contour.
void CANVAS_closePath(CANVAS_Path *p) {
    if (p->pointCount - openStart(p) < 2) return;
    const CANVAS_Point first = CANVAS_contourStart(p);
    CANVAS_addPoint(p, first.x, first.y);
}

// Buffers, capacities and the transform stay for reuse.
void CANVAS_clearPath(CANVAS_Path *p) {
    p->pointCount = 0;
    p->endCount = 0;
}

void CANVAS_pathBounds(const CANVAS_Path *p, CANVAS_Rect *out) {
    *out = CANVAS_Rect{0, 0, 0, 0};
    if (p->pointCount == 0) return;
    int32_t minX = p->points[0].x, maxX = minX, minY = p->points[0].y, maxY = minY;
    for (int32_t i = 1; i < p->pointCount; ++i) {
        minX = std::min<int32_t>(minX, p->points[i].x);
        maxX = std::max<int32_t>(maxX, p->points[i].x);
        minY = std::min<int32_t>(minY, p->points[i].y);
        maxY = std::max<int32_t>(maxY, p->points[i].y);
    }
    // A path without width or height encloses no area and keeps the empty box. Otherwise the box
    // grows outwards to whole pixels: 5 to 33 sixteenths becomes 0 to 3, end exclusive.
    if (minX >= maxX || minY >= maxY) return;
    *out = CANVAS_Rect{minX >> 4, minY >> 4, (maxX + 15) >> 4, (maxY + 15) >> 4};
}

// ---- Curves and arcs ----------------------------------------------------------------------------

namespace {

struct P32 {
    int32_t x, y;
};

P32 mid(P32 a, P32 b) { return P32{a.x + ((b.x - a.x) >> 1), a.y + ((b.y - a.y) >> 1)}; }

// Squared distance of q from the chord p0-p3, or from p0 where the chord cannot tell.
int64_t chordDistance(P32 p0, P32 p3, P32 q) {
    int64_t dx = p3.x - p0.x, dy = p3.y - p0.y;
    int64_t qx = q.x - p0.x, qy = q.y - p0.y;
    int64_t cross = std::llabs(dx * qy - dy * qx);
    int64_t len2 = dx * dx + dy * dy;
    // Below this limit the square of cross stays under 2^30. Larger values fall back to the
    // distance from p0, which tends to force another split until the pieces are short enough to
    // measure.
    if (len2 == 0 || cross >= 0x8000) return qx * qx + qy * qy;
    return cross * cross / len2;
}

// A piece is flat when both control points lie within a quarter pixel of the chord.
// Integer halving always reaches flat pieces; the depth bound only guards the stack.
void flatten(CANVAS_Path *p, P32 p0, P32 p1, P32 p2, P32 p3, int depth) {
    // The limit 16 is four sixteenths squared: a chord from (0,0) to (160,0) with q at (80,4)
    // gives 640 * 640 / 25600 = 16, just flat. Only the piece's start is added, since the next
    // piece or the caller supplies its end.
    if (depth >= 24 || std::max(chordDistance(p0, p3, p1), chordDistance(p0, p3, p2)) <= 16) {
        CANVAS_addPoint(p, p0.x, p0.y);
        return;
    }
    P32 a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
    // m lies on the curve at its halfway parameter and is shared by both halves, so they join
    // without a gap. The first half must go first to keep the points in order.
    P32 ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
    flatten(p, p0, a, ab, m, depth + 1);
    flatten(p, m, bc, c, p3, depth + 1);
}

} // namespace

void CANVAS_curveTo(CANVAS_Path *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    CANVAS_Point c0 = CANVAS_currentPoint(p);
    CANVAS_Point c1 = CANVAS_toDevice(&p->transform, x1, y1);
    CANVAS_Point c2 = CANVAS_toDevice(&p->transform, x2, y2);
    CANVAS_Point c3 = CANVAS_toDevice(&p->transform, x3, y3);
    // The first point repeats the current one and is dropped, unless the previous contour was just
    // ended; then it starts the new one.
    flatten(p, P32{c0.x, c0.y}, P32{c1.x, c1.y}, P32{c2.x, c2.y}, P32{c3.x, c3.y}, 0);
    CANVAS_addPoint(p, c3.x, c3.y);
}

void CANVAS_arc(CANVAS_Path *p, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t start, int32_t sweep) {
    CANVAS_Matrix saved;
    CANVAS_getTransform(p, &saved);
    CANVAS_pathTranslate(p, cx, cy);
    CANVAS_pathScale(p, rx, ry);
    // About 8 segments per pixel of radius: a power of two from 4 to 1024 per turn.
    int32_t want = std::min<int32_t>(1024, CANVAS_matNorm(&p->transform) / 16384);
    // With the identity and a radius of 10 pixels, want is 80, so segments becomes 128 and step
    // 32. A power of two divides 4096 evenly.
    int32_t segments = 4;
    while (segments < want) segments <<= 1;
    const int32_t step = 4096 / segments;
    start = int16_t(start);
    sweep = int16_t(sweep);
    const int32_t end = start + sweep;
    auto point = [&](int32_t angle) { CANVAS_lineTo(p, CANVAS_cos(angle), CANVAS_sin(angle)); };
    // This is a line, so an open contour is joined to the start of the arc.
    point(start);
    if (sweep > 0) {
        // With step 32, a start of 100 gives k = 4 and angle 128, and -100 gives k = -3 and angle
        // -96. A start on a multiple moves on to the next, as it has been added already.
        int32_t k = (start >= 0 ? start / step : -((-start + step - 1) / step)) + 1; // first multiple above start
        for (int32_t a = k * step; a < end; a += step) point(a);
    } else if (sweep < 0) {
        // The mirror case: 100 gives angle 96, and -100 gives -128.
        int32_t k = (start >= 0 ? (start + step - 1) / step : -(-start / step)) - 1; // first multiple below start
        for (int32_t a = k * step; a > end; a -= step) point(a);
    }
    // The loops stop short of end, so the exact end angle is added here, whether or not it is a
    // multiple of step.
    point(end);
    CANVAS_setTransform(p, saved.a, saved.b, saved.c, saved.d, saved.e, saved.f);
}

void CANVAS_ellipse(CANVAS_Path *p, int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
    // Starts a contour at angle 0, where the arc begins, so no line runs in from earlier points.
    CANVAS_moveTo(p, cx + rx, cy);
    CANVAS_arc(p, cx, cy, rx, ry, 0, 4096);
    CANVAS_closePath(p);
}

void CANVAS_circle(CANVAS_Path *p, int32_t cx, int32_t cy, int32_t r) { CANVAS_ellipse(p, cx, cy, r, r); }
