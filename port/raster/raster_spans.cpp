// Span kernels of the raster layer: one row of a solid fill, of a constant-colour
// blend, of a constant-alpha copy blend and of a premultiplied per-pixel alpha blend. A plain C++ set is the reference; on
// x86-64 an SSE2 set (always there) and an AVX2 set (chosen when the processor has
// it) do the same in wide, aligned stores. Every set gives the same pixels.
#include "port/raster/raster_internal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#define RS_X86 1
#else
#define RS_X86 0
#endif

using namespace rs_detail;

namespace {

// ---- Reference --------------------------------------------------------------------

void fillScalar(uint32_t *p, size_t n, uint32_t px) {
    for (size_t i = 0; i < n; ++i) p[i] = px;
}

// One pixel of the constant-colour blend. srb and sg hold the source already
// multiplied by alpha plus the rounding half (red and blue share one word in two
// 16-bit lanes); each channel is divided by 255 with exact rounding.
inline uint32_t blendConstPixel(uint32_t d, uint32_t na, uint32_t srb, uint32_t sg) {
    uint32_t rb = (d & 0x00ff00ffu) * na + srb;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    uint32_t g = ((d >> 8) & 0xffu) * na + sg;
    g = ((g + (g >> 8)) >> 8) & 0xffu;
    return rb | (g << 8);
}

struct BlendConst {
    uint32_t na, srb, sg;
    BlendConst(uint32_t px, uint32_t a)
        : na(255 - a), srb((px & 0x00ff00ffu) * a + 0x00800080u), sg(((px >> 8) & 0xffu) * a + 0x80u) {}
};

void blendScalar(uint32_t *p, size_t n, uint32_t px, uint32_t a) {
    const BlendConst k(px, a);
    for (size_t i = 0; i < n; ++i) p[i] = blendConstPixel(p[i], k.na, k.srb, k.sg);
}

void blendRowScalar(uint32_t *d, const uint32_t *s, size_t n, uint32_t a) {
    for (size_t i = 0; i < n; ++i) d[i] = blendPixel(d[i], s[i], a);
}

// Premultiplied source over the destination, the source first scaled by the constant alpha.
// A fully transparent pixel at constant alpha 255 leaves the destination as it was.
void premulRowScalar(uint32_t *d, const uint32_t *s, size_t n, uint32_t ca) {
    for (size_t x = 0; x < n; ++x) {
        const uint32_t sp = s[x];
        uint32_t sa = sp >> 24;
        if (ca != 255) sa = div255(sa * ca);
        if (sa == 0 && ca == 255) continue;
        const uint32_t dp = d[x], na = 255 - sa;
        auto ch = [&](int shift) {
            uint32_t sc = (sp >> shift) & 0xff;
            if (ca != 255) sc = div255(sc * ca);
            const uint32_t v = sc + div255(((dp >> shift) & 0xff) * na);
            return (v > 255 ? 255 : v) << shift;
        };
        d[x] = ch(16) | ch(8) | ch(0);
    }
}

constexpr Spans kScalar{fillScalar, blendScalar, blendRowScalar, premulRowScalar};

#if RS_X86

// Pixels before p reaches an alignment of `align` bytes. A row that is not even 4-byte
// aligned (a borrowed buffer) never gets there: all of it is left to the plain loop.
inline size_t headTo(const uint32_t *p, size_t align, size_t n) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a & 3) return n;
    size_t head = ((align - (a & (align - 1))) & (align - 1)) / 4;
    return head < n ? head : n;
}

// ---- SSE2 -------------------------------------------------------------------------

void fillSse2(uint32_t *p, size_t n, uint32_t px) {
    size_t head = headTo(p, 16, n);
    fillScalar(p, head, px);
    p += head, n -= head;
    const __m128i v = _mm_set1_epi32(int(px));
    for (; n >= 16; n -= 16, p += 16) {
        _mm_store_si128(reinterpret_cast<__m128i *>(p), v);
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 4), v);
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 8), v);
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 12), v);
    }
    for (; n >= 4; n -= 4, p += 4) _mm_store_si128(reinterpret_cast<__m128i *>(p), v);
    fillScalar(p, n, px);
}

// Lanes of one pixel in 16 bits: blue, green, red, the unused top byte. The top
// byte is multiplied by 0 and ends as 0, as in the reference.
inline __m128i lanes(uint32_t b, uint32_t g, uint32_t r, uint32_t top) {
    return _mm_setr_epi16(short(b), short(g), short(r), short(top), short(b), short(g), short(r), short(top));
}

// (t + (t >> 8)) >> 8 per 16-bit lane: t / 255 rounded, where t already holds the half.
inline __m128i div255Sse2(__m128i t) { return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8); }

inline __m128i blendConst4(__m128i d, __m128i na, __m128i add) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), na), add);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), na), add);
    return _mm_packus_epi16(div255Sse2(lo), div255Sse2(hi));
}

void blendSse2(uint32_t *p, size_t n, uint32_t px, uint32_t a) {
    size_t head = headTo(p, 16, n);
    blendScalar(p, head, px, a);
    p += head, n -= head;
    const uint32_t na = 255 - a;
    const __m128i vna = lanes(na, na, na, 0);
    const __m128i add = lanes((px & 0xff) * a + 128, ((px >> 8) & 0xff) * a + 128, ((px >> 16) & 0xff) * a + 128, 128);
    for (; n >= 8; n -= 8, p += 8) {
        auto *q = reinterpret_cast<__m128i *>(p);
        __m128i d0 = _mm_load_si128(q), d1 = _mm_load_si128(q + 1);
        _mm_store_si128(q, blendConst4(d0, vna, add));
        _mm_store_si128(q + 1, blendConst4(d1, vna, add));
    }
    if (n >= 4) {
        auto *q = reinterpret_cast<__m128i *>(p);
        _mm_store_si128(q, blendConst4(_mm_load_si128(q), vna, add));
        p += 4, n -= 4;
    }
    blendScalar(p, n, px, a);
}

inline __m128i blendRow4(__m128i d, __m128i s, __m128i va, __m128i vna) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), va),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), vna));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), va),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), vna));
    return _mm_packus_epi16(div255Sse2(_mm_add_epi16(lo, half)), div255Sse2(_mm_add_epi16(hi, half)));
}

void blendRowSse2(uint32_t *d, const uint32_t *s, size_t n, uint32_t a) {
    size_t head = headTo(d, 16, n);
    blendRowScalar(d, s, head, a);
    d += head, s += head, n -= head;
    const __m128i va = lanes(a, a, a, 0), vna = lanes(255 - a, 255 - a, 255 - a, 0);
    for (; n >= 4; n -= 4, d += 4, s += 4) {
        auto *q = reinterpret_cast<__m128i *>(d);
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        _mm_store_si128(q, blendRow4(_mm_load_si128(q), sv, va, vna));
    }
    blendRowScalar(d, s, n, a);
}

// Each source pixel's alpha into all four of its lanes.
inline __m128i alphaLanes(__m128i px16) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

inline __m128i premulHalf(__m128i d16, __m128i s16) {
    const __m128i na = _mm_sub_epi16(_mm_set1_epi16(255), alphaLanes(s16));
    const __m128i t = div255Sse2(_mm_add_epi16(_mm_mullo_epi16(d16, na), _mm_set1_epi16(128)));
    return _mm_add_epi16(s16, t); // up to 510: the pack saturates to 255
}

inline __m128i premul4(__m128i d, __m128i s, __m128i vca, bool scale) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    if (scale) {
        slo = div255Sse2(_mm_add_epi16(_mm_mullo_epi16(slo, vca), half));
        shi = div255Sse2(_mm_add_epi16(_mm_mullo_epi16(shi, vca), half));
    }
    __m128i r = _mm_packus_epi16(premulHalf(_mm_unpacklo_epi8(d, zero), slo), premulHalf(_mm_unpackhi_epi8(d, zero), shi));
    r = _mm_and_si128(r, _mm_set1_epi32(0x00ffffff));
    if (scale) return r;
    const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(s, _mm_set1_epi32(int(0xff000000u))), zero);
    return _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, r));
}

void premulRowSse2(uint32_t *d, const uint32_t *s, size_t n, uint32_t ca) {
    size_t head = headTo(d, 16, n);
    premulRowScalar(d, s, head, ca);
    d += head, s += head, n -= head;
    const __m128i vca = _mm_set1_epi16(short(ca));
    const bool scale = ca != 255;
    for (; n >= 4; n -= 4, d += 4, s += 4) {
        auto *q = reinterpret_cast<__m128i *>(d);
        _mm_store_si128(q, premul4(_mm_load_si128(q), _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), vca, scale));
    }
    premulRowScalar(d, s, n, ca);
}

constexpr Spans kSse2{fillSse2, blendSse2, blendRowSse2, premulRowSse2};

// ---- AVX2 ---------------------------------------------------------------------------

#define RS_AVX2 __attribute__((target("avx2")))

RS_AVX2 void fillAvx2(uint32_t *p, size_t n, uint32_t px) {
    // Short spans (small rectangles, the rows of a glyph or a frame) need no aligned set-up:
    // unaligned stores, the last one overlapping the one before it.
    if (n < 32) {
        if (n >= 8) {
            const __m256i v = _mm256_set1_epi32(int(px));
            for (size_t i = 0; i + 8 < n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + i), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + n - 8), v);
        } else if (n >= 4) {
            const __m128i v = _mm_set1_epi32(int(px));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + n - 4), v);
        } else {
            fillScalar(p, n, px);
        }
        return;
    }
    size_t head = headTo(p, 32, n);
    fillScalar(p, head, px);
    p += head, n -= head;
    const __m256i v = _mm256_set1_epi32(int(px));
    for (; n >= 32; n -= 32, p += 32) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(p), v);
        _mm256_store_si256(reinterpret_cast<__m256i *>(p + 8), v);
        _mm256_store_si256(reinterpret_cast<__m256i *>(p + 16), v);
        _mm256_store_si256(reinterpret_cast<__m256i *>(p + 24), v);
    }
    for (; n >= 8; n -= 8, p += 8) _mm256_store_si256(reinterpret_cast<__m256i *>(p), v);
    fillScalar(p, n, px);
}

RS_AVX2 inline __m256i lanes256(uint32_t b, uint32_t g, uint32_t r, uint32_t top) {
    return _mm256_setr_epi16(short(b), short(g), short(r), short(top), short(b), short(g), short(r), short(top),
                             short(b), short(g), short(r), short(top), short(b), short(g), short(r), short(top));
}

RS_AVX2 inline __m256i div255Avx2(__m256i t) {
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// Unpacking and packing work within each 128-bit half, so the pixel order is kept.
RS_AVX2 inline __m256i blendConst8(__m256i d, __m256i na, __m256i add) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), na), add);
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), na), add);
    return _mm256_packus_epi16(div255Avx2(lo), div255Avx2(hi));
}

RS_AVX2 void blendAvx2(uint32_t *p, size_t n, uint32_t px, uint32_t a) {
    size_t head = headTo(p, 32, n);
    blendScalar(p, head, px, a);
    p += head, n -= head;
    const uint32_t na = 255 - a;
    const __m256i vna = lanes256(na, na, na, 0);
    const __m256i add =
        lanes256((px & 0xff) * a + 128, ((px >> 8) & 0xff) * a + 128, ((px >> 16) & 0xff) * a + 128, 128);
    for (; n >= 16; n -= 16, p += 16) {
        auto *q = reinterpret_cast<__m256i *>(p);
        __m256i d0 = _mm256_load_si256(q), d1 = _mm256_load_si256(q + 1);
        _mm256_store_si256(q, blendConst8(d0, vna, add));
        _mm256_store_si256(q + 1, blendConst8(d1, vna, add));
    }
    if (n >= 8) {
        auto *q = reinterpret_cast<__m256i *>(p);
        _mm256_store_si256(q, blendConst8(_mm256_load_si256(q), vna, add));
        p += 8, n -= 8;
    }
    blendScalar(p, n, px, a);
}

RS_AVX2 void blendRowAvx2(uint32_t *d, const uint32_t *s, size_t n, uint32_t a) {
    size_t head = headTo(d, 32, n);
    blendRowScalar(d, s, head, a);
    d += head, s += head, n -= head;
    const __m256i va = lanes256(a, a, a, 0), vna = lanes256(255 - a, 255 - a, 255 - a, 0);
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128);
    for (; n >= 8; n -= 8, d += 8, s += 8) {
        auto *q = reinterpret_cast<__m256i *>(d);
        __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)), dv = _mm256_load_si256(q);
        __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), va),
                                      _mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), vna));
        __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), va),
                                      _mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), vna));
        _mm256_store_si256(q, _mm256_packus_epi16(div255Avx2(_mm256_add_epi16(lo, half)),
                                                  div255Avx2(_mm256_add_epi16(hi, half))));
    }
    blendRowScalar(d, s, n, a);
}

RS_AVX2 inline __m256i premulHalf8(__m256i d16, __m256i s16) {
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m256i na = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
    const __m256i t = div255Avx2(_mm256_add_epi16(_mm256_mullo_epi16(d16, na), _mm256_set1_epi16(128)));
    return _mm256_add_epi16(s16, t);
}

RS_AVX2 void premulRowAvx2(uint32_t *d, const uint32_t *s, size_t n, uint32_t ca) {
    size_t head = headTo(d, 32, n);
    premulRowScalar(d, s, head, ca);
    d += head, s += head, n -= head;
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128), vca = _mm256_set1_epi16(short(ca));
    const __m256i rgb = _mm256_set1_epi32(0x00ffffff), alpha = _mm256_set1_epi32(int(0xff000000u));
    const bool scale = ca != 255;
    for (; n >= 8; n -= 8, d += 8, s += 8) {
        auto *q = reinterpret_cast<__m256i *>(d);
        const __m256i dv = _mm256_load_si256(q), sv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
        __m256i slo = _mm256_unpacklo_epi8(sv, zero), shi = _mm256_unpackhi_epi8(sv, zero);
        if (scale) {
            slo = div255Avx2(_mm256_add_epi16(_mm256_mullo_epi16(slo, vca), half));
            shi = div255Avx2(_mm256_add_epi16(_mm256_mullo_epi16(shi, vca), half));
        }
        __m256i r = _mm256_packus_epi16(premulHalf8(_mm256_unpacklo_epi8(dv, zero), slo),
                                        premulHalf8(_mm256_unpackhi_epi8(dv, zero), shi));
        r = _mm256_and_si256(r, rgb);
        if (!scale) {
            const __m256i clear = _mm256_cmpeq_epi32(_mm256_and_si256(sv, alpha), zero);
            r = _mm256_or_si256(_mm256_and_si256(clear, dv), _mm256_andnot_si256(clear, r));
        }
        _mm256_store_si256(q, r);
    }
    premulRowScalar(d, s, n, ca);
}

constexpr Spans kAvx2{fillAvx2, blendAvx2, blendRowAvx2, premulRowAvx2};

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif // RS_X86

// The widest set this processor runs at or below the asked level.
const Spans *kernelsFor(int level, int *chosen) {
#if RS_X86
    if (level >= RS_SPANS_AVX2 && hasAvx2()) return *chosen = RS_SPANS_AVX2, &kAvx2;
    if (level >= RS_SPANS_SSE2) return *chosen = RS_SPANS_SSE2, &kSse2;
#else
    (void)level;
#endif
    return *chosen = RS_SPANS_SCALAR, &kScalar;
}

struct Chosen {
    std::atomic<const Spans *> kernels;
    std::atomic<int> level;
    Chosen() {
        int l = 0;
        kernels.store(kernelsFor(RS_SPANS_BEST, &l));
        level.store(l);
    }
};

Chosen &chosen() {
    static Chosen c;
    return c;
}

} // namespace

const Spans &rs_detail::spans() {
    return *chosen().kernels.load(std::memory_order_relaxed);
}

int RS_useSpans(int level) {
    int l = 0;
    const Spans *k = kernelsFor(level, &l);
    chosen().kernels.store(k);
    chosen().level.store(l);
    return l;
}

int RS_spanLevel() {
    return chosen().level.load();
}
