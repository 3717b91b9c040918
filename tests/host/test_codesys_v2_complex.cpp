// CODESYS V2 complex elements through libqplib.so against the simulated controller
// (tests/peers/controllers/codesys_v2_controller.py): a scroll bar whose slider follows the
// controller's value and whose arrows and drag write it, an array table whose cells show the
// array's elements, scroll by their own bar and select a row, and a trend element that records
// the controller's value as a curve.
#include "codesys_v2.h"
#include "host_harness.h"
#include "http_servers.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr uint32_t kTrack = 0xE6E6E6, kButton = 0xD4D0C8, kWhite = 0xFFFFFF;

std::string project() {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visu-ini-file>\n<download-id>7</download-id>\n"
           "<compression>false</compression>\n<variablelist>\n"
           "<variable name=\"PLC_PRG.Pos\">4,10,2,1</variable>\n"
           "<variable name=\"PLC_PRG.Sel\">4,12,2,1</variable>\n"
           "<variable name=\"PLC_PRG.SelX\">4,14,2,1</variable>\n"
           "<variable name=\"PLC_PRG.Arr[0]\">4,100,2,1</variable>\n"
           "<variable name=\"PLC_PRG.Arr[1]\">4,102,2,1</variable>\n"
           "</variablelist>\n</visu-ini-file>\n";
}

// A bar 400 x 40 (buttons 40 x 40, a slider of 26, 294 pixels of travel), a table of ten rows
// with seven shown, and a trend of "Pos".
std::string mainPage() {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
           "<element type=\"scrollbar\"><rect>20,20,420,60</rect>"
           "<expr-tap-var><expr><var>PLC_PRG.Pos</var></expr></expr-tap-var>"
           "<expr-lower-bound><expr><const>0</const></expr></expr-lower-bound>"
           "<expr-upper-bound><expr><const>100</const></expr></expr-upper-bound></element>\n"
           "<element type=\"array-table\"><rect>20,100,320,260</rect><has-inside-color>true</has-inside-color>"
           "<has-frame-color>true</has-frame-color><fill-color>255,255,255</fill-color><frame-color>0,0,0</frame-color>"
           "<font-height>-13</font-height>"
           "<row-size>20</row-size><row-count>10</row-count><lower-bound>0</lower-bound><slider-size>20</slider-size>"
           "<has-first-column>true</has-first-column><has-first-row>true</has-first-row>"
           "<selection-color>255,0,0</selection-color>"
           "<expr-table-var><expr><var>PLC_PRG.Arr</var></expr></expr-table-var>"
           "<expr-y-selection><expr><var>PLC_PRG.Sel</var></expr></expr-y-selection>"
           "<column-list><column><column-text>Value</column-text><column-size>120</column-size>"
           "<expr-column-var><expr><placeholder>PLC_PRG.Arr[INDEX]</placeholder></expr></expr-column-var>"
           "</column></column-list></element>\n"
           "<element type=\"trend\"><rect>340,100,630,470</rect><has-inside-color>true</has-inside-color>"
           "<fill-color>255,255,255</fill-color>"
           "<horizontal-axis><scale-length>20000</scale-length><accuracy>1000</accuracy>"
           "<line-divisions>4</line-divisions><label-divisions>2</label-divisions></horizontal-axis>"
           "<vertical-axis><scale-start>0</scale-start><scale-end>100</scale-end><line-divisions>4</line-divisions>"
           "<label-divisions>2</label-divisions></vertical-axis>"
           "<trend-variable><variable-info><expr><var>PLC_PRG.Pos</var></expr></variable-info></trend-variable>"
           "</element>\n</visualisation>\n";
}

std::string initialValues() {
    std::string v = "4,10,2,1=0\n4,12,2,1=0\n";
    for (int i = 0; i < 10; i++) v += "4," + std::to_string(100 + 2 * i) + ",2,1=" + std::to_string(1000 + i) + "\n";
    return v;
}

// The controller's folder with the start page, the project file and the page "main.xml".
void writeProject(const std::string &root, const std::string &page) {
    qpt::writeCodesysV2Project(root, {{"visu_ini.xml", project()}, {"main.xml", page}});
}

// Pixels that are neither of the two colours given, inside a box.
int other(const qpt::Host &h, int x0, int y0, int x1, int y1, uint32_t a, uint32_t b) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += h.pixel(x, y) != a && h.pixel(x, y) != b;
    return n;
}

TEST(CodesysV2Complex, ScrollBarArrayTableAndTrendWorkAgainstTheController) {
    const std::string root = qpt::testDir() + "/v2complex";
    writeProject(root, mainPage());
    qpt::ProtocolPeer peer("codesys_v2_controller.py", root, initialValues());
    ASSERT_TRUE(peer.ok());
    qpt::HostOptions o = qpt::codesysV2Options(peer);
    o.settings["mfc_http_en"] = "0";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();

    // The slider stands at the start for 0; the controller's 50 moves it to the middle.
    ASSERT_EQ(h.waitForPixel(72, 40, kButton), kButton) << h.logText() << peer.log();
    EXPECT_EQ(h.pixel(220, 40), kTrack);
    peer.set("4,10,2,1", "50");
    ASSERT_EQ(h.waitForPixel(220, 40, kButton), kButton) << "60 + 294 / 2 is under the slider\n" << h.logText();
    EXPECT_EQ(h.waitForPixel(72, 40, kTrack), kTrack);

    // The right arrow steps the value by one, the track behind the slider by a fifth.
    h.click(400, 40);
    EXPECT_TRUE(h.waitUntil([&] { return peer.get("4,10,2,1") == "51"; })) << peer.get("writes") << h.logText();
    h.click(300, 40);
    EXPECT_TRUE(h.waitUntil([&] { return peer.get("4,10,2,1") == "71"; })) << peer.get("writes");
    // Dragging the slider writes the value of its place: 147 pixels back is 50 less.
    ASSERT_EQ(h.waitForPixel(280, 40, kButton), kButton) << "(71 * 294 / 100) + 60 is under the slider";
    // The drag follows the press once the engine has taken it: the move is given until it counts.
    h.mouseDown(280, 40);
    EXPECT_TRUE(h.waitUntil([&] {
        QPL_mouseDrag(133, 40);
        return peer.get("4,10,2,1") == "21";
    })) << peer.get("writes");
    h.mouseUp(133, 40);

    // The table asks for its seven rows shown (elements 0 to 6); its own bar scrolls to the last.
    EXPECT_TRUE(h.waitUntil([&] { return peer.log().find("|4|112|2|1|") != std::string::npos; })) << peer.log();
    EXPECT_EQ(peer.log().find("|4|114|2|1|"), std::string::npos) << "element 7 is not shown yet";
    const std::vector<uint32_t> before = h.pixels();
    for (int i = 0; i < 3; i++) h.click(310, 250); // the bar's lower arrow
    EXPECT_TRUE(h.waitUntil([&] { return peer.log().find("|4|118|2|1|") != std::string::npos; }))
        << "element 9 is asked for once the table scrolled\n" << h.logText();
    EXPECT_TRUE(h.waitUntil([&] { return other(h, 62, 121, 180, 260, kWhite, 0xFF0000) > 0 && h.pixels() != before; }));
    // A click on the second row shown selects element 4 (first shown 3, plus 1) in the controller.
    h.click(120, 150);
    EXPECT_TRUE(h.waitUntil([&] { return peer.get("4,12,2,1") == "4"; })) << peer.get("writes") << h.logText();
    EXPECT_EQ(h.waitForPixel(175, 150, 0xFF0000), 0xFF0000u) << "the selected row in the selection colour";

    // The trend records "Pos": its curve appears in the graph once the value moved.
    for (const char *v : {"20", "80", "30", "90"}) {
        peer.set("4,10,2,1", v);
        usleep(700 * 1000);
    }
    int ink = 0;
    EXPECT_TRUE(h.waitUntil([&] {
        ink = other(h, 390, 125, 580, 330, kWhite, 0x000000);
        return ink > 30;
    })) << ink << h.logText();
    char list[256] = "";
    EXPECT_EQ(QPL_read("@MACROActiveTrends.1", list, sizeof list, 5), 1);
    EXPECT_NE(std::string(list).find("plc_prg.pos"), std::string::npos) << list;

    EXPECT_EQ(h.pixel(500, 40), kWhite) << "the track behind the slider ends at the last arrow";
    EXPECT_EQ(h.pixel(310, 300), kWhite) << "the table's bar ends with the table";
    h.writePng(qpt::pictureDir() + "/codesys_v2_complex.png");
    h.shutdown();
}

struct Progress {
    std::vector<std::string> texts;
};
void onProgress(void *user, int32_t, const char *text, int32_t) {
    static_cast<Progress *>(user)->texts.emplace_back(text ? text : "");
}

// Quick clicks on a bar's arrow: every click moves the value once.
TEST(CodesysV2Complex, EveryQuickClickOnAnArrowStepsOnce) {
    const std::string root = qpt::testDir() + "/v2clicks";
    writeProject(root, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
                       "<element type=\"scrollbar\"><rect>20,20,420,60</rect>"
                       "<expr-tap-var><expr><var>PLC_PRG.Pos</var></expr></expr-tap-var>"
                       "<expr-lower-bound><expr><const>0</const></expr></expr-lower-bound>"
                       "<expr-upper-bound><expr><const>100</const></expr></expr-upper-bound></element>\n"
                       "</visualisation>\n");
    qpt::ProtocolPeer peer("codesys_v2_controller.py", root, "4,10,2,1=0\n");
    ASSERT_TRUE(peer.ok());
    qpt::HostOptions o = qpt::codesysV2Options(peer);
    o.settings["mfc_http_en"] = "0";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(72, 40, kButton), kButton) << h.logText() << peer.log();
    // Thirty clicks on the right arrow, 20 ms apart (faster than a hand clicks): each write is
    // answered at once, so the engine keeps up and no click overflows the input queue.
    for (int i = 0; i < 30; i++) {
        h.click(400, 40);
        h.update();
        usleep(20 * 1000);
    }
    EXPECT_TRUE(h.waitUntil([&] { return peer.get("4,10,2,1") == "30"; })) << peer.get("writes") << h.logText();
    usleep(500 * 1000);
    EXPECT_EQ(peer.get("4,10,2,1"), "30") << peer.get("writes");
    h.shutdown();
}

// A group nested in an array table's column shows once per row, a row further down each time,
// at the group's size, over the row's cell; a box beside it hides in the rows whose array element
// is 0, each copy by its own row's element as the controller changes it.
TEST(CodesysV2Complex, GroupInATableColumnShowsOncePerRow) {
    const std::string root = qpt::testDir() + "/v2nested";
    // Four rows of 20 below the header (first row from y 120); the group's red box at (201, 123)
    // 39 x 13 in the first row, the blue box at (101, 123).
    const std::string page =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
        "<element type=\"array-table\"><rect>20,100,320,200</rect><has-inside-color>true</has-inside-color>"
        "<fill-color>255,255,255</fill-color><row-size>20</row-size><row-count>4</row-count><lower-bound>0</lower-bound>"
        "<slider-size>20</slider-size><has-first-row>true</has-first-row>"
        "<expr-table-var><expr><var>PLC_PRG.Arr</var></expr></expr-table-var>"
        "<column-list><column><column-text>Value</column-text><column-size>280</column-size>"
        "<expr-column-var><expr><placeholder>PLC_PRG.Arr[INDEX]</placeholder></expr></expr-column-var>"
        "<element type=\"group\"><rect>200,122,240,136</rect>"
        "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>0,0,40,14</rect>"
        "<has-inside-color>true</has-inside-color><fill-color>255,0,0</fill-color>"
        "</element></element>"
        "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>100,122,140,136</rect>"
        "<has-inside-color>true</has-inside-color><fill-color>0,0,255</fill-color>"
        "<expr-invisible><expr><var>PLC_PRG.Arr[$rowconst$]</var><const>0</const><op>=</op></expr></expr-invisible>"
        "</element>"
        "</column></column-list></element>\n</visualisation>\n";
    writeProject(root, page);
    qpt::ProtocolPeer peer("codesys_v2_controller.py", root, "4,100,2,1=1\n4,102,2,1=0\n4,104,2,1=1\n4,106,2,1=0\n");
    ASSERT_TRUE(peer.ok());
    qpt::Host h(qpt::codesysV2Options(peer));
    ASSERT_EQ(h.init(), 1);
    h.start();
    constexpr uint32_t kRed = 0xFF0000;
    ASSERT_EQ(h.waitForPixel(220, 129, kRed), kRed) << h.logText() << peer.log();
    for (int row = 0; row < 4; row++) {
        EXPECT_EQ(h.pixel(220, 129 + 20 * row), kRed) << row;
        EXPECT_EQ(h.pixel(203, 124 + 20 * row), kRed) << row;
        EXPECT_NE(h.pixel(220, 138 + 20 * row), kRed) << "13 high: " << row;
    }
    EXPECT_NE(h.pixel(245, 129), kRed) << "39 wide";
    EXPECT_NE(h.pixel(220, 209), kRed) << "four rows only";

    // Elements 1, 0, 1, 0: the blue box shows in the first and third rows only.
    constexpr uint32_t kBlue = 0x0000FF;
    auto blueRows = [&] {
        std::string rows;
        for (int row = 0; row < 4; row++) rows += h.pixel(120, 129 + 20 * row) == kBlue ? '1' : '0';
        return rows;
    };
    EXPECT_TRUE(h.waitUntil([&] { return blueRows() == "1010"; })) << blueRows() << h.logText();
    h.writePng(qpt::pictureDir() + "/codesys_v2_nested_group.png");
    // The controller turns the second element on and the third off: those rows follow.
    peer.set("4,102,2,1", "5");
    peer.set("4,104,2,1", "0");
    EXPECT_TRUE(h.waitUntil([&] { return blueRows() == "1100"; })) << blueRows() << h.logText();
    h.shutdown();
}

// A table in an array table's column, and a reference there whose visualisation holds a table,
// are built once per row: each copy a table of its own, whose boxes hide by its own rows' array
// elements and whose own bar scrolls it alone, as the controller's values change.
TEST(CodesysV2Complex, TablesInATableColumnArePerRowTablesOfTheirOwn) {
    const std::string root = qpt::testDir() + "/v2tables";
    // The inner table: 2 of 4 rows of 20 shown, its bar at the right; a box in its column hides
    // where the inner row's element is 0.
    auto inner = [](const char *rect, const char *box, const char *colour) {
        return std::string("<element type=\"array-table\"><rect>") + rect + "</rect><has-inside-color>true</has-inside-color>"
               "<fill-color>255,255,255</fill-color><row-size>20</row-size><row-count>4</row-count>"
               "<lower-bound>0</lower-bound><slider-size>20</slider-size>"
               "<expr-table-var><expr><var>PLC_PRG.Arr</var></expr></expr-table-var>"
               "<column-list><column><column-size>80</column-size>"
               "<expr-column-var><expr><placeholder>PLC_PRG.Arr[INDEX]</placeholder></expr></expr-column-var>"
               "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>" + box + "</rect>"
               "<has-inside-color>true</has-inside-color><fill-color>" + colour + "</fill-color>"
               "<expr-invisible><expr><var>PLC_PRG.Arr[$rowconst$]</var><const>0</const><op>=</op></expr></expr-invisible>"
               "</element></column></column-list></element>";
    };
    // Two outer rows of 60 from y 100: the first column holds a table, the second a reference to one.
    const std::string page =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
        "<element type=\"array-table\"><rect>20,100,320,220</rect><has-inside-color>true</has-inside-color>"
        "<fill-color>255,255,255</fill-color><row-size>60</row-size><row-count>2</row-count><lower-bound>0</lower-bound>"
        "<slider-size>20</slider-size><expr-table-var><expr><var>PLC_PRG.Arr</var></expr></expr-table-var>"
        "<column-list><column><column-size>140</column-size>"
        "<expr-column-var><expr><placeholder>PLC_PRG.Arr[INDEX]</placeholder></expr></expr-column-var>" +
        inner("30,105,150,145", "90,108,100,118", "255,0,0") +
        "</column><column><column-size>140</column-size>"
        "<expr-column-var><expr><placeholder>PLC_PRG.Arr[INDEX]</placeholder></expr></expr-column-var>"
        "<element type=\"reference\"><rect>169,104,289,144</rect><name>sub</name></element>"
        "</column></column-list></element>\n</visualisation>\n";
    writeProject(root, page);
    ASSERT_TRUE(qpt::writeFile(root + "/plc/sub.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n"
                                                      "<size>120,40</size>\n" +
                                                          inner("0,0,120,40", "60,3,70,13", "0,0,255") +
                                                          "\n</visualisation>\n"));
    qpt::ProtocolPeer peer("codesys_v2_controller.py", root, "4,100,2,1=1\n4,102,2,1=0\n4,104,2,1=1\n4,106,2,1=0\n");
    ASSERT_TRUE(peer.ok());
    qpt::Host h(qpt::codesysV2Options(peer));
    ASSERT_EQ(h.init(), 1);
    h.start();
    constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
    // Boxes of a copy's two inner rows: "1" where shown.
    auto boxes = [&](int x, int copy, uint32_t colour) {
        std::string rows;
        for (int row = 0; row < 2; row++) rows += h.pixel(x, 113 + 20 * row + 60 * copy) == colour ? '1' : '0';
        return rows;
    };
    auto all = [&] {
        return boxes(95, 0, kRed) + " " + boxes(95, 1, kRed) + " " + boxes(235, 0, kBlue) + " " + boxes(235, 1, kBlue);
    };
    // Elements 1, 0, 1, 0: every copy shows its first two rows.
    EXPECT_TRUE(h.waitUntil([&] { return all() == "10 10 10 10"; })) << all() << h.logText() << peer.log();
    h.writePng(qpt::pictureDir() + "/codesys_v2_nested_tables.png");
    // The second copy's own bar: its lower arrow shows elements 1 and 2 there, and only there.
    h.click(140, 200);
    EXPECT_TRUE(h.waitUntil([&] { return all() == "10 01 10 10"; })) << all() << h.logText();
    // The controller turns element 0 off: the copies showing it follow.
    peer.set("4,100,2,1", "0");
    EXPECT_TRUE(h.waitUntil([&] { return all() == "00 01 00 00"; })) << all() << h.logText();
    h.shutdown();
}

// A table whose 40 columns of 20 reach far beyond the view's right edge: its own bar scrolls the
// last column, which the controller selects (so it shows in the selection colour), into sight.
TEST(CodesysV2Complex, ColumnBeyondTheViewScrollsIntoSight) {
    const std::string root = qpt::testDir() + "/v2columns";
    // Column k at x 20 + 19 k: the last at 761. Fifteen fit; the bar below the 300 wide table ends
    // in its right arrow, 20 x 20 at (300, 240).
    std::string columns;
    for (int k = 0; k < 40; k++)
        columns += "<column><column-size>20</column-size>"
                   "<expr-column-var><expr><placeholder>PLC_PRG.Arr[INDEX]</placeholder></expr></expr-column-var></column>";
    const std::string page =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
        "<element type=\"array-table\"><rect>20,100,320,260</rect><has-inside-color>true</has-inside-color>"
        "<has-frame-color>true</has-frame-color><fill-color>255,255,255</fill-color><frame-color>0,0,0</frame-color>"
        "<row-size>20</row-size><row-count>4</row-count><lower-bound>0</lower-bound><slider-size>20</slider-size>"
        "<has-force-select-column>true</has-force-select-column><selection-color>255,0,0</selection-color>"
        "<expr-table-var><expr><var>PLC_PRG.Arr</var></expr></expr-table-var>"
        "<expr-x-selection><expr><var>PLC_PRG.SelX</var></expr></expr-x-selection>"
        "<column-list>" + columns + "</column-list></element>\n</visualisation>\n";
    writeProject(root, page);
    qpt::ProtocolPeer peer("codesys_v2_controller.py", root, initialValues() + "4,14,2,1=39\n");
    ASSERT_TRUE(peer.ok());
    qpt::Host h(qpt::codesysV2Options(peer));
    ASSERT_EQ(h.init(), 1);
    h.start();
    constexpr uint32_t kRed = 0xFF0000;
    auto red = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += h.pixel(x, y) == kRed;
        return n;
    };
    // The first columns show the array; no cell of the selected column is in sight yet.
    ASSERT_TRUE(h.waitUntil([&] { return peer.log().find("|4|14|2|1|") != std::string::npos; })) << peer.log();
    ASSERT_EQ(h.waitForPixel(304, 244, kButton), kButton) << "the bar's right arrow\n" << h.logText();
    EXPECT_EQ(red(0, 0, 640, 480), 0);

    // The right arrow steps the first column shown, one a click, to the last it can be (25): the
    // last column then lies 25 columns of 19 left of its place, at 286.
    EXPECT_TRUE(h.waitUntil([&] {
        if (h.pixel(296, 102) == kRed) return true;
        h.click(310, 250);
        return false;
    })) << h.logText();
    h.writePng(qpt::pictureDir() + "/codesys_v2_scrolled_columns.png");
    for (int row = 0; row < 4; row++) EXPECT_EQ(h.pixel(296, 102 + 20 * row), kRed) << "the last column's cell " << row;
    EXPECT_EQ(red(0, 0, 640, 480), red(286, 100, 307, 181)) << "and nothing else";
    // Columns out of sight leave no outline beside the table.
    EXPECT_EQ(other(h, 0, 100, 20, 180, kWhite, kWhite), 0);
    EXPECT_EQ(other(h, 321, 100, 640, 180, kWhite, kWhite), 0);
    h.shutdown();
}

// An import of a CODESYS V2 project walks the pages of the export's input list, which lies three
// folders above the export folder.
TEST(CodesysV2Complex, ImportWalksThePagesOfTheInputList) {
    const std::string root = qpt::testDir() + "/v2import", plc = root + "/plc", exported = root + "/a/b/c/d/";
    const std::string plain = "<?xml version=\"1.0\"?>\n<visualisation><size>640,480</size></visualisation>\n";
    qpt::writeCodesysV2Project(
        root, {{"visu_ini.xml", project()}, {"main.xml", plain}, {"listed.xml", plain}, {"commented.xml", plain}}, "",
        exported);
    qpt::ProtocolPeer peer("codesys_v2_controller.py", root, initialValues());
    ASSERT_TRUE(peer.ok());
    qpt::HostOptions o;
    o.settings["debug_level"] = "1";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    const std::string source = peer.url("plc/webvisu.htm");
    Progress progress;
    QPL_ConvertJob job{};
    job.action = 2;
    job.source = source.c_str();
    job.exportPath = exported.c_str();
    job.userData = &progress;
    job.progress = onProgress;

    auto listed = [&](const char *page) {
        return std::find(progress.texts.begin(), progress.texts.end(), page) != progress.texts.end();
    };
    QPL_convert(&job);
    EXPECT_FALSE(listed("listed.teq"));
    EXPECT_NE(h.logText().find("Input file not found " + root + "/a/_CDSviews_input.cxvl"), std::string::npos)
        << h.logText();

    ASSERT_TRUE(qpt::writeFile(root + "/a/_CDSviews_input.cxvl", "#!-- a list\r\nlisted.xml\r\n# commented.xml\r\n"));
    progress = {};
    QPL_convert(&job);
    EXPECT_TRUE(listed("listed.teq")) << h.logText();
    EXPECT_FALSE(listed("commented.teq"));
    EXPECT_NE(peer.log().find("GET /plc/listed.xml"), std::string::npos) << peer.log();
    EXPECT_NE(h.logText().find("Found input file " + root + "/a/_CDSviews_input.cxvl"), std::string::npos);
    h.shutdown();
}

} // namespace
