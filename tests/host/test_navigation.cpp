// Navigation as a library host sees it: the host's start page opens its main TEQ page, a page
// that leads elsewhere asks the host first (code 10), and failed start pages report their error.
#include "host_harness.h"
#include "page_builder.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// Failed start pages reach the host as the error code of the status block.
TEST_F(Navigation, FailedStartPagesReportTheirError) {
    auto host = makeHost("Missing.html");
    ASSERT_EQ(host->init(), 1);
    host->start();
    host->pollUntil([&](int) { return host->status().error != 0; }, 10000);
    EXPECT_EQ(host->status().error, 2) << "file not found";
    host->shutdown();
}

} // namespace
