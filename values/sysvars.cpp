#include "values/sysvars.h"

#include "foundation/strings.h"

// Not built yet: every system variable reads as "0" until the table lands.
int SV_getText(const char *name, char *out, int size) {
    (void)name;
    if (out && size > 0) STR_copy(out, "0", size);
    return 0;
}
