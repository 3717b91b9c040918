// The embedded web server as a host runs it through libqplib.so: enabled by its settings at
// start, serving a page filled with the host's values to a browser-like client and the host's
// values to another viewer's requests, stopped and started again through the exports, and
// following the settings file as the engine reads it anew while clients are served.
#include "host_harness.h"
#include "http_servers.h"
#include "qplib.h"
#include "test_env.h"
#include "web_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <thread>

namespace {

std::mutex g_mutex;
std::map<std::string, std::string> g_values{{"tank.level", "42"}, {"Pump", "0"}};

int readVal(const char *name, char *value, int size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_values.find(name);
    if (it == g_values.end()) return 0;
    std::snprintf(value, static_cast<size_t>(size), "%s", it->second.c_str());
    return 1;
}

int writeVal(const char *name, const char *value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_values[name] = value;
    return 1;
}

bool waitClosed(int port) {
    for (int i = 0; i < 300; i++) {
        qpt::RawClient c(port);
        if (!c.ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(HostWebServer, ServesPagesAndValuesAndStopsOnRequest) {
    int port = qpt::freePort();
    qpt::HostOptions o;
    o.settings["httpd_enabled"] = "1";
    o.settings["http_port"] = std::to_string(port);
    o.settings["http_bind_ip"] = "127.0.0.1";
    o.url = "Local/Start.html";
    qpt::Host h(o);
    mkdir((h.folder() + "www").c_str(), 0755);
    ASSERT_TRUE(qpt::writeFile(h.folder() + "www/tank.htm", "<p>Level %%tank.level%</p>"
                                                            "<input type=\"text\" name=\"Pump\"></p>"));
    QPL_DataservCallbacks cb{100, readVal, writeVal};
    ASSERT_EQ(h.init(), 1);
    ASSERT_EQ(QPL_setDataservCallbacks(&cb), 0);
    h.start();
    h.update();

    // A browser fetches the filled page.
    std::string page;
    for (int i = 0; i < 200 && page.empty(); i++) {
        page = qpt::exchange(port, "GET /cgi-bin/tank.htm HTTP/1.1\r\nHost: panel\r\nUser-Agent: Mozilla/5.0\r\n"
                                   "Accept: text/html\r\nConnection: close\r\n\r\n");
        if (page.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(qpt::statusOf(page), "HTTP/1.0 200 OK") << h.logText();
    EXPECT_NE(page.find("<p>Level 42</p><input type=\"text\" name=\"Pump\" VALUE=\"0\">"), std::string::npos) << page;
    EXPECT_NE(h.logText().find("Start web server on port: " + std::to_string(port)), std::string::npos);

    // Another viewer's value requests.
    EXPECT_EQ(qpt::bodyOf(qpt::exchange(port, "GET /cgi-bin/writeVal.exe?Pump+1 HTTP/1.0\r\n\r\n")), "Done.");
    EXPECT_EQ(qpt::bodyOf(qpt::exchange(port, "GET /cgi-bin/readVal.exe?Pump HTTP/1.0\r\n\r\n")), "1");
    char out[64] = "";
    readVal("Pump", out, sizeof out);
    EXPECT_STREQ(out, "1");

    // Stop and start through the exports; a second start while it runs is refused.
    QPL_stopWebServer();
    EXPECT_TRUE(waitClosed(port));
    int port2 = qpt::freePort();
    EXPECT_EQ(QPL_startWebServer(0), 0);
    EXPECT_EQ(QPL_startWebServer(port2), 1);
    EXPECT_EQ(QPL_startWebServer(port2), 0);
    EXPECT_EQ(qpt::bodyOf(qpt::exchange(port2, "GET /cgi-bin/readVal.exe?tank.level HTTP/1.0\r\n\r\n")), "42");
    h.shutdown();
    EXPECT_TRUE(waitClosed(port2)) << "the server ends with the library";
}

// The server works from a copy of its settings taken under the settings lock: the engine reads
// the settings file anew at each start after a failed load (a press on the failed-load screen
// starts again at once, and the host confirms the start page each time) while a client keeps
// writing, and the server follows the file's "httpd_allow" each time. Under ThreadSanitizer this is the check that the two threads share no
// unguarded settings.
TEST(HostWebServer, FollowsTheSettingsAsTheEngineReadsThemAgain) {
    int port = qpt::freePort();
    qpt::HostOptions o;
    o.settings["httpd_enabled"] = "1";
    o.settings["http_port"] = std::to_string(port);
    o.settings["http_bind_ip"] = "127.0.0.1";
    o.url = qpt::testDir() + "/engine/Missing.html";
    qpt::Host h(o);
    QPL_DataservCallbacks cb{100, readVal, writeVal};
    ASSERT_EQ(h.init(), 1);
    ASSERT_EQ(QPL_setDataservCallbacks(&cb), 0);
    h.start();
    const std::string write = "GET /cgi-bin/writeVal.exe?Pump+1 HTTP/1.0\r\n\r\n";
    std::atomic<bool> done{false};
    std::atomic<int> served{0};
    std::thread client([&] {
        while (!done)
            if (!qpt::exchange(port, write).empty()) ++served;
    });
    for (int round = 0; round < 4; ++round) {
        const bool loopback = round % 2 == 1;
        ASSERT_TRUE(h.rewriteSettings({{"httpd_allow", loopback ? "127.0.0.1" : "10.1.1.1"}}));
        const char *want = loopback ? " 200 " : " 403 ";
        std::string seen;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (h.update() == QPL_UPDATE_URL_JUMP && h.status().url) QPL_confirmUrlJump(h.status().url);
            h.click(10, 10);
            seen = qpt::statusOf(qpt::exchange(port, write));
            if (seen.find(want) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(seen.find(want), std::string::npos) << "round " << round << ": " << seen << "\n" << h.logText();
    }
    done = true;
    client.join();
    EXPECT_GT(served.load(), 0);
    h.shutdown();
}

// Every login gets a session id nobody can guess: 200 logins, each id ten hexadecimal digits (what
// clients know it by), none twice, in no order, every digit position spread (a clock's ids rise
// and share their first digits).
TEST(HostWebServer, SessionIdsAreRandom) {
    int port = qpt::freePort();
    qpt::HostOptions o;
    o.settings["httpd_enabled"] = "1";
    o.settings["http_port"] = std::to_string(port);
    o.settings["http_bind_ip"] = "127.0.0.1";
    o.url = "Local/Start.html";
    qpt::Host h(o);
    mkdir((h.folder() + "www").c_str(), 0755);
    ASSERT_TRUE(qpt::writeFile(h.folder() + "www/index.html", "<html>home</html>"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    h.update();
    std::vector<std::string> ids;
    for (int i = 0; i < 2000 && ids.size() < 200; i++) {
        const std::string r = qpt::exchange(port, "GET /index.html HTTP/1.0\r\n\r\n");
        const size_t at = r.find("Set-Cookie: KwkSessionId=");
        if (at == std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the server is starting
            continue;
        }
        const size_t from = at + 25;
        ids.push_back(r.substr(from, r.find(';', from) - from));
    }
    ASSERT_EQ(ids.size(), 200u);
    std::set<std::string> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size()) << "an id given twice";
    int rises = 0;
    std::set<char> firsts;
    for (size_t i = 0; i < ids.size(); i++) {
        ASSERT_EQ(ids[i].size(), 10u) << ids[i];
        EXPECT_EQ(ids[i].find_first_not_of("0123456789ABCDEF"), std::string::npos) << ids[i];
        if (i && ids[i] > ids[i - 1]) rises++;
        firsts.insert(ids[i][0]);
    }
    EXPECT_GT(rises, 50) << "ids in order";
    EXPECT_LT(rises, 150) << "ids in order";
    EXPECT_GE(firsts.size(), 8u) << "first digits shared";
    h.shutdown();
}

} // namespace
