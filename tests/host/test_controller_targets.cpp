// Pages on controllers of other vendors as a host sees them through libqplib.so: each simulated
// controller (tests/peers/controllers) serves the demo project under a start page that names its
// target and speaks its own value protocol. The values are shown live, a click writes into the
// controller, a lost controller makes the values read "Not available" and they come back by
// themselves. Both request paths: libcurl (the default) and the own client.
#include "demo_host.h"
#include "host_harness.h"
#include "http_servers.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"
#include "tls_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace qpt::demo;

struct Target {
    const char *name;
    const char *script;
    const char *applet;  // the start page's applet code: it chooses the value protocol
    const char *params;  // more start-page parameters
    const char *symbols; // symbol file ("" none)
    const char *values;  // the controller's initial values
    const char *levelAt; // the controller's name of Level, and its text for 80
    const char *level80;
    const char *pumpAt;  // the controller's name of Pump, and its text once the page wrote 1
    const char *pumpOn;
    const char *level; // the engine's name of Level's process value (its address)
    const char *folder = ""; // where the project lies on the controller
    const char *start = "Start.html";
};

const Target kTargets[] = {
    {"Wago", "wago_controller.py", "torvaneWago.class", "",
     "Level;MW4;0;100;int\nPump;MX6;0;1;int\n", "MW4=24\nMX6=0\n", "MW4", "80", "MX6", "1", "MW4"},
    {"Simatic", "s7_controller.py", "torvaneSimatic.class",
     "RACK=0 SLOT=2 ONBLOCKREAD_PARTBLOCKSIZE=8 ONBLOCKREADS7VARIABLETYPE0=2 ONBLOCKREADS7REPFACTOR0=16 "
     "ONBLOCKREADS7VARIABLEMEMAREA0=132 ONBLOCKREADS7VARIABLESUBAREA0=1 ONBLOCKREADS7VARIABLEBYTEADRESS0=0 "
     "ONBLOCKREADNBROFPARTBLOCKS=2 PPOINONBLOCKREADPARTBLOCK_0=YES PPOINONBLOCKREADPARTBLOCK_1=YES",
     "Level;DB1.DBW4;0;100;int;;1;;5;1;132;1;4;0\nPump;DB1.DBX6.0;0;1;int;;1;;1;1;132;1;6;0\n", "",
     "DB1.4.2", "0050", "DB1.6", "01", "DB1.DBW4", "awp/", "awp/Start.html?login=op&password=pw"},
    {"OpcXmlDa", "opc_xml_server.py", "torvaneBeckhoff.class", "XMLOPCWebserviceAdress=opc/service", "",
     "Level=24\nPump=0\n", "Level", "80", "Pump", "1", "Level"},
    {"WebFactory", "webfactory_server.py", "torvaneWebFactory.class", "", "", "Level=24\nPump=0\n", "Level", "80",
     "Pump", "1", "Level"},
    // Values come in one value file; the pump is written at the write address its symbol names.
    {"TBox", "tbox_controller.py", "torvaneTBox.class", "TBOXPPOFileName=PPOValues.txt",
     "Level;Level;0;100;int\nPump;Pump;0;1;int;;PumpW\n", "Level=24\nPump=0\n", "Level", "80", "PumpW", "1",
     "Level"},
    // Pages that are web services (TargetType 20): values from each page's "_xml.htm" page.
    {"WebService", "webservice_controller.py", "torvaneVelk.class", "TargetTypeNr=120", "", "Level=24\nPump=0\n",
     "Level", "80", "Pump", "1", "Level"},
};

struct Case {
    const Target *target;
    const char *path; // "Libcurl" or "OwnClient"
};

std::string startPage(const Target &t) {
    std::string params;
    auto param = [&](const std::string &name, const std::string &value) {
        params += "<param name=\"" + name + "\" value=\"" + value + "\">\n";
    };
    param("ProjectName", "Demo");
    param("MainTEQName", "Main.teq");
    param("Period", "200");
    if (t.symbols[0]) param("InitPPOASCIIName", "Symbols.tcr");
    std::string rest = t.params;
    for (size_t at = 0; at < rest.size();) {
        size_t end = rest.find(' ', at);
        std::string pair = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t eq = pair.find('=');
        param(pair.substr(0, eq), pair.substr(eq + 1));
        at = end == std::string::npos ? rest.size() : end + 1;
    }
    return std::string("<html><body><applet code=\"") + t.applet + "\" width=\"800\" height=\"480\">\n" + params +
           "</applet></body></html>\n";
}

class ControllerTargets : public ::testing::TestWithParam<Case> {};

TEST_P(ControllerTargets, LiveWrittenLostAndBack) {
    const Target &t = *GetParam().target;
    const std::string demo = qpt::sourceDir() + "/examples/demo";
    // The Simatic login goes to https on the libcurl path: against this plain peer its pages are
    // served without one there.
    const bool libcurl = std::string(GetParam().path) == "Libcurl";
    const bool login = std::string(t.folder) == "awp/" && !libcurl;
    const std::string top = qpt::testDir() + "/root_" + t.name;
    const std::string root = top + "/" + (login ? t.folder : "");
    std::string cmd = "mkdir -p '" + root + "' && cp '" + demo + "/Main.teq' '" + demo + "/Details.teq' '" + root + "/'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(qpt::writeFile(root + "/Start.html", startPage(t)));
    if (t.symbols[0]) {
        ASSERT_TRUE(qpt::writeFile(root + "/Symbols.tcr", t.symbols));
    }
    std::vector<std::string> extra;
    if (std::string(t.name) == "Simatic") extra = {"--user", "op", "--password", "pw"};
    qpt::ProtocolPeer plc(t.script, top, t.values, extra);
    ASSERT_TRUE(plc.ok());
    if (std::string(t.name) == "Simatic") {
        plc.set("DB1.4", "0018"); // Level 24
        plc.set("DB1.6", "00");
    }

    qpt::HostOptions o;
    o.settings["mfc_http_en"] = std::string(GetParam().path) == "Libcurl" ? "3" : "0";
    o.settings["debug_level"] = "2";
    o.url = plc.url(login ? t.start : "Start.html");
    o.width = 800, o.height = 480;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();

    EXPECT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText() << plc.log();
    if (login) {
        // Its pages answered after the form login with the credentials of the address.
        EXPECT_NE(plc.log().find("POST /FormLogin\nRedirection=&Login=op&Password=pw"), std::string::npos)
            << plc.log();
        EXPECT_EQ(h.logText().find("7f3a9c41e2"), std::string::npos) << "the session cookie never reaches the log";
    }
    EXPECT_EQ(h.pixel(520, 235), kTank);
    plc.set(t.levelAt, t.level80);
    EXPECT_EQ(h.waitForPixel(520, 140, kGreen), kGreen);

    // The pump's button writes Pump=1 into the controller.
    h.click(700, 225);
    EXPECT_TRUE(h.waitUntil([&] { return plc.get(t.pumpAt) == t.pumpOn; })) << plc.get(t.pumpAt) << plc.log();

    plc.control("drop=1");
    EXPECT_TRUE(h.waitUntil([&] { return readValue(t.level) == "Not available"; })) << readValue(t.level);
    EXPECT_TRUE(tankSaysNoValue(h)) << "the tank shows that it has no level it can read";
    plc.control("drop=0");
    EXPECT_EQ(h.waitForPixel(520, 140, kGreen), kGreen) << h.logText();
    EXPECT_EQ(readValue(t.level), "80");
    if (t.symbols[0]) {
        EXPECT_EQ(readValue("Level"), "80") << "by the symbol's name";
    }
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << "every request had the protocol's form\n" << plc.log();
    EXPECT_EQ(h.logText().find("Pump+1"), std::string::npos) << "written values never reach the engine's log";
    if (std::string(t.name) == "WebService") {
        // The shown page's value page, "Main.teq" with "_xml.htm", answered and took the write.
        EXPECT_NE(plc.get("__reads").find("/Main.teq_xml.htm"), std::string::npos) << plc.log();
        EXPECT_NE(plc.get("__writes").find("/Main.teq_xml.htm"), std::string::npos) << plc.log();
    }

    if (HasFailure()) h.writePng(qpt::pictureDir() + "/controller_targets_" + t.name + ".png");
    h.shutdown();
    if (login) {
        EXPECT_NE(plc.log().find("POST /FormLogin?LOGOUT"), std::string::npos) << "leaving logs out";
    }
}

// The Simatic form login on the default road, libcurl over HTTPS with the controller's own CA:
// its pages and values answer after the login, and the credentials it used serve the session
// without ever reaching the settings file.
TEST(SimaticLogin, OverHttpsOnTheDefaultRoad) {
    const Target &t = kTargets[1];
    const std::string demo = qpt::sourceDir() + "/examples/demo";
    const std::string top = qpt::testDir() + "/root_https", root = top + "/awp";
    ASSERT_EQ(std::system(("mkdir -p '" + root + "' && cp '" + demo + "/Main.teq' '" + demo + "/Details.teq' '" + root +
                           "/'").c_str()),
              0);
    ASSERT_TRUE(qpt::writeFile(root + "/Start.html", startPage(t)));
    ASSERT_TRUE(qpt::writeFile(root + "/Symbols.tcr", t.symbols));
    const qpt::TlsFiles tls = qpt::makeTlsFiles(qpt::testDir());
    ASSERT_TRUE(tls.ok());
    qpt::ProtocolPeer plc(t.script, top, "", {"--user", "op", "--password", "pw"}, tls.serverPem);
    ASSERT_TRUE(plc.ok());
    plc.set("DB1.4", "0050"); // Level 80

    qpt::HostOptions o;
    o.settings["https_ca_file"] = tls.caFile;
    o.settings["debug_level"] = "1";
    o.url = plc.url("awp/Start.html?login=op&password=pw");
    o.width = 800, o.height = 480;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    EXPECT_EQ(h.waitForPixel(520, 140, kGreen), kGreen) << h.logText() << plc.log();
    EXPECT_NE(plc.log().find("POST /FormLogin\nRedirection=&Login=op&Password=pw"), std::string::npos) << plc.log();
    EXPECT_EQ(readValue("Level"), "80");

    // A save writes the settings the user has: the session's login is not among them. Keys typed
    // while the login's pages still settle may be lost with them: the key comes a moment later.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    QPL_setKeyModifiers(2); // Ctrl-S
    QPL_setKeyEvent(3, "s");
    QPL_setKeyModifiers(0);
    const std::string settings = h.folder() + "qplib.xml";
    EXPECT_TRUE(h.waitUntil([&] { return h.logText().find("Save config file") != std::string::npos; })) << h.logText();
    h.shutdown();
    const std::string file = qpt::readFile(settings);
    EXPECT_EQ(file.find(">op<"), std::string::npos) << file;
    EXPECT_EQ(file.find(">pw<"), std::string::npos) << file;
}

// Two Simatic controllers, each with its own session cookie, and the login from the settings: A
// opened, then B. A's session is ended at A's address with A's cookie when B is opened; B never
// receives A's cookie and gets its own automatic login; leaving B logs out of B. A new QPL_init
// opens A again with its automatic login: nothing counted of an earlier run holds it back. A login
// given in A's address is never sent to B.
TEST(SimaticLogin, EachControllerHasItsOwnSession) {
    const Target &t = kTargets[1];
    const std::string demo = qpt::sourceDir() + "/examples/demo";
    const std::string top = qpt::testDir() + "/root_two", root = top + "/awp";
    ASSERT_EQ(std::system(("mkdir -p '" + root + "' && cp '" + demo + "/Main.teq' '" + demo + "/Details.teq' '" + root +
                           "/'").c_str()),
              0);
    ASSERT_TRUE(qpt::writeFile(root + "/Start.html", startPage(t)));
    ASSERT_TRUE(qpt::writeFile(root + "/Symbols.tcr", t.symbols));
    const std::string config = qpt::testDir() + "/s7_panel.ini";
    ASSERT_TRUE(qpt::writeFile(config, "QP_Config.S7_user=op\nQP_Config.S7_pass=pw\n"));
    qpt::ProtocolPeer a(t.script, top, "", {"--user", "op", "--password", "pw", "--cookie", "a1a1a1a1"});
    qpt::ProtocolPeer b(t.script, top, "", {"--user", "op", "--password", "pw", "--cookie", "b2b2b2b2"});
    ASSERT_TRUE(a.ok() && b.ok());
    a.set("DB1.4", "0050"); // Level 80 on A, 24 on B
    b.set("DB1.4", "0018");
    const std::string login = "POST /FormLogin\nRedirection=&Login=op&Password=pw";
    auto count = [](const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    };

    qpt::HostOptions o;
    o.settings["mfc_http_en"] = "0"; // the login over plain http, as these peers speak it
    o.settings["config_file"] = config;
    o.settings["debug_level"] = "1";
    o.url = a.url("awp/Start.html");
    o.width = 800, o.height = 480;
    {
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_EQ(h.waitForPixel(520, 140, kGreen), kGreen) << h.logText() << a.log();
        EXPECT_EQ(count(a.log(), login), 1) << a.log();

        QPL_setURL(b.url("awp/Start.html").c_str()); // the host opens B
        QPL_start();
        EXPECT_EQ(h.waitForPixel(520, 280, kOrange, 20000), kOrange) << h.logText() << b.log();
        EXPECT_TRUE(h.waitUntil([&] { return readValue("DB1.DBW4") == "24"; })) << "B's values are shown";
        EXPECT_NE(a.log().find("POST /FormLogin?LOGOUT\nRedirection=&Cookie=a1a1a1a1"), std::string::npos)
            << "A's session ended at A\n" << a.log();
        EXPECT_EQ(count(b.log(), login), 1) << "B's own automatic login\n" << b.log();
        if (HasFailure()) h.writePng(qpt::pictureDir() + "/simatic_two_controllers.png");
        h.shutdown();
    }
    EXPECT_EQ(b.log().find("a1a1a1a1"), std::string::npos) << "A's cookie never reaches B\n" << b.log();
    EXPECT_NE(b.log().find("POST /FormLogin?LOGOUT\nRedirection=&Cookie=b2b2b2b2"), std::string::npos) << b.log();
    EXPECT_EQ(count(a.log(), "FormLogin?LOGOUT"), 1) << a.log();
    EXPECT_EQ(b.log().find("400 "), std::string::npos) << b.log();

    qpt::Host again(o);
    ASSERT_EQ(again.init(), 1);
    again.start();
    EXPECT_EQ(again.waitForPixel(520, 140, kGreen), kGreen) << again.logText();
    EXPECT_EQ(count(a.log(), login), 2) << "QPL_init anew logs in at once\n" << a.log();
    again.shutdown();
    EXPECT_EQ(a.log().find("400 "), std::string::npos) << a.log();

    // A login given in A's address is A's: B is tried with the configured one, which B refuses.
    const std::string other = qpt::testDir() + "/s7_other.ini";
    ASSERT_TRUE(qpt::writeFile(other, "QP_Config.S7_user=someone\nQP_Config.S7_pass=else\n"));
    o.settings["config_file"] = other;
    o.url = a.url("awp/Start.html?login=op&password=pw");
    qpt::Host third(o);
    ASSERT_EQ(third.init(), 1);
    third.start();
    ASSERT_EQ(third.waitForPixel(520, 140, kGreen), kGreen) << third.logText();
    QPL_setURL(b.url("awp/Start.html").c_str());
    QPL_start();
    EXPECT_TRUE(third.waitUntil([&] {
        char page[256] = "";
        QPL_read("@CURRENT_PAGE", page, sizeof page, 5);
        return std::string(page) == "QPAuthentDlg.teq";
    })) << third.logText();
    EXPECT_NE(b.log().find("Redirection=&Login=someone&Password=else"), std::string::npos) << b.log();
    EXPECT_EQ(count(b.log(), login), 1) << "A's address login is not sent to B\n" << b.log();
    third.shutdown();
}

// The host opens B while A hangs in a value poll: from the request on, A's page and its last values
// go within a second or two (the poll is cut, the view says that B is being opened), and B's page
// comes without waiting for A's time-outs.
TEST(SimaticLogin, AnotherControllerCutsTheHungPoll) {
    const Target &t = kTargets[1];
    const std::string demo = qpt::sourceDir() + "/examples/demo";
    const std::string top = qpt::testDir() + "/root_hung", root = top + "/awp";
    ASSERT_EQ(std::system(("mkdir -p '" + root + "' && cp '" + demo + "/Main.teq' '" + demo + "/Details.teq' '" + root +
                           "/'").c_str()),
              0);
    ASSERT_TRUE(qpt::writeFile(root + "/Start.html", startPage(t)));
    ASSERT_TRUE(qpt::writeFile(root + "/Symbols.tcr", t.symbols));
    const std::string config = qpt::testDir() + "/s7_panel_hung.ini";
    ASSERT_TRUE(qpt::writeFile(config, "QP_Config.S7_user=op\nQP_Config.S7_pass=pw\n"));
    qpt::ProtocolPeer a(t.script, top, "", {"--user", "op", "--password", "pw", "--cookie", "a1a1a1a1"});
    qpt::ProtocolPeer b(t.script, top, "", {"--user", "op", "--password", "pw", "--cookie", "b2b2b2b2"});
    ASSERT_TRUE(a.ok() && b.ok());
    a.set("DB1.4", "0050"); // Level 80 on A, 24 on B
    b.set("DB1.4", "0018");
    qpt::HostOptions o;
    o.settings["mfc_http_en"] = "0";
    o.settings["config_file"] = config;
    o.settings["soc_rcvtimeo_ms"] = "10000"; // A's poll would end only after this
    o.url = a.url("awp/Start.html");
    o.width = 800, o.height = 480;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(520, 140, kGreen), kGreen) << h.logText() << a.log();
    ASSERT_EQ(kill(a.pid(), SIGSTOP), 0);
    h.waitUntil([] { return false; }, 600); // A's next poll is under way and hangs

    const auto asked = std::chrono::steady_clock::now();
    QPL_setURL(b.url("awp/Start.html").c_str());
    QPL_start();
    const bool gone = h.waitUntil([&] { return h.pixel(520, 140) != kGreen; }, 30000);
    const auto goneAfter = std::chrono::steady_clock::now() - asked;
    const bool shown = h.waitForPixel(520, 280, kOrange, 30000) == kOrange;
    const auto shownAfter = std::chrono::steady_clock::now() - asked;
    kill(a.pid(), SIGCONT);
    EXPECT_TRUE(gone && shown) << h.logText();
    EXPECT_LT(goneAfter, std::chrono::seconds(3)) << "A's page stood " << goneAfter.count() / 1000000 << " ms";
    EXPECT_LT(shownAfter, std::chrono::seconds(8)) << "B came after " << shownAfter.count() / 1000000 << " ms\n"
                                                   << h.logText();
    if (HasFailure()) h.writePng(qpt::pictureDir() + "/simatic_hung_poll.png");
    h.shutdown();
}

// A CGI controller whose server offers the UDP transport: the ordered parts are read as datagrams.
TEST(ControllerUdpTransport, ValuesComeAsDatagrams) {
    const std::string demo = qpt::sourceDir() + "/examples/demo";
    qpt::ProtocolPeer plc("udp_controller.py", demo, qpt::readFile(demo + "/values.txt"), {"--udp-version", "0.5"});
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o = hostOptions(plc);
    o.settings["mfc_http_en"] = "0";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    EXPECT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText() << plc.log();
    plc.set("Level", "80");
    EXPECT_EQ(h.waitForPixel(520, 140, kGreen), kGreen);
    h.click(700, 225);
    EXPECT_TRUE(h.waitUntil([&] { return plc.get("Pump") == "1"; })) << plc.log();
    EXPECT_NE(plc.get("__udp_reads"), "") << "the parts came over UDP";
    EXPECT_EQ(plc.get("__bad_datagrams"), "");
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << "no part was asked for over HTTP\n" << plc.log();
    if (HasFailure()) h.writePng(qpt::pictureDir() + "/controller_udp_transport.png");
    h.shutdown();
}

// A value that no controller answered reads nothing for a host (0, empty), whatever the page
// shows for it: an S7 value whose part of the block failed or was never asked for, an OPC XML-DA
// item the server refused, a WebFactory signal it gave an error code for. Once the controller
// answers it, the value reads 1 with its text.
TEST(ControllerTargetsUnanswered, ValuesNoControllerAnsweredReadNothing) {
    const struct {
        Target target;
        const char *level1, *level2; // the controller's texts of Level 81 and 82
        const char *silent;          // a value the controller does not answer at first
        const char *answer;          // the control that makes it answer ("" none), then its text
        const char *silentAt, *silentText;
        const char *never; // a value never asked for (null: none)
    } cases[] = {
        {{"Simatic", "s7_controller.py", "torvaneSimatic.class",
          "RACK=0 SLOT=2 ONBLOCKREAD_PARTBLOCKSIZE=8 ONBLOCKREADS7VARIABLETYPE0=2 ONBLOCKREADS7REPFACTOR0=24 "
          "ONBLOCKREADS7VARIABLEMEMAREA0=132 ONBLOCKREADS7VARIABLESUBAREA0=1 ONBLOCKREADS7VARIABLEBYTEADRESS0=0 "
          "ONBLOCKREADNBROFPARTBLOCKS=3 PPOINONBLOCKREADPARTBLOCK_0=YES PPOINONBLOCKREADPARTBLOCK_1=YES",
          "Level;DB1.DBW4;0;100;int;;1;;5;1;132;1;4;0\nPump;DB1.DBX6.0;0;1;int;;1;;1;1;132;1;6;0\n"
          "Temp;DB1.DBW10;0;100;int;;1;;5;1;132;1;10;0\nSpare;DB1.DBW18;0;100;int;;1;;5;1;132;1;18;0\n",
          "", "DB1.4", "0050", "DB1.6", "01", "Level"},
         "0051", "0052", "Temp", "mode=", "DB1.10", "0007", "Spare"},
        {{"OpcXmlDa", "opc_xml_server.py", "torvaneBeckhoff.class", "XMLOPCWebserviceAdress=opc/service", "",
          "Level=24\nPump=0\n", "Level", "80", "Pump", "1", "Level"},
         "81", "82", "Missing", "", "Missing", "7", nullptr},
        {{"WebFactory", "webfactory_server.py", "torvaneWebFactory.class", "", "", "Level=24\nPump=0\n", "Level",
          "80", "Pump", "1", "Level"},
         "81", "82", "Missing", "", "Missing", "7", nullptr},
    };
    const auto read = [](const char *name) {
        char out[256] = "";
        const int r = QPL_read(name, out, sizeof out, kProcessValue);
        return std::make_pair(r, std::string(out));
    };
    const std::string demo = qpt::sourceDir() + "/examples/demo";
    for (const auto &c : cases) {
        const Target &t = c.target;
        SCOPED_TRACE(t.name);
        const std::string root = qpt::testDir() + "/unanswered_" + t.name;
        ASSERT_EQ(std::system(("mkdir -p '" + root + "' && cp '" + demo + "/Main.teq' '" + demo + "/Details.teq' '" +
                               root + "/'").c_str()), 0);
        ASSERT_TRUE(qpt::writeFile(root + "/Start.html", startPage(t)));
        if (t.symbols[0]) {
            ASSERT_TRUE(qpt::writeFile(root + "/Symbols.tcr", t.symbols));
        }
        qpt::ProtocolPeer plc(t.script, root, t.values);
        ASSERT_TRUE(plc.ok());
        if (std::string(t.name) == "Simatic") {
            plc.set("DB1.4", "0018");
            plc.control("mode=stop@8"); // the block's second part fails
        }
        qpt::Host h(hostOptions(plc));
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_TRUE(h.waitUntil([&] { return read(t.level) == std::make_pair(1, std::string("24")); }))
            << h.logText() << plc.log();

        // Asked for from now on; two refreshes later the controller has been asked for them.
        read(c.silent);
        if (c.never) read(c.never);
        for (const char *level : {c.level1, c.level2}) {
            plc.set(t.levelAt, level);
            const std::string shown = std::to_string(std::stoi(level, nullptr, t.name[0] == 'S' ? 16 : 10));
            ASSERT_TRUE(h.waitUntil([&] { return read(t.level).second == shown; })) << shown << h.logText();
        }
        EXPECT_EQ(read(c.silent), std::make_pair(0, std::string())) << c.silent;
        if (c.never) {
            EXPECT_EQ(read(c.never), std::make_pair(0, std::string())) << c.never;
        }

        if (c.answer[0]) plc.control(c.answer);
        plc.set(c.silentAt, c.silentText);
        EXPECT_TRUE(h.waitUntil([&] { return read(c.silent) == std::make_pair(1, std::string("7")); }))
            << read(c.silent).first << " '" << read(c.silent).second << "'\n" << h.logText();
        if (c.never) {
            EXPECT_EQ(read(c.never), std::make_pair(0, std::string())) << "never asked for";
        }
        EXPECT_EQ(plc.log().find("400 "), std::string::npos) << plc.log();
        h.shutdown();
        if (HasFailure()) break;
    }
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Target &t : kTargets)
        for (const char *path : {"Libcurl", "OwnClient"}) all.push_back({&t, path});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Vendors, ControllerTargets, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.target->name) + info.param.path; });

} // namespace
