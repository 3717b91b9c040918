// Platform files: copying, moving, deleting and creating files and folders, directory
// searches, listings, numbered names, containers from a text file and the file dialogs.
#include "foundation/platform_files.h"

#include "foundation/host_hooks.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/textconv.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

// Carries out the engine's file work with POSIX calls, for paths that may be written with
// backslashes. Most operations first turn a path into its system form with native or nativeTarget
// and give up when that comes back empty. Operations below a root folder take the root's
// descriptor instead and open through SYS_openBeneath, which refuses paths that leave the root. A
// directory search reads a folder into a sorted SYS_Search before handing out entries, and
// listings and numbered names use that same snapshot. Results are mostly 1 or 0, but
// SYS_createPath returns 0 for success and an errno value otherwise.
constexpr int kNativeSize = 4096;

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Deleting or renaming over a file needs only write permission on its folder, so the callers test
// the file's own mode to keep a read-only file from being lost.
bool isReadOnlyMode(const struct stat &st) {
    return SYS_isReadOnlyMode(st.st_mode) != 0;
}

// The native form of a path, or an empty string.
std::string native(const char *path) {
    char out[kNativeSize];
    return SYS_nativePath(out, sizeof out, path) ? std::string(out) : std::string();
}

// The native form of the folder of a path, with the last name as written (targets of a
// move or a new folder keep the letters they were given).
std::string nativeTarget(const char *path) {
    std::string p(path ? path : "");
    for (char &c : p)
        if (c == '\\') c = '/';
    size_t slash = p.find_last_of('/');
    // A bare name, or one directly under the root, has no folder part to look up and is returned
    // with only its slashes changed.
    if (slash == std::string::npos || slash == 0) return p;
    std::string folder = native(p.substr(0, slash).c_str());
    // For "Data\New.txt" only "Data" is looked up; "/New.txt" is appended as given. An empty
    // result means the folder could not be converted.
    return folder.empty() ? std::string() : folder + p.substr(slash);
}

// Windows wildcards without regard to ASCII case: '*' any run, '?' any one character.
bool wildcardMatch(const char *pattern, const char *name) {
    // Remembers only the latest '*' and where its run began. On a mismatch the run grows by one
    // character and matching restarts behind the star: "a*bc" against "abbc" fails at the second
    // b, moves resume to "bc" and then matches.
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && STR_charEqualNoCase(*pattern, *name))) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the pattern match an empty run, so "log*" also matches "log".
    while (*pattern == '*')
        pattern++;
    return *pattern == 0;
}

// Names that differ only in case are ordered by their bytes, so the order does not depend on how
// the folder was read: "A.txt" comes before "a.txt".
bool lessNoCase(const std::string &a, const std::string &b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

int copyRegular(const std::string &from, const std::string &to) {
    struct stat st {};
    // A folder or a read-only file at the target is refused before anything is overwritten. stat
    // follows links, so the file or folder behind a link is what counts.
    if (stat(to.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || isReadOnlyMode(st))) return 0;
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? 0 : 1;
}

// Returns 1 even without a buffer, so a caller of SYS_findNext may pass null for the name and
// still learn that an entry was there.
int writeName(char *out, int size, const std::string &name) {
    if (out && size > 0) STR_copyUtf8(out, name.c_str(), size);
    return 1;
}

} // namespace

// ---- Files and folders --------------------------------------------------------------------

int SYS_copyFile(const char *from, const char *to) {
    if (!from || !*from || !to || !*to) return 0;
    std::string source = native(from);
    std::string target = native(to);
    if (source.empty() || target.empty()) return 0;
    return copyRegular(source, target);
}

// ---- Below a root folder --------------------------------------------------------------------

namespace {

long openat2Beneath(int rootFd, const char *relative, int flags, unsigned mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 answers EINVAL to a mode given without O_CREAT, where plain open ignores it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    // The kernel checks every step of the path, links and ".." included, and fails with EXDEV when
    // one would leave the root.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return syscall(SYS_openat2, rootFd, relative, &how, sizeof how);
}

// The path below the root that relative resolves to (links followed as far as it exists); false
// when it lies outside the root.
bool resolvedBelow(int rootFd, const char *relative, std::string &below) {
    // Only the root's descriptor is known, so its path is read from the link the kernel keeps for
    // it under /proc.
    char rootLink[64], root[PATH_MAX];
    std::snprintf(rootLink, sizeof rootLink, "/proc/self/fd/%d", rootFd);
    ssize_t n = readlink(rootLink, root, sizeof root - 1);
    if (n <= 0) return false;
    // readlink writes no terminator; the size passed above leaves room for this one.
    root[n] = 0;
    std::error_code ec;
    const std::string resolved = std::filesystem::weakly_canonical(std::string(root) + "/" + relative, ec).string();
    const size_t rootLength = static_cast<size_t>(n);
    // A matching prefix is not enough: for the root /srv/data the path /srv/data2/x also starts
    // with it, so the next character must be a slash. The root itself is refused too, as nothing
    // would be left below it.
    if (ec || resolved.compare(0, rootLength, root) != 0 || resolved.size() <= rootLength + 1 || resolved[rootLength] != '/')
        return false;
    below = resolved.substr(rootLength + 1);
    return true;
}

} // namespace

// Returns a descriptor the caller must close, or -1 with errno set. An absolute path is refused at
// once with EINVAL; a relative path that leads outside the root ends in EXDEV.
int SYS_openBeneath(int rootFd, const char *relative, int flags, unsigned mode) {
    if (rootFd < 0 || !relative || !*relative || relative[0] == '/') {
        errno = EINVAL;
        return -1;
    }
    long fd = openat2Beneath(rootFd, relative, flags, mode);
    if (fd >= 0) return static_cast<int>(fd);
    std::string below;
    if (errno == EXDEV) {
        // The kernel refuses absolute links even where they point inside the root: the path
        // they resolve to is opened instead, under the same check.
        if (!resolvedBelow(rootFd, relative, below) || below == relative) {
            // Set again because resolving the path may have changed errno. A path that resolves to
            // itself also ends here, since a second try would only repeat the first.
            errno = EXDEV;
            return -1;
        }
        return static_cast<int>(openat2Beneath(rootFd, below.c_str(), flags, mode));
    }
    // ENOSYS comes from a kernel without this call, EPERM commonly from a sandbox that blocks it.
    // Other errors, such as a missing file, are the final answer.
    if (errno != ENOSYS && errno != EPERM) return -1;
    // Without openat2: the path resolved as far as it exists must stay below the root's.
    if (!resolvedBelow(rootFd, relative, below)) {
        errno = EXDEV;
        return -1;
    }
    // The last name was already resolved, so a link found there now was put in place since, and
    // O_NOFOLLOW makes the open fail.
    return openat(rootFd, below.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

namespace {

// One regular file below the root into another, or a read-only target kept.
bool copyBeneathFile(int rootFd, int source, const std::string &to) {
    // Opened without O_TRUNC: the old content must survive until the checks on the open descriptor
    // have passed, and only then does ftruncate empty the file.
    int target = SYS_openBeneath(rootFd, to.c_str(), O_WRONLY | O_CREAT, 0666);
    if (target < 0) return false;
    struct stat st {};
    bool ok = fstat(target, &st) == 0 && S_ISREG(st.st_mode) && !isReadOnlyMode(st) && ftruncate(target, 0) == 0;
    char buf[65536];
    // The loop ends at the end of the source. A read error, or a write that takes fewer bytes than
    // were read, makes the copy fail.
    for (ssize_t k; ok && (k = read(source, buf, sizeof buf)) != 0;) {
        if (k < 0 || write(target, buf, static_cast<size_t>(k)) != k) ok = false;
    }
    close(target);
    return ok;
}

// Copies a file, or a folder with its contents by calling itself for each entry. toCopy counts the
// files reached and copied those that succeeded, so the two differ after a failure; either may be
// null. Returns 1 only when nothing failed.
int copyBeneath(int rootFd, const std::string &from, const std::string &to, int *toCopy, int *copied, int depth) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name turns out to be a pipe; it
    // is cleared again below for a regular file.
    int source = SYS_openBeneath(rootFd, from.c_str(), O_RDONLY | O_NONBLOCK);
    if (source < 0) return 0;
    struct stat st {};
    if (fstat(source, &st) != 0) {
        close(source);
        return 0;
    }
    if (S_ISREG(st.st_mode)) {
        if (toCopy) (*toCopy)++;
        fcntl(source, F_SETFL, fcntl(source, F_GETFL) & ~O_NONBLOCK);
        const bool ok = copyBeneathFile(rootFd, source, to);
        close(source);
        if (ok && copied) (*copied)++;
        return ok ? 1 : 0;
    }
    // Pipes, sockets and devices count as failures, and so does a folder nested more than 64
    // levels below the starting one.
    if (!S_ISDIR(st.st_mode) || depth > 64) {
        close(source);
        return 0;
    }
    // On success the directory stream owns source and closedir closes it, so only the failure
    // branch closes the descriptor itself.
    DIR *dir = fdopendir(source);
    if (!dir) {
        close(source);
        return 0;
    }
    // The new folder is made in its parent as opened below the root, never through a link.
    int ok = 1;
    // "a/b/c" splits into the parent "a/b" and the name "c"; a name without a slash has the root
    // itself as its parent.
    const size_t slash = to.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : to.substr(0, slash);
    const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
    // The root is duplicated so that the close below releases the copy and not the caller's
    // descriptor.
    int parentFd = parent == "." ? dup(rootFd) : SYS_openBeneath(rootFd, parent.c_str(), O_RDONLY | O_DIRECTORY);
    // A folder that already exists is accepted, so a copy can merge into an earlier one.
    if (parentFd < 0 || (mkdirat(parentFd, name.c_str(), 0777) != 0 && errno != EEXIST)) ok = 0;
    if (parentFd >= 0) close(parentFd);
    // ok is part of the condition: a folder that could not be made is not read, and the first
    // failed entry ends the walk of this folder.
    while (dirent *e = ok ? readdir(dir) : nullptr) {
        // Skips "." and "..", which would recurse without end, and with them every hidden name;
        // neither changes the result.
        if (e->d_name[0] == '.') continue;
        struct stat entry {};
        // A linked folder is not walked: it may lead back into the tree.
        if (fstatat(dirfd(dir), e->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode) &&
            fstatat(dirfd(dir), e->d_name, &entry, 0) == 0 && S_ISDIR(entry.st_mode))
            continue;
        if (!copyBeneath(rootFd, from + "/" + e->d_name, to + "/" + e->d_name, toCopy, copied, depth + 1)) ok = 0;
    }
    closedir(dir);
    return ok;
}

} // namespace

// Both paths are relative to rootFd, which stays open and remains the caller's.
int SYS_copyBeneath(int rootFd, const char *from, const char *to, int *toCopy, int *copied) {
    if (rootFd < 0 || !from || !*from || !to || !*to) return 0;
    return copyBeneath(rootFd, from, to, toCopy, copied, 0);
}

// Starts a save whose file only its owner may read or write (mode 0600). The content goes to a
// temporary file, whose name is returned in temporary; pass that name, the stream and the same
// path to SYS_endPrivateSave.
FILE *SYS_beginPrivateSave(const char *path, char *temporary, int size) {
    if (!path || !*path || !temporary || size <= 0) return nullptr;
    char absolute[SYS_PATH_SIZE];
    SYS_makeAbsPath(absolute, path);
    const std::string target = nativeTarget(absolute);
    return target.empty() ? nullptr : SYS_openTemporary(target.c_str(), 0600, temporary, size);
}

int SYS_endPrivateSave(FILE *file, const char *temporary, const char *path) {
    if (!file) return 0;
    char absolute[SYS_PATH_SIZE];
    SYS_makeAbsPath(absolute, path);
    // The target is worked out again from path, in the same way as at the start. If that fails,
    // the stream still goes to SYS_commitTemporary, with its last argument 0.
    const std::string target = nativeTarget(absolute);
    return SYS_commitTemporary(file, temporary, target.c_str(), !target.empty()) ? 1 : 0;
}

int SYS_moveFile(const char *from, const char *to) {
    if (!from || !*from || !to || !*to) return 0;
    std::string source = native(from);
    // nativeTarget keeps the letters of the new name, so a move from "readme.txt" to "README.txt"
    // really changes the name.
    std::string target = nativeTarget(to);
    if (source.empty() || target.empty()) return 0;
    // A target that exists is replaced (savers write a temporary file and move it over the
    // old one), unless no one may write it.
    struct stat st {};
    // lstat looks at the name itself: a link there is not judged by the file it leads to, and
    // rename replaces the link.
    if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && isReadOnlyMode(st)) return 0;
    if (std::rename(source.c_str(), target.c_str()) == 0) return 1;
    if (errno != EXDEV) return 0;
    // Another file system: a file is copied and removed.
    if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (!copyRegular(source, target)) return 0;
    // If the source cannot be removed, the copy is deleted again, so that a failed move does not
    // leave the file in two places.
    if (unlink(source.c_str()) != 0) {
        unlink(target.c_str());
        return 0;
    }
    return 1;
}

int Kestrel_deleteFile(const char *path) {
    if (!path || !*path) return 0;
    std::string p = native(path);
    struct stat st {};
    int error = 0;
    // An empty native path has set no errno of its own, so a code is chosen here for the log line.
    if (p.empty()) {
        error = ENAMETOOLONG;
    } else if (lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && isReadOnlyMode(st)) {
        error = EACCES;
    } else if (unlink(p.c_str()) != 0) {
        error = errno;
    }
    if (error == 0) return 1;
    // The first call leaves the line open and the second ends it with the error number.
    LOG_printStr(0, "Kestrel_deleteFile failed for Path [%s] ", path);
    LOG_printInt(0, "with error [%d]\n", error);
    return 0;
}

// Makes the last level only, and returns 0 when the folder already exists; SYS_createPath makes
// all levels and accepts existing ones.
int SYS_createDir(const char *path) {
    if (!path || !*path) return 0;
    std::string p = nativeTarget(path);
    return !p.empty() && mkdir(p.c_str(), 0777) == 0 ? 1 : 0;
}

// Makes each folder that is followed by a separator, so a trailing file name is left alone:
// "a/b/c.txt" makes "a" and "a/b". Errors from mkdir are ignored and the result is always 0, so it
// tells the caller nothing.
int SYS_makeDirs(const char *path) {
    if (!path) return 0;
    std::string p(path);
    for (size_t i = 1; i < p.size(); i++) {
        if (!isSeparator(p[i]) || p[i - 1] == ':') continue;
        std::string level = nativeTarget(p.substr(0, i).c_str());
        if (!level.empty()) mkdir(level.c_str(), 0777);
    }
    return 0;
}

int SYS_createPath(const char *path, int length) {
    if (!path || length <= 0) return 0;
    // length may cut the path short, which lets SYS_createFile pass a full file path and have only
    // its folders made.
    std::string p(path, strnlen(path, static_cast<size_t>(std::min(length, SYS_PATH_SIZE - 1))));
    for (char &c : p)
        if (c == '\\') c = '/';
    size_t start = 1;
    if (p.size() >= 2 && p[1] == ':') start = 3; // a drive part is no level
    // Runs to p.size() inclusive so that a last level without a trailing slash is made too:
    // "C:/a/b" makes "C:/a" at i = 4 and "C:/a/b" at i = 6.
    for (size_t i = start; i <= p.size(); i++) {
        if (i < p.size() && p[i] != '/') continue;
        // A doubled or trailing slash adds no level.
        if (i == 0 || p[i - 1] == '/') continue;
        std::string level = nativeTarget(p.substr(0, i).c_str());
        if (level.empty()) return ENAMETOOLONG;
        if (mkdir(level.c_str(), 0777) == 0) continue;
        int error = errno;
        struct stat st {};
        // An existing folder, or a link to one, is fine; a file of that name is returned as
        // EEXIST.
        if (error == EEXIST && stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return error;
    }
    return 0;
}

// Returns 1 when the file exists afterwards and can be written. created, which may be null, is set
// to 1 only when this call made it.
int SYS_createFile(const char *path, int *created) {
    if (created) *created = 0;
    if (!path || !*path) return 0;
    std::string p = native(path);
    if (p.empty()) return 0;
    struct stat st {};
    if (stat(p.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || isReadOnlyMode(st)) return 0;
        // Opened only to find out whether writing is allowed; without O_TRUNC the content stays as
        // it is.
        int fd = open(p.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        close(fd);
        return 1;
    }
    for (int attempt = 0; attempt < 2; attempt++) {
        // O_EXCL lets the open succeed only for the one who makes the file, which is what allows
        // created to be set truthfully.
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            if (created) *created = 1;
            return 1;
        }
        // Made by somebody else meanwhile (taken as it stands), or a link that leads nowhere.
        if (errno == EEXIST) return stat(p.c_str(), &st) == 0 ? SYS_createFile(path, nullptr) : 0;
        // The first failure may just mean missing folders, so they are made and the open is tried
        // once more. The result of SYS_createPath is not looked at, because the second open
        // decides.
        if (attempt == 0) {
            size_t slash = p.find_last_of('/');
            if (slash == std::string::npos || slash == 0) return 0;
            SYS_createPath(p.c_str(), static_cast<int>(slash));
            p = native(path); // the folders may now match differently
            if (p.empty()) return 0;
        }
    }
    return 0;
}

// Copies a folder into a new or existing one, calling itself for subfolders. Both counters may be
// null and are only added to, so the caller sets them to 0 first. Returns 1 only when every entry
// it tried was copied.
int SYS_copyDir(const char *from, const char *to, int *toCopy, int *copied) {
    if (!from || !*from || !to || !*to) return 0;
    std::string source = native(from);
    std::string target = nativeTarget(to);
    if (source.empty() || target.empty()) return 0;
    if (mkdir(target.c_str(), 0777) != 0 && errno != EEXIST) return 0;
    DIR *dir = opendir(source.c_str());
    if (!dir) return 0;
    if (source.back() != '/') source += '/';
    if (target.back() != '/') target += '/';
    int ok = 1;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::string src = source + e->d_name;
        std::string dst = target + e->d_name;
        // An entry whose source or target path is longer than 255 bytes is left out and makes the
        // result 0, but it is not added to toCopy, and the rest of the folder is still copied.
        if (src.size() > 255 || dst.size() > 255) {
            ok = 0;
            continue;
        }
        struct stat st {};
        if (stat(src.c_str(), &st) != 0) {
            ok = 0;
        } else if (S_ISDIR(st.st_mode)) {
            if (!SYS_copyDir(src.c_str(), dst.c_str(), toCopy, copied)) ok = 0;
        } else {
            if (toCopy) (*toCopy)++;
            if (copyRegular(src, dst)) {
                if (copied) (*copied)++;
            } else {
                ok = 0;
            }
        }
    }
    closedir(dir);
    return ok;
}

// ---- Directory search -------------------------------------------------------------------------

struct SYS_Search {
    struct Entry {
        std::string name;
        bool isDir;
    };
    // All matches, sorted when the search starts; next is the index of the entry SYS_findNext
    // hands out. No directory stays open while a search is held.
    std::vector<Entry> entries;
    size_t next = 0;
};

namespace {

// Reads the whole matching part of a folder at once: the search then sees one state of the
// folder, and a file written into it meanwhile does not disturb it.
SYS_Search *startSearch(const char *pattern) {
    if (!pattern || !*pattern) return nullptr;
    std::string p(pattern);
    for (char &c : p)
        if (c == '\\') c = '/';
    size_t slash = p.find_last_of('/');
    // The slash stays with the folder, so "/x*" searches "/" and not an empty path.
    std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (name.empty()) return nullptr;
    // Windows patterns use "*.*" for every file, but here the dot would have to match and names
    // without one would be missed.
    if (name == "*.*") name = "*";
    std::string dirPath = folder.empty() ? std::string(".") : native(folder.c_str());
    if (dirPath.empty()) return nullptr;
    DIR *dir = opendir(dirPath.c_str());
    if (!dir) return nullptr;
    if (dirPath.back() != '/') dirPath += '/';
    auto *search = new (std::nothrow) SYS_Search;
    if (!search) {
        closedir(dir);
        return nullptr;
    }
    while (dirent *e = readdir(dir)) {
        // "." and ".." match "*" as well and are kept; SYS_listFiles and SYS_nextNumberedName skip
        // names with a leading dot themselves.
        if (!wildcardMatch(name.c_str(), e->d_name)) continue;
        bool isDir = e->d_type == DT_DIR;
        // Some file systems report no type, and a link says nothing about its target, so both need
        // a stat. A link that leads nowhere counts as a file.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            isDir = stat((dirPath + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        search->entries.push_back({e->d_name, isDir});
    }
    closedir(dir);
    std::sort(
        search->entries.begin(), search->entries.end(),
        [](const SYS_Search::Entry &a, const SYS_Search::Entry &b) { return lessNoCase(a.name, b.name); });
    // No match looks the same to the caller as a folder that cannot be read. A search that is
    // returned therefore holds at least one entry, which SYS_findFirst relies on.
    if (search->entries.empty()) {
        delete search;
        return nullptr;
    }
    return search;
}

// One search per thread for the Default functions, so threads do not disturb each other's; it must
// be advanced and closed on the thread that started it.
thread_local SYS_Search *t_defaultSearch = nullptr;
thread_local std::string t_listing;

} // namespace

// The outputs are cleared first, so a failed search leaves an empty name and isDir 0. The caller
// owns the returned search and must pass it to SYS_findClose.
SYS_Search *SYS_findFirst(const char *pattern, char *name, int size, int *isDir) {
    if (isDir) *isDir = 0;
    if (name && size > 0) name[0] = 0;
    SYS_Search *search = startSearch(pattern);
    if (!search) return nullptr;
    SYS_findNext(search, name, size, isDir);
    return search;
}

// At the end it returns 0 and leaves name and isDir as they were.
int SYS_findNext(SYS_Search *search, char *name, int size, int *isDir) {
    if (!search || search->next >= search->entries.size()) return 0;
    const SYS_Search::Entry &e = search->entries[search->next++];
    if (isDir) *isDir = e.isDir ? 1 : 0;
    return writeName(name, size, e.name);
}

void SYS_findClose(SYS_Search *search) {
    delete search;
}

int SYS_findFirstDefault(const char *pattern, char *name, int size, int *isDir) {
    // A search still open on this thread is released first, so starting anew without closing loses
    // no memory.
    SYS_findCloseDefault();
    t_defaultSearch = SYS_findFirst(pattern, name, size, isDir);
    return t_defaultSearch ? 1 : 0;
}

int SYS_findNextDefault(char *name, int size, int *isDir) {
    return SYS_findNext(t_defaultSearch, name, size, isDir);
}

void SYS_findCloseDefault() {
    SYS_findClose(t_defaultSearch);
    // Cleared so that a second close, or a SYS_findNextDefault after it, finds no search instead
    // of a deleted one.
    t_defaultSearch = nullptr;
}

// ---- Listings and numbered names ----------------------------------------------------------------

const char *SYS_listFiles(const char *folder, const char *pattern) {
    // The returned text lives in this thread's buffer and is valid only until its next
    // SYS_listFiles call; callers that need it longer must copy it.
    t_listing.clear();
    std::string full(folder ? folder : "");
    if (!full.empty() && !isSeparator(full.back())) full += '/';
    full += pattern && *pattern ? pattern : "*";
    try {
        t_listing.reserve(32);
        SYS_Search *search = startSearch(full.c_str());
        if (search) {
            for (const SYS_Search::Entry &e : search->entries) {
                if (e.isDir || e.name[0] == '.') continue;
                t_listing += e.name;
                t_listing += '\n';
            }
            SYS_findClose(search);
        }
    } catch (const std::bad_alloc &error) {
        SYS_logErrorText(error.what());
        t_listing.clear();
    }
    return t_listing.c_str();
}

// Replaces the first '*' of the file name with a number one above the largest in use: with
// log3.txt and log12.txt present, "log*.txt" becomes "log13.txt". Returns the new length, the old
// one when there is no star, or 0 when the result does not fit.
int SYS_nextNumberedName(char *path, int size) {
    if (!path || size <= 0) return 0;
    int length = static_cast<int>(std::strlen(path));
    char *fileName = path;
    for (char *p = path; *p; p++)
        if (isSeparator(*p)) fileName = p + 1;
    char *star = std::strchr(fileName, '*');
    if (!star) return length;
    size_t prefix = static_cast<size_t>(star - fileName);
    long largest = 0;
    if (SYS_Search *search = startSearch(path)) {
        for (const SYS_Search::Entry &e : search->entries) {
            if (e.isDir || e.name[0] == '.' || e.name.size() < prefix) continue;
            // strtol stops at the first character that is no digit: "log12.txt" gives 12, and
            // "logx.txt" gives 0 and so never raises the maximum.
            long n = std::strtol(e.name.c_str() + prefix, nullptr, 10);
            if (n > largest) largest = n;
        }
        SYS_findClose(search);
    }
    char number[24];
    int digits = std::snprintf(number, sizeof number, "%ld", largest + 1);
    std::string rest(star + 1);
    // The number and the text after it share 31 characters; with the number 13, at most 29
    // characters of the tail are kept.
    int keep = 31 - digits;
    if (keep < 0) keep = 0;
    if (static_cast<int>(rest.size()) > keep) rest.resize(static_cast<size_t>(keep));
    std::string result = std::string(path, static_cast<size_t>(star - path)) + number + rest;
    // Checked before the copy, with one byte for the terminator, so path is unchanged when 0 is
    // returned.
    if (static_cast<int>(result.size()) + 1 > size) return 0;
    std::memcpy(path, result.c_str(), result.size() + 1);
    return static_cast<int>(result.size());
}

// ---- Containers from a text file ------------------------------------------------------------------

namespace {
// Atomic, so it can be set while another thread reads it. While it is null, SYS_initContainers
// still counts and logs the lines but stores no values.
std::atomic<int (*)(const char *, const char *)> g_valueWriter{nullptr};
} // namespace

void SYS_setValueWriter(int (*write)(const char *name, const char *text)) {
    g_valueWriter.store(write);
}

int SYS_initContainers(const char *nameFormat, const char *path) {
    // The format becomes a printf format: it must hold "%d" and no other conversion.
    if (!nameFormat || !path) return 0;
    const char *d = std::strstr(nameFormat, "%d");
    // The first percent sign must be the one of "%d" and none may follow: "tank%d" passes, while
    // "%s%d" and "%d%%" are refused. snprintf below gets one int, and another conversion would
    // read an argument that is not there.
    if (!d || std::strchr(nameFormat, '%') != d || std::strchr(d + 2, '%')) return 0;
    FILE *f = SYS_fopen(path, "r");
    if (!f) {
        LOG_printStr(0, "File not found [%s]\n", path);
        return 0;
    }
    LOG_printStr(0, "Init container from file [%s]\n", path);
    char line[255];
    int count = 0;
    while (std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        if (n > 0 && line[n - 1] == '\n') line[--n] = 0;
        if (n > 0 && line[n - 1] == '\r') line[--n] = 0;
        // Empty lines and '#' lines take no number, so the container numbers run from 0 without
        // gaps.
        if (n == 0 || line[0] == '#') continue;
        char name[256];
        std::snprintf(name, sizeof name, nameFormat, count);
        if (auto write = g_valueWriter.load()) write(name, line);
        // Only the first four values are logged, then a single "..." line, so a long file does not
        // fill the log.
        if (count < 4) {
            LOG_printStr(0, "%s: ", name);
            LOG_printStr(0, "%s\n", line);
        } else if (count == 4) {
            LOG_printStr(0, "...\n", nullptr);
        }
        count++;
    }
    std::fclose(f);
    LOG_printInt(0, "%d vaiables initialized\n", count);
    return count;
}

// ---- Dialogs ------------------------------------------------------------------------------------

int SYS_openFileDialog(char *out, const char *extension) {
    // out must have room for SYS_PATH_SIZE bytes and is empty after a cancel. The extension "csv"
    // only puts the CSV filter first; both filters are offered either way.
    if (!out) return 0;
    const char *filter = STR_equal(extension, "csv") ? "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||"
                                                     : "All Files (*.*)|*.*|CSV Files (*.csv)|*.csv||";
    char chosen[SYS_PATH_SIZE];
    out[0] = 0;
    if (!HOST_openFile(chosen, sizeof chosen, filter, "")) return 0;
    // The dialog offers only files that exist: an answer naming none counts as cancelled.
    std::string p = native(chosen);
    struct stat st {};
    if (p.empty() || stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    // The path is returned as the dialog gave it; the native form served only for the check.
    STR_copy(out, chosen, SYS_PATH_SIZE);
    return 1;
}

int SYS_saveFileDialog(const char *defaultName, char *out, int csvFilter) {
    if (!out) return 0;
    const char *name = defaultName ? defaultName : "";
    if (std::strstr(name, "cgi-bin/") && std::strlen(name) >= 8) name += 8;
    const char *filter = csvFilter ? "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||"
                                   : "All Files (*.*)|*.*|CSV Files (*.csv)|*.csv||";
    char storage[SYS_PATH_SIZE];
    STR_copy(storage, QP_Settings.storage_path, sizeof storage);
    return HOST_saveFile(out, SYS_PATH_SIZE, name, filter, storage);
}

// out must have room for SYS_PATH_SIZE bytes; a null title is passed on as an empty one.
int SYS_browseFolder(char *out, const char *title) {
    if (!out) return 0;
    return HOST_browseFolder(out, SYS_PATH_SIZE, title ? title : "");
}
