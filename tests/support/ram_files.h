// Files of the RAM disk in tests and fuzz targets, written and read whole. Header only, so
// that the fuzz targets, which link no test support, can use it too.
#pragma once

#include "foundation/ramdisk.h"

#include <cstddef>
#include <string>

namespace qpt {

// The bytes as the RAM-disk file name (created or emptied first); false when it cannot be written.
inline bool writeRamFile(const char *name, const void *bytes, size_t size) {
    const int h = RA_openEx(name, "wb", 1);
    if (h < 0) return false;
    const int n = size ? RA_write(bytes, 1, int(size), h) : 0;
    RA_close(h);
    return n == int(size);
}

inline bool writeRamFile(const char *name, const std::string &bytes) {
    return writeRamFile(name, bytes.data(), bytes.size());
}

// The RAM-disk file's bytes (never a local file); `missing` when there is no such file.
inline std::string readRamFile(const char *name, const std::string &missing = "") {
    const int h = RA_openEx(name, "rb", 1);
    if (h < 0) return missing;
    std::string out;
    char piece[4096];
    for (int n; (n = RA_read(piece, 1, sizeof piece, h)) > 0;) out.append(piece, size_t(n));
    RA_close(h);
    return out;
}

} // namespace qpt
