// The demo's alarm page in the desktop program: the list's scroll bar reaches every alarm the
// controller holds (12, more than a page shows), whether the operator turns the wheel over the
// list, drags the thumb or presses the down arrow.
#include "desktop_support.h"
#include "png_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPageW = 800, kBandH = 56; // the page's width; its title band, the same at any time
// The alarm list on the page and its scroll bar (20 wide, inside the list's frame).
constexpr int kListX = 20, kListY = 88, kListW = 760, kListH = 150;
constexpr int kBarX = kListX + kListW - 13;

class AlarmList : public ::testing::Test {
  protected:
    void SetUp() override {
        QPT_START_XVFB_SCREEN(x_, "1280x800x24");
        ASSERT_TRUE(wm_.start()) << "openbox";
        plc_ = qpd::demoFolder("alarm-plc");
        for (const char *f : {"Alarms.html", "Alarms.teq", "SC_Styles.css"})
            std::filesystem::copy_file(qpt::sourceDir() + "/examples/demo/" + f, plc_ + f,
                                       std::filesystem::copy_options::overwrite_existing);
        port_ = controller_.startController(plc_, qpt::readFile(qpt::sourceDir() + "/examples/demo/values.txt"));
        ASSERT_GT(port_, 0);
        // The title band as the library draws the page from this controller: it shows where the
        // page lies on the screen.
        int status = -1;
        const std::string png = plc_ + "band.png";
        qpd::run({QP_QPHOST, "--size", "800x480", "--png", png, "http://127.0.0.1:" + std::to_string(port_) + "/Alarms.html"},
                 120000, &status);
        ASSERT_EQ(status, 0);
        std::vector<uint8_t> whole;
        int w = 0, h = 0;
        ASSERT_TRUE(qpt::readPng(png, whole, w, h));
        ASSERT_EQ(w, kPageW);
        band_.assign(whole.begin(), whole.begin() + static_cast<long>(kPageW) * kBandH * 4);
    }
    void TearDown() override {
        if (!HasFailure()) return;
        qpd::savePng(qpd::grab(), std::string("alarm_list_") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (app_) std::fprintf(stderr, "%s\n", app_->output().c_str());
    }
    // The program on the alarm page with its first block shown; false when it did not come.
    bool open() {
        std::filesystem::remove(plc_ + "peer.log");
        const std::string folder = qpt::testDir() + "/alarm-viewer/";
        std::filesystem::create_directories(folder);
        app_ = std::make_unique<qpd::Quillpane>(folder);
        if (!app_->start({"http://127.0.0.1:" + std::to_string(port_) + "/Alarms.html"})) return false;
        qpd::run({"xdotool", "mousemove", "0", "0"});
        const bool shown = qpd::waitFor([&] {
            const qpd::Screen s = qpd::grab();
            page_ = qpd::findPicture(s, band_, kPageW, kBandH, 0, 0, s.width - kPageW, s.height - kBandH);
            return page_.x >= 0;
        }, 60000);
        EXPECT_TRUE(shown) << "the page on the screen";
        const bool first = shown && qpd::waitFor([&] { return asked(0); }, 30000);
        EXPECT_TRUE(first) << "the first block asked for; the controller's log:\n" << qpt::readFile(plc_ + "peer.log");
        return first;
    }
    // The controller was asked for the current-alarm block that begins at this line.
    bool asked(int line) const {
        const std::string log = qpt::readFile(plc_ + "peer.log");
        return log.find("action=ldef&startLine=" + std::to_string(line) + "&") != std::string::npos;
    }
    // The first line of the last block asked for, and its last one.
    void lastBlock(int *first, int *last) const {
        std::istringstream log(qpt::readFile(plc_ + "peer.log"));
        *first = *last = -1;
        for (std::string line; std::getline(log, line);) {
            const size_t at = line.find("action=ldef&startLine=");
            if (at != std::string::npos) std::sscanf(line.c_str() + at, "action=ldef&startLine=%d&endLine=%d", first, last);
        }
    }
    // The list's pixels as the screen shows them.
    std::vector<uint32_t> list() const {
        const qpd::Screen s = qpd::grab();
        std::vector<uint32_t> out;
        for (int y = 0; y < kListH; ++y)
            for (int x = 0; x < kListW; ++x) out.push_back(s.at(page_.x + kListX + x, page_.y + kListY + y));
        return out;
    }
    std::string sx(int x) const { return std::to_string(page_.x + x); }
    std::string sy(int y) const { return std::to_string(page_.y + y); }

    qpt::Xvfb x_;
    qpd::WindowManager wm_;
    qpd::Peer controller_;
    std::string plc_;
    int port_ = 0;
    std::vector<uint8_t> band_;
    qpd::Found page_;
    std::unique_ptr<qpd::Quillpane> app_;
};

// Each way of scrolling, from the first page on: the controller is asked for the block that
// holds the twelfth alarm (line 11) and the list on the screen changes.
TEST_F(AlarmList, EveryWayOfScrollingReachesTheLastAlarm) {
    const int midX = kListX + kListW / 2, midY = kListY + kListH / 2;
    const int thumbY = kListY + 30, barBottom = kListY + kListH - 12;
    for (const std::string way : {"wheel", "thumb", "arrow"}) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(open()) << "the alarm page with its first block";
        std::vector<uint32_t> first;
        ASSERT_TRUE(qpd::waitFor([&] {
            first = list();
            return first == list();
        }, 10000));
        std::vector<std::vector<std::string>> steps; // xdotool commands
        if (way == "wheel") {
            steps = {{"mousemove", sx(midX), sy(midY)}, {"click", "--repeat", "12", "--delay", "150", "5"}};
        } else if (way == "thumb") {
            steps = {{"mousemove", sx(kBarX), sy(thumbY)},      {"mousedown", "1"},
                     {"mousemove", sx(kBarX), sy(thumbY + 20)}, {"mousemove", sx(kBarX), sy(thumbY + 60)},
                     {"mousemove", sx(kBarX), sy(kListY + kListH - 20)}};
        } else {
            steps = {{"mousemove", sx(kBarX), sy(barBottom)}, {"click", "--repeat", "12", "--delay", "150", "1"}};
        }
        for (const auto &step : steps) {
            std::vector<std::string> command = {"xdotool"};
            command.insert(command.end(), step.begin(), step.end());
            qpd::run(command);
            qpd::run({"sleep", "0.2"}); // the program sees each step apart, as a hand makes them
        }
        int from = -1, to = -1;
        EXPECT_TRUE(qpd::waitFor([&] {
            lastBlock(&from, &to);
            return from > 0 && from <= 11 && to >= 11;
        }, 20000)) << "the last block asked: lines " << from << " to " << to;
        if (way == "thumb") qpd::run({"xdotool", "mouseup", "1"}); // the page came while the thumb was held
        EXPECT_TRUE(qpd::waitFor([&] { return list() != first; }, 10000)) << "the list on the screen";
        EXPECT_EQ(app_->close(), 0);
        app_.reset();
    }
}

} // namespace
