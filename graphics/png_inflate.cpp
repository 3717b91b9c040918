// PNG decoder: the zlib stream (RFC 1950) and DEFLATE decompression (RFC 1951) of the IDAT
// data, straight from the file. Produced bytes pass through a window of the last 32 KB and are
// handed to the row assembler in runs. Every code, length and distance is checked as RFC 1951
// requires: a fault fails the stream instead of producing bytes.
#include <cstdlib>
#include <cstring>

#include "graphics/png_internal.h"

namespace png {

namespace {

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum CodeKind {
    kCodeLengths, // must be complete
    kSymbols,     // literal/length or distance: complete, one code of length 1, or (distances) none
    kFixed,       // the fixed codes: not checked
};

// Builds a code from n lengths (each 0..15). false for a set of lengths RFC 1951 does not allow.
bool buildCode(Code *c, const uint8_t *lengths, int n, CodeKind kind) {
    std::memset(c->count, 0, sizeof c->count);
    std::memset(c->fast, 0, sizeof c->fast);
    for (int i = 0; i < n; ++i) ++c->count[lengths[i]];
    c->count[0] = 0;
    int left = 1, total = 0;
    for (int len = 1; len <= 15; ++len) {
        left = 2 * left - c->count[len];
        total += c->count[len];
        if (left < 0) return false; // over-subscribed
    }
    if (left > 0 && kind != kFixed) {
        // Under-subscribed: only a lone code of length 1, or no code at all, may stand.
        if (kind == kCodeLengths || !(total == 0 || (total == 1 && c->count[1] == 1))) return false;
    }
    uint16_t offset[16];
    offset[1] = 0;
    for (int len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + c->count[len]);
    for (int i = 0; i < n; ++i)
        if (lengths[i]) c->symbol[offset[lengths[i]]++] = uint16_t(i);
    // The look-up: codes are sent most significant bit first, the bits are taken least first.
    int code = 0, index = 0;
    for (int len = 1; len <= kFastBits; ++len, code <<= 1) {
        for (int i = 0; i < c->count[len]; ++i, ++code, ++index) {
            int reversed = 0;
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
            for (int j = reversed; j < 1 << kFastBits; j += 1 << len)
                c->fast[j] = uint16_t(len << 9 | c->symbol[index]);
        }
    }
    return true;
}

const Code *fixedCode(bool distances) {
    struct Fixed {
        Code lengths, distances;
        Fixed() {
            uint8_t l[288];
            for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            buildCode(&lengths, l, 288, kFixed);
            for (int i = 0; i < 32; ++i) l[i] = 5;
            buildCode(&distances, l, 32, kFixed);
        }
    };
    static const Fixed fixed;
    return distances ? &fixed.distances : &fixed.lengths;
}

// ---- Bits -----------------------------------------------------------------------------------
// The bit buffer holds bitCount valid bits, least significant first; bits above them are the
// stream's next bytes (or zero). bitCount below 0 means bits past the end of the data were
// taken: the stream is truncated.

// Moves unread compressed bytes to the front of zin and reads more; false when none came.
bool fillInput(PNG_Decoder *d) {
    const int keep = d->zinEnd - d->zinPos;
    std::memmove(d->zin, d->zin + d->zinPos, size_t(keep));
    d->zinPos = 0;
    d->zinEnd = keep;
    const int got = readIdat(d, d->zin + keep, kInputSize - keep);
    d->zinEnd += got;
    return got > 0;
}

inline void refill(PNG_Decoder *d) {
    if (d->zinEnd - d->zinPos >= 8) {
        uint64_t word = 0;
        for (int i = 7; i >= 0; --i) word = word << 8 | d->zin[d->zinPos + i]; // compiles to one load
        d->bitBuffer |= word << d->bitCount;
        const int take = (63 - d->bitCount) >> 3;
        d->zinPos += take;
        d->bitCount += 8 * take;
        return;
    }
    while (d->bitCount <= 56) {
        if (d->zinPos == d->zinEnd && !fillInput(d)) return;
        if (d->zinEnd - d->zinPos >= 8) return refill(d);
        d->bitBuffer |= uint64_t(d->zin[d->zinPos++]) << d->bitCount;
        d->bitCount += 8;
    }
}

inline uint32_t takeBits(PNG_Decoder *d, int n) { // n <= 32, after a refill
    const uint32_t v = uint32_t(d->bitBuffer & ((uint64_t(1) << n) - 1));
    d->bitBuffer >>= n;
    d->bitCount -= n;
    return v;
}

// The next symbol of a code, or -1 when the bits form no code.
inline int decodeSymbol(PNG_Decoder *d, const Code *c) {
    const int e = c->fast[d->bitBuffer & ((1u << kFastBits) - 1)];
    if (e) {
        d->bitBuffer >>= e >> 9;
        d->bitCount -= e >> 9;
        return e & 511;
    }
    // Longer codes: walk the canonical code a bit at a time.
    uint64_t bits = d->bitBuffer;
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
        code |= int(bits & 1);
        bits >>= 1;
        const int count = c->count[len];
        if (code - first < count) {
            d->bitBuffer >>= len;
            d->bitCount -= len;
            return c->symbol[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// ---- Output ---------------------------------------------------------------------------------

// Hands the bytes produced since the last call to the rows, and keeps the last window.
bool flush(PNG_Decoder *d) {
    if (d->outPos > d->flushed && !storeBytes(d, d->window + d->flushed, size_t(d->outPos - d->flushed))) return false;
    if (d->outPos > kWindow) {
        std::memmove(d->window, d->window + d->outPos - kWindow, kWindow);
        d->outPos = kWindow;
    }
    d->flushed = d->outPos;
    return true;
}

// ---- Blocks ---------------------------------------------------------------------------------

bool storedBlock(PNG_Decoder *d) {
    takeBits(d, d->bitCount & 7);
    refill(d);
    const uint32_t len = takeBits(d, 16), nlen = takeBits(d, 16);
    if (d->bitCount < 0 || len != (~nlen & 0xffffu)) return false;
    uint32_t left = len;
    // Whole bytes still in the bit buffer come first, then the input itself.
    while (left > 0 && d->bitCount >= 8) {
        if (d->outPos > kOutput - 258 && !flush(d)) return false;
        d->window[d->outPos++] = uint8_t(takeBits(d, 8));
        --left;
    }
    d->bitBuffer = 0;
    d->bitCount = 0;
    while (left > 0) {
        if (d->outPos > kOutput - 258 && !flush(d)) return false;
        if (d->zinPos == d->zinEnd && !fillInput(d)) return false;
        uint32_t n = uint32_t(d->zinEnd - d->zinPos);
        if (n > left) n = left;
        if (n > uint32_t(kOutput - d->outPos)) n = uint32_t(kOutput - d->outPos);
        std::memcpy(d->window + d->outPos, d->zin + d->zinPos, n);
        d->zinPos += int(n);
        d->outPos += int(n);
        left -= n;
    }
    d->produced += len;
    return true;
}

bool dynamicCodes(PNG_Decoder *d) {
    refill(d);
    const int hlit = int(takeBits(d, 5)) + 257, hdist = int(takeBits(d, 5)) + 1, hclen = int(takeBits(d, 4)) + 4;
    if (hlit > 286 || hdist > 30) return false;
    uint8_t lengths[286 + 30] = {};
    for (int i = 0; i < hclen; ++i) {
        refill(d);
        lengths[kCodeLengthOrder[i]] = uint8_t(takeBits(d, 3));
    }
    if (d->bitCount < 0) return false;
    Code *cl = &d->distances; // free until the distance code is built
    if (!buildCode(cl, lengths, 19, kCodeLengths)) return false;
    uint8_t all[286 + 30] = {};
    const int n = hlit + hdist;
    for (int i = 0; i < n;) {
        refill(d);
        const int sym = decodeSymbol(d, cl);
        if (sym < 0) return false;
        if (sym < 16) {
            all[i++] = uint8_t(sym);
            continue;
        }
        int repeat;
        uint8_t value = 0;
        if (sym == 16) {
            if (i == 0) return false; // nothing to repeat
            value = all[i - 1];
            repeat = 3 + int(takeBits(d, 2));
        } else if (sym == 17) {
            repeat = 3 + int(takeBits(d, 3));
        } else {
            repeat = 11 + int(takeBits(d, 7));
        }
        if (i + repeat > n) return false; // past the counts
        while (repeat--) all[i++] = value;
    }
    if (d->bitCount < 0 || all[256] == 0) return false; // a block needs its end code
    return buildCode(&d->lengths, all, hlit, kSymbols) && buildCode(&d->distances, all + hlit, hdist, kSymbols);
}

// Literals and copies up to the end-of-block code.
bool codedBlock(PNG_Decoder *d, const Code *lengths, const Code *distances) {
    for (;;) {
        if (d->outPos > kOutput - 258 && !flush(d)) return false;
        refill(d);
        int sym = decodeSymbol(d, lengths);
        if (sym < 256) {
            if (sym < 0 || d->bitCount < 0) return false;
            d->window[d->outPos++] = uint8_t(sym);
            ++d->produced;
            continue;
        }
        if (sym == 256) return d->bitCount >= 0;
        sym -= 257;
        if (sym >= 29) return false; // 286 and 287 are not codes of the format
        const uint32_t length = kLengthBase[sym] + takeBits(d, kLengthExtra[sym]);
        const int dsym = decodeSymbol(d, distances);
        if (dsym < 0 || dsym >= 30) return false;
        const uint32_t distance = kDistanceBase[dsym] + takeBits(d, kDistanceExtra[dsym]);
        if (d->bitCount < 0 || distance > d->produced || distance > d->windowSize) return false;
        uint8_t *to = d->window + d->outPos;
        const uint8_t *from = to - distance;
        if (distance >= 8) {
            // Eight bytes at a time; the window has room for the overshoot.
            for (uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
        } else {
            for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
        }
        d->outPos += int(length);
        d->produced += length;
    }
}

} // namespace

int PNG_inflate(PNG_Decoder *d) {
    if (!d->window) return 0; // the caller's kOutput + 16 bytes
    refill(d);
    const uint32_t cmf = takeBits(d, 8), flg = takeBits(d, 8);
    if (d->bitCount < 0 || (cmf & 15) != 8 || (cmf >> 4) > 7 || (flg & 0x20)) return 0;
    d->windowSize = 1u << ((cmf >> 4) + 8);
    for (;;) {
        refill(d);
        const uint32_t final = takeBits(d, 1), type = takeBits(d, 2);
        if (d->bitCount < 0) return 0;
        bool ok = false;
        if (type == 0) {
            ok = storedBlock(d);
        } else if (type == 1) {
            ok = codedBlock(d, fixedCode(false), fixedCode(true));
        } else if (type == 2) {
            ok = dynamicCodes(d) && codedBlock(d, &d->lengths, &d->distances);
        }
        if (!ok || !flush(d)) return 0;
        if (final) return 1;
    }
}

} // namespace png
