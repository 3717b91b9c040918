// What painters do with their actions: presses and releases run them through the action
// executor and count them in the pointer record, a disabled shape takes no press, an event
// object runs its REPAINT actions once per redraw and lets presses through.
#include "engine/keys.h"
#include "engine/pointer.h"
#include "painter_page.h"
#include "values/containers.h"
#include "values/process_points.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qpt::Act;
using qpt::PageBuilder;
using qpt::Rp;

// Puts shapes with actions on a page, draws it, sends them pointer messages and reads the
// containers the actions wrote. Action type 14 adds its operand to the container and type 2 stores
// it, so "downs" shows how often something ran and "up" whether it ran. OB_notify answers 0 for a
// press or release that an object took and -1 for one it refused, while MH_mouseDown and
// MH_mouseUp go through the whole page and answer 1 or 0. SetUp empties the containers, and one
// test calls it again before its second page.
constexpr int kContainer = 5; // operand kind of a container
constexpr int kText = 3;

// The buffer starts empty, so a container for which nothing is copied reads as "".
std::string container(const char *name) {
    char v[256] = "";
    CO_readValue(name, v);
    return v;
}

// Zeroing the record matters because a press or release adds to its counter.
MH_PointRecord pointAt(int16_t x, int16_t y) {
    MH_PointRecord p{};
    p.at = {x, y};
    return p;
}

class PainterActions : public qpt::PainterPage {
  protected:
    void SetUp() override {
        PainterPage::SetUp();
        MU_initHeap2();
        CO_resetStore();
        PPO_setValuesValid(1);
    }
    // The pointer handler keeps state beyond a single call, so it is reset before the page is
    // taken down.
    void TearDown() override {
        MH_resetState();
        PainterPage::TearDown();
    }
    // One rectangle at (4, 4) 20 x 20 with these repaint records and actions.
    void rectangle(const std::vector<Rp> &rps, const std::vector<Act> &acts) {
        PageBuilder b;
        b.header();
        qpt::painterHeader(b, "XRectangleP", 4, 4, 20, 20);
        qpt::writeLists(b, rps, acts);
        b.endMarker();
        ASSERT_GE(load(b), 0);
        ASSERT_EQ(OB_getCount(), 1);
        drawAll();
    }
};

// The MOUSE_DOWN action is there twice so that one press leaves "downs" at 2; a value of 1 would
// mean that the run stopped after the first match.
const std::vector<Act> kPressAndRelease = {
    {.event = MOUSE_DOWN, .type = 14, .dstKind = kContainer, .dst = "downs", .srcKind = kText, .src = "1"},
    {.event = MOUSE_DOWN, .type = 14, .dstKind = kContainer, .dst = "downs", .srcKind = kText, .src = "1"},
    {.event = MOUSE_UP, .type = 2, .dstKind = kContainer, .dst = "up", .srcKind = kText, .src = "7"},
};

TEST_F(PainterActions, RectanglePressAndReleaseRunTheirActions) {
    rectangle({}, kPressAndRelease);
    EXPECT_EQ(OB_notify(0, OB_MSG_HAS_ACTION, 0, nullptr), 1);

    MH_PointRecord outside = pointAt(30, 30);
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &outside), -1);
    EXPECT_EQ(container("downs"), "");

    MH_PointRecord p = pointAt(23, 23); // the last pixel inside
    // Starting at 5 shows that the press adds its two actions and does not overwrite the counter:
    // 5 + 2 = 7.
    p.counter = 5;
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &p), 0);
    EXPECT_EQ(p.counter, 7) << "both MOUSE_DOWN actions are added to the counter";
    EXPECT_EQ(container("downs"), "2");
    EXPECT_EQ(container("up"), "");

    // The same record serves the release, so the counter is cleared to count the one MOUSE_UP
    // action by itself.
    p.counter = 0;
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_UP, 0, &p), 0);
    EXPECT_EQ(container("up"), "7");
    EXPECT_EQ(p.counter, 1);
    EXPECT_EQ(container("downs"), "2");

    MH_PointRecord away = pointAt(40, 4);
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_UP, 0, &away), -1) << "a release outside runs nothing";
}

TEST_F(PainterActions, ClickThroughThePointerHandlerReachesTheRectangle) {
    rectangle({}, kPressAndRelease);
    EXPECT_EQ(MH_mouseDown(10, 10, 0), 1);
    EXPECT_EQ(MH_mouseUp(10, 10, 0), 1);
    EXPECT_EQ(container("downs"), "2");
    EXPECT_EQ(container("up"), "7");
    EXPECT_EQ(MH_mouseDown(2, 2, 0), 0); // beside it
}

TEST_F(PainterActions, DisabledOrActionlessRectangleTakesNoPress) {
    // 116: hidden and disabled while its condition holds.
    rectangle({{.type = 116, .cond = true, .a = "1", .b = "1"}}, kPressAndRelease);
    EXPECT_TRUE(OB_getObj(0)->state & OB_STATE_DISABLED);
    MH_PointRecord p = pointAt(10, 10);
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &p), -1);
    EXPECT_EQ(OB_notify(0, OB_MSG_HAS_ACTION, 0, nullptr), 0);
    EXPECT_EQ(container("downs"), "");

    SetUp();
    // A REPAINT action does not make the shape clickable: it has an action, yet HAS_ACTION answers
    // 0.
    rectangle({}, {{.event = REPAINT, .type = 14, .dstKind = kContainer, .dst = "n", .srcKind = kText, .src = "1"}});
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &p), -1) << "no pointer action";
    EXPECT_EQ(OB_notify(0, OB_MSG_HAS_ACTION, 0, nullptr), 0);
}

TEST_F(PainterActions, TextFieldClickRunsItsReleaseActions) {
    PageBuilder b;
    b.header();
    qpt::painterHeader(b, "TextFieldP", 4, 4, 40, 14);
    qpt::writeLists(b, {{.type = 5, .text = "Go"}},
                    {{.event = MOUSE_UP, .type = 2, .dstKind = kContainer, .dst = "up", .srcKind = kText, .src = "7"}});
    b.endMarker();
    ASSERT_GE(load(b), 0);
    ASSERT_EQ(OB_getCount(), 1);
    drawAll();
    MH_PointRecord p = pointAt(10, 10);
    // The field takes the press although it has just a release action, and nothing runs until the
    // button comes up.
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &p), 0);
    EXPECT_EQ(container("up"), "");
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_UP, 0, &p), 0);
    EXPECT_EQ(container("up"), "7");
    MH_PointRecord outside = pointAt(50, 10);
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &outside), -1);

    // ENTER on the focused field clicks it; outside a key press the message does nothing.
    CO_writeValue("up", "0");
    EXPECT_EQ(OB_notify(0, OB_MSG_ACTIVATE, 13, nullptr), 0);
    EXPECT_EQ(container("up"), "0");
    ASSERT_EQ(OB_setFocus(0, 1), 1);
    // This fixture's SetUp sets no key bindings, so they are set here before ENTER is dispatched.
    // Posting just queues the key; the click happens in KEY_dispatchAll.
    KEY_initBindings();
    KEY_postKeyName(KEY_PRESS, 0, "ENTER");
    KEY_dispatchAll();
    EXPECT_EQ(container("up"), "7");
}

TEST_F(PainterActions, EventObjectCountsOncePerRedrawAndLetsPressesThrough) {
    PageBuilder b;
    b.header();
    qpt::painterHeader(b, "XRectangleP", 0, 0, 30, 30);
    qpt::writeLists(b, {}, kPressAndRelease);
    // Written after the rectangle, so it lies on top, and its 40 x 40 area covers the whole
    // rectangle: a press at (10, 10) meets it first.
    qpt::painterHeader(b, "EventP", 0, 0, 40, 40);
    qpt::writeLists(b, {}, {{.event = REPAINT, .type = 14, .dstKind = kContainer, .dst = "cycles", .srcKind = kText, .src = "1"}});
    b.endMarker();
    ASSERT_GE(load(b), 0);
    ASSERT_EQ(OB_getCount(), 2);
    drawAll();
    EXPECT_EQ(container("cycles"), "1");
    drawAll(OB_MSG_DRAW_CHANGED); // nothing on the page changed: the event object still counts
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_EQ(container("cycles"), "3");

    EXPECT_EQ(MH_mouseDown(10, 10, 0), 1) << "the event object on top lets the press through";
    EXPECT_EQ(MH_mouseUp(10, 10, 0), 1);
    EXPECT_EQ(container("downs"), "2");
    EXPECT_EQ(container("up"), "7");
}

} // namespace
