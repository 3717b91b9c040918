// Paint batches of a CODESYS V3 server come from the network: run arbitrary batches (byte 0
// chooses the byte order and whether they start on the background surface) through the
// paint-command interpreter into a small view.
#include "codesys/cds3_internal.h"
#include "cds3_view.h"
#include "foundation/bytebuf.h"
#include "graphics/images.h"
#include "graphics/view.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    cds3FuzzView();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    cds3FuzzView();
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
