// Navigation as a library host sees it: the host's start page opens its main TEQ page, a page
// that leads elsewhere asks the host first (code 10), links that leave the engine reach the host
// (code 5), and failed start pages report their error.
#include "host_harness.h"
#include "http_servers.h"
#include "page_builder.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qpt::Host;
using qpt::HostOptions;
using qpt::PageBuilder;

// A page of the given size and background colour (red, green, blue), without objects.
std::string plainPage(int w, int h, int r, int g, int b) {
    PageBuilder page;
    page.header().dimension(w, h).background(r, g, b).endMarker();
    return std::string(page.bytes().begin(), page.bytes().end());
}

std::string startPage(const std::string &mainTeq) {
    return "<html><body><applet code=\"torvaneVelk.class\">"
           "<param name=\"ProjectName\" value=\"Nav\">"
           "<param name=\"Period\" value=\"100\">"
           "<param name=\"MainTEQName\" value=\"" +
           mainTeq + "\"></applet></body></html>";
}

// Polls until the engine state reaches at least state; the state seen last.
int waitForState(Host &host, int state, int timeoutMs = 10000) {
    host.pollUntil([&](int) { return host.status().state >= state; }, timeoutMs);
    return host.status().state;
}

// Paints until the host surface shows pixel at (x, y).
bool waitForPixel(Host &host, int x, int y, uint32_t pixel, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        host.update();
        if (host.paint() && host.pixel(x, y) == pixel) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Navigation : public ::testing::Test {
  protected:
    std::unique_ptr<Host> makeHost(const std::string &startName) {
        HostOptions o;
        o.url = qpt::testDir() + "/engine/" + startName; // the harness's engine folder
        auto host = std::make_unique<Host>(o);
        folder_ = host->folder();
        return host;
    }
    void write(const std::string &name, const std::string &bytes) {
        ASSERT_TRUE(qpt::writeFile(folder_ + name, bytes)) << name;
    }
    std::string folder_;
};

// QPL_setURL on a local start page: the page is taken at once, its main TEQ page beside it is
// read (state 4 and on), drawn in the page's background colour, and the host learns the view.
TEST_F(Navigation, HostStartPageOpensItsMainPage) {
    auto host = makeHost("Start.html");
    write("Start.html", startPage("Main.teq"));
    write("Main.teq", plainPage(320, 200, 0x20, 0x80, 0x40));
    ASSERT_EQ(host->init(), 1);
    host->start();
    EXPECT_GE(waitForState(*host, 4), 4);
    EXPECT_TRUE(waitForPixel(*host, 10, 10, 0x208040u)) << "the page's background";
    host->pollUntil([](int code) { return code == QPL_UPDATE_VIEW; }, 3000);
    const std::vector<int> &codes = host->codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), QPL_UPDATE_VIEW), codes.end())
        << "code 11 tells the new view";
    ASSERT_NE(host->status().view, nullptr);
    EXPECT_STREQ(host->status().view, "Main.teq");
    EXPECT_EQ(host->status().error, 0);
    host->shutdown();
}

// A start page that leads to another address (a refresh element) hands that address to the
// host; only the host's confirmation opens it.
TEST_F(Navigation, SecondJumpAsksTheHost) {
    auto host = makeHost("Redirect.html");
    write("Redirect.html", "<html><head><meta http-equiv=\"refresh\" content=\"0; url=" + folder_ +
                               "Second.html\"></head></html>");
    write("Second.html", startPage("Second.teq"));
    write("Second.teq", plainPage(320, 200, 0x10, 0x20, 0xC0));
    ASSERT_EQ(host->init(), 1);
    host->start();
    ASSERT_EQ(host->pollForCode(QPL_UPDATE_URL_JUMP, 10000), QPL_UPDATE_URL_JUMP);
    ASSERT_NE(host->status().url, nullptr);
    const std::string url = host->status().url;
    EXPECT_EQ(url, folder_ + "Second.html");
    EXPECT_FALSE(waitForPixel(*host, 10, 10, 0x1020C0u, 500)) << "nothing opened before the host agrees";
    QPL_confirmUrlJump(url.c_str());
    EXPECT_TRUE(waitForPixel(*host, 10, 10, 0x1020C0u)) << "the confirmed page is shown";
    EXPECT_GE(host->status().state, 4);
    host->shutdown();
}

// A page of buttons, each with a URL jump on its release: (target window, address), in a row of
// 60 x 40 buttons from x = 10 on, 80 pixels apart.
struct Link {
    const char *target, *url;
};
std::string linkPage(const std::vector<Link> &links) {
    PageBuilder b;
    b.header().dimension(640, 200).background(255, 255, 255);
    b.interiorColour(0, 255, 0).outlineColour(0, 0, 0);
    int x = 10;
    for (const Link &l : links) {
        PageBuilder::Painter p;
        p.x = x, p.y = 10, p.w = 60, p.h = 40;
        p.className = "IButtonP";
        b.painter(p);
        b.listsHeader(5).count(1);
        b.varint(0).varint(1).varint(2).operand(7, l.target).operand(3, l.url).count(0); // MOUSE_UP: URL jump
        b.count(0).count(0);
        x += 80;
    }
    b.endMarker();
    return std::string(b.bytes().begin(), b.bytes().end());
}

// Collects the addresses of code 5 until n came or the time is up.
std::vector<std::string> hostLinks(Host &host, size_t n, int timeoutMs = 10000) {
    std::vector<std::string> links;
    host.pollUntil(
        [&](int code) {
            if (code == QPL_UPDATE_HOST_PATH && host.status().url) links.push_back(host.status().url);
            return links.size() >= n;
        },
        timeoutMs);
    return links;
}

// Links that leave the engine reach the host as code 5 with the address: a document, the
// schemes only a desktop opens, a "_blank" target and a Ctrl-click on a page link. Links named
// faster than the host polls all arrive, in their order; a program named by a page never does.
TEST_F(Navigation, PageLinksReachTheHost) {
    auto host = makeHost("Start.html");
    write("Start.html", startPage("Main.teq"));
    write("Main.teq", linkPage({{"_self", "Manual.pdf"},
                                {"_self", "mailto:op@plant.example"},
                                {"_self", "tel:+4912345"},
                                {"_blank", "http://plc.example/report.html"},
                                {"_self", "http://plc.example/other.html"},
                                {"_blank", "/usr/bin/xterm"}}));
    ASSERT_EQ(host->init(), 1);
    host->start();
    ASSERT_TRUE(waitForPixel(*host, 15, 15, 0x00FF00u)) << "the page's buttons";

    struct Case {
        int x;
        const char *ends; // how the address the host gets ends
    } cases[] = {{40, "Manual.pdf"}, {120, "mailto:op@plant.example"}, {200, "tel:+4912345"},
                 {280, "http://plc.example/report.html"}};
    for (const Case &c : cases) {
        host->click(c.x, 30);
        const std::vector<std::string> links = hostLinks(*host, 1);
        ASSERT_EQ(links.size(), 1u) << c.ends;
        EXPECT_GE(links[0].size(), std::strlen(c.ends));
        EXPECT_EQ(links[0].substr(links[0].size() - std::min(links[0].size(), std::strlen(c.ends))), c.ends);
    }
    EXPECT_EQ(std::string(host->status().url).find("Manual.pdf"), std::string::npos)
        << "the pointer of an earlier link is the host's own copy, renewed per link";

    // A Ctrl-click on a page link of the same window hands it to the host, which opens it.
    QPL_setKeyModifiers(2);
    host->click(360, 30);
    std::vector<std::string> links = hostLinks(*host, 1);
    QPL_setKeyModifiers(0);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], "http://plc.example/other.html");

    // Three clicks before the host polls again: all three links, in order. The program path goes
    // nowhere.
    host->click(120, 30);
    host->click(440, 30);
    host->click(200, 30);
    host->click(280, 30);
    links = hostLinks(*host, 3);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0], "mailto:op@plant.example");
    EXPECT_EQ(links[1], "tel:+4912345");
    EXPECT_EQ(links[2], "http://plc.example/report.html");
    EXPECT_TRUE(hostLinks(*host, 1, 1000).empty()) << "nothing more, and never the program";
    host->shutdown();
}

// "file:" and "telnet:" links pass the document check as every page link does: a program or a
// terminal session is refused (logged), a document goes to the host.
TEST_F(Navigation, LinksToProgramsAndTerminalsAreRefused) {
    HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.settings["debug_level"] = "1";
    auto host = std::make_unique<Host>(o);
    folder_ = host->folder();
    write("Start.html", startPage("Main.teq"));
    write("Main.teq", linkPage({{"_self", "file:///usr/bin/xterm"},
                                {"_blank", "file:///usr/bin/xterm"},
                                {"_self", "telnet://plc.example"},
                                {"_blank", "telnet://plc.example"},
                                {"_self", "file:///srv/docs/Manual.pdf"}}));
    ASSERT_EQ(host->init(), 1);
    host->start();
    ASSERT_TRUE(waitForPixel(*host, 15, 15, 0x00FF00u)) << "the page's buttons";
    for (int x : {40, 120, 200, 280, 360}) host->click(x, 30);
    const std::vector<std::string> links = hostLinks(*host, 2, 3000);
    ASSERT_EQ(links.size(), 1u) << links.back();
    EXPECT_EQ(links[0], "file:///srv/docs/Manual.pdf");
    host->shutdown();
    const std::string log = host->logText();
    EXPECT_NE(log.find("URL jump to \"file:///usr/bin/xterm\" refused"), std::string::npos) << log;
    EXPECT_NE(log.find("URL jump to \"telnet://plc.example\" refused"), std::string::npos) << log;
}

// Failed start pages reach the host as the error code of the status block.
TEST_F(Navigation, FailedStartPagesReportTheirError) {
    auto host = makeHost("Missing.html");
    ASSERT_EQ(host->init(), 1);
    host->start();
    host->pollUntil([&](int) { return host->status().error != 0; }, 10000);
    EXPECT_EQ(host->status().error, 2) << "file not found";
    host->shutdown();
}

// QPL_setURL and QPL_start while a start page is still being fetched: that fetch is cancelled
// rather than waited for (its server never ends its body), nothing is reported for it, and the
// host's page is loaded once, on both request paths.
TEST_F(Navigation, TheHostsNewPageCancelsTheLoadUnderWay) {
    for (const char *path : {"0", "3"}) {
        SCOPED_TRACE(path[0] == '0' ? "own client" : "libcurl");
        qpt::ScriptedPeer slow("[{\"pieces\": [\"HTTP/1.1 200 OK\\r\\nContent-Length: 900\\r\\n\\r\\n<html>\"], "
                               "\"then\": \"hang\"}]");
        ASSERT_TRUE(slow.ok());
        HostOptions o;
        o.url = "http://" + slow.host() + "/Slow.html";
        o.settings["mfc_http_en"] = path;
        o.settings["soc_rcvtimeo_ms"] = "30000"; // waiting for the body would take this long
        Host host(o);
        folder_ = host.folder();
        write("Start.html", startPage("Second.teq"));
        write("Second.teq", plainPage(320, 200, 0x10, 0x20, 0xC0));
        ASSERT_EQ(host.init(), 1);
        host.start();
        ASSERT_NE(host.pollUntil([&](int) { return !slow.requests().empty(); }, 10000), -1) << "the slow page is asked for";

        const auto asked = std::chrono::steady_clock::now();
        QPL_setURL((folder_ + "Start.html").c_str());
        QPL_start();
        int views = 0, errors = 0;
        const bool shown = host.waitUntil(
            [&] {
                views += host.codes().back() == QPL_UPDATE_VIEW;
                errors += host.status().error != 0;
                return host.pixel(10, 10) == 0x1020C0u;
            },
            10000);
        EXPECT_TRUE(shown) << "the host's page is shown";
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(8)) << "not after the time-out";
        // Another second and a half: the page is not loaded a second time.
        host.waitUntil(
            [&] {
                views += host.codes().back() == QPL_UPDATE_VIEW;
                errors += host.status().error != 0;
                return false;
            },
            1500);
        EXPECT_EQ(views, 1) << host.logText();
        EXPECT_EQ(errors, 0) << "the cancelled load reports nothing";
        EXPECT_NE(host.logText().find("Page load cancelled"), std::string::npos) << host.logText();
        host.shutdown();
    }
}

// ---- Jumps asked for before the first page -------------------------------------------------------

int countOf(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// A host that opens a chosen view at start asks for it before the engine loaded its start page
// from the controller. The jump waits until the start page gave the base it is named against:
// the controller is always asked for the start page, and the host's view follows it. So does a
// URL jump relative to the controller's folder; a back step finds nothing to go back to and
// leaves the start page alone. Asked before QPL_start, the jump is queued before the engine
// thread's first cycle every time; asked right after it, on most runs.
TEST_F(Navigation, AJumpBeforeTheFirstPageWaitsForTheStartPage) {
    const std::string root = qpt::testDir() + "/early_jump/";
    std::filesystem::create_directories(root);
    ASSERT_TRUE(qpt::writeFile(root + "Start.html", startPage("Main.teq")));
    ASSERT_TRUE(qpt::writeFile(root + "Main.teq", plainPage(320, 200, 0x20, 0x80, 0x40)));
    ASSERT_TRUE(qpt::writeFile(root + "Details.teq", plainPage(320, 200, 0xC0, 0x30, 0x10)));
    ASSERT_TRUE(qpt::writeFile(root + "Second.html", startPage("Second.teq")));
    ASSERT_TRUE(qpt::writeFile(root + "Second.teq", plainPage(320, 200, 0x10, 0x20, 0xC0)));
    qpt::ControllerOptions co;
    co.root = root;
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    constexpr uint32_t kMain = 0x208040, kDetails = 0xC03010, kSecond = 0x1020C0;

    enum When { kBeforeStart, kRightAfterStart };
    struct Case {
        const char *what;
        When when;
        std::function<void()> ask;
        uint32_t shows; // the page the host sees once the start page came
    };
    const std::vector<Case> cases = {
        {"view jump before QPL_start", kBeforeStart, [] { QPL_viewJump("Details.teq"); }, kDetails},
        {"view jump right after QPL_start", kRightAfterStart, [] { QPL_viewJump("Details.teq"); }, kDetails},
        {"view jump right after QPL_start", kRightAfterStart, [] { QPL_viewJump("Details.teq"); }, kDetails},
        {"view jump right after QPL_start", kRightAfterStart, [] { QPL_viewJump("Details.teq"); }, kDetails},
        {"view jump right after QPL_start", kRightAfterStart, [] { QPL_viewJump("Details.teq"); }, kDetails},
        {"relative URL jump before QPL_start", kBeforeStart, [] { QPL_urlJump("Second.html"); }, kSecond},
        {"back step before QPL_start", kBeforeStart, [] { QPL_onBackPressed(); }, kMain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int asked = countOf(plc.log(), "GET /Start.html");
        HostOptions o;
        o.url = plc.url("Start.html");
        Host host(o);
        ASSERT_EQ(host.init(), 1);
        if (c.when == kBeforeStart) c.ask();
        host.start();
        if (c.when == kRightAfterStart) c.ask();
        if (c.shows == kSecond) {
            // Relative to the start page's folder on the controller, and confirmed as every jump.
            ASSERT_EQ(host.pollForCode(QPL_UPDATE_URL_JUMP, 10000), QPL_UPDATE_URL_JUMP) << host.logText();
            ASSERT_NE(host.status().url, nullptr);
            EXPECT_EQ(std::string(host.status().url), plc.url("Second.html"));
            QPL_confirmUrlJump(host.status().url);
        }
        EXPECT_EQ(host.waitForPixel(10, 10, c.shows), c.shows) << host.logText();
        EXPECT_EQ(host.status().error, 0);
        EXPECT_GE(host.status().state, 5);
        EXPECT_EQ(countOf(plc.log(), "GET /Start.html"), asked + 1) << "the start page, asked once\n" << plc.log();
        // The project's pages stay reachable by name.
        QPL_viewJump(c.shows == kMain ? "Details.teq" : "Main.teq");
        const uint32_t next = c.shows == kMain ? kDetails : kMain;
        EXPECT_EQ(host.waitForPixel(10, 10, next), next) << host.logText();
        EXPECT_EQ(host.status().error, 0);
        host.shutdown();
        if (HasFailure()) return;
    }
}

// A jump asked while the start page's fetch is failing is no new page of the host's: the failure
// is shown and the start page tried again, and the jump follows it once it came.
TEST_F(Navigation, AJumpWhileTheStartPageFailsLetsItComeAgain) {
    const std::string root = qpt::testDir() + "/jump_while_failing/";
    std::filesystem::create_directories(root);
    ASSERT_TRUE(qpt::writeFile(root + "Start.html", startPage("Main.teq")));
    ASSERT_TRUE(qpt::writeFile(root + "Main.teq", plainPage(320, 200, 0x20, 0x80, 0x40)));
    ASSERT_TRUE(qpt::writeFile(root + "Details.teq", plainPage(320, 200, 0xC0, 0x30, 0x10)));
    qpt::ControllerOptions co;
    co.root = root;
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    plc.control("delay&ms=1000"); // each request is held for a second, then closed unanswered
    plc.drop(true);
    HostOptions o;
    o.url = plc.url("Start.html");
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_TRUE(host.waitUntil([&] { return plc.log().find("GET /Start.html") != std::string::npos; }))
        << "the start page is asked for";
    QPL_viewJump("Details.teq"); // while that request is held
    EXPECT_NE(host.pollUntil([&](int) { return host.status().error != 0; }, 10000), -1)
        << "the failure is reported\n" << host.logText();
    plc.drop(false);
    plc.control("delay&ms=0");
    // The start page opened again after a failure is confirmed by the host, as every other jump.
    const bool shown = host.waitUntil([&] {
        if (host.codes().back() == QPL_UPDATE_URL_JUMP && host.status().url) QPL_confirmUrlJump(host.status().url);
        return host.pixel(10, 10) == 0xC03010u;
    }, 15000);
    EXPECT_TRUE(shown) << "the start page again, then the jump\n" << host.logText();
    EXPECT_EQ(host.status().error, 0);
    host.shutdown();
}

// A controller the host opens with QPL_urlJump that stops answering (hung: the kernel takes its
// connections, nothing answers): it is tried again, and the host's start page never comes back in
// its place by itself; once the controller answers, its page is shown.
TEST_F(Navigation, AControllerOfTheHostsUrlJumpStaysTheOneTried) {
    const std::string root = qpt::testDir() + "/jumped_to/";
    std::filesystem::create_directories(root);
    ASSERT_TRUE(qpt::writeFile(root + "Start.html", startPage("Main.teq")));
    ASSERT_TRUE(qpt::writeFile(root + "Main.teq", plainPage(320, 200, 0x10, 0x20, 0xC0)));
    qpt::ControllerOptions co;
    co.root = root;
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    // A try that gets no answer fails within a few seconds.
    o.settings = {{"soc_contimeo_ms", "1000"}, {"soc_rcvtimeo_ms", "1000"}, {"soc_sndtimeo_ms", "1000"}};
    Host host(o);
    folder_ = host.folder();
    write("Start.html", startPage("Main.teq"));
    write("Main.teq", plainPage(320, 200, 0x20, 0x80, 0x40));
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_TRUE(waitForPixel(host, 10, 10, 0x208040u)) << "the host's start page";
    const int startsOfA = countOf(host.logText(), "Start: " + o.url);

    ASSERT_EQ(kill(plc.pid(), SIGSTOP), 0);
    const std::string b = plc.url("Start.html");
    QPL_urlJump(b.c_str());
    auto confirm = [&] {
        if (host.codes().back() == QPL_UPDATE_URL_JUMP && host.status().url) QPL_confirmUrlJump(host.status().url);
    };
    // Once the page went (the engine took the confirmed jump), it must not come back.
    int pagesOfA = 0;
    bool gone = false;
    const bool tried = host.waitUntil([&] {
        confirm();
        const bool pageOfA = host.pixel(10, 10) == 0x208040u && host.status().state >= 5;
        gone = gone || !pageOfA;
        pagesOfA += gone && pageOfA;
        return countOf(host.logText(), "Start: " + b) >= 3;
    }, 40000);
    kill(plc.pid(), SIGCONT);
    EXPECT_TRUE(tried) << "the controller is tried again\n" << host.logText();
    EXPECT_EQ(countOf(host.logText(), "Start: " + o.url), startsOfA) << "the start page in its place\n" << host.logText();
    EXPECT_EQ(pagesOfA, 0) << "the start page's page came back";
    const bool shown = host.waitUntil([&] {
        confirm();
        return host.pixel(10, 10) == 0x1020C0u;
    }, 20000);
    EXPECT_TRUE(shown) << "the controller's page once it answers\n" << host.logText();
    host.shutdown();
}

// ---- The host's own jump to another controller ---------------------------------------------------------

// A simulated controller serving a start page whose main page is plain in the given colour.
std::unique_ptr<qpt::Controller> controllerOf(const std::string &name, int r, int g, int b) {
    const std::string root = qpt::testDir() + "/" + name + "/";
    std::filesystem::create_directories(root);
    qpt::writeFile(root + "Start.html", startPage("Main.teq"));
    qpt::writeFile(root + "Main.teq", plainPage(320, 200, r, g, b));
    qpt::ControllerOptions co;
    co.root = root;
    return std::make_unique<qpt::Controller>(co);
}

// A's page shown, a confirmed jump to H, which hangs once its start page is asked for, then a jump
// to B, which answers: H's load is cut, and B's page comes at once, not a failed load of B that
// only the restart after it mends.
TEST(ControllerJumps, AJumpOverAHungJumpOpensTheNextController) {
    auto a = controllerOf("cj_a", 0x20, 0x80, 0x40), b = controllerOf("cj_b", 0x10, 0x20, 0xC0);
    qpt::ScriptedPeer h("[{\"pieces\": [\"HTTP/1.1 200 OK\\r\\nContent-Length: 900\\r\\n\\r\\n<html>\"], "
                        "\"then\": \"hang\"}]");
    ASSERT_TRUE(a->ok() && b->ok() && h.ok());
    HostOptions o;
    o.url = a->url("Start.html");
    o.settings = {{"soc_rcvtimeo_ms", "30000"}}; // H's answer would take this long
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.waitForPixel(10, 10, 0x208040u), 0x208040u) << host.logText();
    auto confirm = [&] {
        if (!host.codes().empty() && host.codes().back() == QPL_UPDATE_URL_JUMP && host.status().url)
            QPL_confirmUrlJump(host.status().url);
    };
    const std::string toH = "http://" + h.host() + "/Start.html", toB = b->url("Start.html");
    QPL_urlJump(toH.c_str());
    ASSERT_TRUE(host.waitUntil([&] {
        confirm();
        return !h.requests().empty();
    })) << host.logText();

    const auto asked = std::chrono::steady_clock::now();
    QPL_urlJump(toB.c_str());
    int errors = 0;
    const bool shown = host.waitUntil([&] {
        confirm();
        errors += host.status().error != 0;
        return host.pixel(10, 10) == 0x1020C0u;
    }, 20000);
    const auto took = std::chrono::steady_clock::now() - asked;
    const std::string log = host.logText();
    EXPECT_TRUE(shown) << "B's page\n" << log;
    EXPECT_LT(took, std::chrono::seconds(8)) << "not after H's time-out";
    EXPECT_EQ(log.find("Failed to load " + toB), std::string::npos) << log;
    EXPECT_EQ(errors, 0) << "B answered: no failed load is reported";
    host.shutdown();
}

// A jump the host never confirms changes nothing: a later QPL_start opens the address of
// QPL_setURL again, not the declined one.
TEST(ControllerJumps, AJumpTheHostDeclinesIsNotTheAddressOpenedLater) {
    auto a = controllerOf("cd_a", 0x20, 0x80, 0x40), b = controllerOf("cd_b", 0x10, 0x20, 0xC0);
    ASSERT_TRUE(a->ok() && b->ok());
    HostOptions o;
    o.url = a->url("Start.html");
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.waitForPixel(10, 10, 0x208040u), 0x208040u) << host.logText();
    const std::string toA = a->url("Start.html"), toB = b->url("Start.html");
    QPL_urlJump(toB.c_str());
    ASSERT_EQ(host.pollForCode(QPL_UPDATE_URL_JUMP), QPL_UPDATE_URL_JUMP);

    const int startsOfA = countOf(host.logText(), "Start: " + toA);
    QPL_start(); // the host resumes: its own address again
    bool seenB = false;
    const bool reopened = host.waitUntil([&] {
        seenB = seenB || host.pixel(10, 10) == 0x1020C0u;
        return countOf(host.logText(), "Start: " + toA) > startsOfA && host.pixel(10, 10) == 0x208040u &&
               host.status().state >= 5;
    });
    // A little longer: nothing of B comes after it.
    host.waitUntil([&] {
        seenB = seenB || host.pixel(10, 10) == 0x1020C0u;
        return false;
    }, 1000);
    EXPECT_TRUE(reopened) << host.logText();
    EXPECT_FALSE(seenB) << "the declined controller was opened\n" << host.logText();
    EXPECT_EQ(b->log().find("Start.html"), std::string::npos) << b->log();
    host.shutdown();
}

} // namespace
