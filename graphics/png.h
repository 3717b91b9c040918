// PNG decoder with its own inflate: colours into the picture's bitmap, opacity into its alpha
// plane (format 3). Greyscale 1 and 8 bits, truecolour 8 and 16, indexed 4 and 8, greyscale
// and truecolour with alpha 8; plain or Adam7. The compressed data stream from the file
// through the window and two rows; nothing else of the picture is held.
#pragma once

#include <cstdint>

struct GW_PictureRef;

// The byte source: read fills up to count bytes and returns how many (0 at the end, below 0
// on a read error).
struct PNG_Stream {
    int (*read)(void *context, uint8_t *buffer, int count);
    void *context;
};

enum : int32_t {
    PNG_ERR_OPEN = -1,   // the file cannot be opened
    PNG_ERR_MEMORY = -2, // no memory for the alpha plane or the decoder
    PNG_ERR_DATA = -6,   // chunks, header (a side above IMG_MAX_SIDE) or compressed data not acceptable
};

int32_t PNG_load(GW_PictureRef *picture);                          // 0 drawn, or a code above
int32_t PNG_loadStream(PNG_Stream *stream, GW_PictureRef *picture); // the same from any source
