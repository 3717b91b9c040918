// Colour ramps: exact per-column and per-row colours.
#include "painters/ramps.h"

#include "graphics/gdi.h"
#include "tests/graphics/view_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(Ramps, HorizontalBlackToWhite) {
    qpt::makeView(8, 4, 0x123456);
    GRD_fillHorizontal(GW_packXY(2, 1), GW_packXY(4, 2), 0x000000, 0xFFFFFF);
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
    const uint32_t red[] = {255, 218, 182, 145, 109, 72, 36}, green[] = {0, 36, 72, 109, 145, 182, 218};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(qpt::px(1, k), (green[k] << 8) | red[k]) << k;
    EXPECT_EQ(qpt::px(0, 7), 0x123456u);
    EXPECT_EQ(qpt::px(3, 0), 0x123456u);
}

} // namespace
