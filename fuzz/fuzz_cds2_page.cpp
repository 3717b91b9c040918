// CODESYS V2 page XML comes from the controller: convert arbitrary bytes as a page and read what
// the converter wrote back through the page reader. A page the converter writes must always read
// back whole; a page it cannot convert leaves no page. The same bytes lie beside the page as
// "r.xml", so that a reference to "r" includes the input again (and again, up to the limit).
#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "comm/html_list.h"
#include "engine/objects.h"
#include "engine/painter_factory.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "foundation/strings.h"
#include "tests/support/page_stream.h"
#include "tests/support/ram_files.h"
#include "tests/support/value_stores.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    HL_paramsLoaded = 1;
    RA_purge(nullptr);
    qpt::resetValueStores();
    MU_clearHeap3();
    CDS_createSession();
    qpt::writeRamFile("p.xml", data, size);
    qpt::writeRamFile("r.xml", data, size);
    char path[RA_NAME_SIZE] = "p";
    if (CDS_convertPage(path) == 0) {
        const std::string teq = qpt::readRamFile(path);
        MU_initHeap1();
        OB_clearLayerBase();
        OB_resetTable();
        TEQ_setScale(1.0f, 0);
        TEQ_setReaderState(TEQ_getVersion());
        VM_setLayerMode(VM_LAYER_MAIN);
        VM_clearLayers();
        TEQ_setPagePath(path);
        RES_Handle h = qpt::openPageStream(teq.data(), teq.size());
        const int32_t read = TEQ_loadFile(h);
        MEMS_close(h);
        VM_clearLayers();
        if (read != 0) { // the writer wrote a page its own reader refuses
            std::fprintf(stderr, "the converted page does not read back: %d\n", int(read));
            std::abort();
        }
    } else if (RA_exists("p.teq")) {
        std::abort(); // half a page is no page
    }
    CDS_destroySession();
    RA_purge(nullptr);
    return 0;
}
