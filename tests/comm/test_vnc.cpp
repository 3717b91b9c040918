// The remote framebuffer client over a socket pair: the test plays the server by writing its
// bytes first and reading what the client answered; decoded rectangles are read from the
// surface the client draws into. Also the address rules and the key symbols of the session.
#include "comm/sockets.h"
#include "comm/vnc.h"
#include "comm/vnc_client.h"
#include "foundation/log.h"
#include "port/raster/raster.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The protocol sends numbers high byte first. Bits above the lowest sixteen are dropped, so
// callers keep their values in range.
void be16(Bytes &b, unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void be32(Bytes &b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
// A 32-bit little-endian pixel of the client's default format (red shift 0, blue shift 16).
void px32(Bytes &b, uint32_t rgb) {
    // Red moves to the lowest byte and blue to the third: 0x123456 becomes 0x563412 and goes out
    // as the bytes 12 34 56 00.
    uint32_t v = (rgb >> 16 & 255) | (rgb & 0xFF00) | (rgb & 255) << 16;
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
// Position and size take 16 bits each and the encoding 32. The tests use 0 for Raw, 1 for
// CopyRect, 2 for RRE and 5 for Hextile; the rectangle's data must follow directly.
void rectHead(Bytes &b, unsigned x, unsigned y, unsigned w, unsigned h, int32_t enc) {
    be16(b, x), be16(b, y), be16(b, w), be16(b, h), be32(b, uint32_t(enc));
}
// Type 0, a padding byte and the number of rectangles. The caller has to append exactly that many,
// or the client waits for more or takes the surplus for the next message.
Bytes update(unsigned rects) {
    Bytes b{0, 0};
    be16(b, rects);
    return b;
}

// A client record over one end of a socket pair, drawing into a surface of the framebuffer's size.
class Wire : public ::testing::Test {
  protected:
    // The client is put into the running state by hand, as version 3.8, so a test can call a
    // single step of the session without the ones before it.
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        ASSERT_EQ(vnc_clientInit(&c_), 1);
        vnc_attachSocket(&c_, fds_[0]);
        c_.failWaitMs = 0;
        c_.state = VNC_STATE_RUNNING;
        c_.major = 3, c_.minor = 8;
        // The second value limits how long the client waits for missing bytes; it is short so that
        // a message cut off on purpose soon ends in an error.
        SOC_setThreadTimeouts(0, 200, 0);
        // The test's end must not block, since sent() reads until nothing is left and would
        // otherwise hang there.
        fcntl(fds_[1], F_SETFL, O_NONBLOCK);
        setView(200, 100);
    }
    // The client is released before the surface its view points to. Only the server's end is
    // closed here, as the other one was handed to the client. The timeouts belong to the thread
    // and are put back for later tests.
    void TearDown() override {
        vnc_clientFree(&c_);
        RS_freeSurface(view_);
        close(fds_[1]);
        SOC_setThreadTimeouts(0, 0, 0);
    }
    // View and server framebuffer get the same size, so with the origin at 0 a framebuffer
    // position is also a view position. On the first call view_ is still null.
    void setView(int w, int h) {
        RS_freeSurface(view_);
        view_ = RS_createSurface(w, h);
        c_.view = view_;
        c_.viewW = w, c_.viewH = h;
        c_.server.width = w, c_.server.height = h;
    }
    // Nobody reads while this writes, so the bytes must fit into the socket's buffer; a short
    // write fails the assertion.
    void serve(const Bytes &b) { ASSERT_EQ(write(fds_[1], b.data(), b.size()), ssize_t(b.size())); }
    void serve(const std::string &s) { serve(Bytes(s.begin(), s.end())); }
    // Takes everything the client has answered so far. A call whose result is ignored serves to
    // discard old answers before the next step.
    Bytes sent() {
        Bytes out;
        uint8_t buf[4096];
        ssize_t n;
        while ((n = read(fds_[1], buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
        return out;
    }
    uint32_t at(int x, int y) const { return view_->pixels[y * view_->stride + x]; }

    int fds_[2] = {-1, -1};
    VNC_Client c_{};
    RS_Surface *view_ = nullptr;
};

// The client answers with the lower of its own version, 3.8, and the server's. The odd 3.889 is
// brought down to 3.8 like 4.1.
TEST_F(Wire, VersionAnswers) {
    struct Case {
        const char *server, *answer;
        int minor;
    } cases[] = {{"RFB 003.008\n", "RFB 003.008\n", 8},
                 {"RFB 004.001\n", "RFB 003.008\n", 8},
                 {"RFB 003.003\n", "RFB 003.003\n", 3},
                 {"RFB 003.007\n", "RFB 003.007\n", 7},
                 {"RFB 003.889\n", "RFB 003.008\n", 8}};
    for (const Case &k : cases) {
        serve(k.server);
        EXPECT_EQ(vnc_exchangeVersion(&c_), 0) << k.server;
        Bytes b = sent();
        EXPECT_EQ(std::string(b.begin(), b.end()), k.answer);
        EXPECT_EQ(c_.minor, k.minor);
    }
    // Twelve bytes, as long as a version line, so the read completes and the refusal comes from
    // the content and not from a timeout.
    serve("HTTP/1.1 200");
    EXPECT_EQ(vnc_exchangeVersion(&c_), 1);
}

TEST_F(Wire, SecurityChoice) {
    // A count comes first, then the types. Of the two offered the client picks 2, the password,
    // and answers with that single byte.
    serve(Bytes{2, 1, 2}); // none and VNC authentication offered
    EXPECT_EQ(vnc_negotiateSecurity(&c_), 2);
    EXPECT_EQ(sent(), Bytes{2});
    serve(Bytes{1, 16}); // only a type the client does not know
    EXPECT_EQ(vnc_negotiateSecurity(&c_), 1);
    EXPECT_EQ(sent(), Bytes{1});

    // A count of 0 is a refusal, followed by a 32-bit length and the reason. The 7 must match the
    // text, or its rest would be taken for the next message.
    Bytes refused{0};
    be32(refused, 7);
    for (char ch : std::string("go away")) refused.push_back(uint8_t(ch));
    serve(refused);
    EXPECT_EQ(vnc_negotiateSecurity(&c_), 0);
    EXPECT_EQ(c_.state, VNC_STATE_RUNNING) << "a reason read whole leaves the stream in step";

    // Version 3.3 has no list to choose from: the server sends one 32-bit type and the client
    // answers nothing.
    c_.minor = 3; // 3.3: the server decides
    Bytes t;
    be32(t, 2);
    serve(t);
    EXPECT_EQ(vnc_negotiateSecurity(&c_), 2);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Wire, AuthResponseIsTheChallengeEncryptedWithThePassword) {
    // The DES key of VNC authentication takes each password byte lowest bit first; an empty
    // password and one of eight zero bytes give the same key, and only eight characters count.
    Bytes challenge(16);
    // The bytes run 0x00, 0x11 up to 0xFF, so the two halves of the challenge differ and their
    // encrypted blocks can be compared.
    for (int i = 0; i < 16; i++) challenge[size_t(i)] = uint8_t(i * 17);
    auto response = [&](const char *pw) {
        serve(challenge);
        EXPECT_EQ(vnc_sendAuthResponse(&c_, pw), 1);
        return sent();
    };
    // The characters 2 and 3 differ only in their lowest bit, which DES ignores as parity when a
    // key byte is used unchanged. Only with the bits reversed does that bit count, so a and c
    // differ just when the reversal is done.
    const Bytes a = response("secret12"), b = response("secret12-and-more"), c = response("secret13");
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(Bytes(a.begin(), a.begin() + 8), Bytes(a.begin() + 8, a.end())) << "two blocks, each its own";
}

// The length is given apart from the name so that a test can announce one that does not match.
Bytes serverInit(unsigned w, unsigned h, const Bytes &format, const std::string &name, uint32_t nameLen) {
    Bytes b;
    be16(b, w), be16(b, h);
    b.insert(b.end(), format.begin(), format.end());
    be32(b, nameLen);
    b.insert(b.end(), name.begin(), name.end());
    return b;
}
// 32 bits per pixel, depth 24, little-endian, true colour, three maxima of 255, shifts 16, 8 and
// 0, then three padding bytes.
const Bytes kServer32 = {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};

TEST_F(Wire, InitKeepsAUsableServerFormatOrSetsTheChosenOne) {
    serve(serverInit(640, 480, kServer32, "desk", 4));
    ASSERT_EQ(vnc_init(&c_), 0);
    EXPECT_STREQ(c_.server.name, "desk");
    EXPECT_EQ(c_.format.redShift, 16);
    // No pixel format message may appear between the flag and the encodings, because the server's
    // own format is kept.
    Bytes want{1, 2, 0, 0, 3};
    be32(want, 5), be32(want, 2), be32(want, 0);
    EXPECT_EQ(sent(), want) << "shared flag, then the encodings Hextile, RRE, Raw";

    // An explicit depth and bit count overrides the server's format. The 20 bytes after the shared
    // flag are the format message: 16 bits per pixel, depth 15, maxima of 31 and shifts 0, 5 and
    // 10.
    c_.urlDepth = 16, c_.urlBits = 15;
    serve(serverInit(640, 480, kServer32, "desk", 4));
    ASSERT_EQ(vnc_init(&c_), 0);
    Bytes b = sent();
    ASSERT_GE(b.size(), 21u);
    const Bytes setFormat(b.begin() + 1, b.begin() + 21);
    EXPECT_EQ(setFormat, (Bytes{0, 0, 0, 0, 16, 15, 0, 1, 0, 31, 0, 31, 0, 31, 0, 5, 10, 0, 0, 0}));
}

TEST_F(Wire, InitRefusesAbsurdServerData) {
    serve(serverInit(640, 480, kServer32, "", 0x7FFFFFFF));
    EXPECT_EQ(vnc_init(&c_), -1) << "a name length no server sends";
    // The refusal ends the first attempt, so the state is set back and the answers are drained
    // before the second. The first message carried no name, so none of its bytes are left to be
    // read as the second.
    c_.state = VNC_STATE_RUNNING;
    sent();
    // 60000 fits the 16-bit field, so it is the client's own limit that refuses it.
    serve(serverInit(60000, 480, kServer32, "x", 1));
    EXPECT_EQ(vnc_init(&c_), -1) << "a framebuffer wider than the client takes";
}

TEST(VncPixels, FormatsScaleEachChannelToEightBits) {
    VNC_PixelFormat f;
    ASSERT_EQ(vnc_formatForDepth(16, 0, &f), 1); // 565
    // Red lies in the low bits of the format: 0x001F is 31 in the lowest five, which becomes 0xF8.
    // The argument of RS_toPixel has red in its low byte too.
    EXPECT_EQ(RS_toPixel(0x0000F8), vnc_toPixel(&f, 0x001F)) << "red";
    EXPECT_EQ(RS_toPixel(0xF80000), vnc_toPixel(&f, 0xF800)) << "blue";
    ASSERT_EQ(vnc_formatForDepth(16, 15, &f), 1);
    // Five-bit channels are shifted up, so their maximum ends at 0xF8, while the eight-bit formats
    // below scale theirs to a full 255.
    EXPECT_EQ(vnc_toPixel(&f, 0x7FFF), 0xF8F8F8u);
    ASSERT_EQ(vnc_formatForDepth(8, 0, &f), 1); // 3-3-2: every maximum becomes 255
    EXPECT_EQ(vnc_toPixel(&f, 0xFF), 0xFFFFFFu);
    EXPECT_EQ(vnc_toPixel(&f, 0x07), 0xFF0000u);
    ASSERT_EQ(vnc_formatForDepth(8, 3, &f), 1);
    // With three bits red is bit 2, whereas in the 3-3-2 format it sits at the bottom.
    EXPECT_EQ(vnc_toPixel(&f, 0x04), 0xFF0000u);
    ASSERT_EQ(vnc_formatForDepth(24, 0, &f), 1);
    EXPECT_EQ(f.bpp, 32);
    EXPECT_EQ(vnc_formatForDepth(12, 0, &f), 0) << "left to the server";
}

TEST_F(Wire, RawAndRreRectanglesLandAtTheirPlaceClipped) {
    Bytes b = update(2);
    rectHead(b, 100, 50, 20, 10, 2); // RRE
    be32(b, 2);
    px32(b, 0xFF0000);
    px32(b, 0x00FF00);
    // Subrectangle positions count from the rectangle's corner: (2, 3) with 4 x 2 covers columns
    // 102 to 105 and rows 53 and 54, so 101 and 106 show the background.
    be16(b, 2), be16(b, 3), be16(b, 4), be16(b, 2);
    px32(b, 0x0000FF); // reaches past the rectangle: kept inside it
    // Starting at column 18 of 20, only columns 118 and 119 remain of the 50, and rows 50 to 59.
    be16(b, 18), be16(b, 0), be16(b, 50), be16(b, 50);
    rectHead(b, 0, 0, 2, 1, 0); // Raw
    px32(b, 0x123456);
    px32(b, 0x654321);
    serve(b);
    EXPECT_EQ(vnc_readServerMessage(&c_), 1);
    EXPECT_EQ(at(102, 53), 0x00FF00u);
    EXPECT_EQ(at(101, 53), 0xFF0000u);
    EXPECT_EQ(at(106, 53), 0xFF0000u);
    EXPECT_EQ(at(119, 59), 0x0000FFu);
    EXPECT_EQ(at(120, 59), 0u) << "outside the rectangle";
    EXPECT_EQ(at(100, 60), 0u);
    // The Raw pixels can only come out right when the RRE rectangle before them was read to its
    // exact end.
    EXPECT_EQ(at(0, 0), 0x123456u);
    EXPECT_EQ(at(1, 0), 0x654321u);
    EXPECT_EQ(c_.incremental, 1);

    // Scrolled: the part left of the origin is read and dropped.
    c_.originX = 1;
    b = update(1);
    rectHead(b, 0, 1, 3, 1, 0);
    px32(b, 0x111111), px32(b, 0x222222), px32(b, 0x333333);
    serve(b);
    EXPECT_EQ(vnc_readServerMessage(&c_), 1);
    EXPECT_EQ(at(0, 1), 0x222222u);
    EXPECT_EQ(at(1, 1), 0x333333u);
    EXPECT_EQ(c_.state, VNC_STATE_RUNNING);
}

TEST_F(Wire, HextileTilesCarryColoursAndRefuseUnknownBits) {
    Bytes b = update(1);
    rectHead(b, 0, 0, 20, 16, 5); // two tiles: 16 wide, then 4
    b.push_back(2 | 4 | 8);       // background, foreground, subrectangles
    px32(b, 0x0000FF);
    px32(b, 0xFFFFFF);
    b.push_back(1);
    // The high half of the byte is x and the low half y. In the size byte each half holds one less
    // than the size, so 0x10 means 2 wide and 1 high.
    b.push_back(0x12);         // at (1, 2)
    b.push_back(0x10);         // 2 x 1
    // The background bit is missing, so the second tile must use the blue of the first.
    b.push_back(8 | 16);       // coloured subrectangles, background carried over
    b.push_back(1);
    px32(b, 0x00FF00);
    b.push_back(0x3F);         // at (3, 15), 16 x 16: kept inside the 4 x 16 tile
    b.push_back(0xFF);
    serve(b);
    EXPECT_EQ(vnc_readServerMessage(&c_), 1);
    EXPECT_EQ(at(0, 0), 0x0000FFu);
    EXPECT_EQ(at(1, 2), 0xFFFFFFu);
    EXPECT_EQ(at(2, 2), 0xFFFFFFu);
    EXPECT_EQ(at(3, 2), 0x0000FFu);
    EXPECT_EQ(at(16, 0), 0x0000FFu);
    EXPECT_EQ(at(19, 15), 0x00FF00u);
    EXPECT_EQ(at(20, 15), 0u);

    b = update(1);
    rectHead(b, 0, 0, 16, 16, 5);
    // The encoding defines the bits 1 to 16 only. The length of what follows an unknown bit cannot
    // be told, so reading on is impossible.
    b.push_back(0x20);
    serve(b);
    EXPECT_EQ(vnc_readServerMessage(&c_), 0);
    EXPECT_EQ(c_.state, VNC_STATE_READ_ERROR) << "the update ends and the session resynchronises";
}

// A step takes every message already waiting; a tile cut across receives waits for its rest; a
// raw tile shown in part (the view scrolled) lands clipped.
TEST_F(Wire, EveryWaitingMessageIsHandledInOneStep) {
    SOC_setThreadTimeouts(0, 10000, 0); // the rest of the cut tile is waited for, however busy the machine
    c_.originX = 4;
    Bytes b = update(1);
    rectHead(b, 0, 0, 16, 16, 5);
    b.push_back(1); // raw tile: each pixel its column
    // The column number times 0x10 goes into blue, so the colour found at a view position tells
    // which framebuffer column landed there.
    for (int i = 0; i < 256; i++) px32(b, uint32_t(i % 16) * 0x10);
    Bytes second = update(1);
    rectHead(second, 16, 16, 16, 16, 5);
    second.push_back(2 | 8 | 16);
    px32(second, 0x00FF00);
    second.push_back(1);
    px32(second, 0xFF0000);
    second.push_back(0x00);
    second.push_back(0x33); // 4 x 4 at the tile's corner
    second.push_back(2);    // a bell after it
    // The second message has 29 bytes, so the cut comes after 14, in the middle of the rectangle's
    // encoding number. The client must keep waiting in the middle of a field.
    const size_t cut = second.size() / 2;
    b.insert(b.end(), second.begin(), second.begin() + long(cut));
    serve(b);
    // The rest is written while the main thread is already reading. The thread uses second and cut
    // by reference and is joined before they go out of scope.
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        serve(Bytes(second.begin() + long(cut), second.end()));
    });
    EXPECT_EQ(vnc_readServerMessages(&c_), 1);
    rest.join();
    EXPECT_EQ(c_.state, VNC_STATE_RUNNING);
    EXPECT_EQ(at(0, 0), 0x40u) << "column 4 of the framebuffer at the view's left edge";
    EXPECT_EQ(at(11, 15), 0xF0u);
    // The rectangle starts at framebuffer column 16, which is view column 12 with the origin at 4;
    // the red corner covers columns 12 to 15 and rows 16 to 19.
    EXPECT_EQ(at(12, 16), 0xFF0000u);
    EXPECT_EQ(at(15, 19), 0xFF0000u);
    EXPECT_EQ(at(16, 20), 0x00FF00u);
    EXPECT_EQ(at(27, 31), 0x00FF00u);
    EXPECT_EQ(at(28, 31), 0u) << "the tile ends at framebuffer column 32";
    EXPECT_EQ(c_.bells, 1);
}

TEST_F(Wire, ColourMapEntriesAndIndexedPixels) {
    // The fourth value, true colour, is 0, so pixels are indexes into the colour map and not
    // colours.
    VNC_PixelFormat indexed{8, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    vnc_setFormat(&c_, &indexed);
    Bytes b{1, 0};
    be16(b, 16), be16(b, 2);
    // Each channel has 16 bits, of which the map keeps the high byte: 0xFF00, 0x8000 and 0 give
    // 0xFF8000.
    be16(b, 0xFF00), be16(b, 0x8000), be16(b, 0x0000);
    be16(b, 0x0000), be16(b, 0x0000), be16(b, 0xFFFF);
    b.insert(b.end(), {1, 0});
    be16(b, 65535), be16(b, 2); // the second entry lies beyond the map: ignored
    // All six values are sent, since the client has to read the ignored entry as well to find the
    // next message.
    for (int i = 0; i < 6; i++) be16(b, 0x4242);
    serve(b);
    EXPECT_EQ(vnc_readServerMessage(&c_), 0);
    EXPECT_EQ(vnc_readServerMessage(&c_), 0);
    EXPECT_EQ(c_.colourMap[16], 0xFF8000u);
    EXPECT_EQ(c_.colourMap[17], 0x0000FFu);
    b = update(1);
    rectHead(b, 5, 5, 2, 1, 0);
    b.push_back(16), b.push_back(17);
    serve(b);
    EXPECT_EQ(vnc_readServerMessage(&c_), 1);
    EXPECT_EQ(at(5, 5), 0xFF8000u);
    EXPECT_EQ(at(6, 5), 0x0000FFu);
}

TEST_F(Wire, HostileServerDataIsAProtocolError) {
    struct Case {
        const char *what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        Bytes b = update(1);
        // Column 190 plus a width of 20 reaches 210, past the framebuffer's 200.
        rectHead(b, 190, 0, 20, 1, 0);
        cases.push_back({"rectangle beyond the framebuffer", b});
    }
    {
        Bytes b = update(1);
        rectHead(b, 0, 0, 2, 2, 2);
        // A 2 x 2 rectangle has four pixels, so a million subrectangles cannot be meant and must
        // be refused by the count alone.
        be32(b, 1000000);
        px32(b, 0);
        cases.push_back({"more subrectangles than pixels", b});
    }
    {
        Bytes b = update(1);
        rectHead(b, 0, 0, 2, 2, 1);
        cases.push_back({"CopyRect, never announced", b});
    }
    {
        Bytes b{3, 0, 0, 0};
        be32(b, 0x80000000u);
        cases.push_back({"cut text of 2 GB", b});
    }
    {
        Bytes b = update(1);
        // 4 x 4 pixels need 64 bytes and only 4 come, so this case ends through the receive
        // timeout.
        rectHead(b, 0, 0, 4, 4, 0);
        px32(b, 0); // the rest never comes
        cases.push_back({"rectangle cut short", b});
    }
    for (const Case &k : cases) {
        c_.state = VNC_STATE_RUNNING;
        serve(k.bytes);
        EXPECT_EQ(vnc_readServerMessage(&c_), 0) << k.what;
        EXPECT_EQ(c_.state, VNC_STATE_READ_ERROR) << k.what;
    }
    // After the errors an intact cut text and a bell must still be handled, which shows that the
    // client can go on once its state is set back.
    c_.state = VNC_STATE_RUNNING;
    Bytes cut{3, 0, 0, 0};
    be32(cut, 5);
    for (char ch : std::string("hello")) cut.push_back(uint8_t(ch));
    serve(cut);
    EXPECT_EQ(vnc_readServerMessage(&c_), 1);
    serve(Bytes{2}); // bell
    EXPECT_EQ(vnc_readServerMessage(&c_), 0);
    EXPECT_EQ(c_.bells, 1);
    EXPECT_EQ(c_.state, VNC_STATE_RUNNING);
    EXPECT_EQ(vnc_readServerMessage(&c_), 0) << "nothing waiting is no error";
    EXPECT_EQ(c_.state, VNC_STATE_RUNNING);
}

// Port 5900 is added when none is given, and leading slashes are skipped. Depth, bits and password
// follow as optional parts. In a bracketed address only a colon after the bracket starts the port.
TEST(VncAddress, PartsAndDefaults) {
    struct Case {
        const char *text, *server;
        int depth, bits;
        const char *password;
    } cases[] = {
        {"panel/16.15/pw", "panel:5900", 16, 15, "pw"},
        {"//panel:5901", "panel:5901", 0, 0, ""},
        {"10.0.0.5/8.3", "10.0.0.5:5900", 8, 3, ""},
        {"[::1]:5902/32/", "[::1]:5902", 32, 0, ""},
        {"[::1]/24", "[::1]:5900", 24, 0, ""},
    };
    for (const Case &k : cases) {
        // Not initialised here, so the parser has to fill in the absent parts itself: 0 for depth
        // and bits and an empty password.
        VNC_Address a;
        ASSERT_EQ(vnc_parseAddress(k.text, &a), 1) << k.text;
        EXPECT_STREQ(a.server, k.server) << k.text;
        EXPECT_EQ(a.depth, k.depth) << k.text;
        EXPECT_EQ(a.bits, k.bits) << k.text;
        EXPECT_STREQ(a.password, k.password) << k.text;
    }
    VNC_Address a;
    EXPECT_EQ(vnc_parseAddress("/", &a), 0);
}

// vnc_stripPassword cuts the text in place and tells by its result whether there was a password.
// LOG_redactUrl leaves its input alone and writes *** in its place; it also knows the scheme in
// capitals.
TEST(VncAddress, PasswordNeverStaysInTheAddressOrTheLog) {
    char url[64] = "vnc://panel/16.15/secret";
    EXPECT_EQ(vnc_stripPassword(url), 1);
    EXPECT_STREQ(url, "vnc://panel/16.15");
    char plain[64] = "vnc:panel/16";
    EXPECT_EQ(vnc_stripPassword(plain), 0);
    EXPECT_STREQ(plain, "vnc:panel/16");
    char logged[64];
    LOG_redactUrl("VNC:panel/8/hunter2", logged, sizeof logged);
    EXPECT_STREQ(logged, "VNC:panel/8/***");
    LOG_redactUrl("vnc://panel/8", logged, sizeof logged);
    EXPECT_STREQ(logged, "vnc://panel/8");
}

// A name decides when there is one; a null or empty name leaves it to the code. Function keys
// count up from 0xFFBE, so the twelfth is 0xFFC9 and a thirteenth gives 0. Codes up to 0xFF stand
// for themselves apart from control keys, and higher ones get 0x01000000 added.
TEST(VncKeys, SymbolsOfNamesAndCodes) {
    struct Case {
        int code;
        const char *name;
        uint32_t sym;
    } cases[] = {{0, "ENTER", 0xFF0D},   {0, "FKEY_1", 0xFFBE},   {0, "FKEY_12", 0xFFC9}, {0, "FKEY_13", 0},
                 {0, "PAGEDOWN", 0xFF56}, {0, "RIGHTALT", 0xFFEA}, {8, nullptr, 0xFF08},  {27, "", 0xFF1B},
                 {'a', nullptr, 'a'},     {0xE9, nullptr, 0xE9},   {0x20AC, nullptr, 0x010020AC}};
    for (const Case &k : cases) EXPECT_EQ(vnc_keySymbol(k.code, k.name), k.sym) << (k.name ? k.name : "") << k.code;
}

} // namespace
