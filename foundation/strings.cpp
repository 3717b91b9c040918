// Bounded copies, in-place edits, null-safe comparisons and number text.
#include "foundation/strings.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string.h> // explicit_bzero

namespace {

// C-locale case: the engine's texts never change meaning with the host's locale.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}

// Length of s, but never reads more than max bytes (for buffers that may be unterminated).
int boundedLength(const char *s, int max) {
    return int(strnlen(s, size_t(max)));
}

} // namespace

// ---- Copying and editing ----------------------------------------------------------------

// Copies src into dst of size bytes. When src does not fit, size-1 bytes are copied and the
// last byte set to 0. Size below 1 or a null source leave dst untouched. Returns dst.
char *STR_copy(char *dst, const char *src, int size) {
    if (dst == nullptr || src == nullptr || size < 1) return dst;
    int n = boundedLength(src, size);
    if (n < size) {
        memcpy(dst, src, size_t(n) + 1);
    } else {
        memcpy(dst, src, size_t(size) - 1);
        dst[size - 1] = 0;
    }
    return dst;
}

// Length of the longest prefix of src[0..len) that fits room bytes and does not end inside a
// UTF-8 sequence. A malformed sequence counts byte by byte, so the cut never stalls on it.
int STR_utf8FitLength(const char *src, int len, int room) {
    if (src == nullptr || room <= 0 || len <= 0) return 0;
    if (len <= room) return len;
    // src[room] exists: step back over continuation bytes (at most 3, the longest tail of a
    // character) so that the cut lies before the lead byte of the character it would split.
    auto isTail = [src](int i) { return (static_cast<unsigned char>(src[i]) & 0xC0) == 0x80; };
    int cut = room;
    for (int back = 0; back < 3 && cut > 0 && isTail(cut); back++)
        cut--;
    return isTail(cut) ? room : cut;
}

int STR_utf8PrevStart(const char *s, int pos) {
    if (s == nullptr || pos <= 0) return 0;
    int i = pos - 1;
    // Back over continuation bytes, at most the three of one character.
    for (int back = 0; back < 3 && i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; back++)
        i--;
    return i;
}

int STR_utf8NextEnd(const char *s, int pos) {
    if (s == nullptr || pos < 0 || s[pos] == 0) return pos < 0 ? 0 : pos;
    int i = pos + 1;
    for (int n = 0; n < 3 && s[i] != 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; n++)
        i++;
    return i;
}

// Copies as much of src as fits size-1 bytes without cutting a UTF-8 character; terminated.
// Returns the number of bytes copied (0 when size < 1 or src is null; dst is then untouched
// unless size >= 1).
int STR_copyUtf8(char *dst, const char *src, int size) {
    if (dst == nullptr || size < 1) return 0;
    if (src == nullptr) {
        dst[0] = 0;
        return 0;
    }
    int len = boundedLength(src, size);
    int n = STR_utf8FitLength(src, len, size - 1);
    memmove(dst, src, size_t(n));
    dst[n] = 0;
    return n;
}

// Appends src to dst within size. Returns dst when all of src fitted; null when the text was
// cut (as much as fits is appended, terminated), or for size < 1 or a null pointer.
char *STR_append(char *dst, const char *src, int size) {
    if (dst == nullptr || src == nullptr || size <= 0) return nullptr;
    int dlen = boundedLength(dst, size);
    int slen = boundedLength(src, size);
    if (dlen + slen < size) {
        memcpy(dst + dlen, src, size_t(slen) + 1);
        return dst;
    }
    if (dlen < size - 1) STR_copy(dst + dlen, src, size - dlen);
    return nullptr;
}

char *STR_prependChar(char c, char *s) {
    if (s == nullptr) return nullptr;
    memmove(s + 1, s, strlen(s) + 1);
    s[0] = c;
    return s;
}

char *STR_prepend(const char *prefix, char *s) {
    if (s == nullptr || prefix == nullptr) return s;
    size_t n = strlen(prefix);
    memmove(s + n, s, strlen(s) + 1);
    memcpy(s, prefix, n);
    return s;
}

int STR_replaceChar(char *s, char oldChar, char newChar) {
    if (s == nullptr) return 0;
    int count = 0;
    for (; *s; s++) {
        if (*s == oldChar) {
            *s = newChar;
            count++;
        }
    }
    return count;
}

// Replaces the first occurrence of oldText by newText in buf (size bytes). Returns 1, or 0
// when oldText does not occur or the result with its zero would not fit; buf is then unchanged.
int STR_replace(char *buf, const char *oldText, const char *newText, int size) {
    if (buf == nullptr || oldText == nullptr || *oldText == 0) return 0;
    if (newText == nullptr) newText = "";
    char *at = strstr(buf, oldText);
    if (at == nullptr) return 0;
    size_t len = strlen(buf), olen = strlen(oldText), nlen = strlen(newText);
    if (nlen > olen && len - olen + nlen + 1 > size_t(size < 0 ? 0 : size)) return 0;
    memmove(at + nlen, at + olen, len - size_t(at - buf) - olen + 1);
    memcpy(at, newText, nlen);
    return 1;
}

// For a name longer than 4 characters: its last 3 characters become ext without its leading
// '.'; returns that extension's length plus 1. Shorter names are left and their length returned.
int STR_replaceExt(char *name, const char *ext) {
    if (name == nullptr) return 0;
    int len = int(strlen(name));
    if (len <= 4 || ext == nullptr) return len;
    if (*ext == '.') ext++;
    size_t n = strlen(ext);
    memcpy(name + len - 3, ext, n + 1);
    return int(n) + 1;
}

char *STR_trim(char *s) {
    if (s == nullptr || *s == 0) return s;
    size_t len = strlen(s);
    while (len > 0 && STR_isSpace(s[len - 1]))
        s[--len] = 0;
    size_t start = 0;
    while (start < len && STR_isSpace(s[start]))
        start++;
    if (start > 0) memmove(s, s + start, len - start + 1);
    return s;
}

char *STR_squeezeBlanks(char *s) {
    if (s == nullptr) return s;
    char *from = strchr(s, ' ');
    if (from == nullptr) return s;
    char *to = from;
    for (; *from; from++)
        if (!STR_isSpace(*from)) *to++ = *from;
    *to = 0;
    return s;
}

char *STR_toLower(char *s) {
    if (s != nullptr)
        for (char *p = s; *p; p++)
            *p = lower(*p);
    return s;
}

char *STR_toUpper(char *s) {
    if (s != nullptr)
        for (char *p = s; *p; p++)
            *p = upper(*p);
    return s;
}

// ---- Comparing --------------------------------------------------------------------------

int STR_charEqual(char a, char b) {
    return a == b;
}
int STR_charEqualNoCase(char a, char b) {
    return lower(a) == lower(b);
}

int STR_equal(const char *a, const char *b) {
    return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

int STR_equalNoCase(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return 0;
    for (; *a && lower(*a) == lower(*b); a++, b++) {
    }
    return lower(*a) == lower(*b);
}

int STR_equalN(const char *a, const char *b, int n) {
    return a != nullptr && b != nullptr && (n <= 0 || strncmp(a, b, size_t(n)) == 0);
}

int STR_equalNNoCase(const char *a, const char *b, int n) {
    if (a == nullptr || b == nullptr) return 0;
    for (int i = 0; i < n; i++) {
        if (lower(a[i]) != lower(b[i])) return 0;
        if (a[i] == 0) break;
    }
    return 1;
}

int STR_startsWith(const char *prefix, const char *s) {
    if (s == nullptr || prefix == nullptr) return 0;
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

int STR_startsWithNoCase(const char *prefix, const char *s) {
    if (s == nullptr || prefix == nullptr) return 0;
    return STR_equalNNoCase(prefix, s, int(strlen(prefix)));
}

const char *STR_endsWithBy(const char *s, const char *suffix, int (*eq)(char, char)) {
    if (s == nullptr || suffix == nullptr || *s == 0 || *suffix == 0) return nullptr;
    size_t ls = strlen(s), lx = strlen(suffix);
    if (lx > ls) return nullptr;
    const char *tail = s + ls - lx;
    for (size_t i = 0; i < lx; i++)
        if (!eq(tail[i], suffix[i])) return nullptr;
    return tail;
}

const char *STR_endsWith(const char *s, const char *suffix) {
    return STR_endsWithBy(s, suffix, STR_charEqual);
}

const char *STR_endsWithNoCase(const char *s, const char *suffix) {
    return STR_endsWithBy(s, suffix, STR_charEqualNoCase);
}

const char *STR_findNoCase(const char *s, const char *text) {
    if (s == nullptr || text == nullptr || *s == 0 || *text == 0) return nullptr;
    size_t n = strlen(text);
    for (; *s; s++)
        if (lower(*s) == lower(*text) && STR_equalNNoCase(s, text, int(n))) return s;
    return nullptr;
}

int STR_indexAfter(const char *s, const char *text) {
    if (s == nullptr || text == nullptr) return -1;
    const char *at = strstr(s, text);
    return at == nullptr ? -1 : int(at - s + strlen(text));
}

// Bytes compare as signed 8-bit values, so bytes from 0x80 up sort before ASCII; a string
// sorts before its extensions.
int STR_less(const char *a, const char *b) {
    if (b == nullptr) return 0;
    if (a == nullptr) return 1;
    size_t i = 0;
    while (a[i] && a[i] == b[i])
        i++;
    if (a[i] == 0) return b[i] != 0;
    if (b[i] == 0) return 0;
    return static_cast<signed char>(a[i]) < static_cast<signed char>(b[i]);
}

int STR_greater(const char *a, const char *b) {
    if (a == nullptr) return 0;
    if (b == nullptr) return 1;
    return STR_less(b, a);
}

// ---- Number text ------------------------------------------------------------------------

int STR_isDigits(const char *s) {
    if (s == nullptr || *s == 0) return 0;
    for (; *s; s++)
        if (!STR_isDigit(*s)) return 0;
    return 1;
}

int STR_isInteger(const char *s) {
    if (s == nullptr) return 0;
    if (*s == '+' || *s == '-') s++;
    return STR_isDigits(s);
}

// Accepts an optional sign and digits only; a value outside the int range is refused rather
// than wrapped, so "99999999999" never turns into a different number.
int STR_parseInt(const char *s, int *out) {
    if (!STR_isInteger(s) || out == nullptr) return 0;
    errno = 0;
    long long v = strtoll(s, nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
    *out = int(v);
    return 1;
}

// Digits at *p up to STR_VERSION_PART_MAX; 1 and *p after them.
static int versionPart(const char **p, int *out) {
    const char *q = *p;
    long value = 0;
    for (; *q >= '0' && *q <= '9'; q++) {
        value = value * 10 + (*q - '0');
        if (value > STR_VERSION_PART_MAX) return 0;
    }
    if (q == *p) return 0;
    *p = q;
    *out = static_cast<int>(value);
    return 1;
}

int STR_parseVersion(const char *text, int *major, int *minor, int minorOptional) {
    if (!text || !major || !minor) return 0;
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++; // white space, as "%d" skips it
    int a = 0, b = 0;
    if (!versionPart(&p, &a)) return 0;
    if (*p == '.') {
        p++;
        if (!versionPart(&p, &b)) return 0;
    } else if (!minorOptional) {
        return 0;
    }
    *major = a;
    *minor = b;
    return 1;
}

static locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// Strict decimal floating-point parse: [space][sign](digits[.digits]|.digits)[(e|E)[sign]digits].
// Without an end pointer nothing may follow the number. With setErrno, errno is 0, 22 for bad
// text, or 34 when the value is infinite. The value is read in the C locale.
double STR_strtod(const char *s, const char **end, int setErrno) {
    if (setErrno) errno = 0;
    if (end != nullptr) *end = s;
    auto fail = [&]() {
        if (setErrno) errno = EINVAL;
        return 0.0;
    };
    if (s == nullptr) return fail();
    const char *p = s;
    while (STR_isSpace(*p))
        p++;
    if (*p == '+' || *p == '-') p++;
    if (!STR_isDigit(*p) && *p != '.') return fail();
    while (STR_isDigit(*p))
        p++;
    if (*p == '.') {
        p++;
        while (STR_isDigit(*p))
            p++;
    }
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-') p++;
        if (!STR_isDigit(*p)) return fail();
        while (STR_isDigit(*p))
            p++;
    }
    if (end != nullptr)
        *end = p;
    else if (*p != 0)
        return fail();
    double v = strtod_l(s, nullptr, cLocale());
    if (setErrno) errno = (v == HUGE_VAL || v == -HUGE_VAL) ? ERANGE : 0;
    return v;
}

namespace {

// A page compares and scales the same few value texts on every cycle: the number of each text
// read with "%lf" is kept, by text and per thread, and a text is read again only when it is not
// the one kept in its slot.
struct KeptNumber {
    char text[32]; // terminated; longer texts are read each time
    double value;
    bool used;
    bool read; // sscanf read a number
};
constexpr uint32_t kKeptNumbers = 512;
thread_local KeptNumber t_kept[kKeptNumbers];

} // namespace

int STR_scanDouble(const char *s, double *out) {
    if (s == nullptr) return 0;
    constexpr size_t kKeep = sizeof(KeptNumber::text);
    size_t n = 0;
    uint32_t hash = 2166136261u; // FNV-1a
    while (n < kKeep && s[n] != 0) {
        hash = (hash ^ static_cast<unsigned char>(s[n])) * 16777619u;
        n++;
    }
    if (n == kKeep) {
        double v;
        if (std::sscanf(s, "%lf", &v) != 1) return 0;
        if (out != nullptr) *out = v;
        return 1;
    }
    KeptNumber &k = t_kept[hash % kKeptNumbers];
    if (!k.used || std::memcmp(k.text, s, n + 1) != 0) {
        double v = 0;
        k.read = std::sscanf(s, "%lf", &v) == 1;
        k.value = v;
        std::memcpy(k.text, s, n + 1);
        k.used = true;
    }
    if (!k.read) return 0;
    if (out != nullptr) *out = k.value;
    return 1;
}

int STR_toDouble(double *out, const char *s) {
    double v = STR_strtod(s, nullptr, 1);
    int err = errno;
    if (out != nullptr) *out = v;
    return err;
}

int STR_hexDigitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Each pair must be two hex digits; a pair such as "1g" is refused rather than read as 0x01.
int STR_hexToBytes(unsigned char *bytes, const char *hex) {
    if (hex == nullptr) return -1;
    size_t len = strlen(hex);
    if (len % 2 != 0) return -1;
    for (size_t i = 0; i < len; i += 2) {
        if (!STR_isHexDigit(hex[i]) || !STR_isHexDigit(hex[i + 1])) return -1;
        if (bytes != nullptr)
            bytes[i / 2] =
                static_cast<unsigned char>(STR_hexDigitValue(hex[i]) * 16 + STR_hexDigitValue(hex[i + 1]));
    }
    return int(len / 2);
}

char *STR_bytesToHex(char *text, const unsigned char *bytes, int count, int lowerCase) {
    const char *digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    if (text == nullptr) return nullptr;
    int i = 0;
    for (; bytes != nullptr && i < count; i++) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    text[2 * i] = 0;
    return text;
}

int STR_hexPairsToBytes(unsigned char *bytes, const char *hex, int digits) {
    if (bytes == nullptr || digits < 2) return 0;
    memset(bytes, 0, size_t(digits / 2));
    if (hex == nullptr) return 0;
    int n = 0;
    for (int i = 0; i + 1 < digits; i += 2) {
        if (hex[i] == 0 || hex[i + 1] == 0) break;
        bytes[n++] =
            static_cast<unsigned char>(STR_hexDigitValue(hex[i]) * 16 + STR_hexDigitValue(hex[i + 1]));
    }
    return n;
}

// ---- Log helpers ------------------------------------------------------------------------

const char *SRC_kindName(int kind) {
    static constexpr const char *names[] = {"UNDEFINED", "PPO",      "LANG", "STRING", "FILE",
                                            "CO",        "TEQINDEX", "URL",  "SYMBOL", "PWPPO",
                                            "PWCO",      "COLOR",    "FONT", "?",      "CGI"};
    if (kind >= 0 && kind < int(std::size(names))) return names[kind];
    // One buffer per thread: log lines are written from several threads.
    static thread_local char number[16];
    snprintf(number, sizeof number, "%d", kind);
    return number;
}

int STR_isUtf8(const char *s, int len) {
    if (!s || len < 0) return 0;
    for (int i = 0; i < len;) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (!n || i + n > len) return 0;
        for (int k = 1; k < n; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
        i += n;
    }
    return 1;
}

void STR_wipe(void *secret, size_t size) {
    if (secret && size) explicit_bzero(secret, size);
}
