// Trend views through the library: a trend graph on a page records a host value over engine
// cycles and draws its rising curve, answers and takes its view variables, and saves its
// samples to a trend file that an offline view loads back. On a controller, an offline view loads
// the histories, and an online view waits for its page's first values before it records.
#include "host_harness.h"
#include "host_page.h"
#include "host_values.h"
#include "http_servers.h"
#include "page_builder.h"
#include "painter_records.h"
#include "pictures.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000;
constexpr int kText = 3, kContainer = 5, kColour = 11;
// The graph: 602 x 202 at (10, 10), so that its plot is 600 x 200 at (11, 11) without axes.
constexpr int kGx = 10, kGy = 10, kGw = 602, kGh = 202;

void graph(qpt::PageBuilder &b, int x, int y, int w, int h, const std::vector<qpt::Rp> &rps) {
    qpt::painterHeader(b, "IGraphicP", x, y, w, h);
    qpt::writeLists(b, rps);
}

// Main.teq: an online trend graph of view 1 and an offline file view of view 2 below it.
std::vector<uint8_t> trendPage() {
    qpt::PageBuilder b;
    b.header().dimension(640, 480).background(255, 255, 255);
    b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
    const qpt::Rp filled{41, kText, ""}, white{39, kColour, "", 0xFFFFFF}, noFrame{84, kText, "0"};
    graph(b, kGx, kGy, kGw, kGh, {filled, white, noFrame, {5, kContainer, "@MACROActiveTrends.1"}});
    graph(b, kGx, 250, kGw, kGh, {filled, white, noFrame, {5, kContainer, "@MACROOFSTActiveTrends.2"}});
    b.endMarker();
    return b.bytes();
}

// A page on a controller: a 640 x 480 page on white with a graph at (kGx, kGy) whose trends the
// container lists; the caller ends it.
qpt::PageBuilder controllerGraphPage(const char *container) {
    qpt::PageBuilder b;
    b.header().dimension(640, 480).background(255, 255, 255);
    b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
    graph(b, kGx, kGy, kGw, kGh, {{41, kText, ""}, {39, kColour, "", 0xFFFFFF}, {84, kText, "0"}, {5, kContainer, container}});
    return b;
}

// A host on the controller's start page, the size of the page.
qpt::HostOptions hostOn(const qpt::Controller &plc) {
    qpt::HostOptions o;
    o.url = plc.url("Start.html");
    o.width = 640, o.height = 480;
    return o;
}

class Trends : public qpt::HostPageTest {
  protected:
    Trends() : HostPageTest("trends") {}
    void SetUp() override {
        qpt::clearHostValues();
        qpt::setHostValue("Level", "10");
        storage_ = qpt::testDir() + "/storage/";
        std::filesystem::create_directories(storage_);
        qpt::HostOptions o;
        o.width = 640, o.height = 480;
        o.settings = {{"built_in_dialog", "1"}, {"storage_path", storage_}};
        ASSERT_NO_FATAL_FAILURE(startPage(trendPage(), o));
        ASSERT_EQ(host_->waitForPixel(kGx + 5, kGy + 5, kWhite), kWhite);
    }
    // A page would show these containers in its fields; reading one makes it.
    void setContainer(const std::string &name, const std::string &value) {
        char old[2048];
        QPL_read(name.c_str(), old, sizeof old, kContainer);
        EXPECT_EQ(QPL_write(name.c_str(), value.c_str(), kContainer), 1) << name;
    }
    std::string container(const std::string &name) {
        char v[2048] = "";
        QPL_read(name.c_str(), v, sizeof v, kContainer);
        return v;
    }
    void idle(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            host_->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Red pixels of the upper graph by column: the topmost row of each column that has one.
    std::vector<std::pair<int, int>> redColumns() {
        host_->paint();
        std::vector<std::pair<int, int>> cols;
        for (int x = kGx; x < kGx + kGw; ++x)
            for (int y = kGy; y < kGy + kGh; ++y)
                if (host_->pixel(x, y) == kRed) {
                    cols.emplace_back(x, y);
                    break;
                }
        return cols;
    }
    // Records three seconds of a rising value: 10, 50, 90.
    void recordRise() {
        setContainer("@MACROMaxStoreTime.1", "600"); // ten minutes of history
        setContainer("@MACROActiveTrends.1", "Level\t0\t100\t255,0,0");
        for (const char *v : {"10", "50", "90"}) {
            qpt::setHostValue("Level", v);
            idle(1100);
        }
    }
    std::string storage_;
};

TEST_F(Trends, AnOnlineViewSamplesEveryCycleAndDrawsItsRisingCurve) {
    recordRise();
    std::vector<std::pair<int, int>> cols;
    for (int i = 0; i < 100 && (cols.empty() || cols.back().second > kGy + 1 + 200 * 15 / 100); ++i) {
        idle(40);
        cols = redColumns();
    }
    ASSERT_GE(cols.size(), 10u) << "two segments of at least ten pixels each (10 pixels a second)";
    // The window starts where the view attached and is 60 s wide: the curve runs left to right,
    // upwards from 10 % to 90 % of the plot's height.
    EXPECT_GT(cols.front().second, cols.back().second);
    EXPECT_NEAR(cols.back().second, kGy + 1 + 200 * 10 / 100, 2) << "the newest sample, 90, at a tenth from the top";
    EXPECT_LT(cols.front().first, kGx + kGw / 4);
    EXPECT_EQ(container("@MACROOutOfMemory.1"), "0");
}

TEST_F(Trends, ViewVariablesAnswerTheWindowAndScrollMovesIt) {
    setContainer("@MACROActiveTrends.1", "Level\t0\t100\t255,0,0");
    idle(300);
    const long xmin = std::stol(container("@MACROXMin.1")), xmax = std::stol(container("@MACROXMax.1"));
    EXPECT_EQ(xmax - xmin, 60) << "a new online view shows one minute from now on";
    setContainer("@MACROScroll.1", "50");
    idle(200);
    EXPECT_EQ(std::stol(container("@MACROXMin.1")), xmin + 30);
    EXPECT_EQ(container("@MACROScroll.1"), "") << "the view takes the write: the container keeps its text";
    setContainer("@MACROZoom.1", "100");
    idle(200);
    EXPECT_EQ(std::stol(container("@MACROXMax.1")) - std::stol(container("@MACROXMin.1")), 10);
}

TEST_F(Trends, SavedSamplesLoadBackIntoAnOfflineView) {
    recordRise();
    setContainer("@MACROAvailableTrendsAction.1", "SAVELOGSTOFILE");
    idle(300);
    EXPECT_EQ(container("@MACROAvailableTrendsAction.1"), "0");
    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::directory_iterator(storage_))
        if (e.path().extension() == ".csv") files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), "Trd_Main_1.csv");
    std::ifstream in(files[0]);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    EXPECT_EQ(text.rfind("#!Torvane_SavedTrendFile;Version_4;", 0), 0u) << text;
    EXPECT_NE(text.find("\n1;\nLevel\t0\t100\t255,0,0;\n\n#!(s);Date;Time;Level;\n"), std::string::npos) << text;
    EXPECT_NE(text.find(";90;\n"), std::string::npos) << text;

    // The offline view of the same page reads it in its remote-file mode, the file being one of
    // the project's, and fits its window to the samples: the curve rises over the whole plot.
    std::filesystem::copy_file(files[0], host_->folder() + "saved.csv");
    setContainer("@MACROOFSTActiveTrendsLoadRemoteMode.2", "1");
    setContainer("@MACROOFSTActiveTrendsLoadRemoteFile.2", "saved.csv");
    setContainer("@MACROOFSTActiveTrends.2", ""); // the page shows the list the load writes
    QPL_viewJump("Main"); // the object attaches again and reads its mode
    idle(300);
    setContainer("@MACROOFSTActiveTrendsLoadDatas.2", "STARTLOADDATAS");
    std::vector<std::pair<int, int>> cols;
    for (int i = 0; i < 100 && cols.size() < 300; ++i) {
        idle(40);
        host_->paint();
        cols.clear();
        for (int x = kGx; x < kGx + kGw; ++x)
            for (int y = 250; y < 250 + kGh; ++y)
                if (host_->pixel(x, y) == kRed) {
                    cols.emplace_back(x, y);
                    break;
                }
    }
    ASSERT_GE(cols.size(), 500u);
    EXPECT_GT(cols.front().second, cols.back().second);
    EXPECT_EQ(container("@MACROOFSTActiveTrendsLoadDatas.2"), "0");
    EXPECT_NE(container("@MACROOFSTActiveTrends.2").find("Level"), std::string::npos);
}

// Saving a file tells the operator in the engine's message box: a dialog placed at its point,
// here the middle of the 640 x 480 page, drawn over the page as the host paints it. The
// project's own box page (its name in the working folder replaces the built-in one) shows it.
TEST_F(Trends, TheSavedFileMessageOpensItsBoxAtItsPoint) {
    qpt::PageBuilder box;
    box.header().dimension(320, 100).background(0, 0, 255);
    box.interiorColour(255, 255, 0).outlineColour(255, 255, 0);
    qpt::PageBuilder::Painter p;
    p.x = 10, p.y = 10, p.w = 20, p.h = 20;
    p.className = "XRectangleP";
    box.painter(p).listsHeader(5).count(0).count(0).count(0).endMarker();
    ASSERT_TRUE(qpt::writeFile(host_->folder() + "QPBox.teq", std::string(box.bytes().begin(), box.bytes().end())));
    recordRise();
    setContainer("@MACROAvailableTrendsAction.1", "SAVELOGSTOFILE");
    constexpr uint32_t kBlue = 0x0000FF, kYellow = 0xFFFF00;
    const int x = (640 - 320) / 2, y = (480 - 100) / 2;
    EXPECT_EQ(host_->waitForPixel(x + 100, y + 50, kBlue), kBlue) << "the box in the middle of the page";
    for (const auto &[px, py] : std::vector<std::pair<int, int>>{{x, y}, {x + 319, y}, {x, y + 99}, {x + 319, y + 99}})
        EXPECT_EQ(host_->pixel(px, py), kBlue) << px << "," << py;
    EXPECT_EQ(host_->pixel(x + 15, y + 15), kYellow) << "its object moved with it";
    for (const auto &[px, py] : std::vector<std::pair<int, int>>{{x - 1, y + 50}, {x + 320, y + 50}, {x + 100, y - 1}, {x + 100, y + 100}})
        EXPECT_NE(host_->pixel(px, py), kBlue) << "the page around it: " << px << "," << py;
}

// The controller's trend program: an offline view asks for its list and the information of
// two trends, then loads their histories block by block and fits its window to them.
TEST(ControllerTrends, AnOfflineViewLoadsTheControllersHistoriesInBlocks) {
    const std::string root = qpt::testDir() + "/plc/";
    qpt::PageBuilder b = controllerGraphPage("@MACROOFTActiveTrends.3");
    b.endMarker();
    // A generic applet (a Velk start page has no offline controller trends).
    std::string start = qpt::startPage("Main.teq");
    start.replace(start.find("torvaneVelk"), 11, "torvaneCarrowe");
    ASSERT_TRUE(qpt::writeProjectFolder(root, b.bytes(), start));
    qpt::ControllerOptions co;
    co.root = root;
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());

    qpt::Host h(hostOn(plc));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(kGx + 5, kGy + 5, kWhite), kWhite);
    const auto set = [](const char *name, const char *value) {
        char old[2048];
        QPL_read(name, old, sizeof old, kContainer);
        EXPECT_EQ(QPL_write(name, value, kContainer), 1) << name;
    };
    const auto get = [](const char *name) {
        char v[2048] = "";
        QPL_read(name, v, sizeof v, kContainer);
        return std::string(v);
    };
    const auto idle = [&h](int ms) {
        for (int i = 0; i < ms / 20; ++i) {
            h.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    // Trend "1" rises, "2" falls, 100 points each, 30 to a block.
    set("@MACROOFTActiveTrends.3", "1\t0\t99\t255,0,0\n2\t0\t99\t0,0,255\n");
    idle(200);
    set("@MACROOFTActiveTrendsLoadInfos.3", "LOADINFONSTARTDATA");
    for (int i = 0; i < 250 && get("@MACROOFTActiveTrendsLoadDatas.3") != "0"; ++i) idle(40);
    idle(200);
    EXPECT_EQ(get("@MACROOFTActiveTrendsLoadDatas.3"), "0");
    EXPECT_EQ(get("@MACROOFTActiveTrendsTotalSamples.3"), "200") << h.logText();
    EXPECT_EQ(get("@MACROOFTLoadDatasBargraphValue.3"), "97") << h.logText();
    EXPECT_EQ(get("@MACROOFTActiveTrends[1][11].3"), "100");
    const std::string log = plc.log();
    EXPECT_NE(log.find("trend.exe?trendsList=0&action=config"), std::string::npos) << log;
    EXPECT_NE(log.find("trendNr=1&action=loadTrend&loadType=0&startTimestamp=6553f100&endTimestamp=6553f4de"
                       "&lastLoadedTimestamp=6553f222"),
              std::string::npos)
        << "the second block continues after the thirtieth point\n" << log;
    // The window spans the histories: red rises from the bottom left to the top right.
    h.paint();
    int redLeft = -1, redRight = -1, blueLeft = -1;
    for (int y = kGy; y < kGy + kGh; ++y) {
        if (h.pixel(kGx + 3, y) == kRed) redLeft = y;
        if (h.pixel(kGx + kGw - 4, y) == kRed && redRight < 0) redRight = y;
        if (h.pixel(kGx + 3, y) == 0x0000FF && blueLeft < 0) blueLeft = y;
    }
    if (HasFailure() || redLeft < 0 || redRight < 0 || blueLeft < 0) h.writePng(qpt::pictureDir() + "/trends_controller.png");
    EXPECT_GT(redLeft, kGy + kGh - 10);
    EXPECT_LT(redRight, kGy + 10);
    EXPECT_LT(blueLeft, kGy + 10);
    h.shutdown();
}

// A new page's online view opens once the page has its first values: while the controller's
// value reads fail it records nothing, and it records and draws once they are answered.
TEST(ControllerTrends, AnOnlineViewRecordsNothingUntilThePageHasItsFirstValues) {
    const std::string root = qpt::testDir() + "/plc/";
    qpt::PageBuilder b = controllerGraphPage("@MACROActiveTrends.1");
    b.valueViewer(10, 250, 200, 40, "Level"); // the page's own process value, below the graph
    b.endMarker();
    ASSERT_TRUE(qpt::writeProjectFolder(root, b.bytes()));
    qpt::ControllerOptions co;
    co.root = root;
    co.values = "Level=50\n";
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    plc.control("reads&mode=fail");

    qpt::Host h(hostOn(plc));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(kGx + 5, kGy + 5, kWhite), kWhite) << h.logText();
    char old[256];
    QPL_read("@MACROActiveTrends.1", old, sizeof old, kContainer);
    EXPECT_EQ(QPL_write("@MACROActiveTrends.1", "Level\t0\t100\t255,0,0", kContainer), 1);
    const auto get = [](const char *name) {
        char v[256] = "";
        QPL_read(name, v, sizeof v, kContainer);
        return std::string(v);
    };
    const auto redRows = [&h] {
        h.paint();
        std::vector<int> rows;
        for (int y = kGy; y < kGy + kGh; ++y)
            for (int x = kGx; x < kGx + kGw; ++x)
                if (h.pixel(x, y) == kRed) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    };
    const auto idle = [&h](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            h.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    for (int i = 0; i < 250 && plc.log().find("ReadFile") == std::string::npos; ++i) idle(40);
    idle(2500); // cycles of a page without values: more than two sample times
    EXPECT_TRUE(redRows().empty()) << "samples were recorded before the page had its values";
    EXPECT_EQ(get("@MACROXMin.1"), "") << "the view opened before the page had its values";

    plc.control("reads&mode=ok");
    std::vector<int> rows;
    for (int i = 0; i < 250 && rows.empty(); ++i) {
        idle(40);
        rows = redRows();
    }
    ASSERT_FALSE(rows.empty()) << h.logText();
    EXPECT_NEAR(rows.front(), kGy + 1 + 100, 2) << "the value 50 halfway up the plot";
    EXPECT_NE(get("@MACROXMin.1"), "");
    if (HasFailure()) h.writePng(qpt::pictureDir() + "/trends_first_values.png");
    h.shutdown();
}

} // namespace
