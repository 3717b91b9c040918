// The first road through the library: a start page whose TEQ page has a rectangle
// whose interior colour follows a process value from the host's data server.
#include "host_harness.h"
#include "host_values.h"
#include "page_builder.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

// Main.teq: a 100 x 50 rectangle at (20, 20), red, green while Level is above 50; a click
// writes 1 to Pump.
std::vector<uint8_t> mainPage() {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.interiorColour(255, 0, 0).outlineColour(0, 0, 0);
    qpt::PageBuilder::Painter p;
    p.x = 20, p.y = 20, p.w = 100, p.h = 50;
    p.className = "XRectangleP";
    b.painter(p);
    b.listsHeader(5).count(1);
    b.varint(0).varint(1).varint(2).operand(1, "Pump").operand(3, "1").count(0); // MOUSE_UP: Pump = 1
    b.count(1);
    b.varint(1).varint(39).colourOperand(0, 255, 0).leaf(4, 1, "Level", 3, "50");
    b.count(0);
    b.endMarker();
    return b.bytes();
}

class FirstRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::clearHostValues();
        qpt::setHostValue("Level", "20");
        qpt::HostOptions o;
        o.url = qpt::testDir() + "/engine/Start.html"; // the harness's engine folder
        o.width = 200, o.height = 100;
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        const auto page = mainPage();
        std::ofstream(host_->folder() + "Main.teq", std::ios::binary)
            .write(reinterpret_cast<const char *>(page.data()), static_cast<std::streamsize>(page.size()));
        std::ofstream(host_->folder() + "Start.html")
            << "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Road\">"
               "<param name=\"MainTEQName\" value=\"Main.teq\"><param name=\"Period\" value=\"100\">"
               "</applet></body></html>";
        ASSERT_EQ(qpt::installHostValues(), 0);
        host_->start();
    }
    void TearDown() override {
        if (HasFailure()) host_->writePng(qpt::pictureDir() + "/first_road.png");
        host_->shutdown();
    }
    std::unique_ptr<qpt::Host> host_;
};

TEST_F(FirstRoad, RectangleColourFollowsTheValue) {
    EXPECT_EQ(host_->waitForPixel(60, 40, 0xFF0000), 0xFF0000u) << "the page's rectangle in red";
    EXPECT_EQ(host_->pixel(20, 20), 0x000000u); // its frame
    EXPECT_EQ(host_->pixel(150, 40), 0xFFFFFFu);
    qpt::setHostValue("Level", "80");
    EXPECT_EQ(host_->waitForPixel(60, 40, 0x00FF00), 0x00FF00u) << "green once Level is above 50";
    qpt::setHostValue("Level", "10");
    EXPECT_EQ(host_->waitForPixel(60, 40, 0xFF0000), 0xFF0000u);
}

// The rectangle's click writes through the data server.
TEST_F(FirstRoad, ClickWritesAValue) {
    ASSERT_EQ(host_->waitForPixel(60, 40, 0xFF0000), 0xFF0000u);
    host_->click(60, 40);
    EXPECT_TRUE(qpt::waitForHostValue(*host_, "Pump", "1")) << qpt::hostValue("Pump");
}

} // namespace
