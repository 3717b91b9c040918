/*
 * Pins down the observable behaviour of the string, number, printf-format, entity and
 * percent-encoding helpers, down to return values, byte contents and what stays untouched on
 * failure. Where there are many inputs, a test keeps a local table of cases and loops over it,
 * streaming the input into the failure message so that the failing row can be found. Output
 * buffers are seeded with a known text or filler first, so a call that wrote nothing or too much
 * differs from a correct one. The tests share no variables and can run in any order, but inside a
 * test a buffer often carries over from one statement to the next, so those lines depend on their
 * order.
 */
#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A buffer with guard bytes after its size, to catch writes past it.
struct Guarded {
    // The size handed to a function under test has to stay below 64, or no guard bytes are left
    // and the check passes without looking at anything.
    char bytes[64];
    // The text and its terminator replace the first strlen(init) + 1 filler bytes. strcpy checks
    // no length, so init must be shorter than 64 characters.
    explicit Guarded(const char *init = "") {
        // The fill has to come before the copy, since it covers the whole array and would wipe the
        // text.
        memset(bytes, '#', sizeof bytes);
        strcpy(bytes, init);
    }
    // Here size is the number of leading bytes the function was allowed to write; everything from
    // that index on must still be '#'. A negative size would become a huge size_t and skip the
    // loop, so callers pass a real byte count.
    bool guardIntact(int size) const {
        for (size_t i = size_t(size); i < sizeof bytes; i++)
            if (bytes[i] != '#') return false;
        return true;
    }
};

// The size counts the terminator: "abcd" into 4 bytes gives "abc", and into 1 byte only the empty
// text fits. A size of 0 or less, or a null source, leaves the destination alone, and the
// destination is returned in all of these cases.
TEST(Strings, CopyAtSizeEdges) {
    struct Case {
        const char *src;
        int size;
        const char *want; // null: destination untouched
    } cases[] = {
        {"abc", 4, "abc"},    {"abcd", 4, "abc"},    {"abc", 1, ""}, {"abc", 0, nullptr},
        {"abc", -1, nullptr}, {nullptr, 4, nullptr}, {"", 1, ""},
    };
    for (const Case &c : cases) {
        // Starting from "zz" tells an untouched destination apart from one that was emptied.
        Guarded g("zz");
        EXPECT_EQ(STR_copy(g.bytes, c.src, c.size), g.bytes);
        if (c.want == nullptr)
            EXPECT_STREQ(g.bytes, "zz") << c.size;
        else
            EXPECT_STREQ(g.bytes, c.want) << c.size;
        // "zz" and its terminator already occupy 3 bytes, so the guard check starts no earlier
        // than index 3. For size 1, starting at index 1 would take the second 'z' for a damaged
        // guard byte.
        EXPECT_TRUE(g.guardIntact(c.size < 3 ? 3 : c.size)) << c.size;
    }
}

// The size is that of the whole buffer, not the room left. "abc" plus "def" needs 7 bytes with the
// terminator, so 7 returns the buffer, while 6 keeps what fits, "abcde", and returns null to
// report the cut.
TEST(Strings, AppendReportsCutting) {
    Guarded a("abc");
    EXPECT_EQ(STR_append(a.bytes, "def", 6), nullptr);
    EXPECT_STREQ(a.bytes, "abcde");
    EXPECT_TRUE(a.guardIntact(6));

    Guarded b("abc");
    EXPECT_EQ(STR_append(b.bytes, "def", 7), b.bytes);
    EXPECT_STREQ(b.bytes, "abcdef");

    // Five characters and a terminator fill 6 bytes exactly, so nothing can be added. A null
    // source and a size of 0 return null as well, so null does not by itself mean that a part of
    // the text was appended.
    Guarded full("abcde");
    EXPECT_EQ(STR_append(full.bytes, "x", 6), nullptr);
    EXPECT_STREQ(full.bytes, "abcde");
    EXPECT_EQ(STR_append(full.bytes, nullptr, 10), nullptr);
    EXPECT_EQ(STR_append(full.bytes, "x", 0), nullptr);
    EXPECT_STREQ(full.bytes, "abcde");
}

TEST(Strings, CopyUtf8CutsAtCharacterBoundary) {
    // "aé€😀": 1 + 2 + 3 + 4 bytes.
    const char *text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // The expected value is both the returned length and the number of bytes kept, without the
    // terminator. Size 6 leaves room for 5 bytes: 'a' and 'é' take 3, and the three-byte '€' would
    // end at 6, so the result is 3. Size 7 has room for it and gives 6.
    struct Case {
        int size;
        int want;
    } cases[] = {{1, 0}, {2, 1}, {3, 1}, {4, 3},  {5, 3},   {6, 3},
                 {7, 6}, {8, 6}, {9, 6}, {10, 6}, {11, 10}, {20, 10}};
    for (const Case &c : cases) {
        Guarded g;
        EXPECT_EQ(STR_copyUtf8(g.bytes, text, c.size), c.want) << c.size;
        EXPECT_EQ(int(strlen(g.bytes)), c.want);
        // The result must be a plain prefix of the source; a matching length alone would not show
        // that the bytes are right.
        EXPECT_EQ(memcmp(g.bytes, text, size_t(c.want)), 0);
        EXPECT_TRUE(g.guardIntact(c.size));
    }
    // A run of stray continuation bytes is cut as bytes rather than emptied.
    Guarded g;
    // There is no lead byte to step back to here, so backing up to a character start would end at
    // nothing. Size 4 keeps three bytes beside the terminator.
    EXPECT_EQ(STR_copyUtf8(g.bytes, "\x80\x80\x80\x80\x80\x80", 4), 3);
}

// The result counts replacements, and the last argument bounds the finished text including its
// terminator. "axyzw" needs exactly 6 bytes and is made; with "xyzwv" the text would need 7, so
// the call returns 0 and "ab" stays whole rather than being cut.
TEST(Strings, ReplaceWithinBufferSize) {
    char buf[16] = "ab";
    EXPECT_EQ(STR_replace(buf, "b", "xyzw", 6), 1);
    EXPECT_STREQ(buf, "axyzw");
    strcpy(buf, "ab");
    EXPECT_EQ(STR_replace(buf, "b", "xyzwv", 6), 0);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(STR_replace(buf, "q", "x", 16), 0);
    strcpy(buf, "hello world");
    // The size of 2 is already smaller than the text itself, which shows that the bound is not
    // applied when the replacement is no longer than what it replaces.
    EXPECT_EQ(STR_replace(buf, "world", "you", 2), 1); // shorter always fits
    EXPECT_STREQ(buf, "hello you");
}

// The buffer is filled again before each group, because these functions change it where it stands.
TEST(Strings, InPlaceEdits) {
    char buf[32] = "  ab  ";
    EXPECT_EQ(STR_trim(buf), buf);
    EXPECT_STREQ(buf, "ab");
    // With a blank and a tab in the text both are removed, while a text whose only white space is
    // a tab comes back unchanged. The two checks together fix this difference, so treating tabs
    // alike in both would fail one of them.
    strcpy(buf, "a b\tc");
    EXPECT_STREQ(STR_squeezeBlanks(buf), "abc");
    strcpy(buf, "a\tb");
    EXPECT_STREQ(STR_squeezeBlanks(buf), "a\tb");
    // Both calls return 4, yet only "x.bmp" is changed; "a.bm", whose extension is shorter, stays
    // as it was. The return value therefore does not tell whether a replacement took place.
    strcpy(buf, "x.bmp");
    EXPECT_EQ(STR_replaceExt(buf, ".png"), 4);
    EXPECT_STREQ(buf, "x.png");
    strcpy(buf, "a.bm");
    EXPECT_EQ(STR_replaceExt(buf, ".png"), 4);
    EXPECT_STREQ(buf, "a.bm");
    strcpy(buf, "b/c/d");
    EXPECT_EQ(STR_replaceChar(buf, '/', '\\'), 2);
    EXPECT_STREQ(buf, "b\\c\\d");
    strcpy(buf, "bc");
    // The prepending calls take no buffer size, so the caller must provide room for the longer
    // text. Each puts its text in front of what is there: "bc" becomes "abc", then "xyabc".
    STR_prependChar('a', buf);
    STR_prepend("xy", buf);
    EXPECT_STREQ(buf, "xyabc");
    strcpy(buf, "aZ\xC3\x89");
    EXPECT_STREQ(STR_toUpper(buf), "AZ\xC3\x89"); // bytes above ASCII keep their case
    // This runs on the result of the upper-case call, so the 'A' and 'Z' it lowers are the ones
    // just produced.
    EXPECT_STREQ(STR_toLower(buf), "az\xC3\x89");
}

TEST(Strings, ComparisonsAreNullSafe) {
    // Two null pointers do not count as equal, so a caller that wants null to match null has to
    // test for it separately.
    EXPECT_EQ(STR_equal(nullptr, nullptr), 0);
    EXPECT_EQ(STR_equal("a", nullptr), 0);
    EXPECT_EQ(STR_equal("a", "a"), 1);
    EXPECT_EQ(STR_equalNoCase("aBc", "AbC"), 1);
    EXPECT_EQ(STR_equalNoCase("abc", "abcd"), 0);
    // Only the first 3 bytes take part, so the differing fourth byte is not seen.
    EXPECT_EQ(STR_equalN("abcx", "abcy", 3), 1);
    EXPECT_EQ(STR_equalNNoCase("ABcx", "abCy", 3), 1);
    // A shorter text is not padded or forgiven: within the 3 bytes the end of "ab" meets the 'c'
    // of "abc", which makes them different.
    EXPECT_EQ(STR_equalNNoCase("ab", "abc", 3), 0);
    // The prefix is the first argument and the text the second, the reverse of the order
    // STR_endsWith uses below.
    EXPECT_EQ(STR_startsWith("ab", "abc"), 1);
    EXPECT_EQ(STR_startsWith("ab", nullptr), 0);
    EXPECT_EQ(STR_startsWithNoCase("HTTP:", "http://x"), 1);

    // The result is compared as a pointer into the text, so the text needs one variable; two equal
    // literals need not share an address. The suffix "bc" begins at index 1, hence abc + 1.
    const char *abc = "abc";
    EXPECT_EQ(STR_endsWith(abc, "bc"), abc + 1);
    // An empty suffix is no match, and neither is one longer than the text, where stepping back
    // from the end would pass the beginning.
    EXPECT_EQ(STR_endsWith(abc, ""), nullptr);
    EXPECT_EQ(STR_endsWith("", "a"), nullptr);
    EXPECT_EQ(STR_endsWith(abc, "xabc"), nullptr);
    EXPECT_EQ(STR_endsWithNoCase("page.TEQ", ".teq") != nullptr, true);

    const char *hay = "xxHeLLo";
    EXPECT_EQ(STR_findNoCase(hay, "hello"), hay + 2);
    // As with the suffix search, an empty search text finds nothing instead of matching at the
    // start.
    EXPECT_EQ(STR_findNoCase(hay, ""), nullptr);
    // The first 'a' matches and the second fails against 'B', so the search has to start again one
    // character on, not after the characters already read. It then finds "ab" at index 1.
    EXPECT_STREQ(STR_findNoCase("aab", "AB"), "ab");

    // The result is the index just past the match: "abc" is found at 1 and is 3 long, so 4. No
    // match and a null text both give -1, which cannot be mistaken for a position.
    EXPECT_EQ(STR_indexAfter("xabc", "abc"), 4);
    EXPECT_EQ(STR_indexAfter("aab", "ab"), 3);
    EXPECT_EQ(STR_indexAfter("abc", "d"), -1);
    EXPECT_EQ(STR_indexAfter(nullptr, "d"), -1);
}

// Null sorts before any text, and two nulls are not less than each other, as a strict ordering
// requires.
TEST(Strings, OrderingUsesSignedBytesAndNullFirst) {
    EXPECT_EQ(STR_less(nullptr, "a"), 1);
    EXPECT_EQ(STR_less("a", nullptr), 0);
    EXPECT_EQ(STR_less(nullptr, nullptr), 0);
    // As a signed byte 0xC3 is -61, below 'A' at 65, so the accented text sorts first. strcmp
    // compares unsigned bytes and would give the opposite order here.
    EXPECT_EQ(STR_less("\xC3\xA9", "A"), 1);
    EXPECT_EQ(STR_less("ab", "abc"), 1);
    // Comparing the terminator as an ordinary byte would go wrong here: 0xC3 is -61 when signed,
    // less than 0, and the longer text would come first. The end of a text has to be handled
    // before its bytes are compared.
    EXPECT_EQ(STR_less("ab\xC3", "ab"), 0); // an extension sorts after, whatever its byte
    EXPECT_EQ(STR_less("ab", "ab"), 0);
    EXPECT_EQ(STR_greater("b", "a"), 1);
    EXPECT_EQ(STR_greater(nullptr, "a"), 0);
    EXPECT_EQ(STR_greater("a", nullptr), 1);
}

TEST(Strings, IntegerText) {
    // One optional sign and then digits to the end of the text are accepted; a leading blank or a
    // trailing letter is refused. The value must fit an int: 2147483647 passes and one more is
    // refused instead of wrapping. The smallest int is written as a subtraction because 2147483648
    // alone does not fit an int.
    struct Case {
        const char *text;
        int ok;
        int value;
    } cases[] = {
        {"-12", 1, -12},
        {"+7", 1, 7},
        {"0", 1, 0},
        {"12a", 0, 0},
        {"+", 0, 0},
        {"", 0, 0},
        {" 1", 0, 0},
        {"2147483647", 1, 2147483647},
        {"2147483648", 0, 0},
        {"-2147483648", 1, -2147483647 - 1},
        {"99999999999999999999", 0, 0},
    };
    for (const Case &c : cases) {
        // 555 is not the value of any row, so finding it afterwards proves that a refused text
        // leaves the output untouched.
        int v = 555;
        EXPECT_EQ(STR_parseInt(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 555) << c.text;
    }
    // The output pointer is null too, so the null text has to be refused before anything is
    // stored.
    EXPECT_EQ(STR_parseInt(nullptr, nullptr), 0);
    // Without a single digit there is no number, so the empty text fails although it holds no
    // wrong character.
    EXPECT_EQ(STR_isDigits(""), 0);
    EXPECT_EQ(STR_isDigits("0123"), 1);
    EXPECT_EQ(STR_isInteger("-0123"), 1);
    EXPECT_EQ(STR_isInteger("--1"), 0);
}

// Versions come from controllers and servers: a part out of range is no version, never an overflow.
TEST(Strings, VersionsFromPeersWithinRange) {
    // White space in front, including CR and LF, is skipped, and text after the minor number is
    // ignored: "1.00;12;0" reads as 1 and 0. The parts are plain integers, so "2.02" has minor 2.
    // With minorOptional set, "2" means 2.0, but "2." is still refused, because a dot must be
    // followed by digits.
    struct Case {
        const char *text;
        int minorOptional, ok, major, minor;
    } cases[] = {
        {"2.02", 0, 1, 2, 2},
        {"1.00;12;0", 0, 1, 1, 0},
        {"  3.7 rest", 0, 1, 3, 7},
        {"\r\n1.01;", 0, 1, 1, 1},
        {"65535.65535", 0, 1, 65535, 65535},
        {"65536.0", 0, 0, 0, 0},
        {"1.65536", 0, 0, 0, 0},
        {"99999999999.99999999999", 0, 0, 0, 0},
        {"2147483647.2147483647", 0, 0, 0, 0},
        {"-1.5", 0, 0, 0, 0},
        {"+1.5", 0, 0, 0, 0},
        {"2", 0, 0, 0, 0},
        {"2", 1, 1, 2, 0},
        {"2,delay_en=1", 1, 1, 2, 0},
        {"2.", 1, 0, 0, 0},
        {".5", 1, 0, 0, 0},
        {"", 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Both outputs must keep -7 on failure. In "1.65536" the major part is fine and the minor
        // is not, so neither may be stored until both have been read.
        int major = -7, minor = -7;
        EXPECT_EQ(STR_parseVersion(c.text, &major, &minor, c.minorOptional), c.ok) << c.text;
        EXPECT_EQ(major, c.ok ? c.major : -7) << c.text;
        EXPECT_EQ(minor, c.ok ? c.minor : -7) << c.text;
    }
    int major, minor;
    EXPECT_EQ(STR_parseVersion(nullptr, &major, &minor, 1), 0);
}

TEST(Strings, DoubleTextAndErrorNumbers) {
    // The returned error is 0 for a number, 22 for a text that is not one and 34 for one out of
    // range. The accepted grammar is narrower than that of the C library's strtod, since "inf" and
    // "0x10" are refused, but a lone "." counts as 0.
    struct Case {
        const char *text;
        int err;
        double value;
    } cases[] = {
        {"1e", 22, 0},
        {" 2.5", 0, 2.5},
        {"1e999", 34, HUGE_VAL},
        {"-1e999", 34, -HUGE_VAL},
        {".", 0, 0},
        {"-.5", 0, -0.5},
        {"1.5E+3", 0, 1500},
        {"1e-2", 0, 0.01},
        {"abc", 22, 0},
        {"1.5x", 22, 0},
        {"", 22, 0},
        {"e5", 22, 0},
        {"inf", 22, 0},
        {"0x10", 22, 0},
        {"1e+", 22, 0},
        {"2.", 0, 2},
    };
    for (const Case &c : cases) {
        // Unlike the integer parser, this one stores a value on failure too: 0 with error 22 and
        // plus or minus HUGE_VAL with error 34. The -7 must therefore be gone in every row.
        double v = -7;
        EXPECT_EQ(STR_toDouble(&v, c.text), c.err) << c.text;
        // The comparison is exact, without a tolerance, so "1e-2" has to give the very double the
        // compiler makes of 0.01.
        EXPECT_EQ(v, c.value) << c.text;
    }
    double v = 1;
    EXPECT_EQ(STR_toDouble(&v, nullptr), 22);

    const char *end = nullptr;
    const char *text = " -3.25e1;rest";
    // Reading stops at the ';' and end points to it, so text after a number is not an error here,
    // whereas STR_toDouble refuses "1.5x". The value is -3.25 times 10, so -32.5.
    EXPECT_EQ(STR_strtod(text, &end, 1), -32.5);
    // errno is looked at directly after the call, before other work could change it.
    EXPECT_EQ(errno, 0);
    EXPECT_STREQ(end, ";rest");
    // An exponent without digits spoils the whole number: the result is 0, not the 1 in front of
    // the 'e'.
    EXPECT_EQ(STR_strtod("1e;", &end, 1), 0);
    EXPECT_EQ(errno, EINVAL);
}

// Numbers read as "%lf" are kept by text: whether a text was read before, a text sharing its
// slot came between, or it is too long to keep, the answer is what sscanf gives for it.
TEST(Strings, ScannedNumbersAnswerAsSscanfWhetherKeptOrNot) {
    // The fixed texts cover blanks, incomplete exponents, trailing letters, hex and "inf"; the
    // last two are the long ones. Expected answers come from sscanf at run time, so no result is
    // written down here.
    std::vector<std::string> texts = {"12", " 2.5", "1e", "abc", "", "-0", "7x", "0x1A", "inf",
                                      std::string(40, '9'), "3.25" + std::string(30, ' ')};
    for (int i = 0; i < 2000; ++i) // more texts than slots: each slot is taken over several times
        texts.push_back(std::to_string(i * 7) + "." + std::to_string(i % 10));
    // In the first round each text is new; in the later rounds it comes back after the others have
    // passed through the slots. All three rounds must give the same answers.
    for (int round = 0; round < 3; ++round) {
        for (const std::string &t : texts) {
            double expected = -7, got = -7;
            // sscanf returns EOF, not 0, for the empty text, so the comparison with 1 brings its
            // result down to the 0 or 1 that STR_scanDouble returns.
            const int read = std::sscanf(t.c_str(), "%lf", &expected) == 1;
            // Stopping at the first wrong answer keeps a general failure from printing thousands
            // of messages, as 2011 texts are read in three rounds.
            ASSERT_EQ(STR_scanDouble(t.c_str(), &got), read) << t;
            if (read) EXPECT_EQ(got, expected) << t;
            else EXPECT_EQ(got, -7) << t; // an unread text leaves the number as it was
        }
    }
    double v = 1;
    EXPECT_EQ(STR_scanDouble(nullptr, &v), 0);
    EXPECT_EQ(v, 1);
}

// The classes the parsers share: the C locale's, so a high byte (a UTF-8 lead, Latin-1's no-break
// space) is never a digit or blank, and the edges of each range hold.
TEST(Strings, CharacterClasses) {
    // The characters on both sides of each range are listed: '/' and ':' around the digits, '@'
    // and 'G' around the upper-case hex letters, '`' and 'g' around the lower-case ones, and '\b'
    // just below '\t'. High bytes come as char, which is negative where char is signed, and as the
    // plain value 0xA0, so the functions must cope with negative arguments; a bare table index
    // would not.
    const struct {
        int c;
        bool digit, hex, space;
    } cases[] = {
        {'0', true, true, false},   {'9', true, true, false},   {'/', false, false, false}, {':', false, false, false},
        {'a', false, true, false},  {'F', false, true, false},  {'f', false, true, false},  {'g', false, false, false},
        {'G', false, false, false}, {'@', false, false, false}, {'`', false, false, false}, {' ', false, false, true},
        {'\t', false, false, true}, {'\n', false, false, true}, {'\v', false, false, true}, {'\f', false, false, true},
        {'\r', false, false, true}, {'\b', false, false, false}, {0, false, false, false},   {-1, false, false, false},
        {char(0xA0), false, false, false}, {0xA0, false, false, false}, {char(0xE6), false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(STR_isDigit(c.c), c.digit) << c.c;
        EXPECT_EQ(STR_isHexDigit(c.c), c.hex) << c.c;
        EXPECT_EQ(STR_isSpace(c.c), c.space) << c.c;
    }
}

TEST(Strings, HexConversions) {
    unsigned char bytes[8] = {};
    // Eight digits make four bytes, and upper and lower case may be mixed within a pair.
    EXPECT_EQ(STR_hexToBytes(bytes, "00ff7Aa0"), 4);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x7A);
    EXPECT_EQ(bytes[3], 0xA0);
    // With no destination the call only counts the bytes, so a caller can find the size first.
    EXPECT_EQ(STR_hexToBytes(nullptr, "abcd"), 2);
    // An odd number of digits and a character that is not hex both give -1, while the empty text
    // below is valid and gives 0 bytes.
    EXPECT_EQ(STR_hexToBytes(bytes, "abc"), -1);
    EXPECT_EQ(STR_hexToBytes(bytes, "1g"), -1);
    EXPECT_EQ(STR_hexToBytes(bytes, ""), 0);

    // Upper case for stored values and station ids, lower case for digests and nonces.
    const unsigned char in[] = {0x00, 0xAB, 0x5F, 0x9c};
    const struct {
        int count, lower;
        const char *text;
    } hexCases[] = {{4, 0, "00AB5F9C"}, {4, 1, "00ab5f9c"}, {1, 1, "00"}, {0, 0, ""}, {0, 1, ""}};
    for (const auto &c : hexCases) {
        char text[20];
        // The filler has no terminator in it, so a conversion of 0 bytes passes only if it still
        // ends the text itself.
        std::memset(text, 'x', sizeof text);
        EXPECT_STREQ(STR_bytesToHex(text, in, c.count, c.lower), c.text) << c.count << " " << c.lower;
    }

    // The nines mark bytes that have not been written, which separates a byte set to zero from one
    // left alone.
    unsigned char out[4] = {9, 9, 9, 9};
    // The last argument counts hex characters, so 6 covers three output bytes. One pair is
    // complete and gives 0x1F, the next two bytes become 0, and the fourth lies outside the range
    // and stays 9.
    EXPECT_EQ(STR_hexPairsToBytes(out, "1Fz", 6), 1); // stops at the incomplete pair, rest zeroed
    EXPECT_EQ(out[0], 0x1F);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(STR_hexPairsToBytes(out, "zz10", 4), 2); // non-hex digits count as 0
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0x10);
}

TEST(Format, FindConversion) {
    // The answer is the letter of the first conversion this function accepts, or 0. A form it does
    // not accept is passed over and the search goes on: "%-5d" alone gives 0, while "%-5d %x"
    // gives 'x'. "%t" counts only when allowT is set.
    struct Case {
        const char *format;
        int allowT;
        int want;
    } cases[] = {
        {"%d", 0, 'd'}, {"x=%5.2f", 0, 'f'}, {"%.0f", 0, 'f'}, {"%ld", 0, 'd'}, {"100%%", 0, 0},
        {"%-5d", 0, 0}, {"%-5d %x", 0, 'x'}, {"%t%H", 1, 't'}, {"%t%H", 0, 0},  {"%n", 0, 0},
        {"%p", 0, 0},   {"abc", 0, 0},       {"%", 0, 0},      {nullptr, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FMT_findConversion(c.format, c.allowT), c.want) << (c.format ? c.format : "null");
}

TEST(Format, ParseConversionReducesAndRefusesHostileForms) {
    // The reduced form keeps the length modifier, drops width and precision, and brings the letter
    // down to a basic one: "%lu" becomes "%ld" and "%LG" becomes "%Lf". The offset is where the
    // '%' stands and specLen covers the conversion as written: in "T=%5.1f C" these are 2 and 5.
    // "%%" is skipped as a pair, so in "%%%d" the conversion starts at 2.
    struct Case {
        const char *format;
        const char *reduced; // null: no conversion
        int offset;
        int specLen;
    } cases[] = {
        {"T=%5.1f C", "%f", 2, 5}, {"%x", "%d", 0, 2},    {"%lu", "%ld", 0, 3},  {"%I64X", "%I64d", 0, 5},
        {"%hhd", "%hhd", 0, 4},    {"%LG", "%Lf", 0, 3},  {"%s", "%s", 0, 2},    {"%%%d", "%d", 2, 2},
        {"%-+5d %i", "%i", 6, 2},  {"%n", nullptr, 0, 0}, {"%p", nullptr, 0, 0}, {"%*d", nullptr, 0, 0},
        {"%.*f", nullptr, 0, 0},   {"%", nullptr, 0, 0},  {"5%", nullptr, 0, 0}, {"%q %c", "%c", 3, 2},
    };
    for (const Case &c : cases) {
        char reduced[FMT_REDUCED_SIZE] = "?";
        int specLen = -1;
        const char *at = FMT_parseConversion(c.format, reduced, &specLen);
        if (c.reduced == nullptr) {
            EXPECT_EQ(at, nullptr) << c.format;
            // Without a conversion there is nothing to measure, so the zeros in the offset and
            // length columns of these rows are not checked.
            continue;
        }
        // The next check subtracts from this pointer, so the test has to end here if it is null.
        ASSERT_NE(at, nullptr) << c.format;
        EXPECT_EQ(at - c.format, c.offset) << c.format;
        EXPECT_STREQ(reduced, c.reduced) << c.format;
        EXPECT_EQ(specLen, c.specLen) << c.format;
    }
}

TEST(Format, ApplyFormat) {
    // The result is 1 when a conversion was found and 0 when the format is only literal text; it
    // does not promise that a value was printed, as "<%d>" with "abc" gives "<>" and 1. There is
    // one value, so only the first conversion takes it, and later ones are copied without their
    // '%'. Narrow types wrap: 70000 as "%hd" is 70000 - 65536 = 4464, and 300 as "%hhd" is 300 -
    // 256 = 44.
    struct Case {
        const char *format;
        const char *value;
        const char *want;
        int result;
    } cases[] = {
        // Display formats pages use.
        {"T=%5.1f C", "21.47", "T= 21.5 C", 1},
        {"%x", "255", "ff", 1},
        {"100%%", "7", "100%", 0},
        {"%d", "42abc", "42", 1},
        {"%05d", "42", "00042", 1},
        {"%+05d", "42", "+0042", 1},
        {"%-4d|", "7", "7   |", 1},
        {"%.f", "2.6", "3", 1},
        {"%s kW", "12", "12 kW", 1},
        {"%-6s|", "ab", "ab    |", 1},
        {"%.2s", "abcdef", "ab", 1},
        {"%lf", "0.1", "0.100000", 1},
        {"%.3e", "1234.6", "1.235e+03", 1},
        {"%X", "-1", "FFFFFFFF", 1},
        // "l" is a 32-bit field of the controller, not this machine's 64-bit long.
        {"%lu", "-1", "4294967295", 1},
        {"%ld", "4294967295", "-1", 1},
        {"%I64d", "-9000000000", "-9000000000", 1},
        {"%I64u", "18446744073709551615", "18446744073709551615", 1},
        {"%lld", "300", "300", 1},
        {"%hd", "70000", "4464", 1},
        {"%hu", "-1", "65535", 1},
        {"%hhd", "300", "44", 1},
        {"%c", "65", "A", 1},
        {"%5c", "8364", "\xE2\x82\xAC", 1},
        {"%c", "0", "?", 1},
        {"%c", "128512", "?", 1},
        {"%c", "55296", "?", 1},
        {"<%d>", "abc", "<>", 1}, // unreadable value prints nothing
        // Hostile formats: never reach printf as written.
        {"%n", "1", "n", 0},
        {"%p", "1", "p", 0},
        {"%s%s", "v", "vs", 1},
        {"%d %n", "5", "5 n", 1},
        {"%*d", "5", "*d", 0},
        {"%ls", "abc", "", 1},
        {"%hs", "abc", "", 1},
        {"%hf", "1.5", "", 1},
        {"%d%", "5", "5", 1},
        {"50%", "5", "50", 0},
        {"%", "5", "", 0},
        {"%.999999999f", "1", "", 1},                      // bounded precision does not fit the output
        {"a%999999999db", "1", "ab", 1},                   // bounded width is left out whole
        {"%123456789012345d", "1", "123456789012345d", 0}, // a conversion of 16+ characters is literal
    };
    for (const Case &c : cases) {
        char out[64];
        // No terminator is present beforehand, so a call that writes nothing cannot pass for one
        // that produced an empty text.
        memset(out, '#', sizeof out);
        EXPECT_EQ(FMT_applyFormat(out, 64, c.format, c.value), c.result) << c.format;
        EXPECT_STREQ(out, c.want) << c.format;
    }
}

TEST(Format, ApplyFormatStaysInsideTheOutput) {
    Guarded g;
    // Size 8 leaves 7 characters: "ab", "123" and then only "cd" of the remaining literal text.
    // Literal text is cut where the room ends.
    EXPECT_EQ(FMT_applyFormat(g.bytes, 8, "ab%dcdefgh", "123"), 1);
    EXPECT_STREQ(g.bytes, "ab123cd");
    EXPECT_TRUE(g.guardIntact(8));

    Guarded h;
    // After "ab" there is room for 3 more characters and the value has 5, so it is dropped whole,
    // not shortened to a wrong number. The literal text after it is still copied.
    EXPECT_EQ(FMT_applyFormat(h.bytes, 6, "ab%dcd", "12345"), 1); // value does not fit: left out
    EXPECT_STREQ(h.bytes, "abcd");
    EXPECT_TRUE(h.guardIntact(6));

    Guarded k;
    // The width is not applied to a character: padding to 5 would not fit beside a terminator, yet
    // the three bytes of '€' are written.
    EXPECT_EQ(FMT_applyFormat(k.bytes, 5, "%5c", "8364"), 1);
    EXPECT_STREQ(k.bytes, "\xE2\x82\xAC");
    EXPECT_EQ(FMT_applyFormat(k.bytes, 3, "%c", "8364"), 1); // three bytes do not fit two
    EXPECT_STREQ(k.bytes, "");
    // The guard starts at 5 because the first call on this buffer was allowed that many bytes,
    // even though the second was given 3.
    EXPECT_TRUE(k.guardIntact(5));

    // With no room even for a terminator the result is 0, although the format does contain a
    // conversion.
    EXPECT_EQ(FMT_applyFormat(k.bytes, 0, "%d", "1"), 0);

    // The value may be the output buffer itself.
    char same[32] = "21.47";
    // The value must be read before any output is written, since the leading "T=" lands on the
    // "21" it starts with.
    EXPECT_EQ(FMT_applyFormat(same, sizeof same, "T=%5.1f C", same), 1);
    EXPECT_STREQ(same, "T= 21.5 C");
}

// The named references of HTML 4.01 plus "apos", written out here apart from the decoder's own
// table; "lang" and "rang" are the CJK angle brackets.
TEST(Entities, EveryNamedReferenceDecodesAndNoOther) {
    static const struct {
        const char *name;
        uint32_t cp;
    } kNamed[] = {
        {"AElig", 0x00C6}, {"Aacute", 0x00C1}, {"Acirc", 0x00C2}, {"Agrave", 0x00C0}, {"Alpha", 0x0391},
        {"Aring", 0x00C5}, {"Atilde", 0x00C3}, {"Auml", 0x00C4}, {"Beta", 0x0392}, {"Ccedil", 0x00C7},
        {"Chi", 0x03A7}, {"Dagger", 0x2021}, {"Delta", 0x0394}, {"ETH", 0x00D0}, {"Eacute", 0x00C9},
        {"Ecirc", 0x00CA}, {"Egrave", 0x00C8}, {"Epsilon", 0x0395}, {"Eta", 0x0397}, {"Euml", 0x00CB},
        {"Gamma", 0x0393}, {"Iacute", 0x00CD}, {"Icirc", 0x00CE}, {"Igrave", 0x00CC}, {"Iota", 0x0399},
        {"Iuml", 0x00CF}, {"Kappa", 0x039A}, {"Lambda", 0x039B}, {"Mu", 0x039C}, {"Ntilde", 0x00D1}, {"Nu", 0x039D},
        {"OElig", 0x0152}, {"Oacute", 0x00D3}, {"Ocirc", 0x00D4}, {"Ograve", 0x00D2}, {"Omega", 0x03A9},
        {"Omicron", 0x039F}, {"Oslash", 0x00D8}, {"Otilde", 0x00D5}, {"Ouml", 0x00D6}, {"Phi", 0x03A6},
        {"Pi", 0x03A0}, {"Prime", 0x2033}, {"Psi", 0x03A8}, {"Rho", 0x03A1}, {"Scaron", 0x0160}, {"Sigma", 0x03A3},
        {"THORN", 0x00DE}, {"Tau", 0x03A4}, {"Theta", 0x0398}, {"Uacute", 0x00DA}, {"Ucirc", 0x00DB},
        {"Ugrave", 0x00D9}, {"Upsilon", 0x03A5}, {"Uuml", 0x00DC}, {"Xi", 0x039E}, {"Yacute", 0x00DD},
        {"Yuml", 0x0178}, {"Zeta", 0x0396}, {"aacute", 0x00E1}, {"acirc", 0x00E2}, {"acute", 0x00B4},
        {"aelig", 0x00E6}, {"agrave", 0x00E0}, {"alefsym", 0x2135}, {"alpha", 0x03B1}, {"amp", 0x0026},
        {"and", 0x2227}, {"ang", 0x2220}, {"apos", 0x0027}, {"aring", 0x00E5}, {"asymp", 0x2248}, {"atilde", 0x00E3},
        {"auml", 0x00E4}, {"bdquo", 0x201E}, {"beta", 0x03B2}, {"brvbar", 0x00A6}, {"bull", 0x2022}, {"cap", 0x2229},
        {"ccedil", 0x00E7}, {"cedil", 0x00B8}, {"cent", 0x00A2}, {"chi", 0x03C7}, {"circ", 0x02C6},
        {"clubs", 0x2663}, {"cong", 0x2245}, {"copy", 0x00A9}, {"crarr", 0x21B5}, {"cup", 0x222A},
        {"curren", 0x00A4}, {"dArr", 0x21D3}, {"dagger", 0x2020}, {"darr", 0x2193}, {"deg", 0x00B0},
        {"delta", 0x03B4}, {"diams", 0x2666}, {"divide", 0x00F7}, {"eacute", 0x00E9}, {"ecirc", 0x00EA},
        {"egrave", 0x00E8}, {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp", 0x2002}, {"epsilon", 0x03B5},
        {"equiv", 0x2261}, {"eta", 0x03B7}, {"eth", 0x00F0}, {"euml", 0x00EB}, {"euro", 0x20AC}, {"exist", 0x2203},
        {"fnof", 0x0192}, {"forall", 0x2200}, {"frac12", 0x00BD}, {"frac14", 0x00BC}, {"frac34", 0x00BE},
        {"frasl", 0x2044}, {"gamma", 0x03B3}, {"ge", 0x2265}, {"gt", 0x003E}, {"hArr", 0x21D4}, {"harr", 0x2194},
        {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0x00ED}, {"icirc", 0x00EE}, {"iexcl", 0x00A1},
        {"igrave", 0x00EC}, {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B}, {"iota", 0x03B9},
        {"iquest", 0x00BF}, {"isin", 0x2208}, {"iuml", 0x00EF}, {"kappa", 0x03BA}, {"lArr", 0x21D0},
        {"lambda", 0x03BB}, {"lang", 0x3008}, {"laquo", 0x00AB}, {"larr", 0x2190}, {"lceil", 0x2308},
        {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A}, {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E},
        {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x003C}, {"macr", 0x00AF}, {"mdash", 0x2014},
        {"micro", 0x00B5}, {"middot", 0x00B7}, {"minus", 0x2212}, {"mu", 0x03BC}, {"nabla", 0x2207},
        {"nbsp", 0x00A0}, {"ndash", 0x2013}, {"ne", 0x2260}, {"ni", 0x220B}, {"not", 0x00AC}, {"notin", 0x2209},
        {"nsub", 0x2284}, {"ntilde", 0x00F1}, {"nu", 0x03BD}, {"oacute", 0x00F3}, {"ocirc", 0x00F4},
        {"oelig", 0x0153}, {"ograve", 0x00F2}, {"oline", 0x203E}, {"omega", 0x03C9}, {"omicron", 0x03BF},
        {"oplus", 0x2295}, {"or", 0x2228}, {"ordf", 0x00AA}, {"ordm", 0x00BA}, {"oslash", 0x00F8},
        {"otilde", 0x00F5}, {"otimes", 0x2297}, {"ouml", 0x00F6}, {"para", 0x00B6}, {"part", 0x2202},
        {"permil", 0x2030}, {"perp", 0x22A5}, {"phi", 0x03C6}, {"pi", 0x03C0}, {"piv", 0x03D6}, {"plusmn", 0x00B1},
        {"pound", 0x00A3}, {"prime", 0x2032}, {"prod", 0x220F}, {"prop", 0x221D}, {"psi", 0x03C8}, {"quot", 0x0022},
        {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x3009}, {"raquo", 0x00BB}, {"rarr", 0x2192},
        {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0x00AE}, {"rfloor", 0x230B}, {"rho", 0x03C1},
        {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"scaron", 0x0161},
        {"sdot", 0x22C5}, {"sect", 0x00A7}, {"shy", 0x00AD}, {"sigma", 0x03C3}, {"sigmaf", 0x03C2}, {"sim", 0x223C},
        {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0x00B9},
        {"sup2", 0x00B2}, {"sup3", 0x00B3}, {"supe", 0x2287}, {"szlig", 0x00DF}, {"tau", 0x03C4}, {"there4", 0x2234},
        {"theta", 0x03B8}, {"thetasym", 0x03D1}, {"thinsp", 0x2009}, {"thorn", 0x00FE}, {"tilde", 0x02DC},
        {"times", 0x00D7}, {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0x00FA}, {"uarr", 0x2191},
        {"ucirc", 0x00FB}, {"ugrave", 0x00F9}, {"uml", 0x00A8}, {"upsih", 0x03D2}, {"upsilon", 0x03C5},
        {"uuml", 0x00FC}, {"weierp", 0x2118}, {"xi", 0x03BE}, {"yacute", 0x00FD}, {"yen", 0x00A5}, {"yuml", 0x00FF},
        {"zeta", 0x03B6}, {"zwj", 0x200D}, {"zwnj", 0x200C},
    };
    // A row lost or added while editing the table stops the build, so the list cannot shrink
    // unnoticed.
    static_assert(std::size(kNamed) == 253);
    for (const auto &e : kNamed) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "&%s;", e.name);
        // The encoder writes up to 4 bytes and leaves the end to the caller, so the zeroed fifth
        // byte is what terminates the expected text.
        char want[5] = {};
        int n = STR_utf8Encode(e.cp, want);
        // The result is the new length of the text. Decoding can work in place because a reference
        // is never shorter than the bytes it stands for; even "&lt;" has 4 bytes for 1.
        EXPECT_EQ(STR_decodeEntities(buf), n) << e.name;
        EXPECT_STREQ(buf, want) << e.name;
    }
    // Names of later HTML versions, and a known name in another case, stay as they are.
    for (const char *other : {"&Tab;", "&NewLine;", "&bigstar;", "&hellip2;", "&AMP;", "&Nbsp;"}) {
        // "&hellip2;" begins with a known name, so it would be decoded if names were matched by
        // prefix instead of in full.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s", other);
        STR_decodeEntities(buf);
        EXPECT_STREQ(buf, other);
    }
}

TEST(Entities, KnownCodePoints) {
    struct Case {
        const char *name;
        uint32_t cp;
    } cases[] = {
        {"nbsp", 0xA0},     {"copy", 0xA9},      {"reg", 0xAE},     {"deg", 0xB0},     {"micro", 0xB5},
        {"frac12", 0xBD},   {"AElig", 0xC6},     {"ETH", 0xD0},     {"szlig", 0xDF},   {"yuml", 0xFF},
        {"Yuml", 0x178},    {"OElig", 0x152},    {"scaron", 0x161}, {"fnof", 0x192},   {"circ", 0x2C6},
        {"tilde", 0x2DC},   {"Alpha", 0x391},    {"Omega", 0x3A9},  {"Sigma", 0x3A3},  {"sigmaf", 0x3C2},
        {"omega", 0x3C9},   {"thetasym", 0x3D1}, {"piv", 0x3D6},    {"ensp", 0x2002},  {"zwnj", 0x200C},
        {"rlm", 0x200F},    {"ndash", 0x2013},   {"mdash", 0x2014}, {"bdquo", 0x201E}, {"permil", 0x2030},
        {"bull", 0x2022},   {"hellip", 0x2026},  {"Prime", 0x2033}, {"euro", 0x20AC},  {"image", 0x2111},
        {"trade", 0x2122},  {"alefsym", 0x2135}, {"larr", 0x2190},  {"crarr", 0x21B5}, {"hArr", 0x21D4},
        {"forall", 0x2200}, {"empty", 0x2205},   {"minus", 0x2212}, {"infin", 0x221E}, {"there4", 0x2234},
        {"ne", 0x2260},     {"le", 0x2264},      {"sdot", 0x22C5},  {"lceil", 0x2308}, {"lang", 0x3008},
        {"rang", 0x3009},   {"loz", 0x25CA},     {"diams", 0x2666}, {"amp", 0x26},     {"apos", 0x27},
        {"quot", 0x22},     {"lt", 0x3C},        {"gt", 0x3E},
    };
    for (const Case &c : cases) {
        // The lookup is given the text just after the '&'. The tail checks that it ends at the ';'
        // and does not need the text to end there.
        std::string text = std::string(c.name) + ";tail";
        int len = 0;
        EXPECT_EQ(STR_findEntity(text.c_str(), &len), c.cp) << c.name;
        // The length covers the name and its ';', which is what a caller has to skip: 3 for "lt;".
        EXPECT_EQ(len, int(strlen(c.name)) + 1) << c.name;
    }
    // The length pointer may be null when only the code point is wanted, and 0 means that no name
    // matched.
    EXPECT_EQ(STR_findEntity("AMP;", nullptr), 0u); // names are case-sensitive
    EXPECT_EQ(STR_findEntity("amp", nullptr), 0u);  // no ';'
}

// The HTML flavour of the one decoder, in place on a terminated text; the cut above U+10FFFF and
// the code points that never enter a text (0, surrogates) are in the flavour table below.
TEST(Entities, DecodeInPlace) {
    // Numeric references are tried on both sides of each step in UTF-8 length: 127 and 128, 2047
    // and 2048, 65535 and 65536. A failed reference gives up only its '&', so decoding can begin
    // again at the next one: in "&amp &lt;" the first is kept and the second becomes '<'.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"a&amp;b&#x41;&bogus;", "a&bA&bogus;"},
        {"&#65;&#X42;&#x63;", "ABc"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},
        {"&#127;&#128;&#2047;&#2048;&#65535;&#65536;",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80"},
        {"&#;&#x;&#12a;&#x1G;", "&#;&#x;&#12a;&#x1G;"},
        {"&amp &lt;", "&amp <"}, // the first ';' ends the reference
        {"&&amp;", "&&"},
        {"tail&", "tail&"},
        {"&lang;&rang;", "\xE3\x80\x88\xE3\x80\x89"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char buf[128];
        strcpy(buf, c.in);
        EXPECT_EQ(STR_decodeEntities(buf), int(strlen(c.out))) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    EXPECT_EQ(STR_decodeEntities(nullptr), 0);
}

TEST(Entities, Utf8EncodeLengths) {
    // Four bytes hold the longest code point; there is no place for a terminator, so the encoder
    // must not add one.
    char out[4];
    EXPECT_EQ(STR_utf8Encode(0x7F, out), 1);
    EXPECT_EQ(STR_utf8Encode(0x80, out), 2);
    EXPECT_EQ(STR_utf8Encode(0x7FF, out), 2);
    EXPECT_EQ(STR_utf8Encode(0x800, out), 3);
    EXPECT_EQ(STR_utf8Encode(0xFFFF, out), 3);
    EXPECT_EQ(STR_utf8Encode(0x10000, out), 4);
    EXPECT_EQ(STR_utf8Encode(0x10FFFF, out), 4);
    // A length of 0 says that nothing was encoded, which applies from the first value above
    // U+10FFFF.
    EXPECT_EQ(STR_utf8Encode(0x110000, out), 0);
}

TEST(Url, DecodePercent) {
    // An incomplete escape is kept, and so is "%00", whose NUL would end the text early. Digits
    // are not checked: in "%%41" the second '%' is 0x25 and counts as its low four bits, 5, so
    // with '4' it makes 0x54, 'T', and the '1' is left over.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"a%20b%2", "a b%2"},
        {"%00x", "%00x"},
        {"%41%62", "Ab"},
        {"%4a%4A", "JJ"},
        {"no escapes", "no escapes"},
        {"%2", "%2"},
        {"%", "%"},
        {"ab%", "ab%"},
        {"%%41", "T1"},
        {"%C3%A9", "\xC3\xA9"},
        {"x%2B%2b", "x++"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char buf[64];
        strcpy(buf, c.in);
        EXPECT_EQ(URL_decodePercent(buf), buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    EXPECT_EQ(URL_hexValue('b'), 11);
    // A character that is not a hex digit yields its low four bits instead of an error; for 'z',
    // 0x7A, that is 10.
    EXPECT_EQ(URL_hexValue('z'), 'z' & 15);
}

// One decoder serves every reader; each column is one reader's flavour: HTML texts, the settings
// file, controllers' XML (the stream reader and the web server), the document tree.
TEST(References, DecodeFlavoursOfEveryReader) {
    // The settings and reply flavours differ in one flag, which shows only in the "&#65abc" row,
    // where the settings flavour drops "&#65". The tree flavour leaves even "&lt;" alone and takes
    // only a lower-case 'x' for hex.
    const unsigned html = STR_REF_HTML_NAMES, settings = STR_REF_XML_NAMES | STR_REF_BMP | STR_REF_DROP_UNENDED,
                   reply = STR_REF_XML_NAMES | STR_REF_BMP, tree = STR_REF_XML_STRICT;
    struct Case {
        const char *in, *html, *settings, *reply, *tree;
    } cases[] = {
        {"&lt;&amp;&quot;&apos;&gt;", "<&\"'>", "<&\"'>", "<&\"'>", "&lt;&amp;&quot;&apos;&gt;"},
        {"&eacute;&nbsp;", "\xC3\xA9\xC2\xA0", "&eacute;&nbsp;", "&eacute;&nbsp;", "&eacute;&nbsp;"},
        {"&#65;&#x42;&#X43;", "ABC", "ABC", "ABC", "AB&#X43;"},
        {"&#x20AC;", "\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        // The cut: 16-bit texts take '?' above U+FFFF; U+10FFFF is the last code point.
        {"&#x1F600;", "\xF0\x9F\x98\x80", "?", "?", "\xF0\x9F\x98\x80"},
        {"&#x110000;", "&#x110000;", "?", "?", "&#x110000;"},
        {"&#99999999999999999999;", "&#99999999999999999999;", "?", "?", "&#99999999999999999999;"},
        // Code point 0 would cut the text.
        {"&#0;x", "\xEF\xBF\xBDx", "?x", "?x", "&#0;x"},
        {"&#xD800;", "\xEF\xBF\xBD", "\xED\xA0\x80", "\xED\xA0\x80", "\xED\xA0\x80"},
        // Not references: copied; the settings file drops digits left without ';'.
        {"&#65abc", "&#65abc", "abc", "&#65abc", "&#65abc"},
        {"&#;&#x;&foo;&amp", "&#;&#x;&foo;&amp", "&#;&#x;&foo;&amp", "&#;&#x;&foo;&amp", "&#;&#x;&foo;&amp"},
        {"a&amp b;", "a&amp b;", "a&amp b;", "a&amp b;", "a&amp b;"},
    };
    for (const Case &c : cases) {
        // The expected texts and the flags are paired by index, so both lists must keep the same
        // order.
        const char *want[] = {c.html, c.settings, c.reply, c.tree};
        const unsigned flags[] = {html, settings, reply, tree};
        for (int k = 0; k < 4; k++) {
            // Decoding overwrites its input, so each flavour needs a fresh copy of the text.
            std::string text = c.in;
            int n = STR_decodeReferences(text.data(), int(text.size()), flags[k]);
            // The std::string keeps its old size when the decoded text is shorter, so only the
            // first n bytes are compared.
            EXPECT_EQ(std::string(text.c_str(), size_t(n)), want[k]) << c.in << " flavour " << k;
        }
    }
    // Bounded: a reference that runs past the end is none.
    std::string cut = "&lt;&gt;";
    // Six bytes cover "&lt;&g", so the second reference has no ';' within the bound and is copied
    // as it is, giving 3 bytes.
    EXPECT_EQ(STR_decodeReferences(cut.data(), 6, STR_REF_XML_NAMES), 3);
    // The text is terminated after those 3 bytes; otherwise the rest of the old input would
    // follow.
    EXPECT_STREQ(cut.c_str(), "<&g");
}

TEST(References, Utf8EncodeCutAtThePlane) {
    struct Case {
        // Above U+10FFFF the two forms differ in length as well: the full one writes nothing and
        // the 16-bit one writes a single '?'.
        uint32_t cp;
        const char *full, *bmp;
    } cases[] = {
        {0x41, "A", "A"},         {0xE4, "\xC3\xA4", "\xC3\xA4"},   {0xFFFF, "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80", "?"}, {0x10FFFF, "\xF4\x8F\xBF\xBF", "?"}, {0x110000, "", "?"},
    };
    char out[4];
    for (const Case &c : cases) {
        int n = STR_utf8Encode(c.cp, out);
        // The encoded bytes carry no terminator, so the string is built from the returned length.
        EXPECT_EQ(std::string(out, size_t(n)), c.full) << c.cp;
        n = STR_utf8Encode(c.cp, out, 1);
        EXPECT_EQ(std::string(out, size_t(n)), c.bmp) << c.cp;
    }
    // Code point 0: a NUL byte in full, '?' where it would cut a 16-bit text.
    EXPECT_EQ(STR_utf8Encode(0, out), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(STR_utf8Encode(0, out, 1), 1);
    EXPECT_EQ(out[0], '?');
}

// One encoder, in the flavours the engine sends: controllers' request paths (view addresses),
// CODESYS V3 components and form values, the web-service write, libcurl's wire URL and the
// agent's query values.
TEST(Percent, EncodeFlavoursTheEngineUses) {
    // The sample holds a blank, the delimiters, quotes and brackets, the control bytes 0x01 and
    // 0x7F, and a two-byte UTF-8 letter, so that each flag changes something in the output.
    const std::string in = std::string("a b%/\\=?&#;+'\"<>^[]~\x01\x7f\xc3\xa4");
    // The set lists the characters to escape and the flags add whole classes. The flavours that
    // turn a blank into '+' also have '+' in their set, or a reader could not tell the two apart.
    // The wire URL leaves '%' alone, so escapes already in it are not escaped twice. The agent's
    // flavour needs no set, since it escapes whatever is not unreserved.
    struct Case {
        const char *user, *set;
        unsigned flags;
        const char *out;
    } cases[] = {
        {"request path", "%\"#&'+=?\\;<>`{|}", URL_PCT_SPACE_PLUS | URL_PCT_CONTROLS,
         "a+b%25/%5c%3d%3f%26%23%3b%2b%27%22%3c%3e^[]~%01%7f\xc3\xa4"},
        {"component", "%/\\=?&#;+", URL_PCT_SPACE | URL_PCT_CONTROLS | URL_PCT_NON_ASCII,
         "a%20b%25%2f%5c%3d%3f%26%23%3b%2b'\"<>^[]~%01%7f%c3%a4"},
        {"form value", "%/\\=?&#+", URL_PCT_SPACE_PLUS | URL_PCT_CONTROLS | URL_PCT_NON_ASCII,
         "a+b%25%2f%5c%3d%3f%26%23;%2b'\"<>^[]~%01%7f%c3%a4"},
        {"item-list write", "%#&'+=?/\\;<>`{|}[]\"", URL_PCT_SPACE_PLUS | URL_PCT_CONTROLS | URL_PCT_NON_ASCII,
         "a+b%25%2f%5c%3d%3f%26%23%3b%2b%27%22%3c%3e^%5b%5d~%01%7f%c3%a4"},
        {"wire URL", "\"<>\\^`{|}", URL_PCT_SPACE | URL_PCT_CONTROLS | URL_PCT_NON_ASCII | URL_PCT_UPPER,
         "a%20b%/%5C=?&#;+'%22%3C%3E%5E[]~%01%7F%C3%A4"},
        {"agent query", nullptr, URL_PCT_UNRESERVED | URL_PCT_UPPER,
         "a%20b%25%2F%5C%3D%3F%26%23%3B%2B%27%22%3C%3E%5E%5B%5D~%01%7F%C3%A4"},
    };
    for (const Case &c : cases) {
        // The leading "=" shows that the encoder appends to the string and does not replace what
        // it holds.
        std::string out = "=";
        URL_percentEncodeTo(out, in.c_str(), c.set, c.flags);
        EXPECT_EQ(out, std::string("=") + c.out) << c.user;
    }
}

// The strict decoder of the web server against the engine's lax one (URL_decodePercent above).
TEST(Percent, StrictDecodeRefusesControlBytes) {
    // The result is the decoded length, or -1 if an escape produced a control byte. With
    // URL_PCT_LAX, "%0z" becomes 0 * 16 + 10 = 0x0A, which is such a byte; without the flag "%zz"
    // is not an escape and stays.
    struct Case {
        const char *in;
        unsigned flags;
        int n;
        const char *out;
    } cases[] = {
        {"a%20b+c", 0, 5, "a b+c"},
        {"a%20b+c", URL_PCT_SPACE_PLUS, 5, "a b c"},
        {"%zz%4", 0, 5, "%zz%4"},        // not hex: kept
        {"%0z", URL_PCT_LAX, -1, "\x0a"}, // lax: 'z' gives its low 4 bits; a control byte
        {"a%00b", 0, -1, "ab"},           // an escaped NUL is dropped and reported
        {"a%0Ab", 0, -1, "a\nb"},
        {"%C3%A4", 0, 2, "\xC3\xA4"},
    };
    for (const Case &c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        EXPECT_EQ(URL_percentDecode(buf, c.flags), c.n) << c.in;
        // The text is compared for the refused rows too, because the buffer has been changed by
        // then. A caller must go by the result and cannot expect to find the original text.
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(Strings, SourceKindNames) {
    EXPECT_STREQ(SRC_kindName(0), "UNDEFINED");
    EXPECT_STREQ(SRC_kindName(6), "TEQINDEX");
    // Kind 13 has only a placeholder name, while numbers beyond the named range, 15 and -2 here,
    // come back as decimal text, so the result can be printed for these as well.
    EXPECT_STREQ(SRC_kindName(13), "?");
    EXPECT_STREQ(SRC_kindName(14), "CGI");
    EXPECT_STREQ(SRC_kindName(15), "15");
    EXPECT_STREQ(SRC_kindName(-2), "-2");
}

} // namespace
