// Placeholder resolution and value refresh.
#include "comm/protocols.h"
#include "foundation/heaps.h"
#include "foundation/target_kinds.h"
#include "tests/support/value_stores.h"
#include "values/containers.h"
#include "values/dataserv.h"
#include "values/links.h"
#include "values/placeholders.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/value_access.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kPoints = 5000;

// A caption without markers: the common case of every text drawn.
void BM_ResolveMarkerFree(benchmark::State &state) {
    qpt::resetValueStores();
    const char *text = "Temperature of the second boiler in the east hall";
    for (auto _ : state)
        benchmark::DoNotOptimize(PH_resolve(text));
}
BENCHMARK(BM_ResolveMarkerFree);

// A text made of container, arithmetic, offset and language placeholders.
void BM_ResolveMarkerHeavy(benchmark::State &state) {
    qpt::resetValueStores();
    for (int i = 0; i < 8; i++)
        CO_writeValue(("c" + std::to_string(i)).c_str(), std::to_string(i * 11).c_str());
    const char *text = "#CO_c0#/#CO_c1#/@CO_c2@ 10+#COFF_c3# 2*#COP_c4#+1 #COP_c5#-3 $CSV_Label$ "
                       "#CO_c6#:@CO_c7@ 100-#COFF_c1# #HTML_Title#";
    for (auto _ : state)
        benchmark::DoNotOptimize(PH_resolve(text));
}
BENCHMARK(BM_ResolveMarkerHeavy);

// The trivial host: every name reads its own length.
int trivialRead(const char *name, char *value, int size) {
    std::snprintf(value, static_cast<size_t>(size), "%zu", std::char_traits<char>::length(name));
    return 1;
}

// One refresh of 5,000 points in host mode, then every point read for its repaint.
void BM_RefreshHostMode5000(benchmark::State &state) {
    qpt::resetValueStores();
    QPL_DataservCallbacks cb{100, trivialRead, nullptr};
    EXTDS_setCallbacks(&cb);
    PPO_setAccessMode(VAM_HOST);
    std::vector<std::string> names;
    for (int i = 0; i < kPoints; i++) {
        names.push_back("Plant.Line" + std::to_string(i % 50) + ".Value" + std::to_string(i));
        PPO_register(names.back().c_str());
    }
    char out[PPO_VALUE_SIZE];
    for (auto _ : state) {
        PPO_refresh(0);
        for (const std::string &name : names)
            benchmark::DoNotOptimize(PPO_readValue(name.c_str(), out, sizeof out));
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    EXTDS_setCallbacks(nullptr);
}
BENCHMARK(BM_RefreshHostMode5000)->Unit(benchmark::kMicrosecond);

// The store road of a controller refresh: 5,000 received texts stored and converted, by an
// item-list poll of the controller link.
int storeAll(const char *, SLIST_List *) {
    for (PpoNode *n = PPO_list()->head; n; n = n->next)
        PPO_storeValue(PPO_ofNode(n), nullptr, "1234");
    return 1;
}

void BM_RefreshControllerStore5000(benchmark::State &state) {
    qpt::resetValueStores();
    CGI_encodingUtf8 = 1;
    PPO_setAccessMode(VAM_CONTROLLER);
    const VL_Links *engine = VL_links();
    VL_Links links = *engine;
    links.pollItemList = storeAll;
    VL_setLinks(&links);
    const int type = TargetType.exchange(TT_ITEM_LISTS);
    for (int i = 0; i < kPoints; i++)
        PPO_register(("MW" + std::to_string(i)).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(PPO_refresh(0));
    state.SetItemsProcessed(state.iterations() * kPoints);
    TargetType = type;
    VL_setLinks(engine);
    PPO_setAccessMode(VAM_HOST);
}
BENCHMARK(BM_RefreshControllerStore5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
