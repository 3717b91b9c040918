// The picture readers' fuzz targets share this: the input becomes a RAM-disk file that the
// reader opens by name, a small view to draw into, and the record the reader made is freed
// again, so that nothing carries over from one input to the next.
#pragma once

#include "foundation/ramdisk.h"
#include "graphics/images.h"
#include "graphics/view.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

// A view of 64 x 64 (once), and the input as the RAM-disk file name; false when it did not fit.
inline bool putInput(const char *name, const uint8_t *data, size_t size) {
    static bool viewMade = false;
    if (!viewMade) {
        DR_setTeqSize(64, 64);
        GW_checkViewSize();
        viewMade = true;
    }
    RA_delete(name);
    const int h = RA_open(name, "wb");
    if (h < 0) return false;
    const int written = size ? RA_write(data, 1, static_cast<int>(size), h) : 0;
    RA_close(h);
    return written == static_cast<int>(size);
}

inline void release(GW_PictureRef *picture, const char *name) {
    if (picture->image) IMG_free(picture->image, 1);
    picture->image = nullptr;
    RA_delete(name);
}

} // namespace fuzz
