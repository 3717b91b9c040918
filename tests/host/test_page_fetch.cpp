// Start pages from a controller as a host reaches them through libqplib.so: the start page and
// its TEQ page are fetched from lighttpd over http (through libcurl and through the own client,
// also from an old address that the server redirects to the new one, which the host confirms),
// and over https when the settings name the CA
// that signed the server's certificate; a certificate that nothing vouches for is refused, and
// the failed-load screen and the host's error code say so and name the settings that accept it.
#include "host_harness.h"
#include "http_servers.h"
#include "page_builder.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"
#include "tls_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <unistd.h>
#include <sys/stat.h>
#include <string>

namespace {

// Main.teq: a red 100 x 50 rectangle at (20, 20) on white.
std::string mainPage() {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.interiorColour(255, 0, 0).outlineColour(0, 0, 0);
    qpt::PageBuilder::Painter p;
    p.x = 20, p.y = 20, p.w = 100, p.h = 50;
    p.className = "XRectangleP";
    b.painter(p);
    b.listsHeader(5).count(0).count(0).count(0);
    b.endMarker();
    const auto bytes = b.bytes();
    return std::string(bytes.begin(), bytes.end());
}

const char *kStartPage = "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Road\">"
                         "<param name=\"MainTEQName\" value=\"pages/Main.teq\"><param name=\"Period\" value=\"100\">"
                         "</applet></body></html>";

void serveProject(const qpt::Lighttpd &server) {
    mkdir((server.docRoot() + "/pages").c_str(), 0755);
    ASSERT_TRUE(qpt::writeFile(server.docRoot() + "/Start.html", kStartPage));
    ASSERT_TRUE(qpt::writeFile(server.docRoot() + "/pages/Main.teq", mainPage()));
}

struct Case {
    const char *name;
    bool https;
    const char *trust; // "ca", "pin", "otherPin" (another key's) or "" (nothing vouches for the certificate)
    bool shown;
    const char *path = "3"; // "mfc_http_en": 3 libcurl, 0 the own client
    const char *page = "/Start.html";
};

class StartPageFromController : public ::testing::TestWithParam<Case> {};

TEST_P(StartPageFromController, ShowsItsPageOrTheFailedLoadScreen) {
    const Case c = GetParam();
    qpt::TlsFiles tls;
    if (c.https) {
        tls = qpt::makeTlsFiles(qpt::testDir() + "/tls");
        ASSERT_TRUE(tls.ok()) << "openssl made no certificate";
    }
    // The old address of the start page answers with a redirect to the new one.
    const std::string redirect = "server.modules += (\"mod_redirect\")\nurl.redirect = (\"^/Old.html$\" => \"/Start.html\")\n";
    qpt::Lighttpd server((c.https ? qpt::lighttpdTls(tls) : "") + redirect);
    ASSERT_TRUE(server.ok()) << server.errorLog();
    serveProject(server);

    qpt::HostOptions o;
    o.settings["debug_level"] = "1";
    o.settings["mfc_http_en"] = c.path;
    if (std::string(c.trust) == "ca") o.settings["https_ca_file"] = tls.caFile;
    if (std::string(c.trust) == "pin") o.settings["https_pin"] = tls.pin;
    if (std::string(c.trust) == "otherPin") o.settings["https_pin"] = "sha256//" + std::string(43, 'A') + "=";
    o.url = std::string(c.https ? "https://" : "http://") + server.host() + c.page;
    o.width = 200, o.height = 100;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    if (std::string(c.page) != "/Start.html") {
        // The server's new address is a jump that the host confirms, as qphost does.
        ASSERT_EQ(h.pollForCode(QPL_UPDATE_URL_JUMP), QPL_UPDATE_URL_JUMP) << h.logText();
        const std::string jump = h.status().url ? h.status().url : "";
        EXPECT_EQ(jump, "http://" + server.host() + "/Start.html");
        QPL_confirmUrlJump(jump.c_str());
    }
    if (c.shown) {
        EXPECT_EQ(h.waitForPixel(60, 40, 0xFF0000), 0xFF0000u) << h.logText();
        EXPECT_EQ(h.pixel(150, 40), 0xFFFFFFu);
        EXPECT_EQ(h.logText().find("refused"), std::string::npos) << h.logText();
    } else {
        const std::string refusal = "Certificate of https://" + server.host();
        h.pollUntil([&](int) { return h.status().error != 0 && h.logText().find(refusal) != std::string::npos; });
        EXPECT_EQ(h.status().error, QPL_PAGE_ERROR_CERTIFICATE) << h.logText();
        EXPECT_NE(h.logText().find(refusal), std::string::npos) << h.logText();
        EXPECT_NE(h.logText().find("\"https_ca_file\""), std::string::npos) << h.logText();
        EXPECT_NE(h.logText().find("\"https_pin\""), std::string::npos) << h.logText();
        EXPECT_NE(h.pixel(60, 40), 0xFF0000u);
    }
    if (HasFailure()) h.writePng(std::string("/tmp/start_page_") + c.name + ".png");
    h.shutdown();
}

// The environment names the proxy. libcurl goes through it; the own client uses none, so where
// one is set for the controller it refuses rather than go round it: the start page fails with
// "Proxy not used!", the log says why, and the page is not shown. A host that "no_proxy"
// exempts is reached directly.
class ProxyFromTheEnvironment : public ::testing::TestWithParam<bool> {};

TEST_P(ProxyFromTheEnvironment, TheOwnClientRefusesUnlessExempted) {
    const bool exempted = GetParam();
    qpt::Lighttpd server("");
    ASSERT_TRUE(server.ok()) << server.errorLog();
    serveProject(server);
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("no_proxy", exempted ? "example.invalid, 127.0.0.1" : "example.invalid", 1);
    qpt::HostOptions o;
    o.settings["mfc_http_en"] = "0";
    o.settings["debug_level"] = "1";
    o.url = "http://" + server.host() + "/Start.html";
    o.width = 200, o.height = 100;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    if (exempted) {
        EXPECT_EQ(h.waitForPixel(60, 40, 0xFF0000), 0xFF0000u) << h.logText();
    } else {
        EXPECT_TRUE(h.waitUntil([&] { return h.status().error == QPL_PAGE_ERROR_PROXY; })) << h.logText();
        EXPECT_NE(h.logText().find("a proxy is set (http_proxy)"), std::string::npos) << h.logText();
        EXPECT_NE(h.pixel(60, 40), 0xFF0000u);
    }
    h.shutdown();
    ::unsetenv("http_proxy");
    ::unsetenv("no_proxy");
}

INSTANTIATE_TEST_SUITE_P(NoProxy, ProxyFromTheEnvironment, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "Exempted" : "Named"); });

// A start page that redirects to itself is followed a few times, then fails with the redirect's
// status and a reason in the log, on both request paths.
class SelfRedirect : public ::testing::TestWithParam<const char *> {
  protected:
    // The peer's start page on the request path of the parameter.
    qpt::HostOptions options(const qpt::HostilePeer &peer) const {
        qpt::HostOptions o;
        o.settings["debug_level"] = "1";
        o.settings["mfc_http_en"] = GetParam();
        o.url = "http://" + peer.host() + "/Start.html";
        return o;
    }
    // Each new address is a jump the host confirms, as qphost does; the jumps confirmed (at most 20).
    static int followJumps(qpt::Host &h) {
        int jumps = 0;
        while (jumps < 20) {
            const int code = h.pollUntil([&](int c) { return c == QPL_UPDATE_URL_JUMP || h.status().error >= 1000; });
            if (code != QPL_UPDATE_URL_JUMP) break;
            jumps++;
            QPL_confirmUrlJump(h.status().url ? h.status().url : "");
        }
        return jumps;
    }
};

TEST_P(SelfRedirect, StopsAtASmallBound) {
    qpt::HostilePeer peer("redirect");
    ASSERT_TRUE(peer.ok());
    qpt::Host h(options(peer));
    ASSERT_EQ(h.init(), 1);
    h.start();
    const int jumps = followJumps(h);
    const int requests = peer.requests();
    EXPECT_EQ(h.status().error, 1302) << h.logText();
    EXPECT_NE(h.logText().find("Too many redirects"), std::string::npos) << h.logText();
    EXPECT_EQ(jumps, 5);
    EXPECT_EQ(requests, 6);
    h.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Paths, SelfRedirect, ::testing::Values("3", "0"),
                         [](const auto &info) { return std::string(info.param[0] == '3' ? "Libcurl" : "OwnClient"); });

// A server that sets cookies of new names in every reply does not grow the jar without end: the
// oldest of its cookies are dropped (so the next request no longer carries the first names), and
// the log says so once, on both request paths.
TEST_P(SelfRedirect, CookiesOfNewNamesInEveryReplyAreBounded) {
    qpt::HostilePeer peer("cookies");
    ASSERT_TRUE(peer.ok());
    qpt::Host h(options(peer));
    ASSERT_EQ(h.init(), 1);
    h.start();
    followJumps(h);
    const std::string log = h.logText(), sent = peer.log();
    h.shutdown();
    ASSERT_GE(peer.requests(), 3) << sent;
    // The first request carries no cookie; every later one carries the newest names only.
    size_t second = sent.find("cookie c");
    ASSERT_NE(second, std::string::npos) << sent;
    EXPECT_EQ(sent.find("cookie c0="), std::string::npos) << sent;
    EXPECT_EQ(sent.find("c1="), std::string::npos) << sent;
    size_t first = log.find("Too many cookies from 127.0.0.1");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Too many cookies", first + 1), std::string::npos) << "logged once";
}

// Resident memory of this process in kB.
long residentKb() {
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Framing that a server sends without end (trailer or header lines, a chunk extension, blank
// lines where a chunk size belongs, interim heads) ends the fetch at its bound, with a failed
// load, on both paths, and memory does not grow with it. (libcurl drops a chunk extension as it
// comes: a transfer without body bytes ends at its receive time-out.)
class EndlessFraming : public ::testing::TestWithParam<std::tuple<const char *, const char *>> {};

TEST_P(EndlessFraming, FailsTheFetchWithinItsBound) {
    const auto [mode, path] = GetParam();
    qpt::HostilePeer peer(mode);
    ASSERT_TRUE(peer.ok());
    qpt::HostOptions o;
    o.settings["debug_level"] = "1";
    o.settings["mfc_http_en"] = path;
    o.settings["soc_rcvtimeo_ms"] = "4000";
    o.url = "http://" + peer.host() + "/Start.html";
    const long before = residentKb();
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    EXPECT_TRUE(h.waitUntil([&] { return h.status().error != 0; }, 20000)) << h.logText();
    EXPECT_LT(residentKb() - before, 64 * 1024) << "kB more while the server talked";
    h.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Peers, EndlessFraming,
                         ::testing::Combine(::testing::Values("trailers", "extensions", "blanklines", "continues",
                                                              "headers"),
                                            ::testing::Values("0", "3")),
                         [](const auto &info) {
                             std::string name = std::get<0>(info.param);
                             return name + (std::get<1>(info.param)[0] == '3' ? "_Libcurl" : "_OwnClient");
                         });

INSTANTIATE_TEST_SUITE_P(Trust, StartPageFromController,
                         ::testing::Values(Case{"Http", false, "", true}, Case{"HttpOwnClient", false, "", true, "0"},
                                           Case{"HttpRedirected", false, "", true, "3", "/Old.html"},
                                           Case{"HttpRedirectedOwnClient", false, "", true, "0", "/Old.html"}, Case{"HttpsWithCa", true, "ca", true},
                                           Case{"HttpsWithPin", true, "pin", true},
                                           Case{"HttpsUntrusted", true, "", false},
                                           Case{"HttpsOtherPin", true, "otherPin", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
