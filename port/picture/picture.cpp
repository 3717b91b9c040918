// The system picture loader's stand-in over libpng (its simplified reading interface) and
// libjpeg-turbo (straight into 32-bit pixels).
#include "port/picture/picture.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// A missing size rule refuses every size. The pixels come from malloc without clearing, so the
// decoder must write each one before the image is handed out; a 100 x 50 picture takes 100 * 50 *
// 4 = 20000 bytes.
PIC_Image *newImage(int64_t w, int64_t h, PIC_SizeRule allowed, int32_t bits) {
    if (w < 1 || h < 1 || !allowed || !allowed(w, h)) return nullptr;
    auto *image = static_cast<PIC_Image *>(std::calloc(1, sizeof(PIC_Image)));
    if (!image) return nullptr;
    image->pixels = static_cast<uint32_t *>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
    if (!image->pixels) {
        std::free(image);
        return nullptr;
    }
    image->width = static_cast<int32_t>(w);
    image->height = static_cast<int32_t>(h);
    image->bitsPerPixel = bits;
    return image;
}

// libjpeg reports fatal errors through this hook; it returns to the decoder's set-up point.
struct JpegError {
    // Must stay the first member: jpegFail casts the library's pointer to mgr back to the whole
    // JpegError to reach the jump buffer.
    jpeg_error_mgr mgr;
    jmp_buf back;
};

// libjpeg requires that this hook never returns to it; the value 1 makes setjmp come back
// non-zero, which selects the clean-up branch.
void jpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError *>(cinfo->err)->back, 1); }
void jpegQuiet(j_common_ptr, int) {}
void jpegNoMessage(j_common_ptr) {}

} // namespace

bool PIC_isPng(const uint8_t *bytes, size_t count) {
    static const uint8_t sig[6] = {0x89, 'P', 'N', 'G', '\r', '\n'};
    return bytes && count >= 8 && std::memcmp(bytes, sig, sizeof sig) == 0;
}

bool PIC_isJpeg(const uint8_t *bytes, size_t count) {
    return bytes && count >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

PIC_Image *PIC_decodePng(const uint8_t *bytes, size_t count, PIC_SizeRule allowed) {
    if (!PIC_isPng(bytes, count)) return nullptr;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes, count)) return nullptr;
    // Has to be read before png.format is overwritten below, because until then it still describes
    // the file's own pixels.
    const int32_t bits = (png.format & PNG_FORMAT_FLAG_ALPHA) ? 32 : 24;
    PIC_Image *image = newImage(png.width, png.height, allowed, bits);
    if (!image) {
        png_image_free(&png);
        return nullptr;
    }
    // B, G, R, A in memory: one little-endian 0xAARRGGBB word per pixel.
    png.format = PNG_FORMAT_BGRA;
    // A row stride of 0 means tightly packed rows, which matches the width * height buffer. No
    // background colour is passed since the alpha channel is kept.
    if (!png_image_finish_read(&png, nullptr, image->pixels, 0, nullptr)) {
        png_image_free(&png);
        PIC_free(image);
        return nullptr;
    }
    return image;
}

PIC_Image *PIC_decodeJpeg(const uint8_t *bytes, size_t count, PIC_SizeRule allowed) {
    if (!PIC_isJpeg(bytes, count) || count > 0xFFFFFFFFu) return nullptr;
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Set before the jump point: what a failed decode must free.
    PIC_Image *volatile image = nullptr;
    // The error hooks go in before jpeg_create_decompress, which can already report a failure
    // through them.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    err.mgr.output_message = jpegNoMessage;
    // The first pass returns 0 and goes on; a fatal error in a later library call lands here. The
    // image may still be null then, which PIC_free accepts.
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        PIC_free(image);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(count));
    jpeg_read_header(&cinfo, TRUE);
    // The header supplies the size, so a refused picture stops before decompression starts.
    image = newImage(cinfo.image_width, cinfo.image_height, allowed, 24);
    if (!image) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // Must follow jpeg_read_header, which sets a default output format, and precede
    // jpeg_start_decompress, which acts on it.
    cinfo.out_color_space = JCS_EXT_BGRA; // B, G, R, 0xff: the pixel word's byte order
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(image->pixels + static_cast<size_t>(cinfo.output_scanline) *
                                                                     static_cast<size_t>(image->width));
        // Each call advances output_scanline, which ends the loop and places the next row: with a
        // width of 100, row 3 starts at pixel 300.
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

void PIC_free(PIC_Image *image) {
    if (!image) return;
    std::free(image->pixels);
    std::free(image);
}
