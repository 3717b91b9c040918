// Object table: ids, messages, the default handler, hit tests, groups and layers.
#include "engine/objects.h"

#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records every message an object gets; answers 223 with 1 and hands the rest on.
std::vector<std::pair<int, int>> g_seen;
int16_t g_answer223 = 1, g_answer239 = 0;
int16_t recordingNotify(int16_t id, int32_t msg, int32_t arg, void *data) {
    g_seen.emplace_back(id, msg);
    if (msg == OB_MSG_HAS_ACTION) return g_answer223;
    if (msg == OB_MSG_HOLDER_HIT) return g_answer239;
    if (msg == OB_MSG_TAB_INDEX) return static_cast<int16_t>(OB_getObj(id)->painterWord) - 1;
    return OB_defaultNotify(id, msg, arg, data);
}

int16_t failingNotify(int16_t, int32_t, int32_t, void *) {
    return -1;
}

class Objects : public ::testing::Test {
  protected:
    void SetUp() override {
        MU_initHeap1();
        OB_clearLayerBase();
        OB_resetTable();
        g_seen.clear();
        g_answer223 = 1;
        g_answer239 = 0;
        QP_Settings.show_selection = 1;
    }
    OB_Object *make(int x, int y, int w, int h, OB_NotifyFn fn = recordingNotify) {
        int16_t id = -1;
        auto *ob = static_cast<OB_Object *>(OB_LoadObj(sizeof(OB_Object) + 16, &id));
        if (!ob) return nullptr;
        ob->x = static_cast<int16_t>(x);
        ob->y = static_cast<int16_t>(y);
        ob->width = static_cast<int16_t>(w);
        ob->height = static_cast<int16_t>(h);
        ob->notify = fn;
        return ob;
    }
};

TEST_F(Objects, TableHoldsTenThousandAndRefusesTheNextOnce) {
    qpt::LogCapture log;
    for (int i = 0; i < OB_MAX_OBJECTS; i++)
        ASSERT_NE(make(0, 0, 1, 1), nullptr);
    EXPECT_EQ(OB_getCount(), OB_MAX_OBJECTS);
    EXPECT_EQ(OB_getObj(9999)->id, 9999);

    int16_t id = 0;
    EXPECT_EQ(OB_LoadObj(sizeof(OB_Object), &id), nullptr); // refused
    EXPECT_EQ(id, 10000);
    EXPECT_TRUE(OB_isFull());
    EXPECT_EQ(OB_getObj(10000), nullptr);
    EXPECT_EQ(OB_getCount(), OB_MAX_OBJECTS);
    OB_LoadObj(sizeof(OB_Object), &id);
    EXPECT_EQ(log.count("Maximum number of objects (10000) reached !"), 1u) << "both refusals counted, one line";
    EXPECT_EQ(OB_removeObj(10000), 0); // never registered: nothing happens
    EXPECT_EQ(OB_getCount(), OB_MAX_OBJECTS);
}

TEST_F(Objects, RemovingAnUnknownIdDoesNothing) {
    make(0, 0, 1, 1);
    make(0, 0, 1, 1);
    EXPECT_EQ(OB_removeObj(5), 0);
    EXPECT_EQ(OB_removeObj(-1), 0);
    EXPECT_EQ(OB_removeObj(65535), 0);
    EXPECT_EQ(OB_getCount(), 2);
    EXPECT_EQ(OB_removeObj(1), 1);
    EXPECT_EQ(OB_removeObj(1), 0); // already free
    EXPECT_EQ(OB_getCount(), 1);
}

TEST_F(Objects, RemovingTheLastObjectGivesItsHeapBack) {
    make(0, 0, 1, 1);
    unsigned before = MU_getHeapPosition();
    int16_t id;
    ASSERT_NE(OB_LoadObj(400, &id), nullptr);
    EXPECT_GT(MU_getHeapPosition(), before);
    OB_removeObj(id);
    OB_releaseHeapIfLast(id);
    EXPECT_EQ(MU_getHeapPosition(), before);
}

// A dialog's objects rolled back with heap 1 (the count and the heap, as closing it does) are
// gone by id too: no lookup reaches their released memory, and the focus they held is no one's.
TEST_F(Objects, RolledBackObjectsLeaveNoIds) {
    make(0, 0, 1, 1);
    const unsigned mark = MU_getHeapPosition();
    const int16_t count = OB_getCount();
    OB_Object *dialog = make(0, 0, 1, 1);
    ASSERT_NE(dialog, nullptr);
    OB_defaultNotify(dialog->id, OB_MSG_GAINED_FOCUS, 0, nullptr);
    ASSERT_EQ(OB_getFocusId(), 1);
    OB_setCount(count);
    MU_setHeapPosition(mark);
    EXPECT_EQ(OB_getObj(1), nullptr);
    EXPECT_EQ(OB_getFocusId(), -1);
    EXPECT_NE(OB_getObj(0), nullptr) << "the page below stays";
}

TEST_F(Objects, NotifyRoadAndRepaintCounter) {
    qpt::LogCapture log;
    OB_Object *ob = make(0, 0, 5, 5, failingNotify);
    OB_Object *silent = make(0, 0, 5, 5, nullptr);
    EXPECT_EQ(OB_notify(7, OB_MSG_DRAW, 0, nullptr), -10);
    EXPECT_EQ(OB_notify(static_cast<uint16_t>(silent->id), OB_MSG_DRAW, 0, nullptr), -1);
    EXPECT_EQ(log.count("ptr->Notify is null for object id 1!"), 1u);

    // The counter moves on 200 even when the handler declines, and wraps at 256.
    EXPECT_EQ(OB_notify(0, OB_MSG_DRAW, 0, nullptr), -1);
    EXPECT_EQ(OB_repaintCount(ob), 1u);
    OB_notify(0, OB_MSG_DRAW_CHANGED, 0, nullptr);
    EXPECT_EQ(OB_repaintCount(ob), 1u);
    for (int i = 1; i < 256; i++)
        OB_notify(0, OB_MSG_DRAW, 0, nullptr);
    EXPECT_EQ(OB_repaintCount(ob), 0u);
    EXPECT_EQ(OB_getNotifiedId(), -1);
}

TEST_F(Objects, DefaultHandlerAnswers) {
    OB_Object *ob = make(10, 10, 20, 20);
    OB_Point in{15, 15}, edge{30, 15};
    struct Case {
        int32_t msg;
        void *data;
        int16_t want;
    } cases[] = {
        {OB_MSG_DRAW, nullptr, 0},
        {201, nullptr, 0},
        {238, nullptr, 0},
        {OB_MSG_TAB_INDEX, nullptr, -1},
        {OB_MSG_POINTER_DOWN, nullptr, -1},
        {OB_MSG_CHAR, nullptr, -1},
        {OB_MSG_DRAW_CHANGED, nullptr, 0},
        {OB_MSG_RESCALED, nullptr, -1},
        {OB_MSG_HIT_TEST, &in, 0},
        {OB_MSG_HIT_TEST, &edge, -1},
        {999, nullptr, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OB_defaultNotify(0, c.msg, 0, c.data), c.want) << c.msg;

    EXPECT_EQ(OB_defaultNotify(0, OB_MSG_GAINED_FOCUS, 0, nullptr), 0);
    EXPECT_TRUE(ob->state & OB_STATE_FOCUSED);
    EXPECT_EQ(OB_getFocusId(), 0);
    OB_defaultNotify(0, OB_MSG_LOST_FOCUS, 0, nullptr);
    EXPECT_FALSE(ob->state & OB_STATE_FOCUSED);

    ob->state |= OB_STATE_HIDDEN; // hidden objects take no hit test
    EXPECT_EQ(OB_defaultNotify(0, OB_MSG_HIT_TEST, 0, &in), -1);

    EXPECT_EQ(OB_defaultNotify(0, OB_MSG_DESTROY, 0, nullptr), 0);
    EXPECT_EQ(OB_getObj(0), nullptr);
}

TEST_F(Objects, FindAtIncludesTheFarEdgesHitRectDoesNot) {
    OB_Object *ob = make(10, 20, 30, 40);
    OB_Point edge{40, 60};
    EXPECT_EQ(OB_hitRect(ob, &edge), 0);
    EXPECT_EQ(OB_findAt(40, 60), 0);
    EXPECT_EQ(OB_findAt(41, 60), -1);
    OB_Point corner{10, 20};
    EXPECT_EQ(OB_hitRect(ob, &corner), 1);

    // The top object wins; an object that would run no action is passed over.
    make(0, 0, 100, 100);
    EXPECT_EQ(OB_findAt(15, 25), 1);
    g_answer223 = 0;
    EXPECT_EQ(OB_findAt(15, 25), -1);
}

TEST_F(Objects, PointerHolderDecidesAlone) {
    make(0, 0, 100, 100);
    make(0, 0, 100, 100);
    OB_setPointerHolder(0);
    EXPECT_EQ(OB_findAt(5, 5), -1); // the holder lets go: nobody else is asked
    EXPECT_EQ(g_seen.back().second, OB_MSG_HOLDER_HIT);
    g_answer239 = 1;
    EXPECT_EQ(OB_findAt(500, 500), 0); // kept, wherever the pointer is
    OB_releasePointer();
    EXPECT_EQ(OB_findAt(5, 5), 1);
}

TEST_F(Objects, MarkedGroupIsRaisedAndRenumbered) {
    OB_Object *a = make(0, 0, 1, 1);
    OB_beginGroup(1);
    OB_Object *m1 = make(0, 0, 1, 1);
    OB_beginGroup(1); // nested inside the marked group
    OB_Object *m2 = make(0, 0, 1, 1);
    OB_endGroup();
    OB_endGroup();
    OB_Object *b = make(0, 0, 1, 1);
    EXPECT_TRUE(m1->drawFlags & OB_DRAW_MARKED);
    EXPECT_TRUE(m2->drawFlags & OB_DRAW_MARKED);
    EXPECT_FALSE(b->drawFlags & OB_DRAW_MARKED);

    OB_raiseMarked();
    EXPECT_EQ(OB_getObj(0), a);
    EXPECT_EQ(OB_getObj(1), b);
    EXPECT_EQ(OB_getObj(2), m1);
    EXPECT_EQ(OB_getObj(3), m2);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(OB_getObj(i)->id, i);
    EXPECT_FALSE(m1->drawFlags & OB_DRAW_MARKED);
}

TEST_F(Objects, MoveBlockPutsObjectsBelow) {
    OB_Object *o[5];
    for (auto &p : o)
        p = make(0, 0, 1, 1);
    OB_moveBlock(1, 3, 2);
    const int want[] = {0, 3, 4, 1, 2};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(OB_getObj(i), o[want[i]]);
        EXPECT_EQ(OB_getObj(i)->id, i);
    }
}

TEST_F(Objects, DialogLayerTakesInputAlone) {
    for (int i = 0; i < 4; i++)
        make(0, 0, 50, 50);
    OB_setFocusId(0);
    OB_setForegroundCount(2);
    OB_setDialogMode(1);
    EXPECT_EQ(OB_getLayerStart(), 2);
    EXPECT_FALSE(OB_inCurrentLayer(1));
    EXPECT_TRUE(OB_inCurrentLayer(2));
    EXPECT_EQ(OB_getFocusId(), 2); // initial focus of the dialog layer
    EXPECT_EQ(OB_findAt(5, 5), 3);
    OB_setDialogMode(0);
    EXPECT_EQ(OB_getFocusId(), 0); // the page's focus comes back
    EXPECT_EQ(OB_getLayerStart(), 0);
}

TEST_F(Objects, ClearPageDestroysAboveTheLayerBase) {
    make(0, 0, 1, 1);
    OB_keepBackground();
    make(0, 0, 1, 1);
    make(0, 0, 1, 1);
    OB_clearPage();
    EXPECT_EQ(OB_getCount(), 1);
    EXPECT_NE(OB_getObj(0), nullptr);
    EXPECT_EQ(OB_getObj(1), nullptr);
    int destroys = 0;
    for (auto [id, msg] : g_seen)
        destroys += msg == OB_MSG_DESTROY;
    EXPECT_EQ(destroys, 2);
}

TEST_F(Objects, TemplateDefaultsAndHeaderCopy) {
    OB_Object *t = OB_newTemplate();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, -1);
    EXPECT_EQ(t->interiorColour, 0xFFFFFFu);
    EXPECT_EQ(t->drawFlags, 7);
    EXPECT_EQ(t->lineWidth, 1);
    t->x = 3;
    t->width = 9;
    t->outlineColour = 0x123456;
    t->lineStyle = 2;
    t->plcId = 4;
    OB_beginGroup(1);
    OB_Object *ob = make(0, 0, 0, 0);
    OB_copyHeader(ob, t);
    EXPECT_EQ(ob->x, 3);
    EXPECT_EQ(ob->width, 9);
    EXPECT_EQ(ob->outlineColour, 0x123456u);
    EXPECT_EQ(ob->lineStyle, 2);
    EXPECT_EQ(ob->plcId, 4);
    EXPECT_EQ(ob->drawFlags, 7 | OB_DRAW_MARKED);
}

TEST_F(Objects, TabOrderWrapsAndSkipsObjectsWithoutIndex) {
    // painterWord - 1 is the tab index the recording handler answers.
    const uint32_t idx[] = {3, 0, 1, 3}; // tab indices 2, -1, 0, 2
    for (uint32_t w : idx)
        make(0, 0, 1, 1)->painterWord = w;
    OB_setFocusId(2);                // index 0
    EXPECT_EQ(OB_focusNextTab(), 0); // index 2, lowest id first
    EXPECT_EQ(OB_focusNextTab(), 2); // nothing above 2: wraps to index 0
    EXPECT_EQ(OB_focusPrevTab(), 0); // nothing below 0: the largest, lowest id
}

} // namespace
