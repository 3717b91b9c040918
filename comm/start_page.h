// Start-page analysis and target detection.
//
// A controller's start page is an HTML page written for a browser. It is scanned once as a
// character stream (no HTML parser) to learn the controller type (TargetType, VendorCode), the
// first TEQ page, the period and the other parameters, which go into the HTML list
// (comm/html_list.h). Recognised kinds: the own applet page, CODESYS V2 and V3 pages, a meta
// refresh and a login form. The scan never reads past its source and bounds every copy.
// Engine thread only.
// Declared elsewhere too: SP_ also in comm/html_list.h, foundation/streams.h.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Character source of the scanner ------------------------------------------------------------
// A memory buffer or a stream, read one character at a time; every comparison lower-cases
// (keywords are written in lower case). One character can be given back.
struct SP_Reader {
    int32_t (*next)(SP_Reader *r); // next character, -1 at the end
    const unsigned char *data;     // memory source
    size_t size, pos;
    void *source;             // other sources
    int32_t stream;           // stream-layer handle of a stream source
    unsigned char pending[4]; // rest of a character handed on as UTF-8
    int32_t pendingLen, pendingPos;
    int32_t back; // character given back, -1 none
};

void SP_openMemory(SP_Reader *r, const char *text, size_t size); // exactly size bytes, no terminator read
// Reads an open stream of the stream layer. A page with a byte-order mark (UTF-8, UTF-16) is
// handed on as UTF-8, one without passes byte by byte, so the HTML list holds the page's text.
void SP_openStream(SP_Reader *r, int32_t handle);
int32_t SP_getc(SP_Reader *r); // -1 at the end

// ---- Scanning -------------------------------------------------------------------------------------
int SP_findKeyword(SP_Reader *r, const char *keyword);                 // 1 found, 0 at the end
int SP_findKeywordBefore(SP_Reader *r, const char *keyword, int stop); // 1, 0 end, -1 stop came first
// 1..4 for the keyword completed first (up to four; nulls end the list), 0 at the end.
int SP_findFirstOf(SP_Reader *r, const char *k1, const char *k2, const char *k3, const char *k4);
// Skips white space and reads one token: \"...\" (up to the next backslash and quote), "..." (up
// to the closing quote), or up to white space, a quote, '<' or '>' ('<' and '>' alone are a
// token). At most size - 1 bytes are stored; always terminated. Returns the stored length;
// whole (when given) gets the token's length, also beyond what was stored.
int SP_readToken(SP_Reader *r, char *buffer, int size, int *whole = nullptr);

// ---- Results -------------------------------------------------------------------------------------
constexpr int SP_OWN_APPLET = 1;
constexpr int SP_REFRESH = 301;
constexpr int SP_LOGIN_FORM = 10401;
constexpr int SP_OPEN_FAILED = -1;
constexpr int SP_NOT_START_PAGE = -6;

// ---- Analysis -------------------------------------------------------------------------------------
// Opens the page through the stream layer (RAM disk, local files, built-in pages) and scans it;
// 1, 301, 10401, -1 (not opened), -6 (not a start page) or the CODESYS V3 set-up's result.
// A controller's page is given as its file name behind the target's base (remote file mode
// fetches it); a redirect opens the new address and returns the status; a page that could not be
// reached gives -1 and SP_connectionFailed says so.
int SP_analyseStartPage(const char *path);
int SP_connectionFailed(); // 1 when the last analysis could not reach the page's server
// Why it could not: the socket layer's error number (SOCK_ERR_RESOLVE, SOCK_ERR_CONNREFUSED,
// SOCK_ERR_TIMEDOUT, SOCK_ERR_CERTIFICATE, SOCK_ERR_FAILED ...), 0 when it could.
int SP_connectionError();
// The HTTP status with which the server refused the page (neither success nor a redirect), or 0.
int SP_refusedStatus();
int SP_analyseStartPageNoList(const char *path); // the HTML list is off during the scan
// The scan itself (steps after the page was opened) over any source.
int SP_analyseReader(SP_Reader *r);

int SP_readAppletParams(SP_Reader *r);               // 1, or 0 without "ProjectName"
int SP_readCodesysV2Params(SP_Reader *r);            // 1 when a main page name was found
uint32_t SP_readGenerateTimestamp(const char *path); // the project's time stamp, 0 when absent
uint32_t SP_readGenerateTimestampFrom(SP_Reader *r);
int SP_isPageLink(const char *url); // 1 when the URL names an HTML page
void SP_enableCodesysMode();        // settings adjusted for CODESYS pages

// ---- What the analysis found ---------------------------------------------------------------------------
int SP_appletWidth(); // 0 when not given (or given in percent)
int SP_appletHeight();
int SP_codesysOptions();     // 2 USECURRENTVISU, 4 USECURRENTLANGUAGE, 8 OLDSPACEMASK, 32 WRITEACCESSLOCK
const char *SP_opcServer();  // OPC XML-DA server address ("OPC")

// ---- Redundant CODESYS V2 pair (system 0 = A, 1 = B) -----------------------------------------------
int SP_isRedundant();
void SP_setRedundant(int on);
int SP_redundancyFailMask(); // bit 1 system A, bit 2 system B unavailable
void SP_setRedundancyFailMask(int mask);
const char *SP_redundancyVarName(int system); // status variable name (128 bytes)
// The two addresses are the pair's own (values/redundancy.h): the host reads and writes them too.
