// Full screen, the kiosk modes and always-on-top, with a window manager (openbox) on a private
// X server of one monitor, and full screen on a bare X server (a kiosk panel's session).
#include "desktop_support.h"
#include "http_servers.h"
#include "png_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>

namespace {

class FullScreen : public ::testing::Test {
  protected:
    // placed: a placement stored by an earlier run; else a first run.
    void start(const std::map<std::string, std::string> &settings, const std::vector<std::string> &args = {"-v"},
               bool placed = true, const char *screen = "1024x768x24") {
        QPT_START_XVFB_SCREEN(x_, screen);
        ASSERT_TRUE(wm_.start()) << "openbox";
        if (placed) {
            ASSERT_TRUE(qpd::writeRegistryValue("WP", qpd::placementText(50, 60, 650, 560)));
        }
        folder_ = qpd::demoFolder("demo");
        ASSERT_TRUE(qpd::writeSettings(folder_, settings));
        app_ = std::make_unique<qpd::Quillpane>(folder_);
        ASSERT_TRUE(app_->start(args));
        qpd::run({"xdotool", "windowactivate", "--sync", app_->window()});
    }
    void TearDown() override {
        if (HasFailure()) {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '_'); // a parameterised test's
            qpd::savePng(qpd::grab(), "fullscreen_" + name);
            if (app_) std::fprintf(stderr, "%s\n", app_->output().c_str());
        }
    }
    void key(const char *keys) {
        qpd::run({"xdotool", "windowactivate", "--sync", app_->window()});
        qpd::run({"xdotool", "key", "--clearmodifiers", keys});
    }
    bool fills(int x, int y, int w, int h) {
        return qpd::waitFor([&] {
            int gx, gy, gw, gh;
            return app_->geometry(&gx, &gy, &gw, &gh) && gx == x && gy == y && gw == w && gh == h;
        });
    }
    std::string state() { return qpd::run({"xprop", "-id", app_->window(), "_NET_WM_STATE"}); }
    qpt::Xvfb x_;
    qpd::WindowManager wm_;
    std::string folder_;
    std::unique_ptr<qpd::Quillpane> app_;
};

// With one monitor Alt+F12 and Alt+F13 do nothing and Alt+F11 fills the screen and comes back
// where and as large as the window was; a window closed in full screen keeps its last normal
// placement.
TEST_F(FullScreen, TheKeysFillTheScreenAndComeBack) {
    start({});
    // Moved by the user first: full screen comes back to this place, not the one it started at.
    int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
    ASSERT_TRUE(app_->geometry(&x0, nullptr, nullptr, nullptr));
    const int started = x0;
    qpd::run({"xdotool", "windowmove", app_->window(), "130", "90"});
    ASSERT_TRUE(
        qpd::waitFor([&] { return app_->geometry(&x0, &y0, &w0, &h0) && x0 != started && w0 == 600; }));
    key("alt+F12");
    key("alt+F13");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(state().find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << "one monitor: no other to fill";
    key("alt+F11");
    EXPECT_TRUE(fills(0, 0, 1024, 768));
    key("alt+F11");
    EXPECT_TRUE(qpd::waitFor([&] { return state().find("_NET_WM_STATE_FULLSCREEN") == std::string::npos; }));
    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(qpd::waitFor([&] {
        return app_->geometry(&x, &y, &w, &h) && x == x0 && y == y0 && w == w0 && h == h0;
    })) << "the normal window again at " << x0 << "," << y0 << " " << w0 << "x" << h0 << ", not " << x << ","
        << y << " " << w << "x" << h;
    key("alt+F11");
    EXPECT_TRUE(fills(0, 0, 1024, 768));
    EXPECT_EQ(app_->close(), 0);
    EXPECT_EQ(qpd::registryValue("WP"), qpd::placementText(50, 60, 650, 560))
        << "closed in full screen, the placement stays as the last normal window left it";
}

TEST_F(FullScreen, KioskTwoStartsFullScreenAndOnTop) {
    start({{"kiosk", "2"}});
    EXPECT_TRUE(fills(0, 0, 1024, 768));
    EXPECT_TRUE(qpd::waitFor([&] { return state().find("_NET_WM_STATE_ABOVE") != std::string::npos; })) << state();
    key("alt+F11");
    EXPECT_TRUE(qpd::waitFor([&] { return state().find("_NET_WM_STATE_FULLSCREEN") == std::string::npos; }))
        << "kiosk 2 may be left";
    EXPECT_EQ(app_->close(), 0);
}

// "view_alignment" 4 centres a page smaller than the screen, and the pointer follows it: a click
// on the shown button writes its value.
TEST_F(FullScreen, AnAlignedPageIsShownAndClickedWhereItLies) {
    const int port = qpt::freePort();
    start({{"kiosk", "1"}, {"view_alignment", "4"}, {"httpd_enabled", "1"}, {"http_port", std::to_string(port)}},
          {"-v", "Start.html"});
    EXPECT_TRUE(fills(0, 0, 1024, 768));
    const int left = (1024 - 800) / 2, top = (768 - 480) / 2;
    auto blue = [](uint32_t c) { return (c >> 16) < 0x60 && (c & 0xFF) > 0x80; };
    EXPECT_TRUE(qpd::waitFor([&] {
        const qpd::Screen s = qpd::grab();
        return blue(s.at(left + 400, top + 20)) && !blue(s.at(left - 5, top + 20)) && blue(s.at(left + 5, top + 470)) &&
               !blue(s.at(left + 5, top + 490)) && !blue(s.at(left + 5, top - 5));
    })) << "the demo's header and footer bands, centred";
    qpd::savePng(qpd::grab(), "fullscreen_centred");
    EXPECT_EQ(qpd::httpGet(port, "/cgi-bin/readVal.exe?Pump"), "0");
    qpd::run({"xdotool", "mousemove", std::to_string(left + 700), std::to_string(top + 225), "click", "1"});
    EXPECT_TRUE(qpd::waitFor([&] { return qpd::httpGet(port, "/cgi-bin/readVal.exe?Pump") == "1"; }))
        << "the pump's button, where it is shown";
    EXPECT_EQ(app_->close(), 0);
}

// A first run that starts as a kiosk never showed a normal window: leaving full screen gives it
// the page's size, as a first window takes, not the size it had before the page was known.
TEST_F(FullScreen, AKioskLeftOnAFirstRunTakesThePagesSize) {
    // A panel's screen, as small as the page: the window takes what the work area allows.
    start({{"kiosk", "1"}}, {"-v", "Start.html"}, false, "800x480x24");
    EXPECT_TRUE(fills(0, 0, 800, 480));
    key("alt+F11");
    EXPECT_TRUE(qpd::waitFor([&] { return state().find("_NET_WM_STATE_FULLSCREEN") == std::string::npos; }));
    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(qpd::waitFor([&] { return app_->geometry(&x, &y, &w, &h) && w >= 780 && h >= 400; }))
        << "the screen's width and height less the manager's frame, not " << w << "x" << h;
    EXPECT_EQ(app_->close(), 0);
}

// Its controller slow to send the first page, the kiosk shows the loading notice over the whole
// screen, and is left then: the notice is no page, and the window takes the page's size (800 x
// 480 with the menu and status bars, as far as the work area allows) when the page comes, whether
// the notice was as large as the page or larger.
struct LeftEarly {
    const char *name, *screen;
    int screenW, screenH;
    int minW, maxW, minH, maxH; // the window with the page
};
void PrintTo(const LeftEarly &c, std::ostream *os) { *os << c.name; }
class FullScreenLeftBeforeThePage : public FullScreen, public ::testing::WithParamInterface<LeftEarly> {};

TEST_P(FullScreenLeftBeforeThePage, TheWindowTakesThePagesSizeWhenItComes) {
    const LeftEarly &c = GetParam();
    qpt::ControllerOptions co;
    co.root = qpd::demoFolder("plc");
    co.values = qpt::readFile(co.root + "init_ppo.ini");
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    struct Frozen {
        pid_t pid;
        explicit Frozen(pid_t p) : pid(p) { kill(pid, SIGSTOP); }
        ~Frozen() { kill(pid, SIGCONT); }
    };
    auto frozen = std::make_unique<Frozen>(plc.pid());
    start({{"kiosk", "1"}}, {"-v", plc.url("Start.html")}, false, c.screen);
    EXPECT_TRUE(fills(0, 0, c.screenW, c.screenH));
    // A few dark pixels on a light screen: the notice's text, where the bare screen was black.
    ASSERT_TRUE(qpd::waitFor([] {
        const qpd::Screen s = qpd::grab();
        size_t dark = 0;
        for (uint32_t p : s.pixels)
            if (((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40) ++dark;
        return dark > 20 && dark < s.pixels.size() / 20;
    })) << "the loading notice";
    key("alt+F11");
    EXPECT_TRUE(qpd::waitFor([&] { return state().find("_NET_WM_STATE_FULLSCREEN") == std::string::npos; }));
    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(qpd::waitFor([&] { return app_->geometry(&x, &y, &w, &h) && w < c.screenW && h < c.screenH; }))
        << "the manager's restore";
    frozen.reset();
    EXPECT_TRUE(qpd::waitFor(
        [&] { return app_->geometry(&x, &y, &w, &h) && w >= c.minW && w <= c.maxW && h >= c.minH && h <= c.maxH; },
        60000))
        << "the page's size, not the notice's nor the manager's: " << w << "x" << h;
    EXPECT_EQ(app_->close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, FullScreenLeftBeforeThePage,
                         ::testing::Values(LeftEarly{"AsLargeAsThePage", "800x480x24", 800, 480, 780, 800, 400, 480},
                                           LeftEarly{"LargerThanThePage", "1024x768x24", 1024, 768, 800, 840, 480, 600}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FullScreen, KioskThreeCannotBeLeft) {
    start({{"kiosk", "3"}});
    EXPECT_TRUE(fills(0, 0, 1024, 768));
    key("alt+F11");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_NE(state().find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << "still full screen";
    EXPECT_EQ(app_->close(), 0);
}

// A panel started in a bare X session, no window manager: kiosk 1 covers its 800 x 480 screen
// with the whole 800 x 480 page at 1:1 (no scroll bars, nothing cut off), and Alt+F11 leaves and
// takes full screen again.
TEST(FullScreenWithoutManager, KioskCoversTheScreen) {
    qpt::Xvfb x;
    QPT_START_XVFB_SCREEN(x, "800x480x24");
    const std::string folder = qpd::demoFolder("bare");
    // A message short enough for its field: a longer one runs as a ticker.
    std::string values = qpt::readFile(folder + "init_ppo.ini");
    const size_t at = values.find("Message=");
    values.replace(at, values.find('\n', at) - at, "Message=Burner 2 in service.");
    ASSERT_TRUE(qpt::writeFile(folder + "init_ppo.ini", values));
    int status = -1;
    qpd::run({QP_QPHOST, "--size", "800x480", "--values", folder + "init_ppo.ini", "--png", folder + "ref.png",
              folder + "Start.html"},
             120000, &status);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> page;
    int w = 0, h = 0;
    ASSERT_TRUE(qpt::readPng(folder + "ref.png", page, w, h));
    ASSERT_TRUE(qpd::writeSettings(folder, {{"kiosk", "1"}}));
    qpd::Quillpane app(folder);
    ASSERT_TRUE(app.start({"Start.html"}));
    auto covers = [&] {
        return qpd::waitFor([&] {
            int gx = -1, gy = -1, gw = 0, gh = 0;
            return app.geometry(&gx, &gy, &gw, &gh) && gx == 0 && gy == 0 && gw == 800 && gh == 480 &&
                   qpd::differences(qpd::grab(), page, w, h, 0, 0) == 0;
        });
    };
    const bool kiosk = covers();
    qpd::savePng(qpd::grab(), "fullscreen_bare_kiosk");
    int gx = -1, gy = -1, gw = 0, gh = 0;
    app.geometry(&gx, &gy, &gw, &gh);
    EXPECT_TRUE(kiosk) << "the window is " << gw << "x" << gh << " at " << gx << "," << gy
                       << "; the page whole at 1:1 needs 800x480 at 0,0";
    // The keys reach the window under the pointer (no manager gives the focus).
    qpd::run({"xdotool", "mousemove", "400", "240"});
    qpd::run({"xdotool", "key", "alt+F11"});
    // Left, the first run's window takes the page's size as far as the screen allows: the whole
    // screen here, with the menu and status bars over the page.
    EXPECT_TRUE(qpd::waitFor([&] {
        return app.geometry(&gx, &gy, &gw, &gh) && qpd::differences(qpd::grab(), page, w, h, 0, 0) != 0;
    })) << "Alt+F11 leaves full screen";
    EXPECT_EQ(gw, 800) << "the page's width, not the size before the page was known";
    qpd::run({"xdotool", "mousemove", std::to_string(gx + 40), std::to_string(gy + 60)});
    qpd::run({"xdotool", "key", "alt+F11"});
    EXPECT_TRUE(covers()) << "Alt+F11 takes full screen again";
    if (HasFailure()) std::fprintf(stderr, "%s\n", app.output().c_str());
    EXPECT_EQ(app.close(), 0);
}

} // namespace
