// Replies of a controller's trend program come from the network: its list configuration, the
// information of each trend and the blocks of a history, read into a controller trend view of
// two trends with the load type the first byte chooses. The rest of the input holds the three
// replies, separated by NUL bytes.
#include "comm/cgi.h"
#include "foundation/heaps.h"
#include "hmi/trends.h"
#include "painters/trend_graph.h"
#include "values/containers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string g_replies[3]; // configuration, trend information, history block

int answer(int, const char *query, char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const char *q = query ? query : "";
    const std::string &r = std::strstr(q, "action=loadTrend")    ? g_replies[2]
                           : std::strstr(q, "action=configNSta") ? g_replies[1]
                           : std::strstr(q, "action=config")     ? g_replies[0]
                                                                 : g_replies[2];
    const size_t n = r.size() < size_t(size) - 1 ? r.size() : size_t(size) - 1;
    std::memcpy(buffer, r.data(), n);
    buffer[n] = 0;
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        MU_initHeap2();
        MU_initHeap3();
        MU_initHeap4();
        CGI_setReplySource(answer);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    EM_clearAll();
    MU_clearHeap2();
    MU_clearHeap3();
    MU_clearHeap4();
    CO_resetStore();
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t at = 0;
    for (std::string &r : g_replies) {
        const size_t end = rest.find('\0', at);
        r = rest.substr(at < rest.size() ? at : rest.size(), end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? rest.size() : end + 1;
    }
    CO_add("@MACROOFTAvailableTrends.7", "T1\t1\t10\t255,0,0\nT2\t2\t20\t0,0,255\n");
    CO_add("@MACROOFTActiveTrends.7", "T1\t1\t10\t255,0,0\nT2\t2\t20\t0,0,255\n");
    CO_add("@MACROOFTLoadType.7", std::to_string(data[0] % 6).c_str());
    static IG_Object graph;
    graph = IG_Object{};
    OB_Object *ob = &graph.head.ob;
    ob->width = 200, ob->height = 100;
    IG_initObject(&graph);
    EM_openView(ob, "@MACROOFTActiveTrends.7");
    EM_TrendView *v = EM_viewOf(ob);
    if (v && EM_prepareLoad(v))
        for (int step = 0; step < 8 && !EM_loadStep(v); step++) EM_loadProgress(v);
    return 0;
}
