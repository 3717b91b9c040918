// Gauges, drop-down lists and file viewers through the library: a page of each drawn from the
// host's values, picked with the pointer, and the built-in pages that show their text or file
// list in a file viewer (the error box and the file-open dialog).
#include "host_page.h"
#include "page_builder.h"
#include "painter_records.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF;
constexpr int kPpo = 1, kText = 3, kColour = 11;

void painter(qpt::PageBuilder &b, const char *cls, int x, int y, int w, int h, const std::vector<qpt::Rp> &rps,
             const std::vector<qpt::Act> &acts = {}) {
    qpt::painterHeader(b, cls, x, y, w, h);
    qpt::writeLists(b, rps, acts);
}

// Main.teq, 480 x 360 on white: a bar of "Level" at (20, 40, 40, 100), a drop-down list at
// (100, 40, 120, 20) writing the chosen index to "Choice", a file viewer at (300, 40, 160, 100)
// writing the pressed row's text to "Row".
std::vector<uint8_t> mainPage() {
    qpt::PageBuilder b;
    b.header().dimension(480, 360).background(255, 255, 255);
    b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
    const qpt::Rp filled{41, kText, ""}, white{39, kColour, "", 0xFFFFFF}, noFrame{84, kText, "0"};
    painter(b, "IBarGraphP", 20, 40, 40, 100, {filled, white, {58, kColour, "", 0x0000FF}, noFrame, {5, kPpo, "Level"}});
    painter(b, "DropDownListP", 100, 40, 120, 20, {{5, kPpo, "Choice"}, filled, white},
            {{0, 8, kText, "", kText, "", {{kText, "alpha"}, {kText, "beta"}, {kText, "gamma"}}},
             {3, 6, kPpo, "Choice", kText, ""}});
    painter(b, "FileViewerP", 300, 40, 160, 100, {{5, kText, "one\\ntwo\\nthree"}, filled, white, noFrame},
            {{3, 7, kPpo, "Row", kText, ""}});
    qpt::unknownPainter(b, 300, 300); // its error goes to the error box
    b.endMarker();
    return b.bytes();
}

class ListsAndGauges : public qpt::HostPageTest {
  protected:
    ListsAndGauges() : HostPageTest("lists") {}
    void SetUp() override {
        qpt::clearHostValues();
        qpt::setHostValue("Level", "50");
        qpt::setHostValue("Choice", "0");
        storage_ = qpt::testDir() + "/storage/";
        std::filesystem::create_directories(storage_);
        ASSERT_TRUE(qpt::writeFile(storage_ + "report.csv", "a;b\n"));
        qpt::HostOptions o;
        o.width = 480, o.height = 360;
        o.settings = {{"built_in_dialog", "1"}, {"storage_path", storage_}};
        startPage(mainPage(), o);
        if (HasFatalFailure()) return;
        ASSERT_EQ(host_->waitForPixel(40, 120, kBlue), kBlue) << "the bar at half the range";
    }
    std::string storage_;
};

TEST_F(ListsAndGauges, TheBarFollowsItsValue) {
    EXPECT_EQ(host_->pixel(40, 60), kWhite);
    qpt::setHostValue("Level", "90");
    EXPECT_EQ(host_->waitForPixel(40, 60, kBlue), kBlue);
    qpt::setHostValue("Level", "10");
    EXPECT_EQ(host_->waitForPixel(40, 60, kWhite), kWhite) << "a falling value leaves no trace of the longer bar";
    EXPECT_EQ(host_->pixel(40, 135), kBlue);
}

TEST_F(ListsAndGauges, PickingFromTheListAndTheViewerWritesTheValues) {
    host_->click(150, 50);
    // The open list lies below the box; its second item is half an item height into row 1.
    host_->waitForPixel(150, 61, kWhite, 3000);
    host_->click(150, 60 + 27);
    EXPECT_TRUE(qpt::waitForHostValue(*host_, "Choice", "1")) << qpt::hostValue("Choice");
    host_->click(320, 40 + 33);
    EXPECT_TRUE(qpt::waitForHostValue(*host_, "Row", "three")) << qpt::hostValue("Row");
}

// The file-open dialog lists the storage folder in its file viewer; a press on the row selects
// the file.
TEST_F(ListsAndGauges, TheFileOpenDialogListsTheStorageFolder) {
    ASSERT_EQ(QPL_write("QP_FileOpenDlg.x", "80", 5), 1);
    ASSERT_EQ(QPL_write("QP_FileOpenDlg.y", "60", 5), 1);
    QPL_write("QP_FileOpenDlg.action", "OPEN", 5);
    qpt::Host &h = *host_;
    h.pollUntil([&h](int) { return h.logText().find("QPFileOpenDlg.teq") != std::string::npos; }, 5000);
    char selected[256] = "";
    for (int i = 0; i < 100 && !selected[0]; ++i) {
        h.update();
        h.click(80 + 40, 60 + 32 + 6);
        h.pollUntil([](int) { return false; }, 100);
        QPL_read("QP_FileOpenDlg.selectedFile", selected, sizeof selected, 5);
    }
    EXPECT_STREQ(selected, "report.csv");
}

// The error box page shows the collected errors in its file viewer.
TEST_F(ListsAndGauges, TheErrorBoxShowsItsText) {
    ASSERT_EQ(host_->waitForPixel(10, 10, 0xFF8040), 0xFF8040u) << "the warning button while an error is pending";
    host_->click(25, 25);
    qpt::Host &h = *host_;
    auto ink = [&h] {
        int n = 0;
        for (int y = 20; y < 290; ++y)
            for (int x = 20; x < 440; ++x) n += (h.pixel(x, y) & 0xFFFFFF) == 0; // left of the scroll bar
        return n;
    };
    h.pollUntil([&](int) {
        h.paint();
        return h.logText().find("Open Teq File: MsgBox.teq") != std::string::npos && ink() > 30;
    }, 5000);
    EXPECT_GT(ink(), 30) << "the error text in the box";
}

// A list of five items in a box near the bottom of what the host shows of the page does not fit
// below the box there, and opens above it: on a page 200 high in a view 400 high (a forced
// display height), and on a page 300 high that the host shows on a surface 200 high.
struct ShortPageCase {
    const char *name;
    int pageHeight, setHeight, hostHeight;
};
void PrintTo(const ShortPageCase &c, std::ostream *os) { *os << c.name; }

class ListOnShortPage : public qpt::HostPageTest, public ::testing::WithParamInterface<ShortPageCase> {
  protected:
    ListOnShortPage() : HostPageTest("lists") {}
};

TEST_P(ListOnShortPage, AListThatFitsAboveTheBoxOpensThere) {
    const ShortPageCase &c = GetParam();
    qpt::clearHostValues();
    qpt::setHostValue("Choice", "0");
    qpt::PageBuilder b;
    b.header().dimension(200, c.pageHeight).background(255, 255, 255);
    b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
    painter(b, "DropDownListP", 20, 150, 120, 20, {{5, kPpo, "Choice"}, {41, kText, ""}, {39, kColour, "", 0xFFFFFF}},
            {{0, 8, kText, "", kText, "",
              {{kText, "one"}, {kText, "two"}, {kText, "three"}, {kText, "four"}, {kText, "five"}}},
             {3, 6, kPpo, "Choice", kText, ""}});
    b.endMarker();
    qpt::HostOptions o;
    o.width = 200, o.height = c.hostHeight;
    if (c.setHeight) o.settings = {{"set_width", "200"}, {"set_height", std::to_string(c.setHeight)}};
    startPage(b.bytes(), o);
    ASSERT_FALSE(HasFatalFailure());
    qpt::Host &h = *host_;
    auto dark = [&h](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 20; x < 140; ++x) n += ((h.pixel(x, y) >> 8) & 0xFF) < 128;
        return n;
    };
    ASSERT_TRUE(h.waitUntil([&] { return h.pixel(10, 10) == kWhite && dark(150, 170) > 10; })) << "the box";
    ASSERT_EQ(dark(0, 148), 0);
    h.click(60, 160);
    EXPECT_TRUE(h.waitUntil([&] { return dark(40, 148) > 100; }, 5000)) << "the rows above the box";
    EXPECT_EQ(dark(172, c.hostHeight), 0) << "rows below the box, past what the host shows";
}

INSTANTIATE_TEST_SUITE_P(Views, ListOnShortPage,
                         ::testing::Values(ShortPageCase{"ViewTallerThanThePage", 200, 400, 400},
                                           ShortPageCase{"SurfaceShorterThanThePage", 300, 0, 200}),
                         [](const ::testing::TestParamInfo<ShortPageCase> &i) { return std::string(i.param.name); });

} // namespace
