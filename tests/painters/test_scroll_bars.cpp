// Scroll bars: drawing and hit tests of the bar record.
#include "painters/scroll_bars.h"

#include "graphics/view.h"
#include "tests/graphics/view_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kBg = 0x5A3C1E, kTrack = 0xC0C0C0, kFrame = 0x000080;

SB_Bar bar() { return SB_Bar{10, 5, 20, 100, kTrack, kFrame, 255, 0, 0}; }

TEST(ScrollBars, ButtonsCoverTheEndsStrictlyInside) {
    SB_Bar b = bar();
    struct Case {
        int x, y, direction;
    } cases[] = {
        {15, 6, -1},  {29, 24, -1}, {15, 86, 1}, {29, 104, 1}, // inside the up and down buttons
        {10, 10, 0},  {30, 10, 0},  {15, 5, 0},  {15, 105, 0}, // on the bar's edges
        {15, 25, 0},  {15, 85, 0},  {20, 50, 0},                // on the buttons' inner edges, the track
    };
    for (const Case &c : cases) {
        SB_Bar t = b;
        int up = 9, down = 9;
        const int hitUp = SB_hitUp(&t, c.x, c.y, &up), hitDown = SB_hitDown(&t, c.x, c.y, &down);
        EXPECT_EQ(up + down, c.direction) << c.x << "," << c.y;
        EXPECT_EQ(hitUp, c.direction < 0);
        EXPECT_EQ(hitDown, c.direction > 0);
        EXPECT_EQ((t.flags & SB_UP_PRESSED) != 0, c.direction < 0);
        EXPECT_EQ((t.flags & SB_DOWN_PRESSED) != 0, c.direction > 0);
    }
    EXPECT_TRUE(SB_hit(&b, 20, 50));
    EXPECT_FALSE(SB_hit(&b, 10, 50));
    SB_reset(&b, 1);
    EXPECT_TRUE(SB_isValid(&b));
    SB_reset(&b, 0);
    EXPECT_FALSE(SB_isValid(&b));
    EXPECT_FALSE(SB_hit(&b, 0, 0));
}

// Disabled arrows are grey, but a press still sets the pressed flag: the owner decides
// whether it scrolls.
TEST(ScrollBars, DisabledArrowsAreGreyAndStillPressed) {
    qpt::makeView(40, 120, kBg);
    SB_Bar b = bar();
    SB_draw(&b);
    // The arrows' own pixels (the middle of each button) in the frame colour, then grey.
    EXPECT_EQ(qpt::px(20, 14), kFrame);
    EXPECT_EQ(qpt::px(20, 95), kFrame);
    qpt::makeView(40, 120, kBg);
    b.flags = SB_UP_DISABLED | SB_DOWN_DISABLED;
    SB_draw(&b);
    EXPECT_EQ(qpt::px(20, 14), 0x808080u);
    EXPECT_EQ(qpt::px(20, 95), 0x808080u);
    EXPECT_EQ(SB_press(&b, 20, 14), 1);
    EXPECT_TRUE(b.flags & SB_UP_PRESSED);
    SB_clearPressed(&b);
    SB_clearDisabled(&b);
    EXPECT_EQ(b.flags, 0);
    EXPECT_EQ(SB_press(&b, 20, 50), 0) << "the track is no button";
}

// Thumb at 0 right below the up button, near the end right above the down button, else
// centred on the pointer. Its raised frame's white top line lies one row below its top.
TEST(ScrollBars, ThumbFollowsThePointer) {
    struct Case {
        int16_t thumb;
        int top;
    } cases[] = {{0, 25}, {30, 25}, {60, 50}, {95, 66}};
    for (const Case &c : cases) {
        qpt::makeView(40, 120, kBg);
        SB_Bar b = bar();
        SB_setThumb(&b, 1);
        ASSERT_TRUE(SB_hasThumb(&b));
        b.thumb = c.thumb;
        SB_draw(&b);
        int white = -1;
        for (int y = 26; y < 85 && white < 0; ++y)
            if (qpt::px(20, y) == 0xFFFFFFu) white = y;
        EXPECT_EQ(white, c.top + 1) << "thumb at " << c.thumb;
    }
}

} // namespace
