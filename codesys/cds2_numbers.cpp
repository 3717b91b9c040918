// Numbers of CODESYS V2 page and project text (see the header).
#include "codesys/cds2_numbers.h"

#include "foundation/log.h"
#include "foundation/strings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Longer texts are no number of a page: the longest 64-bit integer has 20 characters.
constexpr int kNumberText = 64;

// text[0..length) without white space at either end into out; false when it is empty or too long.
bool trimmed(const char *text, size_t length, char (&out)[kNumberText]) {
    while (length > 0 && STR_isSpace(static_cast<unsigned char>(*text))) text++, length--;
    while (length > 0 && STR_isSpace(static_cast<unsigned char>(text[length - 1]))) length--;
    if (length == 0 || length >= sizeof out) return false;
    std::memcpy(out, text, length);
    out[length] = 0;
    return true;
}

int readInteger(const char *text, size_t length, int64_t lo, int64_t hi, int64_t *out) {
    char digits[kNumberText];
    if (!text || !out || lo > hi || !trimmed(text, length, digits) || !STR_isInteger(digits)) return CDS2_NUM_NONE;
    errno = 0;
    const long long v = std::strtoll(digits, nullptr, 10); // saturates on ERANGE: still out of [lo, hi]
    if (errno == ERANGE || v < lo || v > hi) {
        const bool below = errno == ERANGE ? digits[0] == '-' : v < lo;
        *out = below ? lo : hi;
        return CDS2_NUM_RANGE;
    }
    *out = v;
    return CDS2_NUM_OK;
}

} // namespace

int CDS2_readInteger(const char *text, int64_t lo, int64_t hi, int64_t *out) {
    return text ? readInteger(text, std::strlen(text), lo, hi, out) : CDS2_NUM_NONE;
}

int CDS2_readReal(const char *text, double *out) {
    char number[kNumberText];
    if (!text || !out || !trimmed(text, std::strlen(text), number)) return 0;
    double v = 0;
    if (STR_toDouble(&v, number) != 0 || !std::isfinite(v)) return 0;
    *out = v;
    return 1;
}

int CDS2_readConstant(const char *text, int64_t lo, int64_t hi, int64_t *out) {
    const int read = CDS2_readInteger(text, lo, hi, out);
    double real = 0;
    if (read != CDS2_NUM_NONE || !out || lo > hi || !CDS2_readReal(text, &real)) return read;
    real = std::trunc(real);
    // Compared as reals: a value beyond the 64-bit range must not be converted.
    if (real < double(lo) || real > double(hi) || std::fabs(real) >= 0x1p63) {
        *out = real < double(lo) ? lo : hi;
        return CDS2_NUM_RANGE;
    }
    *out = int64_t(real);
    return CDS2_NUM_OK;
}

int CDS2_readIntegers(const char *text, int count, int64_t lo, int64_t hi, int *out) {
    if (!text || !out || count <= 0 || lo < INT32_MIN || hi > INT32_MAX) return 0;
    int values[8];
    if (count > int(std::size(values))) return 0;
    const char *p = text;
    for (int i = 0; i < count; i++) {
        const char *comma = i + 1 < count ? std::strchr(p, ',') : nullptr;
        size_t length = comma ? size_t(comma - p) : std::strlen(p);
        if (i + 1 == count) {
            // The last number ends at the first character that is not part of it.
            size_t n = 0;
            while (n < length && STR_isSpace(static_cast<unsigned char>(p[n]))) n++;
            if (n < length && (p[n] == '+' || p[n] == '-')) n++;
            while (n < length && STR_isDigit(static_cast<unsigned char>(p[n]))) n++;
            length = n;
        } else if (!comma) {
            return 0;
        }
        int64_t v = 0;
        if (readInteger(p, length, lo, hi, &v) != CDS2_NUM_OK) return 0;
        values[i] = int(v);
        if (comma) p = comma + 1;
    }
    std::copy(values, values + count, out);
    return 1;
}

bool CDS2_isNonZero(const char *text) {
    int64_t v = 0;
    return CDS2_readInteger(text, INT64_MIN, INT64_MAX, &v) != CDS2_NUM_NONE && v != 0;
}

void CDS2_logBadNumber(const char *owner, const char *property, const char *text) {
    if (!owner) return;
    // The text as written, on one line.
    char shown[41];
    STR_copy(shown, text ? text : "", sizeof shown);
    for (char *c = shown; *c; c++)
        if (static_cast<unsigned char>(*c) < 0x20) *c = '?';
    char line[256];
    std::snprintf(line, sizeof line, "CDS: %.80s: \"%s\" is no number in range for \"%.40s\"; left as it was\n",
                  owner, shown, property ? property : "");
    LOG_printStr(0, "%s", line);
}
