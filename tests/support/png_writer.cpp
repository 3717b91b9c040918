/*
 * Encodes a surface of 32-bit words as an 8-bit RGB PNG through libpng, converting one row at a
 * time, and picks the folder where such pictures are kept. Success needs both libpng and the
 * closing of the file to go well; a failure on the way can leave a partial file behind.
 */
#include "png_writer.h"

#include <png.h>

#include "test_env.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace qpt {

bool writePng(const std::string &path, const uint32_t *pixels, int width, int height, int stride) {
    if (!pixels || width < 1 || height < 1 || stride < width) return false;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // Three bytes per pixel, reused for all rows. It is built before setjmp, so an error jump does
    // not pass over its construction.
    std::vector<png_byte> rowBuf(static_cast<size_t>(width) * 3);
    // libpng reports errors by jumping back here with a non-zero value. The block is then skipped
    // with ok still false, and the cleanup below runs as usual.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            const uint32_t *src = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
            for (int x = 0; x < width; ++x) {
                // The word 0x00102030 gives the bytes 10 20 30; the top byte is dropped.
                rowBuf[x * 3 + 0] = static_cast<png_byte>(src[x] >> 16);
                rowBuf[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
                rowBuf[x * 3 + 2] = static_cast<png_byte>(src[x]);
            }
            png_write_row(png, rowBuf.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Closing flushes buffered data, so a full disk may show up just here. fclose stands first so
    // that the file is closed even when ok is false.
    return std::fclose(f) == 0 && ok;
}

std::string pictureDir() {
    const char *bin = std::getenv("QP_BINARY_DIR");
    if (!bin || !*bin) return testDir();
    std::string dir = std::string(bin) + "/test_pictures";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return ec ? testDir() : dir;
}

} // namespace qpt
