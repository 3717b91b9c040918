// Drop shadows: hard, soft and stepped edges, filter texts and shadow classes.
#include "painters/shadows.h"

#include "graphics/gdi.h"
#include "tests/graphics/view_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kBg = 0xFFFFFF;

std::vector<uint32_t> snapshot() {
    std::vector<uint32_t> out;
    int32_t w, h;
    GW_getViewSize(&w, &h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(qpt::px(x, y));
    return out;
}

class Shadows : public ::testing::Test {
  protected:
    void SetUp() override { qpt::makeView(80, 60, kBg); }
    void TearDown() override {
        if (HasFailure())
            qpt::saveView(std::string("shadows_") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
    }
    // What the filter text draws, compared with a direct call on a fresh view.
    std::vector<uint32_t> viaText(uint32_t flags, const char *text) {
        qpt::makeView(80, 60, kBg);
        TF_drawCssDropShadow(kPos, kSize, flags, text);
        return snapshot();
    }
    std::vector<uint32_t> direct(int dx, int dy, int blur, uint32_t colour, uint8_t alpha) {
        qpt::makeView(80, 60, kBg);
        TF_drawDropShadowStyled(kPos, kSize, dx, dy, blur, colour, alpha, 0);
        return snapshot();
    }
    static constexpr uint32_t kPos = GW_packXY(10, 10), kSize = GW_packXY(40, 20);
};

TEST_F(Shadows, HardShadowIsTheMovedBox) {
    TF_drawCssDropShadow(kPos, kSize, TF_SHADOW_INTERIOR, "drop-shadow(2px 2px)");
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kBg)), (qpt::Bbox{12, 12, 51, 31}));
    EXPECT_EQ(qpt::coloursOf(qpt::changed(kBg)), (std::set<uint32_t>{0x000000}));
}

TEST_F(Shadows, FilterTextsThatDrawNothing) {
    const std::vector<uint32_t> blank = snapshot();
    const struct {
        uint32_t flags;
        const char *text;
    } cases[] = {
        {0, "drop-shadow(2px 2px)"},                    // no blur needs an interior
        {1, "drop-shadow(#000 2px 2px)"},               // colour first
        {1, "drop-shadow(rgb(0,0,0) 2px 2px)"},
        {1, "drop-shadow(2 2px)"},                      // offsets need px
        {1, "drop-shadow(2px 2px 300px black)"},        // blur too wide
        {1, "drop-shadow(2px 2px 4px nocolour)"},       // unreadable colour
        {1, "drop-shadow(2px 2px 4px"},                 // no closing parenthesis
        {1, "shadow(2px 2px 4px)"},
        {1, nullptr},
    };
    for (const auto &c : cases) EXPECT_EQ(viaText(c.flags, c.text), blank) << (c.text ? c.text : "null");
}

TEST_F(Shadows, FilterTextReadsOffsetsBlurAndColour) {
    EXPECT_EQ(viaText(0, "filter: drop-shadow(4px 4px 6px #000000);"), direct(4, 4, 6, 0x000000, 255));
    EXPECT_EQ(viaText(1, "drop-shadow(3px -2px red)"), direct(3, -2, 0, 0x0000FF, 255));
    EXPECT_EQ(viaText(0, "drop-shadow(1px 1px 3px)"), direct(1, 1, 3, 0x000000, 255));
}

TEST_F(Shadows, SoftShadowOfAClass) {
    TF_drawCssShadowClass(kPos, kSize, "css_kwdropshadow_error");
    // blur 5: the edge spreads 5 pixels beyond the box moved by (5, 5); the middle is solid.
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kBg)), (qpt::Bbox{10, 10, 59, 40}));
    EXPECT_EQ(qpt::px(35, 25), 0x0000CCu);
    // Symmetric about the middle row and the middle of the moved box.
    for (int x = 10; x <= 59; ++x)
        for (int k = 1; k <= 15; ++k) ASSERT_EQ(qpt::px(x, 25 - k), qpt::px(x, 25 + k)) << x << "," << k;
    for (int y = 10; y <= 40; ++y)
        for (int d = 0; d < 25; ++d) ASSERT_EQ(qpt::px(10 + d, y), qpt::px(59 - d, y)) << d << "," << y;
    // The edge fades outwards: the red channel stays, blue and green rise towards white.
    EXPECT_GT(qpt::px(35, 39) & 0xFF00, qpt::px(35, 30) & 0xFF00);
    EXPECT_GT(qpt::px(11, 25) & 0xFF00, qpt::px(16, 25) & 0xFF00);
}

TEST_F(Shadows, ClassColours) {
    const struct {
        const char *name;
        uint32_t colour;
    } cases[] = {{"css_kwdropshadow", 0x3C3C3C},
                 {"css_kwdropshadow_ok", 0x00CC00},
                 {"css_kwdropshadow_warning", 0x00C3F6},
                 {"css_kwdropshadow_other", 0x3C3C3C}};
    for (const auto &c : cases) {
        qpt::makeView(80, 60, kBg);
        TF_drawCssShadowClass(kPos, kSize, c.name);
        EXPECT_EQ(qpt::px(35, 25), c.colour) << c.name;
    }
    qpt::makeView(80, 60, kBg);
    TF_drawCssShadowClass(kPos, kSize, "css_other");
    EXPECT_TRUE(qpt::changed(kBg).empty());
}

TEST_F(Shadows, SteppedShadow) {
    TF_drawDropShadowStyled(kPos, kSize, 2, 2, 4, 0x000000, 255, 1);
    // |dx| + 1 = 3 lines below and right of the box, each fainter than the one before.
    const uint32_t b0 = qpt::px(20, 30) & 0xFF, b1 = qpt::px(20, 31) & 0xFF, b2 = qpt::px(20, 32) & 0xFF;
    EXPECT_LT(b0, b1);
    EXPECT_LT(b1, b2);
    EXPECT_LT(b2, 0xFFu);
    EXPECT_EQ(qpt::px(20, 33), kBg);
    EXPECT_EQ(qpt::px(50, 15) & 0xFF, b0);
    EXPECT_EQ(qpt::px(52, 15) & 0xFF, b2);
    EXPECT_EQ(qpt::px(53, 15), kBg);
    // A faint line on the top and the left; the box itself is left alone.
    const uint32_t top = qpt::px(20, 9) & 0xFF;
    EXPECT_GT(top, b2);
    EXPECT_LT(top, 0xFFu);
    EXPECT_EQ(qpt::px(9, 15) & 0xFF, top);
    EXPECT_EQ(qpt::px(20, 15), kBg);
}

TEST_F(Shadows, OffscreenBoxesAndFaintShadows) {
    TF_drawDropShadowStyled(GW_packXY(-40, 10), GW_packXY(40, 20), 5, 5, 5, 0, 255, 0);
    EXPECT_TRUE(qpt::changed(kBg).empty());
    // Alpha 10 or less is always hard.
    TF_drawDropShadowStyled(kPos, kSize, 3, 3, 8, 0, 10, 0);
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kBg)), (qpt::Bbox{13, 13, 52, 32}));
}

} // namespace
