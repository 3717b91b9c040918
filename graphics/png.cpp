// PNG decoder: chunks, the IDAT stream, rows (unfiltering, Adam7 passes) and pixels, and
// PNG_load, which draws into the picture's record and its alpha plane.
#include "graphics/png.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "graphics/images.h"
#include "graphics/png_internal.h"
#include "port/raster/raster.h"

namespace {

// ---- File input -----------------------------------------------------------------------------

// Up to n bytes into out (null: skipped); the count read.
size_t readBytes(PNG_Decoder *d, uint8_t *out, size_t n) {
    // One read of the stream may return fewer bytes than asked, so the loop refills the buffer
    // until n bytes are done or the stream gives 0 or less. After that eof stays set and the
    // stream is not asked again; a caller sees the end only as a count below n.
    size_t done = 0;
    while (done < n) {
        if (d->inPos == d->inEnd) {
            if (d->eof) break;
            const int got = d->stream->read(d->stream->context, d->in, png::kInputSize);
            if (got <= 0) {
                d->eof = true;
                break;
            }
            d->inPos = 0;
            d->inEnd = got > png::kInputSize ? png::kInputSize : got;
        }
        size_t take = size_t(d->inEnd - d->inPos);
        if (take > n - done) take = n - done;
        if (out) std::memcpy(out + done, d->in + d->inPos, take);
        d->inPos += int(take);
        done += take;
    }
    return done;
}

// PNG numbers are big-endian, so the first byte lands in the top eight bits: 0, 0, 1, 2 gives 258.
// On a short read *v is left unset.
bool read32(PNG_Decoder *d, uint32_t *v) {
    uint8_t b[4];
    if (readBytes(d, b, 4) != 4) return false;
    *v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return true;
}

// Skipped bytes still pass through the input buffer, since the stream offers no seek. A skip of 0
// bytes succeeds even at the end of the file.
bool skip(PNG_Decoder *d, size_t n) { return readBytes(d, nullptr, n) == n; }

// ---- Chunks ---------------------------------------------------------------------------------

constexpr uint32_t chunkType(const char (&t)[5]) {
    // Packs the four letters in the byte order read32 uses, so a chunk type compares as one
    // integer; IDAT becomes 0x49444154. The casts through uint8_t keep a signed char from
    // spreading its sign bit.
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

bool readHeader(PNG_Decoder *d, uint32_t length) {
    // A header too short is passed over with haveHeader still false, so parseChunks refuses the
    // picture once it meets IDAT.
    if (length < 13) return skip(d, length);
    uint8_t h[13];
    if (readBytes(d, h, 13) != 13) return false;
    // Nothing is judged here: parseChunks checks the size at the first IDAT, prepareOutput the
    // colour type and depth, and storeBytes the interlace method.
    d->width = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
    d->height = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
    d->depth = h[8];
    d->colourType = h[9];
    d->compression = h[10];
    d->filterMethod = h[11];
    d->interlace = h[12];
    d->haveHeader = true;
    return skip(d, length - 13);
}

bool readPalette(PNG_Decoder *d, uint32_t length) {
    if (length % 3) return false;
    // Entries past 256 are read over, not stored: a chunk of 780 bytes has 260 entries, of which
    // 768 bytes are kept and the last 12 skipped.
    const uint32_t entries = length / 3, kept = entries > 256 ? 256 : entries;
    d->paletteCount = 0;
    if (readBytes(d, &d->palette[0][0], kept * 3) != kept * 3) return false;
    // Entries start opaque. A tRNS chunk that follows lowers the alpha of as many leading entries
    // as it has bytes, and the rest keep 255.
    for (uint32_t i = 0; i < kept; ++i) d->paletteAlpha[i] = 255;
    d->paletteCount = int(kept);
    return skip(d, (entries - kept) * 3);
}

bool readTransparency(PNG_Decoder *d, uint32_t length) {
    uint8_t b[6];
    // The meaning of the data depends on the colour type, so the header must have been read first.
    // Types 0 and 2 name one sample value or triple that is transparent, as 16-bit numbers
    // whatever the depth.
    if (d->colourType == 0 && length >= 2) {
        if (readBytes(d, b, 2) != 2) return false;
        d->transparent[0] = b[0] << 8 | b[1];
        return skip(d, length - 2);
    }
    if (d->colourType == 2 && length >= 6) {
        if (readBytes(d, b, 6) != 6) return false;
        for (int i = 0; i < 3; ++i) d->transparent[i] = b[2 * i] << 8 | b[2 * i + 1];
        return skip(d, length - 6);
    }
    if (d->colourType == 3) {
        // Limited to the palette already loaded, which also keeps the read inside paletteAlpha. If
        // no palette has come yet, n is 0 and the chunk is skipped whole.
        const uint32_t n = length < uint32_t(d->paletteCount) ? length : uint32_t(d->paletteCount);
        if (readBytes(d, d->paletteAlpha, n) != n) return false;
        return skip(d, length - n);
    }
    return skip(d, length);
}

// Signature and chunks up to the first IDAT, whose data are left to read. 1, or 0.
int parseChunks(PNG_Decoder *d) {
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    uint8_t sig[8];
    if (readBytes(d, sig, 8) != 8 || std::memcmp(sig, kSignature, 8) != 0) return 0;
    for (;;) {
        uint32_t length, type;
        if (!read32(d, &length) || !read32(d, &type)) return 0;
        if (length > 0x7fffffffu) return 0;
        bool ok = true;
        if (type == chunkType("IDAT")) {
            // Pixels need a header, with a size the engine can hold.
            if (!d->haveHeader || !IMG_sizeAllowed(d->width, d->height)) return 0;
            // The input now stands at the first compressed byte. The CRC of this chunk is still
            // unread; readIdat steps over it when idatLeft reaches 0.
            d->idatLeft = length;
            return 1;
        }
        // An end chunk before the first IDAT means there are no pixels to decode.
        if (type == chunkType("IEND")) return 0;
        if (type == chunkType("IHDR")) {
            ok = readHeader(d, length);
        } else if (type == chunkType("PLTE")) {
            ok = readPalette(d, length);
        } else if (type == chunkType("tRNS")) {
            ok = readTransparency(d, length);
        } else {
            if (QP_Settings.debug_level > 1) {
                if (type == chunkType("cHRM")) LOG_printStr(0, "PNG: Unsupported cHRM chunk!\n", nullptr);
                if (type == chunkType("iCCP")) LOG_printStr(0, "PNG: Unsupported iCCP chunk!\n", nullptr);
                if (type == chunkType("sRGB")) LOG_printStr(0, "PNG: Unsupported sRGB chunk!\n", nullptr);
            }
            ok = skip(d, length);
        }
        if (!ok || !skip(d, 4)) return 0; // the CRC is not checked
    }
}

// ---- Rows -----------------------------------------------------------------------------------

struct PassShape {
    // First column and row of a pass, then the steps between its columns and rows. The table is
    // indexed from 0 while the decoder's pass counts from 1.
    uint8_t x, y, dx, dy;
};
constexpr PassShape kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Sets up the next pass that has pixels (passes of small interlaced pictures may have no
// rows or no columns: they hold no data at all); pass 8 when none is left.
void nextPass(PNG_Decoder *d) {
    // prepareOutput leaves pass at 0, so the first call arrives at pass 1. A plain picture has
    // just that one pass, covering the full size with steps of 1.
    for (++d->pass; d->pass <= 7; ++d->pass) {
        if (d->interlace == 0) {
            if (d->pass > 1) break;
            d->passX = d->passY = 0;
            d->passDx = d->passDy = 1;
        } else {
            const PassShape &s = kAdam7[d->pass - 1];
            d->passX = s.x, d->passY = s.y, d->passDx = s.dx, d->passDy = s.dy;
        }
        // Rounds up the number of columns from passX on. For width 5, pass 2 starts at column 4
        // with step 8: (5 - 4 + 7) / 8 = 1 column. For width 4 the comparison gives 0, which also
        // keeps the unsigned subtraction from wrapping, and the pass is skipped.
        d->passWidth = d->width > d->passX ? (d->width - d->passX + d->passDx - 1) / d->passDx : 0;
        d->passHeight = d->height > d->passY ? (d->height - d->passY + d->passDy - 1) / d->passDy : 0;
        if (d->passWidth && d->passHeight) break;
    }
    if (d->pass > 7 || (d->interlace == 0 && d->pass > 1)) {
        // storeBytes and finishPartialRow both take a pass above 7 to mean that the picture is
        // complete.
        d->pass = 8;
        return;
    }
    d->row = 0;
    d->rowFill = 0;
    // Packed pixels are rounded up to whole bytes, without the filter byte: 5 pixels of 4 bits
    // take (20 + 7) / 8 = 3.
    d->rowBytes = (size_t(d->passWidth) * size_t(d->bitsPerPixel) + 7) / 8;
    // The filters treat the row above the first one as zeros. This has to be repeated for a new
    // pass, as prev still holds the last row of the pass before.
    std::memset(d->prev, 0, d->rowBytes + 1);
}

// Picks whichever of left (a), above (b) and above left (c) is nearest to a + b - c. Ties go to a,
// then b, and the order matters for matching the encoder. With a = 10, b = 20, c = 15 the estimate
// is 15, so c is chosen.
inline uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the row's filter on its first n bytes (x: the row's bytes, b: the row above).
template <int bpp> void unfilterRow(int type, uint8_t *x, const uint8_t *b, size_t n) {
    switch (type) {
    case 1:
        // Works forward in place, because x[i - bpp] must already be the restored byte of the
        // pixel to the left. The first pixel has no left neighbour, which counts as 0, so its
        // bytes stay. Sums wrap modulo 256.
        for (size_t i = bpp; i < n; ++i) x[i] = uint8_t(x[i] + x[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i) x[i] = uint8_t(x[i] + b[i]);
        break;
    case 3:
        // The test against n matters for a row cut short, which may end inside its first pixel.
        for (size_t i = 0; i < n && i < size_t(bpp); ++i) x[i] = uint8_t(x[i] + (b[i] >> 1));
        // The sum is formed as int before halving, so 200 and 100 give 150 rather than a wrapped
        // value.
        for (size_t i = bpp; i < n; ++i) x[i] = uint8_t(x[i] + ((x[i - bpp] + b[i]) >> 1));
        break;
    case 4:
        // With left and above left both 0 the predictor comes out as the byte above, so no call is
        // needed.
        for (size_t i = 0; i < n && i < size_t(bpp); ++i) x[i] = uint8_t(x[i] + b[i]);
        for (size_t i = bpp; i < n; ++i) x[i] = uint8_t(x[i] + paeth(x[i - bpp], b[i], b[i - bpp]));
        break;
    default: // 0, and types above 4, leave the bytes as they are
        break;
    }
}

void unfilter(PNG_Decoder *d, size_t n) {
    // Byte 0 of a row buffer is the filter type and the pixels start at byte 1. The distance is a
    // template argument, so the inner loops run with a constant; the default case serves 16-bit
    // truecolour, 6 bytes a pixel.
    const int type = d->cur[0];
    uint8_t *x = d->cur + 1;
    const uint8_t *b = d->prev + 1;
    switch (d->filterDistance) {
    case 1: unfilterRow<1>(type, x, b, n); break;
    case 2: unfilterRow<2>(type, x, b, n); break;
    case 3: unfilterRow<3>(type, x, b, n); break;
    case 4: unfilterRow<4>(type, x, b, n); break;
    default: unfilterRow<6>(type, x, b, n); break;
    }
}

// Draws the pixels of the current row whose bytes are complete among its first n bytes.
void drawRow(PNG_Decoder *d, size_t n) {
    const uint8_t *x = d->cur + 1;
    const uint32_t count = d->bitsPerPixel >= 8 ? uint32_t(n / size_t(d->bitsPerPixel / 8))
                                                : uint32_t(n * 8 / size_t(d->bitsPerPixel));
    // Padding bits at the end of a row must not become pixels: 3 bytes of 4-bit data hold 6, but a
    // row 5 wide draws 5. For a partial row count is the smaller one.
    const uint32_t columns = count < d->passWidth ? count : d->passWidth;
    // Maps a pass row to a picture row: row 1 of pass 3 is 4 + 1 * 8 = 12. Columns are spread the
    // same way by put, which moves px on by passDx.
    const uint32_t y = d->passY + d->row * d->passDy;
    uint32_t *pixels = d->surface->pixels + size_t(y) * size_t(d->surface->stride);
    uint8_t *alpha = d->alpha + size_t(y) * size_t(d->width);
    const int32_t *t = d->transparent;
    uint32_t px = d->passX;
    auto put = [&](uint32_t rgb, uint8_t a) {
        pixels[px] = rgb;
        alpha[px] = a;
        px += d->passDx;
    };
    switch (d->colourType) {
    case 0:
        if (d->depth == 1) {
            for (uint32_t c = 0; c < columns; ++c) {
                // The leftmost pixel sits in the top bit, so column 9 is bit 6 of byte 1.
                const int v = x[c >> 3] >> (7 - (c & 7)) & 1;
                put(v ? 0xffffffu : 0, v == t[0] ? 0 : 255);
            }
        } else {
            // The multiplication copies the grey value into the three colour bytes: 0x80 becomes
            // 0x808080.
            for (uint32_t c = 0; c < columns; ++c) put(x[c] * 0x010101u, x[c] == t[0] ? 0 : 255);
        }
        break;
    case 2:
        if (d->depth == 8) {
            for (uint32_t c = 0; c < columns; ++c, x += 3)
                put(uint32_t(x[0]) << 16 | uint32_t(x[1]) << 8 | x[2],
                    x[0] == t[0] && x[1] == t[1] && x[2] == t[2] ? 0 : 255);
        } else {
            for (uint32_t c = 0; c < columns; ++c, x += 6) {
                // Transparency is compared on the full 16 bits while the colour drawn keeps just
                // the high bytes. Samples 0x1234 and 0x1235 look alike, yet only the exact one
                // matches.
                const int r = x[0] << 8 | x[1], g = x[2] << 8 | x[3], b = x[4] << 8 | x[5];
                put(uint32_t(x[0]) << 16 | uint32_t(x[2]) << 8 | x[4], r == t[0] && g == t[1] && b == t[2] ? 0 : 255);
            }
        }
        break;
    case 3:
        for (uint32_t c = 0; c < columns; ++c) {
            // With 4 bits a pixel, the even column is in the high half of the byte.
            const int i = d->depth == 8 ? x[c] : x[c >> 1] >> (c & 1 ? 0 : 4) & 15;
            // The column must still be stepped over, or the rest of the row would shift left. Its
            // alpha stays at the 0 it was allocated with.
            if (i >= d->paletteCount) { // drawn as nothing
                px += d->passDx;
                continue;
            }
            const uint8_t *p = d->palette[i];
            put(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], d->paletteAlpha[i]);
        }
        break;
    case 4:
        for (uint32_t c = 0; c < columns; ++c, x += 2) put(x[0] * 0x010101u, x[1]);
        break;
    case 6:
        for (uint32_t c = 0; c < columns; ++c, x += 4) put(uint32_t(x[0]) << 16 | uint32_t(x[1]) << 8 | x[2], x[3]);
        break;
    }
}

// The accepted colour types and depths: bits per pixel, or 0.
int bitsPerPixel(int colourType, int depth) {
    switch (colourType) {
    case 0: return depth == 1 || depth == 8 ? depth : 0;
    case 2: return depth == 8 ? 24 : depth == 16 ? 48 : 0;
    case 3: return depth == 4 || depth == 8 ? depth : 0;
    case 4: return depth == 8 ? 16 : 0;
    case 6: return depth == 8 ? 32 : 0;
    default: return 0;
    }
}

// Colour type and depth supported, row buffers made. 1, or 0.
int prepareOutput(PNG_Decoder *d) {
    d->bitsPerPixel = bitsPerPixel(d->colourType, d->depth);
    if (!d->bitsPerPixel) return 0;
    // Filters work on bytes, so pixels smaller than a byte use the byte just before.
    d->filterDistance = d->bitsPerPixel >= 8 ? d->bitsPerPixel / 8 : 1;
    // The widest row: 8192 pixels of 6 bytes, plus the filter byte.
    const uint64_t rowBytes = (uint64_t(d->width) * uint64_t(d->bitsPerPixel) + 7) / 8 + 1;
    // One block holds both rows, sized for the full width; a pass is no wider, so the same buffers
    // serve all of them. storeBytes swaps cur and prev, hence rows is kept as the pointer to free.
    d->rows = static_cast<uint8_t *>(std::calloc(2, size_t(rowBytes)));
    if (!d->rows) return 0;
    d->cur = d->rows;
    d->prev = d->rows + rowBytes;
    d->pass = 0;
    return 1;
}

int streamRead(void *context, uint8_t *buffer, int count) {
    return RES_read(buffer, 1, count, *static_cast<RES_Handle *>(context));
}

} // namespace

namespace png {

// Takes runs of unpacked bytes cut at arbitrary places and collects them into rows; rowFill
// carries an unfinished row over to the next call. nextPass must have run before the first call,
// since rowBytes comes from it.
int storeBytes(PNG_Decoder *d, const uint8_t *bytes, size_t n) {
    if (d->interlace > 1) {
        LOG_printStr(0, "PNG: Unsupported interlace method.\n", nullptr);
        return 0;
    }
    while (n > 0) {
        if (d->pass > 7) return 0; // the picture is complete: these bytes are too many
        // The filter byte counts as part of the row, hence the 1 added here and in the test for a
        // full row.
        const size_t want = d->rowBytes + 1 - d->rowFill;
        const size_t take = n < want ? n : want;
        std::memcpy(d->cur + d->rowFill, bytes, take);
        d->rowFill += take;
        bytes += take;
        n -= take;
        if (d->rowFill < d->rowBytes + 1) break;
        unfilter(d, d->rowBytes);
        drawRow(d, d->rowBytes);
        // The restored row becomes the row above by swapping pointers, without a copy. It must
        // come after unfilter and before nextPass, which clears prev when a new pass starts.
        uint8_t *t = d->cur;
        d->cur = d->prev;
        d->prev = t;
        d->rowFill = 0;
        if (++d->row == d->passHeight) nextPass(d);
    }
    return 1;
}

void finishPartialRow(PNG_Decoder *d) {
    // Below 2 there is at most a filter byte and no pixel data. A picture that completed stands at
    // pass 8, so the call then does nothing.
    if (d->pass > 7 || d->rowFill < 2) return;
    unfilter(d, d->rowFill - 1);
    drawRow(d, d->rowFill - 1);
}

// Joins the data of consecutive IDAT chunks into one stream, as the compressed data may be split
// at any byte. It returns fewer than count bytes only once the data have ended.
int readIdat(PNG_Decoder *d, uint8_t *buffer, int count) {
    int done = 0;
    while (done < count && !d->idatEnded) {
        if (d->idatLeft == 0) {
            // The next chunk must be IDAT again, else the compressed stream has ended.
            uint32_t length, type;
            if (!skip(d, 4) || !read32(d, &length) || !read32(d, &type) || type != chunkType("IDAT") ||
                length > 0x7fffffffu) {
                d->idatEnded = true;
                break;
            }
            d->idatLeft = length;
            // Back to the loop test, because an IDAT chunk may be empty and the next header must
            // then be read.
            continue;
        }
        const uint32_t want = uint32_t(count - done) < d->idatLeft ? uint32_t(count - done) : d->idatLeft;
        const size_t got = readBytes(d, buffer + done, want);
        done += int(got);
        d->idatLeft -= uint32_t(got);
        if (got < want) {
            d->idatEnded = true;
            break;
        }
    }
    return done;
}

} // namespace png

namespace {

// The decoder's state and its DEFLATE window (about 135 KB) stay with the thread from one picture
// to the next: a page of icons would otherwise grow and shrink the heap around each of them.
struct Scratch {
    PNG_Decoder decoder;
    uint8_t window[png::kOutput + 16];
};
// One decoder per thread, so a stream's read function must not itself load a PNG on the same
// thread: that would clear the state in use.
thread_local std::unique_ptr<Scratch> t_scratch;

} // namespace

int32_t PNG_loadStream(PNG_Stream *stream, GW_PictureRef *picture) {
    const char *name = picture->name ? picture->name : "";
    if (!t_scratch) t_scratch.reset(new (std::nothrow) Scratch);
    if (!t_scratch) return PNG_ERR_MEMORY;
    PNG_Decoder *d = &t_scratch->decoder;
    // Only the decoder is cleared. Old bytes in the window do no harm, because the inflate code
    // refuses distances that reach back before the data produced for this picture.
    std::memset(d, 0, sizeof *d);
    d->window = t_scratch->window;
    d->stream = stream;
    d->name = name;
    // No sample of 8 or 16 bits can equal this value, so without a tRNS chunk the pixels compare
    // as opaque.
    d->transparent[0] = d->transparent[1] = d->transparent[2] = INT32_MAX;
    int32_t result = 0;
    if (!parseChunks(d)) {
        LOG_error(0, "Failed to decode PNG file %s, in ParseChunks()\n", name);
        result = PNG_ERR_DATA;
    } else if (picture->info & IMG_INFO_ONLY) {
        picture->width = int16_t(d->width);
        picture->height = int16_t(d->height);
    } else if (!prepareOutput(d)) {
        LOG_error(0, "Failed to decode PNG file %s, in PrepareOutput()\n", name);
        picture->width = picture->height = 0;
        result = PNG_ERR_DATA;
    } else {
        const int32_t w = int32_t(d->width), h = int32_t(d->height);
        GW_Image *image = IMG_ofObject(picture, w, h);
        d->surface = image ? image->bitmap : nullptr;
        // Zeroed, so pixels the data do not reach stay fully transparent.
        d->alpha = d->surface ? static_cast<uint8_t *>(std::calloc(size_t(w), size_t(h))) : nullptr;
        if (!d->alpha) {
            result = PNG_ERR_MEMORY;
        } else {
            std::free(image->alphaPlane);
            // The image owns the plane from here on, also when decoding fails later; it is not
            // freed below.
            image->alphaPlane = d->alpha;
            image->format = 3;
            IMG_beginObjectDraw(picture);
            // Must precede PNG_inflate, which delivers bytes to storeBytes and relies on the pass
            // being set up.
            nextPass(d);
            if (png::PNG_inflate(d) != 1) {
                LOG_error(0, "Failed to uncompress PNG file %s\n", name);
                result = PNG_ERR_DATA;
            }
            // Runs after a failure too, so the rows and the part row already delivered stay
            // visible, the drawing is closed and the size is set, although the result reports the
            // error.
            png::finishPartialRow(d);
            IMG_endObjectDraw(picture);
            picture->width = int16_t(w);
            picture->height = int16_t(h);
        }
    }
    // Reached on every path once the state is cleared. rows is null if prepareOutput did not run,
    // and free accepts that. Without it the next memset would lose the block.
    std::free(d->rows);
    d->rows = nullptr;
    return result;
}

int32_t PNG_load(GW_PictureRef *picture) {
    if (!picture || !picture->name) return PNG_ERR_OPEN;
    RES_Handle h = RES_open(picture->name, "rb");
    if (h < 0) return PNG_ERR_OPEN;
    // The stream points at the local handle, which outlives the call. The handle is closed
    // whatever the result.
    PNG_Stream stream{streamRead, &h};
    const int32_t result = PNG_loadStream(&stream, picture);
    RES_close(h);
    return result;
}
