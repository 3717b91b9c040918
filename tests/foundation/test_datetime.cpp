// Date and time texts. Expected texts and seconds were computed once outside
// this code with python3 (datetime.strftime, calendar.timegm, "%G") and
// coreutils date (TZ=Europe/Berlin date -d ... +%s).
#include "foundation/datetime.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Takes calendar numbers and stores them the way struct tm counts: 2026, 3, 5 becomes tm_year 126,
// tm_mon 2 and tm_mday 5. Nothing is checked or normalised, which lets tests pass values such as
// hour 25. The weekday, the day of the year and tm_isdst stay 0.
struct tm makeTm(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

// Checks on each call that the returned count is the length of the text actually written, so the
// format tests cover the return value as well.
std::string fmt(const struct tm &t, int number) {
    char out[64];
    int n = DT_format(out, sizeof out, &t, number);
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    return out;
}

// Runs a test body with the engine's time-zone flag and TZ set, restoring both.
struct ZoneGuard {
    // A copy is needed because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string oldTz;
    // Keeps an unset TZ apart from an empty one; the destructor must remove the variable in the
    // first case and write it back in the second.
    bool hadTz;
    int oldFlag;
    ZoneGuard(const char *tz, int flag) : hadTz(std::getenv("TZ") != nullptr), oldFlag(DT_timeZoneFlag()) {
        if (hadTz) oldTz = std::getenv("TZ");
        setenv("TZ", tz, 1);
        // The C library takes over a changed TZ here. Without the call, local conversions could go
        // on using the previous zone.
        tzset();
        DT_setTimeZoneFlag(flag);
    }
    ~ZoneGuard() {
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        DT_setTimeZoneFlag(oldFlag);
    }
};

// Pairs a format number with a text. The format test uses the text as expected output, the refusal
// test as input to the parser.
struct FormatCase {
    int number;
    const char *text;
};

} // namespace

TEST(DateTime, FormatsEveryNumberAgainstOracle) {
    // The three dates cover the hard spots: one-digit day and month with an afternoon hour (14
    // becomes 2 PM), the hour after midnight (0 becomes 12 AM), and a leap day at noon (12 stays
    // 12 PM). The 33 entries are the numbers 0 to 35 without the durations 22, 24 and 29. The
    // array size must match the lists, since a missing entry would hold a null text.
    const struct {
        struct tm t;
        FormatCase cases[33];
    } dates[] = {
        {makeTm(2026, 3, 5, 14, 7, 9),
         {{0, "05.03.2026 14:07:09"},
          {1, "2026.03.05 2:07:09 PM"},
          {2, "05.03.26 14:07:09"},
          {3, "26.03.05 2:07:09 PM"},
          {4, "05-03-2026 14:07:09"},
          {5, "2026-03-05 14:07:09"},
          {6, "05-03-26 14:07:09"},
          {7, "26-03-05 14:07:09"},
          {8, "05/03/2026 14:07:09"},
          {9, "2026/03/05 14:07:09"},
          {10, "05/03/26 14:07:09"},
          {11, "26/03/05 14:07:09"},
          {12, "3/5/2026 2:07:09 PM"},
          {13, "3/5/26 2:07:09 PM"},
          {14, "05.03.2026 14:07"},
          {15, "05.03.2026"},
          {16, "05.03.26 14:07"},
          {17, "05.03.26"},
          {18, "14:07:09"},
          {19, "2:07:09 PM"},
          {20, "14:07"},
          {21, "2:07 PM"},
          {23, "TOD#14:07:09"},
          {25, "05-03-2026"},
          {26, "D#2026-03-05"},
          {27, "DT#2026-03-05 14:07:09"},
          {28, "2026-03-05 "},
          {30, "05-03-2026 14:07"},
          {31, "2026-03-05 14:07"},
          {32, "05/03/2026 14:07"},
          {33, "2026/03/05 14:07"},
          {34, "2026.03.05 14:07"},
          {35, "2026.03.05 "}}},
        {makeTm(1999, 12, 9, 0, 5, 0),
         {{0, "09.12.1999 00:05:00"},
          {1, "1999.12.09 12:05:00 AM"},
          {2, "09.12.99 00:05:00"},
          {3, "99.12.09 12:05:00 AM"},
          {4, "09-12-1999 00:05:00"},
          {5, "1999-12-09 00:05:00"},
          {6, "09-12-99 00:05:00"},
          {7, "99-12-09 00:05:00"},
          {8, "09/12/1999 00:05:00"},
          {9, "1999/12/09 00:05:00"},
          {10, "09/12/99 00:05:00"},
          {11, "99/12/09 00:05:00"},
          {12, "12/9/1999 12:05:00 AM"},
          {13, "12/9/99 12:05:00 AM"},
          {14, "09.12.1999 00:05"},
          {15, "09.12.1999"},
          {16, "09.12.99 00:05"},
          {17, "09.12.99"},
          {18, "00:05:00"},
          {19, "12:05:00 AM"},
          {20, "00:05"},
          {21, "12:05 AM"},
          {23, "TOD#00:05:00"},
          {25, "09-12-1999"},
          {26, "D#1999-12-09"},
          {27, "DT#1999-12-09 00:05:00"},
          {28, "1999-12-09 "},
          {30, "09-12-1999 00:05"},
          {31, "1999-12-09 00:05"},
          {32, "09/12/1999 00:05"},
          {33, "1999/12/09 00:05"},
          {34, "1999.12.09 00:05"},
          {35, "1999.12.09 "}}},
        {makeTm(2024, 2, 29, 12, 59, 58),
         {{0, "29.02.2024 12:59:58"},
          {1, "2024.02.29 12:59:58 PM"},
          {2, "29.02.24 12:59:58"},
          {3, "24.02.29 12:59:58 PM"},
          {4, "29-02-2024 12:59:58"},
          {5, "2024-02-29 12:59:58"},
          {6, "29-02-24 12:59:58"},
          {7, "24-02-29 12:59:58"},
          {8, "29/02/2024 12:59:58"},
          {9, "2024/02/29 12:59:58"},
          {10, "29/02/24 12:59:58"},
          {11, "24/02/29 12:59:58"},
          {12, "2/29/2024 12:59:58 PM"},
          {13, "2/29/24 12:59:58 PM"},
          {14, "29.02.2024 12:59"},
          {15, "29.02.2024"},
          {16, "29.02.24 12:59"},
          {17, "29.02.24"},
          {18, "12:59:58"},
          {19, "12:59:58 PM"},
          {20, "12:59"},
          {21, "12:59 PM"},
          {23, "TOD#12:59:58"},
          {25, "29-02-2024"},
          {26, "D#2024-02-29"},
          {27, "DT#2024-02-29 12:59:58"},
          {28, "2024-02-29 "},
          {30, "29-02-2024 12:59"},
          {31, "2024-02-29 12:59"},
          {32, "29/02/2024 12:59"},
          {33, "2024/02/29 12:59"},
          {34, "2024.02.29 12:59"},
          {35, "2024.02.29 "}}},
    };
    for (const auto &d : dates)
        for (const FormatCase &c : d.cases)
            EXPECT_EQ(fmt(d.t, c.number), c.text) << "format " << c.number;
    // Numbers outside the table format like 0.
    EXPECT_EQ(fmt(dates[0].t, 36), "05.03.2026 14:07:09");
    // A negative number must not reach the table as an index; it takes the same fallback as one
    // past the end.
    EXPECT_EQ(fmt(dates[0].t, -1), "05.03.2026 14:07:09");
}

TEST(DateTime, FormatsDurations) {
    struct tm t {};
    t.tm_hour = 1, t.tm_min = 30, t.tm_sec = 5;
    // Format 24 has no hours: 1 hour 30 minutes is written as 90 minutes.
    EXPECT_EQ(fmt(t, 24), "T#90m5s");
    EXPECT_EQ(fmt(t, 22), "01:30:05");
    EXPECT_EQ(fmt(t, 29), "01:30");
    // For durations tm_yday holds whole days. Formats 22 and 29 put them in front with a dash, and
    // only when they are not zero. Format 24 adds them to the minutes: 3 * 1440 + 90 = 4410.
    t.tm_yday = 3;
    EXPECT_EQ(fmt(t, 22), "3-01:30:05");
    EXPECT_EQ(fmt(t, 29), "3-01:30");
    EXPECT_EQ(fmt(t, 24), "T#4410m5s");
    struct tm two {};
    two.tm_min = 2;
    // A seconds part of zero is left out, unless the whole duration is zero: then "T#0s" keeps the
    // text from being a bare prefix.
    EXPECT_EQ(fmt(two, 24), "T#2m");
    struct tm none {};
    EXPECT_EQ(fmt(none, 24), "T#0s");
    char dateOnly[8];
    // A duration has no date part, so asking for the date alone gives an empty text and length 0.
    EXPECT_EQ(DT_formatDate(dateOnly, sizeof dateOnly, &t, 22), 0);
    EXPECT_STREQ(dateOnly, "");
}

TEST(DateTime, FormattingIsBoundedBySize) {
    struct tm t = makeTm(2026, 3, 5, 14, 7, 9);
    char out[12];
    std::memset(out, '#', sizeof out);
    // The size includes the closing zero, so 11 leaves room for 10 characters of the 22. The
    // result is the count written, not the length the full text would have, so it cannot be used
    // to size a buffer.
    EXPECT_EQ(DT_format(out, 11, &t, 27), 10);
    EXPECT_STREQ(out, "DT#2026-03");
    // This byte lies just behind the 11 that were offered and must still hold the filler.
    EXPECT_EQ(out[11], '#');
    EXPECT_EQ(DT_format(out, 1, &t, 0), 0);
    EXPECT_STREQ(out, "");
}

// Every format number: the text a date gives parses back into the fields it carries.
TEST(DateTime, RoundTripsEveryFormatNumber) {
    // The samples hit the edges of the 12-hour forms (0, 12 and 23 o'clock), a leap day, the last
    // day of a year and the two-digit year 00.
    const struct tm samples[] = {makeTm(2026, 3, 5, 14, 7, 9), makeTm(2024, 2, 29, 0, 0, 59),
                                 makeTm(2031, 12, 31, 23, 59, 0), makeTm(2000, 1, 1, 12, 30, 0)};
    for (int number = 0; number <= 35; number++) {
        if (number == 22 || number == 24 || number == 29) continue; // durations below
        for (const struct tm &src : samples) {
            char text[64];
            DT_format(text, sizeof text, &src, number);
            // The date and the hour and minute differ from those of every sample, so a field that
            // was wrongly written, or wrongly left alone, shows up in the comparison.
            struct tm back = makeTm(1987, 6, 15, 7, 8, 9); // fields the text lacks must stay
            ASSERT_EQ(DT_parse(&back, text, number), 1) << "format " << number << " text '" << text << "'";
            // These three flags describe what each format's text carries. A new format number must
            // be sorted into them as well, or the loop expects the wrong fields.
            bool hasDate = !(number >= 18 && number <= 23);
            bool hasTime = !(number == 15 || number == 17 || number == 25 || number == 26 || number == 28 ||
                             number == 35);
            // Formats that stop at the minute leave the seconds of the record alone: the sample
            // with 59 seconds must come back with 9 for them.
            bool hasSeconds =
                hasTime && number != 14 && number != 16 && number != 20 && number != 21 && number < 30;
            const struct tm ref = makeTm(1987, 6, 15, 7, 8, 9);
            EXPECT_EQ(back.tm_year, hasDate ? src.tm_year : ref.tm_year) << number << " '" << text << "'";
            EXPECT_EQ(back.tm_mon, hasDate ? src.tm_mon : ref.tm_mon) << number << " '" << text << "'";
            EXPECT_EQ(back.tm_mday, hasDate ? src.tm_mday : ref.tm_mday) << number << " '" << text << "'";
            EXPECT_EQ(back.tm_hour, hasTime ? src.tm_hour : ref.tm_hour) << number << " '" << text << "'";
            EXPECT_EQ(back.tm_min, hasTime ? src.tm_min : ref.tm_min) << number << " '" << text << "'";
            EXPECT_EQ(back.tm_sec, hasSeconds ? src.tm_sec : ref.tm_sec) << number << " '" << text << "'";
        }
    }
}

// Durations: seconds -> broken down (days in tm_yday) -> text -> parsed (days + 1
// in tm_mday) -> DT_toEpochUtc gives the seconds again.
TEST(DateTime, RoundTripsDurations) {
    // The values step over the borders between units: nothing, seconds only, whole minutes,
    // 1:30:05, the last second of a day, one day and 1:02:03, the last second that a day count of
    // 24 can express, and 100 days for format 24, which has no such limit.
    const int64_t durations[] = {0, 5, 120, 5405, 86399, 86400 + 3723, 24 * 86400 + 86399, 100 * 86400 + 61};
    for (int number : {22, 24, 29}) {
        for (int64_t d : durations) {
            if (number == 22 && d >= 25 * 86400) continue; // day counts above 24 are refused
            if (number == 29 && d >= 25 * 86400) continue;
            struct tm t;
            ASSERT_NE(DT_breakDown(d, &t), nullptr);
            char text[64];
            DT_format(text, sizeof text, &t, number);
            struct tm back {};
            // Parsed days are stored as days + 1, so day 1 means no days. The zeroed year counts
            // as 1970 in DT_toEpochUtc, which makes the result the plain length of the duration.
            back.tm_mday = 1;
            ASSERT_EQ(DT_parse(&back, text, number), 1) << number << " '" << text << "'";
            // Format 29 carries no seconds, so 5405 comes back as 5400.
            int64_t expect = number == 29 ? d - d % 60 : d;
            EXPECT_EQ(DT_toEpochUtc(&back), expect) << number << " '" << text << "'";
        }
    }
}

TEST(DateTime, ParsesTheListedCases) {
    struct tm t = makeTm(1990, 1, 1);
    ASSERT_EQ(DT_parse(&t, "12:30:00 AM", 19), 1);
    EXPECT_EQ(t.tm_hour, 0);
    // makeTm left 0 here. After parsing it is -1, which tells mktime to work out itself whether
    // summer time applies.
    EXPECT_EQ(t.tm_isdst, -1);
    ASSERT_EQ(DT_parse(&t, "12:30:00 PM", 19), 1);
    EXPECT_EQ(t.tm_hour, 12);
    // The marker is also accepted in small letters and with dots; 1 p.m. is stored as 13.
    ASSERT_EQ(DT_parse(&t, "1:05:00 p.m.", 19), 1);
    EXPECT_EQ(t.tm_hour, 13);
    EXPECT_EQ(DT_parse(&t, "25:00:00", 18), 0);

    t = makeTm(1990, 1, 1);
    // Format 2 has a two-digit year, so 26 is read as 2026 and stored as 126. Format 0 below gets
    // the same text and does not take the year.
    ASSERT_EQ(DT_parse(&t, "05.03.26 10:00:00", 2), 1);
    EXPECT_EQ(t.tm_year, 126);
    t = makeTm(1990, 1, 1);
    ASSERT_EQ(DT_parse(&t, "05.03.26 10:00:00", 0), 1);
    EXPECT_EQ(t.tm_year, 90); // no four-digit year: left alone
    EXPECT_EQ(t.tm_mon, 2);
    EXPECT_EQ(t.tm_mday, 5);

    EXPECT_EQ(DT_parse(&t, "2026.03.05 ", 35), 1);
    // The space that format 35 writes at the end is part of the format, so the text without it is
    // refused.
    EXPECT_EQ(DT_parse(&t, "2026.03.05", 35), 0);
    // A four-digit year is found wherever it stands.
    t = makeTm(1990, 1, 1);
    ASSERT_EQ(DT_parse(&t, "2026-03-05 14:07:09", 0), 1);
    EXPECT_EQ(t.tm_year, 126);
    EXPECT_EQ(t.tm_mday, 5);
    // Duration day prefix: digits right before the dash, at most 24.
    t = {};
    // The whole prefix has to be a number; a digit directly before the dash is not enough.
    EXPECT_EQ(DT_parse(&t, "x3-01:00:00", 22), 0);
    EXPECT_EQ(DT_parse(&t, "25-01:00:00", 22), 0);
    ASSERT_EQ(DT_parse(&t, "T#1d2h3m4s", 24), 1);
    // One day is stored as day 2 of the month, following the days + 1 rule for durations.
    EXPECT_EQ(t.tm_mday, 2);
    EXPECT_EQ(t.tm_hour, 2);
    EXPECT_EQ(t.tm_min, 3);
    EXPECT_EQ(t.tm_sec, 4);
    // This count does not fit in 32 bits. It must be refused, not cut down to some valid looking
    // duration.
    EXPECT_EQ(DT_parse(&t, "T#99999999999s", 24), 0);
}

// Out-of-range fields are refused before anything is stored or any table indexed.
TEST(DateTime, RefusesOutOfRangeFieldsAndKeepsTheRecord) {
    // Parsing is all or nothing. A good date without its time, or with an unreadable one, is
    // refused as a whole for a format that has both, and no date field may have been stored by
    // then.
    const FormatCase refused[] = {
        {0, "32.01.2026 00:00:00"},
        {0, "29.02.2025 00:00:00"},
        {0, "00.03.2026 00:00:00"},
        {0, "05.13.2026 00:00:00"},
        {0, "05.00.2026 00:00:00"},
        {0, "05.-3.2026 00:00:00"},
        {0, "05.03.10000 00:00:00"},
        {5, "99999999999999999999-03-05 00:00:00"},
        {15, "31.04.2026"},
        {12, "13/5/2026 1:00:00 PM"},
        {12, "2/30/2026 1:00:00 PM"},
        {0, "05.03.2026 24:00:00"},
        {0, "05.03.2026 12:60:00"},
        {0, "05.03.2026 12:00:60"},
        {18, "-1:00:00"},
        {20, "10"},
        {0, "05.03.2026"},
        {26, "D#2026-02-30"},
        {0, "05.03.2026 garbage"},
        {0, ""},
        {2, "31.04.26 10:00:00"},
    };
    for (const FormatCase &c : refused) {
        struct tm t = makeTm(1987, 6, 15, 7, 8, 9);
        // Only the six date and time fields are compared with this copy; the test says nothing
        // about tm_isdst or the weekday.
        const struct tm before = t;
        EXPECT_EQ(DT_parse(&t, c.text, c.number), 0) << c.number << " '" << c.text << "'";
        EXPECT_EQ(t.tm_mday, before.tm_mday) << c.text;
        EXPECT_EQ(t.tm_mon, before.tm_mon) << c.text;
        EXPECT_EQ(t.tm_year, before.tm_year) << c.text;
        EXPECT_EQ(t.tm_hour, before.tm_hour) << c.text;
        EXPECT_EQ(t.tm_min, before.tm_min) << c.text;
        EXPECT_EQ(t.tm_sec, before.tm_sec) << c.text;
    }
    // The day check uses the record's year when the text gives none.
    struct tm leap = makeTm(2024, 1, 1);
    EXPECT_EQ(DT_parseDate(&leap, "29.02.24", 0), 1);
    struct tm plain = makeTm(2023, 1, 1);
    EXPECT_EQ(DT_parseDate(&plain, "29.02.23", 0), 0);
}

TEST(DateTime, CalendarHelpers) {
    // Century years are leap years only when 400 divides them: 1900 and 2100 are not, 2000 is.
    EXPECT_EQ(DT_isLeapYear(1900), 0);
    EXPECT_EQ(DT_isLeapYear(2000), 1);
    EXPECT_EQ(DT_isLeapYear(2024), 1);
    EXPECT_EQ(DT_isLeapYear(2100), 0);
    // 366 * 86400 seconds, against 365 * 86400 for the year below.
    EXPECT_EQ(DT_yearSeconds(2024), 31622400);
    EXPECT_EQ(DT_yearSeconds(2023), 31536000);
    // Months count from 0 as in struct tm, so 1 is February. A month outside 0 to 11 gives 0 days.
    EXPECT_EQ(DT_daysInMonth(2024, 1), 29);
    EXPECT_EQ(DT_daysInMonth(2023, 1), 28);
    EXPECT_EQ(DT_daysInMonth(2023, 11), 31);
    EXPECT_EQ(DT_daysInMonth(2023, 12), 0);
    EXPECT_EQ(DT_daysInMonth(2023, -1), 0);
    // The year may be given either way: 124 is taken as 2024, a leap year, and 2023 as it stands.
    EXPECT_EQ(DT_monthSeconds(124, 1), 29 * 86400); // years since 1900
    EXPECT_EQ(DT_monthSeconds(2023, 1), 28 * 86400);
}

TEST(DateTime, EpochUtcByClosedFormula) {
    struct Case {
        struct tm t;
        int64_t seconds;
    };
    // Worked examples: from 1970 to 1 March 2000 are 10957 days plus 31 + 29, which is 11017. 1
    // March 1960 counts as 1 March 1970, 59 days or 5097600 seconds, so the leap day of 1960 plays
    // no part. The 2038 entry is 2^31, one more than a signed 32-bit count can hold.
    const Case cases[] = {
        {makeTm(1970, 1, 1), 0},
        {makeTm(2000, 3, 1), 11017LL * 86400},
        {makeTm(2024, 2, 29, 23, 59, 59), 1709251199},
        {makeTm(2100, 3, 1), 4107542400},
        {makeTm(2038, 1, 19, 3, 14, 8), 2147483648},
        {makeTm(2023, 12, 31, 12, 0, 0), 1704024000},
        {makeTm(9999, 12, 31, 23, 59, 59), 253402300799},
        {makeTm(1960, 3, 1), 5097600}, // years before 1970 count as 1970
    };
    for (const Case &c : cases)
        EXPECT_EQ(DT_toEpochUtc(&c.t), c.seconds) << c.t.tm_year + 1900;
    struct tm bad = makeTm(2024, 1, 1);
    // Valid months end at 11. Both sides of the range give -1 here, while DT_mktime reports a bad
    // month with 0.
    bad.tm_mon = 12;
    EXPECT_EQ(DT_toEpochUtc(&bad), -1);
    bad.tm_mon = -1;
    EXPECT_EQ(DT_toEpochUtc(&bad), -1);
    // Fields are not normalised: hour 25 simply counts.
    struct tm over = makeTm(1970, 1, 1, 25);
    EXPECT_EQ(DT_toEpochUtc(&over), 25 * 3600);
}

TEST(DateTime, LocalAndUtcConversions) {
    struct tm t = makeTm(2026, 3, 5, 14, 7, 9);
    t.tm_isdst = -1;
    {
        // With flag 1 the fields are local time. Berlin is one hour ahead of UTC in March, so the
        // result is 3600 less than in the second block, where flag 0 reads the same fields as UTC.
        // Each guard has its own block so that the first has restored the zone before the second
        // saves it.
        ZoneGuard zone("Europe/Berlin", 1);
        EXPECT_EQ(DT_mktime(&t), 1772716029);
        // 5 March 2026 is a Thursday, so mktime working directly on this record would have set 4.
        EXPECT_EQ(t.tm_wday, 0) << "the caller's record is not normalised";
        struct tm back;
        ASSERT_NE(DT_breakDown(1772716029, &back), nullptr);
        EXPECT_EQ(back.tm_hour, 14);
        EXPECT_EQ(back.tm_mday, 5);

        // No format number is passed: the function tells day-first from year-first texts by itself
        // and also accepts an AM or PM marker.
        EXPECT_EQ(DT_parseToEpoch("05.03.2026 14:07:09"), 1772716029);
        EXPECT_EQ(DT_parseToEpoch("2026.03.05 14:07:09"), 1772716029);
        // July has summer time, two hours ahead of UTC, so 14:30 local is 12:30 UTC. The next
        // line, a quarter past midnight, falls on the previous day in UTC.
        EXPECT_EQ(DT_parseToEpoch("01.07.2025 02:30:00 PM"), 1751373000);
        EXPECT_EQ(DT_parseToEpoch("01.07.2025 12:15:00 am"), 1751321700);
        // Failure is reported as 0, which is also the number of the first second of 1970; a caller
        // cannot tell the two apart.
        EXPECT_EQ(DT_parseToEpoch("not a date"), 0);
        EXPECT_EQ(DT_parseToEpoch("31.02.2025 10:00:00"), 0);
        EXPECT_EQ(DT_parseToEpoch("01.07.2025 25:00:00"), 0);
        EXPECT_EQ(DT_parseToEpoch("01.07.99999 10:00:00"), 0);
    }
    {
        ZoneGuard zone("Europe/Berlin", 0);
        EXPECT_EQ(DT_mktime(&t), 1772719629);
        struct tm back;
        ASSERT_NE(DT_breakDown(1772719629, &back), nullptr);
        EXPECT_EQ(back.tm_hour, 14);
        struct tm bad = t;
        bad.tm_mon = 40;
        EXPECT_EQ(DT_mktime(&bad), 0);
    }
}

TEST(DateTime, DefaultFormatNumber) {
    // The default is shared by the whole process, so it is saved here and put back at the end.
    int old = DT_defaultFormat();
    DT_setDefaultFormat(5);
    struct tm t = makeTm(2026, 3, 5, 14, 7, 9);
    char out[32];
    DT_formatDefault(out, sizeof out, &t);
    EXPECT_STREQ(out, "2026-03-05 14:07:09");
    DT_formatDateDefault(out, sizeof out, &t);
    // One default number serves all three calls: the date and time variants each write their half
    // of format 5, without the space between them.
    EXPECT_STREQ(out, "2026-03-05");
    DT_formatTimeDefault(out, sizeof out, &t);
    EXPECT_STREQ(out, "14:07:09");
    struct tm back {};
    EXPECT_EQ(DT_parseDateDefault(&back, "2027-04-06"), 1);
    // The time is parsed into the record that already holds the date. The year is checked only
    // afterwards, to show that the second call left it alone.
    EXPECT_EQ(DT_parseTimeDefault(&back, "01:02:03"), 1);
    EXPECT_EQ(back.tm_year, 127);
    EXPECT_EQ(back.tm_sec, 3);
    DT_setDefaultFormat(old);
}

TEST(DateTime, StrftimeWithFractions) {
    struct Case {
        const char *pattern, *time;
        int withMs;
        const char *out;
    };
    // The time text counts milliseconds when withMs is 1, otherwise seconds. Zeros after the dot
    // are places for the fraction, one digit each, and the value is rounded, not cut: 5950 ms with
    // one digit gives 06.0, so the carry has to reach the seconds. 5349 ms gives 05.3. An unknown
    // or unfinished % code makes the whole result empty.
    const Case cases[] = {
        {"%H:%M:%S.00", "1741183625234", 1, "14:07:05.23"},
        {"%H:%M:%S.000", "1741183625234", 1, "14:07:05.234"},
        {"%H:%M:%S.0", "1741183625234", 1, "14:07:05.2"},
        {"%S.0", "5950", 1, "06.0"},
        {"%S.00", "5996", 1, "06.00"},
        {"%S.0 s", "5349", 1, "05.3 s"},
        {"%S.00", "0", 1, "00.00"},
        {"%Y-%m-%d %H:%M:%S", "1772719629", 0, "2026-03-05 14:07:09"},
        {"%S.0", "1772719629", 0, "09.0"}, // no milliseconds: the zero stays
        {"100%% %Y", "0", 0, "100% 1970"},
        {"%Q", "0", 0, ""},
        {"%Y%", "0", 0, ""},
        // Beyond what can be broken down: the text itself.
        {"%Y", "9000000000000000000", 0, "9000000000000000000"},
    };
    for (const Case &c : cases) {
        char out[64];
        EXPECT_STREQ(DT_strftime(out, c.pattern, c.time, sizeof out, 1, c.withMs), c.out)
            << c.pattern << " " << c.time;
    }
    char small[6];
    // A text that does not fit gives an empty result here, unlike DT_format, which cuts it.
    EXPECT_STREQ(DT_strftime(small, "%Y-%m-%d", "0", sizeof small, 1, 0), "");
    EXPECT_EQ(DT_checkPattern("%a%A%b%B%c%d%H%I%j%m%M%p%S%U%w%W%x%X%y%Y%z%Z%%"), 1);
    // The check accepts a fixed set of codes: %e is refused although many C libraries know it.
    EXPECT_EQ(DT_checkPattern("%e"), 0);
    EXPECT_EQ(DT_checkPattern(nullptr), 0);
}

TEST(DateTime, StrftimeOfNow) {
    char out[16];
    for (int withMs : {0, 1}) {
        // A null time and an empty one both mean the current time, whatever withMs says. The year
        // is only checked against a lower bound, so the test keeps passing as time goes on but
        // needs a clock that is set.
        DT_strftime(out, "%Y", nullptr, sizeof out, 1, withMs);
        ASSERT_EQ(std::strlen(out), 4u);
        EXPECT_GE(std::atoi(out), 2024);
        DT_strftime(out, "%Y", "", sizeof out, 1, withMs);
        EXPECT_GE(std::atoi(out), 2024);
    }
}

TEST(FormatDouble, WholeNumbersAsIntegersOthersTrimmed) {
    struct Case {
        double v;
        const char *out;
    };
    // Whole numbers keep all their digits, as 123456789012 does, until they are too large and take
    // an exponent, as 1e20 does. Other values get six significant digits, so 1234567.5 becomes
    // 1.23457E6 and 123456.5 loses its fraction. Exponents have no plus sign and no leading zeros.
    const Case cases[] = {
        {5, "5"},
        {-3, "-3"},
        {0, "0"},
        {123456789012.0, "123456789012"},
        {2.5, "2.5"},
        {-0.25, "-0.25"},
        {0.1, "0.1"},
        {1.5e-5, "1.5E-5"},
        {1e-10, "1E-10"},
        {1.5e-300, "1.5E-300"},
        {1234567.5, "1.23457E6"},
        {123456.5, "123456"},
        {1e20, "1E20"},
        {1e300, "1E300"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const Case &c : cases) {
        char out[40];
        FMT_formatDouble(out, sizeof out, c.v);
        EXPECT_STREQ(out, c.out) << c.v;
    }
    char small[3];
    FMT_formatDouble(small, sizeof small, 12345);
    // A number that does not fit is cut to the room left, here two digits and the closing zero.
    // The result still looks like a valid number, so the caller has to provide enough space.
    EXPECT_STREQ(small, "12");
    FMT_formatDouble(nullptr, 10, 1.0); // does nothing
}
