// Page and file fetch into the RAM disk, and streamed downloads.
#include "comm/page_fetch.h"

#include "comm/file_cache.h"
#include "comm/http_auth.h"
#include "comm/http_curl.h"
#include "comm/sockets.h"
#include "comm/target.h"
#include "engine/engine_flags.h"
#include "engine/main_loop.h"
#include "engine/view_addresses.h"
#include "foundation/builtin_pages.h"
#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::atomic<int> g_fetchFresh{0};
constexpr int kRounds = 4; // 503 answers waited for at most this often

bool tracing() {
    return (QP_Settings.debug_level & 0xff) >= 2;
}

bool platformPath() {
    return (QP_Settings.mfc_http_en & 1) || ENG_hasFlag(ENG_FLAG_HTTPS);
}

// A copy already on the RAM disk serves the fetch (the start page's empty copy does not).
bool servedFromCache(const char *local, int force, bool useFresh) {
    if (!QP_Settings.teq_cache || force || (useFresh && g_fetchFresh.load())) return false;
    if (!RA_exists(local)) return false;
    if (HTTP_isStartPageFetch()) {
        const int h = RA_openEx(local, "rb", 1);
        const int64_t size = h >= 0 ? RA_size(h) : 0;
        if (h >= 0) RA_close(h);
        if (size == 0) return false;
    }
    if (tracing()) LOG_printStr(0, " File in cache: %s\n", local);
    return true;
}

// Inflates a gzip or zlib file of the RAM disk into another. 0, or -1.
int inflateRamFile(const char *from, const char *to) {
    const int in = RA_openEx(from, "rb", 1);
    if (in < 0) return -1;
    const int out = RA_open(to, "wb");
    if (out < 0) {
        RA_close(in);
        return -1;
    }
    z_stream z{};
    int result = inflateInit2(&z, 15 + 32) == Z_OK ? 0 : -1; // gzip or zlib by the header
    unsigned char inBuf[4096], outBuf[8192];
    bool ended = false;
    while (result == 0 && !ended) {
        const int n = RA_read(inBuf, 1, sizeof inBuf, in);
        if (n <= 0) break;
        z.next_in = inBuf;
        z.avail_in = uInt(n);
        while (z.avail_in > 0 && !ended) {
            z.next_out = outBuf;
            z.avail_out = sizeof outBuf;
            const int r = inflate(&z, Z_NO_FLUSH);
            const int produced = int(sizeof outBuf - z.avail_out);
            if (produced > 0 && RA_write(outBuf, 1, produced, out) != produced) result = -1;
            if (r == Z_STREAM_END) ended = true;
            else if (r != Z_OK && r != Z_BUF_ERROR) result = -1;
            else if (r == Z_BUF_ERROR && produced == 0) break;
        }
    }
    inflateEnd(&z);
    RA_close(in);
    RA_close(out);
    if (result != 0 || !ended) {
        RA_delete(to);
        return -1;
    }
    return 0;
}

// Waits of the head retries: none before the first three, then 10, 100 and 1000 ms.
int retryWaitMs(int attempt) {
    return attempt <= 3 ? 0 : attempt <= 6 ? 10 : attempt <= 9 ? 100 : 1000;
}

// Reads a response head on slot with the retry rule; the connection closed by the server is
// taken anew and the request sent again once (send() sends it). The bytes in buf (0: none).
template <typename Send>
int readHeadWithRetries(int &slot, const char *host, bool kept, Send send, char *buf, int size, char **body,
                        int *bodyLength, int *status) {
    bool resent = false;
    const uint32_t began = SYS_tickCount();
    int receiveMs = 0;
    SOC_getTimeouts(nullptr, &receiveMs, nullptr);
    for (int attempt = 1; attempt <= 12; attempt++) {
        if (attempt > 1 && VM_pause(retryWaitMs(attempt), VM_PAUSE_QUIET)) return 0; // stopped
        const int n = SRVR_readResponse(slot, buf, size, body, bodyLength, status);
        if (n > 0) return n;
        if (ENG_hasFlag(ENG_FLAG_STOP) || VendorCode == VC_SERVICE_ITEM_LISTS) return 0;
        const int err = SOCK_lastRecvError();
        const bool gone = err == 0 || err == SOCK_ERR_CONNRESET || err == SOCK_ERR_CONNABORTED || err == SOCK_ERR_PIPE ||
                          err == SOCK_ERR_FAILED;
        if (gone) {
            if (resent || !kept) return 0;
            // A kept connection that the server closed meanwhile: once on a new one.
            resent = true;
            HTTP_closeFileConnection(0);
            slot = HTTP_getFileConnection(host);
            if (!slot || !send()) return 0;
            continue;
        }
        // Nothing arrived within the receive time-out: the tries are bounded by twice that.
        if (SYS_tickCount() - began > uint32_t(2 * receiveMs)) return 0;
    }
    return 0;
}

void statusLine(char *out, int size, const char *buf) {
    const size_t n = std::strcspn(buf, "\r\n");
    STR_copy(out, std::string(buf, n).c_str(), size);
}

bool isSuccess(int status) {
    return status == 200 || status == 204 || status == 206 || status == 4000;
}

} // namespace

void HTTP_setFetchFresh(int on) {
    g_fetchFresh = on ? 1 : 0;
}

int HTTP_localName(char *out, int size, const char *path, const char *given) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    const char *name = given && *given ? given : path ? path : "";
    if (!*name || *name == '?') name = "@default.htm";
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (first <= 32 || STR_equal(name, "???") || STR_equal(name, "...")) return 0;
    if (std::strlen(name) + 1 > size_t(size) || std::strlen(name) >= size_t(RA_NAME_SIZE) - 4) return 0;
    STR_copy(out, name, size);
    return 1;
}

// ---- Own client ------------------------------------------------------------------------------------------

namespace {

// One GET of the own client: the connection, the head read and what it said.
struct FileFetch {
    const char *prefix = nullptr;
    const char *path = nullptr;
    HttpResponseInfo *record = nullptr;
    char local[RA_NAME_SIZE] = "";
    char host[128] = "";
    int slot = 0;
    bool kept = false;
    char line[40] = "";     // the status line, for the log
    char head[2048];
    char buf[32768];        // a body is received in large pieces: fewer calls, fewer RAM-disk writes
    char *body = nullptr;   // the body bytes that came with the head
    int bodyLength = 0;
    int status = 0;

    bool send() { return SRVR_WriteGetHeader(slot, prefix, path, nullptr, 0, head, sizeof head) > 0; }
};

// Sends the request and reads the head; a 503 with a short Retry-After is asked again. 0 with
// a status, or -1 (no status, stopped), -2 (no connection), -3 (not sent), -404 (no answer).
int requestHead(FileFetch &f) {
    int rounds = 0;
    for (;;) {
        if (!f.slot) return -2;
        if (!f.send()) {
            HTTP_closeFileConnection(0);
            f.slot = HTTP_getFileConnection(f.host);
            if (!f.slot || !f.send()) return f.slot ? -3 : -2;
        }
        const int n = readHeadWithRetries(f.slot, f.host, f.kept, [&f] { return f.send(); }, f.buf, int(sizeof f.buf),
                                          &f.body, &f.bodyLength, &f.status);
        if (n > 0) statusLine(f.line, sizeof f.line, f.buf);
        if (n > 0 && tracing()) LOG_printStr(0, " %s\n", f.line);
        if (n <= 0 || f.status <= 0) {
            if (f.slot) HTTP_releaseFileConnection(f.slot, 1);
            f.slot = 0;
            return n > 0 ? -1 : -404;
        }
        const int wait = f.record->retryAfter;
        if (f.status != 503 || wait < 1 || wait > 4 || ++rounds >= kRounds) return 0;
        HTTP_releaseFileConnection(f.slot, 1);
        f.slot = 0;
        if (VM_pause(wait * 1000, VM_PAUSE_QUIET)) return -1; // stopped
        f.slot = HTTP_getFileConnection(f.host);
    }
}

// 401 and 407: the challenge goes to the login; the connection is kept when its body is read.
int answerAuthRequired(FileFetch &f) {
    const HttpResponseInfo *record = f.record;
    const char *challenge = record->digestChallenge[0] ? record->digestChallenge : record->basicChallenge;
    if (challenge[0]) HTTP_onAuthRequired(f.host, challenge, f.status == 407);
    int chunked = 0, done = 0, known = 0, length = 0;
    SRVR_bodyState(f.slot, &chunked, &done, &known, &length);
    const bool whole = (known && f.bodyLength >= length) || done;
    if (whole) SRVR_setBodyDone(f.slot);
    HTTP_releaseFileConnection(f.slot, !(f.kept && whole));
    RA_delete(f.local);
    return f.status;
}

// Any other status than success: a redirect with a location is returned negative.
int answerRefused(FileFetch &f) {
    HTTP_releaseFileConnection(f.slot, 1);
    RA_delete(f.local);
    const int s = f.status;
    if ((s == 301 || s == 302 || s == 303 || s == 305 || s == 307) && f.record->location[0]) {
        LOG_printStr(0, "%s\n", f.line);
        return -s;
    }
    // A controller without a page of the engine's own (its error box, its keypads) gets the
    // built-in one, as when it does not answer at all.
    if (BIP_find(f.local) && BIP_write(f.local)) return 0;
    LOG_printStr(0, " %s, ", f.line);
    LOG_printStr(0, " %s\n", f.path);
    return s;
}

// Copies the rest of the body to out until it is complete, the server closes, the wait runs out
// or a write fails. The bytes written; *closed when the server closed.
int64_t copyBody(FileFetch &f, int out, bool *writeFailed, bool *closed) {
    int64_t total = f.bodyLength;
    *writeFailed = f.bodyLength > 0 && RA_write(f.body, 1, f.bodyLength, out) != f.bodyLength;
    *closed = false;
    int chunked = 0, chunkDone = 0, known = 0, length = 0;
    uint32_t lastProgress = SYS_tickCount();
    while (!*writeFailed) {
        SRVR_bodyState(f.slot, &chunked, &chunkDone, &known, &length);
        if (chunked ? chunkDone : known ? total >= length : *closed) break;
        int raw = 0;
        const int got = SRVR_recvBody(f.slot, f.buf, int(sizeof f.buf), &raw);
        if (raw < 0) break;
        if (raw == 0) {
            if (SOCK_lastRecvError() == 0) {
                *closed = true;
                break;
            }
            if (SYS_tickCount() - lastProgress >= uint32_t(HTTP_BODY_WAIT_MS) || ENG_hasFlag(ENG_FLAG_STOP)) break;
            continue;
        }
        lastProgress = SYS_tickCount();
        if (got > 0 && RA_write(f.buf, 1, got, out) != got) *writeFailed = true;
        total += got;
    }
    return total;
}

// The body goes to the RAM disk, a compressed one to "<name>.gz" first and then inflated. 0, or
// -1 (no file, RAM disk full, bad compression), -5 (the body ended early).
int receiveBody(FileFetch &f) {
    const bool magic = f.bodyLength >= 3 && uint8_t(f.body[0]) == 0x1f && uint8_t(f.body[1]) == 0x8b &&
                       uint8_t(f.body[2]) == 0x08;
    const bool compressed = f.record->gzip || magic;
    const std::string gzName = std::string(f.local) + ".gz";
    const int out = RA_open(compressed ? gzName.c_str() : f.local, "wb");
    if (out < 0) {
        LOG_printStr(0, "Failed to open temp file in write mode;\n %s\n", f.local);
        HTTP_releaseFileConnection(f.slot, 1);
        return -1;
    }
    bool writeFailed = false, closed = false;
    const int64_t total = copyBody(f, out, &writeFailed, &closed);
    RA_close(out);
    int chunked = 0, chunkDone = 0, known = 0, length = 0;
    SRVR_bodyState(f.slot, &chunked, &chunkDone, &known, &length);
    const bool complete = chunked ? chunkDone : known ? total >= length : closed;
    if (tracing()) {
        LOG_printInt(0, " Content-Length: %u\n", known ? length : 0);
        LOG_printInt(0, " Content read  : %d\n", int(total));
    }
    if (writeFailed) {
        // The RAM disk is full: no copy is left rather than a cut one.
        HTTP_releaseFileConnection(f.slot, 1);
        RA_delete(gzName.c_str());
        RA_delete(f.local);
        return -1;
    }
    if (!complete) {
        if (known) {
            LOG_printStr(0, "SRVR: GET File failed!\n Content-Length not reached\n", nullptr);
            LOG_printInt(0, " - Nr. of bytes read: %d\n", int(total));
            LOG_printInt(0, " - Content-Length   : %d\n", length);
        }
        HTTP_releaseFileConnection(f.slot, 1);
        RA_delete(compressed ? gzName.c_str() : f.local);
        return -5;
    }
    if (chunked || known) SRVR_setBodyDone(f.slot);
    HTTP_releaseFileConnection(f.slot, !(chunked || known));
    if (compressed) {
        const int z = inflateRamFile(gzName.c_str(), f.local);
        RA_delete(gzName.c_str());
        if (z != 0) {
            LOG_printStr(0, "Decompression of '%s' failed!\n", f.local);
            return -1;
        }
    }
    if (QP_Settings.export_en) CACHE_storeRamDiskFile(f.path, f.local);
    return 0;
}

// No answer to take: the built-in page of that name stands in when there is one.
int answerNothing(FileFetch &f, int result) {
    if (f.slot) HTTP_releaseFileConnection(f.slot, 1);
    RA_delete(f.local);
    if (BIP_find(f.local) && BIP_write(f.local)) return 0;
    if (result == -3) LOG_printStr(0, "KestrelLinkGetFile_Impl: SRVR_WriteGetHeader() Failed !\n %s\n", f.path);
    else if (result == -2) LOG_printStr(0, "Connection to the host failed !\n %s\n", f.host);
    else if (result == -1) LOG_printStr(0, "%s\n", f.line);
    return result;
}

} // namespace

int KestrelLinkGetFile_Impl(const char *host, const char *prefix, const char *path, const char *localName, int force) {
    if (!path) path = "";
    if (STR_startsWith("RA://", path)) return 0;
    auto f = std::make_unique<FileFetch>();
    f->prefix = prefix;
    f->path = path;
    f->record = HTTP_lastResponse();
    HTTP_clearResponse(f->record);
    if (!HTTP_localName(f->local, sizeof f->local, path, localName)) return -1;
    if (servedFromCache(f->local, force, true)) return 0;
    const char *target = host && *host ? host : HTTP_targetHost();
    STR_copy(f->host, target ? target : "", sizeof f->host);

    HTTP_Guard guard;
    f->kept = QP_Settings.keep_alive != 0;
    f->slot = HTTP_getFileConnection(f->host);
    const int result = requestHead(*f);
    if (result != 0) return answerNothing(*f, result);
    if (f->status == 401 || f->status == 407) return answerAuthRequired(*f);
    if (!isSuccess(f->status)) return answerRefused(*f);
    return receiveBody(*f);
}

// ---- libcurl ---------------------------------------------------------------------------------------------

int HTTP_loadFilePlatform(const char *, const char *prefix, const char *path, const char *localName) {
    if (!path) path = "";
    if (STR_startsWith("RA://", path)) return 0;
    char local[RA_NAME_SIZE];
    if (!HTTP_localName(local, sizeof local, path, localName)) return -1;
    if (servedFromCache(local, 0, false)) return 0;
    char url[2048];
    if (URL_buildFromPath(url, sizeof url, prefix, path) <= 0) return -1;
    int status = 0;
    int ok = WI_getToRamDisk(url, local, nullptr, &status);
    if (!ok) {
        // A name with bytes above 127 may be meant in the other code of request paths: once more.
        const size_t blank = std::strcspn(path, " ");
        bool high = false;
        for (size_t i = 0; i < blank; i++)
            if (static_cast<unsigned char>(path[i]) >= 128) high = true;
        if (high) {
            ENG_flags.fetch_xor(0x200);
            if (URL_buildFromPath(url, sizeof url, prefix, path) > 0) ok = WI_getToRamDisk(url, local, nullptr, &status);
            if (!ok) ENG_flags.fetch_xor(0x200);
        }
    }
    if (ok) {
        if (QP_Settings.export_en) CACHE_storeRamDiskFile(path, local);
        return 0;
    }
    if (BIP_find(local) && BIP_write(local)) return 0;
    if (status > 0) {
        const int s = status;
        if (s == 301 || s == 302 || s == 303 || s == 305 || s == 307 || s == 308) return -s;
        return s;
    }
    return status < 0 ? status : -1;
}

// ---- Either path -----------------------------------------------------------------------------------------

int HTTP_loadFile(const char *host, const char *prefix, const char *path, const char *localName, int force) {
    const bool platform = platformPath();
    int r;
    if (platform) {
        // The platform path keeps no fetch-fresh test of its own: a forced fetch drops the copy.
        char local[RA_NAME_SIZE];
        if ((force || g_fetchFresh.load()) && HTTP_localName(local, sizeof local, path, localName)) RA_delete(local);
        r = HTTP_loadFilePlatform(host, prefix, path, localName);
    } else {
        r = KestrelLinkGetFile_Impl(host, prefix, path, localName, force);
        if (r == 401 || r == 407) {
            const HttpResponseInfo *record = HTTP_lastResponse();
            const char *line = record->digestChallenge[0] ? record->digestChallenge : record->basicChallenge;
            const char *origin = host && *host ? host : HTTP_targetHost();
            if (HTTP_prepareCredentialRetry(r, origin, line)) r = KestrelLinkGetFile_Impl(host, prefix, path, localName, 1);
        }
    }
    if (ENG_hasFlag(ENG_FLAG_AUTH_SERVER | ENG_FLAG_AUTH_PROXY) && QP_Settings.mfc_http_en == 0)
        HTTP_endLoginForm(r == 0);
    if (r != 0) {
        LOG_echo("-- Failed to load '%s', error: %d, with mfc_http_en: %d\n", path ? path : "", r,
                 QP_Settings.mfc_http_en & 1);
    }
    return r;
}

int HTTP_loadFileDefault(const char *host, const char *prefix, const char *path, const char *localName) {
    return HTTP_loadFile(host, prefix, path, localName, 0);
}

// ---- Streamed downloads ------------------------------------------------------------------------------------

namespace {

int64_t g_streamTotal[4]; // body bytes handed out per connection slot

int streamComplete(int slot) {
    int chunked = 0, done = 0, known = 0, length = 0;
    if (!SRVR_bodyState(slot, &chunked, &done, &known, &length)) return 1;
    return chunked ? done : known ? g_streamTotal[slot & 3] >= length : 0;
}

int streamRead(int slot, void *buffer, int max) {
    HTTP_Guard guard;
    for (;;) {
        if (streamComplete(slot)) return 0;
        int raw = 0;
        const int got = SRVR_recvBody(slot, static_cast<char *>(buffer), max, &raw);
        if (raw <= 0) return 0;
        if (got > 0) {
            g_streamTotal[slot & 3] += got;
            return got;
        }
    }
}

int streamClose(int slot) {
    HTTP_Guard guard;
    SRVR_freeSlot(slot);
    return 0;
}

struct MemoryTarget {
    RES_Handle handle;
    int64_t total;
};

int toMemory(WI_Request *r, const char *bytes, int n) {
    MemoryTarget *t = static_cast<MemoryTarget *>(r->user);
    if (t->total + n > BIS_MAX_BODY) return 0;
    if (!MEMS_appendChunk(MEMS_get(t->handle), bytes, n)) return 0;
    t->total += n;
    return n;
}

} // namespace

int BIS_open(BIS_Request *request) {
    if (!request) return -1;
    request->handle = -1;
    const char *path = request->path ? request->path : "";
    if ((QP_Settings.mfc_http_en & 3) == 3 || ENG_hasFlag(ENG_FLAG_HTTPS)) {
        char url[2048];
        if (URL_buildFromPath(url, sizeof url, request->base, path) <= 0) return -1;
        MemoryTarget target{MEMS_openString(""), 0};
        if (target.handle <= 0) return -1;
        MEMS_setChunkFuncs(target.handle, nullptr, nullptr);
        WI_Request r;
        r.url = url;
        r.response = request->record;
        r.user = &target;
        r.onData = toMemory;
        WI_run(&r);
        if (r.status == 200) {
            request->handle = target.handle;
            return 0;
        }
        if (QP_Settings.debug_level > 0) LOG_printStr(0, " Failed to download file:\n %s\n", path);
        MEMS_close(target.handle);
        return r.status != 0 ? r.status : -1;
    }

    HttpResponseInfo *record = request->record ? request->record : HTTP_lastResponse();
    HTTP_clearResponse(record);
    HTTP_Guard guard;
    // Only the HTTP connections make room: a running VNC session is not touched.
    SRVR_closeKeepAlive(0);
    HTTP_closeFileConnection(0);
    int slot = SRVR_connect(HTTP_targetHost(), record);
    if (!slot) return -1;
    char head[1024];
    const char *method = request->method && *request->method ? request->method : "GET";
    const char *extra = request->extraHeaders;
    auto send = [&] {
        return SRVR_WriteHeader(slot, method, request->base, path, extra, extra ? int(std::strlen(extra)) : 0, head,
                                sizeof head) > 0;
    };
    if (!send()) {
        SRVR_freeSlot(slot);
        return -1;
    }
    char buf[1024];
    char *body = nullptr;
    int bodyLength = 0, status = 0;
    const int n = readHeadWithRetries(slot, HTTP_targetHost(), false, send, buf, int(sizeof buf), &body, &bodyLength,
                                      &status);
    if (n <= 0 || !SRVR_slotIsOpen(slot)) {
        if (QP_Settings.debug_level > 1) {
            LOG_printStr(0, "Failed to load: %s\n", path);
            LOG_printInt(0, " Nr of bytes read: %d\n", n);
        }
        SRVR_freeSlot(slot);
        return -1;
    }
    if (status != 200 && status != 206) {
        char line[80];
        statusLine(line, sizeof line, buf);
        if (status == 416 || status == 503) {
            LOG_printStr(0, "%s\n", line);
        } else {
            LOG_error(0, "%s\n", line);
            LOG_printStr(0, " %s\n", path);
        }
        SRVR_freeSlot(slot);
        return status > 0 ? status : -1;
    }
    int chunked = 0, done = 0, known = 0, length = 0;
    SRVR_bodyState(slot, &chunked, &done, &known, &length);
    record->chunkedStream = chunked;
    record->streamLength = known ? length : 0;
    const RES_Handle h = NETS_open(slot);
    NETS_Stream *s = h > 0 ? NETS_get(h) : nullptr;
    if (!s || bodyLength > int(sizeof s->buffer)) {
        LOG_printStr(0, "Failed to open BIS, BIS_open()!\n", nullptr);
        if (h > 0) NETS_close(h);
        SRVR_freeSlot(slot);
        return -5;
    }
    g_streamTotal[slot & 3] = bodyLength > 0 ? bodyLength : 0;
    if (bodyLength > 0) std::memcpy(s->buffer, body, size_t(bodyLength));
    s->fill = s->firstFill = bodyLength > 0 ? bodyLength : 0;
    s->total = s->fill;
    s->read = streamRead;
    s->close = streamClose;
    s->complete = streamComplete;
    if (QP_Settings.export_en) {
        s->copy = CACHE_openFile(path, "wb");
        if (s->copy && s->fill > 0) CACHE_writeChunk(s->copy, s->buffer, s->fill);
    }
    request->handle = h;
    return 0;
}

void BIS_close(BIS_Request *request) {
    if (!request || request->handle <= 0) return;
    RES_close(request->handle);
    request->handle = -1;
}
