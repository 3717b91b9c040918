// Idle wake-ups, end to end: the engine on a page that nothing changes (a start page of the
// default period, 1000 ms, and ten value-bound rectangles whose values never change) and the
// embedded web server without clients, driven as a host drives them: QPL_ calls only, QPL_update
// every 20 ms. Measured per thread ("qp-engine", "qp-web"): context switches per second (each is
// one wake-up of the thread), medians of one-second windows. Target: under 3 per second each.
#include "bench_net.h"
#include "qplib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int hostRead(const char *, char *value, int size) {
    std::snprintf(value, size_t(size), "%d", 42);
    return 1;
}
int hostWrite(const char *, const char *) { return 1; }

// Context switches of the process's thread named name (-1 when there is none).
long switchesOf(const char *name) {
    DIR *d = opendir("/proc/self/task");
    if (!d) return -1;
    long total = -1;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(task + "/comm"), comm);
        if (comm != name) continue;
        std::ifstream in(task + "/status");
        total = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + line.find(':') + 1);
    }
    closedir(d);
    return total;
}

// The idle page, written with the engine's own TEQ generator: ten rectangles, each with a
// colour bound to a value the host answers.
bool writeProject(const std::string &folder) {
    if (QPL_TEQGEN_openTeq((folder + "Main.teq").c_str()) != 1) return false;
    QPL_TeqGenHeader h{};
    h.viewWidth = 320, h.viewHeight = 240;
    h.background[0] = h.background[1] = h.background[2] = 255;
    QPL_TEQGEN_emitTeqHeader(&h);
    for (int i = 0; i < 10; ++i) {
        QPL_TeqGenObject o{};
        o.x = 10 + 30 * i, o.y = 10, o.width = 25, o.height = 25;
        o.interior = 1;
        o.interiorColor[1] = 200;
        o.text1Kind = 1; // the value named in the first text is read each cycle
        std::snprintf(o.text1, sizeof o.text1, "Level%d", i);
        QPL_TEQGEN_emitPainterStaticText(&o);
    }
    if (QPL_TEQGEN_closeTeq() != 1) return false;
    std::ofstream(folder + "Start.html")
        << "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Idle\">"
           "<param name=\"MainTEQName\" value=\"Main.teq\"></applet></body></html>";
    std::ofstream(folder + "qplib.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<uQuill><version>148</version>"
                                          "<debug_level>0</debug_level></uQuill>\n";
    return true;
}

void BM_IdleWakeups(benchmark::State &state) {
    std::string folder = (std::filesystem::temp_directory_path() / "qp_bench_idle.XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    folder += "/";
    QPL_setWorkingDir(folder.c_str());
    QPL_init(0);
    if (!writeProject(folder)) {
        state.SkipWithError("the page could not be written");
        QPL_uninit();
        return;
    }
    static QPL_DataservCallbacks cb{100, hostRead, hostWrite};
    QPL_setDataservCallbacks(&cb);
    QPL_setURL((folder + "Start.html").c_str());
    QPL_start();
    const int port = qpb::freePort();
    if (QPL_startWebServer(port) != 1) {
        state.SkipWithError("the web server did not start");
        QPL_close();
        QPL_uninit();
        return;
    }
    std::vector<uint32_t> pixels(320 * 240);
    QPL_Surface surface{1, 320, 240, 320 * 4, pixels.data()};
    QPL_Status status{};
    status.version = QPL_STATUS_VERSION;
    auto poll = [&](int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (QPL_update(&status) == QPL_UPDATE_PAINT) QPL_paint(&surface, 320, 240);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    poll(3000); // the page loads, its first values come, then nothing changes
    constexpr int kWindows = 10;
    for (auto _ : state) {
        std::vector<double> engine, web;
        for (int w = 0; w < kWindows; ++w) {
            const long e0 = switchesOf("qp-engine"), s0 = switchesOf("qp-web");
            const auto t0 = Clock::now();
            poll(1000);
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            engine.push_back(static_cast<double>(switchesOf("qp-engine") - e0) / seconds);
            web.push_back(static_cast<double>(switchesOf("qp-web") - s0) / seconds);
        }
        std::sort(engine.begin(), engine.end());
        std::sort(web.begin(), web.end());
        state.counters["engine_wakeups_per_s"] = engine[kWindows / 2];
        state.counters["web_server_wakeups_per_s"] = web[kWindows / 2];
        state.counters["state"] = status.state;
        state.SetIterationTime(1);
    }
    QPL_stopWebServer();
    QPL_close();
    QPL_uninit();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IdleWakeups)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
