// JPEG decoder: the accurate integer inverse DCT (Loeffler, Ligtenberg and Moschytz, 13-bit
// constants), the JFIF YCbCr conversion and the output lines.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/jpeg_internal.h"

namespace jpeg {

namespace {

// Multipliers are fixed-point numbers scaled by 2^13. The column pass keeps kPass1Bits extra
// fraction bits for the row pass, which then removes 13 + 2 + 3 bits; the last 3 divide by 8, the
// gain of the two passes together.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

// The names give the value before scaling: F0_541 is about 0.5412, and 0.5412 x 8192 rounds to
// 4433.
constexpr int32_t F0_298 = 2446, F0_390 = 3196, F0_541 = 4433, F0_765 = 6270, F0_899 = 7373, F1_175 = 9633,
                  F1_501 = 12299, F1_847 = 15137, F1_961 = 16069, F2_053 = 16819, F2_562 = 20995,
                  F3_072 = 25172;

// Samples clamped to 0..255, indexed by value + 512.
struct ClampTable {
    uint8_t v[1536];
    constexpr ClampTable() : v() {
        // Entries 0-511 stand for negative values and give 0, 512-767 give 0-255, and the rest
        // give 255.
        for (int i = 0; i < 1536; ++i) v[i] = uint8_t(i < 512 ? 0 : i > 767 ? 255 : i - 512);
    }
};
constexpr ClampTable kClamp;

// The value is limited to -512..1023 first, so the index stays within 0..1535. For example -5
// reads entry 507 and gives 0, while 300 reads entry 812 and gives 255.
inline uint8_t clampSample(int v) {
    if (v < -512) v = -512;
    if (v > 1023) v = 1023;
    return kClamp.v[v + 512];
}

// Clamps as _mm_packs_epi32 does, so the scalar column pass holds its results to the same range as
// the SSE2 one.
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
    // A multiplication rather than a shift, because shifting a negative value left is undefined
    // before C++20.
    const int32_t t0 = (i0 + i4) * (1 << kConstBits);
    const int32_t t1 = (i0 - i4) * (1 << kConstBits);
    const int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    // Odd part.
    z1 = i7 + i1;
    int32_t z2 = i5 + i3, z3 = i7 + i3, z4 = i5 + i1;
    // This product is shared by z3 and z4, which saves multiplications; the SSE2 version spreads
    // it over its pair constants instead.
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
    // Outputs k and 7 - k are the sum and difference of the same two terms, so four even and four
    // odd values give all eight. With i0 = 8 and the rest 0, each output is 8 x 8192 = 65536.
    return Eight{{t10 + o3, t11 + o2, t12 + o1, t13 + o0, t13 - o0, t12 - o1, t11 - o2, t10 - o3}};
}

} // namespace

#if defined(__SSE2__)
namespace {

// The same transform on eight lanes at once: products and sums in 32 bits through pairs of
// 16-bit inputs (madd), so every result equals the scalar one.
struct Pair {
    __m128i lo, hi; // lanes 0-3 and 4-7, 32 bits each
};

// Puts a in the low and b in the high half of each 32-bit lane. Going through uint16_t keeps the
// sign bits of a negative a from spilling into b. Both values must fit 16 signed bits.
inline __m128i constants(int16_t a, int16_t b) { return _mm_set1_epi32(int32_t(uint16_t(a)) | int32_t(uint32_t(uint16_t(b)) << 16)); }

// Interleaving places x and y side by side, so that madd multiplies each by its own constant and
// adds the two in 32 bits.
inline Pair madd(__m128i x, __m128i y, __m128i k) { // x * k.a + y * k.b per lane
    return Pair{_mm_madd_epi16(_mm_unpacklo_epi16(x, y), k), _mm_madd_epi16(_mm_unpackhi_epi16(x, y), k)};
}
inline Pair add(Pair a, Pair b) { return Pair{_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
inline Pair sub(Pair a, Pair b) { return Pair{_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)}; }

// Descales by shift with rounding and packs to 16 bits with saturation.
template <int shift> inline __m128i descale(Pair a) {
    const __m128i round = _mm_set1_epi32(1 << (shift - 1));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a.lo, round), shift),
                           _mm_srai_epi32(_mm_add_epi32(a.hi, round), shift));
}

template <int shift> inline void transform8(__m128i v[8]) {
    // Even part: t2 = i2 * F0_541 + i6 * (F0_541 - F1_847), t3 = i2 * (F0_541 + F0_765) + i6 * F0_541,
    // t0 and t1 = (i0 +- i4) << 13.
    const Pair t2 = madd(v[2], v[6], constants(F0_541, F0_541 - F1_847));
    const Pair t3 = madd(v[2], v[6], constants(F0_541 + F0_765, F0_541));
    // Scaling by 8192 inside madd forms i0 + i4 in 32 bits; adding the 16-bit lanes first could
    // overflow.
    const Pair t0 = madd(v[0], v[4], constants(1 << kConstBits, 1 << kConstBits));
    const Pair t1 = madd(v[0], v[4], constants(1 << kConstBits, -(1 << kConstBits)));
    const Pair t10 = add(t0, t3), t13 = sub(t0, t3), t11 = add(t1, t2), t12 = sub(t1, t2);
    // Odd part, each output as one sum over i1, i3, i5 and i7.
    const Pair o0 = add(madd(v[1], v[3], constants(F1_175 - F0_899, F1_175 - F1_961)),
                        madd(v[5], v[7], constants(F1_175, F0_298 - F0_899 - F1_961 + F1_175)));
    // From the scalar code: o1 = i5 * F2_053 + z2 + z4. The shared z5 adds F1_175 to every input,
    // z2 takes F2_562 from i3 and i5, and z4 takes F0_390 from i1 and i5. So i5 gets 16819 - 20995
    // - 3196 + 9633 = 2261. The other outputs are gathered the same way, which keeps each constant
    // within 16 bits.
    const Pair o1 = add(madd(v[1], v[3], constants(F1_175 - F0_390, F1_175 - F2_562)),
                        madd(v[5], v[7], constants(F2_053 - F2_562 - F0_390 + F1_175, F1_175)));
    const Pair o2 = add(madd(v[1], v[3], constants(F1_175, F3_072 - F2_562 - F1_961 + F1_175)),
                        madd(v[5], v[7], constants(F1_175 - F2_562, F1_175 - F1_961)));
    const Pair o3 = add(madd(v[1], v[3], constants(F1_501 - F0_899 - F0_390 + F1_175, F1_175)),
                        madd(v[5], v[7], constants(F1_175 - F0_390, F1_175 - F0_899)));
    // The inputs are overwritten only from here on, when all sums that read them are complete.
    v[0] = descale<shift>(add(t10, o3));
    v[7] = descale<shift>(sub(t10, o3));
    v[1] = descale<shift>(add(t11, o2));
    v[6] = descale<shift>(sub(t11, o2));
    v[2] = descale<shift>(add(t12, o1));
    v[5] = descale<shift>(sub(t12, o1));
    v[3] = descale<shift>(add(t13, o0));
    v[4] = descale<shift>(sub(t13, o0));
}

// Transposes in three interleaving steps of 16, 32 and 64 bits. After the second, b0 holds columns
// 0 and 1 of rows 0-3 and b4 the same columns of rows 4-7; joining their low halves gives column 0
// as the new v[0].
inline void transpose8(__m128i v[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
    const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    v[0] = _mm_unpacklo_epi64(b0, b4);
    v[1] = _mm_unpackhi_epi64(b0, b4);
    v[2] = _mm_unpacklo_epi64(b1, b5);
    v[3] = _mm_unpackhi_epi64(b1, b5);
    v[4] = _mm_unpacklo_epi64(b2, b6);
    v[5] = _mm_unpackhi_epi64(b2, b6);
    v[6] = _mm_unpacklo_epi64(b3, b7);
    v[7] = _mm_unpackhi_epi64(b3, b7);
}

// Both passes on the dequantised rows, then the samples level-shifted and stored.
inline void transformRows(__m128i v[8], uint8_t *out, int stride) {
    // Shift 11 removes the constants' 13 bits but leaves two fraction bits.
    transform8<kConstBits - kPass1Bits>(v); // columns: each lane one column
    transpose8(v);
    // The transpose made each register one column, so the same routine now works along the rows.
    // Shift 18 removes all remaining scaling.
    transform8<kConstBits + kPass1Bits + 3>(v); // rows: each lane one row
    // Back to one register per row, as the store below needs.
    transpose8(v);
    const __m128i level = _mm_set1_epi16(128);
    for (int r = 0; r < 8; r += 2) {
        // After a shift by 18 a 32-bit value lies within about +-8192, so adding 128 cannot wrap.
        // The unsigned pack then clamps to 0..255 and holds two rows, the first in its low 8
        // bytes.
        const __m128i two = _mm_packus_epi16(_mm_add_epi16(v[r], level), _mm_add_epi16(v[r + 1], level));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + size_t(r) * size_t(stride)), two);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + size_t(r + 1) * size_t(stride)), _mm_srli_si128(two, 8));
    }
}

} // namespace

// Takes 64 coefficients already dequantised and stored row by row. The loads are unaligned, so the
// block needs no special alignment.
void idct(const int16_t *in, uint8_t *out, int stride) {
    __m128i v[8];
    for (int r = 0; r < 8; ++r) v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8 * r));
    transformRows(v, out, stride);
}

void idctQuantised(const int16_t *coefs, const Component &c, uint8_t *out, int stride) {
    if (!c.q15) {
        // A table entry of 32768 or more is no signed 16-bit factor: the products one by one.
        alignas(16) int16_t blk[64];
        for (int k = 0; k < 64; ++k) blk[k] = dequantised(coefs[k], c.q[k]);
        idct(blk, out, stride);
        return;
    }
    // Each product whole in 32 bits (its low and high halves), then held to 16 bits.
    __m128i v[8];
    for (int r = 0; r < 8; ++r) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 8 * r));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.q + 8 * r));
        // For 300 x 200 the halves join to 60000, which the signed pack then holds at 32767
        // instead of letting it wrap.
        const __m128i lo = _mm_mullo_epi16(x, q), hi = _mm_mulhi_epi16(x, q);
        v[r] = _mm_packs_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi));
    }
    transformRows(v, out, stride);
}

#else
void idct(const int16_t *in, uint8_t *out, int stride) { idctScalar(in, out, stride); }

void idctQuantised(const int16_t *coefs, const Component &c, uint8_t *out, int stride) {
    int16_t blk[64];
    for (int k = 0; k < 64; ++k) blk[k] = dequantised(coefs[k], c.q[k]);
    idctScalar(blk, out, stride);
}
#endif

void idctScalar(const int16_t *in, uint8_t *out, int stride) {
    int16_t ws[64];
    // Columns first, two fraction bits kept, results held in 16 bits.
    for (int c = 0; c < 8; ++c) {
        const int16_t *p = in + c;
        // The OR is 0 only if all seven are 0. The full transform would then give p[0] * 8192 in
        // every place, and rounding by 11 bits leaves exactly p[0] * 4, so the shortcut changes no
        // result.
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
            // The same shortcut for a row: (p[0] * 8192 + 2^17) >> 18 equals (p[0] + 16) >> 5.
            const uint8_t v = clampSample(((p[0] + 16) >> 5) + 128);
            std::memset(o, v, 8);
            continue;
        }
        const Eight e = transform(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        constexpr int shift = kConstBits + kPass1Bits + 3;
        for (int c = 0; c < 8; ++c) o[c] = clampSample(((e.o[c] + (1 << (shift - 1))) >> shift) + 128);
    }
}

// Both shortcuts of idctScalar in a row, for a block with nothing but its DC value. A dc of 100
// becomes 400, then (400 + 16) >> 5 = 13, and all 64 samples are 141.
void idctDc(int16_t dc, uint8_t *out, int stride) {
    const int16_t ws = saturate16(dc * (1 << kPass1Bits));
    const uint8_t v = clampSample(((ws + 16) >> 5) + 128);
    for (int r = 0; r < 8; ++r) std::memset(out + size_t(r) * size_t(stride), v, 8);
}

// Chroma contributions in 16.16 fixed point, indexed by the raw byte, with 128 meaning none. Red
// and blue are rounded and shifted here: crR[255] is (91882 * 127 + 32768) >> 16 = 178.
void colourTables(JPEG_Decoder *d) {
    for (int i = 0; i < 256; ++i) {
        const int x = i - 128;
        d->crR[i] = (91882 * x + 32768) >> 16;
        d->cbB[i] = (116130 * x + 32768) >> 16;
        // The two green parts stay unshifted so that their sum is rounded once, in emitLine. The
        // rounding term 32768 therefore sits in only one of the tables.
        d->crG[i] = -46802 * x;
        d->cbG[i] = -22554 * x + 32768;
    }
}

namespace {

// Whether any AC coefficient of the block is not zero.
inline bool anyAc(const int16_t *b) {
#if defined(__SSE2__)
    // The mask clears lane 0 of the first row, the DC value, so that it does not count.
    __m128i any = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b)),
                                _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    for (int r = 1; r < 8; ++r) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 8 * r)));
    // A lane compares equal only if that column was 0 in every row; all 16 mask bits set means no
    // AC coefficient.
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF;
#else
    int any = 0;
    for (int k = 1; k < 64; ++k) any |= b[k];
    return any != 0;
#endif
}

} // namespace

// Transforms one MCU row of stored coefficients into the planes, just where emitLine reads. mcuRow
// must still be the row wanted, so JPEG_decodeLine increments it afterwards.
void rowFromCoefficients(JPEG_Decoder *d) {
    for (int i = 0; i < d->ncomp; ++i) {
        Component &c = d->comp[i];
        for (int by = 0; by < c.v; ++by) {
            // With v = 2 and mcuRow = 3 these are block rows 6 and 7. Rows are bw blocks long,
            // padding included, matching allocateCoefficients.
            const int16_t *src = c.coefs + (size_t(d->mcuRow * c.v + by) * size_t(c.bw)) * 64;
            uint8_t *out = c.plane + size_t(by) * 8 * size_t(c.planeStride);
            // Each step moves 64 coefficients in the source but 8 samples in the output; the
            // block's other seven lines are reached through the stride.
            for (int bx = 0; bx < c.bw; ++bx, src += 64, out += 8) {
                if (!anyAc(src))
                    idctDc(dequantised(src[0], c.q[0]), out, c.planeStride);
                else
                    idctQuantised(src, c, out, c.planeStride);
            }
        }
    }
}

#if defined(__SSE2__)
namespace {

// Eight pixels from eight Y bytes and eight Cb and Cr bytes (low halves). The table formulas
// are split so that every multiplier fits into 16 bits: 91882 = 65536 + 26346,
// 116130 = 131072 - 14942, -46802 = -65536 + 18734; the results equal the tables' exactly.
inline void convert8(__m128i y8, __m128i cb8, __m128i cr8, uint32_t *out) {
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2), half = _mm_set1_epi16(128);
    const __m128i y = _mm_unpacklo_epi8(y8, zero);
    const __m128i cb = _mm_sub_epi16(_mm_unpacklo_epi8(cb8, zero), half);
    const __m128i cr = _mm_sub_epi16(_mm_unpacklo_epi8(cr8, zero), half);
    auto high = [](Pair p) { return _mm_packs_epi32(_mm_srai_epi32(p.lo, 16), _mm_srai_epi32(p.hi, 16)); };
    // The constant pair 2 x 16384 supplies the rounding term 32768 inside the same madd. For a
    // centred cr of 127 the high part is 51, and 127 + 51 = 178, as in crR.
    const __m128i r = _mm_add_epi16(_mm_add_epi16(y, cr), high(madd(cr, two, constants(26346, 16384))));
    const __m128i b = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(cb, cb)), high(madd(cb, two, constants(-14942, 16384))));
    Pair gp = madd(cr, cb, constants(18734, -22554));
    // Green uses both madd inputs for cr and cb, so its rounding term has to be added separately.
    gp.lo = _mm_add_epi32(gp.lo, _mm_set1_epi32(32768));
    gp.hi = _mm_add_epi32(gp.hi, _mm_set1_epi32(32768));
    const __m128i g = _mm_add_epi16(_mm_sub_epi16(y, cr), high(gp));
    // The unsigned packs clamp each channel to 0..255. Interleaving B with G and R with 0, then
    // those pairs, gives the bytes B, G, R, 0, which is 0x00RRGGBB in little-endian order.
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    const __m128i r0 = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(bg, r0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), _mm_unpackhi_epi16(bg, r0));
}

inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline __m128i load4Doubled(const uint8_t *p) { // four samples, each twice
    int32_t v;
    // memcpy reads the four bytes without requiring alignment or breaking aliasing rules.
    std::memcpy(&v, p, 4);
    const __m128i x = _mm_cvtsi32_si128(v);
    return _mm_unpacklo_epi8(x, x);
}

} // namespace
#endif

// Converts one line of the current MCU row, with lineInRow counted from the top of the planes. It
// writes exactly width pixels; padding samples beyond them are ignored.
void emitLine(const JPEG_Decoder *d, int lineInRow, uint32_t *pixels) {
    const Component &yc = d->comp[0];
    const uint8_t *ys = yc.plane + size_t(lineInRow) * size_t(yc.planeStride);
    const int w = d->width;
    int x = 0;
    if (d->ncomp == 1) {
#if defined(__SSE2__)
        // Whole groups of eight only, so nothing is written past the line's end; the plain loop
        // below finishes the rest, or does the entire line without SSE2.
        for (; x + 8 <= w; x += 8) {
            const __m128i y = load8(ys + x);
            const __m128i yy = _mm_unpacklo_epi8(y, y), y0 = _mm_unpacklo_epi8(y, _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + x), _mm_unpacklo_epi16(yy, y0));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + x + 4), _mm_unpackhi_epi16(yy, y0));
        }
#endif
        // The multiplication copies the sample into all three channels: 0x80 gives 0x808080.
        for (; x < w; ++x) pixels[x] = uint32_t(ys[x]) * 0x010101u;
        return;
    }
    const int chromaLine = d->vmax == 2 ? lineInRow >> 1 : lineInRow;
    const uint8_t *cb = d->comp[1].plane + size_t(chromaLine) * size_t(d->comp[1].planeStride);
    const uint8_t *cr = d->comp[2].plane + size_t(chromaLine) * size_t(d->comp[2].planeStride);
    const bool halfWidth = d->hmax == 2;
#if defined(__SSE2__)
    if (halfWidth) {
        // x is a multiple of 8, so x / 2 is exact: pixels 8-15 take chroma samples 4-7, each
        // doubled.
        for (; x + 8 <= w; x += 8) convert8(load8(ys + x), load4Doubled(cb + x / 2), load4Doubled(cr + x / 2), pixels + x);
    } else {
        for (; x + 8 <= w; x += 8) convert8(load8(ys + x), load8(cb + x), load8(cr + x), pixels + x);
    }
#endif
    // Continues where the vector loop stopped, with the table form of the same formulas, so there
    // is no visible seam between the two parts.
    for (; x < w; ++x) {
        const int c = halfWidth ? x >> 1 : x;
        const int yv = ys[x], cbv = cb[c], crv = cr[c];
        const int r = yv + d->crR[crv];
        // The parts are added before the shift; shifting each one alone could differ by one.
        const int g = yv + ((d->crG[crv] + d->cbG[cbv]) >> 16);
        const int b = yv + d->cbB[cbv];
        pixels[x] = uint32_t(clampSample(r)) << 16 | uint32_t(clampSample(g)) << 8 | clampSample(b);
    }
}

} // namespace jpeg
