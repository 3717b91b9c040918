// TEQ page reader: primitives, elements, the painter header and factory, failures, scaling.
#include "engine/teq_reader.h"

#include "engine/objects.h"
#include "engine/painter_factory.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "graphics/view.h"
#include "log_capture.h"
#include "page_builder.h"
#include "teq_page.h"
#include "test_env.h"
#include "test_painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using qpt::PageBuilder;

// A painter header of a class given by id (0: by the name that follows) with a record size.
PageBuilder::Painter painterOf(int classId, int recordSize, const char *name = "") {
    // The record size is only written into the header here. Callers must append exactly that many
    // bytes of record data themselves, because the reader uses the size to step over painters it
    // cannot load.
    PageBuilder::Painter p;
    p.classId = classId;
    p.recordSize = recordSize;
    p.className = name;
    return p;
}

// Fixture for the reader tests. The reader keeps its version, factors, error code and drawing
// template outside any object, so each test starts from a reset.
class TeqReader : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetPageReader();
        // The primitives decode by the current version, so tests that never load a page still need
        // one set. 105 is the version whose pages close with an end marker.
        TEQ_setReaderState(105);
        // Registers the test painter class. Without a loader for it, testPainter records would be
        // skipped by size and the object counts below would stay at zero.
        TP_register();
    }

    // Reads a page from memory; the reader's result.
    int32_t load(const PageBuilder &b) { return qpt::loadPage(b); }
    // Opens bytes for the primitives (the version is set as a page would).
    RES_Handle open(const std::vector<uint8_t> &bytes, int version = 105) {
        return stream_.open(bytes, version);
    }
    // Backs the handles returned by open(). It belongs to the fixture so that a handle stays
    // usable until the test ends, and a test works with one handle at a time.
    qpt::MemoryStream stream_;
};

// ---- Numbers ------------------------------------------------------------------------------------------

TEST_F(TeqReader, VarIntForms) {
    // The leading one bits of the first byte give the length: 0 is one byte, 10 two, 110 three,
    // 1110 four, 11110 five. The remaining bits are the high part of the value, so 0x81 0x00 is (1
    // << 8) + 0 = 256. 0xFF is an exception that stands for -1 in a single byte.
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t value;
        int32_t used;
    } cases[] = {
        {{0x00}, 0, 1},
        {{0x7F}, 127, 1},
        {{0xFF}, -1, 1},
        {{0x81, 0x00}, 256, 2},
        {{0xBF, 0xFF}, 16383, 2},
        {{0xC0, 0x01, 0x00}, 256, 3},
        {{0xE0, 0x00, 0x01, 0x00}, 256, 4},
        {{0xF7, 0x00, 0x00, 0x01, 0x00}, 256, 5}, // low bits of the first byte ignored
        {{0xF0, 0x7F, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFF, 5},
        {{0xF8, 1, 2, 3, 4, 5}, 0, 6}, // five bytes consumed, value 0
    };
    for (const auto &c : cases) {
        RES_Handle h = open(c.bytes);
        int32_t used = 0;
        EXPECT_EQ(TEQ_readVarIntCounted(h, &used), c.value);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(TEQ_getErrno(), 0);
        EXPECT_EQ(TEQ_getByte(h), -1); // nothing left behind
    }
    // The values sit on both sides of each length limit: 7 bits up to 127, 14 up to 16383, 21 up
    // to 0x1FFFFF and 28 up to 0x0FFFFFFF. The builder has to switch forms exactly where the
    // reader does.
    for (int32_t v : {0, 1, 127, 128, 16383, 16384, 0x1FFFFF, 0x200000, 0x0FFFFFFF, 0x10000000, 0x7FFFFFFF}) {
        PageBuilder b;
        b.varint(v);
        RES_Handle h = open(b.bytes());
        EXPECT_EQ(TEQ_readVarInt(h), v);
    }
}

TEST_F(TeqReader, EndOfStreamInsideNumbersSetsError2) {
    // Each sequence stops before the length promised by its first byte. For example, 0xF0 needs
    // four more bytes and gets three. The result must be 0, not the part collected so far.
    for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{}, {0x81}, {0xC0, 0x01}, {0xF0, 1, 2, 3}}) {
        RES_Handle h = open(bytes);
        EXPECT_EQ(TEQ_readVarInt(h), 0);
        EXPECT_EQ(TEQ_getErrno(), TEQ_ERR_EOS);
    }
    RES_Handle h = open({0x12});
    EXPECT_EQ(TEQ_readU16(h), 0u);
    EXPECT_EQ(TEQ_getErrno(), TEQ_ERR_EOS);
    // The U32 takes four of the five bytes in big-endian order. The lone 0x9A cannot fill a U16,
    // so the second read gives 0 rather than a half-built number.
    h = open({0x12, 0x34, 0x56, 0x78, 0x9A});
    EXPECT_EQ(TEQ_readU32(h), 0x12345678u);
    EXPECT_EQ(TEQ_readU16(h), 0u);
}

// ---- Points -------------------------------------------------------------------------------------------

TEST_F(TeqReader, PointForms) {
    // The short form packs 11 bits each: x is the low six bits of byte 0 and the top five of byte
    // 1, y the other three and byte 2. So 00 08 05 gives x = 0x08 >> 3 = 1, y = 5. From version
    // 105, bit 0x40 selects 15-bit values in four bytes, and bit 0x80 appends a sign and high-bits
    // byte for each coordinate: 0x81 makes x = -(1 + (1 << 11)) = -2049.
    struct Case {
        int version;
        std::vector<uint8_t> bytes;
        int16_t x, y;
        int32_t n;
    } cases[] = {
        {105, {0x00, 0x08, 0x05}, 1, 5, 3},
        {105, {0x40, 0x00, 0x80, 0x05}, 1, 5, 4},
        {105, {0x80, 0x08, 0x05, 0x81, 0x00}, -2049, 5, 5},
        {105, {0xC0, 0x00, 0x80, 0x05, 0xAA, 0xBB}, 1, 5, 6}, // long form, two bytes ignored
        {105, {0x80, 0x08, 0x05, 0x7F, 0x80}, 0x7FFF, -5, 5}, // extension limited to 0x7FFF
        {105, {0x3F, 0xFF, 0xFF}, 0x7FF, 0x7FF, 3},           // top bits of x in the first byte
        {104, {0x00, 0x08, 0x05}, 1, 5, 3},
        {104, {0xFF, 0xFF, 0xFF}, 0x7FF, 0x7FF, 3}, // top two bits ignored
        {99, {0x01, 0x20, 0x03}, 36, 3, 3},
    };
    for (const auto &c : cases) {
        RES_Handle h = open(c.bytes, c.version);
        int16_t x = 0, y = 0;
        EXPECT_EQ(TEQ_readPoint(h, &x, &y), c.n);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // The builder's encodings read back in every form.
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{0, 0}, {2047, 2047}, {2048, 3}, {-1, -2}, {32767, 100}}) {
        PageBuilder b;
        // pointLong gets absolute values, so it is checked for magnitude only. point() has to
        // carry signs and values above 2047 by itself, as with 2048 and -1.
        b.point(x, y).pointLong(std::abs(x), std::abs(y));
        RES_Handle h = open(b.bytes());
        int16_t px, py;
        ASSERT_GT(TEQ_readPoint(h, &px, &py), 0);
        EXPECT_EQ(px, x);
        EXPECT_EQ(py, y);
        ASSERT_GT(TEQ_readPoint(h, &px, &py), 0);
        EXPECT_EQ(px, std::abs(x));
        EXPECT_EQ(py, std::abs(y));
    }
    // The flag 0x80 promises two extension bytes and only one is there. The whole point then fails
    // with 0, and the missing output pointers must not matter.
    RES_Handle h = open({0x80, 0x08, 0x05, 0x81});
    EXPECT_EQ(TEQ_readPoint(h, nullptr, nullptr), 0);
    EXPECT_EQ(TEQ_getErrno(), TEQ_ERR_EOS);
}

// The factors differ per axis, so a mix-up of x and y would show. The products are exact halves: 3
// * 1.5 = 4.5 and 5 * 0.5 = 2.5. Rounding to even would give 4 and 2, and adding 0.5 before
// flooring would turn -4.5 into -4.
TEST_F(TeqReader, ScaledPointsRoundHalfAwayFromZero) {
    TEQ_setScale(1.5f, 1);
    TEQ_setScale(0.5f, 2);
    PageBuilder b;
    b.point(3, 5).point(-3, -5);
    RES_Handle h = open(b.bytes());
    int16_t x, y;
    TEQ_readScaledPoint(h, &x, &y);
    EXPECT_EQ(x, 5); // 4.5
    EXPECT_EQ(y, 3); // 2.5
    TEQ_readScaledPoint(h, &x, &y);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, -3);
}

// ---- Strings ------------------------------------------------------------------------------------------

TEST_F(TeqReader, LongNamesAreCutButConsumedWhole) {
    PageBuilder b;
    b.shortString("ABCDEFGHIJ").longString("0123456789").byte(0x42);
    RES_Handle h = open(b.bytes());
    // Four characters and the terminator fit. The return value is still the stored length of 10,
    // so callers can tell that a name was cut.
    char buf[5];
    EXPECT_EQ(TEQ_readShortString(h, buf, sizeof buf), 10);
    EXPECT_STREQ(buf, "ABCD");
    EXPECT_EQ(TEQ_readString(h, buf, sizeof buf), 10);
    EXPECT_STREQ(buf, "0123");
    EXPECT_EQ(TEQ_getByte(h), 0x42); // still in step
    EXPECT_EQ(TEQ_getErrno(), 0);
}

TEST_F(TeqReader, TruncatedStringsStopAtTheEnd) {
    qpt::LogCapture log;
    // The length byte says 5 and two characters follow, which leaves the 3 unreached bytes named
    // in the log. The return value remains the declared 5, so only the error code reveals the
    // truncation.
    RES_Handle h = open({5, 'a', 'b'});
    char buf[16];
    EXPECT_EQ(TEQ_readShortString(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(TEQ_getErrno(), TEQ_ERR_EOS);
    EXPECT_EQ(log.count("EOF in TeqIF.readString() !\n unreached size 3 bytes"), 1u);

    // Long strings have a two-byte big-endian length, here 9, with two characters present. The
    // message differs from the one for short strings.
    h = open({0x00, 0x09, 'x', 'y'});
    EXPECT_EQ(TEQ_readString(h, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "xy");
    EXPECT_EQ(log.count("Reading UTF string failed;\n \"xy\""), 1u);

    h = open({0xFF, 0xFF, 'x'}); // a 65535-byte text that is not there
    // A recognisable non-null start value, never dereferenced: the null seen afterwards can only
    // have been written by the failing call.
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(TEQ_readTypedString(h, &text, 3), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(log.count("Reading UTF string failed;\n \"x\""), 1u);
}

TEST_F(TeqReader, TypedStringsLiveInHeap1) {
    PageBuilder b;
    // The second text is empty, yet reading it has to succeed and give a real empty string. A null
    // result is kept for failure.
    b.longString("Tank.Level").longString("");
    RES_Handle h = open(b.bytes());
    char *text = nullptr;
    ASSERT_EQ(TEQ_readTypedString(h, &text, 1), 1);
    EXPECT_STREQ(text, "Tank.Level");
    ASSERT_EQ(TEQ_readTypedString(h, &text, 3), 1);
    EXPECT_STREQ(text, "");
}

TEST_F(TeqReader, ExtensionBlocks) {
    PageBuilder ok;
    // A block is a count, then a tag, a length and the bytes for each entry. Tag 300 and length
    // 200 both need two-byte numbers, and the trailing 7 shows that the skip ends exactly behind
    // the block.
    ok.extension({{1, "abc"}, {300, std::string(200, 'z')}}).byte(7);
    RES_Handle h = open(ok.bytes());
    EXPECT_EQ(TEQ_skipExtension(h), 0);
    EXPECT_EQ(TEQ_getByte(h), 7);
    // Tags and lengths are variable-length numbers, so 0xFF reads as -1 and must be refused. The
    // count of 0x7FFFFFFF has one byte behind it, so the skip has to stop at the end of the stream
    // instead of trusting the count.
    for (std::vector<uint8_t> bad : {std::vector<uint8_t>{2, 1, 3, 'a'},   // ends inside the bytes
                                     {1, 0xFF, 0},                         // negative tag
                                     {1, 1, 0xFF},                         // negative length
                                     {0xF0, 0x7F, 0xFF, 0xFF, 0xFF, 1}}) { // hostile count
        h = open(bad);
        EXPECT_EQ(TEQ_skipExtension(h), -1);
    }
}

// ---- Scaling
// ------------------------------------------------------------------------------------------------

TEST_F(TeqReader, ScaleHelpers) {
    TEQ_setScale(2.0f, 1);
    TEQ_setScale(0.5f, 2);
    // Selector 0 sets both axes, 1 the x factor and 2 the y factor. Factors that are negative or
    // not a number leave the earlier values in place, as the next checks show.
    TEQ_setScale(-1.0f, 0); // ignored
    TEQ_setScale(NAN, 0);   // ignored
    EXPECT_EQ(TEQ_getScale(1), 2.0f);
    EXPECT_EQ(TEQ_getScale(2), 0.5f);
    EXPECT_EQ(TEQ_getScale(7), 2.0f);
    EXPECT_EQ(TEQ_isScaled(0), 1);
    EXPECT_EQ(TEQ_isScaled(3), 0);
    // With factors 2.0 and 0.5, 7 becomes 14 or 3.5. Coordinates round, giving 4, while integers
    // truncate, giving 3. Selectors 3 and 4 give the results of the smaller and the larger factor,
    // 5 and 6 scale integers but leave coordinates alone, and 0 or an unknown selector changes
    // nothing.
    struct Case {
        int which;
        int32_t in, coord, integer;
    } cases[] = {
        {1, 7, 14, 14}, {2, 7, 4, 3},  {3, 7, 4, 3}, {4, -7, -14, -14},
        {5, 7, 7, 3},   {6, 7, 7, 14}, {0, 7, 7, 7}, {9, 7, 7, 7},
    };
    for (const auto &c : cases) {
        int16_t v = static_cast<int16_t>(c.in);
        TEQ_scaleCoord(&v, c.which);
        EXPECT_EQ(v, c.coord) << c.which;
        int32_t i = c.in;
        TEQ_scaleInt(&i, c.which);
        EXPECT_EQ(i, c.integer) << c.which;
    }
    // 30000 * 2 = 60000 does not fit in 16 bits. A plain cast would wrap to a negative position.
    int16_t big = 30000;
    TEQ_scaleCoord(&big, 1); // saturates instead of wrapping
    EXPECT_EQ(big, 32767);
    TEQ_setScale(1.0f, 0);
    EXPECT_EQ(TEQ_isScaled(0), 0);
}

// One scaling situation: the mode, the host window, the page's own size, then the expected factors
// and scaled size. Mode 0 fits with one common factor, -1 stretches each axis separately, and a
// positive mode is itself the factor.
struct FitCase {
    float mode;
    int hostW, hostH, pageW, pageH;
    float fx, fy;
    int sizeW, sizeH;
};

class TeqFit : public TeqReader, public ::testing::WithParamInterface<FitCase> {};

TEST_P(TeqFit, DimensionFitsThePage) {
    const FitCase &c = GetParam();
    TEQ_setScaleMode(c.mode);
    // The host size has to be known before the page loads, because the factors are worked out when
    // the dimension element is read.
    QPL_onSize(c.hostW, c.hostH);
    PageBuilder b;
    b.header().dimension(c.pageW, c.pageH).endMarker();
    ASSERT_EQ(load(b), 0);
    EXPECT_FLOAT_EQ(TEQ_getScale(1), c.fx);
    EXPECT_FLOAT_EQ(TEQ_getScale(2), c.fy);
    int32_t w = 0, h = 0;
    DR_getTeqSize(&w, &h);
    EXPECT_EQ(w, c.sizeW);
    EXPECT_EQ(h, c.sizeH);
    int16_t rw, rh;
    // The raw size stays in page units whatever the factors are, unlike the size from
    // DR_getTeqSize.
    TEQ_getMainRawSize(&rw, &rh);
    EXPECT_EQ(rw, c.pageW);
    EXPECT_EQ(rh, c.pageH);
}

// Fit takes the smaller ratio: 800 / 400 = 2 and 600 / 400 = 1.5 give 1.5, hence 600 by 600.
// Stretch keeps both ratios. A page of size 0 gets factor 1, as there is no ratio to form.
INSTANTIATE_TEST_SUITE_P(Modes, TeqFit,
                         ::testing::Values(FitCase{0.0f, 800, 600, 400, 400, 1.5f, 1.5f, 600, 600}, // fit
                                           FitCase{-1.0f, 800, 600, 400, 400, 2.0f, 1.5f, 800,
                                                   600},                                            // stretch
                                           FitCase{2.0f, 800, 600, 300, 200, 2.0f, 2.0f, 600, 400}, // fixed
                                           FitCase{1.0f, 800, 600, 300, 200, 1.0f, 1.0f, 300, 200}, // none
                                           FitCase{0.0f, 800, 600, 0, 0, 1.0f, 1.0f, 0, 0},         // no size
                                           // a huge factor saturates instead of going negative
                                           FitCase{1e30f, 800, 600, 300, 200, 1e30f, 1e30f, 32767, 32767}));

TEST_F(TeqReader, FitModeTurnsKiosk6Into5) {
    QP_Settings.kiosk = 6;
    TEQ_setScaleMode(0.0f);
    QPL_onSize(640, 480);
    PageBuilder b;
    b.header().dimension(320, 240).endMarker();
    ASSERT_EQ(load(b), 0);
    EXPECT_EQ(QP_Settings.kiosk, 5);
    QP_Settings.kiosk = 0;
}

TEST_F(TeqReader, LayerPagesKeepFactorsAndSize) {
    TEQ_setScale(2.0f, 0);
    DR_setTeqSize(111, 222);
    // A layer is drawn in the coordinates of the main page, so its dimension element is read but
    // must not replace the factors or the size. Without a layer mode, 50 by 60 would overwrite 111
    // by 222.
    VM_setLayerMode(VM_LAYER_BACKGROUND);
    PageBuilder b;
    b.header().dimension(50, 60).background(1, 2, 3).endMarker();
    ASSERT_EQ(load(b), 0);
    EXPECT_EQ(TEQ_getScale(1), 2.0f);
    int32_t w, h;
    DR_getTeqSize(&w, &h);
    EXPECT_EQ(w, 111);
    EXPECT_EQ(h, 222);
}

// ---- Pages and failures ---------------------------------------------------------------------------------

TEST_F(TeqReader, MinimalPageWithOnlyABackground) {
    PageBuilder b;
    b.header().background(0x11, 0x22, 0x33).endMarker();
    EXPECT_EQ(load(b), 0);
    EXPECT_EQ(TEQ_getErrno(), 0);
    // Colours are stored with red in the lowest byte, so the bytes 0x11, 0x22, 0x33 become
    // 0x332211.
    EXPECT_EQ(DR_getBackgroundColor(), 0x332211u);
    EXPECT_EQ(OB_getCount(), 0);
    EXPECT_EQ(OB_IsCritical(), 0);
}

TEST_F(TeqReader, OldVersionsEndAtTheEndOfTheStream) {
    for (int v : {99, 100, 103, 104}) {
        PageBuilder b(v);
        b.header().background(1, 2, 3);
        // Up to version 104 the end of the stream between elements is the regular end of a page.
        // From 105 the same situation is an error, as the NoEndMarker case shows.
        EXPECT_EQ(load(b), 0) << v;
        b.endMarker(); // a marker in an old page is not taken as the end
        EXPECT_EQ(load(b), -1) << v;
        EXPECT_EQ(TEQ_getErrno(), TEQ_END_MARKER);
    }
}

// A page given as raw bytes, starting with its version, with the error code and the log text it
// must cause. The name becomes the suffix of the test name.
struct FailCase {
    const char *name;
    std::vector<uint8_t> bytes;
    int32_t err;
    const char *message;
};

class TeqFailures : public TeqReader, public ::testing::WithParamInterface<FailCase> {};

TEST_P(TeqFailures, FailWithTheirCode) {
    const FailCase &c = GetParam();
    qpt::LogCapture log;
    // Several messages quote the page path, so it is fixed here to make the expected texts exact.
    TEQ_setPagePath("Test.teq");
    PageBuilder b;
    for (uint8_t x : c.bytes)
        b.byte(x);
    EXPECT_EQ(load(b), -1);
    EXPECT_EQ(TEQ_getErrno(), c.err);
    EXPECT_EQ(log.count(c.message), 1u) << log.text();
}

// Rejected versions leave the error code at 0 and are told apart by their message only. 0xFF reads
// as version -1 and counts as an empty file, and 0x81 0x00 reads as 256. Unknown elements are
// reported in hexadecimal, so 26 appears as 1A.
INSTANTIATE_TEST_SUITE_P(
    Codes, TeqFailures,
    ::testing::Values(
        FailCase{"Empty", {}, TEQ_ERR_EOS, "invalid editor version: 0\n teq_errno: 2"},
        FailCase{"Version255Byte", {0xFF}, 0, "TEQ file is empty, \"Test.teq\""},
        FailCase{"Version98", {98}, 0, "invalid editor version: 98\n"},
        FailCase{"Version256", {0x81, 0x00}, 0, "invalid editor version: 256\n"},
        FailCase{"NoEndMarker", {105, 22, 1, 2, 3}, TEQ_ERR_NO_END, "Failed to load TEQ file:\n Test.teq"},
        FailCase{"BadEndMarker", {105, 35, 0x00}, TEQ_ERR_BAD_END, "Error -35: Failed to load TEQ file"},
        FailCase{"UnknownElement", {105, 26}, TEQ_ERR_FORMAT, "unknown element: H'1A"},
        FailCase{"ElementZero", {105, 0}, TEQ_ERR_FORMAT, "unknown element: H'00"},
        FailCase{"Manufacturer", {105, 37}, TEQ_ERR_MANUFACTURER, "unknown Manufacturer ID"},
        FailCase{"TruncatedColour", {105, 22, 1}, TEQ_ERR_EOS, "Error 2: Failed to load TEQ file"},
        FailCase{"BadExtension", {105, 36, 1, 1, 5, 'a'}, TEQ_ERR_EOS, "Failed to load TEQ file"},
        FailCase{
            "FontWithoutSize", {104, 11, 1, 'A', 0}, TEQ_ERR_FORMAT, "Error 1: Failed to load TEQ file"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TeqReader, EveryTruncationOfAPageFails) {
    PageBuilder b;
    b.header().dimension(640, 480).background(9, 9, 9).interiorColour(1, 2, 3).lineWidth(3).lineStyle(1);
    b.element(20).point(0, 0).point(10, 10).u32(0).u32(0).point(1, 1).point(2, 2).element(21);
    b.element(9).u32(2).point(1, 2).point(3, 4);
    b.element(14).point(1, 1).point(2, 2).shortString("label");
    b.element(34).point(5, 5).longString("text");
    // Class 12 has no loader, so the four bytes are skipped by size. Cuts inside them check that
    // skipping past the end of the stream is noticed.
    b.painter(painterOf(12, 4)).u32(0xDEADBEEF);
    b.element(36).extension({{1, "x"}});
    b.layer(1, "Back.teq");
    b.endMarker();
    // The complete page must load first. Otherwise the failures below could come from a mistake in
    // the page instead of the cut.
    ASSERT_EQ(load(b), 0);
    // Cuts between two elements fail as well, because a version 105 page without its end marker is
    // incomplete. The empty page is covered by the failure table.
    for (size_t n = 1; n < b.size(); n++) {
        PageBuilder cut;
        for (size_t i = 0; i < n; i++)
            cut.byte(b.bytes()[i]);
        // Objects and heap memory are cleared before each attempt, so up to a hundred or more
        // partial loads cannot affect one another.
        MU_initHeap1();
        OB_resetTable();
        EXPECT_EQ(load(cut), -1) << n;
    }
}

// These elements have operands but no visible effect, so the reader must consume exactly the right
// number of bytes. One byte too many or too few would shift the stream, and the background at the
// end would fail or get a wrong colour.
TEST_F(TeqReader, ReadOnlyElementsAreSkipped) {
    PageBuilder b;
    b.header();
    b.element(7).point(1, 1).point(2, 2).element(8).point(1, 1).point(2, 2).element(10).point(1, 1).point(2,
                                                                                                          2);
    b.element(12).point(1, 1).shortString("a").element(13).point(1, 1).shortString("b");
    for (int code : {14, 15, 17, 19, 18})
        b.element(code).point(1, 1).point(2, 2).shortString("c");
    b.element(24).point(1, 1).point(2, 2).point(3, 3).shortString("d");
    b.element(25).point(1, 1).point(2, 2).raw({1, 2}).shortString("e");
    b.element(33).raw({1, 2});
    b.background(4, 5, 6).endMarker();
    EXPECT_EQ(load(b), 0);
    EXPECT_EQ(DR_getBackgroundColor(), 0x060504u);
}

TEST_F(TeqReader, PainterOfAClassWithoutLoaderIsSkippedBySize) {
    qpt::LogCapture log;
    PageBuilder b;
    b.header();
    PageBuilder::Painter moire = painterOf(12, 20);
    moire.x = 1, moire.y = 2, moire.w = 3, moire.h = 4;
    b.painter(moire);
    for (int i = 0; i < 20; i++)
        b.byte(23); // looks like painter elements, must be skipped
    // The two record bytes equal an end marker element followed by a wrong byte. If they were read
    // as elements, the load would fail with a bad end marker.
    b.painter(painterOf(17, 2)).raw({35, 0});
    // Class id 0 means the class is given by name, so the log shows that name as it stands in the
    // page.
    b.painter(painterOf(0, 1, "NoSuchP")).byte(0);
    b.background(7, 8, 9).endMarker();
    EXPECT_EQ(load(b), 0);
    EXPECT_EQ(OB_getCount(), 0);
    EXPECT_EQ(DR_getBackgroundColor(), 0x090807u);
    EXPECT_EQ(log.count("Unknown painter at (1, 2, 3, 4) !\n XMoireP"), 1u);
    EXPECT_EQ(log.count("Unknown PLC-ID: 17"), 1u);
    EXPECT_EQ(log.count("NoSuchP"), 1u);
}

TEST_F(TeqReader, PainterHeaderFields) {
    // Every optional field, in header order.
    PageBuilder ordered;
    // The flags say which optional fields follow, but the stream order is not the order of the
    // bits: the painter byte comes before the class id, and the record size comes last, after the
    // extension block.
    ordered.varint(0x01 | 0x02 | 0x04 | 0x10 | 0x40 | 0x80 | 0x100 | 0x200);
    ordered.point(5, 6).point(70, 80).varint(0x33).varint(3).varint(9).varint(1).varint(2).longString("skip");
    ordered.extension({{2, "ab"}}).varint(12).byte(0x5A);
    RES_Handle h = open(ordered.bytes());
    TEQ_PainterHeader hdr;
    ASSERT_EQ(TEQ_readPainterHeader(h, &hdr), 1);
    EXPECT_EQ(hdr.x, 5);
    EXPECT_EQ(hdr.height, 80);
    EXPECT_EQ(hdr.painterByte, 0x33);
    EXPECT_STREQ(hdr.className, "IButtonP");
    EXPECT_EQ(hdr.plcId, 9);
    EXPECT_EQ(hdr.recordSize, 12u);
    // The header reader stops in front of the record. The 12 bytes announced are left for the
    // painter's loader or for the skip.
    EXPECT_EQ(TEQ_getByte(h), 0x5A);

    // Version 104: fixed flags 0x17, a painter byte, a class id, a PLC id, a 4-byte size.
    PageBuilder v104(104);
    // There is no flags field in this version, so the position follows at once. The version given
    // to open() has to match the builder's, or the bytes would be taken for another layout.
    v104.point(1, 2).point(3, 4).byte(7).varint(2).varint(1).u32(0);
    h = open(v104.bytes(), 104);
    ASSERT_EQ(TEQ_readPainterHeader(h, &hdr), 1);
    EXPECT_STREQ(hdr.className, "XLineP");
    EXPECT_EQ(hdr.painterByte, 7);
    EXPECT_EQ(hdr.plcId, 1);

    // Versions 99 to 103: two short class names.
    PageBuilder v101(101);
    v101.point(1, 2).point(3, 4).shortString("OldP").shortString("XOvalP").varint(0).u32(0);
    h = open(v101.bytes(), 101);
    ASSERT_EQ(TEQ_readPainterHeader(h, &hdr), 1);
    EXPECT_STREQ(hdr.className, "OldP");
    EXPECT_STREQ(hdr.altName, "XOvalP");

    // A header that ends early.
    h = open({0x01, 0x00});
    EXPECT_EQ(TEQ_readPainterHeader(h, &hdr), 0);
}

TEST_F(TeqReader, InvalidPlcIdIsLoggedAndStoredAsZero) {
    qpt::LogCapture log;
    PageBuilder b;
    // Flag 0x01 brings the class id, here 1 for XRectangleP, and 0x04 the PLC id. A bad PLC id
    // does not fail the header, it is only replaced by 0.
    b.varint(0x01 | 0x04).point(0, 0).point(1, 1).varint(1).varint(-1);
    RES_Handle h = open(b.bytes());
    TEQ_PainterHeader hdr;
    ASSERT_EQ(TEQ_readPainterHeader(h, &hdr), 1);
    EXPECT_EQ(hdr.plcId, 0);
    EXPECT_EQ(log.count("Error: Invalid PLC-ID: -1, for \"XRectangleP\"!"), 1u);
}

TEST_F(TeqReader, LineWidthFollowsTheSmallerFactor) {
    TEQ_setScaleMode(0.0f);
    // The ratios are 200 / 400 = 0.5 and 100 / 400 = 0.25, and the smaller one applies to both
    // axes in fit mode.
    QPL_onSize(200, 100);
    PageBuilder b;
    b.header().dimension(400, 400).lineWidth(3).endMarker();
    ASSERT_EQ(load(b), 0);
    EXPECT_EQ(TEQ_getTemplate()->lineWidth, 1); // 3 * 0.25 truncates to 0, kept at 1
    TEQ_setScaleMode(2.0f);
    ASSERT_EQ(load(b), 0);
    EXPECT_EQ(TEQ_getTemplate()->lineWidth, 6);
    // The minimum of 1 is for widths that scaling would make vanish. A width stored as 0 stays 0.
    PageBuilder zero;
    zero.header().dimension(10, 10).lineWidth(0).endMarker();
    ASSERT_EQ(load(zero), 0);
    EXPECT_EQ(TEQ_getTemplate()->lineWidth, 0);
}

} // namespace

// ---- Pages with painters of the test class
// ------------------------------------------------------------------

namespace {

// A painter of the test class at (x, y, w, h) with empty lists (5 bytes, given as its record size).
void testPainter(PageBuilder &b, int x, int y, int w, int h) {
    PageBuilder::Painter p;
    p.x = x, p.y = y, p.w = w, p.h = h;
    p.className = TP_CLASS_NAME;
    p.recordSize = 5;
    b.painter(p).listsHeader(5).count(0).count(0).count(0);
}

// Drawing elements change a template, and each painter takes its attributes from the template as
// it stands at that point. The first two objects must therefore be alike, and later elements must
// not reach back to them.
TEST_F(TeqReader, DrawingAttributesCarryOverBetweenPainters) {
    PageBuilder b;
    b.header().interiorColour(0x10, 0x20, 0x30).lineWidth(4).element(1);
    testPainter(b, 1, 2, 3, 4);
    testPainter(b, 5, 6, 7, 8);
    b.element(2).outlineColour(0xFF, 0, 0).element(4).lineStyle(3);
    testPainter(b, 9, 9, 9, 9);
    b.endMarker();
    ASSERT_EQ(load(b), 0);
    ASSERT_EQ(OB_getCount(), 3);
    for (int i = 0; i < 2; i++) {
        OB_Object *ob = OB_getObj(i);
        EXPECT_EQ(ob->interiorColour, 0x302010u);
        EXPECT_EQ(ob->lineWidth, 4);
        // Only the two drawing bits are compared, so other flags of an object do not matter here.
        EXPECT_EQ(ob->drawFlags & (OB_DRAW_INTERIOR | OB_DRAW_OUTLINE), OB_DRAW_INTERIOR);
    }
    EXPECT_EQ(OB_getObj(1)->x, 5);
    EXPECT_EQ(OB_getObj(1)->height, 8);
    OB_Object *last = OB_getObj(2);
    // Turning the interior off does not erase its colour: the last object still carries it
    // although only the outline is drawn.
    EXPECT_EQ(last->interiorColour, 0x302010u);
    EXPECT_EQ(last->outlineColour, 0x0000FFu);
    EXPECT_EQ(last->lineStyle, 3);
    EXPECT_EQ(last->drawFlags & (OB_DRAW_INTERIOR | OB_DRAW_OUTLINE), OB_DRAW_OUTLINE);
    EXPECT_EQ(TP_get(2)->head.list.width, 9);
}

TEST_F(TeqReader, TenThousandObjectsAndOneMore) {
    qpt::LogCapture log;
    PageBuilder b;
    b.header();
    // The loop runs up to and including the limit, which makes 10001 painters. The last one is
    // refused with a single message, and the load still succeeds.
    for (int i = 0; i <= OB_MAX_OBJECTS; i++)
        testPainter(b, i % 500, i / 500, 10, 10);
    b.background(1, 1, 1).endMarker(); // the page goes on after the refused object
    ASSERT_EQ(load(b), 0);
    EXPECT_EQ(OB_getCount(), OB_MAX_OBJECTS);
    EXPECT_EQ(OB_getObj(9999)->x, 9999 % 500);
    EXPECT_EQ(log.count("Maximum number of objects (10000) reached !"), 1u);
    EXPECT_EQ(DR_getBackgroundColor(), 0x010101u);
}

TEST_F(TeqReader, MarkedGroupsAreRaisedAfterTheLayers) {
    PageBuilder b;
    b.header();
    testPainter(b, 0, 0, 1, 1);
    b.element(18).point(0, 0).point(1, 1).shortString("mark");
    // Element 20 opens a group and 21 closes it. The painter between them, with x = 1, belongs to
    // the group marked by the text before.
    b.element(20).point(0, 0).point(1, 1).u32(0).u32(0).point(0, 0).point(1, 1);
    testPainter(b, 1, 0, 1, 1);
    b.element(21);
    testPainter(b, 2, 0, 1, 1);
    b.endMarker();
    ASSERT_EQ(load(b), 0);
    // No layer is named, so no foreground objects are counted, but the call still does the
    // raising. The ids are renumbered afterwards so that they keep matching the stacking
    // positions.
    EXPECT_EQ(VM_loadLayers(), 0);
    const int order[] = {0, 2, 1}; // x of the objects in stacking order
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(OB_getObj(i)->x, order[i]);
        EXPECT_EQ(OB_getObj(i)->id, i);
    }
}

TEST_F(TeqReader, PainterWhoseListsFailIsRemoved) {
    PageBuilder b;
    b.header();
    testPainter(b, 0, 0, 1, 1);
    PageBuilder::Painter p;
    p.className = TP_CLASS_NAME;
    // The loader fails after the object has been entered in the table, so it has to be taken out
    // again. The first painter must survive, and the end marker must still be found behind the -1.
    b.painter(p).varint(-1); // lists header -1
    b.endMarker();
    MU_initHeap1();
    EXPECT_EQ(load(b), 0); // the page goes on; the broken object is gone
    EXPECT_EQ(OB_getCount(), 1);
}

TEST_F(TeqReader, TestPainterDrawsAndTakesPresses) {
    PageBuilder b;
    b.header().interiorColour(0, 0, 0xFF);
    testPainter(b, 10, 10, 20, 20);
    b.endMarker();
    ASSERT_EQ(load(b), 0);
    // The painter covers 10 to 30 on both axes. Messages it handles return 0, and a press outside
    // returns -1 and is not counted.
    OB_Point in{15, 15}, out{50, 50};
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &in), 0);
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &out), -1);
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_UP, 0, &in), 0);
    EXPECT_EQ(OB_notify(0, OB_MSG_DRAW_CHANGED, 0, nullptr), 0);
    EXPECT_EQ(OB_notify(0, OB_MSG_DRAW_CHANGED, 0, nullptr), 0); // unchanged: not drawn again
    TP_Object *o = TP_get(0);
    EXPECT_EQ(o->presses, 1);
    EXPECT_EQ(o->releases, 1);
    EXPECT_EQ(o->draws, 1);
    // The point (30, 30) lies on the far edge, 10 + 20, and still counts as a hit.
    EXPECT_EQ(OB_findAt(30, 30), 0);
}

} // namespace

// ---- Pages from files and layer pages
// ------------------------------------------------------------------------

namespace {

void writePage(const std::string &name, const PageBuilder &b) {
    // ASSERT_TRUE returns from the enclosing function, so this helper has to be void. A failure
    // ends the helper, not the calling test.
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/" + name, std::string(b.bytes().begin(), b.bytes().end())));
}

// A page of n test painters at x = tag, naming the given layer pages.
PageBuilder layerPage(int tag, int n, const std::string &background = "",
                      const std::string &foreground = "") {
    PageBuilder b;
    b.header();
    // An empty name writes no layer element at all. Kind 1 is the background page and kind 0 the
    // foreground page.
    if (!background.empty()) b.layer(1, background);
    if (!foreground.empty()) b.layer(0, foreground);
    for (int i = 0; i < n; i++)
        testPainter(b, tag, i, 5, 5);
    b.endMarker();
    return b;
}

TEST_F(TeqReader, PagesAreReadThroughTheStreamLayer) {
    PageBuilder b;
    b.header().background(3, 2, 1);
    testPainter(b, 4, 4, 4, 4);
    b.endMarker();
    writePage("Local.teq", b);
    RES_Handle h = RES_open("Local.teq", "rb");
    ASSERT_GE(h, 0);
    EXPECT_EQ(TEQ_loadFile(h), 0);
    // The loader leaves the handle open, and whoever opened it closes it.
    RES_close(h);
    EXPECT_EQ(OB_getCount(), 1);

    // The same page from the RAM disk.
    RA_init();
    int w = RA_open("RA://Page.teq", "w");
    ASSERT_GE(w, 0);
    for (uint8_t c : b.bytes())
        RA_putc(c, w);
    RA_close(w);
    // Clears the objects of the first load, so the count of 1 below can only come from the RAM
    // disk page.
    OB_resetTable();
    h = RES_open("RA://Page.teq", "rb");
    ASSERT_GE(h, 0);
    EXPECT_EQ(TEQ_loadFile(h), 0);
    RES_close(h);
    EXPECT_EQ(OB_getCount(), 1);
    EXPECT_EQ(DR_getBackgroundColor(), 0x010203u);
}

// The layer element names the background (1) or the foreground (0) page, which the layers read
// after the page; other kinds are ignored, and forgotten names read nothing.
TEST_F(TeqReader, LayerElementsNameThePages) {
    writePage("Back.teq", layerPage(1, 1));
    writePage("Front.teq", layerPage(2, 2));
    writePage("B.teq", layerPage(3, 1));
    PageBuilder b;
    b.header().layer(1, "Back.teq").layer(0, "Front.teq").layer(5, "ignored").endMarker();
    ASSERT_EQ(load(b), 0);
    EXPECT_EQ(VM_loadLayers(), 2) << "the foreground page's objects";
    ASSERT_EQ(OB_getCount(), 3);
    EXPECT_EQ(OB_getObj(0)->x, 1) << "the background page";

    qpt::resetPageReader();
    ASSERT_EQ(load(b), 0);
    // Forgetting the names after the load but before the layers are read must leave nothing to
    // read.
    VM_clearLayers();
    EXPECT_EQ(VM_loadLayers(), 0);
    EXPECT_EQ(OB_getCount(), 0);

    qpt::resetPageReader();
    PageBuilder old(104);
    old.header().layer(1, "B.teq");
    ASSERT_EQ(load(old), 0);
    VM_loadLayers();
    ASSERT_EQ(OB_getCount(), 1);
    EXPECT_EQ(OB_getObj(0)->x, 3) << "a short string names the page of an older version";
}

TEST_F(TeqReader, BackgroundsLieBelowAndForegroundOnTop) {
    // Back1 names a background of its own, so layers nest: a background page can bring another one
    // below itself.
    writePage("Back1.teq", layerPage(1, 2, "Back2.teq"));
    writePage("Back2.teq", layerPage(2, 1));
    writePage("Front.teq", layerPage(3, 2));
    ASSERT_EQ(load(layerPage(0, 2, "Back1.teq", "Front.teq")), 0);
    EXPECT_EQ(VM_loadLayers(), 2);
    EXPECT_EQ(OB_getForegroundCount(), 2);
    // Reading layers switches the mode while it runs. It has to be back at the main page
    // afterwards, or the next page would be loaded as a layer and keep the old size and factors.
    EXPECT_EQ(VM_getLayerMode(), VM_LAYER_MAIN);
    // Stacking order: the deepest background first, then its page, the page, the foreground.
    const int want[] = {2, 1, 1, 0, 0, 3, 3};
    ASSERT_EQ(OB_getCount(), 7);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(OB_getObj(i)->x, want[i]) << i;
        EXPECT_EQ(OB_getObj(i)->id, i);
    }
    EXPECT_EQ(VM_loadLayers(), 0) << "the names were used up";
    EXPECT_EQ(OB_getCount(), 7);
}

TEST_F(TeqReader, SelfNamingBackgroundStopsAfterTenLevels) {
    qpt::LogCapture log;
    // The page names itself as background and would recurse without end. Ten levels are read and
    // the next is refused with one message, which gives 10 objects plus the one of the main page.
    writePage("Loop.teq", layerPage(7, 1, "Loop.teq"));
    ASSERT_EQ(load(layerPage(0, 1, "Loop.teq")), 0);
    VM_loadLayers();
    EXPECT_EQ(log.count("Max background level reached, 10"), 1u);
    ASSERT_EQ(OB_getCount(), 11);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(OB_getObj(i)->x, 7) << "ten background levels below, " << i;
    EXPECT_EQ(OB_getObj(10)->x, 0); // the page's own object stays on top
}

TEST_F(TeqReader, LayerNamesThatAreNoPagesAreIgnored) {
    ASSERT_EQ(load(layerPage(0, 1, "Back.png", "Front.txt")), 0);
    EXPECT_EQ(VM_loadLayers(), 0);
    EXPECT_EQ(OB_getCount(), 1);
}

} // namespace
