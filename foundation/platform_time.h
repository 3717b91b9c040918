// Platform time: the wall clock in several resolutions, local time, the millisecond tick
// count and sleeps.
// Declared elsewhere too: SYS_ also in engine/pointer.h, foundation/builtin_pages.h,
// foundation/platform_files.h, foundation/platform_net.h, foundation/platform_sound.h,
// foundation/platform_system.h, foundation/registry.h, foundation/streams.h, foundation/textconv.h.
#pragma once

#include <cstdint>
#include <ctime>
// <sys/syscall.h> names the time system call SYS_time; the function below owns
// that name, so the macro is included once here (it has a guard) and removed.
#include <sys/syscall.h>
#undef SYS_time

// ---- Wall clock (UTC) ---------------------------------------------------------------------
int64_t SYS_time();   // seconds since 1 January 1970 UTC
int64_t SYS_timeMs(); // milliseconds since then
int64_t SYS_timeUs(); // microseconds since then
int SYS_msPart();     // the millisecond part 0..999 of now (seeds the pseudo-random numbers)

// ---- Local time -------------------------------------------------------------------------------
void SYS_initTimeZone(); // reads the time-zone rules (TZ, /etc/localtime) once at start-up
std::tm SYS_localTime(); // broken-down local time of now
void SYS_nowParts(int *year, int *month, int *day, int *hour, int *minute, int *second); // month 1-12
int SYS_formatNow(char *out, int size); // "dd.mm.yyyy hh:mm:ss" of local now; returns the length
// The same text for a given local time (the form the log stamps and SYS_formatNow use).
int SYS_formatTime(char *out, int size, const std::tm &t);
// "%a, %d %b %Y %H:%M:%S GMT" of a time in seconds since 1970, in the calling thread's buffer.
const char *SYS_httpDate(int64_t seconds);
// Reads such a date (also a cookie's "06-Nov-1994" form) into seconds; 0 when it is none.
int SYS_parseHttpDate(const char *text, int64_t *seconds);
void SYS_logTimeInfo(); // the time block of the start-up log (debug_level 1 or more)

// ---- Ticks and sleeps ---------------------------------------------------------------------
// Milliseconds of a monotonic clock, wrapping at 2^32 like a 32-bit tick count: differences
// taken as uint32_t stay right across the wrap.
uint32_t SYS_tickCount();
void SYS_sleep(int milliseconds); // suspends the calling thread; 0 or less yields
// The tick ms from now, as a deadline that is tested by the signed difference
// (int32_t(deadline - SYS_tickCount()) <= 0: passed): odd, so never 0 (which means none), and at
// most 2^31 - 1 ahead, so that no bound up to INT32_MAX reads as passed at once.
uint32_t SYS_deadlineAfter(uint32_t ms);

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
// Replaces the tick every interval measurement reads (the log's service, kept connections, the
// system variables' clocks); null restores the monotonic clock. No engine road moves time on.
void SYS_setTickSource(uint32_t (*ticks)());
