// Files written whole: a temporary beside the target, then a rename over it. Kept apart from
// the other platform file functions because it needs nothing of the engine: the control
// library builds it in with the registry file.
#include "foundation/platform_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// Every file written whole takes the same two steps: a new temporary "<target>.tmp" beside the
// target (never followed when it is a link, permission bits mode), then flushed to disk and
// renamed over the target, unless no one may write the target. A failed step removes the
// temporary, so the old file keeps its contents. Both paths are native.
FILE *SYS_openTemporary(const char *temp, unsigned mode) {
    int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd < 0) return nullptr;
    struct stat st {};
    FILE *f = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fchmod(fd, static_cast<mode_t>(mode)) == 0
                  ? fdopen(fd, "wb")
                  : nullptr;
    if (!f) {
        ::close(fd);
        ::unlink(temp);
    }
    return f;
}

int SYS_commitTemporary(FILE *f, const char *temp, const char *target, int written) {
    bool ok = written && std::ferror(f) == 0;
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    struct stat st {};
    if (ok && lstat(target, &st) == 0 && S_ISREG(st.st_mode) && SYS_isReadOnlyMode(st.st_mode)) ok = false;
    if (!ok || std::rename(temp, target) != 0) {
        ::unlink(temp);
        return 0;
    }
    return 1;
}

int SYS_isReadOnlyMode(unsigned mode) {
    return (mode & 0222) == 0 ? 1 : 0;
}

int SYS_replaceFile(const char *path, unsigned mode, int (*write)(FILE *f, void *data), void *data) {
    if (!path || !*path || !write) return 0;
    const std::string temp = std::string(path) + ".tmp";
    FILE *f = SYS_openTemporary(temp.c_str(), mode);
    if (!f) return 0;
    const bool written = write(f, data) == 1;
    return SYS_commitTemporary(f, temp.c_str(), path, written) ? 1 : -1;
}
