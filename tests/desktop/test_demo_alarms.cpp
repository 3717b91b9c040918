// The demo's alarm page in the desktop program, served by the simulated controller and read from
// the screen of a private X server: its trend goes on following the clock past its first 15 s.
#include "desktop_support.h"
#include "png_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPageW = 800, kPageH = 480;

class DemoAlarms : public ::testing::Test {
  protected:
    void TearDown() override {
        if (!HasFailure()) return;
        qpd::savePng(qpd::grab(), std::string("alarms_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (app_) std::fprintf(stderr, "%s\n", app_->output().c_str());
    }
    // The demo's alarm page from its controller, shown by the program: where the page lies.
    void showAlarms(qpd::Found *page) {
        QPT_START_XVFB_SCREEN(x_, "1280x800x24");
        ASSERT_TRUE(wm_.start()) << "openbox";
        plc_ = qpd::demoFolder("plc");
        for (const char *f : {"Alarms.html", "Alarms.teq", "SC_Styles.css"})
            std::filesystem::copy_file(qpt::sourceDir() + "/examples/demo/" + f, plc_ + f,
                                       std::filesystem::copy_options::overwrite_existing);
        port_ = controller_.startController(plc_, qpt::readFile(plc_ + "init_ppo.ini"));
        ASSERT_GT(port_, 0);
        const std::string viewer = qpt::testDir() + "/viewer/";
        std::filesystem::create_directories(viewer);
        app_ = std::make_unique<qpd::Quillpane>(viewer);
        ASSERT_TRUE(app_->start({"http://127.0.0.1:" + std::to_string(port_) + "/Alarms.html"}));
        qpd::run({"xdotool", "mousemove", "0", "0"}); // no tooltip over the page
        // The page's first label and the band under the title, which do not change, as qphost
        // draws them (without a controller its title shows the error button).
        int status = -1;
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(plc_);
        qpd::run({QP_QPHOST, "--size", "800x480", "--values", "init_ppo.ini", "--png", "ref.png", "Alarms.html"},
                 120000, &status);
        std::filesystem::current_path(here);
        ASSERT_EQ(status, 0);
        std::vector<uint8_t> whole;
        int w = 0, h = 0;
        ASSERT_TRUE(qpt::readPng(plc_ + "ref.png", whole, w, h));
        ASSERT_EQ(w, kPageW);
        const int from = 56, rows = 30;
        const auto row = [&](int y) { return whole.begin() + static_cast<std::ptrdiff_t>(kPageW) * y * 4; };
        const std::vector<uint8_t> label(row(from), row(from + rows));
        ASSERT_TRUE(qpd::waitFor(
            [&] {
                const qpd::Screen s = qpd::grab();
                *page = qpd::findPicture(s, label, kPageW, rows, 0, from, s.width - kPageW, s.height - kPageH + from);
                if (page->x >= 0) page->y -= from;
                return page->x >= 0;
            },
            60000))
            << "the alarm page";
    }
    void setValue(const std::string &name, const std::string &value) {
        qpd::httpGet(port_, "/__control?cmd=set&name=" + name + "&value=" + value);
    }
    qpt::Xvfb x_;
    qpd::WindowManager wm_;
    qpd::Peer controller_;
    std::string plc_;
    int port_ = 0;
    std::unique_ptr<qpd::Quillpane> app_;
};

// The trend's pixels (its box at (20, 272), 760 x 160, on the page).
std::vector<uint32_t> trendOf(const qpd::Screen &s, const qpd::Found &page) {
    std::vector<uint32_t> out;
    for (int y = page.y + 272; y < page.y + 432; ++y)
        for (int x = page.x + 20; x < page.x + 780; ++x) out.push_back(s.at(x, y));
    return out;
}

// The trend is titled "of the last 15 s": once those first 15 s have passed it still moves as the
// controller's temperature changes and the clock runs, rather than standing still at its start.
TEST_F(DemoAlarms, TheTrendFollowsTheClockPastItsFirstWindow) {
    qpd::Found page;
    ASSERT_NO_FATAL_FAILURE(showAlarms(&page));
    if (IsSkipped()) return;
    const auto shown = std::chrono::steady_clock::now();
    int step = 0;
    const char *wave[] = {"60", "75", "90", "75"};
    while (std::chrono::steady_clock::now() - shown < std::chrono::seconds(18)) {
        setValue("Temperature", wave[step++ % 4]);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const std::vector<uint32_t> before = trendOf(qpd::grab(), page);
    const bool moved = qpd::waitFor(
        [&] {
            setValue("Temperature", wave[step++ % 4]);
            return trendOf(qpd::grab(), page) != before;
        },
        10000);
    EXPECT_TRUE(moved) << "the trend stands still after its first 15 s";
    qpd::savePng(qpd::grab(), "alarms_trend_after_its_window");
    EXPECT_EQ(app_->close(), 0);
}

} // namespace
