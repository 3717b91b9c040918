// Platform time: wall clock and local-time texts.
#pragma once

#include <cstdint>
// <sys/syscall.h> names the time system call SYS_time; the function below owns
// that name, so the macro is included once here (it has a guard) and removed.
#include <sys/syscall.h>
#undef SYS_time

int64_t SYS_time();                     // seconds since 1 January 1970 UTC
int SYS_formatNow(char *out, int size); // "dd.mm.yyyy hh:mm:ss" of local now; returns the length
