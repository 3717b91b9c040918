// Click-to-pWriteVal latency through the library: QPL_mouseDown and QPL_mouseUp post the
// press and release, the input pump hands them to the page object that holds the point, its
// actions write a process value, and the value reaches the host's data server (pWriteVal).
//
// The page's object is built in the object table directly (the page loader is not needed to
// measure the road of a click), and the pump runs on the benchmark's thread in place of the
// engine thread: the time measured is the engine's own work from the host's call to the host's
// callback. Reported: median and worst of 1,000 clicks.
#include "engine/action_exec.h"
#include "engine/engine.h"
#include "engine/objects.h"
#include "engine/painter_lists.h"
#include "engine/pointer.h"
#include "foundation/heaps.h"
#include "qplib.h"
#include "tests/support/page_objects.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

int g_writes = 0;

int hostRead(const char *, char *value, int size) {
    if (size > 0) value[0] = 0;
    return 0;
}
int hostWrite(const char *, const char *) {
    ++g_writes;
    return 1;
}

// A page of 200 objects; the clicked one (on top) writes "1" to a process value on a press.
void buildPage() {
    qpt::resetObjects();
    for (int i = 0; i < 200; ++i) {
        int16_t id;
        MP_PainterHead *o = qpt::addObject(&id, (i % 20) * 40, (i / 20) * 40, 30, 30, qpt::clickNotify);
        auto *r = static_cast<ACT_Record *>(MU_allocHeap1(sizeof(ACT_Record)));
        r->event = MOUSE_DOWN;
        r->type = ACT_WRITE;
        r->dst.kind = 1;
        r->dst.text = "Valve";
        r->src.kind = 3;
        r->src.text = "1";
        o->list.actions = r;
        o->list.actionCount = 1;
    }
}

void BM_ClickToHostWrite(benchmark::State &state) {
    buildPage();
    QPL_DataservCallbacks cb{100, hostRead, hostWrite};
    QPL_setDataservCallbacks(&cb);
    PPO_setAccessMode(VAM_HOST);
    PPO_setValuesValid(1);
    ENG_setRunning(1);
    std::vector<double> micros;
    micros.reserve(1000);
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < 1000; ++i) {
            int before = g_writes;
            auto t0 = std::chrono::steady_clock::now();
            QPL_mouseDown(15, 15);
            QPL_mouseUp(15, 15);
            while (g_writes == before && IN_pump()) {
            }
            auto t1 = std::chrono::steady_clock::now();
            while (IN_pump()) {
            }
            micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    ENG_setRunning(0);
    QPL_setDataservCallbacks(nullptr);
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["worst_us"] = micros.back();
    state.counters["clicks"] = static_cast<double>(micros.size());
}
BENCHMARK(BM_ClickToHostWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
