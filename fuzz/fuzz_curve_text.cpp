// Curve texts come from pages, process values and files: interpret arbitrary text on a trend
// graph, as a text the page gave (it may set values) or as one from elsewhere (first byte).
#include "foundation/heaps.h"
#include "graphics/view.h"
#include "painters/trend_graph.h"
#include "values/containers.h"
#include "values/process_points.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        MU_initHeap1();
        MU_initHeap2();
        DR_setBackgroundColor(0xFFFFFF);
        DR_setTeqSize(240, 160);
        GW_checkViewSize();
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    CO_resetStore(); // what a trusted text wrote is gone for the next input
    PPO_clearList();
    MU_clearHeap1();
    static IG_Object graph;
    graph = IG_Object{};
    OB_Object *ob = &graph.head.ob;
    ob->x = 10, ob->y = 10, ob->width = 200, ob->height = 120;
    IG_initObject(&graph);
    graph.topLevelFile = 1; // "#FILE;" names files on disk: their reading is another target's
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    IG_runCurveText(ob, text.c_str(), data[0] & 1);
    return 0;
}
