// Colour ramps: exact per-column and per-row colours.
#include "painters/ramps.h"

#include "graphics/gdi.h"
#include "tests/graphics/view_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(Ramps, HorizontalBlackToWhite) {
    qpt::makeView(8, 4, 0x123456);
    GRD_fillHorizontal(GW_packXY(2, 1), GW_packXY(4, 2), 0x000000, 0xFFFFFF);
    // Column k lies k/4 of the way, truncated: 255 / 4 = 63.75 gives 0x3F. The divisor is the
    // width, not the width less one, so the end colour itself is never reached.
    const uint32_t expect[] = {0x000000, 0x3F3F3F, 0x7F7F7F, 0xBFBFBF};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(qpt::px(2 + k, 1), expect[k]) << k;
        EXPECT_EQ(qpt::px(2 + k, 2), expect[k]) << k;
    }
    EXPECT_EQ(qpt::bboxOf(qpt::changed(0x123456)), (qpt::Bbox{2, 1, 5, 2}));
}

TEST(Ramps, VerticalRunsPerChannel) {
    qpt::makeView(4, 8, 0x123456);
    // Channels move independently and each is truncated: red falls, green rises.
    GRD_fillVertical(GW_packXY(0, 0), GW_packXY(3, 7), 0x0000FF, 0x00FF00);
    // Row 1 of 7: red is 255 - 36.4 = 218.6, cut to 218, and green is 36.4, cut to 36. Their sum
    // is 254, so neither channel may be derived from the other.
    const uint32_t red[] = {255, 218, 182, 145, 109, 72, 36}, green[] = {0, 36, 72, 109, 145, 182, 218};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(qpt::px(1, k), (green[k] << 8) | red[k]) << k;
    // The size is exclusive at its far end: a 3 x 7 ramp from the origin leaves row 7 and column 3
    // alone.
    EXPECT_EQ(qpt::px(0, 7), 0x123456u);
    EXPECT_EQ(qpt::px(3, 0), 0x123456u);
}

} // namespace

// ---- The ramp painters on pages ------------------------------------------------------------------------

#include "painter_page.h"

namespace {

using qpt::PageBuilder;
using qpt::Rp;

class RampPage : public qpt::PainterPage {
  protected:
    // One ramp object from black (interior) to white (outline), 4 x 3 at (2, 1).
    PageBuilder page(const char *cls, const std::vector<Rp> &rps, bool interiorOn = true) {
        PageBuilder b;
        b.header();
        qpt::rgbOf(b, 6, 0x000000);
        qpt::rgbOf(b, 3, 0xFFFFFF);
        b.element(interiorOn ? 5 : 4).element(1);
        qpt::painterHeader(b, cls, 2, 1, 4, 3);
        // Only this class has record lists in its data; for the other classes rps is ignored.
        if (std::string(cls) == "XDegradeVP") qpt::writeLists(b, rps);
        b.endMarker();
        return b;
    }
};

TEST_F(RampPage, HorizontalRampOnlyOnFullRepaints) {
    load(page("IDegradeHP", {}));
    ASSERT_EQ(OB_getCount(), 1);
    // This comes before the full repaint, while the view is still blank, so a stray pixel would
    // show.
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    drawAll();
    const uint32_t expect[] = {0x000000, 0x3F3F3F, 0x7F7F7F, 0xBFBFBF};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(qpt::px(2 + k, 2), expect[k]);
}

TEST_F(RampPage, VerticalRampOfTheStaticClass) {
    load(page("IDegradeVP", {}));
    drawAll();
    EXPECT_EQ(qpt::px(3, 1), 0x000000u);
    // Three rows step by 255 / 3 = 85, which is 0x55.
    EXPECT_EQ(qpt::px(3, 2), 0x555555u);
    EXPECT_EQ(qpt::px(3, 3), 0xAAAAAAu);
    fillView(kSentinel);
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
}

TEST_F(RampPage, RecordsTurnAndRecolourTheRamp) {
    // Interior off still shows the ramp; record 22 turns it horizontal, 39 sets colour 1.
    load(page("XDegradeVP", {{.type = 22}, {.type = 39, .kind = 11, .rgb = 0xFF0000}}, false));
    drawAll();
    EXPECT_EQ(qpt::px(2, 2), qpt::bgr(0xFF0000));
    // Red is already full and stays; green and blue climb a quarter of the way to white, 63 or
    // 0x3F.
    EXPECT_EQ(qpt::px(3, 2), qpt::bgr(0xFF3F3F));
    // Equal colours down a column prove the turn, since a vertical ramp would differ between rows
    // 1 and 3.
    EXPECT_EQ(qpt::px(3, 1), qpt::px(3, 3));
    fillView(kSentinel);
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
}

TEST_F(RampPage, HiddenRampDrawsNothing) {
    // Two equal strings make the condition hold, so the record hides the object during the draw.
    load(page("XDegradeVP", {{.type = 51, .cond = true, .a = "x", .b = "x"}}));
    drawAll();
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    EXPECT_TRUE(OB_getObj(0)->state & OB_STATE_HIDDEN);
}

} // namespace
