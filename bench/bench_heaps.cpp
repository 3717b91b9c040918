// Heap allocation against malloc: one million small blocks.
#include "bench_memory.h"
#include "foundation/heaps.h"
#include "foundation/settings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kBlocks = 1000000;
constexpr size_t kBlockSize = 24; // a small record: a few pointers or ints

// Heap 2 sized for the blocks; each iteration clears it, as an engine restart does.
void BM_Heap2Alloc(benchmark::State &state) {
    QP_Settings.mem_heap2_kb = static_cast<uint32_t>((kBlocks * kBlockSize) / 1024 + 1024);
    for (auto _ : state) {
        MU_clearHeap2();
        for (int i = 0; i < kBlocks; i++)
            benchmark::DoNotOptimize(MU_allocHeap2(kBlockSize));
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_Heap2Alloc)->Unit(benchmark::kMillisecond);

// The same with malloc plus the zero fill the heap gives, and the frees a clearing saves.
void BM_MallocZeroFree(benchmark::State &state) {
    std::vector<void *> blocks(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; i++) {
            blocks[i] = std::calloc(1, kBlockSize);
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (void *p : blocks)
            std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_MallocZeroFree)->Unit(benchmark::kMillisecond);

constexpr uint32_t kUtilKb = static_cast<uint32_t>((kBlocks * kBlockSize) / 1024 + 1024);

// The first block of the util heap, which creates it: its time and what it adds to the
// process's resident memory (once per process, so one iteration, before BM_UtilAlloc).
void BM_UtilHeapFirstUse(benchmark::State &state) {
    QP_Settings.mem_utils_kb = kUtilKb;
    long before = 0, after = 0;
    for (auto _ : state) {
        before = qpb::rssKb();
        benchmark::DoNotOptimize(MU_utilAlloc(kBlockSize));
        after = qpb::rssKb();
    }
    state.counters["heap_mb"] = kUtilKb / 1024.0;
    state.counters["rss_added_mb"] = double(after - before) / 1024;
}
BENCHMARK(BM_UtilHeapFirstUse)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_UtilAlloc(benchmark::State &state) {
    QP_Settings.mem_utils_kb = kUtilKb;
    for (auto _ : state) {
        MU_initUtilHeap();
        for (int i = 0; i < kBlocks; i++)
            benchmark::DoNotOptimize(MU_utilAlloc(kBlockSize));
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_UtilAlloc)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
