// Character sets: UTF-8 encoding of code points (the conversion table for
// 8-bit controller texts and the language texts join this module later).
#pragma once

#include <cstdint>

// Writes the code point as UTF-8 (1 to 3 bytes) followed by a NUL when out is
// not null (out needs 4 bytes); 0 and code points above 0xFFFF become "?".
// Returns the number of bytes of the character.
int CS_encodeUtf8Char(char *out, int32_t codePoint);
