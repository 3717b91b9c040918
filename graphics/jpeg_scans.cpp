// JPEG decoder: entropy-coded data. The bit reader, Huffman tables, restart markers, the
// sequential MCU rows and the scans gathered into whole-picture coefficient buffers
// (progressive pictures, and sequential ones split into several scans).
#include <cstring>

#include "graphics/jpeg_internal.h"

namespace jpeg {

namespace {

// ---- Bit reader ------------------------------------------------------------------------
// Entropy-coded data: FF 00 stands for FF; FF and any other byte is a marker, which stops the
// data. Past a marker (or the end) ones are supplied and counted, so that a decoder can tell
// whether it read past the data.

void fillBits(JPEG_Decoder *d) {
    // Fast path: eight bytes at hand without an FF among them go in at once.
    if (!d->atMarker && d->inEnd - d->inPos >= 8) {
        uint64_t word;
        std::memcpy(&word, d->in + d->inPos, 8);
        word = __builtin_bswap64(word);
        const uint64_t inverted = ~word; // an FF byte is a zero byte here
        if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
            const int take = (63 - d->bits) >> 3; // whole bytes that fit
            if (take == 0) return;
            d->acc |= (word >> (64 - 8 * take)) << (64 - 8 * take - d->bits);
            d->bits += 8 * take;
            d->inPos += take;
            return;
        }
    }
    while (d->bits <= 56) {
        int b = 0xFF;
        if (!d->atMarker) {
            b = nextByte(d);
            if (b == 0xFF) {
                int c = nextByte(d);
                while (c == 0xFF) c = nextByte(d);
                if (c != 0) {
                    unreadBytes(d, 2);
                    d->atMarker = true;
                }
            }
        }
        if (d->atMarker) d->fill += 8;
        d->acc |= uint64_t(b) << (56 - d->bits);
        d->bits += 8;
    }
}

// True once bits supplied after the end of the data were taken.
inline bool pastData(const JPEG_Decoder *d) { return d->bits < d->fill; }

inline int getBits(JPEG_Decoder *d, int n) { // 1 <= n <= 16
    if (d->bits < n) fillBits(d);
    const int v = int(d->acc >> (64 - n));
    d->acc <<= n;
    d->bits -= n;
    return v;
}

inline int getBit(JPEG_Decoder *d) { return getBits(d, 1); }

// Value of a coefficient of magnitude category s from its s extra bits.
inline int extend(int v, int s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }


// The next symbol, or -1 when no code matches.
inline int decodeHuffman(JPEG_Decoder *d, const Huffman *h) {
    if (d->bits < 16) fillBits(d);
    const int e = h->fast[d->acc >> (64 - kFastBits)];
    if (e) {
        const int length = e >> 8;
        d->acc <<= length;
        d->bits -= length;
        return e & 255;
    }
    for (int length = kFastBits + 1; length <= 16; ++length) {
        const int code = int(d->acc >> (64 - length));
        if (code <= h->maxcode[length]) {
            d->acc <<= length;
            d->bits -= length;
            return h->symbols[h->valoffset[length] + code];
        }
    }
    return -1;
}

// A code that did not decode: the end of the data when the look-ahead reached past it (the
// ones supplied there never form a code), else corrupt data.
inline int noCode(JPEG_Decoder *d) {
    return d->bits - d->fill < 16 ? 1 : JPEG_fail(d, JPEG_ERR_DATA);
}

// ---- One block -------------------------------------------------------------------------------

// A whole block (sequential) into natural order, its coefficients as decoded (the transform
// dequantises them). blk must be zero. 0 done, 1 the data ended, <0 failed. *last is the last
// zigzag index written.
int decodeBlock(JPEG_Decoder *d, Component *c, int16_t *blk, int *last) {
    const Huffman *ac = &d->huff[c->acTable];
    const int t = decodeHuffman(d, &d->huff[c->dcTable]);
    if (t < 0) return noCode(d);
    if (t > 11) return JPEG_fail(d, JPEG_ERR_DATA);
    const int diff = t ? extend(getBits(d, t), t) : 0;
    c->dcPred = int16_t(c->dcPred + diff);
    blk[0] = int16_t(c->dcPred);
    // The coefficients: the bit buffer lives in locals here (stores into the block could
    // otherwise alias it), and goes back to the decoder around the slow paths.
    uint64_t acc = d->acc;
    int bits = d->bits, lastK = 0;
    auto save = [&] {
        d->acc = acc;
        d->bits = bits;
    };
    auto load = [&] {
        acc = d->acc;
        bits = d->bits;
    };
    for (int k = 1; k < 64;) {
        if (bits < 16) {
            save();
            fillBits(d);
            load();
        }
        const int fast = ac->fastAc[acc >> (64 - kFastBits)];
        if (fast) {
            k += (fast >> 4) & 15;
            if (k > 63) return JPEG_fail(d, JPEG_ERR_DATA);
            const int length = fast & 15;
            acc <<= length;
            bits -= length;
            blk[kZigzag[k]] = int16_t(fast >> 8);
            lastK = k++;
            continue;
        }
        int rs;
        if (const int e = ac->fast[acc >> (64 - kFastBits)]) {
            acc <<= e >> 8;
            bits -= e >> 8;
            rs = e & 255;
        } else {
            save();
            rs = decodeHuffman(d, ac);
            if (rs < 0) return noCode(d);
            load();
        }
        const int r = rs >> 4, size = rs & 15;
        if (size) {
            k += r;
            if (k > 63 || size > 10) return JPEG_fail(d, JPEG_ERR_DATA);
            if (bits < size) {
                save();
                fillBits(d);
                load();
            }
            const int v = int(acc >> (64 - size));
            acc <<= size;
            bits -= size;
            blk[kZigzag[k]] = int16_t(extend(v, size));
            lastK = k++;
        } else if (r == 15) {
            k += 16;
        } else {
            break;
        }
    }
    save();
    *last = lastK;
    return pastData(d) ? 1 : 0;
}

int decodeDcFirst(JPEG_Decoder *d, Component *c, int16_t *blk) {
    const int t = decodeHuffman(d, &d->huff[c->dcTable]);
    if (t < 0) return noCode(d);
    if (t > 11) return JPEG_fail(d, JPEG_ERR_DATA);
    const int diff = t ? extend(getBits(d, t), t) : 0;
    c->dcPred = int16_t(c->dcPred + diff);
    blk[0] = int16_t(c->dcPred * (1 << d->al));
    return pastData(d) ? 1 : 0;
}

int decodeDcRefine(JPEG_Decoder *d, int16_t *blk) {
    if (getBit(d)) blk[0] = int16_t(blk[0] | (1 << d->al));
    return pastData(d) ? 1 : 0;
}

int decodeAcFirst(JPEG_Decoder *d, Component *c, int16_t *blk) {
    if (d->eobrun > 0) {
        --d->eobrun;
        return 0;
    }
    const Huffman *ac = &d->huff[c->acTable];
    const int scale = 1 << d->al;
    for (int k = d->ss; k <= d->se;) {
        if (d->bits < 16) fillBits(d);
        const int fast = ac->fastAc[d->acc >> (64 - kFastBits)];
        if (fast) {
            k += (fast >> 4) & 15;
            if (k > d->se) return JPEG_fail(d, JPEG_ERR_DATA);
            const int length = fast & 15;
            d->acc <<= length;
            d->bits -= length;
            blk[kZigzag[k++]] = int16_t((fast >> 8) * scale);
            continue;
        }
        const int rs = decodeHuffman(d, ac);
        if (rs < 0) return noCode(d);
        const int r = rs >> 4, s = rs & 15;
        if (s) {
            k += r;
            if (k > d->se || s > 10) return JPEG_fail(d, JPEG_ERR_DATA);
            blk[kZigzag[k++]] = int16_t(extend(getBits(d, s), s) * scale);
        } else if (r == 15) {
            k += 16;
        } else {
            d->eobrun = (1 << r) - 1;
            if (r) d->eobrun += getBits(d, r);
            break;
        }
    }
    return pastData(d) ? 1 : 0;
}

// Refinement of a coefficient already non-zero: one correction bit.
inline void refine(JPEG_Decoder *d, int16_t *coef, int p1) {
    if (getBit(d) && (*coef & p1) == 0) *coef = int16_t(*coef >= 0 ? *coef + p1 : *coef - p1);
}

int decodeAcRefine(JPEG_Decoder *d, Component *c, int16_t *blk) {
    const int p1 = 1 << d->al;
    int k = d->ss;
    if (d->eobrun == 0) {
        const Huffman *ac = &d->huff[c->acTable];
        while (k <= d->se) {
            const int rs = decodeHuffman(d, ac);
            if (rs < 0) return noCode(d);
            int r = rs >> 4;
            const int s = rs & 15;
            int value = 0;
            if (s) {
                if (s != 1) return JPEG_fail(d, JPEG_ERR_DATA);
                value = getBit(d) ? p1 : -p1;
            } else if (r != 15) {
                // End of band: this block's remaining non-zero coefficients are refined below.
                d->eobrun = 1 << r;
                if (r) d->eobrun += getBits(d, r);
                break;
            }
            // Skip r zero coefficients (refining the non-zero ones passed), then place the value.
            while (k <= d->se) {
                int16_t *coef = &blk[kZigzag[k]];
                if (*coef) {
                    refine(d, coef, p1);
                } else if (r == 0) {
                    if (value) *coef = int16_t(value);
                    ++k;
                    break;
                } else {
                    --r;
                }
                ++k;
            }
        }
    }
    if (d->eobrun > 0) {
        for (; k <= d->se; ++k) {
            int16_t *coef = &blk[kZigzag[k]];
            if (*coef) refine(d, coef, p1);
        }
        --d->eobrun;
    }
    return pastData(d) ? 1 : 0;
}

int decodeBufferedBlock(JPEG_Decoder *d, Component *c, int16_t *blk) {
    if (!d->progressive) {
        int last;
        std::memset(blk, 0, 64 * sizeof(int16_t));
        return decodeBlock(d, c, blk, &last);
    }
    if (d->ss == 0) return d->ah ? decodeDcRefine(d, blk) : decodeDcFirst(d, c, blk);
    return d->ah ? decodeAcRefine(d, c, blk) : decodeAcFirst(d, c, blk);
}

void resetPredictions(JPEG_Decoder *d) {
    for (auto &c : d->comp) c.dcPred = 0;
    d->eobrun = 0;
}

// Before each MCU of a scan with restarts: at the end of an interval the marker is read.
// 0 go on, <0 failed.
int restartStep(JPEG_Decoder *d) {
    if (!d->restartInterval) return 0;
    if (d->restartsLeft == 0) {
        if (int r = readRestartMarker(d)) return r;
    }
    --d->restartsLeft;
    return 0;
}

} // namespace

int buildHuffman(Huffman *h, bool ac) {
    std::memset(h->fast, 0, sizeof h->fast);
    int code = 0, index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = h->counts[length];
        // Codes of all ones are reserved; a table that needs one (or more codes than the
        // length holds) is over-subscribed.
        if (code + n >= 1 << length) return JPEG_ERR_HUFF_COUNTS;
        h->valoffset[length] = index - code;
        h->maxcode[length] = n ? code + n - 1 : -1;
        for (int i = 0; i < n; ++i, ++code, ++index) {
            if (length > kFastBits) continue;
            const int shift = kFastBits - length;
            for (int j = 0; j < 1 << shift; ++j) h->fast[(code << shift) | j] = uint16_t(length << 8 | h->symbols[index]);
        }
        code <<= 1;
    }
    h->maxcode[17] = 0x7fffffff;
    if (!ac) return 0; // a DC table's coefficients are never looked up whole
    // AC: a coefficient whose code and extra bits fit into the look-up bits decodes at once.
    std::memset(h->fastAc, 0, sizeof h->fastAc);
    for (int i = 0; i < 1 << kFastBits; ++i) {
        const int e = h->fast[i];
        if (!e) continue;
        const int rs = e & 255, length = e >> 8;
        const int run = rs >> 4, size = rs & 15;
        if (size == 0 || length + size > kFastBits) continue;
        const int bitsValue = (i << length) & ((1 << kFastBits) - 1);
        const int value = extend(bitsValue >> (kFastBits - size), size);
        if (value >= -128 && value <= 127) h->fastAc[i] = int16_t(value * 256 + run * 16 + length + size);
    }
    return 0;
}

int startScan(JPEG_Decoder *d) {
    const bool dcScan = d->ss == 0, firstPass = d->ah == 0;
    if (d->progressive) {
        if (d->se < d->ss || d->se > 63 || (!dcScan && d->scanCount != 1) || (dcScan && d->se != 0))
            return JPEG_fail(d, JPEG_ERR_SPECTRAL);
        if ((d->ah && d->ah != d->al + 1) || d->al > 13) return JPEG_fail(d, JPEG_ERR_APPROX);
    }
    for (int i = 0; i < d->scanCount; ++i) {
        Component &c = d->comp[d->scanComp[i]];
        if (!c.latched) {
            if (c.tq > 3 || !d->quantDefined[c.tq]) return JPEG_fail(d, JPEG_ERR_NO_QUANT);
            c.q15 = true;
            for (int k = 0; k < 64; ++k) {
                c.q[kZigzag[k]] = d->quant[c.tq][k];
                c.q15 = c.q15 && d->quant[c.tq][k] < 32768;
            }
            c.latched = true;
        }
        const bool needDc = dcScan && (firstPass || !d->progressive);
        const bool needAc = !dcScan || !d->progressive;
        if ((needDc && !d->huff[c.dcTable].defined) || (needAc && !d->huff[c.acTable].defined))
            return JPEG_fail(d, JPEG_ERR_NO_HUFF);
    }
    resetPredictions(d);
    d->restartsLeft = d->restartInterval;
    d->nextRestart = 0;
    d->acc = 0;
    d->bits = d->fill = 0;
    d->atMarker = d->dataEnded = false;
    fillBits(d);
    return d->status;
}

int readRestartMarker(JPEG_Decoder *d) {
    d->acc = 0;
    d->bits = d->fill = 0;
    d->atMarker = false;
    int c = 0;
    int searched = 0;
    do {
        c = nextByte(d);
    } while (c != 0xFF && ++searched < 1536);
    if (c != 0xFF) return JPEG_fail(d, JPEG_ERR_RESTART);
    while (c == 0xFF) c = nextByte(d);
    if (c == 0xD9) {
        // The picture ended inside the scan: its remaining blocks read as zero.
        unreadBytes(d, 2);
        d->atMarker = true;
        d->dataEnded = true;
        d->restartsLeft = d->restartInterval;
        return d->status;
    }
    if (c != 0xD0 + d->nextRestart) return JPEG_fail(d, JPEG_ERR_RESTART);
    d->nextRestart = (d->nextRestart + 1) & 7;
    d->restartsLeft = d->restartInterval;
    d->dataEnded = false;
    resetPredictions(d);
    return d->status;
}

int decodeMcuRow(JPEG_Decoder *d) {
    alignas(16) int16_t blk[64];
    for (int mx = 0; mx < d->mcusX; ++mx) {
        if (int r = restartStep(d)) return r;
        for (int i = 0; i < d->scanCount; ++i) {
            Component &c = d->comp[d->scanComp[i]];
            for (int by = 0; by < c.v; ++by) {
                for (int bx = 0; bx < c.h; ++bx) {
                    uint8_t *out = c.plane + size_t(by) * 8 * size_t(c.planeStride) + size_t(mx * c.h + bx) * 8;
                    int last = 0;
                    if (d->dataEnded) {
                        idctDc(0, out, c.planeStride);
                        continue;
                    }
                    std::memset(blk, 0, sizeof blk);
                    const int r = decodeBlock(d, &c, blk, &last);
                    if (r < 0) return r;
                    if (r > 0) d->dataEnded = true;
                    if (last == 0)
                        idctDc(dequantised(blk[0], c.q[0]), out, c.planeStride);
                    else
                        idctQuantised(blk, c, out, c.planeStride);
                }
            }
        }
    }
    return d->status;
}

int decodeBufferedScan(JPEG_Decoder *d) {
    if (d->scanCount == 1) {
        // One component: its blocks in raster order, only those that hold samples.
        Component &c = d->comp[d->scanComp[0]];
        for (int by = 0; by < c.cbh; ++by) {
            for (int bx = 0; bx < c.cbw; ++bx) {
                if (int r = restartStep(d)) return r;
                if (d->dataEnded) continue;
                const int r = decodeBufferedBlock(d, &c, c.coefs + (size_t(by) * size_t(c.bw) + size_t(bx)) * 64);
                if (r < 0) return r;
                if (r > 0) d->dataEnded = true;
            }
        }
        return d->status;
    }
    for (int my = 0; my < d->mcusY; ++my) {
        for (int mx = 0; mx < d->mcusX; ++mx) {
            if (int r = restartStep(d)) return r;
            if (d->dataEnded) continue;
            for (int i = 0; i < d->scanCount; ++i) {
                Component &c = d->comp[d->scanComp[i]];
                for (int v = 0; v < c.v; ++v) {
                    for (int h = 0; h < c.h; ++h) {
                        const size_t block = size_t(my * c.v + v) * size_t(c.bw) + size_t(mx * c.h + h);
                        const int r = decodeBufferedBlock(d, &c, c.coefs + block * 64);
                        if (r < 0) return r;
                        if (r > 0) d->dataEnded = true;
                    }
                }
            }
        }
    }
    return d->status;
}

} // namespace jpeg
