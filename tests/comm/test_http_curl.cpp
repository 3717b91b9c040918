// The libcurl path against the scripted peer, lighttpd and tinyproxy: credentials only for their
// own host (redirects included), the platform's proxy with its stored credentials, the host's
// credentials from the first request on, bounded reply buffers, an abort from another thread, and
// streamed downloads read through the stream layer.
#include "comm/http.h"
#include "comm/http_curl.h"
#include "comm/page_fetch.h"
#include "comm/sockets.h"
#include "engine/engine_flags.h"
#include "engine/view_addresses.h"
#include "foundation/platform_time.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "http_servers.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

// Builds one entry of the scripted peer's JSON script: a text to send and what to do afterwards.
// CR, LF and quotes are escaped for JSON, while a backslash or another control character passes
// through unchanged, so the text must hold none. Callers join entries with ", " and add the outer
// brackets themselves.
std::string reply(const std::string &text, const char *then = "keep") {
    std::string escaped;
    for (char c : text) {
        if (c == '\r') escaped += "\\r";
        else if (c == '\n') escaped += "\\n";
        else if (c == '"') escaped += "\\\"";
        else escaped += c;
    }
    return "{\"pieces\": [\"" + escaped + "\"], \"then\": \"" + then + "\"}";
}

// Content-Length comes from the body itself ("fine" gives 4), so the client can find the end of
// the reply on a connection that stays open.
std::string ok(const std::string &body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class CurlPath : public ::testing::Test {
  protected:
    // The 3000 ms receive time-out keeps a broken exchange from holding up the run. The tests with
    // a silent peer raise it themselves.
    void SetUp() override {
        HTTP_resetState();
        QP_Settings.soc_rcvtimeo_ms = 3000;
    }
    // Settings and environment are shared by the whole process, and this also runs after a failed
    // ASSERT. So it undoes what a test may have left half done, such as the changed mfc_http_en of
    // the streaming test or an http_proxy naming a peer that is gone.
    void TearDown() override {
        VM_setTarget("", "");
        HTTP_resetState();
        HTTP_forgetServerAuth();
        QP_Settings.http_user[0] = QP_Settings.http_pass[0] = 0;
        QP_Settings.proxy_user[0] = QP_Settings.proxy_pass[0] = 0;
        QP_Settings.soc_rcvtimeo_ms = 0;
        QP_Settings.mfc_http_en = 3;
        unsetenv("http_proxy");
    }
};

// The target's stored credentials answer its challenge; a redirect to another host gets none, even
// when that host asks.
TEST_F(CurlPath, CredentialsGoOnlyToTheirHost) {
    // This peer has to exist first, because its address goes into the Location header that the
    // target sends.
    qpt::ScriptedPeer other("[" + reply("HTTP/1.1 401 Who\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n") +
                            "]");
    ASSERT_TRUE(other.ok());
    qpt::ScriptedPeer plc("[" + reply("HTTP/1.1 401 Who\r\nWWW-Authenticate: Basic realm=\"plc\"\r\nContent-Length: 0\r\n\r\n") +
                          ", " + reply("HTTP/1.1 302 Moved\r\nLocation: http://" + other.host() +
                                       "/b.htm\r\nContent-Length: 0\r\n\r\n") +
                          "]");
    ASSERT_TRUE(plc.ok());
    // The stored credentials belong to the host set here, which is what separates the two peers in
    // this test.
    ASSERT_EQ(VM_setTarget("", plc.host().c_str()), 1);
    STR_copy(QP_Settings.http_user, "alice", sizeof QP_Settings.http_user);
    STR_copy(QP_Settings.http_pass, "wonder", sizeof QP_Settings.http_pass);
    WI_Request r;
    const std::string url = "http://" + plc.host() + "/a.htm";
    // The request holds a bare pointer into the string, so url must stay alive and unchanged while
    // the request runs.
    r.url = url.c_str();
    // The 401 is the second host's. The target's own 401 was answered and its 302 followed on the
    // way there.
    EXPECT_EQ(WI_perform(&r), 401);
    WI_releaseRequest(&r);
    const auto sent = plc.requests();
    // Two requests: the bare one that drew the challenge, then the repeat with credentials. The
    // expected value is the Base64 form of "alice:wonder".
    ASSERT_EQ(sent.size(), 2u) << plc.log();
    EXPECT_NE(sent[1].find("Authorization: Basic YWxpY2U6d29uZGVy"), std::string::npos) << sent[1];
    // One request shows that the second host's challenge was not answered with a retry.
    ASSERT_EQ(other.requests().size(), 1u) << other.log();
    EXPECT_EQ(other.requests()[0].find("Authorization"), std::string::npos) << other.log();
}

// Credentials the host gives go with the first request: the server's as the target's
// Authorization, the proxy's as the Proxy-Authorization of the proxy the platform names.
TEST_F(CurlPath, HostCredentialsGoWithTheFirstRequest) {
    // The proxy field selects both the environment and the kind of credentials. In the second case
    // notSent begins with a newline because "Authorization" alone would also match inside
    // "Proxy-Authorization".
    struct Case {
        int proxy;
        const char *sent, *notSent;
    } cases[] = {
        {0, "\r\nAuthorization: Basic YWxpY2U6d29uZGVy\r\n", "Proxy-Authorization"},
        {1, "\r\nProxy-Authorization: Basic YWxpY2U6d29uZGVy\r\n", "\nAuthorization"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proxy);
        qpt::ScriptedPeer peer("[" + reply(ok("fine")) + "]");
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(VM_setTarget("", peer.host().c_str()), 1);
        // The peer plays the proxy itself, so its log shows what the client sends to a proxy. Both
        // spellings of no_proxy are removed because an exclusion there could send the request past
        // it.
        if (c.proxy) {
            setenv("http_proxy", ("http://" + peer.host()).c_str(), 1);
            unsetenv("no_proxy");
            unsetenv("NO_PROXY");
        }
        ASSERT_EQ(SYS_makeBasicAuth("alice", "wonder", c.proxy), 1);
        WI_Request r;
        const std::string url = "http://" + peer.host() + "/a.htm";
        r.url = url.c_str();
        EXPECT_EQ(WI_perform(&r), 200);
        WI_releaseRequest(&r);
        const auto sent = peer.requests();
        // The peer never asks for credentials, so a client that waited for a challenge would send
        // this one request without them.
        ASSERT_EQ(sent.size(), 1u) << peer.log();
        EXPECT_NE(sent[0].find(c.sent), std::string::npos) << sent[0];
        EXPECT_EQ(sent[0].find(c.notSent), std::string::npos) << sent[0];
        // TearDown runs only after both passes, so the server credentials of the first must be
        // dropped here, or they could appear in the second as the header it forbids.
        ENG_setFlag(ENG_FLAG_AUTH_SERVER, false);
        HTTP_forgetServerAuth();
        HTTP_forgetProxyAuth();
        QP_Settings.http_user[0] = QP_Settings.proxy_user[0] = 0;
        unsetenv("http_proxy");
    }
}

// The proxy is the one the platform names; its stored credentials go to it.
TEST_F(CurlPath, ProxyFromTheEnvironmentWithBasicCredentials) {
    if (!qpt::haveTool("tinyproxy")) {
        // On CI a missing tool is a failure, so the test cannot drop out unnoticed there.
        // Elsewhere it is skipped.
        if (std::getenv("CI")) FAIL() << "tinyproxy is installed by scripts/setup";
        GTEST_SKIP() << "tinyproxy missing";
    }
    qpt::Lighttpd server("");
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(qpt::writeFile(server.docRoot() + "/via.txt", "through the proxy"));
    const int port = qpt::freePort();
    const std::string dir = qpt::testDir();
    ASSERT_TRUE(qpt::writeFile(dir + "/tinyproxy.conf", "Port " + std::to_string(port) +
                                                            "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                                                            "BasicAuth proxyman s3cret\nLogLevel Info\nLogFile \"" +
                                                            dir + "/tinyproxy.log\"\n"));
    qpt::Child proxy;
    ASSERT_TRUE(proxy.start({"tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"}));
    // Waits up to 300 times 10 ms, about 3 s, for the proxy to log that it listens. Running out of
    // time is not reported here; it would show as a status other than 407 below.
    for (int i = 0; i < 300 && qpt::readFile(dir + "/tinyproxy.log").find("listening") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");

    const std::string url = "http://" + server.host() + "/via.txt";
    int length = 0, result = 0, status = 0;
    char *body = WI_get(url.c_str(), &length, &result, &status);
    EXPECT_EQ(status, 407) << "no credentials: the proxy refuses";
    // The caller frees the body that WI_get returns. A null pointer is fine for free, so this
    // needs no check after a refused request.
    std::free(body);
    STR_copy(QP_Settings.proxy_user, "proxyman", sizeof QP_Settings.proxy_user);
    STR_copy(QP_Settings.proxy_pass, "s3cret", sizeof QP_Settings.proxy_pass);
    body = WI_get(url.c_str(), &length, &result, &status);
    EXPECT_EQ(status, 200) << qpt::readFile(dir + "/tinyproxy.log");
    // Constructing a std::string from a null pointer is undefined, so a missing body becomes an
    // empty string and fails the comparison instead of crashing.
    EXPECT_EQ(std::string(body ? body : ""), "through the proxy");
    std::free(body);
}

// A body of 5000 bytes against a limit of 1024 must end in an error, not in a shortened body
// reported as success. The length left in the request must not exceed the limit either.
TEST_F(CurlPath, ReplyBufferHasItsMaximum) {
    qpt::ScriptedPeer peer("[" + reply(ok(std::string(5000, 'x'))) + "]");
    ASSERT_TRUE(peer.ok());
    WI_Request r;
    const std::string url = "http://" + peer.host() + "/big";
    r.url = url.c_str();
    r.maxBody = 1024;
    EXPECT_EQ(WI_perform(&r), WI_ERR_REFUSED);
    EXPECT_LE(r.dataLength, 1024);
    WI_releaseRequest(&r);
}

// Another thread ends a transfer that waits on a silent server; the owner frees it.
TEST_F(CurlPath, AbortFromAnotherThread) {
    // The header promises 100 bytes but just "ab" arrives, so the client is left waiting for the
    // other 98 when the abort comes.
    qpt::ScriptedPeer peer("[{\"pieces\": [\"HTTP/1.1 200 OK\\r\\nContent-Length: 100\\r\\n\\r\\nab\"], \"then\": \"hang\"}]");
    ASSERT_TRUE(peer.ok());
    // With a time-out of 30 s, an end within the 10 s checked below cannot come from the time-out.
    QP_Settings.soc_rcvtimeo_ms = 30000;
    const auto began = std::chrono::steady_clock::now();
    std::thread aborter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        WI_abort();
    });
    int length = 0, result = 0, status = 0;
    const std::string url = "http://" + peer.host() + "/slow";
    char *body = WI_get(url.c_str(), &length, &result, &status);
    // Joined before the checks, because destroying a std::thread that is still joinable terminates
    // the whole program.
    aborter.join();
    // The two bytes that did arrive are not handed out as a body.
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(status, WI_ERR_READ);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

// A value refresh's deadline ends a transfer that waits on a silent server, however long the
// receive time-out is.
TEST_F(CurlPath, ADeadlineEndsAWaitingTransfer) {
    // With no pieces the peer sends not even a status line, so the wait is for the start of the
    // reply.
    qpt::ScriptedPeer peer("[{\"pieces\": [], \"then\": \"hang\"}]");
    ASSERT_TRUE(peer.ok());
    QP_Settings.soc_rcvtimeo_ms = 30000;
    const auto began = std::chrono::steady_clock::now();
    // The deadline is a point on the SYS_tickCount clock, not a duration, so it has to be set
    // right before the request.
    SOCK_setWaitDeadline(SYS_tickCount() + 800);
    WI_Request r;
    const std::string url = "http://" + peer.host() + "/values";
    r.url = url.c_str();
    EXPECT_EQ(WI_perform(&r), WI_ERR_READ);
    // TearDown does not touch the deadline, so it is put back here. The check above is an EXPECT,
    // so this line is reached even when that check fails.
    SOCK_setWaitDeadline(0);
    WI_releaseRequest(&r);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    // The request did arrive, so the deadline ended the wait for a reply and not an attempt to
    // connect.
    EXPECT_EQ(peer.requests().size(), 1u) << peer.log();
}

// With stored credentials a protected controller refuses the first request only: then Basic goes
// out at once and Digest answers the kept nonce (the request's query in its uri), with MD5 and
// with SHA-256. The server's own log counts the refusals.
TEST_F(CurlPath, AProtectedControllerRefusesOnce) {
    if (!qpt::haveTool("lighttpd")) {
        if (std::getenv("CI")) FAIL() << "lighttpd is installed by scripts/setup";
        GTEST_SKIP() << "lighttpd missing";
    }
    STR_copy(QP_Settings.http_user, "alice", sizeof QP_Settings.http_user);
    STR_copy(QP_Settings.http_pass, "wonder", sizeof QP_Settings.http_pass);
    struct Scheme {
        std::string method, algorithm; // algorithm: lighttpd's option for Digest ("" none)
    };
    // Every scheme gets its own directory and server, for example "protected-digestSHA-256", so
    // the refusals counted below belong to that scheme alone.
    for (const Scheme &scheme : {Scheme{"basic", ""}, Scheme{"digest", ""}, Scheme{"digest", "SHA-256"}}) {
        SCOPED_TRACE(scheme.method + " " + scheme.algorithm);
        const std::string dir = qpt::testDir() + "/protected-" + scheme.method + scheme.algorithm;
        mkdir(dir.c_str(), 0755);
        ASSERT_TRUE(qpt::writeFile(dir + "/users", "alice:wonder\n"));
        // The log format ends each line with the status, which the counting below relies on. The
        // algorithm option is left out entirely when the scheme names none.
        auto server = std::make_unique<qpt::Lighttpd>(
            "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_accesslog\")\n"
            "accesslog.filename = \"" + dir + "/access.log\"\n"
            "accesslog.format = \"%r %s\"\n"
            "auth.backend = \"plain\"\n"
            "auth.backend.plain.userfile = \"" + dir + "/users\"\n"
            "auth.require = (\"/plc/\" => (\"method\" => \"" + scheme.method + "\", \"realm\" => \"plc\", " +
            (scheme.algorithm.empty() ? "" : "\"algorithm\" => \"" + scheme.algorithm + "\", ") +
            "\"require\" => \"valid-user\"))\n");
        ASSERT_TRUE(server->ok()) << server->errorLog();
        mkdir((server->docRoot() + "/plc").c_str(), 0755);
        ASSERT_TRUE(qpt::writeFile(server->docRoot() + "/plc/v.txt", "Level=24"));
        ASSERT_EQ(VM_setTarget("", server->host().c_str()), 1);
        // The query changes with each poll, so a Digest answer has to be computed anew for each
        // uri and cannot be repeated from the previous request.
        for (int i = 0; i < 10; i++) {
            int length = 0, result = 0, status = 0;
            const std::string url = "http://" + server->host() + "/plc/v.txt?poll=" + std::to_string(i);
            char *body = WI_get(url.c_str(), &length, &result, &status);
            EXPECT_EQ(status, 200) << i << server->errorLog();
            EXPECT_EQ(std::string(body ? body : ""), "Level=24");
            std::free(body);
        }
        server.reset(); // the log is complete once the server ended
        const std::string log = qpt::readFile(dir + "/access.log");
        int refused = 0, served = 0;
        // The leading space and the newline tie the match to the status at the end of a line. Ten
        // polls should leave eleven lines: one 401 and ten 200.
        for (size_t at = log.find(" 401\n"); at != std::string::npos; at = log.find(" 401\n", at + 1)) refused++;
        for (size_t at = log.find(" 200\n"); at != std::string::npos; at = log.find(" 200\n", at + 1)) served++;
        EXPECT_EQ(refused, 1) << log;
        EXPECT_EQ(served, 10) << log;
    }
}

// A download opened as a stream reads its whole body on either path.
TEST_F(CurlPath, StreamedDownloadOnBothPaths) {
    std::string body;
    // The alphabet repeats every 26 bytes, which does not divide the 700-byte buffer, so blocks
    // delivered in the wrong order would change the text.
    for (int i = 0; i < 3000; i++) body += char('a' + i % 26);
    for (int mfc : {0, 3}) {
        SCOPED_TRACE(mfc);
        qpt::ScriptedPeer peer("[" + reply(ok(body)) + "]");
        ASSERT_EQ(VM_setTarget("", peer.host().c_str()), 1);
        QP_Settings.mfc_http_en = mfc;
        HttpResponseInfo record{};
        BIS_Request request;
        // The path has no leading slash and is taken relative to the target. The request line
        // checked below shows the slash added.
        request.path = "files/log.csv";
        request.record = &record;
        ASSERT_EQ(BIS_open(&request), 0);
        std::string got;
        char buf[700];
        // 3000 bytes need at least five reads: four of 700 and one of 200. An error also ends the
        // loop, and the comparison with the full body then catches it.
        int n;
        while ((n = RES_read(buf, 1, sizeof buf, request.handle)) > 0) got.append(buf, size_t(n));
        BIS_close(&request);
        EXPECT_EQ(got, body);
        ASSERT_EQ(peer.requests().size(), 1u);
        EXPECT_NE(peer.requests()[0].find("GET /files/log.csv "), std::string::npos) << peer.log();
        // Clears the client's state before the next pass, which has a new peer and the other
        // setting.
        HTTP_resetState();
    }
}

} // namespace
