// Reading pages of 1,000, 5,000 and 10,000 rectangles (the real painter), each with an action
// (with a condition), a repaint record and a font element before it, into the default heap 1:
// from the RAM disk through the stream layer, as the engine reads converted and downloaded
// pages, and from memory for comparison.
#include "engine/objects.h"
#include "engine/painter_factory.h"
#include "engine/painter_lists.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "foundation/streams.h"
#include "foundation/settings.h"
#include "tests/support/page_stream.h"
#include "tests/support/teq_bytes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Bytes = qpt::TeqBytes;

std::string makePage(int painters) {
    Bytes p;
    p.v(105).b(16).pt(1024, 768).b(22).b(200).b(200).b(200);
    for (int i = 0; i < painters; i++) {
        p.b(6).b(i & 0xFF).b(0x40).b(0x80);
        p.b(32).v(0x01).v(12).b(5).s += "Arial";
        p.b(23).v(0x01 | 0x08).pt(i % 1000, i / 1000 * 10).pt(40, 20).str("XRectangleP");
        p.v(5).v(0).v(1);
        p.v(1).v(1).v(2).op(5, "Tank" + std::to_string(i)).op(3, "1").v(0);
        p.v(0).v(4).op(5, "Level" + std::to_string(i)).op(3, "50");
        p.v(1).v(0).v(1).op(5, "Visible" + std::to_string(i));
        p.v(0);
    }
    p.b(35).b(255);
    return p.s;
}

void BM_ReadPage(benchmark::State &state) {
    QP_Settings.mem_heap1_kb = 0; // the default size a user gets
    const std::string page = makePage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        MU_initHeap1();
        OB_resetTable();
        RES_Handle h = qpt::openPageStream(page.data(), page.size());
        int32_t r = TEQ_loadFile(h);
        MEMS_close(h);
        if (r != 0 || OB_getCount() != state.range(0)) state.SkipWithError("page not read");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ReadPage)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadPageRamDisk(benchmark::State &state) {
    QP_Settings.mem_heap1_kb = 0;
    QP_Settings.mem_ramdisk_kb = 0;
    RA_init();
    const std::string page = makePage(static_cast<int>(state.range(0)));
    int w = RA_open("RA://bench.teq", "w");
    if (w < 0 ||
        RA_write(page.data(), 1, static_cast<int>(page.size()), w) != static_cast<int>(page.size())) {
        state.SkipWithError("RAM disk write failed");
        return;
    }
    RA_close(w);
    for (auto _ : state) {
        MU_initHeap1();
        OB_resetTable();
        RES_Handle h = RES_open("RA://bench.teq", "rb");
        int32_t r = TEQ_loadFile(h);
        RES_close(h);
        if (r != 0 || OB_getCount() != state.range(0)) state.SkipWithError("page not read");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ReadPageRamDisk)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
