// An RFID tag handed to the running program by the sender program reaches its containers,
// and the WebFactory server of the shown page answers the tag's action.
#include "desktop/rfid.h"
#include "desktop_support.h"
#include "http_servers.h"
#include "page_builder.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The small sender program, as an RFID reader service would run it.
bool sendText(const std::string &text) {
    int status = -1;
    qpd::run({QP_QUILLPANE_RFID, text}, 60000, &status);
    return status == 0;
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

    // A text over the socket's 4,096 bytes is refused before it is sent, and the refusal names the
    // limit (not a viewer that is missing); one of 4,096 bytes goes.
    int status = -1;
    const std::string said = qpd::run({"sh", "-c", "exec \"$0\" \"$1\" 2>&1", QP_QUILLPANE_RFID, std::string(5000, 'L')},
                                      60000, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("5000 bytes"), std::string::npos) << said;
    EXPECT_NE(said.find("4096"), std::string::npos) << said;
    EXPECT_EQ(said.find("no viewer"), std::string::npos) << said;
    EXPECT_EQ(container(port, "CO_RFID"), std::string(RFID_TAG_PREFIX) + "123") << "nothing reached the viewer";
    EXPECT_TRUE(sendText(std::string(4096, 'M'))) << "the viewer takes a text of the limit";
    EXPECT_EQ(app.close(), 0);
}

} // namespace
