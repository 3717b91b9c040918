// Archives and text files arrive from controllers: feed arbitrary bytes to the zip and gzip
// readers and to the text-mode line reader, all over the RAM disk.
#include "foundation/archive.h"
#include "foundation/charsets.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        QP_Settings.mem_ramdisk_kb = 4096;
        CS_initWin1252();
        return true;
    }();
    (void)ready;
    int h = RA_open("RA://input", "w");
    if (h < 16) return 0;
    if (size) RA_write(data, 1, int(size), h);
    RA_close(h);

    ZIP_extractArchive("RA://input", "RA://out/", 0, 0, size & 1, nullptr);
    GZ_decompressFile("RA://input", "RA://gz.out");

    RES_Handle t = RES_open("RA://input", "rt");
    if (t > 0) {
        char line[64];
        int end = 0;
        for (int i = 0; i < 10000 && !end; i++)
            RES_readln(line, sizeof line, t, &end);
        RES_close(t);
    }
    RA_purge(nullptr); // everything goes for the next input
    return 0;
}
