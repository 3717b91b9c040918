// DR_ primitives: line styles, arrows, arcs, translucent polygons and polylines.
#include "graphics/primitives.h"
#include "graphics/gradients.h"
#include "graphics/shapes.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qpt;

namespace {

constexpr uint32_t kWhite = 0xffffff;

TEST(Primitives, DashedRectangleOfWidthOne) {
    makeView(120, 70);
    DR_drawRectStyledChecked(10, 10, 100, 50, kWhite, 1, 1);
    // Top edge: dashes of 6, gaps of 7.
    for (int x = 10; x < 109; ++x) { // column 109 belongs to the right edge
        bool on = (x - 10) % 13 < 6;
        EXPECT_EQ(px(x, 10) == kWhite, on) << "x " << x;
    }
    EXPECT_EQ(px(109, 59), kWhite); // bottom-right corner pixel
    EXPECT_EQ(px(12, 12), 0u);
    // Nothing for style 8, a zero side or no width.
    GDW_ClearAll();
    makeView(120, 70);
    DR_drawRectStyledChecked(10, 10, 100, 50, kWhite, 8, 1);
    DR_drawRectStyledChecked(10, 10, 0, 50, kWhite, 1, 1);
    DR_drawRectStyledChecked(10, 10, 100, 50, kWhite, 1, 0);
    EXPECT_TRUE(changed().empty());
}

TEST(Primitives, SolidStylesDrawTheFrame) {
    for (int style : {0, 5, 6, 7}) {
        makeView(60, 40);
        DR_drawRectStyled(5, 5, 40, 20, kWhite, style, 3);
        auto s = changed();
        EXPECT_EQ(bboxOf(s), (Bbox{4, 4, 45, 25})) << "style " << style;
        EXPECT_EQ(s.size(), 42u * 22 - 36u * 16) << "style " << style;
        GDW_ClearAll();
    }
}

TEST(Primitives, DottedLineAndParallelStrokes) {
    makeView(60, 20);
    DR_drawLineStyled(5, 10, 45, 10, kWhite, 2, 1, 0); // dots of 2, gaps of 3
    for (int x = 5; x < 45; ++x) EXPECT_EQ(px(x, 10) == kWhite, (x - 5) % 5 < 2) << x;
    GDW_ClearAll();
    makeView(60, 20);
    DR_drawLineStyled(5, 10, 45, 10, kWhite, 1, 4, 0); // width 4: strokes at -1..2 across the line
    EXPECT_EQ(bboxOf(changed()).t, 9);
    EXPECT_EQ(bboxOf(changed()).b, 12);
}

TEST(Primitives, ArrowAtTheLeftEndOfAnOrderedLine) {
    makeView(120, 40);
    DR_drawLineStyled(100, 20, 10, 20, kWhite, 0, 1, 1);
    auto s = changed();
    EXPECT_EQ(px(10, 20), kWhite); // the head's tip
    // The head: L = 16, wings 20 degrees either side of the shaft, at the left end.
    EXPECT_EQ(px(24, 15), kWhite);
    EXPECT_EQ(px(24, 25), kWhite);
    EXPECT_EQ(px(90, 16), 0u);
    Bbox b = bboxOf(s);
    EXPECT_EQ(b.l, 10);
    EXPECT_EQ(b.r, 100);
}

TEST(Primitives, ArcsFullCircleAndClockwiseDashes) {
    makeView(80, 80);
    DR_drawArcStyled(40, 40, 20, 0, 360, kWhite, 0, 1);
    EXPECT_EQ(bboxOf(changed()), (Bbox{20, 20, 59, 59})); // the circle through the styled-ellipse path
    GDW_ClearAll();
    makeView(80, 80);
    DR_drawArcStyled(40, 40, 30, 0, -90, kWhite, 1, 2);
    auto s = changed();
    ASSERT_FALSE(s.empty());
    for (auto [x, y] : s) {
        EXPECT_GE(x, 39);
        EXPECT_GE(y, 39); // clockwise from 3 o'clock: the lower right quarter
    }
    // Dashes: somewhere along the quarter the arc has a gap.
    int gaps = 0;
    for (int deg = 1; deg < 89; ++deg) {
        double a = deg * M_PI / 180;
        int x = static_cast<int>(std::lround(40 + 30 * std::cos(a))), y = static_cast<int>(std::lround(40 + 30 * std::sin(a)));
        if (px(x, y) == 0 && px(x + 1, y) == 0 && px(x, y + 1) == 0 && px(x - 1, y) == 0 && px(x, y - 1) == 0) ++gaps;
    }
    EXPECT_GT(gaps, 5);
}

TEST(Primitives, TranslucentTriangleBlendsEachPixelOnce) {
    makeView(50, 50);
    const int16_t xs[] = {5, 40, 5}, ys[] = {5, 5, 40};
    DR_fillPolygonAlpha(xs, ys, 3, 2, 3, kWhite, 128);
    auto s = changed();
    ASSERT_GT(s.size(), 400u);
    EXPECT_EQ(coloursOf(s).size(), 1u);
    Bbox b = bboxOf(s);
    EXPECT_GE(b.l, 7);
    EXPECT_LE(b.r, 42);
    EXPECT_GE(b.t, 8);
    EXPECT_LE(b.b, 43);
    // Alpha 255 takes the opaque path.
    DR_fillPolygonAlpha(xs, ys, 3, 0, 0, 0x0000ff, 255);
    EXPECT_EQ(px(10, 10), 0x0000ffu);
}

TEST(Primitives, TranslucentPolylines) {
    const int16_t xs[] = {5, 45, 45}, ys[] = {10, 10, 30};
    makeView(60, 40);
    DR_drawPolylineAlpha(xs, ys, 3, 0, 0, kWhite, 5, 1, 2); // dotted, but alpha 5: blended and solid
    auto s = changed();
    EXPECT_EQ(coloursOf(s).size(), 1u); // the joint blended once
    EXPECT_NE(*coloursOf(s).begin(), kWhite);
    for (int x = 5; x <= 45; ++x) EXPECT_NE(px(x, 10), 0u) << x;
    GDW_ClearAll();
    makeView(60, 40);
    DR_drawPolylineAlpha(xs, ys, 3, 0, 0, kWhite, 100, 1, 2); // alpha above 10: opaque dots
    s = changed();
    EXPECT_EQ(coloursOf(s), std::set<uint32_t>{kWhite});
    EXPECT_EQ(px(7, 10), 0u); // a gap between dots
    GDW_ClearAll();
    makeView(60, 40);
    DR_drawPolylineAlpha(xs, ys, 3, 0, 0, kWhite, 100, 1, 0x80); // closed and blended
    EXPECT_NE(px(25, 20), 0u); // on the closing edge
    EXPECT_EQ(coloursOf(changed()).size(), 1u);
    // A closed square walked against the clock: every joint blended exactly once.
    GDW_ClearAll();
    makeView(40, 40);
    const int16_t sx[] = {5, 5, 25, 25}, sy[] = {5, 25, 25, 5};
    DR_drawPolylineAlpha(sx, sy, 4, 0, 0, kWhite, 100, 1, 0x80);
    s = changed();
    EXPECT_EQ(s.size(), 80u);
    EXPECT_EQ(coloursOf(s).size(), 1u);
    for (auto [x, y] : {std::pair{5, 5}, {5, 25}, {25, 25}, {25, 5}}) EXPECT_TRUE(s.count({x, y})) << x << "," << y;
}

TEST(Primitives, StyledPolylineArrowsAndCorners) {
    makeView(80, 80);
    const int16_t xs[] = {10, 60, 60, 60}, ys[] = {10, 10, 10, 60}; // a repeated point is skipped
    DR_drawPolylineStyled(xs, ys, 4, 0, 0, kWhite, 1, 3, 2);
    EXPECT_EQ(px(60, 60), kWhite); // the arrow head at the end
    EXPECT_EQ(px(60, 10), kWhite); // the corner square closes the joint
    EXPECT_EQ(px(35, 40), 0u);
}

TEST(Primitives, MulAlphaAndDirection) {
    uint8_t a = 128;
    DR_mulAlpha(&a, 128);
    EXPECT_EQ(a, 64);
    a = 255;
    DR_mulAlpha(&a, 77);
    EXPECT_EQ(a, 77);
    // The frame copy takes the word once; a long word is cut to ten characters.
    char word[32] = "x";
    DR_setDirection("Right");
    DR_takeDirection(word, sizeof word);
    EXPECT_STREQ(word, "Right");
    DR_takeDirection(word, sizeof word);
    EXPECT_STREQ(word, "") << "taken words are cleared";
    DR_setDirection("Upwards-and-much-longer-than-ten");
    DR_takeDirection(word, sizeof word);
    EXPECT_STREQ(word, "Upwards-an");
    DR_setDirection(nullptr);
    DR_takeDirection(word, sizeof word);
    EXPECT_STREQ(word, "");
}

// A composed scene to look at: every family of primitives once.
TEST(Primitives, ComposedScene) {
    makeView(320, 240, 0xf0f0f0);
    GRAD_Gradient g;
    GRAD_init(&g);
    g.kind = 0;
    g.angle = 30;
    g.colour1 = 0x803000;
    g.colour2 = 0x30c0ff;
    GRAD_fillRect(0, 0, 320, 60, &g);
    g.kind = 2;
    g.angle = 0;
    GRAD_fillRoundRect(10, 70, 90, 60, 24, &g);
    g.kind = 1;
    g.centreX = g.centreY = 30;
    GRAD_fillEllipse(110, 70, 90, 60, &g);
    DR_fillRoundRectAlpha(210, 70, 100, 60, 20, 0x0000ff, 120);
    DR_drawRoundRectAlpha(210, 70, 100, 60, 20, 0x000000, 200, 3);
    DR_drawEllipseAlpha(20, 140, 80, 80, 0x00c000, 160, 0x004000, 255, 4);
    DR_drawEllipseStyled(110, 140, 90, 60, 0xc00000, 1, 2);
    const int16_t xs[] = {220, 300, 260}, ys[] = {150, 150, 225};
    DR_fillPolygonAlpha(xs, ys, 3, 0, 0, 0x00a0ff, 140);
    DR_drawPolygonStyled(xs, ys, 3, 0, 0, 0x202020, 2, 1);
    DR_drawLineStyled(20, 230, 200, 205, 0x000000, 3, 2, 3);
    DR_drawArcStyled(155, 170, 20, 45, 270, 0x0000a0, 0, 3);
    DR_drawRectStyledChecked(5, 135, 310, 100, 0x606060, 4, 1);
    saveView("graphics_scene.png");
    EXPECT_FALSE(changed(0xf0f0f0).empty());
}

} // namespace
