// Platform files, folders and paths.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int SYS_PATH_SIZE = 260; // path buffers: at most 259 characters and the NUL

FILE *SYS_fopen(const char *name, const char *mode);    // open; relative names against the working folder
FILE *SYS_fopenAbs(const char *path, const char *mode); // open a path as given
FILE *SYS_fopenPrivate(const char *path);               // create or truncate for writing, owner-only (0600)
int64_t SYS_fsize(FILE *stream);                        // size of an open stream in bytes, -1 on failure

int SYS_isAbsolutePath(const char *path);           // begins with '\' or '/', or a letter and ':'
void SYS_setWorkingDir(const char *path);           // a separator is appended; 259 characters or more ignored
const char *SYS_getWorkingDir();                    // empty until set
void SYS_makeAbsPath(char *dest, const char *path); // dest (SYS_PATH_SIZE bytes): absolute, or behind the
                                                    // working folder; empty when too long
int SYS_getAppPath(char *out, int size); // the application folder, ending in a separator; its length

int SYS_moveFile(const char *from, const char *to); // moves or renames, replacing the target; 1 or 0
int Kestrel_deleteFile(const char *path);           // 1 when deleted, else 0

// Save-as dialog with a proposed file name; csv selects the CSV filter, else
// the caller's kind. OK writes the chosen path (260 bytes) and gives 1; else 0.
int SYS_saveFileDialog(const char *defaultName, char *out, int csv);
