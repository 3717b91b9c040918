#include "foundation/ramdisk.h"

// Not built yet: no RAM disk, so no use to report.
unsigned RA_peak() {
    return 0;
}

// Not built yet: no RAM disk, so no file can be opened or written.
int RA_open(const char *, const char *) {
    return -1;
}
int RA_write(const void *, int, int, int) {
    return -1;
}
int RA_close(int) {
    return 0;
}
