// Numbers of CODESYS V2 page and project text: the one reader (in range, at each limit, one
// past, far past, no number), and the record field each numeric property of an element, an
// alarm configuration and a project file gives through the converter. A number that does not
// fit leaves the field as it was and is logged once, naming the element and the property.
#include "codesys/cds2.h"
#include "codesys/cds2_alarms.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_elements.h"
#include "codesys/cds2_numbers.h"
#include "codesys/cds2_project.h"
#include "codesys/teq_writer.h"
#include "engine/objects.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "log_capture.h"
#include "ram_files.h"
#include "cds2_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace qpt_cds2;

// ---- The reader -----------------------------------------------------------------------------------

TEST(Cds2Numbers, IntegersAreReadInRangeOrSaidToBeOutside) {
    // Each row starts with the result preset to 42, so 42 in the last column means that the read
    // stored nothing, as with empty, malformed and partly numeric texts. A number outside the
    // limits does store something: "256" in 0 to 255 gives CDS2_NUM_RANGE and 255, and "-1" gives
    // 0. A caller has to look at the status before it uses the value.
    struct Case {
        const char *text;
        int64_t lo, hi;
        int status;
        int64_t value; // after the read (the nearer limit when out of range)
    } const cases[] = {
        {"13", 0, 255, CDS2_NUM_OK, 13},
        {" -13 ", -255, 255, CDS2_NUM_OK, -13},
        {"+7", 0, 255, CDS2_NUM_OK, 7},
        {"255", 0, 255, CDS2_NUM_OK, 255},
        {"0", 0, 255, CDS2_NUM_OK, 0},
        {"256", 0, 255, CDS2_NUM_RANGE, 255},
        {"-1", 0, 255, CDS2_NUM_RANGE, 0},
        {"2147483647", INT32_MIN, INT32_MAX, CDS2_NUM_OK, INT32_MAX},
        {"2147483648", INT32_MIN, INT32_MAX, CDS2_NUM_RANGE, INT32_MAX},
        {"-2147483649", INT32_MIN, INT32_MAX, CDS2_NUM_RANGE, INT32_MIN},
        {"-132222222222", 0, 65535, CDS2_NUM_RANGE, 0},
        {"99999999999999999999999", INT32_MIN, INT32_MAX, CDS2_NUM_RANGE, INT32_MAX},
        {"-99999999999999999999999", INT32_MIN, INT32_MAX, CDS2_NUM_RANGE, INT32_MIN},
        {"", 0, 255, CDS2_NUM_NONE, 42},
        {"  ", 0, 255, CDS2_NUM_NONE, 42},
        {"-", 0, 255, CDS2_NUM_NONE, 42},
        {"abc", 0, 255, CDS2_NUM_NONE, 42},
        {"12px", 0, 255, CDS2_NUM_NONE, 42},
        {"1.5", 0, 255, CDS2_NUM_NONE, 42},
        {"0x10", 0, 255, CDS2_NUM_NONE, 42},
        {"1 2", 0, 255, CDS2_NUM_NONE, 42},
    };
    for (const Case &c : cases) {
        int64_t v = 42;
        EXPECT_EQ(CDS2_readInteger(c.text, c.lo, c.hi, &v), c.status) << '"' << c.text << '"';
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
    int64_t v = 0;
    EXPECT_EQ(CDS2_readInteger(nullptr, 0, 1, &v), CDS2_NUM_NONE);
    // Length outweighs range: the rows of nines above are out of range, but a hundred ones count
    // as no number, although they too lie above the limit of 1.
    EXPECT_EQ(CDS2_readInteger(std::string(100, '1').c_str(), 0, 1, &v), CDS2_NUM_NONE) << "no number is that long";
}

// Trailing text is treated differently by these readers. A list stops after the count asked for
// and ignores the rest, while a real number has to fill its text apart from surrounding blanks, so
// "1,5" is refused and not read as 1.
TEST(Cds2Numbers, ListsRealsAndConstants) {
    int p[4] = {7, 7, 7, 7};
    EXPECT_TRUE(CDS2_readIntegers("10, 20,-30,40 and more", 4, INT16_MIN, INT16_MAX, p));
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[2], -30);
    EXPECT_EQ(p[3], 40);
    // The count of 3 ends the read at the colon after the third number, so a label may follow it
    // directly.
    EXPECT_TRUE(CDS2_readIntegers("1,2,3:On,4:Off", 3, 0, 255, p)) << "what follows the last number is not read";
    EXPECT_EQ(p[2], 3);
    // One bad entry refuses the whole list, wherever it stands. In "1,2,x" the first two numbers
    // are good, yet c[0] stays 5, so no value may be stored before the last one has been checked.
    for (const char *bad : {"1,2", "1,,3", "1,2,x", "256,0,0", "0,-1,0", "0,0,99999999999", "a,b,c", ""}) {
        int c[3] = {5, 5, 5};
        EXPECT_FALSE(CDS2_readIntegers(bad, 3, 0, 255, c)) << bad;
        EXPECT_EQ(c[0], 5) << bad << ": nothing is written";
    }
    double d = 9;
    EXPECT_EQ(CDS2_readReal(" -2.5e3 ", &d), 1);
    EXPECT_EQ(d, -2500);
    // A value beyond the range of a double is refused and not turned into infinity, and the words
    // for infinity and not-a-number are refused too.
    for (const char *bad : {"1e999", "-1e400", "inf", "nan", "1,5", "", "x"}) {
        d = 9;
        EXPECT_EQ(CDS2_readReal(bad, &d), 0) << bad;
        EXPECT_EQ(d, 9) << bad;
    }
    int64_t c = 0;
    // The fraction is cut off, not rounded: 2.9 gives 2. The limits still hold for reals, so
    // -1e300 gives the lower limit and CDS2_NUM_RANGE, as an integer would.
    EXPECT_EQ(CDS2_readConstant("2.9", INT32_MIN, INT32_MAX, &c), CDS2_NUM_OK);
    EXPECT_EQ(c, 2) << "a real constant without its fraction";
    EXPECT_EQ(CDS2_readConstant("-1e300", INT32_MIN, INT32_MAX, &c), CDS2_NUM_RANGE);
    EXPECT_EQ(c, INT32_MIN);
    EXPECT_EQ(CDS2_readConstant("TRUE", INT32_MIN, INT32_MAX, &c), CDS2_NUM_NONE);
    // The answer does not depend on the number fitting an integer type: twenty nines exceed 64
    // bits and still count as non-zero. A text that is no number counts as zero.
    EXPECT_TRUE(CDS2_isNonZero("99999999999999999999"));
    EXPECT_FALSE(CDS2_isNonZero("0"));
    EXPECT_FALSE(CDS2_isNonZero("yes"));
}

// ---- Element properties ---------------------------------------------------------------------------

// One element's static properties taken into a fresh record (font size 12, line width 1).
class Cds2ElementNumbers : public Cds2Session {
  protected:
    // The work area holds the record that fresh() fills, so a failed allocation has to end the
    // test here; a fatal failure in SetUp keeps the test body from running.
    void SetUp() override {
        Cds2Session::SetUp();
        MU_clearHeap3();
        ASSERT_NE(CDS_allocWork(), nullptr);
    }
    // Undone in reverse order: the work area goes before the session it was allocated in.
    void TearDown() override {
        CDS_freeWork();
        Cds2Session::TearDown();
    }
    // Gives the one shared record of the work area, so each call overwrites what the previous case
    // left. The values set here are what a refused number must leave behind; -1 for the
    // coordinates tells an untouched field from a valid 0. CDS2_resetElement covers the state kept
    // outside the record, such as the text id and the point count.
    TEQ_EmitRecord &fresh(const char *type) {
        TEQ_EmitRecord &r = CDS_work()->record;
        std::memset(&r, 0, sizeof r);
        r.fontSize = 12;
        r.lineWidth = 1;
        r.x = r.y = r.centreX = r.centreY = -1;
        CDS2_resetElement(CDS2_elementType(type));
        return r;
    }
};

using Field = std::function<int64_t(const TEQ_EmitRecord &)>;

// A row passes only if both the field and the log agree: a refused number keeps the old value and
// gives one line, and an accepted one gives none.
TEST_F(Cds2ElementNumbers, EachPropertyGivesItsFieldOrKeepsIt) {
    const Field fontSize = [](const TEQ_EmitRecord &r) { return r.fontSize; };
    const Field lineWidth = [](const TEQ_EmitRecord &r) { return r.lineWidth; };
    const Field width = [](const TEQ_EmitRecord &r) { return r.width; };
    const Field x = [](const TEQ_EmitRecord &r) { return r.x; };
    const Field centreX = [](const TEQ_EmitRecord &r) { return r.centreX; };
    const Field red = [](const TEQ_EmitRecord &r) { return r.fill[0]; };
    const Field blue = [](const TEQ_EmitRecord &r) { return r.font[2]; };
    const Field bold = [](const TEQ_EmitRecord &r) { return r.fontStyle; };
    // The input type has no field of its own; it is a group of bits within the flags and has to be
    // masked and shifted out.
    const Field inputType = [](const TEQ_EmitRecord &r) {
        return (r.flags & TEQ_F_INPUT_TYPE_MASK) >> TEQ_F_INPUT_TYPE_SHIFT;
    };
    // This and the next two read the element's own state, not the record, which is why they ignore
    // their argument.
    const Field textId = [](const TEQ_EmitRecord &) { return CDS2_element()->textId; };
    const Field polyCount = [](const TEQ_EmitRecord &) { return CDS2_element()->polyCount; };
    const Field points = [](const TEQ_EmitRecord &) { return CDS2_element()->pointCount; };
    // The font limits follow from rounding. Height 87376 gives 3 + 65532 = 65535, which fits;
    // 87377 gives 65535.75, which rounds to 65536 and is refused. Point size 54612 gives 65534.4,
    // so 65534, while 54613 gives 65535.6 and is refused. Height 0 does not go through the
    // formula, which would give 3; the size stays 12. A rectangle can fail by its size alone:
    // -32768 to 32767 are valid edges, but the width of 65535 is not.
    struct Case {
        const char *tag, *text;
        const Field &field;
        int64_t expected;
        bool logged;
        const char *before = nullptr; // a value the property had first
    } const cases[] = {
        // Font sizes: 3 + 0.75 × |h| rounded, and 1.2 × |p|, must fit the 16-bit size.
        {"font-height", "-13", fontSize, 13, false},
        {"font-height", "0", fontSize, 12, false},
        {"font-height", "87376", fontSize, 65535, false},
        {"font-height", "-87376", fontSize, 65535, false},
        {"font-height", "87377", fontSize, 12, true},
        {"font-height", "-132222222222", fontSize, 12, true},
        {"font-height", "big", fontSize, 12, true},
        {"font-height-point-size", "15", fontSize, 18, false},
        {"font-height-point-size", "54612", fontSize, 65534, false},
        {"font-height-point-size", "54613", fontSize, 12, true},
        {"font-height-point-size", "99999999999999999999", fontSize, 12, true},
        {"font-weight", "700", bold, 1, false},
        {"font-weight", "499", bold, 0, false, "700"},
        {"font-weight", "99999999999", bold, 1, false},
        {"font-weight", "heavy", bold, 1, true, "700"},
        // Line widths: 0 means 1, a page's sizes only.
        {"line-width", "0", lineWidth, 1, false, "5"},
        {"line-width", "32767", lineWidth, 32767, false},
        {"line-width", "32768", lineWidth, 1, true},
        {"line-width", "-5", lineWidth, 1, true},
        {"line-width", "thick", lineWidth, 1, true},
        // Rectangles and points: 16-bit coordinates, and so must the sizes be.
        {"rect", "10,20,110,70", width, 100, false},
        {"rect", "0,0,32767,5", width, 32767, false},
        {"rect", "0,0,32768,5", width, 0, true},
        {"rect", "-32768,0,32767,5", width, 0, true},
        {"rect", "-32768,0,-32000,5", x, -32768, false},
        {"rect", "99999999999,0,1,1", x, -1, true},
        {"rect", "1,2,3", x, -1, true},
        {"center", "-32768,0", centreX, -32768, false},
        {"center", "32768,0", centreX, -1, true},
        {"point", "32767,-32768", points, 1, false},
        {"point", "0,-32769", points, 0, true},
        // Colours: three components of 0 to 255.
        {"fill-color", "255,0,0", red, 255, false},
        {"fill-color", "256,0,0", red, 9, true, "9,9,9"},
        {"fill-color", "-1,0,0", red, 9, true, "9,9,9"},
        {"fill-color", "0,0", red, 9, true, "9,9,9"},
        {"font-color", "0,0,999999999999", blue, 9, true, "9,9,9"},
        // Input types 0 to 2; a number outside them, however large, means 0.
        {"text-input-type", "2", inputType, 2, false},
        {"text-input-type", "3", inputType, 0, false, "1"},
        {"text-input-type", "-88888888888", inputType, 0, false, "1"},
        {"text-input-type", "two", inputType, 1, true, "1"},
        // Counts and ids: their 32-bit fields.
        {"text-id", "2147483647", textId, INT32_MAX, false},
        {"text-id", "2147483648", textId, -1, true},
        {"poly-count", "7", polyCount, 7, false},
        {"poly-count", "-1", polyCount, 0, true},
        {"poly-count", "9999999999999", polyCount, 0, true},
    };
    for (const Case &c : cases) {
        TEQ_EmitRecord &r = fresh(STR_equal(c.tag, "point") || STR_equal(c.tag, "poly-count") ? "polygon" : "simple");
        // The first value makes the outcome visible: after "9,9,9" a kept colour differs from the
        // record's zeros, and after "700" a cleared bold differs from one never set. It is applied
        // before the log capture starts, so only the tested text is counted.
        if (c.before) {
            ASSERT_EQ(CDS2_staticProperty(c.tag, c.before), 1);
        }
        qpt::LogCapture log;
        // The result is 1 for refused numbers as well, so it says nothing about whether the value
        // was taken.
        ASSERT_EQ(CDS2_staticProperty(c.tag, c.text), 1) << c.tag;
        EXPECT_EQ(c.field(r), c.expected) << c.tag << " \"" << c.text << '"';
        // The closing quote matters: without it "font-height" would also match a line for
        // "font-height-point-size".
        const std::string line = std::string("for \"") + c.tag + "\"";
        EXPECT_EQ(log.count(line), c.logged ? 1u : 0u) << c.tag << " \"" << c.text << "\": " << log.text();
    }
}

// A refused number must not stop the page: both rectangles are still converted. The log line
// counts elements from 1, names the type and quotes the text as it was written.
TEST_F(Cds2Conversion, AnElementWithAHugeFontHeightConvertsAndIsLoggedOnce) {
    qpt::LogCapture log;
    std::vector<Obj> o = painters(convert(page(
        simple("rectangle", "10,10,100,60", "<font-height>-132222222222</font-height><text-format>A</text-format>") +
        simple("rectangle", "10,70,100,120", "<font-height>-13</font-height><text-format>B</text-format>"))));
    ASSERT_EQ(o.size(), 2u);
    const OB_Object *a = OB_getObj(0), *b = OB_getObj(1);
    ASSERT_TRUE(a && b && a->font && b->font);
    EXPECT_NE(a->font, b->font) << "the first keeps the page's size 12, the second is 13";
    const std::string text = log.text();
    EXPECT_EQ(log.count("is no number in range for \"font-height\""), 1u) << text;
    EXPECT_NE(text.find("element 1 (simple): \"-132222222222\""), std::string::npos) << text;
}

TEST_F(Cds2Conversion, ConstantEdgesAndScalesThatDoNotFitLeaveTheGeometry) {
    // The untouched rectangle has x 10 and w 99, one less than 110 - 10. An expr-left of 10 moves
    // only the left edge, giving x 20 and w 89; 2.5 is cut to 2, giving x 12 and w 97. The other
    // rows must keep 10 and 99. The scale 99999999 is itself a valid 32-bit number, yet it leaves
    // the rectangle alone too.
    struct Case {
        const char *property, *constant;
        int x, w;
    } const cases[] = {
        {"expr-left", "10", 20, 89},
        {"expr-left", "2147483647", 10, 99},
        {"expr-right", "-2147483648", 10, 99},
        {"expr-scale", "1e300", 10, 99},
        {"expr-scale", "99999999", 10, 99},
        {"expr-left", "2.5", 12, 97},
    };
    for (const Case &c : cases) {
        const std::vector<Obj> all =
            convert(page(simple("rectangle", "10,10,110,60", expr(c.property, std::string("<const>") + c.constant + "</const>"))));
        const std::vector<Obj> o = painters(all);
        ASSERT_EQ(o.size(), 1u) << c.property << ' ' << c.constant;
        EXPECT_EQ(o[0].x, c.x) << c.property << ' ' << c.constant;
        EXPECT_EQ(o[0].w, c.w) << c.property << ' ' << c.constant;
        EXPECT_TRUE(painters(all, true).empty()) << c.property << ' ' << c.constant << ": a constant needs no event object";
    }
}

// ---- Alarm configuration and project file -----------------------------------------------------------

TEST_F(Cds2Session, AlarmNumbersFitTheirFieldsOrKeepTheirDefaults) {
    // The entries come in pairs, one at the limit of its fields and one past it. The acknowledge
    // number is taken from the variable's name, after the last underscore: alarmobject_7_3 gives
    // 3, while 99999999999 does not fit 32 bits.
    ASSERT_TRUE(qpt::writeRamFile(
        "alm_ini.xml",
        "<?xml version=\"1.0\"?>\n<alarm-configuration>\n"
        "<alarmclass><alarmclass-id>255</alarmclass-id></alarmclass>\n"
        "<alarmclass><alarmclass-id>256</alarmclass-id></alarmclass>\n"
        "<alarm><alarm-id>4294967295</alarm-id><alarm-text-id>7</alarm-text-id><alarm-priority>255</alarm-priority>"
        "<alarm-alarmtype>8</alarm-alarmtype><alarm-ack-var><expr><var>alarmobject_7_3.btoacknowledge</var></expr></alarm-ack-var></alarm>\n"
        "<alarm><alarm-id>4294967296</alarm-id><alarm-text-id>-1</alarm-text-id><alarm-priority>-132222222222</alarm-priority>"
        "<alarm-alarmtype>256</alarm-alarmtype><alarm-alarmclass-id>x</alarm-alarmclass-id>"
        "<alarm-ack-var><expr><var>alarmobject_7_99999999999.btoacknowledge</var></expr></alarm-ack-var></alarm>\n"
        "</alarm-configuration>\n"));
    qpt::LogCapture log;
    // Refused numbers neither fail the read nor drop their entry: both classes and both alarms are
    // there, with defaults in the refused fields.
    ASSERT_EQ(CDS2_readAlarmConfig(), 1);
    ASSERT_EQ(CDS2_alarmClassCount(), 2);
    EXPECT_EQ(CDS2_alarmClassAt(0)->id, 255);
    EXPECT_EQ(CDS2_alarmClassAt(1)->id, 0) << "256 is no 8-bit class id";
    ASSERT_EQ(CDS2_alarmCount(), 2);
    const CDS2_Alarm *good = CDS2_alarmAt(0), *bad = CDS2_alarmAt(1);
    EXPECT_EQ(good->id, 4294967295u);
    EXPECT_EQ(good->priority, 255);
    EXPECT_EQ(good->type, 8);
    EXPECT_EQ(good->ackNumber, 3u);
    EXPECT_EQ(bad->id, 0u);
    EXPECT_EQ(bad->textId, 0u);
    EXPECT_EQ(bad->priority, 0);
    EXPECT_EQ(bad->type, 0);
    EXPECT_EQ(bad->classId, 0);
    EXPECT_EQ(bad->ackNumber, 0u);
    const std::string text = log.text();
    // Seven is one line for the second class and six for the second alarm, so the entries at the
    // limits log nothing.
    EXPECT_EQ(log.count("CDS: alm_ini.xml: "), 7u) << text;
    for (const char *p : {"alarmclass-id", "alarm-id", "alarm-text-id", "alarm-priority", "alarm-alarmtype",
                          "alarm-alarmclass-id", "alarm-ack-var"})
        EXPECT_EQ(log.count(std::string("for \"") + p + "\""), 1u) << p << ": " << text;
}

TEST_F(Cds2Session, DownloadIdsKeepTheir32BitsAndVariablesTheirAddresses) {
    // An id is read as an unsigned 32-bit number and kept in a signed int with the same bits, so
    // 4294967295 becomes -1 and 2147483648 becomes INT32_MIN. Negative, larger and non-numeric
    // texts give 0.
    struct Case {
        const char *text;
        int id;
    } const cases[] = {{"100", 100}, {"4294967295", -1}, {"2147483648", INT32_MIN}, {"4294967296", 0}, {"-99999999999", 0}, {"v1", 0}};
    for (const Case &c : cases) EXPECT_EQ(CDS_downloadIdValue(c.text), c.id) << c.text;
    // The project file takes its id by the same rule.
    MU_clearHeap3();
    // Parsing the project file needs the work area. The id is checked after the area is freed, so
    // it has to be kept in the session.
    ASSERT_NE(CDS_allocWork(), nullptr);
    ASSERT_TRUE(qpt::writeRamFile("visu_ini.xml", "<visu-ini-file><download-id>4294967295</download-id></visu-ini-file>\n"));
    CDS2_resetProjectReader();
    CDS_parseXml("visu_ini.xml", CDS_MODE_PROJECT);
    CDS_freeWork();
    EXPECT_EQ(CDS_session()->downloadId, -1);
    // A separate flag is needed because no value of the id can mean "not read": -1 is a valid id
    // here.
    EXPECT_EQ(CDS_session()->downloadIdKnown, 1);
    // 2147483647 is the largest offset taken, one below the refused one. An address also needs all
    // four numbers, so the three of "4,16,2" add no variable.
    EXPECT_NE(CDS_addVariable("b", "4,2147483647,2,1"), nullptr);
    EXPECT_EQ(CDS_addVariable("c", "4,2147483648,2,1"), nullptr) << "an offset beyond 32 bits is no address";
    EXPECT_EQ(CDS_addVariable("d", "4,16,2"), nullptr);
}

} // namespace
