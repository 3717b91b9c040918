// JPEG decoder: the accurate integer inverse DCT (Loeffler, Ligtenberg and Moschytz, 13-bit
// constants), the JFIF YCbCr conversion and the output lines.
#include <cstring>

#include "graphics/jpeg_internal.h"

namespace jpeg {

namespace {

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

constexpr int32_t F0_298 = 2446, F0_390 = 3196, F0_541 = 4433, F0_765 = 6270, F0_899 = 7373, F1_175 = 9633,
                  F1_501 = 12299, F1_847 = 15137, F1_961 = 16069, F2_053 = 16819, F2_562 = 20995,
                  F3_072 = 25172;

// Samples clamped to 0..255, indexed by value + 512.
struct ClampTable {
    uint8_t v[1536];
    constexpr ClampTable() : v() {
        for (int i = 0; i < 1536; ++i) v[i] = uint8_t(i < 512 ? 0 : i > 767 ? 255 : i - 512);
    }
};
constexpr ClampTable kClamp;

inline uint8_t clampSample(int v) {
    if (v < -512) v = -512;
    if (v > 1023) v = 1023;
    return kClamp.v[v + 512];
}

inline int16_t saturate16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// One 1-D transform of eight inputs (stride apart) scaled by 2^13. Inputs within the 16-bit
// range keep every intermediate within 32 bits.
struct Eight {
    int32_t o[8];
};

inline Eight transform(int32_t i0, int32_t i1, int32_t i2, int32_t i3, int32_t i4, int32_t i5, int32_t i6,
                       int32_t i7) {
    // Even part.
    int32_t z1 = (i2 + i6) * F0_541;
    const int32_t t2 = z1 - i6 * F1_847;
    const int32_t t3 = z1 + i2 * F0_765;
    const int32_t t0 = (i0 + i4) * (1 << kConstBits);
    const int32_t t1 = (i0 - i4) * (1 << kConstBits);
    const int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    // Odd part.
    z1 = i7 + i1;
    int32_t z2 = i5 + i3, z3 = i7 + i3, z4 = i5 + i1;
    const int32_t z5 = (z3 + z4) * F1_175;
    int32_t o0 = i7 * F0_298, o1 = i5 * F2_053, o2 = i3 * F3_072, o3 = i1 * F1_501;
    z1 *= -F0_899;
    z2 *= -F2_562;
    z3 = z3 * -F1_961 + z5;
    z4 = z4 * -F0_390 + z5;
    o0 += z1 + z3;
    o1 += z2 + z4;
    o2 += z2 + z3;
    o3 += z1 + z4;
    return Eight{{t10 + o3, t11 + o2, t12 + o1, t13 + o0, t13 - o0, t12 - o1, t11 - o2, t10 - o3}};
}

} // namespace

void idct(const int16_t *in, uint8_t *out, int stride) {
    int16_t ws[64];
    // Columns first, two fraction bits kept, results held in 16 bits.
    for (int c = 0; c < 8; ++c) {
        const int16_t *p = in + c;
        if ((p[8] | p[16] | p[24] | p[32] | p[40] | p[48] | p[56]) == 0) {
            const int16_t dc = saturate16(p[0] * (1 << kPass1Bits));
            for (int r = 0; r < 8; ++r) ws[r * 8 + c] = dc;
            continue;
        }
        const Eight e = transform(p[0], p[8], p[16], p[24], p[32], p[40], p[48], p[56]);
        constexpr int shift = kConstBits - kPass1Bits;
        for (int r = 0; r < 8; ++r) ws[r * 8 + c] = saturate16((e.o[r] + (1 << (shift - 1))) >> shift);
    }
    // Rows: remove the scaling and the fraction bits, level-shift by 128 and clamp.
    for (int r = 0; r < 8; ++r) {
        const int16_t *p = ws + r * 8;
        uint8_t *o = out + size_t(r) * size_t(stride);
        if ((p[1] | p[2] | p[3] | p[4] | p[5] | p[6] | p[7]) == 0) {
            const uint8_t v = clampSample(((p[0] + 16) >> 5) + 128);
            std::memset(o, v, 8);
            continue;
        }
        const Eight e = transform(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        constexpr int shift = kConstBits + kPass1Bits + 3;
        for (int c = 0; c < 8; ++c) o[c] = clampSample(((e.o[c] + (1 << (shift - 1))) >> shift) + 128);
    }
}

void idctDc(int16_t dc, uint8_t *out, int stride) {
    const int16_t ws = saturate16(dc * (1 << kPass1Bits));
    const uint8_t v = clampSample(((ws + 16) >> 5) + 128);
    for (int r = 0; r < 8; ++r) std::memset(out + size_t(r) * size_t(stride), v, 8);
}

void colourTables(JPEG_Decoder *d) {
    for (int i = 0; i < 256; ++i) {
        const int x = i - 128;
        d->crR[i] = (91882 * x + 32768) >> 16;
        d->cbB[i] = (116130 * x + 32768) >> 16;
        d->crG[i] = -46802 * x;
        d->cbG[i] = -22554 * x + 32768;
    }
}

void rowFromCoefficients(JPEG_Decoder *d) {
    alignas(16) int16_t blk[64];
    for (int i = 0; i < d->ncomp; ++i) {
        Component &c = d->comp[i];
        uint16_t qn[64]; // natural order
        for (int k = 0; k < 64; ++k) qn[kZigzag[k]] = c.q[k];
        for (int by = 0; by < c.v; ++by) {
            const int16_t *src = c.coefs + (size_t(d->mcuRow * c.v + by) * size_t(c.bw)) * 64;
            uint8_t *out = c.plane + size_t(by) * 8 * size_t(c.planeStride);
            for (int bx = 0; bx < c.bw; ++bx, src += 64, out += 8) {
                int any = 0;
                for (int k = 1; k < 64; ++k) any |= src[k];
                if (!any) {
                    idctDc(saturate16(src[0] * qn[0]), out, c.planeStride);
                    continue;
                }
                for (int k = 0; k < 64; ++k) blk[k] = saturate16(src[k] * qn[k]);
                idct(blk, out, c.planeStride);
            }
        }
    }
}

void emitLine(const JPEG_Decoder *d, int lineInRow, uint32_t *pixels) {
    const Component &yc = d->comp[0];
    const uint8_t *ys = yc.plane + size_t(lineInRow) * size_t(yc.planeStride);
    const int w = d->width;
    if (d->ncomp == 1) {
        for (int x = 0; x < w; ++x) pixels[x] = uint32_t(ys[x]) * 0x010101u;
        return;
    }
    const int chromaLine = d->vmax == 2 ? lineInRow >> 1 : lineInRow;
    const uint8_t *cb = d->comp[1].plane + size_t(chromaLine) * size_t(d->comp[1].planeStride);
    const uint8_t *cr = d->comp[2].plane + size_t(chromaLine) * size_t(d->comp[2].planeStride);
    auto pixel = [d](int y, int cbv, int crv) {
        const int r = y + d->crR[crv];
        const int g = y + ((d->crG[crv] + d->cbG[cbv]) >> 16);
        const int b = y + d->cbB[cbv];
        return uint32_t(clampSample(r)) << 16 | uint32_t(clampSample(g)) << 8 | clampSample(b);
    };
    if (d->hmax == 2) {
        int x = 0;
        for (; x + 1 < w; x += 2) {
            const int cbv = cb[x >> 1], crv = cr[x >> 1];
            pixels[x] = pixel(ys[x], cbv, crv);
            pixels[x + 1] = pixel(ys[x + 1], cbv, crv);
        }
        if (x < w) pixels[x] = pixel(ys[x], cb[x >> 1], cr[x >> 1]);
        return;
    }
    for (int x = 0; x < w; ++x) pixels[x] = pixel(ys[x], cb[x], cr[x]);
}

} // namespace jpeg
