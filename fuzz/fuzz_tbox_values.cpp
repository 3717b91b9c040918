// A T-Box's value file comes from the network: store arbitrary text as its "name=value" lines,
// against a list that knows some of the names (the others become new points).
#include "foundation/heaps.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PPO_clearList();
    MU_clearHeap1();
    for (const char *name : {"Level", "Pump", "B1.W", "T%20x"}) PPO_add(name, nullptr);
    const std::string text(reinterpret_cast<const char *>(data), size); // ends in a NUL
    TBOX_loadValues(text.c_str());
    return 0;
}
