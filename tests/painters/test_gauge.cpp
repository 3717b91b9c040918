// Bar graphs and circular gauges: pages of one gauge read by the TEQ reader and drawn.
#include "painters/gauge.h"

#include "painter_page.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using qpt::PageBuilder;
using qpt::Rp;

constexpr uint32_t kWhite = qpt::bgr(0xFFFFFF), kBlue = qpt::bgr(0x0000FF), kBlack = 0, kRed = qpt::bgr(0xFF0000);

class Gauge : public qpt::PainterPage {
  protected:
    // One gauge at (x, y, w, h), outline (line colour) black, with the records given after the
    // common ones: filled, track white, bar blue, no frame.
    PageBuilder page(int x, int y, int w, int h, const std::vector<Rp> &more, const char *cls = "IBarGraphP") {
        PageBuilder b;
        b.header();
        qpt::rgbOf(b, 6, 0xFFFFFF);
        qpt::rgbOf(b, 3, 0x000000);
        qpt::painterHeader(b, cls, x, y, w, h);
        std::vector<Rp> rps = {{.type = 41}, {.type = 39, .kind = 11, .rgb = 0xFFFFFF},
                               {.type = 58, .kind = 11, .rgb = 0x0000FF}, {.type = 84, .text = "0"}};
        rps.insert(rps.end(), more.begin(), more.end());
        qpt::writeLists(b, rps);
        b.endMarker();
        return b;
    }
    // Rows of column x holding the bar colour.
    std::vector<int> blueRows(int x) {
        std::vector<int> rows;
        for (int y = 0; y < 48; ++y)
            if (qpt::px(x, y) == kBlue) rows.push_back(y);
        return rows;
    }
};

// A vertical bar at (10, 4, 20, 40): 40 pixels for the range, the maximum at the top.
TEST_F(Gauge, BarsFollowValueRangeAndDirection) {
    struct Case {
        const char *name;
        std::vector<Rp> rps;
        int top, bottom; // rows of the bar; top > bottom: no bar
    } cases[] = {
        {"half of 0..100", {{.type = 5, .text = "50"}}, 24, 43},
        {"minimum above maximum draws like 0..100", {{.type = 13, .text = "100"}, {.type = 14, .text = "0"}, {.type = 5, .text = "50"}}, 24, 43},
        {"-50..50 at -20: from the middle down to 30 %", {{.type = 13, .text = "-50"}, {.type = 14, .text = "50"}, {.type = 5, .text = "-20"}}, 24, 31},
        {"above the maximum: the whole range", {{.type = 5, .text = "250"}}, 4, 43},
        {"not a number counts as 0", {{.type = 5, .text = "n/a"}}, 1, 0},
        {"reversed: grows from the top", {{.type = 31}, {.type = 5, .text = "25"}}, 4, 13},
        {"an empty range draws no bar", {{.type = 13, .text = "7"}, {.type = 14, .text = "7"}, {.type = 5, .text = "7"}}, 1, 0},
        {"an endless range draws no bar", {{.type = 13, .text = "-inf"}, {.type = 14, .text = "inf"}, {.type = 5, .text = "7"}}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        drawPage(page(10, 4, 20, 40, c.rps));
        const std::vector<int> rows = blueRows(20);
        if (c.top > c.bottom) {
            EXPECT_TRUE(rows.empty());
        } else {
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.front(), c.top);
            EXPECT_EQ(rows.back(), c.bottom);
            EXPECT_EQ(static_cast<int>(rows.size()), c.bottom - c.top + 1) << "one unbroken bar";
        }
        int track = 0;
        for (int y = 4; y < 44; ++y) track += qpt::px(20, y) == kWhite;
        EXPECT_EQ(track, 40 - static_cast<int>(rows.size())) << "the track around the bar";
    }
    // Horizontal: 0..100 at 25 over 40 pixels fills the left 10.
    drawPage(page(4, 10, 40, 20, {{.type = 22}, {.type = 5, .text = "25"}}));
    EXPECT_EQ(qpt::px(4, 20), kBlue);
    EXPECT_EQ(qpt::px(13, 20), kBlue);
    EXPECT_EQ(qpt::px(14, 20), kWhite);
}

TEST_F(Gauge, AlphaHideAndChangedOnlyRedraws) {
    EXPECT_LT(drawPage(page(10, 4, 20, 40, {{.type = 5, .text = "50"}, {.type = 105, .text = "0x0"}})).r, 0)
        << "overall alpha 0 draws nothing";
    EXPECT_LT(drawPage(page(10, 4, 20, 40, {{.type = 2, .cond = true, .a = "1", .b = "1"}, {.type = 5, .text = "50"}})).r, 0)
        << "a hide record that holds draws nothing, not even a frame";
    drawPage(page(10, 4, 20, 40, {{.type = 5, .text = "50"}, {.type = 105, .text = "0x80"}}));
    const uint32_t half = qpt::px(20, 40);
    EXPECT_NE(half, kBlue) << "translucent: the bar shows what lies below";
    EXPECT_NE(half, kWhite);
    EXPECT_NE(half, kSentinel);

    // Redraw-if-changed: nothing while the value stays, the bar again when it changes.
    freshValues();
    CO_writeValue("Level", "50");
    drawPage(page(10, 4, 20, 40, {{.type = 5, .kind = 5, .text = "Level"}}));
    fillView(kSentinel);
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_LT(qpt::bboxOf(qpt::changed(kSentinel)).r, 0);
    CO_writeValue("Level", "75");
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_EQ(blueRows(20).front(), 14);
}

// The scale of a horizontal bar (4, 4, 56, 30): ticks hang below the base line every step; a step
// of zero or a tiny one draws only the base line and the tick at the minimum.
TEST_F(Gauge, ScaleTicksAndTinySteps) {
    auto tickColumns = [&] {
        int n = 0;
        for (int x = 0; x < 64; ++x) n += qpt::px(x, 27) == kBlack; // below the base line
        return n;
    };
    drawPage(page(4, 4, 56, 30, {{.type = 22}, {.type = 26}, {.type = 5, .text = "50"}}));
    const int normal = tickColumns();
    EXPECT_GE(normal, 2 * 10) << "the minimum's tick and ten more";
    for (const char *step : {"0", "-5", "0.0000001"}) {
        SCOPED_TRACE(step);
        drawPage(page(4, 4, 56, 30, {{.type = 22}, {.type = 26}, {.type = 24, .text = step}, {.type = 5, .text = "50"}}));
        EXPECT_EQ(tickColumns(), 2) << "only the minimum's tick";
    }
}

TEST_F(Gauge, LabelTextsAreWholeOrShort) {
    char t[11][32];
    ASSERT_EQ(BG_labelTexts(0, 1, 3, t), 3);
    EXPECT_STREQ(t[0], "0");
    EXPECT_STREQ(t[1], "0.5");
    EXPECT_STREQ(t[2], "1");
    ASSERT_EQ(BG_labelTexts(0, 10, 11, t), 11);
    EXPECT_STREQ(t[3], "3");
    ASSERT_EQ(BG_labelTexts(0, 1e9, 2, t), 2);
    EXPECT_STREQ(t[1], "1000000000");
    EXPECT_EQ(BG_labelTexts(0, 10, 4, t), 0) << "counts other than 2, 3, 6, 11 draw none";
    EXPECT_EQ(BG_labelTexts(5, 5, 3, t), 0);
}

TEST_F(Gauge, SweepAndNeedle) {
    struct {
        int start, end, clockwise, sweep;
    } sweeps[] = {{90, 90, 0, 360}, {90, 90, 1, -360}, {0, 90, 0, 90}, {90, 0, 0, 270}, {0, 90, 1, -270}, {180, 0, 1, -180}};
    for (const auto &s : sweeps) EXPECT_EQ(BG_sweep(s.start, s.end, s.clockwise), s.sweep) << s.start << " " << s.end;
    EXPECT_EQ(BG_needleAngle(180, -180, 50, 0, 100), 90);
    EXPECT_EQ(BG_needleAngle(180, -180, 3, 3, 3), 180) << "an empty range puts the needle at the start";
}

// A gauge from 180 clockwise to 0 on a 41 x 41 object centred at (24, 24): the needle points up at
// half the range, left at the minimum; filled, the swept sector is blue.
TEST_F(Gauge, NeedleAndSectorOfACircularGauge) {
    const std::vector<Rp> gauge = {{.type = 34, .text = "180"}, {.type = 35, .text = "0"}, {.type = 31}, {.type = 84, .text = "1"}};
    auto with = [&](std::vector<Rp> rps, const char *value) {
        rps.push_back({.type = 5, .text = value});
        rps.insert(rps.end(), gauge.begin(), gauge.end());
        return rps;
    };
    drawPage(page(4, 4, 41, 41, with({{.type = 41, .cond = true, .a = "1", .b = "0"}}, "50"), "CircularGaugeP"));
    EXPECT_EQ(qpt::px(24, 10), kBlack) << "needle up";
    EXPECT_EQ(qpt::px(24, 38), kSentinel);
    EXPECT_EQ(qpt::px(10, 24), kSentinel);
    drawPage(page(4, 4, 41, 41, with({{.type = 41, .cond = true, .a = "1", .b = "0"}}, "0"), "CircularGaugeP"));
    EXPECT_EQ(qpt::px(10, 24), kBlack) << "needle left";
    drawPage(page(4, 4, 41, 41, with({}, "50"), "CircularGaugeP"));
    EXPECT_EQ(qpt::px(14, 18), kBlue) << "the sector from the left round to the top";
    EXPECT_NE(qpt::px(34, 18), kBlue);
    EXPECT_NE(qpt::px(24, 34), kBlue);
    (void)kRed;
}

// A tank outline chosen by a plain "@FILE_" text in the first record, its value in the second.
TEST_F(Gauge, TankOutlinesShowTheLevelInTwoColours) {
    auto tank = [&](const char *shape, const char *level) {
        PageBuilder b;
        b.header();
        qpt::painterHeader(b, "IBarGraphP", 0, 0, 64, 48);
        qpt::writeLists(b, {{.type = 1, .text = shape}, {.type = 5, .text = level}});
        b.endMarker();
        drawPage(b);
        std::map<uint32_t, int> count;
        for (auto [x, y] : qpt::changed(kSentinel)) ++count[qpt::px(x, y)];
        return count;
    };
    const auto half = tank("@FILE_SynoptR.csv", "50");
    ASSERT_EQ(half.size(), 2u) << "the two colours of the level";
    EXPECT_TRUE(half.count(0x00CC00) && half.count(0x4080FF));
    const auto low = tank("@FILE_SynoptR.csv", "10"), high = tank("@FILE_SynoptR.csv", "90");
    EXPECT_NE(low.at(0x00CC00), high.at(0x00CC00)) << "the level moves the surface";
    EXPECT_EQ(tank("@FILE_SynoptR.csv", "500"), tank("@FILE_SynoptR.csv", "100")) << "clamped into the bounds";
    EXPECT_TRUE(tank("@FILE_Other.csv", "50").empty()) << "other names draw nothing";
}

} // namespace
