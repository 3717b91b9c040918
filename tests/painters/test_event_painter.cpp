// Event painter: invisible, no pointer input, its own class marker.
#include "painters/event_painter.h"

#include "engine/pointer.h"
#include "painter_page.h"

#include <gtest/gtest.h>

namespace {

using qpt::PageBuilder;

class EventPage : public qpt::PainterPage {};

TEST_F(EventPage, DrawsNothingAndTakesNoPress) {
    PageBuilder b;
    b.header();
    // The rectangle takes index 0, so the event object lands at index 1 and the class marker can
    // also be checked against an object of another class.
    qpt::painterHeader(b, "XRectangleP", 0, 0, 20, 20);
    qpt::writeLists(b, {});
    qpt::painterHeader(b, "EventP", 0, 0, 30, 30);
    // There are no records but one action, so the 0 expected for OB_MSG_HAS_ACTION below is
    // answered despite it.
    qpt::writeLists(b, {}, {{.event = 2, .type = 14, .dstKind = 5, .dst = "count", .srcKind = 3, .src = "1"}});
    b.endMarker();
    load(b);
    ASSERT_EQ(OB_getCount(), 2);
    OB_Object *ev = OB_getObj(1);
    EXPECT_TRUE(EventP_isEventObject(ev));
    EXPECT_FALSE(EventP_isEventObject(OB_getObj(0)));
    EXPECT_TRUE(ev->state & OB_STATE_REPAINT_ACT);
    // Filled after loading, so a changed pixel can only come from the two draw messages.
    fillView(kSentinel);
    OB_notify(1, OB_MSG_DRAW, 0, nullptr);
    OB_notify(1, OB_MSG_DRAW_CHANGED, 0, nullptr);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    MH_PointRecord p{};
    // The point lies inside the 30 x 30 object, so -1 is not a missed hit.
    p.at = {5, 5};
    EXPECT_EQ(OB_notify(1, OB_MSG_POINTER_DOWN, 0, &p), -1);
    EXPECT_EQ(OB_notify(1, OB_MSG_POINTER_UP, 0, &p), -1);
    EXPECT_EQ(OB_notify(1, OB_MSG_HAS_ACTION, 0, &p), 0);
    EXPECT_EQ(OB_notify(1, OB_MSG_INPUT_KIND, 0, nullptr), OB_INPUT_EVENT);
}

} // namespace
