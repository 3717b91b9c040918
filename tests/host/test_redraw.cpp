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

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// A 200 x pageHeight page on white, blue interiors and outlines, with one painter of cls at
// (20, 20) of w x h; the caller adds its lists and ends it.
qpt::PageBuilder pageWith(const char *cls, int w, int h, int pageHeight = 150) {
    qpt::PageBuilder b;
    b.header().dimension(200, pageHeight).background(255, 255, 255);
    b.interiorColour(0, 0, 255).outlineColour(0, 0, 255);
    qpt::PageBuilder::Painter p;
    p.x = 20, p.y = 20, p.w = w, p.h = h;
    p.className = cls;
    b.painter(p);
    return b;
}

// Main.teq: a blue 100 x 50 rectangle at (20, 20), green while Level is above 50, red while the
// container Shade is above 50, hidden while Hide is above 0.
std::vector<uint8_t> mainPage() {
    qpt::PageBuilder b = pageWith("XRectangleP", 100, 50, 100);
    b.listsHeader(5).count(0);
    b.count(3);
    b.varint(1).varint(39).colourOperand(0, 255, 0).leaf(4, 1, "Level", 3, "50");
    b.varint(1).varint(39).colourOperand(255, 0, 0).leaf(4, 5, "Shade", 3, "50");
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

// What the host holds is its own: on a page whose values never change, a host that sizes its
// window anew (larger, or the same size made again), paints into another surface or scrolls is
// offered the standing frame at once and gets it whole; a host that changes nothing is offered
// nothing.
TEST_P(Redraw, AHostThatMakesItsWindowAnewOrScrollsGetsTheStandingFrame) {
    for (int settle = 0; settle < 20 && paintCodesWithin(300) > 0; ++settle) {
    }
    // The page's pixels in a surface of w x h, as the host sees them after its polls (the page's
    // period is 100 ms: a second is ten of them).
    auto paintsThePage = [&](int w, int h, bool onSize, int offset) {
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0x123456);
        QPL_Surface s{1, w, h, w * 4, pixels.data()};
        if (onSize) QPL_onSize(w, h);
        host_->status().offsetX = offset;
        bool offered = false, painted = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!painted && std::chrono::steady_clock::now() < end) {
            offered = host_->update() == QPL_UPDATE_PAINT || offered;
            if (offered || !onSize) painted = QPL_paint(&s, w, h) == 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(!onSize || offered) << w << "x" << h << ": QPL_onSize offers the frame";
        // The blue rectangle at (20, 20) of 100 x 50, moved left by the offset; white around it.
        EXPECT_EQ(pixels[static_cast<size_t>(40) * w + 60 - offset], 0x0000FFu) << w << "x" << h;
        EXPECT_EQ(pixels[static_cast<size_t>(5) * w + 5], 0xFFFFFFu) << w << "x" << h << " whole";
        return painted;
    };
    EXPECT_TRUE(paintsThePage(300, 150, true, 0)) << "a larger window";
    EXPECT_TRUE(paintsThePage(300, 150, true, 0)) << "the same size made anew";
    EXPECT_TRUE(paintsThePage(240, 120, false, 0)) << "another surface, without QPL_onSize";
    // A scroll: the offset the poll carries differs from the last paint's.
    std::vector<uint32_t> pixels(200 * 100, 0x123456);
    QPL_Surface s{1, 200, 100, 200 * 4, pixels.data()};
    ASSERT_EQ(QPL_paint(&s, 200, 100), 1) << "the harness's own size, another surface again";
    host_->status().offsetX = 10;
    EXPECT_EQ(host_->update(), QPL_UPDATE_PAINT) << "scrolled";
    ASSERT_EQ(QPL_paint(&s, 200, 100), 1);
    EXPECT_EQ(pixels[40 * 200 + 50], 0x0000FFu) << "the view 10 pixels to the left";
    EXPECT_EQ(pixels[40 * 200 + 119], 0xFFFFFFu);
    // Nothing changed since: nothing is offered, nothing painted (an unchanged screen stays cheap).
    EXPECT_EQ(paintCodesWithin(400), 0);
    EXPECT_EQ(QPL_paint(&s, 200, 100), 0);
    host_->status().offsetX = 0;
}

TEST_P(Redraw, AnObjectHiddenByItsConditionIsErased) {
    qpt::setHostValue("Hide", "1");
    EXPECT_EQ(host_->waitForPixel(60, 40, 0xFFFFFF), 0xFFFFFFu) << "the hidden rectangle's place";
    EXPECT_EQ(host_->pixel(20, 20), 0xFFFFFFu);
    qpt::setHostValue("Hide", "0");
    EXPECT_EQ(host_->waitForPixel(60, 40, 0x0000FF), 0x0000FFu) << "shown again";
}

INSTANTIATE_TEST_SUITE_P(FullRedraw, Redraw, ::testing::Values("1", "0"));

// A value the host writes into a container is drawn on an otherwise unchanged page.
TEST_P(Redraw, AContainerTheHostWritesIsDrawn) {
    for (int settle = 0; settle < 20 && paintCodesWithin(300) > 0; ++settle) {
    }
    EXPECT_EQ(QPL_write("Shade", "80", 5), 1);
    EXPECT_EQ(host_->waitForPixel(60, 40, 0xFF0000), 0xFF0000u) << "red once the container is above 50";
}

// Rectangles on engine variables that change with time alone, with no value of the host
// changing: blue, green while the variable is above the threshold. The blink variable flips on
// every cycle; the running time passes 2 after some cycles in which nothing changed.
struct TimeCase {
    const char *name;
    const char *variable;
    const char *threshold;
};

std::vector<uint8_t> timePage(const TimeCase &c) {
    qpt::PageBuilder b = pageWith("XRectangleP", 100, 50, 100);
    b.listsHeader(5).count(0);
    b.count(1);
    b.varint(1).varint(39).colourOperand(0, 255, 0).leaf(4, 5, c.variable, 3, c.threshold);
    b.count(0);
    b.endMarker();
    return b.bytes();
}

class TimeDriven : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeDriven, ARectangleOnAnEngineVariableFollowsIt) {
    qpt::clearHostValues();
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 200, o.height = 100;
    qpt::Host host(o);
    ASSERT_EQ(host.init(), 1);
    ASSERT_TRUE(host.writeProject(timePage(GetParam())));
    ASSERT_EQ(qpt::installHostValues(), 0);
    host.start();
    EXPECT_EQ(host.waitForPixel(60, 40, 0x00FF00), 0x00FF00u) << "green once the variable passed";
    if (std::string(GetParam().variable) == "BLINKCO") {
        int paints = 0;
        bool green = false, blue = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (std::chrono::steady_clock::now() < end) {
            if (host.update() == QPL_UPDATE_PAINT) {
                ++paints;
                host.paint();
                green = green || host.pixel(60, 40) == 0x00FF00u;
                blue = blue || host.pixel(60, 40) == 0x0000FFu;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(paints, 3) << "frames while only the blink variable changes";
        EXPECT_TRUE(green && blue) << "the rectangle blinks";
    }
    host.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Variables, TimeDriven,
                         ::testing::Values(TimeCase{"Blink", "BLINKCO", "0"}, TimeCase{"RunningTime", "QP_RunningTime", "2"}),
                         [](const ::testing::TestParamInfo<TimeCase> &i) { return std::string(i.param.name); });

// ---- Classes that draw from their values alone --------------------------------------------------
// One object of such a class on a page that settled (no frames for a while: cycles then leave
// the page unwalked). Its value changes, with nothing else changing, and its pixels follow.

constexpr int kPpo = 1, kText = 3;
constexpr uint32_t kBlue = 0x0000FF, kGreen = 0x00FF00, kWhite = 0xFFFFFF;

void record(qpt::PageBuilder &b, int type, int kind, const std::string &text) {
    b.varint(0).varint(type).operand(kind, text);
}
std::vector<uint8_t> finish(qpt::PageBuilder &b) {
    b.endMarker();
    return b.bytes();
}
// A page with a 100 x 50 painter of cls, its interior green while V is above 50; rest adds
// what follows the painter's lists (a polygon's points).
std::vector<uint8_t> greenWhileVAbove50Page(const char *cls, const std::function<void(qpt::PageBuilder &)> &rest = {}) {
    qpt::PageBuilder b = pageWith(cls, 100, 50);
    b.listsHeader(5).count(0).count(1);
    b.varint(1).varint(39).colourOperand(0, 255, 0).leaf(4, 1, "V", 3, "50");
    b.count(0);
    if (rest) rest(b);
    return finish(b);
}

std::vector<uint8_t> buttonPage() {
    return greenWhileVAbove50Page("IButtonP");
}
std::vector<uint8_t> barPage() {
    qpt::PageBuilder b = pageWith("IBarGraphP", 40, 100);
    b.listsHeader(5).count(0).count(5);
    record(b, 41, kText, "");
    b.varint(0).varint(39).colourOperand(255, 255, 255);
    b.varint(0).varint(58).colourOperand(0, 0, 255);
    record(b, 84, kText, "0");
    record(b, 5, kPpo, "V");
    b.count(0);
    return finish(b);
}
std::vector<uint8_t> gaugePage() {
    qpt::PageBuilder b = pageWith("CircularGaugeP", 100, 100);
    b.listsHeader(5).count(0).count(5);
    record(b, 33, kText, "");
    record(b, 41, kText, "");
    b.varint(0).varint(58).colourOperand(0, 0, 255);
    record(b, 84, kText, "0");
    record(b, 5, kPpo, "V");
    b.count(0);
    return finish(b);
}
std::vector<uint8_t> polygonPage() {
    return greenWhileVAbove50Page("XPolygoneP", [](qpt::PageBuilder &b) {
        b.varint(4).point(20, 20).point(120, 20).point(120, 70).point(20, 70);
    });
}
std::vector<uint8_t> rampPage() {
    return greenWhileVAbove50Page("XDegradeVP");
}
// The list shows the item V names: "-" below 1, a wide text at 1.
std::vector<uint8_t> listPage() {
    qpt::PageBuilder b = pageWith("DropDownListP", 160, 24);
    b.listsHeader(5).count(1);
    b.varint(0).varint(0).varint(8).operand(kText, "").operand(kText, "").count(2);
    b.operand(kText, "-").operand(kText, "MMMMMMMMMM");
    b.count(3);
    record(b, 5, kPpo, "V");
    record(b, 41, kText, "");
    b.varint(0).varint(39).colourOperand(255, 255, 255);
    b.count(0);
    return finish(b);
}

int darkIn(const qpt::Host &h, int x, int y, int w, int hgt) {
    int n = 0;
    for (int j = y; j < y + hgt; ++j)
        for (int i = x; i < x + w; ++i) n += ((h.pixel(i, j) >> 8) & 0xFF) < 128;
    return n;
}

struct FlagCase {
    const char *name;
    std::vector<uint8_t> (*page)();
    const char *before, *after;
    bool (*showsBefore)(const qpt::Host &);
    bool (*showsAfter)(const qpt::Host &);
};

const FlagCase kFlagCases[] = {
    {"Button", buttonPage, "20", "80", [](const qpt::Host &h) { return h.pixel(25, 25) == kBlue; },
     [](const qpt::Host &h) { return h.pixel(25, 25) == kGreen; }},
    {"BarGraph", barPage, "20", "80", [](const qpt::Host &h) { return h.pixel(40, 50) == kWhite && h.pixel(40, 115) == kBlue; },
     [](const qpt::Host &h) { return h.pixel(40, 50) == kBlue; }},
    {"Gauge", gaugePage, "20", "80", [](const qpt::Host &h) { return h.pixel(60, 90) == kWhite; },
     [](const qpt::Host &h) { return h.pixel(60, 90) == kBlue; }},
    {"Polygon", polygonPage, "20", "80", [](const qpt::Host &h) { return h.pixel(60, 40) == kBlue; },
     [](const qpt::Host &h) { return h.pixel(60, 40) == kGreen; }},
    {"Ramp", rampPage, "20", "80", [](const qpt::Host &h) { return h.pixel(60, 22) == kBlue; },
     [](const qpt::Host &h) { return (h.pixel(60, 22) >> 8 & 0xFF) > 200; }},
    {"DropDownList", listPage, "0", "1", [](const qpt::Host &h) { return darkIn(h, 22, 22, 120, 20) < 20; },
     [](const qpt::Host &h) { return darkIn(h, 22, 22, 120, 20) > 40; }},
};

// A settled page (the first look shown, then no frames for a while).
std::unique_ptr<qpt::Host> settledPage(const std::vector<uint8_t> &page, const std::function<bool(const qpt::Host &)> &shown,
                                       const char *fullRedraw = "1") {
    qpt::HostOptions o;
    o.settings["full_redraw"] = fullRedraw;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 200, o.height = 150;
    auto host = std::make_unique<qpt::Host>(o);
    if (host->init() != 1 || !host->writeProject(page) || qpt::installHostValues() != 0) return nullptr;
    host->start();
    if (!host->waitUntil([&] { return shown(*host); })) ADD_FAILURE() << "the first look";
    for (int i = 0; i < 30; ++i) {
        bool painted = false;
        for (int t = 0; t < 15; ++t) {
            if (host->update() == QPL_UPDATE_PAINT) painted = true, host->paint();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!painted) break;
    }
    return host;
}

void PrintTo(const FlagCase &c, std::ostream *os) { *os << c.name; }

class ValuesOnly : public ::testing::TestWithParam<std::tuple<FlagCase, const char *>> {};

TEST_P(ValuesOnly, TheObjectFollowsItsValueOnASettledPage) {
    const FlagCase &c = std::get<0>(GetParam());
    qpt::clearHostValues();
    qpt::setHostValue("V", c.before);
    std::unique_ptr<qpt::Host> host = settledPage(c.page(), c.showsBefore, std::get<1>(GetParam()));
    ASSERT_TRUE(host);
    qpt::setHostValue("V", c.after);
    EXPECT_TRUE(host->waitUntil([&] { return c.showsAfter(*host); }, 5000)) << "the look for the new value";
    if (HasFailure()) host->writePng(qpt::pictureDir() + "/values_only_" + c.name + ".png");
    host->shutdown();
}

INSTANTIATE_TEST_SUITE_P(Classes, ValuesOnly,
                         ::testing::Combine(::testing::ValuesIn(kFlagCases), ::testing::Values("1", "0")),
                         [](const ::testing::TestParamInfo<std::tuple<FlagCase, const char *>> &i) {
                             return std::string(std::get<0>(i.param).name) + "_FullRedraw" + std::get<1>(i.param);
                         });

// A button whose time pattern has no value shows the clock: it changes with no value changing.
TEST(ValuesOnlyButton, AClockCaptionKeepsTicking) {
    qpt::clearHostValues();
    qpt::PageBuilder b = pageWith("IButtonP", 100, 50);
    b.listsHeader(5).count(0).count(3);
    record(b, 1, kText, "");
    record(b, 67, kText, "%tu%H:%M:%S");
    b.varint(0).varint(39).colourOperand(255, 255, 255);
    b.count(0);
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 200, o.height = 150;
    qpt::Host host(o);
    ASSERT_EQ(host.init(), 1);
    ASSERT_TRUE(host.writeProject(finish(b)));
    ASSERT_EQ(qpt::installHostValues(), 0);
    host.start();
    ASSERT_TRUE(host.waitUntil([&] { return darkIn(host, 20, 20, 100, 50) > 20; })) << "the clock's caption";
    auto caption = [&] {
        std::vector<uint32_t> px;
        for (int y = 20; y < 70; ++y)
            for (int x = 20; x < 120; ++x) px.push_back(host.pixel(x, y));
        return px;
    };
    int changes = 0;
    std::vector<uint32_t> last = caption();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    while (std::chrono::steady_clock::now() < end && changes < 2) {
        host.waitUntil([] { return false; }, 100);
        std::vector<uint32_t> now = caption();
        if (now != last) ++changes, last = std::move(now);
    }
    EXPECT_GE(changes, 2) << "seconds shown while nothing else changes";
    if (HasFailure()) host.writePng(qpt::pictureDir() + "/values_only_clock.png");
    host.shutdown();
}

// A text field whose value the controller does not know (empty) under a time pattern shows the
// clock: it moves on each second with no value changing, drawn whole or in part, alone on its
// page and beside an event object whose action executes nothing.
class ClockField : public ::testing::TestWithParam<std::tuple<const char *, bool>> {};

TEST_P(ClockField, KeepsTicking) {
    const auto [fullRedraw, withEvent] = GetParam();
    qpt::clearHostValues();
    qpt::PageBuilder b = pageWith("TextFieldP", 100, 30);
    b.listsHeader(5).count(0).count(4);
    record(b, 5, kPpo, "Clock");
    record(b, 67, kText, "%t%H:%M:%S");
    record(b, 41, kText, "");
    b.varint(0).varint(39).colourOperand(255, 255, 255);
    b.count(0);
    if (withEvent) { // Out = 1 while Alarm is above 50, which it never is
        qpt::PageBuilder::Painter event;
        event.w = 10, event.h = 10;
        event.className = "EventP";
        b.painter(event);
        b.listsHeader(5).count(1);
        b.varint(1).varint(2).varint(2).operand(kPpo, "Out").operand(kText, "1").count(0);
        b.leaf(4, kPpo, "Alarm", 3, "50");
        b.count(0).count(0);
    }
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 200, o.height = 150;
    o.settings["full_redraw"] = fullRedraw;
    qpt::Host host(o);
    ASSERT_EQ(host.init(), 1);
    ASSERT_TRUE(host.writeProject(finish(b)));
    ASSERT_EQ(qpt::installHostValues(), 0);
    host.start();
    ASSERT_TRUE(host.waitUntil([&] { return darkIn(host, 20, 20, 100, 30) > 20; })) << "the clock's text";
    auto shown = [&] {
        std::vector<uint32_t> px;
        for (int y = 20; y < 50; ++y)
            for (int x = 20; x < 120; ++x) px.push_back(host.pixel(x, y));
        return px;
    };
    // Every frame offered is painted; the text must move on twice within a few seconds.
    int frames = 0, changes = 0;
    std::vector<uint32_t> last = shown();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
    while (std::chrono::steady_clock::now() < end && changes < 2) {
        if (host.update() == QPL_UPDATE_PAINT) frames += host.paint();
        std::vector<uint32_t> now = shown();
        if (now != last) ++changes, last = std::move(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(frames, 2) << "frames of the moving clock";
    EXPECT_GE(changes, 2) << "seconds shown while no value changes";
    if (HasFailure()) host.writePng(qpt::pictureDir() + "/clock_field_" + fullRedraw + (withEvent ? "_event" : "") + ".png");
    host.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Pages, ClockField, ::testing::Combine(::testing::Values("1", "0"), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char *, bool>> &i) {
                             return std::string("FullRedraw") + std::get<0>(i.param) + (std::get<1>(i.param) ? "_WithEvent" : "_Alone");
                         });

// The pressed look of a button on a settled page: shown while held, gone once let go.
TEST(ValuesOnlyButton, ThePressedLookFollowsThePointer) {
    qpt::clearHostValues();
    qpt::PageBuilder b = pageWith("IButtonP", 100, 50);
    b.listsHeader(5).count(1);
    b.varint(0).varint(1).varint(2).operand(kPpo, "Out").operand(kText, "1").count(0); // MOUSE_UP: Out = 1
    b.count(1);
    b.varint(0).varint(98).colourOperand(0, 255, 0);
    b.count(0);
    std::unique_ptr<qpt::Host> host = settledPage(finish(b), [](const qpt::Host &h) { return h.pixel(25, 25) == kBlue; });
    ASSERT_TRUE(host);
    host->mouseDown(70, 45);
    EXPECT_EQ(host->waitForPixel(25, 25, kGreen), kGreen) << "pressed";
    host->mouseUp(70, 45);
    EXPECT_EQ(host->waitForPixel(25, 25, kBlue), kBlue) << "let go";
    EXPECT_TRUE(qpt::waitForHostValue(*host, "Out", "1"));
    host->shutdown();
}

// ---- Event objects on a settled page ------------------------------------------------------------

// The rectangle of pageWith, green while the source (kind, name) is above 50, and an event object
// with one repaint action: a WRITE of text into (kind, target), under "Alarm above 50" if so asked.
std::vector<uint8_t> eventPage(int kind, const char *name, int targetKind, const char *target, const char *text,
                               bool onAlarm) {
    qpt::PageBuilder b = pageWith("XRectangleP", 100, 50);
    b.listsHeader(5).count(0).count(1);
    b.varint(1).varint(39).colourOperand(0, 255, 0).leaf(4, kind, name, 3, "50");
    b.count(0);
    qpt::PageBuilder::Painter event;
    event.w = 10, event.h = 10;
    event.className = "EventP";
    b.painter(event);
    b.listsHeader(5).count(1);
    b.varint(onAlarm ? 1 : 0).varint(2).varint(2).operand(targetKind, target).operand(kText, text).count(0);
    if (onAlarm) b.leaf(4, kPpo, "Alarm", 3, "50");
    b.count(0).count(0);
    return finish(b);
}

// The frames the host is offered in about 600 ms.
int paintsWithin600Ms(qpt::Host &host) {
    int paints = 0;
    for (int t = 0; t < 30; ++t) {
        if (host.update() == QPL_UPDATE_PAINT) ++paints, host.paint();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return paints;
}

// Shade = 80 once Alarm is above 50, the rectangle green while Shade is above 50. Nothing changes
// until Alarm does: no frames; then the action runs in a cycle that found nothing else changed,
// and what it wrote is drawn; once it writes what stands on every cycle, the page is left as it is.
class EventOnSettledPage : public ::testing::TestWithParam<const char *> {};

TEST_P(EventOnSettledPage, ItsRepaintActionsRunAndWhatTheyWriteIsDrawn) {
    qpt::clearHostValues();
    qpt::setHostValue("Alarm", "20");
    std::unique_ptr<qpt::Host> host = settledPage(eventPage(5, "Shade", 5, "Shade", "80", true),
                                                  [](const qpt::Host &h) { return h.pixel(25, 25) == kBlue; }, GetParam());
    ASSERT_TRUE(host);
    EXPECT_EQ(paintsWithin600Ms(*host), 0) << "cycles of the settled page";
    qpt::setHostValue("Alarm", "80");
    EXPECT_EQ(host->waitForPixel(25, 25, kGreen), kGreen) << "the container the action wrote";
    host->waitUntil([] { return false; }, 500);
    EXPECT_EQ(paintsWithin600Ms(*host), 0) << "cycles whose action wrote what stood";
    EXPECT_EQ(host->pixel(25, 25), kGreen);
    if (HasFailure()) host->writePng(qpt::pictureDir() + "/event_on_settled_page.png");
    host->shutdown();
}

INSTANTIATE_TEST_SUITE_P(FullRedraw, EventOnSettledPage, ::testing::Values("1", "0"));

// An action without condition writes Out = 1 on every cycle of an otherwise unchanged page: what
// the host sets Out to is written over again.
TEST(EventOnSettledPageAlone, ARepaintActionWithoutConditionRunsOnEveryCycle) {
    qpt::clearHostValues();
    qpt::setHostValue("V", "20");
    std::unique_ptr<qpt::Host> host = settledPage(eventPage(kPpo, "V", kPpo, "Out", "1", false),
                                                  [](const qpt::Host &h) { return h.pixel(25, 25) == kBlue; });
    ASSERT_TRUE(host);
    for (int round = 0; round < 3; ++round) {
        qpt::setHostValue("Out", "0");
        EXPECT_TRUE(qpt::waitForHostValue(*host, "Out", "1")) << "round " << round;
    }
    host->shutdown();
}

// ---- A press while the whole page is drawn slowly -----------------------------------------------
// The host answers the values "Slow0".."Slow39" after 10 ms each while slowReads is on, so a
// whole redraw of the page's 40 rectangles (green while their value is above 50) takes some
// hundred milliseconds. A press on the button below them, posted while such a redraw runs, is
// taken between two objects: its action's write reaches the host, and every frame that follows
// is whole, the button in its pressed look (red) once it is drawn again.
std::atomic<bool> g_slowReads{false};
std::atomic<int> g_slowCount{0};

int slowRead(const char *name, char *value, int size) {
    if (!name || size <= 0) return 0;
    if (g_slowReads && std::strncmp(name, "Slow", 4) == 0) {
        ++g_slowCount;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string v = qpt::hostValue(name);
    std::snprintf(value, static_cast<size_t>(size), "%s", v.c_str());
    return v.empty() ? 0 : 1;
}
int slowWrite(const char *name, const char *value) {
    qpt::setHostValue(name ? name : "", value ? value : "");
    return 1;
}

constexpr int kSlowCount = 40;
int slowX(int i) { return 5 + (i % 8) * 24; }
int slowY(int i) { return 5 + (i / 8) * 14; }

std::vector<uint8_t> slowPage() {
    qpt::PageBuilder b;
    b.header().dimension(200, 150).background(255, 255, 255);
    b.interiorColour(0, 0, 255).outlineColour(0, 0, 255);
    for (int i = 0; i < kSlowCount; ++i) {
        qpt::PageBuilder::Painter p;
        p.x = slowX(i), p.y = slowY(i), p.w = 20, p.h = 10;
        p.className = "XRectangleP";
        b.painter(p);
        b.listsHeader(5).count(0).count(1);
        b.varint(1).varint(39).colourOperand(0, 255, 0).leaf(4, 1, "Slow" + std::to_string(i), 3, "50");
        b.count(0);
    }
    qpt::PageBuilder::Painter p;
    p.x = 20, p.y = 100, p.w = 100, p.h = 40;
    p.className = "IButtonP";
    b.painter(p);
    b.listsHeader(5).count(1);
    b.varint(0).varint(0).varint(2).operand(kPpo, "Pressed").operand(kText, "1").count(0); // MOUSE_DOWN: Pressed = 1
    b.count(1);
    b.varint(0).varint(98).colourOperand(255, 0, 0);
    b.count(0);
    return finish(b);
}

bool allSlowDrawn(const qpt::Host &h) {
    for (int i = 0; i < kSlowCount; ++i)
        if (h.pixel(slowX(i) + 10, slowY(i) + 5) != kGreen) return false;
    return true;
}

TEST(SlowRedraw, APressDuringAWholeRedrawWritesAndTheNextFramesAreWhole) {
    qpt::clearHostValues();
    for (int i = 0; i < kSlowCount; ++i) qpt::setHostValue("Slow" + std::to_string(i), "80");
    qpt::setHostValue("Pressed", "0");
    g_slowReads = false;
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 200, o.height = 150;
    o.settings["full_redraw"] = "1";
    qpt::Host host(o);
    ASSERT_EQ(host.init(), 1);
    ASSERT_TRUE(host.writeProject(slowPage()));
    QPL_DataservCallbacks cb{100, slowRead, slowWrite};
    ASSERT_EQ(QPL_setDataservCallbacks(&cb), 0);
    host.start();
    ASSERT_TRUE(host.waitUntil([&] { return allSlowDrawn(host) && host.pixel(25, 105) == kBlue; })) << "the page";

    // Input makes the next redraw a whole one; the press goes in once it read a few values.
    g_slowCount = 0;
    g_slowReads = true;
    host.click(190, 145);
    const bool redrawing = host.waitUntil([] { return g_slowCount.load() >= 4; }, 5000);
    host.mouseDown(70, 120);
    EXPECT_TRUE(redrawing) << "a slow whole redraw";
    EXPECT_TRUE(qpt::waitForHostValue(host, "Pressed", "1")) << "the press's write";
    int frames = 0, broken = 0;
    bool pressedShown = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    while (!pressedShown && std::chrono::steady_clock::now() < end) {
        if (host.update() == QPL_UPDATE_PAINT) {
            host.paint();
            ++frames;
            if (!allSlowDrawn(host)) ++broken;
            pressedShown = host.pixel(25, 105) == 0xFF0000u;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(pressedShown) << "the pressed look";
    EXPECT_EQ(broken, 0) << "of " << frames << " frames, some with objects missing";
    if (HasFailure()) host.writePng(qpt::pictureDir() + "/slow_redraw.png");
    g_slowReads = false;
    host.mouseUp(70, 120);
    EXPECT_EQ(host.waitForPixel(25, 105, kBlue), kBlue) << "let go";
    host.shutdown();
}

} // namespace
