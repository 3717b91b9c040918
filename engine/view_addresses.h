// View manager, addresses: the target and base of the shown page, URL parsing and building,
// the URL history and the page-request words.
//
// Every way of naming a page (a URL from the host or a page action, a page name, a reload) ends
// in one page request that the main loop serves. This module keeps the request (requested name,
// new-page flag and mode), the address of the shown page (target host, target URL, base URL,
// start-page file), credentials found in a URL (in memory only: never stored or logged in clear)
// and the history of visited URLs.
//
// Threads: the address state belongs to the engine thread. The request words are atomic; the
// requested name, the URL-jump notice and the target URL are guarded by the module's lock so that
// the host thread (QPL_setURL, QPL_confirmUrlJump) may hand in a URL.
// Declared elsewhere too: URL_ also in comm/http_target.h, engine/engine.h, engine/operands.h,
// engine/urls.h, foundation/strings.h; VM_ also in engine/dialog_views.h, engine/main_loop.h,
// engine/page_loading.h, engine/painter_factory.h, engine/teq_reader.h, engine/view_manager.h.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int VM_URL_SIZE = 1024; // requested name, base URL
constexpr int VM_PATH_SIZE = 260; // target host, target URL, start-page file
constexpr int VM_CRED_SIZE = 41;  // user and password of a URL: at most 40 characters

// Page requests (the new-page mode).
enum VM_PageRequest : int32_t {
    VM_REQ_NONE = 0,
    VM_REQ_URL = 1,               // a URL: load its start page
    VM_REQ_PAGE = 2,              // a TEQ page by name
    VM_REQ_RELOAD = 3,            // reload the page
    VM_REQ_RELOAD_NO_HISTORY = 4, // reload without history (project walk)
    VM_REQ_RELOAD_KEEP_VIEW = 7,  // reload keeping the view
};

// ---- Page requests ----------------------------------------------------------------------------
// Raises a request for the requested name; ignored when that begins with a blank or control
// character or is "???" or "...". Returns 1 when raised.
int VM_requestNewPage(int mode);
int VM_isNewPageRequested(); // 1 while the flag or the mode is set (the main loop's wait ends)
int VM_newPageMode();        // the pending mode (VM_REQ_NONE when none)
void VM_clearNewPageFlag();  // the loader clears the flag first ...
int VM_takeNewPageMode();    // ... then takes and clears the mode

// The requested name, for any thread; its length. (VM_getPageName of view_manager.h is still the
// main loop's seam and is to return this name.)
int VM_copyPageName(char *out, int size);
void VM_setPageName(const char *name);    // cut to VM_URL_SIZE
// A page by name: requested name = name, request 2. (The view jump's dialog, reload, engine
// state and mirror steps are the main loop's.) Returns 1 when raised.
int VM_requestPageByName(const char *name);

// ---- Opening URLs ---------------------------------------------------------------------------------
// The host's URL (QPL_setURL) is taken at once; every later one is handed to the host.
void VM_markHostUrl();                                  // QPL_setURL: the next URL is the host's
// A library host confirms every URL jump of a page (QPL_update code 10, the default); the desktop
// program is its own host and takes them at once (0).
void VM_setJumpsConfirmedByHost(int on);
int QP_checkNewURL(const char *url, const char *extra); // 1 take it now; 0 kept as the URL-jump notice
int VM_takeUrlJumpNotice(char *out, int size);          // 1 and the URL when a jump waits for the host
// Opens a URL or a local page path: normalises it, takes it as the requested name and raises
// request 1 when QP_checkNewURL agrees. Returns 1 when a request was raised.
int VM_openUrl(const char *url);
int VM_openUrlEx(const char *url, const char *extra);
// An address that names nothing to open: empty, or "http://" alone. VM_openUrl leaves it.
bool VM_namesNoAddress(const char *url);
void VM_navigate(const char *url); // QPL_confirmUrlJump: take url, request 1, target from it

// ---- Target and base ---------------------------------------------------------------------------------
// Splits an absolute URL: user information (kept), '\' to '/', "../" collapsed, "pwd=" handed to
// the HTTP client, an S7 login of "awp/" URLs, target set, base URL and start file set. Writes the
// path (the URL itself for non-web texts) into out; returns out.
char *VM_parseUrl(const char *url, char *out, int size);
// Hands host to the HTTP client; when it is usable the path goes too and host becomes the target
// host. Returns 1 when the target was set.
int VM_setTarget(const char *path, const char *host);
void VM_setTargetFromUrl(const char *url); // null: the requested name
// What VM_parseUrl reads of url, as [begin, end) of url (begin == end: none): the password of its
// user part, its page password ("pwd=" of the query), an S7 login's "password=", and the host
// the client is handed (of a "vnc:" address its whole authority, as the VNC session takes it).
// The page password and the login's are named only while the path is url's own bytes (no "../"
// segment taken out of it, nothing cut). For the checks of what may be shown: 0 (all none) for
// a text that is no web or VNC address.
struct VM_Span {
    size_t begin = 0, end = 0;
};
struct VM_UrlSecrets {
    VM_Span password, pagePassword, loginPassword, host;
};
int VM_readUrlSecrets(const char *url, VM_UrlSecrets *out);
void VM_resetUrlState();                   // history counter 0, target cleared, base URL empty
const char *VM_getTargetHost();
const char *VM_getTargetUrl(); // scheme, host and path of the last URL, no user information
const char *VM_getBaseUrl();
void VM_setBaseUrl(const char *text);
const char *VM_getStartFile();
// The start-page file named by path, or null when path is no HTML page; with apply the target,
// base URL and start file are set from it.
const char *VM_resolvePagePath(const char *path, int apply);
// "QP_AUTH.uri" = "http(s)://host", cut at '#'; null host empties it.
void VM_setAuthUri(const char *host, int https);

// ---- Credentials of the URL (memory only) ------------------------------------------------------------
const char *VM_getUrlUser();
const char *VM_getUrlPassword();
const char *VM_getS7Login();
const char *VM_getS7Password();
void VM_forgetUrlCredentials();

// ---- Building URLs for the controller -----------------------------------------------------------------
// dst = [scheme host "/"] base path: with a web target an absolute URL (path percent-encoded
// unless asIs; a path ":port..." selects that port), else base + path. base null: the base URL
// (or none for a path beginning with '/'). Returns the length (dst null: the size needed); 0 when
// it does not fit into size.
int URL_build(char *dst, const char *path, int size, const char *base, int asIs);
int URL_buildFromPath(char *dst, int size, const char *prefix, const char *path); // as is with a '?'
int URL_buildQuery(char *dst, int size, const char *prefix, const char *path);    // always as is
// A page path relative to the shown page made absolute on the target (or copied as is).
int VM_buildLocalUrl(char *dst, int size, const char *path);

// ---- History of visited URLs -----------------------------------------------------------------------
struct VM_UrlStackEntry {
    VM_UrlStackEntry *next; // the next older entry
    char *url;              // copy, from the general-purpose heap
};

void VM_clearUrlStack();
int VM_pushUrl(const char *url); // 0, or -2 when memory is short
VM_UrlStackEntry *VM_popUrl();   // the newest entry (free it with VM_freeUrlEntry), or null
void VM_freeUrlEntry(VM_UrlStackEntry *entry);
int VM_dropNewestUrl(); // 1 dropped, 0 empty
int VM_urlStackCount();
// The back step of the history: with at least two entries, drops the newest, takes the one
// before it off as well and copies it into out (opening it pushes it again); 1 then, else 0.
int VM_backUrl(char *out, int size);
// "@CURRENT_URL" = url; a URL equal to the setting "config_page" empties the history, any other
// is pushed.
void VM_setCurrentUrl(const char *url);

// ---- View jumps ---------------------------------------------------------------------------------------
enum VM_ViewJumpKind : int {
    VM_JUMP_IGNORE = 0,      // empty name
    VM_JUMP_RELOAD = 1,      // "@RELOAD"
    VM_JUMP_FULL_RELOAD = 2, // "@FULLRELOAD"
    VM_JUMP_SAME = 3,        // the requested name already (case ignored): nothing
    VM_JUMP_MSGBOX = 4,      // the message-box page
    VM_JUMP_KEYPAD = 5,      // "keypad.teq" or "alphapad.teq"
    VM_JUMP_PAGE = 6,        // any other page
};
// Kind of a view-jump name; *name is advanced past leading blanks. msgBoxPage: the message-box
// page name of the start page (null: "MsgBox.teq").
int VM_classifyViewJump(const char **name, const char *msgBoxPage);
