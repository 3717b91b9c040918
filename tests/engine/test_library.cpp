// The library's update codes and notices, seen from the host's side of the
// QPL_ interface while the engine's side raises them directly.
#include "engine/engine.h"
#include "engine/input_queue.h"
#include "engine/main_loop.h"
#include "engine/view_addresses.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "graphics/primitives.h"
#include "graphics/view.h"
#include "qplib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The view manager keeps a URL that the host did not set as the jump notice.
void raiseUrlJump(const char *url) {
    EXPECT_EQ(QP_checkNewURL(url, nullptr), 0);
}

class Library : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QPL_init(0), 1);
        drain();
    }
    void TearDown() override {
        drain();
        QPL_uninit();
    }
    int update(int version) {
        st.version = version;
        return QPL_update(&st);
    }
    void drain() {
        QPL_Status s{};
        s.version = 20;
        while (QPL_update(&s) != 0) {
        }
        ENG_serveHostRequests();
    }
    QPL_Status st{};
};

TEST_F(Library, NoticesComeInOrderOfPrecedence) {
    SYS_requestUrl("/tmp/export.csv"); // a page hands the host a document
    ENG_noticeViewChanged("Main.teq");
    raiseUrlJump("http://plc/start.html");
    ENG_noticeEditHidden();
    EXPECT_EQ(update(20), QPL_UPDATE_EDIT_HIDDEN);
    EXPECT_EQ(update(20), QPL_UPDATE_URL_JUMP);
    EXPECT_STREQ(st.url, "http://plc/start.html");
    EXPECT_EQ(update(20), QPL_UPDATE_VIEW);
    EXPECT_STREQ(st.view, "Main.teq");
    EXPECT_EQ(update(20), QPL_UPDATE_HOST_PATH);
    EXPECT_STREQ(st.url, "/tmp/export.csv");
    EXPECT_EQ(update(20), QPL_UPDATE_NONE);
}

TEST_F(Library, OldHostsFollowJumpsAndMissViewChanges) {
    raiseUrlJump("next.teq");
    ENG_noticeViewChanged("Other.teq");
    EXPECT_EQ(update(9), QPL_UPDATE_NONE) << "version 9: no code 10, no code 11";
    EXPECT_EQ(ENG_hostRequestsPending(), 1) << "the engine takes the URL itself";

    raiseUrlJump("next.teq");
    ENG_noticeViewChanged("Other.teq");
    EXPECT_EQ(update(10), QPL_UPDATE_URL_JUMP);
    EXPECT_EQ(update(10), QPL_UPDATE_NONE) << "version 10: the view notice is dropped";
}

TEST_F(Library, NoticeTextStaysValidUntilTheHostAsksAgain) {
    raiseUrlJump("first.html");
    ASSERT_EQ(update(20), QPL_UPDATE_URL_JUMP);
    const char *seen = st.url;
    raiseUrlJump("second.html"); // the engine raises the next one meanwhile
    EXPECT_STREQ(seen, "first.html");
    ASSERT_EQ(update(20), QPL_UPDATE_URL_JUMP);
    EXPECT_STREQ(st.url, "second.html");
}

TEST_F(Library, StateErrorAndInputPanel) {
    VM_setState(4);
    ENG_setPageError(404);
    SYS_requestSip(1); // the on-screen keyboard, as a focused field asks
    st.error = st.state = st.inputPanel = -1;
    update(13);
    EXPECT_EQ(st.state, 4);
    EXPECT_EQ(st.error, -1);
    EXPECT_EQ(st.inputPanel, -1);
    update(20);
    EXPECT_EQ(st.error, 404);
    EXPECT_EQ(st.inputPanel, 1);
    update(20);
    EXPECT_EQ(st.inputPanel, 0) << "a request is reported once";
    ENG_setPageError(0);
    VM_setState(0);
}

// A host that does not poll (the desktop program) is woken for what waits for it: a link queued,
// another page error, the engine's end. A page error that stays as it was wakes nobody.
int g_notices = 0;

TEST_F(Library, AHostThatDoesNotPollIsWokenForWhatWaits) {
    g_notices = 0;
    SYS_setNoticeHook([] { ++g_notices; });
    ENG_setPageError(404);
    EXPECT_EQ(g_notices, 1);
    ENG_setPageError(404);
    EXPECT_EQ(g_notices, 1) << "the same error again";
    EXPECT_EQ(SYS_requestUrl("mailto:ops@plant.example"), 1);
    EXPECT_EQ(g_notices, 2);
    ENG_setEngineEnded();
    EXPECT_EQ(g_notices, 3);
    SYS_setNoticeHook(nullptr);
    ENG_setPageError(0);
    EXPECT_EQ(g_notices, 3) << "no hook, nobody woken";
    EXPECT_EQ(ENG_takeEngineEnded(), 1);
    EXPECT_STREQ(SYS_takeUrlRequest(), "mailto:ops@plant.example");
}

TEST_F(Library, ViewSizeChangeIsCodeTwo) {
    ENG_setViewSize(320, 200);
    st.viewWidth = st.viewHeight = 0;
    EXPECT_EQ(update(20), QPL_UPDATE_RESIZE);
    EXPECT_EQ(st.viewWidth, 320);
    EXPECT_EQ(st.viewHeight, 200);
    EXPECT_EQ(update(20), QPL_UPDATE_NONE);
    ENG_setViewSize(0, 0);
}

// A frame is offered (code 1) only once the page was drawn (state 5 or more);
// a host that paints anyway still gets it.
TEST_F(Library, CodeOneWaitsForADrawnPage) {
    DR_setTeqSize(8, 8);
    GW_checkViewSize();
    GW_finishFrame();
    VM_setState(4);
    st.viewWidth = 8; // no size notice in the way
    st.viewHeight = 8;
    ENG_setViewSize(8, 8);
    EXPECT_EQ(update(20), QPL_UPDATE_NONE);
    ENG_setRunning(1);
    uint32_t px[64] = {};
    QPL_Surface s{1, 8, 8, 32, px};
    EXPECT_EQ(QPL_paint(&s, 8, 8), 1);
    EXPECT_EQ(QPL_paint(&s, 8, 8), 0) << "painted once";
    VM_setState(5);
    DR_fillRect(0, 0, 1, 1, 0x00ff00); // a frame is published only when a pixel changed
    GW_finishFrame();
    EXPECT_EQ(update(20), QPL_UPDATE_PAINT);
    EXPECT_EQ(QPL_paint(&s, 8, 8), 1);
    ENG_setRunning(0);
    VM_setState(0);
    GDW_ClearAll();
    ENG_setViewSize(0, 0);
}

TEST_F(Library, PointerInputNeedsARunningEngineAndGetsTheOffset) {
    IQ_clear();
    ENG_setRunning(0);
    EXPECT_EQ(QPL_mouseDown(10, 20), 0);
    EXPECT_EQ(IQ_count(), 0) << "a held engine takes no input";
    ENG_setRunning(1);
    st.offsetX = 100;
    st.offsetY = 50;
    update(20);
    QPL_mouseDown(10, 20);
    QPL_mouseUp(11, 21);
    IQ_Event e;
    ASSERT_EQ(IQ_get(&e, sizeof e), 1);
    EXPECT_EQ(e.code, 216);
    EXPECT_EQ(e.x, 110);
    EXPECT_EQ(e.y, 70);
    ASSERT_EQ(IQ_get(&e, sizeof e), 1);
    EXPECT_EQ(e.code, 217);
    EXPECT_EQ(e.x, 111);
    ENG_setRunning(0);
    st.offsetX = st.offsetY = 0;
    update(20);
    IQ_clear();
}

TEST_F(Library, AutoScaleModesSetScaleAndAlignment) {
    QP_Settings.view_alignment = 0;
    QPL_setAutoScale(1); // the engine thread does not run: applied at once
    EXPECT_EQ(QP_Settings.scale_factor, 0.0f);
    EXPECT_EQ(QP_Settings.view_alignment, 4);
    QPL_setAutoScale(2);
    EXPECT_EQ(QP_Settings.scale_factor, -1.0f);
    EXPECT_EQ(QP_Settings.view_alignment, 4);
    QPL_setAutoScale(7);
    EXPECT_EQ(QP_Settings.scale_factor, 1.0f);
    EXPECT_EQ(QP_Settings.view_alignment, 0);
}

} // namespace
