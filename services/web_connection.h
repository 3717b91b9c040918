// The web server's request record and the functions its sources share: parsing a request head,
// reply building, the value services and the page filter all work on one WEB_Connection.
#pragma once

#include <cstdint>
#include <string>

constexpr int WEB_PATH_SIZE = 260;
constexpr int WEB_NAME_SIZE = 256;
constexpr int WEB_VALUE_SIZE = 4096;
constexpr int WEB_HEAD_SIZE = 4096;        // receive buffer of a slot: a head must fit in it
constexpr int WEB_FORM_LIMIT = 3999;       // form bodies of filled pages
constexpr int WEB_XML_LIMIT = 1024 * 1024; // item-list and service-call bodies
constexpr int WEB_RETRY_AFTER_SECONDS = 1; // a 503 to a client that waited too long for a slot

enum WEB_Method : int { WEB_NONE = 0, WEB_GET = 1, WEB_POST = 2, WEB_HEAD = 3, WEB_OTHER = 4 };

// One request as parsed from its head, with the reply built for it.
struct WEB_Connection {
    int method = WEB_NONE;
    int socket = -1;
    char peer[64] = "";          // the client's address as text ("127.0.0.1", "::1", ...)
    bool peerLocal = false;      // loopback and not relayed: may change the engine's own flags
    bool writesAllowed = false;  // inside the allow-list, or authenticated
    bool relayed = false;        // the request names a forwarding hop
    bool closeAfter = false;     // the connection ends after this reply
    bool http10 = false;
    int64_t contentLength = -1;
    bool chunked = false;        // Transfer-Encoding given: refused
    int expect = 0;
    char contentType[128] = "";
    char cookie[128] = "";
    char authorization[512] = "";
    bool staleNonce = false;     // a correct Digest answer came with a spent or expired nonce
    char target[WEB_VALUE_SIZE] = ""; // request target as sent (up to the blank before the protocol)
    char path[WEB_PATH_SIZE] = "";    // without the leading '/', before the query, not decoded
    char query[WEB_VALUE_SIZE] = "";  // after '?', not decoded
    bool hasQuery = false;
    int status = 0;                   // error reply still to send (0 none)
    bool noCache = false;
    // The body: what arrived behind the head, then read on demand (WEB_readBody).
    const char *pending = nullptr;
    int pendingCount = 0;
    std::string body;
    bool bodyRead = false;            // the body was taken (a refused one leaves the connection)
    uint32_t deadline = 0;            // tick by which the request must be done
    // The reply, built whole before it is sent.
    std::string reply;
    int fileFd = -1;                  // a file body sent after the reply head
    int64_t fileSize = 0;
};

// A request's time, from its first byte to its reply, whatever the client does: the socket
// layer's receive time-out ("soc_rcvtimeo_ms").
int WEB_requestDeadlineMs();

// The settings the server works from: a copy taken under the settings lock and renewed whenever
// the settings were filled again. Never the block itself, which a reload resets and refills while
// the server runs.
struct WEB_Settings {
    int32_t keep_alive = 1, debug_level = 0, httpd_debug_level = 0, httpd_upload_en = 0;
    uint32_t httpd_upload_max_kb = 0;
    int32_t httpd_max_conns = 0;
    char http_bind_ip[128] = "", httpd_allow[256] = "", httpd_user[40] = "", httpd_pass[40] = "";
    char httpd_root[260] = "", log_file[260] = "", perco_file[260] = "", config_file[260] = "";
};
const WEB_Settings &WEB_settings(); // the copy, renewed when the settings changed (server thread)

// ---- Requests and replies (web_requests.cpp) -------------------------------------------------------
// Parses the head (head, n bytes up to and with its blank line) into c; 1, or 0 with c.status set.
int WEB_parseHead(WEB_Connection &c, const char *head, int n);
// The body length the head's "Content-Length:" lines announce: 1 with *length (-1 when none), 0
// when a length is no plain number or two of them disagree (the request is refused with 400).
int WEB_announcedLength(const char *head, int n, int64_t *length);
// Handles a parsed request: rights, dispatch, the reply in c.reply (and c.fileFd).
void WEB_handleRequest(WEB_Connection &c);
// Reads the body to Content-Length (at most limit bytes) into c.body; 1, or 0 with c.status set
// (413 too long, 408 too slow, 500 broken). Without a length: up to endMark, or none at all.
int WEB_readBody(WEB_Connection &c, int limit, const char *endMark);
void WEB_sendContinue(WEB_Connection &c); // the interim reply to "Expect: 100-continue"
// Reply building: status line and common headers; the caller adds its own lines and the blank.
void WEB_beginReply(WEB_Connection &c, int code);
void WEB_textReply(WEB_Connection &c, const char *contentType, const std::string &body); // 200, no-cache
void WEB_errorReply(WEB_Connection &c, int code);
const char *WEB_statusLine(int code); // "HTTP/1.0 404 Not Found"; null for an unknown code
// A request that changes something: 1 when allowed, else 0 with the 401 or 403 reply built.
int WEB_requireWrites(WEB_Connection &c);
// 1 when the request's Authorization header holds a valid Digest answer of the server's account
// for its own target (a write is then allowed from any address).
int WEB_digestAuthorized(WEB_Connection &c);
// The address handed to the data server with a write: "127.0.0.1" only for a local client that
// was not relayed ("relayed" for one that was), else the client's own.
const char *WEB_writerAddress(const WEB_Connection &c);
int WEB_percentDecode(char *text, int plusIsBlank); // in place; -1 when it holds a control byte
// The server's own RAM-disk names: "httpd/upload/<name>", "httpd/values/<name>"; 1 when name is
// made of the safe characters (letters, digits, "._-", '/' between parts, no "." parts).
int WEB_ramName(char *out, int size, const char *space, const char *name);
// The file of the web root for a clean relative path; the open descriptor or -1 (404), -2 (403).
int WEB_openRootFile(const char *relative, int64_t *size, int *isFolder);
void WEB_sendFile(WEB_Connection &c, const char *decodedPath);
// The kept small files (server thread). The loop waits on WEB_fileCacheNotices (-1: none yet),
// last of all its descriptors, and tells WEB_fileCacheWaited whether it became readable: a notice
// drops every kept file; none lets the requests that follow use kept files without a metadata
// call, until WEB_fileCacheDistrust (a client accepted after the wait may have seen a change
// made after it).
int WEB_fileCacheNotices();
void WEB_fileCacheWaited(int noticed);
void WEB_fileCacheDistrust();
void WEB_htmlEscape(std::string &out, const char *text); // & < > " ' (XML_ESC_HTML)

// ---- Value services (web_values.cpp) -----------------------------------------------------------------
void WEB_handleCgi(WEB_Connection &c); // GET, HEAD or POST of "cgi-bin/..."
// 1 when a POST to this request target that comes without a length ends its body at "</body>"
// (the item lists and the service call): the server gathers it up to there.
int WEB_bodyEndsAtMark(const char *target);
// Where "cgi-bin/" begins as a whole segment of the target's path (not its query), or null. What
// precedes it is dropped: pages call their controller's programs relative to their own folder.
const char *WEB_findCgi(const char *target);
// 1 and the name below "cgi-bin/" when the target's path, from its "cgi-bin" segment, percent-
// decoded and then normalised ("." and ".." resolved), stays below "cgi-bin/". The built-in
// programs are plain names; a name in a sub-folder is a file there.
int WEB_cgiProgram(const char *target, char *program, int size);
void WEB_xmlEscape(std::string &out, const char *text); // & < > only (XML_ESC_REPLY)
void WEB_xmlUnescape(char *text); // in place

// Item-list parse over a body: read names are answered (echo gets "<v>" elements when asked),
// value elements are written when writes are allowed. Items counted; 1 when "</body>" was seen.
struct WEB_IlrResult {
    int items = 0;
    int declared = -1;
    int state = 0;
    bool ended = false;
};
int WEB_ilrParse(const WEB_Connection &c, const std::string &body, bool answerReads, std::string *echo,
                 WEB_IlrResult &result);

// ---- Pages with values (web_pages.cpp) ----------------------------------------------------------------
void WEB_applyFormValues(WEB_Connection &c, const char *form); // writes name=value pairs to the host
// The page filled with the host's values; 1 when the path names a page (.htm, .html) that was
// found, 0 (reply untouched) otherwise, -1 with a 404 reply.
int WEB_fillPage(WEB_Connection &c, const char *relative, std::string &out);
