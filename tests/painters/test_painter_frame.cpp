// The common painter frame: frame routine, corner sizes, gradient texts.
#include "painters/painter_frame.h"

#include "graphics/gdi.h"
#include "graphics/gradients.h"
#include "tests/graphics/view_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kBg = 0x123456;

TEST(PainterFrame, WideFrameLiesInsideTheRectangle) {
    qpt::makeView(16, 16, kBg);
    PT_drawFrameWidth(GW_packXY(2, 3), GW_packXY(10, 10), 0x0000FF, 255, 3, 0, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The box covers columns 2 to 11 and rows 3 to 12; a width of 3 on each side grows
            // inwards and leaves a 4 x 4 hole.
            const bool inBox = x >= 2 && x < 12 && y >= 3 && y < 13;
            const bool inHole = x >= 5 && x < 9 && y >= 6 && y < 10;
            EXPECT_EQ(qpt::px(x, y), inBox && !inHole ? 0x0000FFu : kBg) << x << "," << y;
        }
}

TEST(PainterFrame, OnePixelFrameAndTranslucentFrame) {
    qpt::makeView(16, 16, kBg);
    PT_drawFrameWidth(GW_packXY(1, 1), GW_packXY(5, 4), 0xFFFFFF, 255, 1, 0, 0);
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kBg)), (qpt::Bbox{1, 1, 5, 4}));
    // Two sides of 5 and two of 4 share the four corners: 10 + 8 - 4 = 14.
    EXPECT_EQ(qpt::changed(kBg).size(), 14u);
    qpt::makeView(16, 16, 0x000000);
    PT_drawFrameWidth(GW_packXY(1, 1), GW_packXY(5, 4), 0xFFFFFF, 128, 1, 0, 0);
    const auto c = qpt::coloursOf(qpt::changed(0));
    // A single colour shows that no pixel is blended twice; a corner drawn by two sides would come
    // out brighter than the rest.
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(static_cast<int>(*c.begin() & 0xFF), 128, 2);
}

TEST(PainterFrame, DashedFrameStaysInTheRectangle) {
    qpt::makeView(40, 40, kBg);
    PT_drawFrameWidth(GW_packXY(5, 5), GW_packXY(30, 20), 0x00FF00, 255, 1, 1, 0);
    auto px = qpt::changed(kBg);
    EXPECT_EQ(qpt::bboxOf(px), (qpt::Bbox{5, 5, 34, 24}));
    EXPECT_LT(px.size(), 96u); // gaps: fewer pixels than the solid frame
}

TEST(PainterFrame, CornerSizes) {
    // A px text counts pixels and a bare number is a percentage of the size. Both are doubled,
    // rounded and kept between 0 and the size: "25" gives 2 * 40 * 25 / 100 = 20, "3" gives 1.5
    // and so 2, and "50px" stops at 40. An empty or null text gives a quarter, 41 / 4 = 10.
    const struct {
        const char *text;
        int size, expect;
    } cases[] = {{"10px", 40, 20}, {"25", 40, 20}, {"200", 40, 40}, {"", 40, 10},  {nullptr, 41, 10},
                 {"3", 25, 2},     {"1", 25, 1},   {"50px", 40, 40}, {"-5px", 40, 0}, {"33", 40, 26}};
    for (const auto &c : cases) EXPECT_EQ(PT_cornerSizeOfText(c.text, c.size), c.expect) << (c.text ? c.text : "null");
}

TEST(PainterFrame, GradientTexts) {
    GRAD_Gradient g;
    GRAD_init(&g);
    g.colour1 = 0x111111;
    g.colour2 = 0x222222;
    EXPECT_EQ(GRAD_parseText("radial 50 50 #FFFFFF #000000", &g), 1);
    EXPECT_EQ(g.kind, 1);
    EXPECT_EQ(g.centreX, 50);
    EXPECT_EQ(g.centreY, 50);
    EXPECT_EQ(g.colour1, 0xFFFFFFu);
    EXPECT_EQ(g.colour2, 0x000000u);

    GRAD_init(&g);
    g.colour1 = 0x111111;
    g.colour2 = 0x222222;
    EXPECT_EQ(GRAD_parseText("  Linear 450", &g), 0); // the object's colours stay
    // Angles wrap at a full turn: 450 - 360 = 90.
    EXPECT_EQ(g.angle, 90);
    EXPECT_EQ(g.colour1, 0x111111u);
    EXPECT_EQ(g.colour2, 0x222222u);
    EXPECT_EQ(GRAD_parseText("2 30 #0000FF", &g), 2);
    EXPECT_EQ(g.angle, 30);
    EXPECT_EQ(g.colour1, 0xFF0000u);
    EXPECT_EQ(g.colour2, 0x222222u);
    EXPECT_EQ(GRAD_parseText("radial 130 -1", &g), 1);
    // Centres wrap modulo 101 to stay within 0 to 100: 130 - 101 = 29 and -1 + 101 = 100.
    EXPECT_EQ(g.centreX, 29);
    EXPECT_EQ(g.centreY, 100);

    for (const char *bad : {"3 90", "-1", "conic 90", "", "   "}) {
        GRAD_init(&g);
        // The parser returns the kind it also stores, or 255 for a text it cannot read.
        EXPECT_EQ(GRAD_parseText(bad, &g), 255) << bad;
        EXPECT_EQ(g.kind, 255) << bad;
    }
}

} // namespace
