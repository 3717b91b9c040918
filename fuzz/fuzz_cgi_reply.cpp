// Replies of a controller's CGI programs come from the network: parse arbitrary bytes into a
// small list of points.
#include "comm/cgi.h"
#include "foundation/heaps.h"
#include "values/process_points.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The points live in heap 1: start each input with a fresh list.
    PPO_clearList();
    MU_clearHeap1();
    CGI_encodingUtf8 = 1;
    for (const char *name : {"A01", "B02", "X,n", "MW10"}) PPO_add(name, nullptr);
    // An exact-size copy without a terminator, so a read past the end is caught.
    std::unique_ptr<char[]> reply(new char[size ? size : 1]);
    if (size) std::memcpy(reply.get(), data, size);
    PpoNode *position = PPO_list()->head;
    CGI_parseReply(reply.get(), int(size), &position);
    return 0;
}
