// What the picture decoders share: buffered bytes of an open stream, and the place their
// pixels go (the record's bitmap, or the current drawing surface at an offset when no record
// could be had).
#pragma once

#include "foundation/streams.h"
#include "graphics/gdi.h"
#include "graphics/images.h"
#include "port/raster/raster.h"

#include <algorithm>
#include <cstdint>

// Bytes of a stream through a small buffer; -1 at the end.
struct DEC_Bytes {
    RES_Handle h = -1;
    uint8_t buf[8192];
    int32_t pos = 0, fill = 0;
    int64_t consumed = 0; // bytes handed out since the stream was opened
    bool ended = false;

    int get() {
        if (pos == fill && !refill()) return -1;
        ++consumed;
        return buf[pos++];
    }
    // Copies up to count bytes into out, a buffer at a time; returns how many there were.
    int64_t take(uint8_t *out, int64_t count) {
        int64_t got = 0;
        while (got < count && (pos < fill || refill())) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(fill - pos, count - got));
            std::copy(buf + pos, buf + pos + n, out + got);
            pos += n;
            got += n;
        }
        consumed += got;
        return got;
    }
    // Reads count bytes into out; false when the stream ended first.
    bool read(uint8_t *out, int32_t count) { return take(out, count) == count; }
    void skip(int64_t count) {
        while (count > 0 && get() >= 0) --count;
    }
    bool refill() {
        if (ended) return false;
        const int n = RES_read(buf, 1, sizeof buf, h);
        if (n <= 0) {
            ended = true;
            return false;
        }
        pos = 0;
        fill = n;
        return true;
    }
};

// Pixels into a record's bitmap, or through GW_setPixel at an offset when the decoder has
// no record to draw into.
struct DEC_Sink {
    RS_Surface *bitmap = nullptr;
    int32_t ox = 0, oy = 0; // offset on the surface, used without a bitmap

    void set(int64_t x, int64_t y, uint32_t colour) {
        if (bitmap) {
            if (x >= 0 && y >= 0 && x < bitmap->width && y < bitmap->height)
                bitmap->pixels[y * bitmap->stride + x] = RS_toPixel(colour);
        } else if (x >= 0 && y >= 0 && x <= INT32_MAX - ox && y <= INT32_MAX - oy) {
            GW_setPixel(static_cast<int32_t>(x) + ox, static_cast<int32_t>(y) + oy, colour);
        }
    }
    // Row y of the bitmap, or null when the pixels go through set (no bitmap, or no such row).
    uint32_t *row(int64_t y) const {
        return bitmap && y >= 0 && y < bitmap->height ? bitmap->pixels + y * bitmap->stride : nullptr;
    }
    // count pixels of one colour from (x, y) to the right.
    void span(int64_t x, int64_t y, int64_t count, uint32_t colour) {
        if (bitmap) {
            if (y < 0 || y >= bitmap->height) return;
            const int64_t from = std::max<int64_t>(x, 0), to = std::min<int64_t>(x + count, bitmap->width);
            if (from < to) std::fill(bitmap->pixels + y * bitmap->stride + from, bitmap->pixels + y * bitmap->stride + to,
                                     RS_toPixel(colour));
        } else {
            for (int64_t i = 0; i < count; ++i) set(x + i, y, colour);
        }
    }
};
