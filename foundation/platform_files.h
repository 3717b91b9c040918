// Platform files, folders and paths: the engine's only road to the local file system.
//
// Paths are UTF-8 texts of at most 259 bytes. Pages and controllers write them with '\'
// and in any letter case; at this boundary every '\' becomes '/', and when a name of the
// path does not exist exactly, the one entry of its folder that matches it without regard
// to case is taken instead (none or several: the name stays as written). The engine's
// folders end in '/'.
//
// A path is absolute when it begins with '/' or '\' or with a letter and ':'.
// Read-only is judged by the mode bits (no write bit for anyone), so it holds for root too:
// a read-only file is not opened for writing, replaced, created over or deleted.
// Declared elsewhere too: SYS_ also in engine/pointer.h, foundation/builtin_pages.h,
// foundation/platform_net.h, foundation/platform_sound.h, foundation/platform_system.h,
// foundation/platform_time.h, foundation/registry.h, foundation/streams.h, foundation/textconv.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int SYS_PATH_SIZE = 260; // path buffers, terminator included

// ---- Folders ----------------------------------------------------------------------------
int SYS_isAbsolutePath(const char *path);
void SYS_setWorkingDir(const char *path); // 259 or more characters: ignored; a '/' is appended
const char *SYS_getWorkingDir();
void SYS_setHmiPath(const char *path); // absolute replaces, relative is appended; ends in '/'
const char *SYS_getHmiPath();
// The application folder ending in '/': the current folder when the registry value
// "Settings"/"cwd_en" (default 1) is on and no control hosts the engine, else the program's
// folder; a system install folder (/usr, /opt) is replaced by the user's data folder
// $XDG_DATA_HOME/Kestrelwork/Quillpane/, created when missing. Returns the length.
int SYS_getAppPath(char *out, int size);
// The user's base folders, without a trailing '/': $XDG_CONFIG_HOME and $XDG_DATA_HOME when
// they hold absolute paths, else ~/.config and ~/.local/share ("." for a missing home).
std::string SYS_userConfigHome();
std::string SYS_userDataHome();
void SYS_setControlHosted(int hosted);              // the control clears "cwd_en" for itself
const char *SYS_getInstallPath();                   // registry "App Paths" value "Path"; empty when missing
void SYS_makeAbsPath(char *dest, const char *path); // 260-byte dest; relative ones behind the working folder

// ---- Names confined to a folder ------------------------------------------------------------
// Names from pages and controllers may name a file only inside the folder they are meant for:
// '\' counts as '/', no ".." segment, not absolute (no leading separator, no drive letter).
int SYS_isConfinedName(const char *name); // 1 when name is such a name
constexpr int SYS_CONFINE_ABSOLUTE_INSIDE = 1; // an absolute name already inside folder is taken
// folder, a '/' and the confined name ('\' in it becomes '/') into dst: 1, else 0 with dst
// empty (a name that leaves the folder, or a path that would be cut and so name another file).
int SYS_joinConfined(char *dst, int size, const char *folder, const char *name, int flags = 0);
// Length of the full path of a page-relative path (HMI folder, on the web-server thread
// also the relay folder); null out only measures. 0 and an empty out when it needs more
// than size bytes.
int SYS_resolvePath(char *out, int size, const char *path);
// out = folder, '/' when needed, name, '.' when needed, extension; bounded and terminated.
void SYS_makePath(char *out, int size, const char *folder, const char *name, const char *extension);
// The path as the file system sees it: '\' turned into '/', letter case matched to existing
// entries. Returns the length, 0 (out empty) for an empty path or one that does not fit.
int SYS_nativePath(char *out, int size, const char *path);

// The relay folder (empty unless set, see the test hooks) and the web-server thread's mark.
int SYS_copyRelayFolder(char *out, int size);
void SYS_markWebServerThread(); // the web-server thread calls this once at its start
int SYS_isWebServerThread();

// ---- Opening (a buffered C stream, or null) ---------------------------------------------
FILE *SYS_fopenAbs(const char *path, const char *mode);
// The open itself, for a native path (no '\\' turned, no letter case matched): the mode's letters
// cleaned ('t' and ",ccs=" dropped, close-on-exec added); reading refuses a named pipe, writing
// a regular file that no one may write.
FILE *SYS_fopenNative(const char *path, const char *mode);
FILE *SYS_fopen(const char *path, const char *mode);      // relative: behind the working folder
FILE *SYS_fopenLocal(const char *path, const char *mode); // "file://" or behind HMI (+ relay) folder
// The local path a "file://" address names (any case; "file:///C:/x" gives "C:/x"), pointing
// into the address; null for any other text.
const char *SYS_fileUrlPath(const char *path);
FILE *SYS_fopenPrivate(const char *path);                 // create or truncate for writing, owner-only (0600)
FILE *SYS_fopenPrivateAppend(const char *path);           // create or append, owner-only (0600)
// Opens path for writing ("w"/"wb" or "a"/"ab") only when it lies inside folder as the file
// system sees it: the folder holding it resolves (links followed) to folder or below it, and
// the file itself is no link and no device. Null otherwise.
FILE *SYS_fopenInside(const char *folder, const char *path, const char *mode);
// Saving a file that holds secrets, written by the caller between the two calls: the same steps
// as SYS_replaceFile below, owner-only (temporary: 260 bytes, "<path>.tmp"; relative paths are
// behind the working folder). End returns 1 when the target was replaced; on any failure the
// temporary is removed and the old file stays.
FILE *SYS_beginPrivateSave(const char *path, char *temporary, int size);
int SYS_endPrivateSave(FILE *file, const char *temporary, const char *path);
int64_t SYS_fsize(FILE *stream);                          // size of an open stream in bytes, -1 on failure
int64_t SYS_regularSize(FILE *stream);                    // size of a regular file; -1 for a device, pipe or folder
int SYS_isSameFile(FILE *a, FILE *b);                     // 1 when both streams are one file on disk
int SYS_truncateStream(FILE *stream);                     // the file emptied; 1 when done
int64_t SYS_fstamp(FILE *stream); // changes when the open file is modified (time, size, inode); -1 on failure
// One line without its line end (LF, CR LF) into buffer; the length, with *atEnd set to 1
// when the file ended. A line longer than the buffer is cut; the rest is skipped.
int SYS_fgetln(FILE *stream, char *buffer, int size, int *atEnd);

// ---- Files and folders ------------------------------------------------------------------
int SYS_copyFile(const char *from, const char *to); // replaces a target that is not read-only; 1/0
int SYS_moveFile(const char *from, const char *to); // moves or renames, replacing a target that is
                                                    // not read-only; 1/0
int Kestrel_deleteFile(const char *path);           // 1, or 0 with a log line
// Writes a file whole or not at all: write fills a new temporary file beside path (permission
// bits mode) and returns 1; the temporary then replaces path, unless path is read-only. 1 when
// written; 0 when no temporary could be made; -1 when writing or replacing failed (the
// temporary is removed and an earlier file keeps its contents).
int SYS_replaceFile(const char *path, unsigned mode, int (*write)(FILE *f, void *data), void *data);
// Its two steps, for savers that write between them. The temporary for target (native), its
// name into temp (size bytes), owner and mode bits set: "<target>.tmp", made anew; or null.
FILE *SYS_openTemporary(const char *target, unsigned mode, char *temp, int size);
// Then 1 when it replaced target, else 0 with the temporary removed.
int SYS_commitTemporary(FILE *f, const char *temp, const char *target, int written);
// The same in a folder the caller opened (target a name in it, or AT_FDCWD and a path), so that
// what was checked is what is written. Flags for the temporary:
constexpr unsigned SYS_TEMP_UNIQUE = 1;      // ".qp-<pid>-<n>.tmp", a name nothing holds yet (the
                                             // folder's names come from outside: "<target>.tmp"
                                             // may be somebody's file)
constexpr unsigned SYS_TEMP_TARGET_MODE = 2; // the replaced file's permission bits; a new target
                                             // gets mode less the umask
FILE *SYS_openTemporaryAt(int folder, const char *target, unsigned mode, unsigned flags, char *temp,
                          int size);
int SYS_commitTemporaryAt(FILE *f, int folder, const char *temp, const char *target, int written);
// 1 when the name in folder may be replaced by a download: nothing there yet, or a regular file
// with a write bit that this process may write. A link is refused rather than replaced or
// followed; a folder, FIFO or device is no file.
int SYS_isReplaceableAt(int folder, const char *name);
int SYS_isReadOnlyMode(unsigned mode); // 1 when no one may write (mode bits; root included)
int SYS_createDir(const char *path);                // one level; 1/0
int SYS_makeDirs(const char *path);                 // every level before the last separator; 0
int SYS_createPath(const char *path, int length);   // every level; 0, or the error of the first failure
// Nonzero when the file exists now and may be written; *created (when given) tells whether this
// call made it, so that a caller whose writing then failed can take it away again.
int SYS_createFile(const char *path, int *created = nullptr);
// Copies the tree, skipping names that begin with '.'; counts the files to copy and copied
// when the outs are given. 1 when every entry was copied.
int SYS_copyDir(const char *from, const char *to, int *toCopy = nullptr, int *copied = nullptr);

// ---- Below a root folder ---------------------------------------------------------------------
// Files named by outside input below a root folder (the web root, the file commander's root):
// links may point anywhere, and nothing is ever reached outside the root through one. The kernel
// checks that in the open itself where it can (openat2 with RESOLVE_BENEATH), else the resolved
// path is compared with the root's.
// Opens relative (no leading '/') below the folder rootFd with open's flags and mode; the
// descriptor, or -1 with errno (EXDEV or ELOOP for a path that leaves the root).
int SYS_openBeneath(int rootFd, const char *relative, int flags, unsigned mode = 0);
// Copies the file or tree from (relative) to (relative), both below rootFd, as SYS_copyDir does
// (names beginning with '.' skipped, a read-only target kept); a link is copied as what it points
// to inside the root and left out when that lies outside it. 1 when every entry was copied.
int SYS_copyBeneath(int rootFd, const char *from, const char *to, int *toCopy = nullptr, int *copied = nullptr);

// ---- Directory search ----------------------------------------------------------------------
// Patterns are a folder and a name with '*' and '?', matched without regard to case ("*.*"
// matches every name). Entries, "." and ".." included, come sorted by name without regard
// to case. Every search has its own record, so threads never share one.
struct SYS_Search;
SYS_Search *SYS_findFirst(const char *pattern, char *name, int size, int *isDir); // null: none
int SYS_findNext(SYS_Search *search, char *name, int size, int *isDir);           // 0 at the end
void SYS_findClose(SYS_Search *search);
// The same with the search kept in the calling thread's own slot.
int SYS_findFirstDefault(const char *pattern, char *name, int size, int *isDir);
int SYS_findNextDefault(char *name, int size, int *isDir);
void SYS_findCloseDefault();

// The files (not folders, not hidden) of folder + pattern ("*" when empty), each followed by
// "\n"; empty when none. The text lives in the calling thread's buffer until its next call.
const char *SYS_listFiles(const char *folder, const char *pattern);
// The '*' of the path's file name replaced by one more than the largest number found there
// among existing files (1 when none); the new length, 0 when it would not fit (unchanged).
int SYS_nextNumberedName(char *path, int size);

// ---- Other ------------------------------------------------------------------------------------
// Fills containers format(0), format(1) ... from the lines of a text file; the count.
// The writes go to the value store, which registers its writer at start (none: lines are
// counted and logged only).
int SYS_initContainers(const char *nameFormat, const char *path);
void SYS_setValueWriter(int (*write)(const char *name, const char *text));
int SYS_openFileDialog(char *out, const char *extension);                  // 260-byte out; 1 chosen
int SYS_saveFileDialog(const char *defaultName, char *out, int csvFilter); // 260-byte out; 1 chosen
int SYS_browseFolder(char *out, const char *title);                        // 260-byte out; 1 chosen

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
// Nothing in the engine chooses a relay folder (no relayed controller's pages are served from one
// yet), so only tests set it to show how paths take it in.
void SYS_setRelayFolder(const char *folder); // 1024 bytes at most; null or "" clears
