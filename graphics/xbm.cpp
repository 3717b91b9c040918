// XBM reader: a character scanner over the file's text, not a parser of its declarations.
// Names and value texts are gathered into small bounded buffers: what does not fit is read
// and dropped.
#include "graphics/xbm.h"

#include "foundation/strings.h"
#include "graphics/decoder_io.h"
#include "graphics/images.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kNameSize = 16;  // longer than any name the scanner compares
constexpr int kValueSize = 24; // a value text of more is not a byte

bool nameChar(int c) { return (c >= 0x40 && c <= 0x5A) || (c >= 'a' && c <= 'z'); }
bool hexDigit(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct Scanner {
    DEC_Bytes in;
    int64_t width = 0;
    int32_t x = 0, y = 0;

    // A name beginning with first: the letters after it; the character that ends it is read.
    void name(int first, char *out) {
        int n = 0;
        out[n++] = static_cast<char>(first);
        for (int c = in.get(); c >= 0 && nameChar(c); c = in.get())
            if (n < kNameSize - 1) out[n++] = static_cast<char>(c);
        out[n] = 0;
    }

    // Blanks skipped from c on, then a word up to the next blank or line end (its tail kept when
    // longer than the buffer); returns the character after it. A define's name is a word: files
    // named after their own file name hold a dot in it ("gs_t.xbm_width").
    int identifier(int c, char *out) {
        while (c == ' ' || c == '\t') c = in.get();
        int n = 0;
        for (; c > ' ' && c != '{'; c = in.get()) {
            if (n == kNameSize - 1) {
                std::memmove(out, out + 1, size_t(n - 1));
                --n;
            }
            out[n++] = static_cast<char>(c);
        }
        out[n] = 0;
        return c;
    }

    // The name of a size define: the size itself, or any name that ends in '_' and the size.
    static bool sizeName(const char *word, const char *size) {
        const size_t n = std::strlen(word), k = std::strlen(size);
        if (n < k || !STR_equalNoCase(word + n - k, size)) return false;
        return n == k || word[n - k - 1] == '_';
    }

    // The number of a width or height define: up to 9 digit characters read as decimal.
    // *next receives the character read after them.
    int64_t number(int *next) {
        int c = in.get();
        while (c >= 0 && !hexDigit(c)) c = in.get();
        char digits[10];
        int n = 0;
        for (; c >= 0 && hexDigit(c) && n < 9; c = in.get()) digits[n++] = static_cast<char>(c);
        digits[n] = 0;
        *next = c;
        return std::strtol(digits, nullptr, 10);
    }

    // The bit values after '{', up to the '}' that ends them.
    void values() {
        char text[kValueSize];
        int n = 0;
        int64_t row = 0, column = 0;
        for (int c = in.get(); c >= 0; c = in.get()) {
            if (hexDigit(c) || c == 'x' || c == 'X') {
                if (n < kValueSize - 1) text[n++] = static_cast<char>(c);
                continue;
            }
            if (c != ',' && c != '}') continue;
            text[n] = 0;
            if (n > 0 && width > 0) {
                const long v = std::strtol(text, nullptr, 0); // "%i": hexadecimal, octal or decimal
                for (int bit = 0; bit < 8; ++bit) {
                    const int64_t px = x + column, py = y + row;
                    if ((v & (1L << bit)) && px <= INT32_MAX && py <= INT32_MAX)
                        GW_setPixel(int32_t(px), int32_t(py), 0);
                    if (++column >= width) {
                        ++row;
                        column = 0;
                        break; // a row ends on a byte: the rest of the value pads it
                    }
                }
            }
            n = 0;
            if (c == '}') return;
        }
    }

    void scan() {
        char word[kNameSize];
        int c = in.get();
        while (c >= 0 && c != '}') {
            if (c == '#') {
                // "#define <image>_width 16": the define's name ends in the size it gives.
                c = identifier(in.get(), word);
                if (std::strcmp(word, "define") != 0) continue;
                c = identifier(c, word);
                const bool isWidth = sizeName(word, "width"), isHeight = sizeName(word, "height");
                if (isWidth || isHeight) {
                    const int64_t v = number(&c);
                    // A width beyond the picture limit is no width: nothing is drawn.
                    if (isWidth) width = v <= IMG_MAX_SIDE ? v : 0;
                    continue; // the character after the number is looked at as any other
                }
            } else if (c == 'c') {
                name(c, word);
                if (std::strcmp(word, "char") == 0) {
                    for (c = in.get(); c >= 0 && c != '{'; c = in.get()) {
                    }
                    if (c >= 0) values();
                    return;
                }
            }
            c = in.get();
        }
    }
};

} // namespace

int32_t XBM_draw(const char *name, int32_t x, int32_t y) {
    if (!name || !STR_endsWithNoCase(name, ".xbm")) return 0;
    Scanner s;
    s.in.h = RES_open(name, "r");
    if (s.in.h < 0) return 0;
    s.x = x;
    s.y = y;
    s.scan();
    RES_close(s.in.h);
    return 1;
}
