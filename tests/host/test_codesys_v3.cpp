// CODESYS V3 visualisations through libqplib.so against the simulated V3 server
// (tests/peers/controllers/codesys_v3.py): the start page's configuration, connect and
// registration, paint batches drawn (read back by pixel) in both byte orders and over both HTTP
// paths, pointer events in their order, the edit box, images, measuring, continuations, server
// navigation, the login and every retry and reload rule of the session.
#include "host_harness.h"
#include "http_servers.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"
#include "tls_files.h"
#include "tests/support/cds3_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using qpt::Cds3Batch;

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlack = 0xFF000000;
constexpr uint32_t kRedRgb = 0xFF0000, kGreenRgb = 0x00FF00, kWhiteRgb = 0xFFFFFF;
constexpr int kConnectMs = 30000; // a loaded machine may take long to start the server and connect
constexpr char kKey[] = "Kq3vR8wLx2ZmT6pN0yFb5HcJd9GsUe4A"; // the tests' own login key

size_t count(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

struct V3Options {
    bool bigEndian = false;
    bool platform = false; // libcurl ("mfc_http_en" 3) instead of the own client (0)
    bool https = false;    // the start page's address is https://
    std::vector<std::string> peerArgs;
    std::map<std::string, std::string> settings;
    std::string bestFit = "false";
};

// A V3 visualisation: the start page "webvisu.htm" with its configuration file and image pool.
class CodesysV3 : public ::testing::Test {
  protected:
    // picture: the first picture waits at the server before the viewer connects.
    void start(const V3Options &s = {}, bool picture = false) {
        setup_ = s;
        root_ = qpt::testDir() + "/v3_" + std::to_string(++s_count);
        std::filesystem::create_directories(root_);
        qpt::writeFile(root_ + "/webvisu.htm",
                       "<html><head><script src=\"webvisu.js\"></script></head>\n"
                       "<body width=\"320\" height=\"200\"></body></html>\n");
        qpt::writeFile(root_ + "/webvisu.cfg.json",
                       "{\n \"StartVisu\": \"Visu1\",\n \"Application\":\"App1\",\n \"PlcAddress\": \"0000.0001\",\n"
                       " \"CommBufferSize\" : 50000,\n \"UpdateRate\": 50,\n \"BestFit\": " + s.bestFit +
                           ",\n \"UseLocalHost\": \"TRUE\"\n}\n");
        qpt::writeFile(root_ + "/app1.imagepoolcollection.csv", "App1; ;Logo;logo.png\n");
        std::vector<uint32_t> logo(16 * 12, 0x2080C0);
        qpt::writePng(root_ + "/logo.png", logo.data(), 16, 12, 16);
        std::vector<std::string> args = s.peerArgs;
        if (s.bigEndian) args.push_back("--big-endian");
        if (picture) { // given at start: a server that speaks TLS takes no plain control requests
            const std::string first = root_ + "/first.batch";
            qpt::writeFile(first, firstPicture().bytes());
            args.insert(args.end(), {"--batch", first});
        }
        peer_ = std::make_unique<qpt::ProtocolPeer>("codesys_v3.py", root_, "", args);
        ASSERT_TRUE(peer_->ok());
        qpt::HostOptions o;
        o.settings["mfc_http_en"] = s.platform ? "3" : "0";
        o.settings["debug_level"] = "1";
        for (const auto &[k, v] : s.settings) o.settings[k] = v;
        o.url = peer_->url("webvisu.htm");
        if (s.https) o.url = "https://" + peer_->host() + "/webvisu.htm";
        o.width = 400, o.height = 300;
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        QPL_setWndHandle(1); // the edit overlay comes with the host's window
        QPL_onSize(400, 300);
        host_->start();
    }
    void TearDown() override {
        if (HasFailure() && host_)
            host_->writePng(qpt::pictureDir() + "/codesys_v3_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        if (host_) host_->shutdown();
    }
    void queue(const Cds3Batch &b, int parts = 1) {
        const std::string file = root_ + "/batch" + std::to_string(++batches_);
        qpt::writeFile(file, b.bytes());
        peer_->control("queue=" + file + "&parts=" + std::to_string(parts));
    }
    Cds3Batch batch() const { return Cds3Batch(setup_.bigEndian); }
    // A batch that paints the whole page white and a red box, the first thing the server shows.
    Cds3Batch firstPicture() const {
        Cds3Batch b = batch();
        b.invalidate(0, 0, 319, 199).line(5, kBlack, 1).fill(0xFFFFFFFF).rect(0, 0, 0, 319, 199);
        b.fill(kRed).rect(0, 10, 10, 100, 60);
        return b;
    }
    std::string log() const { return peer_->log(); }
    bool waitForLog(const std::string &needle, size_t times = 1, int ms = 15000) {
        return host_->waitUntil([&] { return count(log(), needle) >= times; }, ms);
    }
    // Lines of the peer's log that begin with prefix, in order.
    std::vector<std::string> lines(const std::string &prefix) const {
        std::vector<std::string> out;
        const std::string all = log();
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            if (all.compare(at, prefix.size(), prefix) == 0) out.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }

    static int s_count;
    V3Options setup_;
    std::string root_;
    int batches_ = 0;
    std::unique_ptr<qpt::ProtocolPeer> peer_;
    std::unique_ptr<qpt::Host> host_;
};
int CodesysV3::s_count = 0;

struct Transport {
    bool big, platform;
    const char *name;
};
class CodesysV3Transports : public CodesysV3, public ::testing::WithParamInterface<Transport> {};

TEST_P(CodesysV3Transports, AVisualisationIsDrawnAndTakesPointerInputInOrder) {
    V3Options s;
    s.bigEndian = GetParam().big;
    s.platform = GetParam().platform;
    start(s, true);
    ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, kConnectMs), kRedRgb) << log() << host_->logText();
    EXPECT_EQ(host_->pixel(200, 100), kWhiteRgb);
    const auto &codes = host_->codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), QPL_UPDATE_VIEW), codes.end()) << "the host hears of the view";
    const std::string seen = log();
    EXPECT_NE(seen.find("SERVERINFO |0000.0001|50000|true|"), std::string::npos) << seen;
    EXPECT_NE(seen.find("LOGIN crypto=0 user= ok=1"), std::string::npos);
    EXPECT_NE(seen.find("REGISTER app=App1"), std::string::npos);
    EXPECT_NE(seen.find("CHECK client=4660"), std::string::npos);
    EXPECT_NE(seen.find("VIEWPORT param=0 w=319 h=199 scale=3f800000"), std::string::npos) << "best fit off";
    EXPECT_LT(seen.find("START"), seen.find("NAME Visu1"));

    // A click, then a drag: each step reaches the server before the next is made.
    host_->click(50, 30);
    ASSERT_TRUE(waitForLog("POINTER up x=50 y=30")) << log();
    QPL_mouseDown(60, 40);
    ASSERT_TRUE(waitForLog("POINTER down x=60 y=40")) << log();
    QPL_mouseDrag(70, 45);
    ASSERT_TRUE(waitForLog("POINTER move x=70 y=45")) << log();
    QPL_mouseUp(80, 50); // a release is never sent as a move
    ASSERT_TRUE(waitForLog("POINTER up x=80 y=50")) << log();
    QPL_mouseMove(90, 55);
    ASSERT_TRUE(waitForLog("POINTER move x=90 y=55")) << log();
    const std::vector<std::string> want = {"POINTER down x=50 y=30", "POINTER up x=50 y=30", "POINTER down x=60 y=40",
                                           "POINTER move x=70 y=45", "POINTER up x=80 y=50",
                                           "POINTER move x=90 y=55"};
    EXPECT_EQ(lines("POINTER "), want) << log();
    EXPECT_EQ(log().find("400 "), std::string::npos) << "every request had the protocol's form\n" << log();
}

INSTANTIATE_TEST_SUITE_P(Paths, CodesysV3Transports,
                         ::testing::Values(Transport{false, false, "OwnClientLittleEndian"},
                                           Transport{true, false, "OwnClientBigEndian"},
                                           Transport{true, true, "LibcurlBigEndian"},
                                           Transport{false, true, "LibcurlLittleEndian"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Over HTTPS the requests go through libcurl, which checks the controller's certificate: a
// controller whose certificate nothing vouches for is never spoken to.
TEST_F(CodesysV3, HttpsReachesOnlyAControllerWhoseCertificateIsTrusted) {
    const qpt::TlsFiles tls = qpt::makeTlsFiles(qpt::testDir() + "/tls_v3");
    ASSERT_TRUE(tls.ok());
    V3Options trusted;
    trusted.https = true;
    trusted.peerArgs = {"--tls", tls.serverPem};
    trusted.settings["https_ca_file"] = tls.caFile;
    start(trusted, true);
    ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, kConnectMs), kRedRgb) << log() << host_->logText();
    host_->shutdown();
    host_.reset();
    V3Options unknown = trusted;
    unknown.settings.erase("https_ca_file");
    start(unknown, true);
    host_->waitUntil([] { return false; }, 3000);
    EXPECT_EQ(log().find("SERVERINFO"), std::string::npos) << log();
    EXPECT_NE(host_->pixel(50, 30), kRedRgb);
}

TEST_F(CodesysV3, PaintDataInPartsPicturesAndMeasuresReachTheView) {
    start({}, true);
    ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, kConnectMs), kRedRgb) << log();
    Cds3Batch b = batch();
    b.invalidate(150, 0, 319, 199).fill(kGreen).line(5, kBlack, 1).rect(0, 150, 100, 250, 150);
    b.image("App1", "Logo", 260, 20, 275, 31, 0); // the pool's picture in its natural size
    b.font(kBlack, 0, 12, "Arial").begin(32).u32(0).u32(1).end().begin(33).str8("ab").end().begin(35).u32(1).end();
    b.begin(37).str8("Visu2").end(); // the server changed to another visualisation
    for (int i = 0; i < 40; ++i) b.begin(0).u32(uint32_t(i)).end(); // long enough for three parts
    queue(b, 3);
    ASSERT_EQ(host_->waitForPixel(200, 120, kGreenRgb), kGreenRgb) << log();
    EXPECT_EQ(count(log(), "CONTINUE id="), 2u) << log();
    EXPECT_EQ(host_->waitForPixel(265, 25, 0x2080C0), 0x2080C0u) << "the picture of the image pool";
    EXPECT_NE(log().find("GET /logo.png"), std::string::npos);
    ASSERT_TRUE(host_->waitUntil([&] {
        char page[64] = "";
        QPL_read("@CURRENT_PAGE", page, sizeof page, 5);
        return std::string(page) == "Visu2";
    }));
    ASSERT_TRUE(waitForLog("MEASURED ")) << log();
    const std::string measured = lines("MEASURED ").front();
    EXPECT_NE(measured.find(",15"), std::string::npos) << measured << ": width, then the line height of size 12";
    EXPECT_EQ(log().find("400 "), std::string::npos) << log();
}

TEST_F(CodesysV3, TheEditBoxCommitsItsText) {
    V3Options s;
    s.settings["sip"] = "1";
    start(s, true);
    ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, kConnectMs), kRedRgb) << log();
    Cds3Batch b = batch();
    b.editControl(20, 80, 120, 100, "7");
    queue(b);
    ASSERT_TRUE(host_->waitUntil([&] {
        char id[32] = "";
        QPL_read("QP_EditObjId", id, sizeof id, 5);
        return std::atoi(id) >= 0 && id[0];
    })) << host_->logText();
    host_->pollUntil([](int code) { return code == QPL_UPDATE_PAINT; }, 2000);
    QPL_setKeyChar(3, '4'); // replaces the selected "7"
    QPL_setKeyChar(3, '2');
    QPL_setKeyEvent(3, "ENTER");
    ASSERT_TRUE(waitForLog("EDIT commit=1 text=42")) << log() << host_->logText();
    char value[64] = "";
    QPL_read("cds3_editbox", value, sizeof value, 5);
    EXPECT_STREQ(value, "42");
    // The server refuses the entry (a response other than 0 and 2): the box shows its text of
    // before again and opens once more.
    Cds3Batch refuse = batch();
    refuse.begin(12).u16(1).end();
    queue(refuse);
    EXPECT_TRUE(host_->waitUntil([&] {
        QPL_read("cds3_editbox", value, sizeof value, 5);
        return std::string(value) == "7";
    })) << value;
    EXPECT_EQ(log().find("400 "), std::string::npos) << log();
}

TEST_F(CodesysV3, TheServerSendsTheViewerToItsOwnPagesAndAsksTheHostForOthers) {
    start({}, true);
    ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, kConnectMs), kRedRgb) << log();
    Cds3Batch foreign = batch();
    foreign.execute(4, "http://plc.example.invalid/x.htm");
    queue(foreign);
    ASSERT_EQ(host_->pollForCode(QPL_UPDATE_URL_JUMP), QPL_UPDATE_URL_JUMP) << "another address waits for the host";
    EXPECT_STREQ(host_->status().url, "http://plc.example.invalid/x.htm");
    qpt::writeFile(root_ + "/other.htm", "<html><body>no start page</body></html>\n");
    Cds3Batch own = batch();
    own.execute(4, peer_->url("other.htm"));
    queue(own);
    EXPECT_TRUE(waitForLog("GET /other.htm")) << "the controller's own page is opened at once\n" << log();
}

TEST_F(CodesysV3, ALoginWithTheSharedKeyRegistersAndARefusedOneAsksTheAuthenticationPage) {
    V3Options s;
    s.peerArgs = {"--user", "op", "--password", "Pw4V3login", "--key", kKey};
    s.settings = {{"http_user", "op"}, {"http_pass", "Pw4V3login"}, {"cds3_login_key", kKey}};
    start(s, true);
    ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, kConnectMs), kRedRgb) << log() << host_->logText();
    EXPECT_NE(log().find("LOGIN crypto=2 user=op ok=1"), std::string::npos) << log();
    const std::string engineLog = host_->logText();
    EXPECT_EQ(engineLog.find("Pw4V3login"), std::string::npos) << "the password never reaches the log";
    EXPECT_EQ(engineLog.find(kKey), std::string::npos) << "nor the key";
    host_->shutdown();
    host_.reset();

    // A password the server refuses: the authentication page asks, and what is typed there is
    // the next connect's login.
    V3Options wrong = s;
    wrong.settings["http_pass"] = "not-it";
    start(wrong, true);
    ASSERT_TRUE(waitForLog("LOGIN crypto=2 user=op ok=0")) << log();
    host_->waitUntil([] { return false; }, 1000);
    EXPECT_EQ(log().find("REGISTER"), std::string::npos) << "no registration without a login\n" << log();
    QPL_write("QP_AUTH.user", "op", 5);
    QPL_write("QP_AUTH.pass", "Pw4V3login", 5);
    QPL_write("QP_AUTH.action", "1", 5);
    ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, kConnectMs), kRedRgb) << log() << host_->logText();
    EXPECT_NE(log().find("LOGIN crypto=2 user=op ok=1"), std::string::npos) << log();
    EXPECT_EQ(host_->logText().find("Pw4V3login"), std::string::npos);
}

// What the authentication page took for one controller's refused login is that controller's: when
// it cannot be reached and the host opens another controller, the other is logged in to with the
// settings' credentials, never the ones typed.
TEST_F(CodesysV3, ALoginTypedForOneControllerIsNotOfferedToAnother) {
    V3Options s;
    s.peerArgs = {"--user", "op", "--password", "Pw4V3login", "--key", kKey};
    s.settings = {{"http_user", "op"}, {"http_pass", "not-it"}, {"cds3_login_key", kKey}};
    start(s, true);
    ASSERT_TRUE(waitForLog("LOGIN crypto=2 user=op ok=0")) << log();
    peer_->stop(); // the controller goes away before the typed login reaches it
    QPL_write("QP_AUTH.user", "op", 5);
    QPL_write("QP_AUTH.pass", "Pw4V3login", 5);
    QPL_write("QP_AUTH.action", "1", 5);
    ASSERT_TRUE(host_->waitUntil([&] { return host_->status().error != 0; }, kConnectMs)) << host_->logText();

    // Another controller that takes the same user and password.
    const std::string first = root_ + "/first.batch";
    qpt::ProtocolPeer other("codesys_v3.py", root_, "",
                            {"--user", "op", "--password", "Pw4V3login", "--key", kKey, "--batch", first});
    ASSERT_TRUE(other.ok());
    QPL_setURL(other.url("webvisu.htm").c_str());
    QPL_start();
    ASSERT_TRUE(host_->waitUntil([&] { return count(other.log(), "LOGIN crypto=2") > 0; }, kConnectMs))
        << other.log() << host_->logText();
    EXPECT_NE(other.log().find("LOGIN crypto=2 user=op ok=0"), std::string::npos) << other.log();
    EXPECT_EQ(other.log().find("ok=1"), std::string::npos) << "the password typed for the first controller\n"
                                                          << other.log();
}

TEST_F(CodesysV3, RegistrationWaitsForTheServerAndStartsNewRounds) {
    V3Options s;
    s.peerArgs = {"--states", "1,2,0"}; // busy: wait a second; refused: a new round after 7 s
    start(s, true);
    ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, 40000), kRedRgb) << log() << host_->logText();
    EXPECT_EQ(count(log(), "SERVERINFO"), 2u) << log();
    EXPECT_EQ(count(log(), "REGISTER app="), 2u);
    EXPECT_EQ(count(log(), "CHECK client="), 3u);
}

TEST_F(CodesysV3, ARefusedRegistrationEndsAfterFourRounds) {
    V3Options s;
    s.peerArgs = {"--states", "2"};
    const auto began = std::chrono::steady_clock::now();
    start(s);
    ASSERT_TRUE(host_->waitUntil([&] {
        return host_->logText().find("CoDeSys V3 Client registration failed") != std::string::npos;
    }, 45000)) << log() << host_->logText();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(count(log(), "REGISTER app="), 4u) << log();
    EXPECT_GE(seconds, 4 * 7 - 1) << "each round ends with a pause of seven seconds";
    EXPECT_NE(host_->logText().find("Failed to register client ID."), std::string::npos);
}

TEST_F(CodesysV3, CloseCutsARegistrationPauseAndAStalledReplyShort) {
    V3Options s;
    s.peerArgs = {"--states", "2"};
    start(s);
    ASSERT_TRUE(waitForLog("CHECK client=")) << log();
    auto began = std::chrono::steady_clock::now();
    host_->shutdown();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 3.0);
    host_.reset();

    start({}, true);
    ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, kConnectMs), kRedRgb) << log();
    // A reply that stops after 60 of its 100 bytes fails the poll once its seven seconds passed
    // (the server would hold it for twelve). A poll already under way when the mode changes is
    // answered whole: the time runs from the reply that stalled.
    peer_->control("mode=stall");
    ASSERT_TRUE(waitForLog("STALL")) << log();
    const auto stalled = std::chrono::steady_clock::now();
    const size_t polls = count(log(), "POLL");
    ASSERT_TRUE(waitForLog("POLL", polls + 1, 15000)) << log();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - stalled).count();
    EXPECT_GE(waited, 6.0);
    EXPECT_LT(waited, 11.5);
    began = std::chrono::steady_clock::now();
    host_->shutdown();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 3.0);
}

// An entry of the visualisation's edit box that the controller takes and never answers (it hangs)
// is cut by the close, which says so in the log as it does for every write; the close returns at once.
TEST_F(CodesysV3, AnEntryTheCloseCutsIsLogged) {
    V3Options s;
    s.settings["sip"] = "1";
    s.settings["soc_rcvtimeo_ms"] = "1000"; // a poll the hang holds ends before the entry goes
    start(s, true);
    ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, kConnectMs), kRedRgb) << log();
    Cds3Batch b = batch();
    b.editControl(20, 80, 120, 100, "7");
    queue(b);
    ASSERT_TRUE(host_->waitUntil([&] {
        char id[32] = "";
        QPL_read("QP_EditObjId", id, sizeof id, 5);
        return std::atoi(id) >= 0 && id[0];
    })) << host_->logText();
    host_->pollUntil([](int code) { return code == QPL_UPDATE_PAINT; }, 2000);
    QPL_setKeyChar(3, '4');
    QPL_setKeyChar(3, '2');
    peer_->control("mode=hang");
    QPL_setKeyEvent(3, "ENTER");
    const bool taken = waitForLog("EDIT commit=1 text=42");
    const auto began = std::chrono::steady_clock::now();
    host_->shutdown();
    const auto took = std::chrono::steady_clock::now() - began;
    peer_->control("mode=");
    ASSERT_TRUE(taken) << log();
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_NE(host_->logText().find("The page's write of cds3_editbox was sent but not answered before the engine "
                                    "closed"),
              std::string::npos)
        << host_->logText();
}

// The reload rules: a client the server declares invalid, ten failed polls, a hundred replies
// without paint data. Each reopens the start page, which connects anew.
struct Reload {
    const char *name;
    const char *mode;
};
class CodesysV3Reload : public CodesysV3, public ::testing::WithParamInterface<Reload> {};

TEST_P(CodesysV3Reload, TheSessionStartsAgain) {
    start({}, true);
    ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, kConnectMs), kRedRgb) << log();
    const bool failing = std::string(GetParam().mode) == "status500";
    peer_->control(std::string("mode=") + GetParam().mode);
    if (failing) { // the replies that fail carry a green page
        Cds3Batch green = batch();
        green.invalidate(0, 0, 319, 199).fill(kGreen).rect(0, 0, 0, 319, 199);
        queue(green);
    }
    ASSERT_TRUE(waitForLog("SERVERINFO", 2, 30000)) << log() << host_->logText();
    EXPECT_NE(host_->logText().find("An error happened. Will automatically restart."), std::string::npos);
    if (failing) {
        EXPECT_NE(host_->pixel(100, 100), kGreenRgb) << "a reply with another status than 200 is never parsed";
    }
    peer_->control("mode=");
    EXPECT_TRUE(waitForLog("NAME Visu1", 2)) << log();
}

INSTANTIATE_TEST_SUITE_P(Rules, CodesysV3Reload,
                         ::testing::Values(Reload{"InvalidClient", "invalid"}, Reload{"TenFailedPolls", "status500"},
                                           Reload{"HundredEmptyReplies", "empty"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CodesysV3, KeptConnectionsCarryThePollsOnlyWithKeepAlive) {
    for (const char *keep : {"1", "0"}) {
        V3Options s;
        s.settings["keep_alive"] = keep;
        start(s, true);
        ASSERT_EQ(host_->waitForPixel(50, 30, kRedRgb, kConnectMs), kRedRgb) << log();
        ASSERT_TRUE(waitForLog("POLL", 20)) << log();
        const size_t polls = count(log(), "POLL"), connections = count(log(), "CONNECTION");
        if (std::string(keep) == "1") {
            EXPECT_LT(connections, 8u) << polls << " polls";
        } else {
            EXPECT_GE(connections, polls) << "each poll opens its own connection";
        }
        host_->shutdown();
        host_.reset();
    }
}

} // namespace
