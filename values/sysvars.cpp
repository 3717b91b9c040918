#include "values/sysvars.h"

// Not built yet: there is no table, so the platform's accessors have no row to go into.
SysVarEntry *SV_find(const char *) {
    return nullptr;
}
