// An RFID tag handed to the running program by another local program reaches its containers,
// and the WebFactory server of the shown page answers the tag's action.
#include "desktop/rfid.h"
#include "desktop_support.h"
#include "http_servers.h"
#include "page_builder.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// The small sender: one text over the program's socket.
bool sendText(const std::string &text) {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/run/quillpane-rfid", qpt::testDir().c_str());
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return false;
    }
    const uint32_t n = static_cast<uint32_t>(text.size());
    const unsigned char head[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                   static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    const bool ok = send(s, head, 4, MSG_NOSIGNAL) == 4 && send(s, text.data(), n, MSG_NOSIGNAL) == ssize_t(n);
    char c;
    recv(s, &c, 1, 0);
    close(s);
    return ok;
}

// A container's value, asked through the program's function service.
std::string container(int port, const std::string &name) {
    qpd::httpGet(port, "/cgi-bin/writeVal.exe?Param_0+ReadContainer");
    qpd::httpGet(port, "/cgi-bin/writeVal.exe?Param_2+" + name);
    const std::string reply = qpd::httpPost(port, "/cgi-bin/QPLibService.cgi", "<body></body>");
    const size_t v = reply.find("<v>"), e = reply.find("</v>");
    return v == std::string::npos || e == std::string::npos ? "(none)" : reply.substr(v + 3, e - v - 3);
}

TEST(RfidProgram, ATagReachesItsContainersAndTheWebFactoryServer) {
    qpt::Xvfb x;
    QPT_START_XVFB(x);
    const std::string root = qpt::testDir() + "/plc";
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255).endMarker();
    std::filesystem::create_directories(root);
    ASSERT_TRUE(qpt::writeFile(root + "/Main.teq", std::string(b.bytes().begin(), b.bytes().end())));
    ASSERT_TRUE(qpt::writeFile(root + "/Start.html",
                               "<html><body><applet code=\"torvaneWebFactory.class\"><param name=\"ProjectName\" "
                               "value=\"Tags\"><param name=\"MainTEQName\" value=\"Main.teq\"></applet></body></html>"));
    qpd::Peer plc;
    const int plcPort = plc.start("webfactory_server.py", root, "action.123=5;OPEN\n");
    ASSERT_GT(plcPort, 0);
    const std::string folder = qpt::testDir() + "/viewer/";
    std::filesystem::create_directories(folder);
    const int port = qpt::freePort();
    ASSERT_TRUE(qpd::writeSettings(folder, {{"httpd_enabled", "1"}, {"http_port", std::to_string(port)}}));
    qpd::Quillpane app(folder);
    ASSERT_TRUE(app.start({"http://127.0.0.1:" + std::to_string(plcPort) + "/Start.html"}));
    ASSERT_TRUE(qpd::waitFor([&] { return qpt::readFile(root + "/peer.log").find("Main.teq") != std::string::npos; }))
        << "the page was fetched";

    ASSERT_TRUE(sendText("ABC"));
    EXPECT_TRUE(qpd::waitFor([&] { return container(port, "CO_RFID") == "ABC"; })) << container(port, "CO_RFID");
    ASSERT_TRUE(sendText(std::string(RFID_TAG_PREFIX) + "123"));
    EXPECT_TRUE(qpd::waitFor([&] { return container(port, "ActionString") == "OPEN"; }))
        << container(port, "ActionString") << "\n" << qpt::readFile(root + "/peer.log");
    EXPECT_EQ(container(port, "TagContent"), "123");
    EXPECT_EQ(container(port, "ActionId"), "5");
    EXPECT_EQ(app.close(), 0);
}

} // namespace
