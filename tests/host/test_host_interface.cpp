// The host interface as a library host sees it: keys, navigation, values by kind from the
// host's thread while the engine runs, services and project conversion.
#include "host_harness.h"
#include "page_builder.h"
#include "http_servers.h"
#include "qplib.h"
#include "test_env.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

namespace {

using qpt::Host;

// The host's data server: a small table behind a mutex (the engine calls it on its own thread).
std::mutex g_tableMutex;
std::map<std::string, std::string> g_table;
std::atomic<int> g_hostWrites{0};

int readVal(const char *name, char *value, int size) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto it = g_table.find(name);
    if (it == g_table.end()) {
        if (size > 0) value[0] = 0;
        return 0;
    }
    std::snprintf(value, static_cast<size_t>(size), "%s", it->second.c_str());
    return 1;
}

int writeVal(const char *name, const char *value) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    g_table[name] = value;
    g_hostWrites++;
    return 1;
}

TEST(HostInterface, ServicesRefuseBadPortsAndAnswerAsFailedStarts) {
    EXPECT_EQ(QPL_startWebServer(0), 0);
    EXPECT_EQ(QPL_startWebServer(65535), 0);
    const int port = qpt::freePort();
    EXPECT_EQ(QPL_startWebServer(port), 1);
    EXPECT_EQ(QPL_startWebServer(port), 0); // running already
    QPL_stopWebServer();
    EXPECT_EQ(QPL_startOvtAgent(), 1); // unconfigured: it finds no portal and ends
    EXPECT_EQ(QPL_isOvtAgentRunning(), 0);
    QPL_stopOvtAgent();
    EXPECT_EQ(QPL_ovtUpdateFromStationFile("QP_STATION.xml", nullptr), 0);
}

// The window the host binds is the engine's own: "_self" raises it above the others, and after
// the host lets it go "_self" raises nothing.
TEST(HostInterface, TheBoundWindowIsTheOneSelfRaises) {
    qpt::Xvfb server;
    QPT_START_XVFB(server);
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const auto topLevel = [d] {
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
        XMapWindow(d, w);
        XSync(d, False);
        return w;
    };
    const auto topmost = [d] {
        Window root, parent, top = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
        for (unsigned i = 0; i < n; i++) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) top = children[i];
        }
        if (children) XFree(children);
        return top;
    };
    const Window ours = topLevel();
    const Window other = topLevel();
    ASSERT_EQ(topmost(), other);
    Host h;
    ASSERT_EQ(h.init(), 1);
    QPL_setWndHandle(static_cast<QPL_Window>(ours));
    EXPECT_EQ(QPL_write("QP_BringWindowToTop", "_self", 5), 1);
    EXPECT_EQ(topmost(), ours);
    QPL_setWndHandle(0);
    XRaiseWindow(d, other);
    XSync(d, False);
    QPL_write("QP_BringWindowToTop", "_self", 5);
    EXPECT_EQ(topmost(), other);
    h.shutdown();
    XCloseDisplay(d);
}

TEST(HostInterface, EngineValuesOfKind99) {
    char dst[64] = "dirty";
    EXPECT_EQ(QPL_read("NoSuchEngineValue", dst, sizeof dst, 99), 0);
    EXPECT_STREQ(dst, "");
    EXPECT_EQ(QPL_write("NoSuchEngineValue", "1", 99), 99);
    EXPECT_EQ(QPL_read("QP_OEM_NAME", dst, sizeof dst, 99), 1);
    EXPECT_STREQ(dst, "Quillpane");
    char small[4];
    EXPECT_EQ(QPL_read("QP_OEM_NAME", small, sizeof small, 99), 1);
    EXPECT_STREQ(small, "Qui");
    // An agent password is never handed out, only whether one is set.
    QPL_read("OVT.password", dst, sizeof dst, 99);
    EXPECT_STREQ(dst, "0");
}

TEST(HostInterface, KeyModifiersKeepFourBits) {
    EXPECT_EQ(QPL_setKeyModifiers(0x1F), 15);
    EXPECT_EQ(QPL_setKeyModifiers(2), 2);
    EXPECT_EQ(QPL_setKeyModifiers(0), 0);
}

struct Progress {
    std::vector<int> codes;
    std::vector<std::string> texts;
};

void onProgress(void *user, int32_t code, const char *text, int32_t) {
    auto *p = static_cast<Progress *>(user);
    p->codes.push_back(code);
    p->texts.emplace_back(text ? text : "");
}

TEST(HostInterface, ConversionJobs) {
    EXPECT_EQ(QPL_convert(nullptr), 0);
    Progress progress;
    QPL_ConvertJob job{};
    job.action = 5;
    job.userData = &progress;
    job.progress = onProgress;
    EXPECT_EQ(QPL_convert(&job), -1000);
    ASSERT_EQ(progress.codes, (std::vector<int>{-1000}));
    EXPECT_EQ(progress.texts[0], "Unsupported action!");

    progress = {};
    job.action = 4;
    job.source = "local/Start.html"; // not a web address: nothing to download
    job.exportPath = "out";
    EXPECT_EQ(QPL_convert(&job), 4003);
    EXPECT_EQ(progress.codes, (std::vector<int>{4000, 4003, 4001}));
}

// A download job stores the URL's file in the export folder, and replaces a file there only
// with a whole body of status 200: a body cut short (however it was framed) or another answer
// leaves what was there, or no file, and no part. A link in the folder is written through.
TEST(HostInterface, ADownloadJobReplacesItsFileOnlyWhenWhole) {
    namespace fs = std::filesystem;
    const std::string served = qpt::testDir() + "/served/", out = qpt::testDir() + "/out/";
    fs::create_directories(served + "files");
    fs::create_directories(out + "elsewhere");
    const std::string body(100000, 'd');
    ASSERT_TRUE(qpt::writeFile(served + "files/d.bin", body));
    ASSERT_TRUE(qpt::writeFile(served + "files/e.bin", "e"));
    qpt::ControllerOptions co;
    co.root = served;
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    Progress progress;
    QPL_ConvertJob job{};
    job.action = 4;
    job.exportPath = out.c_str();
    job.userData = &progress;
    job.progress = onProgress;
    auto download = [&](const std::string &path) {
        progress = {};
        const std::string url = plc.url(path);
        job.source = url.c_str();
        return QPL_convert(&job);
    };
    ASSERT_TRUE(qpt::writeFile(out + "d.bin", "old"));
    for (const char *how : {"length", "chunked", "reset"}) {
        SCOPED_TRACE(how);
        ASSERT_EQ(plc.control(std::string("cut&on=1&how=") + how), "Done.");
        EXPECT_EQ(download("files/d.bin"), -1);
        EXPECT_EQ(progress.codes, (std::vector<int>{4000, -1, 4001}));
        EXPECT_EQ(qpt::readFile(out + "d.bin"), "old");
        EXPECT_EQ(download("files/e.bin?x=1"), -1);
        EXPECT_FALSE(fs::exists(out + "e.bin"));
    }
    ASSERT_EQ(plc.control("cut&on=0"), "Done.");
    EXPECT_EQ(download("files/missing.bin"), 404);
    EXPECT_EQ(download("files/"), -1) << "no file name";
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"d.bin", "elsewhere"})) << "a temporary file was left";

    EXPECT_EQ(download("files/d.bin"), 0);
    EXPECT_TRUE(qpt::readFile(out + "d.bin") == body) << "not the whole file";
    EXPECT_EQ(download("files/e.bin?x=1"), 0);
    EXPECT_EQ(qpt::readFile(out + "e.bin"), "e");
    fs::remove(out + "e.bin");
    fs::create_symlink(out + "elsewhere/e.bin", out + "e.bin");
    EXPECT_EQ(download("files/e.bin"), 0);
    EXPECT_TRUE(fs::is_symlink(out + "e.bin"));
    EXPECT_EQ(qpt::readFile(out + "elsewhere/e.bin"), "e");
}

class RunningEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::HostOptions o;
        o.settings["debug_level"] = "2";
        host_ = std::make_unique<Host>(o);
        ASSERT_EQ(host_->init(), 1);
        QPL_DataservCallbacks cb{100, readVal, writeVal};
        ASSERT_EQ(QPL_setDataservCallbacks(&cb), 0);
        host_->start();
    }
    void TearDown() override {
        host_->shutdown();
        QPL_setDataservCallbacks(nullptr);
    }
    std::unique_ptr<Host> host_;
};

TEST_F(RunningEngine, ValuesOfEveryKindFromTheHostThread) {
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        g_table["Level"] = "42";
    }
    ASSERT_TRUE(qpt::writeFile(host_->folder() + "note.txt", "from a file"));
    std::string notePath = host_->folder() + "note.txt";
    char dst[256];
    // The engine's start-up makes the container store anew: wait until a value stays.
    for (int tries = 0; tries < 100; ++tries) {
        QPL_write("Settled", "1", 5);
        host_->pollUntil([](int) { return false; }, 100);
        if (QPL_read("Settled", dst, sizeof dst, 5) == 1 && std::strcmp(dst, "1") == 0) break;
    }
    for (int i = 0; i < 300; ++i) {
        std::string v = std::to_string(i);
        // Containers (5) and password containers (10).
        EXPECT_EQ(QPL_write("HostCo", v.c_str(), 5), 1);
        EXPECT_EQ(QPL_read("HostCo", dst, sizeof dst, 5), 1);
        EXPECT_EQ(dst, v);
        QPL_write("HostPw", "hunter2", 10);
        EXPECT_EQ(QPL_read("HostPw", dst, sizeof dst, 10), 1);
        EXPECT_STREQ(dst, "hunter2");
        // Process values (1) go to the host's data server in its value-access mode.
        EXPECT_EQ(QPL_read("Level", dst, sizeof dst, 1), 1);
        EXPECT_STREQ(dst, "42");
        QPL_write("Setpoint", v.c_str(), 1);
        // Literals (3) and files (4).
        EXPECT_EQ(QPL_read("literal", dst, sizeof dst, 3), 1);
        EXPECT_STREQ(dst, "literal");
        EXPECT_EQ(QPL_read(notePath.c_str(), dst, sizeof dst, 4), 1);
        EXPECT_STREQ(dst, "from a file");
        // Kinds that are no value.
        EXPECT_EQ(QPL_read("x", dst, sizeof dst, 11), 0);
        EXPECT_EQ(QPL_write("x", "1", 3), 0);
    }
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        EXPECT_EQ(g_table["Setpoint"], "299");
    }
    EXPECT_EQ(host_->logText().find("hunter2"), std::string::npos) << "a password reached the log";
}

TEST_F(RunningEngine, UrlJumpOfTheHostComesBackForConfirmation) {
    QPL_urlJump("http://plc.local/Start.html");
    Host &h = *host_;
    int code = h.pollUntil([&h](int c) {
        return c == 10 && h.status().url && std::strcmp(h.status().url, "http://plc.local/Start.html") == 0;
    });
    EXPECT_EQ(code, 10);
}

TEST_F(RunningEngine, KeysAndPointerCallsWhileRunning) {
    // Nothing on the page takes them; the engine keeps running and answers.
    QPL_setKeyEvent(3, "TAB");
    QPL_setKeyChar(3, 'a');
    QPL_mouseMove(5, 5);
    QPL_mouseDrag(6, 6);
    QPL_onTouch(0, 0, -5, 10);
    QPL_onTouch(2, 3, 20, 20);
    QPL_onTouch(1, 0, 20, 20);
    QPL_mouseRightButton(1, 5, 5);
    QPL_mouseRightButton(0, 5, 5);
    QPL_mouseMiddleButton(1, 5, 5);
    QPL_mouseMiddleButton(0, 5, 5);
    EXPECT_EQ(QPL_SendMessage(256, 67), 0); // no edit overlay is shown
    EXPECT_EQ(QPL_onBackPressed(), 1);
    // The log line is written by the engine thread: wait for it, not for a fixed time.
    Host &h = *host_;
    h.pollUntil([&h](int) { return h.logText().find("QPL_onTouch((0, 0, -5, 10))") != std::string::npos; });
    EXPECT_NE(h.logText().find("QPL_onTouch((0, 0, -5, 10))"), std::string::npos);
}

// ---- Work that the host hands to the running engine --------------------------------------------

std::string plainPage(int r, int g, int b) {
    qpt::PageBuilder page;
    page.header().dimension(320, 200).background(r, g, b).endMarker();
    return std::string(page.bytes().begin(), page.bytes().end());
}

std::string startPage(const std::string &project, const std::string &mainTeq) {
    return "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"" + project +
           "\"><param name=\"Period\" value=\"50\"><param name=\"MainTEQName\" value=\"" + mainTeq +
           "\"></applet></body></html>";
}

std::string read(const char *name, int kind) {
    char dst[256];
    QPL_read(name, dst, sizeof dst, kind);
    return dst;
}

constexpr uint32_t kGreen = 0x208040, kBlue = 0x1020C0, kYellow = 0xC0C010;

// View and URL jumps (kinds 6 and 7), names routed to the dialog layer and the error box, and a
// whole project conversion, all from the host's thread while the engine thread draws: each
// runs on the engine thread, the host gets its result, and the engine goes on with its own
// page afterwards. Under ThreadSanitizer this is the contract's check.
TEST(EngineHandOff, HostWritesRoutedValuesAndConvertsWhileTheEngineRuns) {
    const std::string folder = qpt::testDir() + "/engine/";
    qpt::HostOptions o;
    o.url = folder + "Start.html";
    Host host(o);
    ASSERT_TRUE(qpt::writeFile(folder + "Start.html", startPage("Own", "Main.teq")));
    ASSERT_TRUE(qpt::writeFile(folder + "Main.teq", plainPage(0x20, 0x80, 0x40)));
    ASSERT_TRUE(qpt::writeFile(folder + "Second.teq", plainPage(0x10, 0x20, 0xC0)));
    ASSERT_TRUE(qpt::writeFile(folder + "Jump.html", startPage("Jump", "Third.teq")));
    ASSERT_TRUE(qpt::writeFile(folder + "Third.teq", plainPage(0xC0, 0xC0, 0x10)));
    ASSERT_TRUE(qpt::writeFile(folder + "OtherStart.html", startPage("Other", "Other.teq")));
    ASSERT_TRUE(qpt::writeFile(folder + "Other.teq", plainPage(0xC0, 0x10, 0x10)));
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.waitForPixel(10, 10, kGreen), kGreen);

    EXPECT_EQ(QPL_write("", "Second.teq", 6), 1);
    EXPECT_EQ(host.waitForPixel(10, 10, kBlue), kBlue) << "the view jump of kind 6";

    for (int i = 0; i < 20; ++i) {
        const std::string on = std::to_string(i & 1);
        EXPECT_EQ(QPL_write("@MODAL_FOREGROUND", on.c_str(), 5), 1);
        EXPECT_EQ(read("@MODAL_FOREGROUND", 5), on) << "the dialog layer answers at once";
    }
    EXPECT_EQ(QPL_write("QP_ERRORTYPE", "1", 5), 1);
    EXPECT_EQ(QPL_write("@MSGBOX_EVENT", "CLOSE", 5), 1);
    EXPECT_EQ(read("QP_ERRORTYPE", 5), "0") << "closing the message box cleared the error box";

    // A URL jump to a start page: the host is asked first, as for every address it did not give.
    const std::string jump = folder + "Jump.html";
    EXPECT_EQ(QPL_write("_self", jump.c_str(), 7), 1);
    ASSERT_EQ(host.pollForCode(QPL_UPDATE_URL_JUMP), QPL_UPDATE_URL_JUMP);
    EXPECT_EQ(std::string(host.status().url), jump);
    QPL_confirmUrlJump(jump.c_str());
    EXPECT_EQ(host.waitForPixel(10, 10, kYellow), kYellow) << "the URL jump of kind 7";

    Progress progress;
    QPL_ConvertJob job{};
    job.action = 2;
    const std::string source = folder + "OtherStart.html";
    job.source = source.c_str();
    job.exportPath = folder.c_str();
    job.userData = &progress;
    job.progress = onProgress;
    EXPECT_EQ(QPL_convert(&job), 1) << "the import walked the other project (its code when done)";
    ASSERT_FALSE(progress.codes.empty());
    EXPECT_EQ(progress.codes.front(), 2000);
    EXPECT_EQ(progress.codes.back(), 2001);
    EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), "Other.teq"), progress.texts.end());
    EXPECT_EQ(host.waitForPixel(10, 10, kGreen), kGreen) << "the engine shows its own start page again";

    // Import and capture write the project ini and the bitmaps into the job's export folder.
    const std::string exported = folder + "exported/";
    std::filesystem::create_directories(exported);
    job.exportPath = exported.c_str();
    EXPECT_EQ(QPL_convert(&job), 1);
    EXPECT_TRUE(std::filesystem::exists(exported + "OtherStart.ini"));
    job.action = 3;
    job.width = 64;
    job.height = 48;
    EXPECT_EQ(QPL_convert(&job), 1);
    EXPECT_TRUE(std::filesystem::exists(exported + "Other.bmp"));
    EXPECT_FALSE(std::filesystem::exists("OtherStart.ini")) << "never the host's current folder";
    EXPECT_FALSE(std::filesystem::exists("Other.bmp"));
    host.shutdown();
}

// The host's data server of the next test: while held, its read of "Slow" keeps the engine thread
// (as a controller that answers late would).
std::atomic<int> g_holdEngine{0}, g_engineHeld{0};
int holdingRead(const char *name, char *value, int size) {
    if (std::strcmp(name, "Slow") == 0 && g_holdEngine) {
        g_engineHeld = 1;
        for (int i = 0; i < 1000 && g_holdEngine; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        g_engineHeld = 0;
    }
    return readVal(name, value, size);
}

// Starts the host on a page that reads "Slow" through holdingRead, and returns once the engine
// thread is held in that read: every later call that needs the engine waits for it.
void startWithTheEngineHeld(Host &host) {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.valueViewer(10, 10, 180, 40, "Slow");
    b.endMarker();
    ASSERT_TRUE(host.writeProject(b.bytes()));
    ASSERT_EQ(host.init(), 1);
    static QPL_DataservCallbacks cb{100, holdingRead, writeVal};
    ASSERT_EQ(QPL_setDataservCallbacks(&cb), 0);
    g_holdEngine = 1;
    host.start();
    // Held once its page is loaded (the page's load makes the container store anew).
    ASSERT_TRUE(host.waitUntil([] { return g_engineHeld.load() == 1; })) << "the page reads Slow";
}

// A write the engine thread must do that it does not take within the host's bound is queued, and
// says so: it answers QPL_WRITE_QUEUED, not 1. Every later host write waits behind it, also one
// that needs no engine, so none overtakes it; one that then fails reaches the error box.
TEST(EngineHandOff, AWriteTheBusyEngineDidNotTakeIsQueuedAndKeepsTheLaterOnesBehind) {
    qpt::HostOptions o;
    o.settings["debug_level"] = "1";
    o.url = qpt::testDir() + "/engine/Start.html";
    Host host(o);
    ASSERT_NO_FATAL_FAILURE(startWithTheEngineHeld(host));
    char dst[256] = "";
    ASSERT_EQ(QPL_write("Ref", "Plain", 5), 1) << "needs no engine";
    ASSERT_EQ(QPL_write("Plain", "0", 5), 1);
    // "#CO_Ref#" names the container Ref names ("Plain"): resolved by the engine thread.
    EXPECT_EQ(QPL_write("#CO_Ref#", "1", 5), QPL_WRITE_QUEUED) << "not taken within the host's bound";
    EXPECT_EQ(QPL_write("Plain", "2", 5), QPL_WRITE_QUEUED) << "behind the waiting write";
    EXPECT_EQ(QPL_write("QP_UDP.NoSuchName", "1", 5), QPL_WRITE_QUEUED) << "a name the engine refuses";
    // A read waits behind them: the held engine does not take it in time, and it answers nothing,
    // not the value from before the writes.
    EXPECT_EQ(QPL_read("Plain", dst, sizeof dst, 5), 0);
    EXPECT_STREQ(dst, "") << "nothing ran before the engine took its turn";
    g_holdEngine = 0;

    const char *report = "The host's write of QP_UDP.NoSuchName that waited was not done";
    EXPECT_TRUE(host.waitUntil([&] { return host.logText().find(report) != std::string::npos; }))
        << "the refused write reaches the error box\n"
        << host.logText();
    EXPECT_EQ(QPL_read("Plain", dst, sizeof dst, 5), 1);
    EXPECT_STREQ(dst, "2") << "the later write ran after the earlier one";
    EXPECT_EQ(QPL_write("Plain", "3", 5), 1) << "nothing waits any more: done at once";
    host.shutdown();
    QPL_setDataservCallbacks(nullptr);
}

// A host's read of a container comes after its own writes to it that wait: once 20 writes were
// answered QPL_WRITE_QUEUED, the read answers the last of them when the engine takes it.
TEST(EngineHandOff, AHostReadComesAfterItsOwnWaitingWrites) {
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    Host host(o);
    ASSERT_NO_FATAL_FAILURE(startWithTheEngineHeld(host));
    ASSERT_EQ(QPL_write("Ref", "Plain", 5), 1);
    ASSERT_EQ(QPL_write("Plain", "0", 5), 1);
    EXPECT_EQ(QPL_write("#CO_Ref#", "1", 5), QPL_WRITE_QUEUED);
    for (int i = 2; i <= 20; i++)
        EXPECT_EQ(QPL_write("Plain", std::to_string(i).c_str(), 5), QPL_WRITE_QUEUED);
    std::thread letGo([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // while the read waits
        g_holdEngine = 0;
    });
    char dst[64] = "";
    EXPECT_EQ(QPL_read("Plain", dst, sizeof dst, 5), 1);
    EXPECT_STREQ(dst, "20") << "the value from before the waiting writes";
    letGo.join();
    host.shutdown();
    QPL_setDataservCallbacks(nullptr);
}

} // namespace
