// MD5 message digest (RFC 1321) for HTTP Digest authentication.
#include "foundation/digests.h"
#include "foundation/strings.h"

#include <cstring>

namespace {

// Computes a 128-bit message digest, either in one call or piece by piece. MD5_init, MD5_update
// and MD5_final must run in that order on one context, whose bit count, state words and
// partial-block buffer carry everything between calls. MD5_update sends each full 64-byte block
// through transform, and MD5_final feeds its padding through that same path. MD5_hex runs the
// whole sequence for a buffer in memory.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation per step. Every value lies between 4 and 23, so rotl never shifts by 0 or 32; a shift
// of a 32-bit value by 32 is undefined.
constexpr uint8_t kR[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    // Words are assembled low byte first whatever the host's byte order: 01 02 00 00 gives 0x201.
    // The top byte is cast because a promoted int could shift into the sign bit.
    for (int i = 0; i < 16; i++)
        m[i] = block[4 * i] | (block[4 * i + 1] << 8) | (block[4 * i + 2] << 16) |
               (static_cast<uint32_t>(block[4 * i + 3]) << 24);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16)
            f = (b & c) | (~b & d), g = i;
        else if (i < 32)
            f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
        else if (i < 48)
            f = b ^ c ^ d, g = (3 * i + 5) % 16;
        else
            f = c ^ (b | ~d), g = (7 * i) % 16;
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kT[i] + m[g], kR[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void MD5_init(MD5_Context *ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void MD5_update(MD5_Context *ctx, const void *bytes, int64_t count) {
    if (count <= 0 || !bytes) return;
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    uint64_t bits = (static_cast<uint64_t>(ctx->count[1]) << 32) | ctx->count[0];
    // The count is kept in bits: after 70 bytes it is 560, so 6 bytes wait in the buffer.
    size_t fill = static_cast<size_t>((bits >> 3) & 63);
    bits += static_cast<uint64_t>(count) << 3;
    ctx->count[0] = static_cast<uint32_t>(bits);
    ctx->count[1] = static_cast<uint32_t>(bits >> 32);
    size_t n = static_cast<size_t>(count);
    if (fill) {
        size_t take = 64 - fill < n ? 64 - fill : n;
        std::memcpy(ctx->buffer + fill, in, take);
        in += take;
        n -= take;
        if (fill + take < 64) return;
        transform(ctx->state, ctx->buffer);
    }
    for (; n >= 64; in += 64, n -= 64)
        transform(ctx->state, in);
    // The buffer is empty by now, so the tail starts at its front; the next call finds its length
    // from count.
    if (n) std::memcpy(ctx->buffer, in, n);
}

void MD5_final(MD5_Context *ctx, uint8_t digest[16]) {
    uint8_t length[8];
    // The length is saved before padding, because MD5_update counts the padding bytes too.
    for (int i = 0; i < 4; i++) {
        length[i] = static_cast<uint8_t>(ctx->count[0] >> (8 * i));
        length[4 + i] = static_cast<uint8_t>(ctx->count[1] >> (8 * i));
    }
    size_t fill = (ctx->count[0] >> 3) & 63;
    static const uint8_t kPad[64] = {0x80};
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. At least one byte is added:
    // fill 55 takes 1, fill 56 takes 64, the whole of kPad.
    MD5_update(ctx, kPad, static_cast<int64_t>(fill < 56 ? 56 - fill : 120 - fill));
    MD5_update(ctx, length, 8);
    for (int i = 0; i < 16; i++)
        digest[i] = static_cast<uint8_t>(ctx->state[i / 4] >> (8 * (i % 4)));
}

void MD5_hex(const void *bytes, int64_t count, char out[33]) {
    MD5_Context ctx;
    uint8_t d[16];
    MD5_init(&ctx);
    MD5_update(&ctx, bytes, count);
    MD5_final(&ctx, d);
    STR_bytesToHex(out, d, 16, 1);
    std::memset(d, 0, sizeof d);
}
