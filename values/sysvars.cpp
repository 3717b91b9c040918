#include "values/sysvars.h"

#include "foundation/strings.h"

// Not built yet: every system variable reads as "0" until the table lands.
int SV_getText(const char *name, char *out, int size) {
    (void)name;
    if (out && size > 0) STR_copy(out, "0", size);
    return 0;
}

// Not built yet: there is no table, so the platform's accessors have no row to go into.
SysVarEntry *SV_find(const char *) {
    return nullptr;
}
