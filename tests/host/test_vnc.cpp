// "vnc:" addresses through libqplib.so: the remote screen shows in the host's surface, pointer and
// keys reach the server, the password of the address is used but never stored, shown or logged,
// and hostile or refusing servers end as errors the host can see, never as a stuck engine.
// The servers are the scripted one (tests/peers/vnc_peer.py) and, where installed, x11vnc on a
// private Xvfb and Xvnc.
#include "host_harness.h"
#include "http_servers.h"
#include "qplib.h"
#include "xvfb.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string peerPath() {
    const char *src = std::getenv("QP_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/peers/vnc_peer.py";
}

// The scripted server and the lines it reports.
class Peer {
  public:
    explicit Peer(std::vector<std::string> args) {
        // Debian's interpreter where it exists: it starts at once, as the HTTP peer's does.
        const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        std::vector<std::string> argv{python, peerPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!child_.start(argv)) return;
        std::string line = child_.readLine(10000);
        if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
    }
    int port() const { return port_; }
    // Reads lines until one starts with prefix; all lines read are kept.
    bool waitFor(const std::string &prefix, qpt::Host *host = nullptr, int timeoutMs = 10000) {
        for (const auto &l : seen_)
            if (l.rfind(prefix, 0) == 0) return true;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            if (host) host->update();
            std::string l = child_.readLine(50);
            if (l.empty()) continue;
            seen_.push_back(l);
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    std::string seen() const {
        std::string all;
        for (const auto &l : seen_) all += l + "\n";
        return all;
    }

  private:
    qpt::Child child_;
    int port_ = 0;
    std::vector<std::string> seen_;
};

qpt::HostOptions vncHost(const std::string &url) {
    qpt::HostOptions o;
    o.settings["debug_level"] = std::getenv("QPT_DEBUG") ? std::getenv("QPT_DEBUG") : "1";
    o.url = url;
    o.width = 320;
    o.height = 240;
    return o;
}

std::string fileText(const std::string &path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(VncThroughLibrary, RemoteScreenPointerKeysAndThePasswordKeptSecret) {
    Peer peer({"--security", "1,2", "--size", "64x48", "--fill", "3366CC"});
    ASSERT_GT(peer.port(), 0);
    const std::string address = "vnc://127.0.0.1:" + std::to_string(peer.port()) + "/16/hunter22";
    qpt::Host h(vncHost(address));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_TRUE(peer.waitFor("AUTH ", &h)) << peer.seen() << h.logText();
    ASSERT_TRUE(peer.waitFor("ENCODINGS 5,2,0", &h)) << peer.seen();
    EXPECT_TRUE(peer.waitFor("FORMAT bpp=16 depth=16 be=0 tc=1 max=31,63,31 shift=0,5,11", &h)) << peer.seen();
    EXPECT_TRUE(peer.waitFor("UPDATE inc=0 x=0 y=0 w=64 h=48", &h)) << peer.seen();
    // 0x3366CC in 5-6-5 bits (6, 25, 24), scaled back by shifting.
    EXPECT_EQ(h.waitForPixel(10, 10, 0x3064C0), 0x3064C0u) << peer.seen() << h.logText();
    EXPECT_EQ(h.pixel(70, 10), h.pixel(300, 200)) << "outside the remote screen the view is its background";

    h.click(20, 15);
    EXPECT_TRUE(peer.waitFor("POINTER buttons=1 x=20 y=15", &h)) << peer.seen();
    EXPECT_TRUE(peer.waitFor("POINTER buttons=0 x=20 y=15", &h)) << peer.seen();
    QPL_setKeyModifiers(1);
    QPL_setKeyChar(3, 'A');
    QPL_setKeyModifiers(0);
    ASSERT_TRUE(peer.waitFor("KEY down=0 sym=0xFFE1", &h)) << peer.seen();
    const std::string keys = peer.seen();
    const auto shiftDown = keys.find("KEY down=1 sym=0xFFE1"), aDown = keys.find("KEY down=1 sym=0x41"),
               aUp = keys.find("KEY down=0 sym=0x41"), shiftUp = keys.find("KEY down=0 sym=0xFFE1");
    ASSERT_NE(shiftDown, std::string::npos) << keys;
    EXPECT_LT(shiftDown, aDown);
    EXPECT_LT(aDown, aUp);
    EXPECT_LT(aUp, shiftUp);
    QPL_setKeyEvent(3, "FKEY_2");
    EXPECT_TRUE(peer.waitFor("KEY down=1 sym=0xFFBF", &h)) << peer.seen();

    char value[64] = "x";
    QPL_read("vnc_password", value, sizeof value, 5);
    EXPECT_STREQ(value, "") << "the password container is emptied after use";
    h.shutdown();
    if (std::getenv("QPT_DEBUG")) std::fprintf(stderr, "%s", h.logText().c_str());
    EXPECT_EQ(h.logText().find("hunter22"), std::string::npos) << h.logText();
    EXPECT_EQ(h.logText().find("0x41"), std::string::npos) << "key events are not logged";
    EXPECT_NE(h.logText().find("VNC: closed"), std::string::npos);
    EXPECT_EQ(fileText(h.folder() + "qplib.xml").find("hunter22"), std::string::npos);
    // The session worked: no frame was finished without a view to draw it in.
    EXPECT_EQ(h.logText().find("memHDC is null"), std::string::npos) << h.logText();
}

TEST(VncThroughLibrary, RefusedPasswordIsErrorFourAndTheEngineGoesOn) {
    Peer peer({"--security", "2", "--refuse"});
    ASSERT_GT(peer.port(), 0);
    qpt::Host h(vncHost("vnc://127.0.0.1:" + std::to_string(peer.port()) + "/32/wrong"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_TRUE(peer.waitFor("AUTH ", &h)) << peer.seen() << h.logText();
    const int code = h.pollUntil([&](int) { return h.status().error == 4; }, 10000);
    EXPECT_NE(code, -1) << h.logText();
    EXPECT_NE(h.logText().find("Authentication failure"), std::string::npos) << h.logText();
    EXPECT_NE(h.pollUntil([&](int) { return h.logText().find("VNC connection closed.") != std::string::npos; }), -1)
        << h.logText();
}

TEST(VncThroughLibrary, ALostConnectionIsMadeAgain) {
    Peer peer({"--drop", "1", "--fill", "00FF00"}); // the first connection ends at its first update request
    ASSERT_GT(peer.port(), 0);
    qpt::Host h(vncHost("vnc://127.0.0.1:" + std::to_string(peer.port()) + "/32"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_TRUE(peer.waitFor("CLOSED", &h)) << peer.seen();
    // The session pauses 5 s before it connects again, then shows the screen.
    EXPECT_EQ(h.waitForPixel(3, 3, 0x00FF00, 15000), 0x00FF00u) << peer.seen() << h.logText();
}

// A server that accepts and then fails the handshake is tried again once per reconnect interval
// (5 s), not at once (26 connections in 6 s before).
TEST(VncThroughLibrary, AFailedHandshakeWaitsItsRetryInterval) {
    qpt::HostilePeer peer("vnc-bad");
    ASSERT_TRUE(peer.ok());
    qpt::Host h(vncHost("vnc://" + peer.host() + "/32"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    // The session's restart is a jump the host confirms, as qphost does.
    h.pollUntil(
        [&](int code) {
            if (code == QPL_UPDATE_URL_JUMP) QPL_confirmUrlJump(h.status().url ? h.status().url : "");
            return false;
        },
        6000);
    EXPECT_GE(peer.connections(), 1);
    EXPECT_LE(peer.connections(), 3) << "connections in 6 s";
    h.shutdown();
}

TEST(VncThroughLibrary, ScrollContainersMoveTheViewOverAWiderScreen) {
    // 3000 pixels are shown in a view of half that width; the origin stays within the screen.
    Peer peer({"--size", "3000x40", "--fill", "FFFFFF"});
    ASSERT_GT(peer.port(), 0);
    qpt::Host h(vncHost("vnc://127.0.0.1:" + std::to_string(peer.port())));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_TRUE(peer.waitFor("UPDATE inc=0 x=0 y=0 w=1500 h=40", &h)) << peer.seen();
    QPL_write("vnc_scroll_x", "5000", 5);
    ASSERT_TRUE(peer.waitFor("UPDATE inc=0 x=1500 y=0 w=1500 h=40", &h)) << peer.seen();
    char value[32] = "";
    QPL_read("vnc_scroll_x", value, sizeof value, 5);
    EXPECT_STREQ(value, "1500") << "the clamped origin is written back";
    QPL_write("vnc_reset_view", "1", 5);
    // The reset is taken: the container returns to "0" and so does the origin.
    EXPECT_NE(h.pollUntil([&](int) { return QPL_read("vnc_reset_view", value, sizeof value, 5) && value[0] == '0'; }), -1);
    QPL_read("vnc_scroll_x", value, sizeof value, 5);
    EXPECT_STREQ(value, "0");
}

TEST(VncThroughLibrary, AMalformedUpdateIsResynchronised) {
    // The first answer is a Hextile tile with unknown bits; the session drops it, asks for the
    // whole screen again and shows it.
    qpt::HostOptions o = vncHost("");
    qpt::Host h(o);
    const std::string messages = h.folder() + "messages.json";
    {
        std::ofstream f(messages);
        f << "[\"0000000100000000001000100000000560\"]";
    }
    Peer peer({"--fill", "FF00FF", "--messages", messages});
    ASSERT_GT(peer.port(), 0);
    QPL_setURL(("vnc://127.0.0.1:" + std::to_string(peer.port()) + "/32").c_str());
    ASSERT_EQ(h.init(), 1);
    h.start();
    EXPECT_EQ(h.waitForPixel(3, 3, 0xFF00FF), 0xFF00FFu) << peer.seen();
    EXPECT_TRUE(peer.waitFor("UPDATE inc=0 x=0 y=0 w=64 h=48", &h));
    h.shutdown();
    EXPECT_NE(h.logText().find("VNC: closed"), std::string::npos);
}

// A host whose surface keeps its pixels (version 2) is painted only the boxes the remote screen
// changed: on a screen that stands still it is offered nothing and its own marks stay, until its
// window is sized anew, which brings the standing frame whole, once; a surface of version 1 gets
// the whole view, the same picture.
TEST(VncThroughLibrary, AKeepingHostIsPaintedOnlyWhatChanged) {
    qpt::Host h(vncHost(""));
    const std::string messages = h.folder() + "messages.json";
    {
        // The whole screen red (RRE without subrectangles), then two Raw 2 x 2 squares, green at
        // (10, 10) and blue at (40, 30); pixels as the client asked (32 bits, red lowest). Then the
        // screen stands still.
        std::ofstream f(messages);
        f << "[\"0000000100000000004000300000000200000000ff000000\",\n"
             "\"00000001000a000a000200020000000000ff000000ff000000ff000000ff0000\",\n"
             "\"000000010028001e00020002000000000000ff000000ff000000ff000000ff00\"]";
    }
    Peer peer({"--messages", messages});
    ASSERT_GT(peer.port(), 0);
    QPL_setURL(("vnc://127.0.0.1:" + std::to_string(peer.port()) + "/32").c_str());
    ASSERT_EQ(h.init(), 1);
    h.start();
    std::vector<uint32_t> kept(320 * 240, 0x777777);
    QPL_Surface keeping{2, 320, 240, 320 * 4, kept.data()};
    auto at = [&](int x, int y) { return kept[size_t(y) * 320 + size_t(x)]; };
    int offered = 0, painted = 0; // frames offered to the keeping surface, and painted into it
    auto paintFor = [&](int ms, const std::function<bool()> &done) {
        for (int i = 0; i < ms / 10 && !done(); ++i) {
            if (h.update() == QPL_UPDATE_PAINT) ++offered, painted += QPL_paint(&keeping, 320, 240);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    ASSERT_TRUE(paintFor(10000, [&] { return at(10, 10) == 0x00FF00 && at(40, 30) == 0x0000FF; })) << peer.seen();
    EXPECT_EQ(at(5, 5), 0xFF0000u);
    paintFor(1000, [&] { return false; }); // the last update's frame, should it come late
    kept[size_t(40) * 320 + 60] = 0x123456; // on the remote screen (the view's size), away from the squares
    kept[size_t(45) * 320 + 2] = 0x123456;
    offered = painted = 0;
    paintFor(1500, [&] { return false; });
    EXPECT_EQ(offered, 0) << "a still screen offers the host that holds it nothing";
    EXPECT_EQ(painted, 0);
    EXPECT_EQ(at(60, 40), 0x123456u);
    EXPECT_EQ(at(2, 45), 0x123456u);
    // The host's window sized anew lacks the standing frame: it is offered and painted whole (the
    // marks go), once, and nothing follows on the still screen.
    QPL_onSize(320, 240);
    paintFor(1500, [&] { return false; });
    EXPECT_EQ(offered, 1) << "the standing frame, once, for the window sized anew";
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(at(60, 40), 0xFF0000u);
    EXPECT_EQ(at(2, 45), 0xFF0000u);
    EXPECT_EQ(at(10, 10), 0x00FF00u);
    // The whole view, as a surface of version 1 gets it: the host's own surface, painted for the
    // first time, is another surface, and gets the screen that stands still.
    ASSERT_TRUE(h.waitUntil([&] { return h.pixel(10, 10) == 0x00FF00; }, 3000)) << peer.seen();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(at(x, y), h.pixel(x, y)) << x << ", " << y;
}

// The password a server asks for and the address did not give is typed on the keypad page that
// the session opens for its hidden password field; the host answers the keypad as its keys and
// its OK button do. False when no keypad opened.
bool typeOnPasswordKeypad(qpt::Host &h, const char *password) {
    for (int i = 0; i < 250; ++i) {
        h.update();
        h.paint();
        char dest[64] = "", caption[64] = "";
        QPL_read("_KEYPAD_DEST_NAME", dest, sizeof dest, 5);
        QPL_read("_KEYPAD_TEXT", caption, sizeof caption, 5);
        if (std::string(dest) == "vnc_editbox" && h.countPixels(0x404040) > 0) { // the keypad's frame
            EXPECT_STREQ(caption, "Authentication");
            QPL_write("_KEYPAD", password, 5);
            QPL_write("_KEYPADCLOSE", "-1", 5);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// With the host's edit overlay on ("sip" 1), the password is still asked on the keypad page, and
// nothing goes to the server before it is given.
TEST(VncThroughLibrary, AServerThatAsksForAPasswordOpensTheKeypad) {
    Peer peer({"--security", "2", "--fill", "3366CC"});
    ASSERT_GT(peer.port(), 0);
    qpt::HostOptions o = vncHost("vnc://127.0.0.1:" + std::to_string(peer.port()));
    o.settings["sip"] = "1";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    QPL_setWndHandle(1);
    h.start();
    ASSERT_TRUE(peer.waitFor("SECURITY 2", &h)) << peer.seen();
    ASSERT_TRUE(typeOnPasswordKeypad(h, "typed-pw")) << h.logText();
    ASSERT_TRUE(peer.waitFor("AUTH ", &h)) << peer.seen();
    EXPECT_TRUE(peer.waitFor("UPDATE inc=0", &h)) << peer.seen();
    EXPECT_EQ(h.waitForPixel(10, 10, 0x3366CC), 0x3366CCu) << "the remote screen shows once the keypad closed";
    for (int i = 0; i < 5; ++i) { // the view's two bitmaps both hold it
        h.pollUntil([](int) { return false; }, 60);
        h.paint();
        EXPECT_EQ(h.pixel(60, 45), 0x3366CCu) << "the remote screen stays in every frame";
    }
    for (const char *name : {"vnc_password", "_KEYPAD_TEXT", "_KEYPAD"}) {
        char value[64] = "x";
        QPL_read(name, value, sizeof value, 5);
        EXPECT_STREQ(value, "") << name;
    }
    h.shutdown();
    EXPECT_EQ(h.logText().find("typed-pw"), std::string::npos) << h.logText();
}

} // namespace

// ---- Real servers ----------------------------------------------------------------------------------

namespace {

#define QPT_NEED_TOOL(name)                                                                                  \
    do {                                                                                                     \
        if (!qpt::haveTool(name)) {                                                                          \
            const char *ci = std::getenv("CI");                                                              \
            if (ci && std::string(ci) == "true") FAIL() << name << " is missing";                            \
            GTEST_SKIP() << name << " is missing";                                                           \
        }                                                                                                    \
    } while (0)

bool waitForPort(int port, int timeoutMs = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        close(s);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The view against the X screen at a few points of both colours and of their edges.
void expectViewMatchesScreen(qpt::Host &h) {
    EXPECT_EQ(h.waitForPixel(45, 35, 0xCC3300), 0xCC3300u) << h.logText();
    EXPECT_EQ(h.waitForPixel(5, 5, 0x3366CC), 0x3366CCu);
    const int points[][2] = {{0, 0}, {39, 29}, {40, 30}, {89, 49}, {90, 50}, {200, 150}, {319, 239}};
    for (const auto &p : points) EXPECT_EQ(h.pixel(p[0], p[1]), qpt::screenPixel(p[0], p[1])) << p[0] << "," << p[1];
}

class VncXvnc : public ::testing::TestWithParam<bool> {};

TEST_P(VncXvnc, PasswordProtectedScreenShows) {
    QPT_NEED_TOOL("Xvnc");
    QPT_NEED_TOOL("vncpasswd");
    const bool v33 = GetParam();
    qpt::HostOptions o = vncHost("");
    qpt::Host h(o);
    const std::string pwFile = h.folder() + "vncpw";
    ASSERT_EQ(std::system(("echo 'Qu1llpan' | vncpasswd -f > " + pwFile).c_str()), 0);
    const int port = qpt::freePort();
    std::vector<std::string> args{"Xvnc",         "-geometry",     "320x240", "-depth", "24", "-rfbport",
                                  std::to_string(port), "-localhost", "-SecurityTypes", "VncAuth",
                                  "-PasswordFile", pwFile};
    if (v33) args.push_back("-Protocol3.3");
    qpt::Xvfb xvnc;
    ASSERT_TRUE(xvnc.startServer(args)) << xvnc.why();
    ASSERT_TRUE(waitForPort(port));
    ASSERT_TRUE(qpt::paintTestScreen());
    // 3.8 takes the password from the address, 3.3 asks for it on the keypad.
    QPL_setURL(("vnc://127.0.0.1:" + std::to_string(port) + (v33 ? "" : "/32/Qu1llpan")).c_str());
    ASSERT_EQ(h.init(), 1);
    h.start();
    if (v33) {
        ASSERT_TRUE(typeOnPasswordKeypad(h, "Qu1llpan")) << h.logText();
    }
    expectViewMatchesScreen(h);
    h.shutdown();
    EXPECT_NE(h.logText().find(v33 ? "VNC: version RFB 003.003" : "VNC: version RFB 003.008"), std::string::npos)
        << h.logText();
    EXPECT_NE(h.logText().find("VNC: Framebuffer 320 x 240\n"), std::string::npos) << "the size the server sent";
}

INSTANTIATE_TEST_SUITE_P(Protocols, VncXvnc, ::testing::Values(false, true));

TEST(VncX11vnc, ScreenAndPointerFollowTheDesktop) {
    QPT_NEED_TOOL("x11vnc");
    qpt::Xvfb xvfb;
    QPT_START_XVFB(xvfb);
    ASSERT_TRUE(qpt::paintTestScreen());
    const int port = qpt::freePort();
    qpt::Child x11vnc;
    ASSERT_TRUE(x11vnc.start({"x11vnc", "-display", xvfb.display(), "-rfbport", std::to_string(port), "-localhost",
                              "-nopw", "-forever", "-shared", "-q", "-noxdamage", "-o", "/dev/null"}));
    ASSERT_TRUE(waitForPort(port)) << "x11vnc did not listen";
    qpt::Host h(vncHost("vnc://127.0.0.1:" + std::to_string(port)));
    ASSERT_EQ(h.init(), 1);
    h.start();
    expectViewMatchesScreen(h);
    h.click(123, 77);
    int x = -1, y = -1;
    for (int i = 0; i < 100 && !(x == 123 && y == 77); i++) {
        h.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qpt::pointerAt(&x, &y);
    }
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 77);
    h.shutdown();
}

} // namespace
