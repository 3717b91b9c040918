// JPEG decoder: baseline, extended (8-bit samples) and progressive Huffman-coded pictures,
// greyscale or YCbCr with the usual chroma layouts, restart intervals; drawn into a picture
// record. Arithmetic coding, lossless and hierarchical processes, 12-bit samples and four
// components are refused with the codes below.
#pragma once

#include <cstdint>

struct GW_PictureRef;
struct JPEG_Decoder;

// The byte source: read fills up to count bytes and returns how many (0 at the end, below 0
// on a read error).
struct JPEG_Stream {
    int (*read)(void *context, uint8_t *buffer, int count);
    void *context;
};

// Coefficients a progressive picture may hold (sizes are limited by IMG_MAX_SIDE).
constexpr int64_t JPEG_MAX_COEFFICIENT_BYTES = 64 << 20;

// Failure codes (results of JPEG_load and JPEG_status).
enum : int32_t {
    JPEG_ERR_MEMORY = -2,         // no memory for the decoder or its buffers, or above the coefficient cap
    JPEG_ERR_HUFF_COUNTS = -200,  // Huffman counts above 255, or a code that does not fit its length
    JPEG_ERR_HUFF_SLOT = -201,    // Huffman table class or number out of range
    JPEG_ERR_DHT_LENGTH = -202,   // DHT segment too short
    JPEG_ERR_DQT_LENGTH = -203,   // DQT length below 2
    JPEG_ERR_DQT_NUMBER = -204,   // quantisation table number 4 or more
    JPEG_ERR_PRECISION = -205,    // sample precision other than 8
    JPEG_ERR_HEIGHT = -206,       // height 0 or above IMG_MAX_SIDE
    JPEG_ERR_WIDTH = -207,        // width 0 or above IMG_MAX_SIDE
    JPEG_ERR_COMPONENTS = -208,   // more than 4 components in the frame
    JPEG_ERR_SOF_LENGTH = -209,   // frame header length not 3 x components + 8
    JPEG_ERR_MARKER_LENGTH = -210, // skipped segment's length below 2
    JPEG_ERR_DRI_LENGTH = -211,   // DRI length not 4
    JPEG_ERR_SOS_LENGTH = -212,   // scan header length or component count wrong
    JPEG_ERR_SCAN_COMPONENT = -213, // scan component not in the frame, or out of frame order
    JPEG_ERR_ARITHMETIC = -215,   // arithmetic coding
    JPEG_ERR_MARKER = -216,       // marker not allowed where it stands
    JPEG_ERR_NO_SOI = -217,       // no start-of-image marker
    JPEG_ERR_FRAME_TYPE = -218,   // frame type not supported
    JPEG_ERR_DQT_SHORT = -219,    // DQT too short for its tables
    JPEG_ERR_NO_QUANT = -222,     // scan component without quantisation table
    JPEG_ERR_NO_HUFF = -223,      // scan component without Huffman table
    JPEG_ERR_COMPONENT_COUNT = -225, // component count not 1 or 3
    JPEG_ERR_SAMPLING = -226,     // sampling factors not supported
    JPEG_ERR_DATA = -227,         // corrupt entropy-coded data
    JPEG_ERR_RESTART = -228,      // restart marker missing or out of sequence
    JPEG_ERR_LIMIT = -229,        // MCU row of more than 6144 blocks
    JPEG_ERR_SPECTRAL = -230,     // spectral selection not valid
    JPEG_ERR_APPROX = -231,       // successive approximation not valid
    JPEG_ERR_READ = -232,         // read error of the source
};

// ---- Loading a picture ------------------------------------------------------------------
int32_t JPEG_load(GW_PictureRef *picture); // 0 drawn; -1 cannot open or no line, else a code above
int32_t JPEG_loadStream(JPEG_Stream *stream, GW_PictureRef *picture); // the same from any source

// ---- The decoder (a line at a time) --------------------------------------------------------
JPEG_Decoder *JPEG_newDecoder(JPEG_Stream *stream); // reads up to the frame header; null: no memory
int32_t JPEG_begin(JPEG_Decoder *d);                 // 0, or -1: sets up the frame, decodes progressive scans
int32_t JPEG_beginFrame(JPEG_Decoder *d);            // 0, or -1: checks and sets up the frame only
int32_t JPEG_decodeLine(JPEG_Decoder *d, uint32_t *pixels); // 0 line written (0x00RRGGBB), 1 done, <0 failed
int32_t JPEG_status(const JPEG_Decoder *d);          // 0, or the code that ended the decoder
int32_t JPEG_width(const JPEG_Decoder *d);
int32_t JPEG_height(const JPEG_Decoder *d);
void JPEG_freeDecoder(JPEG_Decoder *d);              // null is allowed
