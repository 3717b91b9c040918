// Two controllers whose projects name their pages alike, as a library host meets them: what the
// engine kept from one controller (its pages on the RAM disk) is never shown for the other, by
// any road to it (a new start address, the engine closed and made anew, a local start page),
// while the pages of one controller are still served from the cache the second time; and a view
// jump asked right after opening another address waits for that address's start page.
#include "host_harness.h"
#include "http_servers.h"
#include "page_builder.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using qpt::Host;
using qpt::HostOptions;

// A page of the given background colour (0xRRGGBB); with a value, a viewer of that process value.
std::string plainPage(uint32_t colour, const std::string &value = "") {
    qpt::PageBuilder page;
    page.header().dimension(320, 200).background(int(colour >> 16), int(colour >> 8 & 0xFF),
                                                 int(colour & 0xFF));
    if (!value.empty())
        page.interiorColour(255, 255, 255).outlineColour(0, 0, 0).valueViewer(20, 90, 200, 50, value);
    page.endMarker();
    return std::string(page.bytes().begin(), page.bytes().end());
}

// Every project is made by the same tool: the same start page, the same page names.
std::string startPage() {
    return "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Plant\">"
           "<param name=\"Period\" value=\"100\"><param name=\"MainTEQName\" value=\"Main.teq\">"
           "</applet></body></html>";
}

int countOf(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A project folder: Start.html, and Main.teq and Other.teq in their colours (0: no such page).
std::string writeProject(const std::string &name, uint32_t main, uint32_t other) {
    const std::string root = qpt::testDir() + "/" + name + "/";
    std::filesystem::create_directories(root);
    EXPECT_TRUE(qpt::writeFile(root + "Start.html", startPage()));
    if (main) {
        EXPECT_TRUE(qpt::writeFile(root + "Main.teq", plainPage(main)));
    }
    if (other) {
        EXPECT_TRUE(qpt::writeFile(root + "Other.teq", plainPage(other)));
    }
    return root;
}

constexpr uint32_t kMainA = 0xC02020, kOtherA = 0xC0C020, kMainB = 0x2040C0, kOtherB = 0x20C0C0;

// Controller A and controller B, each serving its own project.
class ControllerChange : public ::testing::Test {
  protected:
    void SetUp() override {
        a_ = start(writeProject("plc_a", kMainA, kOtherA));
        b_ = start(writeProject("plc_b", kMainB, kOtherB));
        ASSERT_TRUE(a_->ok() && b_->ok());
    }
    static std::unique_ptr<qpt::Controller> start(const std::string &root) {
        qpt::ControllerOptions o;
        o.root = root;
        return std::make_unique<qpt::Controller>(o);
    }
    static HostOptions options(const std::string &url) {
        HostOptions o;
        o.url = url;
        o.settings["debug_level"] = "2";
        return o;
    }
    // Opens url in the running engine as a host opens another address.
    static void open(const std::string &url) {
        QPL_setURL(url.c_str());
        QPL_start();
    }
    // Shows A's main page, then A's other page and A's main page again: the second time the
    // page comes from the RAM disk, A is not asked for it again.
    void showA(Host &host) {
        ASSERT_EQ(host.waitForPixel(10, 10, kMainA), kMainA) << host.logText();
        const int asked = countOf(a_->log(), "GET /Main.teq");
        QPL_viewJump("Other.teq");
        ASSERT_EQ(host.waitForPixel(10, 10, kOtherA), kOtherA) << host.logText();
        QPL_viewJump("Main.teq");
        ASSERT_EQ(host.waitForPixel(10, 10, kMainA), kMainA) << host.logText();
        EXPECT_EQ(countOf(a_->log(), "GET /Main.teq"), asked) << "served from the cache\n" << a_->log();
        // The log is written out now and then: its line is waited for.
        EXPECT_TRUE(host.waitUntil([&] {
            return host.logText().find(" File in cache: Main.teq") != std::string::npos;
        })) << host.logText();
    }
    std::unique_ptr<qpt::Controller> a_, b_;
};

// After A, B's main page is B's own, asked from B, whichever road leads to B: a new start
// address in the running engine, or the engine closed and made anew. An engine made anew begins
// with nothing of the one before: a page changed on A meanwhile is A's new page.
TEST_F(ControllerChange, TheSecondControllersPageIsItsOwnByEveryRoad) {
    enum Road { kNewAddress, kNewEngine, kNewEngineSameController };
    for (const Road road : {kNewAddress, kNewEngine, kNewEngineSameController}) {
        SCOPED_TRACE(road == kNewAddress  ? "new start address"
                     : road == kNewEngine ? "close, uninit, init"
                                          : "A anew");
        auto host = std::make_unique<Host>(options(a_->url("Start.html")));
        ASSERT_EQ(host->init(), 1);
        host->start();
        showA(*host);
        if (HasFatalFailure()) return;
        const int askedB = countOf(b_->log(), "GET /Main.teq");
        if (road == kNewAddress) {
            open(b_->url("Start.html"));
        } else {
            host->shutdown();
            const bool same = road == kNewEngineSameController;
            if (same) {
                ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/plc_a/Main.teq", plainPage(0x30A030)));
            }
            host = std::make_unique<Host>(options(same ? a_->url("Start.html") : b_->url("Start.html")));
            ASSERT_EQ(host->init(), 1);
            host->start();
            if (same) {
                EXPECT_EQ(host->waitForPixel(10, 10, 0x30A030), 0x30A030u) << host->logText();
                ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/plc_a/Main.teq", plainPage(kMainA)));
                host->shutdown();
                continue;
            }
        }
        EXPECT_EQ(host->waitForPixel(10, 10, kMainB), kMainB) << host->logText();
        EXPECT_EQ(countOf(b_->log(), "GET /Main.teq"), askedB + 1) << b_->log();
        EXPECT_EQ(host->status().error, 0);
        // And A's again after B's.
        if (road == kNewAddress) {
            open(a_->url("Start.html"));
            EXPECT_EQ(host->waitForPixel(10, 10, kMainA), kMainA) << host->logText();
        }
        host->shutdown();
    }
}

// A local start page after a controller's reads the pages of its own folder: its main page
// when the folder holds it, else it fails as it fails when opened first (file not found).
TEST_F(ControllerChange, ALocalStartPageAfterAControllersReadsOnlyItsFolder) {
    const std::string with = writeProject("local_with", 0x30A030, 0);
    const std::string without = writeProject("local_without", 0, 0);
    Host host(options(a_->url("Start.html")));
    ASSERT_EQ(host.init(), 1);
    host.start();
    showA(host);
    if (HasFatalFailure()) return;

    open(with + "Start.html");
    EXPECT_EQ(host.waitForPixel(10, 10, 0x30A030), 0x30A030u) << host.logText();

    open(a_->url("Start.html"));
    ASSERT_EQ(host.waitForPixel(10, 10, kMainA), kMainA) << host.logText();
    open(without + "Start.html");
    host.pollUntil([&](int) { return host.status().error != 0; }, 10000);
    EXPECT_EQ(host.status().error, QPL_PAGE_ERROR_NOT_FOUND) << host.logText();
    EXPECT_TRUE(host.waitUntil([&] { return host.pixel(10, 10) != kMainA; }, 5000))
        << "A's page does not stand for the missing one";
    host.shutdown();
}

// A view jump asked right after QPL_start of another address is named against that address's
// project: it waits for its start page and is served there, every time.
TEST_F(ControllerChange, AJumpRightAfterAnotherAddressWaitsForItsStartPage) {
    Host host(options(a_->url("Start.html")));
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.waitForPixel(10, 10, kMainA), kMainA) << host.logText();
    for (int trial = 0; trial < 4; trial++) {
        const bool toB = trial % 2 == 0;
        qpt::Controller &to = toB ? *b_ : *a_, &from = toB ? *a_ : *b_;
        const uint32_t other = toB ? kOtherB : kOtherA;
        SCOPED_TRACE(toB ? "to B" : "to A");
        const int asked = countOf(to.log(), "GET /Other.teq");
        const int askedFrom = countOf(from.log(), "GET /Other.teq");
        const int waits = countOf(host.logText(), "QPL_viewJump(Other.teq) waits for the start page");
        open(to.url("Start.html"));
        QPL_viewJump("Other.teq");
        EXPECT_EQ(host.waitForPixel(10, 10, other), other) << host.logText();
        EXPECT_EQ(countOf(to.log(), "GET /Other.teq"), asked + 1) << to.log();
        EXPECT_EQ(countOf(from.log(), "GET /Other.teq"), askedFrom) << "not the old address's page\n"
                                                                    << from.log();
        // It waited if it came before the start page had loaded (the log says so once); a jump the
        // engine takes only after the start page loaded is served at once.
        EXPECT_LE(countOf(host.logText(), "QPL_viewJump(Other.teq) waits for the start page"), waits + 1);
        EXPECT_EQ(host.status().error, 0);
        if (HasFailure()) break;
    }
    host.shutdown();
}

// A jump that waits for a start page belongs to the address it was asked after: a later
// QPL_start of another address drops it, and that address shows its main page.
TEST_F(ControllerChange, AWaitingJumpIsNotCarriedToTheNextAddress) {
    // Every answer of B waits: its start page is still on its way when A is opened.
    b_->control("delay&ms=400");
    Host host(options(b_->url("Start.html")));
    ASSERT_EQ(host.init(), 1);
    host.start();
    QPL_viewJump("Other.teq");
    ASSERT_TRUE(host.waitUntil([&] { return b_->log().find("GET /Start.html") != std::string::npos; }))
        << "B's start page is asked for";
    open(a_->url("Start.html"));
    EXPECT_EQ(host.waitForPixel(10, 10, kMainA), kMainA) << host.logText();
    // It stays A's main page: the jump asked for B's project does not follow.
    host.waitUntil([] { return false; }, 1000);
    EXPECT_EQ(host.pixel(10, 10), kMainA) << host.logText();
    EXPECT_EQ(countOf(a_->log(), "GET /Other.teq"), 0) << a_->log();
    b_->control("delay&ms=0");
    host.shutdown();
}

// The failed polls counted of one controller are its own: the next controller's values are given
// up only once its own failures reach the start page's limit.
TEST_F(ControllerChange, FailedPollsOfOneControllerDoNotCountForTheNext) {
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/plc_a/Main.teq", plainPage(kMainA, "Level")));
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/plc_b/Main.teq", plainPage(kMainB, "Level")));
    auto failures = [] {
        char count[32] = "";
        const int read = QPL_read("QP_ConcecutivUpdatePPOCGIErrorsCount", count, sizeof count, 5);
        return read ? std::atoi(count) : -1;
    };
    a_->control("reads&mode=fail");
    b_->control("reads&mode=hold"); // B's first poll is still on its way when its count is read
    Host host(options(a_->url("Start.html")));
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.waitForPixel(10, 10, kMainA), kMainA) << host.logText();
    ASSERT_TRUE(host.waitUntil([&] { return failures() >= 3; })) << "A's polls fail\n" << host.logText();
    open(b_->url("Start.html"));
    ASSERT_EQ(host.waitForPixel(10, 10, kMainB), kMainB) << host.logText();
    EXPECT_EQ(failures(), 0) << "none of B's polls failed";
    b_->control("reads&mode=ok");
    host.shutdown();
}

// A controller's pages under a folder named as the web server's own files ("httpd/") are the
// controller's like any other: after A's, B's main page is asked from B and shown, and A's again.
TEST(ControllerChangeFolders, PagesUnderAnHttpdFolderAreTheControllersOwn) {
    auto project = [](const std::string &name, uint32_t colour) {
        const std::string root = qpt::testDir() + "/" + name + "/";
        std::filesystem::create_directories(root + "httpd");
        std::string start = startPage();
        start.replace(start.find("value=\"Main.teq\""), 16, "value=\"httpd/Main.teq\"");
        EXPECT_TRUE(qpt::writeFile(root + "Start.html", start));
        EXPECT_TRUE(qpt::writeFile(root + "httpd/Main.teq", plainPage(colour)));
        qpt::ControllerOptions o;
        o.root = root;
        return std::make_unique<qpt::Controller>(o);
    };
    auto a = project("httpd_a", kMainA), b = project("httpd_b", kMainB);
    ASSERT_TRUE(a->ok() && b->ok());
    HostOptions o;
    o.url = a->url("Start.html");
    o.settings["debug_level"] = "2";
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.waitForPixel(10, 10, kMainA), kMainA) << host.logText();
    QPL_setURL(b->url("Start.html").c_str());
    QPL_start();
    EXPECT_EQ(host.waitForPixel(10, 10, kMainB), kMainB) << host.logText();
    EXPECT_EQ(countOf(b->log(), "GET /httpd/Main.teq"), 1) << b->log();
    EXPECT_EQ(host.status().error, 0);
    QPL_setURL(a->url("Start.html").c_str());
    QPL_start();
    EXPECT_EQ(host.waitForPixel(10, 10, kMainA), kMainA) << host.logText();
    EXPECT_EQ(countOf(a->log(), "GET /httpd/Main.teq"), 2) << a->log();
    host.shutdown();
}

// A login given for one controller (the user part of its address, as a host or the recent-file
// list names it) is that controller's: another controller that asks for a login is not sent it.
TEST_F(ControllerChange, ALoginGivenForOneControllerIsNotSentToAnother) {
    qpt::ControllerOptions o;
    o.auth = "basic:adm:secret"; // B would take A's login: one sent to B is seen
    o.root = qpt::testDir() + "/plc_a/";
    qpt::Controller a(o);
    o.root = qpt::testDir() + "/plc_b/";
    qpt::Controller b(o);
    ASSERT_TRUE(a.ok() && b.ok());
    Host host(options("http://adm:secret@" + a.host() + "/Start.html"));
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.waitForPixel(10, 10, kMainA), kMainA) << host.logText();
    // Another folder of A is A's: its login still serves there.
    writeProject("plc_a/sub", 0x30A030, 0);
    open(a.url("sub/Start.html"));
    EXPECT_EQ(host.waitForPixel(10, 10, 0x30A030), 0x30A030u) << host.logText();
    open(b.url("Start.html"));
    ASSERT_TRUE(host.waitUntil([&] { return countOf(b.log(), "401 GET /Start.html") > 0; })) << b.log();
    // Sent A's login, B would serve its page: the engine asks for a login instead.
    EXPECT_NE(host.waitForPixel(10, 10, kMainB, 3000), kMainB) << b.log();
    EXPECT_EQ(countOf(b.log(), "GET /Main.teq"), 0) << b.log();
    // A's address with its login opens A again.
    open("http://adm:secret@" + a.host() + "/Start.html");
    EXPECT_EQ(host.waitForPixel(10, 10, kMainA), kMainA) << host.logText();
    host.shutdown();
}

} // namespace
