// Character sets and language texts: the Windows-1252 table, code-page files, UTF-8 helpers,
// language CSV files in both line formats, the full heap, and reloading under a reader.
#include "foundation/charsets.h"

#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// The byte table, the language table and QP_Settings belong to the process, not to an object, so
// what one test loads is still there for the next. Resetting the table and the flags before each
// test keeps a loaded code page or the quoted line format from leaking into a later one.
class Charsets : public ::testing::Test {
  protected:
    void SetUp() override {
        CS_initWin1252();
        QP_Settings.featureFlags = 0;
    }
    void TearDown() override { QP_Settings.featureFlags = 0; }
};

std::string toUtf8(const std::string &bytes) {
    // The conversion stops when room runs short, so a sample too long for this buffer would come
    // back cut instead of failing. Keep samples short.
    char out[64];
    CS_toUtf8(out, bytes.c_str(), sizeof out);
    return out;
}

std::string fromUtf8(const std::string &text) {
    char out[64];
    CS_fromUtf8(out, text.c_str(), sizeof out);
    return out;
}

} // namespace

TEST_F(Charsets, Windows1252Table) {
    EXPECT_TRUE(CS_isActive());
    // Byte 0x80 stands for U+20AC, which takes three bytes in UTF-8: E2 82 AC.
    EXPECT_EQ(toUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(toUtf8("\x81"), "\xC2\x81") << "an undefined byte keeps its own value";
    EXPECT_EQ(toUtf8("a\x9F\xFC"), "a\xC5\xB8\xC3\xBC");
    EXPECT_EQ(CS_mapByte(0x8A), 0x160);
    EXPECT_EQ(CS_mapByte('A'), 'A');
    EXPECT_EQ(CS_unmapCodePoint(0x20AC), 0x80);
    // Zero means that no byte stands for the code point. The text conversion below shows such a
    // character as '?'.
    EXPECT_EQ(CS_unmapCodePoint(0x4E2D), 0);

    EXPECT_EQ(fromUtf8("\xE2\x82\xAC"), "\x80");
    EXPECT_EQ(fromUtf8("\xE4\xB8\xAD"), "?") << "U+4E2D has no byte";
    // The literal is split after \xFF because a hex escape takes every hex digit that follows, and
    // 'b' is one.
    EXPECT_EQ(fromUtf8("a\xC3\xBC\xFF"
                       "b"),
              "a\xFC?b")
        << "a malformed byte becomes '?'";
    char latin[8];
    CS_fromUtf8Latin1(latin, "\xE2\x82\xAC", sizeof latin);
    EXPECT_EQ(std::string(latin), "\xAC") << "the low byte of U+20AC";

    // Room: the conversion stops before fewer than four bytes remain.
    char small[5];
    // With 5 bytes free the first character takes 3. Only 2 are then left, fewer than four, so the
    // second is not started and the result is 3, without the closing zero.
    EXPECT_EQ(CS_toUtf8(small, "\x80\x80", sizeof small), 3);
    EXPECT_STREQ(small, "\xE2\x82\xAC");
    char inPlace[16] = "x\x80";
    // Converting in place grows two bytes to four. Writing the three bytes of the second character
    // covers the source's own closing zero, so the end of the source must be known before that
    // write.
    EXPECT_EQ(CS_toUtf8(inPlace, inPlace, sizeof inPlace), 4);
    EXPECT_STREQ(inPlace, "x\xE2\x82\xAC");
}

TEST_F(Charsets, ConvertByTableCountsAndNeverSplits) {
    // The table covers only the upper half of the byte range: byte 0x80 uses entry 0 and byte 0xFF
    // entry 127.
    int32_t table[128];
    for (int i = 0; i < 128; i++)
        table[i] = 0x400 + i; // Cyrillic-like
    // A null target only counts, and the size of 0 is then no limit: 1 byte for 'a' and 2 each for
    // U+0400 and U+0401 make 5, closing zero not included.
    EXPECT_EQ(CS_convertByTable(nullptr, "a\x80\x81", 0, table), 5);
    char out[5];
    // After 'a' and D0 80, 3 of the 5 bytes are used. Two more would leave no place for the
    // closing zero, so the last character is dropped whole.
    EXPECT_EQ(CS_convertByTable(out, "a\x80\x81", sizeof out, table), 3);
    EXPECT_STREQ(out, "a\xD0\x80");
    EXPECT_EQ(CS_convertByTable(out, "\xE9", sizeof out, nullptr), 2);
    EXPECT_STREQ(out, "\xC3\xA9") << "without a table a byte is its own code point";
}

TEST_F(Charsets, CodePageFiles) {
    qpt::LogCapture log(1);
    ASSERT_TRUE(qpt::writeFile("cyr.cp", "# a code page\n"
                                         "80;0402\n"
                                         "81,0403\n" // not the separator of the first line
                                         "41;0042\n" // below 0x80: ignored
                                         "0xC0;0x0410 # comment\n"
                                         "zz;1\n"));
    // The first data line sets the separator for the whole file. Both columns are hexadecimal,
    // with or without 0x, and a line that cannot be used does not make the load fail.
    EXPECT_EQ(CS_loadCodePage("cyr.cp"), 0);
    EXPECT_EQ(CS_mapByte(0x80), 0x402);
    EXPECT_EQ(CS_mapByte(0x81), 0x81) << "a line with another separator is skipped";
    EXPECT_EQ(CS_mapByte(0xC0), 0x410);
    EXPECT_EQ(CS_mapByte(0x41), 0x41);
    EXPECT_EQ(CS_mapByte(0x8A), 0x160) << "unlisted bytes keep Windows-1252";
    EXPECT_EQ(log.count("Open Codepage File: cyr.cp"), 1u);

    ASSERT_TRUE(qpt::writeFile("tab.cp", "90\t20AC\n"));
    EXPECT_EQ(CS_loadCodePage("tab.cp"), 0);
    EXPECT_EQ(CS_mapByte(0x90), 0x20AC);
    EXPECT_EQ(CS_mapByte(0x80), 0x20AC) << "each load starts from Windows-1252";

    // The load before this one mapped 0x90 to U+20AC. Finding 0x90 back at its own value shows
    // that the table is reset even when the load fails.
    EXPECT_EQ(CS_loadCodePage("missing.cp"), -1);
    EXPECT_EQ(log.count("Codepage file not found [missing.cp]"), 1u);
    EXPECT_EQ(CS_mapByte(0x90), 0x90) << "a missing file leaves Windows-1252";
}

TEST_F(Charsets, Utf8Helpers) {
    // A result of 0 is the end of the text and -1 a malformed sequence. The counter says how many
    // bytes were consumed: C3 followed by 'A' counts 2, since the second byte had to be read to
    // reject it, while a wrong first byte counts 1.
    struct Case {
        const char *text;
        int32_t cp;
        int counted;
    } cases[] = {
        {"", 0, 0},
        {"A", 'A', 1},
        {"\xC3\xA4", 0xE4, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\x80", -1, 1},
        {"\xC3"
         "A",
         -1, 2},
        {"\xF8\x88\x80\x80\x80", -1, 1},
    };
    for (const Case &c : cases) {
        int counter = 0;
        EXPECT_EQ(CS_decodeUtf8Char(c.text, &counter), c.cp) << c.text;
        EXPECT_EQ(counter, c.counted) << c.text;
    }
    const char *mixed = "a\xC3\xA4"
                        "b\xE2\x82\xAC";
    EXPECT_EQ(CS_utf8Length(mixed), 4);
    EXPECT_EQ(CS_utf8Length("ab\x80"
                            "cd"),
              2)
        << "counting stops at a malformed sequence";
    EXPECT_STREQ(CS_utf8Advance(mixed, 2), "b\xE2\x82\xAC");
    EXPECT_EQ(CS_utf8CharAt(mixed, 1), 0xE4);
    EXPECT_EQ(CS_utf8CharAt(mixed, 3), 0x20AC);
    // An index equal to the length and a negative index both give 0, the same value as the end of
    // the text.
    EXPECT_EQ(CS_utf8CharAt(mixed, 4), 0);
    EXPECT_EQ(CS_utf8CharAt(mixed, -1), 0);

    char out[8];
    // The last two arguments are a start and an end that is not included, counted in characters:
    // 1, 2 gives one character, and 2, 2 gives none.
    EXPECT_STREQ(CS_utf8Substr(out, sizeof out,
                               "a\xC3\xA4"
                               "b",
                               1, 2),
                 "\xC3\xA4");
    EXPECT_STREQ(CS_utf8Substr(out, sizeof out, "abc", 2, 2), "");
    EXPECT_STREQ(CS_utf8Substr(out, 3, "\xE2\x82\xAC\xE2\x82\xAC", 0, 2), "") << "cut before a character";

    EXPECT_EQ(CS_encodeUtf8Char(out, 0), 1);
    EXPECT_STREQ(out, "?");
    // The decoder accepts four-byte characters but the encoder does not write them: U+1F600
    // becomes '?', as code point 0 does.
    EXPECT_EQ(CS_encodeUtf8Char(out, 0x1F600), 1);
    EXPECT_STREQ(out, "?");
    EXPECT_EQ(CS_encodeUtf8Char(nullptr, 0x20AC), 3);

    char buf[16] = "xyz";
    // The call gets no buffer size, so the caller must provide the room: 2 new bytes, 3 old ones
    // and the closing zero need 6 of the 16.
    EXPECT_EQ(CS_prependUtf8Char(buf, 0xE4), 2);
    EXPECT_STREQ(buf, "\xC3\xA4xyz");
}

TEST_F(Charsets, LanguageFilesAndTheLanguageSymbol) {
    ASSERT_TRUE(qpt::writeFile("en.csv", "LANG_SYMB;EN\nHELLO;Hello; world\nno separator\n;empty name\n"
                                         "PM_AM;1\r\n"));
    EXPECT_EQ(LR_loadCsv("en.csv"), 0);
    EXPECT_STREQ(LR_find("HELLO"), "Hello; world") << "the text is the rest of the line";
    EXPECT_STREQ(LR_find("PM_AM"), "1");
    EXPECT_EQ(LR_find("hello"), nullptr) << "names compare with case";
    EXPECT_EQ(LR_find("no separator"), nullptr);
    EXPECT_EQ(LR_find(""), nullptr);

    // de.csv that left the symbol at "EN" gets "DE"; the old table is gone.
    ASSERT_TRUE(qpt::writeFile("de.csv", "LANG_SYMB;EN\nHELLO;Hallo\n"));
    EXPECT_EQ(LR_loadCsv("de.csv"), 0);
    EXPECT_STREQ(LR_find("LANG_SYMB"), "DE");
    EXPECT_EQ(LR_find("PM_AM"), nullptr);

    ASSERT_TRUE(qpt::writeFile("fr.csv", "HELLO;Bonjour\n"));
    EXPECT_EQ(LR_loadCsv("fr.csv"), 0);
    EXPECT_EQ(LR_find("LANG_SYMB"), nullptr) << "no symbol line: it stays unset";

    // UTF-16 with its mark: read in text mode.
    std::string utf16 = "\xFF\xFE";
    // Each character here is below 0x100, so its byte followed by a zero byte is its UTF-16 form
    // in the low-byte-first order that the mark FF FE announces.
    for (char c : std::string("GREET;Gr\xFC\xDF Gott\n")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    ASSERT_TRUE(qpt::writeFile("at.csv", utf16));
    EXPECT_EQ(LR_loadCsv("at.csv"), 0);
    char text[32];
    EXPECT_EQ(LR_getText("GREET", text, sizeof text), 1);
    EXPECT_STREQ(text, "Gr\xC3\xBC\xC3\x9F Gott");
    EXPECT_EQ(LR_getText("nothing", text, sizeof text), 0);

    qpt::LogCapture log(1);
    EXPECT_EQ(LR_loadCsv("gone.csv"), -1);
    EXPECT_EQ(log.count("File not found: gone.csv"), 1u);
    EXPECT_EQ(LR_find("GREET"), nullptr) << "the table is emptied even when the file is missing";
}

TEST_F(Charsets, QuotedLanguageFormat) {
    // This flag switches the loader to quoted fields. An unquoted text now ends at the next
    // separator, a doubled quote inside quotes gives one quote, and a quoted text may run over a
    // line end.
    QP_Settings.featureFlags = 0x10000;
    ASSERT_TRUE(qpt::writeFile("v1.csv", "#!-- comment;line\n"
                                         "A;plain;ignored after\n"
                                         "B;\"with \"\"quotes\"\" and ; inside\"\n"
                                         "C;\"two\n"
                                         "lines\"\n"
                                         "D;after\n"));
    EXPECT_EQ(LR_loadCsv("v1.csv"), 0);
    EXPECT_EQ(LR_find("#!-- comment"), nullptr);
    EXPECT_STREQ(LR_find("A"), "plain");
    EXPECT_STREQ(LR_find("B"), "with \"quotes\" and ; inside");
    EXPECT_STREQ(LR_find("C"), "two\nlines");
    EXPECT_STREQ(LR_find("D"), "after");
}

TEST_F(Charsets, AddsAndTheFullHeap) {
    LR_reset();
    EXPECT_EQ(LR_add("K", "one"), 0);
    EXPECT_EQ(LR_add("K", "two"), 0) << "a second add replaces";
    EXPECT_STREQ(LR_find("K"), "two");
    EXPECT_EQ(LR_addIfMissing("K", "three"), -1);
    EXPECT_EQ(LR_addIfMissing("L", "new"), 0);
    EXPECT_EQ(LR_add("", "x"), 0);
    ASSERT_NE(LR_scratch(), nullptr);
    EXPECT_EQ(LR_scratch(), LR_scratch()) << "one scratch buffer per reset";
    LR_reset();
    EXPECT_EQ(LR_find("K"), nullptr);
}

TEST_F(Charsets, FullHeapStopsTheLoadOnce) {
    qpt::LogCapture log(1);
    QP_Settings.mem_lrheap_kb =
        550; // the table's 20000 buckets take 480000 bytes; the rest holds a few texts
    // The heap has 563200 bytes, so 83200 remain after the buckets. The 200 texts alone need 80200
    // with their closing zeros, and names and heap bookkeeping come on top, so the last entries
    // cannot fit.
    std::string csv;
    for (int i = 0; i < 200; i++)
        csv += "NAME" + std::to_string(i) + ";" + std::string(400, 'x') + "\n";
    ASSERT_TRUE(qpt::writeFile("big.csv", csv));
    EXPECT_EQ(LR_loadCsv("big.csv"), -2);
    EXPECT_EQ(log.count("Out of memory in language resource, increase <mem_lrheap_kb>"), 1u);
    EXPECT_TRUE(MU_isOutOfMemory(7));
    EXPECT_NE(LR_find("NAME0"), nullptr);
    EXPECT_EQ(LR_find("NAME199"), nullptr) << "the load stopped at the first failed add";
    EXPECT_EQ(LR_heapSize(), 550u * 1024u);
    EXPECT_GT(LR_heapUsed(), 540u * 1024u);
}

TEST_F(Charsets, ReadersNeverSeeAHalfLoadedTable) {
    std::string en = "KEY;english\n", de = "KEY;deutsch\n";
    // The extra entries stretch each load, which gives the reader more chances to run into the
    // middle of one.
    for (int i = 0; i < 300; i++) {
        en += "E" + std::to_string(i) + ";text\n";
        de += "D" + std::to_string(i) + ";text\n";
    }
    ASSERT_TRUE(qpt::writeFile("en.csv", en));
    ASSERT_TRUE(qpt::writeFile("de.csv", de));
    ASSERT_EQ(LR_loadCsv("en.csv"), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    // No fatal assertion may stand between here and the join: it would leave the test while the
    // thread is joinable, and destroying such a thread ends the process. The thread therefore only
    // counts, and the checks follow the join.
    std::thread web([&] {
        char text[32];
        while (!stop) {
            if (!LR_getText("KEY", text, sizeof text) ||
                (std::string(text) != "english" && std::string(text) != "deutsch"))
                bad++;
            reads++;
        }
    });
    // The reader must be running before the reloads start, however busy the machine is.
    while (reads.load() == 0)
        std::this_thread::yield();
    // The table starts with en.csv and even rounds load de.csv, so every round replaces one
    // language by the other.
    for (int i = 0; i < 40; i++)
        LR_loadCsv(i % 2 ? "en.csv" : "de.csv");
    stop = true;
    web.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
}
