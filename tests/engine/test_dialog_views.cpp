// Dialog views: opening over the page with its positions saved, rolling back on close and on
// failure, the closing variants and the requests that a login page refuses.
#include "engine/dialog_views.h"

#include "engine/action_exec.h"

#include "engine/main_loop.h"
#include "engine/view_manager.h"
#include "graphics/view.h"
#include "engine/objects.h"
#include "engine/page_loading.h"
#include "engine/painter_factory.h"
#include "engine/teq_reader.h"
#include "engine/view_addresses.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/platform_system.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "page_builder.h"
#include "page_objects.h"
#include "painter_records.h"
#include "painters/file_viewer.h"
#include "test_env.h"
#include "test_painter.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "view_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qpt::PageBuilder;

// A page of n test painters, written onto the RAM disk.
void ramPage(const char *name, int n) {
    const PageBuilder b = qpt::testPainterPage(n, 100, 100, 1, 1);
    ASSERT_TRUE(qpt::writeRamFile(name, b.bytes().data(), b.size()));
}

class DialogViews : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetViewManager();
        TP_register();
        RA_purge(nullptr);
        ramPage("Page.teq", 3);
        VM_setPageName("Page.teq");
        ASSERT_EQ(VM_loadPageByName(VM_REQ_PAGE), 1);
        ASSERT_EQ(OB_getCount(), 3);
    }
    void TearDown() override {
        VM_closeDialogAny();
        ERR_clear();
        VM_setMsgBoxOpen(0);
    }

    struct Positions {
        unsigned heap;
        int16_t objects;
        int points;
        int16_t foreground;
        bool operator==(const Positions &o) const {
            return heap == o.heap && objects == o.objects && points == o.points && foreground == o.foreground;
        }
    };
    static Positions positions() {
        return {MU_getHeapPosition(), OB_getCount(), PPO_count(), OB_getForegroundCount()};
    }
};

TEST_F(DialogViews, OpenOverThePageAndCloseBackToIt) {
    ramPage("Dlg.teq", 2);
    const Positions before = positions();
    ASSERT_EQ(VM_openDialogPage("Dlg.teq"), 1);
    EXPECT_TRUE(VM_isDialogRequested());
    EXPECT_FALSE(VM_isDialogOpen());
    ASSERT_EQ(VM_openDialogView(), 1);
    EXPECT_FALSE(VM_isDialogRequested());
    EXPECT_TRUE(VM_isDialogOpen());
    EXPECT_EQ(VM_getDialogKind(), DLG_PAGE);
    EXPECT_EQ(OB_getCount(), 5) << "the dialog's objects lie on top of the page's";
    EXPECT_EQ(OB_getForegroundCount(), 2);
    EXPECT_EQ(DLG_firstObject(), 3);
    EXPECT_EQ(VM_dialogKeepsSize(), 4);
    EXPECT_GT(MU_getHeapPosition(), before.heap);

    // A page load waits while the dialog is open.
    VM_setPageName("Page.teq");
    VM_requestNewPage(VM_REQ_PAGE);
    EXPECT_EQ(VM_loadNewPage(), 0);

    EXPECT_EQ(VM_closeDialogView(), DLG_PAGE);
    EXPECT_FALSE(VM_isDialogOpen());
    EXPECT_EQ(positions(), before);
    EXPECT_EQ(VM_dialogKeepsSize(), 0);
    EXPECT_EQ(VM_closeDialogView(), 0) << "nothing left to close";
}

// Under a dialog that keeps the page's size, only the page's event objects still run their actions;
// every other object of the page lies outside the input layer.
TEST_F(DialogViews, EventObjectsOfThePageRunUnderTheDialog) {
    PageBuilder b;
    b.header();
    qpt::painterHeader(b, "XRectangleP", 0, 0, 20, 20);
    qpt::writeLists(b, {}, {{.event = REPAINT, .type = ACT_WRITE, .dstKind = 5, .dst = "rect", .srcKind = 3, .src = "1"}});
    qpt::painterHeader(b, "EventP", 0, 0, 30, 30);
    qpt::writeLists(b, {}, {{.event = REPAINT, .type = ACT_WRITE, .dstKind = 5, .dst = "ev", .srcKind = 3, .src = "1"}});
    b.endMarker();
    ASSERT_TRUE(qpt::writeRamFile("Events.teq", b.bytes().data(), b.size()));
    VM_setPageName("Events.teq");
    ASSERT_EQ(VM_loadPageByName(VM_REQ_PAGE), 1);
    ASSERT_EQ(OB_getCount(), 2);
    ramPage("Dlg.teq", 1);
    ASSERT_EQ(VM_openDialogPage("Dlg.teq"), 1);
    ASSERT_EQ(VM_openDialogView(), 1);
    ASSERT_NE(VM_dialogKeepsSize(), 0);
    PPO_setValuesValid(1);
    for (int id : {0, 1}) {
        OB_Object *ob = OB_getObj(id);
        OB_runActions(ob, OB_listOf(ob), REPAINT);
    }
    const char *ev = CO_getValue("ev"), *rect = CO_getValue("rect");
    EXPECT_STREQ(ev ? ev : "", "1");
    EXPECT_STREQ(rect ? rect : "", "") << "a plain object under the dialog is blocked";
}

// A dialog that cannot be read leaves the page below exactly as it was and asks for the message
// box; a message box that cannot be read clears the error box instead.
TEST_F(DialogViews, FailedReadLeavesThePageAsItWas) {
    const Positions before = positions();
    ASSERT_EQ(VM_openPositionedDialog("Missing.teq", 5, 6, 0), 1);
    EXPECT_EQ(VM_getDialogPosition()[0], 5);
    EXPECT_EQ(VM_getDialogPosition()[1], 6);
    EXPECT_EQ(VM_openDialogView(), 0);
    EXPECT_EQ(positions(), before);
    EXPECT_EQ(OB_getCount(), 3);
    EXPECT_FALSE(VM_isDialogOpen());
    EXPECT_FALSE(VM_isDialogRequested());
    EXPECT_STREQ(VM_getDialogPage(), "");
    EXPECT_EQ(VM_isMsgBoxOpen(), 1);

    // A broken page read half-way leaves no objects behind either.
    PageBuilder b;
    b.header().dimension(10, 10);
    PageBuilder::Painter p;
    p.className = TP_CLASS_NAME;
    p.recordSize = 5;
    b.painter(p).listsHeader(5).count(0).count(0).count(0);
    b.element(23).byte(0x01); // a painter header that ends in the middle
    ASSERT_TRUE(qpt::writeRamFile("Broken.teq", b.bytes().data(), b.size()));
    VM_setMsgBoxOpen(0);
    ASSERT_EQ(VM_openDialogPage("Broken.teq"), 1);
    EXPECT_EQ(VM_openDialogView(), 0);
    EXPECT_EQ(positions(), before);

    ERR_setBoxEnabled(1);
    ERR_addToBox(0, "something\n");
    ASSERT_EQ(VM_openMsgBox(), 1);
    VM_setDialogPage("NoBox.teq"); // the message-box page cannot be read
    EXPECT_EQ(VM_openDialogView(), 0);
    char box[ERR_BOX_TEXT_SIZE];
    EXPECT_EQ(ERR_copyText(box, sizeof box), 0) << "the box is not asked for again";
    EXPECT_EQ(positions(), before);
}

// Opening a dialog while another is open closes the first before the second is read.
TEST_F(DialogViews, SecondDialogReplacesTheFirst) {
    ramPage("One.teq", 2);
    ramPage("Two.teq", 4);
    const Positions before = positions();
    ASSERT_EQ(VM_openDialogPage("One.teq"), 1);
    ASSERT_EQ(VM_openDialogView(), 1);
    ASSERT_EQ(OB_getCount(), 5);
    ASSERT_EQ(VM_openDialogPage("Two.teq"), 1);
    ASSERT_EQ(VM_openDialogView(), 1);
    EXPECT_EQ(OB_getCount(), 7) << "3 of the page and 4 of the second dialog";
    EXPECT_EQ(DLG_firstObject(), 3);
    EXPECT_STREQ(VM_getDialogPage(), "Two.teq");
    VM_closeDialog();
    EXPECT_EQ(positions(), before);
    EXPECT_STREQ(VM_getDialogPage(), "");
}

// Closing a keypad empties its limits and format; a login page refuses the keypad.
TEST_F(DialogViews, KeypadAndLoginPages) {
    ramPage("keypad.teq", 1);
    VM_setKeyPadView("");
    EXPECT_STREQ(VM_getDialogPage(), "keypad.teq");
    ASSERT_EQ(VM_openDialogView(), 1);
    EXPECT_EQ(VM_getDialogKind(), DLG_KEYPAD);
    EXPECT_EQ(VM_isKeypadOpen(), 1);
    CO_writeValue("_KEYPAD_MIN", "1");
    CO_writeValue("_KEYPAD_MAX", "9");
    CO_writeValue("_KEYPAD_FORMAT", "%d");
    VM_closeDialogFor("keypad.teq");
    EXPECT_FALSE(VM_isDialogOpen());
    for (const char *name : {"_KEYPAD_MIN", "_KEYPAD_MAX", "_KEYPAD_FORMAT"}) {
        char out[256];
        ASSERT_EQ(CO_readValue(name, out), 1);
        EXPECT_STREQ(out, "") << name;
    }

    // A page on the RAM disk takes the place of the built-in one (whose painter classes are
    // read by the painters, not by the test painter).
    ramPage("QPAuthentDlg.teq", 2);
    VM_openBuiltInPage(DLG_AUTHENTICATION);
    EXPECT_TRUE(VM_isDialogRequested()) << "the login page waits for the next cycle";
    ASSERT_EQ(VM_openDialogView(), 1);
    EXPECT_EQ(VM_getDialogKind(), DLG_AUTHENTICATION);
    EXPECT_STREQ(VM_getDialogPage(), "QPAuthentDlg.teq") << "the built-in page";
    EXPECT_EQ(VM_getPeriod(), 500u);
    VM_setKeyPadView("keypad.teq");
    EXPECT_FALSE(VM_isDialogRequested()) << "the login page keeps the input";
    EXPECT_EQ(VM_closeDialogAny(), DLG_AUTHENTICATION);
    EXPECT_FALSE(VM_isDialogOpen());
    EXPECT_EQ(VM_getDialogKind(), 0);
    EXPECT_EQ(OB_getCount(), 3);
}

// The engine's message box opens its page as a dialog placed in the middle of the page: every
// object of the dialog page (its backdrop too) is moved there.
TEST_F(DialogViews, MessageBoxPageOpensInTheMiddleOfThePage) {
    const PageBuilder wide = qpt::testPainterPage(0, 800, 600, 0, 0);
    ASSERT_TRUE(qpt::writeRamFile("Wide.teq", wide.bytes().data(), wide.size()));
    VM_setPageName("Wide.teq");
    ASSERT_EQ(VM_loadPageByName(VM_REQ_PAGE), 1);
    PageBuilder box;
    box.header().dimension(320, 100).background(0, 0, 255);
    PageBuilder::Painter p;
    p.x = 5, p.y = 15;
    p.className = TP_CLASS_NAME;
    p.recordSize = 5;
    box.painter(p).listsHeader(5).count(0).count(0).count(0).endMarker();
    ASSERT_TRUE(qpt::writeRamFile("QPBox.teq", box.bytes().data(), box.size()));

    ASSERT_EQ(SYS_messageBox(1, "Saved %s", "a.csv"), 1);
    EXPECT_STREQ(SYS_getMessageText(), "Saved a.csv");
    ASSERT_EQ(VM_checkNewPage(), 0) << "the main loop opens the dialog";
    ASSERT_TRUE(VM_isDialogOpen());
    EXPECT_EQ(VM_getDialogKind(), DLG_POSITIONED);
    const int first = DLG_firstObject();
    ASSERT_EQ(OB_getCount(), first + 2) << "the backdrop and the page's object";
    const OB_Object *backdrop = OB_getObj(first);
    EXPECT_EQ(backdrop->x, (800 - 320) / 2);
    EXPECT_EQ(backdrop->y, (600 - 100) / 2);
    EXPECT_EQ(backdrop->width, 320);
    const OB_Object *object = OB_getObj(first + 1);
    EXPECT_EQ(object->x, (800 - 320) / 2 + 5);
    EXPECT_EQ(object->y, (600 - 100) / 2 + 15);
}

// The built-in message box shows the message in its file viewer while it is open.
TEST_F(DialogViews, BuiltInMessageBoxShowsTheMessageInItsViewer) {
    ASSERT_EQ(SYS_messageBox(1, "Saved %s", "a.csv"), 1);
    ASSERT_EQ(VM_checkNewPage(), 0);
    ASSERT_TRUE(VM_isDialogOpen());
    char value[CO_VALUE_SIZE] = "";
    CO_readValue("QP_QPBox.message", value);
    EXPECT_STREQ(value, "Saved a.csv");
    CO_readValue("QP_QPBox.visible", value);
    EXPECT_STREQ(value, "1");
    int viewer = -1;
    for (int id = DLG_firstObject(); id < OB_getCount(); ++id)
        if (OB_notify(static_cast<uint16_t>(id), OB_MSG_INPUT_KIND, 0, nullptr) == OB_INPUT_FILE_VIEWER) viewer = id;
    ASSERT_GE(viewer, 0) << "the box's file viewer";
    OB_notify(static_cast<uint16_t>(viewer), OB_MSG_DRAW, 0, nullptr);
    const auto *v = reinterpret_cast<const FV_Object *>(OB_getObj(viewer));
    EXPECT_FALSE(v->head.ob.state & OB_STATE_HIDDEN);
    EXPECT_EQ(v->layout.rows, 1) << "the message as one wrapped row";
}

} // namespace

// A page's own action that jumps or closes the dialog while the redraw walks the dialog's
// objects waits for the walk's end: every object of the dialog is drawn from live memory, then
// the dialog goes.
namespace {
int g_draws = 0;
void (*g_onDraw)() = nullptr;
int16_t drawActsNotify(int16_t id, int32_t msg, int32_t arg, void *data) {
    if (msg == 200) {
        ++g_draws;
        if (g_onDraw) g_onDraw();
    }
    return OB_defaultNotify(id, msg, arg, data);
}
OB_Object *loadDrawActs(RES_Handle h, OB_Object *templ) {
    return qpt::loadListsPainter(h, templ, drawActsNotify);
}
} // namespace

TEST_F(DialogViews, JumpOrCloseDuringTheRedrawWaitsForItsEnd) {
    MP_setLoader("QpDrawActsP", loadDrawActs);
    PageBuilder b;
    b.header().dimension(50, 50);
    for (int i = 0; i < 3; i++) {
        PageBuilder::Painter p;
        p.className = "QpDrawActsP";
        p.recordSize = 5;
        b.painter(p).listsHeader(5).count(0).count(0).count(0);
    }
    b.endMarker();
    ASSERT_TRUE(qpt::writeRamFile("Acts.teq", b.bytes().data(), b.size()));
    ramPage("Other.teq", 1);
    void (*const actions[])() = {
        [] { VM_closeDialogAny(); },
        [] { VM_cancelDialog(); },
        [] { VM_jumpToView("Other.teq"); },
    };
    DR_setTeqSize(100, 100);
    for (auto action : actions) {
        const Positions before = positions();
        ASSERT_EQ(VM_openDialogPage("Acts.teq"), 1);
        ASSERT_EQ(VM_openDialogView(), 1);
        g_draws = 0;
        g_onDraw = action;
        VM_requestFullRedraw();
        VM_redrawNow();
        g_onDraw = nullptr;
        EXPECT_EQ(g_draws, 3) << "the walk reached every dialog object";
        EXPECT_FALSE(VM_isDialogOpen());
        EXPECT_EQ(positions(), before);
    }
    DR_setTeqSize(0, 0);
}
