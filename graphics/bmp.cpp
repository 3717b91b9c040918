// BMP reader. The headers are read field by field as far as the stated header size reaches;
// every size is checked against the engine's picture limit before anything is allocated.
// Run-length pictures follow the format: an end of line ends the row, a delta moves the
// position, pixels that no code reaches keep the first colour of the table.
#include "graphics/bmp.h"

#include "foundation/heaps.h"
#include "graphics/decoder_io.h"
#include "graphics/images.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace {

struct BMP_Reader {
    // File header.
    uint32_t magic, fileSize, reserved1, reserved2, pixelOffset;
    // Information header.
    uint32_t headerSize, width;
    int32_t height;
    uint32_t planes, bitsPerPixel, compression, imageSize, xResolution, yResolution, coloursUsed,
        coloursImportant;
    uint32_t masks[4]; // red, green, blue, alpha (colour masks of 16- and 32-bit pictures)
    uint32_t *colourTable; // colours of 1-, 4- and 8-bit pictures (0x00BBGGRR), null otherwise
    uint8_t *row;          // one stored row
    DEC_Bytes in;
    DEC_Sink out;
};

constexpr uint32_t kRle8 = 1, kRle4 = 2, kMasks = 3;

uint32_t readLe(DEC_Bytes &in, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const int c = in.get();
        if (c < 0) return v;
        v |= uint32_t(c) << (8 * i);
    }
    return v;
}

// One channel through its mask, scaled to 0..255 (a 5-bit channel of 31 gives 255).
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    uint32_t of(uint32_t v) const { return max ? uint32_t(uint64_t((v & mask) >> shift) * 255 / max) : 0; }
};

// The header fields after width and height, each read only while it lies inside the
// stated header size.
void readInfoFields(BMP_Reader *r) {
    const int64_t end = 14 + int64_t(r->headerSize);
    uint32_t *fields[] = {&r->planes,      &r->bitsPerPixel, &r->compression, &r->imageSize,
                          &r->xResolution, &r->yResolution,  &r->coloursUsed, &r->coloursImportant,
                          &r->masks[0],    &r->masks[1],     &r->masks[2],    &r->masks[3]};
    const int sizes[] = {2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    for (size_t i = 0; i < std::size(fields); ++i) {
        if (r->in.consumed + sizes[i] > end) break;
        *fields[i] = readLe(r->in, sizes[i]);
    }
    if (r->in.consumed < end) r->in.skip(end - r->in.consumed);
}

bool accepted(const BMP_Reader *r) {
    const uint32_t bpp = r->bitsPerPixel;
    const int64_t h = r->height < 0 ? -int64_t(r->height) : int64_t(r->height);
    if (r->magic != 0x4D42 || r->planes > 1 || r->width < 1 || r->height == 0) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    // Each compression belongs to its depths: 8-bit runs, 4-bit runs, masks of 16 and 32 bits.
    if (r->compression == kRle8 && bpp != 8) return false;
    if (r->compression == kRle4 && bpp != 4) return false;
    if (r->compression == kMasks && bpp != 16 && bpp != 32) return false;
    if (r->compression > kMasks) return false;
    return IMG_sizeAllowed(r->width, h);
}

bool readColourTable(BMP_Reader *r) {
    const uint32_t entries = 1u << r->bitsPerPixel;
    r->colourTable = static_cast<uint32_t *>(MU_utilCalloc(entries * sizeof(uint32_t)));
    if (!r->colourTable) return false;
    // A table shorter than the depth allows says so in its colours-used field; the
    // pixels follow it, so only that many entries are read.
    const uint32_t stored = r->coloursUsed > 0 && r->coloursUsed < entries ? r->coloursUsed : entries;
    const int entryBytes = r->headerSize <= 12 ? 3 : 4;
    for (uint32_t i = 0; i < stored; ++i) {
        uint8_t e[4];
        if (!r->in.read(e, entryBytes)) break;
        r->colourTable[i] = e[2] | uint32_t(e[1]) << 8 | uint32_t(e[0]) << 16;
    }
    return true;
}

void decodeRow(BMP_Reader *r, int64_t y, int64_t bytes) {
    const uint32_t bpp = r->bitsPerPixel;
    const uint8_t *p = r->row;
    // Straight into the bitmap's row where there is one; through the sink otherwise.
    uint32_t *dst = r->out.row(y);
    const int64_t width = dst ? std::min<int64_t>(r->width, r->out.bitmap->width) : int64_t(r->width);
    auto put = [&](int64_t x, uint32_t colour) {
        if (dst) dst[x] = RS_toPixel(colour);
        else r->out.set(x, y, colour);
    };
    if (bpp <= 8) {
        const int64_t count = std::min<int64_t>(width, bytes * 8 / bpp);
        const uint32_t mask = (1u << bpp) - 1;
        for (int64_t x = 0; x < count; ++x) {
            const int64_t bit = x * bpp;
            const uint32_t index = (p[bit / 8] >> (8 - bpp - bit % 8)) & mask;
            put(x, r->colourTable[index]);
        }
        return;
    }
    if (bpp == 24) {
        const int64_t count = std::min<int64_t>(width, bytes / 3);
        if (dst) { // stored blue, green, red: the bitmap's own order
            for (int64_t x = 0; x < count; ++x, p += 3) dst[x] = p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            return;
        }
        for (int64_t x = 0; x < count; ++x, p += 3) put(x, p[2] | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16);
        return;
    }
    // 16 and 32 bits: colour masks, 5-5-5 and 8-8-8 when the file gives none.
    const bool masked = r->compression == kMasks;
    const Channel red(masked ? r->masks[0] : bpp == 16 ? 0x7C00u : 0xFF0000u);
    const Channel green(masked ? r->masks[1] : bpp == 16 ? 0x03E0u : 0x00FF00u);
    const Channel blue(masked ? r->masks[2] : bpp == 16 ? 0x001Fu : 0x0000FFu);
    const int step = int(bpp / 8);
    const int64_t count = std::min<int64_t>(width, bytes / step);
    for (int64_t x = 0; x < count; ++x, p += step) {
        uint32_t v = p[0] | uint32_t(p[1]) << 8;
        if (step == 4) v |= uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        put(x, red.of(v) | green.of(v) << 8 | blue.of(v) << 16);
    }
}

void readPlain(BMP_Reader *r, int64_t rows, bool bottomUp) {
    const int64_t stride = (int64_t(r->width) * r->bitsPerPixel + 31) / 32 * 4;
    for (int64_t i = 0; i < rows; ++i) {
        const int64_t got = r->in.take(r->row, stride);
        decodeRow(r, bottomUp ? rows - 1 - i : i, got);
        if (got < stride) return; // the file ends here: what was drawn stays
    }
}

void readRuns(BMP_Reader *r, int64_t rows, bool bottomUp) {
    const bool four = r->compression == kRle4;
    const int64_t width = r->width;
    for (int64_t y = 0; y < rows; ++y) r->out.span(0, y, width, r->colourTable[0]);
    int64_t x = 0, i = 0;
    auto put = [&](uint32_t index) {
        if (x < width && i < rows) r->out.set(x, bottomUp ? rows - 1 - i : i, r->colourTable[index]);
        ++x;
    };
    while (i < rows) {
        const int n = r->in.get(), v = r->in.get();
        if (n < 0 || v < 0) return;
        if (n > 0) {
            for (int k = 0; k < n; ++k) put(four ? (k % 2 == 0 ? v >> 4 : v & 15) : uint32_t(v));
            continue;
        }
        if (v == 0) { // end of line
            ++i;
            x = 0;
        } else if (v == 1) { // end of bitmap
            return;
        } else if (v == 2) { // delta: right and down in stored order
            const int dx = r->in.get(), dy = r->in.get();
            if (dx < 0 || dy < 0) return;
            x += dx;
            i += dy;
        } else { // absolute run of v pixels, padded to a 16-bit boundary
            const int bytes = four ? (v + 1) / 2 : v;
            for (int k = 0; k < bytes; ++k) {
                const int c = r->in.get();
                if (c < 0) return;
                if (!four) {
                    put(uint32_t(c));
                } else {
                    put(uint32_t(c) >> 4);
                    if (2 * k + 1 < v) put(uint32_t(c) & 15);
                }
            }
            if (bytes % 2) r->in.get();
        }
    }
}

} // namespace

int32_t BMP_load(GW_PictureRef *picture) {
    if (!picture || !picture->name) return -1;
    MU_initUtilHeap();
    void *memory = MU_utilCalloc(sizeof(BMP_Reader));
    if (!memory) return -2;
    auto *r = new (memory) BMP_Reader{}; // the util heap frees it with the next picture load
    r->in.h = RES_open(picture->name, "rb");
    if (r->in.h < 0) return -1;
    struct Closer {
        RES_Handle h;
        ~Closer() { RES_close(h); }
    } closer{r->in.h};

    r->magic = readLe(r->in, 2);
    r->fileSize = readLe(r->in, 4);
    r->reserved1 = readLe(r->in, 2);
    r->reserved2 = readLe(r->in, 2);
    r->pixelOffset = readLe(r->in, 4);
    r->headerSize = readLe(r->in, 4);
    if (r->headerSize > 12) {
        r->width = readLe(r->in, 4);
        r->height = static_cast<int32_t>(readLe(r->in, 4));
    } else {
        r->width = readLe(r->in, 2);
        r->height = static_cast<int32_t>(readLe(r->in, 2));
    }
    readInfoFields(r);
    if (!accepted(r)) return -1;
    // Masks of a 40-byte header follow it.
    if (r->compression == kMasks && r->headerSize == 40)
        for (int i = 0; i < 3; ++i) r->masks[i] = readLe(r->in, 4);
    if (r->bitsPerPixel <= 8 && !readColourTable(r)) return -1;

    const bool bottomUp = r->height > 0;
    const int64_t rows = bottomUp ? int64_t(r->height) : -int64_t(r->height);
    if (picture->info & IMG_INFO_ONLY) {
        picture->width = static_cast<int16_t>(r->width);
        picture->height = static_cast<int16_t>(rows);
        return 0;
    }
    const int64_t stride = (int64_t(r->width) * r->bitsPerPixel + 31) / 32 * 4;
    r->row = static_cast<uint8_t *>(MU_utilAlloc(size_t(stride)));
    if (!r->row) return -2;

    GW_Image *image = IMG_ofObject(picture, int32_t(r->width), int32_t(rows));
    r->out.bitmap = image ? image->bitmap : nullptr;
    r->out.ox = image ? 0 : picture->x;
    r->out.oy = image ? 0 : picture->y;
    if (image) IMG_beginObjectDraw(picture);
    if (r->in.consumed < r->pixelOffset) r->in.skip(int64_t(r->pixelOffset) - r->in.consumed);
    if (r->compression == kRle8 || r->compression == kRle4)
        readRuns(r, rows, bottomUp);
    else
        readPlain(r, rows, bottomUp);
    if (image) IMG_endObjectDraw(picture);
    picture->width = static_cast<int16_t>(r->width);
    picture->height = static_cast<int16_t>(rows);
    return 0;
}
