// No wait of the engine holds a host's QPL_close, through libqplib.so: a name lookup whose name
// server never answers, a connect to an address that never answers (on both request paths) and
// the failed-load screen all end at once when the host closes. The silent name server and address
// live in a network namespace of the test's own.
#include "host_harness.h"
#include "http_servers.h"
#include "netns.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The bound a close must keep: the engine's own (12 x 100 ms and one more) with room for a busy
// machine, far below the 30 s the name server or the 20 s the connect would take.
constexpr int kCloseBoundMs = 3000;

qpt::HostOptions options(const std::string &url, const std::string &path) {
    qpt::HostOptions o;
    o.url = url;
    o.settings["debug_level"] = "1";
    o.settings["mfc_http_en"] = path;
    o.settings["soc_contimeo_ms"] = "20000";
    o.settings["soc_rcvtimeo_ms"] = "20000";
    return o;
}

// Starts the engine on url, lets it wait for a second and a half, closes it: the close's time in
// ms, or -1 when the engine reported anything but the wait meanwhile.
int closeDuringWait(const std::string &url, const std::string &path) {
    qpt::Host h(options(url, path));
    if (h.init() != 1) return -1;
    h.start();
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < end) {
        h.update();
        if (h.status().error != 0) return -1; // it did not wait
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto t0 = Clock::now();
    QPL_close();
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    h.shutdown();
    return ms;
}

class CloseDuringWait : public ::testing::TestWithParam<const char *> {};

TEST_P(CloseDuringWait, ALookupThatNeverAnswers) {
    const std::string path = GetParam();
    const int ms = qpt::inNetns([&] { return closeDuringWait("http://plc.example.invalid/Start.html", path); },
                                {.nameServer = "10.9.0.53"});
    QPT_SKIP_WITHOUT_NETNS(ms);
    EXPECT_GE(ms, 0) << "the lookup ended by itself";
    EXPECT_LT(ms, kCloseBoundMs);
}

TEST_P(CloseDuringWait, AConnectThatNeverAnswers) {
    const std::string path = GetParam();
    const int ms = qpt::inNetns([&] { return closeDuringWait("http://10.9.0.2/Start.html", path); });
    QPT_SKIP_WITHOUT_NETNS(ms);
    EXPECT_GE(ms, 0) << "the connect ended by itself";
    EXPECT_LT(ms, kCloseBoundMs);
}

INSTANTIATE_TEST_SUITE_P(Paths, CloseDuringWait, ::testing::Values("3", "0"),
                         [](const auto &info) { return std::string(info.param[0] == '3' ? "Libcurl" : "OwnClient"); });

// Servers that never answer, or answer without end, hold no close on either request path: the
// start page's fetch meets each of them for a second and a half, then the host closes.
int closeAfterFetching(const std::string &url, const std::string &path) {
    qpt::Host h(options(url, path));
    if (h.init() != 1) return -1;
    h.start();
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < end) {
        h.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto t0 = Clock::now();
    QPL_close();
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    h.shutdown();
    return ms;
}

class CloseAgainstHostileServer : public ::testing::TestWithParam<std::tuple<const char *, const char *>> {};

TEST_P(CloseAgainstHostileServer, ReturnsAtOnce) {
    const auto [mode, path] = GetParam();
    qpt::HostilePeer peer(mode);
    ASSERT_TRUE(peer.ok());
    const int ms = closeAfterFetching("http://" + peer.host() + "/Start.html", path);
    RecordProperty("close_ms", ms);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, kCloseBoundMs);
}

INSTANTIATE_TEST_SUITE_P(Peers, CloseAgainstHostileServer,
                         ::testing::Combine(::testing::Values("silent", "trailers", "extensions", "blanklines",
                                                              "continues", "trickle", "headers"),
                                            ::testing::Values("0", "3")),
                         [](const auto &info) {
                             std::string name = std::get<0>(info.param);
                             return name + (std::get<1>(info.param)[0] == '3' ? "_Libcurl" : "_OwnClient");
                         });

// A controller that hangs (stopped: the kernel still accepts, nothing answers) holds no close.
TEST_P(CloseDuringWait, AHungController) {
    qpt::ControllerOptions co;
    co.root = qpt::testDir();
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    kill(plc.pid(), SIGSTOP);
    const int ms = closeAfterFetching(plc.url("Start.html"), GetParam());
    kill(plc.pid(), SIGCONT);
    RecordProperty("close_ms", ms);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, kCloseBoundMs);
}

// A VNC server that sends its greeting a byte a second holds no close.
TEST(CloseDuringWait, ASlowVncGreeting) {
    qpt::HostilePeer peer("vnc-slow");
    ASSERT_TRUE(peer.ok());
    const int ms = closeAfterFetching("vnc://" + peer.host() + "/32", "0");
    RecordProperty("close_ms", ms);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, kCloseBoundMs);
}

// A host's write that changes page state (the control's "QP_Config.AutoScaleEn") made while the
// engine sits in a connect that never answers holds the host's thread no longer than the host's
// bound (2 s): it is queued (and says so), and the engine runs it once the connect has given up
// (after 7 s).
TEST(HostWaits, AWriteToPageStateWhileTheEngineConnects) {
    const int ms = qpt::inNetns([] {
        qpt::HostOptions o = options("http://10.9.0.2/Start.html", "3");
        o.settings["soc_contimeo_ms"] = "7000";
        qpt::Host h(o);
        if (h.init() != 1) return -1;
        h.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the engine is in the connect
        const auto t0 = Clock::now();
        if (QPL_write("QP_Config.AutoScaleEn", "1", 5) != QPL_WRITE_QUEUED) return -2;
        const int took = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
        char value[16] = "";
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end && (QPL_read("QP_Config.AutoScaleEn", value, sizeof value, 5), std::strcmp(value, "1") != 0)) {
            h.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        h.shutdown();
        return std::strcmp(value, "1") == 0 ? took : -3;
    });
    QPT_SKIP_WITHOUT_NETNS(ms);
    EXPECT_NE(ms, -3) << "the write never reached the engine";
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 4500) << "the host's thread waited on the connect";
}

// The failed-load screen (about 3 s) ends at the close.
TEST(CloseDuringWait, TheFailedLoadScreen) {
    qpt::Host h(options("http://127.0.0.1:" + std::to_string(qpt::freePort()) + "/Start.html", "0"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_NE(h.pollUntil([&](int) { return h.status().error != 0; }), -1) << h.logText();
    const auto t0 = Clock::now();
    QPL_close();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_LT(ms, 1500) << "the screen would have held it up to 3 s";
    h.shutdown();
}

} // namespace
