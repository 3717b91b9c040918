// Image cache and loading by name: what is cached and for how long, retries of missing
// files, the size limit and trimming, alternatives, size queries, and the system picture
// loader's formats chosen by content.
#include "graphics/images.h"

#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/settings.h"
#include "graphics/view.h"
#include "log_capture.h"
#include "picture_files.h"
#include "pictures.h"
#include "test_env.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <zlib.h>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

class Images : public ::testing::Test {
  protected:
    void SetUp() override {
        IMG_clearCache();
        QP_Settings.svg_enabled = 1;
        QP_Settings.img_mem_max = 0;
        qpt::makeView(40, 30, kWhite);
    }
    void TearDown() override {
        IMG_clearCache();
        IMG_setTransparentOverride(IMG_NO_COLOUR);
    }
    // The view pixel as 0x00BBGGRR.
    static uint32_t at(int x, int y) { return qpt::px(x, y); }
    // Records the cache holds as the engine asks it: 0 when it finds none of that name, 1 when
    // that one is all it holds, 2 when it holds several.
    static int cached(const char *name) {
        if (!IMG_cacheFind(0, 0, name)) return 0;
        return IMG_cacheHoldsSeveral() ? 2 : 1;
    }
};

TEST_F(Images, APictureIsDecodedOnceAndDrawnFromTheCache) {
    ASSERT_TRUE(qpt::writeBmp("pic.bmp", 4, 3, 0xFF0000));
    EXPECT_EQ(IMG_drawFile("pic.bmp", 2, 2, 4, 3, 0, 0, 0, 0.0), 1);
    EXPECT_EQ(at(2, 2), 0x0000FFu); // red as a colour
    EXPECT_EQ(cached("pic.bmp"), 1);
    EXPECT_EQ(IMG_cacheTotal(), 4u * 3u * 4u + 7u + 169u);
    // A new file of that name is not read again: the cache answers (in any case of the name).
    ASSERT_TRUE(qpt::writeBmp("pic.bmp", 4, 3, 0x00FF00));
    EXPECT_EQ(IMG_drawFile("PIC.BMP", 10, 2, 4, 3, 0, 0, 0, 0.0), 1);
    EXPECT_EQ(at(10, 2), 0x0000FFu);
    EXPECT_EQ(cached("pic.bmp"), 1);
    // Removed from the cache, its record waits and is loaded again on its next draw.
    EXPECT_EQ(IMG_cacheRemove("pic.bmp"), 1);
    EXPECT_EQ(IMG_cacheTotal(), 0u);
    EXPECT_EQ(IMG_drawFile("pic.bmp", 20, 2, 4, 3, 0, 0, 0, 0.0), 1);
    EXPECT_EQ(at(20, 2), 0x00FF00u);
    EXPECT_EQ(cached("pic.bmp"), 1);
    EXPECT_EQ(IMG_cacheTotal(), 4u * 3u * 4u + 7u + 169u);
}

TEST_F(Images, NocacheNamesAreLoadedEveryTimeAndNeverKept) {
    ASSERT_TRUE(qpt::writeBmp("NoCache_live.bmp", 2, 2, 0xFF0000));
    EXPECT_EQ(IMG_drawFile("NoCache_live.bmp", 0, 0, 2, 2, 0, 0, 0, 0.0), 1);
    ASSERT_TRUE(qpt::writeBmp("NoCache_live.bmp", 2, 2, 0x0000FF));
    EXPECT_EQ(IMG_drawFile("NoCache_live.bmp", 0, 0, 2, 2, 0, 0, 0, 0.0), 1);
    EXPECT_EQ(at(0, 0), 0xFF0000u); // the new blue file
    EXPECT_EQ(cached("NoCache_live.bmp"), 0);
    EXPECT_EQ(IMG_cacheTotal(), 0u);
    EXPECT_EQ(IMG_drawFile("nocache_missing.bmp", 0, 0, 2, 2, 0, 0, 0, 0.0), 0);
    EXPECT_EQ(cached("nocache_missing.bmp"), 0);
}

TEST_F(Images, AMissingFileIsTriedOnThreeDrawsAndThenSettled) {
    qpt::LogCapture log;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(IMG_drawFile("gone.bmp", 0, 0, 4, 4, 0, 0, 0, 0.0), 0);
    EXPECT_EQ(log.count(" Image file not found [gone.bmp]\n"), 3u);
    EXPECT_EQ(cached("gone.bmp"), 1);
    EXPECT_EQ(IMG_cacheTotal(), 0u);
    // A settled missing file has no size either.
    int16_t size[2] = {-1, -1};
    EXPECT_EQ(IMG_getSize("gone.bmp", size), 0);
}

TEST_F(Images, ASizeQueryLoadsWithoutDrawing) {
    ASSERT_TRUE(qpt::writeBmp("wide.bmp", 17, 5, 0xFF0000));
    int16_t size[2] = {0, 0};
    EXPECT_EQ(IMG_getSize("wide.bmp", size), 1);
    EXPECT_EQ(size[0], 17);
    EXPECT_EQ(size[1], 5);
    EXPECT_TRUE(qpt::changed(kWhite).empty());
    EXPECT_EQ(cached("wide.bmp"), 1);
    EXPECT_EQ(IMG_measure("wide.bmp", size), 1);
    // The second of two alternatives answers unless SVG pictures are preferred.
    size[0] = 0;
    EXPECT_EQ(IMG_getSize("first.svg|wide.bmp", size), 1);
    EXPECT_EQ(size[0], 17);
    EXPECT_EQ(IMG_getSize("", size), 0);
    EXPECT_EQ(IMG_getSize(nullptr, size), 0);
    EXPECT_EQ(IMG_measure("x.svg", size), 0); // no SVG loader measures it
}

// Painters ask for an SVG file's own size at every draw: the file is measured once while the
// cache holds. A file that cannot be measured is a missing picture, whose three tries the
// measures and the draws share.
TEST_F(Images, AnSvgFileIsMeasuredOnce) {
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"12\"/>";
    ASSERT_TRUE(qpt::writeFile("m.svg", svg));
    int16_t size[2] = {0, 0};
    EXPECT_EQ(IMG_measure("m.svg", size), 1);
    std::remove("m.svg");
    size[0] = size[1] = 0;
    EXPECT_EQ(IMG_measure("M.SVG", size), 1) << "answered by the cache, not by the file";
    EXPECT_EQ(size[0], 30);
    EXPECT_EQ(size[1], 12);
    EXPECT_EQ(IMG_getSize("m.svg", size), 1);
    IMG_cacheRemove("m.svg"); // its file changed: measured anew
    EXPECT_EQ(IMG_measure("m.svg", size), 0);

    EXPECT_EQ(IMG_measure("late.svg", size), 0);
    EXPECT_EQ(IMG_drawFile("late.svg", 0, 0, 30, 12, 1, 0, 0, 0.0), 0);
    EXPECT_EQ(IMG_measure("late.svg", size), 0);
    ASSERT_TRUE(qpt::writeFile("late.svg", svg));
    EXPECT_EQ(IMG_measure("late.svg", size), 0) << "settled as missing after three tries";
    EXPECT_EQ(IMG_drawFile("late.svg", 0, 0, 30, 12, 1, 0, 0, 0.0), 0);
}

TEST_F(Images, TheCacheAsksToBeTrimmedPastItsLimit) {
    struct Case {
        uint32_t limit;
        int32_t estimate; // each of two records
        bool trim;
    };
    const Case cases[] = {
        {0, 52428800, false},          // 0 means 100 MiB: exactly reached
        {0, 52428801, true},           // passed
        {0xFFFFFFFFu, INT32_MAX, false}, // no limit
        {1000, 501, true},
        {1000, 500, false},
    };
    for (const Case &c : cases) {
        IMG_clearCache();
        IMG_takeTrimRequest();
        QP_Settings.img_mem_max = c.limit;
        for (const char *name : {"a.bmp", "b.bmp"}) {
            GW_Image *image = IMG_new(name, 0, 0, 0, 0);
            image->sizeEstimate = c.estimate;
            IMG_cacheAdd(image);
        }
        EXPECT_EQ(IMG_takeTrimRequest(), c.trim ? 1 : 0) << c.limit << " " << c.estimate;
        EXPECT_EQ(IMG_takeTrimRequest(), 0);
    }
}

TEST_F(Images, TheEndOfAFrameEmptiesAnOverfullCache) {
    QP_Settings.img_mem_max = 300;
    ASSERT_TRUE(qpt::writeBmp("one.bmp", 4, 4, 0xFF0000));
    ASSERT_TRUE(qpt::writeBmp("two.bmp", 4, 4, 0x00FF00));
    IMG_drawFile("one.bmp", 0, 0, 4, 4, 0, 0, 0, 0.0);
    GW_finishFrame(); // one picture: kept
    EXPECT_EQ(cached("one.bmp"), 1);
    IMG_drawFile("two.bmp", 0, 0, 4, 4, 0, 0, 0, 0.0);
    GW_finishFrame();
    EXPECT_EQ(cached("one.bmp"), 0);
    EXPECT_EQ(cached("two.bmp"), 0);
}

TEST_F(Images, AlternativesAreTriedInTurn) {
    qpt::LogCapture log;
    ASSERT_TRUE(qpt::writeBmp("b.bmp", 3, 3, 0x0000FF));
    EXPECT_EQ(DR_drawImageSimple("a.bmp|b.bmp", 1, 1, 3, 3, 0), 1);
    EXPECT_EQ(at(1, 1), 0xFF0000u);
    EXPECT_EQ(log.count("not found [a.bmp]"), 1u);
    // An SVG first choice waits for the second while SVG pictures are not preferred ...
    EXPECT_EQ(DR_drawImageSimple("c.svg|b.bmp", 1, 1, 3, 3, 0), 1);
    EXPECT_EQ(log.count("[c.svg]"), 0u);
    // ... and is tried first when they are (there is no SVG loader: it fails, the BMP draws).
    QP_Settings.svg_enabled = 2;
    EXPECT_EQ(DR_drawImageSimple("c.svg|b.bmp", 1, 1, 3, 3, 0), 1);
    EXPECT_EQ(log.count(" Image file not found [c.svg]\n"), 1u);
    // Neither: both tried, the first twice; a box of no size draws nothing at all.
    EXPECT_EQ(DR_drawImageSimple("x.bmp|y.bmp", 1, 1, 3, 3, 0), 0);
    EXPECT_EQ(log.count("[x.bmp]"), 2u);
    EXPECT_EQ(DR_drawImageSimple("b.bmp", 1, 1, 0, 3, 0), 0);
    // An alternative longer than its buffer is cut, not overrun.
    const std::string longName = std::string(300, 'q') + ".bmp|b.bmp";
    EXPECT_EQ(DR_drawImageSimple(longName.c_str(), 1, 1, 3, 3, 0), 1);
}

TEST_F(Images, XbmFilesAreDrawnByTheirOwnReader) {
    qpt::writeFile(qpt::testDir() + "/dot.xbm", "#define d_width 8\nstatic char d_bits[] = { 0x01 };\n");
    EXPECT_EQ(DR_drawImageSimple("dot.xbm", 5, 6, 8, 1, 0), 1);
    EXPECT_EQ(qpt::changed(kWhite), (std::set<std::pair<int, int>>{{5, 6}}));
    EXPECT_EQ(cached("dot.xbm"), 0);
}

// The system picture loader: PNG and JPEG by content, whatever the name says; GIF never.
TEST_F(Images, TheSystemLoaderChoosesByContent) {
    ASSERT_EQ(qpt::python("from PIL import Image\n"
                          "im = Image.new('RGBA', (2, 1)); im.putdata([(255, 0, 0, 255), (0, 0, 255, 128)])\n"
                          "im.save('alpha.png'); im.save('alpha_named.jpg', 'PNG')\n"
                          "ph = Image.new('RGB', (8, 8), (40, 160, 220)); ph.save('photo.pic', 'JPEG', quality=95)\n"
                          "Image.new('P', (4, 4)).save('anim.pic', 'GIF')\n"
                          "print('ok')\n"),
              "ok\n");
    // The own PNG decoder is off: the system loader's picture carries premultiplied alpha.
    EXPECT_EQ(IMG_drawFile("alpha.png", 0, 0, 2, 1, 0, 0, 0, 0.0), 1);
    EXPECT_EQ(at(0, 0), 0x0000FFu);
    EXPECT_EQ(at(1, 0), 0xFF7F7Fu); // half blue over white
    GW_Image *image = IMG_cacheFind(0, 0, "alpha.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, 2);
    EXPECT_NE(image->external, nullptr);
    EXPECT_EQ(IMG_drawFile("alpha_named.jpg", 4, 0, 2, 1, 0, 0, 0, 0.0), 1); // the JPEG decoder refuses it
    EXPECT_EQ(at(5, 0), 0xFF7F7Fu);
    const qpt::Picture want = qpt::pilDecode("photo.pic");
    EXPECT_EQ(IMG_drawFile("photo.pic", 10, 10, 8, 8, 0, 0, 0, 0.0), 1);
    EXPECT_EQ(at(13, 13), RS_toColour(want.at(3, 3) & 0xffffff));
    EXPECT_EQ(IMG_drawFile("anim.pic", 0, 20, 4, 4, 0, 0, 0, 0.0), 0);
}

TEST_F(Images, TheTransparentColourOverrideWinsOverThePicturesOwn) {
    ASSERT_TRUE(qpt::writeBmp("two.bmp", 2, 1, [](int x, int) { return x == 0 ? 0xFF0000u : 0x00FF00u; }));
    IMG_setTransparentOverride(0x0000FF); // red
    EXPECT_EQ(IMG_drawFile("two.bmp", 0, 0, 2, 1, 0, 0, 0, 0.0), 1);
    EXPECT_EQ(at(0, 0), kWhite);
    EXPECT_EQ(at(1, 0), 0x00FF00u);
    IMG_setTransparentOverride(IMG_NO_COLOUR);
    EXPECT_EQ(IMG_drawFile("two.bmp", 0, 0, 2, 1, 0, 0, 0, 0.0), 1);
    EXPECT_EQ(at(0, 0), 0x0000FFu);
}

TEST_F(Images, PicturesBeyondTheLimitAreNotAllocated) {
    GW_PictureRef ref{};
    ref.name = "big.bmp";
    EXPECT_EQ(IMG_ofObject(&ref, IMG_MAX_SIDE + 1, 10), nullptr);
    EXPECT_EQ(IMG_ofObject(&ref, 10, 0), nullptr);
    EXPECT_EQ(ref.image, nullptr);
    // Target rectangles beyond 16 bits are clamped, never wrapped into small ones.
    ASSERT_TRUE(qpt::writeBmp("small.bmp", 2, 2, 0xFF0000));
    EXPECT_EQ(IMG_drawFile("small.bmp", 65541, 0, 2, 2, 0, 0, 0, 0.0), 1);
    EXPECT_TRUE(qpt::changed(kWhite).empty());
}

// Files of a few bytes that declare a picture of 8192 x 8192 (256 MB of pixels, more than the
// picture memory's default of 100 MB) are refused by the one size rule before any decoder (or
// the system loader) allocates for them, and the log says why; within the limit they still load.
std::string le16(int v) { return {char(v & 0xff), char((v >> 8) & 0xff)}; }
std::string le32(uint32_t v) { return le16(int(v & 0xffff)) + le16(int(v >> 16)); }
std::string be32(uint32_t v) { return {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)}; }

std::string pngChunk(const std::string &type, const std::string &data) {
    const std::string body = type + data;
    return be32(uint32_t(data.size())) + body +
           be32(uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

std::string hugeGif() {
    return std::string("GIF89a") + le16(8192) + le16(8192) + std::string("\x80\x00\x00", 3) + std::string(6, '\0') + "," + le16(0) +
           le16(0) + le16(8192) + le16(8192) + std::string(1, '\0') + "\x02\x02\x4c\x01" + std::string(1, '\0') + ";";
}
std::string hugeBmpRle8() {
    const std::string info = le32(40) + le32(8192) + le32(8192) + le16(1) + le16(8) + le32(1) + le32(2) + le32(0) +
                             le32(0) + le32(2) + le32(0);
    const std::string palette = std::string("\0\0\0\0\xff\xff\xff\0", 8), data = std::string("\0\1", 2);
    const uint32_t offset = 14 + 40 + 8;
    return "BM" + le32(offset + 2) + le32(0) + le32(offset) + info + palette + data;
}
std::string hugeJpeg() {
    const std::string dqt = "\xff\xdb" + std::string("\x00\x43\x00", 3) + std::string(64, '\x01');
    const std::string sof = std::string("\xff\xc0\x00\x11\x08\x20\x00\x20\x00\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 19);
    const std::string sos = std::string("\xff\xda\x00\x0c\x03\x01\x00\x02\x00\x03\x00\x00\x3f\x00", 14);
    return "\xff\xd8" + dqt + sof + sos + std::string(16, '\0') + "\xff\xd9";
}
std::string hugePng() {
    const std::string ihdr = be32(8192) + be32(8192) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + pngChunk("IEND", "");
}

TEST_F(Images, DeclaredSizesBeyondThePictureMemoryAreRefusedBeforeDecoding) {
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {{"huge.gif", hugeGif()}, {"huge.bmp", hugeBmpRle8()}, {"huge.jpg", hugeJpeg()}, {"huge.png", hugePng()}};
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qpt::LogCapture log;
        ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/" + c.name, c.bytes));
        EXPECT_NE(IMG_drawFile(c.name, 0, 0, 10, 10, 0, 0, 0, 0.0), 1);
        EXPECT_NE(log.text().find("Picture of 8192 x 8192 refused"), std::string::npos) << log.text();
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB more at the peak";
    // The same rule follows the setting: no limit lets the size through, a small one refuses less.
    EXPECT_TRUE(IMG_sizeAllowed(8192, 2048));
    QP_Settings.img_mem_max = 1 << 20;
    EXPECT_FALSE(IMG_sizeAllowed(1024, 1024));
    EXPECT_TRUE(IMG_sizeAllowed(512, 512));
    QP_Settings.img_mem_max = 0xFFFFFFFFu;
    EXPECT_TRUE(IMG_sizeAllowed(8192, 8192));
    EXPECT_FALSE(IMG_sizeAllowed(8193, 1));
    QP_Settings.img_mem_max = 0;
}

} // namespace
