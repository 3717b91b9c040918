// The PNG decoder's state, shared by its sources (png.cpp: chunks, rows and pixels;
// png_inflate.cpp: the DEFLATE decompressor). Not an interface for other modules.
#pragma once

#include "graphics/png.h"

#include <cstddef>
#include <cstdint>

struct RS_Surface;

namespace png {

constexpr int kInputSize = 16384;  // bytes read from the source at a time
constexpr int kWindow = 32768;     // the largest DEFLATE window
constexpr int kOutput = 3 * kWindow; // produced bytes: the window plus room to produce before handing on
constexpr int kFastBits = 10;      // Huffman codes up to this length decode with one look-up

// A Huffman code of DEFLATE: a look-up by the next kFastBits bits (LSB first) and, for longer
// codes, the canonical counts and symbols walked a bit at a time.
struct Code {
    uint16_t fast[1 << kFastBits]; // (length << 9) | symbol; 0: the code is longer
    uint16_t count[16];            // codes of each length
    uint16_t symbol[288];          // symbols ordered by code
};

} // namespace png

struct PNG_Decoder {
    PNG_Stream *stream;
    const char *name;               // for the log

    // File input.
    uint8_t in[png::kInputSize];
    int inPos, inEnd;
    bool eof;

    // Header (IHDR).
    uint32_t width, height;
    uint8_t depth, colourType, compression, filterMethod, interlace;
    bool haveHeader;

    // Palette and transparency.
    int paletteCount;
    uint8_t palette[256][3];
    uint8_t paletteAlpha[256];
    int32_t transparent[3];          // grey or red, green, blue; INT32_MAX for none

    // IDAT framing: bytes left in the current chunk; the stream has ended at a chunk of another type.
    uint32_t idatLeft;
    bool idatEnded;

    // Output.
    RS_Surface *surface;
    uint8_t *alpha;                  // width x height
    int bitsPerPixel;
    int filterDistance;              // bytes of a pixel, at least 1
    int pass;                        // 1..7 (1 for plain pictures), 8 when the picture is complete
    uint32_t passX, passY, passDx, passDy; // first column and row of the pass, and their steps
    uint32_t passWidth, passHeight, row;
    size_t rowBytes;                 // stored bytes of a row of the pass, without the filter byte
    size_t rowFill;                  // bytes of the current row received, with the filter byte
    uint8_t *cur, *prev;             // rows: filter byte, then the row's bytes
    uint8_t *rows;                   // the block holding both

    // Inflate.
    uint8_t zin[png::kInputSize + 8];
    int zinPos, zinEnd;
    uint64_t bitBuffer;
    int bitCount;                    // may go below 0: bits taken past the end of the data
    uint8_t *window;                 // kOutput + 16 bytes
    int outPos, flushed;
    uint64_t produced;               // bytes produced so far
    uint32_t windowSize;             // from the zlib header
    png::Code lengths, distances;
};

namespace png {

int storeBytes(PNG_Decoder *d, const uint8_t *bytes, size_t n); // 1 taken, 0 refused
void finishPartialRow(PNG_Decoder *d);  // draws the complete pixels of a row cut short
int readIdat(PNG_Decoder *d, uint8_t *buffer, int count);       // compressed bytes across IDAT chunks
int PNG_inflate(PNG_Decoder *d);             // 1 when the stream ended with its final block (d->window set)

} // namespace png
