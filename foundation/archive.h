// Archive extraction: zip archives of pages and projects, and gzip-compressed files, unpacked
// onto the RAM disk. minizip reads the archive and zlib inflates, both through a table of
// functions over the engine's file-handle layer (archives may lie on the RAM disk or be local
// files; the outputs are RAM-disk files).
//
// Entry names come from outside: an absolute name or one with a ".." segment (after '\' became
// '/') is refused, and so is a folder entry; refused entries and entries that could not be
// written are not counted as extracted.
#pragma once

#include <minizip/unzip.h>

// The file-function table: minizip's reading functions, and the three that write extracted
// files. Streams are file-handle-layer handles carried as pointers (0: none).
struct ZIP_FileFuncs {
    zlib_filefunc_def reading;                          // open, read, write, tell, seek, close, error, opaque
    int (*openOutput)(const char *name, int modeFlags); // handle, 0 when not opened
    int (*write)(int handle, const void *bytes, int count);
    int (*closeOutput)(int handle);
};

constexpr int ZIP_SKIPPED = 1; // ZIP_extractEntry: the entry was not written; go on with the next
constexpr int GZ_DAMAGED = -3; // GZ_decompress: a data error or a truncated stream (output cut short)
constexpr int GZ_WRITE_FAILED = -4;

void ZIP_initFileFuncs(ZIP_FileFuncs *funcs); // the engine's table (RA_ functions)

int ZIP_extractAll(const char *archive, int lowerCase); // entries extracted
// Entries extracted; prefix (or null) goes before every output name. The two middle
// arguments are unused. funcs null: the engine's table.
int ZIP_extractArchive(const char *archive, const char *prefix, int, int, int lowerCase,
                       const ZIP_FileFuncs *funcs);
// The current entry: 0 extracted, ZIP_SKIPPED, or a negative error (which ends the archive).
int ZIP_extractEntry(unzFile zip, const char *prefix, int lowerCase, const char *archive,
                     const ZIP_FileFuncs *funcs);

// 0; -1 input or output not opened or inflate not started; -2 no work buffer; GZ_DAMAGED;
// GZ_WRITE_FAILED.
int GZ_decompressFile(const char *input, const char *output);
int GZ_decompress(const char *input, const char *output, const ZIP_FileFuncs *funcs);
