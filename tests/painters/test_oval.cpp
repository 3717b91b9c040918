// Oval painter and pie drawing: pages of one oval read by the TEQ reader and drawn.
#include "painters/oval.h"

#include "engine/pointer.h"
#include "painter_page.h"

#include <gtest/gtest.h>

namespace {

using qpt::Act;
using qpt::Bbox;
using qpt::PageBuilder;
using qpt::Rp;

constexpr uint32_t kRed = qpt::bgr(0xFF0000), kBlue = qpt::bgr(0x0000FF);

class Oval : public qpt::PainterPage {
  protected:
    // A page of one oval at (x, y, w, h): interior red, outline blue.
    PageBuilder page(int x, int y, int w, int h, const std::vector<Rp> &rps = {}, const std::vector<qpt::Act> &acts = {},
                     const char *cls = "XOvalP") {
        PageBuilder b;
        b.header();
        qpt::rgbOf(b, 6, 0xFF0000);
        qpt::rgbOf(b, 3, 0x0000FF);
        qpt::painterHeader(b, cls, x, y, w, h);
        if (std::string(cls) == "XOvalP") qpt::writeLists(b, rps, acts);
        b.endMarker();
        return b;
    }
};

// A 31 x 31 oval at (10, 10): its centre is (25, 25). Each sector lies in the quadrants its
// angles name; rotation turns it.
TEST_F(Oval, PiesLieWhereTheirAnglesAndRotationPutThem) {
    const Bbox whole = drawPage(page(10, 10, 31, 31));
    EXPECT_EQ(whole.l + whole.r, 50) << "symmetric about the centre";
    EXPECT_EQ(whole.t + whole.b, 50);
    EXPECT_EQ((std::set<uint32_t>{kRed, kBlue}), qpt::coloursOf(qpt::changed(kSentinel)));

    const Rp kind4{.type = 47, .text = "4"};
    struct Case {
        const char *name;
        std::vector<Rp> rps;
        bool right, left, top, bottom; // which halves beyond the centre hold ink
    } cases[] = {
        {"90 to 0: upper right", {{.type = 34, .text = "90"}, {.type = 35, .text = "0"}, kind4}, true, false, true, false},
        {"-90 is 270: all but lower right", {{.type = 34, .text = "-90"}, {.type = 35, .text = "0"}, kind4}, true, true, true, true},
        {"turned a quarter counter-clockwise", {{.type = 34, .text = "90"}, {.type = 35, .text = "0"}, kind4, {.type = 56, .text = "90"}},
         false, true, true, false},
        {"turned clockwise on screen", {{.type = 34, .text = "90"}, {.type = 35, .text = "0"}, kind4, {.type = 56, .text = "90"}, {.type = 31}},
         true, false, false, true},
        {"equal angles of kind 0: the whole ellipse", {{.type = 34, .text = "45"}, {.type = 35, .text = "45"}}, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bbox b = drawPage(page(10, 10, 31, 31, c.rps));
        ASSERT_GE(b.r, 0);
        EXPECT_EQ(b.r > 26, c.right);
        EXPECT_EQ(b.l < 24, c.left);
        EXPECT_EQ(b.t < 24, c.top);
        EXPECT_EQ(b.b > 26, c.bottom);
    }
    // The three-quarter sector leaves the lower right quadrant empty.
    drawPage(page(10, 10, 31, 31, {{.type = 34, .text = "-90"}, {.type = 35, .text = "0"}, kind4}));
    EXPECT_EQ(qpt::px(33, 33), kSentinel);
    EXPECT_EQ(qpt::px(17, 33), kRed);
}

TEST_F(Oval, PiePointsFollowTheSweep) {
    int16_t xs[32], ys[32];
    // 90 to 0: 7 steps of 12 degrees from three o'clock, the end point at twelve o'clock.
    ASSERT_EQ(SHP_piePoints(0, 0, 100, 100, 90, 0, xs, ys), 9);
    EXPECT_EQ(xs[0], 50);
    EXPECT_EQ(xs[1], 100);
    EXPECT_EQ(ys[1], 50);
    EXPECT_EQ(xs[8], 50);
    EXPECT_EQ(ys[8], 0);
    EXPECT_EQ(SHP_piePoints(0, 0, 100, 100, 360, 0, xs, ys), 32) << "a full turn: 30 steps";
    EXPECT_EQ(SHP_piePoints(0, 0, 100, 100, 45, 45, xs, ys), 3) << "equal angles: one step";
    EXPECT_EQ(xs[1], xs[2]);
    EXPECT_EQ(SHP_piePoints(0, 0, 100, 100, 0, 720, xs, ys), 32) << "sweeps fold into 1..360";
}

// Interior alpha 1 draws no interior of a pie (its threshold lies above 1) but still blends
// into an ellipse.
TEST_F(Oval, InteriorAlphaOneOnlyBlendsEllipses) {
    const std::vector<Rp> faint = {{.type = 39, .text = "#00FF0001"}, {.type = 40, .cond = true, .a = "1", .b = "0"}};
    std::vector<Rp> pie = faint;
    pie.push_back({.type = 47, .text = "4"});
    EXPECT_LT(drawPage(page(10, 10, 31, 31, pie)).r, 0) << "nothing of the pie";
    EXPECT_GE(drawPage(page(10, 10, 31, 31, faint)).r, 0) << "the ellipse is blended";
}

TEST_F(Oval, DefaultOvalDrawsOnlyOnFullRepaints) {
    const Bbox b = drawPage(page(4, 4, 21, 11, {}, {}, "DefaultOvalP"));
    EXPECT_EQ(b.l + b.r, 28);
    fillView(kSentinel);
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
}

TEST_F(Oval, HitsInsideTheEllipseOnly) {
    freshValues();
    drawPage(page(10, 10, 31, 21, {}, {{.event = MOUSE_DOWN, .type = 2, .dstKind = 5, .dst = "hit", .srcKind = 3, .src = "1"}}));
    struct Case {
        int16_t x, y;
        bool hit;
    } cases[] = {{25, 20, true}, {10, 20, true}, {40, 20, true}, {25, 10, true}, {25, 30, true},
                 {11, 11, false}, {39, 29, false}, {9, 20, false}, {41, 20, false}};
    for (const Case &c : cases) {
        MH_PointRecord p{};
        p.at = {c.x, c.y};
        EXPECT_EQ(OB_notify(0, OB_MSG_HIT_TEST, 0, &p.at), c.hit ? 0 : -1) << c.x << "," << c.y;
        EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &p), c.hit ? 0 : -1) << c.x << "," << c.y;
    }
    EXPECT_STREQ(CO_getValue("hit"), "1");
    EXPECT_EQ(OB_notify(0, OB_MSG_WANTS_POINTER, 0, nullptr), 0);
}

} // namespace
