// Buttons through the library: a page button writes on a click and shows its value; the warning
// button made in code appears while errors are pending and asks for the error box page.
#include "host_page.h"
#include "page_builder.h"
#include "painter_records.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr uint32_t kGreen = 0x00FF00, kWarning = 0xFF8040;

// Main.teq, 480 x 360 on white: a green button at (100, 100, 120, 40) showing "Count" with a
// click that writes 1 to "Pump"; and a painter of a class no engine knows, whose error goes
// to the error box.
std::vector<uint8_t> mainPage() {
    qpt::PageBuilder b;
    b.header().dimension(480, 360).background(255, 255, 255);
    b.interiorColour(0, 255, 0).outlineColour(0, 0, 0);
    qpt::PageBuilder::Painter p;
    p.x = 100, p.y = 100, p.w = 120, p.h = 40;
    p.className = "IButtonP";
    b.painter(p);
    b.listsHeader(5).count(1);
    b.varint(0).varint(1).varint(2).operand(1, "Pump").operand(3, "1").count(0); // MOUSE_UP: Pump = 1
    b.count(3);
    b.varint(0).varint(1).operand(1, "Count"); // the value as caption
    b.varint(0).varint(6).operand(3, "");
    b.varint(0).varint(7).operand(3, "");
    b.count(0);
    qpt::unknownPainter(b, 300, 300);
    b.endMarker();
    return b.bytes();
}

class Buttons : public qpt::HostPageTest {
  protected:
    Buttons() : HostPageTest("buttons") {}
    void SetUp() override {
        qpt::clearHostValues();
        qpt::setHostValue("Count", "17");
        qpt::HostOptions o;
        o.width = 480, o.height = 360;
        startPage(mainPage(), o);
        if (HasFatalFailure()) return;
        ASSERT_EQ(host_->waitForPixel(105, 105, kGreen), kGreen) << "the page's button";
    }
    // Pixels of the caption's ink (dark on the green face).
    int darkIn(int x, int y, int w, int h) {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) n += ((host_->pixel(i, j) >> 8) & 0xFF) < 128;
        return n;
    }
};

TEST_F(Buttons, ClickWritesAndTheCaptionShowsTheValue) {
    EXPECT_GT(darkIn(105, 105, 110, 30), 20) << "the value \"17\" as caption";
    host_->click(160, 120);
    EXPECT_TRUE(qpt::waitForHostValue(*host_, "Pump", "1")) << qpt::hostValue("Pump");
}

// The host's touch switch: while "QP_DisableTouch" is set the click is dropped before it reaches
// the page; cleared, the same click writes.
TEST_F(Buttons, TheHostsTouchSwitchDropsClicks) {
    ASSERT_EQ(QPL_write("QP_DisableTouch", "1", 5), 1);
    host_->click(160, 120);
    host_->pollUntil([](int) { return false; }, 1000);
    EXPECT_EQ(qpt::hostValue("Pump"), "") << "no write while touch is off";
    ASSERT_EQ(QPL_write("QP_DisableTouch", "0", 5), 1);
    host_->click(160, 120);
    EXPECT_TRUE(qpt::waitForHostValue(*host_, "Pump", "1")) << qpt::hostValue("Pump");
}

// The unknown painter's error makes "MSGBOX_NR" count: the warning button shows, and its
// click opens the error box page (which reads its text once the file viewer is there).
TEST_F(Buttons, WarningButtonAppearsWithAnErrorAndOpensTheErrorBox) {
    // Off centre: the label ("!" once language texts are read) sits in the middle.
    ASSERT_EQ(host_->waitForPixel(10, 10, kWarning), kWarning) << "the warning button while an error is pending";
    host_->click(25, 25);
    qpt::Host &h = *host_;
    h.pollUntil([&h](int) { return h.logText().find("Open Teq File: MsgBox.teq") != std::string::npos; }, 5000);
    EXPECT_NE(h.logText().find("Open Teq File: MsgBox.teq"), std::string::npos);
}

} // namespace
