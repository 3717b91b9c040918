// The desktop program as a user runs it, on a private X server: it shows its start page as the
// library draws it, a click and typed keys reach the page and the values, the web server serves
// the program's value table, the window keeps its placement per instance and comes back onto
// the screen, and the About item opens its dialog.
#include "desktop_support.h"
#include "failed_loads.h"
#include "http_servers.h"
#include "host_harness.h"
#include "page_builder.h"
#include "png_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kPageW = 800, kPageH = 480;

class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        QPT_START_XVFB_SCREEN(x_, "1280x1024x24");
        // A window as large as the page: the last placement a user left (x, y, right, bottom).
        ASSERT_TRUE(qpd::writeRegistryValue("WP", qpd::placementText(0, 0, 1000, 720)));
    }
    void TearDown() override {
        if (HasFailure()) qpd::savePng(qpd::grab(), std::string("program_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (app_ && HasFailure()) std::fprintf(stderr, "%s\n", app_->output().c_str());
    }
    // The demo project with a message short enough for its field: a longer one runs as a
    // ticker, and the program's picture would match the library's only now and then.
    static std::string stillDemo() {
        const std::string folder = qpd::demoFolder("demo");
        std::string values = qpt::readFile(folder + "init_ppo.ini");
        const size_t at = values.find("Message=");
        values.replace(at, values.find('\n', at) - at, "Message=Burner 2 in service.");
        EXPECT_TRUE(qpt::writeFile(folder + "init_ppo.ini", values));
        return folder;
    }
    // The library's own picture of the demo page (qphost), and where the program shows it.
    qpd::Found waitForPage(const std::string &folder) {
        if (reference_.empty()) {
            int status = -1;
            qpd::run({QP_QPHOST, "--size", "800x480", "--values", folder + "init_ppo.ini", "--png", folder + "ref.png",
                      folder + "Start.html"},
                     120000, &status);
            EXPECT_EQ(status, 0);
            int w = 0, h = 0;
            EXPECT_TRUE(qpt::readPng(folder + "ref.png", reference_, w, h));
            EXPECT_EQ(w, kPageW);
            EXPECT_EQ(h, kPageH);
        }
        qpd::run({"xdotool", "mousemove", "1270", "1010"}); // no tooltip over the page
        qpd::Found at;
        qpd::waitFor(
            [&] {
                at = qpd::findPicture(qpd::grab(), reference_, kPageW, kPageH, 0, 0, 40, 160);
                return at.x >= 0;
            },
            60000);
        return at;
    }
    // The first pixel of this colour in the window's top-left corner (100 wide, 200 high), once shown.
    bool waitForColour(uint32_t colour, int *fx, int *fy) {
        int wx, wy;
        if (!app_->geometry(&wx, &wy, nullptr, nullptr)) return false;
        *fy = -1;
        return qpd::waitFor([&] {
            const qpd::Screen s = qpd::grab();
            for (int y = wy; y < wy + 200; ++y)
                for (int x = wx; x < wx + 100; ++x)
                    if (s.at(x, y) == colour) {
                        *fx = x, *fy = y;
                        return true;
                    }
            return false;
        });
    }
    // Waits until a window of this title is shown (or gone).
    static bool dialogShown(const std::string &title, bool shown) {
        return qpd::waitFor([&] {
            return qpd::run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).empty() != shown;
        });
    }
    void click(const qpd::Found &page, int x, int y) {
        qpd::run({"xdotool", "mousemove", std::to_string(page.x + x), std::to_string(page.y + y), "click", "1"});
    }
    qpt::Xvfb x_;
    std::vector<uint8_t> reference_;
    std::unique_ptr<qpd::Quillpane> app_;
};

TEST_F(Program, ShowsTheStartPageAsTheLibraryDrawsIt) {
    const std::string folder = stillDemo();
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"Start.html"}));
    const qpd::Found page = waitForPage(folder);
    ASSERT_GE(page.x, 0) << "the page, pixel for pixel as qphost draws it";
    EXPECT_EQ(app_->close(), 0);
    // A normal window leaves its placement for the next start.
    EXPECT_EQ(qpd::registryValue("WP").size(), 88u);
}

TEST_F(Program, AClickWritesAValueThatTheWebServerServes) {
    const std::string folder = stillDemo();
    const int port = qpt::freePort();
    ASSERT_TRUE(qpd::writeSettings(folder, {{"httpd_enabled", "1"}, {"http_port", std::to_string(port)}}));
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"Start.html"}));
    const qpd::Found page = waitForPage(folder);
    ASSERT_GE(page.x, 0);
    EXPECT_EQ(qpd::httpGet(port, "/cgi-bin/readVal.exe?Pump"), "0");
    click(page, 700, 225); // the pump's button
    EXPECT_TRUE(qpd::waitFor([&] { return qpd::httpGet(port, "/cgi-bin/readVal.exe?Pump") == "1"; }));

    // The table through the web server: written, read without regard to case, and a function.
    int status = 0;
    qpd::httpGet(port, "/cgi-bin/writeVal.exe?Speed+12", &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(qpd::httpGet(port, "/cgi-bin/readVal.exe?speed"), "12");
    for (const char *w : {"Param_0+add", "Param_2+2", "Param_3+40", "Param_4+Sum"})
        qpd::httpGet(port, std::string("/cgi-bin/writeVal.exe?") + w);
    const std::string reply = qpd::httpPost(port, "/cgi-bin/QPLibService.cgi", "<body></body>", &status);
    EXPECT_EQ(status, 200);
    EXPECT_NE(reply.find("<i><n>Sum</n><v>42</v></i>"), std::string::npos) << reply;
    // A plain read of the function's result runs nothing.
    EXPECT_EQ(qpd::httpGet(port, "/cgi-bin/readVal.exe?QPLib.GetFncResult"), "0");
    EXPECT_EQ(app_->close(), 0);
}

// With "sip" on, a click on a text field shows the edit overlay; typed keys and Enter write.
TEST_F(Program, KeysReachTheFieldBeingEdited) {
    qpt::PageBuilder b;
    b.header().dimension(400, 300).background(255, 255, 255);
    b.interiorColour(255, 255, 0).outlineColour(0, 0, 0);
    qpt::PageBuilder::Painter p;
    p.x = 20, p.y = 20, p.w = 160, p.h = 30;
    p.className = "TextFieldP";
    b.painter(p);
    b.listsHeader(5).count(1);
    b.varint(0).varint(1).varint(3).operand(3, "").operand(3, "").count(0); // MOUSE_UP: open the input
    b.count(2);
    b.varint(0).varint(5).operand(1, "Setpoint");
    b.varint(0).varint(6).operand(3, "");
    b.count(0);
    b.endMarker();
    const std::string folder = qpt::testDir() + "/edit/";
    ASSERT_TRUE(qpt::writeProjectFolder(folder, b.bytes()));
    ASSERT_TRUE(qpt::writeFile(folder + "init_ppo.ini", "Setpoint=7\n"));
    const int port = qpt::freePort();
    ASSERT_TRUE(qpd::writeSettings(folder, {{"sip", "1"}, {"httpd_enabled", "1"}, {"http_port", std::to_string(port)}}));
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"Start.html"}));
    // The yellow field, somewhere below the menu bar.
    int fx = -1, fy = -1;
    ASSERT_TRUE(waitForColour(0xFFFF00, &fx, &fy)) << "the page is shown";
    qpd::run({"xdotool", "mousemove", std::to_string(fx + 60), std::to_string(fy + 10), "click", "1"});
    ASSERT_TRUE(qpd::waitFor([&] { return qpd::grab().at(fx + 140, fy + 15) == 0xFFFFFF; })) << "the overlay is shown";
    qpd::run({"xdotool", "type", "--delay", "50", "42"});
    qpd::run({"xdotool", "key", "Return"});
    EXPECT_TRUE(qpd::waitFor([&] { return qpd::httpGet(port, "/cgi-bin/readVal.exe?Setpoint") == "42"; }))
        << qpd::httpGet(port, "/cgi-bin/readVal.exe?Setpoint");
    EXPECT_EQ(app_->close(), 0);
}

// A link a page hands over ("mailto:", a document) goes to the desktop's opener, as one argument.
TEST_F(Program, APagesLinkGoesToTheDesktopsOpener) {
    qpt::PageBuilder b;
    b.header().dimension(400, 300).background(255, 255, 255);
    b.interiorColour(0, 255, 0).outlineColour(0, 0, 0);
    qpt::PageBuilder::Painter p;
    p.x = 20, p.y = 20, p.w = 60, p.h = 40;
    p.className = "IButtonP";
    b.painter(p);
    b.listsHeader(5).count(1);
    b.varint(0).varint(1).varint(2).operand(7, "_self").operand(3, "mailto:op@plant.example?subject=a b;c").count(0);
    b.count(0).count(0);
    b.endMarker();
    const std::string folder = qpt::testDir() + "/link/";
    ASSERT_TRUE(qpt::writeProjectFolder(folder, b.bytes()));
    // The opener the program finds first on its path records what it was given.
    const std::string bin = qpt::testDir() + "/bin", record = qpt::testDir() + "/opened";
    std::filesystem::create_directories(bin);
    ASSERT_TRUE(qpt::writeFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record + "'\n"));
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    app_ = std::make_unique<qpd::Quillpane>(folder);
    const bool started = app_->start({"Start.html"});
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(started);
    int bx = -1, by = -1;
    ASSERT_TRUE(waitForColour(0x00FF00, &bx, &by)) << "the page's button";
    qpd::run({"xdotool", "mousemove", std::to_string(bx + 20), std::to_string(by + 15), "click", "1"});
    EXPECT_TRUE(qpd::waitFor([&] { return !qpt::readFile(record).empty(); }));
    EXPECT_EQ(qpt::readFile(record), "1|mailto:op@plant.example?subject=a b;c\n");
    EXPECT_EQ(app_->close(), 0);
}

TEST_F(Program, APlacementOnARemovedMonitorComesBackAndInstancesKeepTheirOwn) {
    const std::string folder = qpd::demoFolder("demo");
    // Left on a monitor right of this screen, and far below it.
    ASSERT_TRUE(qpd::writeRegistryValue("WP", qpd::placementText(3000, 1800, 3700, 2300)));
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start());
    int x, y, w, h;
    ASSERT_TRUE(app_->geometry(&x, &y, &w, &h));
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + w, 1280);
    EXPECT_LE(y + h, 1024);
    EXPECT_EQ(w, 700);
    EXPECT_EQ(app_->close(), 0);

    // The instance 2 reads and writes "WP2"; "WP" stays as the first one left it.
    const std::string first = qpd::registryValue("WP");
    ASSERT_TRUE(qpd::writeRegistryValue("WP2", qpd::placementText(100, 200, 500, 600)));
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"-i", "2"}));
    ASSERT_TRUE(app_->geometry(&x, &y, &w, &h));
    EXPECT_EQ(w, 400);
    qpd::run({"xdotool", "windowmove", app_->window(), "150", "220"});
    qpd::waitFor([&] {
        int nx = 0;
        app_->geometry(&nx, nullptr, nullptr, nullptr);
        return nx == 150;
    });
    EXPECT_EQ(app_->close(), 0);
    EXPECT_EQ(qpd::registryValue("WP"), first);
    EXPECT_NE(qpd::registryValue("WP2"), qpd::placementText(100, 200, 500, 600)) << "the moved window was kept";
}

TEST_F(Program, TheAboutItemOpensItsDialog) {
    const std::string folder = qpd::demoFolder("demo");
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start());
    qpd::run({"xdotool", "windowfocus", "--sync", app_->window()});
    qpd::run({"xdotool", "key", "alt+i"});
    EXPECT_TRUE(dialogShown("About Quillpane", true));
    // Over its name, the program's icon (its frame's colour), not the picture of a missing image.
    const std::string id = qpd::run({"xdotool", "search", "--onlyvisible", "--name", "^About Quillpane$"});
    std::map<std::string, int> g;
    std::istringstream shell(qpd::run({"xdotool", "getwindowgeometry", "--shell", id.substr(0, id.find('\n'))}));
    for (std::string line; std::getline(shell, line);)
        if (line.find('=') != std::string::npos) g[line.substr(0, line.find('='))] = std::atoi(line.c_str() + line.find('=') + 1);
    ASSERT_GT(g["WIDTH"], 0) << id;
    EXPECT_TRUE(qpd::waitFor([&] {
        const qpd::Screen s = qpd::grab();
        for (int y = g["Y"]; y < g["Y"] + 100 && y < s.height; ++y)
            for (int x = g["X"]; x < g["X"] + g["WIDTH"] && x < s.width; ++x)
                if (s.at(x, y) == 0x2F4F6F) return true;
        return false;
    }, 10000)) << "no icon in the About box";
    qpd::run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(dialogShown("About Quillpane", false));
    EXPECT_EQ(app_->close(), 0);
}

// Print Preview without a previewer installed (none on the program's PATH) says so in a box of
// its own, and writes no PDF of the page that nothing would show or remove.
TEST_F(Program, PrintPreviewWithoutAPreviewerSaysSo) {
    const std::string folder = qpd::demoFolder("demo");
    const std::string temp = qpt::testDir() + "/preview-tmp";
    std::filesystem::create_directories(temp);
    app_ = std::make_unique<qpd::Quillpane>(folder);
    app_->setEnvironment("TMPDIR", temp);
    app_->setEnvironment("PATH", "/nonexistent");
    ASSERT_TRUE(app_->start());
    qpd::run({"xdotool", "windowfocus", "--sync", app_->window()});
    qpd::run({"xdotool", "key", "alt+f"});
    qpd::run({"xdotool", "key", "v"}); // Print Pre&view
    EXPECT_TRUE(dialogShown("Print Preview", true)) << "no word of the missing previewer";
    qpd::run({"xdotool", "key", "Return"});
    EXPECT_TRUE(dialogShown("Print Preview", false));
    // A print dialog opened instead: its Preview button is the way to the PDF.
    if (!qpd::run({"xdotool", "search", "--onlyvisible", "--name", "^Print$"}).empty()) {
        qpd::run({"xdotool", "key", "alt+v"});
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    for (const auto &f : std::filesystem::directory_iterator(temp))
        ADD_FAILURE() << "left behind: " << f.path();
    EXPECT_EQ(app_->close(), 0);
}

// Open Log File and Open Config File whose viewer cannot start say so on the screen, in a box
// named by the command.
TEST_F(Program, OpenLogAndConfigFileWithoutAViewerSaySo) {
    const std::string folder = qpd::demoFolder("demo");
    ASSERT_TRUE(qpd::writeSettings(folder, {{"debug_level", "1"}})); // the log file's item is on
    ASSERT_TRUE(qpd::writeRegistryValue("text_viewer", "/nonexistent/viewer"));
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start());
    // The File menu opens on New; below Open, the two items (Save and Save As are greyed).
    for (const auto &[downs, title] : {std::pair{"2", "Open Log File"}, std::pair{"3", "Open Config File"}}) {
        qpd::run({"xdotool", "windowfocus", "--sync", app_->window()});
        qpd::run({"xdotool", "key", "alt+f"});
        qpd::run({"xdotool", "key", "--repeat", downs, "--delay", "100", "Down"});
        qpd::run({"xdotool", "key", "Return"});
        EXPECT_TRUE(dialogShown(title, true)) << title;
        qpd::run({"xdotool", "key", "Return"});
        EXPECT_TRUE(dialogShown(title, false)) << title;
    }
    ASSERT_TRUE(qpd::writeRegistryValue("text_viewer", ""));
    EXPECT_EQ(app_->close(), 0);
}

// Fit to Window (View menu) lays the page out over the whole page area, and back at its own
// size the window takes the page's size; the choice is kept for the next start.
TEST_F(Program, FitToWindowScalesThePageAndBack) {
    const std::string folder = stillDemo();
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"Start.html"}));
    const qpd::Found page = waitForPage(folder);
    ASSERT_GE(page.x, 0);
    int wx, wy, ww, wh;
    ASSERT_TRUE(app_->geometry(&wx, &wy, &ww, &wh));
    ASSERT_GT(ww, kPageW + 100) << "room to grow";
    // The page's blue bands: the header reaches the window's right side, the footer lies below
    // where the page ends at its own size.
    auto blue = [](uint32_t c) { return (c >> 16) < 0x60 && (c & 0xFF) > 0x80; };
    auto fitted = [&] {
        const qpd::Screen s = qpd::grab();
        if (!blue(s.at(wx + ww - 15, page.y + 20))) return false;
        for (int y = page.y + kPageH + 10; y < wy + wh; ++y)
            if (blue(s.at(page.x + 10, y))) return true;
        return false;
    };
    EXPECT_FALSE(fitted());
    auto fitItem = [&] {
        qpd::run({"xdotool", "windowfocus", "--sync", app_->window()});
        qpd::run({"xdotool", "key", "alt+v"});
        qpd::run({"xdotool", "key", "w"});
    };
    fitItem();
    EXPECT_TRUE(qpd::waitFor(fitted)) << "the page fills the window";
    qpd::savePng(qpd::grab(), "program_fitted");
    EXPECT_EQ(qpd::registryValue("view_mode"), "2");
    fitItem();
    EXPECT_TRUE(qpd::waitFor([&] {
        return qpd::findPicture(qpd::grab(), reference_, kPageW, kPageH, page.x, page.y, page.x, page.y).x >= 0;
    })) << "the page at its own size again";
    EXPECT_EQ(qpd::registryValue("view_mode"), "1");
    int w = 0;
    EXPECT_TRUE(qpd::waitFor([&] { return app_->geometry(nullptr, nullptr, &w, nullptr) && w == kPageW; }))
        << "the window takes the page's width, not " << w;
    EXPECT_EQ(app_->close(), 0);
}

// File, Capture Screen: the save dialog asks for the name, and the page is written as a BMP of
// its own size.
TEST_F(Program, CaptureScreenWritesThePageAsABmp) {
#ifdef QP_TSAN
    // The file chooser hands its folder listing between GIO's worker threads through locks the
    // thread checker cannot see, with none of our code on those threads; the program's own
    // threads are checked by every other test here.
    GTEST_SKIP() << "the file chooser's own threads are not instrumented";
#endif
    const std::string folder = stillDemo();
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"Start.html"}));
    ASSERT_GE(waitForPage(folder).x, 0);
    qpd::run({"xdotool", "windowfocus", "--sync", app_->window()});
    qpd::run({"xdotool", "key", "alt+f"});
    qpd::run({"xdotool", "key", "c"});
    ASSERT_TRUE(dialogShown("Save As", true));
    const std::string file = qpt::testDir() + "/capture.bmp";
    qpd::run({"xdotool", "key", "ctrl+a"});
    qpd::run({"xdotool", "type", "--delay", "20", file});
    qpd::run({"xdotool", "key", "Return"});
    ASSERT_TRUE(qpd::waitFor([&] { return qpt::readFile(file).size() > 54; })) << "the picture was written";
    const std::string bmp = qpt::readFile(file);
    auto word = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint8_t>(bmp[at]) | static_cast<uint8_t>(bmp[at + 1]) << 8 |
                                    static_cast<uint8_t>(bmp[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 3])) << 24);
    };
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    ASSERT_EQ(word(18), kPageW);
    ASSERT_EQ(std::abs(word(22)), kPageH);
    // Its pixels are the library's picture of the page.
    const int bytes = (static_cast<uint8_t>(bmp[28]) | static_cast<uint8_t>(bmp[29]) << 8) / 8;
    ASSERT_TRUE(bytes == 3 || bytes == 4);
    const size_t stride = (static_cast<size_t>(kPageW) * bytes + 3) / 4 * 4, bits = static_cast<size_t>(word(10));
    ASSERT_GE(bmp.size(), bits + stride * kPageH);
    int differ = 0;
    for (int y = 0; y < kPageH; ++y)
        for (int x = 0; x < kPageW; ++x) {
            const size_t row = word(22) > 0 ? static_cast<size_t>(kPageH - 1 - y) : static_cast<size_t>(y);
            const char *p = bmp.data() + bits + row * stride + static_cast<size_t>(x) * bytes;
            const uint8_t *r = reference_.data() + (static_cast<size_t>(y) * kPageW + x) * 4;
            if (static_cast<uint8_t>(p[2]) != r[0] || static_cast<uint8_t>(p[1]) != r[1] || static_cast<uint8_t>(p[0]) != r[2])
                ++differ;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(app_->close(), 0);
}

// The remote-access agent is not part of this build: its menu item reports the failed start.
TEST_F(Program, TheAgentItemReportsItsStart) {
    const std::string folder = qpd::demoFolder("demo");
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start());
    qpd::run({"xdotool", "windowfocus", "--sync", app_->window()});
    qpd::run({"xdotool", "key", "alt+w"});
    qpd::run({"xdotool", "key", "End", "Return"}); // the menu's last item
    EXPECT_TRUE(dialogShown("OVT-Agent", true));
    qpd::savePng(qpd::grab(), "program_agent_box");
    qpd::run({"xdotool", "key", "Return"});
    EXPECT_TRUE(dialogShown("OVT-Agent", false));
    EXPECT_EQ(app_->close(), 0);
}

TEST_F(Program, AStartPageThatDoesNotAnswerLeavesTheLoadingNoticeShown) {
    // The start page's request is taken and never answered: the window says what it waits for.
    qpt::HostilePeer peer("silent");
    ASSERT_TRUE(peer.ok());
    app_ = std::make_unique<qpd::Quillpane>(qpd::demoFolder("silent"));
    ASSERT_TRUE(app_->start({"http://" + peer.host() + "/Start.html"}));
    ASSERT_TRUE(qpd::waitFor([&] { return peer.requests() > 0; }));
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(app_->geometry(&wx, &wy, &ww, &wh));
    // Black text on the white view, alone in the page area (between the bars): letters, not a
    // filled box (the default notice's colours are both black), centred in the view.
    int l = 0, r = 0, t = 0, bottom = 0, ink = 0;
    const bool shown = qpd::waitFor([&] {
        const qpd::Screen s = qpd::grab();
        l = t = 1 << 20, r = bottom = -1, ink = 0;
        for (int y = wy + 60; y < wy + wh - 60 && y < s.height; ++y)
            for (int x = wx; x < wx + ww && x < s.width; ++x)
                if ((s.at(x, y) & 0xC0C0C0u) == 0) { // black, and the dark edges of its letters
                    ++ink;
                    l = std::min(l, x - wx), r = std::max(r, x - wx);
                    t = std::min(t, y - wy), bottom = std::max(bottom, y - wy);
                }
        return ink > 60 && r - l > 30;
    }, 8000);
    qpd::savePng(qpd::grab(), "program_loading_notice");
    ASSERT_TRUE(shown) << ink << " dark pixels, " << r - l << " wide";
    EXPECT_LT(r - l, 300) << "one line of text";
    EXPECT_LT(ink * 2, (r - l + 1) * (bottom - t + 1)) << "text, not a filled box";
    EXPECT_NEAR((l + r) / 2.0, ww / 2.0, 8) << "centred in the view";
    EXPECT_EQ(app_->close(), 0);
}

// A controller that takes connections and never answers: once a try of the start page failed,
// the window and the status bar keep saying why (the failed-load screen, its dark red headline;
// never the loading notice, never "Ready") while the page is tried again, try after try.
TEST_F(Program, AStartPageTriedAgainKeepsSayingWhyItFailed) {
    qpt::HostilePeer peer("silent");
    ASSERT_TRUE(peer.ok());
    const std::string folder = qpd::demoFolder("tried-again");
    // Short waits for an answer: a try fails within a second or two.
    ASSERT_TRUE(qpd::writeSettings(folder, {{"soc_contimeo_ms", "1000"}, {"soc_rcvtimeo_ms", "1000"},
                                            {"soc_sndtimeo_ms", "1000"}}));
    app_ = std::make_unique<qpd::Quillpane>(folder);
    ASSERT_TRUE(app_->start({"-v", "http://" + peer.host() + "/Start.html"}));
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(app_->geometry(&wx, &wy, &ww, &wh));
    // The status bar's first pane (the window's foot, left half) and the page area (below the
    // menu, above the bar).
    auto part = [&](const qpd::Screen &s, int top, int bottom, int right) {
        std::vector<uint32_t> pixels;
        for (int y = wy + top; y < wy + bottom; ++y)
            for (int x = wx; x < wx + right; ++x)
                pixels.push_back(s.at(x, y));
        return pixels;
    };
    auto bar = [&](const qpd::Screen &s) { return part(s, wh - 24, wh, ww / 2); };
    auto view = [&](const qpd::Screen &s) { return part(s, 40, wh - 40, ww); };
    auto reason = [&](const qpd::Screen &s) {
        int red = 0;
        for (int y = wy; y < wy + wh; ++y)
            for (int x = wx; x < wx + ww; ++x)
                red += s.at(x, y) == 0xCC0000;
        return red > 20;
    };
    // The first try: the loading notice and "Ready".
    ASSERT_TRUE(qpd::waitFor([&] { return peer.requests() > 0; }));
    const std::vector<uint32_t> ready = bar(qpd::grab());
    // The first try failed: its screen and the bar, once both stand.
    ASSERT_TRUE(qpd::waitFor([&] { return app_->output().find("Status: ") != std::string::npos; }));
    std::vector<uint32_t> failedView, failedBar;
    ASSERT_TRUE(qpd::waitFor([&] {
        const qpd::Screen s = qpd::grab();
        const bool same = failedView == view(s) && failedBar == bar(s);
        failedView = view(s);
        failedBar = bar(s);
        return reason(s) && failedBar != ready && same;
    }));
    qpd::savePng(qpd::grab(), "program_tried_again");
    // Two more tries: every look sees the same screen and bar.
    const int tries = peer.requests();
    int looks = 0, differ = 0;
    while (peer.requests() < tries + 2 && looks < 400) {
        const qpd::Screen s = qpd::grab();
        ++looks;
        if (view(s) != failedView || bar(s) != failedBar) {
            if (differ++ == 0) qpd::savePng(s, "program_tried_again_differs");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(peer.requests(), tries + 2) << "the start page is tried again";
    EXPECT_EQ(differ, 0) << differ << " of " << looks << " looks saw another screen or status bar while it was tried again";
    EXPECT_EQ(app_->close(), 0);
}

// The status bar as it stands on the screen, read from outside the program: an address with a
// password is named there as everywhere, so two passwords of one length leave the same pixels
// in its strip at the window's foot (the reason's text in its first pane).
TEST_F(Program, TheStatusBarShowsNoPasswordOfTheAddress) {
    const std::string port = std::to_string(qpt::freePort());
    for (const std::string &shape : {std::string("vnc://adm:PASSWORD@127.0.0.1/24"),
                                     "http://:PASSWORD@127.0.0.1:" + port + "/Start.html"}) {
        SCOPED_TRACE(shape);
        std::vector<std::vector<uint32_t>> strips;
        for (const char *password : {"Zq7Sb", "Yk3Rc"}) {
            std::string address = shape;
            address.replace(address.find("PASSWORD"), 8, password);
            app_ = std::make_unique<qpd::Quillpane>(qpd::demoFolder("status-bar"));
            ASSERT_TRUE(app_->start({"-v", address}));
            ASSERT_TRUE(qpd::waitFor([&] { return app_->output().find("Status: ") != std::string::npos; }));
            int wx = 0, wy = 0, ww = 0, wh = 0;
            ASSERT_TRUE(app_->geometry(&wx, &wy, &ww, &wh));
            // The strip once its first pane holds the reason, a line longer than the bar's first
            // word, and two looks in a row see it alike: the bar is drawn after the line is
            // logged, and a retry clears it for a moment.
            std::vector<uint32_t> strip, before;
            EXPECT_TRUE(qpd::waitFor([&] {
                const qpd::Screen s = qpd::grab();
                before.swap(strip);
                strip.clear();
                int ink = 0;
                for (int y = wy + wh - 24; y < wy + wh; ++y)
                    for (int x = wx; x < wx + ww; ++x) {
                        strip.push_back(s.at(x, y));
                        ink += x < wx + ww / 2 && (s.at(x, y) & 0x808080u) == 0;
                    }
                return ink > 300 && strip == before;
            }));
            EXPECT_EQ(app_->output().find(password), std::string::npos) << app_->output();
            EXPECT_EQ(app_->close(), 0);
            strips.push_back(strip);
        }
        EXPECT_TRUE(strips[0] == strips[1]) << "the password changed what the status bar shows";
    }
}

// The start pages of qphost's failure table, opened by the program: its status bar gives the
// reason its failed-load screen gives (the same line goes to the log), and qphost's headline and
// detail.
class FailedLoadReason : public ::testing::TestWithParam<qpt::FailedLoad> {
  protected:
    void SetUp() override { QPT_START_XVFB_SCREEN(x_, "1280x1024x24"); }
    void TearDown() override {
        if (app_ && HasFailure()) std::fprintf(stderr, "%s\n", app_->output().c_str());
    }
    qpt::Xvfb x_;
    std::unique_ptr<qpd::Quillpane> app_;
};

TEST_P(FailedLoadReason, TheStatusBarSaysWhatQphostSays) {
    const qpt::FailedLoad &f = GetParam();
    ASSERT_NE(std::string(f.says).find(f.headline), std::string::npos) << "qphost's line begins so";
    app_ = std::make_unique<qpd::Quillpane>(qpt::failedLoadsFolder(std::string("reason-") + f.name));
    const std::string address = qpt::failedLoadAddress(f);
    ASSERT_TRUE(app_->start({"-v", address}));
    std::string status;
    EXPECT_TRUE(qpd::waitFor([&] {
        const std::string out = app_->output();
        const size_t at = out.find("Status: ");
        if (at == std::string::npos) return false;
        status = out.substr(at + 8, out.find('\n', at) - at - 8);
        return true;
    }));
    EXPECT_EQ(status.rfind(f.headline, 0), 0u) << status;
    EXPECT_EQ(status, qpt::failedLoadReason(f, address)) << "the screen's headline and detail";
    EXPECT_EQ(app_->close(), 0);
    // A password of the address: neither in the status nor in any line of the log (echoed with -v).
    if (const std::string marker = qpt::failedLoadMarker(f); !marker.empty()) {
        EXPECT_EQ(app_->output().find(marker), std::string::npos) << app_->output();
    }
}

std::vector<qpt::FailedLoad> desktopFailedLoads() {
    std::vector<qpt::FailedLoad> rows;
    for (const qpt::FailedLoad &f : qpt::kFailedLoads)
        if (f.desktop) rows.push_back(f);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, FailedLoadReason, ::testing::ValuesIn(desktopFailedLoads()),
                         [](const auto &info) { return std::string(info.param.name); });

// No display, as in an ssh or service session (a runtime folder, no stored placement): the
// program says why and ends with 1, also where the engine would start first and where the
// settings ask for the start address (a prompt for a window that never comes). No display named:
// DISPLAY is not set. An X display that answers while the toolkit is sent to another kind of
// display: the toolkit's backend, not the display. A display that goes away under the window:
// the display was lost.
TEST(ProgramWithoutDisplay, SaysWhyAndEndsWithOne) {
    qpt::Xvfb x;
    QPT_START_XVFB(x);
    const std::string display = x.display();
    const struct {
        const char *name;
        std::map<std::string, std::string> settings;
        std::vector<std::string> args;
        bool toolkitOnly; // DISPLAY answers, GTK is sent to another kind of display
    } cases[] = {
        {"address", {}, {"Start.html"}, false},
        {"prompt", {{"prompt_url", "1"}}, {}, false},
        {"toolkit-address", {}, {"Start.html"}, true},
        {"toolkit-prompt", {{"prompt_url", "1"}}, {}, true},
    };
    for (const auto &c : cases) {
        const std::string folder = qpd::demoFolder(std::string("nodisplay-") + c.name);
        ASSERT_TRUE(qpd::writeSettings(folder, c.settings));
        ASSERT_TRUE(qpd::registryValue("WP").empty()) << "a first run";
        if (c.toolkitOnly) {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("GDK_BACKEND", "wayland", 1);
            unsetenv("WAYLAND_DISPLAY");
        } else {
            unsetenv("DISPLAY");
        }
        qpd::Quillpane app(folder);
        const bool launched = app.launch(c.args);
        unsetenv("GDK_BACKEND");
        setenv("DISPLAY", display.c_str(), 1);
        ASSERT_TRUE(launched);
        EXPECT_EQ(app.waitExit(20000), 1) << c.name << " (-1: still running after 20 s, 134: aborted)\n" << app.output();
        const std::string said = app.output();
        if (c.toolkitOnly) {
            EXPECT_NE(said.find("display " + display + " answers, but GTK could not start its backend \"wayland\""),
                      std::string::npos)
                << c.name << "\n" << said;
            EXPECT_EQ(said.find("cannot open display"), std::string::npos) << c.name << ": the display answers\n" << said;
        } else {
            EXPECT_NE(said.find("quillpane: cannot open display: DISPLAY is not set"), std::string::npos)
                << c.name << "\n" << said;
        }
    }

    // A window on a display of its own, whose X server then ends.
    qpt::Xvfb lost;
    ASSERT_TRUE(lost.start()) << lost.why();
    const std::string lostName = lost.display();
    const std::string folder = qpd::demoFolder("display-lost");
    qpd::Quillpane app(folder);
    ASSERT_TRUE(app.start({"Start.html"})) << app.output();
    lost.stop();
    EXPECT_EQ(app.waitExit(20000), 1) << "(-1: still running after 20 s)\n" << app.output();
    EXPECT_NE(app.output().find("quillpane: lost the display " + lostName + ": its X server ended"), std::string::npos)
        << app.output();
}

// An X display whose server ends a given time after the first client connected: a display of its
// own that passes every connection on to the test's X server and, at that moment, closes them all
// and stops listening, as a server that ended then.
class EndingDisplay {
  public:
    ~EndingDisplay() { stop(); }
    // server: ":N"; afterMs: the end, counted from the first connection.
    bool start(const std::string &server, int afterMs) {
        afterMs_ = afterMs;
        server_ = "/tmp/.X11-unix/X" + server.substr(1);
        // A number no X server holds: its lock file keeps the others away while it lives.
        for (int n = 400; n < 600 && listen_ < 0; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
            if (fd < 0) continue;
            char pid[16];
            const int len = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
            (void)!write(fd, pid, static_cast<size_t>(len));
            close(fd);
            path_ = "/tmp/.X11-unix/X" + std::to_string(n);
            unlink(path_.c_str());
            listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (listen_ < 0 || !reach(listen_, path_, true) || listen(listen_, 16) != 0) {
                if (listen_ >= 0) close(listen_);
                listen_ = -1;
                unlink(lock.c_str());
                continue;
            }
            lock_ = lock;
            display_ = ":" + std::to_string(n);
        }
        if (listen_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) return false;
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    void stop() {
        if (thread_.joinable()) {
            (void)!write(wake_[1], "x", 1);
            thread_.join();
        }
        for (int &fd : wake_)
            if (fd >= 0) close(fd), fd = -1;
        end();
        if (!lock_.empty()) unlink(lock_.c_str());
        lock_.clear();
    }
    const std::string &display() const { return display_; }

  private:
    static long nowMs() {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
    }
    static bool reach(int fd, const std::string &path, bool bindIt) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        const auto *p = reinterpret_cast<sockaddr *>(&a);
        return (bindIt ? bind(fd, p, sizeof a) : connect(fd, p, sizeof a)) == 0;
    }
    // The server ends: every connection closed, nothing listens.
    void end() {
        for (auto &[client, server] : pairs_)
            close(client), close(server);
        pairs_.clear();
        if (listen_ >= 0) close(listen_), unlink(path_.c_str());
        listen_ = -1;
    }
    static void pass(int from, int to, char *buf, size_t size) {
        const ssize_t n = read(from, buf, size);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
            if (w <= 0) return;
            done += w;
        }
    }
    void serve() {
        std::vector<char> buffer(65536);
        char *buf = buffer.data();
        for (;;) {
            std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (auto &[client, server] : pairs_)
                fds.push_back({client, POLLIN, 0}), fds.push_back({server, POLLIN, 0});
            int timeout = -1;
            if (firstMs_ >= 0) {
                timeout = static_cast<int>(firstMs_ + afterMs_ - nowMs());
                if (timeout <= 0) return end();
            }
            if (poll(fds.data(), fds.size(), timeout) < 0) continue;
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) {
                const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (client >= 0 && server >= 0 && reach(server, server_, false)) {
                    pairs_.push_back({client, server});
                    if (firstMs_ < 0) firstMs_ = nowMs();
                } else {
                    if (client >= 0) close(client);
                    if (server >= 0) close(server);
                }
                continue; // the pairs changed: poll them anew
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                auto &[client, server] = pairs_[(i - 2) / 2];
                if (fds[i].revents & (POLLHUP | POLLERR) && !(fds[i].revents & POLLIN)) {
                    close(client), close(server); // one side went: the other with it
                    pairs_.erase(pairs_.begin() + static_cast<long>((i - 2) / 2));
                    break;
                }
                if (!(fds[i].revents & POLLIN)) continue;
                if ((i - 2) % 2 == 0) pass(client, server, buf, buffer.size());
                else pass(server, client, buf, buffer.size());
            }
        }
    }
    int afterMs_ = 0;
    long firstMs_ = -1; // the serving thread's
    std::string server_, path_, lock_, display_;
    int listen_ = -1, wake_[2] = {-1, -1};
    std::vector<std::pair<int, int>> pairs_;
    std::thread thread_;
};

// The display goes at any moment of the program's start, from its first connection on (the X
// server ended while the toolkit opened the display, while it probed the display's GL, while the
// window was made): the program ends with exit code 1 and its message, never with a crash or in
// silence. A first start each (no placement stored: the engine starts before the window).
TEST(ProgramWithoutDisplay, ADisplayThatGoesDuringTheStartEndsItWithItsMessage) {
    qpt::Xvfb x;
    QPT_START_XVFB(x);
    // A crash writes no core anywhere.
    const rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    const std::string demo = qpd::demoFolder("display-ends");
    int run = 0;
    // The program in a folder and a settings home of its own, on this display.
    auto launch = [&](const EndingDisplay &d) {
        const std::string own = qpt::testDir() + "/ends" + std::to_string(run++) + "/";
        std::filesystem::create_directories(own + "config");
        for (const auto &f : std::filesystem::directory_iterator(demo))
            if (f.is_regular_file()) std::filesystem::copy_file(f.path(), own + f.path().filename().string());
        auto app = std::make_unique<qpd::Quillpane>(own);
        app->setEnvironment("DISPLAY", d.display());
        app->setEnvironment("XDG_CONFIG_HOME", own + "config");
        return app;
    };
    // Milliseconds after the first connection: dense where the toolkit opens the display and
    // probes it (early on a fast machine, later on a slow one), up to after the window came.
    const int moments[] = {0, 20, 50, 100, 200, 350, 500, 800, 1200, 2000, 3000, 5000};
    constexpr size_t kAtOnce = 6;
    for (size_t first = 0; first < std::size(moments); first += kAtOnce) {
        std::vector<std::unique_ptr<EndingDisplay>> displays;
        std::vector<std::unique_ptr<qpd::Quillpane>> apps;
        for (size_t i = first; i < first + kAtOnce && i < std::size(moments); ++i) {
            displays.push_back(std::make_unique<EndingDisplay>());
            ASSERT_TRUE(displays.back()->start(x.display(), moments[i]));
            apps.push_back(launch(*displays.back()));
            ASSERT_TRUE(apps.back()->launch({"Start.html"}));
        }
        for (size_t k = 0; k < apps.size(); ++k) {
            qpd::Quillpane &app = *apps[k];
            const int code = app.waitExit(30000);
            const std::string said = app.output(), name = displays[k]->display();
            SCOPED_TRACE("the display ended " + std::to_string(moments[first + k]) + " ms after the first connection");
            EXPECT_EQ(code, 1) << "(-1: still running, 128+N: signal N)\n" << said;
            EXPECT_TRUE(said.find("quillpane: lost the display " + name + ":") != std::string::npos ||
                        said.find("quillpane: cannot open display: " + name) != std::string::npos)
                << "no word of the program\n" << said;
            EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
        }
    }
}

TEST_F(Program, AStartUpThatFailsEndsWithAnError) {
    // No display: GTK cannot open its window, and the program says so with a non-zero code.
    const std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":9999", 1);
    int status = 0;
    qpd::run({QP_QUILLPANE}, 20000, &status);
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_NE(status, 0);
}

} // namespace
