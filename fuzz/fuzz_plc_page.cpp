// The PLC value page comes from the controller: store the value block of arbitrary page bodies
// into a small list of points, some of them named by symbols (a string symbol keeps its blanks).
#include "comm/html_list.h"
#include "comm/plc_page.h"
#include "foundation/heaps.h"
#include "values/process_points.h"
#include "values/containers.h"
#include "values/symbols.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        MU_initHeap2();
        HL_paramsLoaded = 1; // symbols are looked up once a start page's parameters are read
        return true;
    }();
    (void)ready;
    PPO_clearList();
    MU_clearHeap1();
    TCR_reset();
    MU_clearHeap2();
    CO_resetStore(); // the containers live in the heap just cleared
    TCR_addEntry("Level", "%MW10", "0;0;INT", 0);
    TCR_addEntry("Text", "%MB20", "0;80;STRING", 0);
    for (const char *name : {"%MW10", "%MB20", "Pump", "B1.W", "T%20x"})
        PPO_add(name, nullptr);
    // An exact-size copy without a terminator, so a read past the end is caught.
    std::unique_ptr<char[]> body(new char[size ? size : 1]);
    if (size) std::memcpy(body.get(), data, size);
    PSC_parsePage(body.get(), size);
    return 0;
}
