// The own HTTP client as a host reaches it through libqplib.so: opening a web address resolves
// the target through the client, a host's cookie goes into the client's jar (its value never
// into the log), and closing the engine does not wait on the client.
#include "host_harness.h"
#include "http_servers.h"
#include "qplib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

bool waitForLog(qpt::Host &h, const std::string &needle, int timeoutMs = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        h.update();
        if (h.logText().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class HttpClientThroughLibrary : public ::testing::TestWithParam<const char *> {};

TEST_P(HttpClientThroughLibrary, WebAddressesAndCookies) {
    const int port = qpt::freePort();
    {
        const std::string host = GetParam();
        qpt::HostOptions o;
        o.settings["debug_level"] = "1";
        o.url = "http://" + host + ":" + std::to_string(port) + "/Start.html";
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        EXPECT_TRUE(waitForLog(h, "IP  : " + host + ":" + std::to_string(port) + "\n")) << h.logText();
        QPL_setCookie("sid=4711; pwd=hunter2");
        EXPECT_TRUE(waitForLog(h, " Set-Cookie: sid=***")) << h.logText();
        auto start = std::chrono::steady_clock::now();
        h.shutdown();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "closing waited on the client";
        EXPECT_EQ(h.logText().find("hunter2"), std::string::npos);
        EXPECT_EQ(h.logText().find("4711"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, HttpClientThroughLibrary, ::testing::Values("127.0.0.1", "[::1]"));

} // namespace
