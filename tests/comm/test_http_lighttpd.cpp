// The own HTTP client against a real web server (lighttpd): keep-alive and the server's close as
// the server logs them, chunked CGI output, gzip, Basic and Digest; curl answers the same Digest
// challenge as an independent client.
#include "comm/http.h"

#include "foundation/settings.h"
#include "foundation/strings.h"
#include "http_servers.h"
#include "test_env.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The server's configuration: access log with the client's port and keep-alive count, CGI by
// /bin/sh, gzip for text, Basic under /secret/ and Digest under /dig/ for alice:wonder.
std::string serverConfig(const std::string &dir, int maxKeepAlive) {
    // Tests read the log by position: the port comes first and the keep-alive count last.
    // Streaming the response lets CGI output leave while the script still runs, instead of being
    // collected first and sent with a known length.
    return "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_cgi\", \"mod_deflate\", \"mod_accesslog\")\n"
           "accesslog.filename = \"" + dir + "/access.log\"\n"
           "accesslog.format = \"%{remote}p %r %s %k\"\n"
           "server.max-keep-alive-requests = " + std::to_string(maxKeepAlive) + "\n"
           "server.stream-response-body = 2\n"
           "cgi.assign = (\".sh\" => \"/bin/sh\")\n"
           "deflate.mimetypes = (\"text/plain\")\n"
           "deflate.allowed-encodings = (\"gzip\")\n"
           "auth.backend = \"plain\"\n"
           "auth.backend.plain.userfile = \"" + dir + "/users\"\n"
           "auth.require = (\"/secret/\" => (\"method\" => \"basic\", \"realm\" => \"plc\", \"require\" => \"valid-user\"),\n"
           "                \"/dig/\" => (\"method\" => \"digest\", \"realm\" => \"plc\", \"require\" => \"valid-user\"))\n";
}

// Runs the client against a lighttpd owned by the fixture. Tests call start() themselves instead
// of relying on SetUp, because the keep-alive limit differs between them.
class Lighttpd : public ::testing::Test {
  protected:
    // FAIL, GTEST_SKIP and ASSERT return from this function only, not from the test that called
    // it. Every caller must therefore check HasFatalFailure() and IsSkipped() before going on.
    void start(int maxKeepAlive = 100) {
        if (!qpt::haveTool("lighttpd")) {
            if (std::getenv("CI")) FAIL() << "lighttpd is installed by scripts/setup";
            GTEST_SKIP() << "lighttpd missing";
        }
        std::string dir = qpt::testDir() + "/ltconf" + std::to_string(++count_);
        mkdir(dir.c_str(), 0755);
        qpt::writeFile(dir + "/users", "alice:wonder\n");
        server_ = std::make_unique<qpt::Lighttpd>(serverConfig(dir, maxKeepAlive));
        ASSERT_TRUE(server_->ok()) << server_->errorLog();
        accessLog_ = dir + "/access.log";
        const std::string www = server_->docRoot();
        mkdir((www + "/cgi-bin").c_str(), 0755);
        mkdir((www + "/secret").c_str(), 0755);
        mkdir((www + "/dig").c_str(), 0755);
        // Answers with the client's port as the server sees it, so two equal replies mean that
        // both requests came over the same connection.
        qpt::writeFile(www + "/cgi-bin/port.sh", "printf 'Content-Type: text/plain\\r\\n\\r\\nport=%s' \"$REMOTE_PORT\"\n");
        // Sends no Content-Length and pauses between the parts, so the server cannot know the
        // length when it starts to reply.
        qpt::writeFile(www + "/cgi-bin/parts.sh",
                       "printf 'Content-Type: text/plain\\r\\n\\r\\n'\n"
                       "for i in 1 2 3 4 5; do printf 'part %s\\n' $i; sleep 0.05; done\n");
        // Repetitive text compresses well. It is kept in text_ so that the unpacked reply can be
        // compared with it.
        for (int i = 0; i < 400; i++) text_ += "line " + std::to_string(i) + " of the controller's text\n";
        qpt::writeFile(www + "/big.txt", text_);
        qpt::writeFile(www + "/secret/a.txt", "basic ok");
        qpt::writeFile(www + "/dig/a.txt", "digest ok");
        // Old connections and state go first, then the settings, then the new server as target, so
        // the first request of a test starts fresh.
        HTTP_resetState();
        QP_Settings.keep_alive = 1;
        QP_Settings.http_version = 1;
        ASSERT_EQ(HTTP_setTargetHost(server_->host().c_str()), 1);
    }
    // Runs before the fixture's members are destroyed, so the client is reset while the server
    // usually still exists. It also runs after a skipped or failed test.
    void TearDown() override {
        HTTP_resetState();
        HTTP_setTargetHost("");
        HTTP_forgetServerAuth();
        QP_Settings.keep_alive = QP_Settings.http_version = 0;
        QP_Settings.http_user[0] = QP_Settings.http_pass[0] = 0;
    }
    int get(const char *path, std::string *body = nullptr, HTTP_Exchange *out = nullptr, HttpResponseInfo *record = nullptr) {
        HTTP_Exchange x;
        x.path = path;
        x.record = record;
        int status = HTTP_request(&x);
        // The body is copied by its length, not up to a zero byte. Without a body the string is
        // emptied, so a result from an earlier call cannot remain in it.
        if (body) *body = x.bodyOut ? std::string(x.bodyOut, size_t(x.bodyLength)) : "";
        // Copies the members as they are. ChunkedCgiOutput reads head through this copy after x is
        // gone, so the text behind that pointer must outlive x.
        if (out) *out = x;
        return status;
    }
    // The access log's lines: remote port, request, status, keep-alive count.
    std::vector<std::string> accessLines() {
        // Waits up to 100 times 10 ms, about 1 s, until the log ends in a newline, since a file
        // ending in mid-line is still being written. It does not count lines, so a test that needs
        // all of them must end the server first.
        for (int i = 0; i < 100; i++) {
            std::string t = qpt::readFile(accessLog_);
            if (!t.empty() && t.back() == '\n') break;
            usleep(10000);
        }
        std::vector<std::string> lines;
        std::istringstream in(qpt::readFile(accessLog_));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Held by pointer so that a test can end the server early and have its log completed.
    std::unique_ptr<qpt::Lighttpd> server_;
    std::string accessLog_, text_;
    int count_ = 0;
};

// A line such as "51234 GET /x 200 0" gives "51234". A line without a space comes back whole.
std::string portOf(const std::string &line) {
    return line.substr(0, line.find(' '));
}

// Requests share one connection while the server keeps it; when the server ends it (its
// keep-alive limit), the next request opens a new one.
TEST_F(Lighttpd, KeepAliveAndServerCloseSeenFromTheServer) {
    // A limit of 1 allows one reuse: the first two requests share a connection and the third needs
    // another.
    start(1);
    if (HasFatalFailure() || IsSkipped()) return;
    std::string a, b, c;
    EXPECT_EQ(get("/cgi-bin/port.sh", &a), 200);
    EXPECT_EQ(get("/cgi-bin/port.sh", &b), 200);
    EXPECT_EQ(get("/cgi-bin/port.sh", &c), 200);
    EXPECT_EQ(a, b) << "the second request came on the same connection";
    EXPECT_NE(b, c) << "the server closed after its limit: a new connection";
    server_.reset(); // flushes the access log
    auto lines = accessLines();
    // The port comparisons below index three lines, so a different count has to stop the test
    // here.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(portOf(lines[0]), portOf(lines[1]));
    EXPECT_NE(portOf(lines[1]), portOf(lines[2]));
    // The count is the text after the last space. It is 0 for the first request on a connection,
    // so the second shows 1.
    EXPECT_EQ(lines[1].substr(lines[1].rfind(' ') + 1), "1") << "the server counts the reuse: " << lines[1];
}

// The body must come back without the chunk sizes between its parts. The second request then shows
// that nothing of the first reply was left unread on the connection.
TEST_F(Lighttpd, ChunkedCgiOutput) {
    start();
    if (HasFatalFailure() || IsSkipped()) return;
    std::string body;
    HTTP_Exchange x;
    EXPECT_EQ(get("/cgi-bin/parts.sh", &body, &x), 200);
    EXPECT_EQ(body, "part 1\npart 2\npart 3\npart 4\npart 5\n");
    // An ASSERT, because the search and the failure message below both read through this pointer.
    ASSERT_NE(x.head, nullptr);
    EXPECT_NE(STR_findNoCase(x.head, "transfer-encoding: chunked"), nullptr) << x.head;
    EXPECT_EQ(get("/cgi-bin/parts.sh", &body), 200) << "the connection stays usable after the last chunk";
    EXPECT_EQ(body, "part 1\npart 2\npart 3\npart 4\npart 5\n");
}

// Both checks are needed: the flag shows that the reply was compressed, the comparison that it was
// unpacked. A plain reply would pass the second alone.
TEST_F(Lighttpd, GzipFromTheServer) {
    start();
    if (HasFatalFailure() || IsSkipped()) return;
    std::string body;
    HttpResponseInfo record{};
    EXPECT_EQ(get("/big.txt", &body, nullptr, &record), 200);
    EXPECT_EQ(record.gzip, 1) << "the server compressed it";
    EXPECT_EQ(body, text_);
}

TEST_F(Lighttpd, BasicAndDigestWithStoredCredentials) {
    start();
    if (HasFatalFailure() || IsSkipped()) return;
    STR_copy(QP_Settings.http_user, "alice", sizeof QP_Settings.http_user);
    STR_copy(QP_Settings.http_pass, "wonder", sizeof QP_Settings.http_pass);
    std::string body;
    EXPECT_EQ(get("/secret/a.txt", &body), 200);
    EXPECT_EQ(body, "basic ok");
    EXPECT_EQ(get("/dig/a.txt", &body), 200);
    EXPECT_EQ(body, "digest ok");
    EXPECT_EQ(get("/dig/a.txt", &body), 200) << "the next request answers the same nonce with nc 2";
    // The right password has just been accepted, so what the client remembers from it must go
    // before the wrong one can be tested.
    HTTP_forgetServerAuth();
    STR_copy(QP_Settings.http_pass, "wrong", sizeof QP_Settings.http_pass);
    // The refusal reaches the caller as a plain 401, so a rejected answer does not lead to endless
    // retries.
    EXPECT_EQ(get("/dig/a.txt"), 401);
    EXPECT_EQ(get("/secret/a.txt"), 401);
}

// curl answers the server's Digest challenge; for the same nonce, cnonce and count our value
// is the same as curl's, and the server accepted curl's.
TEST_F(Lighttpd, DigestMatchesCurl) {
    start();
    if (HasFatalFailure() || IsSkipped()) return;
    if (!qpt::haveTool("curl")) GTEST_SKIP() << "curl missing";
    std::string url = "http://" + server_->host() + "/dig/a.txt";
    std::string trace = qpt::testDir() + "/curl.trace";
    // The body is thrown away and the status code alone goes to standard output, while the verbose
    // trace with the sent headers goes to the file.
    std::string cmd = "curl -s -v --digest -u alice:wonder -o /dev/null -w '%{http_code}' '" + url + "' 2>" + trace;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char code[8] = "";
    ASSERT_NE(std::fgets(code, sizeof code, p), nullptr);
    // pclose waits for curl to end, so the trace is complete before it is read.
    pclose(p);
    EXPECT_STREQ(code, "200");
    std::string t = qpt::readFile(trace);
    // curl marks sent headers with "> ". With --digest it first asks without credentials, so the
    // first match is its answer to the challenge.
    const size_t at = t.find("> Authorization: Digest ");
    ASSERT_NE(at, std::string::npos) << t;
    // Skips the header's name but keeps "Digest ", so the first field also has a space before it,
    // as the field lookup requires.
    const size_t from = at + std::strlen("> Authorization: ");
    const std::string header = t.substr(from, t.find_first_of("\r\n", from) - from);
    // The value of one field: quoted up to its quote, else up to the next comma; a name counts
    // only where a field begins ("nc" is not the end of "cnonce").
    auto field = [&](const char *name) {
        const std::string key = std::string(name) + "=";
        for (size_t p = header.find(key); p != std::string::npos; p = header.find(key, p + 1)) {
            // A search for "nonce=" also matches inside "cnonce=". There the character before the
            // match is "c", so the search moves on to the next place.
            if (p > 0 && header[p - 1] != ' ' && header[p - 1] != ',') continue;
            size_t v = p + key.size();
            const bool quoted = v < header.size() && header[v] == '"';
            if (quoted) v++;
            // From nc=00000001, this takes 00000001, and from uri="/dig/a.txt" the path without
            // its quotes. A last field with no comma after it runs to the end of the header.
            const size_t end = header.find_first_of(quoted ? "\"" : ",", v);
            return header.substr(v, end == std::string::npos ? std::string::npos : end - v);
        }
        // A missing field gives an empty string. For nc that makes std::stoul throw, which fails
        // the test.
        return std::string();
    };
    char value[1024];
    // curl picks its own cnonce, so the two answers can match only if its values are fed back in.
    // The count is written in hexadecimal, hence base 16: "00000010" would be 16.
    ASSERT_GT(HTTP_digestValue(value, sizeof value, "GET", field("uri").c_str(), "alice", field("realm").c_str(), "wonder",
                               field("nonce").c_str(), field("qop").c_str(),
                               uint32_t(std::stoul(field("nc"), nullptr, 16)), field("cnonce").c_str(), ""),
              0);
    // Searching with the name and both quotes compares the whole response value. The order and
    // spacing of the other fields may differ from curl's.
    EXPECT_NE(std::string(value).find("response=\"" + field("response") + "\""), std::string::npos)
        << "ours: " << value << "\ncurl: " << header;
}

} // namespace
