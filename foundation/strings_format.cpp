// Display formats: printf-style formats of page objects applied to value texts.
//
// Formats come from pages and therefore from controllers. None is ever handed to printf: the
// first conversion is parsed into its parts and a format is rebuilt here from those parts,
// with a length modifier that matches the argument passed. Width and precision are bounded,
// and the printed value is bounded by the output's remaining room.
#include "foundation/strings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

constexpr const char *kFlagChars = "-+ #0";
constexpr const char *kFloatConversions = "fFeEgGaA";
// The conversions a display format may use. "n" (writes to memory) and "p" (shows an
// address) never come from a page.
constexpr const char *kConversions = "diuoxXfFeEgGaAcs";

bool in(const char *set, char c) {
    return c != 0 && strchr(set, c) != nullptr;
}

// One parsed conversion of a format.
struct Conversion {
    const char *start = nullptr; // its '%'
    int specLen = 0;             // from '%' through the conversion character
    bool minus = false, plus = false, space = false, hash = false, zero = false;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    char length[4] = {}; // "", "h", "hh", "l", "ll", "j", "z", "t", "L" or "I64"
    char conversion = 0; // as written
};

// Reads a run of digits, saturating at FMT_MAX_FIELD so that no width can overflow or
// make the printed field larger than any output buffer.
int readField(const char *&q) {
    int v = 0;
    while (STR_isDigit(*q)) {
        if (v <= FMT_MAX_FIELD) v = v * 10 + (*q - '0');
        q++;
    }
    return v > FMT_MAX_FIELD ? FMT_MAX_FIELD : v;
}

// Finds the first complete conversion: '%', at most one flag given as a run of one character,
// a width, a precision, a length modifier and an allowed conversion. A '%' followed by anything
// else is abandoned and the search goes on; a '*' ends the search with no result.
bool parseFirst(const char *format, Conversion &c) {
    const char *p = format;
    while ((p = strchr(p, '%')) != nullptr) {
        const char *q = p + 1;
        if (*q == '%') { // "%%" is a literal percent sign
            p = q + 1;
            continue;
        }
        c = Conversion{};
        c.start = p;
        if (in(kFlagChars, *q)) {
            char flag = *q;
            while (*q == flag)
                q++;
            c.minus = flag == '-';
            c.plus = flag == '+';
            c.space = flag == ' ';
            c.hash = flag == '#';
            c.zero = flag == '0';
        }
        if (*q == '*') return false;
        if (STR_isDigit(*q)) {
            if (*q == '0') c.zero = true; // printf reads leading zeros of a width as the '0' flag
            c.width = readField(q);
        }
        if (*q == '.') {
            q++;
            if (*q == '*') return false;
            c.precision = readField(q); // "." alone means precision 0, as printf reads it
        }
        if (q[0] == 'I' && q[1] == '6' && q[2] == '4') {
            memcpy(c.length, "I64", 4);
            q += 3;
        } else if ((q[0] == 'h' || q[0] == 'l') && q[1] == q[0]) {
            c.length[0] = c.length[1] = q[0];
            q += 2;
        } else if (in("hljztL", *q)) {
            c.length[0] = *q++;
        }
        if (in(kConversions, *q)) {
            c.conversion = *q;
            c.specLen = int(q + 1 - p);
            return true;
        }
        if (*q == 0) return false;
        p++;
    }
    return false;
}

// The kind of argument a parsed conversion is printed with.
enum class Arg { None, Text, Char, Float, Double, Int8, Int16, Int32, Int64 };

Arg argumentKind(const Conversion &c) {
    const char *len = c.length;
    auto is = [len](const char *s) { return strcmp(len, s) == 0; };
    if (c.conversion == 's') return is("") ? Arg::Text : Arg::None;
    if (c.conversion == 'c') return (is("") || is("l")) ? Arg::Char : Arg::None;
    if (in(kFloatConversions, c.conversion)) {
        if (is("")) return Arg::Float; // read as a float, printed as a double
        return (is("l") || is("L")) ? Arg::Double : Arg::None;
    }
    // Integer conversions. "l" is a 32-bit long on the controllers' side, never 64-bit.
    if (is("") || is("l")) return Arg::Int32;
    if (is("h")) return Arg::Int16;
    if (is("hh")) return Arg::Int8;
    if (is("ll") || is("I64") || is("j") || is("z") || is("t") || is("L")) return Arg::Int64;
    return Arg::None;
}

// The value text read as an integer the way "%d" reads it: leading white space, a sign, digits,
// anything after them ignored. Non-negative values keep the full unsigned 64-bit range.
bool readInteger(const char *value, uint64_t &bits) {
    const char *p = value;
    while (STR_isSpace(*p))
        p++;
    const char *digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!STR_isDigit(*digits)) return false;
    if (*p == '-')
        bits = static_cast<uint64_t>(strtoll(p, nullptr, 10));
    else
        bits = strtoull(p, nullptr, 10);
    return true;
}

locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// Numbers are read and printed in the C locale whatever locale the host program set.
class CLocaleScope {
  public:
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

  private:
    locale_t previous_;
};

// Builds "%[flags][width][.precision]<length><conversion>" from the parsed parts. Flags that
// C leaves undefined for a conversion ('#' on decimal and text, '0' on text) are dropped.
void buildFormat(const Conversion &c, const char *length, char *fmt, int size) {
    bool numeric = c.conversion != 's';
    bool hashOk = in("oxX", c.conversion) || in(kFloatConversions, c.conversion);
    int n =
        snprintf(fmt, size_t(size), "%%%s%s%s%s%s", c.minus ? "-" : "", c.plus && numeric ? "+" : "",
                 c.space && numeric ? " " : "", c.hash && hashOk ? "#" : "", c.zero && numeric ? "0" : "");
    if (c.width >= 0) n += snprintf(fmt + n, size_t(size - n), "%d", c.width);
    if (c.precision >= 0) n += snprintf(fmt + n, size_t(size - n), ".%d", c.precision);
    snprintf(fmt + n, size_t(size - n), "%s%c", length, c.conversion);
}

// Prints the value with the conversion into out[pos..size). Returns the new position; a value
// that does not fit is left out.
int printValue(char *out, int size, int pos, const Conversion &c, const char *value) {
    int room = size - pos; // including the terminating zero
    Arg kind = argumentKind(c);
    if (kind == Arg::None) return pos;
    if (kind == Arg::Char) {
        // A code point as UTF-8 of 1 to 3 bytes; no width applies. Characters that have no
        // place in UTF-8 text (0, surrogates, beyond the 16-bit range) show as '?'.
        uint64_t bits;
        if (!readInteger(value, bits)) return pos;
        uint32_t cp = static_cast<uint32_t>(bits);
        if (cp == 0 || cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = '?';
        char utf8[4];
        int n = STR_utf8Encode(cp, utf8);
        if (n >= room) return pos;
        memcpy(out + pos, utf8, size_t(n));
        out[pos + n] = 0;
        return pos + n;
    }

    char fmt[40];
    bool isSigned = c.conversion == 'd' || c.conversion == 'i';
    int n = -1;
    CLocaleScope locale;
    switch (kind) {
    case Arg::Text:
        buildFormat(c, "", fmt, sizeof fmt);
        n = snprintf(out + pos, size_t(room), fmt, value);
        break;
    case Arg::Float:
    case Arg::Double: {
        char *end = nullptr;
        double v = kind == Arg::Float ? double(strtof(value, &end)) : strtod(value, &end);
        if (end == value) return pos;
        buildFormat(c, "", fmt, sizeof fmt);
        n = snprintf(out + pos, size_t(room), fmt, v);
        break;
    }
    default: {
        uint64_t bits;
        if (!readInteger(value, bits)) return pos;
        if (kind == Arg::Int64) {
            buildFormat(c, "ll", fmt, sizeof fmt);
            n = isSigned ? snprintf(out + pos, size_t(room), fmt, static_cast<long long>(bits))
                         : snprintf(out + pos, size_t(room), fmt, static_cast<unsigned long long>(bits));
            break;
        }
        // Narrower integers keep their low bits, sign-extended: the value a controller's
        // 32-, 16- or 8-bit field would hold.
        int v = kind == Arg::Int32   ? static_cast<int32_t>(static_cast<uint32_t>(bits))
                : kind == Arg::Int16 ? static_cast<int16_t>(static_cast<uint16_t>(bits))
                                     : static_cast<int8_t>(static_cast<uint8_t>(bits));
        buildFormat(c, kind == Arg::Int32 ? "" : kind == Arg::Int16 ? "h" : "hh", fmt, sizeof fmt);
        n = isSigned ? snprintf(out + pos, size_t(room), fmt, v)
                     : snprintf(out + pos, size_t(room), fmt, static_cast<unsigned int>(v));
        break;
    }
    }
    if (n < 0 || n >= room) {
        out[pos] = 0;
        return pos;
    }
    return pos + n;
}

// Copies literal format text [from, to) with "%%" as "%" and a single '%' dropped.
int copyLiteral(char *out, int size, int pos, const char *from, const char *to) {
    for (const char *p = from; p < to && pos < size - 1;) {
        if (*p == '%') {
            if (p + 1 < to && p[1] == '%') out[pos++] = '%';
            p += (p + 1 < to && p[1] == '%') ? 2 : 1;
            continue;
        }
        out[pos++] = *p++;
    }
    out[pos] = 0;
    return pos;
}

} // namespace

// The conversion character of the first conversion of a format, or 0. Flags abandon a '%';
// "t" counts when allowT is set and a '%' follows it.
int FMT_findConversion(const char *format, int allowT) {
    if (format == nullptr) return 0;
    for (const char *p = strchr(format, '%'); p != nullptr; p = strchr(p, '%')) {
        const char *q = p + 1;
        bool afterPoint = false;
        while (*q) {
            char ch = *q;
            if (in("aAcdeEfFgGiosuxX", ch)) return ch;
            if (ch == 't' && allowT && q[1] == '%') return ch;
            if (in("hjlLz%", ch)) {
                q++;
            } else if (ch == '.') {
                afterPoint = true;
                q++;
            } else if ((ch >= '1' && ch <= '9') || (afterPoint && ch == '0')) {
                while (STR_isDigit(*q))
                    q++; // a precision may begin with 0 ("%.0f")
            } else {
                break;
            }
        }
        if (*q == 0) return 0;
        p = q;
    }
    return 0;
}

// Finds the first usable conversion. reduced (FMT_REDUCED_SIZE bytes) receives "%", the length
// modifier and the conversion normalised (F, e, E, g, G, a, A as "f"; u, o, x, X as "d");
// specLen the conversion's length as written. Returns its '%', or null.
const char *FMT_parseConversion(const char *format, char *reduced, int *specLen) {
    Conversion c;
    if (format == nullptr || !parseFirst(format, c)) return nullptr;
    char conv = c.conversion;
    if (in(kFloatConversions, conv)) conv = 'f';
    if (in("uoxX", conv)) conv = 'd';
    if (reduced != nullptr) snprintf(reduced, FMT_REDUCED_SIZE, "%%%s%c", c.length, conv);
    if (specLen != nullptr) *specLen = c.specLen;
    return c.start;
}

// Writes the format with its first conversion applied to the value text. Literal text keeps
// "%%" as "%" and drops a lone '%'. Returns 1 when a conversion was applied, 0 otherwise.
int FMT_applyFormat(char *out, int size, const char *format, const char *value) {
    if (out == nullptr || size <= 0) return 0;
    // The value may be the output itself: keep a copy before the output is emptied.
    char copy[1024];
    auto at = reinterpret_cast<uintptr_t>(value), begin = reinterpret_cast<uintptr_t>(out);
    if (value != nullptr && at >= begin && at - begin < uintptr_t(size))
        value = STR_copy(copy, value, sizeof copy);
    out[0] = 0;
    if (format == nullptr) return 0;
    if (value == nullptr) value = "";

    Conversion c;
    bool found = parseFirst(format, c) && c.specLen < 16;
    const char *formatEnd = format + strlen(format);
    int pos = copyLiteral(out, size, 0, format, found ? c.start : formatEnd);
    if (!found) return 0;
    if (pos < size - 1) pos = printValue(out, size, pos, c, value);
    copyLiteral(out, size, pos, c.start + c.specLen, formatEnd);
    return 1;
}
