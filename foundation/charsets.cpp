#include "foundation/charsets.h"

// Not built yet: only the UTF-8 encoder exists until the conversion table and
// the language texts land; the encoder itself is complete.
int CS_encodeUtf8Char(char *out, int32_t codePoint) {
    char buf[4];
    int n;
    if (codePoint <= 0 || codePoint > 0xFFFF) {
        // Negative values are no code points either; they read as "?" too.
        buf[0] = '?';
        n = 1;
    } else if (codePoint < 0x80) {
        buf[0] = static_cast<char>(codePoint);
        n = 1;
    } else if (codePoint < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        buf[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        n = 2;
    } else {
        buf[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        buf[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        n = 3;
    }
    if (out) {
        for (int i = 0; i < n; i++) out[i] = buf[i];
        out[n] = '\0';
    }
    return n;
}
