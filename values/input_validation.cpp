// Input validation and entry errors.
//
// Numbers are read as the C library's scanf reads them (leading blanks, an optional sign,
// the longest number prefix), but a number beyond the width of its type is clamped to the
// type's range instead of wrapping: a 40000 typed into a 16-bit field must not reach the
// controller as -25536.
#include "values/input_validation.h"

#include "foundation/charsets.h"
#include "foundation/datetime.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/containers.h"
#include "values/symbols.h"
#include "values/value_kinds.h"
#include "values/links.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

// Nonzero sends reports to the message box, 0 to the log. The choice also decides what becomes of
// a number outside its limits: afterRangeError looks at the box, so with plain logging and no box
// open the number is reported and still accepted. String lengths and dates outside their limits
// are refused in both modes.
int g_errorBoxMode = 1;
// Password entries being checked and written, on any thread (the host's writes and the
// engine's checks): while one is, reports and logs show "***" for the text.
std::atomic<int> g_secretInput{0};

// February always allows 29 days: the year of a DD.MM input is not known.
constexpr int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The language text of an error message, or the English text when the language has none.
const char *languageText(const char *english, char *buffer, int size) {
    if (!LR_getText(english, buffer, size)) STR_copy(buffer, english, size);
    return buffer;
}

// Tells a limit of exactly one blank from an empty or missing one; checkClockValue takes such a
// blank as the sign to apply the default range of a clock time.
bool isSingleBlank(const char *s) {
    return s && s[0] == ' ' && s[1] == 0;
}

// The STR_ helpers take the prefix first, while these two wrappers take the type first. Types are
// matched by prefix because many carry a parameter behind their name, as in "dec.2" or "time_24".
bool startsNoCase(const char *type, const char *prefix) {
    return STR_startsWithNoCase(prefix, type) != 0;
}

bool startsExact(const char *type, const char *prefix) {
    return STR_startsWith(prefix, type) != 0;
}

// ---- Numbers ---------------------------------------------------------------------------------------

// "%d"-like (base 10) or "%x"-like (base 16) signed read, clamped to [lo, hi].
bool readSigned(const char *s, int base, int64_t lo, int64_t hi, int64_t *out) {
    // A null text reads as "no number", which is how a missing limit ends up as no limit in the
    // range checks. *out is left untouched on every false return, so a caller must test the result
    // or preset the variable.
    if (!s) return false;
    while (STR_isSpace(*s)) ++s;
    // p only looks ahead over sign and prefix to prove that a digit follows; the conversion itself
    // starts again at s, since strtoll handles the sign and, in base 16, the "0x". Without the
    // look-ahead, text without digits would come back as a plain 0.
    const char *p = s;
    if (*p == '+' || *p == '-') ++p;
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    // A hex digit value of 0 stands for the digit '0' as well as for a character that is no hex
    // digit, so '0' is tested by itself.
    if (base == 10 ? !(*p >= '0' && *p <= '9') : STR_hexDigitValue(*p) == 0 && *p != '0') return false;
    errno = 0;
    // strtoll saturates at the 64-bit ends, so the clamping below also holds for longer numbers:
    // with the 16-bit range, 40000 becomes 32767 and a string of thirty nines does too.
    long long v = std::strtoll(s, nullptr, base);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    *out = v;
    return true;
}

// "%u"-like read, clamped to [0, hi] (a minus sign gives 0).
bool readUnsigned(const char *s, int base, uint64_t hi, uint64_t *out) {
    if (!s) return false;
    while (STR_isSpace(*s)) ++s;
    const char *p = s;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (base == 10 ? !(*p >= '0' && *p <= '9') : STR_hexDigitValue(*p) == 0 && *p != '0') return false;
    errno = 0;
    // Conversion starts at p, behind the sign: given the minus sign, strtoull would negate the
    // result in unsigned arithmetic and turn -1 into the largest 64-bit number.
    unsigned long long v = std::strtoull(p, nullptr, base);
    if (negative) v = 0;
    // ERANGE has to be asked for because strtoull then returns the 64-bit maximum, which is not
    // greater than hi when hi is that maximum itself.
    if (errno == ERANGE || v > hi) v = hi;
    *out = v;
    return true;
}

// Reads the longest number prefix. False for null, empty or non-numeric text, so a limit that
// can't be read simply does not apply.
bool readDouble(const char *s, double *out) {
    return s && std::sscanf(s, "%lf", out) == 1;
}

// The result of a check after a range error: refused only when the report opened the box.
int afterRangeError() {
    return VL_links()->isMsgBoxOpen() ? 0 : 1;
}

// For text that can't be read at all. Unlike afterRangeError it refuses in both report modes,
// because there is no value that could be passed on.
int invalid() {
    VAL_reportInvalidEntry();
    return 0;
}

// Signed integer row: read, print back, range check in the same reader.
int checkSigned(char *text, const char *minText, const char *maxText, int64_t lo, int64_t hi, int base = 10,
                bool printBack = true, bool skipBlankLimits = false) {
    int64_t v;
    if (!readSigned(text, base, lo, hi, &v)) return invalid();
    // The text is rewritten before the limits are looked at, so a range report shows the clamped
    // number, not the typing. Callers that pass printBack as false keep the typed text, which may
    // then differ from the value that was checked.
    if (printBack) std::snprintf(text, VAL_TEXT_SIZE, base == 16 ? "%" PRIx64 : "%" PRId64, v);
    int64_t limit;
    bool useMin = !(skipBlankLimits && isSingleBlank(minText));
    bool useMax = !(skipBlankLimits && isSingleBlank(maxText));
    // Limits go through the same reader and the same clamping as the value, so both sides are
    // compared within the type's range. A limit that is null or holds no number fails the read and
    // is skipped, each side on its own.
    if ((useMin && readSigned(minText, base, lo, hi, &limit) && v < limit) ||
        (useMax && readSigned(maxText, base, lo, hi, &limit) && v > limit)) {
        VAL_reportRangeError(text, minText, maxText);
        return afterRangeError();
    }
    return 1;
}

// Counterpart of checkSigned for unsigned types, decimal only. The lower bound of the type is 0,
// so only hi is passed in.
int checkUnsigned(char *text, const char *minText, const char *maxText, uint64_t hi, bool printBack = true,
                  bool skipBlankLimits = false) {
    uint64_t v;
    if (!readUnsigned(text, 10, hi, &v)) return invalid();
    if (printBack) std::snprintf(text, VAL_TEXT_SIZE, "%" PRIu64, v);
    uint64_t limit;
    bool useMin = !(skipBlankLimits && isSingleBlank(minText));
    bool useMax = !(skipBlankLimits && isSingleBlank(maxText));
    if ((useMin && readUnsigned(minText, 10, hi, &limit) && v < limit) ||
        (useMax && readUnsigned(maxText, 10, hi, &limit) && v > limit)) {
        VAL_reportRangeError(text, minText, maxText);
        return afterRangeError();
    }
    return 1;
}

// The text is left as typed; only its numeric prefix is compared with the limits.
int checkDouble(const char *text, const char *minText, const char *maxText) {
    double v, limit;
    if (!readDouble(text, &v)) return invalid();
    if ((readDouble(minText, &limit) && v < limit) || (readDouble(maxText, &limit) && v > limit)) {
        VAL_reportRangeError(text, minText, maxText);
        return afterRangeError();
    }
    return 1;
}

// "string" and "MW_String": lengths in units of unit bytes.
int checkString(char *text, const char *minText, const char *maxText, int unit) {
    int64_t minLen = -1, maxLen = 0;
    if (!readSigned(minText, 10, INT32_MIN, INT32_MAX, &minLen)) minLen = -1;
    if (!readSigned(maxText, 10, INT32_MIN, INT32_MAX, &maxLen)) maxLen = 0;
    // Lengths are checked only when both limits are usable: a missing or negative minimum, or a
    // maximum that is missing or below 1, switches off both tests.
    if (minLen < 0 || maxLen < 1) return 1;
    int64_t len = static_cast<int64_t>(std::strlen(text));
    // Too short is refused in both report modes, whereas too long is cut below and accepted
    // without a report. Lengths count bytes: with a unit of 2, a minimum of 3 asks for 6 bytes.
    if (len < minLen * unit) {
        VAL_reportRangeError(text, minText, maxText);
        return 0;
    }
    int64_t room = maxLen * unit;
    // The narrowing of room to int is harmless here, as this branch is reached only when room is
    // smaller than the length of the text.
    if (len > room) text[STR_utf8FitLength(text, static_cast<int>(len), static_cast<int>(room))] = 0;
    return 1;
}

// "dec", "hex" and "int2hex" types.
int checkDecHex(char *text, const char *type, const char *minText, const char *maxText, int decimalsOnly) {
    bool dec = startsNoCase(type, "dec.");
    // With decimalsOnly the limits are compared with the number as typed, before its point is
    // removed. Without it, the limits are compared at the end with the shifted integer, so they
    // must then be in controller form.
    if (decimalsOnly && dec) {
        double v, limit;
        if (!readDouble(text, &v)) return invalid();
        if ((readDouble(minText, &limit) && v < limit) || (readDouble(maxText, &limit) && v > limit)) {
            VAL_reportRangeError(text, minText, maxText);
            if (VL_links()->isMsgBoxOpen()) return 0;
        }
    }
    if (dec) {
        // The controller holds the number without its point: 12.3 with "dec.2" is 1230.
        int n = std::atoi(type + 4);
        if (n < 0) n = 0;
        // Bounds the number of places that are filled with digits below, whatever number the type
        // text carries.
        if (n > 32) n = 32;
        char out[VAL_TEXT_SIZE];
        const char *point = std::strchr(text, '.');
        size_t head = point ? static_cast<size_t>(point - text) : std::strlen(text);
        // Head, decimals and the terminator must fit into out together; an entry that would not is
        // reported as invalid before anything is copied.
        if (head + static_cast<size_t>(n) >= sizeof out) return invalid();
        std::memcpy(out, text, head);
        const char *frac = point ? point + 1 : "";
        // Missing decimals are filled with zeros and surplus ones dropped without rounding: with
        // "dec.2", 12 becomes 1200 and 12.345 becomes 1234.
        for (int i = 0; i < n; ++i) out[head + i] = *frac ? *frac++ : '0';
        out[head + n] = 0;
        STR_copy(text, out, VAL_TEXT_SIZE);
    } else if (startsNoCase(type, "int2hex")) {
        const char *p = text;
        while (STR_isSpace(*p)) ++p;
        // Accepts a display form with a leading "h ", so "h 1F" is read as 1F and stored as the
        // decimal text 31.
        if ((p[0] == 'h' || p[0] == 'H') && p[1] == ' ') p += 2;
        unsigned v;
        if (std::sscanf(p, "%x", &v) != 1) return invalid();
        std::snprintf(text, VAL_TEXT_SIZE, "%u", v);
    }
    // At this point the text is already converted; the caller asked for no integer range check on
    // it.
    if (decimalsOnly) return 1;
    // The range spans signed and unsigned 32-bit values, so both -1 and FFFFFFFF can be read
    // without clamping. The print back is off, which leaves the typed hex digits in place.
    if (startsNoCase(type, "hex")) return checkSigned(text, minText, maxText, INT32_MIN, UINT32_MAX, 16, false);
    return checkSigned(text, minText, maxText, INT32_MIN, INT32_MAX, 10, false);
}

// Times and dates typed with separators: returns the digits in out, or false when the
// layout does not match. layout: pairs of digits joined by one of the separators.
bool collectDigits(const char *text, int pairs, const char *separators, bool oneDigitFirst, bool leadingSeparator,
                   char *out) {
    char buf[16];
    size_t len = std::strlen(text);
    // Two digits per pair plus the separators between them: 5 characters for two pairs, 8 for
    // three.
    size_t full = static_cast<size_t>(pairs * 3 - 1);
    if (len == full) {
        STR_copy(buf, text, sizeof buf);
    } else if (oneDigitFirst && len == full - 1) {
        // Shorter entries are padded to the full layout so that the loop below can use fixed
        // positions: "7:30" becomes "07:30", and with leadingSeparator ":30" becomes "00:30". The
        // exact length tests also keep the copies within buf.
        buf[0] = '0';
        STR_copy(buf + 1, text, sizeof buf - 1);
    } else if (leadingSeparator && len == full - 2) {
        buf[0] = buf[1] = '0';
        STR_copy(buf + 2, text, sizeof buf - 2);
    } else {
        return false;
    }
    char sep = 0;
    int k = 0;
    for (int i = 0; i < pairs; ++i) {
        const char *p = buf + i * 3;
        if (i > 0) {
            char s = p[-1];
            // strchr also finds the terminating zero of the separator list, hence the extra test
            // of s. The next line demands one and the same separator throughout, so "12:30.15"
            // does not match.
            if (!std::strchr(separators, s) || s == 0) return false;
            if (sep && s != sep) return false;
            sep = s;
        }
        if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9')) return false;
        out[k++] = p[0];
        out[k++] = p[1];
    }
    // out receives two characters per pair and this terminator, so it needs at least 7 bytes for
    // three pairs.
    out[k] = 0;
    return true;
}

// "HH:MM" separators may differ from the one between hours and minutes of other layouts.
int checkClock(char *text, const char *minText, const char *maxText, bool seconds) {
    char digits[16];
    if (!collectDigits(text, seconds ? 3 : 2, seconds ? ":.- " : ":hH.- ", true, true, digits)) return invalid();
    // The public clock checks take the maximum before the minimum, the reverse of the order used
    // by the functions here. They may also rewrite digits, by clamping it to a limit.
    int ok = seconds ? VAL_checkHHMMSS(maxText, minText, digits) : VAL_checkHHMM(maxText, minText, digits);
    // The typed text is replaced only on success; after a refusal it still stands as the user
    // entered it.
    if (ok) STR_copy(text, digits, VAL_TEXT_SIZE);
    return ok;
}

// Turns a day-first entry into digits with the largest unit first, so that a plain number
// comparison with the limits is also a comparison in time. "24.12.05" becomes "051224", and that
// is the form left in text; limits are expected in the same order.
int checkDate(char *text, const char *minText, const char *maxText, bool withYear) {
    char digits[16];
    if (!collectDigits(text, withYear ? 3 : 2, "./- ", true, false, digits)) return invalid();
    char order[16];
    if (withYear) { // DDMMYY -> YYMMDD
        std::snprintf(order, sizeof order, "%c%c%c%c%c%c", digits[4], digits[5], digits[2], digits[3], digits[0],
                      digits[1]);
        if (!VAL_checkDDMMYY(maxText, minText, order)) return 0;
    } else { // DDMM -> MMDD
        std::snprintf(order, sizeof order, "%c%c%c%c", digits[2], digits[3], digits[0], digits[1]);
        if (!VAL_checkDDMM(maxText, minText, order)) return 0;
    }
    STR_copy(text, order, VAL_TEXT_SIZE);
    return 1;
}

// Reals sent as their raw IEEE bit patterns; out-of-range values are clamped to the limit.
int checkRawReal(char *text, const char *minText, const char *maxText, bool dbl) {
    double v, limit;
    if (!readDouble(text, &v)) return invalid();
    if (readDouble(minText, &limit) && v < limit) {
        VAL_reportRangeError(text, minText, maxText);
        // The limit replaces the value only after the report, which shows the entry as typed. The
        // clamped value goes on to the controller when reports are only logged; an open box
        // refuses the write below.
        v = limit;
    } else if (readDouble(maxText, &limit) && v > limit) {
        VAL_reportRangeError(text, minText, maxText);
        v = limit;
    }
    if (VL_links()->isMsgBoxOpen()) return 0;
    if (dbl) {
        int64_t bits;
        // The bytes are copied, not converted: the float 1.0 has the bit pattern 3F800000 and is
        // written as 1065353216.
        std::memcpy(&bits, &v, sizeof bits);
        std::snprintf(text, VAL_TEXT_SIZE, "%" PRId64, bits);
    } else {
        float f = static_cast<float>(v);
        int32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        std::snprintf(text, VAL_TEXT_SIZE, "%d", bits);
    }
    return 1;
}

// "ADD<a>:GAIN<g>", "ADD<a>" or "GAIN<g>": the controller holds (value - a) / g.
int checkGain(char *text, const char *type, const char *minText, const char *maxText) {
    double a = 0, g = 1;
    // A colon after the first character marks the combined form. Parts that sscanf can't read keep
    // the neutral defaults, 0 for the addend and 1 for the gain.
    if (std::strchr(type + 1, ':')) std::sscanf(type, "ADD%lf:GAIN%lf", &a, &g);
    else if (startsExact(type, "ADD")) std::sscanf(type, "ADD%lf", &a);
    else std::sscanf(type, "GAIN%lf", &g);
    double v;
    // Text that is no number is accepted unchanged here, while the other numeric checks refuse it.
    if (!readDouble(text, &v)) return 1;
    if (!checkDouble(text, minText, maxText)) return 0;
    // The limits were compared with the value as entered, before this conversion. With
    // "ADD10:GAIN2" an entry of 30 is stored as (30 - 10) / 2 = 10; a gain of 0 leaves out the
    // division.
    std::snprintf(text, VAL_TEXT_SIZE, "%G", g != 0 ? (v - a) / g : v - a);
    return 1;
}

// "time_N": milliseconds since 1970 (UTC) of a time in style N with its milliseconds.
int checkTime(char *text, int style) {
    // Works on a copy, because the milliseconds are cut out before the rest is parsed and text
    // must stay intact if the entry is refused. A refusal returns 0 without any report of its own.
    char rest[VAL_TEXT_SIZE];
    STR_copy(rest, text, sizeof rest);
    long ms = 0;
    size_t len = std::strlen(rest);
    if (style == 24) {
        if (len >= 2 && std::strcmp(rest + len - 2, "ms") == 0) {
            // Walks back from the "ms" suffix over its digits; one to three are accepted. The cut
            // below removes digits and suffix together, so only the part before them is parsed as
            // a time.
            size_t end = len - 2, start = end;
            while (start > 0 && rest[start - 1] >= '0' && rest[start - 1] <= '9') --start;
            if (start == end || end - start > 3) return 0;
            ms = std::strtol(rest + start, nullptr, 10);
            if (ms > 999) return 0;
            rest[start] = 0;
        } else if (STR_isDigits(rest)) {
            // Text of digits alone is taken as the whole count of milliseconds. The length bound
            // comes before the conversion, and emptying rest skips the time parser.
            if (len > 15) return 0;
            ms = std::strtol(rest, nullptr, 10);
            rest[0] = 0;
        }
    } else {
        // Milliseconds follow the seconds: a point after the time part (dates may use points).
        const char *colon = std::strrchr(rest, ':');
        // The search starts at the last colon so that the points of a date in front are passed
        // over: in "24.12.2005 12:00:00.250" the point found is the one before 250.
        char *point = std::strchr(colon ? rest + (colon - rest) : rest, '.');
        if (point) {
            // Exactly three digits must follow the point, so they can be read directly as
            // milliseconds: ".25" and ".2505" are both refused. The loop stops at the first
            // mismatch and so does not read past the end of the text.
            for (int i = 1; i <= 3; ++i)
                if (!(point[i] >= '0' && point[i] <= '9')) return 0;
            if (point[4] >= '0' && point[4] <= '9') return 0;
            ms = std::strtol(point + 1, nullptr, 10);
            // Closes the gap left by the point and its three digits and keeps whatever follows
            // them; the added 1 moves the terminator too.
            std::memmove(point, point + 4, std::strlen(point + 4) + 1);
        }
    }
    int64_t seconds = 0;
    if (rest[0]) {
        // Starts from 1 January 1970, 00:00, so fields that the style does not fill stay at the
        // epoch instead of the invalid day 0.
        struct tm t {};
        t.tm_year = 70;
        t.tm_mday = 1;
        if (!DT_parseTime(&t, rest, style)) return 0;
        seconds = DT_toEpochUtc(&t);
    }
    // Joins both parts: 43200 seconds and 250 milliseconds give 43200250.
    std::snprintf(text, VAL_TEXT_SIZE, "%" PRId64, seconds * 1000 + ms);
    return 1;
}

// Replaces a date that parses with the number from DT_mktime. One that does not parse is accepted
// unchanged, unlike in checkTime, and no limits are applied.
int checkDateStyle(char *text, int style) {
    struct tm t {};
    t.tm_year = 70;
    t.tm_mday = 1;
    if (!DT_parse(&t, text, style)) return 1;
    std::snprintf(text, VAL_TEXT_SIZE, "%" PRId64, DT_mktime(&t));
    return 1;
}

// ---- Clock limits ------------------------------------------------------------------------------------

// Common part of VAL_checkHHMM and VAL_checkHHMMSS: v in minutes or seconds of the day.
int checkClockValue(const char *maxText, const char *minText, char *text, bool seconds) {
    auto parse = seconds ? VAL_parseHHMMSS : VAL_parseHHMM;
    int v;
    // A blank limit calls for the default range of a real clock, at most 23:59 or 23:59:59.
    // Otherwise the fields are not bounded one by one, so that a limit such as "2400" (1440
    // minutes) can permit the entry 2400.
    if (isSingleBlank(minText) || isSingleBlank(maxText)) {
        v = parse(text, 1);
        if (v < 0) {
            VAL_reportDefaultRangeError();
            return 0;
        }
    } else {
        v = parse(text, 0);
        if (v < 0) {
            VAL_reportInvalidEntry();
            return 0;
        }
    }
    // Limits are parsed without the clock bounds. A blank, null or unreadable one gives -1 and
    // then does not count.
    int lo = parse(minText, 0), hi = parse(maxText, 0);
    if (lo >= 0 && v < lo) {
        VAL_reportRangeError(text, minText, maxText);
        v = lo;
    } else if (hi >= 0 && v > hi) {
        VAL_reportRangeError(text, minText, maxText);
        v = hi;
    }
    // text is rewritten even when the open box refuses it below. The remainders keep each field at
    // two digits, so the output fits the 7 or 5 bytes that text must have.
    if (seconds) std::snprintf(text, 7, "%02d%02d%02d", v / 3600 % 100, v / 60 % 60, v % 60);
    else std::snprintf(text, 5, "%02d%02d", v / 60 % 100, v % 60);
    return VL_links()->isMsgBoxOpen() ? 0 : 1;
}

int checkDateValue(const char *maxText, const char *minText, const char *text, bool withYear) {
    int fields[3];
    int n = withYear ? 3 : 2;
    for (int i = 0; i < n; ++i) {
        // Both characters of a pair are tested before sscanf, so a short text is refused without
        // reading behind its end. Characters beyond the last pair are not looked at.
        if (!text || !text[2 * i] || !text[2 * i + 1] || std::sscanf(text + 2 * i, "%2d", &fields[i]) != 1) {
            VAL_reportInvalidEntry();
            return 0;
        }
    }
    // The fields come largest unit first, so month and day are the last two with or without a
    // year.
    int month = fields[n - 2], day = fields[n - 1];
    // The month is tested first because it indexes the table. A 29 February passes for every year,
    // also when one was entered.
    if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1]) {
        VAL_reportInvalidEntry();
        return 0;
    }
    // Compares the digits as one decimal number: "051224" is 51224 and lies above a limit of
    // "050101", which is 50101. Limits that are null, unreadable or 0 do not count. A date outside
    // them is refused, not clamped as clock times are.
    long v = std::strtol(text, nullptr, 10), lo = minText ? std::atol(minText) : 0,
         hi = maxText ? std::atol(maxText) : 0;
    if ((lo > 0 && v < lo) || (hi > 0 && v > hi)) {
        VAL_reportRangeError(text, minText, maxText);
        return 0;
    }
    return 1;
}

// Sets the message-box flag and the error type that pages read, then adds text to the box.
void openBox(const char *text) {
    // The checks ask for this flag through isMsgBoxOpen right after a report to choose between
    // refusing and passing, so it has to be set before the report returns.
    VL_links()->setMsgBoxOpen(2);
    CO_writeValue("QP_ERRORTYPE", "1");
    ERR_addToBox(-99990, text);
}

// The English text is the lookup key as well as the fallback. It must match the string given to
// languageText or reportOneLine character for character, otherwise the translation is not found.
struct Translation {
    const char *english, *fr, *de, *es, *it;
};
constexpr Translation kTranslations[] = {
    {"File not found:", "Fichier non trouvé:", "Datei nicht gefunden:", "Archivo no encontrado:", "File non trovato:"},
    {"Invalid entry!", "Entrée non valide !", "Ungültiger Eintrag!", "¡Entrada no válida!", "Immissione non valida!"},
    {"Value is out of range!", "La valeur est en dehors des limites établies !",
     "Der Wert liegt außerhalb der gültigen Grenzen!", "¡El valor está fuera de los límites vigentes!",
     "Valore fuori campo!"},
    {"Value is out of default range!", "La valeur est en dehors des limites standard établies !",
     "Der Wert liegt außerhalb der gültigen Standard-Grenzen!",
     "¡El valor está fuera de los límites estándar vigentes!", "Valore fuori dal campo predefinito!"},
};

// A report of one line: the text in the user's language in the error box, else the log line.
void reportOneLine(const char *boxText, const char *logLine) {
    if (g_errorBoxMode) {
        // The two extra bytes of text hold the newline and the terminator behind a message that
        // fills lang.
        char text[VAL_TEXT_SIZE + 2], lang[VAL_TEXT_SIZE];
        std::snprintf(text, sizeof text, "%s\n", languageText(boxText, lang, sizeof lang));
        openBox(text);
    } else {
        LOG_printStr(1, logLine, nullptr);
    }
}

} // namespace

// ---- Reports -------------------------------------------------------------------------------------------

void VAL_setErrorBoxMode(int flag) {
    g_errorBoxMode = flag;
}

// Calls must come in pairs: each nonzero call adds one entry, each call with 0 takes one away, and
// masking ends when the last entry is done.
void VAL_setSecretInput(int on) {
    if (on) {
        g_secretInput.fetch_add(1);
        return;
    }
    // A count, so that one thread's end of its entry never unmasks another's.
    int n = g_secretInput.load();
    // A failed exchange reloads n, so the loop retries with the current count and gives up at 0. A
    // surplus call with 0 therefore can't push the count below zero, which would swallow the next
    // entry's mask.
    while (n > 0 && !g_secretInput.compare_exchange_weak(n, n - 1)) {
    }
}

int VAL_isSecretInput() {
    return g_secretInput.load() > 0 ? 1 : 0;
}

// The result is a constant or the caller's own pointer, so it lives no longer than value does.
// With a null name only the count of running secret entries decides.
const char *VAL_shownValue(const char *name, const char *value) {
    if (VAL_isSecretInput() || (name && CO_isSecret(name))) return "***";
    return value ? value : "";
}

void VAL_reportRangeError(const char *value, const char *minText, const char *maxText) {
    // No name is known here, so masking rests on VAL_setSecretInput being active around the check
    // of a password.
    value = VAL_shownValue(nullptr, value);
    if (!minText) minText = "";
    if (!maxText) maxText = "";
    if (g_errorBoxMode) {
        char text[4 * VAL_TEXT_SIZE], lang[VAL_TEXT_SIZE];
        std::snprintf(text, sizeof text, "%s\n %s\n (%s .. %s)\n",
                      languageText("Value is out of range!", lang, sizeof lang), value, minText, maxText);
        // Opening the box is what makes the calling check refuse a number; the log branch has no
        // such effect. That branch also stays silent below debug level 2, whereas reportOneLine
        // logs at any level.
        openBox(text);
    } else if ((QP_Settings.debug_level & 0xFF) >= 2) {
        LOG_printStr(1, "Value (%s) is out of range", value);
        LOG_printStr(0, " [%s .", minText);
        LOG_printStr(0, ". %s]\n", maxText);
    }
}

void VAL_reportDefaultRangeError() {
    reportOneLine("Value is out of default range!", "Value is out of default range!\n");
}

void VAL_reportInvalidEntry() {
    reportOneLine("Invalid entry!", "Invalid entry !\n");
}

void VAL_registerErrorTextsFor(const char *language) {
    int column = 0;
    if (STR_equalNoCase(language, "fr")) column = 1;
    else if (STR_equalNoCase(language, "de")) column = 2;
    else if (STR_equalNoCase(language, "es")) column = 3;
    else if (STR_equalNoCase(language, "it")) column = 4;
    // Any other language registers nothing, and languageText then falls back to the English text.
    if (column == 0) return;
    for (const Translation &t : kTranslations)
        LR_addIfMissing(t.english, column == 1 ? t.fr : column == 2 ? t.de : column == 3 ? t.es : t.it);
}

void VAL_registerErrorTexts() {
    // The language symbol: the language file's own entry, else a start-page parameter.
    const char *symbol = VL_links()->resolveListName("LANG_SYMB");
    VAL_registerErrorTextsFor(symbol ? symbol : "");
}

// ---- Checks --------------------------------------------------------------------------------------------

namespace {

// A field of the attribute text up to its ';' into out; false when the field is missing.
bool fieldText(const char *field, char *out, int size) {
    // out is made a valid empty string first, so callers may use it even after a false return. A
    // field longer than the buffer is cut; "12.5;100" gives "12.5".
    out[0] = 0;
    if (!field) return false;
    int n = 0;
    while (field[n] && field[n] != ';' && n < size - 1) ++n;
    std::memcpy(out, field, static_cast<size_t>(n));
    out[n] = 0;
    return true;
}

// On failure *value keeps what it held, but text may already contain the unreadable field.
bool fieldNumber(const char *field, char *text, int size, double *value) {
    return fieldText(field, text, size) && std::sscanf(text, "%lf", value) == 1;
}

// Input limit of attribute field 0 or 1: a "@PPO_" link reads the linked value in controller
// form, falling back to the keypad's limit container when the link gives nothing.
const char *inputLimit(const TcrEntry *entry, int n, const char *type, char *out) {
    // Returns out, or null when there is no limit on that side; the checks then skip it.
    const char *field = TCR_attrField(entry, n);
    if (!field) return nullptr;
    STR_copy(out, field, VAL_TEXT_SIZE);
    if (!STR_startsWith("@PPO_", out)) return out;
    const char *linked = VAL_linkedToController(out);
    if (linked && *linked) {
        STR_copy(out, linked, VAL_TEXT_SIZE);
        return out;
    }
    char keypad[VAL_TEXT_SIZE];
    if (!CO_readValue(n == 0 ? "_KEYPAD_MIN" : "_KEYPAD_MAX", keypad) || !keypad[0]) return nullptr;
    // The keypad's limit is converted by the type so that it is comparable with the entry; if the
    // conversion gives nothing, the keypad text is used as it is.
    const char *c = VAL_toController(type, keypad, 0);
    STR_copy(out, c ? c : keypad, VAL_TEXT_SIZE);
    return out;
}

} // namespace

// Runs in two stages: table limits and inverse scaling for versions above 3, then the type check
// on the text that the first stage leaves. Without a table entry or attributes, text and *ok stay
// untouched; with a type, the second stage overwrites *ok with its own result.
void VAL_checkWrite(const char *name, char *text, int *ok) {
    if (!text || !ok) return;
    const TcrEntry *entry = TCR_findForPpo(name);
    if (!entry || !entry->attributes || !entry->attributes[0]) return;
    char type[64];
    bool hasType = fieldText(TCR_attrField(entry, 2), type, sizeof type) && type[0];
    if (TCR_version() > 3) {
        char minText[64], maxText[64], number[64];
        double lo = 0, hi = 0;
        bool hasMin = fieldNumber(TCR_minLimit(entry), minText, sizeof minText, &lo);
        bool hasMax = fieldNumber(TCR_maxLimit(entry), maxText, sizeof maxText, &hi);
        // A field that is present but holds no number is blanked, so the range report does not
        // print it as a limit.
        if (!hasMin) minText[0] = 0;
        if (!hasMax) maxText[0] = 0;
        double v = 0;
        const char *controller = VAL_toController(hasType ? type : "", text, 1);
        bool readable = controller && std::sscanf(controller, "%lf", &v) == 1;
        if (hasMin || hasMax) {
            if (!readable) {
                *ok = 0;
                VAL_reportInvalidEntry();
                return;
            }
            // These limits apply to the value before the scaling is undone, so the order of this
            // test and the scaling below matters.
            if ((hasMin && v < lo) || (hasMax && v > hi)) {
                *ok = 0;
                VAL_reportRangeError(controller, minText, maxText);
                return;
            }
        }
        double factor = 1, offset = 0;
        if (!fieldNumber(TCR_scaleFactor(entry), number, sizeof number, &factor)) factor = 1;
        if (!fieldNumber(TCR_scaleOffset(entry), number, sizeof number, &offset)) offset = 0;
        // Undoes value = raw * factor + offset: with factor 0.5 and offset 10, a value of 30 is
        // written as 40. Neutral scaling skips the step and so leaves the typed text as it is.
        if (readable && (factor != 1 || offset != 0)) {
            double raw = factor != 0 ? (v - offset) / factor : v - offset;
            VAL_formatNumber(raw, hasType ? type : "", text);
        }
    }
    if (!hasType) return;
    char minBuf[VAL_TEXT_SIZE], maxBuf[VAL_TEXT_SIZE];
    const char *minText = inputLimit(entry, 0, type, minBuf);
    const char *maxText = inputLimit(entry, 1, type, maxBuf);
    *ok = VAL_checkInput(text, type, minText, maxText, 0);
}

// Picks the check by type prefix, so the order of the tests matters: "int2hex" must come before
// "int", "boolean" before "bool", "HH:MM:SS" before "HH:MM" and "DD.MM.YY" before "DD.MM". text
// must have room for VAL_TEXT_SIZE bytes since most checks rewrite it. No type, or an unknown one,
// accepts the text unchanged.
int VAL_checkInput(char *text, const char *type, const char *minText, const char *maxText, int decimalsOnly) {
    if (!text) return 0;
    if (!type || type[0] == ' ' || type[0] == ';' || type[0] == 0) return 1;
    if (startsNoCase(type, "string")) return checkString(text, minText, maxText, 1);
    if (std::strcmp(type, "MW_String") == 0) return checkString(text, minText, maxText, 2);
    if (startsNoCase(type, "dec") || startsNoCase(type, "hex") || startsNoCase(type, "int2hex"))
        return checkDecHex(text, type, minText, maxText, decimalsOnly);
    if (startsNoCase(type, "int") || startsNoCase(type, "M_DINT"))
        return checkSigned(text, minText, maxText, INT32_MIN, INT32_MAX);
    if (startsNoCase(type, "unsignedint") || startsNoCase(type, "UDINT") || startsNoCase(type, "DWORD"))
        return checkUnsigned(text, minText, maxText, UINT32_MAX);
    if (startsNoCase(type, "long")) return checkSigned(text, minText, maxText, INT64_MIN, INT64_MAX);
    if (startsNoCase(type, "unsignedlong")) return checkUnsigned(text, minText, maxText, UINT64_MAX);
    if (startsNoCase(type, "boolean")) {
        const char *t = text;
        while (STR_isSpace(*t)) ++t;
        // The words become digits first so that the integer reader below can take them; other
        // numbers remain possible within the limits.
        if (STR_equalNoCase(t, "false")) STR_copy(text, "0", VAL_TEXT_SIZE);
        else if (STR_equalNoCase(t, "true")) STR_copy(text, "1", VAL_TEXT_SIZE);
        return checkSigned(text, minText, maxText, INT16_MIN, INT16_MAX);
    }
    if (startsNoCase(type, "short") || startsNoCase(type, "M_INT") || startsNoCase(type, "bool"))
        return checkSigned(text, minText, maxText, INT16_MIN, INT16_MAX);
    if (startsNoCase(type, "cds_boolean")) {
        int64_t v;
        if (STR_equalNoCase(text, "true") || std::strcmp(text, "1") == 0) v = 1;
        else if (STR_equalNoCase(text, "false") || std::strcmp(text, "0") == 0) v = 0;
        else if (!readSigned(text, 10, INT16_MIN, INT16_MAX, &v)) return invalid();
        // The bounds 0 and 1 are fixed here; minText and maxText are not used for this type.
        if (v < 0 || v > 1) VAL_reportRangeError(text, "0", "1");
        if (VL_links()->isMsgBoxOpen()) return 0;
        std::snprintf(text, VAL_TEXT_SIZE, "%d", static_cast<int>(v));
        return 1;
    }
    if (startsNoCase(type, "unsignedshort") || startsNoCase(type, "UINT") || startsNoCase(type, "WORD"))
        return checkUnsigned(text, minText, maxText, UINT16_MAX);
    // Both byte types keep the text as typed and are bounded by minText and maxText.
    if (startsNoCase(type, "byte")) return checkSigned(text, minText, maxText, INT32_MIN, INT32_MAX, 10, false, true);
    if (startsNoCase(type, "unsignedbyte")) return checkUnsigned(text, minText, maxText, UINT32_MAX, false, true);
    if (startsNoCase(type, "float") || startsNoCase(type, "double") || startsNoCase(type, "flt2dec") ||
        startsExact(type, "METRIC"))
        return checkDouble(text, minText, maxText);
    if (startsNoCase(type, "HH:MM:SS")) return checkClock(text, minText, maxText, true);
    if (startsNoCase(type, "HH:MM")) return checkClock(text, minText, maxText, false);
    if (startsNoCase(type, "DD.MM.YY")) return checkDate(text, minText, maxText, true);
    if (startsNoCase(type, "DD.MM")) return checkDate(text, minText, maxText, false);
    if (startsNoCase(type, "M_REAL") || startsNoCase(type, "MRL2DEC")) return checkRawReal(text, minText, maxText, false);
    if (startsNoCase(type, "M_LREAL") || startsNoCase(type, "MLRL2DEC"))
        return checkRawReal(text, minText, maxText, true);
    if (startsExact(type, "ADD") || startsExact(type, "GAIN")) return checkGain(text, type, minText, maxText);
    // The style number follows the five characters of the prefix, so "time_24" selects style 24.
    // Neither this check nor the date one receives the limits.
    if (startsExact(type, "time_")) return checkTime(text, std::atoi(type + 5));
    if (startsExact(type, "date_")) return checkDateStyle(text, std::atoi(type + 5));
    return 1;
}

// Rewrites the text in the plain form of its type without reporting or refusing anything. Text
// that holds no number counts as 0, because the variables are preset and the readers leave them
// alone on failure; unknown types are not changed.
char *VAL_normalizeInteger(char *text, const char *type) {
    if (!text || !type) return text;
    int64_t v = 0;
    readSigned(text, 10, INT64_MIN, INT64_MAX, &v);
    if (startsNoCase(type, "int") || startsNoCase(type, "hex") || startsNoCase(type, "M_DINT")) {
        int64_t i = 0;
        readSigned(text, 10, INT32_MIN, INT32_MAX, &i);
        std::snprintf(text, VAL_TEXT_SIZE, "%d", static_cast<int>(i));
    } else if (startsNoCase(type, "dec.")) {
        int n = std::atoi(type + 4);
        if (n >= 1 && n <= 9) {
            double d = 0;
            readDouble(text, &d);
            double scale = std::pow(10.0, n);
            // Cuts surplus decimals instead of letting the print round them: with "dec.2", 12.349
            // becomes 12.34, not 12.35. Unlike checkDecHex this keeps the point.
            double t = std::trunc(d * scale) / scale;
            std::snprintf(text, VAL_TEXT_SIZE, "%.*f", n, t);
        }
    } else if (startsNoCase(type, "unsignedint") || startsNoCase(type, "UDINT") || startsNoCase(type, "DWORD")) {
        std::snprintf(text, VAL_TEXT_SIZE, "%u", static_cast<uint32_t>(v));
    } else if (startsNoCase(type, "short") || startsNoCase(type, "M_INT")) {
        std::snprintf(text, VAL_TEXT_SIZE, "%d", static_cast<int16_t>(v));
    } else if (startsNoCase(type, "unsignedshort") || startsNoCase(type, "UINT") || startsNoCase(type, "WORD")) {
        std::snprintf(text, VAL_TEXT_SIZE, "%u", static_cast<uint16_t>(v));
    } else if (startsNoCase(type, "byte")) {
        std::snprintf(text, VAL_TEXT_SIZE, "%d", static_cast<int8_t>(v));
    } else if (startsNoCase(type, "unsignedbyte")) {
        std::snprintf(text, VAL_TEXT_SIZE, "%u", static_cast<uint8_t>(v));
    } else if (startsNoCase(type, "long")) {
        std::snprintf(text, VAL_TEXT_SIZE, "%" PRId64, v);
    } else if (startsNoCase(type, "unsignedlong")) {
        uint64_t u = 0;
        // Read again as unsigned, because v stops at the signed 64-bit maximum and would lose the
        // upper half of the range.
        readUnsigned(text, 10, UINT64_MAX, &u);
        std::snprintf(text, VAL_TEXT_SIZE, "%" PRIu64, u);
    } else if (startsNoCase(type, "bool")) {
        std::snprintf(text, VAL_TEXT_SIZE, "%d", v != 0 ? 1 : 0);
    }
    return text;
}

// ---- Times and dates ---------------------------------------------------------------------------------

int VAL_parseHHMM(const char *text, int check) {
    unsigned h, m;
    if (!text || std::sscanf(text, "%2u%2u", &h, &m) != 2) return -1;
    if (check && (h > 23 || m > 59)) return -1;
    return static_cast<int>(h * 60 + m);
}

// The same in seconds: "013015" gives 3600 + 1800 + 15 = 5415.
int VAL_parseHHMMSS(const char *text, int check) {
    unsigned h, m, s;
    if (!text || std::sscanf(text, "%2u%2u%2u", &h, &m, &s) != 3) return -1;
    if (check && (h > 23 || m > 59 || s > 59)) return -1;
    return static_cast<int>(h * 3600 + m * 60 + s);
}

int VAL_checkHHMM(const char *maxText, const char *minText, char *text) {
    return checkClockValue(maxText, minText, text, false);
}
int VAL_checkHHMMSS(const char *maxText, const char *minText, char *text) {
    return checkClockValue(maxText, minText, text, true);
}
// Expects the digits as YYMMDD, despite the name; checkDate reorders them before the call.
int VAL_checkDDMMYY(const char *maxText, const char *minText, const char *text) {
    return checkDateValue(maxText, minText, text, true);
}
// Expects MMDD in the same way, for text and limits alike.
int VAL_checkDDMM(const char *maxText, const char *minText, const char *text) {
    return checkDateValue(maxText, minText, text, false);
}
