// HT_Table lookups against std::unordered_map<std::string, void *> on 50,000
// keys shaped like container names. The table has 50,000 buckets, as the
// container store does.
#include "foundation/lists.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Every benchmark here draws on the same key list, and the lookup benchmarks also share one
// prebuilt table and one prebuilt map, each created on first use. They fetch these before their
// timing loops, so the setup stays out of the lookup times. The fill benchmarks build a new
// container on each pass.
constexpr int kKeys = 50000;

// The vector never changes after it is built, so the key text and the string addresses stored as
// values stay valid for the whole run. For example, i = 100 gives "Plant.Line3.Motor100.Speed".
const std::vector<std::string> &keys() {
    static const std::vector<std::string> k = [] {
        std::vector<std::string> v;
        char name[64];
        for (int i = 0; i < kKeys; i++) {
            std::snprintf(name, sizeof name, "Plant.Line%d.Motor%d.Speed", i % 97, i);
            v.emplace_back(name);
        }
        return v;
    }();
    return k;
}

// The lookup table lives for the whole run, like a table in the engine's heaps.
void *keepAlloc(size_t n) {
    // A request for 0 bytes becomes 1, because calloc may return null for size 0.
    return std::calloc(1, n ? n : 1);
}

// The fill benchmark gives its tables back between iterations.
std::vector<void *> g_blocks;
// The allocator receives only a size, so the blocks it hands out have to be recorded in a global.
void *arenaAlloc(size_t n) {
    void *p = std::calloc(1, n ? n : 1);
    g_blocks.push_back(p);
    return p;
}

HT_Table &table() {
    static HT_Table t = [] {
        HT_Table t;
        HT_create(&t, kKeys, keepAlloc, nullptr);
        for (const std::string &k : keys())
            HT_put(&t, k.c_str(), (void *)&k);
        return t;
    }();
    return t;
}

std::unordered_map<std::string, void *> &map() {
    static std::unordered_map<std::string, void *> m = [] {
        std::unordered_map<std::string, void *> m;
        for (const std::string &k : keys())
            m.emplace(k, (void *)&k);
        return m;
    }();
    return m;
}

void BM_HtGet(benchmark::State &state) {
    HT_Table &t = table();
    const auto &k = keys();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HT_get(&t, k[i].c_str()));
        // 7919 shares no factor with 50,000, so the walk visits each key once before repeating, in
        // scattered order: 0, 7919, and later 47514 to 5433.
        i = (i + 7919) % kKeys;
    }
}
BENCHMARK(BM_HtGet);

void BM_UnorderedMapFind(benchmark::State &state) {
    auto &m = map();
    const auto &k = keys();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.find(k[i]));
        i = (i + 7919) % kKeys;
    }
}
BENCHMARK(BM_UnorderedMapFind);

void BM_HtGetMissing(benchmark::State &state) {
    HT_Table &t = table();
    // One letter longer than the stored key for i = 1, so the lookup must fail.
    std::string missing = "Plant.Line1.Motor1.Speedx";
    for (auto _ : state)
        benchmark::DoNotOptimize(HT_get(&t, missing.c_str()));
}
BENCHMARK(BM_HtGetMissing);

void BM_HtFill(benchmark::State &state) {
    for (auto _ : state) {
        HT_Table t;
        HT_create(&t, kKeys, arenaAlloc, nullptr);
        for (const std::string &k : keys())
            HT_put(&t, k.c_str(), nullptr);
        // Freeing is kept off the clock. After it t points to released blocks and must not be used
        // again.
        state.PauseTiming();
        for (void *p : g_blocks)
            std::free(p);
        g_blocks.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HtFill)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapFill(benchmark::State &state) {
    for (auto _ : state) {
        std::unordered_map<std::string, void *> m;
        for (const std::string &k : keys())
            m.emplace(k, nullptr);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapFill)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
