// The JPEG decoder's state, shared by its sources (jpeg.cpp: markers, frame and lines;
// jpeg_scans.cpp: entropy decoding; jpeg_idct.cpp: inverse DCT and colour). Not an interface
// for other modules.
#pragma once

#include "graphics/jpeg.h"

#include <cstdint>

namespace jpeg {

constexpr int kFastBits = 9;                  // Huffman codes up to this length decode with one look-up
constexpr int kMaxBlocksPerRow = 6144;        // blocks of one MCU row
constexpr int kInputSize = 4096;              // bytes read from the source at a time

// Natural (row-major) position of each zigzag index.
extern const uint8_t kZigzag[64];

struct Huffman {
    uint8_t counts[17];                  // codes of each length 1..16
    uint8_t symbols[256];
    uint8_t defined;
    uint16_t fast[1 << kFastBits];       // (length << 8) | symbol; 0: the code is longer
    int16_t fastAc[1 << kFastBits];      // AC: value << 8 | run << 4 | code + extra bits; 0: none
    int32_t maxcode[18];                 // largest code of each length, -1 for none
    int32_t valoffset[17];               // index into symbols of a length's first code, minus that code
};

struct Component {
    int id, h, v, tq;                    // identifier, sampling factors, quantisation table number
    int bw, bh;                          // blocks of the MCU-padded picture, per row and column
    int cbw, cbh;                        // blocks that hold samples (walk of a one-component scan)
    int dcTable, acTable;                // Huffman slots of the current scan
    int dcPred;                          // DC prediction
    bool latched;                        // its quantisation table was taken at its first scan
    bool q15;                            // every entry below 32768 (the vector dequantisation takes it)
    uint16_t q[64];                      // that table, natural order
    int16_t *coefs;                      // whole-picture coefficients (bw x bh blocks), natural order
    uint8_t *plane;                      // samples of one MCU row
    int planeStride;                     // bytes per row of plane
};

} // namespace jpeg

struct JPEG_Decoder {
    JPEG_Stream *stream;
    int32_t status;                      // 0, or the code that ended the decoder

    // Input: the last two bytes stay in front of a refill so that two can be pushed back.
    uint8_t in[jpeg::kInputSize + 2];
    int inPos, inEnd;
    bool eof;                            // the source has ended: FF D9 pairs follow
    uint32_t fillPhase;

    // Bit reader of entropy-coded data: bits taken from the top of acc.
    uint64_t acc;
    int bits;                            // valid bits in acc
    int fill;                            // of those, bits supplied after a marker or the end (ones)
    bool atMarker;                       // a marker (or the end) stopped the data
    bool dataEnded;                      // the data of this interval ran out: blocks read as zero

    uint16_t quant[4][64];               // zigzag order
    bool quantDefined[4];
    jpeg::Huffman huff[8];               // slots 0-3 DC, 4-7 AC

    // Frame.
    int width, height, ncomp;
    bool progressive;
    bool frameReady;                     // JPEG_beginFrame succeeded
    bool ready;                          // JPEG_begin succeeded: lines can be read
    jpeg::Component comp[4];
    int hmax, vmax;
    int mcuW, mcuH, mcusX, mcusY;
    bool buffered;                       // the whole picture's coefficients are held

    // Scan.
    int scanCount;
    int scanComp[4];                     // frame indices, in frame order
    int ss, se, ah, al;
    int restartInterval, restartsLeft, nextRestart;
    int eobrun;

    // Output.
    int mcuRow;                          // next MCU row to decode
    int lineInRow, linesInRow;
    int line;                            // next line to deliver
    uint8_t *planes;                     // one block holding every component's plane
    int crR[256], cbB[256], crG[256], cbG[256]; // colour conversion (16 fractional bits)
};

namespace jpeg {

int JPEG_fail(JPEG_Decoder *d, int32_t code); // stores the code (first one wins), logs, returns it
int refill(JPEG_Decoder *d);              // next byte after the buffer ran out

inline int nextByte(JPEG_Decoder *d) { return d->inPos < d->inEnd ? d->in[d->inPos++] : refill(d); }
inline void unreadBytes(JPEG_Decoder *d, int n) { d->inPos -= n; } // n <= 2, just read

// Scans (jpeg_scans.cpp).
int buildHuffman(Huffman *h, bool ac);    // 0, or JPEG_ERR_HUFF_COUNTS for a code that does not fit
int startScan(JPEG_Decoder *d);           // tables present, predictions and restarts reset; 0 or code
int decodeMcuRow(JPEG_Decoder *d);        // sequential, one interleaved scan: row mcuRow into planes
int decodeBufferedScan(JPEG_Decoder *d);  // a whole scan into the coefficient buffers
int readRestartMarker(JPEG_Decoder *d);

// Inverse DCT and colour (jpeg_idct.cpp).
void idct(const int16_t *coefs, uint8_t *out, int stride);     // natural order, dequantised
void idctScalar(const int16_t *coefs, uint8_t *out, int stride); // the same without vector instructions
// Coefficients as decoded (natural order), each multiplied by its entry of the component's table
// with the result held to 16 bits, then transformed as idct does.
void idctQuantised(const int16_t *coefs, const Component &c, uint8_t *out, int stride);
void idctDc(int16_t dc, uint8_t *out, int stride);            // a block whose AC coefficients are zero
inline int16_t dequantised(int coef, uint16_t q) {            // coef * q held to 16 bits
    const int v = coef * int(q);
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
void colourTables(JPEG_Decoder *d);
void emitLine(const JPEG_Decoder *d, int lineInRow, uint32_t *pixels);
void rowFromCoefficients(JPEG_Decoder *d);                     // buffered: MCU row mcuRow into planes

} // namespace jpeg
