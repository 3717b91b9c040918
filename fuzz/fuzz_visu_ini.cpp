// "visu_ini.xml" comes from the controller: read arbitrary bytes as the project file (variables
// into the symbol table, recipes, settings) and as an INI-like language file.
#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_project.h"
#include "codesys/cds2_texts.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "values/symbols.h"

#include <cstddef>
#include <cstdint>

namespace {

int entry(int, const char *, const char *, const char *) {
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TCR_reset();
    MU_clearHeap2(); // the session's lists lay there too
    MU_clearHeap3();
    CDS_createSession();
    CDS_allocWork();
    const int h = RA_open("visu_ini.xml", "wb");
    if (h < 0) return 0;
    RA_write(data, 1, int(size), h);
    RA_close(h);
    CDS2_resetProjectReader();
    CDS_parseXml("visu_ini.xml", CDS_MODE_PROJECT);
    CDS_readIniSections("visu_ini.xml", entry);
    RA_delete("visu_ini.xml");
    CDS_freeWork();
    CDS_destroySession();
    return 0;
}
