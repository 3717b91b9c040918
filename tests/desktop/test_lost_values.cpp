// The desktop program while its controller is away, read from the screen of a private X server:
// every painter of the demo's controls page that shows a value shows a lost one as lost (the
// gauge and the bar grey with no needle or bar, the fields and the mode list "Not available").
#include "desktop_support.h"
#include "png_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kPageW = 800, kPageH = 480;

bool dark(uint32_t c) { return (c >> 16 & 0xFF) < 0x60 && (c >> 8 & 0xFF) < 0x60 && (c & 0xFF) < 0x60; }

// The columns a box's dark text spans (0: none).
int inkWidth(const qpd::Screen &s, int x, int y, int w, int h) {
    int first = -1, last = -1;
    for (int i = x; i < x + w; ++i)
        for (int j = y; j < y + h; ++j)
            if (dark(s.at(i, j))) {
                if (first < 0) first = i;
                last = i;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

class LostValues : public ::testing::Test {
  protected:
    void TearDown() override {
        if (!HasFailure()) return;
        qpd::savePng(qpd::grab(), std::string("lost_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (app_) std::fprintf(stderr, "%s\n", app_->output().c_str());
    }
    qpt::Xvfb x_;
    qpd::WindowManager wm_;
    std::unique_ptr<qpd::Quillpane> app_;
};

// The demo's controls page from its controller; the controller goes away. The needle does not
// drop to 0 nor the bar empty: both faces turn grey, with no needle (not even the start's mark)
// and no bar; the temperature and level fields (a display pattern each), the set point (none)
// and the mode list say "Not available".
TEST_F(LostValues, EveryPainterOfTheControlsPageShowsTheControllerAway) {
    QPT_START_XVFB_SCREEN(x_, "1280x800x24");
    ASSERT_TRUE(wm_.start()) << "openbox";
    const std::string plc = qpd::demoFolder("plc");
    for (const char *f : {"Controls.html", "Controls.teq", "pump.svg", "SC_Styles.css"})
        std::filesystem::copy_file(qpt::sourceDir() + "/examples/demo/" + f, plc + f,
                                   std::filesystem::copy_options::overwrite_existing);
    auto controller = std::make_unique<qpd::Peer>();
    const int port = controller->startController(plc, qpt::readFile(plc + "init_ppo.ini"));
    ASSERT_GT(port, 0);
    const std::string viewer = qpt::testDir() + "/viewer/";
    std::filesystem::create_directories(viewer);
    app_ = std::make_unique<qpd::Quillpane>(viewer);
    ASSERT_TRUE(app_->start({"http://127.0.0.1:" + std::to_string(port) + "/Controls.html"}));
    qpd::run({"xdotool", "mousemove", "0", "0"}); // no tooltip over the page

    // Where the page lies: qphost's picture of it with the same values, found whole on the screen.
    int status = -1;
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(plc);
    qpd::run({QP_QPHOST, "--size", "800x480", "--values", "init_ppo.ini", "--png", "ref.png", "Controls.html"}, 120000,
             &status);
    std::filesystem::current_path(here);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> reference;
    int rw = 0, rh = 0;
    ASSERT_TRUE(qpt::readPng(plc + "ref.png", reference, rw, rh));
    ASSERT_EQ(rw, kPageW);
    qpd::Found page;
    auto locate = [&] {
        const qpd::Screen s = qpd::grab();
        page = qpd::findPicture(s, reference, kPageW, kPageH, 0, 0, s.width - kPageW, s.height - kPageH);
        return page.x >= 0;
    };
    auto face = [&](const qpd::Screen &s, int x, int y) { return s.at(page.x + x, page.y + y); };
    ASSERT_TRUE(qpd::waitFor(locate, 60000)) << "the controls page";

    // Along the start's needle (225 degrees, lower left from the centre at (140, 192)).
    auto needleAtStart = [&](const qpd::Screen &s) {
        int n = 0;
        for (int t = 10; t <= 60; t += 2) n += face(s, 140 - t * 707 / 1000, 192 + t * 707 / 1000) == 0x1E3C72;
        return n;
    };
    ASSERT_GT(needleAtStart(qpd::grab()), 10) << "the start's mark of the gauge";

    controller.reset();
    // The set point's field (no display pattern) says "Not available" once the values are lost.
    auto lostShown = [&] { return inkWidth(qpd::grab(), page.x + 658, page.y + 100, 104, 20) > 60; };
    ASSERT_TRUE(qpd::waitFor(lostShown, 60000)) << "the set point never said \"Not available\"";
    qpd::waitFor([] { return false; }, 1000); // every painter drew the lost values
    const qpd::Screen s = qpd::grab();
    qpd::savePng(s, "lost_controls_page");
    EXPECT_EQ(face(s, 140, 150), 0xC0C0C0u) << "the gauge's face";
    EXPECT_EQ(needleAtStart(s), 0) << "a needle at 0";
    EXPECT_EQ(face(s, 330, 200), 0xC0C0C0u) << "the bar's face";
    EXPECT_EQ(face(s, 330, 285), 0xC0C0C0u) << "a bar at 0";
    for (const auto &[what, x, y, w, h] :
         {std::tuple{"temperature", 65, 300, 150, 30}, {"level", 275, 300, 150, 30}, {"set point", 650, 92, 120, 36},
          {"mode", 640, 196, 126, 26}})
        EXPECT_GT(inkWidth(s, page.x + x + 2, page.y + y + 2, w - 4, h - 4), 60) << what << ": not \"Not available\"";
    EXPECT_EQ(app_->close(), 0);
}

} // namespace
