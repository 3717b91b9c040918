// Base64 (RFC 4648), DES (FIPS 46-3, single-block ECB as VNC authentication
// uses it), MD5 (RFC 1321) and SHA-256 (FIPS 180-4).
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Base64 -----------------------------------------------------------------
// Encodes count bytes. With a null out only the length 4*ceil(count/3) is
// returned. Otherwise characters are written while fewer than outSize have been
// written (the result counts those written) and a terminating zero follows only
// when room remains, so a full output is left unterminated.
size_t B64_encode(char *out, size_t outSize, const void *bytes, size_t count);
void B64_encodeGroup(const uint8_t in[3], char out[4]); // three bytes -> four characters

// ---- DES --------------------------------------------------------------------
// One process-wide key schedule, replaced by every DES_setKey; only the VNC
// client (one thread) uses it. Key bits are taken least significant bit first
// from each byte (the VNC convention). mode 0 encrypts, 1 decrypts.
void DES_setKey(const uint8_t key[8], int mode);
void DES_block(const uint8_t in[8], uint8_t out[8]); // one block, big-endian halves

// ---- MD5 --------------------------------------------------------------------
struct MD5_Context {
    uint32_t count[2]; // bit count, low word first
    uint32_t state[4];
    uint8_t buffer[64]; // partial block
};
void MD5_init(MD5_Context *ctx);
void MD5_update(MD5_Context *ctx, const void *bytes, int64_t count); // count <= 0 does nothing
void MD5_final(MD5_Context *ctx, uint8_t digest[16]);
void MD5_hex(const void *bytes, int64_t count, char out[33]); // one shot: 32 lower-case hex digits

// ---- SHA-256 ----------------------------------------------------------------
struct SHA256_Context {
    uint32_t state[8];
    uint64_t bitCount; // bits of complete blocks compressed so far
    uint32_t fill;     // bytes waiting in buffer (0..63)
    uint8_t buffer[64];
};
void SHA256_init(SHA256_Context *ctx);
void SHA256_update(SHA256_Context *ctx, const void *bytes, size_t count);
void SHA256_final(SHA256_Context *ctx, uint8_t digest[32]);
void SHA256_digest(const void *bytes, size_t count, uint8_t digest[32]); // one shot
