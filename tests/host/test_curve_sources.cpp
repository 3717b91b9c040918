// Trend graphs fed by point arrays and by the synchronised curve mode, through libqplib.so: arrays
// read from the simulated controller in one item-list request are drawn (whole, or on command and
// in deltas), and a curve file drawn off screen each time a host counter moves is shown and its
// counter written back.
#include "host_harness.h"
#include "host_values.h"
#include "http_servers.h"
#include "page_builder.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000;
constexpr int kPpo = 1, kText = 3, kCo = 5;

struct Operand {
    int kind;
    std::string text;
};

// A 202 x 102 graph at (x, y) on white without frame: its plot is 200 x 100 at (x + 1, y + 1).
// `extras` given: an array action (never raised by an event) with those operands.
void graph(qpt::PageBuilder &b, int x, int y, const std::string &source, const std::vector<Operand> &extras = {}) {
    qpt::PageBuilder::Painter p;
    p.x = x, p.y = y, p.w = 202, p.h = 102;
    p.className = "IGraphicP";
    b.painter(p);
    b.listsHeader(5).count(extras.empty() ? 0 : 1);
    if (!extras.empty()) {
        b.varint(0).varint(3).varint(21).operand(0, "").operand(kText, "IG_ADD_CArray").count(static_cast<int>(extras.size()));
        for (const Operand &o : extras) b.operand(o.kind, o.text);
    }
    b.count(4);
    b.varint(0).varint(41).operand(kText, "");
    b.varint(0).varint(39).colourOperand(255, 255, 255);
    b.varint(0).varint(84).operand(kText, "0");
    b.varint(0).varint(5).operand(kCo, source);
    b.count(0);
}

std::string read(const std::string &name) {
    char out[256] = "";
    QPL_read(name.c_str(), out, sizeof out, kCo);
    return out;
}
void write(const std::string &name, const std::string &value) {
    read(name); // a page would show it: reading makes it
    EXPECT_EQ(QPL_write(name.c_str(), value.c_str(), kCo), 1) << name;
}

// A red pixel within two pixels of (x, y).
bool redNear(qpt::Host &h, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (h.pixel(x + dx, y + dy) == kRed) return true;
    return false;
}

class PointArrays : public ::testing::Test {
  protected:
    // Graph A (10, 10) loads its five points on every drawing; graph B (10, 130) only on command,
    // from point 3 on for a delta. Both take X as the index and Y from "Y0" to "Y4".
    void SetUp() override {
        root_ = qpt::testDir() + "/curve_root/";
        qpt::PageBuilder b;
        b.header().dimension(240, 250).background(255, 255, 255);
        b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
        const Operand count{kText, "5"}, noX{kText, ""}, y{kPpo, "Y@CO_IGINDEX@"}, noLines{kText, "0"},
            indexX{kText, "1"};
        graph(b, 10, 10, "@IG_LOCALSTREAM_INDCO.A", {count, noX, y, noLines, indexX});
        graph(b, 10, 130, "@IG_LOCALSTREAM_INDCO.B", {count, noX, y, noLines, indexX, {kText, "1"}, {kText, "3"}});
        b.endMarker();
        ASSERT_TRUE(qpt::writeProjectFolder(root_, b.bytes()));
        qpt::ControllerOptions co;
        co.root = root_;
        co.caps = "ILR2=1, V.2.00\\nEND\\n";
        co.values = "Y0=0\nY1=50\nY2=100\nY3=50\nY4=0\n";
        plc_ = std::make_unique<qpt::Controller>(co);
        ASSERT_TRUE(plc_->ok());
        qpt::HostOptions o;
        o.url = plc_->url("Start.html");
        o.width = 240, o.height = 250;
        o.settings = {{"built_in_dialog", "1"}};
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        host_->start();
        ASSERT_EQ(host_->waitForPixel(20, 20, kWhite), kWhite);
    }
    void TearDown() override {
        if (!host_) return;
        if (HasFailure())
            host_->writePng(qpt::pictureDir() + "/curves_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        host_->shutdown();
    }
    std::string root_;
    std::unique_ptr<qpt::Controller> plc_;
    std::unique_ptr<qpt::Host> host_;
};

TEST_F(PointArrays, ArraysReadInOneItemListRequestAreDrawnAndFollowTheController) {
    qpt::Host &h = *host_;
    // "#r;5" also makes the index X run from 5: the plot maps X 5..9 to 11..211 and Y 100..0 to
    // 11..111, a tent peaking at (111, 11).
    write("@IG_LOCALSTREAM_INDCO.A", "#r;5;9;0;100;#S;Colorf;255,0,0;");
    ASSERT_TRUE(h.waitUntil([&] { return redNear(h, 111, 12) && redNear(h, 61, 61); })) << h.logText();
    EXPECT_EQ(h.pixel(111, 90), kWhite);
    const std::string log = plc_->log();
    const size_t request = log.find("<n>Y0</n>");
    ASSERT_NE(request, std::string::npos) << log;
    EXPECT_NE(log.find("<n>Y4</n>", request), std::string::npos) << "every name in the same request";

    // Without a command container the arrays are read again: the peak follows the controller,
    // and the old one is gone.
    plc_->set("Y2", "20");
    ASSERT_TRUE(h.waitUntil([&] { return redNear(h, 111, 91); })) << h.logText();
    EXPECT_FALSE(redNear(h, 111, 12));
}

TEST_F(PointArrays, ACommandContainerLoadsAllPointsOrADelta) {
    qpt::Host &h = *host_;
    write("@IG_LOCALSTREAM_INDCO.B", "#r;0;4;0;100;#S;Colorf;255,0,0;");
    h.waitUntil([] { return false; }, 600);
    EXPECT_FALSE(redNear(h, 111, 132)) << "nothing is read before the command";

    write("IGCrv_LoadDatas_INDCO.B", "STARTLOADDATAS");
    ASSERT_TRUE(h.waitUntil([&] { return redNear(h, 111, 132); })) << h.logText();
    EXPECT_EQ(read("IGCrv_LoadDatas_INDCO.B"), "0") << "the command is taken";

    // A delta reads points 3 and 4 only and adds them to the curve: the line now also reaches
    // (3, 100).
    plc_->set("Y3", "100");
    const size_t before = plc_->log().size();
    write("IGCrv_LoadDatas_INDCO.B", "STARTLOADDELTA");
    ASSERT_TRUE(h.waitUntil([&] { return redNear(h, 161, 132); })) << h.logText();
    // Graph A reads all five points meanwhile; B's request names only the last two.
    const std::string delta = plc_->log().substr(before);
    bool onlyTheDelta = false;
    for (size_t at = delta.find("<n>Y3</n>"); at != std::string::npos; at = delta.find("<n>Y3</n>", at + 1)) {
        const size_t start = delta.rfind("POST ", at), end = delta.find("POST ", at);
        const std::string request = delta.substr(start, end == std::string::npos ? end : end - start);
        onlyTheDelta |= request.find("<n>Y4</n>") != std::string::npos && request.find("<n>Y2</n>") == std::string::npos;
    }
    EXPECT_TRUE(onlyTheDelta) << delta;
    EXPECT_TRUE(redNear(h, 111, 132)) << "the earlier points stay";
}

class SyncedCurve : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::clearHostValues();
        qpt::HostOptions o;
        o.url = qpt::testDir() + "/engine/Start.html";
        o.width = 240, o.height = 130;
        o.settings = {{"built_in_dialog", "1"}};
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        qpt::PageBuilder b;
        b.header().dimension(240, 130).background(255, 255, 255);
        b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
        graph(b, 10, 10, "BO_Curve_INDCO.1");
        b.endMarker();
        ASSERT_TRUE(host_->writeProject(b.bytes()));
        ASSERT_EQ(qpt::installHostValues(), 0);
        host_->start();
        ASSERT_EQ(host_->waitForPixel(20, 20, kWhite), kWhite);
        file_ = qpt::testDir() + "/synced.crv";
    }
    void TearDown() override {
        if (HasFailure())
            host_->writePng(qpt::pictureDir() + "/curves_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        host_->shutdown();
    }
    // The controller's side: a new curve file, then the counter moved.
    void publish(const std::string &curve, const std::string &counter) {
        ASSERT_TRUE(qpt::writeFile(file_, curve));
        qpt::setHostValue("Sync", counter);
    }
    std::unique_ptr<qpt::Host> host_;
    std::string file_;
};

TEST_F(SyncedCurve, EachCounterDrawsTheFileOffScreenAndIsWrittenBack) {
    qpt::Host &h = *host_;
    // A red horizontal line at value y over the whole plot.
    const auto at = [](int y) {
        const std::string v = std::to_string(y);
        return "#r;0;4;0;100;#S;Colorf;255,0,0;#c;2;0," + v + ";4," + v + ";";
    };
    publish(at(50), "1");
    write("BO_SYNCPPONAME_INDCO.1", "Sync");
    write("BO_SYNCRETURNPPONAME_INDCO.1", "SyncBack");
    write("BO_Curve_INDCO.1", file_);
    h.waitUntil([] { return false; }, 500);
    EXPECT_EQ(qpt::hostValue("SyncBack"), "") << "without double buffering the mode does nothing";
    EXPECT_FALSE(redNear(h, 111, 61));

    write("BO_DBLBUFFERF_INDCO.1", "1");
    ASSERT_TRUE(qpt::waitForHostValue(h, "SyncBack", "1"));
    ASSERT_TRUE(h.waitUntil([&] { return h.pixel(111, 61) == kRed; })) << h.logText();

    // The same counter keeps the picture even when the file changed; a new one redraws it.
    ASSERT_TRUE(qpt::writeFile(file_, at(90)));
    h.waitUntil([] { return false; }, 400);
    EXPECT_EQ(h.pixel(111, 61), kRed);
    EXPECT_NE(h.pixel(111, 21), kRed);
    publish(at(90), "2");
    ASSERT_TRUE(qpt::waitForHostValue(h, "SyncBack", "2"));
    ASSERT_TRUE(h.waitUntil([&] { return h.pixel(111, 21) == kRed && h.pixel(111, 61) == kWhite; })) << h.logText();

    // A delta file adds to the picture.
    publish("#DELTA_FILE\n" + at(10), "3");
    ASSERT_TRUE(qpt::waitForHostValue(h, "SyncBack", "3"));
    ASSERT_TRUE(h.waitUntil([&] { return h.pixel(111, 101) == kRed; }));
    EXPECT_EQ(h.pixel(111, 21), kRed);
}

// A curve text that names a text that names itself again and again (about 180 bytes; as a
// controller's value it can come from outside) is drawn within a bounded work: the engine thread
// finishes its drawing, shows what it drew, and the host's close returns at once instead of after
// minutes of drawing.
TEST(CurveText, ATextThatNamesItselfIsDrawnWithinABound) {
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 240, o.height = 130;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    qpt::PageBuilder b;
    b.header().dimension(240, 130).background(255, 255, 255);
    b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
    graph(b, 10, 10, "Curve");
    b.endMarker();
    ASSERT_TRUE(h.writeProject(b.bytes()));
    h.start();
    ASSERT_EQ(h.waitForPixel(20, 20, kWhite), kWhite);
    std::string loop;
    for (int i = 0; i < 14; ++i) loop += "#CONTAINER;Loop;";
    write("Loop", loop);
    write("Curve", "#!crv#r;0;4;0;100;#S;Colorf;255,0,0;#c;2;0,50;4,50;#CONTAINER;Loop;");
    EXPECT_TRUE(h.waitUntil([&] { return h.pixel(111, 61) == kRed; }, 20000)) << "the drawing never finished";
    const auto t0 = std::chrono::steady_clock::now();
    h.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_NE(h.logText().find("Curve text: drawing stopped"), std::string::npos) << h.logText();
}

// Pens and arcs are paid for by the pixels they walk: a text that names itself and asks each time
// for a patterned pen of a million pixels' width (it draws at most a byte's width) and an arc of
// hundreds of pixels finishes within the bound as well (it used to take minutes).
TEST(CurveText, WidePensAndLargeArcsAreDrawnWithinABound) {
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 240, o.height = 130;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    qpt::PageBuilder b;
    b.header().dimension(240, 130).background(255, 255, 255);
    b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
    graph(b, 10, 10, "Curve");
    b.endMarker();
    ASSERT_TRUE(h.writeProject(b.bytes()));
    h.start();
    ASSERT_EQ(h.waitForPixel(20, 20, kWhite), kWhite);
    std::string loop = "#d;l;2,60;#k;2;50;300;0;359;";
    for (int i = 0; i < 6; ++i) loop += "#CONTAINER;Loop;";
    write("Loop", loop);
    write("Curve", "#!crv#r;0;4;0;100;#S;Colorf;255,0,0;#S;LineAttr;1;1000000;#CONTAINER;Loop;");
    EXPECT_TRUE(h.waitUntil([&] { return h.pixel(111, 61) == kRed; }, 20000)) << "the drawing never finished";
    const auto t0 = std::chrono::steady_clock::now();
    h.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_NE(h.logText().find("Curve text: drawing stopped"), std::string::npos) << h.logText();
}

} // namespace
