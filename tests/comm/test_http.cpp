// The own HTTP client: response heads, chunked and compressed bodies, connection slots, and
// whole requests against the scripted byte-stream peer.
#include "comm/http.h"
#include "comm/http_curl.h"
#include "comm/sockets.h"

#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "http_servers.h"
#include "log_capture.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A JSON string of bytes (each byte as a \u00XX escape where needed: the peer sends latin-1).
std::string json(const std::string &bytes) {
    std::string out = "\"";
    // The byte has to be unsigned: 0x8b then compares as 139 and prints as the four digits 008b.
    // As a signed char it would print as ffffff8b, which does not fit the 8 bytes of esc.
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\' || c < 32 || c >= 127) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// One scripted answer. The pieces are sent one after the other, delayMs apart, so that a test can
// split a reply at a chosen byte. The word in then says how the peer goes on: keep, close, hang or
// endless. No pieces and "hang" make a server that takes the request and stays silent.
struct Reply {
    std::vector<std::string> pieces;
    const char *then = "keep";
    int delayMs = 0;
};

// Builds the JSON array the peer plays back, one entry per request, going on with the next entry
// even when the client opens a new connection. The word in then is inserted unescaped, so it has
// to stay a plain word.
std::string script(const std::vector<Reply> &replies) {
    std::string s = "[";
    for (size_t i = 0; i < replies.size(); i++) {
        if (i) s += ",";
        s += "{\"pieces\": [";
        for (size_t j = 0; j < replies[i].pieces.size(); j++) s += (j ? "," : "") + json(replies[i].pieces[j]);
        s += std::string("], \"then\": \"") + replies[i].then + "\", \"delay_ms\": " + std::to_string(replies[i].delayMs) + "}";
    }
    return s + "]";
}

// ---- Heads -------------------------------------------------------------------------------------

TEST(HttpHead, KeepAliveAndLength) {
    // HTTP/1.1 keeps the connection unless something speaks against it: Connection: close, max=0,
    // a 400 or an unusable length. HTTP/1.0 keeps it only when Keep-Alive is named. A length of -1
    // means unknown; chunked coding overrides a Content-Length, and 99999999999 does not fit an
    // int. Line ends of a bare LF are accepted.
    const struct {
        const char *head;
        int keepAlive, timeout, length, chunked;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nKeep-Alive: timeout=5, max=100\r\nContent-Length: 3\r\n\r\n", 1, 5, 3, 0},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3\r\n\r\n", 0, 0, 3, 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n", 0, 0, 3, 0},
        {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n\r\n", 1, 0, -1, 0},
        {"HTTP/1.1 200 OK\r\nKeep-Alive: max=0\r\n\r\n", 0, 0, -1, 0},
        {"HTTP/1.1 400 Bad Request\r\n\r\n", 0, 0, -1, 0},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n", 1, 0, -1, 1},
        // Two different lengths: the body's end is unknown and the connection is not kept.
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 0, 0, -1, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", 0, 0, -1, 0},
        {"HTTP/1.1 200 OK\nContent-Length: 2\n\n", 1, 0, 2, 0},
    };
    for (const auto &c : cases) {
        HttpResponseInfo r{};
        HTTP_HeadFacts f{};
        int n = int(std::strlen(c.head));
        EXPECT_EQ(HTTP_parseHead(c.head, n, &r, &f, 1), n) << c.head;
        EXPECT_EQ(f.keepAlive, c.keepAlive) << c.head;
        EXPECT_EQ(f.keepAliveTimeout, c.timeout) << c.head;
        EXPECT_EQ(f.contentLength, c.length) << c.head;
        EXPECT_EQ(f.chunked, c.chunked) << c.head;
    }
    HttpResponseInfo r{};
    HTTP_HeadFacts f{};
    const char *kTimeoutOnly = "HTTP/1.1 200 OK\r\nKeep-Alive: timeout=5\r\n\r\n";
    // The last argument is the keep_alive setting. At 0 it overrules a head that would be kept
    // with 1.
    EXPECT_EQ(HTTP_parseHead(kTimeoutOnly, int(std::strlen(kTimeoutOnly)), &r, &f, 0), int(std::strlen(kTimeoutOnly)));
    EXPECT_EQ(f.keepAlive, 0) << "the keep_alive setting off keeps nothing";
}

TEST(HttpHead, StatusesAndFields) {
    const char *incomplete = "HTTP/1.1 200 OK\r\nContent-Le";
    // The result is the number of bytes the head takes, 0 while more bytes are needed and -1 when
    // the text is no HTTP head. The record and the facts may both be null.
    EXPECT_EQ(HTTP_parseHead(incomplete, int(std::strlen(incomplete)), nullptr, nullptr, 1), 0);
    const char *notFound = "HTTP/1.1 404 Not Found\r\nContent-Le";
    HttpResponseInfo r{};
    EXPECT_EQ(HTTP_parseHead(notFound, int(std::strlen(notFound)), &r, nullptr, 1), int(std::strlen(notFound)))
        << "an error status completes the head at once";
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(HTTP_parseHead("<html>", 6, nullptr, nullptr, 1), -1);

    const char *redirect = "HTTP/1.1 302 Found\r\nLocation: /x/y.htm\r\nServer: plc-web/2\r\n\r\n";
    // Cleared before each head, so that a field left by the one before cannot satisfy a check.
    r = HttpResponseInfo{};
    HTTP_parseHead(redirect, int(std::strlen(redirect)), &r, nullptr, 1);
    EXPECT_STREQ(r.location, "/x/y.htm");
    EXPECT_STREQ(r.server, "plc-web/2");
    // The version is stored as major * 100 + minor: 1.1 gives 101, and HTTP/2 gives 200 further
    // down.
    EXPECT_EQ(r.version, 101);

    const char *busy = "HTTP/1.1 503 Busy\r\nRetry-After: 2\r\n\r\n";
    r = HttpResponseInfo{};
    HTTP_parseHead(busy, int(std::strlen(busy)), &r, nullptr, 1);
    EXPECT_EQ(r.retryAfter, 2);

    const char *page = "HTTP/1.1 200 OK\r\nRefresh: 5; url=next.htm\r\nContent-Encoding: gzip\r\nAccept-Ranges: bytes\r\n\r\n";
    r = HttpResponseInfo{};
    HTTP_parseHead(page, int(std::strlen(page)), &r, nullptr, 1);
    EXPECT_EQ(r.refresh, 5);
    // The target of a Refresh goes into the same field as that of a Location header.
    EXPECT_STREQ(r.location, "next.htm");
    EXPECT_EQ(r.gzip, 1);
    EXPECT_EQ(r.acceptRanges, 'b');

    const char *auth = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"a\"\r\n"
                       "WWW-Authenticate: Digest realm=\"a\", nonce=\"n\"\r\n\r\n";
    r = HttpResponseInfo{};
    HTTP_parseHead(auth, int(std::strlen(auth)), &r, nullptr, 1);
    // The whole header line is kept, field name included and line end dropped. Basic and Digest
    // have a field each, so a server that offers both loses neither.
    EXPECT_STREQ(r.basicChallenge, "WWW-Authenticate: Basic realm=\"a\"");
    EXPECT_STREQ(r.digestChallenge, "WWW-Authenticate: Digest realm=\"a\", nonce=\"n\"");

    // The caller owns the range and the record only points to it. -1 marks a last byte or a total
    // that is not known.
    HttpRange range{0, -1, -1};
    const char *part = "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-99/1234\r\n\r\n";
    r = HttpResponseInfo{};
    r.range = &range;
    HTTP_parseHead(part, int(std::strlen(part)), &r, nullptr, 1);
    EXPECT_EQ(range.last, 99);
    EXPECT_EQ(range.total, 1234);

    HTTP_HeadFacts f{};
    const char *cont = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n";
    // Only the interim head is taken: 21 characters and two line ends make 25 bytes. The real head
    // starts right after them and needs a parse of its own.
    EXPECT_EQ(HTTP_parseHead(cont, int(std::strlen(cont)), &r, &f, 1), 25);
    EXPECT_EQ(f.continueHead, 1);
}

// One status-line reader for the own client, the libcurl path and the agent: numbers that would
// overflow, digits where none may be and short statuses are no status line, never undefined.
TEST(HttpHead, StatusLineRangeChecked) {
    // The minor number may be missing and then counts as 0, the reason may be missing, and more
    // than one blank may precede the status. The status must have exactly three digits, with
    // something after them: "HTTP/1.1 20" and "HTTP/1.1 2000 OK" are both refused.
    const struct {
        const char *line;
        int major, minor, status; // status 0: no status line
    } cases[] = {
        {"HTTP/1.1 200 OK", 1, 1, 200},
        {"HTTP/1.0 404\r\n", 1, 0, 404},
        {"HTTP/2 204", 2, 0, 204},
        {"HTTP/1.1  302 Found", 1, 1, 302},
        {"HTTP/99999999999999999999.1 200 OK", 0, 0, 0},
        {"HTTP/1.99999999999999999999 200 OK", 0, 0, 0},
        {"HTTP/1.1 99999999999999999999 OK", 0, 0, 0},
        {"HTTP/1.1 2000 OK", 0, 0, 0},
        {"HTTP/1.1 20 OK", 0, 0, 0},
        {"HTTP/1.1 -200 OK", 0, 0, 0},
        {"HTTP/1. 200", 0, 0, 0},
        {"HTTP/1.1200", 0, 0, 0},
        {"HTTP/ 200", 0, 0, 0},
        {"HTTP/1.1 20", 0, 0, 0},
    };
    for (const auto &c : cases) {
        int major = -1, minor = -1, status = 0;
        const bool read = HTTP_parseStatusLine(c.line, int(std::strlen(c.line)), &major, &minor, &status) > 0;
        EXPECT_EQ(read, c.status != 0) << c.line;
        if (!read || !c.status) continue;
        EXPECT_EQ(major, c.major) << c.line;
        EXPECT_EQ(minor, c.minor) << c.line;
        EXPECT_EQ(status, c.status) << c.line;
    }
    // The libcurl path's header callback takes the same rule.
    HttpResponseInfo r{};
    int64_t length = 0;
    const char *big = "HTTP/1.99999999999999999999 200 OK\r\n";
    WI_takeHeaderLine(&r, &length, big, int(std::strlen(big)));
    // A refused status line leaves the record as it was, so the cleared status is still 0.
    EXPECT_EQ(r.status, 0);
    const char *two = "HTTP/2 301\r\n";
    WI_takeHeaderLine(&r, &length, two, int(std::strlen(two)));
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.version, 200);

    // A range whose numbers overflow is not taken.
    HttpRange range{0, -1, -1};
    const char *part = "HTTP/1.1 206 Partial\r\nContent-Range: bytes 99999999999999999999-1/5\r\n\r\n";
    r = HttpResponseInfo{};
    r.range = &range;
    HTTP_parseHead(part, int(std::strlen(part)), &r, nullptr, 1);
    EXPECT_EQ(range.last, -1);
    const char *open = "HTTP/1.1 206 Partial\r\nContent-Range: bytes 5-9/*\r\n\r\n";
    // The record still points to range, so this head fills the same one. The asterisk stands for
    // an unknown total and leaves -1.
    HTTP_parseHead(open, int(std::strlen(open)), &r, nullptr, 1);
    EXPECT_EQ(range.first, 5);
    EXPECT_EQ(range.last, 9);
    EXPECT_EQ(range.total, -1);
}

// The libcurl path's header lines: names in any case, blanks before the value, only the fields
// that a status asks for, and never a byte past the line's length.
TEST(HttpHead, CurlHeaderLinesFillTheRecord) {
    const std::string longServer(600, 's');
    // Location counts after a 302 but not a 200, Retry-After after a 503 and WWW-Authenticate
    // after a 401. Names must match whole, so neither Server-Timing nor Serve is Server. Numbers
    // must be digits to the end and within a limit: "3s" and "12a" are dropped, as are a wait of
    // 86401 seconds and a 19-digit length, although int64_t could hold that one. A dropped length
    // stays -1.
    const struct {
        int status;         // of the head the line follows
        std::string line;
        const char *server; // what the record holds afterwards
        const char *location;
        int retryAfter, gzip;
        int64_t length;
        const char *challenge; // digestChallenge
    } cases[] = {
        {200, "Server: plc\r\n", "plc", "", 0, 0, -1, ""},
        {200, "SERVER:\t \tplc 2\r\n", "plc 2", "", 0, 0, -1, ""},
        {200, "Server: plc", "plc", "", 0, 0, -1, ""},
        {200, "Content-Length: 12", "", "", 0, 0, 12, ""},
        {200, "Server-Timing: 5\r\n", "", "", 0, 0, -1, ""},
        {200, "Serve: x\r\n", "", "", 0, 0, -1, ""},
        {200, "Server: " + longServer + "\r\n", "long", "", 0, 0, -1, ""},
        {302, "location: /next\r\n", "", "/next", 0, 0, -1, ""},
        {200, "Location: /next\r\n", "", "", 0, 0, -1, ""},
        {503, "Retry-After: 3\r\n", "", "", 3, 0, -1, ""},
        {503, "Retry-After: 86401\r\n", "", "", 0, 0, -1, ""},
        {503, "Retry-After: 3s\r\n", "", "", 0, 0, -1, ""},
        {200, "Content-Encoding: x-GZIP\r\n", "", "", 0, 1, -1, ""},
        {200, "content-length: 1234\r\n", "", "", 0, 0, 1234, ""},
        {200, "Content-Length: 12a\r\n", "", "", 0, 0, -1, ""},
        {200, "Content-Length: 1234567890123456789\r\n", "", "", 0, 0, -1, ""},
        {200, "Content-Length:\r\n", "", "", 0, 0, -1, ""},
        {401, "WWW-Authenticate: Digest realm=\"r\"\r\n", "", "", 0, 0, -1, "WWW-Authenticate: Digest realm=\"r\""},
        {200, "WWW-Authenticate: Digest realm=\"r\"\r\n", "", "", 0, 0, -1, ""},
        {200, "no colon here\r\n", "", "", 0, 0, -1, ""},
    };
    for (const auto &c : cases) {
        HttpResponseInfo r{};
        int64_t length = -1;
        const std::string status = "HTTP/1.1 " + std::to_string(c.status) + " X\r\n";
        // The status line goes first, as the record's status decides which of the later fields are
        // taken.
        WI_takeHeaderLine(&r, &length, status.c_str(), int(status.size()));
        // The bytes after the line's length belong to the next line: never read as its value.
        const std::string buffer = c.line + "Server: next";
        WI_takeHeaderLine(&r, &length, buffer.c_str(), int(c.line.size()));
        EXPECT_EQ(r.status, c.status) << c.line;
        // "long" is a mark in the table, not an expected text: what remains of the 600 characters
        // depends on the size of the record's field, less one for the terminator.
        if (std::strcmp(c.server, "long") == 0)
            EXPECT_EQ(std::string(r.server), longServer.substr(0, sizeof r.server - 1));
        else
            EXPECT_STREQ(r.server, c.server) << c.line;
        EXPECT_STREQ(r.location, c.location) << c.line;
        EXPECT_EQ(r.retryAfter, c.retryAfter) << c.line;
        EXPECT_EQ(r.gzip, c.gzip) << c.line;
        EXPECT_EQ(length, c.length) << c.line;
        EXPECT_STREQ(r.digestChallenge, c.challenge) << c.line;
    }
}

// ---- Chunked bodies -------------------------------------------------------------------------------

// Decodes a chunked body fed in the given pieces; "ERROR" when the decoder refused it.
std::string decodeInPieces(const std::string &body, const std::vector<size_t> &cuts) {
    // The state outlives the single calls: it carries a half-read size line or chunk over to the
    // next piece.
    HTTP_ChunkState st;
    HTTP_chunkReset(&st);
    std::string out;
    size_t from = 0;
    std::vector<size_t> all = cuts;
    // The end of the body serves as the last cut, so that the rest is fed too. Cuts have to
    // ascend, or to - from would wrap around.
    all.push_back(body.size());
    for (size_t to : all) {
        std::string piece = body.substr(from, to - from);
        // Decodes in place: the payload is moved to the front of the piece and n is its length, so
        // the bytes behind n are leftovers and not body.
        int n = HTTP_chunkDecode(&st, piece.data(), int(piece.size()), nullptr);
        if (st.error) return "ERROR";
        out.append(piece.data(), size_t(n));
        from = to;
    }
    // Phase 4 is reached after the zero chunk and the trailer lines; any other phase means that
    // the body is still open.
    return st.phase == 4 ? out : out + "<unfinished>";
}

TEST(HttpChunked, DecodesAcrossEveryCut) {
    // E is 14: the third chunk holds " in", two line ends and "chunks.", so the decoder must go by
    // the count and not stop at a line end in the data. The chunk extension and the trailer line
    // are skipped.
    const std::string body = "4\r\nWiki\r\n5;ext=1\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nX-Trailer: 1\r\n\r\n";
    const std::string want = "Wikipedia in\r\n\r\nchunks.";
    EXPECT_EQ(decodeInPieces("4\r\nWiki\r\n0\r\n\r\n", {}), "Wiki");
    // Split once at every position and twice at neighbouring ones: size lines split between
    // receives are joined.
    for (size_t i = 1; i < body.size(); i++) {
        EXPECT_EQ(decodeInPieces(body, {i}), want) << "cut at " << i;
        if (i + 1 < body.size()) {
            EXPECT_EQ(decodeInPieces(body, {i, i + 1}), want) << "cuts at " << i;
        }
    }
    EXPECT_EQ(decodeInPieces("zz\r\nab\r\n0\r\n\r\n", {}), "ERROR");
    // Nine digits f make a 36-bit number.
    EXPECT_EQ(decodeInPieces("fffffffff\r\n", {}), "ERROR") << "a size beyond 31 bits";
    EXPECT_EQ(decodeInPieces("4\r\nWikiXX0\r\n\r\n", {}), "ERROR") << "data longer than announced";
    EXPECT_EQ(decodeInPieces("4\r\nWi", {}), "Wi<unfinished>");
}

TEST(HttpInflate, GzipFitsOrIsRefused) {
    std::string text(5000, 'q');
    std::string gz = qpt::gzipOf(text);
    std::vector<char> buf(6000);
    // Input and output share the buffer, so a call destroys the compressed bytes and they are
    // copied in again before each try.
    std::memcpy(buf.data(), gz.data(), gz.size());
    EXPECT_EQ(HTTP_inflate(buf.data(), int(gz.size()), 6000), 5000);
    EXPECT_EQ(std::string(buf.data(), 5000), text);
    std::memcpy(buf.data(), gz.data(), gz.size());
    // The last argument is the room for the output; 4999 is one byte less than the text needs.
    EXPECT_EQ(HTTP_inflate(buf.data(), int(gz.size()), 4999), -1) << "does not fit the buffer";
    std::memcpy(buf.data(), gz.data(), gz.size());
    // The last 8 bytes of a gzip stream are its checksum and length. Without them the packed data
    // is complete but cannot be checked, which must count as a failure too.
    EXPECT_EQ(HTTP_inflate(buf.data(), int(gz.size()) - 8, 6000), -1) << "cut short";
}

// ---- Requests against the scripted peer --------------------------------------------------------------

uint32_t g_now = 1000;
// The tick source is a plain function without a context, so the time is kept in g_now, in
// milliseconds, for a test to set.
uint32_t fakeTick() {
    return g_now;
}

// Sends whole requests through the client to a ScriptedPeer, which replays prepared replies and
// records requests and connections, so a test can see what went over the wire. Kept connections,
// cookies, credentials and settings are process-wide; they are cleared on both sides of a test, or
// one test's session would show up in the next.
class HttpClient : public ::testing::Test {
  protected:
    void SetUp() override {
        HTTP_resetState();
        QP_Settings.keep_alive = 1;
        QP_Settings.http_version = 1;
        QP_Settings.http_user[0] = QP_Settings.http_pass[0] = 0;
        QP_Settings.cookie[0] = 0;
        HTTP_resetCookies();
        HTTP_forgetServerAuth();
    }
    void TearDown() override {
        // Puts the real clock back. The deadline test adds to SYS_tickCount and needs a time that
        // moves.
        SYS_setTickSource(nullptr);
        HTTP_resetState();
        HTTP_setTargetHost("");
        QP_Settings.keep_alive = 0;
        QP_Settings.http_version = 0;
        QP_Settings.http_user[0] = QP_Settings.http_pass[0] = 0;
        HTTP_resetCookies();
        HTTP_forgetServerAuth();
    }
    // Returns the HTTP status or one of the HTTP_ERR_ codes. No reply buffer is given, so the body
    // lies in the client's own storage and is copied out by its length before another request can
    // reuse it.
    int get(const std::string &host, const char *path, std::string *body = nullptr, HttpResponseInfo *record = nullptr) {
        HTTP_Exchange x;
        x.host = host.c_str();
        x.path = path;
        x.record = record;
        int status = HTTP_request(&x);
        if (body) *body = x.bodyOut ? std::string(x.bodyOut, size_t(x.bodyLength)) : "";
        return status;
    }
};

const char *kKeepAlive = "HTTP/1.1 200 OK\r\nKeep-Alive: timeout=5, max=100\r\nContent-Length: 2\r\n\r\nok";

// timeout=5: the kept connection is reused for 4.9 s after it was opened, then a new one is made.
TEST_F(HttpClient, KeepAliveReusedUntilItsTimeout) {
    qpt::ScriptedPeer peer(script({{{kKeepAlive}}, {{kKeepAlive}}, {{kKeepAlive}}}));
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(HTTP_setTargetHost(peer.host().c_str()), 1);
    SYS_setTickSource(fakeTick);
    g_now = 1000;
    EXPECT_EQ(get(peer.host(), "/a"), 200);
    // 4800 ms after opening is inside the 4900 ms, 4950 is not. The age counts from the opening,
    // not from the last use: at "/c" the connection has been idle for only 150 ms.
    g_now = 1000 + 4800;
    EXPECT_EQ(get(peer.host(), "/b"), 200);
    EXPECT_EQ(peer.connections(), 1);
    g_now = 1000 + 4950;
    EXPECT_EQ(get(peer.host(), "/c"), 200);
    EXPECT_EQ(peer.connections(), 2);
    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_NE(reqs[0].find("Connection: keep-alive\r\n"), std::string::npos);
    EXPECT_NE(reqs[0].find("GET /a HTTP/1.1\r\n"), std::string::npos) << reqs[0];
}

TEST_F(HttpClient, ConnectionsThatMayNotBeKept) {
    const char *closing = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok";
    const char *old = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    const char *noLength = "HTTP/1.1 200 OK\r\n\r\nuntil close";
    // Both replies state their length, so only the Connection field or the old version can keep
    // the client from using the connection again.
    for (const char *reply : {closing, old}) {
        qpt::ScriptedPeer peer(script({{{reply}}, {{reply}}}));
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(HTTP_setTargetHost(peer.host().c_str()), 1);
        EXPECT_EQ(get(peer.host(), "/1"), 200);
        EXPECT_EQ(get(peer.host(), "/2"), 200);
        EXPECT_EQ(peer.connections(), 2) << reply;
    }
    // With neither a length nor chunks the body ends when the server closes, so this peer has to
    // close after its reply.
    qpt::ScriptedPeer peer(script({{{noLength}, "close"}}));
    std::string body;
    EXPECT_EQ(get(peer.host(), "/", &body), 200);
    EXPECT_EQ(body, "until close");
}

// Replies arrive in pieces split at awkward places: in the status line, between "100
// Continue" and the real head, in a chunk-size line.
TEST_F(HttpClient, RepliesSplitAtChosenOffsets) {
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n3\r\nxyz\r\n0\r\n\r\n";
    std::vector<Reply> replies;
    replies.push_back({{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes"}});
    replies.push_back({{"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes"}, "keep", 30});
    // The head is 47 bytes long. Cut 5 falls into the status line; 48, 49 and 50 fall after the 1,
    // after the 0 and between CR and LF of the size line "10"; 70 falls after the size 3 of the
    // second chunk. The last cut splits the line end of the closing zero chunk.
    for (size_t cut : {size_t(5), size_t(48), size_t(49), size_t(50), size_t(70), chunked.size() - 3})
        replies.push_back({{chunked.substr(0, cut), chunked.substr(cut)}, "keep", 30});
    qpt::ScriptedPeer peer(script(replies));
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(HTTP_setTargetHost(peer.host().c_str()), 1);
    std::string body;
    EXPECT_EQ(get(peer.host(), "/c1", &body), 200);
    EXPECT_EQ(body, "yes");
    EXPECT_EQ(get(peer.host(), "/c2", &body), 200);
    EXPECT_EQ(body, "yes");
    for (size_t i = 2; i < replies.size(); i++) {
        EXPECT_EQ(get(peer.host(), "/chunked", &body), 200) << i;
        EXPECT_EQ(body, "0123456789abcdefxyz") << i;
    }
    // A byte of one reply left unread would have been taken for the start of the next one on this
    // connection.
    EXPECT_EQ(peer.connections(), 1) << "the chunked replies ended cleanly and the connection stayed";
}

// A body that ends early, and one that never ends, are failures, never success.
TEST_F(HttpClient, ShortAndEndlessBodiesFail) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    qpt::ScriptedPeer shortPeer(script({{{head + std::string(600, 'a')}, "close"}}));
    ASSERT_TRUE(shortPeer.ok());
    qpt::LogCapture log(1);
    EXPECT_EQ(get(shortPeer.host(), "/short"), HTTP_ERR_SHORT);
    EXPECT_NE(log.text().find("Content-Length not reached"), std::string::npos);
    // The chunk announces 0x10 = 16 bytes and the server closes after 3.
    qpt::ScriptedPeer chunkPeer(script({{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"}, "close"}}));
    EXPECT_EQ(get(chunkPeer.host(), "/chunk"), HTTP_ERR_SHORT);

    qpt::ScriptedPeer endless(script({{{"HTTP/1.1 200 OK\r\n\r\n"}, "endless"}}));
    std::vector<char> small(64 * 1024);
    HTTP_Exchange x;
    std::string host = endless.host();
    x.host = host.c_str();
    x.path = "/endless";
    // The caller's buffer bounds the reply. The endless body has no length to check, so it fails
    // once 64 KB are full.
    x.reply = small.data();
    x.replySize = int(small.size());
    EXPECT_EQ(HTTP_request(&x), HTTP_ERR_TOO_LARGE);
    qpt::ScriptedPeer big(script({{{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"}, "hang"}}));
    // The exchange holds only pointers. Assigning to host may move its text, so x.host has to be
    // set again.
    host = big.host();
    x.host = host.c_str();
    // 100000 is more than the 65536 bytes of the buffer, and the peer sends no body at all, so the
    // head alone must bring the answer.
    EXPECT_EQ(HTTP_request(&x), HTTP_ERR_TOO_LARGE) << "refused before reading";
}

// A request that timed out on a kept connection is not sent again on a new one (only a
// connection the server closed is); a thread's wait deadline cuts every wait of a request short,
// however long the socket time-outs are.
TEST_F(HttpClient, ATimedOutRequestIsNotSentAgain) {
    struct Case {
        const char *label;
        const char *firstThen; // after the first reply
        Reply second;
        int receiveMs;
        int deadlineMs; // 0 none
        int status;     // of the second request
        int connections;
    } cases[] = {
        {"the server closed the kept connection", "close", {{kKeepAlive}}, 1000, 0, 200, 2},
        {"the server holds its answer", "keep", {{}, "hang"}, 1000, 0, HTTP_ERR_READ, 1},
        {"a deadline shorter than the time-out", "keep", {{}, "hang"}, 30000, 800, HTTP_ERR_READ, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Drops the connection kept by the row before, so that each row counts its own.
        HTTP_resetState();
        qpt::ScriptedPeer peer(script({{{kKeepAlive}, c.firstThen}, c.second}));
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(HTTP_setTargetHost(peer.host().c_str()), 1);
        SOC_setThreadTimeouts(0, c.receiveMs, 0);
        EXPECT_EQ(get(peer.host(), "/a"), 200);
        // Gives the close of the first row time to arrive, so that the second request meets a
        // connection already closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto t0 = std::chrono::steady_clock::now();
        // The deadline is a point in tick time, not a duration.
        if (c.deadlineMs) SOCK_setWaitDeadline(SYS_tickCount() + uint32_t(c.deadlineMs));
        EXPECT_EQ(get(peer.host(), "/b"), c.status);
        // The deadline and the time-outs below stay with the thread, so both are cleared, or the
        // next row would run under them.
        SOCK_setWaitDeadline(0);
        SOC_setThreadTimeouts(0, 0, 0);
        if (c.deadlineMs) {
            // Five seconds lie well above the deadline of 800 ms and well below the time-out of 30
            // s, so a slow machine passes and an ignored deadline does not.
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        }
        // Two requests in each row: in the first the repeat on the new connection is the only copy
        // of "/b" the peer saw, in the others nothing was repeated.
        EXPECT_EQ(peer.requests().size(), 2u) << peer.log();
        EXPECT_EQ(peer.connections(), c.connections) << peer.log();
    }
}

// A gzip reply is decoded where it arrives; the request offers only what the client decodes.
TEST_F(HttpClient, GzipReplyIsDecoded) {
    std::string text;
    for (int i = 0; i < 300; i++) text += "line " + std::to_string(i) + "\n";
    std::string gz = qpt::gzipOf(text);
    qpt::ScriptedPeer peer(script({{{"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                      std::to_string(gz.size()) + "\r\n\r\n" + gz}}}));
    ASSERT_TRUE(peer.ok());
    std::string body;
    HttpResponseInfo record{};
    EXPECT_EQ(get(peer.host(), "/z", &body, &record), 200);
    EXPECT_EQ(body, text);
    // The record tells how the body was sent, although it is handed out decoded.
    EXPECT_EQ(record.gzip, 1);
    EXPECT_NE(peer.log().find("Accept-Encoding: gzip, deflate\r\n"), std::string::npos);
}

// Credentials and cookies go only to the host they belong to; each request's Host header names
// the host of its own connection.
TEST_F(HttpClient, CredentialsAndCookiesStayWithTheirHost) {
    const char *challenge = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"plc\"\r\nContent-Length: 0\r\n\r\n";
    const char *ok = "HTTP/1.1 200 OK\r\nSet-Cookie: sid=42; Path=/\r\nContent-Length: 2\r\n\r\nok";
    // The first call uses up two replies, the challenge and the answer to the repeat with
    // credentials, so two calls make three requests. The cookie comes with the second reply and
    // can show up in the third request at the earliest.
    qpt::ScriptedPeer first(script({{{challenge}}, {{ok}}, {{ok}}}));
    qpt::ScriptedPeer second(script({{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}}));
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    ASSERT_EQ(HTTP_setTargetHost(first.host().c_str()), 1);
    STR_copy(QP_Settings.http_user, "alice", sizeof QP_Settings.http_user);
    STR_copy(QP_Settings.http_pass, "wonder", sizeof QP_Settings.http_pass);
    EXPECT_EQ(get(first.host(), "/secret"), 200) << "answered once with the stored credentials";
    EXPECT_EQ(get(first.host(), "/again"), 200);
    EXPECT_EQ(get(second.host(), "/elsewhere"), 200);
    auto a = first.requests();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].find("Authorization:"), std::string::npos);
    EXPECT_NE(a[1].find("Authorization: Basic YWxpY2U6d29uZGVy\r\n"), std::string::npos) << a[1];
    EXPECT_NE(a[2].find("Cookie: sid=42\r\n"), std::string::npos) << a[2];
    EXPECT_NE(a[2].find("Host: " + first.host() + "\r\n"), std::string::npos) << a[2];
    auto b = second.requests();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].find("Authorization"), std::string::npos) << second.log();
    EXPECT_EQ(b[0].find("Cookie"), std::string::npos) << b[0];
    EXPECT_NE(b[0].find("Host: " + second.host() + "\r\n"), std::string::npos) << b[0];
}

// Wrong credentials are tried once, not in a loop.
TEST_F(HttpClient, OneCredentialRetryOnly) {
    const char *challenge = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"plc\"\r\nContent-Length: 0\r\n\r\n";
    // Three refusals are ready although two are expected, so a client that went on trying would be
    // seen as a third request.
    qpt::ScriptedPeer peer(script({{{challenge}}, {{challenge}}, {{challenge}}}));
    ASSERT_EQ(HTTP_setTargetHost(peer.host().c_str()), 1);
    STR_copy(QP_Settings.http_user, "alice", sizeof QP_Settings.http_user);
    EXPECT_EQ(get(peer.host(), "/secret"), 401);
    EXPECT_EQ(peer.requests().size(), 2u);
}

// An https:// address never goes out in clear on this client.
TEST_F(HttpClient, HttpsIsRefused) {
    // The one reply is for the http request at the end; the https calls must not use it up.
    qpt::ScriptedPeer peer(script({{{kKeepAlive}}}));
    qpt::LogCapture log(1);
    EXPECT_EQ(nreadData("GET", ("https://" + peer.host() + "/x").c_str()), 0);
    HTTP_Exchange x;
    std::string host = "https://" + peer.host();
    x.host = host.c_str();
    EXPECT_EQ(HTTP_request(&x), HTTP_ERR_HTTPS);
    EXPECT_NE(log.text().find("HTTPS request refused"), std::string::npos);
    EXPECT_EQ(peer.requests().size(), 0u);
    // The same address over http is fetched, without the user information of the URL.
    EXPECT_EQ(nreadData("GET", ("http://user:pw@" + peer.host() + "/x?pwd=1").c_str()), 1);
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].find("pw@"), std::string::npos);
    EXPECT_EQ(log.text().find("pwd=1"), std::string::npos) << "password-like query values stay out of the log";
}

TEST_F(HttpClient, Ipv6PeerAndPost) {
    qpt::ScriptedPeer peer(script({{{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"}}}), true);
    if (!peer.ok()) GTEST_SKIP() << "no IPv6 loopback here";
    HTTP_Exchange x;
    std::string host = peer.host();
    x.host = host.c_str();
    x.method = "POST";
    // Given without a leading slash; the client adds it in the request line.
    x.path = "cgi-bin/writeVal.exe";
    x.body = "a=1";
    x.sendLength = 3;
    x.contentType = "text/plain";
    EXPECT_EQ(HTTP_request(&x), 200);
    // Built from the bare pointer, so this also needs the client to end the body with a NUL.
    EXPECT_EQ(std::string(x.bodyOut), "done");
    auto r = peer.requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].find("POST /cgi-bin/writeVal.exe HTTP/1.1\r\n"), std::string::npos) << r[0];
    EXPECT_NE(r[0].find("Content-Length: 3\r\n"), std::string::npos);
    EXPECT_NE(r[0].find("\r\n\r\na=1"), std::string::npos);
}

// The host thread sets cookies while the engine thread's requests read the jar and use the
// shared buffers: each request sees a whole jar (clean under ThreadSanitizer).
TEST_F(HttpClient, HostCookiesWhileRequestsRun) {
    std::vector<Reply> replies(60, Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
    qpt::ScriptedPeer peer(script(replies));
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(HTTP_setTargetHost(peer.host().c_str()), 1);
    std::atomic<bool> done{false};
    std::thread host([&done] {
        // Both cookies get the same number in one call, so a request that read a half-changed jar
        // would carry two different ones.
        for (int i = 0; !done; i++) HTTP_setCookieString(("a=" + std::to_string(i) + "; b=" + std::to_string(i)).c_str());
    });
    int ok = 0;
    for (int i = 0; i < 60; i++) ok += get(peer.host(), "/v") == 200;
    done = true;
    // Nothing between the start of the thread and this join may return early, as the destructor of
    // a thread that was not joined ends the program.
    host.join();
    EXPECT_EQ(ok, 60);
    for (const std::string &r : peer.requests()) {
        size_t a = r.find("Cookie: a="), b = r.find("; b=");
        // Requests sent before the host thread first set the jar carry no cookie.
        if (a == std::string::npos) continue;
        ASSERT_NE(b, std::string::npos) << r;
        // The offsets are the lengths of "Cookie: a=" (10) and "; b=" (4); the second number runs
        // to the end of its line.
        EXPECT_EQ(r.substr(a + 10, b - a - 10), r.substr(b + 4, r.find("\r\n", b) - b - 4)) << "a torn jar: " << r;
    }
}

// A request path that cannot be encoded within the request buffer is refused, not mangled.
TEST_F(HttpClient, OversizedPathIsRefused) {
    char line[64];
    // Each of the 15 blanks becomes three characters, so the path grows from 31 to 61 and the line
    // to 77, too long for 64. Unencoded it would have fitted. A refusal leaves an empty line, not
    // a cut one.
    EXPECT_EQ(SRVR_writeRequestLine(0, line, sizeof line, "GET", "", "a b c d e f g h i j k l m n o p"), 0);
    EXPECT_STREQ(line, "");
    EXPECT_GT(SRVR_writeRequestLine(0, line, sizeof line, "GET", "pre/", "x y"), 0);
    EXPECT_STREQ(line, "GET /pre/x%20y HTTP/1.1\r\n");
    // A path with a leading slash replaces the prefix, and "/abs/.." is folded away before the
    // line is written.
    EXPECT_GT(SRVR_writeRequestLine(0, line, sizeof line, "GET", "pre/", "/abs/../x"), 0);
    EXPECT_STREQ(line, "GET /x HTTP/1.1\r\n");
}

} // namespace
