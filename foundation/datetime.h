// Date and time texts: broken-down time (struct tm) to text and back in the 36
// numbered formats of value display types, seconds since 1970 without the
// runtime library's zone rules, strftime with fractions of a second, and the
// date texts of trend files.
//
// Format numbers (date part, time part; numbers outside 0..35 format like 0):
//   0 dd.mm.yyyy hh:nn:ss   1 yyyy.mm.dd h:nn:ss AM/PM   2 dd.mm.yy hh:nn:ss   3 yy.mm.dd h:nn:ss AM/PM
//   4 dd-mm-yyyy  5 yyyy-mm-dd  6 dd-mm-yy  7 yy-mm-dd  8 dd/mm/yyyy  9 yyyy/mm/dd  10 dd/mm/yy
//  11 yy/mm/dd (4..11 with hh:nn:ss)   12 m/d/yyyy h:nn:ss AM/PM   13 m/d/yy h:nn:ss AM/PM
//  14 dd.mm.yyyy hh:nn  15 dd.mm.yyyy  16 dd.mm.yy hh:nn  17 dd.mm.yy  18 hh:nn:ss  19 h:nn:ss AM/PM
//  20 hh:nn  21 h:nn AM/PM  22 duration [days-]hh:nn:ss  23 TOD#hh:nn:ss  24 IEC duration T#90m5s
//  25 dd-mm-yyyy  26 D#yyyy-mm-dd  27 DT#yyyy-mm-dd hh:nn:ss  28 "yyyy-mm-dd "  29 duration [days-]hh:nn
//  30 dd-mm-yyyy hh:nn  31 yyyy-mm-dd hh:nn  32 dd/mm/yyyy hh:nn  33 yyyy/mm/dd hh:nn
//  34 yyyy.mm.dd hh:nn  35 "yyyy.mm.dd "
// Durations: formatting reads whole days from tm_yday; parsing stores days + 1
// in tm_mday, so that DT_toEpochUtc of the result is the duration in seconds.
// Declared elsewhere too: FMT_ also in foundation/strings.h, values/value_kinds.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// Engine-wide switches. Time-zone flag: 1 local time, 0 UTC (from the setting
// tmz_en, "QP_tmz_en" and date actions). Default format: the "PM_AM" number.
void DT_setTimeZoneFlag(int local);
int DT_timeZoneFlag();
void DT_setDefaultFormat(int number);
int DT_defaultFormat();

int DT_isLeapYear(int year);                  // Gregorian, full year
int64_t DT_yearSeconds(int year);             // 31622400 or 31536000
int DT_daysInMonth(int year, int month);      // month 0..11; 0 for another month
int64_t DT_monthSeconds(int year, int month); // year in full or since 1900 (below 1900)

// Seconds since 1970 of a UTC broken-down time by closed formula: years before
// 1970 count as 1970, no field is normalised. -1 for a month outside 0..11.
int64_t DT_toEpochUtc(const struct tm *t);
// Local conversion with the time-zone flag, else DT_toEpochUtc; -1 becomes 0.
int64_t DT_mktime(const struct tm *t);
// Seconds to broken-down time (local with the time-zone flag, else UTC) into the
// caller's record; null when the time cannot be broken down.
struct tm *DT_breakDown(int64_t seconds, struct tm *out);

// Text of the date part, the time part or both into out (size bytes with the
// zero); the characters written, 0 for an empty part.
int DT_formatDate(char *out, size_t size, const struct tm *t, int number);
int DT_formatTime(char *out, size_t size, const struct tm *t, int number);
int DT_format(char *out, size_t size, const struct tm *t, int number);
int DT_formatDateDefault(char *out, size_t size, const struct tm *t);
int DT_formatTimeDefault(char *out, size_t size, const struct tm *t);
int DT_formatDefault(char *out, size_t size, const struct tm *t);

// Text to broken-down time: 1 when accepted. Out-of-range months, days, hours,
// minutes, seconds and years above 9999 are refused; fields not parsed (and all
// fields of a refused text) keep their values.
int DT_parseDate(struct tm *t, const char *text, int number);
int DT_parseTime(struct tm *t, const char *text, int number);
int DT_parse(struct tm *t, const char *text, int number);
int DT_parseDateDefault(struct tm *t, const char *text);
int DT_parseTimeDefault(struct tm *t, const char *text);

// Trend-file time stamp ("dd.mm.yyyy hh:mm:ss", a.m./p.m. allowed) as local
// seconds since 1970; 0 when the text is not a date.
int64_t DT_parseToEpoch(const char *text);

// strftime of a time given as text (seconds, or milliseconds with withMs; null
// or empty means now), broken down as UTC with utc set, else local. With
// milliseconds, "%S.0", "%S.00" and "%S.000" show tenths, hundredths or
// milliseconds. Returns out, empty when the pattern is refused.
char *DT_strftime(char *out, const char *pattern, const char *timeText, size_t size, int utc, int withMs);
int DT_checkPattern(const char *pattern); // 1 when every '%' is followed by one of aAbBcdHIjmMpSUwWxXyYzZ%

// A double as text: whole numbers as an integer, others as "%G" with the
// exponent trimmed (1.5E-005 -> 1.5E-5). A null out does nothing.
void FMT_formatDouble(char *out, size_t size, double value);
