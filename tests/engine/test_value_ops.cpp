// Operators of OPERATION_TO_DEST and the time-stamp conversions.
#include "engine/value_ops.h"

#include "foundation/datetime.h"
#include "foundation/settings.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// write is the return value of VOP_operate and is separate from text: "/" by zero gives 1 with an
// empty text, a missing operand gives 0.
struct Result {
    int write;
    std::string text;
};

// Runs op with the given extra operand values ("\x01" marks an operand without value).
Result run(const char *op, std::vector<const char *> extra, const char *dst = nullptr, uint32_t repaints = 0) {
    // extra is passed by value, so swapping the marker for null leaves the caller's table alone.
    for (auto &e : extra)
        if (e && e[0] == '\x01') e = nullptr;
    // Zeroed so that fields not set here, such as secretMask, are 0 and no operand is masked.
    VOP_Call c{};
    c.op = op;
    c.extra = extra.data();
    c.extraCount = static_cast<int>(extra.size());
    c.dstValue = dst;
    c.repaintCount = repaints;
    char out[VOP_RESULT_SIZE];
    // out is read even when w is 0, so VOP_operate has to leave a terminated string in that case
    // too.
    int w = VOP_operate(&c, out);
    return {w, out};
}

struct Case {
    const char *op;
    std::vector<const char *> extra;
    int write;
    const char *expect;
};

// Integer division truncates toward zero: 7 DIV -2 is -3 and -7 % 2 is -1. The smallest 64-bit
// number divided by -1 has no 64-bit result and is undefined in C++, so these rows pin the wrapped
// value and a remainder of 0.
TEST(ValueOps, OperatorTable) {
    // AND, OR, XOR, NAND and NOT give unsigned 32-bit results: -1 XOR 1 is 4294967294. LSL gives a
    // signed one, and its count wraps at 32, so a shift by 33 acts as a shift by 1.
    const Case cases[] = {
        {"+", {"3", "4"}, 1, "7"},
        {"+", {"3.5", "4"}, 1, "7.5"},
        {"+", {"9223372036854775807", "1"}, 1, "-9223372036854775808"}, // 64-bit, wrapping
        {"-", {"10", "4"}, 1, "6"},
        {"*", {"1e10", "10"}, 1, "1E11"},
        {"/", {"7", "2"}, 1, "3.5"},
        {"/", {"7", "0"}, 1, ""},
        {"/", {"7"}, 0, ""},
        {"%", {"-7", "2"}, 1, "-1"},
        {"%", {"7", "0"}, 1, ""},
        {"%", {"-9223372036854775808", "-1"}, 1, "0"},
        {"DIV", {"7", "-2"}, 1, "-3"},
        {"DIV", {"-9223372036854775808", "-1"}, 1, "-9223372036854775808"},
        {"DIV", {"5", "0"}, 1, ""},
        {"DIV", {"5"}, 0, ""},
        {"MULT", {"4294967296", "4294967296"}, 1, "0"},
        {"AND", {"0xF0", "0x3C"}, 1, "48"},
        {"OR", {"1", "2"}, 1, "3"},
        {"XOR", {"-1", "1"}, 1, "4294967294"},
        {"NAND", {"0", "0"}, 1, "4294967295"},
        {"NOT", {"0"}, 1, "4294967295"},
        {"!", {"0"}, 1, "1"},
        {"!", {"7"}, 1, "0"},
        {"LSL", {"1", "31"}, 1, "-2147483648"},
        {"LSL", {"1", "33"}, 1, "2"},
        {"LSR", {"256", "4"}, 1, "16"},
        {"ASR", {"-16", "2"}, 1, "-4"},
        {"ABS", {"  -12.5 "}, 1, "12.5"},
        {"ABSI", {"-42"}, 1, "42"},
        {"ABSF", {"-2.5"}, 1, "2.5"},
        {"ROUND", {"2.5"}, 1, "3"},
        {"ROUND", {"-2.5"}, 1, "-3"},
        {"ROUND", {"x"}, 1, ""},
        {"SQRT", {"16"}, 1, "4"},
        {"SQRT", {"abc"}, 1, ""},
        {"POW", {"2", "10"}, 1, "1024"},
        {"STRLEN", {"h\xc3\xa9llo"}, 1, "5"},
        {"GETCHAR2STR", {"h\xc3\xa9llo", "1"}, 1, "\xc3\xa9"},
        {"GETCHAR2INT", {"h\xc3\xa9llo", "1"}, 1, "233"},
        {"GETCHAR2INT", {"abc", "9"}, 1, "0"},
        {"WRITEINT2CHAR", {"8364"}, 1, "\xe2\x82\xac"},
        {"GETINDEXOF", {"abcabc", "c", "3"}, 1, "5"},
        {"GETINDEXOF", {"abc", "c", "-1"}, 1, "-1"},
        {"GETINDEXOF", {"abc", "z"}, 1, "-1"},
        {"SUBSTRING", {"abcdef", "2", "4"}, 1, "cd"},
        {"SUBSTRING", {"abcdef", "4", "2"}, 1, ""},
        {"SUBSTRING", {"abcdef", "3"}, 1, "def"},
        {"SUBSTRING", {"abcdef", "1", "99"}, 1, "bcdef"},
        {"STREPLACE", {"aaa", "a", "bb", "2"}, 1, "bbbba"},
        {"STREPLACE", {"aaa", "a", "b"}, 1, "bbb"},
        {"STREPLACE", {"aaa", "", "b"}, 1, "aaa"},
        {"STREPLACE", {"aaa", "a"}, 0, ""},
        {"PRINTF", {"%1% is %2%%%", "x", "5"}, 1, "x is 5%"},
        {"PRINTF", {"[%1][%3%]", "\x01"}, 1, "[][%3%]"},
        {"UPPER_CASE", {"abC1"}, 1, "ABC1"},
        {"LOWER_CASE", {"AbC1"}, 1, "abc1"},
        {"CONVERT_UTS2TXT", {"0", "5"}, 1, "01.01.1970 00:00:00"},
        {"CONVERT_UTS2TXT", {"0", "0"}, 1, "01.01.70"},
        {"CONVERT_TXT2UTS", {"0", "3", "01.03.2023"}, 1, "1677628800"},
        {"CONVERT_TXT2UTS", {"0", "3", "1.13.2023"}, 1, "0"},
        {"BASE64ENC", {"Man"}, 1, "TWFu"},
        {"BASE64HENC", {"4d616e"}, 1, "TWFu"},
        {"BASE64HENC", {"4d6"}, 1, ""},
        {"BASE64DEC", {"TWFu"}, 1, ""},
        {"SHA256", {"abc", "4"}, 1, "ba7816bf"},
        {"SHA256B64", {"abc", "3"}, 1, "ungW"},
        {"NOSUCH", {"1", "2"}, 0, ""},
        {"?", {"1", "2"}, 0, ""},
    };
    // Text rows count characters, not bytes: the six bytes of "h\xc3\xa9llo" have length 5.
    // SUBSTRING excludes its end index, so 2 to 4 of "abcdef" is "cd". The SHA256 length counts
    // digest bytes: 4 bytes give 8 hex digits, and 3 bytes give 4 Base64 characters.
    for (const Case &c : cases) {
        Result r = run(c.op, c.extra);
        // The first operand is printed to tell rows of the same operator apart; the empty check
        // guards the index.
        EXPECT_EQ(r.write, c.write) << c.op << " " << (c.extra.empty() ? "" : c.extra[0]);
        EXPECT_EQ(r.text, c.expect) << c.op << " " << (c.extra.empty() ? "" : c.extra[0]);
    }
}

TEST(ValueOps, NoOperatorOrFirstOperandWritesNothing) {
    EXPECT_EQ(run(nullptr, {"1", "2"}).write, 0);
    EXPECT_EQ(run("ADD", {"\x01", "2"}).write, 0);
    EXPECT_EQ(run("ADD", {}).write, 0);
}

TEST(ValueOps, BitOperatorsUseTheDestination) {
    // The operand is a mask, not a bit number: 3 | 4 is 7, and 3 with mask 1 cleared is 2.
    EXPECT_EQ(run("BSET", {"4"}, "3").text, "7");
    EXPECT_EQ(run("BCLR", {"1"}, "3").text, "2");
}

TEST(ValueOps, ResultStaysWithin255Bytes) {
    std::string big(200, 'a');
    Result r = run("STREPLACE", {big.c_str(), "a", "bc"});
    // Each replacement is written whole or not at all: 127 of them make 254 bytes, and the next
    // would end at 256. The remaining input is not copied either, or one more 'a' would fill byte
    // 255.
    EXPECT_EQ(r.text.size(), 254u); // the 128th replacement would not fit
    std::string tmpl(300, 'x');
    EXPECT_EQ(run("PRINTF", {tmpl.c_str()}).text.size(), 255u);
    // A value that does not fit is cut at 255 bytes (never inside a character); the rest of
    // the template is not written.
    std::string head(250, 'h');
    // 250 bytes leave room for five digits, and the '!' after them is dropped.
    EXPECT_EQ(run("PRINTF", {(head + "%1%!").c_str(), "0123456789"}).text, head + "01234");
    // 252 bytes plus one two-byte character make 254. The second character would need byte 256, so
    // it is left out whole.
    EXPECT_EQ(run("PRINTF", {(head + "xx%1").c_str(), "\xC3\xA4\xC3\xA4"}).text, head + "xx\xC3\xA4");
}

// The time zone's own rules decide daylight saving: a winter time in local time is not read
// an hour early, a summer time still is in daylight saving.
TEST(ValueOps, LocalTimeStampsFollowDaylightSaving) {
    const char *oldTz = std::getenv("TZ");
    // Copied because setenv may invalidate the text getenv returned; afterwards oldTz only tells
    // whether TZ was set.
    std::string kept = oldTz ? oldTz : "";
    setenv("TZ", "Europe/Berlin", 1);
    // The C library takes over a changed TZ only after tzset, here and again when the old zone is
    // put back.
    tzset();
    int saved = DT_timeZoneFlag();
    DT_setTimeZoneFlag(1);
    EXPECT_EQ(run("TXT2UTS", {"15.01.2023 12:00:00", "0"}).text, "1673780400"); // 11:00 UTC
    EXPECT_EQ(run("TXT2UTS", {"15.07.2023 12:00:00", "0"}).text, "1689415200"); // 10:00 UTC
    // The "localtime" argument gives the same result as the flag set above.
    EXPECT_EQ(run("TXT2UTS", {"15.01.2023 12:00:00", "0", "localtime"}).text, "1673780400");
    DT_setTimeZoneFlag(saved);
    if (oldTz)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(ValueOps, TimeStampsWithZoneArgument) {
    int saved = DT_timeZoneFlag();
    DT_setTimeZoneFlag(0);
    EXPECT_EQ(run("UTS2TXT", {"0", "15", "gmt"}).text, "01.01.1970");
    // A numeric zone is an offset in seconds, added when writing text: 0 + 3600 reads 01:00:00.
    // Reading text subtracts it: 86400 - 60 = 86340.
    EXPECT_EQ(run("UTS2TXT", {"0", "18", "3600"}).text, "01:00:00");
    EXPECT_EQ(run("TXT2UTS", {"02.01.1970", "15", "gmt"}).text, "86400");
    EXPECT_EQ(run("TXT2UTS", {"02.01.1970", "15", "60"}).text, "86340");
    EXPECT_EQ(run("TXT2UTS", {"not a date", "15"}).text, "");
    // A zone argument holds for its own call and must leave the global flag as it was.
    EXPECT_EQ(DT_timeZoneFlag(), 0);
    DT_setTimeZoneFlag(saved);
}

TEST(ValueOps, ConvertTxt2Uts) {
    int32_t err = 0;
    // The time of day comes from the default.
    EXPECT_EQ(convertTXT2UTS("01.03.2023", 3, 3600 + 120, &err), 1677628800 + 3720);
    EXPECT_EQ(err, 0);
    // A two-digit year takes its century from the default, so 23 with a default in 2000 becomes
    // 2023.
    EXPECT_EQ(convertTXT2UTS("01.03.23", 0, 946684800, &err), 1677628800); // century of the default (2000)
    // 12 * 3600 + 30 * 60 = 45000, on the day of the default, 0.
    EXPECT_EQ(convertTXT2UTS("12:30", 6, 0, &err), 45000);
    EXPECT_EQ(convertTXT2UTS("12", 6, 77, &err), 77);
    EXPECT_EQ(err, 1);
    // A signed 32-bit stamp ends in January 2038. err still holds 1 from the call before, so the 0
    // below shows that it is reset.
    EXPECT_EQ(convertTXT2UTS("1.1.2040", 3, 5, &err), 5); // past 32 bits: the default, no error
    EXPECT_EQ(err, 0);
    EXPECT_EQ(convertTXT2UTS("29.02.2024 23:59:59", 5, 0, &err), 1709251199);
    EXPECT_EQ(convertTXT2UTS("x", 9, 5, &err), 5);
    EXPECT_EQ(err, 1);
}

TEST(ValueOps, PasswordOperandsAreNotLogged) {
    qpt::LogCapture log(3);
    std::vector<const char *> extra{"1", "0"};
    VOP_Call c{};
    c.op = "DIV";
    c.extra = extra.data();
    c.extraCount = 2;
    // Bit 1 marks extra[1], the divisor. Dividing by zero makes the operator log that operand, so
    // the masking can be seen.
    c.secretMask = 2;
    char out[VOP_RESULT_SIZE];
    VOP_operate(&c, out);
    EXPECT_EQ(log.count("with argument \"***\""), 1u);
    EXPECT_EQ(log.count("\"0\""), 0u);
}

TEST(ValueOps, DivisionByZeroLoggedForFirstRepaintsOnly) {
    qpt::LogCapture log(1);
    run("/", {"1", "0"}, nullptr, 3);
    run("/", {"1", "0"}, nullptr, 20);
    // At 3 repaints the full message with the operand appears, at 20 only the short form, and from
    // 21 on nothing. The modulo call at 25 is silent for the same reason.
    run("/", {"1", "0"}, nullptr, 21);
    run("%", {"1", "0"}, nullptr, 25);
    EXPECT_EQ(log.count("OP: division by 0, with argument \"0\""), 1u);
    EXPECT_EQ(log.count("OP: division by 0, ...\n"), 1u);
    EXPECT_EQ(log.count("in modulo"), 0u);
}

} // namespace
