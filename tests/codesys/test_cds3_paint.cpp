// CODESYS V3 paint-command interpreter: batches run into a small view and read back by pixel:
// the background model and clipping, gradients and fills, turned rectangles, shapes cut to the
// page, hostile records, text runs, measuring and the resolution of image names.
#include "codesys/cds3_internal.h"
#include "comm/html_list.h"
#include "foundation/bytebuf.h"
#include "foundation/heaps.h"
#include "graphics/fonts.h"
#include "log_capture.h"
#include "test_env.h"
#include "tests/graphics/view_fixture.h"
#include "tests/support/cds3_batch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qpt::Cds3Batch;
using qpt::px;

// Server colours (0xAARRGGBB) and the engine's (0x00BBGGRR) of the same.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kBlack = 0xFF000000;
constexpr uint32_t kRedPx = 0x0000FF, kBluePx = 0xFF0000, kGreenPx = 0x00FF00, kWhitePx = 0xFFFFFF;

class Cds3Paint : public ::testing::Test {
  protected:
    // Some tests call this again inside a loop for a fresh page and session without TearDown in
    // between. The old surfaces are therefore released here too, before the session is overwritten
    // and new ones are set up.
    void SetUp() override {
        MU_initHeap2();
        MU_initHeap3();
        qpt::makeView(100, 80, kWhitePx);
        CDS3_releaseSurface();
        CDS3_session() = CDS3_Session{};
        CDS3_initSurfaces();
    }
    void TearDown() override { CDS3_releaseSurface(); }
    // BB_init takes a writable pointer, hence the cast; the buffer refers to the bytes of the
    // batch, which stays alive during the call. The flag must match the byte order the batch was
    // built with, or sizes and commands are read wrongly.
    static void run(const Cds3Batch &b, bool big = false) {
        BB_Buffer r;
        BB_init(&r, const_cast<char *>(b.bytes().data()), b.bytes().size(), big);
        CDS3_executePaintCommands(&r, uint32_t(b.bytes().size()));
    }
    // Corners are inclusive, so 0,0 to 99,79 covers the 100 x 80 view. Invalidating also brings
    // the background back, which wipes what an earlier batch of the same test has drawn.
    static Cds3Batch whole() { // the whole page repainted, no outlines
        Cds3Batch b;
        b.invalidate(0, 0, 99, 79).line(5, kBlack, 1);
        return b;
    }
};

TEST_F(Cds3Paint, TheBackgroundShowsWhereTheServerInvalidatesAndDrawingStaysInside) {
    Cds3Batch background;
    // Location 1 sends the drawing to the background and location 0 switches back to the page. The
    // background outlasts the batch: the next one shows it without drawing anything itself.
    background.location(1).fill(kRed).line(5, kBlack, 1).rect(0, 0, 0, 99, 79).location(0);
    run(background);
    EXPECT_EQ(px(5, 5), kWhitePx) << "the background is shown only where it is invalidated";
    Cds3Batch restore;
    restore.invalidate(0, 0, 9, 9);
    run(restore);
    EXPECT_EQ(px(5, 5), kRedPx);
    // The far corner belongs to the region, so 9,9 is red while 10,10 stays white.
    EXPECT_EQ(px(9, 9), kRedPx);
    EXPECT_EQ(px(10, 10), kWhitePx);
    Cds3Batch draw;
    draw.invalidate(0, 0, 9, 9).fill(kBlue).line(5, kBlack, 1).rect(0, 0, 0, 50, 50);
    run(draw);
    EXPECT_EQ(px(5, 5), kBluePx);
    EXPECT_EQ(px(9, 0), kBluePx);
    EXPECT_EQ(px(10, 5), kWhitePx) << "drawing is limited to the invalidated square";
    EXPECT_EQ(px(12, 12), kWhitePx);
}

TEST_F(Cds3Paint, OverlappingInvalidatedRegionsDrawEachPixelOnce) {
    // Without this switch the test would not exercise blending. A half transparent red laid twice
    // over white gives a stronger red than one layer, so equal pixels prove a single pass.
    CDS3_session().colourAlpha = 1;
    const uint32_t halfRed = 0x80FF0000;
    // Two regions that overlap, a third that holds a smaller one listed before it, and a clip
    // rectangle across them all: a translucent fill must blend once wherever it lands.
    Cds3Batch b;
    b.invalidate(0, 0, 49, 49).invalidate(30, 30, 79, 69).invalidate(85, 5, 90, 10).invalidate(80, 0, 99, 20);
    b.invalidate(82, 2, 95, 15).line(5, kBlack, 1).fill(halfRed).rect(0, 0, 0, 99, 79);
    run(b);
    // The point 10,10 lies in the first region alone and serves as the reference for one layer.
    const uint32_t once = px(10, 10);
    EXPECT_NE(once, kWhitePx);
    // The point 40,40 lies in both large regions and 60,60 only in the second. At the right, 88,8
    // is covered by three nested regions, 90,12 by two and 98,19 by one.
    for (auto [x, y] : {std::pair{40, 40}, {60, 60}, {88, 8}, {90, 12}, {98, 19}})
        EXPECT_EQ(px(x, y), once) << "at " << x << "," << y;
    Cds3Batch clipped;
    clipped.invalidate(0, 0, 49, 49).invalidate(30, 30, 79, 69).line(5, kBlack, 1).clip(20, 20, 60, 60);
    clipped.fill(halfRed).rect(0, 0, 0, 99, 79);
    run(clipped);
    // Inside the clip square 20 to 60, the point 40,40 belongs to both regions, 25,25 only to the
    // first and 55,55 only to the second. Their colours must agree within this batch; they aren't
    // compared with the batch before.
    EXPECT_EQ(px(40, 40), px(25, 25)) << "the clip rectangle's parts of the regions overlap nowhere";
    EXPECT_EQ(px(40, 40), px(55, 55));
}

TEST_F(Cds3Paint, AGradientFillsTheNextShapeOnlyAndADisabledFillNothing) {
    Cds3Batch b = whole();
    b.fill(kGreen).gradient(kRed, kBlue, 0).rect(0, 10, 10, 30, 30).rect(0, 40, 10, 60, 30);
    run(b);
    // The exact blend isn't fixed here; it is enough that the centre is neither the plain fill
    // colour nor the untouched page.
    EXPECT_NE(px(20, 20), kGreenPx);
    EXPECT_NE(px(20, 20), kWhitePx);
    EXPECT_EQ(px(50, 20), kGreenPx) << "the gradient was used up by the shape before";
    Cds3Batch off = whole();
    // The order is reversed on purpose: the gradient comes first and the disabled fill after it,
    // and still nothing may be painted.
    off.gradient(kRed, kBlue, 0).fill(kGreen, 1).rect(0, 10, 40, 30, 60);
    run(off);
    EXPECT_EQ(px(20, 50), kWhitePx) << "SetFill with flags 1 turns the fill off, gradient or not";
}

TEST_F(Cds3Paint, TurnedCornersMakeAFilledFourPointPolygon) {
    Cds3Batch b = whole();
    b.fill(kBlue).begin(1).u16(0).points(10, 10, 20, 12, 18, 30, 8, 28).end();
    run(b);
    const auto box = qpt::bboxOf(qpt::changed(kWhitePx));
    // The top edge runs from 10,10 to 20,12 and is at about y = 11.8 where x is 19, so 19,11 is
    // just outside. The box checks allow a slightly smaller shape but nothing beyond the outermost
    // corners 8, 20, 10 and 30.
    EXPECT_EQ(px(14, 20), kBluePx);
    EXPECT_EQ(px(19, 11), kWhitePx) << "above the slanted top edge";
    EXPECT_GE(box.l, 8);
    EXPECT_LE(box.r, 20);
    EXPECT_GE(box.t, 10);
    EXPECT_LE(box.b, 30);
}

TEST_F(Cds3Paint, ShapesAreCutToThePage) {
    Cds3Batch b;
    // Line style 0 draws the outline that style 5 suppresses elsewhere. The border has to appear
    // on the last column and row of the page, with the fill starting one pixel further in.
    b.invalidate(0, 0, 99, 79).fill(kBlue).line(0, kRed, 1).rect(0, 0, 0, 999, 999);
    run(b);
    EXPECT_EQ(px(99, 40), kRedPx) << "a 1000 x 1000 box is drawn as large as the 100 x 80 page";
    EXPECT_EQ(px(98, 40), kBluePx);
    EXPECT_EQ(px(40, 79), kRedPx);
    Cds3Batch left;
    // No line is set here, so the red pen of the batch before still applies. Cutting leaves the
    // right edge at x = 30; moving the box inside would put it at 40 and make 35,30 green.
    left.invalidate(0, 0, 99, 79).fill(kGreen).rect(0, -10, 20, 30, 40);
    run(left);
    EXPECT_EQ(px(30, 30), kRedPx) << "the part left of the page is cut off, not moved in";
    EXPECT_EQ(px(35, 30), kWhitePx) << "the invalidated page shows the background again";
}

// A blue rectangle, the record under test, then a green rectangle.
struct Hostile {
    const char *name;
    std::function<void(Cds3Batch &)> record;
    bool goesOn; // the batch goes on after it
};

TEST_F(Cds3Paint, HostileRecordsEndTheBatchOrAreReadWithinThemselves) {
    // The first two records have an unusable size, 0 and 1000 (E8 03 in little-endian order), so
    // the start of the next record can't be found and the batch ends. The others state their true
    // size, and reading resumes behind them whatever their contents claim.
    const Hostile cases[] = {
        {"size 0", [](Cds3Batch &b) { b.raw(std::string("\0\0\0\0\1\0\0\0", 8)); }, false},
        {"size past the batch", [](Cds3Batch &b) { b.raw(std::string("\xE8\x03\0\0\1\0\0\0", 8)); }, false},
        {"record shorter than its arguments", [](Cds3Batch &b) { b.begin(1).end(); }, true},
        {"polygon count past its record",
         [](Cds3Batch &b) { b.begin(2).u16(0).u16(60000).u16(1).u16(1).u16(5).u16(1).u16(3).u16(5).end(); }, true},
        {"text longer than its record", [](Cds3Batch &b) { b.begin(3).box(0, 0, 50, 20).u32(0).u16(5000).end(); }, true},
        {"unknown command", [](Cds3Batch &b) { b.begin(200).u32(1).end().begin(47).end(); }, true},
        {"image name index outside the strings",
         [](Cds3Batch &b) { b.begin(49).u16(1).str8("a").u16(1).u16(2).u16(0).u16(7).u16(5).end(); }, true},
        {"native control argument of an unknown width",
         [](Cds3Batch &b) { b.begin(27).u32(0).u32(0).str8("m").u32(0).u16(2).u32(9).u32(8).u32(1).u32(2).end(); }, true},
        {"bezier of two points", [](Cds3Batch &b) { b.begin(2).u16(2).u16(2).u16(1).u16(1).u16(9).u16(9).end(); }, true},
    };
    for (const Hostile &c : cases) {
        // Each case needs a white page and a new session; otherwise the rectangles of the case
        // before could satisfy the checks.
        SetUp();
        Cds3Batch b = whole();
        b.fill(kBlue).rect(0, 10, 10, 20, 20);
        c.record(b);
        b.fill(kGreen).rect(0, 30, 10, 40, 20);
        run(b);
        // Blue shows that the batch was running before the bad record, and green whether it went
        // on afterwards.
        EXPECT_EQ(px(15, 15), kBluePx) << c.name;
        EXPECT_EQ(px(35, 15), c.goesOn ? kGreenPx : kWhitePx) << c.name;
        EXPECT_EQ(px(0, 0), kWhitePx) << c.name << ": a short record draws nothing";
        EXPECT_TRUE(CDS3_session().registeredNames.empty()) << c.name;
    }
}

TEST_F(Cds3Paint, BothByteOrdersDrawTheSame) {
    for (bool big : {false, true}) {
        SetUp();
        Cds3Batch b(big);
        // The gradient record holds the fill colour back only if its kind is valid. With kind 255
        // the green fill remains in force, and a misread byte order would show up as a wrong
        // colour or shape.
        b.invalidate(0, 0, 99, 79).line(5, kBlack, 1).fill(kGreen).begin(30).u32(0).colour(kRed).colour(kRed);
        b.u32(0).u32(50).u32(50).u32(255).u32(0).u32(0).colour(0).end(); // gradient kind 255: none
        b.rect(2, 20, 20, 60, 60);
        run(b, big);
        // Shape 2 is an ellipse in the box 20 to 60: its centre is 40,40, and 21,21 lies in the
        // corner it doesn't reach.
        EXPECT_EQ(px(40, 40), kGreenPx) << big;
        EXPECT_EQ(px(21, 21), kWhitePx) << big << ": an ellipse leaves the corners";
    }
}

TEST_F(Cds3Paint, ATextWithTheRunFlagStartsAfterTheTextBefore) {
    Cds3Batch b = whole();
    // Both texts get the same box, so without the flag 0x40 the red X would start at x = 10, on
    // top of "abc".
    b.font(kBlack, 0, 12, "Arial").text(10, 10, 95, 30, 0, "abc").font(kRed, 0, 12, "Arial").text(10, 10, 95, 30, 0x40, "X");
    run(b);
    DR_selectFont(FC_getFont("Arial", 0, 12));
    const int width = GW_textWidth("abc", 1000);
    // The start value lies far beyond the page, so if no red pixel is found the upper limit below
    // fails.
    int firstRed = 1000, blacks = 0;
    for (const auto &[x, y] : qpt::changed(kWhitePx)) {
        if (px(x, y) == kRedPx) firstRed = std::min(firstRed, x);
        if (px(x, y) == 0) ++blacks;
    }
    EXPECT_GT(blacks, 0);
    // The X may begin from one pixel before the end of "abc" up to five after it, which leaves
    // room for the exact column of its first fully red pixel.
    EXPECT_GE(firstRed, 10 + width - 1);
    EXPECT_LT(firstRed, 10 + width + 6);
}

TEST_F(Cds3Paint, MeasuringKeepsWidthsAndLineHeightsForTheNextRequest) {
    Cds3Batch b;
    // Command 32 opens the measuring with a count of 2 and command 35 closes it with the same
    // count. Between them, 33 asks for the width of the whole string and 51 for the widths
    // character by character.
    b.font(kBlack, 0, 12, "Arial").begin(32).u32(0).u32(2).end().begin(33).str8("ab").end();
    b.begin(51).str8("ab").end().begin(35).u32(2).end();
    qpt::LogCapture log;
    run(b);
    DR_selectFont(FC_getFont("Arial", 0, 12));
    const int a = GW_charWidth(DR_getFont(), 'a'), ab = a + GW_charWidth(DR_getFont(), 'b');
    const CDS3_Session &s = CDS3_session();
    // Whole strings give width and then line height. Character widths are running sums, so "ab"
    // gives the width of a and then of a and b together; the leading 3 is followed by three
    // values, the last being the line height.
    EXPECT_EQ(s.measuredStrings, (std::vector<uint16_t>{uint16_t(GW_textWidth("ab", 1000)), 15}));
    EXPECT_EQ(s.measuredChars, (std::vector<uint16_t>{3, uint16_t(a), uint16_t(ab), 15}));
    EXPECT_EQ(log.count("EndMeasureStringCommand() error."), 0u);
    Cds3Batch wrong;
    // The opening count 3 and the closing count 1 disagree, which logs the error and resets the
    // count. Because s is a reference, the checks below see the state after this batch.
    wrong.begin(32).u32(0).u32(3).end().begin(35).u32(1).end();
    run(wrong);
    EXPECT_EQ(log.count("EndMeasureStringCommand() error."), 1u);
    EXPECT_EQ(s.measureCount, 0u);
    EXPECT_TRUE(s.measuredStrings.empty()) << "each batch starts its lists anew";
}

TEST_F(Cds3Paint, ImageNamesResolveThroughThePoolAndRegisteredNames) {
    // Rows end with either kind of line break, and a row with too few fields is skipped. The blank
    // second field of the first row means no namespace, so its picture is reached as "app1.logo".
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/app1.imagepoolcollection.csv",
                               "App1; ;Logo;logo.png\r\nQ;NS;Pic;pic.png\nZ;Other;Pic;other.png\nshort;line\n"));
    HL_reset();
    // The file name comes from the APPLICATION parameter, in lower case, so the parameter has to
    // be set before the pool is loaded.
    HL_setInUse(1);
    HL_add("APPLICATION", "App1");
    ASSERT_EQ(CDS3_loadImagePool(0), 1);
    const unsigned used = MU_heapUsed(2);
    ASSERT_EQ(CDS3_loadImagePool(0), 1);
    EXPECT_EQ(MU_heapUsed(2), used) << "a reconnect uses the tables it filled before";
    // Two rows share the id Pic. The full name "ns.q.pic" picks the first of them, while the bare
    // "pic" gives the later one, other.png. An unknown prefix, as in "a.b.logo", falls back to the
    // last part.
    const struct {
        const char *name, *file;
    } cases[] = {
        {"app1.logo", "logo.png"}, {"logo", "logo.png"},        {"ns.q.pic", "pic.png"},
        {"pic", "other.png"},      {"a.b.logo", "logo.png"},    {"nothing", nullptr},
    };
    for (const auto &c : cases) {
        const char *file = CDS3_resolveImageName(c.name);
        EXPECT_STREQ(file ? file : "(none)", c.file ? c.file : "(none)") << c.name;
    }
    // Until names come, a dotted name's last part finds the pool's picture of that id.
    const char *before = CDS3_resolveImageName("alias.q.pic");
    EXPECT_STREQ(before ? before : "(none)", "other.png");
    Cds3Batch names;
    names.begin(49).u16(3).str8("Alias").str8("NS").str8("Extra").u16(2);
    // An entry is a number of string indexes, the indexes themselves and then the id. The third
    // string, "Extra", is used by neither entry and must not be registered.
    names.u16(1).u16(0).u16(5).u16(1).u16(1).u16(5).end(); // "alias" and "ns", both id 5
    run(names);
    ASSERT_EQ(CDS3_session().registeredNames.size(), 2u);
    const char *viaAlias = CDS3_resolveImageName("alias.q.pic");
    EXPECT_STREQ(viaAlias ? viaAlias : "(none)", "pic.png") << "the other name of the same id leads to the pool's name";
    // A picture drawn again and again that is nowhere is said missing once.
    qpt::LogCapture log;
    Cds3Batch draws = whole();
    // Five draws in a batch that runs twice make ten failed lookups but one log line, so the
    // missing name is remembered beyond the end of a batch.
    for (int i = 0; i < 5; i++) draws.image("alias", "none", 0, 0, 9, 9, 0);
    run(draws);
    run(draws);
    EXPECT_EQ(log.count("Image with ID not found: alias.none"), 1u) << log.text();
}

} // namespace
