// Draw commands: pages whose object carries commands, loops and actions in its action list.
#include "painters/draw_commands.h"

#include "engine/action_exec.h"
#include "log_capture.h"
#include "painter_page.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using qpt::Act;
using qpt::Bbox;
using qpt::Opd;
using qpt::PageBuilder;
using qpt::Rp;

constexpr uint32_t kRed = qpt::bgr(0xFF0000);

// A command; an argument "@name" is the container of that name, any other a literal.
Act cmd(const std::string &name, const std::vector<std::string> &args) {
    Act a{.event = REPAINT, .type = ACT_DRAW_FUNCTION, .dstKind = 3, .dst = "Draw_" + name, .srcKind = 3, .src = ""};
    for (const std::string &t : args) a.extra.push_back(t.rfind('@', 0) == 0 ? Opd{5, t.substr(1)} : Opd{3, t});
    return a;
}
Act loopBegin(const char *counter, const char *start, const char *end) {
    return {.event = REPAINT, .type = ACT_LOOP_BEGIN, .dstKind = 5, .dst = counter, .srcKind = 3, .src = "",
            .extra = {{3, start}, {3, end}}};
}
const Act kLoopEnd{.event = REPAINT, .type = ACT_LOOP_END, .dstKind = 3, .dst = "", .srcKind = 3, .src = ""};
Act increment(const char *counter, const char *by) {
    return {.event = REPAINT, .type = ACT_INCREMENT, .dstKind = 5, .dst = counter, .srcKind = 3, .src = by};
}

class DrawCommands : public qpt::PainterPage {
  protected:
    void SetUp() override {
        PainterPage::SetUp();
        qpt::makeView(240, 140, kSentinel);
        freshValues();
        CO_writeValue("i", "0");
        CO_writeValue("j", "0");
    }
    // A rectangle at (10, 10) of 201 x 101 that draws nothing itself, only its commands.
    void object(const std::vector<Act> &acts, const std::vector<Rp> &more = {}) {
        PageBuilder b;
        b.header();
        qpt::painterHeader(b, "XRectangleP", 10, 10, 201, 101);
        std::vector<Rp> rps = {{.type = 40, .cond = true, .a = "1", .b = "0"}, {.type = 41, .cond = true, .a = "1", .b = "0"}};
        rps.insert(rps.end(), more.begin(), more.end());
        qpt::writeLists(b, rps, acts);
        b.endMarker();
        ASSERT_GE(load(b), 0);
        ASSERT_EQ(OB_getCount(), 1);
        ASSERT_TRUE(OB_getObj(0)->state & OB_STATE_DRAW_FN);
    }
    Bbox drawn(const std::vector<Act> &acts, const std::vector<Rp> &more = {}) {
        SetUp();
        object(acts, more);
        drawAll();
        return qpt::bboxOf(qpt::changed(kSentinel));
    }
    static std::set<int> columns() {
        std::set<int> xs;
        for (auto [x, y] : qpt::changed(kSentinel)) xs.insert(x);
        return xs;
    }
};

TEST_F(DrawCommands, ShapesFromATable) {
    const std::string red = "#FF0000";
    struct Case {
        const char *name;
        Act command;
        Bbox box;
    } cases[] = {
        // Percents of the size less one: 100 % of 200 x 100 at the object's corner.
        {"rect in percent", cmd("Rect", {"0", "0", "100", "100", "", red}), {10, 10, 209, 109}},
        {"rect in pixels", cmd("Rect", {"10px", "10px", "20px", "20px", "", red}), {20, 20, 39, 39}},
        // A quarter turn about its centre (40, 25); the object's rectangle clips it at the top.
        {"rect turned a quarter", cmd("Rect", {"10px", "10px", "40px", "10px", "", red, "", "", "", "", "", "90"}),
         {35, 10, 45, 45}},
        {"line with its default width", cmd("Line", {"10px", "20px", "60px", "20px", red}), {20, 30, 70, 30}},
        {"ellipse of equal radii", cmd("Ellipse", {"50px", "50px", "20px", "", red}), {40, 40, 79, 79}},
        // Polygon points in pixels once the first point names "px", the second one included.
        {"polygon read in pixels", cmd("Polygon", {red, "255", red, "255", "1", "0", "0", "0", "10px 10px", "50 10", "10px 50px"}),
         {20, 20, 60, 60}},
        {"unknown command", cmd("Star", {"0", "0", "100", "100"}), {}},
        {"too few arguments", cmd("Line", {"0", "0", "100"}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bbox b = drawn({c.command});
        EXPECT_NEAR(b.l, c.box.l, 1);
        EXPECT_NEAR(b.t, c.box.t, 1);
        EXPECT_NEAR(b.r, c.box.r, 1);
        EXPECT_NEAR(b.b, c.box.b, 1);
    }
}

// Arcs run counter-clockwise from three o'clock: start 90 and sweep 90 is the quarter from 0
// to 90 degrees (upper right), sweep -90 the quarter from 90 to 180 (upper left).
TEST_F(DrawCommands, ArcsAndPies) {
    const Bbox upperRight = drawn({cmd("Arc", {"100px", "50px", "40px", "", "90", "90"})});
    EXPECT_GE(upperRight.l, 109);
    EXPECT_LE(upperRight.b, 61);
    EXPECT_NEAR(upperRight.r, 150, 1);
    EXPECT_NEAR(upperRight.t, 20, 1);
    const Bbox upperLeft = drawn({cmd("Arc", {"100px", "50px", "40px", "", "90", "-90"})});
    EXPECT_LE(upperLeft.r, 111);
    EXPECT_NEAR(upperLeft.l, 70, 1);
    EXPECT_LE(upperLeft.b, 61);
    EXPECT_EQ(qpt::px(100, 50), kSentinel) << "an arc without interior colour is open";
    // A pie with an interior colour is a filled sector, counter-clockwise from its second angle
    // to its first; by default the whole disc.
    drawn({cmd("Pie", {"100px", "50px", "40px", "", "90", "0", "#FF0000"})});
    EXPECT_EQ(qpt::px(120, 50), kRed);
    EXPECT_EQ(qpt::px(100, 50), kSentinel);
    EXPECT_NEAR(qpt::bboxOf(qpt::changed(kSentinel)).b, 60, 1);
    drawn({cmd("Pie", {"100px", "50px", "40px", "", "", "", "#FF0000"})});
    EXPECT_EQ(qpt::px(100, 70), kRed);
    EXPECT_NEAR(qpt::bboxOf(qpt::changed(kSentinel)).b, 100, 1);
}

TEST_F(DrawCommands, ObjectAlphaBlendsEveryCommand) {
    drawn({cmd("Rect", {"0", "0", "100", "100", "", "#FF0000"})}, {{.type = 105, .text = "128"}});
    const uint32_t p = qpt::px(50, 50);
    EXPECT_NE(p, kRed);
    EXPECT_NE(p, kSentinel);
}

// The counter of a loop reaches its end through the body: five lines from 0 to 4.
TEST_F(DrawCommands, LoopRepeatsItsBody) {
    const Act line = cmd("Line", {"@i", "0", "@i", "50"});
    drawn({loopBegin("i", "0", "5"), line, increment("i", "1"), kLoopEnd});
    EXPECT_EQ(columns(), (std::set<int>{10, 12, 14, 16, 18}));
    EXPECT_STREQ(CO_getValue("i"), "5");
    // The counter named as the source (as action walks read loop records) loops the same way.
    Act bySource = loopBegin("", "0", "3");
    bySource.dstKind = 3;
    bySource.srcKind = 5;
    bySource.src = "i";
    drawn({bySource, line, increment("i", "1"), kLoopEnd});
    EXPECT_EQ(columns().size(), 3u);
    // A start at or beyond the end skips the body, and the records after the loop still run.
    drawn({loopBegin("i", "5", "5"), line, increment("i", "1"), kLoopEnd, cmd("Line", {"50", "0", "50", "50"})});
    EXPECT_EQ(columns(), (std::set<int>{110}));
}

// A loop whose counter stays or moves away from its end stops and is logged once per object.
TEST_F(DrawCommands, RunawayLoopsStopAndLogOnce) {
    qpt::LogCapture log;
    const Act line = cmd("Line", {"@i", "0", "@i", "50"});
    const std::vector<Act> bodies[] = {{line}, {line, increment("i", "-1")}};
    for (const auto &body : bodies) {
        SCOPED_TRACE(body.size() == 1 ? "counter never moves" : "counter moves away");
        const size_t before = log.count("loop of \"i\" stopped");
        std::vector<Act> acts = {loopBegin("i", "0", "100000")};
        acts.insert(acts.end(), body.begin(), body.end());
        acts.push_back(kLoopEnd);
        drawn(acts);
        drawAll();
        EXPECT_EQ(log.count("loop of \"i\" stopped") - before, 1u);
        EXPECT_EQ(columns().size(), 1u) << "one pass";
    }
    // Nested loops share the limit: a thousand by a thousand passes stop at it.
    const size_t nestedBefore = log.count("too many passes");
    drawn({loopBegin("i", "0", "1000"), loopBegin("j", "0", "1000"), increment("j", "1"), kLoopEnd, increment("i", "1"),
           kLoopEnd, cmd("Rect", {"0", "0", "1px", "1px"})});
    EXPECT_EQ(log.count("too many passes") - nestedBefore, 1u);
    EXPECT_LE(std::atoi(CO_getValue("i")), 10);
    // A counter that creeps forward is cut at the pass limit.
    const size_t before = log.count("too many passes");
    drawn({loopBegin("i", "0", "100000"), cmd("Rect", {"0", "0", "0px", "0px"}), increment("i", "1"), kLoopEnd});
    EXPECT_EQ(log.count("too many passes") - before, 1u);
    EXPECT_EQ(std::atoi(CO_getValue("i")), DRW_LOOP_MAX_PASSES);
}

TEST_F(DrawCommands, TextIsPlacedByItsAlignmentAndTurned) {
    const Bbox middle = drawn({cmd("Text", {"Hello", "100px", "50px", "middle"})});
    ASSERT_GE(middle.r, 0);
    EXPECT_NEAR((middle.l + middle.r) / 2.0, 110, 2);
    EXPECT_NEAR((middle.t + middle.b) / 2.0, 60, 3);
    const Bbox topLeft = drawn({cmd("Text", {"Hello", "100px", "50px", "top-left"})});
    EXPECT_GE(topLeft.l, 110);
    EXPECT_GE(topLeft.t, 60);
    const Bbox turned = drawn({cmd("Text", {"Hello", "100px", "50px", "middle", "", "", "", "90"})});
    ASSERT_GE(turned.r, 0);
    EXPECT_GT(turned.b - turned.t, turned.r - turned.l) << "a quarter turn stands the line up";
    EXPECT_NEAR((turned.t + turned.b) / 2.0, 60, 3);
    EXPECT_TRUE(drawn({cmd("Text", {"", "0", "0"})}).r < 0) << "an empty text draws nothing";
}

TEST_F(DrawCommands, OtherRepaintRecordsRunAsActions) {
    // Once an object has commands, its REPAINT actions run among them, in list order.
    drawn({Act{.event = REPAINT, .type = ACT_WRITE, .dstKind = 5, .dst = "x", .srcKind = 3, .src = "30"},
           cmd("Line", {"@x", "0", "@x", "50"})});
    EXPECT_EQ(columns(), (std::set<int>{70}));
}

TEST(DrawCommandHelpers, MiddleOfRanges) {
    const int16_t v[] = {4, -10, 30, 7};
    EXPECT_EQ(DRW_middle(4, v), 10);
    EXPECT_EQ(DRW_middle(0, v), 0);
}

} // namespace
