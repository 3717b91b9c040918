// Calendar names: "QP_Calendar." followed by a field gives pages a date and time calculator.
//
// A global set of date and time fields (day, month 0..11, year, hour, minute, second, weekday,
// day of the year, time text, time stamp, time-zone name), conversions between time stamps and
// fields, days in a month, the weekday of a month's first day, calendar weeks and the Monday of
// the previous, current and next week. Names that carry "_INDCO." and a suffix work on plain
// containers of that suffix instead of the global fields. Times are local while the time-zone
// switch is on, else UTC. Engine thread, or the host's thread under the engine lock.
#pragma once

// ---- Names (the field is the text after "QP_Calendar.") ------------------------------------------
int CAL_read(const char *field, char *out);        // 1 when the field is known (out: 256 bytes), else 0
int CAL_write(const char *text, const char *field); // 1 handled, 0: store the text as a plain container

// ---- Arithmetic (month 0..11, full year; weekday 0 Sunday) -----------------------------------------
int CAL_firstWeekdayOfMonth(int year, int month);
int CAL_weekNumber(int year, int month, int day); // the days of late December stay in the old year
// The Monday of the week `offset` days (-7, 0, 7) from the date's week: its day, month or year;
// -1 for a day below 1 or an offset outside -7..7.
int CAL_weekStartDay(int year, int month, int day, int offset);
int CAL_weekStartMonth(int year, int month, int day, int offset);
int CAL_weekStartYear(int year, int month, int day, int offset);
int CAL_parseTime(const char *text); // "h:m:s" with AM/PM forms into the global time; 1 taken
