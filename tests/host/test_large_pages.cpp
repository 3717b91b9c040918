// A page with more painters than the object table holds: the first ones are shown, the
// rest of the page is skipped, and the log says so once.
#include "host_harness.h"
#include "page_builder.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

constexpr int kTable = 10000; // objects a page may hold

void rectangle(qpt::PageBuilder &b, int x, int y) {
    qpt::PageBuilder::Painter p;
    p.x = x, p.y = y, p.w = 10, p.h = 10;
    p.className = "XRectangleP";
    b.painter(p);
    b.listsHeader(5).count(0).count(0).count(0);
}

// Red rectangles at (0, 60), a green one at (60, 60) in the table's last slot but one, then
// blue ones at (120, 60) with no record sizes: the reader cannot step over them. The last
// slot goes to the warning button that the logged error brings (at the top left, for a
// few seconds).
std::vector<uint8_t> crowdedPage(int painters) {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.interiorColour(255, 0, 0).outlineColour(255, 0, 0);
    for (int i = 0; i < kTable - 2; ++i) rectangle(b, 0, 60);
    b.interiorColour(0, 255, 0).outlineColour(0, 255, 0);
    rectangle(b, 60, 60);
    b.interiorColour(0, 0, 255).outlineColour(0, 0, 255);
    for (int i = kTable - 1; i < painters; ++i) rectangle(b, 120, 60);
    b.endMarker();
    return b.bytes();
}

int occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(LargePages, FullObjectTableKeepsTheFirstObjectsAndSkipsTheRest) {
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 200, o.height = 100;
    o.settings["debug_level"] = "1";
    qpt::Host host(o);
    ASSERT_EQ(host.init(), 1);
    ASSERT_TRUE(host.writeProject(crowdedPage(kTable + 50)));
    host.start();
    EXPECT_EQ(host.waitForPixel(65, 65, 0x00FF00), 0x00FF00u) << "an object the table took";
    EXPECT_EQ(host.pixel(5, 65), 0xFF0000u);
    EXPECT_EQ(host.pixel(125, 65), 0xFFFFFFu) << "objects past the table are not drawn";
    const std::string log = host.logText();
    EXPECT_EQ(occurrences(log, "Maximum number of objects (10000) reached !"), 1) << log;
    EXPECT_EQ(occurrences(log, "Failed to load TEQ file"), 0) << log;
    if (::testing::Test::HasFailure()) host.writePng(qpt::pictureDir() + "/large_page.png");
    host.shutdown();
}

} // namespace
