// RLE reader: small files laid out byte by byte, one rule each.
#include "graphics/rle.h"

#include "graphics/images.h"
#include "pictures.h"
#include "port/raster/raster.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds small RLE pictures in memory, writes each to the test directory, decodes it with RLE_load
// and compares the pixels as rows of letters. A file starts with ten bytes: the letters RLE,
// format, bits per pixel, width and height with the high byte first, and an X; drawing commands
// follow. The fixture's load helper does the round trip and keeps the picture and return value for
// the tests.
std::string header(int format, int bpp, int w, int h) {
    return std::string("RLE") + char(format) + char(bpp) + char(w >> 8) + char(w & 0xff) + char(h >> 8) +
           char(h & 0xff) + 'X';
}

class Rle : public ::testing::Test {
  protected:
    void TearDown() override {
        if (picture.image) IMG_free(picture.image, 1);
    }
    // Decodes bytes for a reference of w x h; the picture's pixels (0x00RRGGBB rows).
    std::vector<std::string> load(const std::string &bytes, int w, int h, uint32_t preset = 0) {
        qpt::writeFile(qpt::testDir() + "/p.rle", bytes);
        if (picture.image) IMG_free(picture.image, 1);
        // The old image must be freed before this reset, which drops the fixture's pointer to it.
        picture = GW_PictureRef{};
        picture.name = "p.rle";
        picture.width = int16_t(w);
        picture.height = int16_t(h);
        // With a preset the image exists before decoding and holds that colour, so pixels the
        // decoder skips differ from ones it paints black.
        if (preset && IMG_ofObject(&picture, w, h)) IMG_clear(picture.image, preset);
        result = RLE_load(&picture);
        std::vector<std::string> rows;
        const qpt::Picture p = qpt::pixelsOf(picture.image);
        for (int y = 0; y < p.h; ++y) {
            std::string row;
            for (int x = 0; x < p.w; ++x) {
                const uint32_t c = p.at(x, y) & 0xffffff;
                row += c == 0 ? '.' : c == 0xFF0000 ? 'R' : c == 0x0000FF ? 'B' : c == 0x00FF00 ? 'G' : c == 0x808080 ? '~' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }
    GW_PictureRef picture{};
    int32_t result = -9;
};

using Rows = std::vector<std::string>;
// Pixel values of 24 bits: blue, green, red in file order.
const std::string R24("\x00\x00\xFF", 3), B24("\xFF\x00\x00", 3), G24("\x00\xFF\x00", 3);

TEST_F(Rle, RunsAndRowCommandsOfTheRunStream) {
    // The explicit length keeps the leading zero byte, which would end a plain C string.
    const std::string next("\x00\x0A", 2), end("\x00\xFF", 2);
    const std::string file = header(1, 24, 4, 3) + "\x02" + B24 + "\x02" + R24 + next + "\x04" + G24 + next +
                             "\x01" + R24 + end + "\x01" + B24;
    EXPECT_EQ(load(file, 4, 3), (Rows{"BBRR", "GGGG", "R..."}));
    EXPECT_EQ(result, 0);
}

TEST_F(Rle, APixelIsRedWhenItsBytesAreBlueGreenRed) {
    EXPECT_EQ(load(header(1, 24, 1, 1) + "\x01" + std::string("\x00\x00\xFF", 3), 1, 1), (Rows{"R"}));
}

TEST_F(Rle, SkipsLeaveThePixelsUnderThem) {
    // Skip (0xC0, 1) moves two columns on.
    const std::string file = header(1, 24, 4, 1) + "\x01" + G24 + std::string("\x00\xC0\x01", 3) + "\x01" + G24;
    EXPECT_EQ(load(file, 4, 1, 0x808080), (Rows{"G~~G"}));
}

TEST_F(Rle, ASetRowAtTheHeightEndsThePicture) {
    // Row 256 lies past the height of 2, so the green run after the command is dropped.
    const std::string file = header(1, 24, 2, 2) + "\x02" + R24 + std::string("\x00\x81\x00", 3) /* row 256 */ +
                             "\x02" + G24;
    EXPECT_EQ(load(file, 2, 2), (Rows{"RR", ".."}));
    // Row 1 is inside the picture; green starts again at column 0 although red ended at column 2.
    const std::string toRow1 = header(1, 24, 2, 2) + "\x02" + R24 + std::string("\x00\x80\x01", 3) + "\x02" + G24;
    EXPECT_EQ(load(toRow1, 2, 2), (Rows{"RR", "GG"}));
}

TEST_F(Rle, TheReferenceSizeLimitsTheDrawing) {
    // A file 6 wide for a reference 3 wide: runs are cut, single pixels dropped.
    const std::string runs = header(1, 24, 6, 1) + "\x05" + R24 + "\x01" + B24;
    EXPECT_EQ(load(runs, 3, 1), (Rows{"RRR"}));
    // A reference wider than the file: the file's width limits.
    EXPECT_EQ(load(header(1, 24, 2, 1) + "\x04" + R24, 4, 1), (Rows{"RR.."}));
}

TEST_F(Rle, ThePixelStreamEscapesRunsAndCommands) {
    // 8-bit values: 0x22 one pixel, 0xFF 3 0x44 a run, 0xFF 0 0x0A next row.
    const std::string file = header(2, 8, 4, 2) + "\x22" + std::string("\xFF\x03\x44\xFF\x00\x0A", 6) + "\x22";
    load(file, 4, 2);
    const qpt::Picture p = qpt::pixelsOf(picture.image);
    EXPECT_EQ(p.at(0, 0) & 0xffffff, RS_toPixel(0x22));
    EXPECT_EQ(p.at(1, 0) & 0xffffff, RS_toPixel(0x44));
    EXPECT_EQ(p.at(3, 0) & 0xffffff, RS_toPixel(0x44));
    EXPECT_EQ(p.at(0, 1) & 0xffffff, RS_toPixel(0x22));
}

TEST_F(Rle, NothingIsDrawnWithoutASizeOrWithAForeignHeader) {
    EXPECT_TRUE(load(header(1, 24, 2, 2) + "\x02" + R24, 0, 2).empty());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(picture.image, nullptr);
    // Only the three signature letters differ from a good header, so they alone cause the refusal.
    EXPECT_TRUE(load("RLF" + header(1, 24, 2, 2).substr(3) + "\x02" + R24, 2, 2).empty());
    EXPECT_TRUE(load(header(3, 24, 2, 2) + "\x02" + R24, 2, 2).empty());
    EXPECT_TRUE(load(header(1, 1, 2, 2) + "\x02" + R24, 2, 2).empty());
    EXPECT_EQ(picture.image, nullptr);
    // The size is still 2 x 2 from the last load, so the absent file is what gives -1.
    picture.name = "missing.rle";
    EXPECT_EQ(RLE_load(&picture), -1);
}

} // namespace
