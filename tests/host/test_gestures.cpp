// Gestures through the library as a host drives them: a drag that moves a process value (and
// the rectangle that shows it), and a swipe that switches the view.
#include "host_harness.h"
#include "host_values.h"
#include "page_builder.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void painter(qpt::PageBuilder &b, const char *cls, int x, int y, int w, int h) {
    qpt::PageBuilder::Painter p;
    p.x = x, p.y = y, p.w = w, p.h = h;
    p.className = cls;
    b.painter(p);
}

// Main.teq, 400 x 300 on white: a red knob at (20, 20) of 60 x 40 moved right by "Setpoint",
// which a drag along x drives (limits 0..100, half a unit per pixel); a swipe of more than
// 20 % of the width to the left (an event object's record) opens Second.teq.
std::vector<uint8_t> mainPage() {
    qpt::PageBuilder b;
    b.header().dimension(400, 300).background(255, 255, 255);
    b.interiorColour(255, 0, 0).outlineColour(255, 0, 0);
    painter(b, "XRectangleP", 20, 20, 60, 40);
    b.listsHeader(5).count(1);
    b.varint(0).varint(3).varint(46).operand(1, "Setpoint").operand(3, "").count(5); // NO_EVENT: motion
    for (const char *e : {"0", "100", "0", "0.5", "0"}) b.operand(3, e);
    b.count(1).varint(0).varint(52).operand(1, "Setpoint"); // x moves by the value
    b.count(0);
    painter(b, "EventP", 0, 0, 400, 300); // the swipe's holder: invisible, takes no press
    b.listsHeader(5).count(2);
    b.varint(0).varint(3).varint(50).operand(3, "").operand(3, "").count(2).operand(3, "0").operand(3, "-20");
    b.varint(0).varint(7).varint(2).operand(6, "").operand(3, "Second.teq").count(0); // SWIPE_UP: view jump
    b.count(0).count(0);
    b.endMarker();
    return b.bytes();
}

std::vector<uint8_t> secondPage() {
    qpt::PageBuilder b;
    b.header().dimension(400, 300).background(0, 0, 255);
    b.endMarker();
    return b.bytes();
}

class HostGestures : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::clearHostValues();
        qpt::setHostValue("Setpoint", "10");
        qpt::HostOptions o;
        o.url = qpt::testDir() + "/engine/Start.html";
        o.width = 400, o.height = 300;
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        writeBytes(host_->folder() + "Main.teq", mainPage());
        writeBytes(host_->folder() + "Second.teq", secondPage());
        std::ofstream(host_->folder() + "Start.html")
            << "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Gestures\">"
               "<param name=\"MainTEQName\" value=\"Main.teq\"><param name=\"Period\" value=\"100\">"
               "</applet></body></html>";
        ASSERT_EQ(qpt::installHostValues(), 0);
        host_->start();
        ASSERT_EQ(host_->waitForPixel(35, 40, 0xFF0000), 0xFF0000u) << "the knob at 20 + 10";
    }
    void TearDown() override {
        if (HasFailure()) host_->writePng(qpt::pictureDir() + "/host_gestures.png");
        host_->shutdown();
    }
    static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    std::unique_ptr<qpt::Host> host_;
};

// 100 pixels at half a unit each take Setpoint from 10 to 60; the knob follows it.
TEST_F(HostGestures, DragMovesTheValueAndTheKnob) {
    EXPECT_EQ(host_->pixel(90, 40), 0xFFFFFFu);
    QPL_mouseDown(50, 40);
    pause(30);
    QPL_mouseMove(150, 40);
    EXPECT_TRUE(qpt::waitForHostValue(*host_, "Setpoint", "60")) << qpt::hostValue("Setpoint");
    EXPECT_EQ(host_->waitForPixel(130, 40, 0xFF0000), 0xFF0000u) << "the knob slid to 20 + 60";
    QPL_mouseUp(150, 40);
    EXPECT_EQ(host_->waitForPixel(35, 40, 0xFFFFFF), 0xFFFFFFu);
    EXPECT_EQ(qpt::hostValue("Setpoint"), "60") << "released at rest: it stays";
}

TEST_F(HostGestures, SwipeSwitchesTheView) {
    QPL_mouseDown(300, 200);
    pause(20);
    QPL_mouseMove(200, 200);
    QPL_mouseUp(100, 200);
    EXPECT_EQ(host_->waitForPixel(300, 200, 0x0000FF), 0x0000FFu) << "Second.teq is shown";
    EXPECT_STREQ(host_->status().view ? host_->status().view : "", "Second.teq");
}

TEST_F(HostGestures, ShortSwipeIsNoSwitch) {
    QPL_mouseDown(300, 200);
    pause(20);
    QPL_mouseUp(230, 200); // 70 pixels: within the 80 of the threshold
    pause(300);
    host_->update();
    host_->paint();
    EXPECT_EQ(host_->pixel(300, 200), 0xFFFFFFu);
    EXPECT_EQ(qpt::hostValue("Setpoint"), "10");
}

} // namespace
