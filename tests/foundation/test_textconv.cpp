/*
 * Checks conversion between UTF-16 text and narrow text, which may be UTF-8, the system code page
 * or a numbered code page. Tables of cases are converted, compared with the expected text and,
 * where the mapping can be reversed, converted back. Other cases use small buffers, null arguments
 * or unmappable characters to pin down where output stops and what replaces a lost character.
 * Returned lengths leave out the terminator while buffer sizes include it. The last test reads the
 * captured log instead of a buffer.
 */
#include "foundation/textconv.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The '#' filler exposes a missing terminator: strlen would run on into it and disagree with the
// returned length. It still stops, because std::string keeps a terminator of its own behind the
// filler.
std::string narrow(const std::u16string &w, int size = 256) {
    std::string out(size_t(size), '#');
    int n = SYS_toNarrow(out.data(), w, size);
    EXPECT_EQ(size_t(n), strlen(out.c_str()));
    return out.c_str();
}

TEST(TextConv, Utf8AndUtf16RoundTrip) {
    struct Case {
        const char *utf8;
        std::u16string wide;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, // 4-byte character: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"a\xF0\x90\x80\x80z", u"a\U00010000z"},
    };
    for (const Case &c : cases) {
        // Not empty at the start, so the "" case shows that old text is replaced and not appended
        // to.
        std::u16string w = u"stale";
        // The result counts UTF-16 units: the four bytes of U+1F600 give 2.
        EXPECT_EQ(SYS_toWide(w, c.utf8), int(c.wide.size())) << c.utf8;
        EXPECT_EQ(w, c.wide) << c.utf8;
        EXPECT_EQ(narrow(w), c.utf8);
    }
    std::u16string w = u"x";
    // A null source counts as empty text, so the old "x" must go.
    EXPECT_EQ(SYS_toWide(w, nullptr), 0);
    EXPECT_TRUE(w.empty());
}

// Malformed input is not refused: each bad sequence becomes U+FFFD and the rest converts.
TEST(TextConv, InvalidUtf8BecomesReplacement) {
    // One U+FFFD covers a sequence that began well and broke off, so E2 82 before 'z' gives one.
    // C0, ED before A0 and F4 before 90 cannot start a valid character, so there each byte gets
    // its own.
    struct Case {
        const char *utf8;
        std::u16string wide;
    } cases[] = {
        {"a\x80z", u"a\uFFFDz"},                           // stray continuation byte
        {"a\xC3", u"a\uFFFD"},                             // cut at the end
        {"\xC3(", u"\uFFFD("},                             // bad continuation
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE2\x82z", u"\uFFFDz"},                         // incomplete 3-byte sequence
        {"\xFF", u"\uFFFD"},
    };
    for (const Case &c : cases) {
        std::u16string w;
        SYS_toWide(w, c.utf8);
        EXPECT_EQ(w, c.wide) << c.utf8;
    }
}

TEST(TextConv, LoneSurrogatesBecomeReplacement) {
    std::u16string loneHigh = u"a";
    loneHigh += char16_t(0xD83D);
    loneHigh += u"b";
    // The literal is split because a hex escape takes in all hex digits that follow, and 'b' is
    // one.
    EXPECT_EQ(narrow(loneHigh), "a\xEF\xBF\xBD"
                                "b");
    std::u16string loneLow(1, char16_t(0xDE00));
    EXPECT_EQ(narrow(loneLow), "\xEF\xBF\xBD");
    std::u16string highAtEnd(1, char16_t(0xD800));
    EXPECT_EQ(narrow(highAtEnd), "\xEF\xBF\xBD");
}

TEST(TextConv, NarrowCutsBeforeACharacterThatDoesNotFit) {
    std::u16string w = u"a\u00E9\u20AC\U0001F600"; // 1 + 2 + 3 + 4 bytes
    struct Case {
        // The size includes the terminator. With 6 there is room for five bytes: 'a' and U+00E9
        // use three, and the three-byte euro sign no longer fits. With 7 it fits exactly.
        int size;
        const char *want;
    } cases[] = {
        {1, ""},
        {2, "a"},
        {3, "a"},
        {4, "a\xC3\xA9"},
        {6, "a\xC3\xA9"},
        {7, "a\xC3\xA9\xE2\x82\xAC"},
        {10, "a\xC3\xA9\xE2\x82\xAC"},
        {11, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const Case &c : cases) {
        char out[16];
        memset(out, '#', sizeof out);
        EXPECT_EQ(SYS_toNarrow(out, w, c.size), int(strlen(c.want))) << c.size;
        EXPECT_STREQ(out, c.want) << c.size;
        // The filler from c.size onwards must survive, which shows that the given size is the
        // limit and not the real size of the array.
        for (size_t i = size_t(c.size); i < sizeof out; i++)
            EXPECT_EQ(out[i], '#') << c.size;
    }
    char out[4] = "xy";
    // Size 0 leaves no room even for a terminator, so the buffer must stay untouched.
    EXPECT_EQ(SYS_toNarrow(out, w, 0), 0);
    EXPECT_STREQ(out, "xy");
    // A U+0000 inside the wide text ends the C string, and the length agrees with it.
    EXPECT_EQ(SYS_toNarrow(out, std::u16string(u"a\0b", 3), sizeof out), 1);
    EXPECT_STREQ(out, "a");
}

TEST(TextConv, Windows1252HighRange) {
    // Bytes 0x80-0x9F: the defined ones and the five undefined ones (kept as C1 controls).
    const char16_t want[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    char bytes[34];
    for (int i = 0; i < 32; i++)
        bytes[i] = char(0x80 + i);
    bytes[32] = char(0xE9);
    bytes[33] = 0;
    int cp = 1252;
    std::u16string w;
    // The code page goes in by pointer because the call can change it; a known one must come back
    // as it was.
    ASSERT_EQ(SYS_toWideCP(w, bytes, &cp), 33);
    EXPECT_EQ(cp, 1252);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(w[size_t(i)], want[i]) << i;
    EXPECT_EQ(w[32], u'\u00E9');

    // And back: UTF-8 -> 1252 gives the same bytes.
    char back[40];
    ASSERT_NE(SYS_toCodePage(back, w.c_str(), sizeof back, 1252), nullptr);
    EXPECT_STREQ(back, bytes);
    // Expects the system code page to act as Windows-1252 here, down to the five undefined bytes.
    EXPECT_EQ(SYS_toAnsi(back, w, sizeof back), 33);
    EXPECT_STREQ(back, bytes);

    char utf8[128];
    cp = 1252;
    // 0x80 and 0x99 become three UTF-8 bytes each and the space stays one: 3 + 1 + 3 = 7.
    EXPECT_EQ(SYS_convertCodePage(utf8, "\x80 \x99", sizeof utf8, &cp), 7);
    EXPECT_STREQ(utf8, "\xE2\x82\xAC \xE2\x84\xA2");
}

TEST(TextConv, AnsiMarksMissingCharacters) {
    char out[16];
    // U+1F600 is two UTF-16 units but one character, so it yields a single '?' and the total is 4.
    EXPECT_EQ(SYS_toAnsi(out, u"a\u4E2D\U0001F600b", sizeof out), 4);
    EXPECT_STREQ(out, "a??b");
    EXPECT_EQ(SYS_toAnsi(out, u"abcdef", 4), 3);
    EXPECT_STREQ(out, "abc");
}

TEST(TextConv, UnknownCodePageFallsBackToSystemCodePage) {
    int cp = 99999;
    std::u16string w;
    // Byte 0x80 is read by the system code page instead, and cp is set to 0 to report the switch.
    EXPECT_EQ(SYS_toWideCP(w, "\x80", &cp), 1);
    EXPECT_EQ(cp, 0);
    EXPECT_EQ(w, u"\u20AC");
    char16_t buf[8];
    // Unlike SYS_toWideCP, this call refuses an unknown code page with null, as it does a null
    // buffer or source.
    EXPECT_EQ(SYS_fromCodePage(buf, "x", 8, 99999), nullptr);
    EXPECT_EQ(SYS_fromCodePage(nullptr, "x", 8, 1252), nullptr);
    EXPECT_EQ(SYS_fromCodePage(buf, nullptr, 8, 1252), nullptr);
}

TEST(TextConv, CodePagesThroughIconv) {
    struct Case {
        int codePage;
        const char *bytes;
        std::u16string wide;
    } cases[] = {
        {1251, "\xC0\xE1", u"\u0410\u0431"},  // Cyrillic
        {28595, "\xB0", u"\u0410"},           // ISO 8859-5
        {20866, "\xE1", u"\u0410"},           // KOI8-R
        {932, "\x82\xA0", u"\u3042"},         // Shift-JIS hiragana a
        {28591, "\x80\xFF", u"\u0080\u00FF"}, // ISO 8859-1 by table
        {65001, "\xE2\x82\xAC", u"\u20AC"},
    };
    for (const Case &c : cases) {
        // A copy, because the call may overwrite it. Finding it unchanged afterwards rules out a
        // silent fallback.
        int cp = c.codePage;
        std::u16string w;
        SYS_toWideCP(w, c.bytes, &cp);
        EXPECT_EQ(cp, c.codePage);
        EXPECT_EQ(w, c.wide) << c.codePage;
        char back[16];
        ASSERT_NE(SYS_toCodePage(back, w.c_str(), sizeof back, c.codePage), nullptr) << c.codePage;
        EXPECT_STREQ(back, c.bytes) << c.codePage;
    }
    // A byte the code page leaves undefined becomes U+FFFD; the rest still converts.
    int cp = 932;
    std::u16string w;
    SYS_toWideCP(w, "a\xA0z", &cp);
    EXPECT_EQ(w, u"a\uFFFDz");
    // A character the code page lacks becomes '?'; a double-byte one that does not fit is left out.
    char out[8];
    EXPECT_STREQ(SYS_toCodePage(out, u"\u20AC\u0410", sizeof out, 1251), "\x88\xC0");
    EXPECT_STREQ(SYS_toCodePage(out, u"\u00E9\u0410", sizeof out, 1251), "?\xC0");
    // Size 3 leaves two bytes. 'a' takes one and the hiragana needs two, so half of it would be a
    // stray lead byte.
    EXPECT_STREQ(SYS_toCodePage(out, u"a\u3042", 3, 932), "a");
}

TEST(TextConv, FromCodePageIsBoundedAndKeepsPairsWhole) {
    char16_t out[4];
    // The 4 counts UTF-16 units, not bytes.
    ASSERT_NE(SYS_fromCodePage(out, "abcdef", 4, 1252), nullptr);
    EXPECT_EQ(std::u16string(out), u"abc");
    ASSERT_NE(SYS_fromCodePage(out, "ab\xF0\x9F\x98\x80", 4, 65001), nullptr);
    EXPECT_EQ(std::u16string(out), u"ab"); // the pair does not fit the one unit left
}

TEST(TextConv, ConvertCodePageCutsAtCharacterBoundary) {
    char out[6];
    memset(out, '#', sizeof out);
    int cp = 1251;
    // Four Cyrillic letters need 8 bytes of UTF-8; five bytes of room hold two.
    EXPECT_EQ(SYS_convertCodePage(out, "\xC0\xC1\xC2\xC3", 5, &cp), 4);
    EXPECT_STREQ(out, "\xD0\x90\xD0\x91");
    // The call was told 5 of the 6 bytes, so the last one must keep its filler.
    EXPECT_EQ(out[5], '#');
}

TEST(TextConv, NarrowAllocGrowsTheBuffer) {
    // Null with capacity 0 is a valid start. The call stores the new pointer and capacity here,
    // and both must go into the next call together, since growing may move the buffer.
    char *buf = nullptr;
    int cap = 0;
    EXPECT_EQ(SYS_toNarrowAlloc(&buf, &cap, u"ab"), 2);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(cap, 32);
    EXPECT_STREQ(buf, "ab");
    std::u16string longText(100, u'\u00E9');
    // 100 letters of two bytes plus the terminator need 201 bytes, more than the 32 held so far.
    EXPECT_EQ(SYS_toNarrowAlloc(&buf, &cap, longText), 200);
    EXPECT_GE(cap, 201);
    EXPECT_EQ(strlen(buf), 200u);
    // The caller owns the buffer and releases it with free, not delete.
    free(buf);
}

} // namespace

TEST(TextConv, LogErrorTextDropsTheCarriageReturnOfALineEnd) {
    struct Case {
        const char *text, *logged;
    } cases[] = {
        {"Access is denied.\r\n", "Error: Access is denied.\n\n"},
        {"no line end", "Error: no line end\n"},
        {"\r", "Error: \r\n"}, // a lone carriage return is the last character, not before it
        {"", "Error: \n"},
    };
    for (const Case &c : cases) {
        qpt::LogCapture log;
        SYS_logErrorText(c.text);
        const std::string text = log.text();
        // Looks for the line inside the captured text, so anything else logged around it does not
        // matter.
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.text;
        EXPECT_EQ(text.find("\r\n\n"), std::string::npos);
    }
}
