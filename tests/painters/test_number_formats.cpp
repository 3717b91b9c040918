// Number display formats: significant digits, SI prefixes, scaling and patterns.
#include "painters/number_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs the formatting functions over tables of input and exact expected text, with no page or
// fixture behind them. The functions write into the caller's buffer, so some tests fill it
// beforehand to tell text that was left alone from text that was written. Scaling and patterns
// also report through their return value and can use one buffer as input and output.
struct NumberCase {
    double value;
    int digits;
    char flag;
    const char *expect;
};

TEST(NumberFormats, SignificantDigits) {
    // Exponent form spends digits on the exponent too, and the mantissa is cut, not rounded:
    // 1.23456E150 with 8 digits gives 1.234E150, and 1.5E12 with 3 has room for E12 alone. For
    // 999.96 the single decimal is chosen before rounding, hence 1000.0. Flag 'b' drops trailing
    // zeros.
    const NumberCase cases[] = {
        {12.3456, 4, 0, "12.35"},     {0.0012345, 4, 0, "0.001"},  {0.00012345, 4, 0, "1.2E-4"},
        {123456, 4, 0, "1.2E5"},      {-1.5E-12, 4, 0, "-1E-12"},  {2.5, 4, 'b', "2.5"},
        {2.5, 4, 0, "2.500"},         {1E-5, 8, 0, "0.0000100"},   {123456789, 3, 0, "1E8"},
        {1.5E12, 3, 0, "E12"},        {1.5E12, 4, 0, "1E12"},      {1.23456E150, 5, 0, "1E150"},
        {1.23456E150, 8, 0, "1.234E150"}, {0, 3, 0, "0.00"},      {0, 3, 'b', "0"},
        {-7.25, 3, 0, "-7.25"},       {999.96, 4, 0, "1000.0"},    {100, 2, 'b', "E2"},
        {3.0, 2, 'b', "3"},           {-0.000123, 5, 0, "-0.0001"},
    };
    for (const auto &c : cases) {
        char out[64] = "unchanged";
        TF_formatNumber(out, sizeof out, c.value, c.digits, c.flag);
        EXPECT_STREQ(out, c.expect) << c.value << " digits " << c.digits;
    }
}

TEST(NumberFormats, DigitCountOutsideRangeFormatsNothing) {
    // Digit counts run from 2 to 8. Outside that, TF_formatNumber leaves the buffer as it was,
    // while TF_formatMetric empties it.
    for (int d : {0, 1, 9}) {
        char out[32] = "42.123";
        TF_formatNumber(out, sizeof out, 42.123, d, 0);
        EXPECT_STREQ(out, "42.123");
        char m[32] = "x";
        TF_formatMetric(m, sizeof m, 42.123, d, "V", 0);
        EXPECT_STREQ(m, "");
    }
}

struct MetricCase {
    double value;
    int digits;
    const char *unit;
    char flag;
    const char *expect;
};

TEST(NumberFormats, MetricPrefixes) {
    // The digit count also picks the prefix: 250 does not fit in two digits, so it moves up to k
    // and shows as 0.2. With no prefix above Y, 5e27 becomes 5000.00 Yg, and 1e-30 ends as a plain
    // zero. A null unit drops the space before it, an empty one keeps it. The literal is split
    // before "A" because A would be read as part of the hex escape.
    const MetricCase cases[] = {
        {1500, 4, "W", 0, "1.500 kW"},
        {0.000047, 3, "A", 0, "47.0 \xC2\xB5" "A"},
        {999.9, 2, nullptr, 0, "1.0 k"},
        {0.0047, 3, "A", 0, "4.70 mA"},
        {0, 2, "V", 0, "0.0 V"},
        {0, 4, "V", 0, "0.000 V"},
        {0, 4, nullptr, 0, "0.000"},
        {-2.5e6, 3, "Hz", 0, "-2.50 MHz"},
        {12.5, 4, "", 0, "12.50 "},
        {250, 2, "m", 0, "0.2 km"}, {25, 2, "m", 0, "25 m"},
        {5e25, 4, "g", 0, "50.00 Yg"},
        {5e27, 6, "g", 0, "5000.00 Yg"},
        {1e-30, 3, "V", 0, "0.00 V"},
        {3e-23, 3, "V", 0, "30.0 yV"},
        {2.5, 4, nullptr, 'b', "2.5"},
        {2.5, 4, "V", 'b', "2.500 V"},
        {1e40, 4, "W", 0, "1.000000e+40 W"},
    };
    for (const auto &c : cases) {
        char out[64];
        TF_formatMetric(out, sizeof out, c.value, c.digits, c.unit, c.flag);
        EXPECT_STREQ(out, c.expect) << c.value << " digits " << c.digits;
    }
}

TEST(NumberFormats, OutputIsBoundedAndTerminated) {
    // Six bytes hold five characters and the terminator, so longer results are cut in the middle.
    char out[6];
    TF_formatMetric(out, sizeof out, 1500, 8, "W", 0);
    EXPECT_STREQ(out, "1.500");
    TF_formatNumber(out, sizeof out, 1.0 / 3, 8, 0);
    EXPECT_STREQ(out, "0.333");
}

TEST(NumberFormats, FormatNames) {
    struct {
        const char *name;
        int kind, digits;
        char flag;
    } cases[] = {{"NDIGIT4", 1, 4, 0},   {"NDIGIT3b", 1, 3, 'b'}, {"METRIC3", 2, 3, 0}, {"M_REAL_M8b", 2, 8, 'b'},
                 {"NDIGIT9", 0, 0, 0},   {"NDIGIT1", 0, 0, 0},    {"NDIGIT", 0, 0, 0},  {"METRICx", 0, 0, 0},
                 {"dec.2", 0, 0, 0},     {nullptr, 0, 0, 0}};
    for (const auto &c : cases) {
        TF_Format f = TF_parseFormatName(c.name);
        EXPECT_EQ(f.kind, c.kind) << (c.name ? c.name : "null");
        if (c.kind) {
            EXPECT_EQ(f.digits, c.digits);
            EXPECT_EQ(f.flag, c.flag);
        }
    }
}

TEST(NumberFormats, DisplayScaling) {
    struct Case {
        bool unscale;
        const char *text;
        double factor, offset;
        int result;
        const char *expect;
    } cases[] = {
        {false, "12.5", 2, 1, 1, "26"}, {false, "3", 1e6, 0, 1, "3E6"}, {false, "abc", 2, 1, 0, "abc"},
        {true, "26", 2, 1, 1, "12.5"},  {true, "26", 0, 1, 0, "26"}, // no factor: left as it is
    };
    for (const Case &c : cases) {
        char t[256];
        // Both functions rewrite the text in place, so the literal is copied first. Scaling is
        // value * factor + offset, 12.5 * 2 + 1 = 26, and unscaling is (26 - 1) / 2.
        std::strcpy(t, c.text);
        const int r = c.unscale ? TF_unscaleValue(t, sizeof t, c.factor, c.offset)
                                : TF_scaleValue(t, sizeof t, c.factor, c.offset);
        EXPECT_EQ(r, c.result) << c.text << (c.unscale ? " unscaled" : " scaled");
        EXPECT_STREQ(t, c.expect) << c.text << (c.unscale ? " unscaled" : " scaled");
    }
}

TEST(NumberFormats, Patterns) {
    char out[64];
    EXPECT_EQ(TF_formatWithPattern(out, sizeof out, "%.2f bar", "3.14159"), 1);
    EXPECT_STREQ(out, "3.14 bar");
    // The value may be the output buffer itself.
    char same[64] = "abc";
    EXPECT_EQ(TF_formatWithPattern(same, sizeof same, "[%s]", same), 1);
    EXPECT_STREQ(same, "[abc]");
    // Time patterns: seconds since 1970 in UTC, and milliseconds of a time of day.
    EXPECT_EQ(TF_formatWithPattern(out, sizeof out, "at %tu%H:%M:%S", "3725"), 1);
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5. The text before %tu is kept and %tu itself
    // disappears.
    EXPECT_STREQ(out, "at 01:02:05");
    EXPECT_EQ(TF_formatWithPattern(out, sizeof out, "%tod%H:%M", "45000000"), 1);
    // 45000000 ms are 45000 s, twelve and a half hours.
    EXPECT_STREQ(out, "12:30");
    // A time format the formatter refuses is shown as it stands.
    EXPECT_EQ(TF_formatWithPattern(out, sizeof out, "T=%tu%Q", "0"), 1);
    EXPECT_STREQ(out, "T=%Q");
}

} // namespace
