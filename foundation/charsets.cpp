#include "foundation/charsets.h"

#include "foundation/settings.h"

// Not built yet: no language texts are held; the size is the configured one.
unsigned LR_heapUsed() {
    return 0;
}
unsigned LR_heapSize() {
    unsigned kb = QP_Settings.mem_lrheap_kb ? QP_Settings.mem_lrheap_kb : 2048u;
    return kb * 1024u;
}

// The UTF-8 encoder is complete; the conversion table and the language texts
// around it are not built yet.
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
        for (int i = 0; i < n; i++)
            out[i] = buf[i];
        out[n] = '\0';
    }
    return n;
}
