// The operator enters values through the library: a click on a text field opens the keypad page
// (pointer clicks on its keys) or the engine's own edit overlay (host key calls), and the entry
// reaches the host's data server. A password typed into the overlay never reaches the log.
#include "host_harness.h"
#include "host_values.h"
#include "page_builder.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kYellow = 0xFFFF00, kWhite = 0xFFFFFF, kKeypadFrame = 0x404040;

// A text field (x, y, 160 x 30) whose click opens an input for the value of `kind` and `name`.
void entryField(qpt::PageBuilder &b, int x, int y, int kind, const std::string &name) {
    qpt::PageBuilder::Painter p;
    p.x = x, p.y = y, p.w = 160, p.h = 30;
    p.className = "TextFieldP";
    b.painter(p);
    b.listsHeader(5).count(1);
    b.varint(0).varint(1).varint(3).operand(3, "").operand(3, "").count(0); // MOUSE_UP: open the input
    b.count(2);
    b.varint(0).varint(5).operand(kind, name); // the value
    b.varint(0).varint(6).operand(3, "");      // centred vertically
    b.count(0);
}

// Main.teq: a numeric field for "Setpoint" at (20, 20) and a password field for "Secret" at
// (20, 70), yellow on white.
std::vector<uint8_t> mainPage() {
    qpt::PageBuilder b;
    b.header().dimension(400, 400).background(255, 255, 255);
    b.interiorColour(255, 255, 0).outlineColour(0, 0, 0);
    entryField(b, 20, 20, 1, "Setpoint");
    entryField(b, 20, 70, 9, "Secret");
    b.endMarker();
    return b.bytes();
}

class Editing : public ::testing::Test {
  protected:
    void start(std::map<std::string, std::string> settings, const std::string &oem = "") {
        qpt::clearHostValues();
        qpt::setHostValue("Setpoint", "7");
        qpt::HostOptions o;
        o.url = qpt::testDir() + "/engine/Start.html";
        o.width = 400, o.height = 400;
        o.settings = std::move(settings);
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_TRUE(host_->writeProject(mainPage()));
        if (!oem.empty()) {
            ASSERT_TRUE(qpt::writeFile(host_->folder() + "uQuill.oem", oem));
        }
        ASSERT_EQ(host_->init(), 1);
        QPL_setWndHandle(1); // the overlays come with the host's window
        ASSERT_EQ(qpt::installHostValues(), 0);
        host_->start();
        ASSERT_EQ(host_->waitForPixel(150, 35, kYellow), kYellow) << "the page is shown";
    }
    void TearDown() override {
        if (HasFailure() && host_)
            host_->writePng(qpt::pictureDir() + "/editing_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        if (host_) host_->shutdown();
    }
    // The top left corner of the keypad page once it shows (its dark frame), or (-1, -1).
    std::pair<int, int> waitForKeypad() {
        for (int i = 0; i < 250; ++i) {
            host_->update();
            host_->paint();
            int bx = -1, by = -1;
            for (int y = 0; y < 400 && by < 0; ++y)
                for (int x = 0; x < 400; ++x)
                    if (host_->pixel(x, y) == kKeypadFrame) {
                        bx = x, by = y;
                        break;
                    }
            if (by >= 0) return {bx, by};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {-1, -1};
    }
    // Dark pixels (text and caret) inside a rectangle of the host surface.
    int inkIn(int x, int y, int w, int h) {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) {
                const uint32_t p = host_->pixel(i, j);
                if (((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100) ++n;
            }
        return n;
    }
    std::unique_ptr<qpt::Host> host_;
};

// With the setting "sip" off a click opens the numeric keypad page; its keys are clicked and OK
// writes the entry to the process value through the host's data server.
TEST_F(Editing, KeypadPageWritesTheEntry) {
    start({{"sip", "0"}});
    host_->click(100, 35);
    const std::pair<int, int> corner = waitForKeypad();
    const int kx = corner.first, ky = corner.second;
    ASSERT_GE(kx, 0) << "the keypad page opened";
    // Keys of 60 x 54 on a pitch of 70 x 60 from (10, 100): "4" in row 1, "2" in row 2, OK
    // spans rows 2 and 3 of column 4.
    auto key = [&](int col, int row) { host_->click(kx + 10 + 70 * col + 30, ky + 100 + 60 * row + 27); };
    key(0, 1);                                    // 4
    key(1, 2);                                    // 2
    host_->click(kx + 10 + 280 + 30, ky + 100 + 120 + 57); // OK
    EXPECT_TRUE(qpt::waitForHostValue(*host_, "Setpoint", "42")) << qpt::hostValue("Setpoint");
    EXPECT_EQ(host_->waitForPixel(kx + 330, ky + 300, kWhite), kWhite) << "the keypad closed";
}

// The host's keys type into the keypad's entry also after a key of the keypad took the focus off
// the field: Delete (its CE) and a press on one of its keys. Each step's entry is what OK writes.
TEST_F(Editing, KeypadTakesHostKeysAfterItsOwnKeys) {
    start({{"sip", "0"}});
    auto entry = [] {
        char text[256] = "";
        QPL_read("_KEYPAD", text, sizeof text, 5);
        return std::string(text);
    };
    struct Step {
        const char *name;
        std::vector<std::pair<int, int>> clicks; // keypad keys (column, row) clicked first
        const char *clicked;                     // the entry they leave
        const char *keys;                        // then these, "\x7f" for Delete
        const char *written;
    } steps[] = {
        {"digits, Backspace, Delete (CE), digits", {}, "7", "61\b2\x7f" "45", "45"},
        {"the CE key clicked, then digits", {{3, 1}}, "", "53", "53"},
        {"a digit key clicked, then a digit", {{3, 1}, {0, 0}}, "7", "8", "78"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        host_->click(100, 35);
        const std::pair<int, int> corner = waitForKeypad();
        const int kx = corner.first, ky = corner.second;
        ASSERT_GE(kx, 0) << "the keypad page opened";
        for (const auto &[col, row] : s.clicks) host_->click(kx + 10 + 70 * col + 30, ky + 100 + 60 * row + 27);
        // Keys go before presses in the engine's pass: they follow once the presses acted.
        ASSERT_TRUE(host_->waitUntil([&] { return entry() == s.clicked; })) << entry();
        for (const char *k = s.keys; *k; ++k) {
            if (*k == '\x7f') QPL_setKeyEvent(3, "DELETE");
            else QPL_setKeyChar(3, *k);
        }
        QPL_setKeyEvent(3, "ENTER");
        EXPECT_TRUE(qpt::waitForHostValue(*host_, "Setpoint", s.written)) << qpt::hostValue("Setpoint") << ", the entry "
                                                                          << entry();
        ASSERT_EQ(host_->waitForPixel(kx + 330, ky + 300, kWhite), kWhite) << "the keypad closed";
    }
}

// A value above the field's maximum opens the error box ("Value is out of range!", orange) over
// the keypad; the host's Enter closes it, and so does Escape, as they work the keypad. The value
// stays.
TEST_F(Editing, HostKeysCloseTheOutOfRangeBox) {
    qpt::clearHostValues();
    qpt::setHostValue("Setpoint", "7");
    qpt::PageBuilder b;
    b.header().dimension(400, 400).background(255, 255, 255);
    b.interiorColour(255, 255, 0).outlineColour(0, 0, 0);
    qpt::PageBuilder::Painter p;
    p.x = 20, p.y = 20, p.w = 160, p.h = 30;
    p.className = "TextFieldP";
    b.painter(p);
    b.listsHeader(5).count(1);
    b.varint(0).varint(1).varint(3).operand(3, "").operand(3, "").count(0); // MOUSE_UP: open the input
    b.count(2);
    b.varint(0).varint(5).operand(1, "Setpoint"); // the value
    b.varint(0).varint(82).operand(3, "95");      // its maximum
    b.count(0);
    b.endMarker();
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 400, o.height = 400;
    o.settings = {{"sip", "0"}};
    host_ = std::make_unique<qpt::Host>(o);
    ASSERT_TRUE(host_->writeProject(b.bytes()));
    ASSERT_EQ(host_->init(), 1);
    ASSERT_EQ(qpt::installHostValues(), 0);
    host_->start();
    ASSERT_EQ(host_->waitForPixel(150, 35, kYellow), kYellow) << "the page is shown";
    constexpr uint32_t kBoxOrange = 0xFF8000;
    for (const char *closing : {"ENTER", "ESC"}) {
        SCOPED_TRACE(closing);
        host_->click(100, 35);
        ASSERT_GE(waitForKeypad().first, 0) << "the keypad page opened";
        QPL_setKeyChar(3, '9');
        QPL_setKeyChar(3, '9');
        QPL_setKeyEvent(3, "ENTER");
        ASSERT_EQ(host_->waitForPixel(2, 2, kBoxOrange), kBoxOrange) << "the out-of-range box";
        QPL_setKeyEvent(3, closing);
        EXPECT_EQ(host_->waitForPixel(2, 2, kWhite), kWhite) << "the box stays";
    }
    EXPECT_EQ(qpt::hostValue("Setpoint"), "7");
}

// With "sip" on the click shows the edit overlay over the field; the host's keys edit it and
// Enter writes the entry and hides the overlay again.
TEST_F(Editing, OverlayTakesHostKeysAndWritesOnEnter) {
    start({{"sip", "1"}});
    host_->click(100, 35);
    ASSERT_EQ(host_->waitForPixel(170, 40, kWhite), kWhite) << "the white overlay lies over the yellow field";
    EXPECT_EQ(host_->pixel(20, 20), 0x000000u) << "its frame";
    QPL_setKeyChar(3, '4'); // replaces the selected "7"
    QPL_setKeyChar(3, '2');
    host_->pollUntil([](int code) { return code == 1; }, 2000);
    host_->paint();
    EXPECT_GT(inkIn(21, 21, 60, 28), 10) << "the overlay shows the typed digits and its caret";
    QPL_setKeyEvent(3, "ENTER");
    EXPECT_TRUE(qpt::waitForHostValue(*host_, "Setpoint", "42")) << qpt::hostValue("Setpoint");
    EXPECT_EQ(host_->waitForPixel(170, 40, kYellow), kYellow) << "the overlay is hidden again";
    EXPECT_NE(std::find(host_->codes().begin(), host_->codes().end(), QPL_UPDATE_EDIT_HIDDEN), host_->codes().end())
        << "the host heard that the overlays were hidden";
}

// A password typed into the overlay reaches its process value, but neither its text nor its key
// codes reach the log, even with every key traced.
TEST_F(Editing, PasswordTextNeverReachesTheLog) {
    start({{"sip", "1"}, {"debug_level", "3"}}, "debug.flags=0x4108\n");
    host_->click(100, 85);
    ASSERT_EQ(host_->waitForPixel(170, 90, kWhite), kWhite) << "the overlay over the password field";
    for (char c : std::string("s3cr3t")) QPL_setKeyChar(3, c);
    EXPECT_EQ(QPL_SendMessage(256, 'C'), 1) << "the copy key is the overlay's";
    QPL_setKeyEvent(3, "ENTER");
    ASSERT_TRUE(qpt::waitForHostValue(*host_, "Secret", "s3cr3t")) << qpt::hostValue("Secret");
    host_->pollUntil([](int) { return false; }, 300); // the engine's log lines of the write
    const std::string log = host_->logText();
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << "the typed password is in the log";
    EXPECT_EQ(log.find("QPL_setKeyChar(3, 115)"), std::string::npos) << "a typed key code is in the log";
    EXPECT_NE(log.find("QPL_setKeyEvent(3, ENTER)"), std::string::npos) << "keys are traced at all";
}

} // namespace
