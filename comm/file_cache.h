// Local file cache of fetched and extracted files.
#pragma once

#include <cstdio>

FILE *CACHE_openFile(const char *urlPath, const char *mode);            // the cache file, or null
int CACHE_storeRamDiskFile(const char *cacheName, const char *ramName); // -1 not opened, else close result
