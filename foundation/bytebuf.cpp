// Bounded byte buffer. Every check is written as "n <= capacity - position":
// position never exceeds capacity, so the subtraction cannot wrap, whereas
// "position + n <= capacity" could for a length that came off the network.
#include "foundation/bytebuf.h"

#include <cassert>
#include <cstring>

// Null data refuses even a request for 0 bytes. With capacity 10 and position 8, n = 2 passes and
// n = 3 does not.
static bool fits(const BB_Buffer *b, size_t n) {
    assert(b->position <= b->capacity);
    return b->data && n <= b->capacity - b->position;
}

// Writes the low n bytes of v, highest first when big is set.
static int putValue(BB_Buffer *b, uint32_t v, size_t n, bool big) {
    if (!b || !fits(b, n)) return 0;
    uint8_t *p = b->data + b->position;
    for (size_t i = 0; i < n; i++) {
        // For v = 0x1234 and n = 2, big order shifts by 8, then 0, and stores 12 34; little order
        // shifts by 0, then 8, and stores 34 12.
        size_t shift = big ? 8 * (n - 1 - i) : 8 * i;
        p[i] = static_cast<uint8_t>(v >> shift);
    }
    b->position += n;
    return 1;
}

static uint32_t getValue(BB_Buffer *b, size_t n) {
    // A refused read gives the same 0 as a stored zero, so a caller that must tell them apart
    // compares BB_position before and after.
    if (!b || !fits(b, n)) return 0;
    const uint8_t *p = b->data + b->position;
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++) {
        size_t shift = b->bigEndian ? 8 * (n - 1 - i) : 8 * i;
        v |= static_cast<uint32_t>(p[i]) << shift;
    }
    b->position += n;
    return v;
}

void BB_init(BB_Buffer *b, void *data, size_t capacity, int bigEndian) {
    if (!b) return;
    b->data = static_cast<uint8_t *>(data);
    // Null memory gets capacity 0, whatever size the caller passed.
    b->capacity = data ? capacity : 0;
    b->position = 0;
    b->bigEndian = bigEndian ? 1 : 0;
}

void BB_rewind(BB_Buffer *b) {
    if (b) b->position = 0;
}

void BB_setCapacity(BB_Buffer *b, size_t capacity) {
    if (!b) return;
    // The new capacity is not compared with the memory at data: the caller must keep it within the
    // block given to BB_init.
    b->capacity = capacity;
    b->position = 0;
}

size_t BB_position(const BB_Buffer *b) {
    return b ? b->position : 0;
}

int BB_put8(BB_Buffer *b, uint8_t v) {
    return putValue(b, v, 1, true);
}
int BB_put16(BB_Buffer *b, uint16_t v) {
    return putValue(b, v, 2, b && b->bigEndian);
}
int BB_put32(BB_Buffer *b, uint32_t v) {
    return putValue(b, v, 4, b && b->bigEndian);
}
int BB_put32Swapped(BB_Buffer *b, uint32_t v) {
    // Inverts the order flag for this one value; the buffer's own setting stays.
    return putValue(b, v, 4, b && !b->bigEndian);
}

int BB_putBytes(BB_Buffer *b, const void *bytes, size_t n) {
    if (!b || (!bytes && n) || !fits(b, n)) return 0;
    if (n) std::memcpy(b->data + b->position, bytes, n);
    b->position += n;
    return 1;
}

int BB_putString(BB_Buffer *b, const char *text, int zero) {
    if (!b) return 0;
    // A null text counts as not fitted, yet the zero byte below is still tried.
    int fitted = text ? BB_putBytes(b, text, std::strlen(text)) : 0;
    if (zero) BB_put8(b, 0);
    return fitted;
}

uint8_t BB_get8(BB_Buffer *b) {
    return static_cast<uint8_t>(getValue(b, 1));
}
uint16_t BB_get16(BB_Buffer *b) {
    return static_cast<uint16_t>(getValue(b, 2));
}
uint32_t BB_get32(BB_Buffer *b) {
    return getValue(b, 4);
}

int BB_getBytes(BB_Buffer *b, void *out, size_t n) {
    if (!b || (!out && n) || !fits(b, n)) return 0;
    if (n) std::memcpy(out, b->data + b->position, n);
    b->position += n;
    return 1;
}

void BB_seek(BB_Buffer *b, size_t position) {
    if (b) b->position = position < b->capacity ? position : b->capacity;
}

void BB_skip(BB_Buffer *b, size_t n) {
    if (!b) return;
    // The room left is compared before adding, so a huge n cannot wrap the position round to a
    // small one.
    b->position = n <= b->capacity - b->position ? b->position + n : b->capacity;
}
