// A redundant pair of CODESYS V2 controllers through libqplib.so: two simulated controllers
// (tests/peers/controllers/codesys_v2_controller.py) serve one project whose start page names
// both units and their status variable. The page shows from the master; when the master goes
// away its values come from the slave within a few cycles; a jump to the missing master falls
// back to the slave; once the master is back and says it is active, the view returns to it. A
// master that never answers (in a network namespace) holds the slave's page for a moment only.
#include "codesys_v2.h"
#include "host_harness.h"
#include "http_servers.h"
#include "netns.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kRed = 0xC81E1E, kBlue = 0x1E3CC8;
constexpr const char *kStatus = "4,30,2,1";
constexpr const char *kLevel = "4,16,2,1";

std::string project() {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visu-ini-file>\n<download-id>5</download-id>\n"
           "<compression>false</compression>\n<variablelist>\n"
           "<variable name=\".RedState\">4,30,2,1</variable>\n"
           "<variable name=\"PLC_PRG.Level\">4,16,2,1</variable>\n"
           "</variablelist>\n</visu-ini-file>\n";
}

// A tank that turns red while the level is above 50.
std::string page() {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
           "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>0,0,640,480</rect>"
           "<has-inside-color>true</has-inside-color>"
           "<fill-color>30,60,200</fill-color><fill-color-alarm>200,30,30</fill-color-alarm>"
           "<expr-toggle-color><expr><var>PLC_PRG.Level</var><const>50</const><op>&gt;</op></expr></expr-toggle-color>"
           "</element>\n</visualisation>\n";
}

std::string pairParams(const std::string &a, const std::string &b) {
    return "<param name=\"REDUNDANTSYSTEMSSYSTEMA\" value=\"" + a + "\">\n"
           "<param name=\"REDUNDANTSYSTEMSSYSTEMB\" value=\"" + b + "\">\n"
           "<param name=\"REDUNDANTSYSTEMSVARIABLENAMES\" value=\"A:.RedState|B:.RedState\">\n";
}

std::string read(const char *name, int kind) {
    char out[1024] = "";
    QPL_read(name, out, sizeof out, kind);
    return out;
}

// Updates, confirms the engine's URL jumps as a host does, and paints until pred holds.
bool follow(qpt::Host &h, const std::function<bool()> &pred, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (h.update() == QPL_UPDATE_URL_JUMP && h.status().url) QPL_confirmUrlJump(h.status().url);
        h.paint();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

int msSince(Clock::time_point t) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

TEST(CodesysV2Redundancy, ThePairFailsOverFallsBackAndReturns) {
    const std::string root = qpt::testDir() + "/v2pair";
    qpt::writeCodesysV2Project(root, {{"visu_ini.xml", project()}, {"main.xml", page()}});
    qpt::ProtocolPeer a("codesys_v2_controller.py", root, std::string(kStatus) + "=1\n" + kLevel + "=77\n");
    qpt::ProtocolPeer b("codesys_v2_controller.py", root, std::string(kStatus) + "=0\n" + kLevel + "=22\n");
    ASSERT_TRUE(a.ok() && b.ok());
    const std::string urlA = a.url("plc/webvisu.htm"), urlB = b.url("plc/webvisu.htm");
    ASSERT_TRUE(qpt::writeFile(root + "/plc/webvisu.htm", qpt::codesysV2StartPage(pairParams(urlA, urlB))));
    qpt::HostOptions o = qpt::codesysV2Options(a);
    o.settings["mfc_http_en"] = "0";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    auto shownFrom = [&](const std::string &url, uint32_t colour) {
        return read("@CURRENT_URL", 5) == url && h.pixel(320, 240) == colour;
    };

    // Shown from the master; the system variables name master and slave.
    ASSERT_TRUE(follow(h, [&] { return shownFrom(urlA, kRed); }, 10000)) << h.logText() << a.log();
    EXPECT_EQ(read("QP_redundant.MasterAddress", 5), urlA);
    EXPECT_EQ(read("QP_redundant.SlaveAddress", 5), urlB);
    // The slave is asked for its status variable beside the master's values (every five seconds).
    EXPECT_TRUE(follow(h, [&] { return b.log().find("|0|1|0|4|30|2|1|") != std::string::npos; }, 8000)) << b.log();
    EXPECT_EQ(b.log().find("GET /plc/webvisu.htm"), std::string::npos) << "the slave's page is not opened";

    // The master goes away: its values come from the slave within a few cycles (100 ms each).
    a.stop();
    const auto lost = Clock::now();
    ASSERT_TRUE(follow(h, [&] { return shownFrom(urlB, kBlue); }, 10000)) << h.logText();
    const int failover = msSince(lost);
    EXPECT_LT(failover, 5000) << "the first failed read hands over";
    EXPECT_EQ(read("plc_prg.level", 1), "22");
    EXPECT_NE(h.logText().find("Redundant pair: switching to the slave"), std::string::npos) << h.logText();
    b.set(kLevel, "88");
    EXPECT_TRUE(follow(h, [&] { return h.pixel(320, 240) == kRed; }, 5000)) << "the slave's values stay live";
    b.set(kLevel, "22");

    // The host asks for the missing master's page: the start page falls back to the slave.
    QPL_urlJump(urlA.c_str());
    EXPECT_TRUE(follow(h, [&] { return h.logText().find("Connection refused!") != std::string::npos; }, 10000))
        << h.logText();
    EXPECT_TRUE(follow(h, [&] { return shownFrom(urlB, kBlue); }, 15000)) << h.logText();

    // The master is back and says it is active: the view returns to it.
    ASSERT_TRUE(a.restart());
    const auto back = Clock::now();
    EXPECT_TRUE(follow(h, [&] { return shownFrom(urlA, kRed); }, 15000)) << h.logText() << a.log();
    EXPECT_LT(msSince(back), 10000) << "the master is asked again every five seconds";
    EXPECT_EQ(read("plc_prg.level", 1), "77");
    if (HasFailure()) h.writePng(qpt::pictureDir() + "/codesys_v2_pair.png");
    h.shutdown();
    RecordProperty("failover_ms", failover);
}

// Both units behind Basic authentication, the login given in the start address only: the two units
// are one controller, so the failover to the slave keeps that login. Its page and values answer
// (no authentication page stands), on either request path.
TEST(CodesysV2Redundancy, AFailoverKeepsTheLoginOfTheAddress) {
    for (const char *path : {"0", "3"}) {
        SCOPED_TRACE(std::string("mfc_http_en ") + path);
        const std::string root = qpt::testDir() + "/v2basic" + path;
        qpt::writeCodesysV2Project(root, {{"visu_ini.xml", project()}, {"main.xml", page()}});
        qpt::ProtocolPeer a("codesys_v2_controller.py", root, std::string(kStatus) + "=1\n" + kLevel + "=77\n",
                            {"--basic", "op:pw"});
        qpt::ProtocolPeer b("codesys_v2_controller.py", root, std::string(kStatus) + "=0\n" + kLevel + "=22\n",
                            {"--basic", "op:pw"});
        ASSERT_TRUE(a.ok() && b.ok());
        const std::string urlA = a.url("plc/webvisu.htm"), urlB = b.url("plc/webvisu.htm");
        ASSERT_TRUE(qpt::writeFile(root + "/plc/webvisu.htm", qpt::codesysV2StartPage(pairParams(urlA, urlB))));
        qpt::HostOptions o = qpt::codesysV2Options(a);
        o.settings["mfc_http_en"] = path;
        o.url = "http://op:pw@" + a.host() + "/plc/webvisu.htm";
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_TRUE(follow(h, [&] { return h.pixel(320, 240) == kRed; }, 10000)) << h.logText() << a.log();

        a.stop();
        EXPECT_TRUE(follow(h, [&] { return read("@CURRENT_URL", 5) == urlB && h.pixel(320, 240) == kBlue; }, 15000))
            << h.logText() << b.log();
        b.set(kLevel, "88");
        EXPECT_TRUE(follow(h, [&] { return h.pixel(320, 240) == kRed; }, 8000)) << "the slave's values answer\n"
                                                                                 << h.logText() << b.log();
        EXPECT_NE(read("@CURRENT_PAGE", 5), "QPAuthentDlg.teq");
        if (HasFailure()) h.writePng(qpt::pictureDir() + "/codesys_v2_pair_basic_" + path + ".png");
        h.shutdown();
    }
}

// The master's status flaps, read by read, while the slave holds active: the view changes unit
// once at most (to the unit whose status holds) and never goes back and forth.
TEST(CodesysV2Redundancy, AFlappingStatusMovesTheViewOnceAtMost) {
    const std::string root = qpt::testDir() + "/v2flap";
    qpt::writeCodesysV2Project(root, {{"visu_ini.xml", project()}, {"main.xml", page()}});
    qpt::ProtocolPeer a("codesys_v2_controller.py", root, std::string(kStatus) + "=1\n" + kLevel + "=77\n");
    qpt::ProtocolPeer b("codesys_v2_controller.py", root, std::string(kStatus) + "=1\n" + kLevel + "=22\n");
    ASSERT_TRUE(a.ok() && b.ok());
    a.control(std::string("mode=flap=") + kStatus);
    const std::string urlA = a.url("plc/webvisu.htm"), urlB = b.url("plc/webvisu.htm");
    ASSERT_TRUE(qpt::writeFile(root + "/plc/webvisu.htm", qpt::codesysV2StartPage(pairParams(urlA, urlB))));
    qpt::HostOptions o = qpt::codesysV2Options(a);
    o.settings["mfc_http_en"] = "0";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_TRUE(follow(h, [&] { return h.pixel(320, 240) == kRed || h.pixel(320, 240) == kBlue; }, 10000))
        << h.logText();
    follow(h, [] { return false; }, 12000);
    const std::string log = h.logText();
    EXPECT_LE(count(log, "Redundant pair: switching"), 1) << log;
    EXPECT_LE(count(a.log(), "GET /plc/webvisu.htm") + count(b.log(), "GET /plc/webvisu.htm"), 2)
        << "start pages loaded\n" << a.log() << b.log();
    EXPECT_GT(std::stoi(a.get("requests")) + std::stoi(b.get("requests")), 40) << "the values went on";
    h.shutdown();
}

// A unit's address longer than 1,023 bytes is refused, not cut to another page's: the start page
// then names no pair, and the page shows from the controller that served it.
TEST(CodesysV2Redundancy, AnAddressTooLongForThePairIsRefused) {
    const std::string root = qpt::testDir() + "/v2long";
    qpt::writeCodesysV2Project(root, {{"visu_ini.xml", project()}, {"main.xml", page()}});
    qpt::ProtocolPeer a("codesys_v2_controller.py", root, std::string(kStatus) + "=1\n" + kLevel + "=77\n");
    ASSERT_TRUE(a.ok());
    const std::string urlB = "http://127.0.0.1:1/plc/webvisu.htm";
    for (const size_t length : {size_t(1023), size_t(1024), size_t(1100)}) {
        SCOPED_TRACE(length);
        std::string urlA = a.url("plc/webvisu.htm?");
        urlA += std::string(length - urlA.size(), 'x');
        ASSERT_TRUE(qpt::writeFile(root + "/plc/webvisu.htm", qpt::codesysV2StartPage(pairParams(urlA, urlB))));
        qpt::HostOptions o = qpt::codesysV2Options(a);
        o.settings["mfc_http_en"] = "0";
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_TRUE(follow(h, [&] { return h.pixel(320, 240) == kRed; }, 10000)) << h.logText();
        // (a read of a system variable gives its first 255 bytes)
        const std::string master = read("QP_redundant.MasterAddress", 5);
        if (length < 1024) {
            EXPECT_TRUE(!master.empty() && urlA.compare(0, master.size(), master) == 0) << master;
            EXPECT_EQ(read("QP_redundant.SlaveAddress", 5), urlB);
        } else {
            EXPECT_EQ(master, "");
            EXPECT_EQ(read("QP_redundant.SlaveAddress", 5), "");
        }
        h.shutdown();
    }
}

// The master of the pair never answers (a silent address of a network namespace). The slave's
// page stays: the master is asked with a bound, and the slave's values keep coming.
int slaveStaysLive() {
    const std::string root = qpt::testDir() + "/v2silent";
    qpt::writeCodesysV2Project(root, {{"visu_ini.xml", project()}, {"main.xml", page()}});
    qpt::ProtocolPeer b("codesys_v2_controller.py", root, std::string(kStatus) + "=0\n" + kLevel + "=22\n");
    if (!b.ok()) return 1;
    const std::string urlA = "http://10.9.0.7/plc/webvisu.htm", urlB = b.url("plc/webvisu.htm");
    qpt::writeFile(root + "/plc/webvisu.htm", qpt::codesysV2StartPage(pairParams(urlA, urlB)));
    qpt::HostOptions o = qpt::codesysV2Options(b);
    o.settings["mfc_http_en"] = "0";
    qpt::Host h(o);
    if (h.init() != 1) return 2;
    h.start();
    if (!follow(h, [&] { return h.pixel(320, 240) == kBlue; }, 10000)) return 3;
    // The slave stands by, so the master is asked at once; it never answers, and is given up on
    // once the bound of a value read (five seconds) has passed.
    if (!follow(h, [&] { return h.logText().find("Redundant pair: fail mask 1") != std::string::npos; }, 10000)) {
        fprintf(stderr, "%s\n", h.logText().c_str());
        return 4;
    }
    // For seven seconds (a second ask of the master among them) every change of the slave's
    // value shows within two seconds.
    const size_t readsBefore = lines(b.get("readtimes")).size();
    const auto end = Clock::now() + std::chrono::seconds(7);
    for (int i = 0; Clock::now() < end; i++) {
        b.set(kLevel, i % 2 ? "22" : "88");
        if (!follow(h, [&] { return h.pixel(320, 240) == (i % 2 ? kBlue : kRed); }, 2000)) return 10 + i;
    }
    if (read("@CURRENT_URL", 5) != urlB) return 5;
    // Asking the master holds nothing up: the slave is read every cycle (100 ms) all along.
    const std::vector<std::string> reads = lines(b.get("readtimes"));
    double longest = 0;
    for (size_t i = readsBefore + 1; i < reads.size(); i++)
        longest = std::max(longest, std::stod(reads[i]) - std::stod(reads[i - 1]));
    if (reads.size() < readsBefore + 20 || longest > 0.8) {
        fprintf(stderr, "%zu reads, the longest gap %.3f s\n", reads.size() - readsBefore, longest);
        return 6;
    }
    h.shutdown();
    return 0;
}

TEST(CodesysV2Redundancy, ASilentMasterHoldsTheSlavesPageForAMomentOnly) {
    const int r = qpt::inNetns(slaveStaysLive);
    QPT_SKIP_WITHOUT_NETNS(r);
    EXPECT_EQ(r, 0) << "0 when the slave's page stayed live and its reads never waited for the master (the "
                       "number tells the step that failed)";
}

// ---- Lost polls --------------------------------------------------------------------------------------

// Two simulated controllers serving one project: the master says it is active (level 77: red),
// the slave stands by (level 22: blue); a host on the master's start page.
std::string pairRoot(const std::string &name) {
    const std::string root = qpt::testDir() + "/" + name;
    qpt::writeCodesysV2Project(root, {{"visu_ini.xml", project()}, {"main.xml", page()}});
    return root;
}

struct PairRig {
    std::string root;
    qpt::ProtocolPeer a, b;
    std::string urlA, urlB;
    std::unique_ptr<qpt::Host> h;
    explicit PairRig(const std::string &name, const std::map<std::string, std::string> &settings = {})
        : root(pairRoot(name)),
          a("codesys_v2_controller.py", root, std::string(kStatus) + "=1\n" + kLevel + "=77\n"),
          b("codesys_v2_controller.py", root, std::string(kStatus) + "=0\n" + kLevel + "=22\n") {
        if (!a.ok() || !b.ok()) return;
        urlA = a.url("plc/webvisu.htm"), urlB = b.url("plc/webvisu.htm");
        qpt::writeFile(root + "/plc/webvisu.htm", qpt::codesysV2StartPage(pairParams(urlA, urlB)));
        qpt::HostOptions o = qpt::codesysV2Options(a);
        o.settings["mfc_http_en"] = "0";
        for (const auto &[key, value] : settings) o.settings[key] = value;
        h = std::make_unique<qpt::Host>(o);
        if (h->init() != 1) {
            h.reset();
            return;
        }
        h->start();
    }
    ~PairRig() {
        if (h) h->shutdown();
    }
    bool ok() const { return h != nullptr; }
    bool shownFrom(const std::string &url, uint32_t colour) const {
        return read("@CURRENT_URL", 5) == url && h->pixel(320, 240) == colour;
    }
    bool onMaster() { return follow(*h, [&] { return shownFrom(urlA, kRed); }, 10000); }
    bool onSlave(int timeoutMs) { return follow(*h, [&] { return shownFrom(urlB, kBlue); }, timeoutMs); }
    // Closes the next n value requests of the unit and waits until they were.
    bool drop(const qpt::ProtocolPeer &unit, int n) {
        const int before = std::stoi(unit.get("dropped"));
        unit.control("dropnext=" + std::to_string(n));
        return follow(*h, [&] { return std::stoi(unit.get("dropped")) >= before + n; }, 10000);
    }
    int switches() const { return count(h->logText(), "Redundant pair: switching"); }
};

constexpr const char *kProbe = "|0|1|0|4|30|2|1|"; // the question for a unit's status variable
// So many value requests closed in a row lose one poll (the client sends a read more than once).
constexpr int kPollRequests = 4;

// Master and slave each lose a poll now and then while both answer and their statuses stay: with
// the page's failure limit not reached, the view stays on the master and no start page is loaded
// again.
TEST(CodesysV2Redundancy, ALostPollMovesNothing) {
    PairRig r("v2lost");
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.onMaster()) << r.h->logText();
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(r.drop(r.a, kPollRequests)) << "the master's poll " << i;
        if (i % 2 == 0) {
            ASSERT_TRUE(r.drop(r.b, 1)) << "a question to the slave " << i;
        }
        follow(*r.h, [] { return false; }, 1500);
        EXPECT_TRUE(r.shownFrom(r.urlA, kRed)) << i;
    }
    const std::string log = r.h->logText();
    EXPECT_EQ(r.switches(), 0) << log;
    EXPECT_EQ(count(r.a.log(), "GET /plc/webvisu.htm"), 1) << "the master's start page once";
    EXPECT_EQ(count(r.b.log(), "GET /plc/webvisu.htm"), 0);
    EXPECT_EQ(log.find("Redundant pair: fail mask"), std::string::npos) << log;
}

// The slave was lost (a question to it went unanswered for its whole bound) and answers again
// once; then the master stops answering. The slave gets the view only once its status held anew:
// it is asked twice more before its start page is loaded.
TEST(CodesysV2Redundancy, AUnitFoundBackHoldsItsStatusBeforeItIsShown) {
    PairRig r("v2held");
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.onMaster()) << r.h->logText();
    r.b.control("delay=7"); // past the bound of five seconds
    ASSERT_TRUE(follow(*r.h, [&] { return r.h->logText().find("Redundant pair: fail mask 2") != std::string::npos; },
                       15000))
        << r.h->logText();
    const size_t asked = lines(r.b.get("readtimes")).size();
    r.b.control("delay=0");
    ASSERT_TRUE(follow(*r.h, [&] { return lines(r.b.get("readtimes")).size() > asked + 1; }, 12000))
        << "the late answer and a new one";
    const size_t backAt = r.b.log().size();
    r.a.control("drop=1");
    ASSERT_TRUE(r.onSlave(10000)) << r.h->logText();
    const std::string since = r.b.log().substr(backAt);
    const size_t opened = since.find("GET /plc/webvisu.htm");
    ASSERT_NE(opened, std::string::npos) << since;
    EXPECT_GE(count(since.substr(0, opened), kProbe), 2) << "the slave's status holds before the view goes to it\n"
                                                         << since;
    EXPECT_EQ(r.switches(), 1) << r.h->logText();
}

// The master was lost and is back at once; then the slave, shown meanwhile, stops answering too.
// The master gets the view only once ten seconds passed since the view went to the slave.
TEST(CodesysV2Redundancy, AUnitFoundBackWaitsForTheGap) {
    PairRig r("v2gap");
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.onMaster()) << r.h->logText();
    r.a.control("drop=1");
    ASSERT_TRUE(r.onSlave(5000)) << r.h->logText();
    const auto switched = Clock::now();
    r.a.control("drop=0");
    follow(*r.h, [] { return false; }, 1000);
    r.b.control("drop=1");
    ASSERT_TRUE(follow(*r.h, [&] { return r.shownFrom(r.urlA, kRed); }, 15000)) << r.h->logText();
    EXPECT_GE(msSince(switched), 9000) << "the master came back too soon\n" << r.h->logText();
    EXPECT_EQ(r.switches(), 2) << r.h->logText();
}

// A master that answers every read in 1.5 s loses its polls for a moment: the view goes to the
// slave and comes back, since the master is asked for its status with the bound its own reads have
// when it is shown.
TEST(CodesysV2Redundancy, ASlowMasterIsFoundBack) {
    PairRig r("v2slow");
    ASSERT_TRUE(r.ok());
    r.a.control("delay=1.5");
    ASSERT_TRUE(r.onMaster()) << r.h->logText();
    r.a.control("drop=1");
    ASSERT_TRUE(r.onSlave(8000)) << r.h->logText();
    const auto switched = Clock::now();
    r.a.control("drop=0");
    // (its start page's requests take 1.5 s each too)
    ASSERT_TRUE(follow(*r.h, [&] { return r.shownFrom(r.urlA, kRed); }, 30000)) << r.h->logText() << r.a.log();
    EXPECT_GE(msSince(switched), 9000) << "not within ten seconds of the last change";
    EXPECT_EQ(r.switches(), 2) << r.h->logText();
}

// A unit's process stopped: the kernel still takes its connections, nothing is answered.
struct Hung {
    pid_t pid;
    explicit Hung(pid_t p) : pid(p) { kill(pid, SIGSTOP); }
    ~Hung() { kill(pid, SIGCONT); }
};

// Bytes sent to the local port that its (stopped) server has not read: the kernel's receive
// queues of its connections, from /proc/net/tcp.
long bytesWaitingAt(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line); // the heading
    long waiting = 0;
    while (std::getline(in, line)) {
        unsigned localPort = 0, state = 0;
        unsigned long tx = 0, rx = 0;
        if (std::sscanf(line.c_str(), " %*d: %*8x:%x %*8x:%*x %x %lx:%lx", &localPort, &state, &tx, &rx) == 4 &&
            int(localPort) == port)
            waiting += long(rx);
    }
    return waiting;
}

// Both units hang. Once the master's values are stale the view goes to the slave, whose start
// page hangs too. The host paints what QPL_update offers, every millisecond, and confirms the
// switch; after that it looks again only once the slave was asked for its start page. By then it
// must be offered the frame that shows the master's values lost: no frame it paints shows the
// master's last picture (level 77, the alarm colour) as live while the slave's page loads.
TEST(CodesysV2Redundancy, BothUnitsHungShowTheValuesLostBeforeTheSwitch) {
    PairRig r("v2hung", {{"ppo_stale_ms", "1000"}, {"soc_contimeo_ms", "1000"}, {"soc_rcvtimeo_ms", "1000"},
                         {"soc_sndtimeo_ms", "1000"}});
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.onMaster()) << r.h->logText();
    const int slavePort = std::stoi(r.b.host().substr(r.b.host().rfind(':') + 1));
    // Right after the slave answered a question: the next is five seconds away, so the master's
    // values go stale (a second) while the slave still counts as available, and the view moves;
    // the first thing the slave is then asked for is its start page.
    const size_t asked = lines(r.b.get("readtimes")).size();
    ASSERT_TRUE(follow(*r.h, [&] { return lines(r.b.get("readtimes")).size() > asked; }, 10000));
    {
        Hung a(r.a.pid()), b(r.b.pid());
        const auto stopped = Clock::now();
        bool loading = false;
        int frames = 0, live = 0;
        Clock::time_point since;
        while (msSince(stopped) < 15000) {
            const int code = r.h->update();
            if (code == QPL_UPDATE_PAINT || code == QPL_UPDATE_RESIZE) r.h->paint();
            if (code == QPL_UPDATE_URL_JUMP && r.h->status().url && !loading) {
                QPL_confirmUrlJump(r.h->status().url);
                const auto confirmed = Clock::now();
                while (bytesWaitingAt(slavePort) == 0 && msSince(confirmed) < 10000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_GT(bytesWaitingAt(slavePort), 0) << "the slave's start page is asked for";
                loading = true;
                since = Clock::now();
                continue;
            }
            if (loading) {
                frames++;
                live += r.h->pixel(320, 240) == kRed;
                if (r.h->status().error != 0 || msSince(since) > 1000) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(loading) << "the view went to the slave\n" << r.h->logText();
        EXPECT_GT(frames, 100);
        EXPECT_EQ(live, 0) << "frames of the master's values as live while the slave's page loaded, of " << frames;
        EXPECT_LE(r.h->status().state, 5) << "not running with values";
        if (HasFailure()) r.h->writePng(qpt::pictureDir() + "/codesys_v2_pair_hung.png");
    }
    r.h->shutdown();
    const std::string log = r.h->logText();
    EXPECT_NE(log.find("No values from the controller for"), std::string::npos) << log;
    EXPECT_NE(log.find("Redundant pair: switching to the slave"), std::string::npos) << log;
}

} // namespace
