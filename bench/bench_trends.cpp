// A trend view at full-HD size: one trend graph of 1920 x 1080 showing 8 trends of 10,000
// samples each (an offline view, value axes and time labels on), redrawn whole per frame.
#include "engine/objects.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "graphics/gdi.h"
#include "graphics/view.h"
#include "hmi/trends.h"
#include "tests/support/page_builder.h"
#include "tests/support/page_stream.h"
#include "values/containers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Loads a one-graph page from memory, fills its trends with samples and times nothing but the draw
// message. Fixture does all preparation in its constructor: heaps and stores first, then the page,
// a first draw, the trend list, the samples and the time window. The benchmark then works on
// object 0, which the page reader left in the object table. The heaps, tables and view are global,
// so the order of the set-up calls matters.
constexpr int kW = 1920, kH = 1080, kTrends = 8, kSamples = 10000;
constexpr int64_t kStart = 1700000000;

// The page in the TEQ format of editor version 105.
std::vector<uint8_t> makePage() {
    qpt::PageBuilder p;
    p.header();
    qpt::PageBuilder::Painter graph; // the trend graph class
    graph.w = kW, graph.h = kH, graph.classId = 10;
    p.painter(graph).listsHeader(5).count(0);
    p.count(1); // one repaint record: the data record
    // The same container name is filled in Fixture after loading; the two spellings must stay
    // equal.
    p.varint(0).varint(5).operand(5, "@MACROOFSTActiveTrends.1");
    p.count(0); // no function keys
    p.endMarker();
    return p.bytes();
}

struct Fixture {
    OB_Object *ob = nullptr;
    Fixture() {
        MU_initHeap1();
        MU_initHeap2();
        MU_initHeap3();
        CO_resetStore();
        OB_resetTable();
        DR_setBackgroundColor(0xFFFFFF);
        DR_setTeqSize(kW, kH);
        GW_checkViewSize();
        // One line per trend, fields split by tabs: the first is T0, -1 and 1. The samples below
        // are sines, so they stay within -1 to 1.
        std::string list;
        for (int t = 0; t < kTrends; ++t) list += "T" + std::to_string(t) + "\t-1\t1\n";
        char old[CO_VALUE_SIZE];
        for (const char *n : {"@MACROOFSTActiveTrends.1", "@MACROOFSTAutoYAxeDescr.1", "@MACROOFSTAutoXAxeDescr.1"})
            CO_readValue(n, old);
        CO_store("@MACROOFSTAutoYAxeDescr.1", "1");
        CO_store("@MACROOFSTAutoXAxeDescr.1", "3");
        std::vector<uint8_t> page = makePage();
        RES_Handle h = qpt::openPageStream(page.data(), page.size());
        TEQ_loadFile(h);
        MEMS_close(h);
        ob = OB_getObj(0);
        if (!ob) return;
        OB_notify(0, OB_MSG_DRAW, 0, nullptr); // attaches the view
        CO_store("@MACROOFSTActiveTrends.1", list.c_str());
        EM_applyActiveTrends(ob);
        EM_TrendView *v = EM_viewOf(ob);
        LST_Iter it;
        int k = 0;
        for (LST_first(&v->trends, &it); LST_hasNext(&it); ++k) {
            auto *t = static_cast<EM_Trend *>(LST_next(&it));
            // Sample times run from kStart to kStart + 9999, one apart, so the window set
            // afterwards covers them all. Adding k shifts the phase, which keeps the eight curves
            // from lying on top of each other.
            for (int i = 0; i < kSamples; ++i) EM_storeSample(t, v, kStart + i, std::sin(i * 0.01 + k));
        }
        EM_setWindow(ob, kStart, kStart + kSamples);
    }
};

void BM_TrendViewFullRedraw(benchmark::State &state) {
    Fixture f;
    EM_TrendView *v = f.ob ? EM_viewOf(f.ob) : nullptr;
    // Without this check an empty or partly filled graph would be timed as if it were the full
    // load.
    if (!v || LST_count(&v->trends) != kTrends) {
        state.SkipWithError("the trend view did not load");
        return;
    }
    for (auto _ : state) {
        OB_notify(0, OB_MSG_DRAW, 0, nullptr);
        benchmark::DoNotOptimize(GW_getPixel(kW / 2, kH / 2));
    }
    state.counters["samples"] = kTrends * kSamples;
}
BENCHMARK(BM_TrendViewFullRedraw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
