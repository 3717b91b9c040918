// Stream layer: text decodings chosen by byte-order marks, lines, memory and network streams,
// local file slots, handle ranges, and two text streams read at once on two threads.
#include "foundation/streams.h"

#include "foundation/charsets.h"
#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// "Grüße € 😀" / "zweite" / "letzte" in each encoding, CR LF after the first line, none after
// the last.
const std::string kUtf8Text = "Gr\xC3\xBC\xC3\x9F"
                              "e \xE2\x82\xAC \xF0\x9F\x98\x80\r\nzweite\nletzte";
// The literals are split after \x9F because a hex escape takes in every hex digit that follows,
// and the e would be one.
const std::vector<std::string> kLines = {"Gr\xC3\xBC\xC3\x9F"
                                         "e \xE2\x82\xAC \xF0\x9F\x98\x80",
                                         "zweite", "letzte"};

// Decodes UTF-8 to code points, turns those into 16-bit units and writes the units as bytes,
// without a byte-order mark; callers put that in front. The input must be valid UTF-8, as nothing
// is checked.
std::string utf16(const std::string &utf8, bool little) {
    std::u16string w;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        char32_t cp;
        // The lead byte gives the length and, masked, the top bits; each further byte adds six.
        // The euro sign E2 82 AC has n = 3 and grows from 0x02 to 0x82 to 0x20AC.
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n; k++)
            cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += size_t(n);
        // Beyond 16 bits a pair is needed. U+1F600 less 0x10000 is 0xF600: its upper ten bits are
        // 0x3D and its lower ten 0x200, giving D83D DE00.
        if (cp >= 0x10000) {
            w.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            w.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            w.push_back(char16_t(cp));
        }
    }
    std::string out;
    for (char16_t u : w) {
        char lo = char(u & 0xFF), hi = char(u >> 8);
        // Braces matter: they build a string of two characters, where parentheses would mean a
        // count and a fill character.
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

struct Encoded {
    const char *label;
    std::string bytes;
    std::vector<std::string> lines;
};

// The order matters, since the test with two threads picks entries 1 and 2 by index. The cp1252
// text has its own expected lines because that code page lacks the emoji.
std::vector<Encoded> encodings() {
    return {
        {"utf8-bom", "\xEF\xBB\xBF" + kUtf8Text, kLines},
        {"utf16le", "\xFF\xFE" + utf16(kUtf8Text, true), kLines},
        {"utf16be", "\xFE\xFF" + utf16(kUtf8Text, false), kLines},
        // Windows-1252 bytes without a mark: 0x80 is the euro sign.
        {"cp1252",
         "Gr\xFC\xDF"
         "e \x80\r\nzweite\nletzte",
         {"Gr\xC3\xBC\xC3\x9F"
          "e \xE2\x82\xAC",
          "zweite", "letzte"}},
    };
}

std::vector<std::string> readLines(RES_Handle h) {
    std::vector<std::string> lines;
    char buf[256];
    int end = 0;
    while (!end) {
        int n = RES_readln(buf, sizeof buf, h, &end);
        // No text together with the end flag means there is no further line. An empty line in the
        // middle comes with end 0 and is kept, and a last line without newline has n above 0 and
        // is kept too.
        if (n == 0 && end) break;
        lines.emplace_back(buf, size_t(n));
    }
    return lines;
}

void storeRam(const char *name, const std::string &bytes) {
    int h = RA_open(name, "w");
    // Local files use handles 1 to 15, so a RAM-disk handle is 16 or more. A failed ASSERT here
    // leaves only this helper; the calling test runs on.
    ASSERT_GE(h, 16);
    ASSERT_EQ(RA_write(bytes.data(), 1, int(bytes.size()), h), int(bytes.size()));
    RA_close(h);
}

class Streams : public ::testing::Test {
  protected:
    void SetUp() override {
        // Unmarked text is read as Windows-1252, which needs this set up first. Remote mode is
        // switched off because it would outlive a test that stopped while it was on.
        CS_initWin1252();
        RES_setRemote(0);
    }
};

} // namespace

TEST_F(Streams, TextModeDecodesEveryEncodingFromLocalAndRamFiles) {
    for (const Encoded &e : encodings()) {
        std::string local = std::string(e.label) + ".txt";
        std::string ram = std::string("RA://") + e.label;
        ASSERT_TRUE(qpt::writeFile(local, e.bytes));
        storeRam(ram.c_str(), e.bytes);
        for (const std::string &name : {local, ram}) {
            RES_Handle h = RES_open(name.c_str(), "rt");
            ASSERT_GT(h, 0) << name;
            EXPECT_EQ(readLines(h), e.lines) << name;
            RES_close(h);
        }
    }
}

TEST_F(Streams, CharactersAsCodePointsAndBytesWithoutTextMode) {
    std::string bytes = "\xFF\xFE" + utf16("A\xE2\x82\xAC\xF0\x9F\x98\x80", true);
    ASSERT_TRUE(qpt::writeFile("w.txt", bytes));
    RES_Handle h = RES_open("w.txt", "rt");
    EXPECT_EQ(RES_decoding(h), RES_DEC_UTF16LE);
    EXPECT_EQ(RES_getc(h), 'A');
    EXPECT_EQ(RES_getc(h), 0x20AC);
    EXPECT_EQ(RES_getc(h), 0x1F600) << "a surrogate pair is one character";
    EXPECT_EQ(RES_getc(h), -1);
    RES_close(h);

    h = RES_open("w.txt", "r"); // plain read: the bytes, the mark included
    EXPECT_EQ(RES_decoding(h), RES_DEC_BYTES);
    EXPECT_EQ(RES_getc(h), 0xFF);
    EXPECT_EQ(RES_getc(h), 0xFE);
    EXPECT_EQ(RES_getc(h), 'A');
    RES_close(h);

    // No mark in text mode: reading starts at the first byte.
    ASSERT_TRUE(qpt::writeFile("plain.txt", "\xEF\xBBx"));
    // EF BB is only the beginning of the UTF-8 mark. Bytes taken while looking for a mark must
    // therefore be given back, and they come out as single characters.
    h = RES_open("plain.txt", "rt");
    EXPECT_EQ(RES_getc(h), 0xEF);
    EXPECT_EQ(RES_getc(h), 0xBB);
    EXPECT_EQ(RES_getc(h), 'x');
    RES_close(h);
}

TEST_F(Streams, BrokenSequencesBecomeReplacementsNotTheEnd) {
    // UTF-8 with a stray continuation byte; UTF-16 with a lone high surrogate.
    ASSERT_TRUE(qpt::writeFile("bad8.txt", "\xEF\xBB\xBF"
                                           "a\x80"
                                           "b\nc"));
    RES_Handle h = RES_open("bad8.txt", "rt");
    // The stray 80 becomes U+FFFD, which is EF BF BD in UTF-8, and reading goes on with b in the
    // same line.
    EXPECT_EQ(readLines(h), (std::vector<std::string>{"a\xEF\xBF\xBD"
                                                      "b",
                                                      "c"}));
    RES_close(h);

    // The length 8 is needed because the text contains zero bytes; without it the string would end
    // after x.
    std::string lone("\xFF\xFE\x3D\xD8x\0y\0", 8); // D83D, then 'x' and 'y'
    ASSERT_TRUE(qpt::writeFile("bad16.txt", lone));
    h = RES_open("bad16.txt", "rt");
    EXPECT_EQ(RES_getc(h), 0xFFFD);
    EXPECT_EQ(RES_getc(h), 'x') << "the unit after a lone surrogate is kept";
    EXPECT_EQ(RES_getc(h), 'y');
    EXPECT_EQ(RES_getc(h), -1);
    RES_close(h);
}

TEST_F(Streams, LinesEndingsAndOverflow) {
    qpt::LogCapture log(1);
    ASSERT_TRUE(qpt::writeFile("lines.txt", "\xEF\xBB\xBF"
                                            "0123456789ABC\r\nshort\r\nlast"));
    RES_Handle h = RES_open("lines.txt", "rt");
    char buf[10];
    int end = 0;
    EXPECT_EQ(RES_readln(buf, sizeof buf, h, &end), 7) << "size 10 on UTF-8 keeps at most 7 bytes";
    EXPECT_STREQ(buf, "0123456");
    EXPECT_TRUE(RES_overflowed(h));
    EXPECT_EQ(log.count("buffer OVF in readln(), max: 7"), 1u);
    EXPECT_EQ(log.count("OVF: 0123456\n"), 1u);
    RES_clearOverflow(h);
    // The rest of the cut line, 789ABC, was skipped with its line end, so this read starts at the
    // following line.
    EXPECT_EQ(RES_readln(buf, sizeof buf, h, &end), 5);
    EXPECT_STREQ(buf, "short");
    EXPECT_EQ(end, 0);
    EXPECT_FALSE(RES_overflowed(h));
    EXPECT_EQ(RES_readln(buf, sizeof buf, h, &end), 4);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(end, 1) << "a last line without newline sets the end flag";
    RES_close(h);

    // A character whose UTF-8 form does not fit is dropped whole, never split.
    ASSERT_TRUE(qpt::writeFile("euro.txt", "ab\x80\x80"));
    h = RES_open("euro.txt", "r");
    // Size 6 leaves 5 bytes beside the terminator: a, b and the three bytes of the first euro
    // sign. The second would need 8.
    EXPECT_EQ(RES_readln(buf, 6, h, &end), 5);
    EXPECT_STREQ(buf, "ab\xE2\x82\xAC");
    RES_close(h);

    // A null buffer skips a line and counts its characters with the newline.
    ASSERT_TRUE(qpt::writeFile("skip.txt", "abc\nrest"));
    h = RES_open("skip.txt", "r");
    EXPECT_EQ(RES_readln(nullptr, 0, h, &end), 4);
    EXPECT_EQ(RES_readln(buf, sizeof buf, h, &end), 4);
    EXPECT_STREQ(buf, "rest");
    RES_close(h);
}

TEST_F(Streams, TwoTextStreamsOnTwoThreadsKeepTheirOwnDecoding) {
    auto all = encodings();
    ASSERT_TRUE(qpt::writeFile("le.txt", all[1].bytes));
    storeRam("RA://be.txt", all[2].bytes);
    std::vector<std::string> a, b;
    // Opens its stream anew up to 50 times to give the threads a chance to overlap, and stops at
    // the first wrong result, which stays in out for the check. The two files have opposite byte
    // orders, so a decoding shared between streams would garble one. Each thread fills its own
    // vector, read only after join, so no lock is needed.
    auto reader = [](const char *name, std::vector<std::string> *out) {
        for (int round = 0; round < 50; round++) {
            RES_Handle h = RES_open(name, "rt");
            if (h <= 0) return;
            *out = readLines(h);
            RES_close(h);
            if (*out != kLines) return;
        }
    };
    std::thread t1(reader, "le.txt", &a), t2(reader, "RA://be.txt", &b);
    t1.join();
    t2.join();
    EXPECT_EQ(a, kLines);
    EXPECT_EQ(b, kLines);
}

TEST_F(Streams, MemoryStreams) {
    const char *text = "one\ntwo";
    RES_Handle a = MEMS_openString(text);
    RES_Handle b = MEMS_openString(nullptr);
    EXPECT_EQ(a, 2048);
    EXPECT_EQ(b, 2049);
    EXPECT_EQ(MEMS_openString("x"), 0) << "two memory streams at most";
    EXPECT_EQ(readLines(a), (std::vector<std::string>{"one", "two"}));

    // A chunked stream reads on through its chunks, also those appended after it ran dry.
    MEMS_setChunkFuncs(b, nullptr, nullptr);
    MEMS_Stream *s = MEMS_get(b);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(MEMS_appendChunk(s, "hel", 3), nullptr);
    EXPECT_NE(MEMS_appendChunk(s, "lo ", 3), nullptr);
    EXPECT_EQ(MEMS_appendChunk(s, "x", 0), nullptr);
    char buf[16] = {};
    EXPECT_EQ(RES_read(buf, 1, 15, b), 6);
    EXPECT_STREQ(buf, "hello ");
    EXPECT_EQ(RES_getByte(b), -1);
    MEMS_appendChunk(s, "world", 5);
    EXPECT_EQ(RES_getByte(b), 'w');
    // Counts the bytes appended, 3 + 3 + 5 = 11, though only 7 have been read so far.
    EXPECT_EQ(s->total, 11);

    // Static because the callback has no capture and so can reach no ordinary local variable.
    static int closed = 0;
    s->onClose = [](void *arg) { closed = *static_cast<int *>(arg); };
    static int tag = 7;
    s->onCloseArg = &tag;
    EXPECT_EQ(RES_close(b), 0);
    EXPECT_EQ(closed, 7);
    EXPECT_EQ(MEMS_get(b), nullptr);
    EXPECT_EQ(MEMS_close(5), -1);
    RES_close(a);
    EXPECT_EQ(MEMS_openString("again"), 2048);
    RES_reset();
    EXPECT_EQ(MEMS_get(2048), nullptr) << "the page engine's reset drops memory streams";
}

TEST_F(Streams, NetworkStreams) {
    EXPECT_EQ(NETS_open(0), 0);
    // No socket is opened: 5 is just a number that the stream hands back to the callbacks below.
    RES_Handle h = NETS_open(5);
    ASSERT_EQ(h, 4096);
    NETS_Stream *s = NETS_get(h);
    ASSERT_NE(s, nullptr);
    // The HTTP client's part: the first body bytes, then a reader that serves the rest.
    std::memcpy(s->buffer, "GET", 3);
    s->fill = s->firstFill = 3;
    s->total = 3;
    static std::string body;
    static size_t served;
    // 3000 + 3 = 3003 bytes come through the reader. With the 3 put into the buffer by hand the
    // stream delivers 3006, fewer than the 3010 asked for below.
    body = std::string(3000, 'x') + "END";
    served = 0;
    s->read = [](int connection, void *buf, int max) {
        if (connection != 5) return -1;
        int n = int(std::min(body.size() - served, size_t(max)));
        std::memcpy(buf, body.data() + served, size_t(n));
        served += size_t(n);
        return n;
    };
    s->complete = [](int) { return served >= body.size() ? 1 : 0; };
    s->close = [](int connection) { return connection * 10; };
    std::string copyPath = qpt::testDir() + "/copy.bin";
    s->copy = fopen(copyPath.c_str(), "wb");

    EXPECT_EQ(RES_size(h), 0) << "a network body has no size";
    std::string got(3010, '\0');
    EXPECT_EQ(RES_read(got.data(), 1, 3010, h), 3006);
    got.resize(3006);
    EXPECT_EQ(got, "GET" + body);
    EXPECT_EQ(RES_getByte(h), -1);
    EXPECT_EQ(s->total, 3006);
    EXPECT_EQ(RES_close(h), 50) << "the close function's result";
    // GET is not in the copy, as it was placed in the buffer and did not come through s->read. The
    // test does not close the file itself; RES_close has to have it written out by now.
    EXPECT_EQ(qpt::readFile(copyPath), body) << "the copy file gets every byte read";
    EXPECT_EQ(NETS_close(h), -1);
    EXPECT_EQ(NETS_close(17), -1);
}

TEST_F(Streams, LocalSlotsRunOut) {
    ASSERT_TRUE(qpt::writeFile("slot.txt", "s"));
    std::vector<RES_Handle> open;
    // Slots are handed out from 1 upwards, so this also requires that no earlier test left a local
    // file open.
    for (int i = 0; i < 15; i++) {
        RES_Handle h = LFILE_open("slot.txt");
        ASSERT_EQ(h, i + 1);
        open.push_back(h);
    }
    // Said on standard output only when the host asked for verbose output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LFILE_open("slot.txt"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    LOG_setVerbose(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LFILE_open("slot.txt"), -1);
    LOG_setVerbose(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Critical error: No more free file handle!\n");
    for (RES_Handle h : open)
        LFILE_close(h);
    EXPECT_EQ(LFILE_open("no-such-file"), -1);
    EXPECT_EQ(LFILE_size(16), 0);
}

// Devices and pipes are no page files: reading one would never end or never start.
TEST_F(Streams, OnlyRegularFilesOpenLocally) {
    const std::string fifo = qpt::testDir() + "/pipe";
    // No writer opens this pipe. A blocking open for reading would wait for one and hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {std::string("/dev/zero"), std::string("/dev/urandom"), fifo,
                                    qpt::testDir()})
        EXPECT_EQ(LFILE_open(path.c_str()), -1) << path;
}

TEST_F(Streams, LocalSeekTellThroughTheBuffer) {
    std::string data;
    for (int i = 0; i < 1000; i++)
        data.push_back(char('a' + i % 26));
    ASSERT_TRUE(qpt::writeFile("seek.txt", data));
    RES_Handle h = LFILE_open("seek.txt");
    EXPECT_EQ(LFILE_size(h), 1000);
    EXPECT_EQ(LFILE_getc(h), 'a');
    EXPECT_EQ(LFILE_tell(h), 1) << "the unread buffered bytes do not count";
    // Counts from the reader's own position: 1 + 10 = 11. The file beneath has already been read
    // further ahead, so the distance cannot simply be passed on to it.
    EXPECT_EQ(LFILE_seek(h, 10, 1), 0);
    EXPECT_EQ(LFILE_tell(h), 11);
    EXPECT_EQ(LFILE_getc(h), data[11]);
    EXPECT_EQ(LFILE_seek(h, -2, 2), 0);
    EXPECT_EQ(LFILE_getc(h), data[998]);
    std::string big(600, '\0');
    EXPECT_EQ(LFILE_seek(h, 100, 0), 0);
    EXPECT_EQ(LFILE_read(h, big.data(), 600), 600);
    EXPECT_EQ(big, data.substr(100, 600));
    // A null buffer skips the bytes: 100 + 600 + 50 = 750.
    EXPECT_EQ(LFILE_read(h, nullptr, 50), 50);
    EXPECT_EQ(LFILE_tell(h), 750);
    LFILE_close(h);
}

TEST_F(Streams, HandleRangesAndRemoteMode) {
    EXPECT_EQ(RES_close(-1), 0);
    EXPECT_EQ(RES_getc(100), -1) << "a handle outside every range";
    EXPECT_EQ(RES_read(nullptr, 1, 4, 100), 0);
    EXPECT_EQ(RES_getByte(RES_RELAY_FIRST), -1) << "a relay handle without its slot";
    EXPECT_EQ(RES_putc('x', 3), -1);
    EXPECT_EQ(RES_open("", "r"), -1);

    // In remote file mode opens go to the relay layer, which fails cleanly while the HTTP client
    // is missing; a local file of the name is not used.
    ASSERT_TRUE(qpt::writeFile("remote.teq", "x"));
    RES_setRemote(1);
    EXPECT_TRUE(RES_isRemote());
    EXPECT_EQ(RES_open("remote.teq", "r"), -1);
    EXPECT_EQ(RES_fetchIfRemote("remote.teq"), 0);
    RES_setRemote(0);
    EXPECT_EQ(RES_fetchIfRemote("remote.teq"), 1);
    RES_Handle h = RES_open("remote.teq", "r");
    EXPECT_GE(h, RES_LOCAL_FIRST);
    EXPECT_LE(h, RES_LOCAL_LAST);
    RES_close(h);

    // A RAM-disk stream can be written through the stream layer.
    h = RA_open("RA://w", "w");
    EXPECT_EQ(RES_putc('q', h), 'q');
    RES_close(h);
    h = RES_open("RA://w", "r");
    EXPECT_EQ(RES_size(h), 1);
    EXPECT_EQ(RES_getc(h), 'q');
    RES_close(h);
}

TEST_F(Streams, FgetlnCutsLongLines) {
    ASSERT_TRUE(qpt::writeFile("f.txt", "abcdefgh\r\nxy"));
    FILE *f = fopen("f.txt", "rb");
    char buf[5];
    int end = 0;
    // Size 5 keeps 4 characters and the terminator; efgh and the line end are dropped, so the next
    // call starts at xy.
    EXPECT_EQ(SYS_fgetln(buf, sizeof buf, f, &end), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(end, 0);
    EXPECT_EQ(SYS_fgetln(buf, sizeof buf, f, &end), 2);
    EXPECT_STREQ(buf, "xy");
    EXPECT_EQ(end, 1);
    fclose(f);
}

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs readCsv(const std::string &text, bool quoted) {
    qpt::writeFile("list.csv", text);
    // The form is chosen by a bit in the shared settings, so the old flags are put back before the
    // return; otherwise the choice would reach later tests.
    const uint32_t flags = QP_Settings.featureFlags;
    if (quoted) QP_Settings.featureFlags |= CFG_FEATURE_CSV_V1;
    else QP_Settings.featureFlags &= ~CFG_FEATURE_CSV_V1;
    Pairs pairs;
    RES_Handle h = RES_open("list.csv", "rt");
    EXPECT_GE(h, 0);
    SP_loadCsv(
        "list.csv", h,
        [](void *user, const char *name, const char *text) {
            static_cast<Pairs *>(user)->emplace_back(name, text);
            return 0;
        },
        &pairs);
    RES_close(h);
    QP_Settings.featureFlags = flags;
    return pairs;
}

} // namespace

TEST_F(Streams, CsvListsInBothForms) {
    const std::string text = "#!-- comment;x\n"
                             "a;1\n"
                             "no separator\n"
                             ";empty name\n"
                             "b;\"x;y \"\"q\"\" z\";rest\n"
                             "c;\"two\n"
                             "lines\"\n"
                             "d;plain;more\n";
    // The plain form works line by line and cuts at the first semicolon: quotes and further
    // semicolons stay in the value. Lines without a separator or with an empty name are passed
    // over, among them the second half of the quoted c value.
    EXPECT_EQ(readCsv(text, false), (Pairs{{"#!-- comment", "x"},
                                           {"a", "1"},
                                           {"b", "\"x;y \"\"q\"\" z\";rest"},
                                           {"c", "\"two"},
                                           {"d", "plain;more"}}));
    // The quoted form drops the comment line, turns doubled quotes into one, lets a value run
    // across a line end and ignores fields after the second.
    EXPECT_EQ(readCsv(text, true), (Pairs{{"a", "1"}, {"b", "x;y \"q\" z"}, {"c", "two\nlines"}, {"d", "plain"}}));
}

TEST_F(Streams, CsvCallbackEndsTheReading) {
    qpt::writeFile("stop.csv", "a;1\nb;2\nc;3\n");
    int seen = 0;
    RES_Handle h = RES_open("stop.csv", "rt");
    int r = SP_loadCsv(
        "stop.csv", h,
        [](void *user, const char *name, const char *) {
            ++*static_cast<int *>(user);
            // A result other than 0 ends the reading and is handed back: 7 comes out of SP_loadCsv
            // and c is not seen.
            return name[0] == 'b' ? 7 : 0;
        },
        &seen);
    RES_close(h);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(seen, 2);
}

// The one line rule as each of its readers uses it: the stream's (UTF-8, cut logged by the
// caller), the C stream's and the file viewer's (bytes as they are; the viewer counts the
// characters of a cut line and tells a last line without line feed from no line at all).
TEST(LineRule, EachFormKeepsCutsAndEnds) {
    const struct {
        const char *source;
        // The first number is the most bytes kept, not counting the terminator; the second value
        // asks for UTF-8, so E9 is stored as C3 A9.
        RES_LineForm form;
        const char *kept;
        // Counts the whole line, cut part included: abcdef with room for 3 gives 6. A carriage
        // return before the line feed is normally left out, but after ab with room for 2 it no
        // longer fits, so there it counts and the line is cut: 3.
        int chars;
        // end means the source ran out before a line feed; none adds that it held nothing at all,
        // so a lone carriage return gives end without none.
        bool lineFeed, end, none, cut;
    } cases[] = {
        {"abc\nrest", {16, false, false}, "abc", 3, true, false, false, false},
        {"ab\r\n", {16, false, false}, "ab", 2, true, false, false, false},
        {"a\rb\n", {16, false, false}, "a\rb", 3, true, false, false, false},
        {"abc", {16, false, false}, "abc", 3, false, true, false, false},
        {"\r", {16, false, false}, "", 0, false, true, false, false},
        {"", {16, false, false}, "", 0, false, true, true, false},
        {"abcdef\nx", {3, false, false}, "abc", 6, true, false, false, true},
        {"ab\r\n", {2, false, false}, "ab", 3, true, false, false, true},
        // U+00E9 is two bytes in UTF-8 and does not fit in one; nothing after it is kept.
        {"\xE9z\n", {1, true, false}, "", 2, true, false, false, true},
        {"\xE9z\n", {3, true, false}, "\xC3\xA9z", 2, true, false, false, false},
        {"\xE9\n", {3, false, false}, "\xE9", 1, true, false, false, false},
    };
    for (const auto &c : cases) {
        struct Source {
            std::string text;
            size_t at = 0;
        } src{c.source};
        char buffer[17];
        // A missing terminator would leave x after the text and fail the comparison.
        std::memset(buffer, 'x', sizeof buffer);
        const RES_Line line = RES_readLineFrom(
            buffer, c.form,
            [](void *p) -> int32_t {
                auto *s = static_cast<Source *>(p);
                // The cast keeps E9 at 233. As a signed char it would be negative, and -1 is the
                // sign for the end of the source.
                return s->at < s->text.size() ? static_cast<unsigned char>(s->text[s->at++]) : -1;
            },
            &src);
        EXPECT_STREQ(buffer, c.kept) << c.source;
        // Bytes, not characters: C3 A9 7A has length 3 while chars is 2.
        EXPECT_EQ(line.length, int(std::strlen(c.kept))) << c.source;
        EXPECT_EQ(line.chars, c.chars) << c.source;
        EXPECT_EQ(line.lineFeed, c.lineFeed) << c.source;
        EXPECT_EQ(line.end, c.end) << c.source;
        EXPECT_EQ(line.none, c.none) << c.source;
        EXPECT_EQ(line.cut, c.cut) << c.source;
    }
}
