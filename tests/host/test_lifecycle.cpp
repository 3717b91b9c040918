// Life cycle of libqplib.so as a host drives it: init, start, the update codes,
// painting, stop and resume, close and uninit, and an engine that ends by itself.
#include "host_harness.h"
#include "http_servers.h"
#include "page_builder.h"
#include "qplib.h"
#include "test_env.h"
#include "web_client.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <cstdlib>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// ThreadSanitizer builds: the exit handlers that a host's exit() from a signal handler runs (the
// TLS library's, the engine's) are no more signal-safe than such a host makes them; the tests that
// stand for such a host are excused, by name (their bodies are the interrupted frames). Where the
// interrupted call holds a lock the ending engine thread waits for, that thread never runs again,
// but the process's destructors that follow are not ordered after its last steps: those reports
// are excused too. The library installs no handler of its own: a signal that interrupts one of its
// threads (the engine's, the web server's, the agent's) runs the host's, which the test that sends it
// to each of them excuses by those threads' own functions.
extern "C" const char *__tsan_default_suppressions() {
    return "signal:AHostThatExitsFromASignalHandlerDuringAWaitingReadEnds\n"
           "signal:ENG_mainThread\n"
           "signal:WEB_run\n"
           "signal:OvtAgent_main\n"
           "signal:hostBusyUntilASignalEndsIt\n"
           "race:hostBusyUntilASignalEndsIt\n"
           "signal:endAgainFromSignal\n";
}

namespace {

using qpt::Host;
using qpt::HostOptions;

constexpr uint32_t kMarker = 0x123456; // a host pixel the engine never draws

HostOptions withUrl(const std::string &url) {
    HostOptions o;
    o.url = url;
    return o;
}

// Waits for a forked host to end: its exit code, or -1 (it was killed) when it did not end in
// time or ended by a signal (said by the failure).
int hostExitCode(pid_t child, int seconds) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::chrono::steady_clock::now() >= end) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the host did not end";
        return -1;
    }
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return -1;
    }
    return WEXITSTATUS(status);
}

// Polls until a frame could be painted (the engine publishes frames before the
// state allows code 1, so a host that wants them paints on its own).
bool paintFirstFrame(Host &host, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        host.update();
        if (host.paint()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Lifecycle, VersionIsTheSameBeforeAndAfterInit) {
    EXPECT_EQ(QPL_getLibVersion(), 126);
    Host host;
    EXPECT_EQ(host.init(), 1);
    EXPECT_EQ(QPL_getLibVersion(), 126);
    EXPECT_EQ(QPL_init(0), 1) << "a second init only stores the flags";
    // The engine's version is kept in the per-user registry file.
    const std::string reg = qpt::readFile(qpt::testDir() + "/config/Kestrelwork/qplib/registry");
    EXPECT_NE(reg.find("AppVersion=1.6.51.166"), std::string::npos) << reg;
}

TEST(Lifecycle, CallsBeforeInitAreHarmless) {
    QPL_Status st{};
    st.version = 20;
    st.state = -77;
    EXPECT_EQ(QPL_update(&st), 0);
    EXPECT_EQ(QPL_update(nullptr), 0);
    EXPECT_EQ(st.state, -77);
    uint32_t px[4] = {kMarker, kMarker, kMarker, kMarker};
    QPL_Surface s{1, 2, 2, 8, px};
    EXPECT_EQ(QPL_paint(&s, 2, 2), 0);
    EXPECT_EQ(px[0], kMarker);
}

// Which status fields each block version receives.
TEST(Lifecycle, StatusBlockVersionsWriteOnlyTheirFields) {
    struct Case {
        int version;
        bool state, error, panel;
    };
    const Case cases[] = {
        {5, false, false, false}, {9, true, false, false}, {10, true, false, false},
        {13, true, false, false}, {14, true, true, false}, {20, true, true, true},
    };
    Host host;
    ASSERT_EQ(host.init(), 1);
    for (const Case &c : cases) {
        QPL_Status st{};
        st.version = c.version;
        st.state = st.error = st.inputPanel = -77;
        QPL_update(&st);
        EXPECT_EQ(st.state != -77, c.state) << "version " << c.version;
        EXPECT_EQ(st.error != -77, c.error) << "version " << c.version;
        EXPECT_EQ(st.inputPanel != -77, c.panel) << "version " << c.version;
    }
}

TEST(Lifecycle, StartRunsTheEngineAndCloseEndsIt) {
    Host host(withUrl("missing.teq"));
    ASSERT_EQ(host.init(), 1);
    host.start();
    // The engine thread clears the view and asks for the page: state 2 at least.
    EXPECT_GE(host.pollUntil([&](int) { return host.status().state >= 2; }), 0);
    const auto t0 = std::chrono::steady_clock::now();
    QPL_close();
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::seconds(10)) << "close joins the engine thread";
    EXPECT_EQ(QPL_uninit(), 0);
    EXPECT_EQ(host.update(), 0) << "nothing to report once uninitialised";
    EXPECT_NE(host.logText().find("QPL_start() with missing.teq"), std::string::npos);
}

// The verbose log names what a Linux user can place: the platform, the host's window, the
// image plug-in's library; no handle or library name of the Windows build.
TEST(Lifecycle, TheLogNamesLinuxThings) {
    HostOptions o = withUrl("missing.teq");
    o.settings["debug_level"] = "2";
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    QPL_setWndHandle(0x2a00007);
    host.start();
    EXPECT_GE(host.pollUntil([&](int) { return host.status().state >= 2; }), 0);
    host.shutdown();
    const std::string log = host.logText();
    for (const char *said : {"Start Quillpane (Linux)...", "Platform  : Linux (pages see QP_PLATFORM \"uQXP\")",
                             "Host window: 0x2a00007, bound."})
        EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    for (const char *windows : {"HWND", "pWnd", ".dll", "(uQXP)"})
        EXPECT_EQ(log.find(windows), std::string::npos) << windows << "\n" << log;
}

TEST(Lifecycle, CloseRightAfterStartStopsTheThread) {
    Host host(withUrl("missing.teq"));
    ASSERT_EQ(host.init(), 1);
    QPL_start();
    QPL_close(); // must not miss the thread that has barely started
    QPL_uninit();
    // A second life in the same process starts and ends cleanly too.
    ASSERT_EQ(QPL_init(0), 1);
    QPL_start();
    QPL_close();
    EXPECT_EQ(QPL_uninit(), 0);
}

// A host that ends its process with the engine still running (no QPL_close, exit() or a return
// from main) ends with its own exit code: the library closes the engine thread at exit.
TEST(Lifecycle, AHostThatExitsWithoutClosingEndsCleanly) {
    const std::string page = qpt::sourceDir() + "/examples/demo/Start.html";
    for (bool pageShown : {true, false}) {
        SCOPED_TRACE(pageShown ? "the page shown" : "right after the start");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            QPL_Status st{};
            st.version = 20;
            QPL_init(0);
            QPL_setURL(page.c_str());
            QPL_start();
            for (int i = 0; pageShown && i < 1000 && st.state < 5; i++) {
                QPL_update(&st);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::exit(pageShown && st.state < 5 ? 3 : 7);
        }
        EXPECT_EQ(hostExitCode(child, 60), 7) << "3: the page was not shown";
    }
}

// The host's data server of the next test: its read of "Slow" holds the engine thread (as a slow
// controller would) until the host begins to exit.
std::atomic<int> g_inSlowRead{0}, g_exiting{0};
int heldRead(const char *name, char *value, int size) {
    if (std::strcmp(name, "Slow") == 0) {
        g_inSlowRead = 1;
        for (int i = 0; i < 300 && !g_exiting; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::snprintf(value, static_cast<size_t>(size), "1");
    return 1;
}
int heldWrite(const char *, const char *) {
    return 1;
}
// The host's handler: it ends the process from the signal, as the hosts this test stands for do.
void exitFromSignal(int) {
    g_exiting = 1;
    std::exit(7);
}

// A host that calls exit() from a signal handler while one of its calls waits for the engine
// thread (a file read, which the engine thread does, while that thread sits in the host's slow
// data server) ends at once with its own exit code: nothing the interrupted call waits on is
// destroyed under it, and nothing the engine's threads use goes before they have ended.
TEST(Lifecycle, AHostThatExitsFromASignalHandlerDuringAWaitingReadEnds) {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.valueViewer(10, 10, 180, 40, "Slow");
    b.endMarker();
    Host host(withUrl(qpt::testDir() + "/engine/Start.html"));
    ASSERT_TRUE(host.writeProject(b.bytes()));
    ASSERT_TRUE(qpt::writeFile(host.folder() + "note.txt", "a note"));
    const std::string note = host.folder() + "note.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (host.init() != 1) std::_Exit(2);
        QPL_DataservCallbacks cb{100, heldRead, heldWrite};
        QPL_setDataservCallbacks(&cb);
        host.start();
        for (int i = 0; i < 1000 && !g_inSlowRead; i++) {
            host.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!g_inSlowRead) std::_Exit(3);
        struct sigaction sa {};
        sa.sa_handler = exitFromSignal;
        sigaction(SIGALRM, &sa, nullptr);
        itimerval timer{};
        timer.it_value.tv_usec = 300000; // inside the read, which waits up to 2 s for the engine
        setitimer(ITIMER_REAL, &timer, nullptr);
        char text[64];
        QPL_read(note.c_str(), text, sizeof text, 4);
        std::_Exit(4); // the read came back before the signal
    }
    EXPECT_EQ(hostExitCode(child, 30), 7) << "2: no init; 3: the page's read never came; 4: the read did not wait";
}

// The host processes below are forks of the test's: the leak check at the exit of one would read
// again what the engine keeps for the process's life, a second apiece. The test's own process is
// checked as always.
std::atomic<int> g_forkedHost{0};
extern "C" int __lsan_is_turned_off() {
    return g_forkedHost.load();
}

// A host process of the next test: once its page is drawn (within 2 minutes, however loaded the
// machine), it leaves a file "armed" in its folder, and its thread paints without a pause into
// one of two surfaces in turn (each paint copies the frame whole, under the paint lock), and polls
// and reads through the engine (the hand-over's lock) now and then, until a signal at delayMs
// ends the process from its handler.
[[noreturn]] void hostBusyUntilASignalEndsIt(const std::string &folder, int delayMs) {
    g_forkedHost = 1;
    QPL_setWorkingDir(folder.c_str());
    if (QPL_init(0) != 1) std::_Exit(2);
    QPL_setURL((folder + "Start.html").c_str());
    QPL_start();
    constexpr int kW = 1280, kH = 800;
    std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH * 2);
    QPL_Surface surfaces[2] = {{1, kW, kH, kW * 4, pixels.data()}, {1, kW, kH, kW * 4, pixels.data() + kW * kH}};
    QPL_Status st{};
    st.version = 20;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         st.state < 5 && std::chrono::steady_clock::now() < end;) {
        QPL_update(&st);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (st.state < 5 || !qpt::writeFile(folder + "armed", "")) std::_Exit(3);
    struct sigaction sa {};
    sa.sa_handler = exitFromSignal;
    sigaction(SIGALRM, &sa, nullptr);
    const pthread_t busy = pthread_self();
    std::thread([busy, delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        pthread_kill(busy, SIGALRM);
    }).detach();
    char text[64];
    for (unsigned i = 0;; i++) {
        QPL_paint(&surfaces[i & 1], kW, kH);
        if (i % 8 == 0) {
            QPL_update(&st);
            QPL_read("@CURRENT_PAGE", text, sizeof text, 5);
        }
    }
}

// A host that calls exit() from a signal handler while its thread is inside the library's calls
// (holding a lock the ending engine thread waits for) ends with its own exit code, within a
// bound (30 s from its signal). Many hosts at once, at different moments: most signals land while
// a lock is held.
TEST(Lifecycle, HostsThatExitFromASignalHandlerWhileBusyEndWithTheirCode) {
    qpt::PageBuilder b;
    b.header().dimension(1280, 800).background(40, 90, 160);
    b.valueViewer(10, 10, 300, 40, "V");
    b.endMarker();
    constexpr int kTrials = 40, kAtOnce = 8;
    std::vector<std::string> folders;
    for (int i = 0; i < kTrials; i++) {
        folders.push_back(qpt::testDir() + "/host" + std::to_string(i) + "/");
        ASSERT_TRUE(qpt::writeProjectFolder(folders.back(), b.bytes()));
        ASSERT_TRUE(qpt::writeFile(folders.back() + "qplib.xml",
                                   qpt::settingsXml({{"debug_level", "1"}, {"log_file", "qplib_log.txt"}})));
    }
    struct Running {
        pid_t pid;
        int index;
        std::chrono::steady_clock::time_point started; // forked, then armed
        bool armed;
    };
    std::vector<Running> running;
    std::vector<int> codes;
    int next = 0, hung = 0;
    while (next < kTrials || !running.empty()) {
        while (next < kTrials && static_cast<int>(running.size()) < kAtOnce) {
            const int delayMs = 50 + (next * 37) % 400;
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) hostBusyUntilASignalEndsIt(folders[static_cast<size_t>(next)], delayMs);
            running.push_back({child, next, std::chrono::steady_clock::now(), false});
            next++;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            if (!it->armed && std::filesystem::exists(folders[static_cast<size_t>(it->index)] + "armed")) {
                it->armed = true; // the bound counts from here: its signal comes within 0.5 s
                it->started = std::chrono::steady_clock::now();
            }
            if (waitpid(it->pid, &status, WNOHANG) == it->pid) {
                codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
                it = running.erase(it);
            } else if (std::chrono::steady_clock::now() - it->started > std::chrono::seconds(it->armed ? 30 : 180)) {
                kill(it->pid, SIGKILL); // it hangs in its exit
                waitpid(it->pid, &status, 0);
                hung++;
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }
    EXPECT_EQ(hung, 0) << "hosts that did not end";
    for (int code : codes)
        EXPECT_EQ(code, 7) << "2: no init; 3: the page was not drawn; above 128: ended by a signal";
}

TEST(Lifecycle, MissingPageShowsFailedToLoad) {
    Host host(withUrl("missing.teq"));
    ASSERT_EQ(host.init(), 1);
    host.fill(kMarker);
    host.start();
    ASSERT_TRUE(paintFirstFrame(host)) << "the failed-load screen is a frame";
    EXPECT_EQ(host.pixel(0, 0), 0xFFFFFFu) << "the message screen is white";
    EXPECT_EQ(host.pixel(639, 479), 0xFFFFFFu);
    EXPECT_EQ(host.pixel(700, 500), 0xFFFFFFu) << "a new view first clears the whole window";
    // "Failed to load!" in dark red on the first line, the page's name in black
    // on the third, both centred in the 640-pixel view.
    auto count = [&](int y0, int y1, bool (*match)(uint32_t), int *minX, int *maxX) {
        int n = 0;
        *minX = 640, *maxX = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 640; ++x)
                if (match(host.pixel(x, y))) {
                    ++n;
                    *minX = std::min(*minX, x);
                    *maxX = std::max(*maxX, x);
                }
        return n;
    };
    auto darkRed = [](uint32_t p) {
        return (p >> 16 & 0xFF) > 120 && (p >> 8 & 0xFF) < 80 && (p & 0xFF) < 80;
    };
    auto dark = [](uint32_t p) { return (p >> 16 & 0xFF) < 80 && (p >> 8 & 0xFF) < 80 && (p & 0xFF) < 80; };
    int minX, maxX;
    EXPECT_GT(count(15, 30, darkRed, &minX, &maxX), 20) << "the first line";
    EXPECT_NEAR((minX + maxX) / 2, 320, 12) << "centred";
    EXPECT_GT(count(45, 60, dark, &minX, &maxX), 20) << "the page name";
    EXPECT_NEAR((minX + maxX) / 2, 320, 12);
    EXPECT_EQ(count(0, 14, dark, &minX, &maxX) + count(0, 14, darkRed, &minX, &maxX), 0) << "nothing above";
    // The code-2 notice carries the view's size.
    host.pollUntil([&](int) { return host.status().viewWidth == 640; }, 3000);
    EXPECT_EQ(host.status().viewWidth, 640);
    EXPECT_EQ(host.status().viewHeight, 480);
    // The failure is reported: the message is drawn (state 5, never 100 "running with
    // values") with an error, and the failed-load frame is offered with code 1 to a host that
    // lacks it: one whose window was made anew, though the screen has not changed.
    host.pollUntil([&](int) { return host.status().error != 0; }, 3000);
    EXPECT_EQ(host.status().state, 5);
    EXPECT_NE(host.status().error, 0);
    host.fill(kMarker);
    QPL_onSize(800, 600);
    EXPECT_EQ(host.pollForCode(QPL_UPDATE_PAINT, 5000), QPL_UPDATE_PAINT);
    EXPECT_EQ(host.paint(), 1);
    EXPECT_EQ(host.pixel(0, 0), 0xFFFFFFu) << "the failed-load screen again";
    host.writePng(host.folder() + "failed.png");
    EXPECT_EQ(host.logText().find("Critical error: empty heap1"), std::string::npos)
        << "without a configuration page the message simply repeats";
}

// With a configuration page the failed load restarts the engine thread's run.
TEST(Lifecycle, FailedConfigPageRestartsTheRun) {
    HostOptions o;
    o.settings["config_page"] = "config.teq";
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    host.start();
    host.pollUntil(
        [&](int code) {
            if (code == QPL_UPDATE_URL_JUMP) QPL_confirmUrlJump(host.status().url); // the page is no host URL
            return host.logText().find("Critical error: empty heap1 (config.teq)!") != std::string::npos;
        },
        20000);
    EXPECT_NE(host.logText().find("Critical error: empty heap1 (config.teq)!"), std::string::npos);
}

TEST(Lifecycle, PaintOnlyAfterANewFrame) {
    Host host(withUrl("missing.teq"));
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_TRUE(paintFirstFrame(host));
    // The failed-load screen may follow the first frame; once it stands, no frame comes again.
    auto quietSince = std::chrono::steady_clock::now();
    const auto end = quietSince + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(500) &&
           std::chrono::steady_clock::now() < end) {
        host.update();
        if (host.paint()) quietSince = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    host.fill(kMarker);
    EXPECT_EQ(host.paint(), 0) << "the same frame is not painted twice";
    EXPECT_EQ(host.countPixels(kMarker), 800 * 600) << "the surface is left alone";
}

TEST(Lifecycle, StopHoldsPaintingUntilResume) {
    Host host(withUrl("missing.teq"));
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_TRUE(paintFirstFrame(host));
    QPL_stop();
    // The engine still publishes the frame it was drawing; none is painted.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    host.fill(kMarker);
    EXPECT_EQ(host.paint(), 0);
    EXPECT_EQ(host.pixel(0, 0), kMarker);
    // The screen has not changed meanwhile; the host that resumes still gets it back whole.
    QPL_resume();
    EXPECT_TRUE(paintFirstFrame(host, 10000));
    EXPECT_EQ(host.pixel(0, 0), 0xFFFFFFu);
}

// Without QPL_setURL the start page is a URL jump the host confirms (version 10
// and above); an older host never sees code 10.
TEST(Lifecycle, StartPageWithoutHostUrlIsOfferedAsUrlJump) {
    HostOptions o;
    o.settings["start_page"] = "other.teq";
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.pollForCode(QPL_UPDATE_URL_JUMP, 10000), QPL_UPDATE_URL_JUMP);
    ASSERT_NE(host.status().url, nullptr);
    EXPECT_STREQ(host.status().url, "other.teq");
    QPL_confirmUrlJump(host.status().url);
    EXPECT_EQ(host.pollForCode(QPL_UPDATE_URL_JUMP, 1500), -1) << "one notice per jump";
}

TEST(Lifecycle, OldHostNeverSeesUrlJump) {
    HostOptions o;
    o.settings["start_page"] = "other.teq";
    o.statusVersion = 9;
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    host.start();
    EXPECT_EQ(host.pollForCode(QPL_UPDATE_URL_JUMP, 2000), -1);
}

// A start-up prompt that is not answered ends the engine: code 9, once.
TEST(Lifecycle, EngineEndedByItselfIsReportedOnce) {
    HostOptions o = withUrl("missing.teq");
    o.settings["prompt_url"] = "1";
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.pollForCode(QPL_UPDATE_ENDED, 10000), QPL_UPDATE_ENDED);
    host.pollUntil([](int) { return false; }, 500);
    EXPECT_EQ(std::count(host.codes().begin(), host.codes().end(), QPL_UPDATE_ENDED), 1);
    host.shutdown();
}

// A data server whose reads take half a second: QPL_close stops the redraw between two objects
// instead of waiting for all twenty captions (ten seconds). The close returns within 5 s.
std::atomic<int> g_slowReads{0}, g_reads{0};
std::atomic<bool> g_slow{false};
int slowRead(const char *, char *value, int size) {
    g_reads++;
    if (g_slow.load()) {
        g_slowReads++;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::snprintf(value, static_cast<size_t>(size), "7");
    return 1;
}
int ignoreWrite(const char *, const char *) {
    return 1;
}

TEST(Lifecycle, CloseDuringASlowRedrawReturnsSoon) {
    qpt::PageBuilder b;
    b.header().dimension(400, 300).background(255, 255, 255).interiorColour(0, 255, 0);
    for (int i = 0; i < 20; i++) {
        qpt::PageBuilder::Painter p;
        p.x = (i % 5) * 80, p.y = (i / 5) * 60, p.w = 70, p.h = 50;
        p.className = "IButtonP";
        b.painter(p);
        b.listsHeader(5).count(0).count(1);
        b.varint(0).varint(1).operand(1, "Slow" + std::to_string(i)); // the value as caption
        b.count(0);
    }
    b.endMarker();
    HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    ASSERT_TRUE(host.writeProject(b.bytes()));
    QPL_DataservCallbacks cb{100, slowRead, ignoreWrite};
    ASSERT_EQ(QPL_setDataservCallbacks(&cb), 0);
    host.start();
    host.pollUntil([](int) { return g_reads.load() >= 40; }, 10000);
    ASSERT_GE(g_reads.load(), 40) << "the page was drawn";
    g_slow = true;
    host.pollUntil([](int) { return g_slowReads.load() > 0; }, 10000);
    ASSERT_GT(g_slowReads.load(), 0) << "a redraw reads the captions";
    const auto t0 = std::chrono::steady_clock::now();
    host.shutdown();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 5000);
    g_slow = false;
}

// A start page naming devices as its symbol file and initial values: they are not read (they
// would never end), the page is shown, and QPL_close returns within 5 s.
TEST(Lifecycle, DevicesNamedByTheStartPageAreNotRead) {
    const std::string dir = qpt::testDir() + "/devices/";
    qpt::PageBuilder b;
    b.header().dimension(100, 100).background(0x20, 0x80, 0x40).endMarker();
    ASSERT_TRUE(qpt::writeProjectFolder(
        dir, b.bytes(),
        "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Dev\">"
        "<param name=\"Period\" value=\"100\"><param name=\"MainTEQName\" value=\"Main.teq\">"
        "<param name=\"InitPPOASCIIName\" value=\"/dev/zero\"><param name=\"CsvFileVersion\" value=\"1\">"
        "<param name=\"InitCoCsvName\" value=\"/dev/urandom\"></applet></body></html>"));
    Host host(withUrl(dir + "Start.html"));
    ASSERT_EQ(host.init(), 1);
    host.start();
    EXPECT_EQ(host.waitForPixel(10, 10, 0x208040), 0x208040u);
    const auto t0 = std::chrono::steady_clock::now();
    host.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST(Lifecycle, DataservCallbacksNeedVersion100) {
    QPL_DataservCallbacks cb{};
    cb.version = 99;
    EXPECT_EQ(QPL_setDataservCallbacks(&cb), -7);
    cb.version = 100;
    EXPECT_EQ(QPL_setDataservCallbacks(&cb), 0);
    EXPECT_EQ(QPL_setDataservCallbacks(nullptr), 0);
}

// The data server of the next test: a read of "Exit" ends the engine from the callback (as a host
// does when a page shows its "exit" value), by QPL_close (1) or QPL_uninit (2), once.
std::atomic<int> g_endInCallback{0};
std::atomic<int> g_endAnswer{-99};
int readThatEnds(const char *name, char *value, int size) {
    if (std::strcmp(name, "Exit") == 0) {
        if (const int how = g_endInCallback.exchange(0)) {
            if (how == 1) {
                QPL_close();
                g_endAnswer = 0;
            } else {
                g_endAnswer = QPL_uninit();
            }
        }
    }
    std::snprintf(value, static_cast<size_t>(size), "1");
    return 1;
}

// A host that ends the engine from its data server's callback, on the engine thread, does not
// abort its process: the end is asked, the engine ends once the callback returned, the host hears
// code 9 and ends it from its own thread. QPL_uninit there answers -1 and undoes nothing.
TEST(Lifecycle, AnEndAskedFromADataServerCallbackEndsTheEngineAfterIt) {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.valueViewer(10, 10, 180, 40, "Exit");
    b.endMarker();
    for (int how : {1, 2}) {
        SCOPED_TRACE(how == 1 ? "QPL_close" : "QPL_uninit");
        HostOptions o = withUrl(qpt::testDir() + "/engine/Start.html");
        o.settings = {{"soc_contimeo_ms", "300"}, {"soc_sndtimeo_ms", "300"}, {"soc_rcvtimeo_ms", "900"}};
        Host host(o);
        ASSERT_TRUE(host.writeProject(b.bytes()));
        ASSERT_EQ(host.init(), 1);
        QPL_DataservCallbacks cb{100, readThatEnds, heldWrite};
        ASSERT_EQ(QPL_setDataservCallbacks(&cb), 0);
        g_endAnswer = -99;
        host.start();
        ASSERT_GE(host.pollUntil([&](int) { return host.status().state >= 5; }), 0) << host.logText();
        g_endInCallback = how;
        EXPECT_EQ(host.pollForCode(QPL_UPDATE_ENDED, 10000), QPL_UPDATE_ENDED) << host.logText();
        EXPECT_EQ(g_endAnswer.load(), how == 1 ? 0 : -1);
        EXPECT_EQ(g_endInCallback.load(), 0) << "the callback ran";
        const auto t0 = std::chrono::steady_clock::now();
        QPL_close();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_EQ(QPL_uninit(), 0);
        host.shutdown();
    }
}

// ---- One end of the engine ----------------------------------------------------------------------

// The hosts below run on a controller that takes every request and answers none. Their close's
// bound B is 0.3 + 0.3 + 0.9 s: with a write of the host waiting, a close takes B.
constexpr int kHungBoundMs = 1500;

// A host process's engine on plc (which hangs), on a start page of its own (host), with the host's
// write of value waiting for the close (which sends it, and waits for it until B). The process
// ends with 2 when it could not.
void startWithAWriteWaiting(const std::string &folder, const qpt::Controller &plc, int host, const std::string &value) {
    if (!qpt::writeFile(folder + "qplib.xml", qpt::settingsXml({{"debug_level", "1"},
                                                                 {"log_file", "qplib_log.txt"},
                                                                 {"soc_contimeo_ms", "300"},
                                                                 {"soc_sndtimeo_ms", "300"},
                                                                 {"soc_rcvtimeo_ms", "900"}})))
        std::_Exit(2);
    QPL_setWorkingDir(folder.c_str());
    if (QPL_init(0) != 1) std::_Exit(2);
    const std::string page = "h" + std::to_string(host) + "/Start.html";
    QPL_setURL(plc.url(page).c_str());
    QPL_start();
    bool asked = false; // the start page is asked for: its controller is the target
    for (int i = 0; i < 1500 && !asked; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        asked = plc.log().find("GET /" + page) != std::string::npos;
    }
    if (!asked || QPL_write("PLC_PRG.Set", value.c_str(), 1) != 1) std::_Exit(2);
}

// Runs each of hosts in a process of its own, at most atOnce at a time; their exit codes (128 and
// the signal when one ended by a signal, -1 when one did not end within 30 s and was killed).
std::vector<int> runHosts(int hosts, int atOnce, const std::function<void(int)> &host) {
    std::vector<int> codes(static_cast<size_t>(hosts), 0);
    struct Running {
        pid_t pid;
        int index;
        std::chrono::steady_clock::time_point started;
    };
    std::vector<Running> running;
    for (int next = 0; next < hosts || !running.empty();) {
        while (next < hosts && static_cast<int>(running.size()) < atOnce) {
            const pid_t child = fork();
            if (child < 0) return {};
            if (child == 0) {
                g_forkedHost = 1;
                host(next);
                std::_Exit(99); // a host ends by itself
            }
            running.push_back({child, next++, std::chrono::steady_clock::now()});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            if (waitpid(it->pid, &status, WNOHANG) == it->pid) {
                codes[static_cast<size_t>(it->index)] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                it = running.erase(it);
            } else if (std::chrono::steady_clock::now() - it->started > std::chrono::seconds(30)) {
                kill(it->pid, SIGKILL);
                waitpid(it->pid, &status, 0);
                codes[static_cast<size_t>(it->index)] = -1;
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }
    return codes;
}

// The data server of the next test: a browser's read or write of "End" through the panel's web
// server ends the host there, on the web server's thread, by exit(3) (1) or QPL_uninit (2), once.
std::atomic<int> g_webEnd{0};
std::atomic<int> g_webUninitAnswer{-99};
void endOnTheWebServer(const char *name) {
    if (std::strcmp(name, "End") != 0) return;
    char thread[16] = "";
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    if (std::strcmp(thread, "qp-web") != 0) std::_Exit(8); // not the thread this test is about
    const int how = g_webEnd.exchange(0);
    if (how == 1) std::exit(3);
    if (how == 2) g_webUninitAnswer = QPL_uninit();
}
int webRead(const char *name, char *value, int size) {
    endOnTheWebServer(name);
    std::snprintf(value, static_cast<size_t>(size), "1");
    return 1;
}
int webWrite(const char *name, const char *) {
    endOnTheWebServer(name);
    return 1;
}

// A host process of the next test, its page shown and its web server serving: a browser's read
// (or write) makes its data server end it there. Exit codes: 3 the host's exit; 7 QPL_uninit
// answered -1 there and the host ended the engine from its own thread after code 9; 2 no start;
// 4 the uninit there answered otherwise; 5 no code 9; 6 the host's own uninit failed.
[[noreturn]] void hostEndedFromTheWebServer(const std::string &folder, bool write, int how) {
    const int port = qpt::freePort();
    if (!qpt::writeFile(folder + "qplib.xml",
                        qpt::settingsXml({{"debug_level", "1"}, {"log_file", "qplib_log.txt"}, {"httpd_enabled", "1"},
                                          {"http_port", std::to_string(port)}, {"http_bind_ip", "127.0.0.1"}})))
        std::_Exit(2);
    QPL_setWorkingDir(folder.c_str());
    if (QPL_init(0) != 1) std::_Exit(2);
    QPL_DataservCallbacks cb{100, webRead, webWrite};
    QPL_setDataservCallbacks(&cb);
    QPL_setURL((folder + "Start.html").c_str());
    QPL_start();
    QPL_Status st{};
    st.version = 20;
    const auto until = [](int seconds) { return std::chrono::steady_clock::now() + std::chrono::seconds(seconds); };
    for (const auto end = until(60); st.state < 5 && std::chrono::steady_clock::now() < end;) {
        QPL_update(&st);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (st.state < 5) std::_Exit(2);
    g_webEnd = how;
    std::thread([port, write] {
        qpt::exchange(port, write ? "GET /cgi-bin/writeVal.exe?End+1 HTTP/1.0\r\n\r\n"
                                  : "GET /cgi-bin/readVal.exe?End HTTP/1.0\r\n\r\n");
    }).detach();
    bool ended = false; // the host's loop goes on meanwhile, as a host's main loop does
    for (const auto end = until(20); !(ended && g_webUninitAnswer != -99) && std::chrono::steady_clock::now() < end;) {
        ended = QPL_update(&st) == QPL_UPDATE_ENDED || ended;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) std::_Exit(5);
    if (g_webUninitAnswer != -1) std::_Exit(4);
    QPL_close();
    std::exit(QPL_uninit() == 0 ? 7 : 6);
}

// A host that ends from its data server's callback on the web server's thread (a browser's read
// or write of a restart value) ends as documented: exit() with its own code, QPL_uninit there
// answers -1 and asks the engine's end, which the host then finishes from its own thread.
TEST(Lifecycle, EndsAskedFromTheWebServersCallbacksEndAsTheHostAsked) {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.valueViewer(10, 10, 180, 40, "Shown");
    b.endMarker();
    struct Case {
        const char *name;
        bool write;
        int how, code;
    } cases[] = {{"exit from a read", false, 1, 3},
                 {"exit from a write", true, 1, 3},
                 {"QPL_uninit from a read", false, 2, 7},
                 {"QPL_uninit from a write", true, 2, 7}};
    constexpr int kTrials = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> folders;
        for (int i = 0; i < kTrials; i++) {
            folders.push_back(qpt::testDir() + "/web" + std::to_string(c.how) + std::to_string(c.write) + "_" +
                              std::to_string(i) + "/");
            ASSERT_TRUE(qpt::writeProjectFolder(folders.back(), b.bytes()));
        }
        const std::vector<int> codes =
            runHosts(kTrials, 5, [&](int i) { hostEndedFromTheWebServer(folders[static_cast<size_t>(i)], c.write, c.how); });
        ASSERT_EQ(codes.size(), static_cast<size_t>(kTrials));
        for (int i = 0; i < kTrials; i++)
            EXPECT_EQ(codes[static_cast<size_t>(i)], c.code)
                << "host " << i << " (2: not started; 4, 5, 6: see above; -1: hung; above 128: a signal)\n"
                << qpt::readFile(folders[static_cast<size_t>(i)] + "qplib_log.txt");
    }
}

// The id of this process's thread named name (as the library names its threads), or 0.
pid_t threadNamed(const char *name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto &task : fs::directory_iterator("/proc/self/task", ec)) {
        std::string comm = qpt::readFile(task.path().string() + "/comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
    }
    return 0;
}

// A host whose signal handler calls exit() (as a service's SIGTERM handler does) may have it run
// on any thread that does not block the signal, the library's own among them: on each of them
// the process ends with the host's code. The host runs its engine, web server and agent (whose
// portal is not there: it keeps trying), and the signal goes to the named thread.
TEST(Lifecycle, AnExitOnAnyOfTheLibrarysThreadsEndsWithTheHostsCode) {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.valueViewer(10, 10, 180, 40, "Shown");
    b.endMarker();
    const char *threads[] = {"qp-engine", "qp-web", "qp-agent"};
    constexpr int kTrials = 5;
    for (const char *thread : threads) {
        SCOPED_TRACE(thread);
        const std::vector<int> codes = runHosts(kTrials, kTrials, [&](int i) {
            const std::string folder = qpt::testDir() + "/signal_" + thread + std::to_string(i) + "/";
            if (!qpt::writeProjectFolder(folder, b.bytes()) ||
                !qpt::writeFile(folder + "OvtAgent.ini.txt", "tunnelhost=127.0.0.1:" + std::to_string(qpt::freePort()) +
                                                                 "\ntunnelId=Panel-1\nretryTimeMs=200\n") ||
                !qpt::writeFile(folder + "qplib.xml",
                                qpt::settingsXml({{"httpd_enabled", "1"}, {"http_port", std::to_string(qpt::freePort())},
                                                  {"http_bind_ip", "127.0.0.1"}, {"ovtagent_en", "1"}})))
                std::_Exit(2);
            QPL_setWorkingDir(folder.c_str());
            if (QPL_init(0) != 1) std::_Exit(2);
            QPL_setURL((folder + "Start.html").c_str());
            QPL_start();
            QPL_Status st{};
            st.version = 20;
            pid_t target = 0;
            for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 (st.state < 5 || !target) && std::chrono::steady_clock::now() < end;) {
                QPL_update(&st);
                target = threadNamed(thread);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!target) std::_Exit(2);
            struct sigaction sa {};
            sa.sa_handler = exitFromSignal;
            sigaction(SIGUSR1, &sa, nullptr);
            if (syscall(SYS_tgkill, getpid(), target, SIGUSR1) != 0) std::_Exit(2);
            for (;;) { // the host's loop goes on meanwhile
                QPL_update(&st);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        ASSERT_EQ(codes.size(), static_cast<size_t>(kTrials));
        for (int code : codes) EXPECT_EQ(code, 7) << "2: not started; -1: hung; above 128: ended by a signal";
    }
}

// Two ends of the engine asked at once from two threads of a host, 20 ms apart, while the first
// waits for a write to a hung controller: the engine ends once, and both return after its thread
// ended, within B + 2 s of the first. A host process per pair (7: both returned in time; 4: one
// took longer; 5: the second never returned; 6: one returned while the engine thread still ran;
// above 128: ended by a signal, as when a thread joined twice aborts).
TEST(Lifecycle, TwoEndsAtOnceEndTheEngineOnceAndBothReturn) {
    struct Pair {
        const char *name;
        bool firstUninit, secondUninit;
    } pairs[] = {{"close and close", false, false}, {"close and uninit", false, true}, {"uninit and close", true, false}};
    constexpr int kPairs = sizeof pairs / sizeof pairs[0];
    qpt::Controller plc;
    ASSERT_TRUE(plc.ok());
    plc.control("hang&on=1");
    const std::vector<int> codes = runHosts(kPairs, kPairs, [&](int i) {
        const Pair &p = pairs[i];
        const std::string folder = qpt::testDir() + "/ends" + std::to_string(i) + "/";
        std::filesystem::create_directories(folder);
        startWithAWriteWaiting(folder, plc, i, "10" + std::to_string(i));
        const auto end = [](bool uninit) {
            if (uninit) QPL_uninit();
            else QPL_close();
        };
        const auto t0 = std::chrono::steady_clock::now();
        std::atomic<int64_t> secondMs{-1};
        std::atomic<bool> secondEarly{false};
        std::thread second([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            end(p.secondUninit);
            secondEarly = threadNamed("qp-engine") != 0;
            secondMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        });
        end(p.firstUninit);
        const bool firstEarly = threadNamed("qp-engine") != 0;
        const auto firstMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        for (int waited = 0; secondMs < 0 && waited < kHungBoundMs + 5000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (secondMs < 0) std::_Exit(5);
        second.join();
        if (firstEarly || secondEarly) std::_Exit(6);
        QPL_uninit();
        std::_Exit(firstMs < kHungBoundMs + 2000 && secondMs < kHungBoundMs + 2000 ? 7 : 4);
    });
    plc.control("hang&on=0");
    ASSERT_EQ(codes.size(), static_cast<size_t>(kPairs));
    for (int i = 0; i < kPairs; i++) {
        EXPECT_EQ(codes[static_cast<size_t>(i)], 7) << pairs[i].name;
        // The close had the host's write to send, and told what became of it.
        const std::string log = qpt::readFile(qpt::testDir() + "/ends" + std::to_string(i) + "/qplib_log.txt");
        EXPECT_NE(log.find("The host's write of PLC_PRG.Set was"), std::string::npos) << pairs[i].name << "\n" << log;
    }
}

// The data server of the next test: once held, its read of "Held" keeps the engine thread (a
// host's callback that waits on something of its own) until released, 25 s at most.
std::atomic<int> g_hold{0}, g_inHold{0}, g_release{0};
int holdingRead(const char *name, char *value, int size) {
    if (std::strcmp(name, "Held") == 0 && g_hold) {
        g_inHold = 1;
        for (int i = 0; i < 2500 && !g_release; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        g_inHold = 0;
    }
    std::snprintf(value, static_cast<size_t>(size), "1");
    return 1;
}
// The second end of the next test, from a signal handler on the thread whose close runs.
std::atomic<int> g_secondAnswer{-99};
std::atomic<int64_t> g_secondMs{-1};
// Milliseconds of the steady clock; atomic, as the signal handler reads what another thread wrote.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
std::atomic<int64_t> g_secondAsked{0};
void endAgainFromSignal(int) {
    g_secondAnswer = QPL_uninit();
    g_secondMs = steadyMs() - g_secondAsked;
}

// A second end while a host's callback holds the engine thread past the close's bound B: asked
// on another thread, it returns B + 2 s after the first close, before the callback has, with
// nothing undone (uninit -1); asked again on the thread whose close runs (a signal handler), it
// is refused at once. The first close ends the engine once the callback returns, and a last
// uninit then undoes the library. B is 0.3 + 0.3 + 3 s here.
TEST(Lifecycle, ASecondEndReturnsWithinItsBoundWhileACallbackHoldsTheEngine) {
    constexpr int kBoundMs = 3600;
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.valueViewer(10, 10, 180, 40, "Held");
    b.endMarker();
    const std::string folder = qpt::testDir() + "/held/";
    ASSERT_TRUE(qpt::writeProjectFolder(folder, b.bytes()));
    ASSERT_TRUE(qpt::writeFile(folder + "qplib.xml", qpt::settingsXml({{"debug_level", "1"},
                                                                       {"log_file", "qplib_log.txt"},
                                                                       {"soc_contimeo_ms", "300"},
                                                                       {"soc_sndtimeo_ms", "300"},
                                                                       {"soc_rcvtimeo_ms", "3000"}})));
    for (bool sameThread : {false, true}) {
        SCOPED_TRACE(sameThread ? "again on the closing thread" : "on another thread");
        // 7: as above; 2: no start; 3: the callback was never held; 4: the second end returned
        // after the callback (no bound of its own); 5: it answered otherwise; 6: it returned before
        // B (it did not wait) or, on the closing thread, took B (not refused); 8: the last uninit.
        const std::vector<int> codes = runHosts(1, 1, [&](int) {
            QPL_setWorkingDir(folder.c_str());
            if (QPL_init(0) != 1) std::_Exit(2);
            QPL_DataservCallbacks cb{100, holdingRead, heldWrite};
            QPL_setDataservCallbacks(&cb);
            QPL_setURL((folder + "Start.html").c_str());
            QPL_start();
            QPL_Status st{};
            st.version = 20;
            for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 st.state < 5 && std::chrono::steady_clock::now() < end;) {
                QPL_update(&st);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            g_hold = 1;
            for (int i = 0; i < 3000 && !g_inHold; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!g_inHold) std::_Exit(st.state < 5 ? 2 : 3);
            bool heldAtReturn = false;
            if (sameThread) {
                struct sigaction sa {};
                sa.sa_handler = endAgainFromSignal;
                sigaction(SIGUSR1, &sa, nullptr);
                const pthread_t closing = pthread_self();
                std::thread helper([closing, &heldAtReturn] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the close waits
                    g_secondAsked = steadyMs();
                    pthread_kill(closing, SIGUSR1);
                    while (g_secondMs < 0 && g_inHold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    heldAtReturn = g_secondMs >= 0 && g_inHold;
                    g_release = 1;
                });
                QPL_close();
                helper.join();
            } else {
                std::thread first([] { QPL_close(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                g_secondAsked = steadyMs();
                g_secondAnswer = QPL_uninit();
                g_secondMs = steadyMs() - g_secondAsked;
                heldAtReturn = g_inHold;
                g_release = 1;
                first.join();
            }
            if (!heldAtReturn) std::_Exit(4);
            if (g_secondAnswer != -1) std::_Exit(5);
            if (sameThread ? g_secondMs >= kBoundMs : g_secondMs < kBoundMs) std::_Exit(6);
            std::_Exit(QPL_uninit() == 0 ? 7 : 8);
        });
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0], 7) << "-1: hung; above 128: a signal\n" << qpt::readFile(folder + "qplib_log.txt");
    }
}

// A host thread that calls exit() while the host's main thread is in QPL_close (a watchdog, a
// service stop) ends the process with its own code: the exit waits for that close (cut short, as
// an exit sends nothing more) instead of ending the engine a second time. 40 hosts, 5 at a time,
// the exit at different moments of the close.
TEST(Lifecycle, AnExitFromAnotherThreadDuringACloseEndsWithTheHostsCode) {
    constexpr int kTrials = 40;
    qpt::Controller plc;
    ASSERT_TRUE(plc.ok());
    plc.control("hang&on=1");
    const std::vector<int> codes = runHosts(kTrials, 5, [&](int i) {
        const std::string folder = qpt::testDir() + "/exit" + std::to_string(i) + "/";
        std::filesystem::create_directories(folder);
        startWithAWriteWaiting(folder, plc, i, "1");
        const int delayMs = 50 + (i * 37) % 800; // the close waits B for the write
        std::thread([delayMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            std::exit(3);
        }).detach();
        QPL_close();
        for (;;) pause(); // the exit ends the process
    });
    plc.control("hang&on=0");
    ASSERT_EQ(codes.size(), static_cast<size_t>(kTrials));
    for (int i = 0; i < kTrials; i++)
        EXPECT_EQ(codes[static_cast<size_t>(i)], 3) << "host " << i << " (2: not started; -1: hung; above 128: a signal)";
}

} // namespace
