// Replies of a CODESYS V3 server come from the network: parse arbitrary replies (in the byte
// order the first byte chooses) as the client does, collecting paint data across replies and
// running every batch that completes into a small view.
#include "codesys/cds3_internal.h"
#include "cds3_view.h"
#include "graphics/images.h"
#include "graphics/view.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    cds3FuzzView();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    cds3FuzzView();
    static const bool surfaces = (CDS3_initSurfaces(), true);
    (void)surfaces;
    if (size < 1 || size - 1 > size_t(CDS3_REPLY_MAX)) return 0;
    CDS3_Session &s = CDS3_session();
    s.bigEndian = data[0] & 1;
    s.bestFit = (data[0] >> 1) & 1;
    s.clientInvalid = 0;
    CDS3_bindBuffers(s.bigEndian);
    // One input may hold several replies, each behind a 16-bit length: a paint collection
    // goes on from one to the next as it does over continuation requests.
    size_t at = 1;
    while (at < size) {
        size_t n = size - at;
        if (data[0] & 4) {
            if (n < 2) break;
            n = std::min<size_t>(size - at - 2, size_t(data[at]) | size_t(data[at + 1]) << 8);
            at += 2;
        }
        std::memcpy(CDS3_replyBytes(), data + at, n);
        CDS3_parseReply(int(n));
        at += n;
    }
    CDS3_clearPaintData();
    IMG_clearCache();
    return 0;
}
