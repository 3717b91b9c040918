// Value kinds and display formats.
#include "values/value_kinds.h"

#include "foundation/datetime.h"
#include "foundation/engine_lock.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "values/containers.h"
#include "values/placeholders.h"
#include "values/symbols.h"
#include "values/value_access.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Conversions here rewrite the text in place and bound it by this size, so a caller's buffer must
// hold 256 bytes even when its present text is short.
constexpr int kTextSize = 256;
// dec.N pads to N + 1 digits and inserts a point: with a sign the text must stay within
// the 256-byte value, whatever N a symbol file or page gives.
constexpr int kMaxDecimals = kTextSize - 4;

// Only A to Z change, whatever the locale, so type names compare the same on every system.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}
// C-locale case, as STR_startsWithNoCase; without its length pass (every stored value asks).
bool startsNoCase(const char *s, const char *prefix) {
    // A missing type name matches no prefix, so callers need not test for null first.
    if (!s) return false;
    // A text shorter than the prefix stops the loop by itself: its closing 0 differs from the
    // prefix character.
    for (; *prefix; s++, prefix++)
        if (lowerAscii(*s) != lowerAscii(*prefix)) return false;
    return true;
}
// Case counts here, and s must not be null, unlike in startsNoCase.
bool startsExact(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool unavailable(const char *text) {
    return VAL_isLost(text) != 0;
}

// ---- Number reading as scanf's conversions read, with out-of-range values clamped ----------------

bool readLong(const char *text, long long *out) {
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    // No digits at all: out stays untouched and the caller keeps its text. Anything after the
    // digits is ignored, so "12abc" reads as 12.
    if (end == text) return false;
    *out = v; // strtoll itself clamps to the range of long long
    return true;
}

// "%d": leading white space, sign and digits; clamped to int.
bool readInt(const char *text, int *out) {
    long long v;
    if (!readLong(text, &v)) return false;
    *out = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
    return true;
}

// "%u" of a 32-bit word: a negative number in the int range wraps as strtoul does (so a
// signed bit pattern still gives its word); anything beyond the word is clamped.
bool readWord(const char *text, uint32_t *out) {
    long long v;
    if (!readLong(text, &v)) return false;
    // Below the int range there is no 32-bit pattern to keep, so the word becomes 0. "-1" wraps to
    // 4294967295, and "5000000000" is clamped to that same value.
    if (v < INT32_MIN)
        v = 0;
    else if (v < 0)
        v = static_cast<long long>(static_cast<uint32_t>(static_cast<int32_t>(v)));
    else if (v > static_cast<long long>(UINT32_MAX))
        v = UINT32_MAX;
    *out = static_cast<uint32_t>(v);
    return true;
}

// "%I64u": 64-bit word; a leading '-' wraps as strtoull does, out-of-range values clamp.
bool readWord64(const char *text, uint64_t *out) {
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text) return false;
    *out = v;
    return true;
}

// Takes whatever strtod takes, so exponents, infinities and NaN can come out. Code that needs an
// integer passes the result through one of the clamp functions.
bool readDouble(const char *text, double *out) {
    char *end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text) return false;
    *out = v;
    return true;
}

// "%x": hexadecimal digits (an optional 0x), clamped to 32 bits.
bool readHex(const char *text, uint32_t *out) {
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 16);
    if (end == text) return false;
    *out = v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
    return true;
}

// Casting NaN or an out-of-range double to int is undefined, so these cases are settled before the
// cast. The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
int clampToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

long long clampToInt64(double v) {
    if (std::isnan(v)) return 0;
    // As a double this constant rounds up to 2 to the power 63, the first value that no longer
    // fits, so the test must be >= and not >.
    if (v >= 9223372036854775807.0) return LLONG_MAX;
    if (v <= -9223372036854775808.0) return LLONG_MIN;
    return static_cast<long long>(v);
}

uint32_t clampToWord(double v) {
    // Negative numbers become 0 here; they do not wrap as they do in readWord.
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

uint64_t clampToWord64(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(v);
}

float floatOfBits(uint32_t bits) {
    float f;
    // Copying the bytes reinterprets the pattern without an aliasing violation: 1065353216 (hex
    // 3F800000) gives 1.0.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double doubleOfBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The unsigned decimal right after a prefix ("%u"); false when there is none.
bool readSuffixNumber(const char *format, size_t prefixLen, unsigned *n) {
    const char *p = format + prefixLen;
    // The digit test comes first because strtoul alone would also accept blanks and a sign. The
    // limit of 1000 set below is still far above the 6 decimals VAL_fixedDecimals allows, so a
    // huge suffix is refused there.
    if (*p < '0' || *p > '9') return false;
    unsigned long v = std::strtoul(p, nullptr, 10);
    *n = v > 1000 ? 1000u : static_cast<unsigned>(v);
    return true;
}

// ---- Conversions of VAL_toDisplay ---------------------------------------------------------------

// A number printed again in the shortest ("%G") or the exponent form ("%E"); other texts stay.
int showFloat(char *text, bool exponent) {
    double v;
    if (readDouble(text, &v)) {
        // "%G" keeps six significant digits: 1234567 prints as 1.23457E+06 and is trimmed to
        // 1.23457E6.
        std::snprintf(text, kTextSize, exponent ? "%E" : "%G", v);
        FMT_trimExponent(text);
    }
    return 1;
}

// Inserts a decimal point into an integer without any floating-point step, so no digit is rounded.
// With "dec.2", 12345 shows as 123.45 and -5 as -0.05. Returns 0 for a lost value or a text
// without a number, and the text then stays as it was.
int showDecimal(const char *format, char *text) {
    if (unavailable(text)) return 0;
    const char *p = format + 4;
    // "dec." without a digit count leaves the text alone and still counts as shown.
    if (*p < '0' || *p > '9') return 1;
    long n = std::strtol(p, nullptr, 10);
    // At the limit of 252 decimals there are 253 digits, a sign, a point and the closing 0, which
    // fill the 256 bytes exactly.
    if (n > kMaxDecimals) n = kMaxDecimals;
    int v;
    if (!readInt(text, &v)) return 0;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%d", v);
    // The sign is set aside so that the padding zeros go between it and the digits.
    const char *d = digits[0] == '-' ? digits + 1 : digits;
    int count = static_cast<int>(std::strlen(d));
    int total = count > n + 1 ? count : static_cast<int>(n) + 1; // padded with leading zeros
    char out[kTextSize];
    int len = 0;
    if (d != digits) out[len++] = '-';
    for (int i = 0; i < total; i++) {
        // The point goes before the last n digits. For "5" with n = 2 there are three places: 0,
        // then the point before place 1, then 05, giving 0.05.
        if (n > 0 && i == total - n) out[len++] = '.';
        out[len++] = i < total - count ? '0' : d[i - (total - count)];
    }
    // With no decimals the loop never places a point, so it is added at the end: "dec.0" shows 12
    // as "12.".
    if (n == 0) out[len++] = '.';
    out[len] = 0;
    STR_copy(text, out, kTextSize);
    return 1;
}

int showBitsSingle(const char *format, char *text) {
    if (unavailable(text)) return 0;
    uint32_t bits;
    // The text is the decimal form of the 32-bit pattern, not the number itself: "1065353216"
    // shows as 1. A text that is no number stays and counts as shown.
    if (!readWord(text, &bits)) return 1;
    double v = floatOfBits(bits);
    // M_REAL_M, in exactly this case, selects the exponent form; every other spelling that led
    // here gets the short form.
    std::snprintf(text, kTextSize, startsExact(format, "M_REAL_M") ? "%E" : "%G", v);
    FMT_trimExponent(text);
    return 1;
}

int showBitsDouble(const char *format, char *text) {
    if (unavailable(text)) return 0;
    uint64_t bits;
    if (!readWord64(text, &bits)) return 1;
    std::snprintf(text, kTextSize, startsExact(format, "M_LREAL_M") ? "%E" : "%G", doubleOfBits(bits));
    FMT_trimExponent(text);
    return 1;
}

int showBitsFixed(const char *format, size_t prefixLen, bool wide, char *text) {
    if (unavailable(text)) return 0;
    unsigned n;
    // Without a decimals count after the prefix the raw word stays on display.
    if (!readSuffixNumber(format, prefixLen, &n)) return 1;
    if (wide) {
        uint64_t bits;
        if (!readWord64(text, &bits)) return 1;
        // The number passes through "%G" first, so at most six significant digits reach the fixed
        // form.
        std::snprintf(text, kTextSize, "%G", doubleOfBits(bits));
    } else {
        uint32_t bits;
        if (!readWord(text, &bits)) return 1;
        std::snprintf(text, kTextSize, "%G", static_cast<double>(floatOfBits(bits)));
    }
    // For more than 6 decimals this returns 0 and the text keeps the "%G" form printed above.
    return VAL_fixedDecimals(text, n);
}

// "HH:MM:SS" and its kin: pairs of digits with a separator; unavailable texts become the
// placeholder layout, other non-digit texts stay.
int showPairs(char *text, int digits, const int *order, char separator, const char *placeholder) {
    if (unavailable(text)) {
        STR_copy(text, placeholder, kTextSize);
        return 1;
    }
    if (!STR_isDigits(text)) return 1;
    char work[kTextSize];
    STR_copy(work, text, sizeof work);
    // Short texts get leading zeros and long ones keep their last digits: "93005" becomes "093005"
    // and shows as 09:30:05. The padding works on a copy large enough to grow in.
    const char *d = VAL_padDigits(work, digits);
    char out[16];
    int len = 0;
    for (int pair = 0; pair < digits / 2; pair++) {
        if (pair) out[len++] = separator;
        // order names the source pair for each place shown: with 2, 1, 0 the text "240131" becomes
        // 31.01.24.
        out[len++] = d[order[pair] * 2];
        out[len++] = d[order[pair] * 2 + 1];
    }
    out[len] = 0;
    STR_copy(text, out, kTextSize);
    return 1;
}

// "time_" N: milliseconds shown as a time of style N, the milliseconds added by the style.
int showTime(const char *format, char *text) {
    // n stays 0 when no number follows the prefix, so "time_" alone uses style 0.
    unsigned n = 0;
    readSuffixNumber(format, 5, &n);
    // A text that does not begin with a digit, such as "Not available" or a negative number,
    // counts as 0 milliseconds.
    long long ms = STR_isDigit(text[0]) ? std::strtoll(text, nullptr, 10) : 0;
    if (ms < 0) ms = 0;
    time_t seconds = static_cast<time_t>(ms / 1000);
    unsigned long rest = static_cast<unsigned long>(ms % 1000);
    struct tm t;
    // The time is broken down as UTC, so no time zone shifts it: 3600000 ms is one o'clock
    // everywhere.
    if (!gmtime_r(&seconds, &t)) return 1;
    char out[kTextSize];
    int len = DT_formatTime(out, sizeof out, &t, static_cast<int>(n));
    // len is used below as an offset and in a size calculation, so a negative result must not get
    // through.
    if (len < 0) len = 0;
    // Styles 22 and 23 append the milliseconds as three digits, 1500 ms adding ".500". Whole
    // seconds get no fraction unless the style printed nothing.
    if (n == 22 || n == 23) {
        if (len == 0 || rest != 0)
            std::snprintf(out + len, sizeof out - static_cast<size_t>(len), ".%03lu", rest);
    } else if (n == 24) {
        // Style 24 below one second replaces the style's text: 250 ms gives "T#250ms". From one
        // second on, the remaining milliseconds are appended, and none when the rest is 0.
        if (seconds == 0)
            std::snprintf(out, sizeof out, "T#%lums", rest);
        else if (rest != 0)
            std::snprintf(out + len, sizeof out - static_cast<size_t>(len), "%lums", rest);
    }
    STR_copy(text, out, kTextSize);
    return 1;
}

// "date_" N: seconds since 1970 shown in date and time style N.
int showDate(const char *format, char *text) {
    unsigned n = 0;
    readSuffixNumber(format, 5, &n);
    struct tm t;
    // Seconds that cannot be broken down leave the text as it is. A text without digits reads as
    // 0, the start of 1970.
    if (!DT_breakDown(std::strtoll(text, nullptr, 10), &t)) return 1;
    char out[kTextSize];
    DT_format(out, sizeof out, &t, static_cast<int>(n));
    STR_copy(text, out, kTextSize);
    return 1;
}

int showGainOffset(const char *format, char *text) {
    // Offset 0 and gain 1 change nothing, so a part that is missing or unreadable in the format
    // has no effect.
    double a = 0.0, g = 1.0;
    if (std::strchr(format + 1, ':')) {
        double ra, rg;
        // The results go into separate variables, so that a and g change only once it is known how
        // many numbers were read.
        if (std::sscanf(format, "ADD%lf:GAIN%lf", &ra, &rg) == 2) {
            a = ra;
            g = rg;
        } else if (std::sscanf(format, "ADD%lf", &ra) == 1) {
            a = ra; // "ADDx:" without a gain: the offset alone
        }
    } else if (startsExact(format, "ADD")) {
        std::sscanf(format, "ADD%lf", &a);
    } else {
        std::sscanf(format, "GAIN%lf", &g);
    }
    double v;
    if (!readDouble(text, &v)) return 1;
    // The gain applies before the offset: "ADD10:GAIN0.5" turns 4 into 12.
    std::snprintf(text, kTextSize, "%G", v * g + a);
    FMT_trimExponent(text);
    return 1;
}

// Number of the scale field: factor 5 and offset 6, or 13 and 14 in files of TYPE 22.
double scaleField(const TcrEntry *entry, bool offset) {
    const char *field = offset ? TCR_scaleOffset(entry) : TCR_scaleFactor(entry);
    double v;
    // A missing, non-numeric or infinite field falls back to offset 0 or factor 1, which means no
    // scaling.
    if (field && readDouble(field, &v) && std::isfinite(v)) return v;
    return offset ? 0.0 : 1.0;
}

// Per thread: the host's writes convert values too.
thread_local char g_ring[4][32];
// The next slot of g_ring to hand out. A text returned from the ring is overwritten by the fourth
// following VAL_toController call on the same thread that takes a slot.
thread_local int g_ringNext = 0;

} // namespace

// ---- Kinds -----------------------------------------------------------------------------------

ValueKind VAL_kindOfType(const char *type) {
    if (!type) return VK_NONE;
    if (startsExact(type, "String")) return VK_STRING;
    if (startsExact(type, "MW_String")) return VK_MW_STRING;
    if (startsNoCase(type, "dec.")) return VK_INT32;
    if (startsNoCase(type, "flt2dec")) return VK_REAL64;
    // Prefix matches, so "int2hex" and "hex2int" are 32-bit integers too.
    for (const char *p : {"int", "hex", "M_DINT"})
        if (startsNoCase(type, p)) return VK_INT32;
    for (const char *p : {"unsignedint", "UDINT", "DWORD"})
        if (startsNoCase(type, p)) return VK_UINT32;
    for (const char *p : {"short", "M_INT", "bool"})
        if (startsNoCase(type, p)) return VK_INT16;
    if (startsNoCase(type, "long")) return VK_INT64;
    if (startsNoCase(type, "unsignedlong")) return VK_UINT64;
    if (startsNoCase(type, "float")) return VK_REAL32;
    if (startsExact(type, "M_REAL_M") || startsNoCase(type, "M_REAL") || startsNoCase(type, "MRL2DEC"))
        return VK_REAL32;
    if (startsNoCase(type, "double") || startsExact(type, "METRIC") || startsExact(type, "M_LREAL_M") ||
        startsNoCase(type, "M_LREAL"))
        return VK_REAL64;
    if (startsNoCase(type, "MLRL2DEC")) return VK_REAL64;
    // Formats that only describe a display, such as "HH:MM:SS", "time_" or "GAIN", also end here:
    // they are logged and have no kind.
    LOG_printStr(0, "Format: '%s'\n", type);
    return VK_NONE;
}

ValueKind TCR_valueKind(const TcrEntry *entry) {
    return VAL_kindOfType(TCR_typeName(entry));
}

// ---- Display ---------------------------------------------------------------------------------

namespace {

// What VAL_toDisplay does with a format: the first rule whose prefix the format has.
enum DisplayRule : int {
    // The first rule takes the public value, so code outside can recognise "no conversion" in what
    // VAL_displayRule returns. The other rules count up from it.
    kShowAsIs = VAL_SHOW_AS_IS,
    kDecimal,
    kFloat,
    kMetric,
    kFlt2dec,
    kBitsSingle,
    kBitsDouble,
    kBitsFixed,
    kBitsFixedWide,
    kMInt,
    kMDint,
    kInt2hex,
    kHex2int,
    kClock,
    kClockShort,
    kDate,
    kDayMonth,
    kTime,
    kDateLayout,
    kGainOffset,
};

// rule must be what VAL_displayRule gives for this same format: the helpers skip the prefix by its
// fixed length and do not test it again. A result of 0 means that the value was not converted.
int showByRule(int rule, const char *format, char *text) {
    static constexpr int kInOrder[] = {0, 1, 2};
    static constexpr int kReversed[] = {2, 1, 0};
    // The source has the month first: "1231" shows as 31.12.
    static constexpr int kDayMonthOrder[] = {1, 0};
    switch (rule) {
    case kDecimal:
        return showDecimal(format, text);
    case kFloat:
        return showFloat(text, false);
    case kMetric:
        return showFloat(text, true);
    case kFlt2dec: {
        if (unavailable(text)) return 0;
        // The point after the prefix is optional: "flt2dec.2" and "flt2dec2" both mean two
        // decimals.
        size_t prefix = startsNoCase(format, "flt2dec.") ? 8 : 7;
        unsigned n;
        if (!readSuffixNumber(format, prefix, &n)) return 1;
        return VAL_fixedDecimals(text, n);
    }
    case kBitsSingle:
        return showBitsSingle(format, text);
    case kBitsDouble:
        return showBitsDouble(format, text);
    case kBitsFixed:
        // 7 is the length of "MRL2DEC", and 8 below that of "MLRL2DEC": the decimals count starts
        // right after it.
        return showBitsFixed(format, 7, false, text);
    case kBitsFixedWide:
        return showBitsFixed(format, 8, true, text);
    case kMInt: {
        if (unavailable(text)) return 0;
        int v;
        // Keeps the low 16 bits and shows them signed: 65535 becomes -1 and 40000 becomes -25536.
        if (readInt(text, &v)) std::snprintf(text, kTextSize, "%hi", static_cast<short>(v & 0xFFFF));
        return 1;
    }
    case kMDint: {
        if (unavailable(text)) return 0;
        uint32_t v;
        // Only words above the signed range are rewritten, 4294967295 becoming -1; smaller ones
        // keep their text.
        if (readWord(text, &v) && v > 2147483647u) std::snprintf(text, kTextSize, "%d", static_cast<int32_t>(v));
        return 1;
    }
    case kInt2hex: {
        if (unavailable(text)) return 0;
        int v;
        // 255 shows as "H FF" and -1 as "H FFFFFFFF". VAL_toController reads this form back when
        // its hexFlag is set.
        if (readInt(text, &v)) std::snprintf(text, kTextSize, "H %X", static_cast<unsigned>(v));
        return 1;
    }
    case kHex2int: {
        if (unavailable(text)) return 0;
        uint32_t v;
        // The 32 bits are shown signed: "1F" gives 31 and "FFFFFFFF" gives -1.
        if (readHex(text, &v)) std::snprintf(text, kTextSize, "%d", static_cast<int32_t>(v));
        return 1;
    }
    case kClock:
        return showPairs(text, 6, kInOrder, ':', "xx:xx:xx");
    case kClockShort:
        return showPairs(text, 4, kInOrder, ':', "xx:xx");
    case kDate:
        return showPairs(text, 6, kReversed, '.', "xx.xx.xx");
    case kDayMonth:
        return showPairs(text, 4, kDayMonthOrder, '.', "xx.xx");
    case kTime:
        return showTime(format, text);
    case kDateLayout:
        return showDate(format, text);
    case kGainOffset:
        return showGainOffset(format, text);
    default:
        return 1;
    }
}

} // namespace

int VAL_displayRule(const char *format) {
    if (!format) return kShowAsIs;
    // The first letter (C-locale case) rules out the formats it cannot begin; the rest are tried
    // in their order.
    const char c = format[0], lead = lowerAscii(c);
    if (lead == 'd' && startsNoCase(format, "dec.")) return kDecimal;
    if (lead == 'f' && startsNoCase(format, "float")) return kFloat;
    if (c == 'M' && startsExact(format, "METRIC")) return kMetric;
    if (lead == 'f' && startsNoCase(format, "flt2dec")) return kFlt2dec;
    if (lead == 'm') {
        // Also catches M_REAL_M; showBitsSingle tells the two apart later.
        if (startsNoCase(format, "M_REAL")) return kBitsSingle;
        if (startsNoCase(format, "M_LREAL")) return kBitsDouble;
        if (startsNoCase(format, "MRL2DEC")) return kBitsFixed;
        if (startsNoCase(format, "MLRL2DEC")) return kBitsFixedWide;
        if (startsNoCase(format, "M_INT")) return kMInt;
        if (startsNoCase(format, "M_DINT")) return kMDint;
    }
    if (lead == 'i' && startsNoCase(format, "int2hex")) return kInt2hex;
    if (lead == 'h' && startsNoCase(format, "hex2int")) return kHex2int;
    // The longer layout must be tried before "HH:MM", which is its prefix and would otherwise cut
    // off the seconds. The same holds for "DD.MM.YY" and "DD.MM" below.
    if (lead == 'h' && startsNoCase(format, "HH:MM:SS")) return kClock;
    if (lead == 'h' && startsNoCase(format, "HH:MM")) return kClockShort;
    if (lead == 'd' && startsNoCase(format, "DD.MM.YY")) return kDate;
    if (lead == 'd' && startsNoCase(format, "DD.MM")) return kDayMonth;
    if (c == 't' && startsExact(format, "time_")) return kTime;
    if (c == 'd' && startsExact(format, "date_")) return kDateLayout;
    if ((c == 'A' && startsExact(format, "ADD")) || (c == 'G' && startsExact(format, "GAIN"))) return kGainOffset;
    return kShowAsIs;
}

int VAL_toDisplay(const char *format, char *text) {
    // Nothing to convert counts as success, so a caller may pass a missing format.
    if (!format || !text) return 1;
    return showByRule(VAL_displayRule(format), format, text);
}

int VAL_fromController(const TcrEntry *entry, char *text) {
    if (!entry || !text) return 0;
    const char *type = TCR_attrFieldPtr(entry, 2);
    return VAL_fromControllerAs(entry, type, VAL_displayRule(type), text);
}

// Scales the value by the entry's factor and offset, then applies the display format. The result
// counts the steps taken: 0 none, 1 one of them, 2 both. rule must belong to type, as
// VAL_fromController passes it.
int VAL_fromControllerAs(const TcrEntry *entry, const char *type, int rule, char *text) {
    if (!entry || !text) return 0;
    char display[kTextSize];
    const char *displayType = type;
    int result = 0;
    if (type && TCR_version() >= 4) {
        double factor = scaleField(entry, false);
        double offset = scaleField(entry, true);
        // Neutral scaling is skipped altogether, so an unscaled value keeps all its digits and
        // does not go through "%G".
        if (factor != 1.0 || offset != 0.0) {
            if (startsNoCase(type, "int") || startsNoCase(type, "dec.")) {
                int v;
                if (readInt(text, &v)) {
                    // The scaled value must be an integer again, because the "dec." display reads
                    // one. With "dec.1", factor 0.5 and offset 10, "7" gives 13.5, is cut to 13
                    // and shows as 1.3.
                    std::snprintf(text, kTextSize, "%d", clampToInt(v * factor + offset));
                    return 1 + (VAL_toDisplay(type, text) ? 1 : 0);
                }
            } else {
                if (startsNoCase(type, "M_REAL") || startsNoCase(type, "MRL2DEC")) {
                    // The text holds a bit pattern, so it is turned into the number before the
                    // factor can apply.
                    uint32_t bits;
                    if (readWord(text, &bits))
                        std::snprintf(text, kTextSize, "%e", static_cast<double>(floatOfBits(bits)));
                    // The text is now an ordinary number. Running the type's own rule would read
                    // it as a bit pattern a second time, so that rule is dropped.
                    displayType = nullptr;
                    unsigned n;
                    if (startsNoCase(type, "MRL2DEC") && readSuffixNumber(type, 7, &n)) {
                        // The wanted decimals live on in a format for ordinary numbers: "MRL2DEC2"
                        // continues as "flt2dec2".
                        std::snprintf(display, sizeof display, "flt2dec%u", n);
                        displayType = display;
                    }
                } else if (startsNoCase(type, "M_LREAL") || startsNoCase(type, "MLRL2DEC")) {
                    uint64_t bits;
                    if (readWord64(text, &bits)) std::snprintf(text, kTextSize, "%e", doubleOfBits(bits));
                    displayType = nullptr;
                    unsigned n;
                    if (startsNoCase(type, "MLRL2DEC") && readSuffixNumber(type, 8, &n)) {
                        std::snprintf(display, sizeof display, "flt2dec%u", n);
                        displayType = display;
                    }
                }
                double v;
                if (readDouble(text, &v)) {
                    std::snprintf(text, kTextSize, "%G", v * factor + offset);
                    FMT_trimExponent(text);
                }
                result = 1;
            }
        }
    }
    // The pointers are equal only if the format was not replaced above; only then does the given
    // rule fit. A replaced format has its own rule looked up by VAL_toDisplay.
    if (displayType == type) {
        if (type && showByRule(rule, type, text)) result++;
    } else if (displayType && VAL_toDisplay(displayType, text)) {
        result++;
    }
    return result;
}

int VAL_fromControllerByAddress(const char *address, char *text) {
    if (TCR_isEmpty()) return 0; // no symbols: nothing to convert, and no lock taken per value
    // Held until the conversion is done, because the entry found is still read during it.
    ENG_Guard lock;
    TcrEntry *entry = TCR_findByAddress(address);
    return entry ? VAL_fromController(entry, text) : 0;
}

// Turns a displayed text back into the controller's form. The result is either a ring buffer of
// this thread or text itself, so the caller must not free it or keep it for long.
const char *VAL_toController(const char *typeName, const char *text, int hexFlag) {
    if (!typeName || !text) return text;
    char *out = g_ring[g_ringNext];
    g_ringNext = (g_ringNext + 1) % 4;
    if (startsNoCase(typeName, "dec.")) {
        const char *p = typeName + 4;
        double v;
        // Only a single digit from 1 to 9 is taken as the count; "dec.0" and "dec.10" leave the
        // text unchanged. With "dec.2", "1.5" becomes 150.
        if (*p >= '1' && *p <= '9' && (p[1] < '0' || p[1] > '9') && readDouble(text, &v)) {
            int n = *p - '0';
            std::snprintf(out, sizeof g_ring[0], "%d", clampToInt(v * std::pow(10.0, n)));
            return out;
        }
    }
    if (hexFlag && (startsNoCase(typeName, "int2hex") || startsNoCase(typeName, "hex"))) {
        const char *p = text;
        // Skips what stands before the first hexadecimal digit, so the "H " of a displayed "H FF"
        // is passed over and FF is read as 255.
        while (*p && !std::isxdigit(static_cast<unsigned char>(*p)))
            p++;
        uint32_t v;
        if (*p && readHex(p, &v)) {
            std::snprintf(out, sizeof g_ring[0], "%d", static_cast<int32_t>(v));
            return out;
        }
    }
    return text;
}

void VAL_formatNumber(double x, const char *typeName, char *out) {
    if (!out) return;
    const char *t = typeName ? typeName : "";
    bool display = true;
    if (startsNoCase(t, "dec.")) {
        std::snprintf(out, kTextSize, "%G", x);
    } else if (startsNoCase(t, "int") || startsNoCase(t, "hex") || startsNoCase(t, "M_DINT")) {
        std::snprintf(out, kTextSize, "%d", clampToInt(x));
    } else if (startsNoCase(t, "short") || startsNoCase(t, "M_INT") || startsNoCase(t, "bool")) {
        // Keeps the low 16 bits and prints them signed, so 65535 gives -1.
        std::snprintf(out, kTextSize, "%hd", static_cast<short>(clampToInt64(x) & 0xFFFF));
    } else if (startsNoCase(t, "unsignedint") || startsNoCase(t, "UDINT") || startsNoCase(t, "DWORD")) {
        std::snprintf(out, kTextSize, "%u", clampToWord(x));
    } else if (startsNoCase(t, "long")) {
        std::snprintf(out, kTextSize, "%lld", clampToInt64(x));
    } else if (startsNoCase(t, "unsignedlong")) {
        std::snprintf(out, kTextSize, "%llu", static_cast<unsigned long long>(clampToWord64(x)));
    } else if (startsExact(t, "METRIC") || startsExact(t, "M_REAL_M") || startsExact(t, "M_LREAL_M")) {
        std::snprintf(out, kTextSize, "%E", x);
    } else if (startsNoCase(t, "M_REAL") || startsNoCase(t, "M_LREAL") || startsNoCase(t, "MRL2DEC") ||
               startsNoCase(t, "MLRL2DEC") || startsNoCase(t, "flt2dec")) {
        std::snprintf(out, kTextSize, "%G", x);
        // The display step is skipped because rules such as the one for M_LREAL would read the
        // number just printed as a bit pattern.
        display = false;
    } else {
        std::snprintf(out, kTextSize, "%G", x);
    }
    if (display) VAL_toDisplay(typeName, out);
}

int VAL_fixedDecimals(char *text, unsigned n) {
    // More than 6 decimals are refused and the text stays as it is.
    if (!text || n > 6) return 0;
    double v;
    if (!readDouble(text, &v)) return 0;
    char format[16];
    // Builds the print format from n: for 2 it is "%1.2lf", which turns "3.14159" into 3.14.
    std::snprintf(format, sizeof format, "%%1.%ulf", n);
    char out[kTextSize];
    std::snprintf(out, sizeof out, format, v); // huge values are cut to the value size
    STR_copy(text, out, kTextSize);
    return 1;
}

// Returns the start of exactly n digits, which need not be the start of text: "1234567" with n = 6
// returns a pointer to "234567", and "42" with n = 4 becomes "0042". The buffer must have room for
// n + 1 bytes.
char *VAL_padDigits(char *text, int n) {
    if (!text) return text;
    if (n > kTextSize - 1) n = kTextSize - 1;
    if (n < 0) n = 0;
    int len = static_cast<int>(std::strlen(text));
    if (len > n) return text + (len - n);
    if (len < n) {
        // The ranges overlap, so memmove is needed; the extra byte carries the closing 0 along.
        std::memmove(text + (n - len), text, static_cast<size_t>(len) + 1);
        std::memset(text, '0', static_cast<size_t>(n - len));
    }
    return text;
}

// Shortens the exponent that printf writes: 1E+06 becomes 1E6 and 1.5E-07 becomes 1.5E-7. Only a
// capital E is looked for.
void FMT_trimExponent(char *text) {
    if (!text) return;
    char *e = std::strchr(text, 'E');
    if (!e) return;
    char *p = e + 1;
    if (*p == '+') std::memmove(p, p + 1, std::strlen(p + 1) + 1);
    if (*p == '-') p++;
    char *digits = p;
    // Stops before the last digit, so an exponent of zero stays readable: E+00 becomes E0.
    while (*p == '0' && p[1] >= '0' && p[1] <= '9')
        p++;
    if (p != digits) std::memmove(digits, p, std::strlen(p) + 1);
}

int VAL_cdsBoolean(const char *format, char *text) {
    // Only the exact text "0" is false; any other, even an empty one, is true. Lost values keep
    // their text so that they still show as lost.
    if (format && text && std::strcmp(format, "cds_boolean") == 0 && !VAL_isLost(text))
        STR_copy(text, std::strcmp(text, "0") == 0 ? "false" : "true", kTextSize);
    return 1;
}

int VAL_isLost(const char *text) {
    // The whole text must match exactly, and null does not count as lost.
    return text && (std::strcmp(text, "Not available") == 0 || std::strcmp(text, "syntax error in tag") == 0);
}

// ---- Operands of page records ----------------------------------------------------------------------

const char *VAL_linkedToController(const char *text) {
    if (!text || std::strncmp(text, "@PPO_", 5) != 0) return text;
    const char *name = text + 5;
    // Without a closing '@' the whole rest of the text is the name.
    const char *close = PH_findClose(name, '@');
    std::string symbol = close ? std::string(name, static_cast<size_t>(close - name)) : std::string(name);
    // A name that is no known symbol is taken as the controller address itself.
    const TcrEntry *entry = TCR_findBySymbol(symbol.c_str());
    std::string address = entry ? entry->address : symbol;
    const char *value = PPO_getValue(address.c_str());
    if (!value) return nullptr;
    // A name given as an address may still belong to a symbol, whose type is needed for the
    // conversion below.
    if (!entry) entry = TCR_findByAddress(address.c_str());
    const char *type = TCR_typeName(entry);
    // With hexFlag 0 only "dec." types are converted back: a value "1.50" of type "dec.2" becomes
    // 150. The result may lie in a reused buffer, so it should be copied before further values are
    // read.
    return type && *type ? VAL_toController(type, value, 0) : value;
}
