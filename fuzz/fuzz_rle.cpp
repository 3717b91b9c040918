// RLE pictures come with pages: any bytes, read for a reference whose size the first two
// bytes choose.
#include "fuzz/picture_input.h"
#include "graphics/rle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *name = "fuzz.rle";
    if (size < 2 || size > (1u << 20)) return 0;
    GW_PictureRef picture{};
    picture.name = name;
    picture.width = static_cast<int16_t>(data[0] % 80);
    picture.height = static_cast<int16_t>(data[1] % 80);
    if (!fuzz::putInput(name, data + 2, size - 2)) return 0;
    RLE_load(&picture);
    fuzz::release(&picture, name);
    return 0;
}
