// The PNG decoder against libpng: files made at test time by Python (PIL, and a small writer of
// its own for what PIL does not write: 16-bit truecolour, Adam7, chosen filters and DEFLATE
// block kinds), decoded by PNG_load and compared with libpng's decode pixel for pixel, alpha
// included; damaged files and DEFLATE streams end in the decoder's failure.
#include "graphics/png.h"

#include "foundation/settings.h"
#include "graphics/images.h"
#include "log_capture.h"
#include "decoded_pictures.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

using namespace qpt;

namespace {

// libpng's decode: every type expanded to 8-bit RGBA (16-bit samples cut to their high byte,
// tRNS turned into alpha), interlaced pictures put together.
Decoded libpngDecode(const std::string &path) {
    // The result becomes 0 only after every row has been converted, so a file that doesn't open,
    // or one libpng gives up on, comes back with the initial result of the struct. expectSame
    // asserts 0 for this side too, which keeps a failed reference from counting as a match.
    Decoded p;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return p;
    // The three nulls leave libpng's default handlers in place: an error prints its message and
    // then jumps to the setjmp point below instead of returning an error code.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> rgba;
    // The direct call returns 0 and enters the block. When a later libpng call fails, control
    // comes back here with a nonzero value, skips the block and goes on to the clean-up.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        // The transformations have to be requested after png_read_info, which tells the file's
        // type, and before png_read_update_info, which fixes the row layout from them. Expanding
        // turns palette entries into RGB, grey below 8 bits into 8 bits, and tRNS into an alpha
        // channel.
        png_set_expand(png);
        // libpng expands before it strips, so a tRNS colour is still compared at 16 bits. In the
        // rgb16t files (1000, 2000, 3000) becomes transparent while (1001, 2000, 3000) stays
        // opaque, although both have the same high bytes.
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        // Fills in 0xff only where a picture has no alpha after the expansion. Together with the
        // grey-to-RGB step this gives every colour type four channels, which the buffer size and
        // the loop below count on.
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
        // Has to be switched on before the update as well; png_read_image then runs all seven
        // Adam7 passes into the same rows. For a plain picture it means a single pass.
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        p.width = int(png_get_image_width(png, info));
        p.height = int(png_get_image_height(png, info));
        rgba.resize(size_t(p.width) * size_t(p.height) * 4);
        std::vector<png_bytep> rows(size_t(p.height));
        // All rows lie in one block without padding, so row y starts at byte y * width * 4: in a
        // picture 37 wide, row 2 starts at byte 296. The block must not be resized once these
        // pointers are taken.
        for (int y = 0; y < p.height; ++y) rows[size_t(y)] = &rgba[size_t(y) * size_t(p.width) * 4];
        png_read_image(png, rows.data());
        for (size_t i = 0; i < size_t(p.width) * size_t(p.height); ++i) {
            const uint8_t *q = &rgba[i * 4];
            // Red goes to the top byte, so (10, 20, 30) becomes 0x0A141E. Alpha is kept in a list
            // of its own, the shape in which expectSame compares it with the decoder's output.
            p.pixels.push_back(uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2]);
            p.alpha.push_back(q[3]);
        }
        p.result = 0;
    }
    // Reached both after a full decode and after a jump out of one, so the libpng structures and
    // the file are released either way.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return p;
}

// A PNG writer in Python, independent of the decoder: png(...) packs rows of samples, filters
// each row with the type given for it (all five types in turn by default), interlaces with
// Adam7 on request and compresses with the zlib settings asked for.
const char *kPngWriter = R"PY(
import random, struct, zlib
def chunk(t, data):
    return struct.pack('>I', len(data)) + t + data + struct.pack('>I', zlib.crc32(t + data) & 0xffffffff)
def pack(row, ctype, depth):
    if depth < 8:
        out, acc, n = bytearray(), 0, 0
        for v in row:
            for s in v:
                acc = acc << depth | s
                n += depth
                if n == 8:
                    out.append(acc); acc, n = 0, 0
        if n:
            out.append(acc << (8 - n))
        return bytes(out)
    fmt = '>H' if depth == 16 else 'B'
    return b''.join(struct.pack(fmt, s) for v in row for s in v)
def filt(raw, prev, f, bpp):
    out = bytearray([f])
    for i in range(len(raw)):
        a = raw[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 0: p = 0
        elif f == 1: p = a
        elif f == 2: p = b
        elif f == 3: p = (a + b) // 2
        else:
            q = a + b - c; pa, pb, pc = abs(q - a), abs(q - b), abs(q - c)
            p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        out.append((raw[i] - p) & 255)
    return bytes(out)
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
def image_data(pixels, ctype, depth, interlace, filters):
    h, w = len(pixels), len(pixels[0])
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bpp = max(1, channels * depth // 8)
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    data, n = b'', 0
    for x0, y0, dx, dy in passes:
        rows = [[pixels[y][x] for x in range(x0, w, dx)] for y in range(y0, h, dy)]
        rows = [r for r in rows if r]
        prev = None
        for r in rows:
            raw = pack(r, ctype, depth)
            prev = prev or bytes(len(raw))
            data += filt(raw, prev, filters[n % len(filters)], bpp)
            prev, n = raw, n + 1
    return data
def compress(data, level=6, wbits=15, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 9, strategy)
    return c.compress(data) + c.flush()
def png(name, pixels, ctype, depth, interlace=0, pre=b'', filters=(0, 1, 2, 3, 4), split=0, idat=None, **z):
    h, w = len(pixels), len(pixels[0])
    ihdr = struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, interlace)
    if idat is None:
        idat = compress(image_data(pixels, ctype, depth, interlace, filters), **z)
    pieces = [idat[i:i + split] for i in range(0, len(idat), split)] if split else [idat]
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + pre
    for p in pieces:
        out += chunk(b'IDAT', p)
    open(name, 'wb').write(out + chunk(b'IEND', b''))
random.seed(3)
def picture(w, h, sample):
    return [[sample(x, y) for x in range(w)] for y in range(h)]
)PY";

// The pictures of the conformance test: every accepted colour type and depth, plain and
// interlaced, with and without transparency, filters in turn, the DEFLATE block kinds and
// window sizes, several IDAT chunks; PIL's own files beside them.
const char *kConformance = R"PY(
W, H = 37, 23
grey1 = picture(W, H, lambda x, y: (random.randrange(2),))
grey8 = picture(W, H, lambda x, y: ((x * 7 + y * 3) % 256,))
rgb8 = picture(W, H, lambda x, y: (x * 6, y * 11, random.randrange(256)))
rgb8[2][3] = rgb8[5][7] = (10, 20, 30)
rgb16 = picture(W, H, lambda x, y: (x * 1700, y * 2800, random.randrange(65536)))
rgb16[1][1] = rgb16[4][9] = (1000, 2000, 3000)
rgb16[6][6] = (1001, 2000, 3000)  # the same high bytes, another colour
idx4 = picture(W, H, lambda x, y: ((x + y) % 16,))
idx8 = picture(W, H, lambda x, y: ((x * y) % 200,))
ga8 = picture(W, H, lambda x, y: ((x * 5) % 256, (y * 9) % 256))
rgba8 = picture(W, H, lambda x, y: (x * 6, y * 11, (x * y) % 256, (x * 7 + y) % 256))
pal16 = b''.join(bytes((i * 16, 255 - i * 16, i * 5)) for i in range(16))
pal200 = b''.join(bytes((i, (i * 3) % 256, 255 - i)) for i in range(200))
trns_pal = chunk(b'PLTE', pal16) + chunk(b'tRNS', bytes(range(0, 250, 25)))  # shorter than the palette
trns_pal200 = chunk(b'PLTE', pal200) + chunk(b'tRNS', bytes((i * 5) % 256 for i in range(50)))
cases = [
    ('g1', grey1, 0, 1, {}), ('g1t', grey1, 0, 1, {'pre': chunk(b'tRNS', b'\0\1')}),
    ('g8', grey8, 0, 8, {'level': 0}), ('g8t', grey8, 0, 8, {'pre': chunk(b'tRNS', b'\0\x15'), 'strategy': zlib.Z_FIXED}),
    ('rgb8', rgb8, 2, 8, {'strategy': zlib.Z_HUFFMAN_ONLY}),
    ('rgb8t', rgb8, 2, 8, {'pre': chunk(b'tRNS', struct.pack('>HHH', 10, 20, 30)), 'wbits': 9}),
    ('rgb16', rgb16, 2, 16, {'strategy': zlib.Z_RLE}),
    ('rgb16t', rgb16, 2, 16, {'pre': chunk(b'tRNS', struct.pack('>HHH', 1000, 2000, 3000)), 'split': 97}),
    ('i4', idx4, 3, 4, {'pre': chunk(b'PLTE', pal16)}), ('i4t', idx4, 3, 4, {'pre': trns_pal}),
    ('i8', idx8, 3, 8, {'pre': chunk(b'PLTE', pal200), 'level': 9}), ('i8t', idx8, 3, 8, {'pre': trns_pal200, 'split': 1}),
    ('ga8', ga8, 4, 8, {'strategy': zlib.Z_FILTERED}), ('rgba8', rgba8, 6, 8, {'wbits': 10}),
]
for name, pixels, ctype, depth, z in cases:
    for interlace in (0, 1):
        png('%s_%d.png' % (name, interlace), pixels, ctype, depth, interlace=interlace, **z)
from PIL import Image
im = Image.new('RGBA', (W, H))
im.putdata([tuple(p) for row in rgba8 for p in row])
im.save('pil_rgba.png')
im.convert('RGB').save('pil_rgb.png', optimize=True)
im.convert('L').save('pil_l.png')
im.convert('LA').save('pil_la.png')
im.convert('1').save('pil_1.png')
im.convert('P', palette=Image.ADAPTIVE, colors=200).save('pil_p.png')
im.convert('P', palette=Image.ADAPTIVE, colors=16).save('pil_p4.png', bits=4)
)PY";

// The names must agree with those kConformance writes: 14 cases, each with suffix _0 for plain and
// _1 for Adam7, and 7 files from PIL, 35 in all. A case added to the script alone is written but
// never compared.
std::vector<std::string> conformanceFiles() {
    std::vector<std::string> files;
    for (const char *name : {"g1", "g1t", "g8", "g8t", "rgb8", "rgb8t", "rgb16", "rgb16t", "i4", "i4t", "i8", "i8t", "ga8", "rgba8"})
        for (int interlace : {0, 1}) files.push_back(std::string(name) + "_" + std::to_string(interlace) + ".png");
    for (const char *name : {"pil_rgba", "pil_rgb", "pil_l", "pil_la", "pil_1", "pil_p", "pil_p4"})
        files.push_back(std::string(name) + ".png");
    return files;
}

// The checks of result and size come first because the loop indexes both pictures by the
// reference's pixel count. A failed ASSERT leaves only this function, so the calling loop still
// goes on to its next file.
void expectSame(const Decoded &got, const Decoded &ref) {
    ASSERT_EQ(got.result, 0);
    ASSERT_EQ(ref.result, 0);
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    int wrong = 0;
    for (size_t i = 0; i < ref.pixels.size(); ++i) {
        // Colour counts even where alpha is 0: a decoder that blanked fully transparent pixels
        // would fail here.
        if (got.pixels[i] == ref.pixels[i] && got.alpha[i] == ref.alpha[i]) continue;
        // Only the first three differences are printed, with their column and row, since a wrong
        // filter or pass can spoil most of a picture's 851 pixels. The total is still counted and
        // reported by the last check.
        if (++wrong <= 3)
            ADD_FAILURE() << "pixel " << i % size_t(ref.width) << "," << i / size_t(ref.width) << ": " << std::hex
                          << got.pixels[i] << "/" << int(got.alpha[i]) << " instead of " << ref.pixels[i] << "/"
                          << int(ref.alpha[i]);
    }
    EXPECT_EQ(wrong, 0);
}

// DEFLATE streams written bit by bit (RFC 1951): zlib() frames them, and a dynamic block's
// header is written from its code-length code and the sequence of code-length symbols.
const char *kDeflateWriter = R"PY(
class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0
    def put(self, v, n):  # n bits, least significant first
        for i in range(n):
            self.acc |= ((v >> i) & 1) << self.n
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc); self.acc, self.n = 0, 0
        return self
    def code(self, c, n):  # a Huffman code, most significant bit first
        for i in reversed(range(n)):
            self.put((c >> i) & 1, 1)
        return self
    def align(self):
        if self.n:
            self.put(0, 8 - self.n)
        return self
    def bytes(self):
        return bytes(self.align().out)
def canonical(lengths):  # {symbol: length} -> {symbol: (code, length)}
    codes, code = {}, 0
    for n in range(1, 16):
        for s in sorted(k for k, v in lengths.items() if v == n):
            codes[s] = (code, n); code += 1
        code <<= 1
    return codes
def zlib_frame(body, cmf=0x78):
    return bytes((cmf, 0x01)) + body + b'\0\0\0\0'
def fixed_literal(b, v):
    if v < 144: b.code(0x30 + v, 8)
    elif v < 256: b.code(0x190 + v - 144, 9)
    elif v < 280: b.code(v - 256, 7)
    else: b.code(0xC0 + v - 280, 8)
BASE_CL = {1: 2, 2: 2, 17: 2, 18: 2}
BASE_SEQ = [(1, 0), (18, 127), (18, 106), (1, 0), (1, 0)]  # 0: 1, 1..255: 0, 256: 1; one distance of 1
def fixed_block(*ops, final=1):  # ('sym', v) a literal/length symbol, ('dist', c) a distance code, ('bits', v, n)
    b = Bits().put(final, 1).put(1, 2)
    for op in ops:
        if op[0] == 'sym': fixed_literal(b, op[1])
        elif op[0] == 'dist': b.code(op[1], 5)
        else: b.put(op[1], op[2])
    return b
def dynamic(b, cl=BASE_CL, seq=BASE_SEQ, hlit=257, hdist=1, final=1):
    b.put(final, 1).put(2, 2).put(hlit - 257, 5).put(hdist - 1, 5).put(15, 4)
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
    for s in order:
        b.put(cl.get(s, 0), 3)
    codes = canonical(cl)
    for sym, extra in seq:
        b.code(*codes[sym])
        b.put(extra, {16: 2, 17: 3, 18: 7}.get(sym, 0))
    return b
)PY";

// Writes one picture with the Python helpers and returns only the decoder's result. The script
// must write the file called `name`. EXPECT is used because gtest's ASSERT macros can't stand in a
// function that returns a value, so the decode is attempted even when Python failed.
int32_t loadWritten(const std::string &script, const std::string &name = "x.png") {
    EXPECT_TRUE(runPython(std::string(kPngWriter) + kDeflateWriter + script));
    return decode(PNG_load, name).result;
}

// Runs the scripts of many cases in one Python process: the i-th writes "case<i>.png".
void writeCases(const std::vector<std::string> &scripts) {
    std::string all = std::string(kPngWriter) + kDeflateWriter;
    // Wraps each script in a function and calls it at once, so the text for case 0 reads "def
    // case0(name):", the indented script, then "case0('case0.png')". Only the start of a script
    // gets the indentation and nothing separates it from the call, so each must be a single line,
    // with semicolons between statements, that ends in a newline.
    for (size_t i = 0; i < scripts.size(); ++i)
        all += "def case" + std::to_string(i) + "(name):\n    " + scripts[i] + "case" + std::to_string(i) + "('case" +
               std::to_string(i) + ".png')\n";
    ASSERT_TRUE(runPython(all));
}

} // namespace

TEST(PngDecoder, MatchesLibpngForEveryTypeDepthAndInterlace) {
    // All files are made by one Python run before the loop, so a script error stops the test here
    // instead of showing up as a series of failed decodes.
    ASSERT_TRUE(runPython(std::string(kPngWriter) + kConformance));
    for (const std::string &file : conformanceFiles()) {
        SCOPED_TRACE(file);
        const Decoded got = decode(PNG_load, file);
        // Expected of every file, including those without any transparency: the decoder always
        // delivers one alpha value per pixel, and for opaque pictures these must equal the 0xff
        // that libpngDecode fills in.
        EXPECT_EQ(got.alpha.size(), got.pixels.size()); // the alpha plane, format 3
        expectSame(got, libpngDecode(testDir() + "/" + file));
    }
}

TEST(PngDecoder, SizeQueryNeedsOnlyTheHeader) {
    // The compressed data are garbage: a size query never reads them.
    EXPECT_TRUE(runPython(std::string(kPngWriter) + "png('x.png', picture(300, 7, lambda x, y: (0,)), 0, 8, idat=b'junk')\n"));
    // A width of 300 needs two bytes of the header field, so reading just its lowest byte would
    // give 44. The empty pixel list checks that a size query delivers no picture.
    const Decoded p = decode(PNG_load, "x.png", IMG_INFO_ONLY);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 7);
    EXPECT_TRUE(p.pixels.empty());
}

// A stored block, then a fixed-code block whose one copy reaches back into it: the second row
// repeats the first (filter byte included).
TEST(PngDecoder, CopiesReachBackIntoStoredBlocks) {
    // The stored block holds 5 bytes, filter type 0 and the samples 9, 8, 7, 6; 0xfffa is the
    // complement of 5. In the second block symbol 259 means a length of 5, and distance code 4
    // with extra bit 0 a distance of 5, so the copy repeats the whole row. That makes 10 bytes,
    // exactly two rows of 1 + 4, before symbol 256 ends the block.
    ASSERT_EQ(loadWritten("row = bytes((0, 9, 8, 7, 6))\n"
                          "b = Bits().put(0, 1).put(0, 2).align()\n"
                          "b.put(5, 16).put(0xfffa, 16)\n"
                          "body = b.bytes() + row\n"
                          "b = Bits().put(1, 1).put(1, 2)\n"
                          "fixed_literal(b, 259); b.code(4, 5).put(0, 1); fixed_literal(b, 256)\n"
                          "png('x.png', picture(4, 2, lambda x, y: (0,)), 0, 8, idat=zlib_frame(body + b.bytes()))\n"),
              0);
    // Decodes the file again, since loadWritten hands back only the result. Each grey sample is
    // spread over three channels, so 9 reads as 0x090909, and the filter bytes must not show up
    // among the pixels.
    const Decoded p = decode(PNG_load, "x.png");
    EXPECT_EQ(p.pixels, (std::vector<uint32_t>{0x090909, 0x080808, 0x070707, 0x060606, 0x090909, 0x080808, 0x070707, 0x060606}));
}

// Small interlaced pictures have passes with no rows or no columns: those hold no data, and
// every pixel still lands where it belongs.
TEST(PngDecoder, SmallInterlacedPicturesSkipTheirEmptyPasses) {
    // In the 3 x 3 picture the second pass starts at column 4 and the third at row 4, so both are
    // empty and add not even a filter byte. The other five give 1 + 1 + 2 + 2 + 3 = 9 pixels. A
    // decoder that expected a filter byte for an empty pass would read all later rows shifted. The
    // 48 palette bytes make 16 entries, enough for every 4-bit index.
    ASSERT_TRUE(runPython(std::string(kPngWriter) +
                       "for w, h in ((1, 1), (2, 1), (1, 5), (3, 3), (5, 2), (9, 1)):\n"
                       "    for ctype, depth, sample in ((0, 1, lambda x, y: ((x + y) % 2,)), (3, 4, lambda x, y: ((x * 3 + y) % 16,)),\n"
                       "                                 (6, 8, lambda x, y: (x * 25, y * 50, 7, 200 + x))):\n"
                       "        pre = chunk(b'PLTE', bytes(range(48))) if ctype == 3 else b''\n"
                       "        png('s%d_%d_%d.png' % (w, h, ctype), picture(w, h, sample), ctype, depth, interlace=1, pre=pre)\n"));
    for (const char *size : {"1_1", "2_1", "1_5", "3_3", "5_2", "9_1"})
        for (const char *type : {"0", "3", "6"}) {
            const std::string file = std::string("s") + size + "_" + type + ".png";
            SCOPED_TRACE(file);
            expectSame(decode(PNG_load, file), libpngDecode(testDir() + "/" + file));
        }
}

// Each file must fail with the same error code, so the log text is what tells the stages apart:
// chunk parsing, output preparation or decompression. A file refused at another stage than
// intended therefore fails the test.
TEST(PngDecoder, RefusedFilesFailAndSayWhere) {
    struct Case {
        const char *name;
        const char *script; // one line that writes the file `name`
        const char *logged;
    };
    // Apart from the first, the files are meant to be wrong in one respect. Cutting at 30 bytes
    // leaves the signature (8), the IHDR length and type (8), its data (13) and one byte of its
    // CRC. A 1 x 1 grey picture needs two bytes, filter and sample, so the three bytes compressed
    // for "data after the last row" are one too many. Grey of 2 or 16 bits is valid PNG, but the
    // decoder doesn't take it.
    const Case cases[] = {
        {"not a PNG", "open(name, 'wb').write(b'GIF89a' + bytes(40))\n", "in ParseChunks()"},
        {"no image data", "open(name, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IEND', b''))\n", "in ParseChunks()"},
        {"palette not of triples", "png(name, [[(0,)]], 3, 8, pre=chunk(b'PLTE', bytes(4)))\n", "in ParseChunks()"},
        {"wider than the engine holds", "png(name, [[(0,)] * 8193], 0, 8)\n", "in ParseChunks()"},
        {"a header of 2^31 - 1 squared",
         "open(name, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2**31 - 1, 2**31 - 1, 8, 6, 0, 0, 0))"
         " + chunk(b'IDAT', b'x'))\n", "in ParseChunks()"},
        {"truncated chunk", "png(name, [[(0,)]], 0, 8); d = open(name, 'rb').read(); open(name, 'wb').write(d[:30])\n",
         "in ParseChunks()"},
        {"grey of 2 bits", "png(name, [[(1,)]], 0, 2)\n", "in PrepareOutput()"},
        {"grey of 16 bits", "png(name, [[(1,)]], 0, 16)\n", "in PrepareOutput()"},
        {"interlace method 2",
         "open(name, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 2))"
         " + chunk(b'IDAT', zlib.compress(b'\\0\\0')) + chunk(b'IEND', b''))\n", "PNG: Unsupported interlace method."},
        {"data after the last row", "png(name, [[(1,)]], 0, 8, idat=zlib.compress(b'\\0\\1\\0'))\n", "Failed to uncompress PNG file case"},
        {"truncated data", "p = picture(30, 30, lambda x, y: (random.randrange(256),)); png(name, p, 0, 8, idat="
                           "compress(image_data(p, 0, 8, 0, (0,)))[:200])\n", "Failed to uncompress PNG file"},
    };
    std::vector<std::string> scripts;
    // The order must stay that of `cases`, because the index alone ties a script to its file:
    // entry i writes case<i>.png, which the loop below decodes.
    for (const Case &c : cases) scripts.push_back(c.script);
    writeCases(scripts);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        LogCapture log(1);
        EXPECT_EQ(decode(PNG_load, "case" + std::to_string(i) + ".png").result, PNG_ERR_DATA);
        // Exactly one matching line: a failure that is logged twice on its way out fails the test
        // just as a missing message does.
        EXPECT_EQ(log.count(cases[i].logged), 1u) << log.text();
    }
}

// Every DEFLATE stream that RFC 1951 does not allow fails as a whole; a well-formed dynamic
// block written by the same means decodes.
TEST(PngDecoder, DeflateStreamsAreCheckedAsTheFormatRequires) {
    struct Case {
        const char *name;
        std::string script; // writes the file `name`
        // Entries that name no result expect failure; the two streams that must decode give 0
        // explicitly.
        int32_t result = PNG_ERR_DATA;
    };
    // The DEFLATE data of a 1 x 1 greyscale picture after a zlib header (cmf; above 0xff: flag bits).
    auto grey = [](const char *body, int cmf = 0x78) {
        // The low byte of cmf is the first header byte, and whatever lies above it is joined to
        // the second. So 0x78 | 0x2000 gives 0x78, 0x21, whose bit 0x20 announces a preset
        // dictionary. The body has to inflate to two zero bytes, the filter type and the one
        // sample. No checksum follows it, so the case that expects 0 relies on the decoder not
        // asking for one.
        return "png(name, [[(0,)]], 0, 8, idat=bytes((" + std::to_string(cmf & 0xff) + ", " + std::to_string(1 | cmf >> 8) +
               ")) + " + body + ")\n";
    };
    // A window of 256 bytes (CINFO 0): 300 stored bytes, then a copy of 100 bytes from further back.
    auto window = [](const char *distanceCode) {
        // Symbol 279 with extra value 1 copies 99 + 1 = 100 bytes, which brings the 300 stored
        // ones to 400, or 20 rows of 1 + 19. The argument is spliced into the tuple list and so
        // closes one tuple and opens the next. Code 15 with extra 63 is distance 193 + 63 = 256,
        // the whole window; code 16 with extra 43 is 257 + 43 = 300. That many bytes have been
        // written, so only the window size can rule it out.
        return std::string("png(name, picture(19, 20, lambda x, y: (0,)), 0, 8, idat=zlib_frame("
                           "Bits().put(0, 1).put(0, 2).align().put(300, 16).put(300 ^ 0xffff, 16).bytes() + bytes(300) + "
                           "fixed_block(('sym', 279), ('bits', 1, 4), ('dist', ") +
               distanceCode + "), ('sym', 256)).bytes(), cmf=0x08))\n";
    };
    // BASE_SEQ gives symbol 0 length 1, then 138 + 117 = 255 zero lengths, then symbol 256 length
    // 1 and one distance code of length 1. Literal 0 is thus the bit 0 and end-of-block the bit 1,
    // and the three code() calls write two zero bytes and the end. The variants change the counts
    // or lengths: "repeat past the counts" announces 257 + 2 lengths, has 258 of them, and then
    // repeats zero 10 times where one place is left. Three codes of length 1 over-subscribe, two
    // of length 2 leave half the code unused.
    const Case cases[] = {
        {"a dynamic block written by the same means", grey("dynamic(Bits()).code(0, 1).code(0, 1).code(1, 1).bytes()"), 0},
        {"block type 3", grey("Bits().put(1, 1).put(3, 2).bytes()")},
        {"stored length and complement disagree", grey("Bits().put(1, 1).put(0, 2).align().put(2, 16).put(0, 16).bytes() + b'\\0\\0'")},
        {"literal/length code 286", grey("fixed_block(('sym', 286)).bytes()")},
        {"distance code 30", grey("fixed_block(('sym', 0), ('sym', 257), ('dist', 30)).bytes()")},
        {"distance before the first byte",
         "png(name, [[(0,), (0,)]], 0, 8, idat=zlib_frame(fixed_block(('sym', 257), ('dist', 0), ('sym', 256)).bytes()))\n"},
        {"distance of the whole window", window("15), ('bits', 63, 6"), 0},
        {"distance beyond the window", window("16), ('bits', 43, 7")},
        // Each header below is followed by the two literals and the end of the picture's block,
        // so that only the fault in the header can fail the stream.
        {"HLIT 287", grey("dynamic(Bits(), hlit=287, seq=BASE_SEQ[:4] + [(18, 19), (1, 0)]).code(0, 1).code(0, 1).code(1, 1).bytes()")},
        {"HDIST 31", grey("dynamic(Bits(), hdist=31, seq=BASE_SEQ + [(18, 19)]).code(0, 1).code(0, 1).code(1, 1).bytes()")},
        {"code-length code over-subscribed",
         grey("dynamic(Bits(), cl={1: 1, 2: 1, 17: 1, 18: 1}).code(0, 1).code(0, 1).code(1, 1).bytes()")},
        {"code-length code under-subscribed", grey("dynamic(Bits(), cl={1: 2, 18: 2}).code(0, 1).code(0, 1).code(1, 1).bytes()")},
        {"repeat before the first length",
         grey("dynamic(Bits(), cl={16: 2, 1: 2, 17: 2, 18: 2}, seq=[(16, 0), (1, 0), (18, 127), (18, 103), (1, 0), (1, 0)])"
              ".code(0, 1).code(0, 1).code(1, 1).bytes()")},
        {"repeat past the counts",
         grey("dynamic(Bits(), hdist=2, seq=BASE_SEQ + [(17, 7)]).code(0, 1).code(0, 1).code(1, 1).bytes()")},
        {"literal/length code over-subscribed",
         grey("dynamic(Bits(), seq=[(1, 0), (1, 0), (1, 0), (18, 127), (18, 104), (1, 0), (1, 0)]).code(0, 1).code(0, 1).code(1, 1).bytes()")},
        {"literal/length code under-subscribed",
         grey("dynamic(Bits(), seq=[(2, 0), (18, 127), (18, 106), (2, 0), (1, 0)]).code(0, 2).code(0, 2).code(1, 2).bytes()")},
        {"no end-of-block code", grey("dynamic(Bits(), hlit=258, seq=[(1, 0), (1, 0), (18, 127), (18, 107), (1, 0)]).code(0, 1).code(0, 1).bytes()")},
        {"preset dictionary", grey("b''", 0x78 | 0x2000)},
        {"window above 32 KB", grey("b''", 0x88)},
        {"not deflate", grey("b''", 0x79)},
    };
    std::vector<std::string> scripts;
    for (const Case &c : cases) scripts.push_back(c.script);
    writeCases(scripts);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        LogCapture log(1);
        EXPECT_EQ(decode(PNG_load, "case" + std::to_string(i) + ".png").result, cases[i].result);
        // Ties the message to the result: a refused stream logs it once, and a stream that decodes
        // must not log it at all.
        EXPECT_EQ(log.count("Failed to uncompress PNG file"), cases[i].result ? 1u : 0u);
    }
}
