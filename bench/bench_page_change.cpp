// Page change through libqplib.so as a host sees it, with the settings a user gets (no
// settings file: default heap sizes) and a 1920 x 1080 view: two pages of 10,000
// rectangles, each with a colour bound to a process value read through pReadVal, are
// opened in turn with QPL_viewJump. Measured per change: the host's call to the
// engine's QPL_UPDATE_VIEW for the new page, to the first frame painted after it, and the
// engine's own CPU time per change (the rest is waiting).
// Also the memory the engine adds to the process until the first page is shown, beside
// the view's two bitmaps.
#include "bench_memory.h"
#include "qplib.h"
#include "tests/support/page_builder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080, kPainters = 10000;
using Clock = std::chrono::steady_clock;

int hostRead(const char *name, char *value, int size) {
    // Levels alternate around the limit, so that both colours of the rectangles are drawn.
    std::snprintf(value, size_t(size), "%d", std::strlen(name) % 2 ? 80 : 20);
    return 1;
}
int hostWrite(const char *, const char *) { return 1; }

// 10,000 rectangles of 18 x 10 in a grid; each is green while its "Level<n>" is above 50.
std::vector<uint8_t> page(int shift) {
    qpt::PageBuilder b;
    b.header().dimension(kW, kH).background(255, 255, 255);
    b.interiorColour(255, 0, 0).outlineColour(0, 0, 0);
    for (int i = 0; i < kPainters; ++i) {
        qpt::PageBuilder::Painter p;
        p.x = (i % 100) * 19 + shift, p.y = (i / 100) * 10, p.w = 18, p.h = 9;
        p.className = "XRectangleP";
        b.painter(p);
        b.listsHeader(5).count(0);
        b.count(1);
        b.varint(1).varint(39).colourOperand(0, 255, 0).leaf(4, 1, "Level" + std::to_string(i % 1000), 3, "50");
        b.count(0);
    }
    b.endMarker();
    return b.bytes();
}

// One engine for the program (a process holds one).
struct Engine {
    std::string folder;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kW) * kH);
    QPL_Status st{};
    QPL_Surface surface{1, kW, kH, kW * 4, nullptr};
    long rssBefore = 0, rssAtFirstFrame = 0; // KB: before QPL_init, once the first page is shown
    bool ok = false;

    Engine() {
        folder = (std::filesystem::temp_directory_path() / ("qp_bench_page_change." + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder);
        folder += "/";
        auto write = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
            std::ofstream(folder + name, std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        };
        write("A.teq", page(0));
        write("B.teq", page(1));
        std::ofstream(folder + "Start.html")
            << "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Bench\">"
               "<param name=\"MainTEQName\" value=\"A.teq\"><param name=\"Period\" value=\"100\">"
               "</applet></body></html>";
        std::fill(pixels.begin(), pixels.end(), 0u); // the host's surface counts before the engine
        surface.pixels = pixels.data();
        rssBefore = qpb::rssKb();
        st.version = 20;
        QPL_setWorkingDir(folder.c_str());
        QPL_init(0);
        QPL_DataservCallbacks cb{100, hostRead, hostWrite};
        QPL_setDataservCallbacks(&cb);
        QPL_onSize(kW, kH);
        QPL_setURL((folder + "Start.html").c_str());
        QPL_start();
        ok = waitForView("A.teq") >= 0 && waitForPaint() >= 0;
        rssAtFirstFrame = qpb::rssKb();
    }
    ~Engine() {
        QPL_close();
        QPL_uninit();
        std::filesystem::remove_all(folder);
    }

    // Polls QPL_update (painting when asked) until pred holds; microseconds since start or -1.
    template <class Pred> double pollUntil(Clock::time_point start, Pred pred) {
        const auto end = start + std::chrono::seconds(20);
        while (Clock::now() < end) {
            const int code = QPL_update(&st);
            if (code == QPL_UPDATE_PAINT) QPL_paint(&surface, kW, kH);
            if (pred(code)) return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            if (code == QPL_UPDATE_NONE) std::this_thread::yield();
        }
        return -1;
    }
    double waitForView(const char *view, Clock::time_point start = Clock::now()) {
        return pollUntil(start, [&](int code) { return code == QPL_UPDATE_VIEW && st.view && std::strstr(st.view, view); });
    }
    double waitForPaint(Clock::time_point start = Clock::now()) {
        return pollUntil(start, [](int code) { return code == QPL_UPDATE_PAINT; });
    }
};

Engine &engine() {
    static Engine e;
    return e;
}

// CPU seconds of the process and of the calling thread.
double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_PageChange10000Painters(benchmark::State &state) {
    Engine &e = engine();
    if (!e.ok) {
        state.SkipWithError("the first page was not shown");
        return;
    }
    std::vector<double> toView, toFrame;
    bool onA = true;
    const double process0 = cpuSeconds(RUSAGE_SELF), host0 = cpuSeconds(RUSAGE_THREAD);
    for (auto _ : state) {
        const char *next = onA ? "B.teq" : "A.teq";
        const auto t0 = Clock::now();
        QPL_viewJump(next);
        const double view = e.waitForView(next, t0);
        const double frame = e.waitForPaint(t0);
        if (view < 0 || frame < 0) {
            state.SkipWithError("the page did not change");
            return;
        }
        toView.push_back(view);
        toFrame.push_back(frame);
        onA = !onA;
    }
    // The host thread polls without pause: what the rest of the process spent is the engine's work.
    const double engine = (cpuSeconds(RUSAGE_SELF) - process0) - (cpuSeconds(RUSAGE_THREAD) - host0);
    state.counters["engine_cpu_ms_per_change"] = engine * 1000 / double(toView.size());
    state.counters["view_ms_median"] = median(toView) / 1000;
    state.counters["frame_ms_median"] = median(toFrame) / 1000;
    state.counters["frame_ms_worst"] = *std::max_element(toFrame.begin(), toFrame.end()) / 1000;
}
BENCHMARK(BM_PageChange10000Painters)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the engine added to the process's resident memory until the first page was shown
// (the host's own surface excluded), beside its two view bitmaps.
void BM_MemoryAtFirstFrame(benchmark::State &state) {
    Engine &e = engine();
    for (auto _ : state) benchmark::DoNotOptimize(e.rssAtFirstFrame);
    const double bitmapsKb = 2.0 * kW * kH * 4 / 1024, engineKb = double(e.rssAtFirstFrame - e.rssBefore);
    state.counters["process_rss_mb"] = double(e.rssAtFirstFrame) / 1024;
    state.counters["engine_mb"] = engineKb / 1024;
    state.counters["engine_per_bitmaps"] = engineKb / bitmapsKb;
}
BENCHMARK(BM_MemoryAtFirstFrame)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
