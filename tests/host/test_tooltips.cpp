// Tooltips under the host's pointer: a move over an object with a tooltip shows its text in a
// box at the pointer, a move onto an object without one takes the box away.
#include "host_harness.h"
#include "page_builder.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000;

// Main.teq, 300 x 120 on white: a blue rectangle with the tooltip "Pump 3 overload" at
// (10, 10) 120 x 100, and a red one without a tooltip at (170, 10) 120 x 100.
std::vector<uint8_t> tooltipPage() {
    qpt::PageBuilder b;
    b.header().dimension(300, 120).background(255, 255, 255);
    const auto rectangle = [&b](int x, int r, int g, int bl, const char *tooltip) {
        b.interiorColour(r, g, bl).outlineColour(r, g, bl);
        qpt::PageBuilder::Painter p;
        p.x = x, p.y = 10, p.w = 120, p.h = 100;
        p.className = "XRectangleP";
        b.painter(p);
        b.listsHeader(5).count(0);
        if (tooltip) {
            b.count(1);
            b.varint(0).varint(104).operand(3, tooltip); // the tooltip record, a text
        } else {
            b.count(0);
        }
        b.count(0);
    };
    rectangle(10, 0, 0, 255, "Pump 3 overload");
    rectangle(170, 255, 0, 0, nullptr);
    b.endMarker();
    return b.bytes();
}

// Pixels of the rectangle at x (120 x 100 from (x, 10)) that are not its colour: the box.
int otherThan(qpt::Host &h, int x, uint32_t colour) {
    int n = 0;
    for (int j = 11; j < 109; ++j)
        for (int i = x + 1; i < x + 119; ++i)
            if (h.pixel(i, j) != colour) ++n;
    return n;
}

TEST(Tooltips, AMoveOverAnObjectShowsItsTooltipAndAMoveAwayTakesItOff) {
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 300, o.height = 120;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    ASSERT_TRUE(h.writeProject(tooltipPage()));
    h.start();
    ASSERT_EQ(h.waitForPixel(40, 40, kBlue), kBlue);
    ASSERT_EQ(h.waitForPixel(200, 40, kRed), kRed);
    EXPECT_EQ(otherThan(h, 10, kBlue), 0) << "no tooltip before the pointer came";

    QPL_mouseMove(30, 30);
    EXPECT_TRUE(h.waitUntil([&] { return otherThan(h, 10, kBlue) > 100; }, 3000))
        << "the tooltip box at the pointer";

    QPL_mouseMove(190, 30);
    EXPECT_TRUE(h.waitUntil([&] { return otherThan(h, 10, kBlue) == 0; }, 3000)) << "the box is gone";
    EXPECT_EQ(otherThan(h, 170, kRed), 0) << "an object without a tooltip shows none";
    if (HasFailure()) h.writePng(qpt::pictureDir() + "/host_tooltips.png");
    h.shutdown();
}

} // namespace
