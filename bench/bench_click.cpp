// Click to pWriteVal through libqplib.so, as a user's click travels: the host calls
// QPL_mouseDown and QPL_mouseUp on its thread, the engine thread (idle between its cycles)
// takes the events, the page's object runs its action and the value reaches the host's data
// server. The page is the road page of road_host.h (1920 x 1080, 3,000 value-bound objects,
// values through pReadVal); the clicked object writes on the press or on the release, and the
// time is taken from the call that carries that event to the pWriteVal call.
// Reported: median and worst of 200 clicks, spread over the engine's period.
#include "road_host.h"

namespace {

void runClicks(benchmark::State &state, bool onRelease) {
    road::Host host;
    if (!road::startOrSkip(host, state, onRelease)) return;
    std::vector<double> micros;
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < 200; ++i) {
            long before;
            {
                std::lock_guard<std::mutex> lock(road::g_writeMutex);
                before = road::g_writes;
            }
            const auto down = std::chrono::steady_clock::now();
            QPL_mouseDown(50, 40);
            // A user's press lasts a while: the release follows 30 ms later.
            if (onRelease) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            const auto up = std::chrono::steady_clock::now();
            if (onRelease) QPL_mouseUp(50, 40);
            std::unique_lock<std::mutex> lock(road::g_writeMutex);
            const bool written = road::g_written.wait_for(lock, std::chrono::seconds(5),
                                                          [&] { return road::g_writes > before; });
            const auto at = road::g_writeTime;
            lock.unlock();
            if (!onRelease) QPL_mouseUp(50, 40);
            if (!written) {
                state.SkipWithError("no pWriteVal within 5 s");
                break;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(at - (onRelease ? up : down)).count());
            host.pump();
            // The next click lands somewhere else in the engine's period.
            std::this_thread::sleep_for(std::chrono::milliseconds(7 + (i * 13) % 41));
        }
    }
    host.stop();
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["worst_us"] = micros.back();
    state.counters["clicks"] = static_cast<double>(micros.size());
}

void BM_ClickToHostWrite_Press(benchmark::State &state) { runClicks(state, false); }
void BM_ClickToHostWrite_Release(benchmark::State &state) { runClicks(state, true); }
BENCHMARK(BM_ClickToHostWrite_Press)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickToHostWrite_Release)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
