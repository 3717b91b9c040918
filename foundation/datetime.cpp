// Date and time texts in the numbered display formats, UTC seconds by closed
// formula, strftime with fractions of a second, and trend-file time stamps.
#include "foundation/datetime.h"

#include "foundation/platform_time.h"
#include "foundation/strings.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Read by the engine, web-server and host threads; written by settings and actions.
std::atomic<int> g_timeZoneLocal{0};
// Stored unchecked; row() turns a number outside the table into format 0.
std::atomic<int> g_defaultFormat{0};

// Order in which the numbers stand in the text, used both for the arguments when formatting and
// for telling day from month when parsing.
enum class Order : uint8_t { None, DMY, YMD, MDY };
// The kinds with 12 carry AM or PM; the Duration kinds put a count of days before the clock.
enum class TimeKind : uint8_t { None, HMS, HM, HMS12, HM12, Duration, Tod, Iec, DurationHM };

// The pattern and order must agree: the year is passed as text for %s, day and month as int. A row
// where they differ would hand snprintf the wrong argument type.
struct FormatRow {
    const char *date; // pattern of the date part (null: none)
    Order order;      // argument order of the date pattern
    bool shortYear;   // yy: the year text from its third character
    bool noBlank;     // no blank between date and time part
    TimeKind time;
    bool twoNumbers; // parsing: hours and minutes suffice
};

// The index is the format number that callers pass, and DT_parseDate and DT_parse name some of the
// numbers directly, so rows must keep their places.
constexpr FormatRow kFormats[36] = {
    /* 0 */ {"%.2d.%.2d.%s", Order::DMY, false, false, TimeKind::HMS, false},
    /* 1 */ {"%s.%.2d.%.2d", Order::YMD, false, false, TimeKind::HMS12, false},
    /* 2 */ {"%.2d.%.2d.%s", Order::DMY, true, false, TimeKind::HMS, false},
    /* 3 */ {"%s.%.2d.%.2d", Order::YMD, true, false, TimeKind::HMS12, false},
    /* 4 */ {"%.2d-%.2d-%s", Order::DMY, false, false, TimeKind::HMS, false},
    /* 5 */ {"%s-%.2d-%.2d", Order::YMD, false, false, TimeKind::HMS, false},
    /* 6 */ {"%.2d-%.2d-%s", Order::DMY, true, false, TimeKind::HMS, false},
    /* 7 */ {"%s-%.2d-%.2d", Order::YMD, true, false, TimeKind::HMS, false},
    /* 8 */ {"%.2d/%.2d/%s", Order::DMY, false, false, TimeKind::HMS, false},
    /* 9 */ {"%s/%.2d/%.2d", Order::YMD, false, false, TimeKind::HMS, false},
    /* 10 */ {"%.2d/%.2d/%s", Order::DMY, true, false, TimeKind::HMS, false},
    /* 11 */ {"%s/%.2d/%.2d", Order::YMD, true, false, TimeKind::HMS, false},
    /* 12 */ {"%d/%d/%s", Order::MDY, false, false, TimeKind::HMS12, false},
    /* 13 */ {"%d/%d/%s", Order::MDY, true, false, TimeKind::HMS12, false},
    /* 14 */ {"%.2d.%.2d.%s", Order::DMY, false, false, TimeKind::HM, true},
    /* 15 */ {"%.2d.%.2d.%s", Order::DMY, false, true, TimeKind::None, false},
    /* 16 */ {"%.2d.%.2d.%s", Order::DMY, true, false, TimeKind::HM, true},
    /* 17 */ {"%.2d.%.2d.%s", Order::DMY, true, true, TimeKind::None, false},
    /* 18 */ {nullptr, Order::None, false, false, TimeKind::HMS, false},
    /* 19 */ {nullptr, Order::None, false, false, TimeKind::HMS12, false},
    /* 20 */ {nullptr, Order::None, false, false, TimeKind::HM, true},
    /* 21 */ {nullptr, Order::None, false, false, TimeKind::HM12, true},
    /* 22 */ {nullptr, Order::None, false, false, TimeKind::Duration, true},
    /* 23 */ {nullptr, Order::None, false, false, TimeKind::Tod, true},
    /* 24 */ {nullptr, Order::None, false, false, TimeKind::Iec, false},
    /* 25 */ {"%.2d-%.2d-%s", Order::DMY, false, true, TimeKind::None, false},
    /* 26 */ {"D#%s-%.2d-%.2d", Order::YMD, false, true, TimeKind::None, false},
    /* 27 */ {"DT#%s-%.2d-%.2d", Order::YMD, false, false, TimeKind::HMS, false},
    /* 28 */ {"%s-%.2d-%.2d", Order::YMD, false, false, TimeKind::None, false},
    /* 29 */ {nullptr, Order::None, false, false, TimeKind::DurationHM, true},
    /* 30 */ {"%.2d-%.2d-%s", Order::DMY, false, false, TimeKind::HM, true},
    /* 31 */ {"%s-%.2d-%.2d", Order::YMD, false, false, TimeKind::HM, true},
    /* 32 */ {"%.2d/%.2d/%s", Order::DMY, false, false, TimeKind::HM, true},
    /* 33 */ {"%s/%.2d/%.2d", Order::YMD, false, false, TimeKind::HM, true},
    /* 34 */ {"%s.%.2d.%.2d", Order::YMD, false, false, TimeKind::HM, true},
    /* 35 */ {"%s.%.2d.%.2d", Order::YMD, false, false, TimeKind::None, false},
};

const FormatRow &row(int number) {
    return kFormats[number >= 0 && number <= 35 ? number : 0];
}

// Counted for a common year; DT_toEpochUtc adds the leap day itself.
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Leap days from year 1 up to and including year y (y >= 0).
int64_t leapsThrough(int64_t y) {
    // For 1969 this is 492 - 19 + 4 = 477.
    return y / 4 - y / 100 + y / 400;
}

// snprintf that reports the characters actually in out (0 when nothing fits).
template <typename... Args> int put(char *out, size_t size, const char *pattern, Args... args) {
    if (!out || size == 0) return 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    int n = std::snprintf(out, size, pattern, args...);
#pragma GCC diagnostic pop
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    // snprintf returns the full length even when it cut the text. Reporting size - 1 instead lets
    // callers add the result to out and subtract it from size while at least one byte remains.
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

// "%d%c%d%c%d" as sscanf reads it: up to three numbers, white space skipped
// before each, one separator character after the first two. Numbers saturate
// far outside every valid range instead of overflowing. Returns the numbers read.
int scanTriple(const char *s, long v[3]) {
    // Once a number has reached the cap, further digits set it back to the cap, so a long run of
    // digits cannot grow it.
    constexpr long kCap = 1000000000L;
    int count = 0;
    if (!s) return 0;
    while (count < 3) {
        while (std::isspace(static_cast<unsigned char>(*s)))
            s++;
        // The character after a number has been consumed as separator by now, so "2024-03-05"
        // gives 3 and 5, not negative numbers.
        bool negative = *s == '-';
        if (*s == '-' || *s == '+') s++;
        if (!std::isdigit(static_cast<unsigned char>(*s))) break;
        long n = 0;
        for (; std::isdigit(static_cast<unsigned char>(*s)); s++)
            n = n < kCap ? n * 10 + (*s - '0') : kCap;
        v[count++] = negative ? -n : n;
        // Leaving at the closing zero keeps the step over the separator from running past the
        // text. "12:30" ends here with two numbers.
        if (count == 3 || *s == '\0') break;
        s++; // the separator, whatever it is
    }
    return count;
}

bool contains(const char *text, const char *part) {
    return std::strstr(text, part) != nullptr;
}

} // namespace

// ---- Switches -----------------------------------------------------------------

void DT_setTimeZoneFlag(int local) {
    // Decides between local time and UTC in DT_mktime and DT_breakDown. DT_parseToEpoch uses local
    // time regardless, and DT_strftime has its own utc argument.
    g_timeZoneLocal = local ? 1 : 0;
}
int DT_timeZoneFlag() {
    return g_timeZoneLocal;
}
void DT_setDefaultFormat(int number) {
    g_defaultFormat = number;
}
int DT_defaultFormat() {
    return g_defaultFormat;
}

// ---- Calendar -------------------------------------------------------------------

int DT_isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0;
}

int64_t DT_yearSeconds(int year) {
    return DT_isLeapYear(year) ? 31622400 : 31536000;
}

int DT_daysInMonth(int year, int month) {
    // Months count from 0 as in tm_mon. The 0 for a wrong month makes a day check against it fail.
    if (month < 0 || month > 11) return 0;
    return kMonthDays[month] + (month == 1 && DT_isLeapYear(year) ? 1 : 0);
}

int64_t DT_monthSeconds(int year, int month) {
    // A small year is taken as a tm_year offset: 124 means 2024, so month 1 gives 29 * 86400 =
    // 2505600.
    if (year < 1900) year += 1900;
    return static_cast<int64_t>(DT_daysInMonth(year, month)) * 86400;
}

int64_t DT_toEpochUtc(const struct tm *t) {
    if (!t || t->tm_mon < 0 || t->tm_mon > 11) return -1;
    int64_t year = static_cast<int64_t>(t->tm_year) + 1900;
    // Earlier years are computed as 1970, which keeps the day count below from going negative.
    if (year < 1970) year = 1970;
    // For 2024: 365 * 54 = 19710, plus leapsThrough(2023) = 490 less 477, gives 19723 days up to
    // January 1.
    int64_t days = 365 * (year - 1970) + leapsThrough(year - 1) - leapsThrough(1969);
    days += kDaysBefore[t->tm_mon];
    // The leap rule repeats after 400 years, so the remainder gives the same answer and fits an
    // int. The extra day counts from March on.
    if (t->tm_mon > 1 && DT_isLeapYear(static_cast<int>(year % 400))) days++;
    // Day, hour, minute and second are not limited to their ranges: 90 minutes simply add 5400
    // seconds. A parsed duration with large fields therefore converts as it stands.
    return days * 86400 + (static_cast<int64_t>(t->tm_mday) - 1) * 86400 +
           static_cast<int64_t>(t->tm_hour) * 3600 + static_cast<int64_t>(t->tm_min) * 60 + t->tm_sec;
}

int64_t DT_mktime(const struct tm *t) {
    if (!t) return 0;
    int64_t result;
    if (g_timeZoneLocal) {
        struct tm copy = *t; // mktime normalises its argument; the caller's record stays
        result = static_cast<int64_t>(std::mktime(&copy));
    } else {
        result = DT_toEpochUtc(t);
    }
    // Both conversions report failure as -1, which becomes 0 here; a caller cannot tell that from
    // the epoch itself.
    return result == -1 ? 0 : result;
}

struct tm *DT_breakDown(int64_t seconds, struct tm *out) {
    if (!out) return nullptr;
    time_t tt = static_cast<time_t>(seconds);
    // The _r forms write into the caller's record: no shared static buffer.
    return g_timeZoneLocal ? localtime_r(&tt, out) : gmtime_r(&tt, out);
}

// ---- Formatting -----------------------------------------------------------------

int DT_formatDate(char *out, size_t size, const struct tm *t, int number) {
    if (!out || size == 0) return 0;
    // Terminated before the early returns, so a null record or a format without date leaves an
    // empty text.
    out[0] = '\0';
    const FormatRow &f = row(number);
    if (!t || !f.date) return 0;
    char yearText[16];
    int len = put(yearText, sizeof yearText, "%d", t->tm_year + 1900);
    // Skips the century: "2024" becomes "24". A year text shorter than two characters yields an
    // empty one, not a pointer beyond its end.
    const char *year = f.shortYear ? yearText + (len >= 2 ? 2 : len) : yearText;
    int day = t->tm_mday, month = t->tm_mon + 1;
    switch (f.order) {
    case Order::DMY:
        return put(out, size, f.date, day, month, year);
    case Order::YMD:
        return put(out, size, f.date, year, month, day);
    case Order::MDY:
        return put(out, size, f.date, month, day, year);
    case Order::None:
        break;
    }
    return 0;
}

int DT_formatTime(char *out, size_t size, const struct tm *t, int number) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!t) return 0;
    const FormatRow &f = row(number);
    // Hours 0 and 12 both show as 12 and hour 13 as 1, so five past midnight in format 19 reads
    // "12:05:00 AM".
    int h12 = t->tm_hour % 12 == 0 ? 12 : t->tm_hour % 12;
    const char *ampm = t->tm_hour < 12 ? "AM" : "PM";
    switch (f.time) {
    case TimeKind::None:
        return 0;
    case TimeKind::HMS:
        return put(out, size, "%.2d:%.2d:%.2d", t->tm_hour, t->tm_min, t->tm_sec);
    case TimeKind::HM:
        return put(out, size, "%.2d:%.2d", t->tm_hour, t->tm_min);
    case TimeKind::HMS12:
        return put(out, size, "%d:%.2d:%.2d %s", h12, t->tm_min, t->tm_sec, ampm);
    case TimeKind::HM12:
        return put(out, size, "%d:%.2d %s", h12, t->tm_min, ampm);
    case TimeKind::Tod:
        return put(out, size, "TOD#%.2d:%.2d:%.2d", t->tm_hour, t->tm_min, t->tm_sec);
    case TimeKind::Duration:
        // The day of the year serves as the number of whole days: tm_yday 2 at 03:04:05 gives
        // "2-03:04:05", and day 0 is left out.
        if (t->tm_yday > 0)
            return put(out, size, "%d-%.2d:%.2d:%.2d", t->tm_yday, t->tm_hour, t->tm_min, t->tm_sec);
        return put(out, size, "%.2d:%.2d:%.2d", t->tm_hour, t->tm_min, t->tm_sec);
    case TimeKind::DurationHM:
        if (t->tm_yday > 0) return put(out, size, "%d-%.2d:%.2d", t->tm_yday, t->tm_hour, t->tm_min);
        return put(out, size, "%.2d:%.2d", t->tm_hour, t->tm_min);
    case TimeKind::Iec: {
        // Days and hours are folded into minutes: 1 day, 2 hours and 3 minutes are 1440 + 120 + 3
        // = 1563. The sum is made in 64 bits so that a large day count does not overflow an int.
        unsigned minutes =
            static_cast<unsigned>(int64_t{t->tm_yday} * 1440 + int64_t{t->tm_hour} * 60 + t->tm_min);
        int n = put(out, size, "T#");
        if (minutes) n += put(out + n, size - n, "%um", minutes);
        // Seconds of 0 are dropped after minutes, but written when there are no minutes, so a zero
        // duration is "T#0s" and not a bare "T#".
        if (t->tm_sec || !minutes) n += put(out + n, size - n, "%ds", t->tm_sec);
        return n;
    }
    }
    return 0;
}

int DT_format(char *out, size_t size, const struct tm *t, int number) {
    if (!out || size == 0) return 0;
    int n = DT_formatDate(out, size, t, number);
    // A time-only format gives n = 0 and no blank. Format 0 gives "05.03.2024 14:07:09".
    if (n > 0 && !row(number).noBlank) n += put(out + n, size - n, " ");
    // n is at most size - 1, so the time part has room for at least its closing zero and a full
    // buffer just ends early.
    return n + DT_formatTime(out + n, size - n, t, number);
}

int DT_formatDateDefault(char *out, size_t size, const struct tm *t) {
    return DT_formatDate(out, size, t, g_defaultFormat);
}
int DT_formatTimeDefault(char *out, size_t size, const struct tm *t) {
    return DT_formatTime(out, size, t, g_defaultFormat);
}
int DT_formatDefault(char *out, size_t size, const struct tm *t) {
    // The atomic is read once for the call, so date and time follow the same format even if
    // another thread changes it meanwhile.
    return DT_format(out, size, t, g_defaultFormat);
}

// ---- Parsing --------------------------------------------------------------------

int DT_parseDate(struct tm *t, const char *text, int number) {
    if (!t || !text) return 0;
    // -1 lets mktime find out whether daylight saving applies. It is set before the text is
    // checked, so it changes even when 0 is returned.
    t->tm_isdst = -1;
    if (number >= 18 && number <= 21) return 1; // formats without a date part
    // scanTriple stops at a letter, so the IEC prefix has to be stepped over first; a text without
    // it is accepted too.
    if (number == 26 && std::strncmp(text, "D#", 2) == 0) text += 2;
    if (number == 27 && std::strncmp(text, "DT#", 3) == 0) text += 3;
    long v[3];
    if (scanTriple(text, v) < 3) return 0;
    const FormatRow &f = row(number);
    long first = v[0], middle = v[1], last = v[2];
    long day, month = middle, year = 0; // year 0: leave the record's year
    // A number above 1900 can only be the year, so its place in the text outweighs the format:
    // "2024-03-05" is understood in a day-first format as well.
    if (last > 1900) {
        year = last;
        if (f.order == Order::MDY)
            month = first, day = middle;
        else
            day = first;
    } else if (first > 1900) {
        // With the year in front, the rest is read as month and day whatever the order of the
        // format.
        year = first;
        day = last;
    } else if (f.shortYear) {
        // Two-digit years belong to this century.
        if (f.order == Order::YMD)
            year = first + 2000, day = last;
        else if (f.order == Order::MDY)
            year = last + 2000, month = first, day = middle;
        else
            year = last + 2000, day = first;
    } else if (f.order == Order::MDY) {
        // No year was recognised: "3/5/24" in format 12, which wants four digits, sets month and
        // day and leaves the year alone.
        month = first, day = middle;
    } else {
        day = f.order == Order::YMD ? last : first;
    }
    // Everything is checked before the record is touched.
    if (year != 0 && (year <= 1900 || year > 9999)) return 0;
    if (month < 1 || month > 12) return 0;
    // February 29 depends on the year, so when the text gives none the record's own year decides;
    // tm_year must be set by then.
    int checkYear = year ? static_cast<int>(year) : t->tm_year + 1900;
    if (day < 1 || day > DT_daysInMonth(checkYear, static_cast<int>(month - 1))) return 0;
    t->tm_mday = static_cast<int>(day);
    t->tm_mon = static_cast<int>(month - 1);
    if (year) t->tm_year = static_cast<int>(year - 1900);
    return 1;
}

// IEC duration after "T#": number-unit pairs; s, m, h, d (days go to tm_mday + 1).
static int parseIecDuration(struct tm *t, const char *text) {
    // The prefix is optional and may be in either case. Units missing from the text keep their
    // value in the record.
    if ((text[0] == 'T' || text[0] == 't') && text[1] == '#') text += 2;
    constexpr long kMax = 0x7FFFFFFE; // days + 1 must still fit an int
    long value[4] = {-1, -1, -1, -1}; // seconds, minutes, hours, days
    for (const char *p = text; *p;) {
        // Whatever is not a digit is passed over, including the unit letter just used, since the
        // loop below leaves p on it.
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            p++;
            continue;
        }
        long n = 0;
        for (; std::isdigit(static_cast<unsigned char>(*p)); p++)
            n = n <= kMax ? n * 10 + (*p - '0') : kMax + 1;
        // Refused before the record is touched, as the fields are set only after the whole text
        // has been read.
        if (n > kMax) return 0;
        const char *units = "smhd";
        // The test for the end matters: strchr would find the zero that closes units and give
        // index 4, outside value.
        const char *u = *p ? std::strchr(units, *p) : nullptr;
        if (u) value[u - units] = n;
    }
    // Fields are stored as read, without carrying: "T#90m" sets tm_min to 90 and leaves tm_hour
    // alone. When a unit occurs twice the later number wins.
    if (value[0] >= 0) t->tm_sec = static_cast<int>(value[0]);
    if (value[1] >= 0) t->tm_min = static_cast<int>(value[1]);
    if (value[2] >= 0) t->tm_hour = static_cast<int>(value[2]);
    if (value[3] >= 0) t->tm_mday = static_cast<int>(value[3] + 1);
    return 1;
}

int DT_parseTime(struct tm *t, const char *text, int number) {
    if (!t || !text) return 0;
    const FormatRow &f = row(number);
    const char *clock = text;
    long days = -1;
    if (f.time == TimeKind::Duration || f.time == TimeKind::DurationHM) {
        // The search starts at the second character, so a leading minus is not taken for the dash
        // after the days. An empty text is kept from being searched beyond its end.
        const char *dash = text[0] ? std::strchr(text + 1, '-') : nullptr;
        if (dash) {
            const char *p = text;
            long n = 0;
            while (std::isdigit(static_cast<unsigned char>(*p)) && n <= 24)
                n = n * 10 + (*p++ - '0');
            // The text before the dash must consist of digits alone and give at most 24 days. The
            // loop above stops once n passes 24, so a long number cannot overflow.
            if (p == text || p != dash || n > 24) return 0;
            days = n;
            clock = dash + 1;
        }
    }
    if (f.time == TimeKind::Tod && std::strncmp(clock, "TOD#", 4) == 0) clock += 4;
    if (f.time == TimeKind::Iec) return parseIecDuration(t, clock);
    // A format without a time part succeeds and leaves the clock fields as they were.
    if (f.time == TimeKind::None) return 1;

    long v[3];
    int count = scanTriple(clock, v);
    // With two numbers accepted, "14:07" passes and tm_sec keeps its old value, as the last step
    // stores seconds only when three were read.
    if (count < (f.twoNumbers ? 2 : 3)) return 0;
    long hour = v[0], minute = v[1];
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return 0;
    if (count == 3 && (v[2] < 0 || v[2] > 59)) return 0;
    // The marker is looked for in the whole text. 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes
    // 15; an hour of 13 or more is kept.
    if (contains(text, "AM") || contains(text, "A.M.") || contains(text, "am") || contains(text, "a.m.")) {
        if (hour == 12) hour = 0;
    } else if (contains(text, "PM") || contains(text, "P.M.") || contains(text, "pm") ||
               contains(text, "p.m.")) {
        if (hour >= 1 && hour <= 11) hour += 12;
    }
    // Days are stored as a day of the month: 2 days become day 3, which in January is tm_yday 2,
    // the field DT_formatTime shows as days.
    if (days >= 0) t->tm_mday = static_cast<int>(days + 1);
    t->tm_hour = static_cast<int>(hour);
    t->tm_min = static_cast<int>(minute);
    if (count == 3) t->tm_sec = static_cast<int>(v[2]);
    return 1;
}

int DT_parse(struct tm *t, const char *text, int number) {
    if (!t || !text) return 0;
    // These formats need no blank between two parts, so they go straight to one parser; the others
    // are split below.
    switch (number) {
    case 15:
    case 17:
    case 25:
    case 26:
    case 28:
        return DT_parseDate(t, text, number);
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 29:
        // DT_parseTime does not set this itself, unlike DT_parseDate.
        t->tm_isdst = -1;
        return DT_parseTime(t, text, number);
    default:
        break;
    }
    // The first blank separates date and time. The date parser gets the whole text and stops after
    // three numbers, so the time does not disturb it.
    const char *blank = std::strchr(text, ' ');
    if (!blank) return 0;
    t->tm_isdst = -1;
    // Parse into a copy so that a good date with a bad time changes nothing.
    struct tm work = *t;
    if (!DT_parseDate(&work, text, number) || !DT_parseTime(&work, blank + 1, number)) return 0;
    *t = work;
    return 1;
}

int DT_parseDateDefault(struct tm *t, const char *text) {
    return DT_parseDate(t, text, g_defaultFormat);
}
int DT_parseTimeDefault(struct tm *t, const char *text) {
    return DT_parseTime(t, text, g_defaultFormat);
}

// Takes day-first or year-first dates without a format number and reads them as local time.
// Failure gives 0, as does the epoch itself.
int64_t DT_parseToEpoch(const char *text) {
    long v[3];
    if (!text || scanTriple(text, v) < 3) return 0;
    long day = v[0], month = v[1], year = v[2];
    // "2024-03-05" arrives as 2024, 3, 5; the exchange makes it day 5 of 2024.
    if (day > 1900) std::swap(day, year);
    if (year < 1 || year > 9999 || month < 1 || month > 12) return 0;
    if (day < 1 || day > DT_daysInMonth(static_cast<int>(year), static_cast<int>(month - 1))) return 0;
    struct tm t {};
    t.tm_mday = static_cast<int>(day);
    t.tm_mon = static_cast<int>(month - 1);
    t.tm_year = static_cast<int>(year - 1900);
    t.tm_isdst = -1;
    const char *blank = std::strchr(text, ' ');
    // The time counts only with three numbers after the blank; otherwise the zeroed record leaves
    // midnight. Three numbers out of range reject the text altogether.
    if (blank && scanTriple(blank + 1, v) == 3) {
        long hour = v[0];
        if (hour < 0 || hour > 23 || v[1] < 0 || v[1] > 59 || v[2] < 0 || v[2] > 59) return 0;
        if (contains(blank, "AM") || contains(blank, "am") || contains(blank, "a.m.")) {
            if (hour == 12) hour = 0;
        } else if (contains(blank, "PM") || contains(blank, "pm") || contains(blank, "p.m.")) {
            // 12 PM gives 0 + 12 = 12 and 3 PM gives 15; an hour already in 24-hour form, such as
            // 14, comes out unchanged.
            hour = hour % 12 + 12;
        }
        t.tm_hour = static_cast<int>(hour);
        t.tm_min = static_cast<int>(v[1]);
        t.tm_sec = static_cast<int>(v[2]);
    }
    time_t result = std::mktime(&t);
    return result == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(result);
}

// ---- strftime -------------------------------------------------------------------

int DT_checkPattern(const char *pattern) {
    if (!pattern) return 0;
    for (const char *p = pattern; *p; p++) {
        if (*p != '%') continue;
        p++;
        // Conversions outside this list are refused, as are flags and widths between the percent
        // sign and its letter, and a lone percent sign at the end. An empty pattern passes.
        if (!*p || !std::strchr("aAbBcdHIjmMpSUwWxXyYzZ%", *p)) return 0;
    }
    return 1;
}

char *DT_strftime(char *out, const char *pattern, const char *timeText, size_t size, int utc, int withMs) {
    if (!out || size == 0) return out;
    out[0] = '\0';
    // A refused pattern leaves the empty text set above, and strftime does not see it.
    if (!DT_checkPattern(pattern)) return out;

    int64_t seconds = 0;
    int ms = 0;
    // No time text means the present moment.
    if (!timeText || !timeText[0]) {
        if (withMs) {
            int64_t now = SYS_timeMs();
            seconds = now / 1000;
            ms = static_cast<int>(now % 1000);
        } else {
            seconds = SYS_time();
        }
    } else if (!withMs) {
        char *end = nullptr;
        long long v = std::strtoll(timeText, &end, 10);
        // A text without digits or with a negative number keeps 0, so the epoch is formatted.
        if (end != timeText && v >= 0) seconds = v;
    } else {
        char *end = nullptr;
        long long v = std::strtoll(timeText, &end, 10);
        if (end != timeText && v > 0) {
            // With withMs the text counts milliseconds: "1700000000123" gives 1700000000 seconds
            // and 123 ms.
            seconds = v / 1000;
            ms = static_cast<int>(v % 1000);
        }
    }

    // Fraction digits for "%S.0...": the characters after "%S." give the precision.
    char fraction[4] = "";
    // Points at the percent sign of the first match, so fracAt + 3 is the first zero. Without
    // withMs the zeros in the pattern stay plain text.
    const char *fracAt = withMs ? std::strstr(pattern, "%S.0") : nullptr;
    if (fracAt) {
        const char *zeros = fracAt + 3;
        if (std::strncmp(zeros, "000", 3) == 0) {
            put(fraction, sizeof fraction, "%03d", ms);
        } else if (std::strncmp(zeros, "00", 2) == 0) {
            int hundredths = (ms + 5) / 10;
            // 996 ms round to 100 hundredths, which is a whole second. The carry has to happen
            // before the time is broken down, so that minutes and hours follow; the tenths below
            // do the same from 950 ms.
            if (hundredths == 100) seconds++, hundredths = 0;
            put(fraction, sizeof fraction, "%02d", hundredths);
        } else {
            int tenths = (ms + 50) / 100;
            if (tenths == 10) seconds++, tenths = 0;
            put(fraction, sizeof fraction, "%d", tenths);
        }
    }

    time_t tt = static_cast<time_t>(seconds);
    struct tm t;
    if (!(utc ? gmtime_r(&tt, &t) : localtime_r(&tt, &t))) {
        // A time the C library cannot break down is shown as the text the caller gave.
        if (timeText) STR_copy(out, timeText, static_cast<int>(size < 0x7FFFFFFF ? size : 0x7FFFFFFF));
        return out;
    }
    // strftime returns 0 when the result does not fit and leaves the contents undefined, so the
    // text is emptied.
    if (std::strftime(out, size, pattern, &t) == 0) out[0] = '\0';

    // strftime copied the zeros; write the fraction over them, counting back
    // from the end as many characters as the pattern has from that zero on.
    if (fracAt) {
        size_t len = std::strlen(out), tail = std::strlen(fracAt + 3);
        if (tail < len) {
            // For "%H:%M:%S.000" the output "12:30:45.000" has 12 characters and the tail 3, so
            // writing starts at 9.
            size_t at = len - tail;
            // A later conversion whose text is longer or shorter than its letters shifts this
            // spot. Unless a point and a zero are found there, the zeros stay as they are.
            if (at > 0 && out[at - 1] == '.' && out[at] == '0')
                for (size_t i = 0; fraction[i] && at + i < len; i++)
                    out[at + i] = fraction[i];
        }
    }
    return out;
}

// ---- Numbers --------------------------------------------------------------------

void FMT_formatDouble(char *out, size_t size, double value) {
    if (!out || size == 0) return;
    // Whole numbers within the 64-bit range print as integers; converting a
    // larger (or infinite) value to an integer would be undefined.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.2e18) {
        put(out, size, "%lld", static_cast<long long>(value));
        return;
    }
    char text[40];
    // %G keeps six significant digits: 1234567.5 becomes "1.23457E+06", and the trimming below
    // turns that into "1.23457E6".
    put(text, sizeof text, "%G", value);
    // Trim the exponent: no '+', no leading zeros, at least one digit.
    char *e = std::strchr(text, 'E');
    if (e) {
        // dst marks where the digits shall begin, behind a minus sign if there is one; "1E-05"
        // ends as "1E-5".
        char *src = e + 1, *dst = e + 1;
        if (*src == '+')
            src++;
        else if (*src == '-')
            *dst++ = *src++;
        // Looking at the next character keeps the last digit, even if it is a zero.
        while (*src == '0' && src[1])
            src++;
        // Source and target overlap within text, hence memmove; the added byte takes the closing
        // zero along.
        std::memmove(dst, src, std::strlen(src) + 1);
    }
    put(out, size, "%s", text);
}
