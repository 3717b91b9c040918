// Page loading: start pages, TEQ pages, archives, style sheets and the project walk.
//
// The main loop serves a page request through VM_loadNewPage (view_manager.h): a URL request
// loads an HTML start page and takes its parameters (controller type, main TEQ page, period,
// archives, message box, symbol and language files); a page request reads a TEQ page after the
// old page was torn down. Load failures reach the user as full-screen messages, the host as the
// page error code (QPL_Status.error) and the log.
//
// Pages, projects and symbol files come from local files and the RAM disk; a controller's
// address needs the HTTP client and fails as a failed connection until it exists.
// Engine thread only.
// Declared elsewhere too: VM_ also in engine/dialog_views.h, engine/main_loop.h,
// engine/painter_factory.h, engine/teq_reader.h, engine/view_addresses.h, engine/view_manager.h.
#pragma once

#include "foundation/streams.h"

#include <cstdint>

struct ACT_List;
struct LST_List;

// ---- Page error code (QPL_Status.error) ----------------------------------------------------------
// The codes and the screens' texts are the host's (qplib.h: QPL_PAGE_ERROR_, QPL_pageErrorText).
constexpr int32_t VM_ERR_NONE = 0;
constexpr int32_t VM_ERR_CONNECTION = 1;   // connection failed (no answer in time, or it broke)
constexpr int32_t VM_ERR_NOT_FOUND = 2;    // file not found
constexpr int32_t VM_ERR_VNC_AUTH = 4;     // the VNC server refused the password
constexpr int32_t VM_ERR_INVALID = 5;      // invalid URL or HTML file, or no "ProjectName"
constexpr int32_t VM_ERR_CDS_SSL = 6;      // CODESYS WebVisu over SSL is not supported
constexpr int32_t VM_ERR_HOST_UNKNOWN = 7; // the host name could not be resolved
constexpr int32_t VM_ERR_REFUSED = 8;      // nothing listens on the port
constexpr int32_t VM_ERR_CERTIFICATE = 9;  // the HTTPS server's certificate was refused
constexpr int32_t VM_ERR_PROXY = 10;       // a proxy is set, which the own HTTP client does not use
constexpr int32_t VM_ERR_HTTP = 1000;      // + the HTTP status the server refused the page with
// The page error of a server that could not be reached, from the socket layer's error number.
int32_t VM_connectionErrorCode(int socketError);
// Shows the failed-load screen of a page error (its headline and detail, about 3 s, ended early
// by the operator's press, the host's navigation or a stop), sets the code and logs the text.
// cause: the finer cause of VM_ERR_INVALID (qplib.h: QPL_INVALID_), or why VM_ERR_CERTIFICATE (the
// socket layer's certificate error: its hint follows the address, WI_certificateHint). The headline is
// QPL_pageErrorHeadline's, the one text qphost and the desktop program's status bar give too.
void VM_showLoadFailure(int32_t code, const char *detail, int cause = 0);
// The reason a failed-load screen gives (its headline and detail), kept for the host and for the
// screen that stands while no page is loaded (VM_ERR_NONE forgets it). The detail is kept as
// LOG_redactUrl shows it, then ": " and the hint when one is given (a text of the engine's own,
// never an address: it follows what the rule hides to the detail's end).
void VM_noteLoadFailure(int32_t code, const char *headline, const char *detail, const char *hint = nullptr);
// The kept reason of the current page error; 0 when none was kept for it.
int VM_copyNotedFailure(char *headline, int headlineSize, char *detail, int detailSize);
// Any thread: the reason of the current page error in one line, "headline detail" as its screen
// gave it (the code's headline while no screen did); "" without a page error.
void VM_copyLoadFailure(char *out, int size);
// A start page that failed is tried again: from its failure until a try loads it (or another
// address is asked for) its screens say so (VM_TRYING_AGAIN under the reason), and the next try
// shows the last try's reason in place of the loading notice. Any thread.
constexpr char VM_TRYING_AGAIN[] = "Trying again...";
int VM_isRetrying();
// "headline detail" of the last failed try of the start page tried again; 0 (out "") when none.
int VM_copyRetryReason(char *out, int size);
// The page error the host reads: the current one, or while a start page is tried again (and each
// try begins anew) the code of its last failed try, until a page loads or another address is
// asked for. Any thread.
int32_t VM_shownPageError();

// ---- Start pages ---------------------------------------------------------------------------------------
// 1 while the start page of another controller than the one whose page (or failed-load screen)
// stood is fetched: the view says "Trying to connect..." in its place from the moment it was asked
// for, every host is offered that frame, and the old page is gone. Any thread.
int VM_isOpeningController();
// Engine thread, taking a host's request for path as the start page: when it names another
// controller, the view says so at once, before the page that stood is closed and the new one asked for.
void VM_showOpeningController(const char *path);
int VM_loadStartPage();             // the requested start page, then the redundant pair as fall-backs; 1 one loaded
int loadHtmlFile(const char *path); // 1 loaded, 0 failed, other results of the analysis
// The start page's analysis and parameters; text is the start-page file name. 1 when a page
// (or its request) follows, 0 when not, or the analysis's result when the engine stops.
int VM_analyseStartPage(const char *path, const char *text);
void VM_restartAtConfig(); // page and URL state reset, "config_page" opened
// 1 until a start page has loaded in this run of the page engine, and again while another is
// asked for or loading: a page name or relative address would resolve against no base then.
int VM_awaitsPageBase();
void VM_forgetPageBase(); // a new run of the page engine: no start page loaded yet
// 1 once the engine thread's first start page has been tried (loaded or failed): where the host's
// process values go is known from then on. Any thread; a new engine thread begins without.
int VM_startPageTried();
void VM_forgetStartPageTried();

// ---- TEQ pages -------------------------------------------------------------------------------------
int VM_loadPageByName(int mode);                // the requested name as a TEQ page; 1 loaded, 0 not
int VM_loadTeqPage(const char *path, int mode); // 0 loaded, else the reader's result (or 404)
// A page a jump asked for and did not find is not asked for again within this time: an event
// object that jumps on every redraw asks at most about once a second, and the values go on.
constexpr uint32_t VM_MISSED_PAGE_HOLD_MS = 1000;
// 1 when name (".teq" added when missing) is the page last missed, less than the hold ago.
int VM_isMissedPageHeld(const char *name);
// 0 loaded, -1 or -2 reader failure, 404 not found or not converted. clearView: the old page is
// dropped first; sendLostFocus: its objects run their lost-focus actions first.
int VM_loadTeqFile(const char *path, int clearView, int sendLostFocus);
// With a project name the requested name becomes "<project>.teq" (n = -1) or "<project><n>.teq".
void VM_setPageNumber(int n);
// Writes the page name (without ".teq"; upper-cased for CODESYS V2) to the page process value
// ("MirrorPPOName") so that the controller follows a jump; nothing without one.
void VM_mirrorPageName(const char *page);

// ---- Archives, style sheets, linked files -------------------------------------------------------------
// Opens a page or file of the project: a relative name of a local start page beside it first (the
// RAM disk holds it: as named), then as named; a controller's files, URLs and absolute paths as
// named. The name that opened is left in used (may be null).
RES_Handle VM_openProjectFile(const char *name, const char *mode, char *used, int size);
int VM_loadZip(const char *path); // files extracted onto the RAM disk (0 when present already or missing)
int VM_loadCss(const char *path); // 0, -1 not found, -2 no memory
// Adds the pages (view jumps) and files (file operands, "@LANGUAGE") that an object's lists name
// to the lists given (either may be null; lists of heap copies without duplicates). New entries.
int VM_prefetchLinkedPages(const ACT_List *list, LST_List *pages, LST_List *files);
int VM_isImageFile(const char *path); // extension gif, jpg, jpeg, bmp or png (any case)
// What message 235 (OB_MSG_PREFETCH) hands to an object: its painter adds its linked pages and
// files with VM_prefetchLinkedPages.
struct VM_PrefetchLists {
    LST_List *pages, *files;
};

// ---- Project walk ---------------------------------------------------------------------------------------
constexpr int VM_WALK_IMPORT = 2, VM_WALK_CAPTURE = 3, VM_WALK_PRELOAD = 4;
// Visits every page of the project of url (or only page): preload into the caches, import
// (export copies and the project ini) or capture (a bitmap per page). 0 done, 1 start page failed.
int VM_walkProject(const char *url, const char *page, int action, int w, int h);
// Writes the project ini "name" (a plain file name; confined to the export folder). 1 written.
int VM_writeProjectIni(const char *url, const char *name, int w, int h);
// Progress of a QPL_convert job: (user data, code, text, arg); null callback: none.
using VM_ProgressFn = void (*)(void *user, int code, const char *text, int arg);
void VM_setConvertJob(int action, VM_ProgressFn progress, void *user); // action 0: no job runs
int VM_convertAction();                                      // the running QPL_convert action, 0 when none
void VM_reportProgress(int code, const char *text, int arg); // to the job's callback during an import

// ---- What the start page set ------------------------------------------------------------------------
const char *VM_getCurrentTeqName(); // the shown TEQ page ('+' as '_')
const char *VM_getMainTeqName();
const char *VM_getMsgBoxPage();                 // "" when the start page disabled the message box
const char *VM_getCgiRoot();                    // "CGI_RELATIVTOROOT", ending in '/' (or empty)
const char *VM_getPagePpo();                    // controller address that mirrors the page name, "" when none
void VM_setPagePpo(const char *address);        // the CODESYS V2 project's "currentvisu" (cut to 260 bytes)
const char *VM_getStartPageFile();              // the start-page file of the last analysis ("" none)
int VM_isPageLoading();                         // 1 while a TEQ page or a dialog page is read
void VM_setPageLoading(int on);                 // the dialog views mark the read of their page
int VM_isWalkingProject();
const char *VM_getClientId(); // the platform's client id, for the CGI protocol
// CGI root, display size and the pending built-in page forgotten (VM_applySettings).
void VM_resetStartPageState();
