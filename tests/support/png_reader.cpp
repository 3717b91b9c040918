// Reading PNG files apart from the rest of the picture helpers: the benchmarks take it without
// the test programs' folders.
#include "png_writer.h"

#include <png.h>

namespace qpt {

bool readPng(const std::string &path, std::vector<uint8_t> &rgba, int &width, int &height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = int(image.width);
    height = int(image.height);
    return true;
}

} // namespace qpt
