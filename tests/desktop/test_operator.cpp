// The desktop program as an operator meets it, on a private X server with a window manager: a
// panel that boots before its controller shows the controller's page once it answers, the first
// window shows the whole page, keys typed into the keypad reach the controller, the recent
// documents open again, and "--help" and "--version" answer without a window.
#include "desktop_support.h"
#include "failed_loads.h"
#include "http_servers.h"
#include "ovt_peers.h"
#include "png_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr int kPageW = 800, kPageH = 480;

class Operator : public ::testing::Test {
  protected:
    void start(const char *screen = "1280x800x24") {
        QPT_START_XVFB_SCREEN(x_, screen);
        ASSERT_TRUE(wm_.start()) << "openbox";
    }
    void TearDown() override {
        if (!HasFailure()) return;
        qpd::savePng(qpd::grab(), std::string("operator_") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (app_) std::fprintf(stderr, "%s\n", app_->output().c_str());
    }
    // The demo project with a message short enough for its field (a longer one runs as a
    // ticker), in a folder of the test: served by a controller, or opened from the folder.
    static std::string demo(const std::string &name) {
        const std::string folder = qpd::demoFolder(name);
        for (const char *f : {"Controls.html", "Controls.teq", "pump.svg", "SC_Styles.css"})
            std::filesystem::copy_file(qpt::sourceDir() + "/examples/demo/" + f, folder + f,
                                       std::filesystem::copy_options::overwrite_existing);
        EXPECT_TRUE(qpt::writeFile(folder + "init_ppo.ini", values()));
        return folder;
    }
    static std::string values() {
        std::string v = qpt::readFile(qpt::sourceDir() + "/examples/demo/values.txt");
        const size_t at = v.find("Message=");
        v.replace(at, v.find('\n', at) - at, "Message=Burner 2 in service.");
        return v;
    }
    // The library's picture of a start page with the demo's values (qphost, in the page's folder
    // as its pictures are named from there).
    void reference(const std::string &folder, const std::string &page = "Start.html") {
        int status = -1;
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        qpd::run({QP_QPHOST, "--size", "800x480", "--values", "init_ppo.ini", "--png", "ref.png", page},
                 120000, &status);
        std::filesystem::current_path(here);
        ASSERT_EQ(status, 0);
        int w = 0, h = 0;
        ASSERT_TRUE(qpt::readPng(folder + "ref.png", reference_, w, h));
        ASSERT_EQ(w, kPageW);
        ASSERT_EQ(h, kPageH);
    }
    // Where the page is shown whole at 1:1 (-1 while it is not).
    qpd::Found pageOnScreen() {
        const qpd::Screen s = qpd::grab();
        return qpd::findPicture(s, reference_, kPageW, kPageH, 0, 0, s.width - kPageW, s.height - kPageH);
    }
    bool waitForPage(int timeoutMs, qpd::Found *at = nullptr) {
        qpd::run({"xdotool", "mousemove", "0", "0"}); // no tooltip over the page
        qpd::Found f;
        const bool shown = qpd::waitFor([&] { return (f = pageOnScreen()).x >= 0; }, timeoutMs);
        if (at) *at = f;
        return shown;
    }
    void key(const std::string &keys) {
        qpd::run({"xdotool", "windowactivate", "--sync", app_->window()});
        qpd::run({"xdotool", "key", "--clearmodifiers", keys});
    }
    // The Web menu's last item (the agent's), clicked where the open menu shows it; false when no
    // menu opened.
    bool clickAgentItem() {
        key("alt+w");
        int mx = -1, my = -1, mw = 0, mh = 0;
        const bool open = qpd::waitFor(
            [&] {
                std::istringstream ids(qpd::run({"xdotool", "search", "--onlyvisible", "--pid",
                                                 std::to_string(app_->pid()), "--name", ""}));
                for (std::string id; ids >> id;) {
                    if (id == app_->window()) continue;
                    const std::string g = qpd::run({"xdotool", "getwindowgeometry", "--shell", id});
                    int x = -1, y = -1, w = 0, h = 0;
                    std::sscanf(g.c_str() + g.find("X="), "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &x, &y, &w, &h);
                    if (w > 50 && h > 50 && h < 400) mx = x, my = y, mw = w, mh = h;
                }
                return mw > 0;
            },
            5000);
        if (!open) return false;
        qpd::run({"xdotool", "mousemove", std::to_string(mx + mw / 2), std::to_string(my + mh - 12), "click", "1"});
        return true;
    }
    static bool agentBox() {
        return !qpd::run({"xdotool", "search", "--onlyvisible", "--name", "^OVT-Agent$"}).empty();
    }
    // The demo served by a controller of its own (from plc_), and a viewer, not yet started, in
    // an empty folder of the test: the controller's port (0 when it did not start).
    int servedViewer() {
        plc_ = demo("plc");
        const int port = controller_.startController(plc_, values());
        const std::string folder = qpt::testDir() + "/viewer/";
        std::filesystem::create_directories(folder);
        app_ = std::make_unique<qpd::Quillpane>(folder);
        return port;
    }
    // The demo's controls page, served by its controller (port_) and shown by the program whole:
    // where it lies on the screen.
    void showControls(qpd::Found *page, const std::map<std::string, std::string> &settings = {}) {
        start();
        if (HasFatalFailure() || IsSkipped()) return;
        port_ = servedViewer();
        ASSERT_GT(port_, 0);
        if (!settings.empty()) {
            ASSERT_TRUE(qpd::writeSettings(app_->folder(), settings));
        }
        ASSERT_TRUE(app_->start({"http://127.0.0.1:" + std::to_string(port_) + "/Controls.html"}));
        reference(plc_, "Controls.html");
        ASSERT_TRUE(waitForPage(60000, page)) << "the controls page";
    }
    // The set point as the controller holds it.
    std::string setpoint() const {
        const std::string all = qpd::httpGet(port_, "/__control?cmd=values");
        const size_t at = all.find("Setpoint=");
        return at == std::string::npos ? std::string() : all.substr(at + 9, all.find('\n', at) - at - 9);
    }
    qpt::Xvfb x_;
    qpd::WindowManager wm_;
    qpd::Peer controller_;
    std::string plc_;
    int port_ = 0;
    std::vector<uint8_t> reference_;
    std::unique_ptr<qpd::Quillpane> app_;
};

// Started with the address of a controller that is not up yet: the window says why and the
// address is tried again (never the settings' start page); once the controller answers, its
// page is shown within a few seconds. The controller that then goes away and comes back: the
// status bar says when the page's values are lost.
TEST_F(Operator, APanelThatBootsBeforeItsControllerShowsItsPage) {
    start();
    const std::string plc = demo("plc");
    reference(plc);
    const std::string viewer = qpt::testDir() + "/viewer/";
    std::filesystem::create_directories(viewer);
    ASSERT_TRUE(qpd::writeSettings(viewer, {{"debug_level", "1"}}));
    const int port = qpt::freePort();
    app_ = std::make_unique<qpd::Quillpane>(viewer);
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/Start.html";
    ASSERT_TRUE(app_->start({address}));
    // The refused connection is said, and the address is tried again, a few times.
    const std::string log = viewer + "uQuill.log.txt";
    auto attempts = [&] {
        const std::string text = qpt::readFile(log);
        size_t n = 0;
        for (size_t at = text.find("Connection refused"); at != std::string::npos;
             at = text.find("Connection refused", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(qpd::waitFor([&] { return attempts() >= 3; }, 30000)) << qpt::readFile(log);
    for (const char *never : {"\nStart: Local/Start.html", "File not found: Local/Start.html"})
        EXPECT_EQ(qpt::readFile(log).find(never), std::string::npos) << "the settings' start page was opened";
    // The reason stays on the screen: the failure screen's dark red line in the window.
    int wx, wy, ww, wh;
    ASSERT_TRUE(app_->geometry(&wx, &wy, &ww, &wh));
    auto reasonShown = [&] {
        const qpd::Screen s = qpd::grab();
        int red = 0;
        for (int y = wy; y < wy + wh && y < s.height; ++y)
            for (int x = wx; x < wx + ww && x < s.width; ++x)
                if (s.at(x, y) == 0xCC0000) ++red;
        return red > 20;
    };
    EXPECT_TRUE(qpd::waitFor(reasonShown, 10000));

    auto controller = std::make_unique<qpd::Peer>();
    ASSERT_EQ(controller->startController(plc, values(), port), port);
    qpd::Found page;
    ASSERT_TRUE(waitForPage(15000, &page)) << "the controller's page, once it answers";

    // The status bar says "Ready" (one short word) while the page runs. The controller goes away:
    // once its values read "Not available", the bar says so in place of "Ready"; once it answers
    // again, "Ready" is back.
    auto barInk = [&] { // dark pixels of the bar's first pane, below the page
        const qpd::Screen s = qpd::grab();
        int ink = 0;
        for (int y = page.y + kPageH; y < page.y + kPageH + 32 && y < s.height; ++y)
            for (int x = page.x; x < page.x + kPageW / 2; ++x)
                ink += (s.at(x, y) & 0x808080u) == 0;
        return ink;
    };
    EXPECT_TRUE(qpd::waitFor([&] { return barInk() < 200; }, 10000)) << "\"Ready\": " << barInk();
    controller.reset();
    EXPECT_TRUE(qpd::waitFor([&] { return barInk() > 300; })) << "the status bar still says \"Ready\"";
    qpd::savePng(qpd::grab(), "operator_values_lost");
    // The log line is written beside the bar's change, not before it.
    EXPECT_TRUE(qpd::waitFor([&] { return qpt::readFile(log).find("Status: Values not available") != std::string::npos; }))
        << qpt::readFile(log);
    controller = std::make_unique<qpd::Peer>();
    ASSERT_EQ(controller->startController(plc, values(), port), port);
    EXPECT_TRUE(qpd::waitFor([&] { return barInk() < 200; })) << "\"Ready\" again once the controller answers";
    EXPECT_EQ(app_->close(), 0);
}

// The main page's event object asks for a page its controller does not have on every redraw: the
// program asks for it about once a second, polls the values on, and shows a level the controller
// changed (the tank's fill turns green at 90 and fills most of the tank).
TEST_F(Operator, AJumpToAMissingPageIsAskedForAboutOnceASecond) {
    start();
    if (HasFatalFailure()) return;
    std::string values;
    const std::string dir = qpt::demoWithoutDetails("missing-details", &values);
    qpt::ControllerOptions co;
    co.root = dir;
    co.values = values;
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    const std::string viewer = qpt::testDir() + "/viewer/";
    std::filesystem::create_directories(viewer);
    app_ = std::make_unique<qpd::Quillpane>(viewer);
    ASSERT_TRUE(app_->start({plc.url("Start.html")}));
    auto count = [&](const std::string &what) {
        const std::string log = plc.log();
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(qpd::waitFor([&] { return count("GET /Details.teq") > 0; }, 60000)) << plc.log();
    const auto t0 = std::chrono::steady_clock::now();
    const int asked = count("GET /Details.teq"), polled = count("ReadFile.exe");
    plc.set("Level", "90");
    auto fullTank = [] { // a column of the green fill at least 150 pixels high
        const qpd::Screen s = qpd::grab();
        for (int x = 0; x < s.width; x += 4) {
            int run = 0;
            for (int y = 0; y < s.height && run < 150; ++y)
                run = s.at(x, y) == 0x3CB44B ? run + 1 : 0;
            if (run >= 150) return true;
        }
        return false;
    };
    EXPECT_TRUE(qpd::waitFor(fullTank, 30000)) << "the level of 90";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LE(count("GET /Details.teq") - asked, seconds + 2) << "asked for in " << seconds << " s";
    EXPECT_GE(count("ReadFile.exe") - polled, 5) << "the values are polled on";
    EXPECT_EQ(app_->close(), 0);
}

// A first run (no placement stored) opens a window that shows the whole page at 1:1; closed, it
// leaves that placement for the next start.
TEST_F(Operator, TheFirstWindowShowsTheWholePage) {
    start();
    const std::string folder = demo("demo");
    reference(folder);
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"Start.html"}));
    qpd::Found at;
    ASSERT_TRUE(waitForPage(60000, &at)) << "the page whole, pixel for pixel";
    int x, y, w, h;
    ASSERT_TRUE(app_->geometry(&x, &y, &w, &h));
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + w, 1280);
    EXPECT_LE(y + h, 800);
    EXPECT_LE(w, kPageW + 40) << "the window is sized to the page";
    EXPECT_EQ(app_->close(), 0);
    EXPECT_EQ(qpd::registryValue("WP").size(), 88u);
}

// A first run on a screen smaller than the page: the window is no larger than the screen, whether
// it comes up at the page's size or follows it, and shows the page's top-left part.
TEST_F(Operator, AFirstWindowOnAScreenSmallerThanThePageStaysOnIt) {
    start("720x420x24");
    const std::string folder = demo("small");
    reference(folder);
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"Start.html"}));
    // The page's picture at 1:1 in the window: its top-left 200 x 120 pixels.
    const int partW = 200, partH = 120;
    std::vector<uint8_t> part(static_cast<size_t>(partW) * partH * 4);
    for (int y = 0; y < partH; ++y)
        std::copy_n(reference_.begin() + static_cast<std::ptrdiff_t>(y) * kPageW * 4, partW * 4,
                    part.begin() + static_cast<std::ptrdiff_t>(y) * partW * 4);
    auto partShown = [&] {
        const qpd::Screen s = qpd::grab();
        return qpd::findPicture(s, part, partW, partH, 0, 0, s.width - partW, s.height - partH).x >= 0;
    };
    ASSERT_TRUE(qpd::waitFor(partShown, 60000)) << "the page's top-left part";
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // a fit that follows the frame
    int x, y, w, h;
    ASSERT_TRUE(app_->geometry(&x, &y, &w, &h));
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(w, 720);
    EXPECT_LE(h, 420);
    EXPECT_EQ(app_->close(), 0);
}

// The demo's set point opens the numeric keypad; digits and Return (or the numeric pad's Enter)
// typed on the keyboard enter the value, and the controller receives it.
TEST_F(Operator, TypedDigitsReachTheKeypadAndTheController) {
    qpd::Found page;
    ASSERT_NO_FATAL_FAILURE(showControls(&page));
    if (IsSkipped()) return;
    const uint32_t before = qpd::grab().at(page.x + kPageW / 2, page.y + kPageH / 2);
    for (const auto &[enter, value] : {std::pair{"Return", "70"}, std::pair{"KP_Enter", "71"}}) {
        // A click on the set point opens the keypad over the page's middle.
        qpd::run(
            {"xdotool", "mousemove", std::to_string(page.x + 710), std::to_string(page.y + 110), "click", "1"});
        ASSERT_TRUE(qpd::waitFor([&] {
            return qpd::grab().at(page.x + kPageW / 2, page.y + kPageH / 2) != before;
        })) << "the keypad";
        qpd::run({"xdotool", "type", "--delay", "80", value});
        qpd::run({"xdotool", "key", enter});
        const std::string typed = value; // a lambda may not name a structured binding for every compiler
        EXPECT_TRUE(qpd::waitFor([&] { return setpoint() == typed; })) << enter << ": " << setpoint();
        ASSERT_TRUE(qpd::waitFor([&] {
            return qpd::grab().at(page.x + kPageW / 2, page.y + kPageH / 2) == before;
        })) << enter << " closes the keypad";
    }
    EXPECT_EQ(app_->close(), 0);
}

// The keypad page on the screen: the top left corner of its dark frame (a line of 360 pixels
// inside the page), or x -1.
qpd::Found keypadOnScreen(const qpd::Screen &s, const qpd::Found &page) {
    for (int y = page.y; y < page.y + kPageH && y < s.height; ++y)
        for (int x = page.x, run = 0; x < page.x + kPageW && x < s.width; ++x) {
            run = s.at(x, y) == 0x404040 ? run + 1 : 0;
            if (run == 360) return {x - 359, y};
        }
    return {};
}

// Black text pixels in a box of the screen (the keypad's entry, its OK caption: grey while the
// entry is not valid).
int blackIn(const qpd::Screen &s, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            const uint32_t c = s.at(i, j);
            n += (c >> 16 & 0xFF) < 0x50 && (c >> 8 & 0xFF) < 0x50 && (c & 0xFF) < 0x50;
        }
    return n;
}

// Keys typed after the keypad's own keys took the focus off the set point (Delete, its CE; a
// press on one of its keys) still go into its entry: OK turns from grey to black, and the
// controller receives what was typed. A value out of range opens the error box, which Return and
// Escape close as they work the keypad.
TEST_F(Operator, TypedKeysReachTheKeypadAfterItsOwnKeys) {
    qpd::Found page;
    ASSERT_NO_FATAL_FAILURE(showControls(&page));
    if (IsSkipped()) return;
    qpd::Found pad;
    auto openKeypad = [&] {
        qpd::run({"xdotool", "mousemove", std::to_string(page.x + 710), std::to_string(page.y + 110), "click", "1"});
        return qpd::waitFor([&] { return (pad = keypadOnScreen(qpd::grab(), page)).x >= 0; });
    };
    // Its keys are 60 x 54 on a pitch of 70 x 60 from (10, 100); the entry lies at (10, 32), 340 x 36.
    auto clickKey = [&](int col, int row) {
        qpd::run({"xdotool", "mousemove", std::to_string(pad.x + 10 + 70 * col + 30),
                  std::to_string(pad.y + 100 + 60 * row + 27), "click", "1"});
    };
    auto entryInk = [&] { return blackIn(qpd::grab(), pad.x + 16, pad.y + 38, 328, 24); };
    auto okBlack = [&] { return blackIn(qpd::grab(), pad.x + 300, pad.y + 260, 40, 34) > 10; };

    // Keys alone: 65 opens; 6 1 replace it, Backspace and 2 make 62, Delete clears (OK grey), 4 5.
    ASSERT_TRUE(openKeypad()) << "the keypad";
    qpd::run({"xdotool", "key", "--delay", "80", "6", "1", "BackSpace", "2", "Delete", "4", "5"});
    EXPECT_TRUE(qpd::waitFor(okBlack, 10000)) << "OK stays grey: the digits after Delete did not arrive";
    qpd::run({"xdotool", "key", "Return"});
    EXPECT_TRUE(qpd::waitFor([&] { return setpoint() == "45"; })) << setpoint();
    ASSERT_TRUE(qpd::waitFor([&] { return keypadOnScreen(qpd::grab(), page).x < 0; })) << "the keypad closed";

    // Its CE and 7 clicked (each shown before the next, as keys overtake presses), then 8 typed.
    ASSERT_TRUE(openKeypad()) << "the keypad again";
    clickKey(3, 1);
    ASSERT_TRUE(qpd::waitFor([&] { return entryInk() == 0; })) << "CE clicked";
    clickKey(0, 0);
    ASSERT_TRUE(qpd::waitFor([&] { return entryInk() > 10; })) << "7 clicked";
    qpd::run({"xdotool", "key", "8"});
    EXPECT_TRUE(qpd::waitFor(okBlack, 10000)) << "OK stays grey: the 8 after the click did not arrive";
    qpd::run({"xdotool", "key", "Return"});
    EXPECT_TRUE(qpd::waitFor([&] { return setpoint() == "78"; })) << setpoint();
    ASSERT_TRUE(qpd::waitFor([&] { return keypadOnScreen(qpd::grab(), page).x < 0; })) << "the keypad closed";

    // 99 where the maximum is 95: the box that says the value is out of range (the error box
    // page's orange frame over the page's top left corner) closes with the keys that work the
    // keypad, Return, then Escape; the controller keeps its value.
    auto boxShown = [&] {
        const qpd::Screen s = qpd::grab();
        int orange = 0;
        for (int y = page.y; y < page.y + 360; y += 2)
            for (int x = page.x; x < page.x + 480; x += 2)
                orange += s.at(x, y) == 0xFF8000;
        return orange > 2000;
    };
    for (const char *closing : {"Return", "Escape"}) {
        SCOPED_TRACE(closing);
        ASSERT_TRUE(openKeypad()) << "the keypad";
        qpd::run({"xdotool", "key", "--delay", "80", "9", "9", "Return"});
        ASSERT_TRUE(qpd::waitFor(boxShown, 10000)) << "the out-of-range box";
        qpd::savePng(qpd::grab(), std::string("operator_range_box_") + closing);
        qpd::run({"xdotool", "key", closing});
        EXPECT_TRUE(qpd::waitFor([&] { return !boxShown(); }, 10000)) << "the box stays after " << closing;
    }
    EXPECT_EQ(setpoint(), "78");
    EXPECT_EQ(app_->close(), 0);
}

// A controller that takes seconds to answer: what the operator does shows at once, not when the
// controller's answer to the value poll under way comes. The keypad opens at a click on the set
// point, each digit typed shows before the next, Escape closes it, and the burner mode's list
// opens and closes at presses on its field, and closes at once on a choice, which the controller
// gets once it answers. Each within half the answer time, which is below the values' staleness
// bound here; with the poll on the engine's path each waited for the answer. (The
// keypad's first opening asks the controller for a keypad page of its own: it is opened once
// while the controller is prompt.)
TEST_F(Operator, InputShowsAtOnceWhileTheControllerIsSlow) {
    qpd::Found page;
    ASSERT_NO_FATAL_FAILURE(showControls(&page, {{"ppo_stale_ms", "20000"}}));
    if (IsSkipped()) return;
    qpd::run({"xdotool", "mousemove", std::to_string(page.x + 710), std::to_string(page.y + 110), "click", "1"});
    ASSERT_TRUE(qpd::waitFor([&] { return keypadOnScreen(qpd::grab(), page).x >= 0; })) << "the keypad";
    qpd::run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(qpd::waitFor([&] { return keypadOnScreen(qpd::grab(), page).x < 0; })) << "the keypad closed";
    constexpr int kAnswerMs = 8000;
    ASSERT_EQ(qpd::httpGet(port_, "/__control?cmd=delay&ms=" + std::to_string(kAnswerMs)), "Done.");
    std::this_thread::sleep_for(std::chrono::milliseconds(kAnswerMs / 3)); // a poll waits for its answer
    // Input given, then the screen read from outside until it shows it; the time includes typing
    // and reading the screen, generous for a loaded machine and still well before the answer.
    auto echo = [&](const char *what, const std::function<void()> &input, const std::function<bool()> &shown) {
        const auto given = std::chrono::steady_clock::now();
        input();
        const bool seen = qpd::waitFor(shown, kAnswerMs / 2);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - given);
        std::fprintf(stderr, "%s: shown after %lld ms\n", what, static_cast<long long>(ms.count()));
        return seen;
    };
    auto click = [&](int x, int y) {
        qpd::run({"xdotool", "mousemove", std::to_string(page.x + x), std::to_string(page.y + y), "click", "1"});
    };
    qpd::Found pad;
    ASSERT_TRUE(echo("the keypad", [&] { click(710, 110); },
                     [&] { return (pad = keypadOnScreen(qpd::grab(), page)).x >= 0; }))
        << "the keypad";
    auto entryInk = [&] { return blackIn(qpd::grab(), pad.x + 16, pad.y + 38, 328, 24); };
    int ink = entryInk();
    for (const char *digit : {"1", "2", "3"}) {
        EXPECT_TRUE(echo(digit, [&] { qpd::run({"xdotool", "key", digit}); }, [&] { return entryInk() != ink; }))
            << digit << " is not shown";
        ink = entryInk();
    }
    EXPECT_TRUE(echo("Escape", [&] { qpd::run({"xdotool", "key", "Escape"}); },
                     [&] { return keypadOnScreen(qpd::grab(), page).x < 0; }))
        << "the keypad closed";
    // The burner mode's list opens below its field, over the page's white.
    auto listPixel = [&] { return qpd::grab().at(page.x + 710, page.y + 260); };
    const uint32_t closed = listPixel();
    EXPECT_TRUE(echo("the list", [&] { click(710, 208); }, [&] { return listPixel() != closed; })) << "the list opened";
    EXPECT_TRUE(echo("the list closed", [&] { click(710, 208); }, [&] { return listPixel() == closed; }))
        << "the list closed";
    // A choice closes the list at once; the controller gets the choice once it takes writes.
    auto mode = [&] {
        const std::string all = qpd::httpGet(port_, "/__control?cmd=values");
        const size_t at = all.find("Mode=");
        return at == std::string::npos ? std::string() : all.substr(at + 5, all.find('\n', at) - at - 5);
    };
    const std::string before = mode();
    ASSERT_TRUE(echo("the list again", [&] { click(710, 208); }, [&] { return listPixel() != closed; }));
    EXPECT_TRUE(echo("the choice", [&] { click(710, 236); }, [&] { return listPixel() == closed; }))
        << "the list closed on the choice";
    ASSERT_EQ(qpd::httpGet(port_, "/__control?cmd=delay&ms=0"), "Done.");
    EXPECT_TRUE(qpd::waitFor([&] { return mode() != before; }, 20000)) << "the choice was not written: " << before;
    EXPECT_EQ(setpoint(), "65") << "Escape wrote the entry";
    EXPECT_EQ(app_->close(), 0);
}

// Keys that once left the window in a state of their own, on the controls page. The keypad's
// keys are 60 x 54 on a pitch of 70 x 60 from (10, 100) of its frame; OK lies at (300, 260).
class OperatorKeys : public Operator {
  protected:
    bool openKeypad() {
        clickAt(page_.x + 710, page_.y + 110);
        return qpd::waitFor([&] { return (pad_ = keypadOnScreen(qpd::grab(), page_)).x >= 0; }, 10000);
    }
    bool keypadClosed() {
        return qpd::waitFor([&] { return keypadOnScreen(qpd::grab(), page_).x < 0; }, 10000);
    }
    void clickKey(int col, int row) { clickAt(pad_.x + 10 + 70 * col + 30, pad_.y + 100 + 60 * row + 27); }
    void clickOk() { clickAt(pad_.x + 320, pad_.y + 277); }
    void clickFileMenu() { clickAt(page_.x + 19, page_.y - 13); } // the menu bar lies over the page
    static void clickAt(int x, int y) {
        qpd::run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }
    // The set point's writes the controller received, in order.
    std::vector<std::string> setpointWrites() const {
        std::vector<std::string> out;
        std::istringstream log(qpt::readFile(plc_ + "peer.log"));
        for (std::string line; std::getline(log, line);) {
            const size_t at = line.find("writeVal.exe?Setpoint+");
            if (at != std::string::npos) out.push_back(line.substr(at + 22, line.find(' ', at) - at - 22));
        }
        return out;
    }
    // A menu of the program shown: its rectangle on the screen.
    bool menuOpen(int *mx = nullptr, int *my = nullptr, int *mw = nullptr, int *mh = nullptr) {
        std::istringstream ids(qpd::run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(app_->pid()),
                                         "--name", ""}));
        for (std::string id; ids >> id;) {
            if (id == app_->window()) continue;
            const std::string g = qpd::run({"xdotool", "getwindowgeometry", "--shell", id});
            int x = -1, y = -1, w = 0, h = 0;
            std::sscanf(g.c_str() + g.find("X="), "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &x, &y, &w, &h);
            if (w > 50 && h > 50 && w < 600 && h < 700) {
                if (mx) *mx = x, *my = y, *mw = w, *mh = h;
                return true;
            }
        }
        return false;
    }
    qpd::Found page_, pad_;
};

// A number typed with its decimal point is written as typed: the point is no Delete (which
// cleared the entry and wrote 50 for 20.50).
TEST_F(OperatorKeys, ANumberTypedWithItsPointIsWrittenAsTyped) {
    ASSERT_NO_FATAL_FAILURE(showControls(&page_));
    if (IsSkipped()) return;
    const size_t before = setpointWrites().size();
    for (const char *typed : {"20.5", "62.5", "20.50"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(openKeypad()) << "the keypad";
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "80"};
        for (const char *c = typed; *c; ++c) argv.push_back(*c == '.' ? "period" : std::string(1, *c));
        argv.push_back("Return");
        qpd::run(argv);
        ASSERT_TRUE(keypadClosed()) << "the keypad closed";
        EXPECT_TRUE(qpd::waitFor([&] { return std::stod("0" + setpoint()) == std::stod(typed); }, 10000))
            << setpoint();
    }
    const std::vector<std::string> writes = setpointWrites();
    EXPECT_EQ(std::vector<std::string>(writes.begin() + static_cast<std::ptrdiff_t>(std::min(before, writes.size())),
                                       writes.end()),
              (std::vector<std::string>{"20.5", "62.5", "20.50"}));
    EXPECT_EQ(app_->close(), 0);
}

// A shifted key whose Shift goes up first (a rolling release: '$' comes back up as '4') leaves
// the clicks that follow working; so does Ctrl let go of while a menu is open, for the keys
// typed after it.
TEST_F(OperatorKeys, NoKeyOutlivesItsRelease) {
    ASSERT_NO_FATAL_FAILURE(showControls(&page_));
    if (IsSkipped()) return;
    qpd::run({"xdotool", "windowactivate", "--sync", app_->window()});
    for (const char *k : {"4", "1", "9"}) // '$', '!', '('
        qpd::run({"xdotool", "keydown", "shift", "keydown", k, "keyup", "shift", "keyup", k});
    ASSERT_TRUE(openKeypad()) << "the click on the set point was swallowed";
    clickKey(3, 1); // CE
    clickKey(0, 0); // 7
    clickKey(1, 1); // 5
    clickOk();
    EXPECT_TRUE(qpd::waitFor([&] { return setpoint() == "75"; }, 10000)) << setpoint();
    ASSERT_TRUE(keypadClosed());

    // Ctrl down in the window, the File menu opened by a click, Ctrl up, the menu closed.
    qpd::run({"xdotool", "keydown", "ctrl"});
    clickFileMenu();
    ASSERT_TRUE(qpd::waitFor([&] { return menuOpen(); }, 5000)) << "the File menu";
    qpd::run({"xdotool", "keyup", "ctrl"});
    qpd::run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(qpd::waitFor([&] { return !menuOpen(); }, 5000));
    ASSERT_TRUE(openKeypad());
    qpd::run({"xdotool", "key", "--delay", "80", "6", "Delete", "4", "1", "Return"});
    EXPECT_TRUE(qpd::waitFor([&] { return setpoint() == "41"; }, 10000)) << setpoint();
    EXPECT_EQ(app_->close(), 0);
}

// Ctrl held while "Open Log File..." is chosen from the File menu: the values are dumped into
// the log first (the menu holds the keys while it is open; the click that chooses tells).
TEST_F(OperatorKeys, CtrlWithOpenLogFileDumpsTheValues) {
    ASSERT_NO_FATAL_FAILURE(showControls(&page_, {{"debug_level", "1"}}));
    if (IsSkipped()) return;
    const std::string log = app_->folder() + "uQuill.log.txt";
    qpd::run({"xdotool", "windowactivate", "--sync", app_->window()});
    qpd::run({"xdotool", "keydown", "ctrl"});
    clickFileMenu();
    int mx, my, mw, mh;
    ASSERT_TRUE(qpd::waitFor([&] { return menuOpen(&mx, &my, &mw, &mh); }, 5000)) << "the File menu";
    // "Open Log File..." is the item below the menu's first separator (a line across its left margin).
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // drawn
    const qpd::Screen s = qpd::grab();
    int separator = -1;
    for (int y = my + 4; y < my + mh && separator < 0; ++y)
        if (s.at(mx + 5, y) != s.at(mx + 5, my + 4)) separator = y;
    ASSERT_GT(separator, 0) << "the menu's first separator";
    clickAt(mx + 60, separator + 12);
    qpd::run({"xdotool", "keyup", "ctrl"});
    EXPECT_TRUE(qpd::waitFor([&] { return qpt::readFile(log).find("PPO variables:") != std::string::npos; }, 10000))
        << "no value dump in the log";
    const std::string text = qpt::readFile(log);
    EXPECT_NE(text.find("Setpoint: '65'"), std::string::npos);
    EXPECT_NE(text.find("Container variables:"), std::string::npos);
    EXPECT_EQ(app_->close(), 0);
}

// The controller hangs while the keypad is open: the page around the keypad is drawn on with its
// values lost (their marks replace them), and with them again once the controller answers.
TEST_F(Operator, ThePageUnderTheKeypadShowsItsValuesLostAndBack) {
    qpd::Found page;
    ASSERT_NO_FATAL_FAILURE(showControls(&page));
    if (IsSkipped()) return;
    qpd::run({"xdotool", "mousemove", std::to_string(page.x + 710), std::to_string(page.y + 110), "click", "1"});
    qpd::Found pad;
    ASSERT_TRUE(qpd::waitFor([&] { return (pad = keypadOnScreen(qpd::grab(), page)).x >= 0; })) << "the keypad";
    // The page beside the keypad (left and right of its frame), pixel by pixel.
    auto beside = [&] {
        const qpd::Screen s = qpd::grab();
        std::vector<uint32_t> px;
        for (int y = page.y; y < page.y + kPageH; ++y)
            for (int x = page.x; x < page.x + kPageW; ++x)
                if (x < pad.x - 2 || x > pad.x + 362) px.push_back(s.at(x, y));
        return px;
    };
    auto differing = [](const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<uint32_t> live = beside();
    ASSERT_EQ(qpd::httpGet(port_, "/__control?cmd=hang&on=1"), "Done.");
    EXPECT_TRUE(qpd::waitFor([&] { return differing(beside(), live) > 200; }, 60000))
        << "the page beside the keypad still shows its values as live";
    qpd::savePng(qpd::grab(), "operator_keypad_values_lost");
    ASSERT_EQ(qpd::httpGet(port_, "/__control?cmd=hang&on=0"), "Done.");
    // As before the hang, but for a few pixels where a value's text was drawn over itself.
    EXPECT_TRUE(qpd::waitFor([&] { return differing(beside(), live) < 50; }, 60000))
        << "the page beside the keypad does not show its values again";
    EXPECT_TRUE(keypadOnScreen(qpd::grab(), page).x >= 0) << "the keypad went";
    qpd::run({"xdotool", "key", "Escape"});
    EXPECT_EQ(app_->close(), 0);
}

// A panel whose session has no bus: GTK's accessibility bridge and the application start one by
// forking, and libdbus runs ordinary code in its child until that replaces itself. A lock that
// one of the program's own threads held at the fork stayed locked in the child for good: the
// child never ended, and the program waited for it without a window. Every fork comes before
// those threads run, and the window comes up.
TEST_F(Operator, WithoutASessionBusNothingForksBesideItsOwnThreads) {
    start();
    const int port = servedViewer();
    ASSERT_GT(port, 0);
    const std::string forks = app_->folder() + "forks.txt";
    app_->setEnvironment("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    app_->setEnvironment("NO_AT_BRIDGE", std::nullopt);
    app_->setEnvironment("LD_PRELOAD", QP_FORK_WATCH);
    app_->setEnvironment("QP_FORK_LOG", forks);
    // The watch is not instrumented and comes first; the program's own end is checked elsewhere.
    app_->setEnvironment("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
    ASSERT_TRUE(app_->start({"http://127.0.0.1:" + std::to_string(port) + "/Controls.html"}));
    std::istringstream in(qpt::readFile(forks));
    int seen = 0;
    for (std::string line; std::getline(in, line); ++seen)
        EXPECT_EQ(line.find(" qp-"), std::string::npos) << line;
    EXPECT_EQ(app_->close(), 0);
    if (seen == 0) GTEST_SKIP() << "nothing forked: no session bus can start here (no machine id)";
}

// Scroll bars as GTK draws them in a scrolled window that does not overlay them: the trough and
// the slider.
constexpr uint32_t kTrough = 0xCECECE, kSlider = 0x7E8182;

// The longest run of scroll-bar pixels along a row (horizontal) or a column of the window, with
// at least some slider in it: its length, and the row (column) it lies on.
struct BarRun {
    int length = 0, at = -1;
};
BarRun scrollBar(const qpd::Screen &s, int wx, int wy, int ww, int wh, bool horizontal) {
    BarRun best;
    const int lines = horizontal ? wh : ww, along = horizontal ? ww : wh;
    for (int l = 0; l < lines; ++l) {
        int run = 0, slider = 0;
        for (int i = 0; i <= along; ++i) {
            const int x = horizontal ? wx + i : wx + l, y = horizontal ? wy + l : wy + i;
            const uint32_t c = i < along && x < s.width && y < s.height ? s.at(x, y) : 0;
            const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
            const bool grey = r >= 0x70 && r <= 0xD0 && std::abs(r - g) < 8 && std::abs(g - b) < 8; // the slider's edges
            if (c == kTrough || c == kSlider || grey) {
                ++run;
                slider += c == kSlider;
                continue;
            }
            if (run > best.length && slider >= 20) best = {run, horizontal ? wy + l : wx + l};
            run = slider = 0;
        }
    }
    return best;
}

// A remote screen larger than the window, reached through the password prompt: both scroll bars
// stand on the screen though the pointer never moved over the window, and the screen scrolls to
// its right edge (a green band on the remote screen's right 40 pixels).
TEST_F(Operator, ARemoteScreenLargerThanTheWindowShowsItsScrollBars) {
    for (const char *tool : {"Xvnc", "vncpasswd"})
        if (!qpt::haveTool(tool)) {
            const char *ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << tool << " is missing";
            GTEST_SKIP() << tool << " is missing";
        }
    const std::string pw = qpt::testDir() + "/vncpw";
    ASSERT_EQ(std::system(("echo 'Qu1llpan' | vncpasswd -f > " + pw).c_str()), 0);
    const int vncPort = qpt::freePort();
    qpt::Xvfb xvnc;
    ASSERT_TRUE(xvnc.startServer({"Xvnc", "-geometry", "800x480", "-depth", "24", "-rfbport", std::to_string(vncPort),
                                  "-localhost", "-SecurityTypes", "VncAuth", "-PasswordFile", pw}))
        << xvnc.why();
    ASSERT_TRUE(qpd::paintScreen(0x3366CC, 760, 0, 40, 480, 0x00CC00));
    start();
    ASSERT_TRUE(qpd::writeRegistryValue("WP", qpd::placementText(100, 100, 600, 500))); // 500 x 400
    const std::string folder = qpt::testDir() + "/vnc/";
    std::filesystem::create_directories(folder);
    qpd::run({"xdotool", "mousemove", "1270", "790"}); // away from the window, and it stays there
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"vnc://127.0.0.1:" + std::to_string(vncPort)}));
    int wx, wy, ww, wh;
    ASSERT_TRUE(app_->geometry(&wx, &wy, &ww, &wh));
    auto count = [&](uint32_t colour) {
        const qpd::Screen s = qpd::grab();
        int n = 0;
        for (int y = wy; y < wy + wh && y < s.height; ++y)
            for (int x = wx; x < wx + ww && x < s.width; ++x) n += s.at(x, y) == colour;
        return n;
    };
    // The password on the prompt's keypad (its keys are the keyboard's), then the remote screen.
    ASSERT_TRUE(qpd::waitFor([&] { return count(0xC8C8C8) > 20000; }, 30000)) << "the password prompt";
    qpd::run({"xdotool", "windowfocus", "--sync", app_->window()});
    qpd::run({"xdotool", "type", "--delay", "50", "Qu1llpan"});
    qpd::run({"xdotool", "key", "Return"});
    ASSERT_TRUE(qpd::waitFor([&] { return count(0x3366CC) > 50000; }, 30000)) << "the remote screen";
    const qpd::Screen s = qpd::grab();
    const BarRun across = scrollBar(s, wx, wy, ww, wh, true), down = scrollBar(s, wx, wy, ww, wh, false);
    EXPECT_GT(across.length, ww / 2) << "the horizontal scroll bar";
    EXPECT_GT(down.length, wh / 3) << "the vertical scroll bar";
    ASSERT_GT(across.length, 0);
    // A click at the trough's right end, left of the vertical bar, moves the view there.
    ASSERT_GT(down.length, 0);
    for (int i = 0; i < 3 && count(0x00CC00) == 0; ++i) {
        qpd::run({"xdotool", "mousemove", std::to_string(down.at - 20), std::to_string(across.at), "click", "1"});
        qpd::waitFor([&] { return count(0x00CC00) > 0; }, 1000);
    }
    EXPECT_GT(count(0x00CC00), 1000) << "the remote screen's right edge";
    EXPECT_EQ(app_->close(), 0);
}

// Two documents opened on two starts make the File menu's recent list; its second entry opens
// the first document again.
TEST_F(Operator, TheRecentListOpensTheLastDocumentsAgain) {
    start();
    const std::string folder = demo("demo");
    for (const char *page : {"Start.html", "Controls.html"}) {
        app_ = std::make_unique<qpd::Quillpane>(folder);
        ASSERT_TRUE(app_->start({page}));
        EXPECT_EQ(app_->close(), 0);
    }
    EXPECT_EQ(qpd::registryValue("File1"), folder + "Controls.html");
    EXPECT_EQ(qpd::registryValue("File2"), folder + "Start.html");
    reference(folder, "Controls.html");
    // A window as large as the page (the first two closed before their page was shown).
    ASSERT_TRUE(qpd::writeRegistryValue("WP", qpd::placementText(0, 0, 1000, 700)));
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"Controls.html"}));
    ASSERT_TRUE(waitForPage(60000)) << "the controls page";
    reference(folder);
    key("alt+f");
    qpd::run({"xdotool", "key", "2"});
    EXPECT_TRUE(waitForPage(30000)) << "the start page chosen from the list";
    EXPECT_EQ(app_->close(), 0);
    EXPECT_EQ(qpd::registryValue("File1"), folder + "Start.html") << "the chosen entry moves to the top";
    EXPECT_EQ(qpd::registryValue("File2"), folder + "Controls.html");
}

// Two controllers whose projects name their main page alike: the one chosen from the recent list
// after the other shows its own main page, never the first one's from the page cache.
TEST_F(Operator, AControllerFromTheRecentListShowsItsOwnPage) {
    start();
    const std::string a = demo("plc_a"), b = demo("plc_b");
    std::filesystem::copy_file(b + "Controls.teq", b + "Main.teq", std::filesystem::copy_options::overwrite_existing);
    qpd::Peer plcB;
    const int portA = controller_.startController(a, values()), portB = plcB.startController(b, values());
    ASSERT_GT(portA, 0);
    ASSERT_GT(portB, 0);
    ASSERT_TRUE(qpd::writeRegistryValue("File1", "http://127.0.0.1:" + std::to_string(portB) + "/Start.html",
                                        "Recent File List"));
    ASSERT_TRUE(qpd::writeRegistryValue("WP", qpd::placementText(0, 0, 1000, 700)));
    const std::string viewer = qpt::testDir() + "/viewer/";
    std::filesystem::create_directories(viewer);
    app_ = std::make_unique<qpd::Quillpane>(viewer);
    ASSERT_TRUE(app_->start({"http://127.0.0.1:" + std::to_string(portA) + "/Start.html"}));
    reference(a);
    ASSERT_TRUE(waitForPage(60000)) << "A's main page";
    reference(b);
    key("alt+f");
    qpd::run({"xdotool", "key", "2"}); // B: A's address is the newest entry now
    EXPECT_TRUE(waitForPage(30000)) << "B's own main page";
    EXPECT_EQ(app_->close(), 0);
}

// A controller B chosen while A's page is shown, and B does not answer: nothing listens on its
// port, or it takes the connection and never answers. Chosen from the recent list or with File >
// Open (a shortcut to B): A's page goes and never comes back by itself; B's failed-load screen
// stands and B is tried again until it answers; then B's own page is shown.
struct ChosenRoad {
    const char *name;
    bool hung;      // B takes the connection and never answers (else: refused)
    bool openFile;  // File > Open with a shortcut (else: the recent list)
};

class ChosenController : public Operator, public ::testing::WithParamInterface<ChosenRoad> {};

TEST_P(ChosenController, StaysShownAndTriedUntilItAnswers) {
    const ChosenRoad &c = GetParam();
#ifdef QP_TSAN
    // The file chooser's GIO worker threads hand its listing over through locks the thread checker
    // cannot see, with none of our code on them.
    if (c.openFile) GTEST_SKIP() << "the file chooser's own threads are not instrumented";
#endif
    start();
    const std::string a = demo("plc_a"), b = demo("plc_b");
    std::filesystem::copy_file(b + "Controls.teq", b + "Main.teq", std::filesystem::copy_options::overwrite_existing);
    const int portA = controller_.startController(a, values());
    ASSERT_GT(portA, 0);
    std::unique_ptr<qpt::HostilePeer> silent;
    int portB = 0;
    if (c.hung) {
        silent = std::make_unique<qpt::HostilePeer>("silent");
        ASSERT_TRUE(silent->ok());
        portB = std::stoi(silent->host().substr(silent->host().rfind(':') + 1));
    } else {
        portB = qpt::freePort();
    }
    const std::string urlB = "http://127.0.0.1:" + std::to_string(portB) + "/Start.html";
    const std::string viewer = qpt::testDir() + "/viewer/";
    std::filesystem::create_directories(viewer);
    // A try that gets no answer fails within a few seconds.
    ASSERT_TRUE(qpd::writeSettings(viewer, {{"debug_level", "1"}, {"soc_contimeo_ms", "1000"},
                                            {"soc_rcvtimeo_ms", "1000"}, {"soc_sndtimeo_ms", "1000"}}));
    const std::string shortcut = viewer + "b.url";
    if (c.openFile)
        ASSERT_TRUE(qpt::writeFile(shortcut, "[InternetShortcut]\nURL=" + urlB + "\n"));
    else
        ASSERT_TRUE(qpd::writeRegistryValue("File1", urlB, "Recent File List"));
    ASSERT_TRUE(qpd::writeRegistryValue("WP", qpd::placementText(0, 0, 1000, 700)));
    app_ = std::make_unique<qpd::Quillpane>(viewer);
    ASSERT_TRUE(app_->start({"http://127.0.0.1:" + std::to_string(portA) + "/Start.html"}));
    reference(a);
    qpd::Found at;
    ASSERT_TRUE(waitForPage(60000, &at)) << "A's page";

    const std::string log = viewer + "uQuill.log.txt";
    const size_t chosen = qpt::readFile(log).size();
    if (c.openFile) {
        key("alt+o"); // File > Open
        std::string dialog;
        ASSERT_TRUE(qpd::waitFor([&] {
            std::istringstream ids(qpd::run({"xdotool", "search", "--onlyvisible", "--name", "^Open$"}));
            return static_cast<bool>(ids >> dialog);
        }, 10000)) << "the Open dialog";
        // The dialog opens in the program's folder, where the shortcut lies: its name alone is
        // typed into the location field (a whole path would meet the field's completion on its way).
        qpd::run({"xdotool", "windowactivate", "--sync", dialog});
        qpd::run({"xdotool", "key", "ctrl+l"});
        qpd::run({"xdotool", "type", "--delay", "50", "b.url"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the completion settles
        qpd::run({"xdotool", "key", "Return"});
        EXPECT_TRUE(qpd::waitFor(
            [] { return qpd::run({"xdotool", "search", "--onlyvisible", "--name", "^Open$"}).empty(); }, 10000))
            << "the Open dialog took the shortcut";
    } else {
        key("alt+f");
        qpd::run({"xdotool", "key", "2"}); // B: A's address is the newest entry now
    }
    // B's tries, as the log counts them (each failed one says why).
    auto tries = [&] {
        if (c.hung) return silent->requests();
        const std::string text = qpt::readFile(log);
        int n = 0;
        for (size_t at = text.find("Connection refused! "); at != std::string::npos;
             at = text.find("Connection refused! ", at + 1))
            ++n;
        return n;
    };
    // A's page where it stood (the window stays where it is).
    auto showsA = [&](const qpd::Screen &s) {
        return qpd::differences(s, reference_, kPageW, kPageH, at.x, at.y) == 0;
    };
    ASSERT_TRUE(qpd::waitFor([&] { return !showsA(qpd::grab()); }, 10000)) << "A's page goes once B is chosen";
    int wx, wy, ww, wh;
    ASSERT_TRUE(app_->geometry(&wx, &wy, &ww, &wh));
    // From then on, every look until B was tried twice after its first failure (60 s at most):
    // never A's page; B's failed-load screen (its dark red headline) stands once a try failed.
    int looks = 0, pagesOfA = 0, reasons = 0;
    bool twice = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int first = -1; std::chrono::steady_clock::now() < until; ++looks) {
        const qpd::Screen s = qpd::grab();
        if (showsA(s) && pagesOfA++ == 0) qpd::savePng(s, std::string("operator_chosen_") + c.name + "_a_again");
        int red = 0;
        for (int y = wy; y < wy + wh && y < s.height; ++y)
            for (int x = wx; x < wx + ww && x < s.width; ++x)
                red += s.at(x, y) == 0xCC0000;
        reasons += red > 20;
        const int n = tries();
        if (first < 0 && reasons > 0) first = n;
        if (first >= 0 && n >= first + 2) {
            twice = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(twice) << "B is tried again after its failure (" << tries() << " tries in " << looks << " looks)";
    EXPECT_GT(reasons, 0) << "B's failed-load screen";
    EXPECT_EQ(pagesOfA, 0) << "A's page came back in " << pagesOfA << " of " << looks << " looks";
    EXPECT_EQ(qpt::readFile(log).find("Start: http://127.0.0.1:" + std::to_string(portA) + "/", chosen),
              std::string::npos)
        << "A's address was opened again";

    // B comes back (on its port, in place of the silent peer): its own page is shown.
    silent.reset();
    qpd::Peer plcB;
    ASSERT_EQ(plcB.startController(b, values(), portB), portB);
    reference(b);
    EXPECT_TRUE(waitForPage(60000)) << "B's own page once it answers";
    EXPECT_EQ(app_->close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, ChosenController,
                         ::testing::Values(ChosenRoad{"RefusedFromTheRecentList", false, false},
                                           ChosenRoad{"HungFromTheRecentList", true, false},
                                           ChosenRoad{"RefusedWithFileOpen", false, true},
                                           ChosenRoad{"HungWithFileOpen", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A shortcut that is a named pipe or a link to a device: the command line's and a recent entry's
// are refused at once, the window comes and goes as ever.
TEST_F(Operator, AShortcutThatIsAPipeOrADeviceHoldsNothing) {
    start();
    const std::string folder = demo("demo");
    ASSERT_EQ(mkfifo((folder + "pipe.url").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder + "zero.url");
    ASSERT_TRUE(qpd::writeRegistryValue("File1", folder + "pipe.url", "Recent File List"));
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"zero.url"})) << "the window, though its shortcut reads without end";
    key("alt+f");
    qpd::run({"xdotool", "key", "1"}); // the pipe, from the recent list
    EXPECT_EQ(app_->waitExit(500), -1);
    EXPECT_EQ(app_->close(), 0) << "nothing holds the program at its end";
}

// Recent entries that a file kept with their passwords lose them as the program reads them: the
// list written back holds none.
TEST_F(Operator, RecentEntriesReadWithASecretKeepNone) {
    start();
    const std::string folder = demo("demo");
    const char *entries[][2] = {{"File1", "http://op:S3cret@127.0.0.1:9/Start.html"},
                                {"File2", "vnc://127.0.0.1:5901/24/S3cret"},
                                {"File3", "http://127.0.0.1:9/Start.html?user=op&pwd=S3cret"},
                                {"File4", "http://127.0.0.1:9/Start.html"}};
    for (const auto &e : entries)
        ASSERT_TRUE(qpd::writeRegistryValue(e[0], e[1], "Recent File List"));
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"Start.html"}));
    EXPECT_EQ(app_->close(), 0);
    EXPECT_EQ(qpd::registryText().find("S3cret"), std::string::npos) << qpd::registryText();
    EXPECT_EQ(qpd::registryValue("File1"), folder + "Start.html");
    EXPECT_EQ(qpd::registryValue("File2"), "http://op@127.0.0.1:9/Start.html");
    EXPECT_EQ(qpd::registryValue("File3"), "vnc://127.0.0.1:5901/24");
    EXPECT_EQ(qpd::registryValue("File4"), "http://127.0.0.1:9/Start.html");
    EXPECT_EQ(qpd::registryValue("File5"), "");
}

// The README's lines for the desktop program, run as a newcomer pastes them into demo-out/ (the
// demo's files, as scripts/demo leaves them): each window shows the page with the demo's values,
// and a line that names the web server's port finds it answering there.
TEST_F(Operator, TheReadmesDesktopLinesDoWhatTheySay) {
    start();
    std::istringstream readme(qpt::readFile(qpt::sourceDir() + "/README.md"));
    std::vector<std::string> block;
    bool found = false, inside = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("### The desktop program", 0) == 0) found = true;
        else if (found && !inside && line.rfind("```sh", 0) == 0) inside = true;
        else if (inside && line.rfind("```", 0) == 0) break;
        else if (inside) block.push_back(line);
    }
    ASSERT_FALSE(block.empty()) << "no sh block under 'The desktop program' in README.md";
    const std::string folder = qpt::testDir() + "/demo-out/";
    std::filesystem::create_directories(folder);
    for (const auto &f : std::filesystem::directory_iterator(qpt::sourceDir() + "/examples/demo"))
        std::filesystem::copy_file(f.path(), folder + f.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    // The library's picture with the demo's values; its part above the message line, which runs
    // as a ticker.
    int status = -1;
    qpd::run({QP_QPHOST, "--size", "800x480", "--values", folder + "values.txt", "--png", folder + "ref.png",
              folder + "Start.html"},
             120000, &status);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> whole;
    int w = 0, h = 0;
    ASSERT_TRUE(qpt::readPng(folder + "ref.png", whole, w, h));
    constexpr int kTop = 230;
    const std::vector<uint8_t> top(whole.begin(), whole.begin() + static_cast<long>(kPageW) * kTop * 4);
    auto valuesShown = [&] {
        const qpd::Screen s = qpd::grab();
        return qpd::findPicture(s, top, kPageW, kTop, 0, 0, s.width - kPageW, s.height - kTop).x >= 0;
    };
    const std::string program = "../build/release/quillpane";
    int windows = 0;
    for (std::string line : block) {
        if (const size_t hash = line.find(" #"); hash != std::string::npos) line.erase(hash);
        if (line.find("$plc") != std::string::npos) continue; // the controller's recipe is run elsewhere
        if (line.rfind(program, 0) != 0) {
            int code = -1;
            qpd::run({"bash", "-c", "cd '" + folder + "' && " + line}, 10000, &code);
            ASSERT_EQ(code, 0) << line;
            continue;
        }
        std::istringstream words(line.substr(program.size()));
        std::vector<std::string> args;
        int webPort = 0;
        for (std::string word; words >> word;) {
            if (!args.empty() && args.back() == "-http_port") word = std::to_string(webPort = qpt::freePort());
            args.push_back(word);
        }
        if (std::find(args.begin(), args.end(), "--help") != args.end()) continue;
        SCOPED_TRACE(line);
        app_ = std::make_unique<qpd::Quillpane>(folder);
        ASSERT_TRUE(app_->start(args));
        qpd::run({"xdotool", "mousemove", "0", "0"}); // no tooltip over the page
        EXPECT_TRUE(qpd::waitFor(valuesShown, 60000)) << "the page with the demo's values";
        if (webPort) {
            EXPECT_EQ(qpd::httpGet(webPort, "/cgi-bin/readVal.exe?Level"), "24") << "the web server on its port";
        }
        EXPECT_EQ(app_->close(), 0);
        ++windows;
    }
    EXPECT_GE(windows, 2) << "the block opens the demo's pages from demo-out/ with " << program;
}

// The remote-access agent stopped from the Web menu while its tunnel is full (the portal takes
// nothing more of an answer, so the agent's end waits for its connection to give up): the window
// answers at once, the agent's item is greyed until the agent has ended, and a start then
// succeeds, never "Failed to start".
TEST_F(Operator, StoppingTheAgentHoldsNoWindowAndAStartWaitsForItsEnd) {
    start();
    qpt::OvtPortal portal;
    ASSERT_TRUE(portal.ok());
    const std::string folder = demo("panel");
    ASSERT_TRUE(qpd::writeSettings(folder, {{"ovtagent_en", "1"},
                                            {"httpd_enabled", "1"},
                                            {"http_port", std::to_string(qpt::freePort())},
                                            {"http_bind_ip", "127.0.0.1"}}));
    std::filesystem::create_directories(folder + "www");
    { std::ofstream(folder + "www/big.bin"); }
    std::filesystem::resize_file(folder + "www/big.bin", 64 << 20); // more than every buffer between
    ASSERT_TRUE(qpt::writeFile(folder + "OvtAgent.ini.txt",
                               "tunnelhost=" + portal.tunnelHost() + "\ntunnelId=Panel-1\nretryTimeMs=200\nfast=1\n"));
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"Start.html"}));
    ASSERT_EQ(portal.waitTunnels(1), 1);
    // A request on the tunnel whose answer the portal never reads.
    for (const char *line : {"GET%20/big.bin%20HTTP/1.0", "Host:%20127.0.0.1", "", "OVT-END"})
        portal.control(std::string("line&text=") + line);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the answer fills the tunnel

    ASSERT_TRUE(clickAgentItem()) << "the Web menu"; // the agent runs: this stops it
    // At once the menu opens again, and its agent item is greyed: the click starts nothing yet.
    ASSERT_TRUE(clickAgentItem()) << "the window answers while the agent ends";
    EXPECT_FALSE(qpd::waitFor(agentBox, 300)) << "a start while the agent still ends";
    qpd::run({"xdotool", "key", "Escape"});
    // Once the agent has ended, the item starts it again, and it connects.
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) {
        if (!clickAgentItem()) break;
        shown = qpd::waitFor(agentBox, 2000);
        if (!shown) qpd::run({"xdotool", "key", "Escape"});
    }
    ASSERT_TRUE(shown) << "the agent's box";
    EXPECT_EQ(portal.control("tunnels"), "2") << "the box says the start succeeded";
    qpd::run({"xdotool", "key", "Return"});
    EXPECT_EQ(app_->close(), 0);
}

// The agent started from the Web menu while its portal's port is closed lives on, trying again
// every "retryTimeMs" (its log says after how long), so the item takes it for a live agent:
// choosing it again stops that agent, and a portal that answers later gets no tunnel. Once
// stopped, the item starts an agent again, which connects.
TEST_F(Operator, AnAgentThatCannotReachItsPortalIsStoppedByItsItem) {
    start();
    const int agentPort = qpt::freePort(); // nothing listens there yet
    const std::string folder = demo("connecting");
    ASSERT_TRUE(qpd::writeSettings(folder, {{"httpd_enabled", "1"},
                                            {"http_port", std::to_string(qpt::freePort())},
                                            {"http_bind_ip", "127.0.0.1"}}));
    ASSERT_TRUE(qpt::writeFile(folder + "OvtAgent.ini.txt", "tunnelhost=127.0.0.1:" + std::to_string(agentPort) +
                                                                "\ntunnelId=Panel-1\nretryTimeMs=1000\nfast=1\n"
                                                                "logFile=agent.log\n"));
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"Start.html"}));
    const auto log = [&] { return qpt::readFile(folder + "agent.log"); };

    ASSERT_TRUE(clickAgentItem()) << "the Web menu"; // no agent: this starts one
    ASSERT_TRUE(qpd::waitFor(agentBox, 10000)) << "the start's box";
    qpd::run({"xdotool", "key", "Return"});
    ASSERT_TRUE(qpd::waitFor([&] { return log().find("Failed to connect (2)") != std::string::npos; }, 10000)) << log();
    EXPECT_NE(log().find("Failed to connect (1), retry in 1 second...\n"), std::string::npos) << log();

    ASSERT_TRUE(clickAgentItem()) << "the Web menu"; // the agent lives: this stops it
    EXPECT_FALSE(qpd::waitFor(agentBox, 1000)) << "no start asked for, so no box";
    EXPECT_TRUE(qpd::waitFor([&] { return log().find("Tunnel shutdown!") != std::string::npos; }, 10000)) << log();
    qpt::PortalOptions po;
    po.agentPort = agentPort;
    qpt::OvtPortal portal(po);
    ASSERT_TRUE(portal.ok());
    EXPECT_EQ(portal.waitTunnels(1), 0) << "the stopped agent tries no more";

    bool shown = false; // the item greyed until the stop has ended: a click then starts nothing
    for (int i = 0; i < 20 && !shown; ++i) {
        if (!clickAgentItem()) break;
        shown = qpd::waitFor(agentBox, 2000);
        if (!shown) qpd::run({"xdotool", "key", "Escape"});
    }
    ASSERT_TRUE(shown) << "the agent's box";
    EXPECT_EQ(portal.waitTunnels(1), 1);
    qpd::run({"xdotool", "key", "Return"});
    EXPECT_EQ(app_->close(), 0);
}

// "--help", "-h" and "--version" answer on standard output and end at once: no window, no
// settings or registry written.
TEST_F(Operator, HelpAndVersionAnswerWithoutAWindow) {
    start();
    const std::string folder = qpt::testDir() + "/asked/";
    std::filesystem::create_directories(folder);
    for (const char *asked : {"--help", "-h", "--version"}) {
        int status = -1;
        const std::string out = qpd::run({QP_QUILLPANE, asked}, 20000, &status);
        EXPECT_EQ(status, 0) << asked;
        if (std::string(asked) == "--version")
            EXPECT_EQ(out, "Quillpane 1.6.51.166\n");
        else
            for (const char *named : {"-http_port", "-appDir", "-i N", "-v", "--version", "ADDRESS"})
                EXPECT_NE(out.find(named), std::string::npos) << asked << ": " << named << "\n" << out;
    }
    EXPECT_TRUE(qpd::run({"xdotool", "search", "--name", "Quillpane"}).empty()) << "no window";
    EXPECT_FALSE(
        std::filesystem::exists(std::string(std::getenv("XDG_CONFIG_HOME")) + "/Kestrelwork/Quillpane"));

    // The sender program too; it sends nothing (no viewer runs: a text would fail to go).
    const std::string runtime = qpt::testDir() + "/run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int status = -1;
    const std::string out = qpd::run({QP_QUILLPANE_RFID, "--help"}, 20000, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("Usage: quillpane-rfid"), std::string::npos) << out;
    qpd::run({QP_QUILLPANE_RFID, "--", "--help"}, 20000, &status);
    EXPECT_EQ(status, 1) << "after \"--\" it is a text to send";
}

} // namespace
