// Trend files come from disk and from the files a controller serves: read arbitrary bytes as a
// saved trend file (every version the reader knows) into an offline trend view.
#include "foundation/heaps.h"
#include "hmi/trends.h"
#include "painters/trend_graph.h"
#include "values/containers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        MU_initHeap2();
        MU_initHeap3();
        MU_initHeap4();
        return true;
    }();
    (void)ready;
    // Each input starts with no views, no samples and no containers.
    EM_clearAll();
    MU_clearHeap2();
    MU_clearHeap3();
    MU_clearHeap4();
    CO_resetStore();
    int fd = memfd_create("trend_file", 0);
    if (fd < 0) return 0;
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    static IG_Object graph;
    graph = IG_Object{};
    OB_Object *ob = &graph.head.ob;
    ob->width = 200, ob->height = 100;
    IG_initObject(&graph);
    // The view's lists, as a page that shows them has them.
    char list[CO_VALUE_SIZE];
    CO_readValue("@MACROOFSTAvailableTrends.9", list);
    CO_readValue("@MACROOFSTAvailableTrendsHeadered.9", list);
    if (EM_attachView(ob, "@MACROOFSTActiveTrends.9")) EM_readTrendFile(ob, path);
    close(fd);
    return 0;
}
