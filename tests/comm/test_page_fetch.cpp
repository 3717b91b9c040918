// Page and file fetch into the RAM-disk page cache, on both paths ("mfc_http_en" 0: the own
// client, 1: libcurl), against the scripted peer: the retry rules as a table, the cache and the
// export copy, relay slots, and the portal login.
#include "comm/file_cache.h"
#include "comm/http.h"
#include "comm/http_curl.h"
#include "comm/page_fetch.h"
#include "comm/relay.h"
#include "engine/view_addresses.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "http_servers.h"
#include "log_capture.h"
#include "zip_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string ramText(const char *name) {
    const int h = RA_openEx(name, "rb", 1);
    if (h < 0) return "<none>";
    std::string out;
    char buf[512];
    int n;
    while ((n = RA_read(buf, 1, sizeof buf, h)) > 0) out.append(buf, size_t(n));
    RA_close(h);
    return out;
}

// A JSON string of bytes (the peer sends each character as one byte).
std::string jsonBytes(const std::string &bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += char(c);
        } else {
            // An escape is six characters and the terminator, so eight bytes are enough.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        }
    }
    return out + "\"";
}

// Builds one entry of the peer's script: the bytes to send as a single piece, and what becomes of
// the connection afterwards.
std::string reply(const std::string &bytes, const char *then = "keep") {
    return "{\"pieces\": [" + jsonBytes(bytes) + "], \"then\": \"" + then + "\"}";
}

// The length is taken from the body, so it also fits compressed bytes. Extra header lines must
// bring their own line ends, because the blank line that closes the header follows them directly.
std::string ok(const std::string &body, const std::string &extra = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// Each test runs once for each request path; the parameter goes straight into mfc_http_en. The
// settings are global, so SetUp gives them known values and TearDown clears the target, the export
// folder and the login.
class Fetch : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        // Releasing comes before initialising, so that each test starts on a newly set up RAM disk
        // and no page fetched by an earlier test can answer from the cache.
        RA_releaseForTest();
        RA_init();
        HTTP_resetState();
        QP_Settings.mfc_http_en = GetParam();
        QP_Settings.keep_alive = 1;
        QP_Settings.http_version = 1;
        QP_Settings.teq_cache = 1;
        QP_Settings.export_en = 0;
        QP_Settings.soc_rcvtimeo_ms = 2000;
    }
    void TearDown() override {
        HTTP_resetState();
        VM_setTarget("", "");
        RA_releaseForTest();
        QP_Settings.keep_alive = QP_Settings.http_version = 0;
        QP_Settings.export_en = 0;
        QP_Settings.export_path[0] = 0;
        QP_Settings.ovt_user[0] = QP_Settings.ovt_pass[0] = 0;
        QP_Settings.soc_rcvtimeo_ms = 0;
    }
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    void target(const qpt::ScriptedPeer &peer) {
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(VM_setTarget("", peer.host().c_str()), 1);
    }
    bool curl() const { return GetParam() & 1; }
};

// ---- Retry rules -------------------------------------------------------------------------------------

struct RetryCase {
    const char *name;
    std::vector<std::string> replies;
    int ownResult, curlResult; // HTTP_loadFile's result on each path
    int requests;              // requests the peer saw
    // A null pointer marks the redirect row, whose outcome differs by path and which runCases
    // checks separately.
    const char *content;       // the RAM-disk copy afterwards ("<none>": no copy)
    bool waits = false;        // answers with "Retry-After:" (seconds of waiting)
};

std::vector<RetryCase> retryCases() {
    const std::string five03 = "HTTP/1.1 503 Busy\r\nRetry-After: 1\r\nContent-Length: 0\r\n\r\n";
    // Some rows rest on their numbers. A wait of 1 second is taken, one of 10 is not, and the 503
    // is returned at once. RetriesAreBounded expects the first request and three retries; its
    // fifth reply would succeed, so one retry too many would show as a page. ShortBody announces
    // 1000 bytes, sends 600 and closes, and no partial page may stay in the cache. GzipByItsBytes
    // has no encoding header, so the content alone must lead to inflating.
    return {
        {"Plain", {reply(ok("page"))}, 0, 0, 1, "page"},
        {"Gzip", {reply(ok(qpt::gzipOf("inflated page", 6), "Content-Encoding: gzip\r\n"))}, 0, 0, 1, "inflated page"},
        {"GzipByItsBytes", {reply(ok(qpt::gzipOf("magic page", 6)))}, 0, 0, 1, "magic page"},
        {"ShortRetryAfterIsWaited", {reply(five03), reply(ok("late"))}, 0, 0, 2, "late", true},
        {"LongRetryAfterFails",
         {reply("HTTP/1.1 503 Busy\r\nRetry-After: 10\r\nContent-Length: 0\r\n\r\n")}, 503, 503, 1, "<none>", true},
        {"RetriesAreBounded", {reply(five03), reply(five03), reply(five03), reply(five03), reply(ok("never"))}, 503,
         503, 4, "<none>", true},
        {"NotFound", {reply("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!")}, 404, 404, 1, "<none>"},
        {"ShortBody", {reply("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(600, 'x'), "close")}, -5,
         -1, 1, "<none>"},
        // The own client leaves a redirect to the caller; libcurl's rounds follow it.
        {"Redirect",
         {reply("HTTP/1.1 302 Found\r\nLocation: /moved/a.teq\r\nContent-Length: 0\r\n\r\n"), reply(ok("moved"))},
         -302, 0, 0, nullptr},
    };
}

class FetchRetries : public Fetch {
  protected:
    // Runs only the rows whose waits flag equals the argument, so the rows that sit through
    // Retry-After form a test of their own.
    void runCases(bool waits);
};

TEST_P(FetchRetries, Answers) {
    runCases(false);
}
TEST_P(FetchRetries, RetryAfter) {
    runCases(true);
}

void FetchRetries::runCases(bool waits) {
    for (const RetryCase &c : retryCases()) {
        if (c.waits != waits) continue;
        SCOPED_TRACE(c.name);
        std::string script = "[";
        // Joins the replies with commas into one JSON array, which the peer answers from in order.
        for (size_t i = 0; i < c.replies.size(); i++) script += (i ? ", " : "") + c.replies[i];
        qpt::ScriptedPeer peer(script + "]");
        target(peer);
        const int r = HTTP_loadFile(nullptr, nullptr, "pages/a.teq", nullptr, 0);
        EXPECT_EQ(r, curl() ? c.curlResult : c.ownResult);
        if (c.content) {
            EXPECT_EQ(int(peer.requests().size()), c.requests) << peer.log();
            EXPECT_EQ(ramText("pages/a.teq"), c.content);
        } else if (curl()) {
            // Only libcurl follows the redirect. Its second request goes to the new address, but
            // the page is stored under the name first asked for, where the caller will look for
            // it. For the own client the result -302 is the whole check.
            ASSERT_EQ(peer.requests().size(), 2u);
            EXPECT_NE(peer.requests()[1].find("GET /moved/a.teq "), std::string::npos) << peer.log();
            EXPECT_EQ(ramText("pages/a.teq"), "moved");
        }
        // Whatever the outcome, no compressed file may stay beside the page.
        EXPECT_FALSE(RA_exists("pages/a.teq.gz"));
        // All rows fetch the same name with the cache on, so a copy left here would answer the
        // next row without a request.
        RA_delete("pages/a.teq");
        HTTP_resetState();
    }
}

// ---- The page cache and the export copy --------------------------------------------------------------------

TEST_P(Fetch, CacheServesASecondFetchUnlessForcedOrOff) {
    std::string script = "[";
    // Each reply has its own body, v0 to v5, so the cached text tells which request delivered it.
    // Only four are used; the spare ones would serve any fetch that should not have happened.
    for (int i = 0; i < 6; i++) script += std::string(i ? ", " : "") + reply(ok("v" + std::to_string(i)));
    qpt::ScriptedPeer peer(script + "]");
    target(peer);
    qpt::LogCapture log(2);
    ASSERT_EQ(HTTP_loadFile(nullptr, nullptr, "pages/main.teq", nullptr, 0), 0);
    // The same call again must be answered from the RAM disk: the peer still counts one request,
    // and the log names the cached file.
    ASSERT_EQ(HTTP_loadFile(nullptr, nullptr, "pages/main.teq", nullptr, 0), 0);
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_NE(log.text().find(" File in cache: pages/main.teq\n"), std::string::npos);
    EXPECT_EQ(ramText("pages/main.teq"), "v0");

    ASSERT_EQ(HTTP_loadFile(nullptr, nullptr, "pages/main.teq", nullptr, 1), 0); // forced
    EXPECT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(ramText("pages/main.teq"), "v1");
    HTTP_setFetchFresh(1); // a list's content file
    ASSERT_EQ(HTTP_loadFile(nullptr, nullptr, "pages/main.teq", nullptr, 0), 0);
    // The switch stays on until it is cleared. Left on, it would force the next fetch too, and the
    // check of teq_cache would prove nothing.
    HTTP_setFetchFresh(0);
    EXPECT_EQ(peer.requests().size(), 3u);
    QP_Settings.teq_cache = 0;
    ASSERT_EQ(HTTP_loadFile(nullptr, nullptr, "pages/main.teq", nullptr, 0), 0);
    EXPECT_EQ(peer.requests().size(), 4u);
    // The fourth request brought v3, so the copy on the RAM disk was replaced although the cache
    // was off for lookup.
    EXPECT_EQ(ramText("pages/main.teq"), "v3");
}

TEST_P(Fetch, ExportCopyIsFlatAndConfined) {
    qpt::ScriptedPeer peer("[" + reply(ok("exported")) + ", " + reply(ok("root")) + "]");
    target(peer);
    // The parameter is part of the folder's name, so a file exported by one path cannot satisfy
    // the check of the other.
    const std::string folder = qpt::testDir() + "/export" + std::to_string(GetParam()) + "/";
    mkdir(folder.c_str(), 0755);
    QP_Settings.export_en = 1;
    STR_copy(QP_Settings.export_path, folder.c_str(), sizeof QP_Settings.export_path);
    ASSERT_EQ(HTTP_loadFile(nullptr, nullptr, "a/b.teq", nullptr, 0), 0);
    // The slash of the path becomes a dot, so the copy lies directly in the export folder and
    // needs no subfolder.
    EXPECT_EQ(qpt::readFile(folder + "a.b.teq"), "exported");
    ASSERT_EQ(HTTP_loadFile(nullptr, nullptr, "", nullptr, 0), 0);
    // An empty path is the server's root page. It has a name of its own in each place:
    // "@default.htm" on the RAM disk and "@default.html" in the export folder.
    EXPECT_EQ(ramText("@default.htm"), "root");
    EXPECT_EQ(qpt::readFile(folder + "@default.html"), "root");
}

// A local file read while exporting into the folder it lies in is its own copy: it keeps its
// contents (larger than a stdio buffer, which once hid the loss), and one read from elsewhere is
// copied whole.
TEST(FileCache, ALocalFileExportedIntoItsOwnFolderKeepsItsContents) {
    const std::string folder = qpt::testDir() + "/own_export/";
    mkdir(folder.c_str(), 0755);
    std::string text;
    // 2000 numbered lines make 18890 bytes, and each line differs, so a lost or repeated block
    // would show in the comparison.
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(qpt::writeFile(folder + "Big.html", text));
    QP_Settings.export_en = 1;
    STR_copy(QP_Settings.export_path, folder.c_str(), sizeof QP_Settings.export_path);
    // Reads a local file to its end through the LFILE calls. The export copy arises as a side
    // effect of this, so the handle is closed before a test looks at the folder. A failed open
    // gives an empty text, which the comparison then reports.
    auto readWhole = [](const std::string &path) {
        const RES_Handle h = LFILE_open(path.c_str());
        std::string got;
        char piece[512];
        int n;
        while (h >= 0 && (n = LFILE_read(h, piece, sizeof piece)) > 0) got.append(piece, size_t(n));
        if (h >= 0) LFILE_close(h);
        return got;
    };
    EXPECT_EQ(readWhole(folder + "Big.html"), text);
    EXPECT_EQ(qpt::readFile(folder + "Big.html"), text) << "the source is untouched";
    // This source lies beside the export folder, not in it, so here a copy must appear.
    const std::string other = qpt::testDir() + "/own_export_source.html";
    ASSERT_TRUE(qpt::writeFile(other, "short"));
    EXPECT_EQ(readWhole(other), "short");
    EXPECT_EQ(qpt::readFile(folder + "own_export_source.html"), "short") << "copied into the export folder";
    QP_Settings.export_en = 0;
    QP_Settings.export_path[0] = 0;
}

// The derived fixture is a suite of its own, so it has to be instantiated apart from Fetch for its
// tests to run.
INSTANTIATE_TEST_SUITE_P(Paths, FetchRetries, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param ? "Curl" : "OwnClient"; });
INSTANTIATE_TEST_SUITE_P(Paths, Fetch, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param ? "Curl" : "OwnClient"; });

// Cache names of controller paths: flat, without query, never a folder of their own.
TEST(FileCache, NamesAreFlatAndConfined) {
    // 300 characters do not fit the buffer of 260 below; such a name is refused, not shortened,
    // since two long paths could otherwise share one name.
    const std::string tooLong(300, 'n');
    struct {
        const char *path;
        const char *name; // null: refused
    } cases[] = {
        {"a/b.teq", "a.b.teq"},         {"x\\y.csv?lang=de#top", "x.y.csv"}, {"", "@default.html"},
        {"?list", "@default.html"},     {"../../etc/passwd", "......etc.passwd"}, {"..", nullptr},
        {".", nullptr},                 {tooLong.c_str(), nullptr},
    };
    // Slashes and backslashes become dots, and a query or fragment is cut off. For
    // "../../etc/passwd" that leaves six dots and "etc.passwd", a plain file name with no way up.
    // A lone "." or ".." would still name a folder and is refused.
    for (const auto &c : cases) {
        char out[260];
        const int r = CACHE_fileName(out, sizeof out, c.path);
        EXPECT_EQ(r, c.name ? 1 : 0) << c.path;
        if (c.name) {
            EXPECT_STREQ(out, c.name) << c.path;
        }
    }
}

// ---- Relay slots ----------------------------------------------------------------------------------------------

TEST(RelayFiles, NineSlotsThenTheTableIsFull) {
    RA_releaseForTest();
    RA_init();
    RLY_reset();
    qpt::LogCapture log(1);
    std::vector<int> open;
    for (int i = 0; i < 10; i++) {
        const std::string name = "r" + std::to_string(i) + ".txt";
        const int h = RA_open(name.c_str(), "wb");
        ASSERT_GE(h, 0);
        // Seven bytes: a three-byte UTF-8 mark and four letters. The size asked for later must be
        // 7 even though the file is opened as text, so the mark counts.
        RA_write("\xEF\xBB\xBFtext", 1, 7, h);
        RA_close(h);
        // The result is kept unchecked, because the tenth open is meant to fail.
        open.push_back(RLY_FileOpen(("file://" + name).c_str(), "rt"));
    }
    for (int i = 0; i < 9; i++) {
        EXPECT_GT(open[size_t(i)], 0);
        EXPECT_EQ(RLY_fileSize(open[size_t(i)]), 7);
    }
    // Zero means that no slot was free; valid relay handles are positive, unlike those of the RAM
    // disk, where 0 is allowed.
    EXPECT_EQ(open[9], 0);
    EXPECT_NE(log.text().find("getFreeFileHandle() failed due to MAX_FILE_HANDLES reached!"), std::string::npos);
    // Local files stay where they are when closed; the freed slot is handed out again.
    EXPECT_EQ(RLY_FileClose(open[0], 1, 0), 0);
    EXPECT_TRUE(RA_exists("r0.txt"));
    // r9.txt is the file refused above. That it opens now shows that only a slot was lacking.
    EXPECT_GT(RLY_FileOpen("file://r9.txt", "rb"), 0);
    RLY_reset();
    RA_releaseForTest();
}

// ---- Portal login -------------------------------------------------------------------------------------------

TEST(PortalLogin, LogsInAtTheHostOfARemoteAddressWithoutShowingThePassword) {
    // The peer has exactly two answers: the login, which hands out the session cookie, and the
    // home page, which must be asked for with it.
    qpt::ScriptedPeer portal("[" +
                             reply("HTTP/1.1 200 OK\r\nSet-Cookie: JSESSIONID=s3ss10n; Path=/servlet/\r\n"
                                   "Content-Length: 2\r\n\r\nok") +
                             ", " + reply(ok("home")) + "]");
    ASSERT_TRUE(portal.ok());
    HTTP_resetState();
    // The blank, '&' and '=' in the login have to be encoded; sent raw, the password would break
    // up the query.
    STR_copy(QP_Settings.ovt_user, "op erator", sizeof QP_Settings.ovt_user);
    STR_copy(QP_Settings.ovt_pass, "p&ss=w0rd", sizeof QP_Settings.ovt_pass);
    qpt::LogCapture log(3);
    // An address without the remote part is turned down with 0 and must send nothing. The count of
    // two requests below covers this too, since both belong to the second call.
    EXPECT_EQ(RLY_checkRemoteUrl(("http://" + portal.host() + "/local/start.htm").c_str()), 0); // not a portal address
    EXPECT_EQ(RLY_checkRemoteUrl(("http://" + portal.host() + "/remote/42/start.htm").c_str()), 1);
    const auto requests = portal.requests();
    // This has to be an ASSERT, because the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u) << portal.log();
    EXPECT_NE(requests[0].find("GET /servlet/ovtlogin?user=op+erator&password=p%26ss%3dw0rd "), std::string::npos)
        << requests[0];
    EXPECT_NE(requests[1].find("GET /servlet/ovthome "), std::string::npos);
    EXPECT_NE(requests[1].find("JSESSIONID=s3ss10n"), std::string::npos) << "the portal's cookie goes back";
    EXPECT_NE(log.text().find("OVT-Login, http://" + portal.host() + "/servlet/ovtlogin\n"), std::string::npos);
    // "w0rd" is the part of the password that encoding leaves unchanged, so this search would find
    // it in plain and in encoded form.
    EXPECT_EQ(log.text().find("w0rd"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("s3ss10n"), std::string::npos);
    QP_Settings.ovt_user[0] = QP_Settings.ovt_pass[0] = 0;
    HTTP_resetState();
}

} // namespace
