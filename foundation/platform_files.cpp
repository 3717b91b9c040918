#include "foundation/platform_files.h"

// Not built yet: relative names open against the process's current folder until
// the working folder and the '\'/letter-case path rules land.
FILE *SYS_fopen(const char *name, const char *mode) {
    if (!name || !*name || !mode) return nullptr;
    return std::fopen(name, mode);
}

// Size by seeking to the end and back to where the stream was.
int64_t SYS_fsize(FILE *stream) {
    if (!stream) return -1;
    off_t pos = ftello(stream);
    if (pos < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
    off_t end = ftello(stream);
    fseeko(stream, pos, SEEK_SET);
    return end;
}

// Not built yet: without a host dialog the save-as dialog answers "cancel".
int SYS_saveFileDialog(const char *, char *out, int) {
    if (out) out[0] = '\0';
    return 0;
}
