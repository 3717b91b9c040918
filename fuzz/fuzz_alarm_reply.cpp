// Replies of a controller's alarm program come from the network: the configuration reply and
// the blocks of both generations, read into a list context with every kind of list.
#include "hmi/alarm_list.h"
#include "values/containers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    CO_resetStore(); // each input starts with no containers (colours, list texts)
    const uint8_t mode = data[0];
    ALR_ListContext c;
    char reply[256];
    c.shortReply = reply;
    c.generation = (mode & 1) ? 2 : 1;
    c.kind = 1 + (mode >> 1) % 3;
    c.pageVersion = (mode & 8) ? 22 : 21;
    c.protocolVersion = (mode & 16) ? 201 : 100;
    c.visibleRows = 5;
    std::strcpy(c.listName, "L1");
    std::strcpy(c.prefix, "@MACROALRHISON");
    std::strcpy(c.suffix, "F");
    std::strcpy(c.macroName, "@MACROALRHISONAlarmsList.F");
    const std::string body(reinterpret_cast<const char *>(data + 1), size - 1);
    std::memset(reply, 0, sizeof reply);
    std::memcpy(reply, body.data(), std::min(body.size(), sizeof reply - 1));
    ALR_parseConfig(&c);
    std::string text = body; // the block parsers work in place on a terminated text
    if (c.generation == 2) ALR_parseBlock2(&c, text.data());
    else ALR_parseBlock1(&c, text.data());
    std::string row;
    for (const ALR_Entry &e : c.entries) ALR_historyRow(&c, e, 1, row);
    ALR_sortEntries(&c, (mode & 32) ? -21 : 3);
    return 0;
}
