#include "comm/file_cache.h"

// Not built yet: there is no cache folder, so nothing is exported.
FILE *CACHE_openFile(const char *, const char *) {
    return nullptr;
}
int CACHE_storeRamDiskFile(const char *, const char *) {
    return -1;
}
