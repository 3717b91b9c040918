// Paint batches of a CODESYS V3 server come from the network: run arbitrary batches (byte 0
// chooses the byte order and whether they start on the background surface) through the
// paint-command interpreter into a small view.
#include "codesys/cds3_internal.h"
#include "foundation/bytebuf.h"
#include "foundation/heaps.h"
#include "graphics/images.h"
#include "graphics/view.h"
#include "values/containers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        MU_initHeap1();
        MU_initHeap2();
        MU_initHeap3();
        CO_resetStore(); // the few containers a batch writes stay between inputs
        DR_setBackgroundColor(0xFFFFFF);
        DR_setTeqSize(160, 120);
        GW_checkViewSize();
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 200000) return 0;
    CDS3_releaseSurface();
    CDS3_session() = CDS3_Session{};
    CDS3_initSurfaces();
    CDS3_Session &s = CDS3_session();
    s.renderLocation = (data[0] >> 1) & 1;
    s.textUtf8 = (data[0] >> 2) & 1;
    s.colourAlpha = (data[0] >> 3) & 1;
    std::vector<uint8_t> batch(data + 1, data + size); // exactly the input: a read past it is seen
    BB_Buffer reader;
    BB_init(&reader, batch.data(), batch.size(), data[0] & 1);
    CDS3_executePaintCommands(&reader, uint32_t(batch.size()));
    IMG_clearCache(); // pictures a batch named (found or not) are not kept for the next input
    return 0;
}
