// Platform paths: the engine's folders, path joining and resolution, the native form of
// a path (separators and letter case) and opening C streams.
#include "foundation/platform_files.h"
#include "foundation/streams.h"

#include "foundation/log.h"
#include "foundation/registry.h"
#include "foundation/strings.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The folders are written at start-up or by host calls and read by every thread.
char g_workingDir[SYS_PATH_SIZE];
// Either empty or ending in '/', because SYS_setHmiPath stores a folder only after
// endWithSeparator has succeeded; the path builders below therefore append to it without adding a
// slash.
char g_hmiPath[SYS_PATH_SIZE];
char g_installPath[SYS_PATH_SIZE];
// While this is 1, SYS_getAppPath passes over the current directory and takes the folder of the
// running program.
std::atomic<int> g_controlHosted{0};

std::mutex g_relayLock; // the page engine writes the relay folder while the web server reads paths
char g_relayFolder[1024];

// Each thread starts with 0 and can only mark itself; nothing here sets the flag back, so the mark
// lasts as long as the thread.
thread_local int t_webServerThread = 0;

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool exists(const std::string &path) {
    // lstat does not follow links, so a symbolic link whose target is missing still counts as
    // existing and its name is kept as written.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The one entry of folder whose name equals name without regard to case; empty when
// there is none or more than one (then no guess is made).
std::string entryNoCase(const std::string &folder, const std::string &name) {
    // An empty folder stands for the start of a relative path, hence the current directory.
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string found;
    int matches = 0;
    while (dirent *e = readdir(dir)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            // The scan goes on after a match, since only a full count can reveal a second one:
            // with "Logo.png" and "LOGO.png" in the folder, a request for "logo.png" counts 2 and
            // yields empty.
            matches++;
        }
    }
    closedir(dir);
    return matches == 1 ? found : std::string();
}

// Walks the path name by name; a name that does not exist is replaced by its one
// case-insensitive match. From the first name without a match on, the rest stays as written.
std::string matchCase(const std::string &path) {
    std::string done;
    size_t i = 0;
    // From here on, done is empty or ends in '/' whenever a name is joined to it, so done + name
    // is a usable path at each step.
    if (!path.empty() && path[0] == '/') {
        done = "/";
        i = 1;
    }
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(i, end - i);
        // Empty names come from doubled slashes; like "." and ".." they are copied without a
        // lookup.
        if (!name.empty() && name != "." && name != ".." && !exists(done + name)) {
            std::string match = entryNoCase(done, name);
            // Keeping the rest lets a new file be created in a folder found by case. If only
            // "/data/pages" exists, "/data/Pages/new.txt" becomes "/data/pages/" after the second
            // name, "new.txt" has no match, and the result is "/data/pages/new.txt".
            if (match.empty()) return done + path.substr(i);
            name = match;
        }
        done += name;
        if (end < path.size()) done += '/';
        i = end + 1;
    }
    return done;
}

// Appends a '/' unless the folder is empty or ends in a separator; false when it does not fit.
bool endWithSeparator(char *folder, int size) {
    size_t n = std::strlen(folder);
    if (n == 0 || isSeparator(folder[n - 1])) return true;
    // Two more bytes are needed, the slash and the terminator: a folder of 8 characters fits a
    // size of 10 but not 9, and is then left unchanged.
    if (static_cast<int>(n) + 2 > size) return false;
    folder[n] = '/';
    folder[n + 1] = 0;
    return true;
}

void toForwardSlashes(char *s) {
    STR_replaceChar(s, '\\', '/');
}

// Returns the position after the whole text even when it was cut or out is null, so the caller can
// measure and detect overflow. With size 4, "abcdef" from position 0 writes "abc" and returns 6.
// The last byte stays free for the terminator, which the caller must write.
int appendText(char *out, int size, int at, const char *text) {
    for (; *text; text++, at++)
        if (out && at < size - 1) out[at] = *text;
    return at;
}

} // namespace

// ---- Native form ----------------------------------------------------------------------------

int SYS_nativePath(char *out, int size, const char *path) {
    if (!out || size <= 0) return 0;
    // out is cleared before path is read, so the two must not be the same buffer.
    out[0] = 0;
    if (!path || !*path) return 0;
    std::string p(path);
    for (char &c : p)
        if (c == '\\') c = '/';
    // The exact spelling is tried first: it wins over other spellings and spares the folder scans
    // of matchCase.
    if (!exists(p)) p = matchCase(p);
    // A result that does not fit is refused, not cut, because a shortened path could name another
    // file. The 0 returned here is the same as for an empty path.
    if (static_cast<int>(p.size()) >= size) return 0;
    std::memcpy(out, p.c_str(), p.size() + 1);
    return static_cast<int>(p.size());
}

// ---- Folders ----------------------------------------------------------------------------------

int SYS_isAbsolutePath(const char *path) {
    if (!path) return 0;
    if (isSeparator(path[0])) return 1;
    // The drive form needs no slash after the colon, so "C:pages" counts as absolute too.
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
}

void SYS_setWorkingDir(const char *path) {
    // This leaves room for the added slash and the terminator, so endWithSeparator below cannot
    // fail. A null or overlong path leaves the previous folder in force.
    if (!path || std::strlen(path) >= SYS_PATH_SIZE - 1) return;
    char folder[SYS_PATH_SIZE];
    STR_copy(folder, path, sizeof folder);
    toForwardSlashes(folder);
    endWithSeparator(folder, sizeof folder);
    std::memcpy(g_workingDir, folder, sizeof folder);
}

const char *SYS_getWorkingDir() {
    return g_workingDir;
}

void SYS_setHmiPath(const char *path) {
    // 258 characters plus a slash and a terminator make 260 bytes; the sum test for relative paths
    // below keeps the same limit.
    if (!path || std::strlen(path) > 258) return;
    char folder[SYS_PATH_SIZE];
    if (SYS_isAbsolutePath(path)) {
        STR_copy(folder, path, sizeof folder);
    } else {
        // A relative path extends the present HMI path, so calls build on each other: "/srv/hmi/"
        // followed by "pages" gives "/srv/hmi/pages/". An empty text changes nothing, and ".." is
        // not collapsed.
        if (std::strlen(g_hmiPath) + std::strlen(path) >= 259) return;
        STR_copy(folder, g_hmiPath, sizeof folder);
        STR_append(folder, path, sizeof folder);
    }
    toForwardSlashes(folder);
    if (!endWithSeparator(folder, sizeof folder)) return;
    std::memcpy(g_hmiPath, folder, sizeof folder);
    LOG_printStr(0, "Set HMI path [%s]\n", g_hmiPath);
}

const char *SYS_getHmiPath() {
    return g_hmiPath;
}

void SYS_setControlHosted(int hosted) {
    g_controlHosted.store(hosted ? 1 : 0);
}

int SYS_getAppPath(char *out, int size) {
    if (!out || size <= 0) return 0;
    std::string folder;
    char buf[4096];
    if (REG_readInt("Settings", "cwd_en", 1) != 0 && !g_controlHosted.load()) {
        if (getcwd(buf, sizeof buf)) folder = buf;
    } else {
        // readlink writes no terminator, so one byte is held back for it.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            buf[n] = 0;
            char *slash = std::strrchr(buf, '/');
            if (slash) folder.assign(buf, static_cast<size_t>(slash - buf));
        }
    }
    // The slash comes before the prefix test below, so a program lying directly in "/opt" gives
    // "/opt/" and is recognised. If no folder was found, the result is "/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    // A program installed into the system's folders cannot write next to itself: its
    // files go to the user's data folder instead.
    if (folder.rfind("/usr/", 0) == 0 || folder.rfind("/opt/", 0) == 0) {
        folder = SYS_userDataHome() + "/Kestrelwork/Quillpane/";
        SYS_createPath(folder.c_str(), static_cast<int>(folder.size()));
    }
    STR_copy(out, folder.c_str(), size);
    return static_cast<int>(std::strlen(out));
}

const char *SYS_getInstallPath() {
    int size = sizeof g_installPath;
    char value[SYS_PATH_SIZE];
    if (SYS_readRegistry("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Quillpane_XP.exe",
                         SYS_HKEY_LOCAL_MACHINE, "Path", value, &size) == 0)
        STR_copy(g_installPath, value, sizeof g_installPath);
    else
        g_installPath[0] = 0;
    return g_installPath;
}

// No size is passed: dest must hold SYS_PATH_SIZE bytes. It ends up empty when path is null or the
// result does not fit. Separators stay as written, and the working folder already brings its own
// slash.
void SYS_makeAbsPath(char *dest, const char *path) {
    if (!dest) return;
    dest[0] = 0;
    if (!path) return;
    size_t n = std::strlen(path);
    if (SYS_isAbsolutePath(path)) {
        if (n < SYS_PATH_SIZE) std::memcpy(dest, path, n + 1);
        return;
    }
    size_t w = std::strlen(g_workingDir);
    if (w + n < SYS_PATH_SIZE) {
        std::memcpy(dest, g_workingDir, w);
        std::memcpy(dest + w, path, n + 1);
    }
}

void SYS_setRelayFolder(const char *folder) {
    std::lock_guard<std::mutex> hold(g_relayLock);
    STR_copy(g_relayFolder, folder ? folder : "", sizeof g_relayFolder);
}

// Hands out a copy instead of a pointer, since another thread may rewrite the folder as soon as
// the lock is released.
int SYS_copyRelayFolder(char *out, int size) {
    if (!out || size <= 0) return 0;
    std::lock_guard<std::mutex> hold(g_relayLock);
    STR_copy(out, g_relayFolder, size);
    return static_cast<int>(std::strlen(out));
}

void SYS_markWebServerThread() {
    t_webServerThread = 1;
}

int SYS_isWebServerThread() {
    return t_webServerThread;
}

// Without a usable buffer this only measures, returning the length without the terminator. With
// the HMI path "/srv/hmi/" (9), no relay folder and "a.htm" (5) it returns 14, so the buffer needs
// 15 bytes. A smaller buffer is emptied and gives 0.
int SYS_resolvePath(char *out, int size, const char *path) {
    if (out && size > 0) out[0] = 0;
    if (!path) return 0;
    char relay[1024] = "";
    bool absolute = SYS_isAbsolutePath(path);
    if (!absolute && t_webServerThread) SYS_copyRelayFolder(relay, sizeof relay);
    int length = 0;
    char *target = out && size > 0 ? out : nullptr;
    if (!absolute) {
        length = appendText(target, size, length, g_hmiPath);
        length = appendText(target, size, length, relay);
    }
    length = appendText(target, size, length, path);
    if (!target) return length;
    if (length + 1 > size) {
        out[0] = 0;
        return 0;
    }
    out[length] = 0;
    toForwardSlashes(out);
    return length;
}

void SYS_makePath(char *out, int size, const char *folder, const char *name, const char *extension) {
    if (!out || size <= 0 || !folder || !name || !extension) return;
    STR_copy(out, folder, size);
    size_t n = std::strlen(out);
    if (n > 0 && !isSeparator(out[n - 1])) STR_append(out, "/", size);
    STR_append(out, name, size);
    // The extension may come with or without its dot: "htm" and ".htm" both turn "page" into
    // "page.htm", and an empty one adds nothing.
    if (extension[0] && extension[0] != '.') STR_append(out, ".", size);
    STR_append(out, extension, size);
}

// ---- Opening ----------------------------------------------------------------------------------

FILE *SYS_fopenAbs(const char *path, const char *mode) {
    char native[4096];
    if (!path || !*path || !SYS_nativePath(native, sizeof native, path)) return nullptr;
    return SYS_fopenNative(native, mode);
}

FILE *SYS_fopen(const char *path, const char *mode) {
    if (!path || !*path) return nullptr;
    if (SYS_isAbsolutePath(path)) return SYS_fopenAbs(path, mode);
    char full[SYS_PATH_SIZE];
    // Checked before joining, so that an overlong path fails instead of opening a shortened name.
    if (std::strlen(g_workingDir) + std::strlen(path) >= SYS_PATH_SIZE) return nullptr;
    STR_copy(full, g_workingDir, sizeof full);
    STR_append(full, path, sizeof full);
    return SYS_fopenAbs(full, mode);
}

const char *SYS_fileUrlPath(const char *path) {
    if (!path || !STR_startsWithNoCase("file://", path)) return nullptr;
    const char *rest = path + 7;
    // "file:///C:/x": the slash before a drive letter is not part of the path.
    if (rest[0] == '/' && ((rest[1] >= 'A' && rest[1] <= 'Z') || (rest[1] >= 'a' && rest[1] <= 'z')) &&
        rest[2] == ':')
        rest++;
    return rest;
}

FILE *SYS_fopenLocal(const char *path, const char *mode) {
    if (!path || !*path) return nullptr;
    char full[SYS_PATH_SIZE];
    // A longer text is handed on as it stands; the open refuses what does not fit.
    if (const char *local = SYS_fileUrlPath(path)) return SYS_fopenAbs(local, mode);
    // A full path names its file wherever it lies (a start page given by the host).
    if (SYS_isAbsolutePath(path)) return SYS_fopenAbs(path, mode);
    char relay[1024] = "";
    if (!t_webServerThread) SYS_copyRelayFolder(relay, sizeof relay);
    if (std::strlen(g_hmiPath) + std::strlen(relay) + std::strlen(path) > 258) return nullptr;
    STR_copy(full, g_hmiPath, sizeof full);
    STR_append(full, relay, sizeof full);
    STR_append(full, path, sizeof full);
    return SYS_fopenAbs(full, mode);
}

namespace {
FILE *openPrivate(const char *path, bool append);
} // namespace

FILE *SYS_fopenPrivate(const char *path) {
    return openPrivate(path, false);
}

FILE *SYS_fopenPrivateAppend(const char *path) {
    return openPrivate(path, true);
}

namespace {
FILE *openPrivate(const char *path, bool append) {
    char native[4096];
    if (!path || !*path || !SYS_nativePath(native, sizeof native, path)) return nullptr;
    struct stat st {};
    // This has to precede the open, which would already empty the file through O_TRUNC. It also
    // holds for root, whom the permission bits alone would not stop.
    if (stat(native, &st) == 0 && S_ISREG(st.st_mode) && SYS_isReadOnlyMode(st.st_mode)) {
        errno = EACCES;
        return nullptr;
    }
    // Files that hold secrets are created readable by their owner only, and a file that
    // existed with wider rights is narrowed before anything is written.
    int fd = ::open(native, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat opened {};
    // The mode given to open applies only to a file it creates, so an existing one needs fchmod.
    // Devices and pipes keep their rights.
    if (::fstat(fd, &opened) != 0 || (S_ISREG(opened.st_mode) && ::fchmod(fd, 0600) != 0)) {
        ::close(fd);
        return nullptr;
    }
    FILE *f = ::fdopen(fd, append ? "ab" : "wb");
    // fdopen takes over the descriptor only when it succeeds; after a failure it must be closed
    // here.
    if (!f) ::close(fd);
    return f;
}
} // namespace

FILE *SYS_fopenInside(const char *folder, const char *path, const char *mode) {
    if (!folder || !path || !mode || (mode[0] != 'w' && mode[0] != 'a')) return nullptr;
    char nativeFolder[4096], nativePath[4096];
    if (!SYS_nativePath(nativeFolder, sizeof nativeFolder, folder) ||
        !SYS_nativePath(nativePath, sizeof nativePath, path))
        return nullptr;
    char realFolder[PATH_MAX], realDir[PATH_MAX];
    // realpath resolves links and "..", so the comparison below is between real locations. It
    // fails for a missing folder, which means the folder and the file's directory must both exist
    // beforehand.
    if (!::realpath(nativeFolder, realFolder)) return nullptr;
    std::string dir = nativePath;
    const size_t slash = dir.rfind('/');
    // The directory is resolved instead of the file, which may not exist yet: "a.txt" gives ".",
    // "/a.txt" gives "/", and "/x/y/a.txt" gives "/x/y".
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    if (!::realpath(dir.c_str(), realDir)) return nullptr;
    const size_t n = std::strlen(realFolder);
    // The character after the prefix must end a name, otherwise "/srv/export2" would pass for
    // "/srv/export". The root needs its own case, as its one slash is already part of the prefix.
    const bool inside = std::strncmp(realDir, realFolder, n) == 0 &&
                        (realDir[n] == 0 || realDir[n] == '/' || (n == 1 && realFolder[0] == '/'));
    if (!inside) return nullptr;
    const bool append = mode[0] == 'a';
    // O_NOFOLLOW refuses a link as the last name, which the directory check did not cover.
    // O_NONBLOCK keeps a pipe without a reader from blocking the open. O_TRUNC is absent on
    // purpose: the file is emptied below, once it is known to be a regular one.
    int fd = ::open(nativePath, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : 0),
                    0644);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (!append && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    FILE *f = ::fdopen(fd, append ? "ab" : "wb");
    if (!f) ::close(fd);
    return f;
}

int64_t SYS_regularSize(FILE *stream) {
    struct stat st {};
    // The size is that on disk: data still in the stream's buffer is not counted, and the read
    // position stays untouched.
    return stream && ::fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

int SYS_isSameFile(FILE *a, FILE *b) {
    struct stat sa {}, sb {};
    // Device and inode together identify a file, so two hard links to it compare as the same.
    return a && b && ::fstat(fileno(a), &sa) == 0 && ::fstat(fileno(b), &sb) == 0 && sa.st_dev == sb.st_dev &&
                   sa.st_ino == sb.st_ino
               ? 1
               : 0;
}

int SYS_truncateStream(FILE *stream) {
    // Flushing first keeps buffered data from reaching the file after it was emptied. The position
    // does not move: a stream at offset 100 that is not in append mode writes on at 100, leaving
    // zero bytes before it.
    return stream && std::fflush(stream) == 0 && ::ftruncate(fileno(stream), 0) == 0 ? 1 : 0;
}

int64_t SYS_fsize(FILE *stream) {
    if (!stream) return -1;
    off_t pos = ftello(stream);
    // A stream that cannot seek, such as a pipe, gives -1. Seeking writes out buffered data, so
    // unlike SYS_regularSize this size includes it.
    if (pos < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
    off_t end = ftello(stream);
    fseeko(stream, pos, SEEK_SET);
    return end;
}

int64_t SYS_fstamp(FILE *stream) {
    struct stat st;
    // The stamp is a mix of values, fit for testing equality but not for telling which file is
    // newer.
    if (!stream || ::fstat(fileno(stream), &st) != 0) return -1;
    // Time and size together: a file rewritten within the clock's resolution still differs by size.
    return (static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) ^
           (static_cast<int64_t>(st.st_size) << 40) ^ static_cast<int64_t>(st.st_ino);
}

int SYS_fgetln(FILE *stream, char *buffer, int size, int *atEnd) {
    if (!buffer || size <= 0) {
        if (atEnd) *atEnd = 0;
        return 0; // nothing read: no room to read into
    }
    // The argument order selects the other overload, which does the reading.
    return SYS_fgetln(buffer, size, stream, atEnd);
}

// ---- Names confined to a folder -----------------------------------------------------------------

namespace {

// A ".." segment anywhere in the name ('\\' counts as '/').
bool hasDotDotSegment(const char *name) {
    for (const char *s = name;;) {
        const char *e = s;
        while (*e && !isSeparator(*e))
            e++;
        // Only a segment of exactly two dots counts: "a/../b" is found, while "a..b" and "..." are
        // ordinary names.
        if (e - s == 2 && s[0] == '.' && s[1] == '.') return true;
        if (!*e) return false;
        s = e + 1;
    }
}

} // namespace

// Judges the text alone, without looking at the disk; SYS_fopenInside is the one that compares
// real locations.
int SYS_isConfinedName(const char *name) {
    if (!name || !*name) return 0;
    if (isSeparator(name[0])) return 0;
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':') return 0;
    return hasDotDotSegment(name) ? 0 : 1;
}

int SYS_joinConfined(char *dst, int size, const char *folder, const char *name, int flags) {
    if (!dst || size < 1) return 0;
    dst[0] = 0;
    if (!folder) folder = "";
    if ((flags & SYS_CONFINE_ABSOLUTE_INSIDE) && name && isSeparator(name[0]) && isSeparator(folder[0]) &&
        !hasDotDotSegment(name)) {
        // Taken as it stands when it begins with the folder (compared with '/' for '\\').
        std::string f = folder, n = name;
        for (char &c : f)
            if (c == '\\') c = '/';
        for (char &c : n)
            if (c == '\\') c = '/';
        // The closing slash makes the comparison end at a whole name: for "/srv/data",
        // "/srv/data/x" is taken but "/srv/data2/x" is not. The first character was a separator,
        // so f is not empty here.
        if (f.back() != '/') f += '/';
        if (n.compare(0, f.size(), f) != 0 || static_cast<int>(n.size()) >= size) return 0;
        std::memcpy(dst, n.c_str(), n.size() + 1);
        return 1;
    }
    if (!SYS_isConfinedName(name)) return 0;
    STR_copy(dst, folder, size);
    size_t flen = std::strlen(dst);
    // A shorter copy than the source means the folder was cut, and the join fails.
    bool ok = std::strlen(folder) == flen;
    if (ok && flen > 0 && !isSeparator(dst[flen - 1])) ok = STR_append(dst, "/", size) != nullptr;
    // Remembers where the name starts, so that only its backslashes are converted at the end and
    // the folder keeps its own spelling.
    size_t at = std::strlen(dst);
    if (ok) ok = STR_append(dst, name, size) != nullptr;
    if (!ok) {
        // A caller that ignores the result finds an empty text, not half a path.
        dst[0] = 0;
        return 0;
    }
    STR_replaceChar(dst + at, '\\', '/');
    return 1;
}
