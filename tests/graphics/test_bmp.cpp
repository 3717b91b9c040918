// BMP reader: every depth and compression against PIL's own decoding of the same file (PIL
// writes what it can; the rest is laid out byte by byte in Python), and the reader's rules
// where PIL is no judge.
#include "graphics/bmp.h"

#include "graphics/images.h"
#include "pictures.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes the test pictures into the test's folder.
const char *kMakeBitmaps = R"PY(
import struct
from PIL import Image
W, H = 13, 7
def rgb(x, y): return ((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * 91 + y * 17) % 256)
def index(x, y, n): return (x * 7 + y * 3) % n
pal = [((i * 53) % 256, (i * 7) % 256, 255 - i) for i in range(256)]

def write(name, w, h, bpp, data, comp=0, table=b'', hsize=40, inner=b'', after=b'', gap=0, used=0):
    if hsize == 12:
        info = struct.pack('<IHHHH', 12, w, h, 1, bpp)
    else:
        info = struct.pack('<IiiHHIIiiII', hsize, w, h, 1, bpp, comp, len(data), 2835, 2835, used, 0) + inner
        info += b'\0' * (hsize - len(info))
    off = 14 + len(info) + len(after) + len(table) + gap
    open(name, 'wb').write(struct.pack('<2sIHHI', b'BM', off + len(data), 0, 0, off) + info + after + table + b'\xAA' * gap + data)

def table(n, entry=4): return b''.join(bytes([b, g, r, 0][:entry]) for (r, g, b) in pal[:n])
def rows(w, h, bpp, value, topdown=False):
    out = b''
    for y in (range(h) if topdown else reversed(range(h))):
        bits = ''.join(format(value(x, y), '0%db' % bpp) for x in range(w))
        bits += '0' * (-len(bits) % 32)
        out += int(bits, 2).to_bytes(len(bits) // 8, 'big') if bits else b''
    return out

im = Image.new('RGB', (W, H)); im.putdata([rgb(x, y) for y in range(H) for x in range(W)])
im.save('d24.bmp')
im.convert('RGBA').save('d32.bmp')
p = Image.new('P', (W, H)); p.putpalette([c for e in pal for c in e]); p.putdata([index(x, y, 256) for y in range(H) for x in range(W)])
p.save('d8.bmp')
b = Image.new('1', (9, 5)); b.putdata([255 if (x + y) % 3 == 0 else 0 for y in range(5) for x in range(9)]); b.save('d1.bmp')

write('d4.bmp', W, H, 4, rows(W, H, 4, lambda x, y: index(x, y, 16)), table=table(16))
write('core8.bmp', W, H, 8, rows(W, H, 8, lambda x, y: index(x, y, 256)), table=table(256, 3), hsize=12)
write('gap8.bmp', W, H, 8, rows(W, H, 8, lambda x, y: index(x, y, 256)), table=table(256), gap=37)
write('short8.bmp', W, H, 8, rows(W, H, 8, lambda x, y: index(x, y, 5)), table=table(5), used=5)
write('topdown8.bmp', W, -H, 8, rows(W, H, 8, lambda x, y: index(x, y, 256), topdown=True), table=table(256))
def c555(x, y): r, g, b = rgb(x, y); return ((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)).to_bytes(2, 'little')
def c565(x, y): r, g, b = rgb(x, y); return ((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)).to_bytes(2, 'little')
def packed(f, w, h):
    out = b''
    for y in reversed(range(h)):
        line = b''.join(f(x, y) for x in range(w)); out += line + b'\0' * (-len(line) % 4)
    return out
write('d16.bmp', W, H, 16, packed(c555, W, H))
write('d16m.bmp', W, H, 16, packed(c565, W, H), comp=3, after=struct.pack('<III', 0xF800, 0x07E0, 0x001F))
write('v4m32.bmp', W, H, 32, packed(lambda x, y: bytes(reversed(rgb(x, y))) + b'\0', W, H), comp=3, hsize=108,
      inner=struct.pack('<IIII', 0xFF0000, 0xFF00, 0xFF, 0))
# Runs: a run, an absolute run (odd: padded), a run, an early end of line on the second row.
rle8 = bytes([3, 1, 0, 3, 2, 3, 4, 0, 7, 5, 0, 0,  2, 6, 0, 0,  13, 7, 0, 0,  0, 4, 8, 9, 10, 11, 9, 12, 0, 0])
rle8 += bytes([1, 2, 0, 0]) * 3 + bytes([0, 1])
write('rle8.bmp', W, H, 8, rle8, comp=1, table=table(256))
rle4 = bytes([5, 0x12, 0, 6, 0x34, 0x56, 0x70, 0, 2, 0xAB, 0, 0,  4, 0xCD, 0, 0,  13, 0xEF, 0, 0]) + bytes([2, 0x11, 0, 0]) * 4 + bytes([0, 1])
write('rle4.bmp', W, H, 4, rle4, comp=2, table=table(16))
)PY";

// Runs BMP_load on bitmap files and compares the pixels with PIL's reading of the same file or
// with values worked out by hand. Before each test the Python script writes its pictures into the
// test folder; some tests then build, cut or patch a file of their own. All loads go through load,
// which leaves its result in the shared picture record, so a test must finish with one picture
// before it loads the next. The image belongs to the fixture: the next load or TearDown frees it.
class Bmp : public ::testing::Test {
  protected:
    // The script prints nothing of its own, so the ok at its end is what makes the output
    // non-empty. A failure here is fatal and keeps the test body from running.
    void SetUp() override { ASSERT_NE(qpt::python(std::string(kMakeBitmaps) + "print('ok')\n"), ""); }
    void TearDown() override {
        if (picture.image) IMG_free(picture.image, 1);
    }
    // Our decoding of a file.
    int32_t load(const std::string &name, uint32_t info = 0) {
        // The old image goes first, because clearing the record below drops the only pointer to
        // it. The clearing also means that an image found after a load came from that load.
        if (picture.image) IMG_free(picture.image, 1);
        picture = GW_PictureRef{};
        // The record holds only a pointer to the name, so the string is kept here; the caller's
        // argument may be a temporary that ends with the call.
        names.push_back(name);
        picture.name = names.back().c_str();
        picture.info = info;
        return BMP_load(&picture);
    }
    GW_PictureRef picture{};
    std::vector<std::string> names;
};

TEST_F(Bmp, EveryDepthAndCompressionDecodesAsPilDoes) {
    const char *files[] = {"d1.bmp",    "d4.bmp",    "d8.bmp",      "d24.bmp", "d32.bmp",   "d16.bmp",   "d16m.bmp",
                           "v4m32.bmp", "core8.bmp", "topdown8.bmp", "gap8.bmp", "short8.bmp", "rle8.bmp", "rle4.bmp"};
    // One call decodes the whole list, and results are matched to files by index, so pil must keep
    // the order of files.
    const std::vector<qpt::Picture> pil = qpt::pilDecode(std::vector<std::string>(std::begin(files), std::end(files)));
    for (size_t i = 0; i < std::size(files); ++i) {
        const char *file = files[i];
        SCOPED_TRACE(file);
        const qpt::Picture &want = pil[i];
        ASSERT_GT(want.w, 0) << "PIL cannot read it";
        ASSERT_EQ(load(file), 0);
        EXPECT_EQ(picture.width, want.w);
        EXPECT_EQ(picture.height, want.h);
        const qpt::Picture got = qpt::pixelsOf(picture.image);
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        // Counts every differing pixel but prints only the first three, since wrong++ runs only
        // after a mismatch. The top byte is masked off, so colours alone are compared.
        int wrong = 0;
        for (int y = 0; y < want.h; ++y)
            for (int x = 0; x < want.w; ++x)
                if ((got.at(x, y) & 0xffffff) != (want.at(x, y) & 0xffffff) && wrong++ < 3)
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got.at(x, y) << " want "
                                  << want.at(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Bmp, TheInfoFlagReportsTheSizeWithoutDecoding) {
    ASSERT_EQ(load("topdown8.bmp", IMG_INFO_ONLY), 0);
    EXPECT_EQ(picture.width, 13);
    EXPECT_EQ(picture.height, 7); // the absolute height of a top-down picture
    EXPECT_EQ(picture.image, nullptr);
}

// A delta moves right and down (upward on the picture); an end of bitmap stops. Pixels no
// code reaches keep the first colour of the table. (PIL's own delta reading is not used as
// the judge: it skips the two bytes after the delta.)
TEST_F(Bmp, RunLengthDeltaMovesThePosition) {
    // The table must fill all 256 entries, 1024 bytes, because the header below gives 0 as the
    // number of colours used, which means the full table at 8 bits. Entries are stored blue,
    // green, red, zero.
    std::string table;
    const uint32_t colours[3] = {0x0A0B0C, 0x0000FF, 0x00FF00}; // 0x00RRGGBB
    for (uint32_t c : colours) table += std::string{char(c & 0xff), char(c >> 8 & 0xff), char(c >> 16), 0};
    table += std::string(4 * 253, '\0');
    // Read in pairs: 02 01 draws two pixels of colour 1, 00 02 announces a delta whose two bytes
    // 01 01 follow, 01 02 draws one pixel of colour 2, and 00 01 ends the bitmap. The length is
    // given because the data contains zero bytes.
    const std::string data("\x02\x01\x00\x02\x01\x01\x01\x02\x00\x01", 10);
    std::string file = "BM" + std::string(4, '\0') + std::string(4, '\0');
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    // The pixel data starts after the 14-byte file header, the 40-byte info header and the table:
    // 14 + 40 + 1024 = 1078.
    file += le32(14 + 40 + uint32_t(table.size()));
    file += le32(40) + le32(4) + le32(3) + le16(1) + le16(8) + le32(1) + le32(uint32_t(data.size())) +
            std::string(16, '\0');
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/delta.bmp", file + table + data));
    ASSERT_EQ(load("delta.bmp"), 0);
    const qpt::Picture got = qpt::pixelsOf(picture.image);
    // Bottom row: two pixels of colour 1, then the delta (1 right, 1 down) puts colour 2 at
    // column 3 of the middle row.
    const uint32_t bg = 0xff000000u | colours[0], c1 = 0xff000000u | colours[1], c2 = 0xff000000u | colours[2];
    // Rows are listed from the top as the picture is read, while the file stores the bottom row
    // first.
    const uint32_t want[3][4] = {{bg, bg, bg, bg}, {bg, bg, bg, c2}, {c1, c1, bg, bg}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(got.at(x, y), want[y][x]) << x << "," << y;
}

TEST_F(Bmp, AFileThatEndsEarlyKeepsWhatWasDrawn) {
    const std::string whole = qpt::readFile(qpt::testDir() + "/d24.bmp");
    // The header, the bottom row (13 x 3 + 1 fill bytes) and part of the next.
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/cut.bmp", whole.substr(0, 54 + 40 + 20)));
    // A short file still counts as a success. The 20 bytes left for the second row give six whole
    // pixels, 18 bytes, and two bytes of the seventh.
    ASSERT_EQ(load("cut.bmp"), 0);
    const qpt::Picture got = qpt::pixelsOf(picture.image), want = qpt::pilDecode("d24.bmp");
    EXPECT_EQ(got.at(0, 6), want.at(0, 6) | 0xff000000u);
    EXPECT_EQ(got.at(12, 6), want.at(12, 6) | 0xff000000u);
    EXPECT_EQ(got.at(5, 5), want.at(5, 5) | 0xff000000u); // 6 pixels of the second row arrived
    // Column 7 got no data and stays opaque black. Column 6 is left unchecked, as only part of its
    // colour arrived.
    EXPECT_EQ(got.at(7, 5), 0xff000000u);
}

// Headers the reader refuses: nothing is allocated for them.
TEST_F(Bmp, RefusedHeaders) {
    const std::string good = qpt::readFile(qpt::testDir() + "/d8.bmp");
    struct Case {
        const char *what;
        size_t at;
        std::string bytes;
    };
    // Each case overwrites header bytes at a fixed offset: width at 18, height at 22, planes at
    // 26, depth at 28, compression at 30. Numbers are little-endian, so 01 20 00 00 is 0x2001, or
    // 8193. The runs at 24 bits case writes four bytes to change depth and compression together.
    // The last height, -2147483648, has no positive counterpart in 32 bits.
    const Case cases[] = {
        {"magic", 0, "BN"},
        {"zero width", 18, std::string(4, '\0')},
        {"zero height", 22, std::string(4, '\0')},
        {"two planes", 26, std::string("\x02\x00", 2)},
        {"two bits per pixel", 28, std::string("\x02\x00", 2)},
        {"8-bit runs at 24 bits", 28, std::string("\x18\x00\x01\x00", 4)},
        {"4-bit runs at 8 bits", 30, std::string("\x02\x00", 2)},
        {"JPEG inside", 30, std::string("\x04\x00", 2)},
        {"wider than the limit", 18, std::string("\x01\x20\x00\x00", 4)},      // 8193
        {"taller than the limit", 22, std::string("\xff\xdf\xff\xff", 4)},     // -8193
        {"the most negative height", 22, std::string("\x00\x00\x00\x80", 4)},
    };
    for (const Case &c : cases) {
        std::string bad = good;
        // The replacement is as long as what it replaces, so the rest of the file stays valid and
        // only the patched field can cause the refusal.
        bad.replace(c.at, c.bytes.size(), c.bytes);
        ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/bad.bmp", bad));
        EXPECT_EQ(load("bad.bmp"), -1) << c.what;
        EXPECT_EQ(picture.image, nullptr) << c.what;
    }
    EXPECT_EQ(load("missing.bmp"), -1);
}

} // namespace
