// The own HTTP client: connection slots, requests and responses.
#include "comm/http.h"

#include "comm/relay.h"
#include "comm/sockets.h"
#include "comm/target.h"
#include "comm/vnc.h"
#include "engine/engine_flags.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"
#include "foundation/charsets.h"
#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <zlib.h>

namespace {

constexpr int kSlots = 4;            // slot 0 means "none"
constexpr int kIdleLimitMs = 30000;  // a kept connection idle for longer is not reused
constexpr int kServerSize = 80;
constexpr int kInterimHeadsMax = 8; // "100 Continue" heads before the response: more is a peer that never answers

struct ConnectionSlot {
    uint16_t port;
    HTTP_Address address;
    char host[128];   // the host text the connection was made for (Host header, origin)
    int inUse;
    int chunked;
    int lengthKnown;
    int32_t contentLength;
    int sock;
    uint32_t connectTick;
    uint32_t lastUseTick;
    HTTP_ChunkState chunk;
    HttpResponseInfo *record; // null: the shared one
    int sendLength;           // bytes waiting in the request buffer
    int keepAlive;            // the server agreed to keep the connection
    int keepAliveTimeout;     // seconds of "timeout="
    int bodyDone;             // the last response was read to its end
    int requests;             // requests made on this connection
    int32_t bodyRead;         // body bytes of the last response read, also when it ended short
};

std::recursive_mutex g_ioLock; // slots and the two buffers
ConnectionSlot g_slots[kSlots];
int g_keptSlot = 0, g_fileSlot = 0;
bool g_initialised = false;
// The last response's record and body are each thread's own: the value poll's thread and the
// engine thread take turns at the client, and each reads what its own request was answered.
thread_local HttpResponseInfo g_last;
thread_local const char *g_lastBody = nullptr;
std::atomic<int> g_startPageFetch{0};

// The two shared buffers, made on first use.
std::vector<char> g_request, g_reply;

void ensureInit() {
    if (g_initialised) return;
    HTTP_resetState();
}

ConnectionSlot *slotOf(int slot) {
    return slot >= 1 && slot < kSlots ? &g_slots[slot] : nullptr;
}

HttpResponseInfo *recordOf(ConnectionSlot *s) {
    return s && s->record ? s->record : &g_last;
}

bool startsNoCase(const char *text, const char *end, const char *prefix) {
    size_t n = std::strlen(prefix);
    return size_t(end - text) >= n && STR_equalNNoCase(text, prefix, int(n));
}

// Value of a header line after its name and blanks, up to the line end.
std::string headerValue(const char *line, const char *end, size_t nameLength) {
    const char *v = line + nameLength;
    while (v < end && (*v == ' ' || *v == '\t')) v++;
    const char *e = end;
    while (e > v && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) e--;
    return std::string(v, size_t(e - v));
}

bool parseInt(const std::string &text, long long limit, int32_t *out) {
    if (text.empty()) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > limit) return false;
    }
    *out = int32_t(v);
    return true;
}

// End of the head in buf[0..n): the length up to and including the empty line, or 0.
int headEnd(const char *buf, int n) {
    for (int i = 0; i + 1 < n; i++) {
        if (buf[i] == '\n' && buf[i + 1] == '\n') return i + 2;
        if (buf[i] == '\r' && buf[i + 1] == '\r') return i + 2;
        if (i + 3 < n && buf[i] == '\r' && buf[i + 1] == '\n' && buf[i + 2] == '\r' && buf[i + 3] == '\n') return i + 4;
    }
    return 0;
}

void keepChallenge(char *field, size_t size, const char *line, const char *end) {
    if (field[0]) return; // the first line of each scheme wins
    size_t n = size_t(end - line);
    while (n > 0 && (line[n - 1] == '\r')) n--;
    if (n >= size) n = size - 1;
    std::memcpy(field, line, n);
    field[n] = 0;
}

int keepAliveSetting() {
    return QP_Settings.keep_alive ? 1 : 0;
}

bool logRequests() {
    return QP_Settings.debug_level > 1;
}

} // namespace

// ---- Records, state, lock ------------------------------------------------------------------------------

void HTTP_lock() {
    g_ioLock.lock();
}
void HTTP_unlock() {
    g_ioLock.unlock();
}

void HTTP_clearResponse(HttpResponseInfo *r) {
    if (!r) return;
    HttpRange *range = r->range;
    *r = HttpResponseInfo{};
    r->range = range;
}

void HTTP_resetState() {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    HTTP_clearResponse(&g_last);
    for (int i = 0; i < kSlots; i++) {
        if (g_initialised && g_slots[i].inUse && g_slots[i].sock >= 0) SRVR_closeSocket(g_slots[i].sock);
        g_slots[i] = ConnectionSlot{};
        g_slots[i].sock = -1;
    }
    g_keptSlot = g_fileSlot = 0;
    g_lastBody = nullptr;
    g_initialised = true;
    RLY_reset();
}

HttpResponseInfo *HTTP_lastResponse() {
    return &g_last;
}

namespace {
thread_local HTTP_Rounds t_rounds{};
} // namespace

HTTP_Rounds HTTP_threadRounds() {
    return t_rounds;
}

void HTTP_countRound(int sent, int answered) {
    t_rounds.tried++;
    if (sent) t_rounds.sent++;
    if (answered) t_rounds.answered++;
    t_rounds.lastAnswered = answered != 0;
}

const char *HTTP_lastBody() {
    return g_lastBody;
}

void HTTP_setStartPageFetch(int on) {
    g_startPageFetch = on ? 1 : 0;
}
int HTTP_isStartPageFetch() {
    return g_startPageFetch.load();
}

char *HTTP_requestBuffer() {
    if (g_request.empty()) g_request.resize(HTTP_BUFFER_SIZE);
    return g_request.data();
}
char *HTTP_replyBuffer() {
    if (g_reply.empty()) g_reply.resize(HTTP_BUFFER_SIZE);
    return g_reply.data();
}


// ---- Pure parsers ----------------------------------------------------------------------------------------

int HTTP_parseStatusLine(const char *text, int n, int *major, int *minor, int *status) {
    if (!text || n < 5 || std::strncmp(text, "HTTP/", 5) != 0) return 0;
    int i = 5;
    // At most `count` digits (a value far below int's range), at least `least`.
    auto digits = [&](int *v, int least, int count) {
        const int start = i;
        *v = 0;
        while (i < n && i - start < count && text[i] >= '0' && text[i] <= '9') *v = *v * 10 + (text[i++] - '0');
        return i - start >= least && !(i < n && text[i] >= '0' && text[i] <= '9');
    };
    int ma = 0, mi = 0, code = 0;
    if (!digits(&ma, 1, 2)) return 0;
    if (i < n && text[i] == '.') {
        i++;
        if (!digits(&mi, 1, 2)) return 0;
    }
    if (i >= n || text[i] != ' ') return 0;
    while (i < n && text[i] == ' ') i++;
    if (!digits(&code, 3, 3)) return 0;
    if (i < n && text[i] != ' ' && text[i] != '\r' && text[i] != '\n' && text[i] != '\t') return 0;
    if (major) *major = ma;
    if (minor) *minor = mi;
    if (status) *status = code;
    return i;
}

int HTTP_parseHead(const char *buf, int n, HttpResponseInfo *record, HTTP_HeadFacts *facts, int keepAliveSetting) {
    HttpResponseInfo scratchRecord{};
    HTTP_HeadFacts scratchFacts{};
    if (!record) record = &scratchRecord;
    if (!facts) facts = &scratchFacts;
    *facts = HTTP_HeadFacts{};
    facts->contentLength = -1;
    if (!buf || n <= 0) return 0;
    if (n >= 5 && std::strncmp(buf, "HTTP/", 5) != 0) return -1;
    if (n < 5 && std::strncmp(buf, "HTTP/", size_t(n)) != 0) return -1;
    int end = headEnd(buf, n);
    if (n < 12) return end ? -1 : 0;
    int major = 0, minor = 0, status = 0;
    if (!HTTP_parseStatusLine(buf, n, &major, &minor, &status)) return -1;
    record->version = major * 100 + minor;
    record->status = status;
    if (!end) {
        // An error status counts as a complete head at once (its body may never come).
        if (status < 400) return 0;
        end = n;
    }
    facts->headLength = end;
    if (status == 100) {
        facts->continueHead = 1;
        return end;
    }
    record->keepAlive = keepAliveSetting && record->version > 100 && status > 99 && status != 400;
    facts->keepAlive = record->keepAlive;
    int32_t length = -1;
    bool lengthConflict = false;
    for (const char *line = buf; line < buf + end;) {
        const char *eol = static_cast<const char *>(std::memchr(line, '\n', size_t(buf + end - line)));
        const char *lineEnd = eol ? eol : buf + end;
        if (startsNoCase(line, lineEnd, "connection:")) {
            std::string v = headerValue(line, lineEnd, 11);
            if (STR_findNoCase(v.c_str(), "close")) record->keepAlive = facts->keepAlive = 0;
            else if (STR_findNoCase(v.c_str(), "keep-alive")) record->keepAlive = facts->keepAlive = keepAliveSetting;
        } else if (startsNoCase(line, lineEnd, "keep-alive:")) {
            std::string v = headerValue(line, lineEnd, 11);
            if (const char *t = STR_findNoCase(v.c_str(), "timeout=")) facts->keepAliveTimeout = std::atoi(t + 8);
            if (const char *m = STR_findNoCase(v.c_str(), "max=")) {
                if (std::atoi(m + 4) < 1) record->keepAlive = facts->keepAlive = 0;
            }
        } else if (startsNoCase(line, lineEnd, "content-length:")) {
            int32_t v;
            if (!parseInt(headerValue(line, lineEnd, 15), 0x7fffffffLL, &v)) lengthConflict = true;
            else if (length >= 0 && v != length) lengthConflict = true;
            else length = v;
        } else if (startsNoCase(line, lineEnd, "transfer-encoding:")) {
            std::string v = headerValue(line, lineEnd, 18);
            if (STR_findNoCase(v.c_str(), "chunked")) facts->chunked = 1;
        } else if (startsNoCase(line, lineEnd, "server:")) {
            STR_copy(record->server, headerValue(line, lineEnd, 7).c_str(), kServerSize);
        } else if (startsNoCase(line, lineEnd, "content-encoding:")) {
            std::string v = headerValue(line, lineEnd, 17);
            if (STR_equalNoCase(v.c_str(), "gzip") || STR_equalNoCase(v.c_str(), "x-gzip") ||
                STR_equalNoCase(v.c_str(), "deflate"))
                record->gzip = 1;
        } else if ((status == 200 || status == 206) && startsNoCase(line, lineEnd, "accept-ranges:")) {
            std::string v = headerValue(line, lineEnd, 14);
            record->acceptRanges = v.empty() ? 0 : v[0];
        } else if ((status == 200 || status == 206) && startsNoCase(line, lineEnd, "refresh:")) {
            std::string v = headerValue(line, lineEnd, 8);
            record->refresh = std::atoi(v.c_str());
            if (const char *u = STR_findNoCase(v.c_str(), "url=")) STR_copy(record->location, u + 4, sizeof record->location);
        } else if (status == 206 && record->range && startsNoCase(line, lineEnd, "content-range:")) {
            std::string v = headerValue(line, lineEnd, 14);
            // "bytes <first>-<last>/<total or *>", each number within int32.
            const size_t dash = v.find('-'), slash = v.find('/', dash == std::string::npos ? 0 : dash);
            int32_t first, last, total;
            if (v.compare(0, 6, "bytes ") == 0 && dash != std::string::npos &&
                parseInt(v.substr(6, dash - 6), 0x7fffffffLL, &first) &&
                parseInt(v.substr(dash + 1, slash == std::string::npos ? slash : slash - dash - 1), 0x7fffffffLL, &last)) {
                record->range->first = first;
                record->range->last = last;
                record->range->total =
                    slash != std::string::npos && parseInt(v.substr(slash + 1), 0x7fffffffLL, &total) ? total : -1;
            }
        } else if ((status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308) &&
                   startsNoCase(line, lineEnd, "location:")) {
            STR_copy(record->location, headerValue(line, lineEnd, 9).c_str(), sizeof record->location);
        } else if ((status == 401 && startsNoCase(line, lineEnd, "www-authenticate:")) ||
                   (status == 407 && startsNoCase(line, lineEnd, "proxy-authenticate:"))) {
            std::string v = headerValue(line, lineEnd, status == 401 ? 17 : 19);
            if (STR_startsWithNoCase("digest", v.c_str()))
                keepChallenge(record->digestChallenge, sizeof record->digestChallenge, line, lineEnd);
            else if (STR_startsWithNoCase("basic", v.c_str()))
                keepChallenge(record->basicChallenge, sizeof record->basicChallenge, line, lineEnd);
        } else if (status == 503 && startsNoCase(line, lineEnd, "retry-after:")) {
            record->retryAfter = std::atoi(headerValue(line, lineEnd, 12).c_str());
        }
        line = eol ? eol + 1 : buf + end;
    }
    // A length that cannot be trusted leaves the body's end unknown: the connection is not kept.
    if (lengthConflict && !facts->chunked) {
        record->keepAlive = facts->keepAlive = 0;
        length = -1;
    }
    facts->contentLength = facts->chunked ? -1 : length;
    return end;
}

void HTTP_chunkReset(HTTP_ChunkState *state) {
    if (state) *state = HTTP_ChunkState{};
}

int HTTP_chunkDecode(HTTP_ChunkState *st, char *buf, int n, int *consumed) {
    int in = 0, out = 0;
    while (in < n && st->phase != 4 && !st->error) {
        char c = buf[in];
        if (st->phase == 0 || st->phase == 3) {
            const int limit = st->phase == 0 ? HTTP_CHUNK_LINE_MAX : HTTP_TRAILER_MAX;
            if (++st->framing > limit) {
                st->error = 1;
                break;
            }
        }
        switch (st->phase) {
        case 0: // size line: hex digits, optional extension, LF
            if (c == '\n') {
                st->line[st->lineLen] = 0;
                // Leading blank lines (the CRLF after data that arrived late) are skipped.
                if (st->lineLen == 0) {
                    in++;
                    break;
                }
                const char *p = st->line;
                long long size = 0;
                int digits = 0;
                while (STR_hexDigitValue(*p) || *p == '0') {
                    size = size * 16 + STR_hexDigitValue(*p++);
                    if (++digits > 8 || size > 0x7fffffffLL) {
                        st->error = 1;
                        break;
                    }
                }
                if (st->error) break;
                if (digits == 0 || (*p && *p != ';' && *p != ' ' && *p != '\t')) {
                    st->error = 1;
                    break;
                }
                st->lineLen = 0;
                st->framing = 0;
                st->left = int32_t(size);
                st->phase = size == 0 ? 3 : 1;
                in++;
            } else if (c == '\r' || ((c == ' ' || c == '\t') && st->lineLen == 0)) {
                in++;
            } else {
                if (st->lineLen >= int(sizeof st->line) - 1) {
                    // Extensions beyond the size are not needed: keep the first bytes only.
                    if (std::strchr(st->line, ';') == nullptr) {
                        st->error = 1;
                        break;
                    }
                } else {
                    st->line[st->lineLen++] = c;
                }
                in++;
            }
            break;
        case 1: { // data
            int take = n - in < st->left ? n - in : st->left;
            std::memmove(buf + out, buf + in, size_t(take));
            out += take;
            in += take;
            st->left -= take;
            if (st->left == 0) st->phase = 2;
            break;
        }
        case 2: // the CRLF after the data
            if (c == '\n') st->phase = 0;
            else if (c != '\r') st->error = 1;
            in++;
            break;
        case 3: // trailer lines up to an empty line
            if (c == '\n') {
                if (st->lineLen == 0) st->phase = 4;
                st->lineLen = 0;
            } else if (c != '\r') {
                st->lineLen = 1;
            }
            in++;
            break;
        }
    }
    if (consumed) *consumed = in;
    return out;
}

int HTTP_inflate(char *buf, int n, int size) {
    if (!buf || n < 0 || size <= 0) return -1;
    if (n == 0) return 0;
    for (int windowBits : {15 + 32, -15}) { // gzip or zlib by the header, then raw deflate
        z_stream z{};
        if (inflateInit2(&z, windowBits) != Z_OK) return -1;
        std::vector<char> out(size_t(size) + 1);
        z.next_in = reinterpret_cast<Bytef *>(buf);
        z.avail_in = uInt(n);
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(size) + 1; // one spare byte tells "does not fit" from "fits exactly"
        int r = inflate(&z, Z_FINISH);
        size_t produced = z.total_out;
        inflateEnd(&z);
        if (r == Z_STREAM_END && produced <= size_t(size)) {
            std::memcpy(buf, out.data(), produced);
            return int(produced);
        }
        if (r == Z_BUF_ERROR && z.avail_out == 0) return -1; // too large for the buffer
        if (r != Z_DATA_ERROR) return -1;
    }
    return -1;
}

// ---- Connection slots -------------------------------------------------------------------------------

int SRVR_connect(const char *host, HttpResponseInfo *record) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ensureInit();
    if (!host || !*host) return 0;
    if (HTTP_proxyRefuses(host)) return 0;
    int slot = 0;
    for (int i = 1; i < kSlots && !slot; i++)
        if (!g_slots[i].inUse) slot = i;
    if (!slot) {
        LOG_printStr(0, "SRVR: no free connection slot for %s\n", host);
        return 0;
    }
    HTTP_Address address;
    uint16_t port = 80;
    int family = HTTP_parseHost(host, &address, &port);
    if (!family) {
        SOCK_setLastError(SOCK_ERR_RESOLVE);
        return 0;
    }
    int sock = family == 4 ? OpenSocket(address.ipv4, port) : OpenSocket6(host, &address.ipv6, port);
    if (sock < 0) return 0;
    ConnectionSlot &s = g_slots[slot];
    s = ConnectionSlot{};
    s.port = port;
    s.address = address;
    STR_copy(s.host, host, sizeof s.host);
    s.inUse = 1;
    s.sock = sock;
    s.connectTick = s.lastUseTick = SYS_tickCount();
    s.record = record;
    return slot;
}

namespace {

// The host name of "host[:port]" or "[v6]:port", lower-cased.
std::string bareHost(const char *host) {
    std::string h = host;
    if (!h.empty() && h[0] == '[') {
        const size_t end = h.find(']');
        h = h.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else if (h.find(':') == h.rfind(':')) {
        h = h.substr(0, h.find(':'));
    }
    for (char &c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
    return h;
}

// Whether the environment's "no_proxy" list exempts host, as libcurl reads it: "*" exempts
// every host, an entry its own name and every name below it.
bool exempted(const std::string &host) {
    const char *list = std::getenv("no_proxy");
    if (!list || !*list) list = std::getenv("NO_PROXY");
    if (!list) return false;
    std::string all = list;
    for (size_t at = 0; at <= all.size();) {
        size_t end = all.find_first_of(", ", at);
        if (end == std::string::npos) end = all.size();
        std::string entry = all.substr(at, end - at);
        at = end + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (entry[0] == '.') entry.erase(0, 1);
        for (char &c : entry) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                              host[host.size() - entry.size() - 1] == '.'))
            return true;
    }
    return false;
}

std::string g_refusedFor; // the host whose refusal was logged last: logged once, not every poll

} // namespace

int HTTP_proxyRefuses(const char *host) {
    // The environment names the proxy (the settings' own proxy host is kept but not used), and
    // libcurl goes through it. This client speaks to servers only: rather than go round a
    // proxy the user put in place, it refuses.
    const char *names[] = {"http_proxy", "all_proxy", "ALL_PROXY"};
    const char *named = nullptr;
    for (const char *n : names) {
        const char *v = std::getenv(n);
        if (v && *v) {
            named = n;
            break;
        }
    }
    if (!named || !host || exempted(bareHost(host))) return 0;
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    if (g_refusedFor != host) {
        g_refusedFor = host;
        char text[200];
        std::snprintf(text, sizeof text, "(%s); request to %s", named, host);
        LOG_error(0, "Own HTTP client: a proxy is set %s refused: this client does not use one "
                     "(mfc_http_en 3 sends it through the proxy)\n",
                  text);
    }
    SOCK_setLastError(SOCK_ERR_PROXY);
    return 1;
}

int SRVR_connectHost(const char *host) {
    return SRVR_connect(host, nullptr);
}

int SRVR_slotReusable(int slot, int idleLimitMs) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ConnectionSlot *s = slotOf(slot);
    if (!s || !SRVR_slotIsOpen(slot) || !s->keepAlive || !s->bodyDone) return 0;
    uint32_t now = SYS_tickCount();
    if (s->keepAliveTimeout >= 1 && now - s->connectTick > uint32_t(s->keepAliveTimeout) * 1000u - 100u) return 0;
    if (now - s->lastUseTick > uint32_t(idleLimitMs)) return 0;
    if (!SRVR_socketHealthy(slot)) return 0;
    s->lastUseTick = now;
    return 1;
}

namespace {
bool sameHost(const char *a, const char *b) {
    return STR_equalNoCase(a, b) != 0;
}

int keptConnection(int &kept, const char *host) {
    if (kept && sameHost(g_slots[kept].host, host) && SRVR_slotReusable(kept, kIdleLimitMs)) return kept;
    if (kept) SRVR_freeSlot(kept);
    kept = SRVR_connect(host, nullptr);
    return kept;
}
} // namespace

int SRVR_getConnection(const char *host) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ensureInit();
    if (!keepAliveSetting() || !host || !sameHost(host, HTTP_targetHost())) return SRVR_connect(host, nullptr);
    return keptConnection(g_keptSlot, host);
}

int HTTP_getFileConnection(const char *host) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ensureInit();
    if (!keepAliveSetting()) return SRVR_connect(host, nullptr);
    return keptConnection(g_fileSlot, host);
}

void SRVR_releaseConnection(int slot, int close) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ConnectionSlot *s = slotOf(slot);
    if (!s) return;
    if (slot != g_keptSlot && slot != g_fileSlot) {
        SRVR_freeSlot(slot);
        return;
    }
    if (close || !keepAliveSetting()) {
        if (QP_Settings.debug_level > 1) LOG_printStr(0, " Close keep-alive socket\n", nullptr);
        SRVR_freeSlot(slot);
    } else if (!recordOf(s)->keepAlive || !s->keepAlive || !s->bodyDone) {
        SRVR_freeSlot(slot);
    }
}

void HTTP_releaseFileConnection(int slot, int close) {
    SRVR_releaseConnection(slot, close);
}

int SRVR_reconnect(int slot) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ConnectionSlot *s = slotOf(slot);
    if (!s || !s->inUse) return 0;
    if (s->sock >= 0) SRVR_closeSocket(s->sock);
    s->sock = s->address.family == 4 ? OpenSocket(s->address.ipv4, s->port)
                                     : OpenSocket6(s->host, &s->address.ipv6, s->port);
    if (s->sock < 0) {
        SRVR_freeSlot(slot);
        return 0;
    }
    s->connectTick = s->lastUseTick = SYS_tickCount();
    s->keepAlive = s->keepAliveTimeout = s->requests = 0;
    s->bodyDone = 1;
    HTTP_chunkReset(&s->chunk);
    return 1;
}

void SRVR_freeSlot(int slot) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ConnectionSlot *s = slotOf(slot);
    if (!s) return;
    if (s->sock >= 0) SRVR_closeSocket(s->sock);
    *s = ConnectionSlot{};
    s->sock = -1;
    if (slot == g_keptSlot) g_keptSlot = 0;
    if (slot == g_fileSlot) g_fileSlot = 0;
}

void SRVR_closeKeepAlive(int log) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    if (!g_keptSlot) return;
    if (log && QP_Settings.debug_level > 1) LOG_printStr(0, " Close keep-alive socket\n", nullptr);
    SRVR_freeSlot(g_keptSlot);
}

void HTTP_closeFileConnection(int log) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    if (!g_fileSlot) return;
    if (log && QP_Settings.debug_level > 1) LOG_printStr(0, " Close keep-alive socket\n", nullptr);
    SRVR_freeSlot(g_fileSlot);
}

void SRVR_closeSocket(int sock) {
    if (sock < 0) return;
    if (QP_Settings.debug_level > 2) LOG_printInt(0, " closesock(%d)\n", sock);
    SOCK_closeGraceful(sock);
}

void SRVR_shutdown() {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    SRVR_closeKeepAlive(0);
    HTTP_closeFileConnection(0);
    vnc_close();
    SOCK_resetFlags();
}

int SRVR_slotIsOpen(int slot) {
    const ConnectionSlot *s = slotOf(slot);
    return s && s->inUse && s->sock >= 0 ? 1 : 0;
}

int SRVR_slotNeedsConnect(int slot) {
    const ConnectionSlot *s = slotOf(slot);
    return !s || s->sock < 0 || (s->chunked && s->chunk.phase >= 3) ? 1 : 0;
}

int SRVR_socketHealthy(int slot) {
    const ConnectionSlot *s = slotOf(slot);
    if (!s || s->sock < 0) return 0;
    // A kept connection that the server closed reads as end of data at once, and one with an
    // error pending fails with that error (the peek takes it): one call tells both.
    char probe;
    ssize_t r = recv(s->sock, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r == 0) return 0;
    if (r > 0) return 0; // unexpected bytes: the connection is out of step
    return errno == EAGAIN || errno == EWOULDBLOCK ? 1 : 0;
}

int SRVR_slotSocket(int slot) {
    const ConnectionSlot *s = slotOf(slot);
    return s ? s->sock : -1;
}

int SRVR_bodyState(int slot, int *chunked, int *chunkDone, int *lengthKnown, int *contentLength) {
    const ConnectionSlot *s = slotOf(slot);
    if (!s || !s->inUse) return 0;
    if (chunked) *chunked = s->chunked;
    if (chunkDone) *chunkDone = s->chunked && s->chunk.phase == 4;
    if (lengthKnown) *lengthKnown = s->lengthKnown;
    if (contentLength) *contentLength = s->contentLength;
    return 1;
}

void SRVR_setBodyDone(int slot) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    if (ConnectionSlot *s = slotOf(slot)) s->bodyDone = 1;
}

const char *SRVR_slotHost(int slot) {
    const ConnectionSlot *s = slotOf(slot);
    return s ? s->host : "";
}

// ---- Requests -----------------------------------------------------------------------------------------

int SRVR_sendAll(int slot, const void *bytes, int n) {
    ConnectionSlot *s = slotOf(slot);
    if (!s || s->sock < 0) return 0;
    if (n <= 0) return 1;
    int sent = SOCK_send(s->sock, bytes, n, 0);
    if (sent != n) {
        LOG_printStr(0, TargetType == TT_VNC ? "VNC: Failed to send data (Connection lost)\n"
                                         : "SRVR: Failed to send data (Connection lost)\n",
                     nullptr);
        return 0;
    }
    return 1;
}

int SRVR_flushSend(int slot) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ConnectionSlot *s = slotOf(slot);
    if (!s) return 0;
    int n = s->sendLength;
    s->sendLength = 0;
    return SRVR_sendAll(slot, HTTP_requestBuffer(), n);
}

int SRVR_queueSend(int slot, const void *bytes, int n) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ConnectionSlot *s = slotOf(slot);
    if (!s || n < 0) return 0;
    if (s->sendLength + n > HTTP_BUFFER_SIZE - 1) {
        if (!SRVR_flushSend(slot)) return 0;
        if (n > HTTP_BUFFER_SIZE - 1) return SRVR_sendAll(slot, bytes, n);
    }
    if (n > 0) std::memcpy(HTTP_requestBuffer() + s->sendLength, bytes, size_t(n));
    s->sendLength += n;
    return 1;
}

int SRVR_writeRequestLine(int slot, char *out, int size, const char *method, const char *prefix, const char *path) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (!method || !path) return 0;
    if (!prefix) prefix = "";
    if (std::strlen(method) + std::strlen(path) + std::strlen(prefix) + 14 > size_t(size)) return 0;
    const bool absolute = path[0] == '/';
    std::string target = absolute ? std::string(path + 1) : std::string(prefix) + path;
    // The path part is encoded within the room the caller gave; what does not fit is refused.
    int room = size - int(std::strlen(method)) - 14;
    std::vector<char> work(size_t(room > 0 ? room : 1) + target.size() + 1);
    std::memcpy(work.data(), target.c_str(), target.size() + 1);
    URL_collapseDotDot(work.data());
    if (!(ENG_flags.load() & 0x100) && CS_isActive()) {
        std::string utf8(work.data());
        CS_fromUtf8(work.data(), utf8.c_str(), int(work.size()));
    }
    if (URL_encodeSpaces(work.data(), room) < 0) {
        LOG_printStr(0, "SRVR: request path too long to encode: %s\n", path);
        return 0;
    }
    std::string uri = std::string("/") + work.data();
    ConnectionSlot *s = slotOf(slot);
    if (s && !HTTP_digestForRequest(s->host, method, uri.c_str())) return 0;
    const bool v11 = QP_Settings.http_version == 1 || VendorCode == VC_VELK || VendorCode == VC_QZ4;
    int n = std::snprintf(out, size_t(size), "%s %s %s\r\n", method, uri.c_str(), v11 ? "HTTP/1.1" : "HTTP/1.0");
    if (n <= 0 || n >= size) {
        out[0] = 0;
        return 0;
    }
    return n;
}

int SRVR_writeRequestHeaders(int slot, char *text, int size, int keepAlive, const char *path) {
    ConnectionSlot *s = slotOf(slot);
    if (!text || size <= 0 || !s) return 0;
    std::string h;
    if (QP_Settings.http_version) h += "User-Agent: Quillpane/1.6.51.166 (Windows)\r\n";
    else h += "User-Agent: Kestrelwork/1.0\r\n";
    // The Host header names the host this connection was made for.
    h += std::string("Host: ") + s->host + "\r\n";
    HttpResponseInfo *r = recordOf(s);
    if (r->range) {
        char range[64];
        if (r->range->first >= 0 && r->range->last >= 0)
            std::snprintf(range, sizeof range, "Range: bytes=%d-%d\r\n", r->range->first, r->range->last);
        else if (r->range->first >= 0)
            std::snprintf(range, sizeof range, "Range: bytes=%d-\r\n", r->range->first);
        else
            std::snprintf(range, sizeof range, "Range: bytes=-%d\r\n", r->range->last);
        h += range;
        LOG_printStr(0, " %s", range);
    }
    char value[1024];
    if (HTTP_buildCookieText(value, 256, s->host, path ? path : "/") > 0) h += std::string("Cookie: ") + value + "\r\n";
    if (HTTP_authorizationFor(0, s->host, value, sizeof value) > 0) h += std::string("Authorization: ") + value + "\r\n";
    if (HTTP_authorizationFor(1, s->host, value, sizeof value) > 0)
        h += std::string("Proxy-Authorization: ") + value + "\r\n";
    STR_wipe(value, sizeof value);
    const char *referer = VM_getTargetUrl();
    if (referer && *referer && !HTTP_isStartPageFetch()) h += std::string("Referer: ") + referer + "\r\n";
    h += "Accept-Encoding: gzip, deflate\r\n";
    if (keepAlive) h += "Connection: keep-alive\r\n";
    size_t have = std::strlen(text);
    if (have + h.size() + 1 > size_t(size)) {
        std::fill(h.begin(), h.end(), '\0');
        return 0;
    }
    std::memcpy(text + have, h.c_str(), h.size() + 1);
    std::fill(h.begin(), h.end(), '\0');
    return int(have + h.size());
}

int SRVR_WriteHeader(int slot, const char *method, const char *prefix, const char *path, const char *extra,
                     int extraLength, char *buffer, int size) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ConnectionSlot *s = slotOf(slot);
    if (!s || !buffer) return 0;
    int n = SRVR_writeRequestLine(slot, buffer, size, method, prefix, path);
    if (n <= 0) return 0;
    if (logRequests() && (!(HTTP_requestLogMode() & HTTP_LOG_FIRST_TEN) || HTTP_takeRequestLogTurn()))
        HTTP_logRequest(s->host, 80, buffer, method);
    std::string requestPath = path && path[0] == '/' ? path : std::string("/") + (prefix ? prefix : "") + (path ? path : "");
    n = SRVR_writeRequestHeaders(slot, buffer, size, keepAliveSetting(), requestPath.c_str());
    if (n <= 0) return 0;
    if (!extra) extraLength = 0;
    const char *terminator = "\r\n";
    if (extraLength >= 3) {
        const bool endsEmpty = extraLength >= 2 && extra[extraLength - 1] == '\n' &&
                               (extra[extraLength - 2] == '\n' || (extraLength >= 4 && extra[extraLength - 2] == '\r' &&
                                                                   extra[extraLength - 3] == '\n'));
        terminator = endsEmpty ? "" : extra[extraLength - 1] == '\n' ? "\r\n" : "\r\n\r\n";
    } else {
        extraLength = 0;
    }
    int total = n + extraLength + int(std::strlen(terminator));
    if (total + 4 <= size) {
        if (extraLength > 0) std::memcpy(buffer + n, extra, size_t(extraLength));
        std::memcpy(buffer + n + extraLength, terminator, std::strlen(terminator));
        int ok = SRVR_queueSend(slot, buffer, total) && SRVR_flushSend(slot);
        STR_wipe(buffer, size_t(n)); // the head may hold credentials
        return ok ? total : 0;
    }
    int ok = SRVR_queueSend(slot, buffer, n) && SRVR_queueSend(slot, extra, extraLength) &&
             SRVR_queueSend(slot, terminator, int(std::strlen(terminator))) && SRVR_flushSend(slot);
    STR_wipe(buffer, size_t(n));
    return ok ? total : 0;
}

int SRVR_WriteGetHeader(int slot, const char *prefix, const char *path, const char *extra, int extraLength,
                        char *buffer, int size) {
    return SRVR_WriteHeader(slot, "GET", prefix, path, extra, extraLength, buffer, size);
}

int SRVR_sendPost(int slot, const char *prefix, const char *path, const char *contentType, int contentLength,
                  const char *extra, int extraLength) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ConnectionSlot *s = slotOf(slot);
    if (!s || contentLength < 0) return 0;
    if (s->sendLength > 0 && !SRVR_flushSend(slot)) return 0;
    char head[4096];
    int n = SRVR_writeRequestLine(slot, head, sizeof head, "POST", prefix, path);
    if (n <= 0) return 0;
    const bool counted = (path && (std::strstr(path, "cgi-bin/") || std::strstr(path, "webvisu.htm")));
    if (logRequests() && (!counted || HTTP_takeRequestLogTurn())) HTTP_logRequest(s->host, 80, head, "POST");
    std::string requestPath = path && path[0] == '/' ? path : std::string("/") + (prefix ? prefix : "") + (path ? path : "");
    n = SRVR_writeRequestHeaders(slot, head, sizeof head, keepAliveSetting(), requestPath.c_str());
    if (n <= 0) return 0;
    int m = std::snprintf(head + n, sizeof head - size_t(n), "Content-Type: %s\r\nContent-Length: %i\r\n",
                          contentType ? contentType : "application/octet-stream", contentLength);
    if (m <= 0 || n + m + 2 >= int(sizeof head)) return 0;
    n += m;
    bool ok = SRVR_queueSend(slot, head, n);
    if (extra && extraLength >= 4) ok = ok && SRVR_queueSend(slot, extra, extraLength);
    ok = ok && SRVR_queueSend(slot, "\r\n", 2);
    std::memset(head, 0, sizeof head);
    return ok ? n + (extra && extraLength >= 4 ? extraLength : 0) + 2 : 0;
}

// ---- Responses ------------------------------------------------------------------------------------------

int SRVR_recv(int slot, char *buffer, int size) {
    ConnectionSlot *s = slotOf(slot);
    if (!s || s->sock < 0 || !buffer || size <= 0) return -1;
    int n = SOCK_recv(s->sock, buffer, size, 0);
    if (n <= 0 || !s->chunked) return n;
    int out = HTTP_chunkDecode(&s->chunk, buffer, n, nullptr);
    if (s->chunk.error) return -1;
    return out;
}

int SRVR_recvBody(int slot, char *buffer, int size, int *raw) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ConnectionSlot *s = slotOf(slot);
    if (raw) *raw = -1;
    if (!s || s->sock < 0 || !buffer || size <= 0) return 0;
    int n = SOCK_recv(s->sock, buffer, size, 0);
    if (raw) *raw = n;
    if (n <= 0 || !s->chunked) return n > 0 ? n : 0;
    int out = HTTP_chunkDecode(&s->chunk, buffer, n, nullptr);
    if (s->chunk.error) {
        if (raw) *raw = -1;
        return 0;
    }
    return out;
}

int SRVR_readResponse(int slot, char *buffer, int size, char **body, int *bodyLength, int *status) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ConnectionSlot *s = slotOf(slot);
    if (body) *body = nullptr;
    if (bodyLength) *bodyLength = 0;
    if (status) *status = 0;
    if (!s || s->sock < 0 || !buffer || size < 2) return 0;
    HttpResponseInfo *r = recordOf(s);
    HTTP_chunkReset(&s->chunk);
    s->chunked = s->lengthKnown = s->keepAlive = s->keepAliveTimeout = 0;
    s->contentLength = 0;
    s->bodyDone = 0;
    r->keepAlive = r->retryAfter = r->version = r->gzip = 0;
    r->basicChallenge[0] = r->digestChallenge[0] = 0;
    r->acceptRanges = 0;
    r->status = 0;
    r->server[0] = 0;
    r->location[0] = 0;
    r->refresh = 0;
    int n = 0, emptyTries = 0, head = 0, interim = 0;
    HTTP_HeadFacts facts{};
    for (;;) {
        if (n >= size - 1 || interim > kInterimHeadsMax) break;
        int got = SOCK_recv(s->sock, buffer + n, size - 1 - n, 0);
        if (got <= 0) {
            int err = SOCK_lastRecvError();
            if (got == 0 && emptyTries < 2 && (err == SOCK_ERR_TIMEDOUT || (err == 0 && n > 0 && VendorCode != VC_SERVICE_ITEM_LISTS))) {
                emptyTries++;
                continue;
            }
            break;
        }
        n += got;
        buffer[n] = 0;
        for (;;) {
            head = HTTP_parseHead(buffer, n, r, &facts, keepAliveSetting());
            if (head > 0 && facts.continueHead) {
                // "100 Continue": dropped; a following response moves to the start.
                std::memmove(buffer, buffer + head, size_t(n - head));
                n -= head;
                buffer[n] = 0;
                r->status = 0;
                head = 0;
                if (++interim > kInterimHeadsMax) {
                    LOG_printInt(0, "SRVR: more than %d interim responses, the reply is dropped\n", kInterimHeadsMax);
                    break;
                }
                if (n > 0) continue;
            }
            break;
        }
        if (head != 0) break;
    }
    buffer[n] = 0;
    if (head <= 0) {
        if (head < 0) r->status = 0;
        if (n > 0 && head == 0 && r->status >= 400) head = n;
        if (head <= 0) return n;
    }
    s->keepAlive = facts.keepAlive;
    s->keepAliveTimeout = facts.keepAliveTimeout;
    s->chunked = facts.chunked;
    s->lengthKnown = facts.contentLength >= 0;
    s->contentLength = facts.contentLength;
    int have = n - head;
    if (s->chunked) {
        have = HTTP_chunkDecode(&s->chunk, buffer + head, have, nullptr);
        if (s->chunk.error) have = -1;
    }
    if (r->status >= 200 && r->status < 400) {
        std::string headText(buffer, size_t(head));
        HTTP_parseSetCookie(headText.c_str(), s->host, "/");
    }
    g_lastBody = buffer + head;
    if (body) *body = buffer + head;
    if (bodyLength) *bodyLength = have;
    if (status) *status = r->status;
    return n;
}

int SRVR_readBody(int slot, char *buffer, int size, char *body, int bodyLength, const char *method) {
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ConnectionSlot *s = slotOf(slot);
    if (!s || !buffer || !body || bodyLength < 0) return HTTP_ERR_READ;
    s->bodyRead = bodyLength;
    HttpResponseInfo *r = recordOf(s);
    const int capacity = size - 1 - int(body - buffer);
    const bool noBody = STR_equal(method, "HEAD") || r->status == 204 || r->status == 304 ||
                        (r->status >= 100 && r->status < 200);
    if (noBody) {
        s->bodyDone = 1;
        body[0] = 0;
        return 0;
    }
    if (s->lengthKnown && s->contentLength > capacity) {
        LOG_printInt(0, "SRVR: reply of %d bytes is larger than the buffer\n", s->contentLength);
        return HTTP_ERR_TOO_LARGE;
    }
    uint32_t lastProgress = SYS_tickCount();
    bool closed = false;
    auto done = [&]() {
        if (s->chunked) return s->chunk.phase == 4;
        if (s->lengthKnown) return bodyLength >= s->contentLength;
        return closed;
    };
    while (!done()) {
        int room = capacity - bodyLength;
        if (s->lengthKnown && room > s->contentLength - bodyLength) room = s->contentLength - bodyLength;
        if (room <= 0) {
            LOG_printStr(0, "SRVR: reply larger than the buffer\n", nullptr);
            return HTTP_ERR_TOO_LARGE;
        }
        // Raw bytes first: a receive that held only chunk-size lines is progress, not an end.
        int raw = SOCK_recv(s->sock, body + bodyLength, room, 0);
        if (raw < 0) return HTTP_ERR_READ;
        if (raw == 0) {
            if (SOCK_lastRecvError() == 0) {
                // The peer closed: the end of a body without length; a short one otherwise.
                closed = true;
                break;
            }
            if (SYS_tickCount() - lastProgress >= uint32_t(HTTP_BODY_WAIT_MS)) break;
            continue;
        }
        int got = raw;
        if (s->chunked) {
            got = HTTP_chunkDecode(&s->chunk, body + bodyLength, raw, nullptr);
            if (s->chunk.error) return HTTP_ERR_READ;
        }
        bodyLength += got;
        lastProgress = SYS_tickCount();
    }
    body[bodyLength] = 0;
    s->bodyRead = bodyLength;
    if (!done() || (!s->lengthKnown && !s->chunked && bodyLength == 0 && !closed)) {
        if (s->lengthKnown) {
            LOG_printStr(0, "SRVR: GET File failed!\n Content-Length not reached\n", nullptr);
            LOG_printInt(0, " - Nr. of bytes read: %d\n", bodyLength);
            LOG_printInt(0, " - Content-Length   : %d\n", s->contentLength);
        } else {
            LOG_printInt(0, "SRVR: reply body ended early after %d bytes\n", bodyLength);
        }
        return HTTP_ERR_SHORT;
    }
    // Without length or chunks the connection's end marked the body's: it cannot be kept.
    s->bodyDone = s->lengthKnown || s->chunked;
    const bool compressed = r->gzip || (bodyLength >= 3 && uint8_t(body[0]) == 0x1f && uint8_t(body[1]) == 0x8b &&
                                        uint8_t(body[2]) == 0x08);
    if (compressed && bodyLength > 0) {
        int inflated = HTTP_inflate(body, bodyLength, capacity);
        if (inflated < 0) {
            LOG_printStr(0, "SRVR: compressed reply could not be decoded\n", nullptr);
            return HTTP_ERR_READ;
        }
        bodyLength = inflated;
        body[bodyLength] = 0;
    }
    return bodyLength;
}

// ---- One request ------------------------------------------------------------------------------------------

int HTTP_splitUrl(const char *url, char *host, int hostSize, char *path, int pathSize) {
    if (!url || !host || !path || hostSize <= 0 || pathSize <= 0) return 0;
    host[0] = path[0] = 0;
    if (STR_startsWithNoCase("https://", url)) return HTTP_ERR_HTTPS;
    if (!STR_startsWithNoCase("http://", url)) return 0;
    // The engine's one reading of an authority; the user part is not sent.
    URL_Authority parts;
    URL_splitAuthority(url, &parts);
    const size_t n = parts.hostEnd - parts.host;
    if (n == 0 || n >= size_t(hostSize)) return 0;
    std::memcpy(host, url + parts.host, n);
    host[n] = 0;
    std::string rest = url + parts.hostEnd;
    rest = rest.substr(0, rest.find('#'));
    for (char &c : rest)
        if (c == '\\') c = '/'; // as the engine reads every web address
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    if (rest.size() >= size_t(pathSize)) return 0;
    STR_copy(path, rest.c_str(), pathSize);
    return 1;
}

namespace {

// A kept connection that failed because the server had closed it (an end of data, or a reset)
// may carry the request again on a new one. A time-out is no such thing: the server may be
// working on the request, and a second copy would only double the wait (and a write).
bool closedByServer(int err) {
    return err == 0 || err == SOCK_ERR_CONNRESET || err == SOCK_ERR_CONNABORTED || err == SOCK_ERR_PIPE ||
           err == SOCK_ERR_NOTCONN;
}

// Sends the request of x on slot. 1 sent.
int sendRequest(int slot, HTTP_Exchange *x, const char *method) {
    char head[HTTP_HEAD_SIZE];
    if (x->body || STR_equal(method, "POST") || STR_equal(method, "PUT")) {
        const char *extra = x->extraHeaders;
        int extraLength = extra ? int(std::strlen(extra)) : 0;
        int ok;
        if (STR_equal(method, "POST")) {
            ok = SRVR_sendPost(slot, x->prefix, x->path, x->contentType, x->sendLength, extra, extraLength) > 0;
        } else {
            // PUT and other methods with a body: the same head with their own request line.
            std::string extraAll = std::string("Content-Type: ") + (x->contentType ? x->contentType : "application/octet-stream") +
                                   "\r\nContent-Length: " + std::to_string(x->sendLength) + "\r\n" + (extra ? extra : "");
            int n = SRVR_writeRequestLine(slot, head, sizeof head, method, x->prefix, x->path);
            ok = n > 0 && SRVR_writeRequestHeaders(slot, head, sizeof head, keepAliveSetting(), x->path) > 0;
            ok = ok && SRVR_queueSend(slot, head, int(std::strlen(head))) &&
                 SRVR_queueSend(slot, extraAll.c_str(), int(extraAll.size())) && SRVR_queueSend(slot, "\r\n", 2);
            std::memset(head, 0, sizeof head);
        }
        ok = ok && (x->sendLength <= 0 || SRVR_queueSend(slot, x->body, x->sendLength));
        return ok && SRVR_flushSend(slot);
    }
    const char *extra = x->extraHeaders;
    return SRVR_WriteHeader(slot, method, x->prefix, x->path, extra, extra ? int(std::strlen(extra)) : 0, head,
                            sizeof head) > 0;
}

} // namespace

int HTTP_request(HTTP_Exchange *x) {
    if (!x) return HTTP_ERR_REFUSED;
    std::lock_guard<std::recursive_mutex> hold(g_ioLock);
    ensureInit();
    const char *method = x->method && *x->method ? x->method : "GET";
    if (!x->path) x->path = "";
    struct LogMode {
        int saved = HTTP_requestLogMode();
        explicit LogMode(int mode) { HTTP_setRequestLogMode(mode); }
        ~LogMode() { HTTP_setRequestLogMode(saved); }
    } logMode(x->logMode);
    x->bodyOut = x->head = nullptr;
    x->bodyLength = x->headLength = x->received = x->bodyReceived = 0;
    x->announcedLength = -1;
    if (STR_startsWithNoCase("https://", x->path) || STR_startsWithNoCase("https://", x->host)) {
        LOG_error(0, "HTTPS request refused by the own HTTP client (it never sends https in clear): %s\n",
                  x->host ? x->host : "");
        return HTTP_ERR_HTTPS;
    }
    const char *host = x->host && *x->host ? x->host : HTTP_targetHost();
    if (!host || !*host) return HTTP_ERR_CONNECT;
    char hostCopy[128];
    STR_copy(hostCopy, host, sizeof hostCopy); // the target may change while we wait
    HttpResponseInfo *record = x->record ? x->record : &g_last;
    char *buffer = x->reply ? x->reply : HTTP_replyBuffer();
    int size = x->reply ? x->replySize : HTTP_BUFFER_SIZE;
    if (size < 64) return HTTP_ERR_REFUSED;
    int authRounds = 0;
    bool retriedStale = false;
    for (int attempt = 0; attempt < 4; attempt++) {
        HTTP_clearResponse(record);
        int slot = x->fresh ? SRVR_connect(hostCopy, record) : SRVR_getConnection(hostCopy);
        if (!slot) {
            HTTP_countRound(0, 0);
            return HTTP_ERR_CONNECT;
        }
        ConnectionSlot *s = slotOf(slot);
        s->record = record;
        const bool reused = s->requests > 0;
        s->requests++;
        SOCK_watchTransfer(s->sock);
        struct Unwatch {
            ~Unwatch() { SOCK_watchTransfer(-1); }
        } unwatch;
        if (!sendRequest(slot, x, method)) {
            HTTP_countRound(0, 0);
            const int err = SOCK_lastSendError();
            SRVR_freeSlot(slot);
            // The server closed the kept connection: once more on a new one.
            if (reused && closedByServer(err)) continue;
            return HTTP_ERR_SEND;
        }
        char *body = nullptr;
        int bodyLength = 0, status = 0;
        int n = SRVR_readResponse(slot, buffer, size, &body, &bodyLength, &status);
        HTTP_countRound(1, status > 0);
        x->received = n;
        x->announcedLength = -1;
        if (n == 0 && reused && closedByServer(SOCK_lastRecvError())) {
            SRVR_freeSlot(slot);
            continue;
        }
        if (status <= 0 || !body) {
            SRVR_freeSlot(slot);
            return n == 0 ? HTTP_ERR_READ : HTTP_ERR_NO_STATUS;
        }
        if (bodyLength < 0) {
            SRVR_freeSlot(slot);
            return HTTP_ERR_READ;
        }
        int total = SRVR_readBody(slot, buffer, size, body, bodyLength, method);
        x->announcedLength = s->lengthKnown ? s->contentLength : -1;
        x->received = int(body - buffer) + s->bodyRead;
        x->bodyReceived = s->bodyRead;
        if (total < 0) {
            SRVR_freeSlot(slot);
            return total;
        }
        x->head = buffer;
        x->headLength = int(body - buffer);
        x->bodyOut = body;
        x->bodyLength = total;
        SRVR_releaseConnection(slot, x->fresh);
        if ((status == 401 || status == 407) && x->authRetry && authRounds < 2) {
            const char *line = record->digestChallenge[0] ? record->digestChallenge : record->basicChallenge;
            HTTP_Challenge ch;
            bool parsed = HTTP_parseChallenge(&ch, line) != 0;
            if (parsed && ch.digest && ch.stale && HTTP_digestActive() && !retriedStale) {
                // The nonce went stale: the same credentials answer the new one.
                HTTP_parseAuthenticate(nullptr, line);
                retriedStale = true;
                continue;
            }
            if (authRounds == 0 && HTTP_onAuthRequired(hostCopy, line, status == 407) &&
                HTTP_prepareCredentialRetry(status, hostCopy, line)) {
                authRounds++;
                continue;
            }
        }
        if (x->head) x->head[x->headLength > 0 ? x->headLength - 1 : 0] = 0;
        return status;
    }
    return HTTP_ERR_SEND;
}

int nreadData(const char *method, const char *url) {
    char host[128], path[2048];
    int kind = HTTP_splitUrl(url, host, sizeof host, path, sizeof path);
    if (kind == HTTP_ERR_HTTPS) {
        char shown[1024];
        LOG_redactUrl(url, shown, sizeof shown);
        LOG_error(0, "HTTPS request refused by the own HTTP client (it never sends https in clear): %s\n", shown);
        return 0;
    }
    if (kind != 1) return 0;
    if (!STR_equal(method, "HEAD")) method = "GET";
    HttpResponseInfo record{};
    HTTP_Exchange x;
    x.method = method;
    x.host = host;
    x.path = path;
    x.record = &record;
    x.fresh = 1;
    int status = HTTP_request(&x);
    LOG_printInt(0, "nreadData: %d\n", x.bodyLength);
    return status > 0 ? 1 : 0;
}
