// The export copy ("cache folder") of fetched and extracted files.
//
// With the setting "export_en" on, every file fetched from a controller (and every file a page
// reads or an archive yields) is also written into the folder "export_path" (empty: the working
// folder) under the name of its path, with '/' and '\' turned into '.', the query and fragment
// cut, and "@default.html" for an empty path. Names come from controllers: the joined name must
// stay inside the folder, or nothing is written.
#pragma once

#include <cstdio>

// The flat cache name of a URL path into out; 1, or 0 (out empty) when it is not a confined name.
int CACHE_fileName(char *out, int size, const char *urlPath);
FILE *CACHE_openFile(const char *urlPath, const char *mode);            // the cache file, or null
int CACHE_writeChunk(FILE *file, const void *bytes, int count);         // bytes written
int CACHE_close(FILE *file);                                            // fclose's result
int CACHE_storeRamDiskFile(const char *cacheName, const char *ramName); // -1 not opened, else close result
