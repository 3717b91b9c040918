// Ellipses and rounded shapes: box, symmetry, single blending and the cases
// that fall back to simpler shapes.
#include "graphics/shapes.h"
#include "graphics/primitives.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qpt;

namespace {

// Draws ellipses and rounded rectangles on a fresh view and checks the set of pixels that changed:
// its bounding box, its mirror symmetry and its number of colours. The colour count is the test
// for single blending, since over a plain background a translucent pixel blended twice would show
// a further colour. Tests that draw several scenes call GDW_ClearAll before the next makeView, and
// a pixel set taken earlier stays usable after that.
constexpr uint32_t kWhite = 0xffffff;

using PixelSet = std::set<std::pair<int, int>>;

// Reflects each pixel inside the inclusive box: with edges 10 and 59, x = 10 must have a partner
// at 69 - 10 = 59. The sum of the edges works for odd and even sizes alike.
void expectMirrored(const PixelSet &s, const Bbox &b) {
    for (auto [x, y] : s) {
        EXPECT_TRUE(s.count({b.l + b.r - x, y})) << "left-right " << x << "," << y;
        EXPECT_TRUE(s.count({x, b.t + b.b - y})) << "top-bottom " << x << "," << y;
    }
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. The result
// holds positions only; comparing two results says nothing about their colours.
PixelSet drawn(void (*draw)(), int w = 80, int h = 80) {
    makeView(w, h);
    draw();
    PixelSet s = changed();
    GDW_ClearAll();
    return s;
}

TEST(Shapes, SmallStyledEllipseIsSolid) {
    auto dashed = drawn([] { DR_drawEllipseStyled(10, 10, 10, 10, kWhite, 1, 1); });
    auto solid = drawn([] { DR_drawEllipseStyled(10, 10, 10, 10, kWhite, 0, 1); });
    EXPECT_EQ(dashed, solid);
    EXPECT_EQ(bboxOf(solid), (Bbox{10, 10, 19, 19}));
}

TEST(Shapes, OpaqueAlphaFillEqualsPlainFill) {
    auto a = drawn([] { DR_fillEllipseAlpha(5, 7, 41, 30, kWhite, 255); });
    auto b = drawn([] { DR_fillEllipse(5, 7, 41, 30, kWhite); });
    EXPECT_EQ(a, b);
}

TEST(Shapes, RoundRectFallbacks) {
    // With corner 0 no pixel is cut away: 30 x 20 gives exactly 600.
    auto blended = drawn([] { DR_fillRoundRectAlpha(10, 10, 30, 20, 0, kWhite, 100); });
    EXPECT_EQ(blended.size(), 600u);
    auto styled = drawn([] { DR_drawRoundRectStyled(10, 10, 40, 30, 0, kWhite, 2, 1); });
    auto rect = drawn([] { DR_drawRectStyled(10, 10, 40, 30, kWhite, 2, 1); });
    EXPECT_EQ(styled, rect);
}

TEST(Shapes, FlatTranslucentEllipseIsALine) {
    makeView(40, 10);
    DR_fillEllipseAlpha(3, 4, 20, 1, kWhite, 90);
    auto s = changed();
    EXPECT_EQ(s.size(), 20u);
    EXPECT_EQ(bboxOf(s), (Bbox{3, 4, 22, 4}));
    EXPECT_EQ(coloursOf(s).size(), 1u);
}

TEST(Shapes, TranslucentEllipsesBlendOncePerPixel) {
    // The sizes cover even and odd sides, a very narrow ellipse and a flat one.
    struct Case {
        int w, h;
    } sizes[] = {{40, 30}, {41, 31}, {3, 9}, {60, 12}};
    for (auto [w, h] : sizes) {
        makeView(80, 80);
        DR_fillEllipseAlpha(10, 10, w, h, kWhite, 100);
        auto s = changed();
        ASSERT_FALSE(s.empty()) << w << "x" << h;
        EXPECT_EQ(coloursOf(s).size(), 1u) << w << "x" << h;
        Bbox b = bboxOf(s);
        // Left and right are only limits, while top and bottom must be reached exactly.
        EXPECT_GE(b.l, 10);
        EXPECT_LE(b.r, 10 + w - 1);
        EXPECT_EQ(b.t, 10);
        EXPECT_EQ(b.b, 10 + h - 1);
        double area = M_PI * w * h / 4;
        // 40 x 30 has an area of about 942, so 75 pixels of difference are allowed. For 3 x 9 the
        // same 8 percent would be under two pixels, less than rounding to whole pixels can cost.
        if (w > 10 && h > 10) {
            EXPECT_NEAR(static_cast<double>(s.size()), area, area * 0.08) << w << "x" << h;
        }
        GDW_ClearAll();
    }
}

TEST(Shapes, BorderedEllipses) {
    makeView(80, 80);
    DR_drawEllipseBordered(10, 10, 50, 40, 0x00ff00, 0x0000ff, 4);
    auto s = changed();
    Bbox b = bboxOf(s);
    EXPECT_EQ(b, (Bbox{10, 10, 59, 49}));
    expectMirrored(s, b);
    EXPECT_EQ(px(35, 30), 0x00ff00u);
    EXPECT_EQ(px(10, 30), 0x0000ffu);
    EXPECT_EQ(px(13, 30), 0x0000ffu); // four pixels of border
    EXPECT_EQ(px(14, 30), 0x00ff00u);
    GDW_ClearAll();

    // The translucent form: border and fill each blended once.
    makeView(80, 80);
    // Two colours mean that border and fill do not overlap; a shared pixel would mix both and add
    // a third.
    DR_drawEllipseAlpha(10, 10, 50, 40, 0x00ff00, 100, 0x0000ff, 150, 4);
    s = changed();
    EXPECT_EQ(bboxOf(s), (Bbox{10, 10, 59, 49}));
    EXPECT_EQ(coloursOf(s).size(), 2u);
    GDW_ClearAll();

    makeView(80, 80);
    DR_drawEllipseAlpha1(10, 10, 50, 40, 0x00ff00, 100, 0x0000ff, 150);
    s = changed();
    EXPECT_EQ(bboxOf(s), (Bbox{10, 10, 59, 49}));
    EXPECT_EQ(coloursOf(s).size(), 2u);
    expectMirrored(s, bboxOf(s));
}

TEST(Shapes, OutlineIsClosedAndFitsTheBox) {
    makeView(80, 80);
    DR_drawEllipseOutline(10, 20, 60, 25, kWhite);
    auto s = changed();
    Bbox b = bboxOf(s);
    EXPECT_EQ(b, (Bbox{10, 20, 69, 44}));
    expectMirrored(s, b);
    EXPECT_EQ(px(40, 32), 0u);
    // Counts the eight neighbours of each outline pixel. The loose end of a broken thin line would
    // have just one.
    for (auto [x, y] : s) {
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && s.count({x + dx, y + dy})) ++n;
        EXPECT_GE(n, 2) << x << "," << y;
    }
}

TEST(Shapes, DashedEllipseRings) {
    makeView(100, 100);
    DR_drawEllipsePattern(10, 10, 80, 60, kWhite, 1, 2);
    auto dashed = changed();
    GDW_ClearAll();
    makeView(100, 100);
    DR_drawEllipsePattern(10, 10, 80, 60, kWhite, 0, 2);
    auto solid = changed();
    EXPECT_LT(dashed.size(), solid.size());
    EXPECT_GT(dashed.size(), solid.size() / 4);
    // Dashes are walked over both halves at once: symmetric top to bottom.
    for (auto [x, y] : dashed) EXPECT_TRUE(dashed.count({x, 80 - y})) << x << "," << y;
}

TEST(Shapes, TranslucentRoundRectsBlendOnce) {
    makeView(100, 80);
    DR_fillRoundRectAlpha(10, 10, 60, 41, 41, kWhite, 120); // odd height, full corner: the rows meet
    auto s = changed();
    EXPECT_EQ(coloursOf(s).size(), 1u);
    GDW_ClearAll();
    makeView(100, 80);
    DR_fillRoundRectAlpha(10, 10, 60, 41, 20, kWhite, 120);
    s = changed();
    EXPECT_EQ(coloursOf(s).size(), 1u);
    Bbox b = bboxOf(s);
    EXPECT_EQ(b, (Bbox{10, 10, 69, 50}));
    expectMirrored(s, b);
    EXPECT_EQ(px(10, 10), 0u); // corner cut
    GDW_ClearAll();

    makeView(100, 80);
    DR_drawRoundRectAlpha(10, 10, 60, 40, 16, kWhite, 120, 3);
    s = changed();
    EXPECT_EQ(coloursOf(s).size(), 1u);
    b = bboxOf(s);
    // Width 3 grows the box by 3 / 2 = 1 on each side: columns 10 to 69 become 9 to 70, rows 10 to
    // 49 become 9 to 50.
    EXPECT_EQ(b, (Bbox{9, 9, 70, 50})); // grown by width / 2 like a frame
    expectMirrored(s, b);
    EXPECT_EQ(px(40, 30), 0u);
    EXPECT_NE(px(40, 9), 0u);
    EXPECT_NE(px(9, 30), 0u);
    EXPECT_EQ(px(9, 9), 0u);
}

// A rounded rectangle's outline encloses its fill: drawn over the fill of the same box (opaque or
// translucent, any corner up to a circle), no fill pixel touches the background on any side.
TEST(Shapes, RoundRectOutlinesEncloseTheirFill) {
    struct Case {
        int w, h, corner, width, fillAlpha, lineAlpha;
    };
    // The cases run from full circles to small corners, with odd sides, wider lines and each mix
    // of opaque and translucent.
    const Case cases[] = {
        {60, 60, 60, 1, 255, 255}, {60, 60, 60, 1, 120, 255}, {60, 60, 60, 1, 255, 120}, {61, 41, 41, 1, 255, 255},
        {50, 30, 20, 1, 255, 255}, {60, 60, 60, 3, 255, 255}, {40, 40, 17, 2, 120, 200}, {9, 7, 9, 1, 255, 255},
    };
    // Fill and line use separate colour channels over black, so any green in a pixel proves that
    // the outline reached it, even when blended.
    constexpr uint32_t kBackground = 0x000000, kFill = 0x0000ff, kLine = 0x00c000;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " corner " << c.corner << " width " << c.width
                                          << " alphas " << c.fillAlpha << "/" << c.lineAlpha);
        makeView(100, 100, kBackground);
        DR_fillRoundRectAlpha(20, 20, c.w, c.h, c.corner, kFill, uint8_t(c.fillAlpha));
        // Taken before the outline is drawn, so the loop below visits the fill's own pixels and
        // not those of the line.
        const PixelSet fill = changed(kBackground);
        DR_drawRoundRectAlpha(20, 20, c.w, c.h, c.corner, kLine, uint8_t(c.lineAlpha), c.width);
        // A pixel of the fill that borders the background must have been drawn over by the
        // outline (it holds green; the fill holds none).
        int bare = 0;
        // Looks at the four direct neighbours only; a background pixel touching the fill at a
        // corner does not count as a gap.
        for (auto [x, y] : fill)
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                if (px(x + dx, y + dy) == kBackground && (px(x, y) & 0xff00) == 0) ++bare;
        EXPECT_EQ(bare, 0);
        GDW_ClearAll();
    }
}

TEST(Shapes, OpaqueRoundRects) {
    makeView(100, 80);
    DR_fillRoundRect(10, 10, 50, 30, 20, 0x00ff00);
    auto s = changed();
    EXPECT_EQ(bboxOf(s), (Bbox{10, 10, 59, 39}));
    expectMirrored(s, bboxOf(s));
    EXPECT_EQ(px(10, 10), 0u);
    EXPECT_EQ(GW_getTextColor(), 0x00ff00u); // the current text colour stays set
    GDW_ClearAll();

    makeView(100, 80);
    DR_drawRoundRectStyled(10, 10, 60, 40, 16, kWhite, 1, 1);
    s = changed();
    EXPECT_FALSE(s.empty());
    EXPECT_EQ(px(40, 30), 0u);
    // The corner of 16 cuts off the box's own corner pixel, and the centre above stays empty
    // because only the outline is drawn.
    EXPECT_EQ(px(10, 10), 0u);
}

} // namespace
