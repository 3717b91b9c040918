// Replies of a CODESYS V2 controller's WebVisu come from the network: parse arbitrary bytes as a
// read reply (plain and client-id protocol), a login, a directory listing and a recipe reply.
#include "codesys/cds2_client.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool once = [] {
        CDS_createSession();
        return true;
    }();
    (void)once;
    PPO_clearList();
    MU_clearHeap1();
    for (const char *name : {"1,0,2,1", "1,2,2,1", "currentclientid", "1,4,81,8"}) PPO_add(name, nullptr);
    CDS_Session *s = CDS_session();
    const char *text = reinterpret_cast<const char *>(data);
    const int n = int(size);
    s->flags = size > 0 && (data[0] & 1) ? uint32_t(CDS_F_CLIENT_ID) : 0u;
    CDS_parseReply(CDS_REPLY_VALUES, nullptr, nullptr, text, n, PPO_list(), 0, 4);
    CDS_parseReply(CDS_REPLY_VALUES, nullptr, nullptr, text, n, PPO_list(), 2, 2);
    CDS_parseReply(CDS_REPLY_DIRECTORY, nullptr, "fuzz_dir.txt", text, n, nullptr, 0, 0);
    CDS_parseReply(CDS_REPLY_RECIPE, nullptr, nullptr, text, n, nullptr, 0, 0);
    CDS_parseReply(CDS_REPLY_LOGIN, nullptr, nullptr, text, n, nullptr, 0, 0);
    RA_delete("fuzz_dir.txt");
    return 0;
}
