// The page transition planner and its steps on a small window image.
#include "desktop/transitions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> shown(const std::vector<TR_Step> &steps) {
    std::vector<int> out;
    for (const TR_Step &s : steps)
        out.push_back(s.shown);
    return out;
}

TEST(Transitions, WordsChooseTheKind) {
    const struct {
        const char *word;
        TR_Kind kind;
    } cases[] = {{"RP", TR_Kind::Animated}, {"LT", TR_Kind::Animated}, {"RX", TR_Kind::Animated},
                 {"UP", TR_Kind::PlainCopy}, {"DP", TR_Kind::PlainCopy}, {"", TR_Kind::None},
                 {"X", TR_Kind::None},       {nullptr, TR_Kind::None}};
    for (const auto &c : cases) {
        EXPECT_EQ(TR_kindOf(c.word), c.kind) << (c.word ? c.word : "null");
        if (c.kind != TR_Kind::Animated) {
            EXPECT_TRUE(TR_plan(c.word, 800, 0).empty());
        }
    }
}

TEST(Transitions, AFastFirstStepKeepsFortyStepsWithSleeps) {
    const std::vector<TR_Step> steps = TR_plan("RP", 800, 2);
    ASSERT_EQ(steps.size(), 39u);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].shown, 20 * static_cast<int>(i + 1));
        EXPECT_EQ(steps[i].sleepMs, 200 / 40 - 2); // every step, step 1 included
    }
    EXPECT_EQ(steps.back().shown, 780);
}

TEST(Transitions, ASlowFirstStepCutsTheCountAndTheSleeps) {
    const std::vector<TR_Step> steps = TR_plan("RP", 800, 20);
    // n = 200 / 20 = 10, f = 80: step 1 showed 20 columns, steps 2 to 9 show 160 to 720.
    EXPECT_EQ(shown(steps), (std::vector<int>{20, 160, 240, 320, 400, 480, 560, 640, 720}));
    for (const TR_Step &s : steps)
        EXPECT_EQ(s.sleepMs, 0);
    // Over 100 ms only step 1 was made (n 1), over 200 ms none is left either (n 0).
    EXPECT_TRUE(TR_plan("RP", 800, 150).empty());
    EXPECT_TRUE(TR_plan("LP", 800, 250).empty());
}

TEST(Transitions, KindsPlaceTheNewPageAndMoveTheOld) {
    // Steps of width 1 on a 40-pixel view: step 2 shows 2 columns.
    const struct {
        const char *word;
        int srcX, dstX, shiftOld;
    } cases[] = {
        {"RP", 38, 0, 1},  // push from the left: old picture right, the new page's right end at the left edge
        {"LP", 0, 38, -1}, // push from the right
        {"RX", 38, 0, 0},  // cover: the old picture stays
        {"LX", 0, 38, 0},
        {"RT", 0, 0, 0},   // wipe from the left, either direction
        {"LT", 0, 0, 0},
    };
    for (const auto &c : cases) {
        const std::vector<TR_Step> steps = TR_plan(c.word, 40, 0);
        ASSERT_GE(steps.size(), 2u) << c.word;
        EXPECT_EQ(steps[1].srcX, c.srcX) << c.word;
        EXPECT_EQ(steps[1].dstX, c.dstX) << c.word;
        EXPECT_EQ(steps[1].shiftOld, c.shiftOld) << c.word;
        EXPECT_EQ(steps[1].width, 2) << c.word;
    }
}

TEST(Transitions, APushStepMovesTheWindowAndDrawsTheStrip) {
    // A 6 x 2 window of old pixels 1..6 per row, a new frame of 10 + column.
    std::vector<uint32_t> window(12), frame(12);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) {
            window[static_cast<size_t>(y * 6 + x)] = static_cast<uint32_t>(x + 1);
            frame[static_cast<size_t>(y * 6 + x)] = static_cast<uint32_t>(10 + x);
        }
    TR_Step step{2, 2, 4, 0, 2, 0}; // old picture 2 to the right, the frame's columns 4 and 5 at the left
    TR_applyStep(window.data(), 6, frame.data(), 6, 6, 2, step);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::vector<uint32_t>(window.begin() + y * 6, window.begin() + y * 6 + 6),
                  (std::vector<uint32_t>{14, 15, 1, 2, 3, 4}));
    TR_Step left{2, -2, 0, 4, 2, 0}; // from the right: old picture to the left, columns 0 and 1 at the right
    TR_applyStep(window.data(), 6, frame.data(), 6, 6, 2, left);
    EXPECT_EQ(std::vector<uint32_t>(window.begin(), window.begin() + 6), (std::vector<uint32_t>{1, 2, 3, 4, 10, 11}));
}

} // namespace
