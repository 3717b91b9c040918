// Wago ReadFile replies come from the network: parse arbitrary text against a list of plain
// values and a string of double words.
#include "comm/wago.h"
#include "foundation/heaps.h"
#include "values/process_points.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PPO_clearList();
    MU_clearHeap1();
    for (const char *name : {"MW4", "IX1.2", "MD10", "QB7"}) PPO_add(name, nullptr);
    std::string text(reinterpret_cast<const char *>(data), size);
    void *position = PPO_list()->head;
    WAGO_parseReply(text.data(), int(text.size()), &position);
    return 0;
}
