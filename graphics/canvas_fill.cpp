// Canvas surfaces and the anti-aliased fill: a path is scan-converted with 4 x 4
// sub-samples per pixel into 8-bit coverage, row by row, which carries the paint into the
// destination through the compositors (or, for CANVAS_rasterizePath, fills a mask).
#include "graphics/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/heaps.h"
#include "graphics/svg.h"

// ---- Surfaces ------------------------------------------------------------------------------

namespace {

// Stride of a row, or -1 when the row or the whole buffer cannot be addressed.
int32_t strideFor(int32_t format, int32_t width, int32_t height) {
    if (format < CANVAS_A8 || format > CANVAS_ARGB8888 || width < 0 || height < 0 || width > 32767 || height > 32767)
        return -1;
    int32_t stride = width << format;
    return stride >= 32768 ? -1 : stride;
}

void resetGeometry(CANVAS_Surface *s, int32_t format, int32_t width, int32_t height, int32_t stride) {
    s->screen = nullptr;
    s->prev = s->next = nullptr;
    s->x = s->y = 0;
    s->format = format;
    s->width = int16_t(width);
    s->height = int16_t(height);
    s->stride = int16_t(stride);
    CANVAS_matIdentity(&s->transform);
    s->clipX0 = 0, s->clipX1 = int16_t(width), s->clipY0 = 0, s->clipY1 = int16_t(height);
    s->originX = s->originY = 0;
}

} // namespace

CANVAS_Surface *CANVAS_newSurface(int32_t format, int32_t width, int32_t height, uint8_t *pixels) {
    int32_t stride = strideFor(format, width, height);
    if (stride < 0) return nullptr;
    auto *s = static_cast<CANVAS_Surface *>(MU_utilCalloc(sizeof(CANVAS_Surface)));
    if (!s) return nullptr;
    resetGeometry(s, format, width, height, stride);
    if (pixels) {
        s->pixels = pixels;
        s->size = 0;
        s->owner = CANVAS_OWN_CALLER;
        return s;
    }
    int64_t bytes = int64_t(stride) * height;
    s->pixels = static_cast<uint8_t *>(MU_utilCalloc(size_t(bytes ? bytes : 1)));
    if (!s->pixels) return nullptr;
    s->size = int32_t(bytes);
    s->owner = CANVAS_OWN_UTIL;
    return s;
}

namespace {
// One axis of a clip: [lo, hi) cut by [from, to) and by the surface; empty becomes (0, 0).
void clipAxis(int16_t &lo, int16_t &hi, int32_t from, int32_t to, int32_t size) {
    const int32_t a = std::max({int32_t(lo), from, int32_t(0)}), b = std::min({int32_t(hi), to, size});
    lo = int16_t(a < b ? a : 0);
    hi = int16_t(a < b ? b : 0);
}
} // namespace

void CANVAS_setClip(CANVAS_Surface *s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    clipAxis(s->clipX0, s->clipX1, x0 + s->originX, x1 + s->originX, s->width);
    clipAxis(s->clipY0, s->clipY1, y0 + s->originY, y1 + s->originY, s->height);
}

void CANVAS_originToClip(CANVAS_Surface *s) {
    s->originX = s->clipX0;
    s->originY = s->clipY0;
}

// ---- Rasteriser -----------------------------------------------------------------------------

namespace {

// An edge between two sub-scanlines; x steps exactly by |dx| / dy with an error term.
struct Edge {
    int32_t y, bottom; // first sample y and the end (exclusive), 12.4
    int32_t x;         // 12.4 at y
    int32_t err, rem4, quot4, dy, xdir;
    int32_t winding;   // +1 downwards, -1 upwards
};

// Per pixel, by sub-scanline (row) and quarter column: 16 except one 15, so that a
// fully covered pixel sums to exactly 255.
constexpr uint8_t kWeight[4][4] = {{16, 16, 16, 16}, {16, 16, 16, 16}, {15, 16, 16, 16}, {16, 16, 16, 16}};
constexpr uint8_t kRowSum[4] = {64, 64, 63, 64};
// kBefore[r][c]: the weights of the columns left of c on sub-scanline r (c = 4: the whole row).
constexpr auto kBefore = [] {
    struct T {
        int32_t v[4][5]{};
    } t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.v[r][c + 1] = t.v[r][c] + kWeight[r][c];
    return t;
}();

// Scratch of the rasteriser, reused by every fill of the process: a picture with many
// shapes must not take new edges and masks from the util heap for each of them.
struct Scratch {
    Edge *edges = nullptr;
    size_t edgeCap = 0;
    Edge **active = nullptr;
    // One pixel row's coverage, gathered over its four sub-scanlines and written to the mask
    // in one pass: the partly covered end pixels of spans, and the runs of whole pixels
    // between them as steps up and down (a row is summed once, not walked per sub-line).
    int32_t *cells = nullptr, *runs = nullptr;
    uint8_t *coverage = nullptr; // a finished row's coverage when it is composed at once
    size_t rowCap = 0;
    int32_t lo = 0, hi = -1; // pixels touched since the last flush
};
Scratch g_scratch;

bool reserveEdges(size_t n) {
    if (n <= g_scratch.edgeCap) return true;
    auto *e = static_cast<Edge *>(std::realloc(g_scratch.edges, n * sizeof(Edge)));
    if (!e) return false;
    g_scratch.edges = e;
    auto *a = static_cast<Edge **>(std::realloc(g_scratch.active, n * sizeof(Edge *)));
    if (!a) return false;
    g_scratch.active = a;
    g_scratch.edgeCap = n;
    return true;
}

// Cells for a row of width pixels, all zero.
bool reserveRow(size_t width) {
    const size_t n = width + 1;
    if (n > g_scratch.rowCap) {
        std::free(g_scratch.cells);
        std::free(g_scratch.runs);
        std::free(g_scratch.coverage);
        g_scratch.cells = static_cast<int32_t *>(std::calloc(n, sizeof(int32_t)));
        g_scratch.runs = static_cast<int32_t *>(std::calloc(n, sizeof(int32_t)));
        g_scratch.coverage = static_cast<uint8_t *>(std::malloc(n));
        g_scratch.rowCap = g_scratch.cells && g_scratch.runs && g_scratch.coverage ? n : 0;
        if (!g_scratch.rowCap) return false;
    }
    g_scratch.lo = 0, g_scratch.hi = -1;
    return true;
}

// Where finished rows go: added into the mask's rows, or (compose set) composed into the
// destination at once, the mask then giving only the clip and the size.
struct Sink {
    CANVAS_Surface *mask;
    const CANVAS_ComposePlan *compose;
    int32_t dx, dy; // destination position of the mask's (0, 0)
};

// Adds what the row gathered to mask row py (saturating, as the samples of one pixel
// can only sum to 255 on an empty mask), or composes it, and clears the cells it used.
void flushRow(const Sink &sink, int32_t py) {
    Scratch &sc = g_scratch;
    if (sc.hi < sc.lo) return;
    int32_t *runs = sc.runs, *cells = sc.cells; // locals: the mask's bytes may alias anything
    int32_t run = 0;
    if (sink.compose) {
        uint8_t *row = sc.coverage;
        for (int32_t px = sc.lo, hi = sc.hi; px <= hi; ++px) {
            run += runs[px];
            const int32_t t = run + cells[px];
            row[px] = uint8_t(t > 255 ? 255 : t);
        }
        CANVAS_composeRow(sink.compose, py + sink.dy, sc.lo + sink.dx, sc.hi + 1 + sink.dx, row + sc.lo);
    } else {
        uint8_t *row = sink.mask->pixels + size_t(py) * size_t(sink.mask->stride);
        for (int32_t px = sc.lo, hi = sc.hi; px <= hi; ++px) {
            run += runs[px];
            const int32_t t = row[px] + run + cells[px];
            row[px] = uint8_t(t > 255 ? 255 : t);
        }
    }
    const size_t used = size_t(sc.hi - sc.lo + 1) * sizeof(int32_t);
    std::memset(runs + sc.lo, 0, used);
    std::memset(cells + sc.lo, 0, used);
    sc.lo = 0, sc.hi = -1;
}

// Adds the sub-samples of [xa, xb) (12.4) on sub-scanline y to the row's cells.
void addSpan(const CANVAS_Surface *mask, int32_t y, int32_t xa, int32_t xb) {
    xa = std::max<int32_t>(xa, mask->clipX0 * 16);
    xb = std::min<int32_t>(xb, mask->clipX1 * 16);
    if (xa >= xb) return;
    const int32_t r = (y >> 2) & 3;
    // Samples sit at 16 px + 2 + 4 c: global sample s lies at 4 s + 2.
    int32_t sa = (xa - 2 + 3) >> 2, sb = (xb - 2 + 3) >> 2;
    if (sa >= sb) return;
    Scratch &sc = g_scratch;
    const int32_t pa = sa >> 2, pb = (sb - 1) >> 2;
    if (sc.hi < sc.lo) sc.lo = pa, sc.hi = pb;
    else sc.lo = std::min(sc.lo, pa), sc.hi = std::max(sc.hi, pb);
    const int32_t *before = kBefore.v[r];
    const int32_t first = sa & 3, last = sb - pb * 4; // columns [first, 4) of pa, [0, last) of pb
    if (pa == pb) {
        sc.cells[pa] += before[last] - before[first];
        return;
    }
    sc.cells[pa] += before[4] - before[first];
    if (pa + 1 < pb) {
        sc.runs[pa + 1] += kRowSum[r];
        sc.runs[pb] -= kRowSum[r];
    }
    sc.cells[pb] += before[last];
}

// Builds the edges of one contour (closed implicitly); returns the new edge count.
size_t buildEdges(const CANVAS_Path *path, int32_t from, int32_t to, int32_t ox, int32_t oy, int32_t clipTop,
                  size_t count) {
    const int32_t n = to - from;
    if (n < 2) return count;
    for (int32_t i = 0; i < n; ++i) {
        const CANVAS_Point &p = path->points[from + i];
        const CANVAS_Point &q = path->points[from + (i + 1) % n];
        int32_t x0 = p.x + ox, y0 = p.y + oy, x1 = q.x + ox, y1 = q.y + oy;
        if (y0 == y1) continue;
        int32_t winding = 1;
        if (y0 > y1) {
            std::swap(x0, x1), std::swap(y0, y1);
            winding = -1;
        }
        // Sub-scanlines lie at 2, 6, 10, 14 sixteenths of a pixel.
        int32_t start = y0 + (((2 - y0) % 4) + 4) % 4;
        start = std::max(start, clipTop * 16 + 2);
        if (start >= y1) continue;
        Edge &e = g_scratch.edges[count++];
        const int64_t dx = x1 - x0, adx = dx < 0 ? -dx : dx, dy = y1 - y0;
        const int64_t num = adx * (start - y0);
        e.xdir = dx < 0 ? -1 : 1;
        e.dy = int32_t(dy);
        e.x = x0 + e.xdir * int32_t(num / dy);
        e.err = int32_t(num % dy);
        e.quot4 = int32_t((adx * 4) / dy);
        e.rem4 = int32_t((adx * 4) % dy);
        e.y = start;
        e.bottom = y1;
        e.winding = winding;
    }
    return count;
}

// Scans the edges into the mask: a sub-scanline is inside where the winding sum of the edges
// left of it is non-zero, or (evenOdd) odd.
bool scanEdges(const Sink &sink, size_t count, bool evenOdd) {
    CANVAS_Surface *mask = sink.mask;
    Edge *edges = g_scratch.edges;
    Edge **active = g_scratch.active;
    if (count == 0) return true;
    std::sort(edges, edges + count, [](const Edge &a, const Edge &b) { return a.y < b.y; });
    if (!reserveRow(size_t(mask->width))) return false;
    size_t next = 0, nActive = 0;
    int32_t y = edges[0].y;
    const int32_t bottom = mask->clipY1;
    while ((y >> 4) < bottom) {
        while (next < count && edges[next].y <= y) {
            Edge *e = &edges[next++];
            size_t pos = nActive;
            while (pos > 0 && active[pos - 1]->x > e->x) {
                active[pos] = active[pos - 1];
                --pos;
            }
            active[pos] = e;
            ++nActive;
        }
        if (nActive == 0) {
            if (next >= count) break;
            if ((edges[next].y >> 4) != (y >> 4)) flushRow(sink, y >> 4);
            y = edges[next].y; // nothing to draw until the next edge starts
            continue;
        }
        if ((y >> 4) >= mask->clipY0) {
            int32_t sum = 0, spanStart = 0;
            auto inside = [evenOdd](int32_t w) { return evenOdd ? (w & 1) != 0 : w != 0; };
            for (size_t i = 0; i < nActive; ++i) {
                const bool before = inside(sum);
                sum += active[i]->winding;
                if (!before && inside(sum)) spanStart = active[i]->x;
                else if (before && !inside(sum)) addSpan(mask, y, spanStart, active[i]->x);
            }
        }
        if (((y + 4) >> 4) != (y >> 4) && (y >> 4) >= mask->clipY0) flushRow(sink, y >> 4);
        y += 4;
        size_t kept = 0;
        for (size_t i = 0; i < nActive; ++i) {
            Edge *e = active[i];
            if (e->bottom <= y) continue;
            int32_t inc = e->quot4;
            e->err += e->rem4;
            if (e->err >= e->dy) {
                e->err -= e->dy;
                ++inc;
            }
            e->x += e->xdir * inc;
            active[kept++] = e;
        }
        nActive = kept;
        for (size_t i = 1; i < nActive; ++i) { // nearly sorted: insertion sort
            Edge *e = active[i];
            size_t j = i;
            while (j > 0 && active[j - 1]->x > e->x) {
                active[j] = active[j - 1];
                --j;
            }
            active[j] = e;
        }
    }
    flushRow(sink, y >> 4); // the row the last sub-scanlines gathered
    return true;
}


// The path's coverage into the sink's rows: the mask's clip and size bound it. False when the
// scratch could not grow.
bool rasterize(const Sink &sink, const CANVAS_Path *path, int32_t dx, int32_t dy, int32_t rule) {
    CANVAS_Surface *mask = sink.mask;
    if (!reserveEdges(size_t(path->endCount) + size_t(path->pointCount) + 1)) return false;
    const int32_t ox = (dx + mask->originX) * 16, oy = (dy + mask->originY) * 16;
    // Contours: the finished ones, then the open one.
    auto contour = [&](int32_t k, int32_t &from, int32_t &to) {
        from = k == 0 ? 0 : path->ends[k - 1];
        to = k < path->endCount ? path->ends[k] : path->pointCount;
    };
    const int32_t contours = path->endCount + (path->pointCount > (path->endCount ? path->ends[path->endCount - 1] : 0));
    // Every contour's edges together: the nonzero rule, or (any other rule) the even-odd rule
    // of SVG, by the parity of the crossings at each sample, so that a hole's edge is as
    // anti-aliased as any other.
    size_t count = 0;
    for (int32_t k = 0; k < contours; ++k) {
        int32_t from, to;
        contour(k, from, to);
        count = buildEdges(path, from, to, ox, oy, mask->clipY0, count);
    }
    return scanEdges(sink, count, rule != 0);
}

} // namespace

void CANVAS_rasterizePath(CANVAS_Surface *mask, const CANVAS_Path *path, int32_t dx, int32_t dy, int32_t rule) {
    if (!mask || !mask->pixels || mask->format != CANVAS_A8 || !path || path->pointCount < 2) return;
    rasterize(Sink{mask, nullptr, 0, 0}, path, dx, dy, rule);
}

// ---- Fills ------------------------------------------------------------------------------------

int32_t CANVAS_fillPathPaint(CANVAS_Surface *s, const CANVAS_Paint *paint, int32_t dx, int32_t dy,
                             const CANVAS_Path *path, int32_t op) {
    CANVAS_Rect box;
    CANVAS_pathBounds(path, &box);
    if (box.x0 == box.x1) return 0;
    // The mask need only cover what the destination's clip lets through: the coverage
    // of the visible pixels is the same, and a path reaching far outside costs nothing.
    box.x0 = std::max<int32_t>(box.x0, s->clipX0 - s->originX);
    box.y0 = std::max<int32_t>(box.y0, s->clipY0 - s->originY);
    box.x1 = std::min<int32_t>(box.x1, s->clipX1 - s->originX);
    box.y1 = std::min<int32_t>(box.y1, s->clipY1 - s->originY);
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return 0;
    const int32_t w = box.x1 - box.x0, h = box.y1 - box.y0;
    // Each pixel row's coverage is composed as soon as the scan finished it: no mask of the
    // box is cleared, written and read again. The coverage's extent and clip alone stand here.
    CANVAS_Surface extent{};
    resetGeometry(&extent, CANVAS_A8, w, h, w);
    CANVAS_ComposePlan plan;
    if (!CANVAS_planCompose(&plan, s, box.x0, box.y0, paint, box.x0 + dx, box.y0 + dy, &extent, 0, 0, op, w, h))
        return 0;
    const bool done = rasterize(Sink{&extent, &plan, box.x0 + s->originX, box.y0 + s->originY}, path, -box.x0,
                                -box.y0, paint->fillRule);
    CANVAS_markSurfaceDirty(s, plan.x0, plan.y0, plan.x1, plan.y1);
    return done ? 0 : 1;
}

int32_t CANVAS_fillPath(CANVAS_Surface *s, uint32_t colour, CANVAS_Surface *rows, int32_t rule,
                        const CANVAS_Path *path, SVG_Shape *shape) {
    CANVAS_Paint paint{};
    paint.fillRule = rule;
    paint.colour = colour;
    if (rows) {
        paint.kind = shape && shape->fillKind == 3 ? 3 : 2;
        paint.source = rows;
        paint.shape = shape;
    }
    return CANVAS_fillPathPaint(s, &paint, 0, 0, path, 0);
}
