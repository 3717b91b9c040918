// The JPEG decoder against libjpeg-turbo: files made at test time by cjpeg and Python PIL,
// decoded by JPEG_load and compared with djpeg's own output; damaged files end in their codes.
#include "graphics/jpeg.h"

#include "graphics/images.h"
#include "graphics/jpeg_internal.h"
#include "decoded_pictures.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace qpt;

namespace {

// A test picture with smooth ramps, hard edges, fine stripes and noise, so that every
// coefficient position and both chroma channels carry data; sizes not multiples of 16. PIL
// also encodes it three ways (pil*.jpg).
void makeSource() {
    // PIL is seeded, so the noise in the bottom third is the same in every run. 75 is 4 * 16 + 11
    // and 53 is 3 * 16 + 5, which leaves the last MCU column and row partly filled at 2x2
    // sampling. A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(runPython("import random\n"
                       "from PIL import Image\n"
                       "random.seed(7)\n"
                       "w, h = 75, 53\n"
                       "im = Image.new('RGB', (w, h))\n"
                       "for y in range(h):\n"
                       "    for x in range(w):\n"
                       "        r = (x * 255) // w\n"
                       "        g = (y * 255) // h if x < w // 2 else (255 if (x // 3 + y // 3) % 2 else 0)\n"
                       "        b = random.randrange(256) if y > h * 2 // 3 else (x * y) % 256\n"
                       "        im.putpixel((x, y), (r, g, b))\n"
                       "im.save('source.ppm')\n"
                       "im.save('pil420.jpg', quality=70, subsampling=2)\n"
                       "im.save('pil444p.jpg', quality=90, subsampling=0, progressive=True)\n"
                       "im.convert('L').save('pilgrey.jpg', quality=80)\n"
                       "im.convert('CMYK').save('cmyk.jpg')\n"));
}

// djpeg's decode of the same file with the same choices: accurate integer DCT and chroma
// replicated, not interpolated.
Decoded reference(const std::string &jpeg) {
    // EXPECT is used because ASSERT cannot leave a function that returns a value. Each call
    // overwrites ref.pnm, so it is read back at once. djpeg writes greyscale files as PGM and
    // colour ones as PPM, and readPnm gets either.
    EXPECT_TRUE(shell("djpeg -dct int -nosmooth -outfile ref.pnm '" + jpeg + "'"));
    return readPnm(testDir() + "/ref.pnm");
}

// Needs source.ppm, so makeSource comes first. The options go unquoted into the command line and
// split into separate arguments there. The output name is returned so that a call can stand
// directly inside decode or readFile; a second call with the default name replaces the first
// picture.
std::string cjpeg(const std::string &options, const std::string &out = "t.jpg") {
    EXPECT_TRUE(shell("cjpeg " + options + " -outfile " + out + " source.ppm"));
    return out;
}

// One picture of the comparison table: either options for cjpeg or a file that makeSource has
// already written.
struct Encoded {
    const char *name;
    const char *cjpegOptions; // null: a file PIL made
    // For rows with options this must be t.jpg, since the test passes cjpeg no output name.
    const char *file;
};

// The restart rows cover both units: a plain number counts MCU rows, a B suffix counts MCUs. At
// 2x1 sampling an MCU is 16 x 8, so a row of 75 pixels has 5 of them and an interval of 3 ends in
// the middle of a row. Quality 3 scales the quantisation tables so far up that entries pass 255
// and need 16 bits.
const Encoded kEncoded[] = {
    {"baseline 4:4:4", "-sample 1x1 -quality 92", "t.jpg"},
    {"baseline 4:2:2", "-sample 2x1 -quality 85", "t.jpg"},
    {"baseline 4:2:0", "-sample 2x2 -quality 75", "t.jpg"},
    {"baseline 4:4:0", "-sample 1x2 -quality 80", "t.jpg"},
    {"greyscale", "-grayscale -quality 90", "t.jpg"},
    {"optimised tables", "-optimize -sample 2x2 -quality 95", "t.jpg"},
    {"extended, 16-bit tables", "-quality 3", "t.jpg"},
    {"restart every row", "-restart 1 -sample 2x2", "t.jpg"},
    {"restart every 3 MCUs", "-restart 3B -sample 2x1", "t.jpg"},
    {"progressive 4:2:0", "-progressive -sample 2x2", "t.jpg"},
    {"progressive 4:4:4 with restarts", "-progressive -restart 2B -sample 1x1", "t.jpg"},
    {"progressive greyscale", "-progressive -grayscale", "t.jpg"},
    {"PIL 4:2:0", nullptr, "pil420.jpg"},
    {"PIL 4:4:4 progressive", nullptr, "pil444p.jpg"},
    {"PIL greyscale", nullptr, "pilgrey.jpg"},
};

// ---- Files built segment by segment ------------------------------------------------------

struct JpegBytes {
    // The file so far; raw and segment both append here and return the object, so calls chain in
    // file order.
    std::string s;
    // Each value is cut to its low byte, with no marker or length added.
    JpegBytes &raw(std::initializer_list<int> bytes) {
        for (int b : bytes) s.push_back(char(b));
        return *this;
    }
    JpegBytes &segment(int marker, const std::string &payload) {
        // The length field counts its own two bytes but not the marker. The 65-byte DQT payload of
        // Tiny gives 67, written high byte first as 0x00 0x43.
        const size_t n = payload.size() + 2;
        raw({0xFF, marker, int(n >> 8), int(n & 255)});
        s += payload;
        return *this;
    }
};

// Builds byte by byte so that zeros stay in; a string made from a plain literal would end at the
// first one.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(char(v));
    return s;
}

// A table of one code of length 1 for the symbol (class 0 DC, 1 AC).
std::string dhtOne(int tcth, int symbol) {
    // The high half of tcth is the class and the low half the table number. Sixteen counts follow,
    // one for each code length from 1 to 16: a single 1 and fifteen zeros. With the symbol the
    // payload is 18 bytes, and the only code is the bit 0.
    std::string p = bytes({tcth, 1});
    p += std::string(15, '\0');
    p.push_back(char(symbol));
    return p;
}

// The smallest file that still decodes, kept as separate payloads so that a test can damage one
// segment and leave the rest valid. Tests index into these strings, so the byte positions matter.
struct Tiny {
    // The leading 0 means 8-bit entries for table 0. Entries of 1 leave the coefficients as they
    // are.
    std::string dqt = bytes({0x00}) + std::string(64, '\1');
    // By index: 0 is the precision, 1 and 2 the height, 3 and 4 the width, 5 the component count,
    // then 6 to 8 the component's id, sampling factors and quantisation table.
    std::string sof = bytes({8, 0, 8, 0, 16, 1, 1, 0x11, 0}); // 16 x 8 greyscale
    std::string dhtDc = dhtOne(0x00, 0);                       // diff 0
    std::string dhtAc = dhtOne(0x10, 0);                       // end of block
    int sofMarker = 0xC0;
    // By index: 0 is the component count, 1 the component id, 2 its DC and AC table numbers, 3 and
    // 4 the first and last coefficient, 5 the approximation bits.
    std::string sos = bytes({1, 1, 0x00, 0, 63, 0});
    std::string data = bytes({0x0F}); // two blocks: DC "0", EOB "0", then ones
    // The tables stand before the scan that uses them. Lengths are worked out here, so a payload
    // that was shortened or extended still gets a length field that fits it.
    std::string build() const {
        JpegBytes j;
        j.raw({0xFF, 0xD8}).segment(0xDB, dqt).segment(sofMarker, sof).segment(0xC4, dhtDc).segment(0xC4, dhtAc);
        j.segment(0xDA, sos);
        j.s += data;
        j.raw({0xFF, 0xD9});
        return j.s;
    }
};

// Each call replaces x.jpg and returns only the result code, which is all the damage tests need.
int32_t loadBytes(const std::string &file) {
    EXPECT_TRUE(writeFile(testDir() + "/x.jpg", file));
    return decode(JPEG_load, "x.jpg").result;
}

} // namespace

TEST(JpegDecoder, MatchesLibjpegTurboForEveryProcessAndLayout) {
    makeSource();
    for (const Encoded &e : kEncoded) {
        SCOPED_TRACE(e.name);
        // PIL rows have no options; their files exist since makeSource.
        if (e.cjpegOptions) cjpeg(e.cjpegOptions);
        const Decoded ref = reference(e.file);
        const Decoded got = decode(JPEG_load, e.file);
        ASSERT_EQ(got.result, 0);
        // The sizes must agree before the pixels can be compared one against one.
        ASSERT_EQ(got.width, ref.width);
        ASSERT_EQ(got.height, ref.height);
        const Difference d = difference(got, ref);
        // The colour constants are rounded once differently (red from Cr): at most one level.
        EXPECT_LE(d.max, 1);
        // The maximum alone would pass a picture that is one level off everywhere; the mean
        // catches that.
        EXPECT_LT(d.mean, 0.05);
    }
}

TEST(JpegDecoder, ProgressiveTenScansGiveTheSequentialPixels) {
    makeSource();
    const std::string progressive = readFile(testDir() + "/" + cjpeg("-progressive -sample 2x1", "p.jpg"));
    size_t scans = 0;
    // Counts start-of-scan markers. Within entropy-coded data a 0xFF byte is followed by a stuffed
    // zero or belongs to a restart marker, so this pair does not turn up there.
    for (size_t i = progressive.find("\xFF\xDA"); i != std::string::npos; i = progressive.find("\xFF\xDA", i + 2))
        ++scans;
    // Ten is what cjpeg's default progressive script gives for a colour picture. Fewer would mean
    // that the comparison below covers less than it claims.
    ASSERT_EQ(scans, 10u);
    // Same source, sampling and default quality, so both files hold the same quantised
    // coefficients and differ only in how these are coded.
    cjpeg("-sample 2x1", "s.jpg");
    const Decoded p = decode(JPEG_load, "p.jpg"), s = decode(JPEG_load, "s.jpg");
    ASSERT_EQ(p.result, 0);
    // Exact equality, with no tolerance: both pictures go through the same transform and colour
    // conversion.
    EXPECT_EQ(p.pixels, s.pixels);
}

TEST(JpegDecoder, GreyscaleDrawsEqualRedGreenAndBlue) {
    makeSource();
    const Decoded g = decode(JPEG_load, cjpeg("-grayscale"));
    ASSERT_EQ(g.result, 0);
    size_t grey = 0;
    // Red is not masked after the shift, so a pixel with anything in its top byte does not count
    // as grey either.
    for (uint32_t p : g.pixels) grey += (p >> 16) == (p & 255) && ((p >> 8) & 255) == (p & 255);
    EXPECT_EQ(grey, g.pixels.size());
}

TEST(JpegDecoder, SizeQueryReadsTheFrameOnly) {
    makeSource();
    // A progressive file has its coefficients spread over many scans, yet the size is known from
    // the frame header before the first of them.
    const Decoded p = decode(JPEG_load, cjpeg("-progressive"), IMG_INFO_ONLY);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.width, 75);
    EXPECT_EQ(p.height, 53);
    EXPECT_TRUE(p.pixels.empty()); // no record was made
    // The component count is checked for a size query as well, so a picture that cannot be decoded
    // does not report a size.
    EXPECT_EQ(decode(JPEG_load, "cmyk.jpg", IMG_INFO_ONLY).result, JPEG_ERR_COMPONENT_COUNT);
}

TEST(JpegDecoder, GarbageBeforeTheStartIsSkippedUpToALimit) {
    makeSource();
    const std::string file = readFile(testDir() + "/" + cjpeg(""));
    // The limit on leading garbage lies between these two lengths: 300 bytes are passed over, 600
    // are not.
    EXPECT_EQ(loadBytes(std::string(300, 'x') + file), 0);
    EXPECT_EQ(loadBytes(std::string(600, 'x') + file), JPEG_ERR_NO_SOI);
    // The file starts FF D8 FF E0. Here the second FF is gone, so the pair FF D8 is followed by E0
    // and is not taken for a start.
    EXPECT_EQ(loadBytes("x\xFF\xD8\xE0" + file.substr(3)), JPEG_ERR_NO_SOI); // not followed by a marker
    // A file that cannot be opened gives -1, not one of the decoder's own codes.
    EXPECT_EQ(decode(JPEG_load, "missing.jpg").result, -1);
}

// The data end early: what was decoded stays, the rest reads as the fill after the end,
// and the decoder stops instead of looping on it. libjpeg-turbo reads such files alike, but
// for the one MCU where the data stop (and, for a progressive picture, the smoothing it
// applies to blocks whose last scans are missing).
TEST(JpegDecoder, TruncatedFilesDecodeUpToTheirEnd) {
    makeSource();
    for (const char *options : {"-sample 2x2", "-restart 1", "-progressive"}) {
        SCOPED_TRACE(options);
        const std::string whole = readFile(testDir() + "/" + cjpeg(options));
        const Decoded full = decode(JPEG_load, "t.jpg");
        // Two thirds of the file keeps the headers and tables whole and cuts within the picture
        // data.
        ASSERT_TRUE(writeFile(testDir() + "/cut.jpg", whole.substr(0, whole.size() * 2 / 3)));
        const Decoded cut = decode(JPEG_load, "cut.jpg");
        ASSERT_EQ(cut.result, 0);
        // Shows that the cut really removed picture data; otherwise the comparisons below would
        // prove nothing.
        EXPECT_NE(cut.pixels, full.pixels);
        shell("djpeg -dct int -nosmooth -outfile ref.pnm cut.jpg 2>/dev/null"); // exits 2: it warns
        const Decoded ref = readPnm(testDir() + "/ref.pnm");
        ASSERT_EQ(ref.pixels.size(), cut.pixels.size());
        // Missing late scans affect blocks all over the picture, so only the average distance is
        // bounded here.
        if (std::string(options) == "-progressive") {
            EXPECT_LT(difference(cut, ref).mean, 2.0);
            continue;
        }
        // Counts pixels, not channels: the break below leaves the channel loop at the first one
        // that is more than a level off.
        int apart = 0;
        for (size_t i = 0; i < ref.pixels.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int(cut.pixels[i] >> shift & 255) - int(ref.pixels[i] >> shift & 255)) > 1) {
                    ++apart;
                    break;
                }
        // One MCU at 2x2 sampling is 16 x 16, or 256 pixels. The restart case uses cjpeg's default
        // sampling, which is also 2x2.
        EXPECT_LE(apart, 16 * 16);
    }
}

TEST(JpegDecoder, RestartMarkersMustComeInSequence) {
    makeSource();
    std::string file = readFile(testDir() + "/" + cjpeg("-restart 1"));
    // 53 lines make 4 MCU rows, so the file has three restart markers, RST0 to RST2. Removing the
    // first and then the second covers both the start of the sequence and its middle.
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        std::string damaged = file;
        const size_t at = damaged.find(std::string("\xFF") + char(0xD0 + n));
        ASSERT_NE(at, std::string::npos);
        // Only the two marker bytes go. The data of the next row then stand where the marker is
        // due.
        damaged.erase(at, 2);
        EXPECT_EQ(loadBytes(damaged), JPEG_ERR_RESTART);
    }
}

TEST(JpegDecoder, RefusedPicturesEndInTheirCodes) {
    makeSource();
    std::string twelve = readFile(testDir() + "/" + cjpeg(""));
    const size_t sof = twelve.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Two marker bytes and two length bytes come before the precision.
    twelve[sof + 4] = 12;
    EXPECT_EQ(loadBytes(twelve), JPEG_ERR_PRECISION);
    EXPECT_EQ(decode(JPEG_load, "cmyk.jpg").result, JPEG_ERR_COMPONENT_COUNT);
    // Needs a cjpeg that was built with arithmetic coding.
    EXPECT_EQ(decode(JPEG_load, cjpeg("-arithmetic")).result, JPEG_ERR_ARITHMETIC);
}

TEST(JpegDecoder, DamagedSegmentsEndInTheirCodes) {
    // The undamaged file must decode, so that each code below can only come from the damage.
    EXPECT_EQ(loadBytes(Tiny{}.build()), 0);
    struct Case {
        const char *name;
        // The lambdas capture nothing and so convert to plain function pointers.
        void (*damage)(Tiny &);
        int32_t code;
    };
    // Two codes of length 1 would use up "0" and "1", but a code of all ones is not allowed.
    // Sixteen counts of 16 add up to 256 symbols. Width 8193 is 0x2001. Symbol 0xF1 skips 15
    // coefficients and sets one: from position 1 it writes 16, 32 and 48, and the fourth would
    // land on 64. "Frame length" claims two components but describes one, while "two components"
    // describes both and is refused for the count itself.
    const Case cases[] = {
        {"three codes of length 1", [](Tiny &t) { t.dhtDc[1] = 3, t.dhtDc += bytes({1, 2}); }, JPEG_ERR_HUFF_COUNTS},
        {"two codes of length 1 (one all ones)", [](Tiny &t) { t.dhtDc[1] = 2, t.dhtDc += bytes({1}); },
         JPEG_ERR_HUFF_COUNTS},
        {"counts above 255", [](Tiny &t) { t.dhtAc = bytes({0x10}) + std::string(16, char(16)); }, JPEG_ERR_HUFF_COUNTS},
        {"table class 2", [](Tiny &t) { t.dhtDc[0] = 0x20; }, JPEG_ERR_HUFF_SLOT},
        {"table number 5", [](Tiny &t) { t.dhtDc[0] = 0x05; }, JPEG_ERR_HUFF_SLOT},
        {"symbols past the segment", [](Tiny &t) { t.dhtDc.pop_back(); }, JPEG_ERR_DHT_LENGTH},
        {"DQT without tables", [](Tiny &t) { t.dqt.clear(); }, JPEG_ERR_NO_QUANT},
        {"DQT table 4", [](Tiny &t) { t.dqt[0] = 4; }, JPEG_ERR_DQT_NUMBER},
        {"DQT shorter than its table", [](Tiny &t) { t.dqt.resize(40); }, JPEG_ERR_DQT_SHORT},
        {"precision 12", [](Tiny &t) { t.sof[0] = 12; }, JPEG_ERR_PRECISION},
        {"height 0", [](Tiny &t) { t.sof[1] = t.sof[2] = 0; }, JPEG_ERR_HEIGHT},
        {"width 8193", [](Tiny &t) { t.sof[3] = 0x20, t.sof[4] = 1; }, JPEG_ERR_WIDTH},
        {"five components", [](Tiny &t) { t.sof[5] = 5; }, JPEG_ERR_COMPONENTS},
        {"frame length", [](Tiny &t) { t.sof[5] = 2; }, JPEG_ERR_SOF_LENGTH},
        {"two components", [](Tiny &t) { t.sof[5] = 2, t.sof += bytes({2, 0x11, 0}); }, JPEG_ERR_COMPONENT_COUNT},
        {"sampling 3x1",
         [](Tiny &t) { t.sof[5] = 3, t.sof[7] = 0x31, t.sof += bytes({2, 0x11, 0, 3, 0x11, 0}); }, JPEG_ERR_SAMPLING},
        {"lossless frame", [](Tiny &t) { t.sofMarker = 0xC3; }, JPEG_ERR_FRAME_TYPE},
        {"arithmetic frame", [](Tiny &t) { t.sofMarker = 0xC9; }, JPEG_ERR_ARITHMETIC},
        {"scan of no component", [](Tiny &t) { t.sos = bytes({0, 0, 63, 0}); }, JPEG_ERR_SOS_LENGTH},
        {"scan component not in the frame", [](Tiny &t) { t.sos[1] = 7; }, JPEG_ERR_SCAN_COMPONENT},
        {"scan table selector 4", [](Tiny &t) { t.sos[2] = 0x40; }, JPEG_ERR_NO_HUFF},
        {"scan table not defined", [](Tiny &t) { t.sos[2] = 0x01; }, JPEG_ERR_NO_HUFF},
        {"quantisation table not defined", [](Tiny &t) { t.sof[8] = 2; }, JPEG_ERR_NO_QUANT},
        {"quantisation table 9", [](Tiny &t) { t.sof[8] = 9; }, JPEG_ERR_NO_QUANT},
        {"DC category 12", [](Tiny &t) { t.dhtDc = dhtOne(0x00, 12); }, JPEG_ERR_DATA},
        {"AC category 11", [](Tiny &t) { t.dhtAc = dhtOne(0x10, 0x0B); }, JPEG_ERR_DATA},
        {"AC run past 63", [](Tiny &t) { t.dhtAc = dhtOne(0x10, 0xF1), t.data = std::string(20, '\0'); }, JPEG_ERR_DATA},
        {"progressive spectral end before start",
         [](Tiny &t) { t.sofMarker = 0xC2, t.sos = bytes({1, 1, 0x00, 5, 2, 0}); }, JPEG_ERR_SPECTRAL},
        {"progressive DC scan with AC", [](Tiny &t) { t.sofMarker = 0xC2, t.sos = bytes({1, 1, 0x00, 0, 5, 0}); },
         JPEG_ERR_SPECTRAL},
        {"progressive refinement by two bits",
         [](Tiny &t) { t.sofMarker = 0xC2, t.sos = bytes({1, 1, 0x00, 0, 0, 0x20}); }, JPEG_ERR_APPROX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so damage does not carry over.
        Tiny t;
        c.damage(t);
        EXPECT_EQ(loadBytes(t.build()), c.code);
    }
    // Segments outside the tables.
    const std::string good = Tiny{}.build();
    // The first two bytes are the start marker, so the extra segment lands directly behind it. A
    // length of 1 is impossible because the field counts its own two bytes.
    EXPECT_EQ(loadBytes(good.substr(0, 2) + bytes({0xFF, 0xE1, 0, 1}) + good.substr(2)), JPEG_ERR_MARKER_LENGTH);
    EXPECT_EQ(loadBytes(good.substr(0, 2) + bytes({0xFF, 0xDB, 0, 1}) + good.substr(2)), JPEG_ERR_DQT_LENGTH);
    EXPECT_EQ(loadBytes(good.substr(0, 2) + bytes({0xFF, 0xC4, 0, 1}) + good.substr(2)), JPEG_ERR_DHT_LENGTH);
    // A restart interval takes two bytes, so the length must be 4; here it is 5 with three bytes
    // to match.
    EXPECT_EQ(loadBytes(good.substr(0, 2) + bytes({0xFF, 0xDD, 0, 5, 0, 1, 0}) + good.substr(2)), JPEG_ERR_DRI_LENGTH);
    // A restart marker outside a scan has no meaning.
    EXPECT_EQ(loadBytes(good.substr(0, 2) + bytes({0xFF, 0xD3}) + good.substr(2)), JPEG_ERR_MARKER);
    // The length fits the payload, so the refusal comes from the marker, which sets up arithmetic
    // coding.
    EXPECT_EQ(loadBytes(good.substr(0, 2) + bytes({0xFF, 0xCC, 0, 4, 0, 0}) + good.substr(2)), JPEG_ERR_ARITHMETIC);
}

TEST(JpegDecoder, ProgressiveCoefficientsAreCapped) {
    Tiny t;
    t.sofMarker = 0xC2;
    // 0x2000 is 8192, one below the width refused above, so the size itself passes. Three full
    // components make 8192 * 8192 * 3 coefficients, about 201 million, or 384 MiB at 16 bits each.
    t.sof = bytes({8, 0x20, 0, 0x20, 0, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0}); // 8192 x 8192, 4:4:4
    // A valid first DC scan, so no spectral or approximation error can come before the memory
    // check.
    t.sos = bytes({1, 1, 0x00, 0, 0, 0});
    EXPECT_EQ(loadBytes(t.build()), JPEG_ERR_MEMORY);
}

// The vector transform and the portable one give the same samples, for blocks of every kind
// up to the extremes of 16 bits (where intermediate results stay within 32 bits).
TEST(JpegDecoder, VectorAndPortableTransformsAgree) {
    // A fixed seed repeats the same blocks in every run.
    std::mt19937 rng(11);
    int differing = 0;
    for (int n = 0; n < 4000; ++n) {
        int16_t block[64] = {};
        // A quarter of the blocks use nearly the full 16 bits, a quarter the usual coefficient
        // range and half small values.
        const int range = n % 4 == 0 ? 32767 : n % 4 == 1 ? 2048 : 200;
        std::uniform_int_distribution<int> value(-range, range), position(0, 63);
        // Every fifth block gets 64 draws, the others 1 to 7. Positions can repeat, so even 64
        // draws may leave zeros; sparse blocks reach any shortcuts for empty rows and columns.
        const int count = n % 5 == 0 ? 64 : 1 + n % 7;
        for (int i = 0; i < count; ++i) block[position(rng)] = int16_t(value(rng));
        // The random range stops at -32767, so the lowest value needs a block of its own.
        if (n == 0) std::fill(std::begin(block), std::end(block), int16_t(-32768));
        uint8_t a[64], b[64];
        jpeg::idct(block, a, 8);
        jpeg::idctScalar(block, b, 8);
        // Mismatches are counted, so a broken transform gives one failure and not thousands.
        differing += std::memcmp(a, b, 64) != 0;
    }
    EXPECT_EQ(differing, 0);
}

// Coefficients as decoded, dequantised by the transform: each product held to 16 bits as one by
// one, for tables of 8-bit entries, of 16-bit ones, and of entries from 32768 (no signed factor).
TEST(JpegDecoder, DequantisingTransformHoldsEachProductTo16Bits) {
    std::mt19937 rng(5);
    int differing = 0;
    for (int n = 0; n < 3000; ++n) {
        jpeg::Component c{};
        // The three ranges match the kinds of table: 8-bit entries, larger ones that still fit a
        // signed factor, and ones that may not.
        const int top = n % 3 == 0 ? 255 : n % 3 == 1 ? 32767 : 65535;
        std::uniform_int_distribution<int> entry(1, top), value(-2048, 2047), position(0, 63);
        // q15 must be true only while every entry is below 32768. The loop clears it at the first
        // larger one, and it stays cleared for the rest of the table.
        c.q15 = true;
        for (uint16_t &q : c.q) {
            q = uint16_t(entry(rng));
            c.q15 = c.q15 && q < 32768;
        }
        int16_t coefs[64] = {}, dequantised[64];
        for (int i = 0; i < 1 + n % 9; ++i) coefs[position(rng)] = int16_t(value(rng));
        // The expected side multiplies one coefficient at a time and then uses the portable
        // transform. Products go far past 16 bits here, for instance 2047 * 65535, so the holding
        // is really exercised.
        for (int k = 0; k < 64; ++k) dequantised[k] = jpeg::dequantised(coefs[k], c.q[k]);
        uint8_t a[64], b[64];
        jpeg::idctQuantised(coefs, c, a, 8);
        jpeg::idctScalar(dequantised, b, 8);
        differing += std::memcmp(a, b, 64) != 0;
    }
    EXPECT_EQ(differing, 0);
}
