// Pointer handling: which object a press and its release reach, and the side roads a press takes.
#include "engine/pointer.h"

#include "engine/input_queue.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/painter_lists.h"
#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "page_objects.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

struct Seen {
    int id, message, x, y;
};
std::vector<Seen> g_seen;
std::map<int, bool> g_setsReleaseAtPress;

int16_t recorder(int16_t id, int32_t msg, int32_t arg, void *data) {
    OB_Object *ob = OB_getObj(id);
    switch (msg) {
    case OB_MSG_POINTER_DOWN:
    case OB_MSG_POINTER_UP: {
        auto *p = static_cast<MH_PointRecord *>(data);
        OB_Point pt = p->at;
        if (msg == OB_MSG_POINTER_DOWN && !OB_hitRect(ob, &pt)) return -1;
        if (msg == OB_MSG_POINTER_DOWN && g_setsReleaseAtPress[id]) p->releaseAtPress = 1;
        g_seen.push_back({id, msg, p->at.x, p->at.y});
        return id;
    }
    case OB_MSG_HIT_TEST: {
        auto *p = static_cast<OB_Point *>(data);
        return OB_hitRect(ob, p) ? id : -1;
    }
    case OB_MSG_SECONDARY_TAP:
    case OB_MSG_GAINED_FOCUS:
    case OB_MSG_LOST_FOCUS: g_seen.push_back({id, msg, 0, 0}); return id;
    case OB_MSG_HAS_ACTION: return 1;
    default: return OB_defaultNotify(id, msg, arg, data);
    }
}

class Pointer : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetObjects();
        KEY_initBindings();
        g_seen.clear();
        g_setsReleaseAtPress.clear();
        QP_Settings.show_selection = 0;
    }
    void TearDown() override {
        OB_resetTable();
        MH_resetState();
    }
    int add(int x, int y, int w, int h) {
        int16_t id;
        qpt::addObject(&id, x, y, w, h, recorder);
        return id;
    }
    static int count(int id, int msg) {
        int n = 0;
        for (const Seen &s : g_seen) n += s.id == id && s.message == msg;
        return n;
    }
};

// A press and release posted together both act in one pass of the pump, in the order posted;
// while an event's redraw is pending (a focus change asks one when "full_redraw" is off) the
// pass takes one event, so the next meets the page as drawn.
TEST_F(Pointer, OnePassTakesEveryQueuedEventInOrder) {
    const int a = add(0, 0, 50, 50), b = add(100, 0, 50, 50);
    const int kept = QP_Settings.full_redraw;
    QP_Settings.full_redraw = 1;
    IQ_clear();
    IQ_postDown(10, 10, 0);
    IQ_postUp(10, 10, 0);
    IQ_postDown(110, 10, 0);
    IQ_postUp(110, 10, 0);
    EXPECT_EQ(IN_pump(), 1);
    EXPECT_EQ(IQ_count(), 0);
    std::vector<std::pair<int, int>> order;
    for (const Seen &s : g_seen)
        if (s.message == OB_MSG_POINTER_DOWN || s.message == OB_MSG_POINTER_UP) order.emplace_back(s.id, s.message);
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{a, OB_MSG_POINTER_DOWN},
                                                       {a, OB_MSG_POINTER_UP},
                                                       {b, OB_MSG_POINTER_DOWN},
                                                       {b, OB_MSG_POINTER_UP}}));

    QP_Settings.full_redraw = 0; // the press moves the focus and asks for a redraw
    IQ_postDown(10, 10, 0);
    IQ_postUp(10, 10, 0);
    EXPECT_EQ(IN_pump(), 1);
    EXPECT_EQ(IQ_count(), 1) << "the release waits for the redraw";
    EXPECT_EQ(VM_redrawPending(), 1);
    QP_Settings.full_redraw = kept;
    IQ_clear();
}

TEST_F(Pointer, PressGoesToTheTopObjectAndTheReleaseFollowsIt) {
    int below = add(0, 0, 100, 100);
    int top = add(10, 10, 20, 20);
    EXPECT_EQ(MH_mouseDown(15, 15, 0), 1);
    EXPECT_EQ(MH_isPressed(), 1);
    EXPECT_EQ(MH_mouseUp(80, 80, 0), 1); // released elsewhere: still the pressed object
    EXPECT_EQ(count(top, OB_MSG_POINTER_DOWN), 1);
    EXPECT_EQ(count(top, OB_MSG_POINTER_UP), 1);
    EXPECT_EQ(count(below, OB_MSG_POINTER_DOWN), 0);
    EXPECT_EQ(MH_isPressed(), 0);
    EXPECT_EQ(MH_mouseDown(50, 50, 0), 1);
    EXPECT_EQ(count(below, OB_MSG_POINTER_DOWN), 1);
    EXPECT_EQ(MH_mouseDown(50, 50, 1), 0); // other fingers are not followed
}

TEST_F(Pointer, PressWhileAPageIsReadIsDroppedWithItsRelease) {
    int id = add(0, 0, 50, 50);
    OB_setCritical();
    EXPECT_EQ(MH_mouseDown(5, 5, 0), 0);
    OB_clearCritical();
    EXPECT_EQ(MH_mouseUp(5, 5, 0), 0);
    EXPECT_EQ(g_seen.size(), 0u);
    EXPECT_EQ(MH_mouseDown(5, 5, 0), 1);
    EXPECT_EQ(MH_mouseUp(5, 5, 0), 1);
    EXPECT_EQ(count(id, OB_MSG_POINTER_DOWN), 1);
}

TEST_F(Pointer, FirstPressOnADarkDisplayOnlyWakesIt) {
    int id = add(0, 0, 50, 50);
    CO_writeValue("QP_Backlight", "0");
    EXPECT_EQ(MH_mouseDown(5, 5, 0), 0);
    EXPECT_EQ(MH_mouseUp(5, 5, 0), 0);
    EXPECT_STREQ(CO_getValue("QP_Backlight"), "1");
    EXPECT_EQ(count(id, OB_MSG_POINTER_DOWN), 0);
    EXPECT_EQ(MH_mouseDown(5, 5, 0), 1);
}

TEST_F(Pointer, PressMovesOrClearsTheFocus) {
    int a = add(0, 0, 50, 50);
    add(100, 100, 10, 10);
    MH_click(5, 5);
    EXPECT_EQ(OB_getFocusId(), a);
    MH_click(300, 300); // an empty place
    EXPECT_EQ(OB_getFocusId(), -1);
    EXPECT_EQ(count(a, OB_MSG_LOST_FOCUS), 1);
}

TEST_F(Pointer, ReleaseAtThePressPosition) {
    int id = add(0, 0, 50, 50);
    g_setsReleaseAtPress[id] = true;
    MH_mouseDown(5, 6, 0);
    MH_mouseUp(40, 45, 0);
    ASSERT_EQ(count(id, OB_MSG_POINTER_UP), 1);
    for (const Seen &s : g_seen) {
        if (s.message != OB_MSG_POINTER_UP) continue;
        EXPECT_EQ(s.x, 5);
        EXPECT_EQ(s.y, 6);
    }
}

TEST_F(Pointer, TooltipModeShowsTheTooltipInsteadOfPressing) {
    int id = add(0, 0, 50, 50);
    CO_writeValue("QP_TooltipOnTouch", "1");
    EXPECT_EQ(MH_mouseDown(5, 5, 0), 0);
    MH_mouseUp(5, 5, 0);
    EXPECT_EQ(count(id, OB_MSG_SECONDARY_TAP), 1);
    EXPECT_EQ(count(id, OB_MSG_POINTER_DOWN), 0);
    // A second tap within 300 ms ends the mode.
    MH_mouseDown(5, 5, 0);
    MH_mouseUp(5, 5, 0);
    EXPECT_STREQ(CO_getValue("QP_TooltipOnTouch"), "0");
    CO_writeValue("QP_TooltipOnTouch", "0");
}

TEST_F(Pointer, MovesAndHoverPoint) {
    int16_t p[2];
    EXPECT_EQ(MH_takePendingPoint(p), 0);
    MH_setPendingPoint(7, 8);
    EXPECT_EQ(MH_takePendingPoint(p), 1);
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(p[1], 8);
    EXPECT_EQ(MH_takePendingPoint(p), 0);
    MH_trackMove(3, 4, 0);
    EXPECT_EQ(MH_dispatchDrag(), 0); // no drag object: nothing reported
}

} // namespace

// ---- The road of one click, from the host's call to its data server ---------------------------------

#include "engine/action_exec.h"
#include "engine/engine.h"
#include "engine/input_queue.h"
#include "engine/painter_factory.h"
#include "engine/teq_reader.h"
#include "page_builder.h"
#include "qplib.h"
#include "teq_page.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include <string>

namespace {

// A painter class that runs its actions on presses and releases, as the real painters do.
OB_Object *clickLoad(RES_Handle h, OB_Object *templ) {
    return qpt::loadListsPainter(h, templ, qpt::clickNotify);
}

std::vector<std::string> g_writes;
int hostRead(const char *, char *value, int size) {
    if (size > 0) value[0] = 0;
    return 0;
}
int hostWrite(const char *name, const char *value) {
    g_writes.push_back(std::string(name) + "=" + value);
    return 1;
}

TEST_F(Pointer, AClickOnAPageObjectWritesToTheHostsDataServer) {
    MP_setLoader("QpClickP", clickLoad);
    qpt::PageBuilder b;
    qpt::PageBuilder::Painter p;
    p.x = 10;
    p.y = 10;
    p.w = 50;
    p.h = 50;
    p.className = "QpClickP";
    b.header().dimension(200, 200).painter(p).listsHeader(5).count(2);
    // MOUSE_DOWN: WRITE "1" to the process value Valve; MOUSE_UP: WRITE "0".
    b.varint(0).varint(MOUSE_DOWN).varint(2).operand(1, "Valve").operand(3, "1").varint(0);
    b.varint(0).varint(MOUSE_UP).varint(2).operand(1, "Valve").operand(3, "0").varint(0);
    b.count(0).count(0).endMarker();
    TEQ_setReaderState(105);
    ASSERT_GE(qpt::loadPage(b), 0);
    ASSERT_EQ(OB_getCount(), 1);
    PPO_setValuesValid(1);

    QPL_DataservCallbacks cb{100, hostRead, hostWrite};
    ASSERT_EQ(QPL_setDataservCallbacks(&cb), 0);
    PPO_setAccessMode(VAM_HOST);
    g_writes.clear();
    ENG_setRunning(1);
    QPL_mouseDown(20, 20);
    QPL_mouseUp(20, 20);
    while (IN_pump()) {
    }
    ENG_setRunning(0);
    QPL_setDataservCallbacks(nullptr);
    MP_setLoader("QpClickP", nullptr);
    PPO_setValuesValid(0);
    EXPECT_EQ(g_writes, (std::vector<std::string>{"Valve=1", "Valve=0"}));
}

} // namespace
