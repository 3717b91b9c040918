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

// Main.teq: a blue 100 x 50 rectangle at (20, 20), green while Level is above 50, hidden while
// Hide is above 0.
std::vector<uint8_t> mainPage() {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.interiorColour(0, 0, 255).outlineColour(0, 0, 255);
    qpt::PageBuilder::Painter p;
    p.x = 20, p.y = 20, p.w = 100, p.h = 50;
    p.className = "XRectangleP";
    b.painter(p);
    b.listsHeader(5).count(0);
    b.count(2);
    b.varint(1).varint(39).colourOperand(0, 255, 0).leaf(4, 1, "Level", 3, "50");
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

} // namespace
