// Platform files, folders and paths.
#pragma once

#include <cstdint>
#include <cstdio>

FILE *SYS_fopen(const char *name, const char *mode); // open; relative names against the working folder
int64_t SYS_fsize(FILE *stream);                     // size of an open stream in bytes, -1 on failure
// Save-as dialog with a proposed file name; csv selects the CSV filter, else
// the caller's kind. OK writes the chosen path (260 bytes) and gives 1; else 0.
int SYS_saveFileDialog(const char *defaultName, char *out, int csv);
