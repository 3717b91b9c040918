// Key-to-caret latency of the edit overlay through the library: QPL_setKeyChar types into the
// shown overlay, QPL_update reports a frame to paint, and QPL_paint draws the overlay with its
// caret moved into the host's surface. The time runs from the key call until the caret shows at
// its new place in the surface. Reported: median and worst of 1,000 keys (a character and a
// backspace in turn, so the text stays short).
#include "engine/engine.h"
#include "engine/input_queue.h"
#include "engine/main_loop.h"
#include "foundation/platform_system.h"
#include "graphics/fonts.h"
#include "qplib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr int kW = 320, kH = 120;

// The caret's column: the rightmost column of the overlay's text area that is black over the
// caret's height (the caret stands right of the text).
int caretColumn(const std::vector<uint32_t> &px) {
    for (int x = 200; x >= 12; --x) {
        bool dark = true;
        for (int y = 13; y < 26 && dark; ++y) dark = px[static_cast<size_t>(y) * kW + static_cast<size_t>(x)] == 0;
        if (dark) return x;
    }
    return -1;
}

void BM_KeyToCaret(benchmark::State &state) {
    char dir[] = "/tmp/qp_bench_edit_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    QPL_setWorkingDir(dir);
    QPL_init(0);
    QPL_setWndHandle(1);
    ENG_setRunning(1);
    VM_setState(5);
    SYS_EditField field{};
    field.id = 1;
    field.x = 10, field.y = 10, field.width = 200, field.height = 24;
    field.font = FC_getFont("Arial", 0, 12);
    std::strcpy(field.text, "12");
    SYS_openEditField(&field);

    std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH, 0x00FF00);
    QPL_Surface surface{1, kW, kH, kW * 4, pixels.data()};
    QPL_Status status{};
    status.version = 20;
    QPL_update(&status);
    QPL_paint(&surface, kW, kH);
    std::vector<double> micros;
    micros.reserve(1000);
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < 1000; ++i) {
            const int before = caretColumn(pixels);
            const auto t0 = std::chrono::steady_clock::now();
            QPL_setKeyChar(3, i % 2 == 0 ? '5' : 8);
            int now = before;
            for (int tries = 0; now == before && tries < 1000; ++tries) {
                if (QPL_update(&status) == 1) QPL_paint(&surface, kW, kH);
                now = caretColumn(pixels);
            }
            const auto t1 = std::chrono::steady_clock::now();
            micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            IQ_clear(); // the field's messages: no engine thread takes them here
        }
    }
    QPL_setWndHandle(0);
    ENG_setRunning(0);
    VM_setState(0);
    QPL_uninit();
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["worst_us"] = micros.back();
    state.counters["keys"] = static_cast<double>(micros.size());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_KeyToCaret)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
