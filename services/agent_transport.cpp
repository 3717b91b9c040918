#include "services/agent_transport.h"

#include "comm/http.h"
#include "engine/urls.h"
#include "foundation/platform_net.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "services/agent_log.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

// ---- Writer ----------------------------------------------------------------------------------------

namespace {

// Room for data: in chunked mode two bytes stay free for the chunk's closing "\r\n".
int room(const AGT_Writer *w) {
    return w->capacity - ((w->flags & AGT_CHUNKED) ? 2 : 0);
}

int put(AGT_Writer *w, const char *bytes, int n) {
    if (w->error || n <= 0) return n <= 0 ? 0 : -1;
    int done = w->write(w->user, bytes, n);
    if (done != n) w->error = -1;
    return done;
}

int chunkHeader(char *out, int n) {
    return std::snprintf(out, 16, "%x\r\n", static_cast<unsigned>(n));
}

} // namespace

void AGT_writerInit(AGT_Writer *w, void *user, AGT_WriteFn write, char *buffer, int capacity) {
    *w = AGT_Writer{};
    w->user = user;
    w->write = write;
    w->buffer = buffer;
    w->capacity = capacity;
}

int AGT_write(AGT_Writer *w, const void *bytes, int n) {
    const char *p = static_cast<const char *>(bytes);
    int left = n;
    while (left > 0 && !w->error) {
        int take = std::min(left, room(w) - w->length);
        if (take <= 0) {
            AGT_flush(w);
            continue;
        }
        std::memcpy(w->buffer + w->length, p, static_cast<size_t>(take));
        w->length += take;
        p += take;
        left -= take;
        if (w->length == room(w)) AGT_flush(w);
    }
    return n;
}

int AGT_writeText(AGT_Writer *w, const char *text) {
    return text ? AGT_write(w, text, static_cast<int>(std::strlen(text))) : 0;
}

int AGT_flush(AGT_Writer *w) {
    int n = w->length;
    w->length = 0;
    if (n <= 0 || w->error) return w->error ? -1 : 0;
    if (!(w->flags & AGT_CHUNKED)) return put(w, w->buffer, n);
    char head[16];
    put(w, head, chunkHeader(head, n));
    if (n + 2 <= w->capacity) {
        std::memcpy(w->buffer + n, "\r\n", 2);
        return put(w, w->buffer, n + 2) == n + 2 ? n : -1;
    }
    int done = put(w, w->buffer, n);
    put(w, "\r\n", 2);
    return done;
}

void AGT_finish(AGT_Writer *w) {
    if (!(w->flags & AGT_CHUNKED)) {
        AGT_flush(w);
        return;
    }
    int n = w->length;
    if (n > 0 && n + 7 <= w->capacity) {
        // The last data, its closing CRLF and the terminating chunk in one write.
        char head[16];
        put(w, head, chunkHeader(head, n));
        std::memcpy(w->buffer + n, "\r\n0\r\n\r\n", 7);
        w->length = 0;
        put(w, w->buffer, n + 7);
        return;
    }
    if (n > 0) AGT_flush(w);
    put(w, "0\r\n\r\n", 5);
}

void AGT_setChunked(AGT_Writer *w, int on) {
    if (on) {
        if (w->flags & AGT_CHUNKED) return;
        AGT_flush(w);
        w->flags |= AGT_CHUNKED;
    } else {
        w->flags &= ~AGT_CHUNKED;
    }
}

// ---- Reader ----------------------------------------------------------------------------------------

void AGT_readerInit(AGT_Reader *r, void *user, AGT_ReadFn read, char *buffer, int capacity) {
    *r = AGT_Reader{};
    r->user = user;
    r->read = read;
    r->buffer = buffer;
    r->capacity = capacity;
}

namespace {

// Fills the empty buffer with one read; false at the end of the stream.
bool refill(AGT_Reader *r) {
    if (r->pos < r->size) return true;
    if (r->end) return false;
    int n = r->read(r->user, r->buffer, r->capacity);
    if (n <= 0) {
        r->end = 1;
        return false;
    }
    r->pos = 0;
    r->size = n;
    return true;
}

// Raw bytes (no chunk handling): what the buffer holds, else one read (straight into out when
// the request is at least a buffer's worth). 0 at the end of the stream.
int takeRaw(AGT_Reader *r, char *out, int n) {
    if (n <= 0) return 0;
    if (r->pos >= r->size && !r->end && n >= r->capacity) {
        int got = r->read(r->user, out, n);
        if (got <= 0) {
            r->end = 1;
            return 0;
        }
        r->consumed += got;
        return got;
    }
    if (!refill(r)) return 0;
    int take = std::min(n, r->size - r->pos);
    std::memcpy(out, r->buffer + r->pos, static_cast<size_t>(take));
    r->pos += take;
    r->consumed += take;
    return take;
}

// AGT_getLine that reads at most *budget bytes (its line end counted): -2 once the budget is
// spent before the line ended; the budget is reduced by what was read.
int getLineWithin(AGT_Reader *r, char *line, int size, int64_t *budget) {
    int n = 0, seen = 0;
    bool ended = false;
    for (;;) {
        if (*budget <= 0) break;
        if (!refill(r)) break;
        // Scan the buffer for the line end rather than a call per byte.
        const char *start = r->buffer + r->pos;
        int avail = static_cast<int>(std::min<int64_t>(r->size - r->pos, *budget));
        const char *nl = static_cast<const char *>(std::memchr(start, '\n', static_cast<size_t>(avail)));
        int take = nl ? static_cast<int>(nl - start) : avail;
        int keep = std::min(take, size - 1 - n);
        if (keep > 0) {
            std::memcpy(line + n, start, static_cast<size_t>(keep));
            n += keep;
        }
        const int used = take + (nl ? 1 : 0);
        seen += used;
        r->pos += used;
        r->consumed += used;
        *budget -= used;
        if (nl) {
            ended = true;
            break;
        }
    }
    if (size > 0) line[n] = 0;
    if (!ended && *budget <= 0) return -2;
    if (seen == 0 && r->end) return -1;
    if (n > 0 && line[n - 1] == '\r') line[--n] = 0;
    return n;
}

// Reads the next chunk-size line; false after the last chunk or at a broken size. The framing
// around a size (line ends before it, extensions after it) and the line after the last chunk
// are bounded: a target that sends framing without end ends its body.
bool nextChunk(AGT_Reader *r) {
    int64_t framing = HTTP_CHUNK_LINE_MAX;
    const auto next = [&] { return --framing < 0 ? -1 : AGT_getc(r); };
    int c;
    while ((c = next()) >= 0 && !std::isxdigit(c)) {
    }
    if (c < 0) {
        r->chunkLeft = -1;
        return false;
    }
    int64_t size = 0;
    int digits = 0;
    for (; c >= 0 && std::isxdigit(c); c = next()) {
        // More than seven digits would be a chunk above 256 MiB: never one a target sends us
        // honestly, and cutting the number would misread the stream, so the body ends here.
        if (++digits > 7) {
            r->chunkLeft = -1;
            return false;
        }
        size = size * 16 + STR_hexDigitValue(c);
    }
    while (c >= 0 && c != '\n') c = next(); // extensions and the line end
    if (c < 0) {
        r->chunkLeft = -1;
        return false;
    }
    if (size == 0) {
        char trailer[256];
        int64_t trailerBudget = HTTP_CHUNK_LINE_MAX;
        getLineWithin(r, trailer, sizeof trailer, &trailerBudget);
        r->chunkLeft = -1;
        return false;
    }
    r->chunkLeft = size;
    return true;
}

} // namespace

int AGT_getc(AGT_Reader *r) {
    if (!refill(r)) return -1;
    r->consumed++;
    return static_cast<unsigned char>(r->buffer[r->pos++]);
}

int AGT_getLine(AGT_Reader *r, char *line, int size) {
    int64_t unbounded = INT64_MAX;
    return getLineWithin(r, line, size, &unbounded);
}

int AGT_readSome(AGT_Reader *r, char *buffer, int n) {
    if (!(r->flags & AGT_CHUNKED)) return takeRaw(r, buffer, n);
    if (r->chunkLeft < 0) return 0;
    if (r->chunkLeft == 0 && !nextChunk(r)) return 0;
    int got = takeRaw(r, buffer, static_cast<int>(std::min<int64_t>(n, r->chunkLeft)));
    if (got <= 0) {
        r->chunkLeft = -1;
        return 0;
    }
    r->chunkLeft -= got;
    return got;
}

namespace {

// A header line's name, matched without regard to case, and its value after blanks.
const char *headerValue(const char *line, const char *name) {
    size_t n = std::strlen(name);
    if (!STR_equalNNoCase(line, name, static_cast<int>(n))) return nullptr;
    const char *v = line + n;
    while (*v == ' ' || *v == '\t') v++;
    return v;
}

} // namespace

int AGT_lengthValue(const char *value, int64_t *length) {
    while (*value == ' ' || *value == '\t') value++;
    char *stop = nullptr;
    errno = 0;
    const long long v = std::strtoll(value, &stop, 10);
    if (stop == value || *value < '0' || *value > '9' || errno != 0) return 0;
    while (*stop == ' ' || *stop == '\t' || *stop == '\r') stop++;
    if (*stop) return 0;
    *length = v;
    return 1;
}

int AGT_readResponseHead(AGT_Reader *r, char *buffer, int size, int *status, const char **body, int *bodyCount) {
    r->contentLength = -1;
    r->flags = 0;
    r->chunkLeft = 0;
    *status = 0;
    if (body) *body = nullptr;
    if (bodyCount) *bodyCount = 0;
    int used = 0;
    if (size > 0) buffer[0] = 0;
    bool interim = false; // an interim head (1xx) was read: its closing empty line does not end ours
    static thread_local char line[16384];
    // Every byte before the body counts (lines before the status line and interim heads too): a
    // head that does not end within the buffer is not read on.
    int64_t budget = size;
    for (;;) {
        int n = getLineWithin(r, line, sizeof line, &budget);
        if (n == -2) return -1;
        if (n < 0) break;
        if (*status == 0) {
            int major = 0, minor = 0, code = 0;
            if (HTTP_parseStatusLine(line, int(std::strlen(line)), &major, &minor, &code) && major == 1) {
                if (code >= 100 && code < 200) {
                    interim = true;
                    continue;
                }
                *status = code;
                r->keepAlive = minor > 0 ? 1 : 0;
            } else if (n == 0 && interim) {
                interim = false;
                continue;
            } else if (n > 0) {
                continue; // lines before the status line are not part of the head
            }
        } else if (const char *v = headerValue(line, "transfer-encoding:")) {
            if (STR_startsWithNoCase("chunked", v) || STR_findNoCase(v, "chunked")) r->flags |= AGT_CHUNKED;
        } else if (const char *v = headerValue(line, "content-length:")) {
            // A length that is no plain number is taken as none: the body then ends with the
            // connection, within the relay's bounds.
            int64_t length = 0;
            if (AGT_lengthValue(v, &length)) {
                r->flags |= AGT_HAS_LENGTH;
                r->contentLength = length;
            }
        } else if (const char *v = headerValue(line, "connection:")) {
            if (STR_startsWithNoCase("close", v)) r->keepAlive = 0;
            else if (STR_startsWithNoCase("keep-alive", v))
                r->keepAlive = 1;
        }
        if (n == 0) break;
        if (used + n + 5 > size || n >= static_cast<int>(sizeof line) - 1) return -1;
        std::memcpy(buffer + used, line, static_cast<size_t>(n));
        std::memcpy(buffer + used + n, "\r\n", 3);
        used += n + 2;
    }
    if (used + 3 <= size) {
        std::memcpy(buffer + used, "\r\n", 3);
        used += 2;
    }
    // Chunked coding wins over a length (as HTTP/1.1 says).
    if (r->flags & AGT_CHUNKED) {
        r->flags &= ~AGT_HAS_LENGTH;
        r->contentLength = -1;
    }
    if (body) *body = r->buffer + r->pos;
    if (bodyCount) *bodyCount = r->size - r->pos;
    return used;
}

// ---- Addresses ---------------------------------------------------------------------------------------

uint32_t AGT_resolve(const char *name) {
    in_addr a{};
    if (inet_pton(AF_INET, name, &a) == 1) return ntohl(a.s_addr);
    // Names under ".invalid" never exist (RFC 6761): no look-up leaves the machine for them.
    if (STR_endsWithNoCase(name, ".invalid") || STR_equalNoCase(name, "invalid")) return 0xFFFFFFFFu;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    // A name server that never answers must not hold the agent past its stop.
    if (NET_resolveFor(NET_RESOLVE_AGENT, AGT_aborted, name, &hints, &list) != 0 || !list) return 0xFFFFFFFFu;
    uint32_t address = ntohl(reinterpret_cast<sockaddr_in *>(list->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(list);
    return address;
}

namespace {

// host[:port] into host and port; 1 when the text has that form.
int splitHostPort(const char *text, int defaultPort, char *host, int hostSize, uint16_t *port) {
    if (!text || !*text || *text == ':') return 0;
    const char *colon = std::strchr(text, ':');
    size_t n = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
    if (n == 0 || n > 127 || n >= static_cast<size_t>(hostSize)) return 0;
    std::memcpy(host, text, n);
    host[n] = 0;
    long p = 0;
    if (colon) {
        const char *digits = colon + 1;
        char *stop = nullptr;
        p = *digits ? std::strtol(digits, &stop, 10) : 0;
        if ((*digits && (stop == digits || *stop)) || p < 0 || p > 65535) return 0;
    }
    *port = static_cast<uint16_t>(p == 0 ? defaultPort : p);
    return 1;
}

} // namespace

int AGT_parseHostPort(const char *text, int defaultPort, uint32_t *address, uint16_t *port) {
    char host[128];
    if (!splitHostPort(text, defaultPort, host, sizeof host, port)) return 0;
    *address = AGT_resolve(host);
    return *address != 0xFFFFFFFFu;
}

void AGT_splitAddress(const char *text, size_t length, AGT_AddressParts *out) {
    *out = AGT_AddressParts{};
    const std::string word(text ? text : "", text ? length : 0);
    URL_Authority parts;
    if (URL_splitAuthority(word.c_str(), &parts)) {
        // An address with a scheme: as the engine's own client reads it.
        out->authority = parts.start;
        out->host = parts.host;
        out->hostEnd = parts.hostEnd;
        out->user = parts.user;
        return;
    }
    // Without a scheme the authority is at the start, read the same way; a path has none.
    if (word.empty() || word.front() == '/' || word.front() == '\\') return;
    parts = URL_readAuthority(word, 0, false);
    out->host = parts.host;
    out->hostEnd = parts.hostEnd;
    out->user = parts.user;
}

int AGT_parseAddress(const char *text, AGT_Address *out) {
    *out = AGT_Address{};
    if (!text) return 0;
    // The agent logs in nowhere by an address: a portal named with what may be a user part is none.
    if (AGT_hasUserInfo(text)) return 0;
    AGT_AddressParts parts;
    AGT_splitAddress(text, std::strlen(text), &parts);
    out->tls = STR_startsWithNoCase("https://", text) ? 1 : 0;
    const size_t n = parts.hostEnd - parts.host;
    if (n == 0 || n >= sizeof out->hostPort) return 0;
    std::memcpy(out->hostPort, text + parts.host, n);
    out->hostPort[n] = 0;
    return splitHostPort(out->hostPort, out->tls ? 443 : 80, out->host, sizeof out->host, &out->port);
}

int AGT_authorityIsHostPort(const char *text) {
    if (!text) return 0;
    AGT_AddressParts parts;
    AGT_splitAddress(text, std::strlen(text), &parts);
    if (parts.authority >= parts.hostEnd && !parts.user) return 1; // none
    return URL_isHostPort(std::string_view(text + parts.host, parts.hostEnd - parts.host));
}

int AGT_authorityIsIpv6(const char *text) {
    if (!text) return 0;
    AGT_AddressParts parts;
    AGT_splitAddress(text, std::strlen(text), &parts);
    const std::string_view host(text + parts.host, parts.hostEnd - parts.host);
    return URL_isHostPort(host) && (host.front() == '[' || host.find(':') != host.rfind(':'));
}

int AGT_hasUserInfo(const char *text) {
    // Erring on the side of hiding: wherever the '@' stands, a user part may end there (its
    // password may hold '/', '#' or '?', and a text without a scheme may be a "//" address).
    return text && std::strchr(text, '@') ? 1 : 0;
}

// ---- Stop ---------------------------------------------------------------------------------------------

namespace {

// Sockets the agent has open, so that the host's stop can shut them down. A socket leaves the
// list before it is closed, under the same lock, so a stop never touches a reused number.
// Never destroyed: a host's exit() may run on the agent's thread while it sleeps on g_wake, and
// destroying a condition that its own thread waits on never returns.
std::mutex &g_openMutex = *new std::mutex;
std::condition_variable &g_wake = *new std::condition_variable;
int g_open[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
std::atomic<int> g_abort{0};

void track(int sock) {
    std::lock_guard<std::mutex> lock(g_openMutex);
    for (int &s : g_open)
        if (s < 0) {
            s = sock;
            return;
        }
}

void untrackAndClose(int sock) {
    std::lock_guard<std::mutex> lock(g_openMutex);
    for (int &s : g_open)
        if (s == sock) s = -1;
    close(sock);
}

} // namespace

void AGT_abortAll() {
    {
        std::lock_guard<std::mutex> lock(g_openMutex);
        g_abort = 1;
        for (int s : g_open)
            if (s >= 0) shutdown(s, SHUT_RDWR);
        g_wake.notify_all();
    }
    NET_cancelResolvesOf(NET_RESOLVE_AGENT); // a lookup listed after this sees the abort
}

void AGT_clearAbort() {
    std::lock_guard<std::mutex> lock(g_openMutex);
    g_abort = 0;
}

int AGT_aborted() {
    return g_abort.load();
}

int AGT_sleep(int ms) {
    std::unique_lock<std::mutex> lock(g_openMutex);
    return g_wake.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [] { return g_abort.load() != 0; }) ? 0 : 1;
}

// ---- Connections ---------------------------------------------------------------------------------------

int AGT_setTimeouts(int sock, int ms) {
    int ok = 1;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        const char *name = option == SO_RCVTIMEO ? "SO_RCVTIMEO" : "SO_SNDTIMEO";
        char text[96];
        if (setsockopt(sock, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
            std::snprintf(text, sizeof text, "Failed to set socket option %s\n", name);
            OVTLOG_error(errno, "%s", text);
            ok = 0;
            continue;
        }
        timeval back{};
        socklen_t len = sizeof back;
        if (getsockopt(sock, SOL_SOCKET, option, &back, &len) != 0) {
            std::snprintf(text, sizeof text, "Failed to get socket option %s\n", name);
            OVTLOG_error(errno, "%s", text);
            ok = 0;
        } else if (back.tv_sec != tv.tv_sec || back.tv_usec / 1000 != tv.tv_usec / 1000) {
            std::snprintf(text, sizeof text, "Failed to set or get socket option %s!\n Values do not match!\n", name);
            OVTLOG_error(0, "%s", text);
            ok = 0;
        }
    }
    return ok;
}

namespace {

// A TCP connection to address (host order) and port; -1 when it failed or the agent stopped.
int openSocketIp(uint32_t address, uint16_t port, int connectMs) {
    if (g_abort) return -1;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        OVTLOG_error(errno, "SOC OpenSocketIp: socket creation failed !\n", nullptr);
        return -1;
    }
    linger lg{1, 1};
    if (setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0)
        OVTLOG_error(errno, "SOC OpenSocketIp: Unable to set SO_LINGER!\n", nullptr);
    int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        OVTLOG_error(errno, "SOC OpenSocketIp: Unable to set SO_KEEPALIVE !\n", nullptr);
    track(s);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    // The connect waits in short steps so that a stop ends it, bounded by connectMs.
    int flags = fcntl(s, F_GETFL, 0);
    fcntl(s, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            err = ETIMEDOUT;
            for (int waited = 0; waited < connectMs && !g_abort; waited += 100) {
                pollfd p{s, POLLOUT, 0};
                int n = poll(&p, 1, 100);
                if (n < 0 && errno != EINTR) {
                    err = errno;
                    break;
                }
                if (n > 0) {
                    socklen_t len = sizeof err;
                    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                    break;
                }
            }
            if (g_abort) err = ECANCELED;
        }
    }
    if (err) {
        char dotted[INET_ADDRSTRLEN] = "";
        if (inet_ntop(AF_INET, &a.sin_addr, dotted, sizeof dotted))
            OVTLOG_error(err, "Connection to host \"%s\" failed!\n", dotted);
        else
            OVTLOG_error(err, "Connection to host failed!\n", nullptr);
        untrackAndClose(s);
        return -1;
    }
    fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
    return s;
}

// The TLS context: the system's trust store, and the engine's CA file beside it (a portal with
// a certificate of a private CA is reached by naming that CA, as a controller is).
SSL_CTX *tlsContext() {
    static SSL_CTX *ctx = nullptr;
    static char caFile[sizeof QP_Settings.https_ca_file] = "";
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // The agent's own thread: the name is read under the settings' lock, as a reload may write it.
    char wanted[sizeof caFile];
    CFG_readLocked([](const CFG_Settings &s, void *out) { STR_copy(static_cast<char *>(out), s.https_ca_file, sizeof caFile); },
                   wanted);
    if (ctx && std::strcmp(caFile, wanted) == 0) return ctx;
    if (ctx) SSL_CTX_free(ctx);
    ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(ctx);
    STR_copy(caFile, wanted, sizeof caFile);
    if (caFile[0] && SSL_CTX_load_verify_locations(ctx, caFile, nullptr) != 1)
        OVTLOG_error(0, "Cannot read the CA file %s\n", caFile);
    return ctx;
}

// A write into a TLS session must not raise SIGPIPE when the peer has gone: the signal is held
// for this thread during the write and a pending one taken back.
struct SigpipeGuard {
    sigset_t old{};
    bool pendingBefore = false;
    SigpipeGuard() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore = sigismember(&pending, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
    }
    ~SigpipeGuard() {
        if (!pendingBefore) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            timespec zero{0, 0};
            while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
};

bool startTls(AGT_Link *link, const AGT_Address *address) {
    SSL_CTX *ctx = tlsContext();
    SSL *ssl = ctx ? SSL_new(ctx) : nullptr;
    if (!ssl) return false;
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    in_addr ip{};
    if (inet_pton(AF_INET, address->host, &ip) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(param, address->host);
    } else {
        SSL_set_tlsext_host_name(ssl, address->host);
        SSL_set1_host(ssl, address->host);
    }
    SSL_set_fd(ssl, link->sock);
    int r;
    {
        SigpipeGuard guard;
        r = SSL_connect(ssl);
    }
    if (r != 1) {
        long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK)
            OVTLOG_error(static_cast<int>(verify), "TLS: the certificate of %s was refused\n", address->host);
        else
            OVTLOG_error(0, "TLS: no secure connection to %s\n", address->host);
        ERR_clear_error();
        SSL_free(ssl);
        return false;
    }
    link->tls = ssl;
    return true;
}

} // namespace

int AGT_connect(AGT_Link *link, const AGT_Address *address, int connectMs) {
    *link = AGT_Link{};
    uint32_t ip = AGT_resolve(address->host);
    if (ip == 0xFFFFFFFFu) {
        OVTLOG_error(0, "Unknown host \"%s\"!\n", address->host);
        return 0;
    }
    link->sock = openSocketIp(ip, address->port, connectMs);
    if (link->sock < 0) return 0;
    if (address->tls) {
        AGT_setTimeouts(link->sock, connectMs); // the handshake's bound
        if (!startTls(link, address)) {
            AGT_close(link);
            return 0;
        }
    }
    return 1;
}

int AGT_connectText(AGT_Link *link, const char *hostPort, int defaultPort, int connectMs) {
    *link = AGT_Link{};
    uint32_t ip = 0;
    uint16_t port = 0;
    if (!AGT_parseHostPort(hostPort, defaultPort, &ip, &port)) return 0;
    link->sock = openSocketIp(ip, port, connectMs);
    return link->sock >= 0;
}

void AGT_close(AGT_Link *link) {
    if (link->tls) {
        {
            SigpipeGuard guard;
            SSL_shutdown(link->tls);
        }
        SSL_free(link->tls);
        link->tls = nullptr;
    }
    if (link->sock >= 0) {
        if (shutdown(link->sock, SHUT_WR) == 0) shutdown(link->sock, SHUT_RD);
        untrackAndClose(link->sock);
    }
    link->sock = -1;
}

int AGT_linkWrite(void *user, const char *bytes, int n) {
    auto *link = static_cast<AGT_Link *>(user);
    int done = 0;
    while (done < n) {
        int k;
        if (link->tls) {
            SigpipeGuard guard;
            k = SSL_write(link->tls, bytes + done, n - done);
            if (k <= 0) ERR_clear_error();
        } else {
            k = static_cast<int>(send(link->sock, bytes + done, static_cast<size_t>(n - done), MSG_NOSIGNAL));
            if (k < 0 && errno == EINTR) continue;
        }
        if (k <= 0) {
            OVTLOG_error(errno, "SOC_WriteBuffer: send failed !\n", nullptr);
            // The connection is broken: its owner closes it; a stop must not wait on it.
            if (link->sock >= 0) shutdown(link->sock, SHUT_RDWR);
            return done;
        }
        done += k;
    }
    return done;
}

int64_t AGT_nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Waits until the link has bytes to read or its deadline passed; false (timedOut set) then.
bool readableInTime(AGT_Link *link) {
    if (!link->deadlineMs) return true;
    if (link->tls && SSL_pending(link->tls) > 0) return true;
    for (;;) {
        const int64_t left = link->deadlineMs - AGT_nowMs();
        if (left <= 0) break;
        pollfd p{link->sock, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000000)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true; // the read reports the error
    }
    link->timedOut = 1;
    return false;
}

} // namespace

int AGT_linkRead(void *user, char *buffer, int size) {
    auto *link = static_cast<AGT_Link *>(user);
    for (;;) {
        int k;
        errno = 0;
        if (!readableInTime(link)) return -1;
        if (link->tls) {
            SigpipeGuard guard; // a read may answer the peer (an alert, a key update)
            k = SSL_read(link->tls, buffer, size);
            if (k > 0) return k;
            int e = SSL_get_error(link->tls, k);
            ERR_clear_error();
            if (e == SSL_ERROR_ZERO_RETURN) return 0;
            if (e == SSL_ERROR_SYSCALL && errno == 0) return 0; // closed without a TLS goodbye
        } else {
            k = static_cast<int>(recv(link->sock, buffer, static_cast<size_t>(size), 0));
            if (k >= 0) return k;
            if (errno == EINTR) continue;
        }
        if (g_abort) return -1;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            OVTLOG_error(0, "SOC_ReadBuffer: timeout in recv() !\n", nullptr);
        else
            OVTLOG_errorInt(0, "SOC_ReadBuffer: recv failed ! %d\n", errno);
        return -1;
    }
}
