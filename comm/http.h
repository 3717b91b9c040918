// The own HTTP client: connection slots with keep-alive reuse, requests, responses.
//
// Requests go out over stream sockets (comm/sockets.h) from three connection slots; one slot is
// kept open for the current target, one for file fetches. Request and reply use two shared
// 2,800,000-byte buffers. Slots and buffers belong to whoever holds the client lock (HTTP_Guard):
// HTTP_request takes it itself; callers that drive the SRVR_ steps one by one take it around
// them. The cookie jar and the credentials have a lock of their own that is never held across
// I/O, so a host call that sets a cookie never waits for a network time-out.
//
// "https://" addresses are never sent by this client: they are refused with a clear error and
// belong to the second HTTP path.
// Declared elsewhere too: HTTP_ also in comm/http_auth.h, comm/http_target.h.
#pragma once

#include "comm/http_auth.h"
#include "comm/http_target.h"

#include <cstdint>

constexpr int HTTP_BUFFER_SIZE = 2800000; // request and reply buffers
// Request line and headers of one request: room for a CGI path of 16 KiB (a GET order part of the
// largest limit) behind its prefix, with the cookies and credentials.
constexpr int HTTP_HEAD_SIZE = 32768;
constexpr int HTTP_BODY_WAIT_MS = 10000;  // a body that stops arriving for this long has failed

// Results of the client besides status codes.
constexpr int HTTP_ERR_READ = -1;      // connection or read failure
constexpr int HTTP_ERR_CONNECT = -2;   // no connection
constexpr int HTTP_ERR_SEND = -3;      // request not sent
constexpr int HTTP_ERR_SHORT = -5;     // body shorter than announced, or it stopped arriving
constexpr int HTTP_ERR_TOO_LARGE = -6; // reply larger than the buffer, or a body without end
constexpr int HTTP_ERR_HTTPS = -7;     // an https:// address: not for this client
constexpr int HTTP_ERR_REFUSED = -8;   // request refused before sending (does not fit, bad URL)
constexpr int HTTP_ERR_NO_STATUS = -404;

// Optional range of a request and the answer's total ("content-range: bytes first-last/total").
struct HttpRange {
    int32_t first; // -1 open
    int32_t last;  // -1 open
    int32_t total; // -1 unknown
};

// The record of an HTTP response. Each thread's record holds its last response; callers may bring
// their own. Clearing keeps the range pointer.
struct HttpResponseInfo {
    int32_t status;         // status code, 0 when none
    int32_t version;        // major * 100 + minor (101 for HTTP/1.1)
    int32_t retryAfter;     // seconds of "Retry-After:" (503)
    int32_t chunkedStream;  // a streamed download has a chunked body
    int32_t keepAlive;      // the connection may be kept for another request
    int32_t refresh;        // seconds of "Refresh:"
    int32_t gzip;           // "Content-Encoding: gzip" (or deflate) was answered
    char location[256];     // redirect or refresh URL
    char basicChallenge[512];  // the "WWW-Authenticate:"/"Proxy-Authenticate:" line naming Basic
    char digestChallenge[512]; // the one naming Digest
    char server[80];        // "Server:"
    int32_t streamLength;   // content length of a streamed download
    char acceptRanges;      // first character of "Accept-Ranges:"
    HttpRange *range;       // caller's range record, or null
};

// What the head says about the body and the connection (beside the record).
struct HTTP_HeadFacts {
    int32_t headLength;       // bytes up to and including the empty line
    int32_t contentLength;    // -1 when none was announced
    int32_t chunked;          // "Transfer-Encoding: chunked"
    int32_t keepAlive;        // the connection may stay open
    int32_t keepAliveTimeout; // seconds of "Keep-Alive: timeout=" (0 unknown)
    int32_t continueHead;     // the head was a "100 Continue"
};

// State of a chunked body decoded in place, kept across receives (a size line split between two
// receives is joined).
// A peer may send framing without end (blank lines, chunk extensions, trailers): each has a bound,
// beyond which the body counts as malformed.
constexpr int HTTP_CHUNK_LINE_MAX = 4096; // bytes of one size line with its extensions and blank lines before it
constexpr int HTTP_TRAILER_MAX = 16384;   // bytes of all trailer lines
struct HTTP_ChunkState {
    int32_t phase;   // 0 size line, 1 data, 2 CRLF after data, 3 trailer, 4 done
    int32_t left;    // data bytes left in the current chunk
    int32_t lineLen; // bytes of the size line so far
    int32_t error;   // a malformed size line was seen, or framing beyond its bound
    int32_t framing; // bytes of the current size line (all of them), or of the trailer so far
    char line[24];
};

// ---- Records, state, lock --------------------------------------------------------------------------
void HTTP_resetState();                     // clear the shared record and every slot
HttpResponseInfo *HTTP_lastResponse();      // the calling thread's record of its last response
void HTTP_clearResponse(HttpResponseInfo *r); // everything but the range pointer
const char *HTTP_lastBody();                // body of the last response whose head ended, or null
// What the calling thread's requests came to, on either HTTP path, counted since the thread began:
// rounds tried, rounds whose request went out, rounds that a status line answered, and whether the
// last round was answered. Two readings around a request tell whether it reached the server and
// whether the server answered it: its own round is its last (an answered login round before it,
// a 401 or a stale nonce, is no answer to it), and one of its rounds that went out unanswered
// may still have been applied.
struct HTTP_Rounds {
    unsigned tried, sent, answered;
    bool lastAnswered;
};
HTTP_Rounds HTTP_threadRounds();
void HTTP_countRound(int sent, int answered); // one round of the calling thread ended
void HTTP_lock();
void HTTP_unlock();
struct HTTP_Guard {
    HTTP_Guard() { HTTP_lock(); }
    ~HTTP_Guard() { HTTP_unlock(); }
    HTTP_Guard(const HTTP_Guard &) = delete;
    HTTP_Guard &operator=(const HTTP_Guard &) = delete;
};
void HTTP_setStartPageFetch(int on); // the page fetch marks the start page (no Referer, no server)
int HTTP_isStartPageFetch();
char *HTTP_requestBuffer(); // the shared buffers (hold the lock)
char *HTTP_replyBuffer();

// ---- Pure parsers (also the fuzz target's) -----------------------------------------------------------
// Parses a response head in buf[0..n). 0 while incomplete, the head length when complete (a status
// of 400 or above completes at once), -1 when the data is not an HTTP response. Fills the record
// (status, version, keep-alive, server, gzip, location, refresh, challenges, ranges, retry-after)
// and facts; keepAliveSetting is the "keep_alive" setting.
int HTTP_parseHead(const char *buf, int n, HttpResponseInfo *record, HTTP_HeadFacts *facts, int keepAliveSetting);
// Reads a status line "HTTP/<major>[.<minor>] <status>" from text[0..n): each version part one or
// two digits, the status three. The bytes read (the status's end), or 0 when it is none.
int HTTP_parseStatusLine(const char *text, int n, int *major, int *minor, int *status);
void HTTP_chunkReset(HTTP_ChunkState *state);
// Decodes n bytes of a chunked body in place; returns the data bytes now at buf[0..). *consumed
// (may be null) gets the input bytes used: fewer than n only once the body is done.
int HTTP_chunkDecode(HTTP_ChunkState *state, char *buf, int n, int *consumed);
// Inflates a gzip or zlib body in place within size bytes: the new length, -1 when damaged or
// when the inflated body does not fit.
int HTTP_inflate(char *buf, int n, int size);

// ---- Connection slots (1..3; 0 none). Hold the client lock. ----------------------------------------------
int SRVR_connect(const char *host, HttpResponseInfo *record); // a free slot connected to host, or 0
int SRVR_connectHost(const char *host);
int SRVR_getConnection(const char *host); // the kept slot for the target host, else a new one
int SRVR_slotReusable(int slot, int idleLimitMs);
void SRVR_releaseConnection(int slot, int close);
int SRVR_reconnect(int slot); // 1 connected again; on failure the slot is freed
void SRVR_freeSlot(int slot);
void SRVR_closeKeepAlive(int log);
void SRVR_closeSocket(int sock);
void SRVR_shutdown(); // closes both kept slots and resets the socket layer's flags (engine stop)
int SRVR_slotIsOpen(int slot);
int SRVR_slotNeedsConnect(int slot);
int SRVR_socketHealthy(int slot);
int SRVR_slotSocket(int slot);
// Framing of the slot's current response body: chunked, final chunk seen, length known, length.
// 1, or 0 for a slot that is not in use.
int SRVR_bodyState(int slot, int *chunked, int *chunkDone, int *lengthKnown, int *contentLength);
void SRVR_setBodyDone(int slot); // a caller read the body to its end: the connection may be kept
const char *SRVR_slotHost(int slot); // the host text the slot was connected for
int HTTP_getFileConnection(const char *host); // the kept slot of file fetches
void HTTP_releaseFileConnection(int slot, int close);
void HTTP_closeFileConnection(int log);

// ---- Requests -----------------------------------------------------------------------------------------
int SRVR_queueSend(int slot, const void *bytes, int n); // 1, 0 when sending failed
int SRVR_flushSend(int slot);                           // 1 when all buffered bytes went out
int SRVR_sendAll(int slot, const void *bytes, int n);   // 1 when all went out (else logged)
// "METHOD /prefix+path HTTP/1.x\r\n" into out; its length, or 0 (empty text) when it does not fit,
// the path cannot be encoded, or a Digest value cannot be made.
int SRVR_writeRequestLine(int slot, char *out, int size, const char *method, const char *prefix, const char *path);
// Appends the common headers (User-Agent, Host, Range, Cookie, Authorization, Referer,
// Accept-Encoding, Connection); the length of text, or 0 when they do not fit.
int SRVR_writeRequestHeaders(int slot, char *text, int size, int keepAlive, const char *path);
int SRVR_WriteHeader(int slot, const char *method, const char *prefix, const char *path, const char *extra,
                     int extraLength, char *buffer, int size); // bytes sent, 0 on failure
int SRVR_WriteGetHeader(int slot, const char *prefix, const char *path, const char *extra, int extraLength,
                        char *buffer, int size);
// Queues the head of a POST; the caller queues the body and flushes. The head length, or 0.
int SRVR_sendPost(int slot, const char *prefix, const char *path, const char *contentType, int contentLength,
                  const char *extra, int extraLength);

// ---- Responses ------------------------------------------------------------------------------------------
int SRVR_recv(int slot, char *buffer, int size); // one receive, decoded in place when chunked
// The same, telling a receive of framing bytes alone from the end: the body bytes now in buffer;
// *raw gets the bytes received (0 at the end or after a time-out, -1 on an error or bad framing).
int SRVR_recvBody(int slot, char *buffer, int size, int *raw);
// Reads a response head into buffer (one byte kept for a terminator). The bytes in the buffer
// (0: nothing received); body and its length so far, and the status, through the out pointers.
int SRVR_readResponse(int slot, char *buffer, int size, char **body, int *bodyLength, int *status);
// Reads the rest of the body after SRVR_readResponse, bounded by the buffer and by
// HTTP_BODY_WAIT_MS without progress; decodes chunked bodies and gzip. The body length, or
// HTTP_ERR_SHORT / HTTP_ERR_TOO_LARGE / HTTP_ERR_READ.
int SRVR_readBody(int slot, char *buffer, int size, char *body, int bodyLength, const char *method);

// ---- One request from start to end ------------------------------------------------------------------------
struct HTTP_Exchange {
    const char *method = "GET";
    const char *host = nullptr;   // null: the target host
    const char *prefix = nullptr; // put before a path that does not begin with '/'
    const char *path = "";
    const char *contentType = nullptr; // with a body
    const char *body = nullptr;
    int sendLength = 0; // bytes of body
    const char *extraHeaders = nullptr; // "Name: value\r\n" lines
    HttpResponseInfo *record = nullptr; // null: the shared record
    char *reply = nullptr;              // null: the shared reply buffer
    int replySize = 0;
    int authRetry = 1; // answer a 401/407 once with the stored credentials
    int fresh = 0;     // 1: a new connection, closed afterwards
    int logMode = 0;   // HTTP_LOG_ bits: what the request log shows of this request
    // Results
    char *bodyOut = nullptr; // the decoded body (terminated) inside the reply buffer
    int bodyLength = 0; // of bodyOut
    int headLength = 0;
    char *head = nullptr; // the response head (terminated at the body)
    int received = 0;         // bytes of the response that arrived, also when it failed
    int bodyReceived = 0;     // bytes of its body among them
    int announcedLength = -1; // its Content-Length, -1 when none was announced
};
// Sends the request and reads the whole response. The status (> 0) or an HTTP_ERR_ code.
int HTTP_request(HTTP_Exchange *x);
// 1 (logged once per host) when the environment names a proxy for host ("http_proxy",
// "all_proxy", less "no_proxy"): this client does not use one and refuses to go round it.
int HTTP_proxyRefuses(const char *host);
// Splits "http://host[:port]/path" into host and path by the engine's one reading of an authority
// (engine/urls.h; a user part is left out, '\' in the path becomes '/'); 1, HTTP_ERR_HTTPS for
// "https://", 0 otherwise.
int HTTP_splitUrl(const char *url, char *host, int hostSize, char *path, int pathSize);
// A stand-alone GET or HEAD of an absolute URL on a fresh slot with its own record; 1 when sent.
int nreadData(const char *method, const char *url);
