// RAM disk: the engine's in-memory files.
#pragma once

unsigned RA_peak(); // highest number of bytes in use seen when a written file was closed

// Files: name with or without "RA://", mode as fopen's ("rb", "wb", "ab").
int RA_open(const char *name, const char *mode);             // handle 16..31, -1 failure, -2 busy
int RA_write(const void *data, int size, int n, int handle); // bytes written, -1 when full
int RA_close(int handle);                                    // 0
