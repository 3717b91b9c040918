// The worst a CODESYS V3 server sends in one paint batch, run through the paint-command
// interpreter into a 1280 x 800 view: many filled and framed rectangles over many invalidated
// regions (every primitive repeats over the clip list), and long texts wrapped into their boxes.
// Target: well under one frame (16.7 ms at 60 frames a second) per batch; the counter
// frame_share is the batch's time as a share of that frame. And image draws among 65,535
// registered image names (below).
#include "codesys/cds3_internal.h"
#include "comm/html_list.h"
#include "foundation/bytebuf.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "graphics/view.h"
#include "tests/support/cds3_batch.h"
#include "values/containers.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kW = 1280, kH = 800;
constexpr double kFrameMs = 1000.0 / 60.0;

const std::string kText = "Pump 3 of the cooling circuit reports a pressure above the limit set for the night shift; "
                          "check the filter before restarting it - see the maintenance/alarm page +info. ";

// regions: invalidated rectangles; rects: rectangles drawn; texts: wrapped texts of about 1,000 characters.
// Each batch stays below the 80,000 bytes a server may send at once.
std::string worstBatch(int regions, int rects, int texts) {
    qpt::Cds3Batch b;
    for (int i = 0; i < regions; ++i) {
        const int x = (i * 97) % (kW - 120), y = (i * 53) % (kH - 90);
        b.invalidate(x, y, x + 119, y + 89);
    }
    b.line(0, 0xFF000000, 1);
    for (int i = 0; i < rects; ++i) {
        const int x = (i * 37) % (kW - 60), y = (i * 29) % (kH - 40);
        b.fill(0xFF000000u | uint32_t(i * 2654435761u & 0xFFFFFF)).rect(i % 2, x, y, x + 59, y + 39);
    }
    b.font(0xFF000000, 0, 12, "Arial");
    std::string longText;
    while (longText.size() < 1000) longText += kText;
    for (int i = 0; i < texts; ++i) {
        const int x = (i * 151) % (kW - 400), y = (i * 71) % (kH - 200);
        b.text(x, y, x + 399, y + 199, 0x100, longText);
    }
    return b.bytes();
}

void setUp() {
    static const bool ready = [] {
        MU_initHeap1();
        MU_initHeap2();
        MU_initHeap3();
        CO_resetStore();
        DR_setBackgroundColor(0xFFFFFF);
        DR_setTeqSize(kW, kH);
        GW_checkViewSize();
        CDS3_initSurfaces();
        return true;
    }();
    (void)ready;
}

void BM_WorstPaintBatch(benchmark::State &state) {
    setUp();
    const std::string batch = worstBatch(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    for (auto _ : state) {
        BB_Buffer r;
        BB_init(&r, const_cast<char *>(batch.data()), batch.size(), 0);
        CDS3_executePaintCommands(&r, uint32_t(batch.size()));
    }
    state.counters["batch_kb"] = double(batch.size()) / 1024.0;
    state.counters["frame_share"] = benchmark::Counter(double(state.iterations()) * kFrameMs / 1000.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// regions, rectangles, wrapped texts
BENCHMARK(BM_WorstPaintBatch)->Args({1, 1500, 0})->Args({100, 1500, 0})->Args({100, 1000, 20})->Args({1, 0, 60})
    ->Unit(benchmark::kMillisecond);

// A server that registered 65,535 image names under one id, and a batch of 1,000 image draws of
// names that lead there (the first part is a registered name's start) but that no picture of the
// pool has: every draw asks the registered names for the others of its id. Target: under 5 ms a
// batch, the answers of earlier batches forgotten. The argument: 1 when the 1,000 names differ,
// 0 when one name is drawn 1,000 times.
void registerManyNames() {
    static const bool done = [] {
        const int h = RA_open("bench.imagepoolcollection.csv", "w");
        RA_puts("Bench; ;Logo;logo.png\nLib;Other;Pic;pic.png\n", h);
        RA_close(h);
        HL_reset();
        HL_setInUse(1);
        HL_add("APPLICATION", "Bench");
        CDS3_loadImagePool(0);
        constexpr int kNames = 65535;
        qpt::Cds3Batch b;
        b.begin(49).u16(uint16_t(kNames));
        for (int i = 0; i < kNames; i++) b.str8("ns" + std::to_string(i));
        b.u16(uint16_t(kNames));
        for (int i = 0; i < kNames; i++) b.u16(1).u16(uint16_t(i)).u16(1);
        b.end();
        BB_Buffer r;
        BB_init(&r, const_cast<char *>(b.bytes().data()), b.bytes().size(), 0);
        CDS3_executePaintCommands(&r, uint32_t(b.bytes().size()));
        return CDS3_session().registeredNames.size() == size_t(kNames);
    }();
    if (!done) std::abort();
}

void BM_ImageDrawsAmongManyNames(benchmark::State &state) {
    setUp();
    registerManyNames();
    const bool distinct = state.range(0) != 0;
    qpt::Cds3Batch b;
    b.invalidate(0, 0, kW - 1, kH - 1);
    for (int i = 0; i < 1000; i++) b.image("ns", "lib.img" + std::to_string(distinct ? i : 0), 10, 10, 50, 50, 0);
    const std::string batch = b.bytes();
    for (auto _ : state) {
        CDS3_session().nameIndex.answers.clear(); // each batch as the first
        BB_Buffer r;
        BB_init(&r, const_cast<char *>(batch.data()), batch.size(), 0);
        CDS3_executePaintCommands(&r, uint32_t(batch.size()));
    }
}
BENCHMARK(BM_ImageDrawsAmongManyNames)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
