// A small library host for the benchmarks that measure the road a user takes: it speaks only
// the QPL_ interface of libqplib.so, answers values from a table through pReadVal, counts
// pWriteVal calls, and writes the benchmark page with the engine's own TEQ generator.
//
// The page: 1920 x 1080, 2,000 rectangles whose visibility follows a process value and 1,000
// text fields that show one, and on top a 100 x 60 button-like rectangle at (10, 10) whose
// click writes "Click" on the press or on the release.
#pragma once

#include "bench_memory.h"
#include "qplib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace road {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kRectangles = 2000, kTexts = 1000, kValues = 100;
constexpr int kPeriodMs = 100;

// ---- Values ----------------------------------------------------------------------------------
// Values "V0".."V99" answer their table entry; "Level" decides the colour of the marker
// rectangle at (1800, 1000).
inline std::mutex g_valueMutex;
inline std::string g_values[kValues];
inline char g_level[32] = "0";
inline std::atomic<long> g_reads{0};

inline std::mutex g_writeMutex;
inline std::condition_variable g_written;
inline long g_writes = 0;
inline std::chrono::steady_clock::time_point g_writeTime;

inline int hostRead(const char *name, char *value, int size) {
    g_reads.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(g_valueMutex);
    const char *text = "";
    if (name[0] == 'V') {
        const int i = std::atoi(name + 1);
        if (i >= 0 && i < kValues) text = g_values[i].c_str();
    } else if (std::strcmp(name, "Level") == 0) {
        text = g_level;
    }
    std::snprintf(value, static_cast<size_t>(size), "%s", text);
    return 1;
}

inline int hostWrite(const char *, const char *) {
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        g_writeTime = std::chrono::steady_clock::now();
        ++g_writes;
    }
    g_written.notify_all();
    return 1;
}

inline void setLevel(const char *text) {
    std::lock_guard<std::mutex> lock(g_valueMutex);
    std::snprintf(g_level, sizeof g_level, "%s", text);
}

// ---- The page --------------------------------------------------------------------------------
// Where the page's objects lie (writeProject and bench_engine's cairo peer share them).
inline void rectangleAt(int i, int *x, int *y) { *x = 20 + (i % 50) * 37, *y = 80 + (i / 50) * 22; }
inline void textAt(int i, int *x, int *y) { *x = 22 + (i % 25) * 74, *y = 81 + (i / 25) * 22; }

inline QPL_TeqGenObject object(int x, int y, int w, int h) {
    QPL_TeqGenObject o;
    std::memset(&o, 0, sizeof o);
    o.x = x, o.y = y, o.width = w, o.height = h;
    return o;
}

inline void setText(char *out, size_t size, const char *text) { std::snprintf(out, size, "%s", text); }

// Writes Main.teq and Start.html into folder; clickOnRelease: the click's write runs on the release.
inline bool writeProject(const std::string &folder, bool clickOnRelease) {
    const std::string page = folder + "Main.teq";
    if (QPL_TEQGEN_openTeq(page.c_str()) != 1) return false;
    QPL_TeqGenHeader h;
    std::memset(&h, 0, sizeof h);
    h.viewWidth = kWidth, h.viewHeight = kHeight;
    h.background[0] = h.background[1] = h.background[2] = 255;
    setText(h.fontName, sizeof h.fontName, "Arial");
    h.fontSize = 10;
    QPL_TEQGEN_emitTeqHeader(&h);
    char name[16];
    for (int i = 0; i < kRectangles; ++i) {
        int x, y;
        rectangleAt(i, &x, &y);
        QPL_TeqGenObject o = object(x, y, 30, 16);
        o.interior = 1, o.interiorColor[1] = 160;
        o.outline = 1;
        o.lineWidth = 1;
        std::snprintf(name, sizeof name, "V%d", i % kValues);
        o.visibleOp = 4; // hidden while the value is above 50
        o.visibleLeftKind = 1;
        setText(o.visibleLeft, sizeof o.visibleLeft, name);
        o.visibleRightKind = 3;
        setText(o.visibleRight, sizeof o.visibleRight, "50");
        QPL_TEQGEN_emitPainterRectangle(&o);
    }
    for (int i = 0; i < kTexts; ++i) {
        int x, y;
        textAt(i, &x, &y);
        QPL_TeqGenObject o = object(x, y, 70, 18);
        std::snprintf(name, sizeof name, "V%d", i % kValues);
        o.text1Kind = 1; // the process value's text
        setText(o.text1, sizeof o.text1, name);
        setText(o.fontName, sizeof o.fontName, "Arial");
        o.fontSize = 10;
        o.flag = 1;
        QPL_TEQGEN_emitPainterStaticText(&o);
    }
    // The marker: blue, hidden while Level is above 50 (a white spot then).
    QPL_TeqGenObject m = object(1800, 1000, 60, 40);
    m.interior = 1, m.interiorColor[2] = 255;
    m.visibleOp = 4, m.visibleLeftKind = 1, m.visibleRightKind = 3;
    setText(m.visibleLeft, sizeof m.visibleLeft, "Level");
    setText(m.visibleRight, sizeof m.visibleRight, "50");
    QPL_TEQGEN_emitPainterRectangle(&m);
    // The click target, on top.
    QPL_TeqGenObject c = object(10, 10, 100, 60);
    c.interior = 1, c.interiorColor[0] = 200;
    c.event1.kind = 1;
    c.event1.destinationKind = 1;
    setText(c.event1.destination, sizeof c.event1.destination, "Click");
    c.event1.sourceKind = 3;
    setText(c.event1.source, sizeof c.event1.source, "1");
    c.event1.event = clickOnRelease ? 1 : 0;
    QPL_TEQGEN_emitPainterRectangle(&c);
    if (QPL_TEQGEN_closeTeq() != 1) return false;
    std::ofstream(folder + "Start.html")
        << "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Road\">"
           "<param name=\"MainTEQName\" value=\"Main.teq\"><param name=\"Period\" value=\""
        << kPeriodMs << "\"></applet></body></html>";
    return true;
}

// ---- The host --------------------------------------------------------------------------------
inline std::string scratchFolder() {
    std::string dir = (std::filesystem::temp_directory_path() / "qp_bench_road.XXXXXX").string();
    if (!mkdtemp(dir.data())) return "";
    return dir + "/";
}

struct Host {
    std::string folder;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight);
    QPL_Status status{};

    QPL_Surface surface() {
        return QPL_Surface{1, kWidth, kHeight, kWidth * 4, pixels.data()};
    }
    // 1 when a frame was copied.
    int pump() {
        const int code = QPL_update(&status);
        if (code != QPL_UPDATE_PAINT && code != QPL_UPDATE_RESIZE) return 0;
        QPL_Surface s = surface();
        return QPL_paint(&s, kWidth, kHeight);
    }
    uint32_t pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF; }

    // Starts the engine on the benchmark page (the folder is made once per host).
    bool start(bool clickOnRelease) {
        if (folder.empty()) folder = scratchFolder();
        if (folder.empty()) return false;
        for (int i = 0; i < kValues; ++i)
            g_values[i] = std::to_string(i % 50); // every rectangle shown
        setLevel("0");
        status = QPL_Status{};
        status.version = 20;
        QPL_setWorkingDir(folder.c_str());
        QPL_init(0);
        if (!std::filesystem::exists(folder + "Main.teq") && !writeProject(folder, clickOnRelease)) return false;
        static QPL_DataservCallbacks cb{100, hostRead, hostWrite};
        QPL_setDataservCallbacks(&cb);
        QPL_setURL((folder + "Start.html").c_str());
        QPL_start();
        return true;
    }
    // Updates and paints until the pixel has the colour; false after timeoutMs.
    bool waitForPixel(int x, int y, uint32_t want, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            pump();
            if (pixel(x, y) == want) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    // The page is shown: the marker is blue.
    bool waitForPage() { return waitForPixel(1830, 1020, 0x0000FF); }
    void stop() {
        QPL_close();
        QPL_uninit();
    }
};

// Starts the host on the page; a benchmark that cannot see it is skipped with an error.
inline bool startOrSkip(Host &host, benchmark::State &state, bool clickOnRelease = false) {
    if (host.start(clickOnRelease) && host.waitForPage()) return true;
    state.SkipWithError("the page did not show");
    host.stop();
    return false;
}

// ---- Measures ----------------------------------------------------------------------------------
inline double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Context switches of every thread but the calling one: each is a wake-up of an engine thread.
inline long otherThreadSwitches() {
    long total = 0;
    const long self = static_cast<long>(gettid());
    DIR *d = opendir("/proc/self/task");
    if (!d) return 0;
    while (dirent *e = readdir(d)) {
        const long tid = std::atol(e->d_name);
        if (tid <= 0 || tid == self) continue;
        std::ifstream in("/proc/self/task/" + std::string(e->d_name) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + line.find(':') + 1);
        }
    }
    closedir(d);
    return total;
}

inline double rssMb() { return qpb::rssKb() / 1024.0; }

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace road
