// BMP files come with pages from controllers: any bytes, read as a ".bmp" picture.
#include "fuzz/picture_input.h"
#include "graphics/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *name = "fuzz.bmp";
    if (size > (1u << 20) || !fuzz::putInput(name, data, size)) return 0;
    GW_PictureRef picture{};
    picture.name = name;
    picture.info = size > 0 && (data[size - 1] & 1) ? IMG_INFO_ONLY : 0; // the size query too
    BMP_load(&picture);
    fuzz::release(&picture, name);
    return 0;
}
