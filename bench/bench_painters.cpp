// Painters on a dense operator page (1920 x 1080): 2,000 rectangles whose
// colour follows a value and 1,000 text fields that show values. One cycle is
// either a redraw-if-changed pass (a few values changed, every object asked) or
// a full redraw of every object; times are per cycle.
#include "engine/objects.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "graphics/gdi.h"
#include "graphics/view.h"
#include "tests/support/page_stream.h"
#include "values/containers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080, kRects = 2000, kFields = 1000;

// The page in the TEQ format of editor version 105.
class Page {
  public:
    std::vector<uint8_t> bytes;
    void byte(int b) { bytes.push_back(static_cast<uint8_t>(b)); }
    void varint(uint32_t v) {
        if (v < 0x80) {
            byte(v);
        } else if (v < 0x4000) {
            byte(0x80 | (v >> 8));
            byte(v & 0xFF);
        } else {
            byte(0xC0 | (v >> 16));
            byte((v >> 8) & 0xFF);
            byte(v & 0xFF);
        }
    }
    void point(int x, int y) { // both below 2048
        const uint32_t v = static_cast<uint32_t>(x) << 11 | static_cast<uint32_t>(y);
        byte((v >> 16) & 0x3F);
        byte((v >> 8) & 0xFF);
        byte(v & 0xFF);
    }
    void text(const std::string &s) {
        byte(static_cast<int>(s.size() >> 8));
        byte(static_cast<int>(s.size() & 0xFF));
        for (char c : s) byte(static_cast<unsigned char>(c));
    }
    void operand(int kind, const std::string &s) {
        varint(0);
        byte(kind);
        text(s);
    }
    void painter(int classId, int x, int y, int w, int h) {
        byte(23);
        varint(0x01); // a rectangle and the class by id
        point(x, y);
        point(w, h);
        varint(classId);
        varint(5); // lists header
        varint(0);
        varint(0); // no actions
    }
};

std::vector<uint8_t> makePage() {
    Page p;
    p.varint(105);
    char name[16];
    for (int i = 0; i < kRects; ++i) { // 40 x 50 cells of 48 x 10 pixels in the top half
        p.painter(1, (i % 40) * 48, (i / 40) * 10, 46, 9);
        p.varint(1); // one repaint record: interior red while r<i> > 50
        p.varint(1);
        p.varint(39);
        p.varint(0);
        p.byte(11);
        p.byte(255), p.byte(0), p.byte(0);
        std::snprintf(name, sizeof name, "r%d", i);
        p.varint(0);
        p.varint(4);
        p.operand(5, name);
        p.operand(3, "50");
        p.varint(0); // no function keys
    }
    for (int i = 0; i < kFields; ++i) { // 20 x 50 fields of 96 x 10 pixels in the bottom half
        p.painter(5, (i % 20) * 96, 540 + (i / 20) * 10, 94, 10);
        p.varint(2);
        std::snprintf(name, sizeof name, "v%d", i);
        p.varint(0), p.varint(5), p.operand(5, name);
        p.varint(0), p.varint(80), p.operand(3, "NDIGIT4");
        p.varint(0);
    }
    p.byte(35);
    p.byte(255);
    return p.bytes;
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
