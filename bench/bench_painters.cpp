// Painters on a dense operator page (1920 x 1080): 2,000 rectangles whose
// colour follows a value and 1,000 text fields that show values. One cycle is
// either a redraw-if-changed pass (a few values changed, every object asked) or
// a full redraw of every object; times are per cycle.
#include "engine/objects.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "graphics/gdi.h"
#include "graphics/view.h"
#include "tests/support/page_builder.h"
#include "tests/support/page_stream.h"
#include "values/containers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080, kRects = 2000, kFields = 1000;

// A painter of the class by id with no actions; its repaint records follow.
void painter(qpt::PageBuilder &p, int classId, int x, int y, int w, int h) {
    qpt::PageBuilder::Painter header;
    header.x = x, header.y = y, header.w = w, header.h = h, header.classId = classId;
    p.painter(header).listsHeader(5).count(0);
}

// The page in the TEQ format of editor version 105.
std::vector<uint8_t> makePage() {
    qpt::PageBuilder p;
    p.header();
    char name[16];
    for (int i = 0; i < kRects; ++i) { // 40 x 50 cells of 48 x 10 pixels in the top half
        painter(p, 1, (i % 40) * 48, (i / 40) * 10, 46, 9);
        std::snprintf(name, sizeof name, "r%d", i);
        p.count(1); // one repaint record: interior red while r<i> > 50
        p.varint(1).varint(39).colourOperand(255, 0, 0).leaf(4, 5, name, 3, "50");
        p.count(0); // no function keys
    }
    for (int i = 0; i < kFields; ++i) { // 20 x 50 fields of 96 x 10 pixels in the bottom half
        painter(p, 5, (i % 20) * 96, 540 + (i / 20) * 10, 94, 10);
        p.count(2);
        std::snprintf(name, sizeof name, "v%d", i);
        p.varint(0).varint(5).operand(5, name);
        p.varint(0).varint(80).operand(3, "NDIGIT4");
        p.count(0);
    }
    p.endMarker();
    return p.bytes();
}

struct Fixture {
    std::vector<uint8_t> page = makePage();
    Fixture() {
        MU_initHeap1();
        OB_resetTable();
        DR_setBackgroundColor(0xFFFFFF);
        DR_setTeqSize(kW, kH);
        GW_checkViewSize();
        char name[16], value[32];
        for (int i = 0; i < kRects; ++i) {
            std::snprintf(name, sizeof name, "r%d", i);
            CO_writeValue(name, i % 2 ? "70" : "20");
        }
        for (int i = 0; i < kFields; ++i) {
            std::snprintf(name, sizeof name, "v%d", i);
            std::snprintf(value, sizeof value, "%d.%d", i, i % 7);
            CO_writeValue(name, value);
        }
        RES_Handle h = qpt::openPageStream(page.data(), page.size());
        TEQ_loadFile(h);
        MEMS_close(h);
    }
    void notifyAll(int32_t message) {
        for (int id = 0; id < OB_getCount(); ++id) OB_notify(static_cast<uint16_t>(id), message, 0, nullptr);
    }
};

void BM_FullRedraw(benchmark::State &state) {
    Fixture f;
    if (OB_getCount() != kRects + kFields) state.SkipWithError("the page did not load whole");
    for (auto _ : state) {
        f.notifyAll(OB_MSG_DRAW);
        benchmark::DoNotOptimize(GW_getPixel(0, 0));
    }
    state.counters["objects"] = OB_getCount();
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

// 20 rectangles and 10 fields change per cycle; everything else stays as it was.
void BM_RedrawIfChanged(benchmark::State &state) {
    Fixture f;
    if (OB_getCount() != kRects + kFields) state.SkipWithError("the page did not load whole");
    f.notifyAll(OB_MSG_DRAW);
    int cycle = 0;
    char name[16], value[32];
    for (auto _ : state) {
        ++cycle;
        for (int k = 0; k < 20; ++k) {
            std::snprintf(name, sizeof name, "r%d", (cycle * 97 + k * 101) % kRects);
            CO_writeValue(name, cycle % 2 ? "90" : "10");
        }
        for (int k = 0; k < 10; ++k) {
            std::snprintf(name, sizeof name, "v%d", (cycle * 31 + k * 89) % kFields);
            std::snprintf(value, sizeof value, "%d.5", cycle);
            CO_writeValue(name, value);
        }
        f.notifyAll(OB_MSG_DRAW_CHANGED);
        benchmark::DoNotOptimize(GW_getPixel(0, 0));
    }
}
BENCHMARK(BM_RedrawIfChanged)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
