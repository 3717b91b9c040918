// Item-list replies come from the network: parse arbitrary XML-like text into a list of points
// (word arrays included) and by name.
#include "comm/item_lists.h"
#include "foundation/heaps.h"
#include "values/process_points.h"
#include "values/value_kinds.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PPO_clearList();
    MU_clearHeap1();
    ILR_reset();
    for (const char *name : {"A", "AW10", "B"}) PPO_add(name, nullptr);
    ProcessPoint *words = PPO_find("AW10");
    words->kind = VK_MW_STRING;
    words->elementCount = 128;
    std::string text(reinterpret_cast<const char *>(data), size);
    ILR_parseReply(PPO_list(), text.data(), nullptr);
    text.assign(reinterpret_cast<const char *>(data), size);
    ILR_parseReply(nullptr, text.data(), nullptr);
    return 0;
}
