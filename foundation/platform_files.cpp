#include "foundation/platform_files.h"

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char g_workingDir[SYS_PATH_SIZE];

// Paths from pages and settings use '\'; the file system takes '/'.
std::string nativePath(const char *path) {
    std::string p(path);
    for (char &c : p)
        if (c == '\\') c = '/';
    return p;
}

} // namespace

// Not built yet: relative names open against the working folder (or the
// process's current folder when none is set) until the letter-case path rules land.
FILE *SYS_fopen(const char *name, const char *mode) {
    if (!name || !*name || !mode) return nullptr;
    if (SYS_isAbsolutePath(name) || !g_workingDir[0]) return SYS_fopenAbs(name, mode);
    char path[SYS_PATH_SIZE];
    SYS_makeAbsPath(path, name);
    return path[0] ? SYS_fopenAbs(path, mode) : nullptr;
}

// Not built yet: '\' becomes '/'; no letter-case fallback.
FILE *SYS_fopenAbs(const char *path, const char *mode) {
    if (!path || !*path || !mode) return nullptr;
    return std::fopen(nativePath(path).c_str(), mode);
}

// Files that hold secrets are created readable by their owner only, and a file
// that existed with wider rights is narrowed before anything is written.
FILE *SYS_fopenPrivate(const char *path) {
    if (!path || !*path) return nullptr;
    int fd = ::open(nativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE *f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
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

int SYS_isAbsolutePath(const char *path) {
    if (!path) return 0;
    if (path[0] == '\\' || path[0] == '/') return 1;
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
}

void SYS_setWorkingDir(const char *path) {
    if (!path) return;
    size_t n = std::strlen(path);
    if (n >= SYS_PATH_SIZE - 1) return;
    std::memcpy(g_workingDir, path, n + 1);
    if (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/') {
        g_workingDir[n] = '\\';
        g_workingDir[n + 1] = '\0';
    }
}

const char *SYS_getWorkingDir() {
    return g_workingDir;
}

void SYS_makeAbsPath(char *dest, const char *path) {
    if (!dest) return;
    dest[0] = '\0';
    if (!path) return;
    size_t n = std::strlen(path);
    if (SYS_isAbsolutePath(path)) {
        if (n < SYS_PATH_SIZE) std::memcpy(dest, path, n + 1);
        return;
    }
    size_t w = std::strlen(g_workingDir);
    if (w + n >= SYS_PATH_SIZE) return;
    std::memcpy(dest, g_workingDir, w);
    std::memcpy(dest + w, path, n + 1);
}

// Not built yet: the process's current folder, without the profile switch and
// the per-user folder rules.
int SYS_getAppPath(char *out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    char cwd[SYS_PATH_SIZE];
    if (!::getcwd(cwd, sizeof cwd - 1)) return 0;
    size_t n = std::strlen(cwd);
    if (n == 0 || cwd[n - 1] != '/') {
        cwd[n++] = '/';
        cwd[n] = '\0';
    }
    if (n >= static_cast<size_t>(size)) return 0;
    std::memcpy(out, cwd, n + 1);
    return static_cast<int>(n);
}

// Not built yet: a rename within one file system.
int SYS_moveFile(const char *from, const char *to) {
    if (!from || !to || !*from || !*to) return 0;
    return std::rename(nativePath(from).c_str(), nativePath(to).c_str()) == 0 ? 1 : 0;
}

// Not built yet: deletes without the failure log line.
int Kestrel_deleteFile(const char *path) {
    if (!path || !*path) return 0;
    return ::unlink(nativePath(path).c_str()) == 0 ? 1 : 0;
}

// Not built yet: without a host dialog the save-as dialog answers "cancel".
int SYS_saveFileDialog(const char *, char *out, int) {
    if (out) out[0] = '\0';
    return 0;
}
