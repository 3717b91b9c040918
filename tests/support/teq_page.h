// Reading TEQ pages and single records from memory in the reader's and painters' tests.
// Header only: it needs the engine's objects, which the tests that use it link.
#pragma once

#include "engine/objects.h"
#include "engine/painter_factory.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "qplib.h"
#include "page_builder.h"
#include "page_stream.h"

#include <cstdint>
#include <vector>

namespace qpt {

// The reader's state as a fresh engine has it: heap 1 and the object table empty, no layers,
// scale 1 with no host size, no error. The page version is left to the caller.
inline void resetPageReader() {
    MU_initHeap1();
    OB_clearLayerBase();
    OB_resetTable();
    TEQ_setScale(1.0f, 0);
    TEQ_setScaleMode(1.0f);
    QPL_onSize(0, 0);
    TEQ_setReaderState(TEQ_getVersion());
    VM_setLayerMode(VM_LAYER_MAIN);
    VM_clearLayers();
}

// Reads the page b from memory into page objects; the reader's result.
inline int32_t loadPage(const PageBuilder &b) {
    RES_Handle h = openPageStream(b.bytes().data(), b.size());
    const int32_t r = TEQ_loadFile(h);
    MEMS_close(h);
    return r;
}

// Bytes held open as a memory stream, for tests of single records; the stream stays open until
// the next open or until the holder goes.
class MemoryStream {
  public:
    MemoryStream() = default;
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;
    ~MemoryStream() { close(); }

    // Opens a copy of bytes read as a page of that version would be, with no error set.
    RES_Handle open(const std::vector<uint8_t> &bytes, int version) {
        TEQ_setReaderState(version);
        close();
        handle_ = openPageStream(bytes.data(), bytes.size());
        return handle_;
    }

  private:
    void close() {
        if (handle_ > 0) MEMS_close(handle_);
        handle_ = -1;
    }
    RES_Handle handle_ = -1;
};

} // namespace qpt
