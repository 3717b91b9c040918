// The engine's cycle as a host meets it, through libqplib.so and its engine thread, on the road
// page of road_host.h (1920 x 1080, 2,000 value-bound rectangles and 1,000 value text fields,
// values through pReadVal, period 100 ms, default settings):
// - start to first frame, end to end: a host process started anew (this program with
//   --first-frame) to its first painted frame that shows the page, with the part before its
//   main() (loading libqplib.so and the libraries it needs, their relocations and constructors)
//   given apart; and beside it the restart of the engine inside a running host;
// - a changed cycle: one value changes every cycle, so each cycle reads the values, clears,
//   draws the page whole, publishes and the host paints (engine and host CPU per frame), beside
//   cairo drawing the same page whole in the same rounds (engine_to_cairo) and memcpy of a frame;
// - an unchanged page: engine CPU per second, wake-ups per second beyond the period (medians of
//   one-second windows), frames sent, and the resident memory beside the two view bitmaps; beside
//   them the floors: the CPU a thread takes that only wakes at the period and does nothing, waiting
//   as the engine does (a condition variable) and sleeping;
// - value change to painted pixels: from the host's new value to the painted pixel.
#include "road_host.h"

#include <atomic>
#include <condition_variable>
#if QP_HAVE_CAIRO
#include <cairo.h>
#endif
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

// CPU time of every thread of the process but the calling one (the engine's threads).
double otherThreadsCpuMs() {
    double total = 0;
    const pid_t self = gettid();
    DIR *d = opendir("/proc/self/task");
    if (!d) return 0;
    while (dirent *e = readdir(d)) {
        const long tid = std::atol(e->d_name);
        if (tid <= 0 || tid == self) continue;
        // The kernel's per-thread CPU clock of a thread of this process.
        const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned long>(tid) << 3) | 6);
        timespec ts{};
        if (clock_gettime(clock, &ts) == 0)
            total += static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
    closedir(d);
    return total;
}

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The host process of one start: it prints the monotonic time at main() and at the first frame
// that shows the page, then ends.
int firstFrameHost(double atMain, const char *folder) {
    road::Host host;
    host.folder = folder;
    const bool shown = host.start(false) && host.waitForPage();
    const double atFrame = monotonicMs();
    host.stop();
    std::printf("%.3f %.3f\n", atMain, atFrame);
    return shown ? 0 : 1;
}

void BM_StartupToFirstFrame(benchmark::State &state) {
    // The page is written once by a warm-up start here; each repetition starts a new process.
    road::Host host;
    if (!road::startOrSkip(host, state)) return;
    host.stop();
    std::vector<double> beforeMain;
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) break;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        char self[] = "/proc/self/exe", flag[] = "--first-frame";
        char *argv[] = {self, flag, host.folder.data(), nullptr};
        pid_t pid = -1;
        const double t0 = monotonicMs();
        const int rc = posix_spawn(&pid, self, &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        char line[128] = {};
        size_t got = 0;
        for (ssize_t n; rc == 0 && got + 1 < sizeof line && (n = read(out[0], line + got, sizeof line - 1 - got)) > 0;)
            got += static_cast<size_t>(n);
        close(out[0]);
        int status = 1;
        if (rc == 0) waitpid(pid, &status, 0);
        double atMain = 0, atFrame = 0;
        if (rc != 0 || status != 0 || std::sscanf(line, "%lf %lf", &atMain, &atFrame) != 2) {
            state.SkipWithError("the host process did not show the page");
            break;
        }
        beforeMain.push_back(atMain - t0);
        state.SetIterationTime((atFrame - t0) / 1e3);
    }
    if (!beforeMain.empty()) state.counters["before_main_ms_median"] = road::median(beforeMain);
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// The engine started again inside a host that runs already (QPL_init to the page's first frame).
void BM_RestartToFirstFrame(benchmark::State &state) {
    road::Host host;
    // The page is written once (a warm-up start); each repetition then starts the engine anew
    // and waits for a frame that shows the page.
    if (!road::startOrSkip(host, state)) return;
    host.stop();
    for (auto _ : state) {
        std::fill(host.pixels.begin(), host.pixels.end(), 0u);
        const auto t0 = std::chrono::steady_clock::now();
        const bool started = host.start(false) && host.waitForPage();
        const auto t1 = std::chrono::steady_clock::now();
        host.stop();
        if (!started) {
            state.SkipWithError("the page did not show");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_RestartToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

#if QP_HAVE_CAIRO
// The changed cycle's peer: cairo drawing the same page whole, as a cairo program redraws it:
// the background, each rectangle filled and framed (no anti-aliasing, as the engine's shapes),
// each text field's value text (anti-aliased glyphs, as the engine's).
struct CairoRoad {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, road::kWidth, road::kHeight);
    cairo_t *cr = cairo_create(surface);
    CairoRoad() {
        cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 13);
    }
    ~CairoRoad() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    CairoRoad(const CairoRoad &) = delete;
    CairoRoad &operator=(const CairoRoad &) = delete;
    void draw() {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_line_width(cr, 1);
        for (int i = 0; i < road::kRectangles; ++i) {
            int x, y;
            road::rectangleAt(i, &x, &y);
            cairo_rectangle(cr, x, y, 30, 16);
            cairo_set_source_rgb(cr, 0, 160 / 255.0, 0);
            cairo_fill(cr);
            cairo_rectangle(cr, x + 0.5, y + 0.5, 29, 15);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
        }
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        std::lock_guard<std::mutex> lock(road::g_valueMutex);
        for (int i = 0; i < road::kTexts; ++i) {
            int x, y;
            road::textAt(i, &x, &y);
            cairo_move_to(cr, x + 2, y + 13);
            cairo_show_text(cr, road::g_values[i % road::kValues].c_str());
        }
        cairo_surface_flush(surface);
    }
};

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
#endif

// Five rounds, each the engine for two seconds of changed frames, then the peer drawing the same
// page as many times: the figures are the medians of the rounds, their ratio beside them.
void BM_ChangedCycle(benchmark::State &state) {
    road::Host host;
    if (!road::startOrSkip(host, state)) return;
    constexpr int kRounds = 5;
    for (auto _ : state) {
        std::vector<double> enginePerFrame, allPerFrame, cairoPerFrame;
        int frames = 0, flip = 0;
#if QP_HAVE_CAIRO
        CairoRoad peer;
#endif
        for (int round = 0; round < kRounds; ++round) {
            int roundFrames = 0;
            const double engine0 = otherThreadsCpuMs(), all0 = road::processCpuMs();
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (std::chrono::steady_clock::now() < end) {
                {
                    std::lock_guard<std::mutex> lock(road::g_valueMutex);
                    road::g_values[0] = (flip ^= 1) ? "11" : "12";
                }
                // Wait for the frame of that change, then change again.
                const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * road::kPeriodMs);
                while (std::chrono::steady_clock::now() < limit && !host.pump())
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                ++roundFrames;
            }
            frames += roundFrames;
            enginePerFrame.push_back((otherThreadsCpuMs() - engine0) / roundFrames);
            allPerFrame.push_back((road::processCpuMs() - all0) / roundFrames);
#if QP_HAVE_CAIRO
            const double cairo0 = threadCpuMs();
            for (int i = 0; i < roundFrames; ++i) {
                {
                    std::lock_guard<std::mutex> lock(road::g_valueMutex);
                    road::g_values[0] = (flip ^= 1) ? "11" : "12";
                }
                peer.draw();
            }
            cairoPerFrame.push_back((threadCpuMs() - cairo0) / roundFrames);
#endif
        }
        const double engine = road::median(enginePerFrame);
        state.SetIterationTime(road::median(allPerFrame) / 1e3);
        state.counters["engine_cpu_ms_per_frame"] = engine;
        state.counters["all_cpu_ms_per_frame"] = road::median(allPerFrame);
        state.counters["frames"] = frames;
        if (!cairoPerFrame.empty()) {
            const double cairo = road::median(cairoPerFrame);
            state.counters["cairo_ms_per_frame"] = cairo;
            state.counters["engine_to_cairo"] = engine / cairo;
        }
    }
    host.stop();
    // The publish's peer: one plain copy of a frame.
    std::vector<uint32_t> a(static_cast<size_t>(road::kWidth) * road::kHeight, 1), b(a.size());
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof a[0]);
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["memcpy_frame_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 20;
}
BENCHMARK(BM_ChangedCycle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UnchangedPage(benchmark::State &state) {
    road::Host host;
    if (!road::startOrSkip(host, state)) return;
    // Let the first values and frames settle.
    for (int i = 0; i < 100; ++i) {
        host.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One-second windows: the figures are their medians, so that a window in which the shared
    // machine was busy does not decide them; the mean is given beside.
    // The floors beside it: threads that only wake at the page's period and do nothing else. What
    // that costs on this machine no engine can go below; it is not part of the engine's figure.
    // One waits as the engine does, on a condition variable (two kernel entries per wake: the
    // wait, then the unlock of its mutex, which is taken back marked as contended); the other
    // sleeps (one).
    std::atomic<bool> floorStop{false};
    std::atomic<long> floorWakes{0}; // one switch each, taken out of the engine's wake-ups
    std::mutex condMutex;
    std::condition_variable condWake;
    std::thread condFloor([&] {
        std::unique_lock<std::mutex> lock(condMutex);
        while (!floorStop.load()) {
            condWake.wait_for(lock, std::chrono::milliseconds(road::kPeriodMs));
            floorWakes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::thread sleepFloor([&] {
        while (!floorStop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(road::kPeriodMs));
            floorWakes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const auto threadCpuMs = [](std::thread &t) {
        clockid_t clock{};
        pthread_getcpuclockid(t.native_handle(), &clock);
        timespec ts{};
        clock_gettime(clock, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    };
    constexpr int kWindows = 8;
    for (auto _ : state) {
        int frames = 0;
        std::vector<double> cpuPerS, wakeupsPerS, floorPerS, sleepFloorPerS;
        double cpuTotal = 0, secondsTotal = 0;
        const long reads0 = road::g_reads.load();
        for (int w = 0; w < kWindows; ++w) {
            const double cpu0 = otherThreadsCpuMs(), floor0 = threadCpuMs(condFloor), sleep0 = threadCpuMs(sleepFloor);
            const long switches0 = road::otherThreadSwitches() - floorWakes.load();
            const auto t0 = std::chrono::steady_clock::now();
            const auto end = t0 + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < end) {
                frames += host.pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double floorCpu = threadCpuMs(condFloor) - floor0, sleepCpu = threadCpuMs(sleepFloor) - sleep0;
            const double cpu = otherThreadsCpuMs() - cpu0 - floorCpu - sleepCpu;
            cpuPerS.push_back(cpu / seconds);
            floorPerS.push_back(floorCpu / seconds);
            sleepFloorPerS.push_back(sleepCpu / seconds);
            wakeupsPerS.push_back(static_cast<double>(road::otherThreadSwitches() - floorWakes.load() - switches0) /
                                  seconds);
            cpuTotal += cpu;
            secondsTotal += seconds;
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
        };
        const double cpu = median(cpuPerS), wakeups = median(wakeupsPerS);
        state.SetIterationTime(cpu / 1e3);
        state.counters["engine_cpu_ms_per_s"] = cpu;
        state.counters["engine_cpu_ms_per_s_mean"] = cpuTotal / secondsTotal;
        state.counters["wait_floor_cpu_ms_per_s"] = median(floorPerS);
        state.counters["sleep_floor_cpu_ms_per_s"] = median(sleepFloorPerS);
        state.counters["wakeups_per_s"] = wakeups;
        state.counters["wakeups_beyond_period_per_s"] = wakeups - 1000.0 / road::kPeriodMs;
        state.counters["frames"] = frames;
        state.counters["pReadVal_per_s"] = static_cast<double>(road::g_reads.load() - reads0) / secondsTotal;
    }
    floorStop = true;
    {
        std::lock_guard<std::mutex> lock(condMutex);
    }
    condWake.notify_all();
    condFloor.join();
    sleepFloor.join();
    // The host's own surface is part of the process; the engine's share is the rest.
    const double views = 2.0 * road::kWidth * road::kHeight * 4 / (1024.0 * 1024.0);
    const double surface = road::kWidth * road::kHeight * 4 / (1024.0 * 1024.0);
    const double rss = road::rssMb() - surface;
    state.counters["engine_rss_mb"] = rss;
    state.counters["view_bitmaps_mb"] = views;
    state.counters["rss_per_views"] = rss / views;
    host.stop();
}
BENCHMARK(BM_UnchangedPage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ValueToPixels(benchmark::State &state) {
    road::Host host;
    if (!road::startOrSkip(host, state)) return;
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            const bool hide = i % 2 == 0;
            // The change lands anywhere in the engine's period.
            std::this_thread::sleep_for(std::chrono::milliseconds(3 + (i * 17) % 97));
            const auto t0 = std::chrono::steady_clock::now();
            road::setLevel(hide ? "80" : "0");
            if (!host.waitForPixel(1830, 1020, hide ? 0xFFFFFF : 0x0000FF, 5000)) {
                state.SkipWithError("the value's pixels did not change");
                break;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    host.stop();
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}
BENCHMARK(BM_ValueToPixels)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    const double atMain = monotonicMs();
    if (argc > 2 && std::strcmp(argv[1], "--first-frame") == 0) return firstFrameHost(atMain, argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
