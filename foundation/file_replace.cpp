// Files written whole (a temporary beside the target, then a rename over it) and the native open
// of a C stream. Kept apart from the other platform file functions because they need nothing of
// the engine: the control library builds them in with the registry file.
#include "foundation/platform_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Mode letters for fopen: Windows' text flag 't' and ",ccs=" encodings mean nothing to
// glibc (",ccs=" would even switch the stream to wide characters); 'e' keeps the file
// from leaking into started programs.
bool cleanMode(const char *mode, char (&out)[8], bool &writes) {
    int n = 0;
    writes = false;
    for (const char *p = mode; *p && *p != ','; p++) {
        if (!std::strchr("rwab+x", *p)) continue;
        if (*p == 'w' || *p == 'a' || *p == '+') writes = true;
        if (n < 6) out[n++] = *p;
    }
    if (n == 0 || !std::strchr("rwa", out[0])) return false;
    out[n++] = 'e';
    out[n] = 0;
    return true;
}

// The temporary's name for target (a name in folder, or a path): "<target>.tmp", or with
// SYS_TEMP_UNIQUE ".qp-<pid>-<serial>.tmp" in the target's own folder. false when it does not fit.
bool temporaryName(const char *target, unsigned flags, char *temp, int size) {
    static std::atomic<unsigned> serial{0};
    int n;
    if (flags & SYS_TEMP_UNIQUE) {
        const char *slash = std::strrchr(target, '/');
        const int folderLength = slash ? int(slash - target + 1) : 0;
        n = std::snprintf(temp, size_t(size), "%.*s.qp-%d-%u.tmp", folderLength, target, int(getpid()),
                          serial++);
    } else {
        n = std::snprintf(temp, size_t(size), "%s.tmp", target);
    }
    return n > 0 && n < size;
}

} // namespace

FILE *SYS_fopenNative(const char *path, const char *mode) {
    if (!path || !*path || !mode) return nullptr;
    char cleaned[8];
    bool writes = false;
    if (!cleanMode(mode, cleaned, writes)) return nullptr;
    struct stat st {};
    if (!writes) {
        // Opening a named pipe for reading waits for a writer: nothing the engine reads is one.
        if (stat(path, &st) == 0 && S_ISFIFO(st.st_mode)) {
            errno = EACCES;
            return nullptr;
        }
    } else if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && SYS_isReadOnlyMode(st.st_mode)) {
        // Root may write anything: a file that no one may write stays unwritten all the same.
        errno = EACCES;
        return nullptr;
    }
    return std::fopen(path, cleaned);
}

// Every file written whole takes the same two steps: a new temporary beside the target (never
// followed when it is a link), then flushed to disk and renamed over the target, unless no one
// may write the target. A failed step removes the temporary, so the old file keeps its contents.
FILE *SYS_openTemporaryAt(int folder, const char *target, unsigned mode, unsigned flags, char *temp,
                          int size) {
    if (!target || !*target || !temp || size <= 0) return nullptr;
    temp[0] = 0;
    // A name nothing holds is tried a few times: another process may have taken one.
    for (int attempt = 0; attempt < ((flags & SYS_TEMP_UNIQUE) ? 16 : 1); attempt++) {
        if (!temporaryName(target, flags, temp, size)) break;
        const int how =
            O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | ((flags & SYS_TEMP_UNIQUE) ? O_EXCL : O_TRUNC);
        const int fd = ::openat(folder, temp, how, static_cast<mode_t>(mode));
        if (fd < 0 && errno == EEXIST && (flags & SYS_TEMP_UNIQUE)) continue;
        if (fd < 0) break;
        // The permission bits: mode, or a replaced plain file's (never set-user, set-group or
        // sticky bits on new contents); a new file keeps mode less the umask then. A file system
        // that refuses to take a replaced file's bits over (a share or stick mounted for
        // everyone) leaves the new file as it made it: no failure.
        bool setMode = true;
        mode_t bits = static_cast<mode_t>(mode);
        struct stat old {};
        if (flags & SYS_TEMP_TARGET_MODE) {
            setMode = ::fstatat(folder, target, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
            bits = old.st_mode & 0777;
        }
        struct stat st {};
        const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const bool modeHeld = plain && (!setMode || ::fchmod(fd, bits) == 0 || (flags & SYS_TEMP_TARGET_MODE));
        FILE *f = modeHeld ? ::fdopen(fd, "wb") : nullptr;
        if (!f) {
            ::close(fd);
            ::unlinkat(folder, temp, 0);
        }
        return f;
    }
    temp[0] = 0;
    return nullptr;
}

int SYS_commitTemporaryAt(FILE *f, int folder, const char *temp, const char *target, int written) {
    if (!f) return 0;
    bool ok = written && std::ferror(f) == 0;
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    struct stat st {};
    if (ok && ::fstatat(folder, target, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        SYS_isReadOnlyMode(st.st_mode))
        ok = false;
    if (!ok || ::renameat(folder, temp, folder, target) != 0) {
        ::unlinkat(folder, temp, 0);
        return 0;
    }
    return 1;
}

FILE *SYS_openTemporary(const char *target, unsigned mode, char *temp, int size) {
    return SYS_openTemporaryAt(AT_FDCWD, target, mode, 0, temp, size);
}

int SYS_commitTemporary(FILE *f, const char *temp, const char *target, int written) {
    return SYS_commitTemporaryAt(f, AT_FDCWD, temp, target, written);
}

int SYS_isReadOnlyMode(unsigned mode) {
    return (mode & 0222) == 0 ? 1 : 0;
}

int SYS_isReplaceableAt(int folder, const char *name) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 1 : 0;
    return S_ISREG(st.st_mode) && !SYS_isReadOnlyMode(st.st_mode) &&
                   ::faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0
               ? 1
               : 0;
}

int SYS_replaceFile(const char *path, unsigned mode, int (*write)(FILE *f, void *data), void *data) {
    if (!path || !*path || !write) return 0;
    const std::string name(path);
    std::string temp(name.size() + 32, '\0');
    FILE *f = SYS_openTemporary(path, mode, temp.data(), int(temp.size()));
    if (!f) return 0;
    const bool written = write(f, data) == 1;
    return SYS_commitTemporary(f, temp.c_str(), path, written) ? 1 : -1;
}
