// UDP discovery as a host sees it through libqplib.so: a page's "QP_UDP.QUERY" write starts a
// search that the engine cycle broadcasts; the stations found read back through "QP_UDP.*".
// Runs in a child inside a network namespace of its own (broadcasts never reach the machine's
// network), against simulated stations (tests/peers/controllers/udp_station.py).
#include "host_harness.h"
#include "http_servers.h"
#include "netns.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kContainer = 5; // QPL_read and QPL_write kind of a container

std::string container(const char *name) {
    char out[256] = "";
    QPL_read(name, out, sizeof out, kContainer);
    return out;
}

// The child's part: 0 when every step held, else the number of the step that failed.
int discover(const std::string &log) {
    qpt::Child stations;
    const std::string list = "[{\"name\":\"Panel-7\",\"href\":\"http://127.0.0.1/p7/\","
                             "\"uid\":\"0102030405060708090A0B0C\",\"mac\":\"00A0B0C0D0E0\"}]";
    if (!stations.start({access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", qpt::sourceDir() + "/tests/peers/controllers/udp_station.py", "--stations", list,
                         "--log", log}) ||
        stations.readLine() != "ready")
        return 1;
    qpt::HostOptions o;
    o.url = qpt::sourceDir() + "/examples/demo/Start.html";
    o.width = 800, o.height = 480;
    qpt::Host h(o);
    if (h.init() != 1) return 2;
    h.start();
    h.pollUntil([](int) { return container("QP_UDP.state") == "0"; }, 10000);
    QPL_write("QP_UDP.QUERY", "R*", kContainer);
    if (h.pollUntil([](int) { return container("QP_UDP.size") == "1"; }, 10000) < 0) return 3;
    int result = 0;
    if (container("QP_UDP.R[0].name") != "Panel-7") result = 4;
    else if (container("QP_UDP.R[0].href") != "http://127.0.0.1/p7/") result = 5;
    else if (container("QP_UDP.R[0].MAC") != "00-A0-B0-C0-D0-E0") result = 6;
    else if (container("QP_UDP.scanning") != "1") result = 7;
    QPL_write("QP_UDP.STOP", "1", kContainer);
    if (!result && h.pollUntil([](int) { return container("QP_UDP.state") == "100"; }, 10000) < 0) result = 8;
    h.shutdown();
    return result;
}

TEST(UdpDiscovery, StationsFoundThroughContainers) {
    const std::string log = qpt::testDir() + "/stations.log";
    const int result = qpt::inNetns([&] { return discover(log); }, {.routes = qpt::NetnsRoutes::Default});
    QPT_SKIP_WITHOUT_NETNS(result);
    EXPECT_EQ(result, 0) << qpt::readFile(log);
    EXPECT_NE(qpt::readFile(log).find("query SEARCH R*\\r\\n\\x00"), std::string::npos) << qpt::readFile(log);
}

} // namespace
