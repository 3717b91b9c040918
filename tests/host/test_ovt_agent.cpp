// The remote-access agent as a host runs it through libqplib.so: a panel started with the agent
// on registers at the simulated portal, and a browser at the portal reaches the panel's web
// server and the relay targets through the tunnel (direct and managed, plain and TLS); the
// agent retries after a portal loss, is stopped within its bound, and keeps its secrets.
#include "host_harness.h"
#include "http_servers.h"
#include "netns.h"
#include "ovt_peers.h"
#include "qplib.h"
#include "test_env.h"
#include "tls_files.h"
#include "web_client.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool waitFor(const std::function<bool()> &pred, int ms = 10000) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// A panel whose local start page leaves relaying to its own web server, with the agent's file.
struct Panel {
    explicit Panel(const std::string &agentIni, bool agentAtStart = true, std::map<std::string, std::string> more = {},
                   const std::string &startPage = "Local/Start.html") {
        webPort = qpt::freePort();
        qpt::HostOptions o;
        o.settings["httpd_enabled"] = "1";
        o.settings["http_port"] = std::to_string(webPort);
        o.settings["http_bind_ip"] = "127.0.0.1";
        if (agentAtStart) o.settings["ovtagent_en"] = "1";
        for (auto &kv : more) o.settings[kv.first] = kv.second;
        o.url = startPage;
        host = std::make_unique<qpt::Host>(o);
        mkdir((host->folder() + "www").c_str(), 0755);
        qpt::writeFile(host->folder() + "www/index.html", "<html>panel home</html>");
        qpt::writeFile(host->folder() + "OvtAgent.ini.txt", agentIni);
    }
    void start() {
        ASSERT_EQ(host->init(), 1);
        host->start();
        host->update();
    }
    std::string file(const std::string &name) const { return qpt::readFile(host->folder() + name); }
    int webPort = 0;
    std::unique_ptr<qpt::Host> host;
};

std::string ini(const qpt::OvtPortal &portal, const std::string &extra) {
    return "tunnelhost=" + portal.tunnelHost() + "\ntunnelId=Panel-1\nretryTimeMs=200\n" + extra;
}

TEST(HostOvtAgent, DirectTunnelReachesThePanelAndARelayTarget) {
    qpt::OvtPortal portal;
    qpt::Lighttpd lighttpd("");
    ASSERT_TRUE(portal.ok());
    if (!lighttpd.ok() || !qpt::haveTool("curl")) GTEST_SKIP() << "lighttpd or curl missing";
    const std::string file = qpt::patternBytes(250000);
    qpt::writeFile(lighttpd.docRoot() + "/data.bin", file);
    Panel panel(ini(portal, "fast=1\nuser=op\npass=p&w\naboKey=k+1\nrelaysFile=relays.txt\nlogFile=agent.log\n"));
    qpt::writeFile(panel.host->folder() + "relays.txt", "1=http://" + lighttpd.host() + "/\n");
    panel.start();
    ASSERT_EQ(portal.waitTunnels(1), 1);
    ASSERT_TRUE(waitFor([] { return QPL_isOvtAgentRunning() == 1; })) << panel.file("agent.log");

    // The tunnel request: id, subscription key and password percent-encoded, Basic credentials.
    const std::string log = portal.log();
    EXPECT_NE(log.find("=== GET /uxaopn.dll?tid=Panel-1&abo=k%2B1&pass=p%26w HTTP/1.0\r\n"
                       "User-Agent: OvtAgent/1.20 (Windows)\r\nHost: " + portal.tunnelHost() +
                       "\r\nConnection: Keep-Alive\r\nAuthorization: Basic b3A6cCZ3\r\n\r\n"),
              std::string::npos)
        << log;

    // The panel's own web server, and a relay target, byte for byte as curl gets them directly.
    EXPECT_EQ(qpt::curlGet({portal.browserUrl("/index.html")}), "<html>panel home</html>");
    EXPECT_TRUE(qpt::curlGet({portal.browserUrl("/relay/1/data.bin")}) ==
                qpt::curlGet({"http://" + lighttpd.host() + "/data.bin"}));
    EXPECT_EQ(qpt::curlGet({"-o", "/dev/null", "-w", "%{http_code}", portal.browserUrl("/relay/1/none.html")}), "404");
    // Relayed requests are never the panel's own machine: no writes without the web server's account.
    EXPECT_EQ(qpt::statusOf(portal.browse("GET /cgi-bin/writeVal.exe?X+1 HTTP/1.0\r\n\r\n")),
              "HTTP/1.0 403 Forbidden");

    // Secrets stay out of the agent's log; the settings stay owner-only.
    const std::string agentLog = panel.file("agent.log");
    EXPECT_NE(agentLog.find("pass=***"), std::string::npos) << agentLog;
    EXPECT_EQ(agentLog.find("p&w"), std::string::npos);
    EXPECT_EQ(agentLog.find("k+1"), std::string::npos);
    char value[16] = "x";
    EXPECT_EQ(QPL_read("OVT.password", value, sizeof value, 99), 1);
    EXPECT_STREQ(value, "1");

    QPL_stopOvtAgent();
    EXPECT_EQ(QPL_isOvtAgentRunning(), 0);
    panel.host->shutdown();
}

TEST(HostOvtAgent, LoginFetchesATunnelIdOrStops) {
    {
        qpt::PortalOptions po;
        po.login = "error=7";
        qpt::OvtPortal refusing(po);
        ASSERT_TRUE(refusing.ok());
        Panel panel("tunnelhost=" + refusing.tunnelHost() + "\nfast=1\n", false);
        panel.start();
        EXPECT_EQ(QPL_startOvtAgent(), 1);
        EXPECT_TRUE(waitFor([&] { return QPL_startOvtAgent() == 1; })) << "the agent ended (no id), so it starts again";
        QPL_stopOvtAgent();
        EXPECT_NE(refusing.log().find("=== GET /servlet/ovtlogin?cmd=newtid HTTP/1.0\r\n"), std::string::npos);
        EXPECT_EQ(panel.file("OvtAgent.ini.txt").find("tunnelId=\n") != std::string::npos, true)
            << "a refused login saves no id";
        panel.host->shutdown();
    }
}

TEST(HostOvtAgent, LoginStoresTheNewId) {
    qpt::OvtPortal portal;
    ASSERT_TRUE(portal.ok());
    Panel panel("tunnelhost=" + portal.tunnelHost() + "\nfast=1\nretryTimeMs=200\n");
    panel.start();
    ASSERT_EQ(portal.waitTunnels(1), 1);
    EXPECT_NE(portal.log().find("GET /uxaopn.dll?tid=PORTAL-ID.1 "), std::string::npos);
    const std::string saved = panel.file("OvtAgent.ini.txt");
    EXPECT_NE(saved.find("tunnelId=PORTAL-ID.1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("file_version=3\n"), std::string::npos);
    struct stat st {};
    stat((panel.host->folder() + "OvtAgent.ini.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QPL_stopOvtAgent();
    panel.host->shutdown();
}

TEST(HostOvtAgent, RetriesAfterAPortalLossRefusesASecondStartAndStopsInTime) {
    qpt::OvtPortal portal;
    ASSERT_TRUE(portal.ok());
    Panel panel(ini(portal, "fast=1\n"));
    panel.start();
    ASSERT_EQ(portal.waitTunnels(1), 1);
    EXPECT_EQ(QPL_startOvtAgent(), 0) << "one agent at a time";
    portal.control("drop");
    EXPECT_EQ(portal.waitTunnels(2), 2) << "a new tunnel after retryTimeMs";
    EXPECT_EQ(qpt::curlGet({portal.browserUrl("/index.html")}), "<html>panel home</html>");

    // A long retry pause and a tunnel that waits for lines: the stop ends both at once.
    QPL_write("OVT.hostname", "127.0.0.1:1", 99);
    qpt::writeFile(panel.host->folder() + "OvtAgent.ini.txt", ini(portal, "fast=1\n"));
    auto started = Clock::now();
    QPL_stopOvtAgent();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(QPL_isOvtAgentRunning(), 0);
    EXPECT_EQ(QPL_startOvtAgent(), 1) << "stopped: it may start again";
    EXPECT_EQ(portal.waitTunnels(3), 3);
    panel.host->shutdown(); // stops the agent as well
}

TEST(HostOvtAgent, ManagedTunnelPollsRelaysAndEndsAtAPortalShutdown) {
    qpt::PortalOptions po;
    po.managed = true;
    po.holdMs = 300;
    qpt::OvtPortal portal(po);
    ASSERT_TRUE(portal.ok());
    Panel panel(ini(portal, "fast=0\nmanaged=0\nperiod=30\npass=pw\n"));
    panel.start();
    ASSERT_TRUE(waitFor([] { return QPL_isOvtAgentRunning() == 1; }));
    const std::string page = qpt::curlGet({portal.browserUrl("/index.html")});
    EXPECT_EQ(page, "<html>panel home</html>");
    const std::string log = portal.log();
    EXPECT_NE(log.find("=== GET /ovtagent.dll?tid=Panel-1&action=open&impl=3&managed=0&period=1&pass=pw HTTP/1.1\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("&period=30&pass=pw HTTP/1.1"), std::string::npos) << "later polls send the period";
    EXPECT_NE(log.find("POST /ovtagent.dll?tid=Panel-1&action=send&impl=3&ticket=1 HTTP/1.1"), std::string::npos);

    portal.control("poll&text=OVT/1.0%209%20Shutdown");
    EXPECT_TRUE(waitFor([] { return QPL_startOvtAgent() == 1; })) << "the agent ended by itself";
    QPL_stopOvtAgent();
    panel.host->shutdown();
}

TEST(HostOvtAgent, ManagedModeTwoRegistersWithItsCredentials) {
    qpt::PortalOptions po;
    po.managed = true;
    po.holdMs = 200;
    qpt::OvtPortal portal(po);
    ASSERT_TRUE(portal.ok());
    Panel panel(ini(portal, "fast=0\nmanaged=2\nuser=op\npass=pw\n"));
    panel.start();
    ASSERT_TRUE(waitFor([] { return QPL_isOvtAgentRunning() == 1; }));
    const std::string log = portal.log();
    EXPECT_NE(log.find("=== GET /ovtagent.dll?tid=Panel-1&action=reg&bastr=VU5QVzpvcDpwdw%3D%3D HTTP/1.1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("&action=open&impl=3&bastr=VU5QVzpvcDpwdw%3D%3D&period=1 HTTP/1.1"), std::string::npos);
    EXPECT_EQ(log.find("pass=pw"), std::string::npos);
    QPL_stopOvtAgent();
    panel.host->shutdown();
}

TEST(HostOvtAgent, TlsPortalIsVerified) {
    qpt::TlsFiles tls = qpt::makeTlsFiles(qpt::testDir());
    if (!tls.ok()) GTEST_SKIP() << "openssl missing";
    qpt::PortalOptions po;
    po.cert = tls.serverPem;
    qpt::OvtPortal portal(po);
    ASSERT_TRUE(portal.ok());
    EXPECT_EQ(portal.tunnelHost().rfind("https://", 0), 0u);
    {
        // Without the CA that signed the portal's certificate, nothing is sent.
        Panel panel(ini(portal, "fast=1\npass=secret\nlogFile=agent.log\n"));
        panel.start();
        EXPECT_TRUE(waitFor([&] { return panel.file("agent.log").find("certificate") != std::string::npos; }))
            << panel.file("agent.log");
        EXPECT_EQ(portal.log(), "");
        QPL_stopOvtAgent();
        panel.host->shutdown();
    }
}

TEST(HostOvtAgent, TlsPortalWithItsCa) {
    qpt::TlsFiles tls = qpt::makeTlsFiles(qpt::testDir());
    if (!tls.ok()) GTEST_SKIP() << "openssl missing";
    qpt::PortalOptions po;
    po.cert = tls.serverPem;
    qpt::OvtPortal portal(po);
    ASSERT_TRUE(portal.ok());
    Panel panel(ini(portal, "fast=1\n"), true, {{"https_ca_file", tls.caFile}});
    panel.start();
    ASSERT_EQ(portal.waitTunnels(1), 1);
    EXPECT_EQ(qpt::curlGet({portal.browserUrl("/index.html")}), "<html>panel home</html>");
    QPL_stopOvtAgent();
    panel.host->shutdown();
}

TEST(HostOvtAgent, SettingsAndStationListThroughTheLibrary) {
    Panel panel("TUNNELID=T-1\ntunnelhost=portal.example:81\nrelaysFile=relays.txt\n", false);
    panel.start();
    char value[64] = "";
    EXPECT_EQ(QPL_read("OVT.tunnel_id", value, sizeof value, 99), 1);
    EXPECT_STREQ(value, "T-1");
    EXPECT_EQ(QPL_read("OVT.TUNNEL_ID", value, sizeof value, 99), 0);
    EXPECT_EQ(QPL_write("OVT.password", "pw", 99), 1);
    EXPECT_EQ(QPL_read("OVT.password", value, sizeof value, 99), 1);
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(QPL_write("OVT.enabled", "0", 99), 1);
    EXPECT_EQ(QPL_read("OVT.enabled", value, sizeof value, 99), 1);
    EXPECT_STREQ(value, "0");
    EXPECT_EQ(QPL_write("OVT.SAVE", "", 99), 1);
    const std::string saved = panel.file("OvtAgent.ini.txt");
    EXPECT_NE(saved.find("\ntunnelId=T-1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\npass=pw\n"), std::string::npos);

    qpt::writeFile(panel.host->folder() + "QP_STATION.xml",
                   "<stations><station><name>A</name><href>http://10.1.1.1/a.html</href></station>"
                   "<station><name>B</name></station></stations>");
    EXPECT_EQ(QPL_ovtUpdateFromStationFile("QP_STATION.xml", nullptr), 2);
    EXPECT_EQ(panel.file("relays.txt"), "0=http://10.1.1.1/a.html\n");
    EXPECT_NE(panel.file("kwk_stlist.html").find(" <li> <a href=\"relay/0/a.html\">A</a> </li>\n"), std::string::npos);
    // A list page that cannot be written is a failure, not a count.
    EXPECT_EQ(QPL_ovtUpdateFromStationFile("QP_STATION.xml", "/dev/full"), -1);
    panel.host->shutdown();
}

// What the process writes to its standard output while the object lives, read back by text().
class StdoutCapture {
  public:
    StdoutCapture() : path_(qpt::testDir() + "/stdout" + std::to_string(getpid()) + ".txt") {
        std::fflush(stdout);
        saved_ = dup(1);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
    }
    ~StdoutCapture() { restore(); }
    std::string text() {
        restore();
        return qpt::readFile(path_);
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// Relayed requests carry login forms and value writes in their queries, station addresses carry
// passwords: neither reaches the agent's log nor its standard output, even at debug 2. A station
// whose address names a user and password gets no relay, and says so, also when its password
// holds a '/' (the user part runs to the last '@'); so does one whose host is no host[:port].
TEST(HostOvtAgent, SecretsStayOutOfTheLogAndStandardOutput) {
    qpt::OvtPortal portal;
    qpt::RelayTarget target;
    ASSERT_TRUE(portal.ok());
    ASSERT_TRUE(target.ok());
    if (!qpt::haveTool("curl")) GTEST_SKIP() << "curl missing";
    StdoutCapture out;
    Panel panel(ini(portal, "fast=1\ndebug=2\nlogFile=agent.log\nrelaysFile=relays.txt\n"));
    panel.start();
    // Once the agent runs: its start writes its log anew, and it applies its settings' defaults.
    ASSERT_EQ(portal.waitTunnels(1), 1);
    qpt::writeFile(panel.host->folder() + "QP_STATION.xml",
                   "<stations><station><name>A</name><href>http://admin:PW-Zq7@" + target.host() +
                       "/</href></station><station><name>B</name><href>http://" + target.host() +
                       "/</href></station><station><name>C</name><href>http://admin:PW/Zq7y@" + target.host() +
                       "/</href></station><station><name>D</name><href>http://plc:99999/</href></station></stations>");
    EXPECT_EQ(QPL_ovtUpdateFromStationFile("QP_STATION.xml", nullptr), 4);
    EXPECT_EQ(panel.file("relays.txt"), "1=http://" + target.host() + "/\n");
    qpt::writeFile(panel.host->folder() + "relays.txt", panel.file("relays.txt") + "5=http://admin:PW-Zq7@" +
                                                            target.host() + "/\n6=http://admin:PW/Zq7y@" +
                                                            target.host() + "/\n8=http://plc:99999/\n");

    const std::string head = qpt::curlGet({portal.browserUrl("/relay/1/head?user=op&pw=Zq7s3cret")});
    EXPECT_NE(head.find("GET /head?user=op&pw=Zq7s3cret HTTP/1.1"), std::string::npos) << "relayed as it came";
    qpt::curlGet({portal.browserUrl("/relay/1/cgi-bin/writeVal.exe?PASSWORD+Zq7s3cret")});
    EXPECT_EQ(qpt::curlGet({"-o", "/dev/null", "-w", "%{http_code}", portal.browserUrl("/relay/5/head")}), "404");
    EXPECT_EQ(qpt::curlGet({"-o", "/dev/null", "-w", "%{http_code}", portal.browserUrl("/relay/6/head")}), "404");
    EXPECT_EQ(qpt::curlGet({"-o", "/dev/null", "-w", "%{http_code}", portal.browserUrl("/relay/8/head")}), "404");
    EXPECT_EQ(target.log().find("admin"), std::string::npos) << "nothing went to the station with a password";
    QPL_stopOvtAgent();
    panel.host->shutdown();

    const std::string log = panel.file("agent.log");
    const std::string printed = out.text();
    EXPECT_NE(log.find("Station 0: an address with a user and password is not relayed"), std::string::npos) << log;
    EXPECT_NE(log.find("Relay 5: a target with a user and password is not relayed"), std::string::npos) << log;
    EXPECT_NE(log.find("Station 2: an address with a user and password is not relayed"), std::string::npos) << log;
    EXPECT_NE(log.find("Relay 6: a target with a user and password is not relayed"), std::string::npos) << log;
    EXPECT_NE(log.find("Station 3: an address whose host is not host[:port] is not relayed"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Relay 8: a target whose host is not host[:port] is not relayed"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /relay/1/head?user=***&pw=***"), std::string::npos) << log;
    EXPECT_NE(log.find("writeVal.exe?***"), std::string::npos) << log;
    for (const char *secret : {"Zq7s3cret", "PW-Zq7", "Zq7y", "admin:PW"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret << "\n" << printed;
    }
}

// Passwords that hold a '/', '#' or '?': the authority up to that character would read as
// "admin:1234", a host and port. The user part runs to the last '@' whatever it holds, as the
// relay reads it, so none of these stations gets a relay or a link, the log names each by its
// number only, and a relays-file target so written reaches nobody.
TEST(HostOvtAgent, PasswordsHoldingSlashHashOrQueryGetNoRelayAndStayUnsaid) {
    qpt::OvtPortal portal;
    qpt::RelayTarget target;
    ASSERT_TRUE(portal.ok());
    ASSERT_TRUE(target.ok());
    if (!qpt::haveTool("curl")) GTEST_SKIP() << "curl missing";
    StdoutCapture out;
    Panel panel(ini(portal, "fast=1\ndebug=2\nlogFile=agent.log\nrelaysFile=relays.txt\n"));
    panel.start();
    ASSERT_EQ(portal.waitTunnels(1), 1);
    const std::string t = target.host();
    const std::string addresses[] = {"http://admin:1234/Sec9x@" + t + "/Start.html",
                                     "http://admin:4711#Geh3im@" + t + "/Start.html",
                                     "http://admin:5566?Zq8w@" + t + "/Start.html"};
    std::string list = "<stations>";
    for (const std::string &a : addresses) list += "<station><name>S</name><href>" + a + "</href></station>";
    list += "<station><name>Open</name><href>http://" + t + "/Start.html</href></station></stations>";
    qpt::writeFile(panel.host->folder() + "QP_STATION.xml", list);
    EXPECT_EQ(QPL_ovtUpdateFromStationFile("QP_STATION.xml", nullptr), 4);
    EXPECT_EQ(panel.file("relays.txt"), "3=http://" + t + "/Start.html\n");
    const std::string page = panel.file("kwk_stlist.html");
    EXPECT_NE(page.find("<a href=\"relay/3/Start.html\">Open</a>"), std::string::npos) << page;
    for (const char *other : {"relay/0/", "relay/1/", "relay/2/", "admin"})
        EXPECT_EQ(page.find(other), std::string::npos) << other << "\n" << page;

    qpt::writeFile(panel.host->folder() + "relays.txt", panel.file("relays.txt") + "5=" + addresses[0] + "\n6=" +
                                                            addresses[1] + "\n7=" + addresses[2] + "\n");
    for (const char *relay : {"/relay/5/head", "/relay/6/head", "/relay/7/head"})
        EXPECT_EQ(qpt::curlGet({"-o", "/dev/null", "-w", "%{http_code}", portal.browserUrl(relay)}), "404") << relay;
    EXPECT_EQ(target.log(), "") << "nothing went to the stations with a password";
    QPL_stopOvtAgent();
    panel.host->shutdown();

    const std::string log = panel.file("agent.log");
    const std::string printed = out.text();
    for (const char *line : {"Station 0: an address with a user and password is not relayed",
                             "Station 1: an address with a user and password is not relayed",
                             "Station 2: an address with a user and password is not relayed",
                             "Relay 5: a target with a user and password is not relayed",
                             "Relay 6: a target with a user and password is not relayed",
                             "Relay 7: a target with a user and password is not relayed"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    for (const char *secret : {"Sec9x", "Geh3im", "Zq8w", "admin:"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret << "\n" << printed;
    }
}

// The direct tunnel carries one request at a time: a target that sends its head one line every
// 100 ms and never ends it is given up at the request's deadline (504), so the next remote user
// is served; a head without end and chunk framing without end are cut at their bounds. A negative
// deadline in the file (it would read as 4,294,967,295 ms: none) is refused, and so is one with
// a unit behind its digits ("10s" is no 10 ms): the one before stays, and each is named.
TEST(HostOvtAgent, ASlowTargetHoldsNoOtherRemoteUser) {
    qpt::OvtPortal portal;
    qpt::HostilePeer drip("headdrip"), endless("headers"), framing("extensions");
    ASSERT_TRUE(portal.ok());
    ASSERT_TRUE(drip.ok() && endless.ok() && framing.ok());
    if (!qpt::haveTool("curl")) GTEST_SKIP() << "curl missing";
    StdoutCapture out;
    Panel panel(ini(portal, "fast=1\nrelaysFile=relays.txt\ntargetTimeoutMs=2000\ntargetTimeoutMs=-1\n"
                            "targetTimeoutMs=10s\nperiod=-1\n"));
    qpt::writeFile(panel.host->folder() + "relays.txt", "1=http://" + drip.host() + "/\n2=http://" + endless.host() +
                                                            "/\n3=http://" + framing.host() + "/\n");
    panel.start();
    ASSERT_EQ(portal.waitTunnels(1), 1);
    const auto status = [&](const std::string &path) {
        return qpt::curlGet({"-m", "40", "-o", "/dev/null", "-w", "%{http_code}", portal.browserUrl(path)});
    };

    auto slow = std::async(std::launch::async, [&] { return status("/relay/1/page.html"); });
    ASSERT_TRUE(waitFor([&] { return drip.requests() >= 1; }));
    const auto t0 = Clock::now();
    EXPECT_EQ(qpt::curlGet({"-m", "40", portal.browserUrl("/index.html")}), "<html>panel home</html>");
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(15)) << "served after the slow target's deadline";
    EXPECT_EQ(slow.get(), "504");

    EXPECT_EQ(status("/relay/2/page.html"), "502") << "a head longer than its buffer";
    EXPECT_EQ(qpt::curlGet({"-m", "40", "-o", "/dev/null", "-w", "%{http_code} %{size_download}",
                            portal.browserUrl("/relay/3/page.html")}),
              "200 0")
        << "a body cut at its framing";
    EXPECT_EQ(qpt::curlGet({"-m", "40", portal.browserUrl("/index.html")}), "<html>panel home</html>");
    QPL_stopOvtAgent();
    panel.host->shutdown();
    // Named at every reading of the file: two lines of targetTimeoutMs for each one of period.
    const std::string printed = out.text();
    const auto named = [&](const std::string &key) {
        size_t n = 0;
        for (size_t at = 0; (at = printed.find("Setting " + key + " refused", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    EXPECT_GE(named("period"), 1u) << printed;
    EXPECT_EQ(named("targetTimeoutMs"), 2 * named("period")) << printed;
}

// The agent looks its portal up by name while the name server never answers: the stop still
// joins it within the library's bound, so it can start again at once.
TEST(HostOvtAgent, StopEndsANameLookupThatNeverAnswers) {
    const int result = qpt::inNetns(
        [] {
            Panel panel("tunnelhost=portal.example\ntunnelId=Panel-1\nfast=1\n", false);
            if (panel.host->init() != 1) return -1;
            panel.host->start();
            if (QPL_startOvtAgent() != 1) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the lookup waits
            const auto t0 = Clock::now();
            QPL_stopOvtAgent();
            const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
            const int again = QPL_startOvtAgent(); // 0 while the old thread still lives
            QPL_stopOvtAgent();
            panel.host->shutdown();
            return again == 1 ? ms : -3;
        },
        {.nameServer = "10.9.0.53"});
    QPT_SKIP_WITHOUT_NETNS(result);
    EXPECT_GE(result, 0) << "-3: the agent thread was still alive after the stop";
    EXPECT_LT(result, 2000);
}


// Station addresses that begin with '/' ("//", "/", "///" before a user part) get no relay, no
// link and no line that names them, as those with a scheme; page passwords of the others
// ("pwd=", "password=", "#pwd=", "PWD=", among other items) stay in the relays file, the
// owner's alone, but the list page that the portal shows its users names none, and neither does
// the log or standard output.
TEST(HostOvtAgent, StationsNameNoUserPartAndNoPagePasswordOnTheList) {
    qpt::OvtPortal portal;
    qpt::RelayTarget target;
    ASSERT_TRUE(portal.ok());
    ASSERT_TRUE(target.ok());
    StdoutCapture out;
    Panel panel(ini(portal, "fast=1\ndebug=2\nlogFile=agent.log\nrelaysFile=relays.txt\n"));
    panel.start();
    ASSERT_EQ(portal.waitTunnels(1), 1);
    const std::string t = "http://" + target.host() + "/Start.html";
    const struct {
        std::string href, listed; // listed: the link's path, "" for none
    } stations[] = {
        {"//adm:Zq7Sa@" + target.host() + "/", ""},
        {"/adm:Zq7Sb@" + target.host() + "/", ""},
        {"///adm:Zq7Sc@" + target.host() + "/", ""},
        {t + "?pwd=Zq7Pa", "Start.html?pwd=***"},
        {t + "?password=Zq7Pb", "Start.html?password=***"},
        {t + "#pwd=Zq7Pc", "Start.html#pwd=***"},
        {t + "?PWD=Zq7Pd", "Start.html?PWD=***"},
        {t + "?lang=de&pwd=Zq7Pe&x=1", "Start.html?lang=de&amp;pwd=***&amp;x=1"},
        // Its host "plc.vnc:" has an empty port, which the engine's client refuses: no relay, and
        // no line names it.
        {"http://plc.vnc://plc/58/Zq7Pf", ""},
        // Read whole, the address holds a remote screen's password: its path alone does not show it.
        {"http://plc/vnc://plc/58/Zq7Pg", "vnc://plc/58/***"},
    };
    std::string list = "<stations>", relays;
    for (size_t i = 0; i < std::size(stations); ++i) {
        std::string href = stations[i].href;
        for (size_t at = 0; (at = href.find('&', at)) != std::string::npos; at += 5) href.replace(at, 1, "&amp;");
        list += "<station><name>S" + std::to_string(i) + "</name><href>" + href + "</href></station>";
        if (!stations[i].listed.empty()) relays += std::to_string(i) + "=" + stations[i].href + "\n";
    }
    qpt::writeFile(panel.host->folder() + "QP_STATION.xml", list + "</stations>");
    EXPECT_EQ(QPL_ovtUpdateFromStationFile("QP_STATION.xml", nullptr), static_cast<int>(std::size(stations)));
    EXPECT_EQ(panel.file("relays.txt"), relays) << "the whole targets, none that begins with '/'";
    const std::string page = panel.file("kwk_stlist.html");
    for (size_t i = 0; i < std::size(stations); ++i) {
        const std::string link = "<a href=\"relay/" + std::to_string(i) + "/";
        if (stations[i].listed.empty()) EXPECT_EQ(page.find(link), std::string::npos) << link << "\n" << page;
        else EXPECT_NE(page.find(link + stations[i].listed + "\">"), std::string::npos) << link << "\n" << page;
    }
    QPL_stopOvtAgent();
    panel.host->shutdown();
    const std::string log = panel.file("agent.log");
    const std::string printed = out.text();
    for (int i : {0, 1, 2}) {
        const std::string line =
            "Station " + std::to_string(i) + ": an address with a user and password is not relayed";
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    for (const char *secret :
         {"Zq7Sa", "Zq7Sb", "Zq7Sc", "Zq7Pa", "Zq7Pb", "Zq7Pc", "Zq7Pd", "Zq7Pe", "Zq7Pf", "Zq7Pg"}) {
        EXPECT_EQ(page.find(secret), std::string::npos) << secret << "\n" << page;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret << "\n" << printed;
    }
}

// Every link on the list page, followed through the portal as a browser sends it, opens its
// station with its whole address: the list shows a page password as "***", and the relay takes
// the password from its relays file. A station whose query or fragment follows its host has its
// relay and link too. The empty path of the start page's relay sends the browser to the start
// page's path, whose password it does not show either, and that path opens the start page whole.
TEST(HostOvtAgent, EveryLinkOnTheListOpensItsStation) {
    qpt::OvtPortal portal;
    qpt::RelayTarget target;
    ASSERT_TRUE(portal.ok());
    ASSERT_TRUE(target.ok());
    const std::string t = "http://" + target.host();
    const std::string start = t + "/head?pwd=Ab'Zq7Os&lang=de";
    Panel panel(ini(portal, "fast=1\ndebug=2\nlogFile=agent.log\nrelaysFile=relays.txt\n"), true, {}, start);
    panel.start();
    ASSERT_EQ(portal.waitTunnels(1), 1);
    const struct {
        std::string href, gets; // gets: the request line's target the station gets through the link
    } stations[] = {
        {t + "/head?pwd=Zq7Oa", "/head?pwd=Zq7Oa"},
        {t + "/head?lang=de&password=Ab'Zq7Ob&x=1", "/head?lang=de&password=Ab'Zq7Ob&x=1"},
        {t + "/head?PWD=Ab Zq7Oc", "/head?PWD=Ab%20Zq7Oc"},
        {t + "/head?token=Zq7Od#top", "/head?token=Zq7Od"},
        {t + "?lang=de", "/?lang=de"},
        {t + "/head", "/head"},
    };
    std::string list = "<stations>", relays;
    for (size_t i = 0; i < std::size(stations); ++i) {
        std::string href = stations[i].href;
        for (size_t at = 0; (at = href.find('&', at)) != std::string::npos; at += 5) href.replace(at, 1, "&amp;");
        list += "<station><name>S" + std::to_string(i) + "</name><href>" + href + "</href></station>";
        relays += std::to_string(i) + "=" + stations[i].href + "\n";
    }
    list += "<station><name>Fragment</name><href>" + t + "#main</href></station>";
    relays += std::to_string(std::size(stations)) + "=" + t + "#main\n";
    // A host[:port] as the engine reads it, that the agent, which reaches IPv4 hosts, does not relay.
    list += "<station><name>V6</name><href>http://[::1]:8080/head</href></station>";
    qpt::writeFile(panel.host->folder() + "QP_STATION.xml", list + "</stations>");
    EXPECT_EQ(QPL_ovtUpdateFromStationFile("QP_STATION.xml", nullptr), static_cast<int>(std::size(stations)) + 2);
    EXPECT_EQ(panel.file("relays.txt"), relays) << "every station has its relay";
    const std::string page = panel.file("kwk_stlist.html");
    EXPECT_NE(page.find("<a href=\"relay/" + std::to_string(std::size(stations)) + "/#main\">"), std::string::npos) << page;
    for (size_t i = 0; i < std::size(stations); ++i) {
        SCOPED_TRACE(stations[i].href);
        // The link as the page has it, and as a browser sends it (the page's "&amp;" an '&').
        const std::string mark = "<a href=\"relay/" + std::to_string(i) + "/";
        const size_t at = page.find(mark);
        ASSERT_NE(at, std::string::npos) << page;
        std::string path = page.substr(at + mark.size(), page.find('"', at + mark.size()) - at - mark.size());
        for (size_t amp; (amp = path.find("&amp;")) != std::string::npos;) path.replace(amp, 5, "&");
        path = path.substr(0, path.find('#'));
        const std::string answer =
            portal.browse("GET /relay/" + std::to_string(i) + "/" + path + " HTTP/1.1\r\nHost: portal\r\n\r\n");
        EXPECT_NE(target.log().find("GET " + stations[i].gets + " HTTP/1.1\r\n"), std::string::npos)
            << path << "\n" << answer << "\n" << target.log();
        if (stations[i].gets.rfind("/head", 0) == 0) {
            EXPECT_EQ(qpt::statusOf(answer), "HTTP/1.1 200 OK") << answer;
        }
    }
    // The start page's own relay: an empty path is sent on to the start page's path.
    const std::string redirect = portal.browse("GET / HTTP/1.1\r\nHost: portal.example\r\n\r\n");
    const std::string location = "Location: https://portal.example/head?pwd=***&lang=de\r\n";
    EXPECT_NE(redirect.find(location), std::string::npos) << redirect;
    const std::string opened = portal.browse("GET /head?pwd=***&lang=de HTTP/1.1\r\nHost: portal.example\r\n\r\n");
    EXPECT_NE(opened.find("GET /head?pwd=Ab'Zq7Os&lang=de HTTP/1.1\r\n"), std::string::npos) << opened;
    QPL_stopOvtAgent();
    panel.host->shutdown();
    const std::string v6 = "Station " + std::to_string(std::size(stations) + 1) + ": an IPv6 address is not relayed";
    EXPECT_NE(panel.file("agent.log").find(v6), std::string::npos) << panel.file("agent.log");
    for (const char *secret : {"Zq7Oa", "Zq7Ob", "Zq7Oc", "Zq7Od", "Zq7Os"}) {
        EXPECT_EQ(page.find(secret), std::string::npos) << secret << "\n" << page;
        EXPECT_EQ(redirect.find(secret), std::string::npos) << secret << "\n" << redirect;
    }
}

// The agent's own log masks by the engine's one rule first: a whole address behind a '/' of a
// word, a scheme-relative one, a password holding a blank or a quote, a remote screen's password,
// in the portal's log lines and in the request lines it relays.
TEST(HostOvtAgent, TheAgentLogShowsNoPasswordOfAnyShape) {
    qpt::OvtPortal portal;
    ASSERT_TRUE(portal.ok());
    StdoutCapture out;
    Panel panel(ini(portal, "fast=1\ndebug=2\nlogFile=agent.log\n"));
    panel.start();
    ASSERT_EQ(portal.waitTunnels(1), 1);
    const auto encoded = [](const std::string &text) {
        std::string e;
        for (unsigned char c : text) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            e += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
        }
        return e;
    };
    for (const char *line : {"LOG /x/http://admin:Zq7La@plc/", "LOG //user:Zq7Lb@host/",
                             "LOG http://admin:Zq7Lc Qm4Lc@plc/", "LOG http://admin:Zq7Ld\"Qm4Ld@plc/",
                             "LOG vnc://:Zq7Le@plc/24/Qm4Le", "LOG see http://:Zq7Lf@plc/"})
        portal.control("line&text=" + encoded(line));
    for (const char *request : {"GET /x/http://admin:Zq7Lg@plc/ HTTP/1.1", "GET //user:Zq7Lh@host/ HTTP/1.1"})
        portal.browse(std::string(request) + "\r\nHost: portal\r\n\r\n");
    // The lines are written in order: the last request's line tells that all came.
    ASSERT_TRUE(waitFor([&] { return panel.file("agent.log").find("GET //user:") != std::string::npos; }))
        << panel.file("agent.log");
    QPL_stopOvtAgent();
    panel.host->shutdown();
    const std::string log = panel.file("agent.log");
    const std::string printed = out.text();
    for (const char *secret : {"Zq7La", "Zq7Lb", "Zq7Lc", "Qm4Lc", "Zq7Ld", "Qm4Ld", "Zq7Le", "Qm4Le", "Zq7Lf",
                               "Zq7Lg", "Zq7Lh"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret << "\n" << printed;
    }
}

// A start page whose path or query holds an '@' is relayed to the server the engine reads it
// from, never to what follows the '@'.
TEST(HostOvtAgent, AStartPageWithAnAtInItsPathIsRelayedToItsOwnServer) {
    qpt::RelayTarget own, other;
    ASSERT_TRUE(own.ok() && other.ok());
    if (!qpt::haveTool("curl")) GTEST_SKIP() << "curl missing";
    for (const std::string &start : {"http://" + own.host() + "/Start.html?mail=op@" + other.host(),
                                     "http://" + own.host() + "/visu/@" + other.host()}) {
        SCOPED_TRACE(start);
        qpt::OvtPortal portal;
        ASSERT_TRUE(portal.ok());
        Panel panel(ini(portal, "fast=1\n"), true, {}, start);
        panel.start();
        ASSERT_EQ(portal.waitTunnels(1), 1);
        EXPECT_EQ(qpt::curlGet({"-o", "/dev/null", "-w", "%{http_code}", portal.browserUrl("/head?probe=1")}), "200");
        QPL_stopOvtAgent();
        panel.host->shutdown();
        EXPECT_NE(own.log().find("GET /head?probe=1"), std::string::npos) << own.log();
        EXPECT_EQ(other.log(), "") << "nothing went behind the '@'";
    }
}

} // namespace
