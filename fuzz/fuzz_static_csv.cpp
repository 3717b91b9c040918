// "static.csv" is written from the controller's alarm messages and read back as the page's static
// tag list: read arbitrary bytes through that reader into the HTML list.
#include "comm/html_list.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    HL_reset();
    MU_clearHeap2();
    const int h = RA_open("static.csv", "wb");
    if (h < 0) return 0;
    RA_write(data, 1, int(size), h);
    RA_close(h);
    SP_loadStaticCsv("static.csv");
    char text[256];
    HL_lookup("PLANT.1", text, 1);
    RA_delete("static.csv");
    return 0;
}
