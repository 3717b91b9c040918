// Texts and files shown in file viewers come from controllers and values: feed arbitrary bytes
// to the row and column parser, the cell reader and the escaped file reader with its row index.
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "painters/file_viewer_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        QP_Settings.mem_ramdisk_kb = 4096;
        return true;
    }();
    (void)ready;
    FV_Layout l{};
    l.raw = size > 0 && (data[0] & 1);
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str(); // a value text ends at its first NUL
    FV_parseText(&l, text.data());
    char cell[FV_CELL_SIZE];
    for (int32_t row : {0, 1, l.rows / 2, l.rows - 1})
        for (int32_t column : {-1, 0, 1, FV_MAX_COLUMNS})
            FV_getCellText(&l, text.c_str(), cell, row, column);

    int h = RA_open("RA://viewer", "w");
    if (h < 16) return 0;
    if (size) RA_write(data, 1, static_cast<int>(size), h);
    RA_close(h);
    FV_Reader r;
    if (FV_scanFile(&l, &r, "RA://viewer")) {
        FV_readerClose(&r);
        FV_getFileCellText(&l, "RA://viewer", cell, l.rows - 1, 0);
        FV_getFileCellText(&l, "RA://viewer", cell, l.rows / 2, -1);
    }
    FV_forgetFile(&l);
    RA_purge(nullptr);
    return 0;
}
