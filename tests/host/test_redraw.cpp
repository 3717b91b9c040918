// What a cycle draws, as a host sees it: an unchanged page sends no frames, a changed value
// sends one with the new pixels, and an object hidden by its condition leaves the view, with
// whole-page redraws and with partial ones.
#include "host_harness.h"
#include "host_values.h"
#include "page_builder.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

// Main.teq: a blue 100 x 50 rectangle at (20, 20), green while Level is above 50, red while the
// container Shade is above 50, hidden while Hide is above 0.
std::vector<uint8_t> mainPage() {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.interiorColour(0, 0, 255).outlineColour(0, 0, 255);
    qpt::PageBuilder::Painter p;
    p.x = 20, p.y = 20, p.w = 100, p.h = 50;
    p.className = "XRectangleP";
    b.painter(p);
    b.listsHeader(5).count(0);
    b.count(3);
    b.varint(1).varint(39).colourOperand(0, 255, 0).leaf(4, 1, "Level", 3, "50");
    b.varint(1).varint(39).colourOperand(255, 0, 0).leaf(4, 5, "Shade", 3, "50");
    b.varint(1).varint(2).operand(3, "").leaf(4, 1, "Hide", 3, "0");
    b.count(0);
    b.endMarker();
    return b.bytes();
}

class Redraw : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        qpt::clearHostValues();
        qpt::setHostValue("Level", "20");
        qpt::setHostValue("Hide", "0");
        qpt::HostOptions o;
        o.url = qpt::testDir() + "/engine/Start.html"; // the harness's engine folder
        o.width = 200, o.height = 100;
        o.settings["full_redraw"] = GetParam();
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        ASSERT_TRUE(host_->writeProject(mainPage()));
        ASSERT_EQ(qpt::installHostValues(), 0);
        host_->start();
        ASSERT_EQ(host_->waitForPixel(60, 40, 0x0000FF), 0x0000FFu) << "the page's rectangle in blue";
    }
    void TearDown() override {
        if (HasFailure()) host_->writePng(qpt::pictureDir() + "/redraw_" + GetParam() + ".png");
        host_->shutdown();
    }
    // The codes QPL_update gives while the engine runs for about ms milliseconds.
    int paintCodesWithin(int ms) {
        int paints = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (host_->update() == QPL_UPDATE_PAINT) {
                ++paints;
                host_->paint();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return paints;
    }
    std::unique_ptr<qpt::Host> host_;
};

// The page's period is 100 ms: some cycles run in each window below.
TEST_P(Redraw, AnUnchangedPageSendsNoFramesAndAChangedValueSendsOne) {
    for (int settle = 0; settle < 20 && paintCodesWithin(300) > 0; ++settle) {
    }
    EXPECT_EQ(paintCodesWithin(600), 0) << "cycles of an unchanged page";
    qpt::setHostValue("Level", "80");
    EXPECT_EQ(host_->waitForPixel(60, 40, 0x00FF00), 0x00FF00u) << "green once Level is above 50";
    EXPECT_EQ(host_->pixel(150, 40), 0xFFFFFFu);
}

TEST_P(Redraw, AnObjectHiddenByItsConditionIsErased) {
    qpt::setHostValue("Hide", "1");
    EXPECT_EQ(host_->waitForPixel(60, 40, 0xFFFFFF), 0xFFFFFFu) << "the hidden rectangle's place";
    EXPECT_EQ(host_->pixel(20, 20), 0xFFFFFFu);
    qpt::setHostValue("Hide", "0");
    EXPECT_EQ(host_->waitForPixel(60, 40, 0x0000FF), 0x0000FFu) << "shown again";
}

INSTANTIATE_TEST_SUITE_P(FullRedraw, Redraw, ::testing::Values("1", "0"));

// A value the host writes into a container is drawn on an otherwise unchanged page.
TEST_P(Redraw, AContainerTheHostWritesIsDrawn) {
    for (int settle = 0; settle < 20 && paintCodesWithin(300) > 0; ++settle) {
    }
    EXPECT_EQ(QPL_write("Shade", "80", 5), 1);
    EXPECT_EQ(host_->waitForPixel(60, 40, 0xFF0000), 0xFF0000u) << "red once the container is above 50";
}

// Rectangles on engine variables that change with time alone, with no value of the host
// changing: blue, green while the variable is above the threshold. The blink variable flips on
// every cycle; the running time passes 2 after some cycles in which nothing changed.
struct TimeCase {
    const char *name;
    const char *variable;
    const char *threshold;
};

std::vector<uint8_t> timePage(const TimeCase &c) {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.interiorColour(0, 0, 255).outlineColour(0, 0, 255);
    qpt::PageBuilder::Painter p;
    p.x = 20, p.y = 20, p.w = 100, p.h = 50;
    p.className = "XRectangleP";
    b.painter(p);
    b.listsHeader(5).count(0);
    b.count(1);
    b.varint(1).varint(39).colourOperand(0, 255, 0).leaf(4, 5, c.variable, 3, c.threshold);
    b.count(0);
    b.endMarker();
    return b.bytes();
}

class TimeDriven : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeDriven, ARectangleOnAnEngineVariableFollowsIt) {
    qpt::clearHostValues();
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 200, o.height = 100;
    qpt::Host host(o);
    ASSERT_EQ(host.init(), 1);
    ASSERT_TRUE(host.writeProject(timePage(GetParam())));
    ASSERT_EQ(qpt::installHostValues(), 0);
    host.start();
    EXPECT_EQ(host.waitForPixel(60, 40, 0x00FF00), 0x00FF00u) << "green once the variable passed";
    if (std::string(GetParam().variable) == "BLINKCO") {
        int paints = 0;
        bool green = false, blue = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (std::chrono::steady_clock::now() < end) {
            if (host.update() == QPL_UPDATE_PAINT) {
                ++paints;
                host.paint();
                green = green || host.pixel(60, 40) == 0x00FF00u;
                blue = blue || host.pixel(60, 40) == 0x0000FFu;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(paints, 3) << "frames while only the blink variable changes";
        EXPECT_TRUE(green && blue) << "the rectangle blinks";
    }
    host.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Variables, TimeDriven,
                         ::testing::Values(TimeCase{"Blink", "BLINKCO", "0"}, TimeCase{"RunningTime", "QP_RunningTime", "2"}),
                         [](const ::testing::TestParamInfo<TimeCase> &i) { return std::string(i.param.name); });

} // namespace
