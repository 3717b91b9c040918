// Key queue, modifiers and key names.
#include "engine/keys.h"

#include "engine/focus.h"
#include "engine/input_queue.h"
#include "engine/objects.h"
#include "engine/painter_lists.h"
#include "engine/pointer.h"
#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "graphics/view.h"
#include "page_objects.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

// Follows a key from the host's post to its effect on the page. The first group posts names and
// codes and takes them back from the queue, and checks the modifier bits and prefixed names. The
// second group lets KEY_dispatchAll run against page objects whose notify function answers from a
// table and counts what it receives, so a test can check focus, bindings and messages. Queue,
// modifiers and bindings are global state, which the fixtures reset; a last test checks
// interpolation between table points.
class KeyQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KQ_clear();
        KEY_setModifiers(0);
    }
    void TearDown() override { KQ_clear(); }
};

TEST_F(KeyQueueTest, The33rdEventIsDropped) {
    // The letters start again after 26, so the 32nd event is 'f' and cannot be mistaken for the
    // refused 'z'.
    for (int i = 0; i < KQ_SIZE; ++i) EXPECT_EQ(KQ_put(nullptr, KEY_PRESS, 'a' + i % 26), 0);
    EXPECT_EQ(KQ_put(nullptr, KEY_PRESS, 'z'), -1);
    // The engine takes exactly the 32 queued, in order; the refused 'z' never comes.
    char name[KQ_NAME_SIZE];
    for (int i = 0; i < KQ_SIZE; ++i) EXPECT_EQ(KQ_take(name, nullptr, nullptr), 'a' + i % 26);
    EXPECT_EQ(KQ_take(name, nullptr, nullptr), -1);
}

TEST_F(KeyQueueTest, NamesAreCutTo31CharactersAndFlagsSplit) {
    std::string longName(40, 'K');
    KEY_postKeyName(KEY_PRESS_RELEASE, KEY_MOD_SHIFT | KEY_MOD_ALT, longName.c_str());
    KEY_postKeyCode(KEY_RELEASE, KEY_MOD_CTRL, 0x41);
    char name[KQ_NAME_SIZE];
    int action = 0, mods = 0;
    // A named key comes out as code 0 with its name in the buffer; -1 is kept for an empty queue.
    EXPECT_EQ(KQ_take(name, &action, &mods), 0);
    EXPECT_EQ(std::string(name), std::string(31, 'K'));
    EXPECT_EQ(action, KEY_PRESS_RELEASE);
    // Shift counts 1, Ctrl 2 and Alt 4, so Shift with Alt gives 5.
    EXPECT_EQ(mods, 5);
    EXPECT_EQ(KQ_take(name, &action, &mods), 0x41);
    // Taking a plain code empties the name buffer, so the name of the key before it does not
    // linger.
    EXPECT_STREQ(name, "");
    EXPECT_EQ(action, KEY_RELEASE);
    EXPECT_EQ(mods, 2);
}

TEST_F(KeyQueueTest, GetLeavesNamedKeysForTheEngine) {
    KEY_postKeyName(KEY_PRESS, 0, "ENTER");
    int flags = 0;
    EXPECT_EQ(KQ_get(&flags), 0);
    char name[KQ_NAME_SIZE];
    EXPECT_EQ(KQ_take(name, nullptr, nullptr), 0) << "the named key is still queued for the engine";
    EXPECT_STREQ(name, "ENTER");
    KEY_postKeyCode(KEY_PRESS, KEY_MOD_CTRL, 'c');
    EXPECT_EQ(KQ_get(&flags), 'c');
    // KQ_get packs both parts into one number: the action at the bottom and the modifiers shifted
    // up by two bits, so Ctrl adds 8.
    EXPECT_EQ(flags, KEY_PRESS | (2 << 2));
    EXPECT_EQ(KQ_take(name, nullptr, nullptr), -1) << "a code is taken by the get";
}

TEST_F(KeyQueueTest, ModifierPrefixAndNamesThatFit) {
    char buf[KEY_NAME_SIZE];
    EXPECT_EQ(KEY_modifierPrefix(buf, sizeof buf, 7), 15);
    EXPECT_STREQ(buf, "SHIFT-CTRL-ALT-");
    // Just the low four bits are kept: 31 becomes 15. Clearing Ctrl, which is 2, then leaves 13.
    EXPECT_EQ(KEY_setModifiers(0x1F), 15u);
    EXPECT_EQ(KEY_isCtrl(), 1);
    KEY_setCtrl(0);
    EXPECT_EQ(KEY_getModifiers(), 13u);

    // The longest queued name with every modifier still fits the dispatch buffer.
    std::string longest(KQ_NAME_SIZE - 1, 'N');
    // 15 characters of prefix and 31 of name need 47 bytes with the terminator.
    ASSERT_EQ(KEY_prefixedName(buf, sizeof buf, 7, longest.c_str()), 1);
    EXPECT_EQ(std::string(buf), "SHIFT-CTRL-ALT-" + longest);
    // A smaller buffer refuses instead of cutting the name.
    char small[12];
    // "SHIFT-FKEY_10" needs 14 bytes with its terminator, two more than there are; "SHIFT-TAB"
    // needs 10.
    EXPECT_EQ(KEY_prefixedName(small, sizeof small, 1, "FKEY_10"), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(KEY_prefixedName(small, sizeof small, 1, "TAB"), 1);
    EXPECT_STREQ(small, "SHIFT-TAB");
}

TEST_F(KeyQueueTest, HostAndEngineThreadsShareTheQueue) {
    std::thread host([] {
        // Codes start at 1 because 0 stands for a named key. A refused put is repeated with the
        // same code, so the reader must see 1 to 2000 without a gap.
        for (int i = 0; i < 2000; ++i)
            while (KQ_put(nullptr, KEY_PRESS, 1 + i) != 0) std::this_thread::yield();
    });
    int expected = 1;
    char name[KQ_NAME_SIZE];
    while (expected <= 2000) {
        int code = KQ_take(name, nullptr, nullptr);
        if (code < 0) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(code, expected);
        ++expected;
    }
    host.join();
}

} // namespace

// ---- Dispatch against page objects ------------------------------------------------------------------

namespace {

// What one test object answers to the engine's questions, and how often it received each message.
struct KeyObj {
    int tabIndex = -1;     // answer to 208
    int inputKind = 0;     // answer to 225
    const char *fkey = nullptr; // the key name it takes with 224
    int messages[300] = {};
};
std::map<int, KeyObj> g_objs;

// Counts the message before answering it, so messages passed on to the default handler are counted
// too. Numbers outside 0 to 299 are answered but not counted.
int16_t keyObjNotify(int16_t id, int32_t msg, int32_t arg, void *data) {
    KeyObj &k = g_objs[id];
    if (msg >= 0 && msg < 300) k.messages[msg]++;
    switch (msg) {
    case OB_MSG_HAS_ACTION: return 1;
    case OB_MSG_TAB_INDEX: return static_cast<int16_t>(k.tabIndex);
    case OB_MSG_INPUT_KIND: return static_cast<int16_t>(k.inputKind);
    case OB_MSG_FKEY: return k.fkey && std::strcmp(k.fkey, static_cast<const char *>(data)) == 0 ? 1 : 0;
    case OB_MSG_ACTIVATE: return id;
    // Refusing the character makes the dispatcher go on and try the key as a name.
    case OB_MSG_CHAR: return -1;
    case OB_MSG_POINTER_DOWN: {
        auto *p = static_cast<MH_PointRecord *>(data);
        OB_Point pt = p->at;
        // Accepts the press only inside its own rectangle, so a simulated click has to carry a
        // point that really hits the object.
        return OB_hitRect(OB_getObj(id), &pt) ? id : -1;
    }
    case OB_MSG_POINTER_UP:
    case OB_MSG_GAINED_FOCUS:
    case OB_MSG_LOST_FOCUS:
    case OB_MSG_END_EDIT: return id;
    default: return OB_defaultNotify(id, msg, arg, data);
    }
}

class KeyDispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetObjects();
        KQ_clear();
        KEY_initBindings();
        KEY_setModifiers(0);
        // A link left by another test would decide where a direction key goes, ahead of the search
        // by position.
        NAV_clearLinks();
        g_objs.clear();
        QP_Settings.show_selection = 0;
        QP_Settings.full_redraw = 1;
        DR_setTeqSize(800, 600);
    }
    void TearDown() override {
        OB_resetTable();
        KQ_clear();
        KEY_initBindings();
    }
    int add(int x, int y, int w, int h, int tab = -1) {
        int16_t id;
        qpt::addObject(&id, x, y, w, h, keyObjNotify);
        g_objs[id].tabIndex = tab;
        return id;
    }
    static void key(const char *name, int mods = 0) {
        KEY_postKeyName(KEY_PRESS_RELEASE, mods, name);
        KEY_dispatchAll();
    }
};

TEST_F(KeyDispatch, TabFollowsTheTabOrderAndWraps) {
    int a = add(0, 0, 10, 10, 5);
    int b = add(20, 0, 10, 10, 1);
    int c = add(40, 0, 10, 10, 3);
    key("TAB");
    EXPECT_EQ(OB_getFocusId(), b);
    EXPECT_EQ(QP_Settings.show_selection, 2);
    key("TAB");
    EXPECT_EQ(OB_getFocusId(), c);
    key("TAB");
    EXPECT_EQ(OB_getFocusId(), a);
    key("TAB");
    EXPECT_EQ(OB_getFocusId(), b);
    // One step back from b, which has the lowest index, wraps round to a with the highest.
    key("TAB", KEY_MOD_SHIFT); // dispatched as "SHIFT-TAB"
    EXPECT_EQ(OB_getFocusId(), a);
    EXPECT_STREQ(CO_getValue("@QP_FKEY_EVENT"), "SHIFT-TAB");
}

TEST_F(KeyDispatch, TabWithoutTabIndexLeavesNoFocus) {
    add(0, 0, 10, 10);
    key("TAB");
    EXPECT_EQ(OB_getFocusId(), -1);
}

TEST_F(KeyDispatch, DirectionPrefersStraightAhead) {
    int from = add(100, 100, 20, 20);
    int diagonal = add(200, 0, 20, 20);  // 45 degrees up and right, same distance
    // Between centres, the diagonal object is 100 across and 100 up, about 141.4 away, and this
    // one is 141 away.
    int straight = add(241, 100, 20, 20); // straight to the right
    (void)diagonal;
    OB_setFocus(from, 1);
    key("RIGHT");
    EXPECT_EQ(OB_getFocusId(), straight);
    // Seen from here the diagonal object is nearer, 41 left and 100 up or about 108, but it lies
    // mostly upwards, so LEFT passes over it.
    key("LEFT");
    EXPECT_EQ(OB_getFocusId(), from);
}

TEST_F(KeyDispatch, BoundKeysAndFunctionKeys) {
    int target = add(0, 0, 10, 10);
    int fk = add(20, 0, 10, 10);
    g_objs[fk].fkey = "FKEY_1";
    EXPECT_EQ(KEY_bind("ENTER", OB_MSG_ACTIVATE, target), 1);
    EXPECT_EQ(KEY_bind("NO_SUCH_KEY", 209, target), 0);
    key("ENTER");
    EXPECT_EQ(g_objs[target].messages[OB_MSG_ACTIVATE], 1);
    // No binding was made here for this key; the object that answers 1 to OB_MSG_FKEY is the one
    // activated.
    key("FKEY_1");
    EXPECT_EQ(g_objs[fk].messages[OB_MSG_ACTIVATE], 1);
    EXPECT_STREQ(CO_getValue("@QP_FKEY_EVENT"), "FKEY_1");
    // A button-like object is clicked at its centre instead.
    g_objs[fk].inputKind = 101;
    key("FKEY_1");
    EXPECT_EQ(g_objs[fk].messages[OB_MSG_POINTER_DOWN], 1);
    EXPECT_EQ(g_objs[fk].messages[OB_MSG_POINTER_UP], 1);
    int oldMessage = 0, oldTarget = 0;
    // The previous message and target come back through the last two arguments, so a caller can
    // restore them later.
    EXPECT_EQ(KEY_rebind("ENTER", 1, -1, &oldMessage, &oldTarget), 1);
    EXPECT_EQ(oldMessage, OB_MSG_ACTIVATE);
    EXPECT_EQ(oldTarget, target);
}

TEST_F(KeyDispatch, KeyWhilePointerHeldIsIgnoredWithItsRelease) {
    int target = add(0, 0, 10, 10);
    KEY_bind("ENTER", OB_MSG_ACTIVATE, target);
    // Posting alone marks the finger as pressed; the event is never dispatched, and the point lies
    // outside the object.
    IQ_postDown(500, 500, 0);
    KEY_postKeyName(KEY_PRESS, 0, "ENTER");
    KEY_dispatchAll();
    IQ_postUp(500, 500, 0);
    // The pointer is up again by now, so this release is ignored only because its press was.
    KEY_postKeyName(KEY_RELEASE, 0, "ENTER");
    KEY_dispatchAll();
    // The two pointer events are still queued and would otherwise reach the next test.
    IQ_clear();
    EXPECT_EQ(g_objs[target].messages[OB_MSG_ACTIVATE], 0);
}

TEST_F(KeyDispatch, EscapeEndsEditingAndTheFocusFrame) {
    int id = add(0, 0, 10, 10);
    QP_Settings.show_selection = 3;
    OB_setFocus(id, 1);
    key("ESC");
    EXPECT_EQ(QP_Settings.show_selection, 0);
    EXPECT_EQ(g_objs[id].messages[OB_MSG_END_EDIT], 1);
    EXPECT_EQ(OB_getFocusId(), -1);
}

TEST_F(KeyDispatch, CharactersGoToTheFocusedObjectOrBecomeNames) {
    int id = add(0, 0, 10, 10);
    g_objs[id].fkey = "a";
    OB_setFocus(id, 1);
    KEY_postKeyCode(KEY_PRESS_RELEASE, 0, 'a');
    KEY_dispatchAll();
    // The object is offered the character first and refuses it. The code then becomes the name
    // "a", which matches the object's key and activates it.
    EXPECT_EQ(g_objs[id].messages[OB_MSG_CHAR], 1);
    EXPECT_STREQ(CO_getValue("@QP_FKEY_EVENT"), "a");
    EXPECT_EQ(g_objs[id].messages[OB_MSG_ACTIVATE], 1);
}

TEST_F(KeyDispatch, ALineOfType47BecomesANavigationLink) {
    int from = add(0, 0, 20, 20);
    add(50, 0, 20, 20); // nearer, straight to the right: the search alone would pick it
    int to = add(300, 300, 20, 20);
    int16_t lineId;
    // Drawn from its right end to its left end.
    MP_PainterHead *line = qpt::addObject(&lineId, 310, 310, -300, -300, keyObjNotify);
    auto *rp = static_cast<RP_Record *>(MU_allocHeap1(sizeof(RP_Record)));
    rp->type = 47;
    rp->op.kind = 3;
    rp->op.text = "0,right";
    line->list.repaints = rp;
    line->list.repaintCount = 1;
    int count = OB_getCount();
    EXPECT_EQ(OB_applyType47Actions(&line->ob), 8);
    EXPECT_EQ(OB_getCount(), count - 1); // the line is no longer an object
    OB_setFocus(from, 1);
    key("RIGHT");
    EXPECT_EQ(OB_getFocusId(), to);
}

TEST(KeyInterp, TablePoints) {
    static const uint8_t kAngle[12] = {64, 0, 96, 32, 128, 255, 128, 255, 160, 32, 192, 0};
    EXPECT_EQ(KEY_interp(kAngle, 128), 255);
    EXPECT_EQ(KEY_interp(kAngle, 96), 32);
    EXPECT_EQ(KEY_interp(kAngle, 10), 0);
    EXPECT_EQ(KEY_interp(kAngle, 250), 0);
    // Halfway between 96, which gives 32, and 128, which gives 255: 32 + 223 / 2 is 143.5, cut to
    // 143.
    EXPECT_EQ(KEY_interp(kAngle, 112), 143);
}

} // namespace
