// Empty value stores for the tests and benchmarks of the value modules: no process points
// or order buffers, no symbol tables, both heaps and the container store fresh. Header only,
// so that programs that do not link the test support (benchmarks) can use it too.
#pragma once

#include "foundation/heaps.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include <string>

namespace qpt {

inline void resetValueStores() {
    PPO_clearList();
    MU_clearHeap1();
    PPO_takeOrderBuffers();
    TCR_reset();
    MU_clearHeap2();
    CO_resetStore();
}

// A process point's value as text ("" when there is no such point).
inline std::string pointValue(const char *name) {
    char out[PPO_VALUE_SIZE] = "";
    PPO_copyValue(name, out, sizeof out);
    return out;
}

} // namespace qpt
