// Vector canvas: fixed-point paths and flattening, exact coverage of the fill, the
// compositing rules, the screen's dirty rectangle and flush, the stroker, the hull and
// the stroke font.
#include "foundation/heaps.h"
#include "graphics/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int32_t px(double v) { return int32_t(v * 65536); } // pixels in 16.16

struct Canvas : ::testing::Test {
    void SetUp() override { MU_initUtilHeap(); }
    CANVAS_Path *path() { return CANVAS_newPath(); }
    // Coverage of a path in an A8 mask of w x h.
    CANVAS_Surface *cover(const CANVAS_Path *p, int w, int h, int rule = 0) {
        CANVAS_Surface *m = CANVAS_newSurface(CANVAS_A8, w, h, nullptr);
        CANVAS_rasterizePath(m, p, 0, 0, rule);
        return m;
    }
    static int at(const CANVAS_Surface *s, int x, int y) { return s->pixels[y * s->stride + x]; }
    CANVAS_Path *rect(double x0, double y0, double x1, double y1, CANVAS_Path *p = nullptr) {
        if (!p) p = path();
        CANVAS_moveTo(p, px(x0), px(y0));
        CANVAS_lineTo(p, px(x1), px(y0));
        CANVAS_lineTo(p, px(x1), px(y1));
        CANVAS_lineTo(p, px(x0), px(y1));
        CANVAS_closePath(p);
        return p;
    }
};

// ---- Geometry -----------------------------------------------------------------------------

TEST_F(Canvas, PathPointsAndContours) {
    CANVAS_Path *p = path();
    CANVAS_moveTo(p, px(1), px(1));
    CANVAS_moveTo(p, px(2), px(2)); // a second move replaces the lone point
    CANVAS_lineTo(p, px(3), px(2));
    CANVAS_lineTo(p, px(3), px(2)); // the same point twice is stored once
    EXPECT_EQ(p->pointCount, 2);
    EXPECT_EQ(p->points[0].x, 32);

    CANVAS_clearPath(p);
    rect(0, 0, 4, 4, p);
    EXPECT_EQ(p->pointCount, 5);
    EXPECT_EQ(p->points[4].x, p->points[0].x);
    EXPECT_EQ(p->endCount, 0); // closing keeps the contour open until the next move
    CANVAS_moveTo(p, px(9), px(9));
    ASSERT_EQ(p->endCount, 1);
    EXPECT_EQ(p->ends[0], 5);
    CANVAS_Rect b;
    CANVAS_pathBounds(p, &b);
    EXPECT_EQ(b.x1, 9);

    // A straight cubic adds only its end point.
    CANVAS_clearPath(p);
    CANVAS_moveTo(p, 0, 0);
    CANVAS_curveTo(p, px(1), px(1), px(2), px(2), px(3), px(3));
    EXPECT_EQ(p->pointCount, 2);
}

TEST_F(Canvas, CircleSegmentsFollowTheRadius) {
    const struct {
        double r;
        int segments;
    } cases[] = {{10, 128}, {0.5, 4}, {2, 16}, {200, 1024}};
    for (const auto &c : cases) {
        CANVAS_Path *p = path();
        p->transform = CANVAS_Matrix{CANVAS_ONE, 0, 0, CANVAS_ONE, px(1024), px(1024)}; // big circles stay in range
        CANVAS_circle(p, 0, 0, px(c.r));
        EXPECT_EQ(p->pointCount, c.segments + 1) << c.r;
    }
}

TEST_F(Canvas, MatricesComposeInOrder) {
    const CANVAS_Matrix scale{2 * CANVAS_ONE, 0, 0, 2 * CANVAS_ONE, 0, 0};
    const CANVAS_Matrix shift{CANVAS_ONE, 0, 0, CANVAS_ONE, px(10), 0};
    CANVAS_Matrix out;
    CANVAS_matMultiply(&out, &scale, &shift); // scale first, then shift: (1, 1) -> (12, 2)
    CANVAS_Point d = CANVAS_toDevice(&out, px(1), px(1));
    EXPECT_EQ(d.x, 12 * 16);
    EXPECT_EQ(d.y, 2 * 16);
    CANVAS_Matrix m2 = shift;
    CANVAS_matMultiply(&m2, &scale, &m2); // out may be m2
    EXPECT_EQ(std::vector<int32_t>({m2.a, m2.b, m2.c, m2.d, m2.e, m2.f}),
              std::vector<int32_t>({out.a, out.b, out.c, out.d, out.e, out.f}));
    CANVAS_matMultiply(&out, &shift, &scale); // the other order: (1, 1) -> (22, 2)
    EXPECT_EQ(CANVAS_toDevice(&out, px(1), px(1)).x, 22 * 16);

    CANVAS_Matrix id;
    CANVAS_matIdentity(&id);
    EXPECT_TRUE(CANVAS_matIsIdentity(&id));
    for (int entry = 0; entry < 6; ++entry) {
        CANVAS_Matrix m = id;
        (&m.a)[entry] += 1; // any entry off by one unit
        EXPECT_FALSE(CANVAS_matIsIdentity(&m)) << entry;
    }
}

TEST_F(Canvas, PathTransformContourStartAndAppend) {
    CANVAS_Path *p = path();
    CANVAS_setTransform(p, CANVAS_ONE, 0, 0, CANVAS_ONE, px(5), px(5));
    // An empty path starts at the transformed origin.
    CANVAS_Point start = CANVAS_contourStart(p);
    EXPECT_EQ(start.x, 5 * 16);
    EXPECT_EQ(p->pointCount, 1);
    CANVAS_pathTranslate(p, px(1), 0); // user space: acts before the old transform
    CANVAS_pathScale(p, 2 * CANVAS_ONE, 2 * CANVAS_ONE);
    CANVAS_Matrix m;
    CANVAS_getTransform(p, &m);
    EXPECT_EQ(CANVAS_toDevice(&m, px(1), 0).x, (2 + 1 + 5) * 16);
    CANVAS_lineTo(p, px(1), px(1));
    EXPECT_EQ(CANVAS_contourStart(p).x, 5 * 16); // still the open contour's first point
    CANVAS_setLineCap(p, 2);
    EXPECT_EQ(CANVAS_getLineCap(p), 2);

    // Two finished contours and an open tail: the target finishes a contour at each end.
    CANVAS_Path *other = rect(0, 0, 1, 1);
    rect(2, 2, 3, 3, other);
    CANVAS_moveTo(other, px(4), px(4));
    CANVAS_lineTo(other, px(5), px(4));
    ASSERT_EQ(other->endCount, 2);
    CANVAS_Path *target = path();
    CANVAS_appendPath(target, other);
    EXPECT_EQ(target->pointCount, other->pointCount);
    ASSERT_EQ(target->endCount, 2);
    EXPECT_EQ(target->ends[0], other->ends[0]);
    EXPECT_EQ(target->ends[1], other->ends[1]);
    EXPECT_EQ(CANVAS_contourStart(target).x, 4 * 16); // the tail stays open
}

TEST_F(Canvas, ClipNarrowsWithinTheSurfaceAndMovesMarkBothPlaces) {
    struct Case {
        int x0, y0, x1, y1;
        int cx0, cy0, cx1, cy1;
    } cases[] = {
        {0, 0, 5, 5, 2, 2, 7, 7},       // moved by the origin (2, 2)
        {-9, -9, 50, 50, 2, 2, 10, 10}, // no wider than the old clip or the surface
        {20, 0, 30, 5, 0, 2, 0, 7},     // nothing left on x: (0, 0) on that axis only
    };
    for (const Case &c : cases) {
        CANVAS_Surface *s = CANVAS_newSurface(CANVAS_A8, 10, 10, nullptr);
        s->clipX0 = s->clipY0 = 2;
        CANVAS_originToClip(s);
        CANVAS_setClip(s, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(std::vector<int>({s->clipX0, s->clipY0, s->clipX1, s->clipY1}),
                  std::vector<int>({c.cx0, c.cy0, c.cx1, c.cy1}))
            << c.x0 << "," << c.y0;
    }

    CANVAS_Screen *screen = CANVAS_createScreen(40, 40, nullptr, nullptr, nullptr);
    CANVAS_Layer *layer = CANVAS_createLayer(screen, CANVAS_ARGB8888, 0, 1, 1, 4, 4);
    ASSERT_TRUE(layer);
    EXPECT_FALSE(CANVAS_isDirty(screen)); // placed before it is attached: nothing marked
    CANVAS_raiseLayer(layer);
    screen->dirtyX0 = screen->dirtyX1 = screen->dirtyY0 = screen->dirtyY1 = 0;
    CANVAS_moveSurface(layer->surface, 20, 30);
    EXPECT_EQ(std::vector<int>({screen->dirtyX0, screen->dirtyY0, screen->dirtyX1, screen->dirtyY1}),
              std::vector<int>({1, 1, 24, 34})); // the old place and the new one
    EXPECT_EQ(layer->surface->x, 20);
}

TEST_F(Canvas, SineValues) {
    EXPECT_EQ(CANVAS_sin(1024), 65536);
    EXPECT_EQ(CANVAS_sin(3072), -65536);
    EXPECT_EQ(CANVAS_cos(0), 65536);
    EXPECT_EQ(CANVAS_sin(512), 46341);
    EXPECT_EQ(CANVAS_sin(2560), -46341);
    EXPECT_EQ(CANVAS_sin(4096 + 512), 46341);
}

// ---- Fill ---------------------------------------------------------------------------------

TEST_F(Canvas, CoverageIsExactForAxisAlignedEdges) {
    CANVAS_Surface *m = cover(rect(0.5, 0, 10.5, 4), 12, 5);
    EXPECT_EQ(at(m, 0, 1), 128); // left half of column 0 is outside
    for (int x = 1; x <= 9; ++x) EXPECT_EQ(at(m, x, 1), 255) << x;
    EXPECT_EQ(at(m, 10, 1), 127);
    EXPECT_EQ(at(m, 11, 1), 0);
    EXPECT_EQ(at(m, 5, 4), 0);
    // Split horizontally at the centre of a row.
    m = cover(rect(0, 0.5, 4, 3), 5, 4);
    EXPECT_EQ(at(m, 1, 0), 127); // the lower half holds the sub-row weighted 15
    m = cover(rect(0, 0, 4, 2.5), 5, 4);
    EXPECT_EQ(at(m, 1, 2), 128);
}

TEST_F(Canvas, FillRules) {
    // Two overlapping squares as two contours: full with nonzero, a hole with even-odd.
    CANVAS_Path *p = rect(0, 0, 6, 6);
    rect(3, 3, 9, 9, p);
    EXPECT_EQ(at(cover(p, 10, 10, 0), 4, 4), 255);
    CANVAS_Surface *t = cover(p, 10, 10, 1);
    EXPECT_EQ(at(t, 4, 4), 0);
    EXPECT_EQ(at(t, 1, 1), 255);
    EXPECT_EQ(at(t, 7, 7), 255);
    // A hole whose edges split pixels keeps the outer shape's half of them, as any edge does.
    CANVAS_Path *h = rect(0, 0, 8, 8);
    rect(2.5, 2.5, 5.5, 5.5, h);
    CANVAS_Surface *ho = cover(h, 9, 9, 1);
    EXPECT_NEAR(at(ho, 2, 4), 128, 1);
    EXPECT_NEAR(at(ho, 5, 4), 128, 1);
    EXPECT_NEAR(at(ho, 4, 2), 128, 1);
    EXPECT_EQ(at(ho, 4, 4), 0);
    EXPECT_EQ(at(ho, 1, 4), 255);
    // A figure eight fills both loops with the nonzero rule.
    CANVAS_Path *e = path();
    CANVAS_moveTo(e, 0, 0);
    CANVAS_lineTo(e, px(8), px(8));
    CANVAS_lineTo(e, px(8), 0);
    CANVAS_lineTo(e, 0, px(8));
    CANVAS_closePath(e);
    CANVAS_Surface *f = cover(e, 9, 9);
    EXPECT_EQ(at(f, 1, 4), 255);
    EXPECT_EQ(at(f, 7, 4), 255);
    EXPECT_EQ(at(f, 4, 1), 0);
    // A path of no area draws nothing.
    CANVAS_Path *z = path();
    CANVAS_moveTo(z, 0, px(2));
    CANVAS_lineTo(z, px(8), px(2));
    CANVAS_closePath(z);
    CANVAS_Surface *zm = cover(z, 9, 4);
    for (int i = 0; i < 9 * 4; ++i) EXPECT_EQ(zm->pixels[i], 0);
}

TEST_F(Canvas, FillComposesIntoEachFormatInsideTheClip) {
    for (int32_t format : {CANVAS_A8, CANVAS_RGB565, CANVAS_ARGB8888}) {
        CANVAS_Surface *s = CANVAS_newSurface(format, 8, 8, nullptr);
        s->clipX0 = 2;
        EXPECT_EQ(CANVAS_fillPath(s, 0xffff8040, nullptr, 0, rect(0, 0, 4, 4), nullptr), 0);
        auto pixel = [&](int x, int y) -> uint32_t {
            uint8_t *p = s->pixels + y * s->stride + (x << format);
            if (format == CANVAS_A8) return *p;
            if (format == CANVAS_RGB565) return *reinterpret_cast<uint16_t *>(p);
            return *reinterpret_cast<uint32_t *>(p);
        };
        const uint32_t want = format == CANVAS_A8 ? 0xff : format == CANVAS_RGB565 ? 0xfc08 : 0xffff8040;
        EXPECT_EQ(pixel(2, 1), want) << format;
        EXPECT_EQ(pixel(1, 1), 0u) << format; // left of the clip
        EXPECT_EQ(pixel(4, 1), 0u) << format;
        // Entirely outside the clip: nothing changes.
        EXPECT_EQ(CANVAS_fillPath(s, 0xffffffff, nullptr, 0, rect(-9, 0, -1, 4), nullptr), 0);
        EXPECT_EQ(pixel(0, 0), 0u);
    }
}

// The fill composes each row as it is scanned: the same pixels as the path's mask composed
// afterwards, at an origin and a clip of the destination, for both fill rules and over a
// half-transparent background (the compositor's general blend as well as its opaque and empty
// cases).
TEST_F(Canvas, FillMatchesItsMaskComposedAfterwards) {
    CANVAS_Path *p = path();
    CANVAS_moveTo(p, px(-3.3), px(2.7));
    for (int i = 1; i < 40; ++i) // a self-crossing star reaching past the surface
        CANVAS_lineTo(p, px(12 + 15 * std::cos(i * 2.4)), px(10 + 11 * std::sin(i * 2.4)));
    CANVAS_closePath(p);
    rect(5.2, 5.6, 9.9, 12.1, p); // a second contour over it
    for (int rule : {0, 1}) {
        CANVAS_Surface *a = CANVAS_newSurface(CANVAS_ARGB8888, 26, 22, nullptr);
        CANVAS_Surface *b = CANVAS_newSurface(CANVAS_ARGB8888, 26, 22, nullptr);
        for (CANVAS_Surface *s : {a, b}) {
            auto *q = reinterpret_cast<uint32_t *>(s->pixels);
            for (int i = 0; i < 26 * 22; ++i) q[i] = i % 3 == 0 ? 0 : i % 3 == 1 ? 0xff204060u : 0x80c08040u;
            CANVAS_setClip(s, 1, 2, 24, 21);
            CANVAS_originToClip(s);
        }
        CANVAS_Paint paint{};
        paint.fillRule = rule;
        paint.colour = 0xa0ff8000;
        ASSERT_EQ(CANVAS_fillPathPaint(a, &paint, 0, 0, p, 0), 0);
        CANVAS_Surface *m = CANVAS_newSurface(CANVAS_A8, 40, 40, nullptr);
        CANVAS_rasterizePath(m, p, 5, 5, rule);
        CANVAS_compose(b, -5, -5, &paint, 0, 0, m, 0, 0, 0, 40, 40);
        for (int i = 0; i < 26 * 22; ++i)
            ASSERT_EQ(reinterpret_cast<uint32_t *>(a->pixels)[i], reinterpret_cast<uint32_t *>(b->pixels)[i])
                << "rule " << rule << " pixel " << i % 26 << ", " << i / 26;
    }
}

// ---- Compositing --------------------------------------------------------------------------

TEST(CanvasCompose, PixelRules) {
    const struct {
        uint32_t m, s, d, want;
    } masked[] = {
        {0, 0xffff0000, 0x12345678, 0x12345678},   // no coverage
        {255, 0, 0x12345678, 0x12345678},          // fully transparent black
        {255, 0xff102030, 0x80ffffff, 0xff102030}, // opaque colour written exactly
        {128, 0xffff0000, 0x00000000, 0x80ff0000}, // half-covered red over nothing
        {255, 0x00ff0000, 0xff000000, 0xff000000}, // alpha 0 under a mask changes nothing
    };
    for (const auto &c : masked) EXPECT_EQ(CANVAS_overCoverage(c.m, c.s, c.d), c.want) << std::hex << c.s;
    EXPECT_EQ(CANVAS_over(0xff204060, 0x00f0f0f0), 0xffffffffu); // without a mask it adds light
    EXPECT_EQ(CANVAS_over(0xff204060, 0x80000000) >> 24, 0xffu);
    EXPECT_EQ(CANVAS_argbToRgb565(0xff0f0f0f), 0x0861);             // truncated
    EXPECT_EQ(CANVAS_rgb565ToArgb(0xffff), 0xffffffffu);
    EXPECT_EQ(CANVAS_rgb565ToArgb(0x0861), 0xff080c08u);
}

// ---- Screen -------------------------------------------------------------------------------

struct Flush {
    std::vector<int> rows;
    int x0 = -1, x1 = -1, calls = 0;
};

void scanline(int32_t x0, int32_t y, int32_t x1, const uint32_t *, void *user) {
    auto *f = static_cast<Flush *>(user);
    f->rows.push_back(y);
    f->x0 = x0, f->x1 = x1;
    ++f->calls;
}

TEST_F(Canvas, ScreenDeliversTheDirtyUnionOnce) {
    Flush f;
    CANVAS_Screen *screen = CANVAS_createScreen(20, 10, nullptr, scanline, &f);
    CANVAS_Layer *layer = CANVAS_createLayer(screen, CANVAS_ARGB8888, 1, 0, 0, 20, 10);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->surface->width, 24); // a kind-1 layer keeps a margin
    CANVAS_raiseLayer(layer);
    CANVAS_flushScreen(screen);
    EXPECT_EQ(f.rows.size(), 10u); // attaching marks the whole layer, cut to the screen
    EXPECT_EQ(f.x1, 20);
    f = Flush{};
    CANVAS_flushScreen(screen);
    EXPECT_EQ(f.calls, 0); // nothing changed
    CANVAS_Paint paint{};
    paint.colour = 0xff00ff00;
    CANVAS_compose(layer->surface, 2, 1, &paint, 0, 0, nullptr, 0, 0, 0, 3, 2);
    CANVAS_compose(layer->surface, 4, 2, &paint, 0, 0, nullptr, 0, 0, 0, 3, 3);
    CANVAS_flushScreen(screen);
    EXPECT_EQ(f.rows, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(f.x0, 2);
    EXPECT_EQ(f.x1, 7);
    EXPECT_FALSE(CANVAS_isDirty(screen));
    // Partly off the screen: only the part on it is marked.
    CANVAS_markDirty(screen, -5, -5, 2, 3);
    EXPECT_EQ(screen->dirtyX0, 0);
    EXPECT_EQ(screen->dirtyY1, 3);
}

TEST_F(Canvas, LayersStackAndTimersRunByPriority) {
    CANVAS_Screen *screen = CANVAS_createScreen(4, 4, nullptr, nullptr, nullptr);
    CANVAS_Layer *a = CANVAS_createLayer(screen, CANVAS_ARGB8888, 0, 0, 0, 4, 4);
    CANVAS_Layer *b = CANVAS_createLayer(screen, CANVAS_ARGB8888, 0, 0, 0, 4, 4);
    CANVAS_raiseLayer(a);
    CANVAS_raiseLayer(b);
    CANVAS_raiseLayer(b);
    EXPECT_EQ(screen->last, b->surface);
    CANVAS_raiseLayer(a);
    EXPECT_EQ(screen->last, a->surface);
    EXPECT_EQ(screen->first, b->surface);
    CANVAS_detachAllLayers(screen);
    EXPECT_EQ(screen->first, nullptr);

    static std::vector<int> ran;
    ran.clear();
    CANVAS_clearTimers();
    auto keep = [](void *u) -> int32_t { ran.push_back(int(reinterpret_cast<intptr_t>(u))); return 1; };
    auto once = [](void *u) -> int32_t { ran.push_back(int(reinterpret_cast<intptr_t>(u))); return 0; };
    CANVAS_addTimer(keep, 0, reinterpret_cast<void *>(1));
    CANVAS_addTimer(once, 5, reinterpret_cast<void *>(2));
    CANVAS_addTimer(keep, 5, reinterpret_cast<void *>(3));
    CANVAS_runTimers();
    CANVAS_runTimers();
    EXPECT_EQ(ran, (std::vector<int>{2, 3, 1, 3, 1}));
    CANVAS_clearTimers();
}

// ---- Stroker and hull ---------------------------------------------------------------------------

TEST_F(Canvas, HullDropsInnerAndEdgePoints) {
    CANVAS_Path *p = path();
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}, {4, 4}, {0, 5}, {0, 0}})
        CANVAS_addPoint(p, x, y);
    CANVAS_Path *h = CANVAS_convexHull(p);
    std::set<std::pair<int, int>> got;
    for (int i = 0; i < h->pointCount; ++i) got.insert({h->points[i].x, h->points[i].y});
    EXPECT_EQ(got, (std::set<std::pair<int, int>>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    EXPECT_EQ(h->pointCount, 4);
    // A pen of one pixel is a square.
    CANVAS_Path *pen = path();
    CANVAS_circle(pen, 0, 0, px(0.5));
    EXPECT_EQ(CANVAS_convexHull(pen)->pointCount, 4);
}

TEST_F(Canvas, StrokeCaps) {
    // A horizontal segment from x 4 to 12 at y 5.5, 3 pixels wide, with each cap.
    struct Case {
        int cap;
        int left, right; // first and last column of full coverage on the centre row
    } const cases[] = {{1, 4, 11}, {2, 2, 13}};
    for (const Case &c : cases) {
        CANVAS_Path *p = path();
        CANVAS_moveTo(p, px(4), px(5.5));
        CANVAS_lineTo(p, px(12), px(5.5));
        CANVAS_setLineCap(p, c.cap);
        CANVAS_Surface *s = CANVAS_newSurface(CANVAS_A8, 20, 12, nullptr);
        ASSERT_EQ(CANVAS_strokePath(s, 0xff000000, p, px(4)), 0);
        EXPECT_EQ(at(s, c.left, 5), 255) << c.cap;
        EXPECT_EQ(at(s, c.right, 5), 255) << c.cap;
        EXPECT_EQ(at(s, c.left - 1, 5), 0) << c.cap;
        EXPECT_EQ(at(s, c.right + 1, 5), 0) << c.cap;
        EXPECT_EQ(at(s, 8, 4), 255); // two pixels each side of the centre line
        EXPECT_EQ(at(s, 8, 6), 255);
        EXPECT_EQ(at(s, 8, 3), 127);
        EXPECT_EQ(at(s, 8, 7), 128);
        EXPECT_EQ(at(s, 8, 2), 0);
        EXPECT_EQ(at(s, 8, 8), 0);
    }
    // A closed contour starts and ends at a corner but has no caps, whatever the path's cap:
    // its start is a rounded corner as the others, and its sides stay straight.
    CANVAS_Path *r = rect(6, 6, 14, 12);
    CANVAS_setLineCap(r, 2);
    CANVAS_Surface *rs = CANVAS_newSurface(CANVAS_A8, 20, 20, nullptr);
    CANVAS_strokePath(rs, 0xff000000, r, px(6));
    for (int y = 6; y < 13; ++y) {
        EXPECT_EQ(at(rs, 2, y), 0) << y;
        EXPECT_EQ(at(rs, 3, y), 255) << y;
    }
    for (int x = 6; x < 14; ++x) EXPECT_EQ(at(rs, x, 3), 255) << x;
    for (int d = 0; d < 3; ++d) { // the start corner (6, 6) as its opposite (14, 12)
        EXPECT_NEAR(at(rs, 3 + d, 3 + d), at(rs, 16 - d, 14 - d), 24) << d;
        EXPECT_NEAR(at(rs, 3 + d, 3 + d), at(rs, 16 - d, 3 + d), 24) << d;
    }
    EXPECT_LT(at(rs, 3, 3), 128) << "rounded, not square";
    // Round caps are half pens: the end pixels on the centre row, not the corners.
    CANVAS_Path *p = path();
    CANVAS_moveTo(p, px(4), px(5.5));
    CANVAS_lineTo(p, px(12), px(5.5));
    CANVAS_Surface *s = CANVAS_newSurface(CANVAS_A8, 20, 12, nullptr);
    CANVAS_strokePath(s, 0xff000000, p, px(4));
    EXPECT_GT(at(s, 2, 5), 128);
    EXPECT_LT(at(s, 2, 3), 64);
    // A lone point strokes nothing.
    CANVAS_Path *lone = path();
    CANVAS_moveTo(lone, px(3), px(3));
    CANVAS_Path *outline = path();
    CANVAS_Path *pen = path();
    CANVAS_circle(pen, 0, 0, px(2));
    CANVAS_strokeOutline(outline, lone, pen);
    EXPECT_EQ(outline->pointCount, 0);
}

TEST_F(Canvas, CornersAreRoundedByThePen) {
    CANVAS_Path *p = path();
    CANVAS_moveTo(p, px(4), px(16));
    CANVAS_lineTo(p, px(10), px(4));
    CANVAS_lineTo(p, px(16), px(16));
    CANVAS_setLineCap(p, 1);
    CANVAS_Surface *s = CANVAS_newSurface(CANVAS_A8, 20, 20, nullptr);
    CANVAS_strokePath(s, 0xff000000, p, px(4));
    EXPECT_EQ(at(s, 9, 3), 255);  // the outside of the corner is covered ...
    EXPECT_EQ(at(s, 9, 1), 0);    // ... up to the pen's radius
    EXPECT_EQ(at(s, 9, 10), 0);   // and the inside stays open
}

// ---- Text ---------------------------------------------------------------------------------------

TEST(CanvasText, Utf8Sequences) {
    const struct {
        const char *text;
        int32_t bytes;
        uint32_t code;
    } cases[] = {{"A", 1, 'A'}, {"\xc3\xa9", 2, 0xe9}, {"\xe2\x82\xac", 3, 0x20ac}, {"\xf0\x9f\x98\x80", 4, 0x1f600},
                 {"\x80", -1, 0}, {"\xc3", -1, 0}, {"\xc3(", -1, 0}, {"\xfe", -1, 0}, {"", 0, 0}};
    for (const auto &c : cases) {
        uint32_t code = 0;
        EXPECT_EQ(CANVAS_utf8Next(c.text, &code), c.bytes) << c.text;
        if (c.bytes > 0) {
            EXPECT_EQ(code, c.code);
        }
    }
}

struct CanvasTextDraw : Canvas {
    // Advance in 12.4 units and the point count of the text's outlines.
    std::pair<int, int> draw(const char *text, uint8_t flags = 0, const CANVAS_Matrix *m = nullptr) {
        CANVAS_Path *p = path();
        if (m) p->transform = *m;
        p->textFlags = flags;
        CANVAS_moveTo(p, px(10), px(40));
        const int x0 = CANVAS_currentPoint(p).x;
        CANVAS_drawText(p, text);
        return {CANVAS_currentPoint(p).x - x0, p->pointCount};
    }
};

TEST_F(CanvasTextDraw, AdvancesAndGlyphs) {
    const auto plain = draw("H");
    EXPECT_GT(plain.second, 8);
    const auto bold = draw("H", 1);
    EXPECT_GT(bold.first, plain.first);
    EXPECT_EQ(draw("H", 2).first, plain.first); // italic leans, it does not widen
    // Above 127: the empty glyph with its small advance; an invalid sequence ends the text.
    const auto other = draw("\xc3\xa9");
    EXPECT_LT(other.first, plain.first);
    EXPECT_EQ(draw("HH\x80HH").first, draw("HH").first);
    // Axis-aligned text lands on whole pixels; rotated text is not fitted.
    EXPECT_EQ(plain.first % 16, 0);
    CANVAS_Matrix rot{0xb505, 0xb505, -0xb505, 0xb505, 0, 0};
    EXPECT_GT(draw("H", 0, &rot).second, 8);
}

} // namespace
