// Calendar names: the global date and time fields and the indexed calculators.
#include "values/calendar.h"

#include "foundation/engine_lock.h"
#include "foundation/datetime.h"
#include "foundation/platform_time.h"
#include "foundation/strings.h"
#include "values/containers.h"
#include "values/links.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Callers pass no buffer size: print() and the STR_copy calls in readGlobal count on an output
// buffer of this many bytes, as calendar.h asks for.
constexpr int kOutSize = 256;
// The count includes the mark itself. With the 7 characters of "_INDCO." that leaves 10 for the
// caller's own part. A longer suffix reads as 1 January 1970, and an action written to it is not
// carried out.
constexpr size_t kSuffixMax = 17; // longest suffix of an indexed name that is looked at
// CAL_read and CAL_write pass the position of this mark on as the suffix, so a suffix starts with
// the mark. The field still holds the whole name, which is why the indexed functions compare
// beginnings where the global ones compare whole names.
constexpr char kIndexMark[] = "_INDCO.";

// The fields are independent: writing one neither normalises it nor updates the others, except
// that a time text also sets hour, minute and second. An action is what brings them in line. wday
// and yday change only in setGlobalFrom.
struct Fields {
    int day = 1, month = 0, year = 1970;
    int hour = 0, minute = 0, second = 0;
    int wday = 0, yday = 0;
    char time[16] = "00:00:00";
    unsigned timestamp = 0;
    char zone[50] = "";
};
Fields g_cal;

// Null, empty or non-numeric text counts as 0, and reading stops at the first character that is no
// digit, so "12x" gives 12.
int decimal(const char *text) {
    return text ? std::atoi(text) : 0;
}

// Seconds since 1970 of the date at 00:00 UTC, divided into days.
long daysOf(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    const int64_t s = DT_toEpochUtc(&t);
    // A date before 1970 becomes day 0, which keeps the remainder in weekdayOfDays from going
    // negative. 2 January 1970 is 86400 seconds, so day 1.
    return s < 0 ? 0 : static_cast<long>(s / 86400);
}

// Day 0 was a Thursday, hence the 4: (0 + 4) % 7 = 4, and day 3 gives 0, Sunday. The argument must
// not be negative.
int weekdayOfDays(long days) {
    return static_cast<int>((days + 4) % 7);
}

// Weeks start on Monday here while weekdays count from Sunday, so Monday (1) becomes 0 and Sunday
// (0) becomes 6.
int daysSinceMonday(int weekday) {
    return weekday == 0 ? 6 : weekday - 1;
}

int daysInPreviousMonth(int year, int month) {
    return month == 0 ? DT_daysInMonth(year - 1, 11) : DT_daysInMonth(year, month - 1);
}

// Guards the reading of week and weekday fields only; the days in a month are answered for other
// years too.
bool inCalendarRange(int year) {
    return year >= 1970 && year <= 2100;
}

// The redraw every handled write asks for: pages show the fields that changed.
void redraw() {
    VL_links()->requestRedraw(1);
}

// The format has to hold exactly one int conversion, and out has to have kOutSize bytes.
void print(char *out, const char *format, int value) {
    std::snprintf(out, kOutSize, format, value);
}

// The decimal value of a plain container, when it exists and has a value.
bool containerInt(const char *prefix, const char *suffix, int *out) {
    // The suffix brings its mark along, so prefix "day" and suffix "_INDCO.1" make
    // "QP_Calendar.day_INDCO.1".
    char name[128];
    std::snprintf(name, sizeof name, "QP_Calendar.%s%s", prefix, suffix);
    // The lock is held until the text has been converted, because c points into the container
    // store.
    ENG_Guard lock;
    const Container *c = CO_find(name);
    // On failure *out is left alone. Callers rely on that: they set a default first and may ignore
    // the result.
    if (!c || !c->value || !c->value[0]) return false;
    *out = decimal(c->value);
    return true;
}

// Unlike containerInt, this succeeds for an empty value, so a caller that needs text has to test
// the first character as well.
bool containerText(const char *prefix, const char *suffix, char *out, int size) {
    char name[128];
    std::snprintf(name, sizeof name, "QP_Calendar.%s%s", prefix, suffix);
    ENG_Guard lock;
    const Container *c = CO_find(name);
    if (!c || !c->value) return false;
    STR_copy(out, c->value, size);
    return true;
}

void writeContainer(const char *prefix, const char *suffix, const char *format, int value) {
    char name[128], text[32];
    std::snprintf(name, sizeof name, "QP_Calendar.%s%s", prefix, suffix);
    std::snprintf(text, sizeof text, format, value);
    CO_writeValue(name, text);
}

// Takes a broken-down time over into the global fields, undoing the year offset of std::tm. The
// time text is made anew so that it agrees with hour, minute and second; the time stamp and the
// zone name stay as they were.
void setGlobalFrom(const std::tm &t) {
    g_cal.day = t.tm_mday;
    g_cal.month = t.tm_mon;
    g_cal.year = t.tm_year + 1900;
    g_cal.hour = t.tm_hour;
    g_cal.minute = t.tm_min;
    g_cal.second = t.tm_sec;
    g_cal.wday = t.tm_wday;
    g_cal.yday = t.tm_yday;
    DT_formatTimeDefault(g_cal.time, sizeof g_cal.time, &t);
}

// The week start of a "Cweek.<prev|curr|next>Start<Day|Month|Year>" field, or false.
bool weekStartField(const char *field, int year, int month, int day, int *out) {
    static constexpr struct {
        const char *name;
        int offset;
    } kWeeks[] = {{"Cweek.prevStart", -7}, {"Cweek.currStart", 0}, {"Cweek.nextStart", 7}};
    for (const auto &w : kWeeks) {
        if (!STR_startsWith(w.name, field)) continue;
        const char *part = field + std::strlen(w.name);
        // Only the beginning is compared, since the suffix still follows: in
        // "Cweek.prevStartDay_INDCO.1" the part is "Day_INDCO.1".
        if (STR_startsWith("Day", part)) *out = CAL_weekStartDay(year, month, day, w.offset);
        else if (STR_startsWith("Month", part)) *out = CAL_weekStartMonth(year, month, day, w.offset);
        else if (STR_startsWith("Year", part)) *out = CAL_weekStartYear(year, month, day, w.offset);
        else continue;
        return true;
    }
    // The caller takes this as a request for the week number.
    return false;
}

// Answers only the calculated fields, working from the day, month and year containers of the
// suffix. For other names 0 is returned before out is touched.
int readIndexed(const char *field, const char *suffix, char *out) {
    if (!STR_startsWith("daysInMonth", field) && !STR_startsWith("Wday1InMonth", field) &&
        !STR_startsWith("Cweek", field))
        return 0;
    // These values stand for containers that are missing or empty.
    int day = 1, month = 0, year = 1970;
    if (std::strlen(suffix) <= kSuffixMax) {
        containerInt("day", suffix, &day);
        containerInt("month", suffix, &month);
        containerInt("year", suffix, &year);
    }
    out[0] = 0;
    // Has to come before the "daysInMonth" test, which would match this longer name too.
    if (STR_startsWith("daysInMonthBefore", field)) {
        print(out, "%d", daysInPreviousMonth(year, month));
        return 1;
    }
    if (STR_startsWith("daysInMonth", field)) {
        print(out, "%d", DT_daysInMonth(year, month));
        return 1;
    }
    if (!inCalendarRange(year)) return 1; // the week and weekday fields stay empty
    // The week number is the fallback: a field that begins with "Cweek" and names no week start
    // ends there.
    int value;
    if (STR_startsWith("Wday1InMonth", field)) print(out, "%d", CAL_firstWeekdayOfMonth(year, month));
    else if (weekStartField(field, year, month, day, &value)) print(out, "%d", value);
    else print(out, "%d", CAL_weekNumber(year, month, day));
    return 1;
}

// Compares whole names. The plain numbers come from the table, where "%.2d" pads 7 to "07"; the
// other fields are calculated or copied on each read.
int readGlobal(const char *field, char *out) {
    static constexpr struct {
        const char *name;
        const char *format;
        int Fields::*value;
    } kInts[] = {{"day", "%.2d", &Fields::day},        {"hour", "%.2d", &Fields::hour},
                 {"minute", "%.2d", &Fields::minute},  {"second", "%.2d", &Fields::second},
                 {"wday", "%d", &Fields::wday},        {"yday", "%d", &Fields::yday},
                 {"month", "%d", &Fields::month},      {"year", "%d", &Fields::year}};
    for (const auto &f : kInts) {
        if (std::strcmp(field, f.name) == 0) {
            print(out, f.format, g_cal.*f.value);
            return 1;
        }
    }
    if (std::strcmp(field, "daysInMonth") == 0) {
        print(out, "%d", DT_daysInMonth(g_cal.year, g_cal.month));
    } else if (std::strcmp(field, "Wday1InMonth") == 0) {
        // Emptied first, so that a year outside the range gives an empty answer for a field that
        // still counts as known.
        out[0] = 0;
        if (inCalendarRange(g_cal.year)) print(out, "%d", CAL_firstWeekdayOfMonth(g_cal.year, g_cal.month));
    } else if (std::strcmp(field, "time") == 0) {
        STR_copy(out, g_cal.time, kOutSize);
    } else if (std::strcmp(field, "timestamp") == 0) {
        std::snprintf(out, kOutSize, "%u", g_cal.timestamp);
    } else if (std::strcmp(field, "timezone_name") == 0) {
        STR_copy(out, g_cal.zone, kOutSize);
    } else {
        return 0;
    }
    return 1;
}

// SET_TS of an indexed calendar: its containers become a time stamp.
void setTimestampIndexed(const char *suffix) {
    std::tm t{};
    int year = 1970, month = 0, day = 1, v;
    // A year up to 1899 is ignored and 1970 stays.
    if (containerInt("year", suffix, &v) && v > 1899) year = v;
    // The month wraps without carrying into the year: 14 becomes 2, and -1 stays -1 here and
    // becomes 11 when t.tm_mon is set.
    if (containerInt("month", suffix, &v)) month = v % 12;
    if (containerInt("day", suffix, &v)) day = v;
    t.tm_year = year - 1900;
    t.tm_mon = month < 0 ? month + 12 : month;
    t.tm_mday = day;
    char time[kOutSize] = "";
    // A time text takes precedence; the hour, minute and second containers are looked at only when
    // it is missing or empty.
    if (containerText("time", suffix, time, sizeof time) && time[0]) {
        DT_parseTimeDefault(&t, time);
    } else {
        if (containerInt("hour", suffix, &v)) t.tm_hour = v;
        if (containerInt("minute", suffix, &v)) t.tm_min = v;
        if (containerInt("second", suffix, &v)) t.tm_sec = v;
    }
    char name[128], text[32];
    std::snprintf(name, sizeof name, "QP_Calendar.timestamp%s", suffix);
    // The stamp is reduced to 32 bits, the width the global timestamp is given as well.
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(DT_mktime(&t))));
    CO_writeValue(name, text);
}

// Spreads one broken-down time over the containers of a suffix, with the same number formats as
// readGlobal, so indexed and global fields look alike on a page.
void writeFieldsIndexed(const std::tm &t, const char *suffix) {
    writeContainer("wday", suffix, "%d", t.tm_wday);
    writeContainer("yday", suffix, "%d", t.tm_yday);
    writeContainer("day", suffix, "%.2d", t.tm_mday);
    writeContainer("month", suffix, "%d", t.tm_mon);
    writeContainer("year", suffix, "%d", t.tm_year + 1900);
    char name[128], text[32];
    std::snprintf(name, sizeof name, "QP_Calendar.time%s", suffix);
    DT_formatTimeDefault(text, sizeof text, &t);
    CO_writeValue(name, text);
    writeContainer("hour", suffix, "%.2d", t.tm_hour);
    writeContainer("minute", suffix, "%.2d", t.tm_min);
    writeContainer("second", suffix, "%.2d", t.tm_sec);
}

int writeIndexed(const char *text, const char *field, const char *suffix) {
    if (!STR_startsWith("action", field) || std::strlen(suffix) > kSuffixMax) {
        // The underscore is the first character of the mark. It keeps "day_" from matching
        // "daysInMonth_INDCO.".
        static constexpr const char *kRedrawFields[] = {"day_", "month_", "year_", "time_", "timestamp_"};
        for (const char *f : kRedrawFields)
            if (STR_startsWith(f, field)) redraw();
        return 0; // the text is kept as a plain container
    }
    // An unknown action changes no field, yet it still redraws and returns 1, so its text is not
    // stored.
    if (std::strcmp(text, "SET_TS") == 0) {
        setTimestampIndexed(suffix);
    } else if (std::strcmp(text, "GET_TS") == 0) {
        // Without a timestamp container the text stays empty and converts to 0, the start of 1970.
        char stamp[kOutSize] = "";
        containerText("timestamp", suffix, stamp, sizeof stamp);
        std::tm t{};
        if (DT_breakDown(static_cast<int64_t>(std::strtoul(stamp, nullptr, 10)), &t)) writeFieldsIndexed(t, suffix);
    } else if (std::strcmp(text, "GET_DATETIME") == 0) {
        writeFieldsIndexed(SYS_localTime(), suffix);
    }
    redraw();
    return 1;
}

int writeGlobal(const char *text, const char *field) {
    static constexpr struct {
        const char *name;
        int Fields::*value;
    } kInts[] = {{"day", &Fields::day},   {"month", &Fields::month},   {"year", &Fields::year},
                 {"hour", &Fields::hour}, {"minute", &Fields::minute}, {"second", &Fields::second}};
    for (const auto &f : kInts) {
        if (std::strcmp(field, f.name) == 0) {
            // Stored without a range check or carry: a month of 12 stays 12 until an action
            // recalculates the fields.
            g_cal.*f.value = decimal(text);
            redraw();
            return 1;
        }
    }
    if (std::strcmp(field, "time") == 0) {
        STR_copy(g_cal.time, text, sizeof g_cal.time);
        // Parses the stored copy. If that fails, the new text stays and hour, minute and second
        // keep their values.
        CAL_parseTime(g_cal.time);
    } else if (std::strcmp(field, "timestamp") == 0) {
        g_cal.timestamp = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    } else if (std::strcmp(field, "timezone_name") == 0) {
        // A name of 50 or more characters is ignored rather than cut; the write still counts as
        // handled.
        if (std::strlen(text) < sizeof g_cal.zone) STR_copy(g_cal.zone, text, sizeof g_cal.zone);
    } else if (std::strcmp(field, "action") == 0) {
        std::tm t{};
        if (std::strcmp(text, "GET_DATETIME") == 0) {
            setGlobalFrom(SYS_localTime());
        } else if (std::strcmp(text, "GET_TS") == 0) {
            if (DT_breakDown(static_cast<int64_t>(g_cal.timestamp), &t)) setGlobalFrom(t);
        } else if (std::strcmp(text, "SET_TS") == 0) {
            t.tm_year = g_cal.year - 1900;
            t.tm_mon = g_cal.month;
            t.tm_mday = g_cal.day;
            t.tm_hour = g_cal.hour;
            t.tm_min = g_cal.minute;
            t.tm_sec = g_cal.second;
            if (g_cal.time[0]) DT_parseTimeDefault(&t, g_cal.time);
            g_cal.timestamp = static_cast<uint32_t>(DT_mktime(&t));
        }
    } else if (std::strcmp(field, "wday") != 0 && std::strcmp(field, "yday") != 0 &&
               std::strcmp(field, "daysInMonth") != 0) {
        // The calculated names wday, yday and daysInMonth do not get here: a write to them changes
        // nothing but returns 1, which keeps it from becoming a plain container.
        return 0;
    }
    redraw();
    return 1;
}

} // namespace

// February 1970 begins on day 31, and (31 + 4) % 7 = 0, a Sunday.
int CAL_firstWeekdayOfMonth(int year, int month) {
    return weekdayOfDays(daysOf(year, month, 1));
}

int CAL_weekNumber(int year, int month, int day) {
    if (month == 0) {
        // w is the weekday of 1 January, not of the given day. If the year begins on a Friday,
        // Saturday or Sunday, the days up to that first Sunday still belong to the old year.
        const int w = weekdayOfDays(daysOf(year, 0, 1));
        const bool lastWeek = (day == 1 && (w == 5 || w == 6 || w == 0)) || (day == 2 && (w == 5 || w == 6)) ||
                              (day == 3 && w == 5);
        if (lastWeek) { // these days belong to the last week of the year before
            --year;
            month = 11;
            day = 31;
        }
    }
    const long d = daysOf(year, month, day), j = daysOf(year, 0, 1);
    const int o = weekdayOfDays(j);
    // Counts from the Monday of the week that holds 1 January, so that h / 7 changes on Mondays.
    const long h = d - j + daysSinceMonday(o);
    // That first week is week 1 only if the year begins on Monday to Thursday. 1 January 2021, a
    // Friday, is counted as 31 December 2020: o = 3, h = 365 + 2 = 367, and 367 / 7 + 1 = 53.
    return static_cast<int>(o >= 1 && o <= 4 ? h / 7 + 1 : h / 7);
}

namespace {
// g: how far the wanted Monday lies before the date (negative: after it).
bool weekStart(int year, int month, int day, int offset, int *g) {
    // On refusal *g stays unset, so callers return -1 before using it.
    if (day < 1 || offset < -7 || offset > 7) return false;
    *g = daysSinceMonday(weekdayOfDays(daysOf(year, month, day))) - offset;
    return true;
}
} // namespace

// g lies between -7 and 13, so at most one month boundary is crossed. Wednesday 1 March 2023 with
// offset 0 has g = 2, giving 28 + 1 - 2 = 27 February; 29 March with offset 7 has g = -5, giving
// 34 - 31 = 3 April.
int CAL_weekStartDay(int year, int month, int day, int offset) {
    int g;
    if (!weekStart(year, month, day, offset, &g)) return -1;
    if (g > 0 && g >= day) return daysInPreviousMonth(year, month) + day - g;
    if (g < 0 && day - g > DT_daysInMonth(year, month)) return day - g - DT_daysInMonth(year, month);
    return day - g;
}

// Uses the same boundary tests as CAL_weekStartDay. They have to stay alike, or day and month
// would describe different dates.
int CAL_weekStartMonth(int year, int month, int day, int offset) {
    int g;
    if (!weekStart(year, month, day, offset, &g)) return -1;
    if (g > 0 && g >= day) return month == 0 ? 11 : month - 1;
    if (g < 0 && day - g > DT_daysInMonth(year, month)) return month == 11 ? 0 : month + 1;
    return month;
}

int CAL_weekStartYear(int year, int month, int day, int offset) {
    int g;
    if (!weekStart(year, month, day, offset, &g)) return -1;
    // The year changes only when the month step leaves January or December: for Friday 1 January
    // 2021, g is 4 and the Monday lies in 2020.
    if (g > 0 && g >= day && month == 0) return year - 1;
    if (g < 0 && day - g > DT_daysInMonth(year, month) && month == 11) return year + 1;
    return year;
}

int CAL_parseTime(const char *text) {
    if (!text) return 0;
    int hour = 0, minute = 0, second = 0;
    char s1 = 0, s2 = 0;
    // The separators may be any characters. "7:30" gives 3 conversions and "7:30:15" gives 5;
    // other counts are refused before the global time is touched.
    const int n = std::sscanf(text, "%d%c%d%c%d", &hour, &s1, &minute, &s2, &second);
    if (n != 3 && n != 5) return 0;
    if (n == 3) second = 0;
    if (std::strstr(text, "AM") || std::strstr(text, "A.M.") || std::strstr(text, "am") || std::strstr(text, "a.m.")) {
        // On the 12-hour clock 12 AM is hour 0, while 12 PM stays 12 and 1 to 11 PM gain 12.
        // Without a marker the hour is taken as it stands.
        if (hour == 12) hour = 0;
    } else if (std::strstr(text, "PM") || std::strstr(text, "P.M.") || std::strstr(text, "pm") ||
               std::strstr(text, "p.m.")) {
        if (hour >= 1 && hour <= 11) hour += 12;
    }
    // Sets the three numbers only; the time text is stored by writeGlobal.
    g_cal.hour = hour;
    g_cal.minute = minute;
    g_cal.second = second;
    return 1;
}

int CAL_read(const char *field, char *out) {
    if (!field || !out) return 0;
    if (const char *mark = std::strstr(field, kIndexMark)) return readIndexed(field, mark, out);
    return readGlobal(field, out);
}

int CAL_write(const char *text, const char *field) {
    if (!field) return 0;
    // Null is treated as empty text, so a numeric field becomes 0.
    if (!text) text = "";
    if (const char *mark = std::strstr(field, kIndexMark)) return writeIndexed(text, field, mark);
    return writeGlobal(text, field);
}
