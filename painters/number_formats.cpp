// Number display formats and the small value-text routines of the text field.
#include "painters/number_formats.h"

#include "foundation/datetime.h"
#include "foundation/strings.h"
#include "values/value_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Trailing zeros after the decimal point removed, and a point left at the end.
void stripZeros(char *text) {
    if (!std::strchr(text, '.')) return;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '0') text[--n] = 0;
    if (n > 0 && text[n - 1] == '.') text[--n] = 0;
}

// Mantissa characters kept in the exponent form, by digit count (2..8) and exponent size
// (below 10, below 100, larger); 0 keeps only the exponent.
constexpr int kMantissaChars[7][3] = {{0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {4, 3, 1}, {5, 4, 3}, {6, 5, 4}, {7, 6, 5}};

struct Prefix {
    double factor;
    const char *text;
};
constexpr Prefix kPrefixes[17] = {{1e24, "Y"},  {1e21, "Z"},  {1e18, "E"},   {1e15, "P"},  {1e12, "T"},  {1e9, "G"},
                                  {1e6, "M"},   {1e3, "k"},   {1, ""},       {1e-3, "m"},  {1e-6, "\xC2\xB5"},
                                  {1e-9, "n"},  {1e-12, "p"}, {1e-15, "f"},  {1e-18, "a"}, {1e-21, "z"},
                                  {1e-24, "y"}};

} // namespace

TF_Format TF_parseFormatName(const char *name) {
    TF_Format f{0, 0, 0};
    if (!name) return f;
    const char *rest = nullptr;
    int kind = 0;
    if (STR_startsWith("NDIGIT", name)) rest = name + 6, kind = 1;
    else if (STR_startsWith("METRIC", name)) rest = name + 6, kind = 2;
    else if (STR_startsWith("M_REAL_M", name)) rest = name + 8, kind = 2;
    if (!rest || rest[0] < '2' || rest[0] > '8') return f;
    f.kind = kind;
    f.digits = rest[0] - '0';
    f.flag = rest[1];
    return f;
}

void TF_formatNumber(char *out, int size, double value, int digits, char flag) {
    if (!out || size <= 0 || digits < 2 || digits > 8) return;
    if (!std::isfinite(value)) {
        std::snprintf(out, size, "%G", value);
        return;
    }
    char sci[64];
    std::snprintf(sci, sizeof sci, "%E", value);
    FMT_trimExponent(sci);
    const char *ePos = std::strchr(sci, 'E');
    const int e = ePos ? std::atoi(ePos + 1) : 0;
    const int mag = std::abs(e);
    if (mag < digits) {
        const int decimals = e >= 0 ? digits - e - 1 : digits - 1;
        std::snprintf(out, size, "%.*f", decimals, value);
        if (flag == 'b') stripZeros(out);
        return;
    }
    // The mantissa is cut, not rounded, so that the shown digits never claim more than
    // the value has.
    const int keep = kMantissaChars[digits - 2][mag < 10 ? 0 : mag < 100 ? 1 : 2];
    const char *mant = sci[0] == '-' ? sci + 1 : sci;
    const int mantLen = ePos ? static_cast<int>(ePos - mant) : static_cast<int>(std::strlen(mant));
    std::snprintf(out, size, "%s%.*s%s", value < 0 ? "-" : "", std::min(keep, mantLen), mant, ePos ? ePos : "");
}

void TF_formatMetric(char *out, int size, double value, int digits, const char *unit, char flag) {
    if (!out || size <= 0) return;
    out[0] = 0;
    if (digits < 2 || digits > 8) return;
    std::string text;
    double b = value;
    if (b < 0) {
        text.push_back('-');
        b = -b;
    }
    char num[80];
    if (!(b <= 1e32)) { // also NaN
        std::snprintf(num, sizeof num, "%e", b);
        text += num;
        if (unit) (text += " ") += unit;
        STR_copy(out, text.c_str(), size);
        return;
    }
    int index = 16;
    if (b == 0) index = 8;
    else
        for (int i = 0; i < 16; ++i)
            if (kPrefixes[i].factor <= b) {
                index = i;
                break;
            }
    // Single precision as the display has always computed it: a value a hair below a
    // decade boundary shows with the decimals of the next decade.
    const float h = static_cast<float>(b / kPrefixes[index].factor);
    if (digits == 2) {
        if (h >= 100) {
            if (index > 0) {
                std::snprintf(num, sizeof num, "%.1f", h / 1000.0f);
                --index;
            } else {
                std::snprintf(num, sizeof num, "%.0f", h);
            }
        } else if (h >= 10) {
            std::snprintf(num, sizeof num, "%.0f", h);
        } else {
            std::snprintf(num, sizeof num, "%.1f", h);
        }
    } else {
        int d;
        if (h < 10) d = digits - 1;
        else if (h < 100) d = digits - 2;
        else if (h < 1000) d = digits - 3;
        else if (h < 1e4f) d = digits - 4;
        else if (h < 1e5f) d = digits - 5;
        else if (h < 1e6f) d = digits - 6;
        else if (h < 1e7f) d = digits - 7;
        else d = digits - 8;
        std::snprintf(num, sizeof num, "%.*f", d < 1 ? 0 : d, h);
    }
    text += num;
    // A value too small even for the last prefix prints as zero: it gets no prefix.
    const bool zeroAtLast = index == 16 && std::strncmp(num, "0.00000000", digits + 1) == 0;
    const char *prefix = kPrefixes[index].text;
    if (prefix[0] && !zeroAtLast) {
        ((text += " ") += prefix) += unit ? unit : "";
    } else if (unit) {
        (text += " ") += unit;
    }
    STR_copyUtf8(out, text.c_str(), size); // never ends inside the prefix or the unit
    if (flag == 'b') {
        // Zeros at the very end only: a unit or prefix after the number keeps it as it is.
        char *dot = std::strchr(out, '.');
        if (dot) {
            size_t n = std::strlen(out);
            while (n > static_cast<size_t>(dot - out) && out[n - 1] == '0') out[--n] = 0;
            if (out[n - 1] == '.') out[n - 1] = 0;
        }
    }
}

int TF_scaleValue(char *text, int size, double factor, double offset) {
    double v;
    if (!text || size <= 0 || !STR_scanDouble(text, &v)) return 0;
    std::snprintf(text, size, "%G", v * factor + offset);
    FMT_trimExponent(text);
    return 1;
}

int TF_unscaleValue(char *text, int size, double factor, double offset) {
    double v;
    if (!text || size <= 0 || factor == 0 || !STR_scanDouble(text, &v)) return 0;
    std::snprintf(text, size, "%G", (v - offset) / factor);
    return 1;
}

int TF_formatWithPattern(char *out, int size, const char *pattern, const char *value) {
    if (!out || size <= 0 || !pattern) return 0;
    const std::string val = value ? value : ""; // out and value may be one buffer
    const char *t = std::strstr(pattern, "%t");
    if (!t) return FMT_applyFormat(out, size, pattern, val.c_str()) ? 1 : 0;
    std::string result(pattern, t - pattern);
    const char *p = t + 2;
    int utc = 0, ms = 0;
    if (*p == 'u') {
        utc = 1;
        ++p;
    } else if (p[0] == 'o' && p[1] == 'd') {
        utc = 1, ms = 1; // time of day: milliseconds since midnight
        p += 2;
    }
    if (p[0] == 'm' && p[1] == 's') {
        ms = 1;
        p += 2;
    }
    char when[TF_TEXT_SIZE];
    when[0] = 0;
    DT_strftime(when, p, val.c_str(), sizeof when, utc, ms);
    result += when[0] ? when : p;
    STR_copyUtf8(out, result.c_str(), size);
    return out[0] != 0;
}
