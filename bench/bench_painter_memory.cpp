// Memory of a page at rest: the demo's controls page (gauge, bar graph, picture, text fields,
// drop-down list) drawn for many cycles, painter by painter and all together, full redraws and
// redraws-if-changed with unchanged values. A page at rest holds its memory flat: a run whose
// allocations, resident size or heap 1 grow past the bounds after its warm-up is reported as an
// error, and the program then ends with 1.
#include "engine/objects.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "graphics/gdi.h"
#include "graphics/view.h"
#include "tests/support/page_stream.h"
#include "values/containers.h"

#include "bench_memory.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/allocator_interface.h>
#endif

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr long kGrowthKb = 2048;   // resident: what the allocator's own caches may add
constexpr long kKeptBytes = 16384; // allocations a page at rest may keep after its warm-up
constexpr int kWarmUp = 200;
bool g_grew = false; // a run's memory grew: the program ends with 1 (scripts/bench stops)

// Bytes the process's allocator has handed out and not had back (the sanitizer's allocator in
// the sanitizer builds).
long liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long>(mallinfo2().uordblks);
#endif
}

struct Page {
    std::map<OB_NotifyFn, std::vector<int16_t>> byPainter; // objects of each painter class
    bool loaded = false;
    Page() {
        // The demo's values and its page, read where its picture is found.
        if (chdir(QP_SOURCE_DIR "/examples/demo") != 0) return;
        std::ifstream in("Controls.teq", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) return;
        RA_init();
        MU_initHeap1();
        OB_resetTable();
        DR_setBackgroundColor(0xE8ECF0);
        DR_setTeqSize(800, 480);
        GW_checkViewSize();
        std::ifstream values("values.txt");
        for (std::string line; std::getline(values, line);)
            if (const size_t eq = line.find('='); eq != std::string::npos)
                CO_writeValue(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str());
        RES_Handle h = qpt::openPageStream(bytes.data(), bytes.size());
        TEQ_loadFile(h);
        MEMS_close(h);
        for (int id = 0; id < OB_getCount(); ++id)
            if (OB_Object *ob = OB_getObj(static_cast<int16_t>(id)); ob && ob->notify)
                byPainter[ob->notify].push_back(static_cast<int16_t>(id));
        loaded = OB_getCount() > 0;
    }
};

Page &page() {
    static Page p;
    return p;
}

// Each object of the group (or every object: group -1) draws in full, then if changed.
void cycle(const std::vector<int16_t> &ids) {
    for (int16_t id : ids) OB_notify(static_cast<uint16_t>(id), OB_MSG_DRAW, 0, nullptr);
    for (int16_t id : ids) OB_notify(static_cast<uint16_t>(id), OB_MSG_DRAW_CHANGED, 0, nullptr);
}

void run(benchmark::State &state, const std::vector<int16_t> &ids) {
    if (!page().loaded || ids.empty()) {
        state.SkipWithError("the demo's controls page did not load");
        return;
    }
    for (int i = 0; i < kWarmUp; ++i) cycle(ids);
    const long rss = qpb::rssKb(), live = liveHeapBytes();
    const unsigned heap = MU_heapUsed(1);
    long cycles = 0;
    for (auto _ : state) {
        cycle(ids);
        ++cycles;
    }
    const long grown = qpb::rssKb() - rss, kept = liveHeapBytes() - live;
    state.counters["rss_growth_kb"] = static_cast<double>(grown);
    state.counters["heap_kept_bytes"] = static_cast<double>(kept);
    state.counters["heap1_growth_bytes"] = static_cast<double>(MU_heapUsed(1)) - heap;
    state.counters["cycles"] = static_cast<double>(cycles);
    if (kept > kKeptBytes || grown > kGrowthKb || MU_heapUsed(1) > heap) {
        static std::string why;
        why = "the page's memory grows while it rests: " + std::to_string(kept) + " bytes kept, " +
              std::to_string(grown) + " kB resident, " +
              std::to_string(long(MU_heapUsed(1)) - long(heap)) + " bytes of heap 1 in " + std::to_string(cycles) +
              " cycles";
        state.SkipWithError(why.c_str());
        g_grew = true;
    }
}

// One benchmark per painter class of the page, named by its class code, and the whole page.
void registerAll() {
    for (const auto &[notify, ids] : page().byPainter) {
        const int16_t code = OB_notify(static_cast<uint16_t>(ids[0]), OB_MSG_INPUT_KIND, 0, nullptr);
        benchmark::RegisterBenchmark(("BM_PainterAtRest/kind" + std::to_string(code)).c_str(),
                                     [ids = ids](benchmark::State &s) { run(s, ids); })
            ->Iterations(12000);
    }
    benchmark::RegisterBenchmark("BM_PageAtRest", [](benchmark::State &s) {
        std::vector<int16_t> all;
        for (int id = 0; id < OB_getCount(); ++id) all.push_back(static_cast<int16_t>(id));
        run(s, all);
    })->Iterations(12000);
}

} // namespace

int main(int argc, char **argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_grew ? 1 : 0;
}
