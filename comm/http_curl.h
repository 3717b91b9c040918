// The second HTTP path: requests through libcurl, the fetch wrappers (WI_) and the link layer of
// request kinds (KLHTTP_).
//
// The setting "mfc_http_en" chooses this path per kind of request (bit value 1 page and file
// fetches, 2 CGI and CODESYS V3 requests); "https://" addresses always take it. A request runs on
// the calling thread (normally the engine thread) with its own easy handle; connections, name
// look-ups and TLS sessions are shared between requests, so a page and its pictures travel over
// one kept connection. Redirects are followed here, one round at a time, so that cookies and
// credentials are chosen for each host anew: they go only to the host they belong to.
//
// HTTPS verifies the peer and its host name always. A controller with a certificate of its own is
// reached by naming its CA file ("https_ca_file") or the pin of its public key ("https_pin",
// "sha256//" and the Base64 of the key's SHA-256); a certificate that fails is logged and refused.
//
// Cookies are the own client's jar (comm/http_auth.h): both paths send and keep the same ones.
// Another thread aborts the running requests with WI_abort: an atomic flag that the transfer's
// progress callback reads, and a wake-up of its wait; only the owning thread frees the handle.
#pragma once

#include "comm/http.h"

#include <cstdint>

// Methods of a request record.
constexpr int WI_POST = 0, WI_GET = 1, WI_HEAD = 2, WI_PUT = 3, WI_DELETE = 5;

// Results besides status codes.
constexpr int WI_ERR_READ = -1;      // no connection, a time-out, a short body, or aborted
constexpr int WI_ERR_REFUSED = -2;   // the data callback took fewer bytes (or the reply was too large)
constexpr int WI_ERR_NO_STATUS = -10; // an answer without status
constexpr int WI_ERR_CERT = -11;     // the server's certificate was refused

constexpr int WI_MAX_ROUNDS = 4;                 // answers other than success before a request fails
constexpr int64_t WI_MAX_BODY = 16 * 1024 * 1024; // what WI_appendBody keeps at most by default

struct WI_Request;
using WI_DataFn = int (*)(WI_Request *r, const char *bytes, int n); // bytes taken
using WI_LengthFn = void (*)(WI_Request *r, int64_t length);
using WI_DoneFn = void (*)(WI_Request *r);

// A request record: filled by the caller, results written back.
struct WI_Request {
    const char *url = nullptr; // absolute URL; null: scheme, host, base and path
    const char *host = nullptr, *base = nullptr, *path = nullptr;
    const char *referer = nullptr;      // "Referer:" when not empty
    HttpResponseInfo *response = nullptr; // null: the shared record
    int method = WI_GET;
    const char *body = nullptr; // POST and PUT
    int bodyLength = 0;
    const char *soapAction = nullptr;  // "SOAPAction:" when set
    const char *contentType = nullptr; // "Content-Type:" when set
    int follow = 0;      // bit 0: the caller asks the library to follow redirects (both ways follow here)
    int quiet = 0;       // the query carries credentials: never log it
    int noCache = 0;     // always reload from the server
    int fresh = 0;       // a connection of its own, closed afterwards: a write is never sent again
                         // by libcurl on finding a kept connection closed after it went out
    int64_t maxBody = 0; // WI_appendBody keeps at most this many bytes (0: WI_MAX_BODY)
    WI_LengthFn onLength = nullptr; // told the announced length
    WI_DataFn onData = nullptr;     // each body piece of a success (null: WI_appendBody)
    WI_DoneFn onComplete = nullptr; // WI_releaseRequest calls these
    WI_DoneFn onRelease = nullptr;
    void *user = nullptr;
    // Results
    int status = 0;     // status code, or a WI_ERR_ code
    int retryAfter = 0; // seconds of "Retry-After:"
    int gzip = 0;       // "Content-Encoding: gzip" was answered, or the body begins 1F 8B 08
    int redirected = 0; // a redirect was followed
    int unsent = 0;     // the last round failed before a byte of its request went out
    char finalUrl[1024] = ""; // the address that answered last
    char *data = nullptr; // body collected by WI_appendBody (terminated; freed by WI_releaseRequest)
    int64_t dataLength = 0, dataCapacity = 0;
    int64_t received = 0; // body bytes handed to onData
    // Link layer
    int kind = 0;
    char *out = nullptr; // output buffer of a kind, and its size
    int outSize = 0;
    int listPosition = 0, valueCounter = 0;
};

// ---- Requests --------------------------------------------------------------------------------------------
// One request with its rounds (redirects, 503 with a short Retry-After, authentication), at most
// WI_MAX_ROUNDS answers other than 200, 204 and 4000. The status (success or the last one), or a
// WI_ERR_ code. Fills the record's response record (status, retry-after, gzip, server, location).
int WI_perform(WI_Request *r);
int WI_run(WI_Request *r);                   // 1 for 200, 204, 4000 (a followed redirect included); logs
int WI_execute(WI_Request *r, int *status);  // 0 for 200, 204 and 4000, else -1; the shared record filled
int WI_request(WI_Request *r);               // WI_execute, then WI_releaseRequest
void WI_releaseRequest(WI_Request *r);       // completion and release callbacks, the body freed
int WI_appendBody(WI_Request *r, const char *bytes, int n); // the default data callback
void WI_abort(); // any thread: aborts the running requests and waits 100 ms
// Sets libcurl (and the TLS library under it) up once; the requests do it themselves. Done before
// the engine thread starts, the TLS library's own clean-up at exit is arranged before the
// engine's close at exit, so that it runs after it (exit handlers run in reverse order).
void WI_setUp();

// ---- Requests that do not wait ---------------------------------------------------------------------------
// One round of a request (a redirect or a challenge is its answer, nothing is asked of the user)
// that its thread moves on a step at a time between other work, so that a peer that does not
// answer never holds that thread. The record and its body stay in place until WI_end; every
// call comes from the thread that began it.
struct WI_Transfer;
WI_Transfer *WI_begin(WI_Request *r); // null when it could not begin (r->status says why)
// Moves the transfer on as far as it goes without waiting: 0 while it runs, 1 once it ended
// (r->status and the body as after WI_perform).
int WI_step(WI_Transfer *t);
void WI_end(WI_Transfer *t); // ends it, running or not (WI_ERR_READ when it had not ended), and frees it

// ---- Fetch wrappers ------------------------------------------------------------------------------------
// The body of a GET (allocated with malloc, terminated; the caller frees it) or null. result: 0
// for success, else -1; status: the status or a WI_ERR_ code.
char *WI_fetch(const char *url, int *length, int *result, int *status, HttpResponseInfo *record);
char *WI_get(const char *url, int *length, int *result, int *status);
// GET into a RAM-disk file; a gzip body is decompressed. 1 written (status 200, 204, 4000 with a
// body), else 0 and no file left.
int WI_getToRamDisk(const char *url, const char *localName, HttpResponseInfo *record, int *status);
// Downloads into a file whole or not at all: the body goes into a new temporary file beside the
// target (".qp-<pid>-<n>.tmp") that replaces it only when all of it came with status 200. A
// failed download (another status, no connection, a body cut short) leaves what was there, or no
// file. 0 when replaced; else the status of another answer, a WI_ERR_ code (WI_ERR_READ, -1: no
// connection, a body cut short), or -1 (a target that is read-only or no regular file, a write
// that failed).
int WI_downloadToFile(const char *url, const char *path); // relative: behind the working folder
// The same for the entry name (no '/') in a folder the caller opened: what was checked is what
// is used, whatever a link swapped in for the folder's path on the way would name. A link in
// the name's place is refused, never followed.
int WI_downloadIntoFolder(const char *url, int folder, const char *name);
int WI_uploadFile(const char *path, const char *uploadName); // 1 on status 200
// The upload through a descriptor the caller opened (and keeps), read from the start; shownPath
// names it in the log, and its base name is the upload's name when uploadName is null or empty
// (as for WI_uploadFile).
int WI_uploadDescriptor(int fd, const char *shownPath, const char *uploadName);
// The user picks a file that is uploaded to target (a controller path; null: the file's name). 1 uploaded.
int WI_uploadChosenFile(const char *target);

// ---- Cookies, credentials, errors -----------------------------------------------------------------------
int WI_credentialDialog(int proxy, WI_Request *r); // no platform dialog: the authentication page asks; 0
// What a refused certificate needs, by why it was refused (the socket layer's SOCK_ERR_CERTIFICATE,
// SOCK_ERR_CA_FILE_UNREAD or SOCK_ERR_NOT_BY_CA): the one text the failed-load screen and the log
// give after the address. It names the settings, never the CA file's path.
const char *WI_certificateHint(int socketError);

// ---- Link layer -------------------------------------------------------------------------------------------
// Kinds: 12 server capabilities, 13 item-list read, 14 and 21 collect the body, 15 values current,
// 16 keep status, length and data, 18 PLC value page, 19 S7, 20 item-list write, 22 upload.
int KLHTTP_makeUrl(char *out, int size, const char *path); // the absolute URL of a controller path; length
// A POST for kinds 13 to 21 except 15 (others print "Unknown action" and give -1). 0 sent, else -1.
int KLHTTP_sendHttpPostRequestWithBody(int kind, const char *path, const char *body, int bodyLength,
                                       const char *contentType, char *out, int outSize);
void KLHTTP_receiveData(WI_Request *r, HttpResponseInfo *response);
int KLHTTP_postForm(const char *body, int *status, const char *path); // 1 on 200
int KLHTTP_postOrder(const char *path, const char *body, int *status); // 1 on 200 with exactly 5 bytes
// The last kind-16 answer: status, length and data (valid until the next one).
int KLHTTP_lastPost(int *length, const char **data);

// ---- Header lines (also the fuzz target's) --------------------------------------------------------------
// Takes one response header line (with or without its line end) into the record: a status line
// starts a new response; "Server:", "Location:", "Retry-After:", "Content-Encoding:",
// "Content-Length:", "Refresh:" and the authentication challenges are kept. contentLength gets
// the announced length (-1 when none).
void WI_takeHeaderLine(HttpResponseInfo *record, int64_t *contentLength, const char *line, int length);
// A location made absolute from the request URL ("/x" on scheme and host, "x" on its folder).
// 1 written, 0 when it does not fit or the request URL is not http(s).
int WI_absoluteLocation(char *out, int size, const char *requestUrl, const char *location);
