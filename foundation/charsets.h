// Code pages and language texts.
#pragma once

#include <cstdint>

unsigned LR_heapUsed(); // bytes used in the language-resource heap (highest use)
unsigned LR_heapSize(); // size of the language-resource heap in bytes

// Writes the code point as UTF-8 (1 to 3 bytes) followed by a NUL when out is
// not null (out needs 4 bytes); 0 and code points above 0xFFFF become "?".
// Returns the number of bytes of the character.
int CS_encodeUtf8Char(char *out, int32_t codePoint);
