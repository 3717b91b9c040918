// Symbol files (TCR) are a project's text files, read from the controller: load arbitrary text as
// the symbol table, then look symbols up and read their attribute fields as pages do.
#include "comm/html_list.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "values/containers.h"
#include "values/symbols.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        QP_Settings.mem_ramdisk_kb = 4096;
        MU_initHeap2();
        HL_paramsLoaded = 1; // symbols are looked up once a start page's parameters are read
        return true;
    }();
    (void)ready;
    if (size > 1 << 20) return 0;
    TCR_reset();
    MU_clearHeap2();
    CO_resetStore(); // the containers live in the heap just cleared
    int h = RA_open("RA://symbols.tcr", "w");
    if (h < 16) return 0;
    if (size) RA_write(data, 1, int(size), h);
    RA_close(h);
    TCR_loadFile("RA://symbols.tcr");
    RA_purge(nullptr);

    char address[256];
    for (const char *key : {"Level", "PLC_PRG.Pump", "B1.W", "%MW10", "T", ".Level"}) {
        for (int byAddress : {0, 1}) {
            const TcrEntry *e = TCR_lookup(key, byAddress);
            if (!e) continue;
            TCR_copyAddress(e, address);
            for (int n = 0; n < 18; n++)
                TCR_attrField(e, n);
            TCR_typeName(e);
            TCR_linkedValue(e);
            TCR_field0Value(e);
            TCR_field1Value(e);
            for (const char *field :
                 {TCR_scaleFactor(e), TCR_scaleOffset(e), TCR_minLimit(e), TCR_maxLimit(e)})
                // A field is a piece of the file, turned into UTF-8 (at most three bytes a byte).
                if (field && std::strlen(field) > 3 * size) __builtin_trap();
        }
        TCR_symbolToAddress(address, key);
    }
    return 0;
}
