// Gestures and drag motion: drags that move a value, flings, swipes, and the input queue's
// decision at each press. Pages are read by the TEQ reader; the objects are real rectangles.
#include "engine/gestures.h"

#include "engine/action_exec.h"
#include "engine/input_queue.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/pointer.h"
#include "foundation/heaps.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "tests/painters/painter_page.h"
#include "values/containers.h"
#include "values/process_points.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qpt::Act;
using qpt::PageBuilder;

constexpr int kNoEvent = NO_EVENT;

// A motion record: the value, its limits, the axis (0 x, 1 y), factor and deceleration.
Act motion(const char *value, const char *min, const char *max, const char *axis, const char *factor,
           const char *decel) {
    return {.event = kNoEvent, .type = ACT_MOTION, .dstKind = 5, .dst = value, .srcKind = 3, .src = "",
            .extra = {{3, min}, {3, max}, {3, axis}, {3, factor}, {3, decel}}};
}
Act swipe(const char *axis, const char *threshold) {
    return {.event = kNoEvent, .type = ACT_SWIPE, .dstKind = 3, .dst = "", .srcKind = 3, .src = "",
            .extra = {{3, axis}, {3, threshold}}};
}
Act write(int event, const char *name, const char *value) {
    return {.event = event, .type = ACT_WRITE, .dstKind = 5, .dst = name, .srcKind = 3, .src = value};
}

std::string value(const char *name) {
    const char *v = CO_getValue(name);
    return v ? v : "";
}

class Gestures : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetPageReader();
        TEQ_setReaderState(105);
        MU_initHeap2();
        CO_resetStore();
        PPO_setValuesValid(1);
        KEY_initBindings();
        IQ_clear();
        GST_init();
        QP_Settings.swipe_detection_delay_ms = 150;
        CO_writeValue("v", "10");
    }
    void TearDown() override {
        GST_init();
        IQ_clear();
        MH_resetState();
    }
    // An 800 x 600 page of rectangles at (100, 100, 200, 100), each with its actions.
    void page(const std::vector<std::vector<Act>> &objects) {
        PageBuilder b;
        b.header().dimension(800, 600);
        for (const auto &acts : objects) {
            qpt::painterHeader(b, "XRectangleP", 100, 100, 200, 100);
            qpt::writeLists(b, {}, acts);
        }
        b.endMarker();
        ASSERT_GE(qpt::loadPage(b), 0);
        ASSERT_EQ(OB_getCount(), static_cast<int>(objects.size()));
    }
    MOT_Context *contextAt(int x, int y) {
        GST_Entry *e = GST_findMotionAt(x, y, 3);
        return e ? e->motion : nullptr;
    }
    // Hands every queued event to the dispatcher, as the engine's input pump does.
    static void dispatchAll() {
        while (IQ_count() > 0) IQ_dispatch();
    }
};

// Factor 0.5 from base 10: 100 pixels write 60; 300 pixels would write 160, beyond the
// maximum of 100.
TEST_F(Gestures, DragWritesTheValueWithinItsLimits) {
    page({{motion("v", "0", "100", "0", "0.5", "0")}});
    GST_start(150, 150, 1000, 0, 3);
    EXPECT_TRUE(GST_isActive(0));
    MOT_Context *c = contextAt(150, 150);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->state, MOT_DRAGGING);
    GST_trackFinger(250, 150, 1100, 0);
    EXPECT_EQ(GST_poll(), 1);
    EXPECT_EQ(value("v"), "60");
    EXPECT_EQ(GST_poll(), 0) << "a move is taken once";
    GST_trackFinger(450, 150, 1200, 0);
    GST_poll();
    EXPECT_EQ(value("v"), "100");
    // Released after resting longer than the swipe delay: no fling.
    GST_end(450, 150, 1500, 0);
    EXPECT_EQ(c->state, MOT_IDLE);
    EXPECT_FALSE(GST_isActive(0));
    EXPECT_EQ(value("v"), "100");
}

TEST_F(Gestures, EqualLimitsWriteZero) {
    page({{motion("v", "5", "5", "0", "1", "0")}});
    GST_start(150, 150, 1000, 0, 3);
    GST_trackFinger(170, 150, 1010, 0);
    GST_poll();
    EXPECT_EQ(value("v"), "0");
}

// Speed 1000 pixels per second and deceleration 2000: 500 ms and 250 pixels of glide, times
// the factor, from the value where the drag left it.
TEST_F(Gestures, FlingGlidesAndStops) {
    page({{motion("v", "0", "1000", "0", "0.5", "2000")}});
    GST_Entry *e = GST_findMotionAt(150, 150, 1);
    ASSERT_NE(e, nullptr);
    MOT_Context *c = e->motion;
    MOT_initAxis(1, e);
    const MOT_Event start{100, 150, 0}, moved{200, 150, 100};
    MOT_start(c, &start);
    MOT_drag(c, &moved);
    EXPECT_EQ(value("v"), "60");
    EXPECT_FLOAT_EQ(c->xSpeed, 1000.0f);
    MOT_release(c, &moved);
    EXPECT_EQ(c->state, MOT_FLINGING);
    EXPECT_EQ(c->xFlingMs, 500u);
    EXPECT_EQ(c->xFlingDistance, 250);
    MOT_step(c, 350); // 0.25 s: 250 - 62.5 pixels
    EXPECT_EQ(value("v"), "153");
    MOT_step(c, 601);
    EXPECT_EQ(value("v"), "185");
    EXPECT_EQ(c->state, MOT_IDLE);

    // Gliding into a limit stops there.
    SetUp();
    page({{motion("v", "0", "100", "0", "0.5", "2000")}});
    e = GST_findMotionAt(150, 150, 1);
    c = e->motion;
    MOT_initAxis(1, e);
    MOT_start(c, &start);
    MOT_drag(c, &moved);
    MOT_release(c, &moved);
    MOT_step(c, 350);
    EXPECT_EQ(value("v"), "100");
    EXPECT_EQ(c->state, MOT_IDLE);
}

TEST_F(Gestures, SwipeFiresBeyondItsThreshold) {
    // -20 % of an 800-pixel page: a release more than 160 pixels left of the press.
    const std::vector<Act> acts = {swipe("0", "-20"), write(SWIPE_UP_EVENT, "swiped", "1")};
    for (const auto &[dx, fires] : std::vector<std::pair<int, bool>>{{-161, true}, {-160, false}, {200, false}}) {
        SetUp();
        page({acts});
        ASSERT_NE(GST_findSwipe(3), nullptr);
        GST_start(400, 300, 1000, 0, 3);
        GST_end(400 + dx, 300, 1100, 0);
        EXPECT_EQ(value("swiped"), fires ? "1" : "") << dx;
    }
}

// The input queue at a press: a drag starts at once on an object that does not want the
// pointer; a clickable object on a swipe page waits to tell a tap from a swipe.
TEST_F(Gestures, PressesThroughTheQueue) {
    page({{motion("v", "0", "100", "0", "0.5", "0")}});
    IQ_postDown(150, 150, 0);
    dispatchAll();
    EXPECT_TRUE(GST_isActive(0));
    IQ_trackMove(250, 150, 0);
    while (GST_poll() == 0 && value("v") == "10") IQ_trackMove(250, 150, 0); // ticks move on
    EXPECT_EQ(value("v"), "60");
    IQ_postUp(250, 150, 0);
    dispatchAll();
    EXPECT_FALSE(GST_isActive(0));

    const std::vector<Act> clickable = {swipe("0", "-20"), write(SWIPE_UP_EVENT, "swiped", "1"),
                                        write(MOUSE_UP, "clicks", "1")};
    SetUp();
    page({clickable});
    IQ_postDown(150, 150, 0);
    IQ_postUp(150, 150, 0);
    dispatchAll();
    EXPECT_EQ(value("clicks"), "1") << "a tap is a click";
    EXPECT_EQ(value("swiped"), "");

    SetUp();
    page({clickable});
    IQ_postDown(290, 150, 0);
    IQ_trackMove(100, 150, 0);
    IQ_postUp(100, 150, 0);
    dispatchAll();
    EXPECT_EQ(value("swiped"), "1") << "a swipe is no click";
    EXPECT_EQ(value("clicks"), "");
}

// A press on a gliding value stops it and runs none of the object's press actions.
TEST_F(Gestures, PressOnAGlidingValueStopsIt) {
    page({{motion("v", "0", "1000", "0", "0.5", "100"), write(MOUSE_DOWN, "presses", "1"), write(MOUSE_UP, "presses", "1")}});
    GST_Entry *e = GST_findMotionAt(150, 150, 1);
    MOT_initAxis(1, e);
    const MOT_Event start{100, 150, SYS_tickCount()}, moved{200, 150, SYS_tickCount() + 100};
    MOT_start(e->motion, &start);
    MOT_drag(e->motion, &moved);
    MOT_release(e->motion, &moved);
    ASSERT_EQ(e->motion->state, MOT_FLINGING);
    ASSERT_NE(GST_findMovingAt(150, 150, 3), nullptr);
    IQ_postDown(150, 150, 0);
    dispatchAll();
    EXPECT_EQ(e->motion->state, MOT_IDLE);
    IQ_postUp(150, 150, 0);
    dispatchAll();
    EXPECT_EQ(value("presses"), "");
}

// Records of objects that a dialog rolled back are gone once their place is handed out again,
// even when the new object lies at the same address with the same id and an action record
// that looks like a motion where the old one was.
TEST_F(Gestures, RolledBackObjectsLeaveNoRecords) {
    page({{motion("v", "0", "100", "0", "1", "0")}, {swipe("0", "10")}});
    ASSERT_NE(GST_findMotionAt(150, 150, 1), nullptr);
    qpt::resetPageReader();
    Act lookalike = motion("v", "0", "100", "0", "1", "0");
    lookalike.type = ACT_WRITE;
    page({{lookalike}});
    EXPECT_EQ(GST_findMotionAt(150, 150, 3), nullptr);
    EXPECT_EQ(GST_findSwipe(3), nullptr);
    EXPECT_EQ(GST_start(150, 150, 1000, 0, 1), 0);
}

// The records go with the heap they point into at once, before anything is read in its place:
// a search right after the roll-back touches no released memory.
TEST_F(Gestures, RecordsGoWithTheirHeap) {
    page({{motion("v", "0", "100", "0", "1", "0")}, {swipe("0", "10")}});
    ASSERT_NE(GST_findMotionAt(150, 150, 1), nullptr);
    OB_setCount(0);
    MU_setHeapPosition(0);
    EXPECT_EQ(GST_findMotionAt(150, 150, 3), nullptr);
    EXPECT_EQ(GST_findSwipe(3), nullptr);
}

TEST_F(Gestures, SwipeStartNeedsDistanceSoonEnough) {
    page({{swipe("0", "10")}});
    // 1.3 % of 800 x 600: more than 10 pixels across or 7 down, within the 150 ms delay.
    EXPECT_FALSE(GST_isSwipeStart(10, 0, 10));
    EXPECT_TRUE(GST_isSwipeStart(11, 0, 10));
    EXPECT_TRUE(GST_isSwipeStart(0, -8, 10));
    EXPECT_FALSE(GST_isSwipeStart(50, 0, 150));
}

} // namespace
