// The view in-process, with the engine running on the demo page: the window image follows the
// engine's frames, printing puts the page on paper (a PDF read back as pixels), and a window that
// goes away while frames come leaves the engine nothing to draw into.
#include "desktop/app.h"
#include "desktop/frame_publisher.h"
#include "desktop/local_values.h"
#include "desktop/view.h"
#include "desktop_support.h"
#include "engine/engine.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/settings.h"
#include "codesys_v2.h"
#include "host_harness.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"
#include "values/containers.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <string>

// GTK's libraries in this process keep some allocations until exit (the accessibility bridge's
// D-Bus connection, GLib's tables): not the program's to free.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libfontconfig.so\n";
}

namespace {

class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        QPT_START_XVFB(x_);
        setenv("NO_AT_BRIDGE", "1", 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        folder_ = qpd::demoFolder("demo");
        ASSERT_TRUE(qpt::writeFile(folder_ + "qplib.xml", qpt::settingsXml({{"debug_level", "1"}})));
        QPL_setWorkingDir(folder_.c_str());
        ASSERT_EQ(QPL_init(0), 1);
        LDS_registerServer();
        QPL_setURL((folder_ + "Start.html").c_str());
    }
    void TearDown() override {
        QPL_close();
        QPL_uninit();
        if (window_) gtk_widget_destroy(window_);
    }
    GtkWidget *newWindow() {
        GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(w), 900, 600);
        gtk_container_add(GTK_CONTAINER(w), VIEW_create());
        gtk_widget_show_all(w);
        return w;
    }
    // Runs the main loop until fn holds (at most 20 s).
    template <typename F> bool loopUntil(F fn) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fn()) {
            if (std::chrono::steady_clock::now() > end) return false;
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // The window image holds a frame of the page: 800 x 480 and not the white it starts as.
    static bool showsPage() {
        uint32_t *pixels = nullptr;
        int w = 0, h = 0;
        if (!FP_snapshot(&pixels, &w, &h)) return false;
        const auto notWhite = [](uint32_t p) { return (p & 0xFFFFFF) != 0xFFFFFF; };
        const bool drawn = w == 800 && h == 480 && std::any_of(pixels, pixels + w * h, notWhite);
        delete[] pixels;
        return drawn;
    }
    static bool sized() {
        int w = 0, h = 0;
        FP_size(&w, &h);
        return w > 0 || h > 0;
    }
    qpt::Xvfb x_;
    std::string folder_;
    GtkWidget *window_ = nullptr;
};

TEST_F(Window, PrintingPutsThePageOnThePapersWidth) {
    window_ = newWindow();
    QPL_start();
    ASSERT_TRUE(loopUntil(showsPage)) << "the page reached the window";
    const std::string pdf = qpt::testDir() + "/page.pdf";
    ASSERT_EQ(VIEW_print(GTK_WINDOW(window_), pdf.c_str()), 1);
    int status = -1;
    qpd::run({"pdftoppm", "-png", "-r", "40", "-singlefile", pdf, qpt::testDir() + "/page"}, 20000, &status);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(qpt::readPng(qpt::testDir() + "/page.png", rgba, w, h));
    // The printed page: the bounding box of what is not paper white.
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            if (p[0] < 200 || p[1] < 200 || p[2] < 200) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    ASSERT_GT(right, left) << "the page was printed";
    EXPECT_GT(right - left, w * 3 / 4) << "it fills the paper's width";
    const double aspect = double(bottom - top + 1) / double(right - left + 1);
    EXPECT_NEAR(aspect, 480.0 / 800.0, 0.05) << "its aspect ratio kept";
}

// The window image is freed under the paint lock before the widget goes: frames that come
// while windows are made and destroyed never reach freed memory (AddressSanitizer would stop).
TEST_F(Window, AWindowThatGoesAwayTakesItsImageWithIt) {
    window_ = newWindow();
    QPL_start();
    ASSERT_TRUE(loopUntil(showsPage));
    for (int i = 0; i < 20; ++i) {
        gtk_widget_destroy(window_);
        window_ = nullptr;
        EXPECT_FALSE(sized()) << "the image outlived its window";
        VM_requestFullRedraw();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // A frame copied in would have sized the image again.
        EXPECT_FALSE(sized()) << "a frame reached a window that is gone";
        window_ = newWindow();
        VM_requestFullRedraw();
        ASSERT_TRUE(loopUntil(showsPage));
    }
}

// Ctrl + "Open Log File..." dumps the values into the log: a password's never.
TEST(LogDump, PasswordValuesAreMasked) {
    const std::string dir = qpt::testDir() + "/";
    ASSERT_TRUE(qpt::writeFile(dir + "qplib.xml", qpt::settingsXml({{"debug_level", "1"}})));
    QPL_setWorkingDir(dir.c_str());
    ASSERT_EQ(QPL_init(0), 1);
    QPL_write("Login", "s3cr3t-typed", 10); // a password entry's container, as the keypad marks it
    CO_markSecret("Login");
    QPL_write("db_password", "hunter2", 5);
    QPL_write("Plain", "visible", 5);
    APP_dumpValues();
    const std::string log = qpt::readFile(dir + QP_Settings.log_file);
    EXPECT_NE(log.find("Container variables:"), std::string::npos) << log;
    EXPECT_NE(log.find("Plain: 'visible'"), std::string::npos);
    EXPECT_NE(log.find("Login: '***'"), std::string::npos);
    EXPECT_EQ(log.find("s3cr3t-typed"), std::string::npos) << "a typed password reached the log";
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    QPL_uninit();
}

// Nor a CODESYS V2 level password, by whatever spelling of its address it was asked for: the
// simulated controller answers it, the dump shows it as set.
TEST(LogDump, LevelPasswordsAreMasked) {
    const std::string root = qpt::testDir() + "/v2dump";
    qpt::writeCodesysV2Project(
        root, {{"visu_ini.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visu-ini-file>\n"
                                "<download-id>7</download-id>\n<variablelist>\n"
                                "<variable name=\".CurrentPasswords[1]\">4,24,2,1</variable>\n"
                                "<variable name=\"PLC_PRG.Level\">4,16,2,1</variable>\n"
                                "</variablelist>\n</visu-ini-file>\n"},
               {"main.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n"
                            "<size>640,480</size>\n</visualisation>\n"}});
    qpt::CodesysV2Session run(root, "4,24,2,1=LVLPW9\n4,16,2,1=55\n");
    ASSERT_TRUE(run.start()) << run.plc.log();
    qpt::Host &h = run.host;
    const auto read = [](const char *name) {
        char out[64] = "";
        QPL_read(name, out, sizeof out, 1);
        return std::string(out);
    };
    // Each asked for in turn: once the second is answered, the first was asked for too.
    ASSERT_TRUE(h.waitUntil([&] { return read("4,024,2,1"), read("04,016,2,1") == "55"; })) << h.logText();
    ENG_callOnEngine([](void *) { return APP_dumpValues(), 1; }, nullptr);
    const std::string log = h.logText();
    EXPECT_NE(log.find("04,016,2,1: '55'"), std::string::npos) << log;
    EXPECT_NE(log.find("4,024,2,1: '***'"), std::string::npos) << log;
    EXPECT_EQ(log.find("LVLPW9"), std::string::npos) << log;
    h.shutdown();
}

} // namespace
