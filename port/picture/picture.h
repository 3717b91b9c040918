// port/picture: the system picture loader's stand-in. Where the engine was designed against
// the platform's image class and its picture loading, files whose own decoder is off or
// missing are decoded here by content: PNG through libpng, JPEG through libjpeg-turbo.
// Whole files in memory; nothing is allocated before the size is checked.
#pragma once

#include <cstddef>
#include <cstdint>

struct PIC_Image {
    int32_t width, height;
    int32_t bitsPerPixel; // 32 when the file carries transparency, else 24
    uint32_t *pixels;     // 0xAARRGGBB, straight alpha (0xff when opaque), width per row, top row first
};

bool PIC_isPng(const uint8_t *bytes, size_t count);  // the PNG signature
bool PIC_isJpeg(const uint8_t *bytes, size_t count); // a JPEG start of image and a marker
// Decodes a PNG or JPEG file; null when it is neither, is damaged, or allowed (the caller's
// rule, asked before any pixel is allocated) refuses its size.
using PIC_SizeRule = bool (*)(int64_t width, int64_t height);
PIC_Image *PIC_decodePng(const uint8_t *bytes, size_t count, PIC_SizeRule allowed);
PIC_Image *PIC_decodeJpeg(const uint8_t *bytes, size_t count, PIC_SizeRule allowed);
void PIC_free(PIC_Image *image); // null is allowed
