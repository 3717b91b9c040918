#include "foundation/ramdisk.h"

// Not built yet: no RAM disk, so no use to report.
unsigned RA_peak() {
    return 0;
}
