// Platform time over clock_gettime and the C library's time-zone data.
#include "foundation/platform_time.h"

#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/settings.h"

#include <sched.h>

#include <cinttypes>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Supplies wall-clock time, a millisecond tick count, date texts and a time report for the log.
// Calendar functions read CLOCK_REALTIME, which can jump when the clock is set, while
// SYS_tickCount uses the monotonic clock unless a replacement source is registered, and
// SYS_deadlineAfter builds on it. SYS_logTimeInfo finds the year's daylight changes by stepping
// through days in changeOvers and narrowing each hit in findChange. SYS_initTimeZone belongs
// before local-time calls, as localtime_r need not load the zone itself.
std::atomic<uint32_t (*)()> g_tickSource{nullptr}; // a test's clock in place of the monotonic one

timespec now(clockid_t clock) {
    // Zeroed first, so a clock that cannot be read yields 0 and not stack contents.
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts;
}

// HTTP's own names, whatever the locale says.
constexpr const char *kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The order matters twice: SYS_httpDate indexes it by tm_mon, and SYS_parseHttpDate takes the
// matching index as tm_mon.
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void logLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char *format, ...) {
    // Longer lines are cut to 511 bytes. The finished line then goes out as an argument of "%s",
    // so a percent sign in it is not interpreted again.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LOG_printStr(0, "%s", line);
}

void logStamp(const char *label, const std::tm &t, int ms) {
    logLine("%s%s %d.%.2d.%.2d %.2d:%.2d:%.2d %d ms\n", label, kWeekdays[t.tm_wday % 7], t.tm_year + 1900,
            t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
}

// The moment within [from, to) at which the daylight flag changes, found by halving; the
// flag at from differs from the flag at to.
time_t findChange(time_t from, time_t to) {
    std::tm a{};
    localtime_r(&from, &a);
    // The flag at from stays equal to a's and the flag at to stays different, so the loop ends
    // with to as the first second of the new state. With from 0, to 8 and a change at 5, the
    // halving tries 4, 6 and 5, then returns 5.
    while (to - from > 1) {
        time_t mid = from + (to - from) / 2;
        std::tm m{};
        localtime_r(&mid, &m);
        if (m.tm_isdst == a.tm_isdst)
            from = mid;
        else
            to = mid;
    }
    return to;
}

// The change-over moments of the current year: into standard time and into daylight time.
void changeOvers(int year, time_t &toStandard, time_t &toDaylight) {
    // 0 stays as the mark for "no such change this year", which logChange and SYS_logTimeInfo test
    // for.
    toStandard = toDaylight = 0;
    std::tm start{};
    start.tm_year = year - 1900;
    start.tm_mday = 1;
    // -1 lets mktime work out whether daylight time holds on 1 January, as it may in southern
    // zones.
    start.tm_isdst = -1;
    time_t day = mktime(&start);
    std::tm prev{};
    localtime_r(&day, &prev);
    // 366 steps cover a leap year. Each step is 86400 elapsed seconds, so the local hour may shift
    // after a change, but the intervals still join without gaps.
    for (int i = 1; i <= 366; i++) {
        time_t next = day + 86400;
        std::tm t{};
        localtime_r(&next, &t);
        if (t.tm_isdst != prev.tm_isdst) {
            // prev belongs to day and t to next, so their flags differ as findChange requires. A
            // later change in the same direction replaces an earlier one.
            time_t change = findChange(day, next);
            (t.tm_isdst > 0 ? toDaylight : toStandard) = change;
        }
        day = next;
        prev = t;
    }
}

void logChange(const char *label, time_t when) {
    // A missing change is printed as "Sun 0.00.00 00:00:00"; converting 0 would show a date around
    // 1 January 1970 instead.
    if (!when) {
        logLine("%s%s %d.%.2d.%.2d %.2d:%.2d:%.2d\n", label, kWeekdays[0], 0, 0, 0, 0, 0, 0);
        return;
    }
    std::tm t{};
    localtime_r(&when, &t);
    logLine("%s%s %d.%.2d.%.2d %.2d:%.2d:%.2d\n", label, kWeekdays[t.tm_wday % 7], t.tm_year + 1900,
            t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

} // namespace

int64_t SYS_time() {
    return static_cast<int64_t>(now(CLOCK_REALTIME).tv_sec);
}

int64_t SYS_timeMs() {
    timespec ts = now(CLOCK_REALTIME);
    // Widened before multiplying, so the product is 64-bit whatever the size of time_t: 5 s and
    // 250000000 ns give 5250.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t SYS_timeUs() {
    timespec ts = now(CLOCK_REALTIME);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int SYS_msPart() {
    // This is a clock reading of its own; paired with a separate SYS_time call it may belong to
    // the next second.
    return static_cast<int>(now(CLOCK_REALTIME).tv_nsec / 1000000);
}

void SYS_initTimeZone() {
    tzset();
}

std::tm SYS_localTime() {
    time_t t = static_cast<time_t>(SYS_time());
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

void SYS_nowParts(int *year, int *month, int *day, int *hour, int *minute, int *second) {
    // One reading feeds all the fields, so they cannot straddle a midnight or a minute. Null
    // pointers are skipped.
    std::tm t = SYS_localTime();
    if (year) *year = t.tm_year + 1900;
    if (month) *month = t.tm_mon + 1;
    if (day) *day = t.tm_mday;
    if (hour) *hour = t.tm_hour;
    if (minute) *minute = t.tm_min;
    if (second) *second = t.tm_sec;
}

int SYS_formatTime(char *out, int size, const std::tm &t) {
    if (!out || size <= 0) return 0;
    int n = std::snprintf(out, static_cast<size_t>(size), "%.2d.%.2d.%d %.2d:%.2d:%.2d", t.tm_mday,
                          t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    // snprintf reports the length it wanted, so a cut text returns what was stored: size 10 keeps
    // "06.11.199" and returns 9.
    return n < size ? n : size - 1;
}

int SYS_formatNow(char *out, int size) {
    return SYS_formatTime(out, size, SYS_localTime());
}

const char *SYS_httpDate(int64_t seconds) {
    // Every reply of the web server asks for the same second many times: the text is kept.
    thread_local char text[64];
    thread_local int64_t madeFor = -1;
    // The test of text[0] covers the first call with -1, which equals the initial madeFor, and
    // retries after a failed conversion. The returned pointer is the thread's own buffer,
    // overwritten when it asks for another second.
    if (seconds == madeFor && text[0]) return text;
    madeFor = seconds;
    time_t t = static_cast<time_t>(seconds);
    std::tm g{};
    text[0] = 0;
    if (gmtime_r(&t, &g)) {
        std::snprintf(text, sizeof text, "%s, %.2d %s %d %.2d:%.2d:%.2d GMT", kWeekdays[g.tm_wday % 7],
                      g.tm_mday, kMonths[g.tm_mon % 12], g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
    }
    return text;
}

int SYS_parseHttpDate(const char *text, int64_t *seconds) {
    // "Sun, 06 Nov 1994 08:49:37 GMT", or a cookie's "Sun, 06-Nov-1994 08:49:37 GMT".
    const char *p = std::strchr(text, ',');
    if (!p) return 0;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
    char month[4] = {};
    // Six is the full count, since the skipped separators and %n are not counted. The weekday
    // before the comma is not checked, nor is text after the seconds.
    if (std::sscanf(p + 1, " %2d%*1[ -]%3[A-Za-z]%*1[ -]%4d %2d:%2d:%2d%n", &day, month, &year, &hour, &minute,
                    &second, &used) != 6)
        return 0;
    int m = 0;
    while (m < 12 && !STR_equalNoCase(month, kMonths[m])) m++;
    // A two-digit year such as 94 is read as 94 and refused. Second 60 passes as a leap second,
    // and timegm carries it into the next minute.
    if (m == 12 || day < 1 || day > 31 || year < 1970 || hour > 23 || minute > 59 || second > 60) return 0;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = m;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    *seconds = static_cast<int64_t>(timegm(&t));
    return 1;
}

void SYS_logTimeInfo() {
    if (QP_Settings.debug_level < 1) return;
    // A single reading serves the whole report, so local time, UTC and milliseconds describe the
    // same moment.
    timespec ts = now(CLOCK_REALTIME);
    time_t secs = ts.tv_sec;
    int ms = static_cast<int>(ts.tv_nsec / 1000000);
    std::tm local{}, utc{};
    localtime_r(&secs, &local);
    gmtime_r(&secs, &utc);

    LOG_printStr(0, "-- Time Info --\n", nullptr);
    logStamp("Local time:\t\t\t\t", local, ms);
    logStamp("System time in UTC:\t\t\t", utc, ms);

    // The zone as the system describes it: minutes west of UTC in standard time, the shift
    // of daylight time, the two names and this year's change-over moments.
    tzset();
    time_t toStandard = 0, toDaylight = 0;
    changeOvers(local.tm_year + 1900, toStandard, toDaylight);
    std::tm probe{};
    // The current offset stands in for both when the year has no change.
    long standardOffset = local.tm_gmtoff, daylightOffset = local.tm_gmtoff;
    if (toStandard) {
        localtime_r(&toStandard, &probe);
        standardOffset = probe.tm_gmtoff;
    }
    if (toDaylight) {
        localtime_r(&toDaylight, &probe);
        daylightOffset = probe.tm_gmtoff;
    }
    // The sign turns because tm_gmtoff counts east of UTC: offsets of 3600 in standard and 7200 in
    // daylight time give a bias of -60 and a daylight bias of -60.
    int bias = static_cast<int>(-standardOffset / 60);
    int daylightBias = toDaylight ? static_cast<int>(-(daylightOffset - standardOffset) / 60) : 0;
    logLine("Zone difference in min. from UTC:\t%d\n", bias);
    logLine("Daylight bias:\t\t\t\t%d\n", daylightBias);
    logLine("Daylight savings:\t\t\t%s\n", daylightBias != 0 ? "YES" : "NO");
    logLine("Standard name:\t\t\t\t%s\n", tzname[0]);
    logLine("Dayligh name:\t\t\t\t%s\n", tzname[1]);
    logChange("Standard date:\t\t\t\t", toStandard);
    logChange("Daylight date:\t\t\t\t", toDaylight);

    int64_t seconds = static_cast<int64_t>(secs);
    logLine("Time in seconds since UTC 1/1/70:\t%" PRId64 " (0x%" PRIx64 ")\n", seconds,
            static_cast<uint64_t>(seconds));
    LOG_printStr(0, "---\n", nullptr);
    char text[128];
    std::strftime(text, sizeof text, "%m/%d/%y", &local);
    logLine("OS date:\t\t\t\t%s\n", text);
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    logLine("OS time:\t\t\t\t%s\n", text);
    logLine("Time in seconds since UTC 1/1/70:\t%" PRId64 " (0x%" PRIx64 ")\n", seconds,
            static_cast<uint64_t>(seconds));
    char stamp[64];
    // asctime_r ends its text with a newline, so the format has none and the fallback supplies it.
    logLine("UNIX time and date:\t\t\t%s", asctime_r(&local, stamp) ? stamp : "\n");
    logLine("Coordinated universal time:\t\t%s", asctime_r(&utc, stamp) ? stamp : "\n");
    std::tm twelve = local;
    // Chosen before the hour is rewritten: 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM.
    // The work is done on a copy because local is formatted again below.
    const char *half = twelve.tm_hour >= 12 ? "PM" : "AM";
    if (twelve.tm_hour > 12) twelve.tm_hour -= 12;
    if (twelve.tm_hour == 0) twelve.tm_hour = 12;
    logLine("12-hour time:\t\t\t\t%.8s %s\n", asctime_r(&twelve, stamp) ? stamp + 11 : "", half);
    logLine("Plus milliseconds:\t\t\t%u\n", static_cast<unsigned>(ms));
    logLine("Zone difference in min. from UTC:\t%d\n", static_cast<int>(timezone / 60));
    logLine("Time zone name:\t\t\t\t%s\n", tzname[0]);
    // The C library's flag tells whether the zone has daylight rules, not whether daylight time is
    // in force now.
    logLine("Daylight savings:\t\t\t%s\n", daylight ? "YES" : "NO");
    std::strftime(text, sizeof text,
                  "Today is %A, day %d of %B in the year %Y,\n week nr. %U, %H:%M:%S (%I:%M %p)\n", &local);
    LOG_printStr(0, "%s", text);
    std::strftime(text, sizeof text,
                  "Long date and time representation, appropriate for current locale:\n %c\n", &local);
    LOG_printStr(0, "%s", text);
    LOG_printStr(0, "---------------\n\n", nullptr);
}

uint32_t SYS_tickCount() {
    if (uint32_t (*source)() = g_tickSource.load(std::memory_order_relaxed)) return source();
    timespec ts = now(CLOCK_MONOTONIC);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count wraps after about 49.7 days; compare ticks by their
    // unsigned difference, not by size.
    return static_cast<uint32_t>(ms);
}

uint32_t SYS_deadlineAfter(uint32_t ms) {
    // Setting the low bit may add one: the largest bound keeps its difference below the half turn.
    constexpr uint32_t kFurthest = 0x7ffffffeu;
    // The low bit makes the result never 0, at the cost of up to 1 ms: tick 1000 plus 500 gives
    // 1501. The sum may wrap, as 0xffffff00 plus 0x200 gives 0x101, and the difference from now
    // still comes out right.
    return (SYS_tickCount() + (ms < kFurthest ? ms : kFurthest)) | 1u;
}

void SYS_setTickSource(uint32_t (*ticks)()) {
    // Null brings the monotonic clock back.
    g_tickSource.store(ticks);
}

void SYS_sleep(int milliseconds) {
    // Zero or a negative time only gives up the processor for this turn.
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
