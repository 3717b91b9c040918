// GIF files come with pages from controllers: any bytes, read through giflib as a ".gif" picture.
#include "fuzz/picture_input.h"
#include "graphics/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *name = "fuzz.gif";
    if (size > (1u << 20) || !fuzz::putInput(name, data, size)) return 0;
    GW_PictureRef picture{};
    picture.name = name;
    picture.transparentColour = IMG_NO_COLOUR;
    GIF_load(&picture);
    fuzz::release(&picture, name);
    return 0;
}
