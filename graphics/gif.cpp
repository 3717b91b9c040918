// GIF loading: giflib decodes the blocks, the LZW data and the colour maps, reading through
// the stream layer; here the first image is laid out on a screen buffer and drawn.
#include "graphics/gif.h"

#include "foundation/log.h"
#include "graphics/decoder_io.h"
#include "graphics/images.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Continues giflib's run of numbers, whose last is 113, so the one table below serves both. A new
// error of the engine's own would need its text appended in the same order.
constexpr int kOutsideScreen = 114; // the engine's own error: the image leaves its screen

// Indexed by error number minus 101, so the order is fixed: 109 picks entry 8, the memory text.
constexpr const char *kErrorTexts[] = {
    "Failed to open given file",                          // 101
    "Failed to Read from given file",                     // 102
    "Given file is NOT GIF file",                         // 103
    "No Screen Descriptor detected",                      // 104
    "No Image Descriptor detected",                       // 105
    "Neither Global Nor Local color map",                 // 106
    "Wrong record type detected",                         // 107
    "#Pixels bigger than Width * Height",                 // 108
    "Fail to allocate required memory",                   // 109
    "Failed to close given file",                         // 110
    "Given file was not opened for read",                 // 111
    "Image is defective, decoding aborted",               // 112
    "Image EOF detected, before image complete",          // 113
    "Image is not confined to screen dimension, aborted", // 114
};

// The stream giflib reads from; the first six bytes are kept for the wrong-format message.
struct Input {
    RES_Handle h;
    uint8_t signature[6];
    // Bytes stored in signature so far, counted across reads because giflib may ask for the header
    // in pieces.
    int kept;
};

// Called back by giflib, which takes a count below the one it asked for as a failed read. A
// negative result from the stream is therefore reported as 0 bytes.
int readInput(GifFileType *gif, GifByteType *buffer, int count) {
    auto *in = static_cast<Input *>(gif->UserData);
    const int n = RES_read(buffer, 1, count, in->h);
    for (int i = 0; i < n && in->kept < 6; ++i) in->signature[in->kept++] = buffer[i];
    return n > 0 ? n : 0;
}

// Logs a failure and turns giflib's number into the loader's result.
int32_t fail(int error, const char *name, const Input &in) {
    if (error == D_GIF_ERR_NOT_GIF_FILE) {
        // The bytes found are file content: printed escaped, never as raw bytes.
        char shown[6 * 4 + 1];
        int at = 0;
        for (int i = 0; i < in.kept; ++i) {
            const uint8_t c = in.signature[i];
            if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
                shown[at++] = static_cast<char>(c);
            else
                at += std::snprintf(shown + at, sizeof shown - size_t(at), "\\x%02X", c);
        }
        shown[at] = 0;
        LOG_printStr(0, "Wrong file format, expected is GIF and found is: \"%s\"\n", shown);
    } else {
        LOG_error(0, "Failed to parse GIF file\n %s\n", name);
        if (error >= 101 && error <= kOutsideScreen)
            LOG_error(0, " GIF-LIB error:\n %s\n", kErrorTexts[error - 101]);
        else
            LOG_error(0, " GIF-LIB undefined error\n", nullptr);
    }
    // Out of memory becomes -2; the other numbers pass through, so 103 stays 103.
    return error == D_GIF_ERR_NOT_ENOUGH_MEM ? -2 : error;
}

// Reads the first image into the screen buffer; its transparency comes from a graphic
// control extension before it. 0, or the error number.
int readFirstImage(GifFileType *gif, uint8_t *screen, GW_PictureRef *picture) {
    GifRecordType type;
    do {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif->Error;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            // A second image ends the loop before its descriptor is read, so gif->Image still
            // describes the first one when GIF_load picks the colour map.
            if (picture->imageCount > 0) break;
            if (DGifGetImageDesc(gif) == GIF_ERROR) return gif->Error;
            picture->imageCount = 1;
            const GifImageDesc &d = gif->Image;
            // Must come before any row is decoded, since rows are written straight into the screen
            // buffer. The sums are 64-bit so that a large offset plus a size cannot wrap past the
            // test.
            if (d.Left < 0 || d.Top < 0 || d.Width < 0 || d.Height < 0 ||
                int64_t(d.Left) + d.Width > gif->SWidth || int64_t(d.Top) + d.Height > gif->SHeight)
                return kOutsideScreen;
            if (d.Width == 0 || d.Height == 0) continue;
            // Decodes the next row of the file into its place on the screen. With a screen 10 wide
            // and an image at Left 3, Top 2, row 1 starts at (2 + 1) * 10 + 3 = 33.
            auto line = [&](int64_t row) {
                return DGifGetLine(gif, screen + (d.Top + row) * int64_t(gif->SWidth) + d.Left, d.Width) != GIF_ERROR;
            };
            if (d.Interlace) {
                // Interlaced rows are stored in four passes. For a height of 10 they arrive as 0,
                // 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
                static constexpr int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int64_t row = first[pass]; row < d.Height; row += step[pass])
                        if (!line(row)) return gif->Error;
            } else {
                for (int64_t row = 0; row < d.Height; ++row)
                    if (!line(row)) return gif->Error;
            }
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gif->Error;
            // block[0] is the length of the data, 4 for this extension; bit 0 of block[1] says
            // whether the index in block[4] is valid. If several precede the image, the last one
            // decides.
            if (picture->imageCount == 0 && code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) {
                picture->transparent = block[1] & 1;
                if (picture->transparent) picture->transparentIndex = block[4];
            }
            // The remaining sub-blocks have to be consumed up to the null one, or the next record
            // type would be read from the middle of the extension.
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gif->Error;
        }
    } while (type != TERMINATE_RECORD_TYPE);
    return 0;
}

} // namespace

// Decodes the whole image to colour indices first and draws only once that and the colour map are
// in order, so a broken file leaves nothing half drawn.
int32_t GIF_load(GW_PictureRef *picture) {
    if (!picture || !picture->name) return -1;
    // giflib keeps a pointer to this object as its UserData, so it has to outlive gif.
    Input in{RES_open(picture->name, "rb"), {}, 0};
    if (in.h < 0) return -1;
    // readFirstImage tells the first image from later ones by this count, so a reused picture must
    // start at 0.
    picture->imageCount = 0;
    int error = 0;
    GifFileType *gif = DGifOpen(&in, readInput, &error);
    if (!gif) {
        RES_close(in.h);
        return fail(error, picture->name, in);
    }
    // Shared exit for failures once gif is open: closes the decoder, then the stream beneath it,
    // and keeps the original error rather than one from closing.
    auto abandon = [&](int e) {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
        RES_close(in.h);
        return fail(e, picture->name, in);
    };
    if (!IMG_sizeAllowed(gif->SWidth, gif->SHeight)) return abandon(D_GIF_ERR_NOT_ENOUGH_MEM);
    const size_t screenBytes = size_t(gif->SWidth) * size_t(gif->SHeight);
    auto *screen = static_cast<uint8_t *>(std::malloc(screenBytes));
    if (!screen) return abandon(D_GIF_ERR_NOT_ENOUGH_MEM);
    // The buffer holds colour map indices, not colours. Parts of the screen the image does not
    // cover keep the background index.
    std::memset(screen, gif->SBackGroundColor, screenBytes);
    // Releases the buffer on every return from here on, the early ones included.
    struct Freer {
        void *p;
        ~Freer() { std::free(p); }
    } freer{screen};
    if (const int e = readFirstImage(gif, screen, picture)) return abandon(e);

    const ColorMapObject *map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) return abandon(D_GIF_ERR_NO_COLOR_MAP);
    // Entries past the end of a short map stay 0, so a pixel with such an index is drawn black
    // instead of reading beyond the map.
    uint32_t colours[256] = {};
    const int count = std::min(map->ColorCount, 256);
    for (int i = 0; i < count; ++i)
        colours[i] = map->Colors[i].Red | uint32_t(map->Colors[i].Green) << 8 | uint32_t(map->Colors[i].Blue) << 16;
    const int tIndex = picture->transparentIndex;
    const bool transparent = picture->transparent && tIndex < count;
    if (transparent) {
        // A visible entry of the same colour would vanish with the transparent one: the
        // transparent entry takes a colour of its own.
        for (int i = 0; i < count; ++i)
            if (i != tIndex && colours[i] == colours[tIndex]) {
                colours[tIndex] = 2 | 129u << 8 | 124u << 16;
                break;
            }
        // Taken after the possible replacement above, so it matches the colour that transparent
        // pixels get in the loop below.
        picture->transparentColour = colours[tIndex];
    } else {
        picture->transparent = 0; // an index beyond the map names no colour
    }

    GW_Image *image = IMG_ofObject(picture, gif->SWidth, gif->SHeight);
    // With an image object the pixels go to its bitmap from 0, 0; without one they go to the
    // picture's own position.
    DEC_Sink out{image ? image->bitmap : nullptr, image ? 0 : picture->x, image ? 0 : picture->y};
    if (image) IMG_beginObjectDraw(picture);
    for (int64_t y = 0; y < gif->SHeight; ++y)
        for (int64_t x = 0; x < gif->SWidth; ++x) {
            const uint8_t index = screen[y * gif->SWidth + x];
            // Drawn directly, transparent pixels are skipped and leave what is beneath. An image
            // object gets them in transparentColour instead.
            if (!image && transparent && index == tIndex) continue;
            out.set(x, y, colours[index]);
        }
    if (image) IMG_endObjectDraw(picture);

    const int closed = DGifCloseFile(gif, &error);
    RES_close(in.h);
    // The pixels are already drawn by now; a failed close still makes the load return an error.
    if (closed == GIF_ERROR) return fail(error, picture->name, in);
    return 0;
}
