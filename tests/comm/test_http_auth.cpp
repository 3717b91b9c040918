// HTTP authentication values, challenges and the cookie jar.
#include "comm/http.h"

#include "engine/engine_flags.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "log_capture.h"
#include "values/containers.h"
#include "values/sysvars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(HttpAuth, Challenges) {
    const struct {
        const char *line;
        int ok;
        const char *scheme;
        int stale;
        const char *qop;
    } cases[] = {
        {"WWW-Authenticate: Basic realm=\"r\"", 1, "Basic", 0, ""},
        {"WWW-Authenticate: Basic", 1, "Basic", 0, ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\", qop=\"auth,auth-int\"", 1, "Digest", 0, "auth"},
        {"WWW-Authenticate: Digest realm=\"r\", qop=\"auth\"", 0, "Digest", 0, "auth"}, // no nonce
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\", stale=TRUE", 1, "Digest", 1, ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\", qop=\"auth-int\"", 0, "Digest", 0, ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\", algorithm=SHA-256", 0, "Digest", 0, ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\", algorithm=MD5", 1, "Digest", 0, ""},
        {"WWW-Authenticate: NTLM", 0, "NTLM", 0, ""},
        {"Proxy-Authenticate: Digest realm=\"a,b\", nonce=\"n\"", 1, "Digest", 0, ""},
    };
    for (const auto &c : cases) {
        HTTP_Challenge ch;
        EXPECT_EQ(HTTP_parseChallenge(&ch, c.line), c.ok) << c.line;
        EXPECT_STREQ(ch.scheme, c.scheme) << c.line;
        if (c.ok) {
            EXPECT_EQ(ch.stale, c.stale) << c.line;
            EXPECT_STREQ(ch.qop, c.qop) << c.line;
        }
    }
    HTTP_Challenge ch;
    HTTP_parseChallenge(&ch, "Proxy-Authenticate: Digest realm=\"a,b\", nonce=\"n\", opaque=\"o\"");
    EXPECT_STREQ(ch.realm, "a,b") << "a quoted value runs to its closing quote";
    EXPECT_STREQ(ch.opaque, "o");
}

// RFC 2617, section 3.5: the worked example, with qop and in the older form a server without qop
// asks for (RFC 2069 / RFC 7616 section 3.4: then neither nc nor cnonce is sent).
TEST(HttpAuth, DigestRfc2617Example) {
    struct Case {
        const char *qop, *response;
        bool hasNc;
    } cases[] = {
        {"auth", "6629fae49393a05397450978507c4ef1", true},
        {"", "670fd8c2df070c60b045671b8b24ff02", false},
        {nullptr, "670fd8c2df070c60b045671b8b24ff02", false},
    };
    char value[1024];
    for (const Case &c : cases) {
        ASSERT_GT(HTTP_digestValue(value, sizeof value, "GET", "/dir/index.html", "Mufasa", "testrealm@host.com",
                                   "Circle Of Life", "dcd98b7102dd2f0e8b11d0f600bfb0c093", c.qop, 1, "0a4f113b",
                                   "5ccc069c403ebaf9f0171e9517f40e41"),
                  0);
        std::string v = value;
        EXPECT_NE(v.find(std::string("response=\"") + c.response + "\""), std::string::npos) << v;
        EXPECT_EQ(v.find("nc=00000001") != std::string::npos, c.hasNc) << v;
        EXPECT_EQ(v.find("cnonce=\"0a4f113b\"") != std::string::npos, c.hasNc) << v;
        EXPECT_EQ(v.find("qop=auth,") != std::string::npos, c.hasNc) << v;
        EXPECT_NE(v.find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos) << v;
    }
    // Missing parts make no value.
    EXPECT_EQ(HTTP_digestValue(value, sizeof value, "GET", "/", "", "r", "p", "n", "auth", 1, "c", ""), 0);
    EXPECT_EQ(HTTP_digestValue(value, sizeof value, "GET", "/", "u", "r", "p", "", "auth", 1, "c", ""), 0);
    EXPECT_EQ(HTTP_digestValue(value, sizeof value, "GET", "/", "u", "r", "p", "n", "auth-int", 1, "c", ""), 0);
}

// The libcurl path keeps a SHA-256 challenge that the own client refuses, and answers it as
// RFC 7616 does (its example, with the algorithm named in the value).
TEST(HttpAuth, Sha256DigestForTheKeptAnswer) {
    const char *line = "WWW-Authenticate: Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
                       "algorithm=SHA-256, nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                       "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    HTTP_Challenge ch;
    EXPECT_EQ(HTTP_parseChallenge(&ch, line), 0) << "not the own client's";
    ASSERT_EQ(HTTP_parseDigestChallenge(&ch, line), 1);
    EXPECT_STREQ(ch.algorithm, "SHA-256");
    EXPECT_EQ(HTTP_parseDigestChallenge(&ch, "WWW-Authenticate: Basic realm=\"r\""), 0) << "Digest only";
    EXPECT_EQ(HTTP_parseDigestChallenge(&ch, "WWW-Authenticate: Digest nonce=\"n\", algorithm=SHA-512-256"), 0);

    char value[1024];
    const char *cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    ASSERT_GT(HTTP_digestValueWith(value, sizeof value, "SHA-256", "GET", "/dir/index.html", "Mufasa",
                                   "http-auth@example.org", "Circle of Life",
                                   "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", "auth", 1, cnonce, ""),
              0);
    std::string v = value;
    EXPECT_NE(v.find("response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\""),
              std::string::npos) << v;
    EXPECT_NE(v.find(", algorithm=SHA-256"), std::string::npos) << v;
    ASSERT_GT(HTTP_digestValueWith(value, sizeof value, "MD5", "GET", "/dir/index.html", "Mufasa",
                                   "http-auth@example.org", "Circle of Life",
                                   "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", "auth", 1, cnonce, ""),
              0);
    v = value;
    EXPECT_NE(v.find("response=\"8ca523f5e9506fed4657c9700eebdbec\""), std::string::npos) << v;
    EXPECT_EQ(v.find("algorithm"), std::string::npos) << v;
    EXPECT_EQ(HTTP_digestValueWith(value, sizeof value, "SHA-512-256", "GET", "/", "u", "r", "p", "n", "auth", 1,
                                   "c", ""),
              0);
}

// The computation and the list reader the web server shares with this client.
TEST(HttpAuth, DigestResponseAndParameterListShared) {
    char out[33];
    HTTP_digestResponse(out, "GET", "/dir/index.html", "Mufasa", "testrealm@host.com", "Circle Of Life",
                        "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth");
    EXPECT_STREQ(out, "6629fae49393a05397450978507c4ef1");
    HTTP_digestResponse(out, "GET", "/dir/index.html", "Mufasa", "testrealm@host.com", "Circle Of Life",
                        "dcd98b7102dd2f0e8b11d0f600bfb0c093", "", nullptr, ""); // no qop: cnonce unread
    EXPECT_STREQ(out, "670fd8c2df070c60b045671b8b24ff02");

    const char *list = "Username=\"a\\\"b\",realm=\"x, y\" ,\tnc=00000001  , lone, qop=auth\r\nnext=1";
    std::string name, value, seen;
    for (const char *p = list; (p = HTTP_nextAuthParam(p, name, value)) != nullptr;) seen += name + "[" + value + "]";
    EXPECT_EQ(seen, "username[a\"b]realm[x, y]nc[00000001]qop[auth]") << "stops at the line end";
    EXPECT_EQ(HTTP_nextAuthParam("", name, value), nullptr);
    EXPECT_EQ(HTTP_nextAuthParam("x=\"open", name, value) != nullptr, true);
    EXPECT_EQ(value, "open") << "an unclosed quote runs to the end";
}

TEST(HttpAuth, BasicValueInTheAskedCharset) {
    char value[1100];
    ASSERT_GT(HTTP_basicValue(value, sizeof value, "Aladdin", "open sesame", ""), 0);
    EXPECT_STREQ(value, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // "ä" is one byte in ISO-8859-1: "u:\xe4" -> dTrk
    ASSERT_GT(HTTP_basicValue(value, sizeof value, "u", "\xc3\xa4", "iso-8859-1"), 0);
    EXPECT_STREQ(value, "Basic dTrk");
    ASSERT_GT(HTTP_basicValue(value, sizeof value, "u", "\xc3\xa4", "utf-8"), 0);
    EXPECT_STREQ(value, "Basic dTrDpA==");
    std::string tooLong(800, 'x');
    EXPECT_EQ(HTTP_basicValue(value, sizeof value, tooLong.c_str(), tooLong.c_str(), ""), 0);
    EXPECT_STREQ(value, "");
}

// The host's credentials: "Basic " and the Base64 text of "user:password" in the ANSI code page
// (Windows-1252), kept for the target host whichever it is; the login marked as tried; user and
// password stored as they came. A login that succeeds keeps them (the authentication page's
// containers hold nothing to keep).
TEST(HttpAuth, HostCredentialsMakeTheBasicValue) {
    const std::string tooLong(770, 'x'); // its Base64 text would need more than 1017 characters
    struct Case {
        const char *user, *password;
        int made;
        const char *value;
    } cases[] = {
        {"", "", 1, "Basic Og=="},
        {"alice", "wonder", 1, "Basic YWxpY2U6d29uZGVy"},
        {"u", "\xc3\xa4", 1, "Basic dTrk"}, // "ä" is one byte
        {"u", tooLong.c_str(), 0, ""},
    };
    ASSERT_EQ(HTTP_setTargetHost("127.0.0.1:8080"), 1);
    char out[1024];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ENG_setFlag(ENG_FLAG_AUTH_SERVER, false);
        ENG_setFlag(ENG_FLAG_AUTH_PROXY, true);
        EXPECT_EQ(SYS_makeBasicAuth(c.user, c.password, 0), c.made);
        EXPECT_EQ(HTTP_authorizationFor(0, "127.0.0.1:8080", out, sizeof out), int(std::strlen(c.value)));
        EXPECT_STREQ(out, c.value);
        EXPECT_EQ(HTTP_hostAuthorization(0), c.made);
        EXPECT_EQ(ENG_hasFlag(ENG_FLAG_AUTH_SERVER), c.made == 1);
        EXPECT_EQ(ENG_hasFlag(ENG_FLAG_AUTH_PROXY), c.made == 0);
        EXPECT_STREQ(QP_Settings.http_user, c.user);
    }
    EXPECT_EQ(SYS_makeBasicAuth("alice", "wonder", 0), 1);
    EXPECT_EQ(HTTP_authorizationFor(0, "127.0.0.1:8081", out, sizeof out), 0) << "only for the target";
    EXPECT_EQ(HTTP_authorizationFor(1, "127.0.0.1:8080", out, sizeof out), 0) << "not a proxy value";
    CO_writeValue("QP_AUTH.user", "");
    HTTP_endLoginForm(1);
    EXPECT_STREQ(QP_Settings.http_user, "alice") << "the host's login succeeded: its credentials stay";
    EXPECT_STREQ(QP_Settings.http_pass, "wonder");
    EXPECT_FALSE(ENG_hasFlag(ENG_FLAG_AUTH_SERVER));
    EXPECT_EQ(HTTP_authorizationFor(0, "127.0.0.1:8080", out, sizeof out), 22) << "and their value";
    // The proxy's value is the libcurl path's: this client sends it nowhere.
    EXPECT_EQ(SYS_makeBasicAuth("proxyman", "s3cret", 1), 1);
    EXPECT_EQ(HTTP_hostAuthorization(1), 1);
    EXPECT_EQ(HTTP_authorizationFor(1, "127.0.0.1:8080", out, sizeof out), 0);
    EXPECT_STREQ(QP_Settings.proxy_user, "proxyman");
    ENG_setFlag(ENG_FLAG_AUTH_SERVER, false);
    HTTP_forgetServerAuth();
    HTTP_forgetProxyAuth();
    QP_Settings.http_user[0] = QP_Settings.http_pass[0] = QP_Settings.proxy_user[0] = QP_Settings.proxy_pass[0] = 0;
    HTTP_setTargetHost("");
}

// The Digest value of each request carries the next nonce count, and goes only to its origin.
TEST(HttpAuth, DigestPerRequestCountsAndStaysWithItsOrigin) {
    ASSERT_EQ(HTTP_onAuthRequired("127.0.0.1:8080",
                                  "WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\", qop=\"auth\"", 0),
              1);
    CO_writeValue("QP_AUTH.user", "u");
    CO_writeValue("QP_AUTH.pass", "p");
    char out[1024];
    std::string first, second;
    ASSERT_EQ(HTTP_digestForRequest("127.0.0.1:8080", "GET", "/a"), 1);
    ASSERT_GT(HTTP_authorizationFor(0, "127.0.0.1:8080", out, sizeof out), 0);
    first = out;
    ASSERT_EQ(HTTP_digestForRequest("127.0.0.1:8080", "GET", "/a"), 1);
    HTTP_authorizationFor(0, "127.0.0.1:8080", out, sizeof out);
    second = out;
    auto nc = [](const std::string &v) {
        size_t p = v.find("nc=");
        return p == std::string::npos ? 0UL : std::stoul(v.substr(p + 3, 8), nullptr, 16);
    };
    EXPECT_EQ(nc(second), nc(first) + 1) << first << "\n" << second;
    // Every request its own client nonce: 16 upper-case hex digits.
    auto cnonce = [](const std::string &v) {
        size_t p = v.find("cnonce=\"");
        return p == std::string::npos ? std::string() : v.substr(p + 8, v.find('"', p + 8) - p - 8);
    };
    EXPECT_EQ(cnonce(first).size(), 16u) << first;
    EXPECT_EQ(cnonce(first).find_first_not_of("0123456789ABCDEF"), std::string::npos) << first;
    EXPECT_NE(cnonce(first), cnonce(second));
    char small[16] = "x";
    EXPECT_EQ(HTTP_makeCnonce(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(HTTP_authorizationFor(0, "127.0.0.1:8081", out, sizeof out), 0) << "another port";
    EXPECT_EQ(HTTP_authorizationFor(0, "other:8080", out, sizeof out), 0) << "another host";
    EXPECT_EQ(HTTP_authorizationFor(1, "127.0.0.1:8080", out, sizeof out), 0) << "not a proxy value";
    HTTP_forgetServerAuth();
    EXPECT_EQ(HTTP_authorizationFor(0, "127.0.0.1:8080", out, sizeof out), 0);
}

TEST(HttpAuth, ChallengeFillsTheAuthenticationContainers) {
    STR_copy(QP_Settings.http_user, "operator", sizeof QP_Settings.http_user);
    EXPECT_EQ(HTTP_onAuthRequired("plc:81", "WWW-Authenticate: Basic realm=\"Line 3\", charset=\"UTF-8\"", 0), 1);
    char v[256];
    CO_readValue("QP_AUTH.user", v);
    EXPECT_STREQ(v, "operator");
    CO_readValue("QP_AUTH.realm", v);
    EXPECT_STREQ(v, "Line 3");
    CO_readValue("QP_AUTH.scheme", v);
    EXPECT_STREQ(v, "Basic");
    CO_readValue("QP_AUTH.isProxy", v);
    EXPECT_STREQ(v, "0");
    CO_readValue("QP_AUTH.hostname", v);
    EXPECT_STREQ(v, "plc");
    EXPECT_EQ(HTTP_onAuthRequired("plc:81", "Proxy-Authenticate: Basic realm=\"p\"", 0), 1);
    CO_readValue("QP_AUTH.isProxy", v);
    EXPECT_STREQ(v, "1") << "a proxy- line is a proxy challenge";
    qpt::LogCapture log(1);
    EXPECT_EQ(HTTP_onAuthRequired("plc", "Server: x", 0), 0);
    EXPECT_EQ(HTTP_onAuthRequired("plc", nullptr, 0), 0);
    EXPECT_EQ(log.count("QP: Invalid HTTP Authenticate field"), 2u);
    QP_Settings.http_user[0] = 0;
}

// A challenge the client cannot answer itself goes to the authentication page; the page's
// answer comes back through "QP_AUTH.action": "1" applies the typed credentials for the origin
// that asked, "9" cancels and forgets the typed password.
TEST(HttpAuth, AuthenticationPageAnswer) {
    ASSERT_EQ(HTTP_setTargetHost("127.0.0.1:8080"), 1);
    HttpResponseInfo *r = HTTP_lastResponse();
    HTTP_clearResponse(r);
    r->status = 401;
    STR_copy(r->basicChallenge, "WWW-Authenticate: Basic realm=\"Line 3\"", sizeof r->basicChallenge);
    // A login page closed unanswered left its one-shot handler: this page's answer is not its.
    static int staleAnswers = 0;
    if (!CO_find("QP_AUTH.action")) CO_add("QP_AUTH.action", "");
    CO_setWriteHook("QP_AUTH.action", [](Container *, const char *) { staleAnswers++; }, nullptr);
    EXPECT_EQ(HTTP_onAuthStatus(401), 1);
    char v[256];
    CO_readValue("QP_AUTH.realm", v);
    EXPECT_STREQ(v, "Line 3");

    CO_writeValue("QP_AUTH.user", "alice");
    CO_writeValue("QP_AUTH.pass", "typed");
    CO_writeValue("QP_AUTH.action", "9");
    CO_readValue("QP_AUTH.pass", v);
    EXPECT_STREQ(v, "") << "a cancel forgets the typed password";
    EXPECT_EQ(staleAnswers, 0) << "the answer went to an old login's handler";
    char out[1024];
    EXPECT_EQ(HTTP_authorizationFor(0, "127.0.0.1:8080", out, sizeof out), 0);

    EXPECT_EQ(HTTP_onAuthStatus(401), 1);
    CO_writeValue("QP_AUTH.user", "alice");
    CO_writeValue("QP_AUTH.pass", "wonder");
    CO_writeValue("QP_AUTH.action", "1");
    ASSERT_GT(HTTP_authorizationFor(0, "127.0.0.1:8080", out, sizeof out), 0);
    EXPECT_STREQ(out, "Basic YWxpY2U6d29uZGVy");
    EXPECT_EQ(HTTP_authorizationFor(0, "127.0.0.1:8081", out, sizeof out), 0) << "only for the origin that asked";
    // The load that follows succeeds: the typed credentials become the stored ones.
    HTTP_endLoginForm(1);
    EXPECT_STREQ(QP_Settings.http_user, "alice");
    EXPECT_STREQ(QP_Settings.http_pass, "wonder");
    QP_Settings.http_user[0] = QP_Settings.http_pass[0] = 0;
    HTTP_forgetServerAuth();
    HTTP_setTargetHost("");
}

class Cookies : public ::testing::Test {
  protected:
    void SetUp() override {
        QP_Settings.cookie[0] = 0;
        HTTP_resetCookies();
        HTTP_setTargetHost("127.0.0.1:8080");
    }
    void TearDown() override {
        QP_Settings.cookie[0] = 0;
        HTTP_resetCookies();
        HTTP_setTargetHost("");
    }
    std::string text(const char *host, const char *path = "/") {
        char out[256];
        HTTP_buildCookieText(out, sizeof out, host, path);
        return out;
    }
    // The session id as a page reads it.
    static std::string sessionId() {
        char out[80] = "?";
        SV_getText("QP_KwkSessionId", out, sizeof out);
        return out;
    }
};

TEST_F(Cookies, SetCookieLines) {
    const struct {
        const char *line;
        const char *want; // cookie text afterwards for 127.0.0.1, path "/"
    } cases[] = {
        {"Set-Cookie: id=7; Path=/", "id=7"},
        {"Set-Cookie: id=7; Secure", ""},
        {"set-cookie: id=7; HttpOnly; secure", ""},
        {"Set-Cookie: note=not-secure-at-all; Path=/", "note=not-secure-at-all"},
        {"Set-Cookie: a=1; b=2; path=/", "a=1; b=2"},
        {"Set-Cookie: a=1; Domain=other.example", ""},
        {"Set-Cookie: a=1; Path=/deep", ""},
        {"Set-Cookie: a=1; Max-Age=99999999999", "a=1"}, // a lifetime beyond int is long, not undefined
        {"Set-Cookie: a=1; Max-Age=-99999999999", ""},
    };
    for (const auto &c : cases) {
        HTTP_resetCookies();
        std::string head = std::string("HTTP/1.1 200 OK\r\n") + c.line + "\r\n\r\n";
        HTTP_parseSetCookie(head.c_str(), "127.0.0.1:8080", "/index.html");
        EXPECT_EQ(text("127.0.0.1:8080"), c.want) << c.line;
    }
}

// A server that sets a new name in every reply: its origin keeps a bounded count and size of
// cookies, the oldest dropped first; configured cookies and other origins' cookies stay; the log
// says so once.
TEST_F(Cookies, EachOriginIsBoundedOldestDropped) {
    qpt::LogCapture log(2);
    HTTP_setCookieString("cfg=1");
    HTTP_parseSetCookie("HTTP/1.1 200 OK\r\nSet-Cookie: other=1\r\n\r\n", "127.0.0.1:9090", "/");
    for (int i = 0; i < 1000; i++) {
        std::string head = "HTTP/1.1 200 OK\r\nSet-Cookie: n" + std::to_string(i) + "=v\r\n\r\n";
        HTTP_parseSetCookie(head.c_str(), "127.0.0.1:8080", "/");
    }
    char v[16];
    EXPECT_EQ(HTTP_findCookie("n0", nullptr, v, sizeof v), 0);
    EXPECT_EQ(HTTP_findCookie("n949", nullptr, v, sizeof v), 0);
    EXPECT_EQ(HTTP_findCookie("n950", nullptr, v, sizeof v), 1);
    EXPECT_EQ(HTTP_findCookie("n999", nullptr, v, sizeof v), 1);
    EXPECT_EQ(HTTP_findCookie("cfg", nullptr, v, sizeof v), 1);
    EXPECT_EQ(HTTP_findCookie("other", nullptr, v, sizeof v), 1);
    const std::string t = log.text();
    const size_t at = t.find("Too many cookies from 127.0.0.1");
    EXPECT_NE(at, std::string::npos) << t;
    EXPECT_EQ(t.find("Too many cookies", at + 1), std::string::npos) << t;

    // By size: large values push the oldest out, and one larger than the whole bound is refused.
    HTTP_resetCookies();
    for (int i = 0; i < 10; i++) {
        std::string head = "HTTP/1.1 200 OK\r\nSet-Cookie: big" + std::to_string(i) + "=" + std::string(1500, 'x') + "\r\n\r\n";
        HTTP_parseSetCookie(head.c_str(), "127.0.0.1:8080", "/");
    }
    EXPECT_EQ(HTTP_findCookie("big4", nullptr, v, sizeof v), 0);
    EXPECT_EQ(HTTP_findCookie("big5", nullptr, v, sizeof v), 1);
    std::string huge = "HTTP/1.1 200 OK\r\nSet-Cookie: huge=" + std::string(9000, 'x') + "\r\n\r\n";
    HTTP_parseSetCookie(huge.c_str(), "127.0.0.1:8080", "/");
    EXPECT_EQ(HTTP_findCookie("huge", nullptr, v, sizeof v), 0);
    EXPECT_EQ(HTTP_findCookie("big9", nullptr, v, sizeof v), 1);

    // The least recently set goes first: a session cookie the controller renews with every reply
    // outlives any number of other names; once it is no longer renewed it is dropped, and the
    // session with it. Each origin's drops are logged once.
    HTTP_resetCookies();
    const size_t logged = log.text().size();
    const auto reply = [](const std::string &cookies, const char *origin) {
        HTTP_parseSetCookie(("HTTP/1.1 200 OK\r\n" + cookies + "\r\n").c_str(), origin, "/");
    };
    for (int i = 0; i < 120; i++)
        reply("Set-Cookie: KwkSessionId=S1\r\nSet-Cookie: k" + std::to_string(i) + "=v\r\n", "127.0.0.1:8080");
    EXPECT_EQ(HTTP_findCookie("KwkSessionId", nullptr, v, sizeof v), 1);
    EXPECT_EQ(sessionId(), "S1");
    for (int i = 0; i < 60; i++) reply("Set-Cookie: m" + std::to_string(i) + "=v\r\n", "127.0.0.1:8080");
    EXPECT_EQ(HTTP_findCookie("KwkSessionId", nullptr, v, sizeof v), 0);
    EXPECT_EQ(sessionId(), "") << "the session outlived its cookie";
    for (int i = 0; i < 60; i++) reply("Set-Cookie: o" + std::to_string(i) + "=v\r\n", "127.0.0.1:9090");
    const std::string t2 = log.text().substr(logged);
    for (const char *origin : {"127.0.0.1:8080", "127.0.0.1:9090"}) {
        const std::string line = std::string("Too many cookies from ") + origin;
        const size_t first = t2.find(line);
        EXPECT_NE(first, std::string::npos) << t2;
        EXPECT_EQ(t2.find(line, first + 1), std::string::npos) << t2;
    }
}

TEST_F(Cookies, SettingIsReadUpToARestWithoutValue) {
    STR_copy(QP_Settings.cookie, "a=1; b", sizeof QP_Settings.cookie);
    HTTP_resetCookies();
    EXPECT_EQ(text("127.0.0.1:8080"), "a=1");
    char v[32];
    EXPECT_EQ(HTTP_findCookie("b", nullptr, v, sizeof v), 0);
}

// Cookies go only to the host they belong to: a server's to its domain and path, the
// configured ones (setting, host) to the current target.
TEST_F(Cookies, SentOnlyToTheirHost) {
    HTTP_setCookieString("cfg=1");
    HTTP_parseSetCookie("HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; Path=/app\r\n\r\n", "127.0.0.1:8080", "/app/x");
    EXPECT_EQ(text("127.0.0.1:8080", "/app/page"), "cfg=1; sid=abc");
    EXPECT_EQ(text("127.0.0.1:8080", "/other"), "cfg=1");
    EXPECT_EQ(text("10.1.1.1", "/app/page"), "") << "another host gets none";
    HTTP_parseSetCookie("HTTP/1.1 200 OK\r\nSet-Cookie: sid=; Max-Age=0; Path=/app\r\n\r\n", "127.0.0.1:8080", "/app/x");
    EXPECT_EQ(text("127.0.0.1:8080", "/app/page"), "cfg=1") << "Max-Age=0 removes it";
}

// An origin is the host in lower case with its port (80 when none is named); brackets keep a
// v6 address's colons out of the port.
TEST_F(Cookies, OriginsMatchByHostCaseAndPort) {
    HTTP_parseSetCookie("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n", "PLC.Example:81", "/");
    EXPECT_EQ(text("plc.example:81"), "a=1");
    EXPECT_EQ(text("plc.example"), "") << "port 80";
    HTTP_parseSetCookie("HTTP/1.1 200 OK\r\nSet-Cookie: b=2\r\n\r\n", "plc.example", "/");
    EXPECT_EQ(text("plc.example:80"), "b=2");
    HTTP_parseSetCookie("HTTP/1.1 200 OK\r\nx: y\nSET-COOKIE: c=3\r\n\r\n", "[FE80::1]:8081", "/");
    EXPECT_EQ(text("[fe80::1]:8081"), "c=3");
    EXPECT_EQ(text("[fe80::1]"), "") << "port 80";
    EXPECT_EQ(text("[fe80::1]:808"), "");
    HTTP_parseSetCookie("HTTP/1.1 200 OK\r\nX-Set-Cookie: d=4\r\n\r\n", "plc.example", "/");
    EXPECT_EQ(text("plc.example"), "b=2") << "only a line of its own sets one";
}

TEST_F(Cookies, ValuesNeverReachTheLog) {
    qpt::LogCapture log(2);
    HTTP_parseSetCookie("HTTP/1.1 200 OK\r\nSet-Cookie: KwkSessionId=s3cr3t\r\n\r\n", "127.0.0.1:8080", "/");
    HTTP_setCookieString("pwd=hunter2");
    EXPECT_EQ(sessionId(), "s3cr3t");
    std::string t = log.text();
    EXPECT_NE(t.find("Set-Cookie: KwkSessionId"), std::string::npos) << t;
    EXPECT_EQ(t.find("s3cr3t"), std::string::npos) << t;
    EXPECT_EQ(t.find("hunter2"), std::string::npos) << t;
}

} // namespace
