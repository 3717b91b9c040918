// Log file and error box.
#include "foundation/log.h"

#include "foundation/platform_files.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int64_t> g_now{1000}; // seconds
uint32_t fakeTicks() {
    return uint32_t(g_now.load() * 1000);
}

// Every test starts on the fake clock of the 10-second service.
class Log : public ::testing::Test {
  protected:
    void SetUp() override {
        g_now = 1000;
        SYS_setTickSource(fakeTicks);
        QP_Settings.warn_btn.enabled = 1;
        ERR_clear();
        ERR_setBoxEnabled(1);
        ERR_setBoxTime(0);
    }
    void TearDown() override { SYS_setTickSource(nullptr); }
};

// Replaces every time stamp "[dd.mm.yyyy hh:mm:ss] " by "[T] ", so texts compare exactly.
std::string unstamp(const std::string &text) {
    static const char form[] = "[00.00.0000 00:00:00] ";
    const size_t n = sizeof form - 1;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool stamp = i + n <= text.size();
        for (size_t k = 0; stamp && k < n; k++) {
            char c = text[i + k];
            stamp = form[k] == '0' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == form[k];
        }
        if (stamp) {
            out += "[T] ";
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Whether this process holds the file open: the log's file handle as the system sees it.
bool heldOpen(const std::string &path) {
    char want[PATH_MAX];
    if (!realpath(path.c_str(), want)) return false;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error) == want) return true;
    }
    return false;
}

} // namespace

TEST_F(Log, TimeStampFormAndUnformattedText) {
    qpt::LogCapture log;
    LOG_printStr(1, "100% raw %s\n", nullptr); // no text: the format is written as it is
    LOG_printStr(0, "value %s\n", "x");
    LOG_printInt(1, "n=%d\n", -7);
    EXPECT_EQ(unstamp(log.text()), "[T] 100% raw %s\nvalue x\n[T] n=-7\n");
}

TEST_F(Log, NothingReachesTheFileWithoutLevelOrStart) {
    {
        qpt::LogCapture log(0); // debug_level 0
        testing::internal::CaptureStdout();
        LOG_setVerbose(1);
        LOG_printStr(1, "echo %s\n", "one");
        LOG_printStr(1, "plain", nullptr); // a format without argument gets a line end
        LOG_printInt(0, "%d\n", 42);
        LOG_setVerbose(0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "echo one\nplain\n42\n");
        EXPECT_EQ(log.text(), "");
    }
    qpt::LogCapture log(1);
    LOG_setStarted(0); // initialisation has not marked itself started
    LOG_printStr(1, "too early\n", nullptr);
    EXPECT_EQ(log.text(), "");
    LOG_setStarted(1);
    LOG_printStr(0, "now\n", nullptr);
    EXPECT_EQ(log.text(), "now\n");
}

TEST_F(Log, RestartWritesByteOrderMarkAndBanner) {
    qpt::LogCapture log(1);
    LOG_printStr(0, "old run\n", nullptr);
    LOG_close();
    LOG_restart();
    std::string t = log.text();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(t.find("old run"), std::string::npos);
    t = unstamp(t);
    const std::string head = "\xEF\xBB\xBF[T] \nStart Quillpane (Linux)...\n\nVersion        ";
    EXPECT_EQ(t.substr(0, head.size()), head) << t;
    for (const char *line : {"\nOS Name        ", "\nOS Version     ", "\nScreen         0 x 0, 0 bpp\n",
                             "\nConfig File V. 148\nBuild Date: "}) {
        EXPECT_NE(t.find(line), std::string::npos) << line;
    }
}

TEST_F(Log, ServiceFlushesBusyLogAndClosesIdleOne) {
    qpt::LogCapture log(1);
    LOG_printStr(0, "line\n", nullptr);
    ASSERT_TRUE(heldOpen(log.path()));
    g_now = 1010; // 10 seconds: not yet
    LOG_cycle();
    EXPECT_EQ(qpt::readFile(log.path()), ""); // still in the stream buffer
    g_now = 1011;
    LOG_cycle(); // lines since the last flush: flush, stay open
    EXPECT_EQ(qpt::readFile(log.path()), "line\n");
    EXPECT_TRUE(heldOpen(log.path()));
    g_now = 1022;
    LOG_cycle(); // idle: closed
    EXPECT_FALSE(heldOpen(log.path()));
    LOG_printStr(0, "again\n", nullptr); // reopens in append mode, no banner
    EXPECT_EQ(unstamp(log.text()), "line\n[T] -- closed --\nagain\n");
}

TEST_F(Log, SizeGuardStopsAtTheServiceAfterTheLimit) {
    struct Case {
        size_t size;
        bool stops;
    } cases[] = {{1048576, false}, {1048577, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        std::string name = "size_" + std::to_string(c.size) + ".txt";
        ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/" + name, std::string(c.size, 'x')));
        qpt::LogCapture log(1, name, false);
        g_now = 1000;
        ASSERT_EQ(LOG_open(0), 1);
        g_now = 1011;
        LOG_cycle();
        std::string t = qpt::readFile(log.path());
        if (c.stops) {
            EXPECT_EQ(QP_Settings.debug_level, 0);
            EXPECT_FALSE(heldOpen(log.path()));
            EXPECT_EQ(unstamp(t.substr(c.size)),
                      "[T] MAX FILE SIZE REACHED FOR debug_level (1)!\nSTOP LOGGER!\n<EOF>");
            LOG_printStr(1, "after\n", nullptr);
            EXPECT_EQ(qpt::readFile(log.path()).size(), t.size());
        } else {
            EXPECT_EQ(QP_Settings.debug_level, 1);
            EXPECT_EQ(t.find("MAX FILE SIZE"), std::string::npos);
        }
    }
}

TEST_F(Log, ErrorFormatting) {
    const std::string longText(3000, 't');
    struct Case {
        int code;
        const char *format;
        const char *text;
        std::string expected;
    } cases[] = {
        {0, "bad %s\n", "thing", "bad thing\n"},
        {5, "bad %s\n", "x", "Error 5: bad x\n"},
        {-99990, "quiet %s\n", "x", "quiet x\n"},
        {0, "long %s\n", longText.c_str(), "long %s\n"}, // does not fit: format unformatted
        {5, nullptr, nullptr, "Error 5: "},
        {0, "", nullptr, "General error or message too long!"},
        {0, nullptr, "x", "General error or message too long!"},
    };
    qpt::LogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        ERR_clear();
        LOG_error(c.code, c.format, c.text);
        char box[ERR_BOX_TEXT_SIZE];
        ERR_copyText(box, sizeof box);
        EXPECT_EQ(box, c.expected);
        std::string t = log.text(); // flushed by the error call itself
        EXPECT_EQ(t.substr(t.size() - c.expected.size()), c.expected);
    }

    ERR_clear();
    LOG_errorInt(7, "n=%d\n", 42);
    const std::string longFormat(2040, 'f'); // prefix + format + 16 does not fit
    LOG_errorInt(0, longFormat.c_str(), 1);
    char box[ERR_BOX_TEXT_SIZE];
    ERR_copyText(box, sizeof box);
    EXPECT_STREQ(box, "Error 7: n=42\nGeneral error or message too long!");
    EXPECT_EQ(ERR_checkBox(), 2);

    LOG_fileNotFoundQuoted("a.teq"); // logged, not collected
    EXPECT_NE(log.text().find("File not found: \"a.teq\"\n"), std::string::npos);
    EXPECT_EQ(ERR_checkBox(), 2);
}

TEST_F(Log, BoxKeeps2044CharactersAndTheMark) {
    ERR_addToBox(0, std::string(3000, 'a').c_str());
    char box[ERR_BOX_TEXT_SIZE];
    EXPECT_EQ(ERR_copyText(box, sizeof box), 2047);
    EXPECT_EQ(std::string(box), std::string(2044, 'a') + "...");
    EXPECT_EQ(ERR_checkBox(), 1);
    ERR_addToBox(0, "dropped"); // no room: count unchanged
    EXPECT_EQ(ERR_checkBox(), 1);

    ERR_clear();
    EXPECT_EQ(ERR_copyText(box, sizeof box), 0);
    ERR_suppress(0); // at 0 it stays 0
    ERR_suppress(1);
    ERR_addToBox(0, "hidden");
    EXPECT_EQ(ERR_checkBox(), 0);
    ERR_suppress(0);
    ERR_addToBox(0, "shown");
    EXPECT_EQ(ERR_checkBox(), 1);
    ERR_setBoxEnabled(0);
    ERR_addToBox(0, "off");
    ERR_setBoxEnabled(1);
    EXPECT_EQ(ERR_checkBox(), 1);
}

TEST_F(Log, CheckBoxShowsUntilTheBoxTimePasses) {
    EXPECT_EQ(ERR_checkBox(), 0); // nothing collected
    ERR_addToBox(0, "one\n");
    ERR_addToBox(0, "two\n");
    EXPECT_EQ(ERR_checkBox(), 2);

    ERR_setBoxTime(5);
    ERR_addSeconds(5);
    EXPECT_EQ(ERR_checkBox(), 2); // not more than the box time yet
    ERR_addSeconds(1);
    EXPECT_EQ(ERR_checkBox(), 0); // taken down
    ERR_addToBox(0, "three\n");   // a new message restarts the time
    EXPECT_EQ(ERR_checkBox(), 3);

    QP_Settings.warn_btn.enabled = 0;
    EXPECT_EQ(ERR_checkBox(), 0);
    QP_Settings.warn_btn.enabled = 1;
    ERR_setBoxEnabled(0);
    EXPECT_EQ(ERR_checkBox(), 0);
}

TEST_F(Log, ConcurrentWritersNeverInterleave) {
    qpt::LogCapture log(1);
    QP_Settings.show_selection = 1; // other threads' errors leave the focus work pending
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::atomic<bool> done{false};
    std::thread service([&] { // the engine cycle: flushes and idle closes meanwhile
        ERR_setEngineThread();
        while (!done) {
            g_now += 11;
            LOG_cycle();
            ERR_checkBox();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; t++) {
        writers.emplace_back([t] {
            char tag[16];
            std::snprintf(tag, sizeof tag, "T%d", t);
            for (int i = 0; i < kLines; i++) {
                if (i % 50 == 0) {
                    LOG_error(t + 1, "failure in %s\n", tag);
                } else {
                    LOG_printStr(1, "writer %s says a fairly long line of text to interleave with\n", tag);
                }
            }
        });
    }
    for (auto &w : writers)
        w.join();
    done = true;
    service.join();

    std::istringstream in(log.text());
    std::string l;
    int writerLines = 0;
    int errors = 0;
    while (std::getline(in, l)) {
        l = unstamp(l);
        bool writer = l.size() == 64 && l.starts_with("[T] writer T") &&
                      l.ends_with(" says a fairly long line of text to interleave with");
        bool error = l.size() == 26 && l.starts_with("[T] Error ") && l.substr(13, 11) == "failure in ";
        ASSERT_TRUE(writer || error || l == "[T] -- closed --") << l;
        writerLines += writer;
        errors += error;
    }
    EXPECT_EQ(writerLines, kThreads * (kLines - kLines / 50));
    EXPECT_EQ(errors, kThreads * (kLines / 50));
    EXPECT_EQ(ERR_checkBox(), errors);
}

// The host's thread logs while the engine's thread reads the settings file again (a restart):
// lines land whole, in the file the settings name once they are read (while the defaults stand
// for a moment, lines go to the default file), and no thread reads the settings block while
// another fills it (ThreadSanitizer checks that).
TEST_F(Log, LinesWhileAnotherThreadLoadsTheSettings) {
    qpt::LogCapture log(1);
    SYS_setWorkingDir(qpt::testDir().c_str());
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/qplib.xml",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<uQuill>\n"
                               "  <version>148</version>\n  <debug_level>1</debug_level>\n  <log_file>" +
                                   log.path() + "</log_file>\n</uQuill>\n"));
    std::atomic<bool> done{false};
    std::thread engine([&] {
        for (int i = 0; i < 20; ++i) CFG_loadConfig();
        done = true;
    });
    int lines = 0;
    while (!done || lines < 50) {
        LOG_printInt(0, "host line %d\n", lines++);
        std::this_thread::yield();
    }
    engine.join();
    LOG_printStr(0, "host line %s\n", "after");
    EXPECT_EQ(log.count("host line after\n"), 1u) << "the file the loaded settings name";
    std::istringstream in(log.text());
    for (std::string l; std::getline(in, l);)
        EXPECT_TRUE(l.starts_with("host line ") || l.empty()) << l;
    std::remove((qpt::testDir() + "/qplib.xml").c_str());
}

TEST(LogRedact, SecretsLeaveUrls) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"http://admin:s3cret@plc.local/start.html", "http://admin:***@plc.local/start.html"},
        {"http://user@plc.local/", "http://user@plc.local/"},
        {"https://plc:8443/cgi?user=bob&pwd=abc&x=1", "https://plc:8443/cgi?user=bob&pwd=***&x=1"},
        {"http://h/p?Password=a;PASS=b#frag", "http://h/p?Password=***#frag"},
        {"http://h/p#top?pwd=hidden", "http://h/p#top?pwd=***"},
        {"http://h/p#pwd=x&b=2", "http://h/p#pwd=***&b=2"},
        {"u:p@host/x?passwd=1", "u:***@host/x?passwd=***"},
        {"op:p@ss@plc/x", "op:***@plc/x"},
        {"http://h/passage?passage=ok", "http://h/passage?passage=ok"},
        // Erring on the side of hiding: an empty user, a password holding '/', '#', '?', a blank
        // or a quote, any scheme or none, a scheme-relative or path-like start, VNC addresses.
        {"http://:S3cJ@host:81/Start.html", "http://:***@host:81/Start.html"},
        {"http://adm:S3cL/x@host/Start.html", "http://adm:***@host/Start.html"},
        {"http://adm:S3c#x@host/", "http://adm:***@host/"},
        {"HTTPS://adm:S3c?x@host/", "HTTPS://adm:***@host/"},
        {"http://admin:Zq7 pw@plc/", "http://admin:***@plc/"},
        {"http://admin:Zq7\"pw@plc/", "http://admin:***@plc/"},
        {"http://admin:Zq7\npw@plc/", "http://admin:***@plc/"},
        {"http://adm:S3c://x@host/", "http://adm:***@host/"},
        {"//adm:S3cS@plc/", "//adm:***@plc/"},
        {"schemerel ///adm:S3ce@plc/", "schemerel ///adm:***@plc/"},
        {"/x/http://admin:Zq7pw@plc/", "/x/http://admin:***@plc/"},
        {"http://adm%3AS3c@plc/", "http://***@plc/"},
        {"vnc://adm:S3cS@host:5900/24", "vnc://adm:***@host:5900/24"},
        {"vnc://:S3cR@host/24/S3cP", "vnc://:***@host/24/***"},
        {"Open vnc:panel/8/S3cV", "Open vnc:panel/8/***"},
        {"http://plc2/Start.html?PWD=S3cQ&lang=de", "http://plc2/Start.html?PWD=***&lang=de"},
        {"user=op&password=S3cF", "user=op&password=***"},
        // An '@' of a path or query: no password there to hide.
        {"http://10.0.0.5/Start.html?mail=op@evil.example", "http://10.0.0.5/Start.html?mail=op@evil.example"},
        // A value runs as the engine reads a page password or a login's "password=": to the next
        // '&' or '#', whatever it holds.
        {"http://h/Start.html?pwd=Ab'9xS3c", "http://h/Start.html?pwd=***"},
        {"http://h/S.html?pwd=Ab 9x&lang=de", "http://h/S.html?pwd=***&lang=de"},
        {"http://h/S.html?pwd=\"S3c", "http://h/S.html?pwd=***"},
        {"http://h/S.html?pwd=Ab<S3c>x#top", "http://h/S.html?pwd=***#top"},
        {"http://h/S.html?pwd=Ab\tS3c", "http://h/S.html?pwd=***"},
        {"http://h/S.html?pwd=Ab;x=S3c", "http://h/S.html?pwd=***"},
        {"http://h/awp/S.html?login=adm&password=Ab'S3c", "http://h/awp/S.html?login=adm&password=***"},
        // An '@' behind the host the engine connects to ends no user part.
        {"http://10.0.0.5:8080/Start.html?to=a@b", "http://10.0.0.5:8080/Start.html?to=a@b"},
        {"Connection refused! http://127.0.0.1:1/Start.html?mail=op@example.com",
         "Connection refused! http://127.0.0.1:1/Start.html?mail=op@example.com"},
        {"http://[::1%lo]:81/Start.html?mail=op@example", "http://[::1%lo]:81/Start.html?mail=op@example"},
        {"http://plc:81/visu/@x/S.html", "http://plc:81/visu/@x/S.html"},
        {"http://a;pwd=S3c@plc/", "http://a;pwd=***@plc/"},
        {"Open http://plc/x then op:S3c@host", "Open http://plc/x then op:***@host"},
        // An address behind the text's first runs on from its query as the engine reads it: its
        // host ends no value.
        {"http://h/awp/S.html?log#r://c&password=Ab @d", "http://h/awp/S.html?log#r://c&password=***"},
        {"http://h/awp/S.html?x=r://c&password=Ab @d", "http://h/awp/S.html?x=r://c&password=***"},
        {"http://h/S.html?x\\vnc:plc#pwd=@S3c", "http://h/S.html?x\\vnc:plc#pwd=***"},
    };
    for (const Case &c : cases) {
        char out[128];
        LOG_redactUrl(c.in, out, sizeof out);
        // A text already masked is shown as it is.
        char again[128];
        LOG_redactUrl(out, again, sizeof again);
        EXPECT_STREQ(again, out) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char small[12];
    EXPECT_EQ(LOG_redactUrl("http://a:b@host/", small, sizeof small), 11);
    EXPECT_STREQ(small, "http://a:**");
}

// Every VNC address of a text hides its user part's password, not only the first: behind another
// address, whatever ends a word stands in the password.
TEST(LogRedact, EveryVncAddressOfATextHidesItsPassword) {
    for (const char *before : {"vnc://panel:5900/24 then ", "http://plc/Start.html, ", "Open vnc:10.0.0.1/24 and "}) {
        for (char c : std::string(" ,=;(<['\"")) {
            const std::string text = std::string(before) + "vnc:adm:S3" + c + "CRET@panel";
            char out[160];
            LOG_redactUrl(text.c_str(), out, sizeof out);
            EXPECT_EQ(std::string(out), std::string(before) + "vnc:adm:***@panel") << text;
        }
    }
}

// Every text a line carries passes the redaction, whoever wrote the line; the file is the
// owner's alone.
TEST_F(Log, TextsOfEveryLineAreRedactedAndTheFileIsPrivate) {
    qpt::LogCapture log;
    LOG_printStr(0, "QPL_start() with %s\n", "http://op:hunter2@plc/Start.htm?pwd=abc");
    LOG_printStr(0, "RAM disk: %s\n", "Main.teq?user=a&password=xyz");
    LOG_printStr(0, "page %s\n", "Main.teq#pwd=frag");
    LOG_error(0, "Failed: \"%s\"\n", "ftp://a:b@h/f");
    LOG_printStr(0, "plain %s\n", "@GV.a:1 colour #FF0000, question? yes");
    // An address without a scheme, in a line whose writer did not redact it.
    LOG_printStr(0, "Open %s\n", "op:hunter3@plc/Start.htm");
    LOG_printStr(0, "url=%s\n", "[op:hunter4@[::1]:81/x]");
    const std::string text = log.text();
    for (const char *secret : {"hunter2", "abc", "xyz", "frag", ":b@", "hunter3", "hunter4"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_NE(text.find("http://op:***@plc/Start.htm?pwd=***"), std::string::npos);
    EXPECT_NE(text.find("plain @GV.a:1 colour #FF0000, question? yes"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(log.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A value or a remote screen's password runs to the end of the text that holds it: a line masks
// its argument alone, so what its format says after the address stays, its reason and its line
// end; a line its writer made whole keeps its line end.
TEST_F(Log, WhatFollowsAMaskedAddressStays) {
    qpt::LogCapture log;
    LOG_error(0, "VNC not supported, %s (no session)\n", "vnc://panel/24/Zq7Va");
    LOG_error(0, "Error: Invalid URL or HTML file [%s]\n", "http://h/x?pwd=Ab'Zq7Vb");
    LOG_printStr(0, "Start: http://h/x?pwd=Ab'Zq7Vc\n", nullptr);
    LOG_printStr(0, "next\n", nullptr);
    const std::string text = log.text();
    for (const char *secret : {"Zq7Va", "Zq7Vb", "Zq7Vc"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    for (const char *line : {"VNC not supported, vnc://panel/24/*** (no session)\n",
                             "Error: Invalid URL or HTML file [http://h/x?pwd=***]\n", "Start: http://h/x?pwd=***\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// A line that recurs under one key is let through five times in ten seconds; the first one after
// that says how many were left out. Another key has its own count.
TEST_F(Log, RepeatedLinesAreLimitedPerKey) {
    qpt::LogCapture log(1);
    g_now = 5000;
    int allowed = 0;
    for (int i = 0; i < 1000; i++)
        if (LOG_repeatAllowed("test: flood")) allowed++;
    EXPECT_EQ(allowed, 5);
    EXPECT_EQ(LOG_repeatAllowed("test: other"), 1);
    g_now = 5009;
    EXPECT_EQ(LOG_repeatAllowed("test: flood"), 0);
    g_now = 5010;
    EXPECT_EQ(LOG_repeatAllowed("test: flood"), 1);
    EXPECT_NE(log.text().find("(996 like lines left out: test: flood)\n"), std::string::npos) << log.text();
}
