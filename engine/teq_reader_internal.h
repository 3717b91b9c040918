// Shared between the sources of the TEQ reader only.
#pragma once

#include <cstdint>

#include "foundation/streams.h"

struct FC_Font;

// The font descriptor of a font element: from the font cache, or a heap-1 copy when
// underline or strike-out must survive a cache entry of another style.
FC_Font *teqFontFor(const char *name, int32_t style, int32_t size);

// Read-ahead of the page stream being read: TEQ_getByte takes its bytes from here, filled
// a block at a time, instead of asking the stream layer for every byte. Reads nest (the
// outer one is restored), and a handle without read-ahead is read byte by byte as before.
struct TEQ_ReadAhead {
    RES_Handle handle;
    int32_t pos, fill;
    TEQ_ReadAhead *outer;
    uint8_t bytes[8192];
};
void TEQ_beginReadAhead(TEQ_ReadAhead *r, RES_Handle h); // TEQ_getByte(h) reads through r
void TEQ_endReadAhead(TEQ_ReadAhead *r);                  // back to the outer read-ahead
