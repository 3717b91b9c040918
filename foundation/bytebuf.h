// Bounded byte buffer over caller memory: writes and reads 8-, 16- and 32-bit
// values in a chosen byte order (the CODESYS V3 binary protocol uses it).
// Nothing is ever written or read past the capacity: a value that does not fit
// whole is dropped, and a read past the end returns 0 without moving.
#pragma once
#include <cstddef>
#include <cstdint>

struct BB_Buffer {
    uint8_t *data;   // caller's memory (not owned)
    size_t capacity; // bytes usable at data
    size_t position; // bytes written or read; never above capacity
    int bigEndian;   // 1 big endian (network order), 0 little endian
};

void BB_init(BB_Buffer *b, void *data, size_t capacity, int bigEndian); // position 0
void BB_rewind(BB_Buffer *b);                                           // position 0
void BB_setCapacity(BB_Buffer *b, size_t capacity); // and position 0, before reading a received block
size_t BB_position(const BB_Buffer *b);

// Writers: 1 when written, 0 when the value did not fit (nothing written).
int BB_put8(BB_Buffer *b, uint8_t v);
int BB_put16(BB_Buffer *b, uint16_t v);
int BB_put32(BB_Buffer *b, uint32_t v);
int BB_put32Swapped(BB_Buffer *b, uint32_t v); // in the opposite byte order
int BB_putBytes(BB_Buffer *b, const void *bytes, size_t n);
// The text without its zero when it fits; then, with zero set and one byte of
// room, a zero byte (even when the text itself did not fit). 1 when the text fitted.
int BB_putString(BB_Buffer *b, const char *text, int zero);

// Readers: 0 and no move when fewer bytes remain than the value needs.
uint8_t BB_get8(BB_Buffer *b);
uint16_t BB_get16(BB_Buffer *b);
uint32_t BB_get32(BB_Buffer *b);
int BB_getBytes(BB_Buffer *b, void *out, size_t n); // 1 when n bytes were copied

void BB_seek(BB_Buffer *b, size_t position); // clamped to the capacity
void BB_skip(BB_Buffer *b, size_t n);        // moves on, stopping at the capacity
