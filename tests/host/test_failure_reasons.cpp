// What a host learns of a page that does not load, through libqplib.so: the reason as the error
// code of the status block (an HTTP status, an unknown host, a refused or silent connection, a
// refused VNC port or password), within the socket time-outs, and the failed-load screen as a
// frame it is told to paint before any page was drawn. A press on that screen is taken: the
// engine tries again at once. Nothing reaches standard output unless the host asked for it, and
// neither the reason nor the log names a password of the address, whatever its shape.
#include "demo_host.h"
#include "failed_loads.h"
#include "host_harness.h"
#include "http_servers.h"
#include "netns.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"
#include "tls_files.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The failed-load screen's first line is drawn in dark red (colour value 204) on white.
int redPixels(const qpt::Host &h) {
    int n = 0;
    for (uint32_t p : h.pixels()) {
        const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        n += r > 150 && g < 90 && b < 90;
    }
    return n;
}

qpt::HostOptions options(const std::string &url, const char *path) {
    qpt::HostOptions o;
    o.url = url;
    o.settings["debug_level"] = "1";
    o.settings["mfc_http_en"] = path; // "3" libcurl, "0" the own client
    o.settings["soc_contimeo_ms"] = "1500";
    o.settings["soc_rcvtimeo_ms"] = "1500";
    o.width = 640, o.height = 480;
    return o;
}

// Polls until the error code is want and a frame of the failed-load screen came with code 1 (no
// page was drawn before: nothing else could bring that code). 0 when both came within
// timeoutMs, 1 no error code (or another one), 2 no screen.
int failureSeen(qpt::Host &h, int32_t want, int timeoutMs = 10000) {
    bool coded = false, screen = false;
    h.pollUntil(
        [&](int code) {
            coded = coded || h.status().error == want;
            if (code == QPL_UPDATE_PAINT && h.paint() && redPixels(h) > 30) screen = true;
            return coded && screen;
        },
        timeoutMs);
    return !coded ? 1 : !screen ? 2 : 0;
}

std::string reply(const std::string &head, int times) {
    std::string one = "{\"pieces\": [\"" + head + "\\r\\nContent-Length: 5\\r\\nConnection: close\\r\\n\\r\\nnope.\"], \"then\": \"close\"}";
    std::string all = "[";
    for (int i = 0; i < times; ++i) all += (i ? "," : "") + one;
    return all + "]";
}

class FailureReasons : public ::testing::TestWithParam<const char *> {};

// A server error and a port nobody listens on, on both request paths.
TEST_P(FailureReasons, HttpStatusAndRefusedConnection) {
    {
        qpt::ScriptedPeer plc(reply("HTTP/1.1 500 Internal Server Error", 40));
        ASSERT_TRUE(plc.ok());
        qpt::Host h(options("http://" + plc.host() + "/Start.html", GetParam()));
        ASSERT_EQ(h.init(), 1);
        h.start();
        EXPECT_EQ(failureSeen(h, QPL_PAGE_ERROR_HTTP + 500), 0) << h.status().error << "\n" << h.logText();
        EXPECT_STREQ(QPL_pageErrorText(h.status().error), "HTTP error!");
        h.shutdown();
        EXPECT_NE(h.logText().find("HTTP error 500!"), std::string::npos) << h.logText();
    }
    qpt::Host h(options("http://127.0.0.1:" + std::to_string(qpt::freePort()) + "/Start.html", GetParam()));
    ASSERT_EQ(h.init(), 1);
    h.start();
    EXPECT_EQ(failureSeen(h, QPL_PAGE_ERROR_REFUSED), 0) << h.status().error << "\n" << h.logText();
    EXPECT_STREQ(QPL_pageErrorText(QPL_PAGE_ERROR_REFUSED), "Connection refused!");
    h.shutdown();
}

// An unknown host name and an address that never answers, in a namespace of their own: the name
// server there refuses at once, and 10.9.0.2 stays silent past the connect time-out.
TEST_P(FailureReasons, UnknownHostAndSilentAddress) {
    const std::string path = GetParam();
    const int r = qpt::inNetns(
        [&] {
            int failed = 0;
            {
                qpt::Host h(options("http://plc-nowhere.invalid/Start.html", path.c_str()));
                if (h.init() != 1) return 100;
                h.start();
                failed += failureSeen(h, QPL_PAGE_ERROR_HOST_UNKNOWN);
                h.shutdown();
            }
            qpt::Host h(options("http://10.9.0.2/Start.html", path.c_str()));
            if (h.init() != 1) return 100;
            h.start();
            failed += 10 * failureSeen(h, QPL_PAGE_ERROR_CONNECTION);
            h.shutdown();
            return failed;
        },
        {.nameServer = "127.0.0.1"});
    QPT_SKIP_WITHOUT_NETNS(r);
    EXPECT_EQ(r, 0) << "ones: the unknown host (1 no code, 2 no screen), tens: the silent address";
}

INSTANTIATE_TEST_SUITE_P(Paths, FailureReasons, ::testing::Values("3", "0"),
                         [](const auto &info) { return std::string(info.param[0] == '3' ? "Libcurl" : "OwnClient"); });


// A proxy named in the environment is not used by the own HTTP client, which refuses rather than
// go round it: the host and the screen learn that, and which setting takes the road through it.
TEST(FailureReasonsProxy, TheOwnClientSaysItUsesNoProxy) {
    qpt::ScriptedPeer plc(reply("HTTP/1.1 500 Internal Server Error", 4));
    ASSERT_TRUE(plc.ok());
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    qpt::Host h(options("http://" + plc.host() + "/Start.html", "0"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    EXPECT_EQ(failureSeen(h, QPL_PAGE_ERROR_PROXY), 0) << h.status().error << "\n" << h.logText();
    EXPECT_STREQ(QPL_pageErrorText(QPL_PAGE_ERROR_PROXY), "Proxy not used!");
    h.shutdown();
    unsetenv("http_proxy");
    EXPECT_NE(h.logText().find("Proxy not used!"), std::string::npos) << h.logText();
    EXPECT_NE(h.logText().find("(mfc_http_en 3 sends it through the proxy)"), std::string::npos) << h.logText();
    EXPECT_EQ(plc.connections(), 0) << "nothing went round the proxy";
}
// A VNC port nobody listens on is refused at once (never a silent wait for reconnects), and a
// password the server refuses is said so, on screen and to the host.
TEST(FailureReasonsVnc, RefusedPortAndRefusedPassword) {
    {
        qpt::Host h(options("vnc://127.0.0.1:" + std::to_string(qpt::freePort()) + "/32", "3"));
        ASSERT_EQ(h.init(), 1);
        h.start();
        EXPECT_EQ(failureSeen(h, QPL_PAGE_ERROR_REFUSED, 8000), 0) << h.status().error << "\n" << h.logText();
        h.shutdown();
    }
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    qpt::Child peer;
    ASSERT_TRUE(peer.start({python, qpt::sourceDir() + "/tests/peers/vnc_peer.py", "--security", "2", "--refuse"}));
    const std::string line = peer.readLine(10000);
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    qpt::Host h(options("vnc://127.0.0.1:" + line.substr(5) + "/32/wrong", "3"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    EXPECT_EQ(failureSeen(h, QPL_PAGE_ERROR_VNC_AUTH), 0) << h.status().error << "\n" << h.logText();
    EXPECT_STREQ(QPL_pageErrorText(QPL_PAGE_ERROR_VNC_AUTH), "VNC authentication failed!");
    h.shutdown();
}

// A certificate that is refused says why, after the address, like every other failure names its
// address (its passwords masked, a page password's to the end of the address): on the failed-load
// screen, in the host's reason and in the log.
// The hint to name a CA is given only where the settings name none; a CA file that cannot be read,
// or whose CA did not sign the server's certificate, is said to be so.
class RefusedCertificates : public ::testing::TestWithParam<qpt::RefusedCertificate> {};

TEST_P(RefusedCertificates, TheReasonNamesTheAddressAndWhyItWasRefused) {
    const qpt::RefusedCertificate &c = GetParam();
    const std::string folder = qpt::testDir() + "/tls-" + c.name;
    const qpt::TlsFiles tls = qpt::makeTlsFiles(folder);
    ASSERT_TRUE(tls.ok()) << "openssl made no certificate";
    qpt::Lighttpd server(qpt::lighttpdTls(tls));
    ASSERT_TRUE(server.ok()) << server.errorLog();
    ASSERT_TRUE(qpt::writeFile(server.docRoot() + "/Start.html", "<html></html>"));
    qpt::HostOptions o = options("https://operator:secret@" + server.host() + "/Start.html?pwd=Zq7Ck", "3");
    const std::string caFile = qpt::refusedCertificateCaFile(c, folder);
    if (!caFile.empty()) o.settings["https_ca_file"] = caFile;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    EXPECT_EQ(failureSeen(h, QPL_PAGE_ERROR_CERTIFICATE), 0) << h.status().error << "\n" << h.logText();
    char reason[1200] = "";
    EXPECT_EQ(QPL_read("QP_LOAD_FAILURE", reason, sizeof reason, 99), 1);
    const std::string said = reason, tail = server.host() + "/Start.html?pwd=***: " + c.hint;
    EXPECT_EQ(said.rfind("Certificate refused! https://operator:", 0), 0u) << said;
    EXPECT_TRUE(said.size() > tail.size() && said.compare(said.size() - tail.size(), tail.size(), tail) == 0)
        << said << "\nshould end with: " << tail;
    EXPECT_EQ(said.find("secret"), std::string::npos) << said;
    EXPECT_EQ(said.find("Zq7Ck"), std::string::npos) << said;
    if (!caFile.empty()) {
        EXPECT_EQ(said.find(caFile), std::string::npos) << "names the setting, not the path";
    }
    // The screen's second line holds the address and the hint: wider than either alone.
    int minX = 640, maxX = -1;
    for (int y = 40; y < 65; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint32_t p = h.pixel(x, y);
            if ((p >> 16 & 0xFF) < 80 && (p >> 8 & 0xFF) < 80 && (p & 0xFF) < 80) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    EXPECT_GT(maxX - minX, 420) << "the address and the hint on the screen";
    if (HasFailure()) h.writePng(qpt::testDir() + "/certificate-" + c.name + ".png");
    h.shutdown();
    EXPECT_NE(h.logText().find("Certificate of https://" + server.host() + "/Start.html refused"), std::string::npos)
        << h.logText();
    if (c.caFile[0]) {
        EXPECT_NE(h.logText().find(c.hint), std::string::npos) << h.logText();
    }
    EXPECT_EQ(h.logText().find("secret"), std::string::npos) << h.logText();
    EXPECT_EQ(h.logText().find("Zq7Ck"), std::string::npos) << h.logText();
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedCertificates, ::testing::ValuesIn(qpt::kRefusedCertificates),
                         [](const auto &info) { return std::string(info.param.name); });

// The screen that stands while a refused certificate's address is tried again says what the
// failure's own screen said, the hint behind a hidden query value too. The next try meets a port
// that takes the connection and never answers, so that its screen stands long enough to be read.
TEST(FailingLoad, TheRetryScreenSaysWhatTheFailureScreenSaid) {
    const std::string folder = qpt::testDir() + "/tls-retry";
    const qpt::TlsFiles tls = qpt::makeTlsFiles(folder);
    ASSERT_TRUE(tls.ok()) << "openssl made no certificate";
    auto server = std::make_unique<qpt::Lighttpd>(qpt::lighttpdTls(tls));
    ASSERT_TRUE(server->ok()) << server->errorLog();
    ASSERT_TRUE(qpt::writeFile(server->docRoot() + "/Start.html", "<html></html>"));
    const int port = server->port();
    qpt::HostOptions o = options("https://" + server->host() + "/Start.html?pwd=Zq7Ck", "3");
    o.settings["soc_rcvtimeo_ms"] = "20000";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(failureSeen(h, QPL_PAGE_ERROR_CERTIFICATE), 0) << h.status().error << "\n" << h.logText();
    h.pollUntil([&](int code) { return code == QPL_UPDATE_PAINT && h.paint() && false; }, 300); // its last frame
    const std::vector<uint32_t> failed = h.pixels();
    server.reset();
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(sock, 4), 0);
    // The try connects (the kernel takes it) and waits for an answer that never comes.
    pollfd p{sock, POLLIN, 0};
    bool tried = false;
    h.pollUntil(
        [&](int code) {
            if (code == QPL_UPDATE_PAINT) h.paint();
            return tried = ::poll(&p, 1, 0) == 1;
        },
        30000);
    ASSERT_TRUE(tried) << "the address was not tried again";
    h.pollUntil([&](int code) { return code == QPL_UPDATE_PAINT && h.paint() && false; }, 1000);
    int differ = 0;
    for (size_t i = 0; i < failed.size() && i < h.pixels().size(); ++i) differ += failed[i] != h.pixels()[i];
    EXPECT_EQ(differ, 0) << "pixels of the retry's screen unlike the failure's";
    if (HasFailure()) h.writePng(qpt::testDir() + "/retry-screen.png");
    ::close(sock);
    h.shutdown();
}

// A press on the failed-load screen is taken: the screen ends and the start page is asked for
// again at once (the host confirms the address, as for every start after the first), where it
// would wait about 3 s otherwise. Presses every 250 ms over 6 s make many more tries than the
// two or three the screens alone would allow.
TEST(FailingLoad, APressOnTheScreenTriesAgainAtOnce) {
    qpt::ScriptedPeer plc(reply("HTTP/1.1 404 Not Found", 200));
    ASSERT_TRUE(plc.ok());
    qpt::Host h(options("http://" + plc.host() + "/Start.html", "0"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(failureSeen(h, QPL_PAGE_ERROR_NOT_FOUND), 0) << h.logText();
    const size_t before = plc.requests().size();
    const auto end = Clock::now() + std::chrono::seconds(6);
    while (Clock::now() < end) {
        h.click(320, 240);
        for (int i = 0; i < 12; ++i) {
            if (h.update() == QPL_UPDATE_URL_JUMP && h.status().url) QPL_confirmUrlJump(h.status().url);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_GE(plc.requests().size() - before, 6u) << plc.log();
    h.shutdown();
}

// A start page on a hung controller (it takes every request and answers none) is tried again and
// again: from its first failure on, every reading of the status block gives the error and
// QP_LOAD_FAILURE its reason, while each try runs too; a retry asks the host for no jump.
TEST(FailingLoad, TheReasonStandsWhileAHungAddressIsTriedAgain) {
    qpt::Controller plc;
    ASSERT_TRUE(plc.ok());
    plc.control("hang&on=1");
    qpt::Host h(options(plc.url("Start.html"), "3"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(failureSeen(h, QPL_PAGE_ERROR_CONNECTION, 30000), 0) << h.logText();
    int readings = 0, jumps = 0;
    std::vector<std::string> unsaid;
    for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
        for (int i = 0; i < 12; ++i) {
            jumps += h.update() == QPL_UPDATE_URL_JUMP;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        char reason[1024] = "";
        QPL_read("QP_LOAD_FAILURE", reason, sizeof reason, 99);
        ++readings;
        if (h.status().error != QPL_PAGE_ERROR_CONNECTION || std::string(reason).rfind("Connection Failed! ", 0) != 0)
            unsaid.push_back(std::to_string(h.status().error) + " \"" + reason + "\"");
    }
    const int tries = [&] {
        const std::string log = plc.log();
        int n = 0;
        for (size_t at = log.find("GET /Start.html"); at != std::string::npos; at = log.find("GET /Start.html", at + 1)) ++n;
        return n;
    }();
    plc.control("hang&on=0");
    h.shutdown();
    EXPECT_GE(tries, 2) << "the address was tried again";
    EXPECT_EQ(unsaid.size(), 0u) << unsaid.size() << " of " << readings << " readings, the first: " << (unsaid.empty() ? "" : unsaid.front());
    EXPECT_EQ(jumps, 0) << "a retry is no change of address";
}

// A view jump to a page the controller does not have, on the demo's main page: the host reads
// why (the error code, and QP_LOAD_FAILURE naming the page), the log names it, and no view change
// is told. The shown page stays, drawn with the error box's button, for a host that paints only
// on code 1, also while the controller answers no value (the page was drawn, its values never
// came); its values stay live. The next page that loads ends the error.
TEST(MissingView, AJumpToAPageThatIsNotThereTellsTheHost) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "values answered" : "no value answered");
        qpt::Controller plc(qpt::demo::controllerOptions());
        ASSERT_TRUE(plc.ok());
        if (!answered) plc.control("reads&mode=fail");
        qpt::HostOptions o = qpt::demo::hostOptions(plc);
        o.settings["debug_level"] = "1";
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        if (answered)
            ASSERT_EQ(h.waitForPixel(520, 280, qpt::demo::kOrange), qpt::demo::kOrange) << h.logText();
        else
            ASSERT_TRUE(qpt::demo::tankSaysNoValue(h)) << h.logText();
        std::vector<std::string> views;
        auto follow = [&](const std::function<bool()> &pred, int timeoutMs) {
            const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
            for (;;) {
                const int code = h.update();
                if (code == QPL_UPDATE_PAINT) h.paint();
                if (code == QPL_UPDATE_VIEW && h.status().view) views.push_back(h.status().view);
                if (pred()) return true;
                if (Clock::now() > end) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        };
        follow([] { return false; }, 200);
        views.clear();
        auto loadFailure = [] {
            char reason[512] = "";
            QPL_read("QP_LOAD_FAILURE", reason, sizeof reason, 99);
            return std::string(reason);
        };

        QPL_viewJump("Nope.teq");
        EXPECT_TRUE(follow([&] { return h.status().error == QPL_PAGE_ERROR_NOT_FOUND; }, 10000))
            << "error " << h.status().error << "\n" << h.logText();
        EXPECT_EQ(loadFailure(), "File not found! Nope.teq");
        EXPECT_NE(h.logText().find("File not found: Nope.teq"), std::string::npos) << h.logText();
        constexpr uint32_t kWarningButton = 0xFF8040; // the settings' "warn_btn" at 1,1,50,50
        EXPECT_TRUE(follow([&] { return h.pixel(20, 20) == kWarningButton; }, 3000)) << "the error box's button";
        EXPECT_GE(h.status().state, 5) << "the shown page is drawn";
        if (answered) {
            plc.set("Level", "80");
            EXPECT_TRUE(follow([&] { return h.pixel(520, 140) == qpt::demo::kGreen; }, 5000))
                << "its values stay live";
        }
        EXPECT_EQ(h.status().error, QPL_PAGE_ERROR_NOT_FOUND);
        EXPECT_TRUE(views.empty()) << views.front();

        QPL_viewJump("Controls.teq");
        EXPECT_TRUE(follow([&] { return !views.empty() && h.status().error == QPL_PAGE_ERROR_NONE; }, 10000))
            << h.logText();
        EXPECT_EQ(views, std::vector<std::string>{"Controls.teq"});
        EXPECT_EQ(loadFailure(), "");
        if (HasFailure()) h.writePng(qpt::pictureDir() + "/missing_view.png");
        h.shutdown();
        if (HasFailure()) return;
    }
}

// Failing loads, missing style sheets and a page's reads print nothing on standard output; with
// QPL_setVerbose the engine's lines are echoed there.
TEST(QuietOutput, NothingOnStandardOutputUnlessVerbose) {
    const std::string out = qpt::testDir() + "/stdout.txt";
    std::fflush(stdout);
    const int saved = dup(1);
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    int quiet = -1;
    {
        qpt::ScriptedPeer plc(reply("HTTP/1.1 404 Not Found", 40));
        qpt::Host h(options("http://" + plc.host() + "/Start.html", "3"));
        if (h.init() == 1) {
            h.start();
            quiet = failureSeen(h, QPL_PAGE_ERROR_NOT_FOUND);
        }
        h.shutdown();
    }
    std::fflush(stdout);
    const std::string silent = qpt::readFile(out);
    {
        QPL_setVerbose(1);
        qpt::Host h(options(qpt::testDir() + "/missing/Start.html", "3"));
        if (h.init() == 1) {
            h.start();
            failureSeen(h, QPL_PAGE_ERROR_NOT_FOUND);
        }
        h.shutdown();
        QPL_setVerbose(0);
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(quiet, 0);
    EXPECT_EQ(silent, "") << "printed without verbose output";
    EXPECT_NE(qpt::readFile(out).find("QPL_init()"), std::string::npos) << "the log is echoed when asked for";
}

// Start addresses whose passwords the failed-load screen, QP_LOAD_FAILURE and the log must not
// show, whatever the user part holds or whichever scheme names it: an empty user, a password
// with '/', '#', '?' or a blank, a scheme-relative address, a remote screen's user part and
// password, a page password. Each secret is named in pieces: none reaches what a host reads.
struct SecretAddress {
    const char *name;
    const char *address; // "@PORT": a port nobody listens on, on 127.0.0.1
    std::vector<const char *> secrets;
};

const SecretAddress kSecretAddresses[] = {
    {"EmptyUser", "http://:Zq7Jw@127.0.0.1:@PORT/Start.html", {"Zq7Jw"}},
    {"EmptyUserHttpsInCapitals", "HTTPS://:Zq7Kw@127.0.0.1:@PORT/Start.html", {"Zq7Kw"}},
    {"PasswordWithSlash", "http://adm:Zq7Lw/Qm4Lv@127.0.0.1:@PORT/Start.html", {"Zq7Lw", "Qm4Lv"}},
    {"PasswordWithHash", "http://adm:Zq7Hw#Qm4Hv@127.0.0.1:@PORT/Start.html", {"Zq7Hw", "Qm4Hv"}},
    {"PasswordWithQuery", "http://adm:Zq7Qw?Qm4Qv@127.0.0.1:@PORT/Start.html", {"Zq7Qw", "Qm4Qv"}},
    {"PasswordWithBlank", "http://adm:Zq7Bw Qm4Bv@127.0.0.1:@PORT/Start.html", {"Zq7Bw", "Qm4Bv"}},
    {"SchemeRelative", "//adm:Zq7Sw@127.0.0.1/Start.html", {"Zq7Sw"}},
    {"VncUserPart", "vnc://adm:Zq7Vw@127.0.0.1/24", {"Zq7Vw"}},
    {"VncEmptyUserAndPassword", "vnc://:Zq7Ew@127.0.0.1/24/Qm4Ev", {"Zq7Ew", "Qm4Ev"}},
    {"VncPassword", "vnc://127.0.0.1:@PORT/24/Zq7Pw", {"Zq7Pw"}},
    {"PagePassword", "http://127.0.0.1:@PORT/Start.html?lang=de&PWD=Zq7Gw", {"Zq7Gw"}},
    // A page password or a login's "password=" runs to the next '&' or '#', as the engine reads it.
    {"PagePasswordWithAQuote", "http://127.0.0.1:@PORT/Start.html?pwd=Ab'9xZq7Ga", {"9xZq7Ga"}},
    {"PagePasswordWithABlank", "http://127.0.0.1:@PORT/Start.html?pwd=Ab Zq7Gb&lang=de", {"Zq7Gb"}},
    {"PagePasswordInQuotes", "http://127.0.0.1:@PORT/Start.html?pwd=\"Zq7Gc\"", {"Zq7Gc"}},
    {"PagePasswordWithBrackets", "http://127.0.0.1:@PORT/Start.html?pwd=Ab<Zq7Gd>Qm4Gd", {"Zq7Gd", "Qm4Gd"}},
    {"PagePasswordWithATab", "http://127.0.0.1:@PORT/Start.html?pwd=Ab\tZq7Ge", {"Zq7Ge"}},
    {"PagePasswordWithAnItem", "http://127.0.0.1:@PORT/Start.html?pwd=Ab;x=Zq7Gf", {"Zq7Gf"}},
    {"LoginPasswordWithAQuote", "http://127.0.0.1:@PORT/awp/Start.html?login=adm&password=Ab'Zq7Gg", {"Zq7Gg"}},
};

void PrintTo(const SecretAddress &a, std::ostream *os) {
    *os << a.name;
}

class FailureReasonSecrets : public ::testing::TestWithParam<SecretAddress> {};

TEST_P(FailureReasonSecrets, NoPasswordInTheReasonOrTheLog) {
    const SecretAddress &a = GetParam();
    std::string address = a.address;
    if (const size_t at = address.find("@PORT"); at != std::string::npos)
        address.replace(at, 5, std::to_string(qpt::freePort()));
    qpt::HostOptions o = options(address, "0");
    o.settings["debug_level"] = "3"; // every line of the page's loading
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    char reason[1200] = "";
    bool screen = false;
    h.pollUntil(
        [&](int code) {
            if (code == QPL_UPDATE_PAINT && h.paint() && redPixels(h) > 30) screen = true;
            return screen && h.status().error != 0 && QPL_read("QP_LOAD_FAILURE", reason, sizeof reason, 99) == 1 &&
                   reason[0];
        },
        10000);
    h.shutdown();
    const std::string log = h.logText();
    EXPECT_TRUE(screen) << log;
    EXPECT_NE(std::string(reason).find("127.0.0.1"), std::string::npos) << "the address is named: " << reason;
    for (const char *secret : a.secrets) {
        EXPECT_EQ(std::string(reason).find(secret), std::string::npos) << secret << " in " << reason;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FailureReasonSecrets, ::testing::ValuesIn(kSecretAddresses),
                         [](const auto &info) { return std::string(info.param.name); });

// A start page that sends the viewer on to an address with a page password, on both request
// paths: neither the reason nor the log (the answer's "Location:" line at debug level 3 and the
// jump's lines among them) names the password.
TEST_P(FailureReasons, ARedirectsPagePasswordStaysUnsaid) {
    const std::string to = "http://127.0.0.1:" + std::to_string(qpt::freePort()) + "/Start.html?pwd=Ab'Zq7Rl&lang=de";
    qpt::ScriptedPeer plc("[{\"pieces\": [\"HTTP/1.1 302 Found\\r\\nLocation: " + to +
                          "\\r\\nContent-Length: 0\\r\\nConnection: close\\r\\n\\r\\n\"], \"then\": \"close\"}]");
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o = options("http://" + plc.host() + "/Start.html", GetParam());
    o.settings["debug_level"] = "3";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    char reason[1200] = "";
    h.pollUntil(
        [&](int code) {
            // The jump the redirect asks for, confirmed as a host does.
            if (code == QPL_UPDATE_URL_JUMP && h.status().url) QPL_confirmUrlJump(h.status().url);
            return QPL_read("QP_LOAD_FAILURE", reason, sizeof reason, 99) == 1 &&
                   std::string(reason).find("lang=de") != std::string::npos;
        },
        10000);
    h.shutdown();
    const std::string log = h.logText();
    EXPECT_NE(std::string(reason).find("?pwd=***&lang=de"), std::string::npos) << "the redirect was followed: " << reason;
    EXPECT_EQ(std::string(reason).find("Zq7Rl"), std::string::npos) << reason;
    EXPECT_EQ(log.find("Zq7Rl"), std::string::npos) << log;
}

// Addresses whose '@', query or fragment follows a host the engine connects to: the request goes
// to that host, and every screen and line names the address as given (it holds no password). A
// zone of an IPv6 address is part of its host.
struct NamedAddress {
    const char *name;
    const char *address; // "HOST": the server's host:port
    bool ipv6;           // the server listens on ::1
    const char *target;  // the request line's target the server gets
};

const NamedAddress kNamedAddresses[] = {
    {"AtInTheQuery", "http://HOST/Start.html?to=a@b", false, "/Start.html?to=a@b"},
    {"MailInTheQuery", "http://HOST/Start.html?mail=op@example.com", false, "/Start.html?mail=op@example.com"},
    {"AtInThePath", "http://HOST/visu/@example.com/Start.html", false, "/visu/@example.com/Start.html"},
    {"QueryBehindTheHost", "http://HOST?lang=de", false, "/?lang=de"},
    {"ZoneAndMailInTheQuery", "http://[::1%lo]:PORT/Start.html?mail=op@example", true, "/Start.html?mail=op@example"},
};

void PrintTo(const NamedAddress &a, std::ostream *os) {
    *os << a.name;
}

class FailureReasonNames : public ::testing::TestWithParam<NamedAddress> {};

TEST_P(FailureReasonNames, TheHostTheEngineConnectsTo) {
    const NamedAddress &a = GetParam();
    qpt::ScriptedPeer plc(reply("HTTP/1.1 404 Not Found", 10), a.ipv6);
    ASSERT_TRUE(plc.ok());
    std::string address = a.address;
    if (const size_t at = address.find("HOST"); at != std::string::npos) address.replace(at, 4, plc.host());
    if (const size_t at = address.find("PORT"); at != std::string::npos)
        address.replace(at, 4, std::to_string(plc.port()));
    qpt::Host h(options(address, "0"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    char reason[1200] = "";
    h.pollUntil([&](int) { return QPL_read("QP_LOAD_FAILURE", reason, sizeof reason, 99) == 1 && reason[0]; }, 10000);
    h.shutdown();
    const std::vector<std::string> requests = plc.requests();
    ASSERT_FALSE(requests.empty()) << "nothing reached the server: " << reason << "\n" << h.logText();
    EXPECT_EQ(requests.front().rfind(std::string("GET ") + a.target + " HTTP/1.", 0), 0u) << requests.front();
    EXPECT_EQ(std::string(reason), "File not found! " + address);
    EXPECT_EQ(h.logText().find("***"), std::string::npos) << h.logText();
}

INSTANTIATE_TEST_SUITE_P(Table, FailureReasonNames, ::testing::ValuesIn(kNamedAddresses),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
