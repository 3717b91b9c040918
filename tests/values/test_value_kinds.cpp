// Value kinds and display formats.
#include "values/value_kinds.h"

#include "comm/protocols.h"
#include "foundation/datetime.h"
#include "foundation/heaps.h"
#include "log_capture.h"
#include "test_env.h"
#include "start_pages.h"
#include "engine/operands.h"
#include "values/containers.h"
#include "values/symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs the value conversions both ways: controller text to display text, and typed text back to
// controller text. Each table pairs a format or type name with an input and the exact text, and
// mostly the return code, it must give. Display conversions overwrite their argument, so inputs
// are first copied into writable arrays. The plain tests pass the format directly; the Scaling
// fixture loads a symbol file first, so that format, factor and offset are found through an
// address or an operand.
struct DisplayCase {
    const char *format;
    const char *input;
    const char *output;
    // In the rows with 0 the text stays as it was, but 1 does not prove a change: "text" under
    // "float" also stays and gives 1.
    int result;
};

TEST(ValueKinds, DisplayFormats) {
    // Some rows fix an order or a width. "ADD5:GAIN2" makes 25 of 10, so the gain comes first (10
    // * 2 + 5); adding first would give 30. "M_INT" keeps 16 bits: 70000 - 65536 = 4464. "M_REAL"
    // reads the integer as the bits of a float, so 1078530011 shows as 3.14159. Clock values are
    // padded on the left before they are split: 93005 is read as 093005.
    const DisplayCase cases[] = {
        {"dec.3", "-7", "-0.007", 1},
        {"dec.2", "1234", "12.34", 1},
        {"DEC.2", "5", "0.05", 1},
        {"dec.2", "-5", "-0.05", 1},
        {"dec.0", "1234", "1234.", 1},
        {"dec.1", "99999999999", "214748364.7", 1}, // out of range: clamped to int
        {"dec.x", "12", "12", 1},
        {"dec.2", "abc", "abc", 0},
        {"dec.3", "Not available", "Not available", 0},
        {"float", "1500000", "1.5E6", 1},
        {"float", "0.5", "0.5", 1},
        {"float", "text", "text", 1},
        {"METRIC", "1500", "1.500000E3", 1},
        {"flt2dec.2", "3.14159", "3.14", 1},
        {"flt2dec2", "3.14159", "3.14", 1},
        {"flt2dec.7", "3.14159", "3.14159", 0},
        {"flt2dec.2", "x", "x", 0},
        {"flt2dec.2", "syntax error in tag", "syntax error in tag", 0},
        {"M_REAL", "1078530011", "3.14159", 1},
        {"M_REAL_M", "1078530011", "3.141593E0", 1},
        {"M_REAL", "-1082130432", "-1", 1}, // a signed bit pattern still gives its word
        {"M_REAL", "Not available", "Not available", 0},
        {"M_LREAL", "4614256656552045848", "3.14159", 1},
        {"MRL2DEC2", "1078530011", "3.14", 1},
        {"MLRL2DEC3", "4614256656552045848", "3.142", 1},
        {"M_INT", "65535", "-1", 1},
        {"M_INT", "70000", "4464", 1},
        {"M_DINT", "4294967295", "-1", 1},
        {"M_DINT", "2147483648", "-2147483648", 1},
        {"M_DINT", "5", "5", 1},
        {"int2hex", "255", "H FF", 1},
        {"hex2int", "ff", "255", 1},
        {"hex2int", "FFFFFFFF", "-1", 1},
        {"HH:MM:SS", "93005", "09:30:05", 1},
        {"HH:MM:SS", "1234567", "23:45:67", 1},
        {"HH:MM:SS", "Not available", "xx:xx:xx", 1},
        {"HH:MM:SS", "12:00", "12:00", 1},
        {"HH:MM", "930", "09:30", 1},
        {"HH:MM", "syntax error in tag", "xx:xx", 1},
        {"DD.MM.YY", "240305", "05.03.24", 1},
        {"DD.MM", "0305", "05.03", 1},
        {"DD.MM", "Not available", "xx.xx", 1},
        {"ADD5:GAIN2", "10", "25", 1},
        {"GAIN2:ADD3", "10", "10", 1}, // the two-part form must start with ADD
        {"ADD1.5", "1", "2.5", 1},
        {"GAIN3", "2", "6", 1},
        {"unknown", "text", "text", 1},
    };
    for (const DisplayCase &c : cases) {
        char text[256];
        std::snprintf(text, sizeof text, "%s", c.input);
        EXPECT_EQ(VAL_toDisplay(c.format, text), c.result) << c.format << " " << c.input;
        EXPECT_STREQ(text, c.output) << c.format << " " << c.input;
    }
    char text[256] = "1";
    // A null format is accepted and counts as success.
    EXPECT_EQ(VAL_toDisplay(nullptr, text), 1);
}

TEST(ValueKinds, TimeAndDateStyles) {
    // One second after the epoch: tm_year counts from 1900 and tm_mday from 1, while the zeroed
    // tm_mon already means January.
    struct tm one = {};
    one.tm_sec = 1;
    one.tm_mday = 1;
    one.tm_year = 70;
    char expected[256];
    // The expected text comes from the formatter itself, so the test does not depend on the layout
    // of style 22. 1500 is milliseconds: one second, then ".500".
    DT_formatTime(expected, sizeof expected, &one, 22);
    char text[256] = "1500";
    EXPECT_EQ(VAL_toDisplay("time_22", text), 1);
    EXPECT_EQ(std::string(text), std::string(expected) + ".500");
    std::snprintf(text, sizeof text, "1000");
    VAL_toDisplay("time_22", text);
    EXPECT_STREQ(text, expected); // whole seconds get no fraction
    std::snprintf(text, sizeof text, "500");
    VAL_toDisplay("time_24", text);
    EXPECT_STREQ(text, "T#500ms");
    // Date styles count seconds, unlike the time styles above: 86400 is one day after the epoch.
    std::snprintf(text, sizeof text, "86400");
    struct tm day;
    // An assertion that ends the test, because day holds no usable values if the breakdown fails.
    ASSERT_NE(DT_breakDown(86400, &day), nullptr);
    DT_format(expected, sizeof expected, &day, 5);
    VAL_toDisplay("date_5", text);
    EXPECT_STREQ(text, expected);
    std::snprintf(text, sizeof text, "1500");
    VAL_toDisplay("Time_22", text); // the style names compare with case
    EXPECT_STREQ(text, "1500");
}

// The number of decimals is part of the format name and can be far larger than the array, so
// results must stop at 255 characters and the terminator.
TEST(ValueKinds, WidthsFromSymbolsStayWithinTheValue) {
    char text[256] = "5";
    EXPECT_EQ(VAL_toDisplay("dec.99999", text), 1);
    EXPECT_LE(std::strlen(text), 255u);
    // The leading zeros are what gets cut; the digit of the value itself must survive at the end.
    EXPECT_EQ(text[std::strlen(text) - 1], '5');
    // 1e300 has 301 digits before the point, so with six decimals it would need 308 characters.
    char huge[256] = "1e300";
    EXPECT_EQ(VAL_fixedDecimals(huge, 6), 1);
    EXPECT_LE(std::strlen(huge), 255u);
    char digits[256] = "12";
    EXPECT_STREQ(VAL_padDigits(digits, 5), "00012");
    // The same array is padded again to a smaller width, and the result must be "012" whatever the
    // first call left there.
    EXPECT_STREQ(VAL_padDigits(digits, 3), "012");
    char wide[256] = "7";
    EXPECT_EQ(std::strlen(VAL_padDigits(wide, 100000)), 255u);
}

// The plus sign and the leading zeros of the exponent go, but one digit must remain ("2E+000"
// gives "2E0") and zeros after the first significant digit stay ("1E+010" gives "1E10").
TEST(ValueKinds, TrimExponent) {
    struct {
        const char *in, *out;
    } cases[] = {{"1.5E+003", "1.5E3"}, {"1.5E-005", "1.5E-5"}, {"2E+000", "2E0"},
                 {"1E+010", "1E10"},    {"12", "12"},           {"1E-100", "1E-100"}};
    for (auto &c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.in);
        FMT_trimExponent(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

// Type names compare with case: "String" is kind 13 while "string" is unknown and gives 0.
TEST(ValueKinds, KindsOfTypeNames) {
    struct {
        const char *type;
        int kind;
    } cases[] = {
        {"String", 13},  {"MW_String", 15}, {"dec.2", 6},    {"flt2dec.1", 10}, {"INT", 6},
        {"hex", 6},      {"M_DINT", 6},     {"UDINT", 5},    {"dword", 5},      {"unsignedint", 5},
        {"short", 4},    {"bool", 4},       {"M_INT", 4},    {"long", 8},       {"unsignedlong", 7},
        {"float", 9},    {"M_REAL_M", 9},   {"MRL2DEC2", 9}, {"double", 10},    {"METRIC", 10},
        {"M_LREAL", 10}, {"MLRL2DEC1", 10}, {"string", 0},   {"metric", 0},
    };
    // Must exist before the lookups, since the message for an unknown name is counted after them.
    qpt::LogCapture log;
    for (auto &c : cases)
        EXPECT_EQ(VAL_kindOfType(c.type), c.kind) << c.type;
    EXPECT_EQ(VAL_kindOfType(nullptr), 0);
    EXPECT_EQ(log.count("Format: 'string'\n"), 1u);
}

TEST(ValueKinds, ToController) {
    // 1.005 has no exact double; times 100 it is just under 100.5, so the result is 100 and not
    // 101.
    EXPECT_STREQ(VAL_toController("dec.2", "1.005", 0), "100");
    EXPECT_STREQ(VAL_toController("dec.2", "12.34", 0), "1234");
    EXPECT_STREQ(VAL_toController("dec.2", "1e20", 0), "2147483647"); // clamped
    EXPECT_STREQ(VAL_toController("dec.2", "abc", 0), "abc");
    EXPECT_STREQ(VAL_toController("hex", "H FF", 1), "255");
    EXPECT_STREQ(VAL_toController("int2hex", "H FF", 0), "H FF");
    const char *text = "text";
    // Compares pointers, not text: with nothing to convert the caller's own string comes back, so
    // the result lives no longer than the argument.
    EXPECT_EQ(VAL_toController("float", text, 0), text);
    // Four results stay valid together.
    const char *a = VAL_toController("dec.1", "1", 0);
    VAL_toController("dec.1", "2", 0);
    VAL_toController("dec.1", "3", 0);
    VAL_toController("dec.1", "4", 0);
    // With one shared result buffer this would read "40".
    EXPECT_STREQ(a, "10");
}

// Out-of-range numbers differ by type: "short" wraps (70000 gives 4464), while "int" clamps to its
// maximum and "unsignedint" to 0.
TEST(ValueKinds, FormatNumberByType) {
    struct {
        double x;
        const char *type, *out;
    } cases[] = {
        {1234, "dec.2", "12.34"}, {70000, "short", "4464"},       {-5, "unsignedint", "0"},
        {1.5, "M_REAL", "1.5"},   {1e12, "int", "2147483647"},    {1e12, "long", "1000000000000"},
        {2.5, "float", "2.5"},    {1500, "METRIC", "1.500000E3"},
    };
    for (auto &c : cases) {
        char out[256];
        VAL_formatNumber(c.x, c.type, out);
        EXPECT_STREQ(out, c.out) << c.type;
    }
    char text[256] = "0";
    VAL_cdsBoolean("cds_boolean", text);
    EXPECT_STREQ(text, "false");
    // The input is now the word "false", which is not "0" and so gives "true". A value must
    // therefore be converted only once.
    VAL_cdsBoolean("cds_boolean", text);
    EXPECT_STREQ(text, "true");
}

// Scaling needs a symbol file of VERSION 4 or more.
class Scaling : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::readStartPage(); // symbols are looked up once a start page was read
    }
    // The loaded symbols are global and would otherwise reach the next test.
    void TearDown() override {
        TCR_reset();
        HL_reset();
    }
    // A failed assertion leaves only this helper, not the calling test, which then runs on without
    // its symbols.
    static void load(const std::string &text) {
        std::string path = qpt::testDir() + "/scale.tcr";
        ASSERT_TRUE(qpt::writeFile(path, text));
        ASSERT_EQ(TCR_loadFile(path.c_str()), 0);
    }
    static std::string convert(const char *address, const char *raw, int expected) {
        char text[256];
        std::snprintf(text, sizeof text, "%s", raw);
        EXPECT_EQ(VAL_fromControllerByAddress(address, text), expected) << address;
        // The array is copied into the returned string before it goes out of scope.
        return text;
    }
};

// The last two fields are factor and offset, applied before the display format: MW1 gives 5 * 2 +
// 10 = 20, and MW2 gives 5 * 3 = 15, shown by "dec.1" as 1.5. For reals the decoded number is
// scaled, not its bit pattern.
TEST_F(Scaling, FactorAndOffsetFromVersion4) {
    load("#!-- VERSION = 4\n"
         "I;MW1;0;100;int;;;2;10\n"
         "D;MW2;0;100;dec.1;;;3;0\n"
         "R;MD3;0;0;M_REAL;;;2;0\n"
         "F;MD4;0;0;MRL2DEC2;;;2;0\n"
         "P;MW5;0;0;dec.2\n");
    EXPECT_EQ(convert("MW1", "5", 2), "20");
    EXPECT_EQ(convert("MW2", "5", 2), "1.5");
    EXPECT_EQ(convert("MD3", "1078530011", 1), "6.28319");
    EXPECT_EQ(convert("MD4", "1078530011", 2), "6.28");
    EXPECT_EQ(convert("MW5", "1234", 1), "12.34"); // no scale: the display alone
    EXPECT_EQ(convert("none", "1234", 0), "1234");
}

TEST_F(Scaling, FormatsOfOperands) {
    load("Temp;DB1;0;100;dec.1;@PPO_Lim@\n");
    CO_resetStore();
    CO_writeValue("shown", "215");
    SRC_Operand point{0, SRC_KIND_PPO, {"DB1"}};
    SRC_Operand container{0, SRC_KIND_CO, {"shown"}};
    SRC_Operand literal{0, SRC_KIND_LITERAL, {"x"}};
    EXPECT_STREQ(VAL_formatOfSource(&point), "dec.1");
    EXPECT_STREQ(VAL_linkedValueOfSource(&point), ""); // the linked value read (no host here)
    EXPECT_EQ(VAL_copyFormatToContainer(&point, &container, 1 | 8), 1);
    // The container gets "flt2dec.1" in place of "dec.1": its 215 is taken as the real value and
    // becomes "215.0", where "dec.1" would shift the point and show 21.5.
    EXPECT_STREQ(VAL_formatOfSource(&container), "flt2dec.1");
    EXPECT_STREQ(VAL_linkedValueOfSource(&container), "@PPO_Lim@");
    EXPECT_STREQ(CO_getValue("shown"), "215.0");
    // A source without a format still succeeds and clears the format the container had.
    EXPECT_EQ(VAL_copyFormatToContainer(&literal, &container, 1), 1);
    EXPECT_EQ(VAL_formatOfSource(&container), nullptr);
    // The target must be a container; a literal is refused and stays without a format.
    EXPECT_EQ(VAL_copyFormatToContainer(&point, &literal, 1), 0);
    EXPECT_EQ(VAL_formatOfSource(&literal), nullptr);
    EXPECT_STREQ(VAL_linkedToController("plain"), "plain");
}

// The same fields without a VERSION line: MW1 stays 5 instead of becoming 20.
TEST_F(Scaling, IgnoredBelowVersion4) {
    load("I;MW1;0;100;int;;;2;10\nR;MD3;0;0;M_REAL;;;2;0\n");
    EXPECT_EQ(convert("MW1", "5", 1), "5");
    EXPECT_EQ(convert("MD3", "1078530011", 1), "3.14159"); // raw bit patterns still shown as reals
}

} // namespace
