// Keys an operator types into the desktop program's keypads, sent through the X server: every
// printable character types itself and each control key does its one thing, a number typed with
// its decimal point is written as typed, and no key leaves the window deaf to clicks or stuck
// with Ctrl.
#include "codesys_v2.h"
#include "desktop_support.h"
#include "http_servers.h"
#include "page_builder.h"
#include "png_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kYellow = 0xFFFF00;

class Typing : public ::testing::Test {
  protected:
    void SetUp() override {
        QPT_START_XVFB_SCREEN(x_, "1280x1024x24");
        ASSERT_TRUE(qpd::writeRegistryValue("WP", qpd::placementText(0, 0, 900, 700)));
    }
    void TearDown() override {
        if (!HasFailure()) return;
        qpd::savePng(qpd::grab(), std::string("typing_") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (app_) std::fprintf(stderr, "%s\n", app_->output().c_str());
    }
    // A white page with a yellow text field that edits "Note" (format given) through the
    // program's keypad page; the program's own value table, read through its web server.
    void startNotePage(const std::string &format) {
        qpt::PageBuilder b;
        b.header().dimension(600, 420).background(255, 255, 255);
        b.interiorColour(255, 255, 0).outlineColour(0, 0, 0);
        qpt::PageBuilder::Painter p;
        p.x = 20, p.y = 20, p.w = 160, p.h = 30;
        p.className = "TextFieldP";
        b.painter(p);
        b.listsHeader(5).count(1);
        b.varint(0).varint(1).varint(3).operand(3, "").operand(3, "").count(0); // MOUSE_UP: open the input
        b.count(2);
        b.varint(0).varint(5).operand(1, "Note");
        b.varint(0).varint(80).operand(3, format.c_str());
        b.count(0);
        b.endMarker();
        folder_ = qpt::testDir() + "/typing/";
        ASSERT_TRUE(qpt::writeProjectFolder(folder_, b.bytes()));
        ASSERT_TRUE(qpt::writeFile(folder_ + "init_ppo.ini", "Note=start\n"));
        port_ = qpt::freePort();
        ASSERT_TRUE(qpd::writeSettings(folder_, {{"sip", "0"}, {"httpd_enabled", "1"}, {"http_port", std::to_string(port_)}}));
        app_ = std::make_unique<qpd::Quillpane>(folder_);
        ASSERT_TRUE(app_->start({"Start.html"}));
        int wx, wy;
        ASSERT_TRUE(app_->geometry(&wx, &wy, nullptr, nullptr));
        ASSERT_TRUE(qpd::waitFor([&] {
            const qpd::Screen s = qpd::grab();
            for (int y = wy; y < wy + 200; ++y)
                for (int x = wx; x < wx + 100; ++x)
                    if (s.at(x, y) == kYellow) {
                        fieldX_ = x, fieldY_ = y;
                        return true;
                    }
            return false;
        })) << "the page is shown";
    }
    // The keypad page covers the page's white middle while it is open.
    bool keypadOpen() const {
        const qpd::Screen s = qpd::grab();
        return s.at(fieldX_ + 280, fieldY_ + 200) != kWhite || s.at(fieldX_ + 280, fieldY_ + 120) != kWhite;
    }
    void openKeypad() {
        qpd::run({"xdotool", "mousemove", std::to_string(fieldX_ + 60), std::to_string(fieldY_ + 10), "click", "1"});
        ASSERT_TRUE(qpd::waitFor([&] { return keypadOpen(); })) << "the keypad page";
    }
    std::string note() const { return qpd::httpGet(port_, "/cgi-bin/readVal.exe?Note"); }
    // Keys typed one by one, as xdotool names them.
    static void keys(const std::vector<std::string> &names) {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "60"};
        argv.insert(argv.end(), names.begin(), names.end());
        qpd::run(argv, 30000);
    }

    qpt::Xvfb x_;
    std::unique_ptr<qpd::Quillpane> app_;
    std::string folder_;
    int port_ = 0;
    int fieldX_ = -1, fieldY_ = -1;
};

// Every printable character typed on the keyboard goes into the keypad's entry as itself (a '.'
// is no Delete, a '$' no Home, a '[' no Windows key), and Return writes the whole of it.
TEST_F(Typing, EveryPrintableCharacterTypesItself) {
    ASSERT_NO_FATAL_FAILURE(startNotePage("STRING"));
    openKeypad();
    // The keys typed without Shift first: a shifted one whose Shift xdotool lets go of first
    // would have hidden the others' faults.
    const std::string shifted = "~!@#$%^&*()_+{}|:\"<>?ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string all;
    for (char c = ' '; c < 127; ++c)
        if (shifted.find(c) == std::string::npos) all += c;
    all += shifted;
    qpd::run({"xdotool", "type", "--delay", "40", all}, 60000);
    keys({"Return"});
    EXPECT_TRUE(qpd::waitFor([&] { return note() == all; }, 20000)) << "written: " << note();
    EXPECT_EQ(app_->close(), 0);
}

// The control keys the keypad knows, each from a fresh keypad opened on "start": what is written
// (or that nothing is).
TEST_F(Typing, EachControlKeyDoesItsOwnThing) {
    ASSERT_NO_FATAL_FAILURE(startNotePage("STRING"));
    const struct {
        const char *what;
        std::vector<std::string> keys;
        const char *written; // null: the keypad closes and writes nothing
    } cases[] = {
        {"BackSpace removes the last character", {"a", "b", "BackSpace", "c", "Return"}, "ac"},
        {"Delete clears the entry", {"a", "b", "Delete", "c", "Return"}, "c"},
        {"period and the numeric pad's decimal key type the point", {"1", "period", "2", "KP_Decimal", "3", "Return"},
         "1.2.3"},
        {"comma types itself", {"4", "comma", "5", "Return"}, "4,5"},
        {"Escape closes without a write", {"x", "y", "Escape"}, nullptr},
        {"Return alone writes what the keypad opened with", {"Return"}, "start"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        qpd::httpGet(port_, "/cgi-bin/writeVal.exe?Note+start");
        ASSERT_TRUE(qpd::waitFor([&] { return note() == "start"; })) << note();
        openKeypad();
        keys(c.keys);
        EXPECT_TRUE(qpd::waitFor([&] { return !keypadOpen(); }, 10000)) << "the keypad closed";
        if (c.written)
            EXPECT_TRUE(qpd::waitFor([&] { return note() == c.written; }, 10000)) << "written: " << note();
        else
            EXPECT_EQ(note(), "start");
    }
    EXPECT_EQ(app_->close(), 0);
}

// A CODESYS V2 page with a number and a text the operator types into: the controller's project
// of one page, "Level %d" in yellow and "Name: %s" in cyan, each with text input.
std::string v2Page() {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
           "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>20,20,260,60</rect>"
           "<has-inside-color>true</has-inside-color><fill-color>255,255,0</fill-color>"
           "<text-format>Level %d</text-format><enable-text-input>true</enable-text-input>"
           "<text-display><expr><var>PLC_PRG.Level</var></expr></text-display></element>\n"
           "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>20,120,260,160</rect>"
           "<has-inside-color>true</has-inside-color><fill-color>0,255,255</fill-color>"
           "<text-format>Name: %s</text-format><enable-text-input>true</enable-text-input>"
           "<text-display><expr><var>PLC_PRG.Text</var></expr></text-display></element>\n"
           "</visualisation>\n";
}

std::string v2ProjectFile() {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visu-ini-file>\n<download-id>1</download-id>\n"
           "<compression>false</compression>\n<variablelist>\n"
           "<variable name=\"PLC_PRG.Level\">4,16,2,1</variable>\n"
           "<variable name=\"PLC_PRG.Text\">4,20,81,8</variable>\n"
           "</variablelist>\n</visu-ini-file>\n";
}

// The pixels of a box of the screen.
std::vector<uint32_t> box(int x, int y, int w, int h) {
    const qpd::Screen s = qpd::grab();
    std::vector<uint32_t> out;
    for (int j = y; j < y + h && j < s.height; ++j)
        for (int i = x; i < x + w && i < s.width; ++i) out.push_back(s.at(i, j));
    return out;
}

// The edit box of a CODESYS V2 element shows each key typed into it, on a page whose values do
// not change meanwhile; Enter writes what was typed, closes the box and the element shows the value
// written at once, then the controller's.
TEST_F(Typing, ACodesysEditBoxShowsWhatIsTyped) {
    const std::string root = qpt::testDir() + "/v2root";
    qpt::writeCodesysV2Project(root, {{"visu_ini.xml", v2ProjectFile()}, {"main.xml", v2Page()}});
    qpt::ProtocolPeer plc("codesys_v2_controller.py", root, "4,16,2,1=42\n4,20,81,8=abc\n");
    ASSERT_TRUE(plc.ok());
    const std::string folder = qpt::testDir() + "/v2viewer/";
    std::filesystem::create_directories(folder);
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({plc.url("plc/webvisu.htm")}));
    // The top-left corner of each element, once the page is shown.
    auto corner = [](uint32_t colour, int *cx, int *cy) {
        return qpd::waitFor([&] {
            const qpd::Screen s = qpd::grab();
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    if (s.at(x, y) == colour) {
                        *cx = x, *cy = y;
                        return true;
                    }
            return false;
        }, 60000);
    };
    const struct {
        const char *what;
        uint32_t colour;
        const char *address;
        std::vector<std::string> keys;
        const char *written;
        const char *first; // the controller's value at the start
    } cases[] = {
        {"the text", 0x00FFFF, "4,20,81,8", {"a", "b", "period", "1"}, "ab.1", "abc"},
        {"the number", kYellow, "4,16,2,1", {"7", "8", "BackSpace", "7"}, "77", "42"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int x = -1, y = -1;
        ASSERT_TRUE(corner(c.colour, &x, &y)) << "the element";
        const std::vector<uint32_t> shown = box(x, y, 240, 40);
        // How the element looks with the value to be written, shown as the controller's.
        plc.set(c.address, c.written);
        ASSERT_TRUE(qpd::waitFor([&] { return box(x, y, 240, 40) != shown; }, 10000)) << "the controller's value";
        const std::vector<uint32_t> withWritten = box(x, y, 240, 40);
        plc.set(c.address, c.first);
        ASSERT_TRUE(qpd::waitFor([&] { return box(x, y, 240, 40) == shown; }, 10000)) << "the first value again";
        qpd::run({"xdotool", "mousemove", std::to_string(x + 120), std::to_string(y + 20), "click", "1"});
        ASSERT_TRUE(qpd::waitFor([&] { return box(x, y, 240, 40) != shown; }, 10000)) << "the edit box";
        std::vector<uint32_t> before = box(x, y, 240, 40);
        for (const std::string &k : c.keys) {
            qpd::run({"xdotool", "key", k});
            EXPECT_TRUE(qpd::waitFor([&] { return box(x, y, 240, 40) != before; }, 5000)) << k << " is not shown";
            before = box(x, y, 240, 40);
        }
        qpd::run({"xdotool", "key", "Return"});
        EXPECT_TRUE(qpd::waitFor([&] {
            return plc.get("writes").find(std::string(c.address) + "=" + c.written) != std::string::npos;
        }, 10000)) << plc.get("writes");
        // Enter closed the box on the screen: its dark frame is gone from the element's top edge.
        auto frameShown = [&] {
            const qpd::Screen s = qpd::grab();
            int dark = 0;
            for (int i = x; i < x + 230; ++i) dark += (s.at(i, y) & 0x808080u) == 0;
            return dark > 150;
        };
        EXPECT_TRUE(qpd::waitFor([&] { return !frameShown(); }, 3000)) << "the edit box stays open";
        // The element shows the value written at once, with the controller holding it, and then
        // what the controller answers when its value changes.
        EXPECT_TRUE(qpd::waitFor([&] { return box(x, y, 240, 40) == withWritten; }, 1000))
            << "the element does not show the value written";
        plc.set(c.address, c.first);
        EXPECT_TRUE(qpd::waitFor([&] { return box(x, y, 240, 40) == shown; }, 10000))
            << "the element does not show the controller's value";
    }
    EXPECT_EQ(app_->close(), 0);
}

} // namespace
