// Span kernels of the raster layer: one row of a solid fill and of a constant-colour
// blend. A plain C++ set is the reference; on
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

constexpr Spans kScalar{fillScalar, blendScalar};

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

constexpr Spans kSse2{fillSse2, blendSse2};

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

constexpr Spans kAvx2{fillAvx2, blendAvx2};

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
    Chosen() {
        int l = 0;
        kernels.store(kernelsFor(RS_SPANS_BEST, &l));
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
    return l;
}
