// SVG pictures come from controllers: feed the loader arbitrary files, measured and
// rendered into a small picture as the image cache would.
#include "graphics/images.h"
#include "graphics/svg.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/qp_fuzz_svg_" + std::to_string(getpid()) + ".svg";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    int16_t w = 0, h = 0;
    SVG_measure(path.c_str(), &w, &h);
    GW_PictureRef picture{};
    picture.name = path.c_str();
    picture.width = 48;
    picture.height = 32;
    SVG_load(&picture);
    IMG_free(picture.image, 1);
    return 0;
}
