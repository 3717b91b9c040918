// The bundled demo project through the library: its pages as checked in, values from the
// host's data server. The tank follows the level (and says when it has none it can read), the
// pump's button writes, and ShowDetails opens the second page. On the simulated controller, the
// alarm page shows the controller's alarm list and the trend of a value it changes, and the
// controls page draws its gauge, bar graph and picture, opens the keypad and writes the mode
// chosen from its list; over HTTPS the main page reads and writes the controller's values.
#include "demo_host.h"
#include "host_harness.h"
#include "host_values.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"
#include "tls_files.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

class Demo : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string demo = qpt::sourceDir() + "/examples/demo/";
        qpt::clearHostValues();
        std::istringstream lines(qpt::readFile(demo + "values.txt"));
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) qpt::setHostValue(line.substr(0, eq), line.substr(eq + 1));
        }
        ASSERT_EQ(qpt::hostValue("Level"), "24");
        qpt::HostOptions o;
        o.url = qpt::testDir() + "/engine/Start.html";
        o.width = 800, o.height = 480;
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        for (const char *f : {"Start.html", "Main.teq", "Details.teq"}) {
            const std::string bytes = qpt::readFile(demo + f);
            ASSERT_FALSE(bytes.empty()) << f;
            ASSERT_TRUE(qpt::writeFile(host_->folder() + f, bytes));
        }
        ASSERT_EQ(qpt::installHostValues(), 0);
        host_->start();
    }
    void TearDown() override {
        if (HasFailure()) host_->writePng(qpt::pictureDir() + "/demo.png");
        host_->shutdown();
    }
    std::unique_ptr<qpt::Host> host_;
};

using qpt::demo::kGreen, qpt::demo::kOrange, qpt::demo::kTank;
constexpr uint32_t kStageOn = 0xFFB000;

TEST_F(Demo, TankFollowsTheLevelAndThePumpButtonWrites) {
    // Level 24: the fill is 48 pixels high (242..289) and orange.
    EXPECT_EQ(host_->waitForPixel(520, 280, kOrange), kOrange);
    EXPECT_EQ(host_->pixel(520, 235), kTank);
    qpt::setHostValue("Level", "80"); // 160 pixels high from y 130, green
    EXPECT_EQ(host_->waitForPixel(520, 140, kGreen), kGreen);
    EXPECT_EQ(host_->pixel(520, 120), kTank);

    host_->click(700, 225);
    EXPECT_TRUE(qpt::waitForHostValue(*host_, "Pump", "1")) << qpt::hostValue("Pump");
}

TEST_F(Demo, ShowDetailsOpensTheSecondPageAndClosesIt) {
    EXPECT_EQ(host_->waitForPixel(520, 280, kOrange), kOrange);
    qpt::setHostValue("ShowDetails", "1");
    EXPECT_EQ(host_->waitForPixel(65, 150, kStageOn), kStageOn) << "Stage1 is on";
    qpt::setHostValue("ShowDetails", "0");
    EXPECT_EQ(host_->waitForPixel(520, 280, kOrange), kOrange) << "back on the main page";
}

// A level that reads as no number counts as 0 in the page's comparisons, which put the fill at
// the red alarm colour: the tank hides its fill and says "no value" instead, whatever the text.
TEST_F(Demo, ALevelThatIsNoNumberHidesTheFillAndSaysSo) {
    EXPECT_EQ(host_->waitForPixel(520, 280, kOrange), kOrange);
    for (const char *level : {"sensor fault", "", "Not available"}) {
        qpt::setHostValue("Level", level);
        EXPECT_TRUE(qpt::demo::tankSaysNoValue(*host_)) << "Level '" << level << "'";
        EXPECT_EQ(host_->countPixels(qpt::demo::kRed), 0) << "Level '" << level << "'";
        qpt::setHostValue("Level", "5"); // a number again: the fill comes back, red below 10
        EXPECT_EQ(host_->waitForPixel(520, 285, qpt::demo::kRed), qpt::demo::kRed) << "after '" << level << "'";
    }
}

// The demo's further pages on the simulated controller, with the demo's values.
class DemoPages : public ::testing::Test {
  protected:
    void open(const char *startPage, qpt::ControllerOptions co = qpt::demo::controllerOptions(),
              const std::map<std::string, std::string> &settings = {}) {
        plc_ = std::make_unique<qpt::Controller>(co);
        ASSERT_TRUE(plc_->ok());
        qpt::HostOptions o = qpt::demo::hostOptions(*plc_);
        o.url = plc_->url(startPage);
        for (const auto &[key, value] : settings) o.settings[key] = value;
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        host_->start();
    }
    void TearDown() override {
        if (!host_) return;
        if (HasFailure())
            host_->writePng(qpt::pictureDir() + "/demo_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        host_->shutdown();
    }
    std::unique_ptr<qpt::Controller> plc_;
    std::unique_ptr<qpt::Host> host_;
};

std::string container(const char *name) {
    char out[4096] = "";
    QPL_read(name, out, sizeof out, 5);
    return out;
}

TEST_F(DemoPages, AlarmsShowTheControllersListAndATrendOfItsTemperature) {
    qpt::ControllerOptions co = qpt::demo::controllerOptions();
    co.animate = "Temperature=45,95";
    co.every = 300;
    ASSERT_NO_FATAL_FAILURE(open("Alarms.html", co));
    // The page asks for list L3 through the second-generation program; its header row names the
    // columns and the first page of the twelve current alarms follows, each with its message.
    qpt::Host &h = *host_;
    ASSERT_TRUE(h.waitUntil([] { return container("@MACROALRDEFONAlarmsList.A").find("\n1\t") != std::string::npos; }))
        << container("@MACROALRDEFONAlarmsList.A") << plc_->log();
    EXPECT_EQ(container("@MACROALRDEFONAlarmsListSize.A"), "12");
    EXPECT_NE(plc_->log().find("alarm2.exe?cgiVer=2&list=L3"), std::string::npos);
    const std::string list = container("@MACROALRDEFONAlarmsList.A");
    EXPECT_NE(list.find("Type\t\tMessage\tGroup"), std::string::npos) << list;
    EXPECT_NE(list.find("\n1\t\tFlow temperature high\t"), std::string::npos) << list;
    EXPECT_NE(list.find("\n2\t\tFlow temperature low\t"), std::string::npos) << list;
    // The trend draws the temperature's curve (its colour, 230,25,75) across the lower graph and
    // is not started afresh by the page: the curve grows to both the top and the bottom of the
    // plot as the controller swings between 45 and 95.
    int top = 480, bottom = 0;
    h.waitUntil(
        [&] {
            h.paint();
            for (int y = 272; y < 432; ++y)
                for (int x = 20; x < 780; ++x)
                    if (h.pixel(x, y) == qpt::demo::kRed) top = std::min(top, y), bottom = std::max(bottom, y);
            return bottom - top > 80;
        },
        20000);
    EXPECT_GT(bottom - top, 80) << "the curve spans the swing (rows " << top << " to " << bottom << ")";
}

TEST_F(DemoPages, ControlsDrawTheirValuesOpenTheKeypadAndWriteTheMode) {
    ASSERT_NO_FATAL_FAILURE(open("Controls.html"));
    qpt::Host &h = *host_;
    // The bar at level 24 (its colour up to a quarter of its height), the gauge's sector at 71.25
    // (its amber left of the centre) and the pump picture's green arrow (the SVG drawn on its
    // button).
    EXPECT_EQ(h.waitForPixel(330, 280, 0x2A82C8), 0x2A82C8u);
    EXPECT_EQ(h.pixel(330, 150), 0xFFFFFFu) << "the bar ends at the level";
    EXPECT_EQ(h.waitForPixel(100, 200, 0xF5B041), 0xF5B041u);
    EXPECT_EQ(h.waitForPixel(585, 124, 0x3CB44B), 0x3CB44Bu) << "the pump's picture";

    // The mode list opens below its box with the chosen row marked; the last row writes 3.
    h.click(710, 209);
    h.waitUntil([&] { return h.pixel(740, 265) == 0x404040u; }, 5000);
    h.click(740, 283);
    EXPECT_TRUE(h.waitUntil([&] { return plc_->value("Mode") == "3"; })) << plc_->value("Mode") << plc_->log();

    // The set point opens the numeric keypad page over the page (its grey over the title band).
    h.click(710, 110);
    EXPECT_EQ(h.waitForPixel(400, 75, 0xC8C8C8), 0xC8C8C8u) << "the keypad page";
}

// The pump's state under its picture names the state it is in: "off" (dark on grey) while the
// pump is off, "running" (white on green) once the controller runs it.
TEST_F(DemoPages, ThePumpsStateNamesWhetherItRuns) {
    ASSERT_NO_FATAL_FAILURE(open("Controls.html"));
    qpt::Host &h = *host_;
    // The ink of a word in the box: pixels darker, or whiter, than both of its colours.
    auto ink = [&](bool white) {
        int n = 0;
        for (int y = 222; y < 242; ++y)
            for (int x = 482; x < 598; ++x) {
                const uint32_t p = h.pixel(x, y);
                const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                n += white ? (r > 0xE8 && g > 0xE8 && b > 0xE8) : (r < 0x80 && g < 0x80 && b < 0x80);
            }
        return n;
    };
    constexpr uint32_t kOffGrey = 0xB0B0B0;
    ASSERT_EQ(plc_->value("Pump"), "0");
    ASSERT_EQ(h.waitForPixel(484, 224, kOffGrey), kOffGrey) << "the box is grey while off";
    EXPECT_TRUE(h.waitUntil([&] { h.paint(); return ink(false) > 10; }, 5000)) << "no dark word in the box";
    EXPECT_EQ(ink(true), 0) << "\"running\" shows while the pump is off";

    plc_->set("Pump", "1");
    ASSERT_EQ(h.waitForPixel(484, 224, kGreen), kGreen) << "the box turns green";
    EXPECT_TRUE(h.waitUntil([&] { h.paint(); return ink(true) > 10; }, 5000)) << "no \"running\"";
    EXPECT_EQ(ink(false), 0) << "\"off\" shows while the pump runs";
}

// The main page over HTTPS, as scripts/demo shows it: the controller's certificate comes from a CA
// made for the test, which the viewer trusts through https_ca_file. The values are read over the
// encrypted connection as the controller changes them, and the pump's button writes over it.
TEST_F(DemoPages, OverHttpsTheValuesAreReadAndWritten) {
    const qpt::TlsFiles tls = qpt::makeTlsFiles(qpt::testDir());
    ASSERT_TRUE(tls.ok()) << "openssl";
    qpt::ControllerOptions co = qpt::demo::controllerOptions();
    co.tls = tls.serverPem;
    co.animate = "Level=24,80";
    co.every = 600;
    ASSERT_NO_FATAL_FAILURE(open("Start.html", co, {{"https_ca_file", tls.caFile}}));
    ASSERT_EQ(plc_->url("").rfind("https://", 0), 0u);
    qpt::Host &h = *host_;
    EXPECT_EQ(h.waitForPixel(520, 280, qpt::demo::kOrange), qpt::demo::kOrange) << "level 24";
    EXPECT_EQ(h.waitForPixel(520, 140, qpt::demo::kGreen), qpt::demo::kGreen) << "level 80";
    h.click(700, 225);
    EXPECT_TRUE(h.waitUntil([&] { return plc_->log().find("writeVal.exe?Pump+1") != std::string::npos; }))
        << plc_->log();
}

} // namespace
