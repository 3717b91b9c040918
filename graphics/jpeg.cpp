// JPEG decoder: the byte source, markers and table segments, frame and scan headers, the
// line interface and JPEG_load, which draws the lines into the picture's record.
#include "graphics/jpeg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/log.h"
#include "foundation/streams.h"
#include "graphics/gdi.h"
#include "graphics/images.h"
#include "graphics/jpeg_internal.h"
#include "port/raster/raster.h"

namespace jpeg {

// Maps a coefficient's place in the coded order to its index in an 8x8 block stored row by row.
// Position 2 gives 8, which is row 1, column 0.
const uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The first failure sticks: a later call leaves the stored code alone and returns it, so the
// status names what stopped the decoder first. As the result is never 0 after a failure code,
// callers can write "return JPEG_fail(...)".
int JPEG_fail(JPEG_Decoder *d, int32_t code) {
    if (d->status == 0) {
        d->status = code;
        LOG_error(code, "JPEG decoder failed!\n", nullptr);
    }
    return d->status;
}

// Called for more input; it returns the next byte as well as filling the buffer. The last two
// bytes already read move to the front first, so that unreadBytes can still step back just after a
// refill.
int refill(JPEG_Decoder *d) {
    const int keep = d->inEnd < 2 ? d->inEnd : 2;
    std::memmove(d->in, d->in + d->inEnd - keep, size_t(keep));
    int n = 0;
    if (!d->eof) {
        n = d->stream->read(d->stream->context, d->in + keep, kInputSize);
        if (n < 0) {
            // A read error is recorded and then handled like the end of the data, so the readers
            // still receive bytes and can unwind by themselves.
            JPEG_fail(d, JPEG_ERR_READ);
            n = 0;
        }
        if (n > kInputSize) n = kInputSize;
        if (n == 0) d->eof = true;
    }
    if (n == 0) {
        // After the end the data read as end-of-image markers, so every reader stops.
        n = 64;
        // fillPhase carries the alternation from one refill to the next, so the filler stays an
        // unbroken run of FF D9 pairs starting with FF.
        for (int i = 0; i < n; ++i) d->in[keep + i] = (d->fillPhase++ & 1) ? 0xD9 : 0xFF;
    }
    d->inPos = keep;
    d->inEnd = keep + n;
    return d->in[d->inPos++];
}

} // namespace jpeg

using namespace jpeg;

namespace {

void verbose(const char *format, int value) {
    LOG_echo(format, value);
}

// Big-endian: the bytes 00 11 give 17. The high byte is read in its own statement because C++ does
// not fix which operand of | is evaluated first.
int read16(JPEG_Decoder *d) {
    const int hi = nextByte(d);
    return hi << 8 | nextByte(d);
}

void skipBytes(JPEG_Decoder *d, int n) {
    while (n-- > 0) nextByte(d);
}

// Start of image: FF D8 at the start, or found within the next 511 bytes and followed by FF.
int readSoi(JPEG_Decoder *d) {
    int prev = nextByte(d);
    int cur = nextByte(d);
    if (prev == 0xFF && cur == 0xD8) return 0;
    // The window slides by one byte, so a pair is found at an odd or an even offset alike.
    for (int i = 0; i < 511; ++i) {
        prev = cur;
        cur = nextByte(d);
        if (prev == 0xFF && cur == 0xD8) {
            const int next = nextByte(d);
            // The FF after the start marker belongs to the next marker, so it is put back for
            // nextMarker to find.
            unreadBytes(d, 1);
            return next == 0xFF ? 0 : JPEG_fail(d, JPEG_ERR_NO_SOI);
        }
    }
    return JPEG_fail(d, JPEG_ERR_NO_SOI);
}

// The next marker's code: bytes up to an FF are skipped, then FF fill bytes. An FF 00 pair
// (a stuffed byte outside entropy-coded data) is passed over.
int nextMarker(JPEG_Decoder *d) {
    // Bytes FF FF C4 return C4. The loops need no test for the end of input, because the filler
    // from refill supplies an FF and then D9.
    for (;;) {
        int c = nextByte(d);
        while (c != 0xFF) c = nextByte(d);
        while (c == 0xFF) c = nextByte(d);
        if (c != 0) return c;
        if (d->status) return 0xD9;
    }
}

// One segment may hold several tables; each takes 17 bytes (class and number, then 16 counts) plus
// one byte per symbol. The length field counts its own two bytes, which are taken off first.
int readDht(JPEG_Decoder *d) {
    int length = read16(d);
    if (length < 2) return JPEG_fail(d, JPEG_ERR_DHT_LENGTH);
    length -= 2;
    while (length > 0) {
        if (length < 17) return JPEG_fail(d, JPEG_ERR_DHT_LENGTH);
        const int tcth = nextByte(d);
        const int tc = tcth >> 4, th = tcth & 15;
        if (tc > 1 || th > 3) return JPEG_fail(d, JPEG_ERR_HUFF_SLOT);
        // DC tables occupy slots 0-3 and AC tables slots 4-7: a first byte of 11 hex selects slot
        // 5. readScanHeader adds the same 4 to its AC numbers.
        Huffman *h = &d->huff[th + 4 * tc];
        int total = 0;
        h->counts[0] = 0;
        for (int i = 1; i <= 16; ++i) total += h->counts[i] = uint8_t(nextByte(d));
        length -= 17;
        // Both checks come before the symbols are read, so the counts can neither run past 255
        // symbols nor past the segment.
        if (total > 255) return JPEG_fail(d, JPEG_ERR_HUFF_COUNTS);
        if (total > length) return JPEG_fail(d, JPEG_ERR_DHT_LENGTH);
        for (int i = 0; i < total; ++i) h->symbols[i] = uint8_t(nextByte(d));
        length -= total;
        // A table may be replaced between scans. The flag is down while the slot is rebuilt, so a
        // failed build does not leave it marked as defined.
        h->defined = 0;
        if (int r = buildHuffman(h, tc == 1)) return JPEG_fail(d, r);
        h->defined = 1;
    }
    return d->status;
}

int readDqt(JPEG_Decoder *d) {
    int length = read16(d);
    if (length < 2) return JPEG_fail(d, JPEG_ERR_DQT_LENGTH);
    length -= 2;
    while (length > 0) {
        const int pqtq = nextByte(d);
        const int wide = pqtq >> 4, tq = pqtq & 15;
        if (tq > 3) return JPEG_fail(d, JPEG_ERR_DQT_NUMBER);
        // A table takes 65 bytes with 8-bit entries and 129 with 16-bit ones, including the byte
        // just read.
        const int need = 1 + 64 * (wide ? 2 : 1);
        if (need > length) return JPEG_fail(d, JPEG_ERR_DQT_SHORT);
        for (int i = 0; i < 64; ++i) d->quant[tq][i] = uint16_t(wide ? read16(d) : nextByte(d));
        d->quantDefined[tq] = true;
        length -= need;
    }
    return d->status;
}

// Reads the frame header into the decoder. Size limits and the component count are checked before
// anything is stored per component; sampling factors are only stored here and judged in
// JPEG_beginFrame.
int readFrame(JPEG_Decoder *d, int marker) {
    d->progressive = marker == 0xC2;
    const int length = read16(d);
    if (nextByte(d) != 8) return JPEG_fail(d, JPEG_ERR_PRECISION);
    d->height = read16(d);
    if (d->height < 1 || d->height > IMG_MAX_SIDE) return JPEG_fail(d, JPEG_ERR_HEIGHT);
    d->width = read16(d);
    if (d->width < 1 || d->width > IMG_MAX_SIDE) return JPEG_fail(d, JPEG_ERR_WIDTH);
    if (!IMG_sizeAllowed(d->width, d->height)) return JPEG_fail(d, JPEG_ERR_MEMORY);
    d->ncomp = nextByte(d);
    if (d->ncomp > 4) return JPEG_fail(d, JPEG_ERR_COMPONENTS);
    // Three components need a length of 17, one component 11.
    if (length != 3 * d->ncomp + 8) return JPEG_fail(d, JPEG_ERR_SOF_LENGTH);
    for (int i = 0; i < d->ncomp; ++i) {
        Component &c = d->comp[i];
        c.id = nextByte(d);
        const int hv = nextByte(d);
        c.h = hv >> 4;
        c.v = hv & 15;
        c.tq = nextByte(d);
    }
    return d->status;
}

// Table and other segments up to the next marker that the caller handles (frame types,
// SOI, EOI, SOS), whose code is returned; 0 after a failure.
int readMarkers(JPEG_Decoder *d) {
    for (;;) {
        if (d->status) return 0;
        const int m = nextMarker(d);
        if (d->status) return 0;
        // These codes (TEM, the reserved C8 and the restart markers) have no place between
        // segments. C8, like C4 and CC below, must be tested before the C0-CF range, which would
        // otherwise return it as a frame type.
        if (m == 0x01 || m == 0xC8 || (m >= 0xD0 && m <= 0xD7)) {
            JPEG_fail(d, JPEG_ERR_MARKER);
        } else if (m == 0xC4) {
            readDht(d);
        } else if (m == 0xCC) {
            JPEG_fail(d, JPEG_ERR_ARITHMETIC);
        } else if (m == 0xDB) {
            readDqt(d);
        } else if (m == 0xDD) {
            if (read16(d) != 4) {
                JPEG_fail(d, JPEG_ERR_DRI_LENGTH);
            } else {
                d->restartInterval = read16(d);
            }
        } else if ((m >= 0xC0 && m <= 0xCF) || m == 0xD8 || m == 0xD9 || m == 0xDA) {
            return m;
        } else {
            const int length = read16(d);
            if (length < 2) {
                JPEG_fail(d, JPEG_ERR_MARKER_LENGTH);
            } else {
                // The length includes its own two bytes, already consumed by read16.
                skipBytes(d, length - 2);
            }
        }
    }
}

int readScanHeader(JPEG_Decoder *d) {
    const int length = read16(d);
    const int n = nextByte(d);
    // The length must match the count exactly: three components need 12.
    if (n < 1 || n > 4 || length != 2 * n + 6) return JPEG_fail(d, JPEG_ERR_SOS_LENGTH);
    int last = -1;
    for (int i = 0; i < n; ++i) {
        const int id = nextByte(d);
        const int tables = nextByte(d);
        int found = -1;
        for (int c = 0; c < d->ncomp; ++c)
            if (d->comp[c].id == id) {
                found = c;
                break;
            }
        // Scan components follow the frame's order; a repeat or a stranger is refused.
        if (found <= last) return JPEG_fail(d, JPEG_ERR_SCAN_COMPONENT);
        last = found;
        if ((tables >> 4) > 3 || (tables & 15) > 3) return JPEG_fail(d, JPEG_ERR_NO_HUFF);
        d->scanComp[i] = found;
        d->comp[found].dcTable = tables >> 4;
        d->comp[found].acTable = (tables & 15) + 4;
    }
    d->scanCount = n;
    d->ss = nextByte(d);
    d->se = nextByte(d);
    const int a = nextByte(d);
    d->ah = a >> 4;
    d->al = a & 15;
    // Sequential pictures code each block whole, so the header's band and bit positions are
    // replaced by the full range 0-63 at full precision.
    if (!d->progressive) {
        d->ss = 0;
        d->se = 63;
        d->ah = d->al = 0;
    }
    return d->status;
}

// After a scan: the next scan's header (1), or the end of the picture (0), or a failure.
int nextScan(JPEG_Decoder *d) {
    const int m = readMarkers(d);
    if (d->status) return d->status;
    if (m == 0xD9) return 0;
    if (m != 0xDA) return JPEG_fail(d, JPEG_ERR_MARKER);
    return readScanHeader(d) ? d->status : 1;
}

// The total is checked before the first allocation. A 1024x1024 component without padding has 128
// x 128 blocks of 128 bytes, 2 MB. If a later allocation fails, the earlier ones stay in the
// components for JPEG_freeDecoder to release.
bool allocateCoefficients(JPEG_Decoder *d) {
    int64_t bytes = 0;
    for (int i = 0; i < d->ncomp; ++i) bytes += int64_t(d->comp[i].bw) * d->comp[i].bh * 64 * 2;
    if (bytes > JPEG_MAX_COEFFICIENT_BYTES) return false;
    for (int i = 0; i < d->ncomp; ++i) {
        Component &c = d->comp[i];
        // Zeroed memory matters: progressive scans fill a block piece by piece, and coefficients
        // that no scan mentions must read as 0.
        c.coefs = static_cast<int16_t *>(std::calloc(size_t(c.bw) * size_t(c.bh), 64 * sizeof(int16_t)));
        if (!c.coefs) return false;
    }
    return true;
}

// Adapts a resource handle to the JPEG_Stream callback; context points at the handle, which must
// outlive the decoding.
int streamRead(void *context, uint8_t *buffer, int count) {
    return RES_read(buffer, 1, count, *static_cast<RES_Handle *>(context));
}

} // namespace

namespace {

// The decoder record (about 60 KB of tables and buffers) of the thread's last picture, kept for
// its next one: a page of small pictures would otherwise take and give back that much for each.
struct FreeRecord {
    void operator()(JPEG_Decoder *d) const { std::free(d); }
};
thread_local std::unique_ptr<JPEG_Decoder, FreeRecord> t_spare;

} // namespace

// Null means only that there was no memory. Other failures return a decoder with its status set,
// which the caller must still free.
JPEG_Decoder *JPEG_newDecoder(JPEG_Stream *stream) {
    JPEG_Decoder *d = t_spare.release();
    // The spare record still holds the last picture's state, including pointers to freed buffers,
    // so it is cleared to match what calloc gives.
    if (d) std::memset(d, 0, sizeof *d);
    else d = static_cast<JPEG_Decoder *>(std::calloc(1, sizeof(JPEG_Decoder)));
    if (!d) return nullptr;
    d->stream = stream;
    if (readSoi(d)) return d;
    for (;;) {
        const int m = readMarkers(d);
        if (d->status) return d;
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            readFrame(d, m);
            return d;
        }
        if (m == 0xD8) continue; // a repeated start of image
        JPEG_fail(d, m == 0xC9 ? JPEG_ERR_ARITHMETIC : JPEG_ERR_FRAME_TYPE);
        return d;
    }
}

// Turns the frame header into block, MCU and plane sizes. It can be called again: frameReady makes
// later calls return 0 without a second allocation, which lets JPEG_begin call it unconditionally.
int32_t JPEG_beginFrame(JPEG_Decoder *d) {
    if (!d || d->status) return -1;
    if (d->frameReady) return 0;
    if (d->ncomp == 1) {
        d->comp[0].h = d->comp[0].v = 1; // one component: one block per MCU whatever it says
    } else if (d->ncomp == 3) {
        const Component *c = d->comp;
        if (c[1].h != 1 || c[1].v != 1 || c[2].h != 1 || c[2].v != 1 || c[0].h < 1 || c[0].h > 2 || c[0].v < 1 ||
            c[0].v > 2)
            return JPEG_fail(d, JPEG_ERR_SAMPLING), -1;
    } else {
        return JPEG_fail(d, JPEG_ERR_COMPONENT_COUNT), -1;
    }
    // Component 0 has the largest factors, since the checks above hold both chroma components to
    // 1x1.
    d->hmax = d->comp[0].h;
    d->vmax = d->comp[0].v;
    d->mcuW = 8 * d->hmax;
    d->mcuH = 8 * d->vmax;
    // Rounded up to whole MCUs: a width of 100 with 16-pixel MCUs gives 7, covering 112 pixels.
    d->mcusX = (d->width + d->mcuW - 1) / d->mcuW;
    d->mcusY = (d->height + d->mcuH - 1) / d->mcuH;
    int blocksPerMcu = 0;
    for (int i = 0; i < d->ncomp; ++i) blocksPerMcu += d->comp[i].h * d->comp[i].v;
    if (d->mcusX * blocksPerMcu > kMaxBlocksPerRow) return JPEG_fail(d, JPEG_ERR_LIMIT), -1;

    size_t planeBytes = 0;
    for (int i = 0; i < d->ncomp; ++i) {
        Component &c = d->comp[i];
        // bw and bh count blocks padded to full MCUs, cbw and cbh only those the picture touches.
        // For width 100 and hmax 2, luma has bw 14 but cbw 13; chroma has 50 samples and 7 blocks
        // in both.
        c.bw = d->mcusX * c.h;
        c.bh = d->mcusY * c.v;
        const int samplesX = (d->width * c.h + d->hmax - 1) / d->hmax;
        const int samplesY = (d->height * c.v + d->vmax - 1) / d->vmax;
        c.cbw = (samplesX + 7) / 8;
        c.cbh = (samplesY + 7) / 8;
        c.planeStride = c.bw * 8;
        // A plane holds the samples of one MCU row, not of the whole picture; each row overwrites
        // the last. All planes share one allocation, so only d->planes is freed.
        planeBytes += size_t(c.planeStride) * size_t(c.v) * 8;
    }
    d->planes = static_cast<uint8_t *>(std::malloc(planeBytes));
    if (!d->planes) return JPEG_fail(d, JPEG_ERR_MEMORY), -1;
    uint8_t *p = d->planes;
    for (int i = 0; i < d->ncomp; ++i) {
        d->comp[i].plane = p;
        p += size_t(d->comp[i].planeStride) * size_t(d->comp[i].v) * 8;
    }
    colourTables(d);
    d->frameReady = true;
    return 0;
}

int32_t JPEG_begin(JPEG_Decoder *d) {
    if (JPEG_beginFrame(d)) return -1;
    if (d->ready) return 0;
    const int m = readMarkers(d);
    if (d->status) return -1;
    if (m != 0xDA) return JPEG_fail(d, JPEG_ERR_MARKER), -1;
    if (readScanHeader(d)) return -1;

    // One interleaved scan of every component is decoded an MCU row at a time; progressive
    // pictures and sequential ones split into several scans are gathered whole first.
    d->buffered = d->progressive || d->scanCount != d->ncomp;
    if (!d->buffered) {
        // Only the scan is set up here; its entropy-coded data is read later, row by row, from
        // JPEG_decodeLine.
        if (startScan(d)) return -1;
    } else {
        if (!allocateCoefficients(d)) return JPEG_fail(d, JPEG_ERR_MEMORY), -1;
        for (;;) {
            if (startScan(d) || decodeBufferedScan(d)) return -1;
            const int r = nextScan(d);
            if (r < 0) return -1;
            if (r == 0) break;
        }
    }
    d->ready = true;
    return 0;
}

int32_t JPEG_decodeLine(JPEG_Decoder *d, uint32_t *pixels) {
    if (!d || d->status || !d->ready) return -1;
    if (d->line >= d->height) return 1;
    // Both counters start at 0, so the first call decodes a row; afterwards this happens once the
    // lines of the current row are used up.
    if (d->lineInRow >= d->linesInRow) {
        if (d->buffered) {
            rowFromCoefficients(d);
        } else if (decodeMcuRow(d)) {
            return d->status;
        }
        d->lineInRow = 0;
        // The last row may be cut short: with height 20 and 16-line MCUs the rows give 16 and then
        // 4 lines.
        const int left = d->height - d->mcuRow * d->mcuH;
        d->linesInRow = left < d->mcuH ? left : d->mcuH;
        // Advanced only after the decoding above, because rowFromCoefficients uses mcuRow to find
        // its coefficients.
        ++d->mcuRow;
    }
    emitLine(d, d->lineInRow, pixels);
    ++d->lineInRow;
    ++d->line;
    return 0;
}

// A null decoder reports lack of memory, the one case in which JPEG_newDecoder returns null.
int32_t JPEG_status(const JPEG_Decoder *d) { return d ? d->status : JPEG_ERR_MEMORY; }
int32_t JPEG_width(const JPEG_Decoder *d) { return d ? d->width : 0; }
int32_t JPEG_height(const JPEG_Decoder *d) { return d ? d->height : 0; }

void JPEG_freeDecoder(JPEG_Decoder *d) {
    if (!d) return;
    for (auto &c : d->comp) std::free(c.coefs);
    std::free(d->planes);
    // One record per thread is kept, its buffers already released; a second decoder freed
    // meanwhile goes back to the heap.
    if (!t_spare) t_spare.reset(d);
    else std::free(d);
}

int32_t JPEG_loadStream(JPEG_Stream *stream, GW_PictureRef *picture) {
    JPEG_Decoder *d = JPEG_newDecoder(stream);
    int32_t status = d ? d->status : JPEG_ERR_MEMORY;
    if (status) {
        verbose("Error: Decoder failed! Error status: %i (new)\n", status);
        JPEG_freeDecoder(d);
        return status;
    }
    const bool infoOnly = picture->info & IMG_INFO_ONLY;
    // A size query needs the frame checked, not the scans of a progressive picture decoded.
    if (infoOnly ? JPEG_beginFrame(d) : JPEG_begin(d)) {
        // Copied out first, since the record must not be read after JPEG_freeDecoder.
        status = d->status;
        verbose("Error: Decoder failed! Error status: %i (begin)\n", status);
        JPEG_freeDecoder(d);
        return status;
    }
    const int32_t w = JPEG_width(d), h = JPEG_height(d);
    int32_t lines = 0;
    if (infoOnly) {
        // Counts as one line so that the "no line" result below is not taken for a size query.
        lines = 1;
    } else if (GW_Image *image = IMG_ofObject(picture, w, h); image && image->bitmap) {
        IMG_beginObjectDraw(picture);
        RS_Surface *target = image->bitmap;
        // Lines are decoded straight into the bitmap; stride counts pixels here, as the pointer is
        // to 32-bit values. A failure ends the loop, and the lines already written stay.
        while (lines < h && JPEG_decodeLine(d, target->pixels + size_t(lines) * size_t(target->stride)) == 0)
            ++lines;
        IMG_endObjectDraw(picture);
    } else if (auto *line = static_cast<uint32_t *>(std::malloc(size_t(w) * sizeof(uint32_t)))) {
        // No record: the lines go straight onto the current surface at the picture's place.
        while (lines < h && JPEG_decodeLine(d, line) == 0) {
            for (int32_t x = 0; x < w; ++x) GW_setPixel(picture->x + x, picture->y + lines, RS_toColour(line[x]));
            ++lines;
        }
        std::free(line);
    } else {
        JPEG_fail(d, JPEG_ERR_MEMORY);
        verbose("Error: Out of memory!\n", 0);
    }
    status = JPEG_status(d);
    JPEG_freeDecoder(d);
    if (status) {
        verbose("Error: Decoder failed! Error status: %i\n", status);
        return status;
    }
    if (lines == 0) return -1;
    // The size is stored here only after success, for a drawn picture and a size query alike.
    picture->width = int16_t(w);
    picture->height = int16_t(h);
    return 0;
}

int32_t JPEG_load(GW_PictureRef *picture) {
    if (!picture || !picture->name) return -1;
    RES_Handle h = RES_open(picture->name, "rb");
    if (h < 0) {
        LOG_echo("Error: Unable to open file \"%s\" for reading!\n", picture->name);
        return -1;
    }
    JPEG_Stream stream{streamRead, &h};
    const int32_t result = JPEG_loadStream(&stream, picture);
    // Reached whether decoding succeeded or not, so the handle is closed on both paths.
    RES_close(h);
    return result;
}
