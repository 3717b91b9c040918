// XBM files are text that comes with pages: any bytes, scanned and drawn into the view.
#include "fuzz/picture_input.h"
#include "graphics/xbm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *name = "fuzz.xbm";
    if (size > (1u << 20) || !fuzz::putInput(name, data, size)) return 0;
    XBM_draw(name, 3, 5);
    RA_delete(name);
    return 0;
}
