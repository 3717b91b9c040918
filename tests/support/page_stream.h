// A page's bytes as a memory stream of the stream layer, the way a page fetched over HTTP reaches
// the TEQ reader. Header only, so that the fuzz targets and benchmarks can use it too.
#pragma once

#include "foundation/streams.h"

#include <cstddef>

namespace qpt {

// Opens a copy of the bytes; the handle (close it with MEMS_close), or -1 when both memory
// streams are in use or memory ran out.
inline RES_Handle openPageStream(const void *bytes, size_t size) {
    const RES_Handle h = MEMS_openString("");
    if (h <= 0) return -1;
    MEMS_setChunkFuncs(h, nullptr, nullptr);
    if (size > 0 && !MEMS_appendChunk(MEMS_get(h), bytes, int(size))) {
        MEMS_close(h);
        return -1;
    }
    return h;
}

} // namespace qpt
