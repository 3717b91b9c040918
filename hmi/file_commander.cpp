// File commander pages (see file_commander.h).
#include "hmi/file_commander.h"

#include "comm/cgi.h"
#include "comm/http_curl.h"
#include "comm/http_target.h"
#include "comm/target.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/containers.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Size of the text buffers in Pane and Commander, terminator included, so a path or name holds at
// most 255 characters. goDown and deleteSelection measure their joined paths against it.
constexpr int kText = 256;

// One side of a two-sided file page. The page picks an entry by writing selectionName; commands
// then work on path plus that name, and refresh rewrites the listing file the page shows.
struct Pane {
    const char *name;     // "left", "right", "local", "remote"
    const char *listing;  // RAM-disk listing file
    bool remote;
    // Names are appended to it directly, so a controller path has to end with '/' ("/data/" plus
    // "a.txt"); goDown and goUp keep the trailing separator. In a local pane it is relative to the
    // configured root, and "" means the root itself.
    char path[kText];
    char pattern[kText];
    char selectionName[kText];
    // 1 for a folder, 0 for anything else. writeVariable derives it from the leading '/' of
    // selectionName, and the copy functions use it to choose between one file and a whole tree.
    int selectionType;
    int openRenameField;
    char newName[kText];
    // 1 while the delete question is open. A command write copies it into Commander::confirmed
    // before clearing it.
    int askForDelete;
    // Row number kept for the page; -1 means none. It does not choose the entry: a write of
    // selectionName resets it.
    int index;
};

// State behind one pair of panes, shared by all its variables. Page writes arrive in
// writeVariable, which stores a field or passes a command to runCommand. The operation works on
// the panes, refresh rewrites the listings, and the outcome stays in messageId until readVariable
// turns it into text.
struct Commander {
    bool http;
    Pane panes[2];
    char lastCommand[kText];
    // cmdResult is 1 when the command ended with a message below 200. numCopy counts the entries a
    // copy took on and numCopied those that were finished, so they differ when part of a tree
    // fails.
    int cmdResult, numCopy, numCopied, messageId;
    bool initialised;
    int confirmed[2]; // the delete question of each pane as it stood when the command came
};

// The initialisers are positional, so a field added to Pane or Commander must be added here, in
// g_http and in the temporary Pane of copyRemoteToLocal. Both local panes start at "", the root.
Commander g_local{false,
                  {{"left", "RA://LOCAL_FT_ListingLeft.txt", false, "", "", "", 0, 0, "", 0, -1},
                   {"right", "RA://LOCAL_FT_ListingRight.txt", false, "", "", "", 0, 0, "", 0, -1}},
                  "", 0, 0, 0, 0, false, {0, 0}};
// Pane 0 is the local side and pane 1 the controller; the remote copy functions rely on this
// order. The controller side starts at "/" because remotePathOk refuses an empty path.
Commander g_http{true,
                 {{"local", "RA://HTTP_FT_ListingLocal.txt", false, "", "", "", 0, 0, "", 0, -1},
                  {"remote", "RA://HTTP_FT_ListingRemote.txt", true, "/", "", "", 0, 0, "", 0, -1}},
                 "", 0, 0, 0, 0, false, {0, 0}};

constexpr const char *kTempListing = "RA://HTTP_FT_ListingTemp.txt";

// Ids below 200 report progress or success and ids from 200 on report errors; runCommand derives
// its result from that border, so a new message must take an id on the right side of it.
const char *messageText(int id) {
    static constexpr struct {
        int id;
        const char *text;
    } kMessages[] = {{0, ""},
                     {101, "Welcome! File Commander sucessfully started."},
                     {102, "Define a new name."},
                     {103, "Renaming done."},
                     {104, "File or directory successfully copied."},
                     {105, "Do you want to to delete selected file?"},
                     {106, "Selected file deleted."},
                     {201, "Error: Please select a file!"},
                     {202, "Error: Cannot rename to empty file name!"},
                     {203, "Error: Renaming failed!"},
                     {204, "Error: Failed to copy file or directory."},
                     {205, "Error: Failed to delete selected file."},
                     {206, "Error: Renaming failed (path too long)!"},
                     {207, "Error: Path does not exist!"}};
    for (const auto &m : kMessages)
        if (m.id == id) return m.text;
    // readVariable shows the bare number for an id that is not in the table.
    return nullptr;
}

// Local pane paths are written with backslashes, which localFolder converts before it touches the
// disk. Controller paths use '/' throughout.
char separatorOf(const Pane &p) { return p.remote ? '/' : '\\'; }

// The selection without the leading '/' of a folder.
const char *entryName(const Pane &p) { return p.selectionName[0] == '/' ? p.selectionName + 1 : p.selectionName; }

// A single name inside a folder: not empty, no separator, not "." or "..".
bool plainName(const char *name) {
    // The null and empty tests come first, so the string functions get a real string. "a/b",
    // "a\b", "." and ".." are refused, while "..x" passes.
    return name && *name && !std::strpbrk(name, "/\\") && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// A name from a controller's reply: plain, and without a NUL that would hide the rest of it.
bool plainName(const std::string &name) {
    return name.find('\0') == std::string::npos && plainName(name.c_str());
}

// ---- Local folders inside the root ---------------------------------------------------------------------

// The real folder of a local pane: the root and the pane's path below it, canonical; "" when the
// root is not set, the folder does not exist or it lies outside the root.
std::string localFolder(const Pane &p) {
    if (!QP_Settings.file_commander_root[0]) return "";
    std::error_code ec;
    const fs::path root = fs::canonical(QP_Settings.file_commander_root, ec);
    if (ec) return "";
    std::string relative = p.path;
    // Backslashes become '/' and leading slashes are then removed: joining an absolute path to
    // root with the / operator would replace the root instead of extending it. "\docs\" becomes
    // "docs/".
    for (char &c : relative)
        if (c == '\\') c = '/';
    while (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
    // canonical resolves links and ".." segments, so the comparison below sees where the folder
    // really lies. A missing folder sets ec and ends as "".
    const fs::path folder = fs::canonical(root / relative, ec);
    if (ec || !fs::is_directory(folder, ec)) return "";
    const std::string r = root.string(), f = folder.string();
    // The comparison includes the '/' after the root, so that with root "/data/ft" the folder
    // "/data/ft/a" passes but the sibling "/data/ft2" does not. The root itself is accepted by the
    // equality test.
    if (f != r && f.compare(0, r.size() + 1, r + "/") != 0) return "";
    return f;
}

// The root folder, opened: what panes name below it is opened beneath it, never through a link
// that leads out of it. Closed when it goes out of scope.
struct RootFolder {
    // Stays -1 when the root is unset or cannot be opened. below then returns "" and openBelow -1,
    // so callers need no test of their own for a missing root.
    int fd = -1;
    std::string path; // canonical
    RootFolder() {
        std::error_code ec;
        if (!QP_Settings.file_commander_root[0]) return;
        path = fs::canonical(QP_Settings.file_commander_root, ec).string();
        if (!ec) fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~RootFolder() {
        if (fd >= 0) close(fd);
    }
    // A copy would close the same descriptor a second time, possibly after the number had been
    // given to another file.
    RootFolder(const RootFolder &) = delete;
    RootFolder &operator=(const RootFolder &) = delete;
    // An entry's path below the root ("" for one outside it, or the root itself).
    std::string below(const std::string &full) const {
        // With root "/data", "/data/a/b.txt" gives "a/b.txt", while "/data", "/data/" and
        // "/data2/x" give "". This compares text alone; links are dealt with when the result is
        // opened beneath fd.
        if (fd < 0 || full.size() <= path.size() + 1 || full.compare(0, path.size() + 1, path + "/") != 0) return "";
        return full.substr(path.size() + 1);
    }
    // The entry below the root opened for reading without leaving the root, or -1. The caller
    // uses this descriptor, never the path again: a link swapped in after the check would
    // otherwise lead the use out of the root. Non-blocking, so that a FIFO never holds the open.
    int openBelow(const std::string &full) const {
        const std::string rel = below(full);
        if (rel.empty()) return -1;
        return SYS_openBeneath(fd, rel.c_str(), O_RDONLY | O_NONBLOCK);
    }
    // A regular file below the root opened for reading (blocking again), or -1: a folder reads as
    // nothing and a FIFO or a device may never end, so neither is a file to copy.
    int openFileBelow(const std::string &full) const {
        const int h = openBelow(full);
        struct stat st {};
        // The type is tested on the open descriptor, so the file tested is the file later read.
        // O_NONBLOCK was needed just for the open and is removed for the reads. A failed open
        // skips the block and is returned as it is.
        if (h >= 0 && (fstat(h, &st) != 0 || !S_ISREG(st.st_mode) ||
                       fcntl(h, F_SETFL, fcntl(h, F_GETFL) & ~O_NONBLOCK) != 0)) {
            close(h);
            return -1;
        }
        return h;
    }
    // Tests by opening: the entry exists, can be read and is reached without leaving the root. The
    // descriptor is closed at once, so the answer holds for this moment only.
    bool reaches(const std::string &full) const {
        const int h = openBelow(full);
        if (h >= 0) close(h);
        return h >= 0;
    }
};

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

// folder + '/' + a plain name; "" when the name is not one.
std::string localEntry(const std::string &folder, const char *name) {
    if (folder.empty() || !plainName(name)) return "";
    return folder + "/" + name;
}

// ---- Controller paths ------------------------------------------------------------------------------------

// A controller path: begins with '/', no "." or ".." segment, no backslash.
bool remotePathOk(const std::string &path) {
    if (path.empty() || path[0] != '/' || path.find('\\') != std::string::npos) return false;
    size_t at = 1;
    while (at <= path.size()) {
        const size_t end = path.find('/', at);
        const std::string segment = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (segment == "." || segment == "..") return false;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return true;
}

std::string encoded(const std::string &text) {
    // At worst each byte becomes three characters, as in "%20", so 3 bytes of text need 3 * 3 + 1
    // = 10 bytes with the terminator. The encoding is done in place.
    std::vector<char> buffer(text.size() * 3 + 1);
    STR_copy(buffer.data(), text.c_str(), int(buffer.size()));
    URL_encodeComponent(buffer.data(), int(buffer.size()));
    return buffer.data();
}

// Sends "cgi-bin/FileOps.exe?" + query; the reply body, and ok when the controller answered.
std::string fileOps(const std::string &query, bool *ok) {
    std::string command = std::string("cgi-bin/FileOps.") + (TGT_cgiExtension() ? "cgi" : "exe") + "?" + query;
    std::vector<char> buffer(command.begin(), command.end());
    // Padding with zeros terminates the command and gives CGI_request a writable buffer of at
    // least 1024 bytes, even for a short query.
    buffer.resize(std::max<size_t>(buffer.size() + 1, 1024), 0);
    // Held until the body has been copied: status, body and length are those of the last request,
    // so another request in between would replace them.
    CGI_Guard lock;
    *ok = CGI_request(nullptr, CGI_RAW, nullptr, buffer.data(), int(buffer.size())) == 1 && CGI_lastStatus() == 200;
    const char *body = CGI_lastBody();
    // The length is passed explicitly, so a NUL inside the reply is kept and plainName can refuse
    // the name that contains it. A failed request gives an empty string.
    return *ok && body ? std::string(body, size_t(CGI_lastBodyLength())) : std::string();
}

// Deleting and moving need this as well as ok: ok says that the controller answered with status
// 200, this says that it reported the operation as done.
bool replyDone(const std::string &reply) { return STR_startsWith("Done", reply.c_str()); }

// ---- Listings ----------------------------------------------------------------------------------------------

void writeListing(const Pane &p, const std::string &text) {
    // Opening with "w" comes before the test for empty text, so an empty result still replaces the
    // old listing and the page does not go on showing entries of another folder.
    const int h = RA_open(p.listing, "w");
    if (h <= 0) return;
    if (!text.empty()) RA_write(text.data(), 1, int(text.size()), h);
    RA_close(h);
}

// Rewrites the pane's listing file from the disk or the controller. It leaves path and selection
// alone, so commands that change the folder must do that first and refresh afterwards.
void refresh(Commander &c, Pane &p) {
    if (std::strlen(p.path) + 1 < sizeof p.pattern) {
        STR_copy(p.pattern, p.path, sizeof p.pattern);
        STR_append(p.pattern, "*", sizeof p.pattern);
    }
    if (p.remote) {
        bool ok = false;
        std::string listing = remotePathOk(p.path) ? fileOps("cmd=dir&path=" + encoded(p.path), &ok) : "";
        // A refused path, or a request that failed, writes an empty listing. It sets no message;
        // message 207 is for local folders.
        writeListing(p, ok ? HFT_paneListing(listing) : std::string());
        return;
    }
    const std::string folder = localFolder(p);
    std::string folders, files;
    SYS_Search *search = nullptr;
    if (!folder.empty()) {
        char name[kText];
        int isDir = 0;
        search = SYS_findFirst((folder + "/*").c_str(), name, sizeof name, &isDir);
        // findFirst already delivers the first entry, hence the loop that works before it searches
        // on. Folders are collected apart from files, so they come first, marked with the leading
        // '/' from which writeVariable later recognises a folder.
        for (int more = search != nullptr; more; more = SYS_findNext(search, name, sizeof name, &isDir)) {
            if (!plainName(name)) continue;
            (isDir ? folders : files) += (isDir ? "/" : "") + std::string(name) + "\n";
        }
        if (search) SYS_findClose(search);
    }
    // Callers that have a message of their own overwrite this one; an update or a change of folder
    // leaves it standing.
    if (folder.empty()) c.messageId = 207;
    writeListing(p, folders + files);
}

// ---- Copying -----------------------------------------------------------------------------------------------

// A controller path as a request path: without its leading '/', each segment percent-encoded.
std::string encodedPath(const std::string &path) {
    std::string out;
    // Segments are encoded one by one so that the slashes between them stay slashes: "/a b/c"
    // becomes "a%20b/c". Encoding the whole path would escape them too.
    size_t at = !path.empty() && path[0] == '/' ? 1 : 0;
    for (;;) {
        const size_t end = path.find('/', at);
        out += encoded(path.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        out += '/';
        at = end + 1;
    }
    return out;
}

// Downloads a controller file (path from '/') into a local file; the folders are made.
// The body goes into a temporary file made in the target's folder as opened below the root, and
// takes the target's name only when all of it came with status 200: a failed download (a 404, a
// connection lost in the body) leaves what was there, or no file. The folder is used through its
// descriptor throughout: a link swapped in on the way never leads the bytes out of the root, and
// a link, folder or FIFO in the target's place is refused.
bool download(const std::string &remote, const std::string &local) {
    char url[2048];
    if (!KLHTTP_makeUrl(url, sizeof url, encodedPath(remote).c_str())) return false;
    const RootFolder root;
    const std::string rel = root.below(local);
    // For "a/b/c.txt" the first pass makes "a" in the root and the second makes "b" in "a"; the
    // last part is the file and is left to the download. An empty rel skips the loop and is
    // refused below.
    for (size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1)) {
        // Each folder level made in its parent as opened below the root.
        const std::string folder = rel.substr(0, at);
        const size_t slash = folder.rfind('/');
        // The root descriptor is duplicated because parent is closed at the end of each pass,
        // while root.fd is needed for the next one.
        int parent = slash == std::string::npos ? dup(root.fd)
                                                : SYS_openBeneath(root.fd, folder.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY);
        if (parent < 0) return false;
        const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        // A folder that exists already is fine. Another kind of entry with that name also gives
        // EEXIST, but the later open with O_DIRECTORY fails on it. errno is read before close,
        // which could change it.
        const bool made = mkdirat(parent, name.c_str(), 0777) == 0 || errno == EEXIST;
        close(parent);
        if (!made) return false;
    }
    const size_t slash = rel.rfind('/');
    const std::string name = rel.substr(slash == std::string::npos ? 0 : slash + 1);
    // Also a duplicate for a file directly in the root, since Descriptor and RootFolder each close
    // their own descriptor.
    const Descriptor folder(rel.empty() ? -1
                            : slash == std::string::npos
                                ? dup(root.fd)
                                : SYS_openBeneath(root.fd, rel.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY));
    if (folder.fd < 0) {
        LOG_printStr(0, "FileCommander: refused, outside the root '%s'\n", local.c_str());
        return false;
    }
    // This function reports success as 0, unlike WI_uploadDescriptor in upload, which reports it
    // as 1.
    return WI_downloadIntoFolder(url, folder.fd, name.c_str()) == 0;
}

// Sends one local file to a controller path. The file is read through the descriptor opened below
// the root, so what was checked is what is sent.
bool upload(const std::string &local, const std::string &remote) {
    // The temporary RootFolder closes the root at the end of this statement; the file descriptor
    // it produced is independent of it and stays open in file.
    const Descriptor file(RootFolder().openFileBelow(local));
    if (file.fd < 0) {
        LOG_printStr(0, "FileCommander: refused, outside the root '%s'\n", local.c_str());
        return false;
    }
    return WI_uploadDescriptor(file.fd, local.c_str(), encodedPath(remote).c_str()) == 1;
}

// Copies the selection of pane from into the other pane's folder under the same name and returns a
// message id. runCommand passes 0 for left to right and 1 for right to left.
int copyLocal(Commander &c, int from) {
    Pane &src = c.panes[from], &dst = c.panes[1 - from];
    if (!src.selectionName[0]) return 201;
    const std::string source = localEntry(localFolder(src), entryName(src));
    const std::string target = localEntry(localFolder(dst), entryName(src));
    if (source.empty() || target.empty()) return 204;
    // Both ends opened below the root: links inside it are followed, never out of it.
    const RootFolder root;
    // The copy gets paths relative to the root descriptor, not the absolute ones. A root that
    // could not be opened gives two empty strings and ends as 204.
    const std::string fromBelow = root.below(source), toBelow = root.below(target);
    if (fromBelow.empty() || toBelow.empty()) return 204;
    if (src.selectionType != 1) c.numCopy = 0, c.numCopied = 0;
    return SYS_copyBeneath(root.fd, fromBelow.c_str(), toBelow.c_str(), &c.numCopy, &c.numCopied) ? 104 : 204;
}

// Copies the controller's selection into the local pane's folder and returns a message id. A file
// is one download; for a folder the controller lists the whole tree and each listed file is
// downloaded in turn.
int copyRemoteToLocal(Commander &c) {
    Pane &local = c.panes[0], &remote = c.panes[1];
    if (!remote.selectionName[0]) return 201;
    const std::string folder = localFolder(local);
    const std::string target = localEntry(folder, entryName(remote));
    const std::string source = std::string(remote.path) + entryName(remote);
    // Everything is checked before the first request: the local folder must exist inside the root,
    // and the controller path must have no "." or ".." segment.
    if (target.empty() || !plainName(entryName(remote)) || !remotePathOk(source)) return 204;
    if (remote.selectionType != 1) {
        c.numCopy = 1;
        if (!download(source, target)) return 204;
        c.numCopied = 1;
        return 104;
    }
    bool ok = false;
    const std::string tree = fileOps("cmd=rdir&path=" + encoded(source), &ok);
    if (!ok) return 204;
    // The unfiltered tree is kept on the RAM disk while the copy runs and deleted after the loop.
    // The loop itself reads the string in memory.
    writeListing(Pane{"temp", kTempListing, true, "", "", "", 0, 0, "", 0, -1}, tree);
    size_t at = 0;
    while (at < tree.size()) {
        size_t end = tree.find('\n', at);
        if (end == std::string::npos) end = tree.size();
        std::string line = tree.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Counted before the line is checked, so refused paths and failed downloads show as a gap
        // between numCopy and numCopied. One bad line does not stop the rest of the tree.
        c.numCopy++;
        const std::string local = HFT_treeTarget(source, target, line);
        if (local.empty()) {
            LOG_printStr(0, "FileCommander: listed path refused '%s'\n", line.c_str());
            continue;
        }
        LOG_printStr(0, "Downloading: '%s' to ", line.c_str());
        LOG_printStr(0, "%s'\n", local.c_str());
        if (download(line, local)) c.numCopied++;
    }
    RA_delete(kTempListing);
    return 104;
}

// The opposite direction: the local side is walked here rather than listed by the controller.
// Returns a message id like the other copy functions.
int copyLocalToRemote(Commander &c) {
    Pane &local = c.panes[0], &remote = c.panes[1];
    if (!local.selectionName[0]) return 201;
    const std::string source = localEntry(localFolder(local), entryName(local));
    const std::string target = std::string(remote.path) + entryName(local);
    if (source.empty() || !remotePathOk(target)) return 204;
    if (local.selectionType != 1) {
        c.numCopy = 1;
        if (!upload(source, target)) return 204;
        c.numCopied = 1;
        return 104;
    }
    if (!RootFolder().reaches(source)) return 204; // a linked folder that leads out of the root
    std::error_code ec;
    int listed = 0;
    // The iterator does not enter linked folders by default. An error while moving on ends the
    // walk, and what was uploaded before it remains.
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        // is_regular_file follows links, so a link to a file would pass it; the second test leaves
        // links out. Folders are not uploaded themselves, which means that empty ones do not reach
        // the controller.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        listed++;
        c.numCopy++;
        // The path relative to the source is set below the target: "/ft/logs/a/b.txt" with source
        // "/ft/logs" and target "/data/logs" gives "/data/logs/a/b.txt".
        const std::string below = fs::relative(it->path(), source, ec).generic_string();
        const std::string to = target + "/" + below;
        LOG_printStr(0, "Uploading: '%s' to ", it->path().c_str());
        LOG_printStr(0, "%s'\n", to.c_str());
        if (remotePathOk(to) && upload(it->path().string(), to)) c.numCopied++;
    }
    // A folder without a single regular file counts as a failed copy.
    return listed ? 104 : 204;
}

// ---- Commands -----------------------------------------------------------------------------------------------

void clearStates(Commander &c) {
    c.messageId = 0;
    for (Pane &p : c.panes) p.openRenameField = 0, p.askForDelete = 0;
}

// Deletes the selected entry and returns a message id. confirmed is indexed by pane, so an open
// question in one pane does not permit a deletion in the other.
int deleteSelection(Commander &c, Pane &p) {
    // Only a question the page asked in this pane, still open when the command came, deletes.
    if (!p.selectionName[0]) return 201;
    if (!c.confirmed[&p == &c.panes[0] ? 0 : 1]) return 205;
    int message = 205;
    if (p.remote) {
        const std::string path = std::string(p.path) + entryName(p);
        // Path and selection together may have at most 221 characters: 221 + 34 = 255 passes, 222
        // + 34 = 256 is refused with 206 before a request is sent.
        if (std::strlen(p.path) + std::strlen(p.selectionName) + 34 >= kText) message = 206;
        else if (plainName(entryName(p)) && remotePathOk(path)) {
            bool ok = false;
            const std::string reply = fileOps("cmd=del&path=" + encoded(path), &ok);
            message = ok && replyDone(reply) ? 106 : 205;
        }
    } else {
        const std::string path = localEntry(localFolder(p), entryName(p));
        std::error_code ec;
        // remove takes a file or an empty folder; a folder with content sets ec and gives 205. If
        // the entry is a link, the link goes and its target stays.
        if (!path.empty() && fs::remove(path, ec) && !ec) message = 106;
    }
    // The selection is dropped after a failure too, so another attempt needs a new selection and a
    // new question.
    p.selectionName[0] = 0;
    p.selectionType = 0;
    p.askForDelete = 0;
    return message;
}

// Gives the selection a new name within the same folder and returns a message id. The early
// returns 201, 202 and 206 keep the selection, so the page can offer another name; after an actual
// attempt it is cleared.
int rename(Commander &c, Pane &p, const char *newName) {
    if (!p.selectionName[0]) return 201;
    if (!newName[0]) return 202;
    int message = 203;
    if (p.remote) {
        // The path counts twice because it is sent in both src and dest. With a path of 80
        // characters, 160 are taken and the two names together may have at most 55.
        if (2 * std::strlen(p.path) + std::strlen(p.selectionName) + std::strlen(newName) >= 216) return 206;
        const std::string from = std::string(p.path) + entryName(p), to = std::string(p.path) + newName;
        if (plainName(entryName(p)) && plainName(newName) && remotePathOk(from) && remotePathOk(to)) {
            bool ok = false;
            const std::string reply = fileOps("cmd=move&src=" + encoded(from) + "&dest=" + encoded(to), &ok);
            if (ok && replyDone(reply)) message = 103;
        }
    } else {
        const std::string folder = localFolder(p);
        // Both ends use the same folder, and localEntry refuses a new name with a separator, so a
        // rename cannot move the entry elsewhere.
        const std::string from = localEntry(folder, entryName(p)), to = localEntry(folder, newName);
        if (!from.empty() && !to.empty() && SYS_moveFile(from.c_str(), to.c_str())) message = 103;
    }
    p.selectionName[0] = 0;
    p.selectionType = 0;
    p.openRenameField = 0;
    p.newName[0] = 0;
    // Runs before the return, so a 207 set here is replaced by the rename's own message in
    // writeVariable.
    refresh(c, p);
    return message;
}

// Enters the selected folder by appending its name and a separator: "a\" with "/b" selected
// becomes "a\b\". The selection is then cleared, so repeating the command without a new selection
// changes nothing.
void goDown(Pane &p) {
    if (p.selectionType != 1 || !plainName(entryName(p))) return;
    char path[kText];
    // A result that does not fit is dropped and the pane stays where it is; a truncated path could
    // name a different folder.
    if (std::snprintf(path, sizeof path, "%s%s%c", p.path, entryName(p), separatorOf(p)) >= int(sizeof path)) return;
    STR_copy(p.path, path, sizeof p.path);
    p.selectionName[0] = 0;
}

// Cuts the last folder off the path but keeps the separator before it. A path shorter than two
// characters, such as "/" or "", is already at the top.
void goUp(Pane &p) {
    const char sep = separatorOf(p);
    const size_t n = std::strlen(p.path);
    if (n == 3 && p.path[1] == ':' && p.path[2] == '\\') return; // a drive root stays
    if (n < 2) return;
    // The first character tested is at n - 2, which skips the trailing separator. For "a\b\" n is
    // 4: index 2 is 'b', index 1 is the separator, and the path becomes "a\". With no earlier
    // separator, "a\" becomes "", the root.
    for (size_t i = n - 1; i-- > 0;)
        if (p.path[i] == sep) {
            p.path[i + 1] = 0;
            return;
        }
    p.path[0] = 0;
}

// Called at the start of each read, write and command, so no separate start-up call is needed. The
// paths are left alone, which keeps the controller's initial "/".
void initialise(Commander &c) {
    if (c.initialised) return;
    c.initialised = true;
    for (Pane &p : c.panes) p.selectionName[0] = 0, p.newName[0] = 0, p.index = -1;
}

// Carries out one command and returns 1 for success, 0 for an error or an unknown command. The
// names contain the pane's name in capitals, so the same code serves both commanders:
// "LFTCMD_UPDATE_LEFT" in one, "LFTCMD_UPDATE_REMOTE" in the other.
int runCommand(Commander &c, const char *command) {
    initialise(c);
    const char *names[2] = {c.panes[0].name, c.panes[1].name};
    char upper[2][16];
    for (int i = 0; i < 2; i++) {
        STR_copy(upper[i], names[i], sizeof upper[i]);
        STR_toUpper(upper[i]);
    }
    auto is = [command](const char *format, const char *pane) {
        char want[64];
        std::snprintf(want, sizeof want, format, pane);
        return std::strcmp(command, want) == 0;
    };
    // -1 means that the command has no message of its own, and messageId then keeps what refresh
    // may have set.
    int message = -1;
    bool known = true;
    if (std::strcmp(command, "INITIALISE") == 0) {
        refresh(c, c.panes[0]);
        refresh(c, c.panes[1]);
        message = c.messageId == 207 ? 207 : 101;
    } else if (std::strcmp(command, "LFTCMD_COPY_LR") == 0) {
        message = c.http ? copyLocalToRemote(c) : copyLocal(c, 0);
        // Only the receiving pane can have changed, so the source pane is not listed again.
        refresh(c, c.panes[1]);
    } else if (std::strcmp(command, "LFTCMD_COPY_RL") == 0) {
        message = c.http ? copyRemoteToLocal(c) : copyLocal(c, 1);
        refresh(c, c.panes[0]);
    } else {
        known = false;
        for (int i = 0; i < 2 && !known; i++) {
            Pane &p = c.panes[i];
            known = true;
            if (is("LFTCMD_UPDATE_%s", upper[i])) refresh(c, p);
            else if (is("LFTCMD_GOTO_%s_DIR", upper[i])) goDown(p), refresh(c, p);
            else if (is("LFTCMD_%s_UP_DIR", upper[i])) goUp(p), refresh(c, p);
            else if (is("LFTCMD_DELETE_%s_SELECTED", upper[i])) message = deleteSelection(c, p), refresh(c, p);
            else known = false;
        }
    }
    if (!known) {
        LOG_printStr(0, "FileCommander: unknown command [%s]\n", command);
        return 0;
    }
    // Stored after refresh has run, so the outcome of a copy or deletion takes precedence over a
    // 207 from listing the pane.
    if (message >= 0) c.messageId = message;
    return message < 0 || message < 200;
}

// ---- Variables ------------------------------------------------------------------------------------------------

Pane *paneOf(Commander &c, const char *name, const char **field) {
    for (Pane &p : c.panes) {
        const size_t n = std::strlen(p.name);
        if (std::strncmp(name, p.name, n) == 0 && name[n] == '.') {
            *field = name + n + 1;
            return &p;
        }
    }
    return nullptr;
}

// Writes the value as text into out, which must have room for CO_VALUE_SIZE bytes. Reading changes
// no state apart from the one-time initialisation.
int readVariable(Commander &c, const char *name, char *out) {
    initialise(c);
    out[0] = 0;
    auto number = [out](int v) { std::snprintf(out, CO_VALUE_SIZE, "%i", v); return 1; };
    if (!std::strcmp(name, "cmd")) return STR_copy(out, c.lastCommand, CO_VALUE_SIZE), 1;
    if (!std::strcmp(name, "cmdResult")) return number(c.cmdResult);
    if (!std::strcmp(name, "numCopy")) return number(c.numCopy);
    if (!std::strcmp(name, "numCopied")) return number(c.numCopied);
    if (!std::strcmp(name, "messageId")) return number(c.messageId);
    if (!std::strcmp(name, "messageText")) {
        const char *text = messageText(c.messageId);
        if (text) STR_copy(out, text, CO_VALUE_SIZE);
        else std::snprintf(out, CO_VALUE_SIZE, "MSG ID: %i", c.messageId);
        return 1;
    }
    const char *field = nullptr;
    if (Pane *p = paneOf(c, name, &field)) {
        if (!std::strcmp(field, "path")) return STR_copy(out, p->path, CO_VALUE_SIZE), 1;
        if (!std::strcmp(field, "selectionName")) return STR_copy(out, p->selectionName, CO_VALUE_SIZE), 1;
        if (!std::strcmp(field, "newName")) return STR_copy(out, p->newName, CO_VALUE_SIZE), 1;
        if (!std::strcmp(field, "selectionType")) return number(p->selectionType);
        if (!std::strcmp(field, "openRenameField")) return number(p->openRenameField);
        if (!std::strcmp(field, "askForDelete")) return number(p->askForDelete);
        if (!std::strcmp(field, "index")) return number(p->index);
    }
    STR_copy(out, "QP_LOCAL_FT container not found", CO_VALUE_SIZE);
    return 1; // the answer for any unknown name
}

// Stores a page's write and carries out what it triggers, so a write may cause file or network
// work before it returns. With init set, a path is stored without listing it and the other known
// names are accepted without effect. Returns 0 for a name that is neither cmd nor a pane's field.
int writeVariable(Commander &c, const char *name, const char *text, int init) {
    initialise(c);
    const char *field = nullptr;
    Pane *p = paneOf(c, name, &field);
    const bool cmd = !std::strcmp(name, "cmd");
    if (!cmd && !p) return 0;
    if (p && !std::strcmp(field, "path")) {
        if (!init) clearStates(c);
        STR_copy(p->path, text, sizeof p->path);
        if (!init) refresh(c, *p);
        return 1;
    }
    if (init) return 1;
    if (cmd) {
        // The open questions must be saved before clearStates withdraws them, or deleteSelection
        // would refuse every deletion. They are cleared again after the command, so one answer
        // serves one command.
        c.confirmed[0] = c.panes[0].askForDelete, c.confirmed[1] = c.panes[1].askForDelete;
        clearStates(c);
        c.numCopy = c.numCopied = 0;
        STR_copy(c.lastCommand, text, sizeof c.lastCommand);
        c.cmdResult = c.http ? HFT_runCommand(text) : LFT_runCommand(text);
        c.confirmed[0] = c.confirmed[1] = 0;
        return 1;
    }
    if (!std::strcmp(field, "selectionName")) {
        STR_copy(p->selectionName, text, sizeof p->selectionName);
        p->index = -1;
        // Follows the form of the listings: "/docs" is a folder, and entryName later drops the
        // slash; "a.txt" is a file.
        p->selectionType = text[0] == '/' ? 1 : 0;
        return 1;
    }
    if (!std::strcmp(field, "index")) {
        clearStates(c);
        p->index = std::atoi(text);
        return 1;
    }
    if (!std::strcmp(field, "openRenameField")) {
        clearStates(c);
        if (!p->selectionName[0]) c.messageId = 201;
        else if (std::strcmp(text, "1") == 0) {
            p->openRenameField = 1;
            // Offers the current name for editing, without a folder's leading '/', which plainName
            // would refuse in the new name.
            STR_copy(p->newName, entryName(*p), sizeof p->newName);
            c.messageId = 102;
        } else {
            p->newName[0] = 0;
            c.messageId = 102;
        }
        return 1;
    }
    // Writing the new name performs the rename at once; there is no separate command for it.
    if (!std::strcmp(field, "newName")) {
        clearStates(c);
        c.numCopy = c.numCopied = 0;
        c.messageId = rename(c, *p, text);
        return 1;
    }
    // "1" opens the question for the selected entry. Any other text just withdraws an open one,
    // through clearStates.
    if (!std::strcmp(field, "askForDelete")) {
        clearStates(c);
        if (!p->selectionName[0]) c.messageId = 201;
        else if (std::strcmp(text, "1") == 0) {
            p->askForDelete = 1;
            c.panes[p == &c.panes[0] ? 1 : 0].askForDelete = 0;
            c.messageId = 105;
        }
        return 1;
    }
    return 1; // selectionType and the read-only fields
}

// Skips the 12 characters of "QP_LOCAL_FT."; the HTTP functions skip the 11 of "QP_HTTP_FT.".
// These numbers must change together with the registered patterns.
int readLocal(const char *name, char *out) { return LFT_readVariable(name + 12, out); }
int writeLocal(const char *name, const char *text, int init) { return LFT_writeVariable(name + 12, text, init); }
int readHttp(const char *name, char *out) { return HFT_readVariable(name + 11, out); }
int writeHttp(const char *name, const char *text, int init) { return HFT_writeVariable(name + 11, text, init); }

// Commands do file and network work and change what the page shows: on the engine thread.
constexpr CO_SpecialName kLocalNames = {"QP_LOCAL_FT.*", readLocal, writeLocal, nullptr, CO_PAGE_STATE_READ | CO_PAGE_STATE_WRITE};
constexpr CO_SpecialName kHttpNames = {"QP_HTTP_FT.*", readHttp, writeHttp, nullptr, CO_PAGE_STATE_READ | CO_PAGE_STATE_WRITE};
// Initialising this constant registers both name families at program start. The second
// registration is attempted only if the first one succeeded.
[[maybe_unused]] const bool g_registered = CO_registerName(&kLocalNames) && CO_registerName(&kHttpNames);

} // namespace

int LFT_readVariable(const char *name, char *out) { return readVariable(g_local, name, out); }
int LFT_writeVariable(const char *name, const char *text, int init) { return writeVariable(g_local, name, text, init); }
int HFT_readVariable(const char *name, char *out) { return readVariable(g_http, name, out); }
int HFT_writeVariable(const char *name, const char *text, int init) { return writeVariable(g_http, name, text, init); }
// A null command is treated as an empty one, which matches no command and returns 0.
int LFT_runCommand(const char *command) { return runCommand(g_local, command ? command : ""); }
int HFT_runCommand(const char *command) { return runCommand(g_http, command ? command : ""); }

// ---- Controller listings ---------------------------------------------------------------------------------

std::string HFT_paneListing(const std::string &reply) {
    // Only plain names are listed: a controller cannot put a path into the pane.
    std::string folders, files;
    size_t at = 0;
    while (at < reply.size()) {
        size_t end = reply.find('\n', at);
        if (end == std::string::npos) end = reply.size();
        std::string line = reply.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The leading '/' marks a folder and is left out of the name check but kept in the
        // listing. "/docs", "a.txt" and "../x" yield "/docs" and "a.txt"; the last contains a
        // separator and is dropped.
        const bool folder = !line.empty() && line[0] == '/';
        if (!plainName(folder ? line.substr(1) : line)) continue;
        (folder ? folders : files) += line + "\n";
    }
    return folders + files;
}

std::string HFT_treeTarget(const std::string &source, const std::string &target, const std::string &line) {
    // Each listed path must lie below the folder asked for; what is below it goes below the
    // local copy of the folder, one plain name per level.
    const std::string prefix = source + "/";
    // The prefix ends in '/', so for source "/data/logs" the line "/data/logs2/x" is refused
    // although it begins with the same characters.
    if (!remotePathOk(line) || line.compare(0, prefix.size(), prefix) != 0) return "";
    const std::string below = line.substr(prefix.size());
    std::string local = target;
    if (below.empty()) return "";
    // Source "/data/logs", target "/ft/logs" and line "/data/logs/a/b.txt" give
    // "/ft/logs/a/b.txt". An empty part, from a doubled or trailing '/', is not a plain name and
    // refuses the whole line.
    for (size_t s = 0;;) {
        const size_t e = below.find('/', s);
        const std::string part = below.substr(s, e == std::string::npos ? std::string::npos : e - s);
        if (!plainName(part)) return "";
        local += "/" + part;
        if (e == std::string::npos) return local;
        s = e + 1;
    }
}
