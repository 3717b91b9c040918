// Wago ReadFile replies come from the network: parse arbitrary text against a list of plain
// values and a string of double words.
#include "comm/wago.h"
#include "foundation/heaps.h"
#include "values/process_points.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PPO_clearList();
    MU_clearHeap1();
    for (const char *name : {"MW4", "IX1.2", "MD10", "QB7"}) PPO_add(name, nullptr);
    // The reply lies in a buffer of its own length, without a terminator, as a body may.
    std::vector<char> text(data, data + size);
    void *position = PPO_list()->head;
    WAGO_parseReply(text.data(), int(text.size()), &position);
    return 0;
}
