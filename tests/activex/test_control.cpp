// The control's pump, properties, methods and events, driven in a real GTK window under Xvfb
// against the scripted stand-in of libqplib.so.
#include "container.h"
#include "png_writer.h"
#include "standin/standin.h"
#include "xvfb.h"

#include "activex/qpax_module.h"
#include "qplib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qpaxt::calls;
using qpaxt::countCalls;
using qpaxt::indexOf;
using qpaxt::pumpFor;
using qpaxt::pumpUntil;

class ActiveXControl : public ::testing::Test {
  protected:
    void SetUp() override {
        QPT_START_XVFB(x_);
        ASSERT_TRUE(qpaxt::startGtk());
        STANDIN_reset();
    }
    void TearDown() override {
        for (GtkWidget *w : windows_) gtk_widget_destroy(w);
    }
    qpaxt::Form show(int w = 200, int h = 100, QPAXCtrl *ctrl = nullptr) {
        qpaxt::Form f = qpaxt::showForm(w, h, ctrl);
        windows_.push_back(f.window);
        return f;
    }
    // A control whose engine has started (its second tick).
    qpaxt::Form running(int w = 200, int h = 100) {
        qpaxt::Form f = show(w, h);
        EXPECT_TRUE(pumpUntil([] { return indexOf("QPL_start()") >= 0; })) << STANDIN_calls();
        return f;
    }
    // Ticks until the script is used up and one more poll came.
    static bool runScript() {
        return pumpUntil([] { return STANDIN_scriptLeft() == 0; }) &&
               pumpUntil([n = STANDIN_updates()] { return STANDIN_updates() > n; });
    }
    qpt::Xvfb x_;
    std::vector<GtkWidget *> windows_;
};

// What the control reports through its signals, in order.
struct Events {
    explicit Events(QPAXCtrl *ctrl) {
        g_signal_connect(ctrl, "url-changed", G_CALLBACK(+[](QPAXCtrl *, const char *url, Events *e) {
                             e->log.push_back(std::string("url:") + url);
                         }), this);
        g_signal_connect(ctrl, "status-changed", G_CALLBACK(+[](QPAXCtrl *, int state, Events *e) {
                             e->log.push_back("status:" + std::to_string(state));
                         }), this);
        g_signal_connect(ctrl, "view-changed", G_CALLBACK(+[](QPAXCtrl *, const char *view, Events *e) {
                             e->log.push_back(std::string("view:") + view);
                         }), this);
        g_signal_connect(ctrl, "error", G_CALLBACK(+[](QPAXCtrl *, int code, Events *e) {
                             e->log.push_back("error:" + std::to_string(code));
                         }), this);
    }
    std::vector<std::string> log;
};

int intProperty(QPAXCtrl *ctrl, const char *name) {
    int value = 0;
    g_object_get(ctrl, name, &value, nullptr);
    return value;
}

// In design mode the control shows the product line on light grey and leaves the engine alone;
// the host's switch to run mode starts the pump.
TEST_F(ActiveXControl, DesignModeShowsTheProductLineAndNeverStartsTheEngine) {
    auto *ctrl = QPAX_CTRL(qpax_ctrl_new());
    qpax_ctrl_set_ambient_user_mode(ctrl, FALSE);
    show(240, 80, ctrl);
    ASSERT_TRUE(pumpUntil([] { return indexOf("QPL_read(QP_APP_VERSION,40,5)") >= 0; })) << "the first draw";
    pumpFor(300); // fifteen ticks
    EXPECT_EQ(indexOf("QPL_init(0)"), -1);
    for (const std::string &c : calls())
        EXPECT_TRUE(c.rfind("QPL_onSize(", 0) == 0 || c == "QPL_read(QP_APP_VERSION,40,5)") << "only the size and the version: " << c;

    qpaxt::Picture p = qpaxt::render(GTK_WIDGET(ctrl));
    EXPECT_EQ(p.at(0, 0), 0xE8E8E8u);
    int dark = 0, other = 0;
    for (uint32_t px : p.pixels) {
        const int r = px >> 16, g = (px >> 8) & 0xFF, b = px & 0xFF;
        if (r != g || g != b) other++;
        else if (r <= 0x80) dark++;
    }
    EXPECT_GT(dark, 50) << "the text \"Kestrelwork Quillpane v9.8.7\" in grey";
    EXPECT_EQ(other, 0) << "only greys";
    if (HasFailure()) qpt::writePng(qpt::pictureDir() + "/activex_design_mode.png", p.pixels.data(), p.width, p.height, p.width);

    qpax_ctrl_set_ambient_user_mode(ctrl, TRUE);
    EXPECT_TRUE(pumpUntil([] { return indexOf("QPL_start()") >= 0; })) << STANDIN_calls();
    EXPECT_EQ(qpaxt::render(GTK_WIDGET(ctrl)).at(0, 0), 0xFFFFFFu) << "run mode's white";
}

// The first draw reads the version and reports error and state 0 (no address or view: none is
// named yet); the first tick binds the window and initialises the engine, the second starts it
// without an address.
TEST_F(ActiveXControl, RunModeInitialisesOnTheFirstTickAndStartsOnTheSecond) {
    auto *ctrl = QPAX_CTRL(qpax_ctrl_new());
    Events events(ctrl);
    show(200, 100, ctrl);
    ASSERT_TRUE(pumpUntil([] { return STANDIN_updates() > 0; })) << STANDIN_calls();
    EXPECT_EQ(events.log, (std::vector<std::string>{"error:0", "status:0"}));
    const int read = indexOf("QPL_read(QP_APP_VERSION,40,5)");
    const int bind = indexOf(qpaxt::windowCall(ctrl));
    const int init = indexOf("QPL_init(0)");
    const int start = indexOf("QPL_start()");
    EXPECT_TRUE(read >= 0 && read < bind && bind + 1 == init && init < start) << STANDIN_calls();
    EXPECT_EQ(countCalls("QPL_init(0)"), 1);
    for (const std::string &c : calls()) EXPECT_EQ(c.rfind("QPL_setURL", 0), std::string::npos) << c;
    EXPECT_EQ(STANDIN_statusVersion(), 20);
    EXPECT_EQ(intProperty(ctrl, "major-version"), 1);
    EXPECT_EQ(intProperty(ctrl, "minor-version"), 8);
}

// A host that navigates before the engine has started gets its page as the first one: one
// start, with its address, and never the configured start page before it.
TEST_F(ActiveXControl, ANavigationBeforeTheStartIsTheFirstPage) {
    auto *ctrl = QPAX_CTRL(qpax_ctrl_new());
    Events events(ctrl);
    qpax_ctrl_navigate(ctrl, "http://127.0.0.1/first.html");
    show(200, 100, ctrl);
    ASSERT_TRUE(pumpUntil([] { return STANDIN_updates() > 0; })) << STANDIN_calls();
    pumpFor(100);
    const int url = indexOf("QPL_setURL(http://127.0.0.1/first.html)");
    EXPECT_GT(url, indexOf("QPL_init(0)")) << STANDIN_calls();
    EXPECT_EQ(indexOf("QPL_start()"), url + 1) << STANDIN_calls();
    EXPECT_EQ(countCalls("QPL_start()"), 1);
    EXPECT_EQ(countCalls("QPL_setURL(http://127.0.0.1/first.html)"), 1);
    // The engine opens the host's own address without a jump to confirm: the control says it.
    EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "url:http://127.0.0.1/first.html"), 1) << ::testing::PrintToString(events.log);
}

TEST_F(ActiveXControl, AFailedInitIsTriedAgainEveryTick) {
    STANDIN_setInitResult(0);
    show();
    ASSERT_TRUE(pumpUntil([] { return countCalls("QPL_init(0)") >= 3; }));
    EXPECT_EQ(indexOf("QPL_start()"), -1);
    EXPECT_EQ(STANDIN_updates(), 0);
    STANDIN_setInitResult(1);
    EXPECT_TRUE(pumpUntil([] { return indexOf("QPL_start()") >= 0; }));
}

TEST_F(ActiveXControl, OfTwoNavigationsBeforeATickOnlyTheSecondOpens) {
    qpaxt::Form f = running();
    qpax_ctrl_navigate(f.ctrl, "http://127.0.0.1/first.html");
    qpax_ctrl_navigate(f.ctrl, "http://127.0.0.1/second.html");
    const int from = static_cast<int>(calls().size());
    ASSERT_TRUE(pumpUntil([] { return STANDIN_updates() > 0 && indexOf("QPL_setURL(http://127.0.0.1/second.html)") >= 0; }));
    EXPECT_EQ(indexOf("QPL_setURL(http://127.0.0.1/first.html)"), -1);
    const int url = indexOf("QPL_setURL(http://127.0.0.1/second.html)", from);
    EXPECT_EQ(indexOf("QPL_start()", from), url + 1);
    pumpFor(100);
    EXPECT_EQ(countCalls("QPL_setURL(http://127.0.0.1/second.html)"), 1) << "applied once";
}

// Disabling holds the engine and stops the pump; navigations are dropped until enabled again.
TEST_F(ActiveXControl, DisabledControlDropsNavigationsAndStopsThePump) {
    qpaxt::Form f = running();
    g_object_set(f.ctrl, "enabled", FALSE, nullptr);
    const int off = indexOf("QPL_setWndHandle(0)");
    ASSERT_GE(off, 0);
    EXPECT_EQ(indexOf("QPL_stop()"), off + 1);
    const int polls = STANDIN_updates();
    qpax_ctrl_navigate(f.ctrl, "http://127.0.0.1/dropped.html");
    pumpFor(200);
    EXPECT_EQ(STANDIN_updates(), polls) << "no tick while disabled";

    g_object_set(f.ctrl, "enabled", TRUE, nullptr);
    const int on = indexOf(qpaxt::windowCall(f.ctrl), off);
    ASSERT_GE(on, 0);
    EXPECT_EQ(indexOf("QPL_resume()", on), on + 1);
    qpax_ctrl_navigate(f.ctrl, "http://127.0.0.1/taken.html");
    EXPECT_TRUE(pumpUntil([] { return indexOf("QPL_setURL(http://127.0.0.1/taken.html)") >= 0; }));
    EXPECT_GT(STANDIN_updates(), polls);
    EXPECT_EQ(indexOf("QPL_setURL(http://127.0.0.1/dropped.html)"), -1);
}

// A URL jump is reported and confirmed; with AutoScale on its value is written once the next
// view has come, and not before.
TEST_F(ActiveXControl, UrlJumpWithAutoScaleWritesAfterTheNextView) {
    auto *ctrl = QPAX_CTRL(qpax_ctrl_new());
    g_object_set(ctrl, "auto-scale", TRUE, nullptr); // the property's change is written too
    Events events(ctrl);
    show(200, 100, ctrl);
    const std::string write = "QPL_write(QP_Config.AutoScaleEn,1,5)";
    STANDIN_script(0, 3, 0, nullptr, nullptr);
    ASSERT_TRUE(runScript());
    EXPECT_EQ(countCalls(write), 0) << "not while the state is 3";
    STANDIN_script(0, 4, 0, nullptr, nullptr);
    ASSERT_TRUE(runScript());
    EXPECT_EQ(countCalls(write), 1);

    STANDIN_script(QPL_UPDATE_URL_JUMP, 5, 0, "http://127.0.0.1/next.html", nullptr);
    STANDIN_script(0, 5, 0, nullptr, nullptr);
    STANDIN_script(0, 5, 0, nullptr, nullptr);
    ASSERT_TRUE(runScript());
    EXPECT_GE(indexOf("QPL_confirmUrlJump(http://127.0.0.1/next.html)"), 0);
    EXPECT_EQ(countCalls(write), 1) << "the jump alone writes nothing";
    STANDIN_script(QPL_UPDATE_VIEW, 5, 0, nullptr, "next.teq");
    ASSERT_TRUE(runScript());
    EXPECT_EQ(countCalls(write), 2) << STANDIN_calls();
    EXPECT_GT(indexOf(write, indexOf("QPL_confirmUrlJump(http://127.0.0.1/next.html)")), 0);
    // After the first draw's error and state.
    const std::vector<std::string> tail(events.log.begin() + 2, events.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"status:3", "status:4", "status:5", "url:http://127.0.0.1/next.html",
                                              "view:next.teq"}));
}

// Changes of the engine's state and error reach the properties, their notifications and the
// signals; the Error property hands a value to the engine.
TEST_F(ActiveXControl, StateAndErrorAreReportedAndErrorIsWritten) {
    qpaxt::Form f = running();
    Events events(f.ctrl);
    int notified = 0;
    g_signal_connect(f.ctrl, "notify::status", G_CALLBACK(+[](GObject *, GParamSpec *, int *n) { ++*n; }), &notified);
    STANDIN_script(0, 4, 2, nullptr, nullptr);
    STANDIN_script(0, 4, 2, nullptr, nullptr);
    STANDIN_script(0, 100, 0, nullptr, nullptr);
    ASSERT_TRUE(runScript());
    EXPECT_EQ(events.log, (std::vector<std::string>{"status:4", "error:2", "status:100", "error:0"}));
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(intProperty(f.ctrl, "status"), 100);

    g_object_set(f.ctrl, "error", 7, nullptr);
    EXPECT_EQ(countCalls("QPL_write(QP_Config_Error,7,5)"), 1);
    EXPECT_EQ(intProperty(f.ctrl, "error"), 0) << "the property reads what the engine reported";
}

// The engine forgets its error each time it tries a page again: a retry that fails the same way
// keeps the error shown, and only a page that loads ends it.
TEST_F(ActiveXControl, ARetryThatFailsAgainKeepsItsError) {
    qpaxt::Form f = running();
    Events events(f.ctrl);
    STANDIN_script(0, 2, 8, nullptr, nullptr);   // refused
    STANDIN_script(0, 0, 0, nullptr, nullptr);   // the retry begins
    STANDIN_script(0, 2, 0, nullptr, nullptr);
    STANDIN_script(0, 2, 8, nullptr, nullptr);   // refused again
    STANDIN_script(0, 3, 0, nullptr, nullptr);   // the next try
    ASSERT_TRUE(runScript());
    EXPECT_EQ(events.log, (std::vector<std::string>{"status:2", "error:8", "status:0", "status:2", "status:3"}));
    EXPECT_EQ(intProperty(f.ctrl, "error"), 8);
    STANDIN_script(0, 4, 0, nullptr, nullptr);   // a page loaded
    ASSERT_TRUE(runScript());
    EXPECT_EQ(events.log.back(), "error:0");
    EXPECT_EQ(intProperty(f.ctrl, "error"), 0);
}

// What the engine paints reaches the screen, as another process reads it, whether the control's
// window is client-side (its own choice) or a host made it native; a frame whose pixels did not
// change draws nothing again.
TEST_F(ActiveXControl, FramesReachTheScreenAndUnchangedOnesDrawNothing) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native window" : "client-side window");
        STANDIN_reset();
        STANDIN_setPaintColour(0x2060C0);
        qpaxt::Form f = running(120, 60);
        if (native) gdk_window_ensure_native(gtk_widget_get_window(GTK_WIDGET(f.ctrl)));
        int draws = 0;
        g_signal_connect(f.ctrl, "draw", G_CALLBACK(+[](GtkWidget *, cairo_t *, int *n) {
                             ++*n;
                             return FALSE;
                         }), &draws);
        STANDIN_script(QPL_UPDATE_PAINT, 5, 0, nullptr, nullptr);
        ASSERT_TRUE(runScript());
        int x = 0, y = 0;
        qpaxt::screenOrigin(GTK_WIDGET(f.ctrl), &x, &y);
        qpaxt::Picture screen;
        EXPECT_TRUE(pumpUntil([&] {
            screen = qpaxt::screenPicture(x, y, 120, 60);
            return !screen.pixels.empty() && screen.at(0, 0) == 0x2060C0u && screen.at(119, 59) == 0x2060C0u;
        })) << "the screen shows " << std::hex << (screen.pixels.empty() ? 0u : screen.at(0, 0));
        if (HasFailure() && !screen.pixels.empty())
            qpt::writePng(qpt::pictureDir() + "/activex_screen.png", screen.pixels.data(), screen.width, screen.height, screen.width);

        pumpFor(100);
        const int before = draws;
        STANDIN_script(QPL_UPDATE_PAINT, 5, 0, nullptr, nullptr); // the same pixels again
        ASSERT_TRUE(runScript());
        pumpFor(100);
        EXPECT_EQ(draws, before) << "an unchanged frame is not drawn again";
        EXPECT_EQ(countCalls("QPL_paint(120,60)"), 2);
        STANDIN_setPaintColour(0xC02060);
        STANDIN_script(QPL_UPDATE_PAINT, 5, 0, nullptr, nullptr);
        ASSERT_TRUE(runScript());
        EXPECT_TRUE(pumpUntil([&] { return draws > before; })) << "a changed frame is";
        EXPECT_TRUE(pumpUntil([&] {
            screen = qpaxt::screenPicture(x, y, 120, 60);
            return !screen.pixels.empty() && screen.at(60, 30) == 0xC02060u;
        }));
        gtk_widget_destroy(f.window);
        windows_.clear();
    }
}

// Code 1 paints into the client area, whatever the state (the engine holds back the frames not
// worth a paint); the picture stays shown.
TEST_F(ActiveXControl, FramesArePaintedIntoTheClientArea) {
    for (int border : {0, 1}) {
        SCOPED_TRACE(border);
        STANDIN_reset();
        STANDIN_setPaintColour(0x20C040);
        qpaxt::Form f = running(120, 60);
        g_object_set(f.ctrl, "border-style", border, nullptr);
        STANDIN_script(QPL_UPDATE_PAINT, 4, 0, nullptr, nullptr);
        ASSERT_TRUE(runScript());
        const int begin = indexOf("QPL_onBeginDrawing()");
        const std::string paint = border ? "QPL_paint(118,58)" : "QPL_paint(120,60)";
        ASSERT_GE(begin, 0) << STANDIN_calls();
        EXPECT_EQ(indexOf(paint), begin + 1);
        EXPECT_EQ(indexOf("QPL_onEndDrawing()"), begin + 2);
        pumpFor(60);
        qpaxt::Picture p = qpaxt::render(GTK_WIDGET(f.ctrl));
        EXPECT_EQ(p.at(0, 0), border ? 0x000000u : 0x20C040u) << "the border's frame";
        EXPECT_EQ(p.at(1, 1), 0x20C040u);
        EXPECT_EQ(p.at(119, 59), border ? 0x000000u : 0x20C040u);
        EXPECT_EQ(p.at(118, 58), 0x20C040u);
        gtk_widget_destroy(f.window);
        windows_.clear();
    }
}

// Before a page is drawn the engine offers a frame only where the screen must not go without it:
// its failed-load screen (with an error), and the last frame of a page torn down before it was
// shown (no error: the values a redundant pair's lost unit no longer gives, while the other
// unit's page loads). Each is painted like a page's.
TEST_F(ActiveXControl, FramesOfferedBeforeAPageIsDrawnArePainted) {
    struct Case {
        const char *what;
        int error;
        guint32 colour;
    };
    for (const Case &c : {Case{"a page torn down for another", 0, 0x2060C0},
                          Case{"the failed-load screen", QPL_PAGE_ERROR_REFUSED, 0xC02020}}) {
        SCOPED_TRACE(c.what);
        STANDIN_reset();
        STANDIN_setPaintColour(c.colour);
        qpaxt::Form f = running(120, 60);
        STANDIN_script(QPL_UPDATE_PAINT, 2, c.error, nullptr, nullptr);
        ASSERT_TRUE(runScript());
        EXPECT_GE(indexOf("QPL_paint(120,60)"), 0) << STANDIN_calls();
        pumpFor(60);
        EXPECT_EQ(qpaxt::render(GTK_WIDGET(f.ctrl)).at(60, 30), c.colour) << "the frame is shown";
        gtk_widget_destroy(f.window);
        windows_.clear();
    }
}

// An engine that ends by itself: one message box, the timer stopped, the engine shut down and
// the status 0; a later navigation brings the engine back.
TEST_F(ActiveXControl, AnEndedEngineIsShutDownWithOneMessage) {
    qpaxt::Form f = running();
    Events events(f.ctrl);
    qpaxt::DialogAnswerer answerer;
    STANDIN_script(0, 5, 0, nullptr, nullptr);
    STANDIN_script(QPL_UPDATE_ENDED, 5, 0, nullptr, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !answerer.seen().empty(); }));
    const int polls = STANDIN_updates();
    pumpFor(200);
    EXPECT_EQ(STANDIN_updates(), polls) << "the timer is stopped";
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "Quillpane ActiveX");
    EXPECT_EQ(answerer.seen()[0].text, "Killme fired from the web HMI\nBye!");
    EXPECT_EQ(events.log, (std::vector<std::string>{"status:5", "status:0"}));
    EXPECT_EQ(intProperty(f.ctrl, "status"), 0);
    const int off = indexOf("QPL_setWndHandle(0)");
    ASSERT_GE(off, 0);
    EXPECT_EQ(indexOf("QPL_close()"), off + 1);
    EXPECT_EQ(indexOf("QPL_uninit()"), off + 2);

    qpax_ctrl_navigate(f.ctrl, "http://127.0.0.1/again.html");
    ASSERT_TRUE(pumpUntil([] { return indexOf("QPL_setURL(http://127.0.0.1/again.html)") >= 0; }));
    const int init = indexOf("QPL_init(0)", off);
    EXPECT_GT(init, off) << "initialised again";
    EXPECT_LT(init, indexOf("QPL_setURL(http://127.0.0.1/again.html)"));
    EXPECT_EQ(countCalls("QPL_start()"), 2);
}

struct PointerCase {
    const char *name;
    int border;
    bool enabled;
    std::vector<std::string> expected;
};

GdkEvent *buttonEvent(QPAXCtrl *ctrl, GdkEventType type, int button, double x, double y) {
    GdkEvent *e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(ctrl))));
    e->button.button = static_cast<guint>(button);
    e->button.x = x;
    e->button.y = y;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    return e;
}

GdkEvent *motionEvent(QPAXCtrl *ctrl, double x, double y) {
    GdkEvent *e = gdk_event_new(GDK_MOTION_NOTIFY);
    e->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(ctrl))));
    e->motion.x = x;
    e->motion.y = y;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    return e;
}

// The left button and the pointer reach the engine in client coordinates, a drag only while
// pressed; a double click is its two clicks; nothing reaches a disabled control.
TEST_F(ActiveXControl, PointerInputReachesTheEngineInClientCoordinates) {
    const PointerCase cases[] = {
        {"plain", 0, true,
         {"QPL_mouseMove(5,6)", "QPL_mouseDown(10,20)", "QPL_mouseMove(15,25)", "QPL_mouseDrag(15,25)",
          "QPL_mouseUp(15,25)", "QPL_mouseMove(30,30)", "QPL_mouseDown(40,40)", "QPL_mouseUp(40,40)",
          "QPL_mouseDown(40,40)", "QPL_mouseUp(40,40)"}},
        {"border", 1, true,
         {"QPL_mouseMove(4,5)", "QPL_mouseDown(9,19)", "QPL_mouseMove(14,24)", "QPL_mouseDrag(14,24)",
          "QPL_mouseUp(14,24)", "QPL_mouseMove(29,29)", "QPL_mouseDown(39,39)", "QPL_mouseUp(39,39)",
          "QPL_mouseDown(39,39)", "QPL_mouseUp(39,39)"}},
        {"disabled", 0, false, {}},
    };
    for (const PointerCase &c : cases) {
        SCOPED_TRACE(c.name);
        STANDIN_reset();
        qpaxt::Form f = running();
        g_object_set(f.ctrl, "border-style", c.border, "enabled", c.enabled ? TRUE : FALSE, nullptr);
        const int from = static_cast<int>(calls().size());
        GtkWidget *w = GTK_WIDGET(f.ctrl);
        const std::vector<GdkEvent *> events = {
            motionEvent(f.ctrl, 5, 6),
            buttonEvent(f.ctrl, GDK_BUTTON_PRESS, 3, 7, 7), // other buttons are the host's
            buttonEvent(f.ctrl, GDK_BUTTON_RELEASE, 3, 7, 7),
            buttonEvent(f.ctrl, GDK_BUTTON_PRESS, 1, 10, 20),
            motionEvent(f.ctrl, 15, 25),
            buttonEvent(f.ctrl, GDK_BUTTON_RELEASE, 1, 15, 25),
            motionEvent(f.ctrl, 30, 30),
            buttonEvent(f.ctrl, GDK_BUTTON_PRESS, 1, 40, 40),
            buttonEvent(f.ctrl, GDK_BUTTON_RELEASE, 1, 40, 40),
            buttonEvent(f.ctrl, GDK_BUTTON_PRESS, 1, 40, 40),
            buttonEvent(f.ctrl, GDK_2BUTTON_PRESS, 1, 40, 40),
            buttonEvent(f.ctrl, GDK_BUTTON_RELEASE, 1, 40, 40),
        };
        for (GdkEvent *e : events) {
            gtk_widget_event(w, e);
            gdk_event_free(e);
        }
        std::vector<std::string> got;
        const std::vector<std::string> all = calls();
        for (size_t i = static_cast<size_t>(from); i < all.size(); i++)
            if (all[i].rfind("QPL_mouse", 0) == 0) got.push_back(all[i]);
        EXPECT_EQ(got, c.expected);
        gtk_widget_destroy(f.window);
        windows_.clear();
    }
}

TEST_F(ActiveXControl, TheClientSizeReachesTheEngine) {
    qpaxt::Form f = show(160, 90);
    ASSERT_TRUE(pumpUntil([] { return indexOf("QPL_onSize(160,90)") >= 0; })) << STANDIN_calls();
    g_object_set(f.ctrl, "border-style", 1, nullptr);
    EXPECT_GE(indexOf("QPL_onSize(158,88)"), 0) << "the border takes a pixel on each side";
    gtk_window_resize(GTK_WINDOW(f.window), 300, 200);
    EXPECT_TRUE(pumpUntil([] { return indexOf("QPL_onSize(298,198)") >= 0; })) << STANDIN_calls();
    gtk_widget_queue_resize(GTK_WIDGET(f.ctrl)); // allocated again at the same size
    pumpFor(100);
    EXPECT_EQ(countCalls("QPL_onSize(298,198)"), 1) << "the engine hears only of changes";
}

// The process's one engine stays while a control shows it and is closed with the last one.
TEST_F(ActiveXControl, TheLastControlClosesTheEngine) {
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    windows_.push_back(window);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget *first = qpax_ctrl_new(), *second = qpax_ctrl_new();
    gtk_widget_set_size_request(first, 100, 80);
    gtk_widget_set_size_request(second, 100, 80);
    gtk_container_add(GTK_CONTAINER(box), first);
    gtk_container_add(GTK_CONTAINER(box), second);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(window);
    ASSERT_TRUE(pumpUntil([] { return countCalls("QPL_start()") >= 1; }));
    pumpFor(100);
    EXPECT_EQ(countCalls("QPL_start()"), 1) << "the second control shows the one engine: it starts it not again";
    EXPECT_EQ(DllCanUnloadNow(), QPAX_S_FALSE);
    gtk_widget_destroy(first);
    pumpFor(60);
    EXPECT_EQ(indexOf("QPL_close()"), -1) << "the other control still shows the engine";
    g_object_ref(second); // a host that still holds it
    gtk_widget_destroy(second);
    const int off = indexOf("QPL_setWndHandle(0)");
    ASSERT_GE(off, 0) << STANDIN_calls();
    EXPECT_EQ(indexOf("QPL_close()"), off + 1);
    EXPECT_EQ(indexOf("QPL_uninit()"), off + 2);
    EXPECT_EQ(countCalls("QPL_close()"), 1);
    const size_t before = calls().size();
    qpax_ctrl_navigate(QPAX_CTRL(second), "http://127.0.0.1/late.html");
    pumpFor(100);
    EXPECT_EQ(calls().size(), before) << "a destroyed control starts nothing";
    EXPECT_EQ(DllCanUnloadNow(), QPAX_S_FALSE);
    g_object_unref(second);
    EXPECT_EQ(DllCanUnloadNow(), QPAX_S_OK);
}

// A host's own AutoScale overrides the property at the first draw and whenever it changes.
TEST_F(ActiveXControl, TheHostsAutoScaleIsTakenAndWritten) {
    auto *ctrl = QPAX_CTRL(qpax_ctrl_new());
    qpax_ctrl_set_ambient_auto_scale(ctrl, TRUE);
    show(200, 100, ctrl);
    gboolean on = FALSE;
    g_object_get(ctrl, "auto-scale", &on, nullptr);
    EXPECT_TRUE(on);
    STANDIN_script(0, 4, 0, nullptr, nullptr);
    ASSERT_TRUE(runScript());
    EXPECT_EQ(countCalls("QPL_write(QP_Config.AutoScaleEn,1,5)"), 1);
    qpax_ctrl_set_ambient_auto_scale(ctrl, FALSE);
    ASSERT_TRUE(runScript());
    EXPECT_EQ(countCalls("QPL_write(QP_Config.AutoScaleEn,0,5)"), 1);
    g_object_get(ctrl, "auto-scale", &on, nullptr);
    EXPECT_FALSE(on);
}

// A form description (GTK's way of keeping a control's properties) sets them by name.
TEST_F(ActiveXControl, AFormDescriptionSetsThePropertiesByName) {
    g_type_ensure(QPAX_TYPE_CTRL);
    GtkBuilder *builder = gtk_builder_new_from_string(
        "<interface><object class='QPAXCtrl' id='viewer'>"
        "<property name='border-style'>1</property><property name='auto-scale'>True</property>"
        "<property name='enabled'>False</property></object></interface>",
        -1);
    GObject *viewer = gtk_builder_get_object(builder, "viewer");
    ASSERT_TRUE(QPAX_IS_CTRL(viewer));
    int border = 0;
    gboolean autoScale = FALSE, enabled = TRUE;
    g_object_get(viewer, "border-style", &border, "auto-scale", &autoScale, "enabled", &enabled, nullptr);
    EXPECT_EQ(border, 1);
    EXPECT_TRUE(autoScale);
    EXPECT_FALSE(enabled);
    g_object_ref(viewer);
    g_object_unref(builder);
    if (g_object_is_floating(viewer)) g_object_ref_sink(viewer);
    g_object_unref(viewer);
}

TEST_F(ActiveXControl, AboutBoxShowsTheVersionModally) {
    qpaxt::Form f = running();
    qpaxt::DialogAnswerer answerer;
    qpax_ctrl_about_box(f.ctrl); // returns once answered
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_NE(answerer.seen()[0].text.find("Kestrelwork Quillpane v9.8.7"), std::string::npos)
        << answerer.seen()[0].text;
}

} // namespace
