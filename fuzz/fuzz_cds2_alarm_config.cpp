// "alm_ini.xml" comes from the controller: read arbitrary bytes as the alarm configuration (classes,
// alarms, their state variables into the symbol table) and write the static text file from it.
#include "codesys/cds2.h"
#include "codesys/cds2_alarms.h"
#include "codesys/cds2_client.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "foundation/strings.h"
#include "values/symbols.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TCR_reset();
    MU_clearHeap2(); // the session's lists lay there too
    MU_clearHeap3();
    CDS_createSession();
    CDS_session()->flags |= size > 0 && (data[0] & 1) ? CDS_F_DYNAMIC_TEXTS : CDS_F_LANGUAGE_FILE;
    CDS_allocWork();
    const int h = RA_open("alm_ini.xml", "wb");
    if (h < 0) return 0;
    RA_write(data, 1, int(size), h);
    RA_close(h);
    CDS2_readAlarmConfig();
    // Every alarm through the table's selection and sorting.
    CDS2_AlarmTable table{};
    table.number = 1;
    STR_copy(table.group, "__ANY__", sizeof table.group);
    table.priorityTo = 255;
    table.sortColumn = 1;
    CDS2_selectAlarms(&table);
    RA_delete("static.csv");
    CDS_freeWork();
    CDS_destroySession();
    return 0;
}
