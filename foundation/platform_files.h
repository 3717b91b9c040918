// Platform files, folders and paths.
#pragma once

#include <cstdint>
#include <cstdio>

FILE *SYS_fopen(const char *name, const char *mode); // open; relative names against the working folder
int64_t SYS_fsize(FILE *stream);                     // size of an open stream in bytes, -1 on failure
