// Engine life cycle: the time from QPL_init to the first published frame, and
// the processor time of one idle main-loop cycle.
//
// Without page loading the first frame is the failed-load screen, drawn after
// four cycles without a page; the page period is cut to 10 ms so that the
// figure is the engine's own start-up work plus four short cycles.
#include "engine/engine.h"
#include "engine/main_loop.h"
#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "graphics/view.h"
#include "qplib.h"
#include "values/sysvars.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Runs in a scratch folder so that the settings file and log stay out of the tree.
void enterScratchFolder() {
    static bool done = false;
    if (done) return;
    std::string dir = (std::filesystem::temp_directory_path() / "qp_bench_engine.XXXXXX").string();
    if (mkdtemp(dir.data()) && chdir(dir.c_str()) == 0) done = true;
}

double threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void BM_StartupToFirstFrame(benchmark::State &state) {
    enterScratchFolder();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QPL_init(0);
        VM_setPagePeriod(10);
        QPL_setURL("missing.teq");
        QPL_start();
        while (GW_framesPublished() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        QPL_close();
        QPL_uninit();
    }
    VM_setPagePeriod(1000);
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One cycle of a page that holds no changing object: pump, page check, value
// refresh, a redraw of the 800 x 600 view, the periodic steps, the wait. The
// loop runs on this thread; another thread stops it after the cycles.
void BM_IdleCycle(benchmark::State &state) {
    enterScratchFolder();
    constexpr uint32_t kCycles = 50;
    for (auto _ : state) {
        VM_setState(0);
        VM_resetPageState();
        VM_clearAll();
        MU_allocHeap1(64); // heap 1 holds a page: every cycle redraws
        DR_setTeqSize(800, 600);
        VM_setPagePeriod(0);
        ENG_setRunning(1);
        const uint32_t first = SV_cycleCount();
        std::thread stopper([first] {
            while (SV_cycleCount() - first < kCycles)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            VM_stop();
        });
        const double cpu0 = threadCpuUs();
        const auto t0 = std::chrono::steady_clock::now();
        VM_mainLoop();
        const double cpu = threadCpuUs() - cpu0;
        const auto wall = std::chrono::steady_clock::now() - t0;
        stopper.join();
        const uint32_t cycles = SV_cycleCount() - first;
        state.SetIterationTime(cpu / 1e6 / cycles);
        state.counters["cpu_us_per_cycle"] = cpu / cycles;
        state.counters["wall_ms_per_cycle"] =
            std::chrono::duration<double, std::milli>(wall).count() / cycles;
        VM_onDestroy();
        GDW_ClearAll();
    }
    VM_setPagePeriod(1000);
}
BENCHMARK(BM_IdleCycle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
