// Notices, tooltips and the view export.
#include "graphics/notices.h"

#include "foundation/settings.h"
#include "graphics/gdi.h"
#include "graphics/images.h"
#include "graphics/primitives.h"
#include "graphics/view.h"
#include "ink.h"
#include "log_capture.h"
#include "picture_files.h"
#include "port/raster/raster.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace qpt::ink;

// Gives each tooltip test an empty 200 x 100 page and the same configuration.
class Tooltip : public ::testing::Test {
protected:
    void SetUp() override {
        // The configuration is shared by the whole program, and tests below change its duration
        // and its show switch, so it is set afresh before each of them.
        makeView(200, 100);
        *GW_tooltipConfig() = GW_TooltipConfig{0, 1, 60000, false, {}, 0x000000, 0xFFFFFF};
    }
};

} // namespace

TEST_F(Tooltip, NearTheCornerTheBoxGoesLeftOfAndAboveThePoint) {
    // GW_showTooltip only records the text and the point; GW_drawTooltip puts the box on the page.
    // The point is 10 pixels from the right edge and 5 from the bottom, too close for the box to
    // fit on either side.
    GW_showTooltip("Pump 3 overload", 190, 95);
    GW_drawTooltip();
    const Ink k = viewInk();
    ASSERT_GT(k.count, 0);
    // 199 is the last column of a page 200 wide.
    EXPECT_EQ(k.r, 199);     // moved left to end at the page's right edge
    EXPECT_EQ(k.b, 95 - 1);  // placed above the point
    EXPECT_LT(k.l, 190);
    // Away from the edges it hangs 20 pixels below the point.
    makeView(200, 100);
    GW_showTooltip("Tip", 10, 10);
    GW_drawTooltip();
    const Ink k2 = viewInk();
    EXPECT_EQ(k2.l, 10);
    // 10 + 20, with the left edge staying at the point.
    EXPECT_EQ(k2.t, 30);
}

TEST_F(Tooltip, TheBoxHoldsEveryLine) {
    // The height checked below relies on the 15-pixel line of this font.
    DR_selectFont(nullptr);
    // Both forms of line break count: the real newline and the two characters '\' and 'n'. That
    // makes three lines and a height of 3 * 15 + 4 = 49.
    GW_drawTooltipBox("Line one\nLine two\\nthree", 10, 0);
    const Ink k = viewInk();
    EXPECT_EQ(k.b - k.t + 1, 3 * 15 + 4); // lines × line height + 4
    makeView(200, 100);
    // Neither a negative position nor an empty text draws anything, not even an empty box.
    GW_drawTooltipBox("x", -1, 5);
    GW_drawTooltipBox("", 5, 5);
    EXPECT_EQ(viewInk().count, 0);
}

// The box shows the text it was given, not what the caller's buffer holds by the time it is drawn.
TEST_F(Tooltip, KeepsACopyOfItsText) {
    // Draws the current tooltip and returns the whole page, 20000 pixels row by row, so that two
    // drawings can be compared exactly.
    const auto pixels = [] {
        GW_drawTooltip();
        std::vector<uint32_t> out;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) out.push_back(GW_getPixel(x, y));
        return out;
    };
    GW_showTooltip("XXXXXXXXX", 10, 10);
    const std::vector<uint32_t> overwritten = pixels();
    makeView(200, 100);
    GW_showTooltip("first text", 10, 10);
    const std::vector<uint32_t> first = pixels();
    // The two texts must look different, or the comparison at the end could not tell a copy from a
    // kept pointer.
    ASSERT_NE(first, overwritten);

    makeView(200, 100);
    // Without this call the next one would repeat the text that is already held, and a repeat need
    // not take a new copy.
    GW_showTooltip(nullptr, 0, 0);
    char text[] = "first text";
    GW_showTooltip(text, 10, 10);
    // Nine letters and the ending zero fit the 11 bytes of the array. A kept pointer would now
    // draw the first picture of this test.
    std::strcpy(text, "XXXXXXXXX");
    EXPECT_EQ(pixels(), first);
}

TEST_F(Tooltip, TheSameTextKeepsItsTimeAndGoesWhenItRunsOut) {
    // The second call comes at 1000 ms and the drawing at 1700 ms. Counted from the first call,
    // 1500 ms are over; counted from the second, the box would stay until 2500 ms. An empty page
    // therefore shows that the repeat did not restart the time.
    GW_tooltipConfig()->durationMs = 1500;
    GW_showTooltip("Same", 10, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // A different address with equal contents, so the texts must be compared by their characters.
    std::string again = "Same"; // equal contents from another buffer
    GW_showTooltip(again.c_str(), 10, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    GW_drawTooltip();
    EXPECT_EQ(viewInk().count, 0); // 1.7 s since it first showed
    GW_showTooltip("Other", 10, 10);
    GW_drawTooltip();
    EXPECT_GT(viewInk().count, 0); // a new text starts its own time
}

TEST_F(Tooltip, ObjectsDrawTheirOwnWhenSwitchedOn) {
    // With this switch on, GW_drawTooltip leaves the page alone even though a text has been set.
    GW_tooltipConfig()->show = 1;
    GW_showTooltip("Tip", 10, 10);
    GW_drawTooltip();
    EXPECT_EQ(viewInk().count, 0);
}

// ---- Notices ---------------------------------------------------------------------------

TEST(Notices, LoadingNoticeNeedsABoundWindowAndDrawsInItsRectangle) {
    makeView(200, 100);
    // The rectangle starts at (10, 10) and is 100 x 30. Colours have red in the low byte, so
    // 0x00FFFF is yellow and 0x0000FF red.
    QP_Settings.loading_msg = CFG_Notice{1, 1, 10, 10, 100, 30, 0x00FFFF, 0x0000FF, "Wait"};
    GW_setLoadingIndicator(1);
    EXPECT_EQ(viewInk().count, 0); // no window bound: nothing

    // The surface only stands in for a window; what is checked is the ink on the view.
    RS_Surface *host = RS_createSurface(200, 100);
    GW_setHostSurface(host);
    GW_setLoadingIndicator(1);
    const Ink k = viewInk();
    ASSERT_GT(k.count, 0);
    EXPECT_GE(k.l, 10);
    EXPECT_GE(k.t, 10);
    // The bounds are 10 + 100 and 10 + 30, with the edge pixel itself allowed.
    EXPECT_LE(k.r, 110);
    EXPECT_LE(k.b, 40);
    // Red text (the second colour) on white: the first colour is no text background.
    int yellow = 0, red = 0, white = 0;
    // Counts exact colours only, so blended pixels at the edges of letters fall into none of the
    // three.
    for (int y = 10; y <= 40; ++y)
        for (int x = 10; x <= 110; ++x) {
            yellow += GW_getPixel(x, y) == 0x00FFFFu;
            red += GW_getPixel(x, y) == 0x0000FFu;
            white += GW_getPixel(x, y) == 0xFFFFFFu;
        }
    EXPECT_EQ(yellow, 0);
    EXPECT_GT(white, 20);
    EXPECT_GT(red, 0);
    // Unbound before it is freed, so the view does not keep a pointer to a dead surface.
    GW_setHostSurface(nullptr);
    RS_freeSurface(host);
}

TEST(Notices, ThePictureNoticeDrawsItsPictureIntoItsRectangle) {
    makeView(200, 100);
    // The picture is exactly as large as the notice's rectangle, so its pixels arrive unscaled and
    // can be counted.
    ASSERT_TRUE(qpt::writeBmp("wait.bmp", 30, 20, 0x336699));
    // The second value is 2 here and 1 in the text notice; with 2 the last field names a picture
    // file and not a text.
    QP_Settings.loading_msg = CFG_Notice{1, 2, 50, 40, 30, 20, 0, 0, "wait.bmp"};
    RS_Surface *host = RS_createSurface(200, 100);
    GW_setHostSurface(host);
    GW_setLoadingIndicator(1);
    const Ink k = viewInk();
    // Each of the 600 pixels differs from the background, so the rectangle is filled without gaps.
    // Its last row is 40 + 20 - 1 = 59.
    EXPECT_EQ(k.count, 30 * 20);
    EXPECT_EQ(k.l, 50);
    EXPECT_EQ(k.b, 59);
    // GW_getPixel gives red in the low byte, so the file's colour is converted before it is
    // compared.
    EXPECT_EQ(GW_getPixel(60, 50), RS_toColour(0x336699));
    GW_setHostSurface(nullptr);
    RS_freeSurface(host);
    // Keeps the picture of this test from staying in the cache for later ones.
    IMG_clearCache();
}

TEST(Notices, ConnectingNoticeFillsTheViewAndCentresItsText) {
    // The page starts green and the notice fills it with blue. Any green left over would count as
    // ink below, since only blue is taken as background there.
    makeView(300, 100, 0x00FF00);
    RS_Surface *host = RS_createSurface(300, 100);
    GW_setHostSurface(host);
    DR_setBackgroundColor(0xFF0000);
    GW_drawConnecting();
    const Ink k = viewInk(0xFF0000);
    ASSERT_GT(k.count, 0);
    // The middle of the text's extent, not of its box; the few pixels of tolerance allow for the
    // blank space around the letters.
    EXPECT_NEAR((k.l + k.r) / 2.0, 150, 3);
    EXPECT_NEAR((k.t + k.b) / 2.0, 50, 4);
    EXPECT_EQ(GW_getPixel(0, 0), 0xFF0000u);
    GW_setHostSurface(nullptr);
    RS_freeSurface(host);
}

TEST(Notices, MessageScreenShowsTwoCentredLinesAndPublishes) {
    makeView(800, 200, 0x00FF00);
    GW_drawMessageScreen("Failed to load!", "Main.teq");
    // The published frame, as the host copies it (pixels 0x00RRGGBB).
    std::vector<uint32_t> pix(800 * 200, 0);
    // A row is 800 pixels of 4 bytes. The surface points into pix, which must outlive the call
    // that fills it.
    QPL_Surface host{1, 800, 200, 800 * 4, pix.data()};
    ASSERT_EQ(GW_paintView(&host), 1);
    // Measures the ink in rows y0 up to but not including y1, with white as background, and
    // collects the colours when given a set.
    auto inkRows = [&](int y0, int y1, std::set<uint32_t> *colours) {
        Ink k;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 800; ++x) {
                const uint32_t p = pix[static_cast<size_t>(y) * 800 + x];
                if (p == 0xFFFFFF) continue;
                k.l = std::min(k.l, x), k.r = std::max(k.r, x), ++k.count;
                if (colours) colours->insert(p);
            }
        return k;
    };
    std::set<uint32_t> colours;
    // Each line of text has a band of 16 rows.
    const Ink first = inkRows(15, 31, &colours), second = inkRows(45, 61, nullptr);
    ASSERT_GT(first.count, 0);
    ASSERT_GT(second.count, 0);
    // The three bands around and between the lines must stay white, so no text spills over and no
    // green of the old page remains.
    EXPECT_EQ(inkRows(0, 15, nullptr).count + inkRows(31, 45, nullptr).count + inkRows(61, 200, nullptr).count, 0);
    EXPECT_NEAR((first.l + first.r) / 2.0, 400, 3);
    EXPECT_NEAR((second.l + second.r) / 2.0, 400, 3);
    // 204 is 0xCC. As a drawing colour it sits in the low byte, but the host's pixels have red in
    // bits 16 to 23.
    EXPECT_TRUE(colours.count(0xCC0000)); // dark red (colour 204) text
}

// ---- Export ------------------------------------------------------------------------------

namespace {

// Gives each export test a folder and points the export setting at it.
class Export : public ::testing::Test {
protected:
    // Ends in a slash, so a file name can be appended directly.
    std::string dir;
    void SetUp() override {
        dir = qpt::testDir() + "/export/";
        fs::create_directories(dir);
        // The setting is an array of fixed size; snprintf cuts a longer path and still ends it
        // with a zero.
        std::snprintf(QP_Settings.export_path, sizeof QP_Settings.export_path, "%s", dir.c_str());
    }
    // A view with a known picture: red left half, blue right half, one green
    // pixel at the top-left corner.
    void paint(int w, int h) {
        makeView(w, h);
        // The right half takes w - w / 2, so an odd width leaves no gap: 101 splits into 50 and
        // 51. The green pixel is drawn last because the red half would cover it.
        DR_fillRect(0, 0, w / 2, h, 0x0000FF);
        DR_fillRect(w / 2, 0, w - w / 2, h, 0xFF0000);
        DR_fillRect(0, 0, 1, 1, 0x00FF00);
    }
    // Lists names without their folders, going into subfolders too, and includes the folders
    // themselves.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto &e : fs::recursive_directory_iterator(dir)) out.push_back(e.path().filename().string());
        return out;
    }
};

// Reads a picture with an independent decoder (PIL): "w h mode" then the
// RGB of each point asked for.
std::string pilRead(const std::string &path, const std::vector<std::pair<int, int>> &points) {
    // Builds one print call that gives, for example, "40 20 RGB 00ff00". The script uses single
    // quotes only, since the shell receives it inside double quotes.
    std::string script = "from PIL import Image; im=Image.open('" + path + "'); print(im.size[0], im.size[1], im.mode";
    for (auto [x, y] : points) script += ", '%02x%02x%02x' % im.convert('RGB').getpixel((" + std::to_string(x) + "," + std::to_string(y) + "))";
    script += ")";
    // Debian's interpreter, which python3-pil serves, even when another
    // python3 comes first on the PATH.
    const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // Errors go into the same output, so a failed comparison shows what the interpreter said.
    std::string cmd = std::string(python) + " -c \"" + script + "\" 2>&1";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

} // namespace

TEST_F(Export, TheViewReadsBackWithAnIndependentDecoder) {
    paint(40, 20);
    ASSERT_EQ(GW_saveViewBmp("shot.bmp", 0, 0), 1);
    // Drawing colours have red in the low byte, PIL prints red first: the 0x0000FF of the left
    // half reads back as ff0000.
    EXPECT_EQ(pilRead(dir + "shot.bmp", {{0, 0}, {1, 0}, {39, 19}}), "40 20 RGB 00ff00 ff0000 0000ff");
    // Scaled by width only: the height follows the page's proportions.
    ASSERT_EQ(GW_saveViewBmp("half.bmp", 20, 0), 1);
    // 20 * 20 / 40 gives a height of 10. Columns 5 and 15 come from about 10 and 30 in the page,
    // well inside the red and the blue half.
    EXPECT_EQ(pilRead(dir + "half.bmp", {{5, 5}, {15, 5}}), "20 10 RGB ff0000 0000ff");
    ASSERT_EQ(GW_saveViewBmp("tall.bmp", 0, 40), 1);
    // A width of 0 is worked out in the same way: 40 * 40 / 20 = 80.
    EXPECT_EQ(pilRead(dir + "tall.bmp", {{79, 39}}), "80 40 RGB 0000ff");
}

TEST_F(Export, RowsArePaddedToFourBytes) {
    // 101 pixels of 3 bytes are 303, so each row needs one byte of padding and takes 304.
    paint(101, 3);
    ASSERT_EQ(GW_saveViewBmp("odd.bmp", 0, 0), 1);
    const std::string bmp = qpt::readFile(dir + "odd.bmp");
    ASSERT_EQ(bmp.size(), 54u + 3 * 304);
    // Reads a little-endian number. Each char becomes unsigned first, as a negative one would
    // spread its sign over the upper bytes.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bmp[at]) | static_cast<uint8_t>(bmp[at + 1]) << 8 |
                                     static_cast<uint8_t>(bmp[at + 2]) << 16 | static_cast<uint8_t>(bmp[at + 3]) << 24);
    };
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), 54u + 3 * 304);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(18), 101u);
    EXPECT_EQ(u32(22), 3u); // positive: bottom row first
    EXPECT_EQ(static_cast<uint8_t>(bmp[28]), 24);
    EXPECT_EQ(u32(34), 3u * 304);
    // Pixels per metre, which is 72 to the inch.
    EXPECT_EQ(u32(38), 2835u);
    // The top-left green pixel is the first pixel of the last row (B, G, R).
    EXPECT_EQ(bmp.substr(54 + 2 * 304, 3), std::string("\x00\xff\x00", 3));
}

TEST_F(Export, NamesStayInsideTheExportFolder) {
    paint(10, 10);
    fs::create_directories(dir + "sub");
    EXPECT_EQ(GW_saveViewBmp("sub\\pic.bmp", 0, 0), 1); // '\' is a folder separator
    EXPECT_TRUE(fs::exists(dir + "sub/pic.bmp"));
    // An absolute path is accepted when it lies within the folder, so the decision rests on where
    // a name leads and not on how it is written.
    EXPECT_EQ(GW_saveViewBmp((dir + "abs.bmp").c_str(), 0, 0), 1); // absolute, but inside
    EXPECT_TRUE(fs::exists(dir + "abs.bmp"));
    const std::string outside = qpt::testDir() + "/outside.bmp";
    // The second name starts in an existing subfolder and still climbs out: sub/.. is the export
    // folder, and the next .. leaves it. The last one stays inside but names a folder and no file.
    for (const std::string &name : {std::string("../outside.bmp"), std::string("sub/../../outside.bmp"),
                                    std::string("..\\outside.bmp"), outside, std::string("sub/")}) {
        EXPECT_EQ(GW_saveViewBmp(name.c_str(), 0, 0), 0) << name;
    }
    EXPECT_FALSE(fs::exists(outside));
}

TEST_F(Export, AFailedWriteLeavesNoFileBehind) {
    paint(10, 10);
    // The name is taken by a folder, so the picture cannot be put there, and the folder must
    // survive the attempt.
    fs::create_directories(dir + "taken.bmp"); // a folder where the file should go
    EXPECT_EQ(GW_saveViewBmp("taken.bmp", 0, 0), 0);
    EXPECT_TRUE(fs::is_directory(dir + "taken.bmp"));
    // A missing subfolder is not created on the way.
    EXPECT_EQ(GW_saveViewBmp("missing/x.bmp", 0, 0), 0);
    EXPECT_EQ(files(), std::vector<std::string>{"taken.bmp"}); // no temporary file left
    // The page is square, so the height would be 100000 as well: at 3 bytes a pixel about 30 GB.
    EXPECT_EQ(GW_saveViewBmp("huge.bmp", 100000, 0), 0);
    EXPECT_FALSE(fs::exists(dir + "huge.bmp"));
    // An earlier picture survives a failed export under its name.
    ASSERT_EQ(GW_saveViewBmp("keep.bmp", 0, 0), 1);
    const std::string before = qpt::readFile(dir + "keep.bmp");
    // The refused size must not touch the file that is already there; comparing the bytes also
    // catches a file emptied and left behind.
    EXPECT_EQ(GW_saveViewBmp("keep.bmp", 100000, 0), 0);
    EXPECT_EQ(qpt::readFile(dir + "keep.bmp"), before);
}

TEST_F(Export, NoNameAsksTheUserAndAHostWithoutDialogsCancels) {
    paint(10, 10);
    // An empty name and a null one take the same path, and cancelling gives 0 just as a failed
    // write does.
    EXPECT_EQ(GW_saveViewBmp("", 0, 0), 0);
    EXPECT_EQ(GW_saveViewBmp(nullptr, 0, 0), 0);
    EXPECT_TRUE(files().empty());
}

// ---- Statistics ----------------------------------------------------------------------------

TEST(Statistics, TheSecondByteOfDebugLevelAddsRedrawTimes) {
    struct Case {
        int statLevel;
        bool pageLines, redrawLines;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    // Each level is checked for the lines it adds and for those it must leave out, as the presence
    // of a text is compared with the expected flag.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statLevel);
        // A new capture for each level, so lines from the one before cannot be found again.
        qpt::LogCapture log(2);
        QP_Settings.statLevel = c.statLevel;
        // The page begins before anything is counted, and GW_statPrint comes last, once the read
        // has ended and both painters are counted.
        GW_statBeginPage();
        GW_statBeginTeqRead();
        GW_statEndTeqRead();
        GW_statCountPainter();
        GW_statCountPainter();
        GW_statPrint();
        const std::string t = log.text();
        EXPECT_EQ(t.find("-> loading TEQ") != std::string::npos, c.pageLines) << t;
        EXPECT_EQ(t.find("\t   2 painters\n") != std::string::npos, c.pageLines) << t;
        EXPECT_EQ(t.find("-> teqFileReader()") != std::string::npos, c.pageLines) << t;
        EXPECT_EQ(t.find("-> redraw()") != std::string::npos, c.redrawLines) << t;
        EXPECT_EQ(t.find("-> bitblt()") != std::string::npos, c.redrawLines) << t;
    }
    // The settings are shared with other tests, so the statistics are switched off again.
    QP_Settings.statLevel = 0;
}

TEST(Statistics, TheFifthReadOfOnePageIsReported) {
    qpt::LogCapture log(1);
    QP_Settings.statLevel = 1;
    GW_statBeginPage();
    // Six reads of one page, one more than the report needs. GW_statPrint is not called, so the
    // line comes from the reads themselves.
    for (int i = 0; i < 6; ++i) {
        GW_statBeginTeqRead();
        GW_statEndTeqRead();
    }
    const std::string t = log.text();
    EXPECT_NE(t.find("teqFileReader() called at least 5 times on the same page!\n"), std::string::npos) << t;
    QP_Settings.statLevel = 0;
}
