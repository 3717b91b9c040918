// The export copy of fetched files.
#include "comm/file_cache.h"

#include "engine/urls.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <cstring>
#include <string>

// Flattens a URL path into a single file name and writes data under it in the export folder.
// CACHE_openFile builds on CACHE_fileName and joins the result to the folder; chunks are then
// written and the file closed by the caller, or by CACHE_storeRamDiskFile for a whole RAM disk
// file.
int CACHE_fileName(char *out, int size, const char *urlPath) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (!urlPath) return 0;
    // "/web/a.htm?x=1" becomes ".web.a.htm", while "?x=1" leaves nothing and takes the default
    // name. A lone "/" becomes "." and is refused below.
    std::string name(urlPath, std::strcspn(urlPath, "?#"));
    for (char &c : name)
        if (c == '/' || c == '\\') c = '.';
    if (name.empty()) name = "@default.html";
    // Flattened, a name has no folder left; "." and ".." alone would still name a folder.
    if (name == "." || name == ".." || !SYS_isConfinedName(name.c_str()) || name.size() + 1 > size_t(size)) return 0;
    STR_copy(out, name.c_str(), size);
    return 1;
}

FILE *CACHE_openFile(const char *urlPath, const char *mode) {
    char name[260];
    if (!mode || !CACHE_fileName(name, sizeof name, urlPath)) {
        if (urlPath) LOG_printStr(0, "Cache: refused name %s\n", urlPath);
        return nullptr;
    }
    const char *folder = QP_Settings.export_path[0] ? QP_Settings.export_path : SYS_getWorkingDir();
    char path[520];
    if (!SYS_joinConfined(path, sizeof path, folder, name)) return nullptr;
    return SYS_fopen(path, mode);
}

int CACHE_writeChunk(FILE *file, const void *bytes, int count) {
    if (!file || !bytes || count <= 0) return 0;
    return int(std::fwrite(bytes, 1, size_t(count), file));
}

int CACHE_close(FILE *file) {
    return file ? std::fclose(file) : 0;
}

// The source is opened first, so a missing RAM disk file does not create or truncate a cache file.
int CACHE_storeRamDiskFile(const char *cacheName, const char *ramName) {
    const int h = ramName ? RA_openEx(ramName, "rb", 1) : -1;
    if (h < 0) return -1;
    FILE *out = CACHE_openFile(cacheName, "wb");
    if (!out) {
        RA_close(h);
        return -1;
    }
    char piece[2048];
    int n;
    while ((n = RA_read(piece, 1, sizeof piece, h)) > 0)
        if (CACHE_writeChunk(out, piece, n) != n) break;
    RA_close(h);
    return CACHE_close(out);
}
