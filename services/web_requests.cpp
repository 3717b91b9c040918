// The web server's requests and replies: the head, the rights of a request, bodies, files of the
// web root and of the server's RAM-disk namespace, uploads, redirects and error replies.
#include "comm/http_auth.h"
#include "comm/sockets.h"
#include "foundation/digests.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "services/web_connection.h"
#include "services/web_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr const char *kServerLine = "Server: Quillpane/2.22, (Windows)";
constexpr const char *kRealm = "Quillpane";
constexpr int kSessionIdBytes = 5; // the session cookie's value: ten hexadecimal digits
constexpr int kNonceLifeSec = 300; // with a nonce count checked, a nonce may serve a session

struct Status {
    int code;
    const char *line;
};
constexpr Status kStatus[] = {
    {100, "HTTP/1.0 100 Continue"},
    {200, "HTTP/1.0 200 OK"},
    {301, "HTTP/1.0 301 Moved Permanently"},
    {304, "HTTP/1.0 304 Not Modified"},
    {400, "HTTP/1.0 400 Bad Request"},
    {401, "HTTP/1.0 401 Authorization Required"},
    {403, "HTTP/1.0 403 Forbidden"},
    {404, "HTTP/1.0 404 Not Found"},
    {408, "HTTP/1.0 408 Request Timeout"},
    {413, "HTTP/1.0 413 Payload Too Large"},
    {414, "HTTP/1.0 414 URI Too Long"},
    {431, "HTTP/1.0 431 Request Header Fields Too Large"},
    {500, "HTTP/1.0 500 General Error"},
    {501, "HTTP/1.0 501 Not Implemented"},
    {503, "HTTP/1.0 503 Service Unavailable"},
};

struct TypeEntry {
    const char *ext;
    const char *type;
    bool text; // followed by the charset a byte-order mark names
};
constexpr TypeEntry kTypes[] = {
    {"htm", "text/html", true}, {"html", "text/html", true}, {"cvg", "image/cvg+xml", true},
    {"svg", "image/svg+xml", true}, {"req", "text/plain", true}, {"txt", "text/plain", true},
    {"tcr", "text/plain", true}, {"css", "text/css", true}, {"xml", "text/xml", true},
    {"wsdl", "application/wsdl+xml", true}, {"xsd", "application/xsd+xml", true},
    {"xhtml", "application/xhtml+xml", true}, {"json", "application/json", true},
    {"js", "text/javascript", true}, {"mjs", "text/javascript", true}, {"csv", "text/csv", true},
    {"tsv", "text/tsv", true}, {"asv", "text/asv", true}, {"bmp", "image/bmp", false},
    {"jpg", "image/jpeg", false}, {"jpeg", "image/jpeg", false}, {"jpe", "image/jpeg", false},
    {"gif", "image/gif", false}, {"png", "image/png", false}, {"webp", "image/webp", false},
    {"svgz", "image/svg+xml", false}, {"teq", "content/unknown", false}, {"avi", "video/x-msvideo", false},
    {"mp4", "video/mp4", false}, {"mpeg", "video/mpeg", false}, {"ogv", "video/ogg", false},
    {"ts", "video/mp2t", false}, {"webm", "video/webm", false}, {"mov", "video/quicktime", false},
    {"wmv", "video/x-ms-wmv", false}, {"aac", "audio/aac", false}, {"mp3", "audio/mpeg", false},
    {"oga", "audio/ogg", false}, {"wav", "audio/wav", false}, {"weba", "audio/webm", false},
    {"pdf", "application/pdf", false}, {"jar", "application/java-archive", false},
    {"apk", "application/vnd.android.package-archive", false}, {"jsz", "application/javascript", false},
    {"zip", "application/zip", false}, {"7z", "application/x-7z-compressed", false},
};

// Uploads never become programs or scripts of this or another system.
constexpr const char *kRefusedUploads[] = {".dll", ".exe", ".bat", ".com", ".cmd", ".vbs", ".vbe", ".js",
                                           ".jse", ".wsf", ".wsh", ".psc1", ".asp", ".pl", ".sh", ".so"};

uint32_t now() {
    return SYS_tickCount();
}

bool endsWithNoCase(const char *s, const char *end) {
    size_t n = std::strlen(s), m = std::strlen(end);
    return n >= m && STR_equalNoCase(s + n - m, end);
}

// ---- Header lines ----------------------------------------------------------------------------------

// The value of a header line: behind the name and its blanks, without the line end and trailing
// blanks, whether the line ended in CR LF or a bare LF.
void headerValue(char *out, int size, const char *value, const char *lineEnd) {
    while (value < lineEnd && (*value == ' ' || *value == '\t')) value++;
    const char *end = lineEnd;
    while (end > value && (end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t')) end--;
    int n = static_cast<int>(end - value);
    if (n >= size) n = size - 1;
    std::memcpy(out, value, static_cast<size_t>(n));
    out[n] = 0;
}

bool nameIs(const char *line, const char *lineEnd, const char *name) {
    size_t n = std::strlen(name);
    return static_cast<size_t>(lineEnd - line) >= n && STR_equalNNoCase(line, name, static_cast<int>(n));
}

// ---- Rights --------------------------------------------------------------------------------------------

bool inAllowList(const char *peer) {
    const char *list = WEB_settings().httpd_allow;
    char entry[64];
    for (const char *p = list; *p;) {
        while (*p == ';' || *p == ',' || *p == ' ') p++;
        int n = 0;
        while (p[n] && p[n] != ';' && p[n] != ',' && p[n] != ' ') n++;
        if (n > 0 && n < static_cast<int>(sizeof entry)) {
            STR_copy(entry, p, n + 1);
            if (std::strcmp(entry, peer) == 0) return true;
        }
        p += n;
    }
    return false;
}

const std::string &nonceSecret() {
    // Never destroyed: the server's thread may answer while the process exits.
    static const std::string &secret = *new std::string([] {
        // Without the kernel's bytes the start time alone still differs from run to run.
        unsigned char bytes[16] = {};
        SYS_randomBytes(bytes, sizeof bytes);
        char hex[33];
        STR_bytesToHex(hex, bytes, sizeof bytes, 1);
        return std::string(hex) + std::to_string(SYS_timeUs());
    }());
    return secret;
}

// "<time>.<serial>-<signature>": every challenge its own nonce, signed by this run's secret.
std::string makeNonce(long long at, unsigned long long serial) {
    const std::string stamp = std::to_string(at) + "." + std::to_string(serial);
    char sig[33];
    const std::string signedText = nonceSecret() + ":" + stamp;
    MD5_hex(signedText.data(), static_cast<int64_t>(signedText.size()), sig);
    return stamp + "-" + sig;
}

// Nonces handed out, each with the highest nonce count a client used it with: a request may
// never be answered twice with one nonce and count, so a recorded request cannot be replayed.
// A nonce pushed out of the table or past its life is stale: the client is challenged anew.
struct IssuedNonce {
    std::string nonce;
    unsigned long lastCount = 0;
    uint64_t seenBelow = 0; // bit i: count lastCount - 1 - i was taken (requests on parallel connections)
    bool used = false;
};
constexpr size_t kIssuedNonces = 256;
std::mutex g_noncesLock;
IssuedNonce g_nonces[kIssuedNonces];
size_t g_nonceNext = 0;

unsigned long long g_nonceSerial = 0;

std::string issueNonce() {
    std::lock_guard<std::mutex> lock(g_noncesLock);
    std::string nonce = makeNonce(SYS_time(), ++g_nonceSerial);
    g_nonces[g_nonceNext] = IssuedNonce{nonce, 0, 0, false};
    g_nonceNext = (g_nonceNext + 1) % kIssuedNonces;
    return nonce;
}

bool nonceGenuine(const std::string &nonce) {
    size_t dash = nonce.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 42) return false;
    char *end = nullptr;
    long long at = std::strtoll(nonce.c_str(), &end, 10);
    if (*end != '.') return false;
    char *serialEnd = nullptr;
    unsigned long long serial = std::strtoull(end + 1, &serialEnd, 10);
    if (serialEnd != nonce.c_str() + dash) return false;
    long long t = SYS_time();
    if (at > t + 5 || t - at > kNonceLifeSec) return false;
    return makeNonce(at, serial) == nonce;
}

// Takes the nonce for one request: with a nonce count ("auth") each count above the last one
// used, without one the nonce once. false: unknown, stale or replayed.
bool takeNonce(const std::string &nonce, const std::string &qop, const std::string &nc) {
    unsigned long count = 0;
    if (!qop.empty()) {
        if (nc.size() != 8 || nc.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        count = std::strtoul(nc.c_str(), nullptr, 16);
        if (count == 0) return false;
    }
    std::lock_guard<std::mutex> lock(g_noncesLock);
    for (IssuedNonce &n : g_nonces) {
        if (n.nonce != nonce) continue;
        if (qop.empty()) {
            if (n.used || n.lastCount) return false;
            n.used = true;
            return true;
        }
        if (n.used) return false;
        if (count > n.lastCount) {
            // The counts skipped stay open a while: parallel requests may arrive out of order.
            const unsigned long step = count - n.lastCount;
            n.seenBelow = step >= 64 ? 0 : (n.seenBelow << step) | (n.lastCount ? uint64_t{1} << (step - 1) : 0);
            n.lastCount = count;
            return true;
        }
        const unsigned long back = n.lastCount - count; // 0: the last one again
        if (back == 0 || back >= 64 || (n.seenBelow >> (back - 1)) & 1) return false;
        n.seenBelow |= uint64_t{1} << (back - 1);
        return true;
    }
    return false;
}

// One parameter of a Digest authorization, its first mention.
std::string digestParam(const char *header, const char *name) {
    std::string key, value;
    for (const char *p = header; (p = HTTP_nextAuthParam(p, key, value)) != nullptr;)
        if (STR_equalNoCase(key.c_str(), name)) return value;
    return "";
}

// A correct answer whose nonce is spent, unknown or too old marks the challenge stale.
bool digestValid(WEB_Connection &c) {
    if (!WEB_settings().httpd_user[0] || !STR_startsWithNoCase("Digest ", c.authorization)) return false;
    const char *h = c.authorization + 7;
    std::string user = digestParam(h, "username"), realm = digestParam(h, "realm"),
                nonce = digestParam(h, "nonce"), uri = digestParam(h, "uri"), response = digestParam(h, "response"),
                qop = digestParam(h, "qop"), nc = digestParam(h, "nc"), cnonce = digestParam(h, "cnonce");
    if (user != WEB_settings().httpd_user || realm != kRealm || !nonceGenuine(nonce)) return false;
    // The digest must be for this request's own target.
    if (uri != c.target) return false;
    const char *method = c.method == WEB_GET ? "GET" : c.method == WEB_POST ? "POST" : "HEAD";
    if (!qop.empty() && qop != "auth") return false;
    char want[33];
    HTTP_digestResponse(want, method, uri.c_str(), user.c_str(), realm.c_str(), WEB_settings().httpd_pass,
                        nonce.c_str(), nc.c_str(), cnonce.c_str(), qop.c_str());
    // Compared in constant time.
    if (response.size() != 32) return false;
    unsigned diff = 0;
    for (int i = 0; i < 32; i++) diff |= static_cast<unsigned>(response[static_cast<size_t>(i)] ^ want[i]);
    // Only a correct answer spends its nonce count: a wrong guess cannot lock the client out.
    if (diff != 0) return false;
    if (takeNonce(nonce, qop, nc)) return true;
    c.staleNonce = true;
    return false;
}

bool isLoopback(const char *peer) {
    return STR_startsWith("127.", peer) || std::strcmp(peer, "::1") == 0;
}

// ---- Files -----------------------------------------------------------------------------------------

// Files that hold the engine's settings, secrets or logs are never served, whatever folder
// they were copied to.
bool refusedName(const char *relative) {
    const char *base = std::strrchr(relative, '/');
    base = base ? base + 1 : relative;
    auto baseOf = [](const char *path) {
        const char *b = std::strrchr(path, '/');
        const char *b2 = std::strrchr(path, '\\');
        if (b2 > b) b = b2;
        return b ? b + 1 : path;
    };
    const char *own[] = {CFG_FILE_NAME, CFG_fileName(), "qp_config.ini", baseOf(WEB_settings().log_file),
                         baseOf(WEB_settings().perco_file), baseOf(WEB_settings().config_file)};
    // The engine's own files and every copy it makes of them ("qplib.xml.bad", the backup of a
    // damaged settings file; "<file>.tmp" while one is written anew).
    for (const char *name : own) {
        const size_t n = std::strlen(name);
        if (n && STR_equalNNoCase(base, name, static_cast<int>(n)) && (base[n] == 0 || base[n] == '.')) return true;
    }
    return endsWithNoCase(base, ".ini") || endsWithNoCase(base, ".log") || STR_findNoCase(base, "qplib_log") ||
           STR_findNoCase(base, "ovtagent") || endsWithNoCase(base, ".key") || endsWithNoCase(base, ".pem");
}

struct RootCache {
    char text[SYS_PATH_SIZE * 2] = "";
    char real[PATH_MAX] = "";
    bool usable = false;
    int fd = -1; // the root folder, for opens that the kernel keeps beneath it
    ~RootCache() {
        if (fd >= 0) close(fd);
    }
};
thread_local RootCache t_root;

// The web root resolved: "httpd_root", relative ones behind the working folder; never the
// working folder itself (its settings and logs are not for clients).
const RootCache &webRoot() {
    char text[SYS_PATH_SIZE * 2];
    const char *setting = WEB_settings().httpd_root;
    const bool absolute = SYS_isAbsolutePath(setting);
    const char *workDir = absolute ? "" : SYS_getWorkingDir();
    // Asked on every request: the two parts are compared before the path is made of them.
    const size_t workLength = std::strlen(workDir);
    if (std::strncmp(t_root.text, workDir, workLength) == 0 && std::strcmp(t_root.text + workLength, setting) == 0)
        return t_root;
    if (absolute)
        STR_copy(text, setting, sizeof text);
    else
        std::snprintf(text, sizeof text, "%s%s", workDir, setting);
    if (std::strcmp(text, t_root.text) == 0) return t_root;
    STR_copy(t_root.text, text, sizeof t_root.text);
    t_root.usable = false;
    if (t_root.fd >= 0) close(t_root.fd);
    t_root.fd = -1;
    char work[PATH_MAX];
    if (!setting[0] || !realpath(text, t_root.real)) return t_root;
    if (realpath(SYS_getWorkingDir(), work) && std::strcmp(work, t_root.real) == 0) {
        LOG_error(0, "WEB: the web root [%s] is the working folder: no files are served\n", text);
        return t_root;
    }
    t_root.usable = true;
    t_root.fd = open(t_root.real, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return t_root;
}

std::string contentTypeLine(const char *path, const char *charset) {
    const char *dot = std::strrchr(path, '.');
    const char *slash = std::strrchr(path, '/');
    if (endsWithNoCase(path, ".svg.gz")) return "Content-Type: image/svg+xml\r\n";
    if (endsWithNoCase(path, ".js.gz")) return "Content-Type: application/javascript\r\n";
    if (!dot || (slash && slash > dot)) return "";
    for (const TypeEntry &t : kTypes) {
        if (!STR_equalNoCase(dot + 1, t.ext)) continue;
        std::string line = std::string("Content-Type: ") + t.type;
        if (t.text && charset && *charset) line += std::string("; charset=") + charset;
        return line + "\r\n";
    }
    return "";
}

// Turns the path into clean segments: '\' is '/', "." dropped, ".." steps back; -1 when it
// climbs above the root or names a hidden entry.
int normalizePath(const char *in, char *out, int size) {
    char work[WEB_PATH_SIZE];
    STR_copy(work, in, sizeof work);
    STR_replaceChar(work, '\\', '/');
    int n = 0;
    out[0] = 0;
    for (char *seg = work; seg && *seg;) {
        char *slash = std::strchr(seg, '/');
        if (slash) *slash = 0;
        if (!*seg || std::strcmp(seg, ".") == 0) {
        } else if (std::strcmp(seg, "..") == 0) {
            if (n == 0) return -1;
            while (n > 0 && out[n - 1] != '/') n--;
            if (n > 0) n--;
            out[n] = 0;
        } else if (seg[0] == '.') {
            return -1;
        } else {
            int len = static_cast<int>(std::strlen(seg));
            if (n + len + 2 > size) return -1;
            if (n) out[n++] = '/';
            std::memcpy(out + n, seg, static_cast<size_t>(len) + 1);
            n += len;
        }
        seg = slash ? slash + 1 : nullptr;
    }
    return n;
}

void redirect(WEB_Connection &c, const char *location) {
    // Only a local name: no scheme, no host, no control byte.
    for (const char *p = location; *p; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f || *p == ':' || *p == '\\') {
            c.status = 404;
            return;
        }
    if (location[0] == '/' && location[1] == '/') {
        c.status = 404;
        return;
    }
    c.noCache = true;
    WEB_beginReply(c, 301);
    c.reply += "Location: ";
    c.reply += location;
    c.reply += "\r\nContent-Length: 0\r\n\r\n";
}

bool readRamFile(const char *name, std::string &out) {
    int h = RA_openOwned(name, "rb", RA_OWNER_SERVICES);
    if (h < 0) return false;
    int64_t size = RA_size(h);
    out.resize(static_cast<size_t>(size > 0 ? size : 0));
    int got = size > 0 ? RA_read(out.data(), 1, static_cast<int>(size), h) : 0;
    RA_close(h);
    out.resize(static_cast<size_t>(got > 0 ? got : 0));
    return true;
}

void fileHead(WEB_Connection &c, const char *path, const unsigned char *first, int firstCount, int64_t size) {
    const char *charset = "";
    if (firstCount >= 2 && first[0] == 0xFF && first[1] == 0xFE)
        charset = "utf-16LE";
    else if (firstCount >= 2 && first[0] == 0xFE && first[1] == 0xFF)
        charset = "utf-16BE";
    else if (firstCount >= 3 && first[0] == 0xEF && first[1] == 0xBB && first[2] == 0xBF)
        charset = "utf-8";
    c.noCache = c.noCache || STR_findNoCase(path, "nocache");
    WEB_beginReply(c, 200);
    c.reply += contentTypeLine(path, charset);
    if (firstCount >= 3 && first[0] == 0x1F && first[1] == 0x8B && first[2] == 0x08) c.reply += "Content-Encoding: gzip\r\n";
    c.reply += "Content-Length: " + std::to_string(size) + "\r\n";
    if (!c.noCache) c.reply += "Cache-Control: max-age=0\r\n";
    c.reply += "\r\n";
}

void handleUpload(WEB_Connection &c) {
    char decoded[WEB_PATH_SIZE];
    STR_copy(decoded, c.path, sizeof decoded);
    if (WEB_percentDecode(decoded, 0) < 0) {
        c.status = 400;
        return;
    }
    STR_replaceChar(decoded, '\\', '/');
    if (STR_startsWithNoCase("multipart/form-data;", c.contentType)) {
        LOG_printStr(0, "File upload service [%s] is not enabled!\n", decoded);
        c.status = 501;
        return;
    }
    if (!WEB_requireWrites(c)) return;
    if (!WEB_settings().httpd_upload_en) {
        c.status = 403;
        return;
    }
    if (c.contentLength < 0) {
        c.status = 500;
        return;
    }
    for (const char *ext : kRefusedUploads)
        if (endsWithNoCase(decoded, ext)) {
            c.status = 404;
            return;
        }
    char name[RA_NAME_SIZE];
    if (!WEB_ramName(name, sizeof name, "upload", decoded)) {
        c.status = 403;
        return;
    }
    int64_t limit = static_cast<int64_t>(WEB_settings().httpd_upload_max_kb) * 1024;
    if (c.contentLength > limit) {
        c.status = 413;
        c.closeAfter = true;
        return;
    }
    WEB_sendContinue(c);
    if (!WEB_readBody(c, static_cast<int>(limit), nullptr)) return;
    int h = RA_openOwned(name, "wb", RA_OWNER_SERVICES);
    if (h < 0) {
        c.status = 404;
        return;
    }
    int written = c.body.empty() ? 0 : RA_write(c.body.data(), 1, static_cast<int>(c.body.size()), h);
    if (written != static_cast<int>(c.body.size())) {
        RA_closeDelete(h);
        c.status = 500;
        return;
    }
    RA_close(h);
    WEB_textReply(c, "text/plain", "Done.");
}

// Opens below the web root (SYS_openBeneath); -2 for a path that a link leads out of it.
int openBeneath(const RootCache &root, const char *relative) {
    int fd = SYS_openBeneath(root.fd, relative, O_RDONLY | O_NONBLOCK);
    if (fd < 0 && (errno == EXDEV || errno == ELOOP)) return -2;
    return fd;
}

// Small files of the web root, kept with the identity and times their open saw. A kept file is
// served again without asking the file system when the server's loop watches for changes
// (WEB_fileCacheNotices); otherwise each request asks for the name's metadata (one call instead of
// opening, reading and closing it). A file that changed, was replaced or became a link is read
// afresh through the confined open. Server thread only.
constexpr int64_t kCachedFileMax = 65536;
constexpr size_t kCacheEntries = 128;
constexpr size_t kCacheBytes = 4 << 20;

struct CachedFile {
    std::string bytes;
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime, ctime;
    bool watched = false; // the file and every folder on its way from the root are watched
};
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct FileCache {
    std::string root; // the resolved web root the entries belong to
    std::unordered_map<std::string, CachedFile, NameHash, std::equal_to<>> files;
    size_t bytes = 0;
    // Change notices for the kept files (inotify): the loop polls this descriptor with its
    // clients and drops every kept file at the first notice, before it serves a request.
    int notify = -1;
    bool looped = false;   // the server's loop has taken the notices up to its last wait
    bool trusted = false;  // no notice came by that wait: kept files need no metadata call
    int rootFd = -1;       // the root the watch belongs to (its file system was checked)
    bool rootLocal = false; // a local file system, whose every change inotify reports
    ~FileCache() {
        if (notify >= 0) close(notify);
    }
};
thread_local FileCache t_files;

void forgetKeptFiles() {
    t_files.files.clear();
    t_files.bytes = 0;
    // Closing drops every watch at once; a new descriptor is made for the next kept file.
    if (t_files.notify >= 0) close(t_files.notify);
    t_files.notify = -1;
}

bool sameFile(const CachedFile &f, const struct stat &st) {
    return S_ISREG(st.st_mode) && f.dev == st.st_dev && f.ino == st.st_ino && f.size == st.st_size &&
           f.mtime.tv_sec == st.st_mtim.tv_sec && f.mtime.tv_nsec == st.st_mtim.tv_nsec &&
           f.ctime.tv_sec == st.st_ctim.tv_sec && f.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

// File systems whose changes all pass through this kernel: a network or user-space one may
// change without a notice, so its files are checked on each request.
bool localFileSystem(int fd) {
    struct statfs fs{};
    if (fstatfs(fd, &fs) != 0) return false;
    static constexpr unsigned long kLocal[] = {0xEF53 /* ext2-4 */, 0x58465342 /* xfs */, 0x9123683E /* btrfs */,
                                               0x01021994 /* tmpfs */, 0x858458F6 /* ramfs */,
                                               0xF2F52010 /* f2fs */, 0x794C7630 /* overlayfs */};
    for (unsigned long magic : kLocal)
        if (static_cast<unsigned long>(fs.f_type) == magic) return true;
    return false;
}

// Watches the kept file (by its open descriptor, so the very file read) and each folder from the
// root to it, without following links; true when all are watched. The file's metadata is then
// compared once more, so that a change between the read and the watch is not missed.
bool watchKeptFile(const RootCache &root, const char *rel, int fd, const CachedFile &kept) {
    if (!t_files.looped) return false; // nobody would take the notices
    if (t_files.rootFd != root.fd) {
        t_files.rootFd = root.fd;
        t_files.rootLocal = localFileSystem(root.fd);
    }
    // The file itself on a local file system and on the root's device: a mount below the root
    // (a network share, or anything mounted over a watched folder) changes without a notice.
    struct stat rootStat{};
    if (!t_files.rootLocal || !localFileSystem(fd) || fstat(root.fd, &rootStat) != 0 || rootStat.st_dev != kept.dev)
        return false;
    if (t_files.notify < 0) t_files.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (t_files.notify < 0) return false;
    constexpr uint32_t kFolder = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                 IN_MOVE_SELF | IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_ONLYDIR | IN_DONT_FOLLOW;
    constexpr uint32_t kFile = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
    char path[PATH_MAX];
    int n = std::snprintf(path, sizeof path, "%s/%s", root.real, rel);
    if (n <= 0 || n >= static_cast<int>(sizeof path)) return false;
    const size_t rootLength = std::strlen(root.real);
    if (inotify_add_watch(t_files.notify, root.real, kFolder) < 0) return false;
    for (size_t i = rootLength + 1; path[i]; i++) {
        if (path[i] != '/') continue;
        path[i] = 0;
        const int w = inotify_add_watch(t_files.notify, path, kFolder);
        path[i] = '/';
        if (w < 0) return false; // a link on the way, or no watch left
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (inotify_add_watch(t_files.notify, self, kFile) < 0) return false;
    struct stat st{};
    return fstatat(root.fd, rel, &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(kept, st);
}

// The bytes of rel when the file is still the one kept; null otherwise.
const std::string *cachedFile(const RootCache &root, const char *rel) {
    if (root.fd < 0 || t_files.root != root.real) return nullptr;
    auto it = t_files.files.find(std::string_view(rel));
    if (it == t_files.files.end()) return nullptr;
    if (it->second.watched && t_files.trusted) return &it->second.bytes;
    struct stat st{};
    if (fstatat(root.fd, rel, &st, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(it->second, st)) {
        t_files.bytes -= it->second.bytes.size();
        t_files.files.erase(it);
        return nullptr;
    }
    return &it->second.bytes;
}

int64_t nanoseconds(const timespec &t) {
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// A file changed less than one step of its file system's clock before it was read may change
// again with the same size and the same times, and would then be served as it was: it is kept
// only once its times lie further back than a step (a jiffy on the local file systems, up to
// two seconds elsewhere). readStart: the real time taken before the read.
bool settled(const struct stat &st, int fd, const timespec &readStart) {
    const int64_t step = localFileSystem(fd) ? 50000000 : 2000000000;
    return nanoseconds(readStart) - std::max(nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)) >= step;
}

void keepFile(const RootCache &root, const char *rel, int fd, const std::string &bytes, const timespec &readStart) {
    struct stat st{};
    if (root.fd < 0 || fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(bytes.size())) return;
    if (!settled(st, fd, readStart)) return;
    if (t_files.root != root.real) {
        forgetKeptFiles();
        t_files.root = root.real;
        t_files.rootFd = -1; // its file system is looked at again
    }
    if (t_files.files.size() >= kCacheEntries || t_files.bytes + bytes.size() > kCacheBytes)
        forgetKeptFiles(); // full: start over rather than keep a policy for a few small files
    CachedFile &f = t_files.files[rel];
    t_files.bytes -= f.bytes.size();
    f = CachedFile{bytes, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    t_files.bytes += bytes.size();
    f.watched = watchKeptFile(root, rel, fd, f);
}

} // namespace

int WEB_fileCacheNotices() {
    t_files.looped = true;
    return t_files.notify;
}

void WEB_fileCacheWaited(int noticed) {
    if (noticed && t_files.notify >= 0) {
        char events[4096];
        while (read(t_files.notify, events, sizeof events) > 0) {
        }
        forgetKeptFiles();
    }
    // Every change made before the wait ended has been taken; whatever lies in a slot's buffer
    // now, or is read from a client that was ready at the wait, was sent after it.
    t_files.trusted = true;
}

void WEB_fileCacheDistrust() {
    t_files.trusted = false;
}

// ---- Shared helpers ------------------------------------------------------------------------------------

const char *WEB_statusLine(int code) {
    for (const Status &s : kStatus)
        if (s.code == code) return s.line;
    return nullptr;
}

int WEB_percentDecode(char *text, int plusIsBlank) {
    return URL_percentDecode(text, plusIsBlank ? URL_PCT_SPACE_PLUS : 0);
}

int WEB_ramName(char *out, int size, const char *space, const char *name) {
    out[0] = 0;
    if (!name || !*name) return 0;
    const char *prev = "/";
    for (const char *p = name; *p; p++) {
        char ch = *p;
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                  ch == '-' || ch == '.' || ch == '/';
        if (!ok) return 0;
        if (*prev == '/' && (ch == '/' || ch == '.')) return 0; // empty, hidden, "." and ".." parts
        prev = p;
    }
    if (*prev == '/') return 0;
    int n = std::snprintf(out, static_cast<size_t>(size), "%s%s/%s", WEB_RAM_FOLDER, space, name);
    if (n <= 0 || n >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

void WEB_htmlEscape(std::string &out, const char *text) {
    XML_escapeTo(out, text, XML_ESC_HTML);
}

void WEB_beginReply(WEB_Connection &c, int code) {
    const char *line = WEB_statusLine(code);
    c.reply.clear();
    c.reply.reserve(512);
    c.reply += line ? line : "HTTP/1.0 500 General Error";
    c.reply += "\r\n";
    c.reply += kServerLine;
    c.reply += "\r\nDate: ";
    c.reply += SYS_httpDate(SYS_time());
    c.reply += "\r\n";
    if (c.noCache) c.reply += "Pragma: no-cache\r\nCache-Control: no-cache\r\n";
    bool close = !WEB_settings().keep_alive || c.closeAfter;
    c.reply += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    size_t n = std::strlen(c.path);
    // Never destroyed: the server's thread may answer while the process exits.
    static const std::string &sessionCookie = *new std::string(std::string(HTTP_SESSION_COOKIE) + "=");
    if (!std::strstr(c.cookie, sessionCookie.c_str()) &&
        (n == 0 || (n >= 4 && std::strcmp(c.path + n - 4, "html") == 0))) {
        // A session id nobody can guess: from the system's random source, in the ten hexadecimal
        // digits clients know it by. Without one, no cookie is set at all.
        uint8_t random[kSessionIdBytes];
        if (SYS_randomBytes(random, sizeof random)) {
            char id[2 * kSessionIdBytes + 1];
            for (int i = 0; i < kSessionIdBytes; i++) std::snprintf(id + 2 * i, 3, "%02X", random[i]);
            c.reply += "Set-Cookie: ";
            c.reply += HTTP_SESSION_COOKIE;
            c.reply += "=";
            c.reply += id;
            c.reply += "; path=/\r\n";
        }
    }
}

void WEB_textReply(WEB_Connection &c, const char *contentType, const std::string &body) {
    c.noCache = true;
    WEB_beginReply(c, 200);
    c.reply += "Content-Type: ";
    c.reply += contentType;
    c.reply += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (c.method != WEB_HEAD) c.reply += body;
}

void WEB_errorReply(WEB_Connection &c, int code) {
    if (c.fileFd >= 0) close(c.fileFd), c.fileFd = -1;
    if (code >= 400 && code != 401 && code != 403 && code != 404) c.closeAfter = true;
    if (!WEB_statusLine(code)) {
        LOG_errorInt(0, "WEB: no status line for %d\n", code);
        code = 500;
        c.closeAfter = true;
    }
    WEB_beginReply(c, code);
    if (code == 401) {
        c.reply += "WWW-Authenticate: Digest realm=\"";
        c.reply += kRealm;
        c.reply += "\", qop=\"auth\", algorithm=MD5, nonce=\"" + issueNonce() + "\"";
        if (c.staleNonce) c.reply += ", stale=true";
        c.reply += "\r\n";
    }
    if (code == 503) c.reply += "Retry-After: " + std::to_string(WEB_RETRY_AFTER_SECONDS) + "\r\n";
    c.reply += "Content-Length: 0\r\n\r\n";
    const char *line = WEB_statusLine(code);
    // Clients choose how often they are refused: the lines are limited by the log's repeat rule.
    if ((WEB_settings().httpd_debug_level > 0 || code == 500) && LOG_repeatAllowed("WEB: error reply")) {
        LOG_printStr(0, "WEB: %s, ", line + 9);
        LOG_printStr(0, "%s\n", c.path);
    }
    c.status = 0;
}

const char *WEB_writerAddress(const WEB_Connection &c) {
    if (c.peerLocal) return "127.0.0.1";
    return isLoopback(c.peer) ? "relayed" : c.peer;
}

int WEB_requireWrites(WEB_Connection &c) {
    if (c.writesAllowed) return 1;
    c.status = WEB_settings().httpd_user[0] ? 401 : 403;
    return 0;
}

int WEB_digestAuthorized(WEB_Connection &c) {
    return digestValid(c) ? 1 : 0;
}

// ---- Head ------------------------------------------------------------------------------------------------

int WEB_announcedLength(const char *head, int n, int64_t *length) {
    *length = -1;
    const char *end = head + n;
    const char *first = static_cast<const char *>(std::memchr(head, '\n', static_cast<size_t>(n)));
    for (const char *line = first ? first + 1 : end; line < end;) {
        const char *le = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!le) le = end;
        if (le == line || (le == line + 1 && *line == '\r')) break;
        if (nameIs(line, le, "content-length:")) {
            char value[512];
            headerValue(value, sizeof value, line + 15, le);
            char *stop = nullptr;
            errno = 0;
            const long long v = std::strtoll(value, &stop, 10);
            // Only digits, within range, and every length line the same.
            if (!STR_isDigits(value) || errno || v < 0 || (*length >= 0 && *length != v)) return 0;
            *length = v;
        }
        line = le + 1;
    }
    return 1;
}

int WEB_parseHead(WEB_Connection &c, const char *head, int n) {
    const char *end = head + n;
    const char *lineEnd = static_cast<const char *>(std::memchr(head, '\n', static_cast<size_t>(n)));
    if (!lineEnd) lineEnd = end;
    // Request line: method, target, protocol.
    const char *sp = static_cast<const char *>(std::memchr(head, ' ', static_cast<size_t>(lineEnd - head)));
    if (!sp) {
        c.method = WEB_OTHER;
        c.status = 501;
        return 0;
    }
    int methodLength = static_cast<int>(sp - head);
    if (methodLength == 3 && std::memcmp(head, "GET", 3) == 0)
        c.method = WEB_GET;
    else if (methodLength == 4 && std::memcmp(head, "POST", 4) == 0)
        c.method = WEB_POST;
    else if (methodLength == 4 && std::memcmp(head, "HEAD", 4) == 0)
        c.method = WEB_HEAD;
    else {
        c.method = WEB_OTHER;
        c.status = 501;
        return 0;
    }
    const char *t = sp + 1;
    const char *tEnd = static_cast<const char *>(std::memchr(t, ' ', static_cast<size_t>(lineEnd - t)));
    if (!tEnd) {
        c.status = 500;
        return 0;
    }
    if (tEnd - t >= static_cast<int>(sizeof c.target)) {
        c.status = 414;
        return 0;
    }
    std::memcpy(c.target, t, static_cast<size_t>(tEnd - t));
    c.target[tEnd - t] = 0;
    char protocol[16];
    headerValue(protocol, sizeof protocol, tEnd + 1, lineEnd);
    if (std::strcmp(protocol, "HTTP/1.1") == 0)
        c.http10 = false;
    else if (std::strcmp(protocol, "HTTP/1.0") == 0)
        c.http10 = true;
    else {
        c.status = 500;
        return 0;
    }
    for (const char *p = c.target; *p; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
            c.status = 400;
            return 0;
        }
    int64_t length = -1;
    if (!WEB_announcedLength(head, n, &length)) {
        c.status = 400;
        return 0;
    }
    c.contentLength = length;
    bool keepAliveAsked = false, closeAsked = false;
    // Header lines, names without regard to case.
    char value[512];
    for (const char *line = lineEnd + 1; line < end;) {
        const char *le = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!le) le = end;
        if (le == line || (le == line + 1 && *line == '\r')) break;
        if (nameIs(line, le, "content-length:")) {
            // Judged whole by WEB_announcedLength above.
        } else if (nameIs(line, le, "content-type:")) {
            headerValue(c.contentType, sizeof c.contentType, line + 13, le);
        } else if (nameIs(line, le, "cookie:")) {
            headerValue(c.cookie, sizeof c.cookie, line + 7, le);
        } else if (nameIs(line, le, "expect:")) {
            headerValue(value, sizeof value, line + 7, le);
            c.expect = std::atoi(value);
        } else if (nameIs(line, le, "authorization:")) {
            headerValue(c.authorization, sizeof c.authorization, line + 14, le);
        } else if (nameIs(line, le, "transfer-encoding:")) {
            c.chunked = true;
        } else if (nameIs(line, le, "connection:")) {
            headerValue(value, sizeof value, line + 11, le);
            if (STR_findNoCase(value, "close")) closeAsked = true;
            if (STR_findNoCase(value, "keep-alive")) keepAliveAsked = true;
        } else if (nameIs(line, le, "x-forwarded-for:") || nameIs(line, le, "forwarded:") ||
                   nameIs(line, le, "via:") || nameIs(line, le, "x-real-ip:")) {
            c.relayed = true;
        }
        line = le + 1;
    }
    if (closeAsked || (c.http10 && !keepAliveAsked)) c.closeAfter = true;
    if (c.chunked) {
        c.status = 501; // bodies come with a length here
        return 0;
    }
    return 1;
}

// ---- Bodies ------------------------------------------------------------------------------------------------

void WEB_sendContinue(WEB_Connection &c) {
    if (c.expect != 100 || c.contentLength <= c.pendingCount) return;
    std::string line = std::string("HTTP/1.0 100 Continue\r\n") + kServerLine + "\r\n\r\n";
    send(c.socket, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

int WEB_readBody(WEB_Connection &c, int limit, const char *endMark) {
    c.body.clear();
    c.bodyRead = true;
    if (c.contentLength < 0 && !endMark) return 1;
    if (c.contentLength > limit) {
        c.status = 413;
        c.bodyRead = false;
        return 0;
    }
    auto takePending = [&](size_t want) {
        size_t k = static_cast<size_t>(c.pendingCount) < want ? static_cast<size_t>(c.pendingCount) : want;
        c.body.append(c.pending, k);
        c.pending += k;
        c.pendingCount -= static_cast<int>(k);
    };
    if (c.contentLength >= 0) {
        size_t want = static_cast<size_t>(c.contentLength);
        takePending(want);
        c.body.reserve(want);
        char buf[16384];
        while (c.body.size() < want) {
            size_t room = want - c.body.size();
            ssize_t k = recv(c.socket, buf, room < sizeof buf ? room : sizeof buf, MSG_DONTWAIT);
            if (k > 0) {
                c.body.append(buf, static_cast<size_t>(k));
                continue;
            }
            if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                c.status = 500;
                c.closeAfter = true;
                return 0;
            }
            int left = static_cast<int>(c.deadline - now());
            if (left <= 0) {
                c.status = 408;
                return 0;
            }
            pollfd p{c.socket, POLLIN, 0};
            poll(&p, 1, left);
        }
        return 1;
    }
    // No length: up to the end mark; what may follow cannot be told apart, so the connection ends.
    c.closeAfter = true;
    takePending(static_cast<size_t>(c.pendingCount));
    char buf[4096];
    while (c.body.find(endMark) == std::string::npos) {
        if (static_cast<int>(c.body.size()) > limit) {
            c.status = 413;
            return 0;
        }
        ssize_t k = recv(c.socket, buf, sizeof buf, MSG_DONTWAIT);
        if (k > 0) {
            c.body.append(buf, static_cast<size_t>(k));
            continue;
        }
        if (k == 0) break; // the client ended its side: the body is what came
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        int left = static_cast<int>(c.deadline - now());
        if (left <= 0) {
            c.status = 408;
            return 0;
        }
        pollfd p{c.socket, POLLIN, 0};
        poll(&p, 1, left);
    }
    return 1;
}

// ---- Files -----------------------------------------------------------------------------------------------------

int WEB_openRootFile(const char *relative, int64_t *size, int *isFolder) {
    *size = 0;
    *isFolder = 0;
    const RootCache &root = webRoot();
    if (!root.usable) return -1;
    char full[PATH_MAX];
    int n = std::snprintf(full, sizeof full, "%s/%s", root.real, relative);
    if (n <= 0 || n >= static_cast<int>(sizeof full)) return -1;
    int fd = openBeneath(root, relative);
    if (fd == -1 && errno == ENOENT) {
        // Pages name files in any letter case: the one entry that matches without regard to it.
        char native[SYS_PATH_SIZE];
        if (SYS_nativePath(native, sizeof native, full) > 0 && std::strcmp(native, full) != 0 &&
            std::strncmp(native, full, std::strlen(root.real) + 1) == 0)
            fd = openBeneath(root, native + std::strlen(root.real) + 1);
    }
    if (fd < 0) return fd;
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        *isFolder = 1;
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return -2;
    }
    *size = st.st_size;
    return fd;
}

void WEB_sendFile(WEB_Connection &c, const char *decodedPath) {
    char cut[WEB_PATH_SIZE];
    STR_copy(cut, decodedPath, sizeof cut);
    size_t stop = std::strcspn(cut, "*:?\"><|");
    cut[stop] = 0;
    STR_replaceChar(cut, '\\', '/');
    size_t cutLength = std::strlen(cut);
    bool trailingSlash = cutLength > 0 && cut[cutLength - 1] == '/';
    char rel[WEB_PATH_SIZE];
    if (normalizePath(cut, rel, sizeof rel) < 0) {
        c.status = 403;
        return;
    }
    if (!rel[0]) STR_copy(rel, "index.html", sizeof rel);
    else {
        const char *last = std::strrchr(rel, '/');
        last = last ? last + 1 : rel;
        int64_t size;
        int folder = 0;
        if (!trailingSlash && !std::strchr(last, '.')) {
            int fd = WEB_openRootFile(rel, &size, &folder);
            if (fd >= 0) close(fd);
            if (folder) {
                if (WEB_settings().httpd_debug_level > 1) LOG_printStr(0, "Redirect To Folder [%s]\n", rel);
                redirect(c, (std::string(last) + "/").c_str());
                return;
            }
        }
        if (trailingSlash || !std::strchr(last, '.')) {
            if (std::strlen(rel) + 11 >= sizeof rel) {
                c.status = 414;
                return;
            }
            STR_append(rel, "/index.html", sizeof rel);
        }
    }
    if (refusedName(rel)) {
        c.status = 404;
        return;
    }
    // Uploaded files first (the server's own RAM-disk namespace, while uploads are on), then the
    // web root.
    char ramName[RA_NAME_SIZE];
    std::string ram;
    if (WEB_settings().httpd_upload_en && WEB_ramName(ramName, sizeof ramName, "upload", rel) &&
        readRamFile(ramName, ram)) {
        fileHead(c, rel, reinterpret_cast<const unsigned char *>(ram.data()), static_cast<int>(ram.size()),
                 static_cast<int64_t>(ram.size()));
        if (c.method != WEB_HEAD) c.reply += ram;
        return;
    }
    if (const std::string *kept = cachedFile(webRoot(), rel)) {
        fileHead(c, rel, reinterpret_cast<const unsigned char *>(kept->data()), static_cast<int>(kept->size()),
                 static_cast<int64_t>(kept->size()));
        if (c.method != WEB_HEAD) c.reply += *kept;
        return;
    }
    int64_t size = 0;
    int folder = 0;
    int fd = WEB_openRootFile(rel, &size, &folder);
    if (fd == -2) {
        c.status = 403;
        return;
    }
    if (fd < 0) {
        const char *mark = std::strstr(rel, "bauthlog_");
        if (mark && std::strlen(mark) > 9 && STR_findNoCase(mark + 9, ".htm")) {
            if (WEB_settings().httpd_debug_level > 1) LOG_printStr(0, "Redirect To File [%s]\n", mark + 9);
            redirect(c, mark + 9);
            return;
        }
        if (WEB_settings().httpd_debug_level > 1) LOG_printStr(0, "WEB: File not found: [%s]\n", rel);
        c.status = 404;
        return;
    }
    if (size <= kCachedFileMax) {
        // A small file goes out with its head in one send, and is kept for the next request.
        std::string bytes(static_cast<size_t>(size), '\0');
        timespec readStart{};
        clock_gettime(CLOCK_REALTIME, &readStart); // file times are real times
        ssize_t got = size > 0 ? read(fd, bytes.data(), bytes.size()) : 0;
        if (got == static_cast<ssize_t>(size)) keepFile(webRoot(), rel, fd, bytes, readStart);
        close(fd);
        if (got != static_cast<ssize_t>(size)) {
            c.status = 500;
            return;
        }
        fileHead(c, rel, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(got), size);
        if (c.method != WEB_HEAD) c.reply += bytes;
        return;
    }
    unsigned char first[3] = {};
    ssize_t got = pread(fd, first, sizeof first, 0);
    fileHead(c, rel, first, got > 0 ? static_cast<int>(got) : 0, size);
    c.fileFd = fd;
    c.fileSize = size;
}

// ---- CGI targets -------------------------------------------------------------------------------------------

const char *WEB_findCgi(const char *target) {
    const size_t pathLength = std::strcspn(target, "?");
    for (const char *p = target; (p = std::strstr(p, "cgi-bin/")) && size_t(p - target) < pathLength; p++)
        if (p == target || p[-1] == '/' || p[-1] == '\\') return p;
    return nullptr;
}

int WEB_cgiProgram(const char *target, char *program, int size) {
    const char *cgi = WEB_findCgi(target);
    if (!cgi || size <= 0) return 0;
    char path[WEB_PATH_SIZE], clean[WEB_PATH_SIZE];
    const size_t length = std::strcspn(cgi, "?");
    if (length >= sizeof path) return 0;
    std::memcpy(path, cgi, length);
    path[length] = 0;
    // Decoded before it is normalised: an escaped "../" is a climb like any other. A '+' stays
    // itself: it stands for a blank only in the query, never in a page's or program's name.
    if (WEB_percentDecode(path, 0) < 0 || normalizePath(path, clean, sizeof clean) < 0 ||
        !STR_startsWith("cgi-bin/", clean) || !clean[8])
        return 0;
    STR_copy(program, clean + 8, size);
    return 1;
}

// ---- One request ------------------------------------------------------------------------------------------

void WEB_handleRequest(WEB_Connection &c) {
    c.peerLocal = isLoopback(c.peer) && !c.relayed;
    c.writesAllowed = (inAllowList(c.peer) && !c.relayed) || WEB_digestAuthorized(c);
    if (WEB_settings().httpd_debug_level > 1) LOG_printStr(0, "WEB: %s - ", c.peer);
    const char *t = c.target;
    if (STR_startsWithNoCase("http://", t) || STR_startsWithNoCase("https://", t)) {
        c.status = 501;
        return;
    }
    if (const char *cgi = WEB_findCgi(t)) t = cgi;
    else if (*t == '/')
        t++;
    const char *q = std::strchr(t, '?');
    size_t pathLength = q ? static_cast<size_t>(q - t) : std::strlen(t);
    if (pathLength >= sizeof c.path) {
        c.status = 414;
        return;
    }
    std::memcpy(c.path, t, pathLength);
    c.path[pathLength] = 0;
    if (q) {
        c.hasQuery = true;
        STR_copy(c.query, q + 1, sizeof c.query);
    }
    if (STR_startsWith("cgi-bin/", c.path)) {
        // The program runs by its normalised name, the one the marked-body rule saw.
        char program[sizeof c.path - 8];
        if (!WEB_cgiProgram(c.path, program, sizeof program)) {
            c.status = 404;
            return;
        }
        std::snprintf(c.path, sizeof c.path, "cgi-bin/%s", program);
        WEB_handleCgi(c);
        return;
    }
    if (c.method == WEB_POST) {
        handleUpload(c);
        return;
    }
    char decoded[WEB_PATH_SIZE];
    STR_copy(decoded, c.path, sizeof decoded);
    if (WEB_percentDecode(decoded, 1) < 0) {
        c.status = 400;
        return;
    }
    WEB_sendFile(c, decoded);
}
