// GIF loading through giflib: pictures written by PIL (plain, interlaced, transparent,
// animated, offset frames) compared pixel by pixel with PIL's decoding, and the failures
// with their log lines.
#include "graphics/gif.h"

#include "graphics/images.h"
#include "log_capture.h"
#include "pictures.h"
#include "port/raster/raster.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// SetUp runs this script before each test. Palette entry i has red 53i and green 7i, both modulo
// 256, and blue 255 - i, so the tests can compute an expected colour from an entry number.
// offset.gif is small.gif with bytes patched: screen size, background entry, then the frame's left
// and top after its 0x2c separator, searched for behind the colour table. The later files reuse
// the patched bytes. In outside.gif the 6-wide frame starts at 15 and ends at 21, past the 20-wide
// screen; huge.gif widens the screen to 9000, so that frame fits again and only the size is wrong.
const char *kMakeGifs = R"PY(
from PIL import Image
W, H = 20, 17
pal = []
for i in range(256): pal += [(i * 53) % 256, (i * 7) % 256, 255 - i]
def frame(w, h, f):
    p = Image.new('P', (w, h)); p.putpalette(pal); p.putdata([f(x, y) for y in range(h) for x in range(w)]); return p
pic = frame(W, H, lambda x, y: (x * 7 + y * 3) % 64)
pic.save('laced.gif', interlace=True)
pic.save('plain.gif', interlace=False)
pic.save('clear.gif', transparency=5, interlace=False)
# Entry 9 has the colour of entry 5, which is transparent.
twin = pal[:]; twin[27:30] = twin[15:18]
same = Image.new('P', (W, H)); same.putpalette(twin); same.putdata([(x + y) % 12 for y in range(H) for x in range(W)])
same.save('twin.gif', transparency=5, optimize=False)
second = frame(W, H, lambda x, y: 40 if 4 <= x < 9 and 3 <= y < 6 else (x * 7 + y * 3) % 64)
pic.save('anim.gif', save_all=True, append_images=[second], transparency=63, duration=100, optimize=False)
# A first frame of 6 x 4 at (9, 5) on the 20 x 17 screen, background entry 0.
small = frame(6, 4, lambda x, y: 1 + x + 6 * y)
small.save('small.gif', optimize=False)
d = bytearray(open('small.gif', 'rb').read())
d[6:8] = W.to_bytes(2, 'little'); d[8:10] = H.to_bytes(2, 'little'); d[11] = 0
i = d.index(b'\x2c', 13 + 3 * 2 ** ((d[10] & 7) + 1))
d[i + 1:i + 3] = (9).to_bytes(2, 'little'); d[i + 3:i + 5] = (5).to_bytes(2, 'little')
open('offset.gif', 'wb').write(d)
d[i + 1:i + 3] = (15).to_bytes(2, 'little')
open('outside.gif', 'wb').write(d)
d[6:8] = (9000).to_bytes(2, 'little')
open('huge.gif', 'wb').write(d)
Image.new('RGB', (3, 3)).save('png.gif', 'PNG')
whole = open('plain.gif', 'rb').read()
open('notrailer.gif', 'wb').write(whole[:-1])
print('ok')
)PY";

// The fixture holds one picture at a time, and each load replaces the one before.
class Gif : public ::testing::Test {
  protected:
    // The script prints ok as its last step, so this also proves that every file was written. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(qpt::python(kMakeGifs), "ok\n"); }
    void TearDown() override {
        if (picture.image) IMG_free(picture.image, 1);
    }
    // Frees the previous image first, so a test that compares two files must take its pixelsOf
    // copy before loading the second.
    int32_t load(const std::string &name) {
        if (picture.image) IMG_free(picture.image, 1);
        picture = GW_PictureRef{};
        names.push_back(name);
        // Taken after the push_back, because a growing vector may move its strings.
        picture.name = names.back().c_str();
        picture.transparentColour = IMG_NO_COLOUR;
        return GIF_load(&picture);
    }
    // Ours against PIL's: visible pixels alike, PIL's transparent ones in the picture's
    // transparent colour.
    void expectLikePil(const std::string &file, const qpt::Picture &want) {
        SCOPED_TRACE(file);
        // An empty reference would leave the loop nothing to compare. A failed ASSERT leaves only
        // this helper, so the caller goes on to its next file.
        ASSERT_GT(want.w, 0);
        ASSERT_EQ(load(file), 0);
        const qpt::Picture got = qpt::pixelsOf(picture.image);
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        int wrong = 0;
        for (int y = 0; y < want.h; ++y)
            for (int x = 0; x < want.w; ++x) {
                const uint32_t w = want.at(x, y);
                // The top byte is PIL's alpha. The transparent colour is stored with red in its
                // low byte, so RS_toPixel brings it into pixel order first.
                const uint32_t expect = (w >> 24) == 0 ? RS_toPixel(picture.transparentColour) : w & 0xffffff;
                // wrong goes up only on a mismatch, and for all of them, but just the first three
                // are printed.
                if ((got.at(x, y) & 0xffffff) != expect && wrong++ < 3)
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got.at(x, y) << " want " << expect;
            }
        EXPECT_EQ(wrong, 0);
    }
    GW_PictureRef picture{};
    std::vector<std::string> names;
};

TEST_F(Gif, PicturesDecodeAsPilDoes) {
    const std::vector<std::string> files = {"plain.gif", "laced.gif", "clear.gif", "offset.gif", "anim.gif"};
    const std::vector<qpt::Picture> pil = qpt::pilDecode(files);
    for (size_t i = 0; i < files.size(); ++i) expectLikePil(files[i], pil[i]);
}

TEST_F(Gif, AnInterlacedPictureEqualsItsPlainForm) {
    ASSERT_EQ(load("plain.gif"), 0);
    const qpt::Picture plain = qpt::pixelsOf(picture.image);
    ASSERT_EQ(load("laced.gif"), 0);
    EXPECT_EQ(qpt::pixelsOf(picture.image).argb, plain.argb);
}

TEST_F(Gif, TheTransparentEntryGivesThePictureItsTransparentColour) {
    ASSERT_EQ(load("clear.gif"), 0);
    EXPECT_EQ(picture.transparent, 1);
    EXPECT_EQ(picture.transparentIndex, 5);
    // Red in the low byte: 265 % 256 = 9, 35 and 250 give 0xFA2309.
    const uint32_t entry5 = (5 * 53) % 256 | (5 * 7) << 8 | uint32_t(255 - 5) << 16;
    EXPECT_EQ(picture.transparentColour, entry5);
    EXPECT_EQ(picture.image->transparentColour, entry5);
    EXPECT_EQ(picture.imageCount, 1);
}

// Transparency is matched by colour, so if entry 5 kept its file colour, the visible pixels of
// entry 9 would vanish with it.
TEST_F(Gif, ATransparentEntryWithAVisibleTwinTakesAColourOfItsOwn) {
    ASSERT_EQ(load("twin.gif"), 0);
    const uint32_t own = 2 | 129u << 8 | 124u << 16;
    EXPECT_EQ(picture.transparentColour, own);
    const qpt::Picture got = qpt::pixelsOf(picture.image);
    // (5, 0) holds entry 5 (transparent), (9, 0) entry 9 of the same file colour.
    EXPECT_EQ(got.at(5, 0) & 0xffffff, RS_toPixel(own));
    const uint32_t entry5 = (5 * 53) % 256 | (5 * 7) << 8 | uint32_t(255 - 5) << 16;
    EXPECT_EQ(got.at(9, 0) & 0xffffff, RS_toPixel(entry5));
}

TEST_F(Gif, AnAnimationShowsItsFirstFrame) {
    ASSERT_EQ(load("anim.gif"), 0);
    EXPECT_EQ(picture.imageCount, 1);
    const qpt::Picture got = qpt::pixelsOf(picture.image), first = qpt::pilDecode("plain.gif");
    // Here the first frame has entry (35 + 12) % 64 = 47 and the second has 40. plain.gif was
    // saved from the same pixels as the first frame.
    EXPECT_EQ(got.at(5, 4) & 0xffffff, first.at(5, 4) & 0xffffff); // the second frame changed it
}

TEST_F(Gif, AnOffsetFrameLandsAtItsOffset) {
    ASSERT_EQ(load("offset.gif"), 0);
    const qpt::Picture got = qpt::pixelsOf(picture.image);
    ASSERT_EQ(got.w, 20);
    ASSERT_EQ(got.h, 17);
    // Pixel order, with red in the high byte, unlike the colours above: entry(1) is 0xff3507fe.
    auto entry = [](int i) { return 0xff000000u | uint32_t(i * 53 % 256) << 16 | uint32_t(i * 7 % 256) << 8 | uint32_t(255 - i); };
    EXPECT_EQ(got.at(9, 5), entry(1));   // the frame's first pixel
    // Frame pixels hold 1 + x + 6y, so the last one, (5, 3), is 1 + 5 + 18 = 24 and lands at (9 +
    // 5, 5 + 3).
    EXPECT_EQ(got.at(14, 8), entry(24)); // its last
    EXPECT_EQ(got.at(8, 5), entry(0));   // the screen around it: background entry
    EXPECT_EQ(got.at(15, 8), entry(0));
}

TEST_F(Gif, FailuresAreLoggedAndReported) {
    // One capture spans all the loads, so each find below searches the text gathered so far.
    qpt::LogCapture log;
    EXPECT_EQ(load("missing.gif"), -1);
    EXPECT_EQ(load("outside.gif"), 114);
    EXPECT_NE(log.text().find("Failed to parse GIF file\n outside.gif\n"), std::string::npos);
    EXPECT_NE(log.text().find(" GIF-LIB error:\n Image is not confined to screen dimension, aborted\n"), std::string::npos);
    EXPECT_EQ(load("huge.gif"), -2); // a screen beyond the picture limit is not allocated
    // load cleared the reference beforehand, so null shows that the refused file left no image
    // behind.
    EXPECT_EQ(picture.image, nullptr);
    EXPECT_EQ(load("notrailer.gif"), 102);
    EXPECT_EQ(load("png.gif"), 103);
    // The bytes found are shown escaped: never raw control characters in the log.
    EXPECT_NE(log.text().find("Wrong file format, expected is GIF and found is: \"\\x89PNG\\x0D\\x0A\"\n"),
              std::string::npos)
        << log.text();
}

} // namespace
