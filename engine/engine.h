// Engine start-up, the engine thread, shutdown, and the library state that
// the QPL_ exports share with the engine thread.
//
// Threads: the host calls QPL_ functions on one thread; the engine thread runs
// the page engine. Every word they share is atomic. Work that touches page or
// view-manager state is never done on the host's thread: the exports post it
// (ENG_postHostRequest) and the engine thread serves it at its next pump.
// Declared elsewhere too: ENG_ also in engine/engine_close.h, engine/engine_flags.h, foundation/engine_lock.h; SV_ also in
// values/sysvars.h; URL_ also in comm/http_target.h, engine/operands.h, engine/urls.h,
// engine/view_addresses.h, foundation/strings.h.
#pragma once

#include <cstdint>

// ---- Locks and version ---------------------------------------------------------------------
// Paint mutex: lock 1 waits (no time-out), lock 0 releases. Recursive, like
// the operating-system mutex it stands for. Returns 1 on success.
int ENG_paintLock(int lock);
const char *ENG_buildDate();                           // "Aug 21 2025 11:40:02"
constexpr const char *ENG_VERSION_TEXT = "1.6.51.166"; // kept under the registry value "AppVersion"
constexpr int ENG_LIB_VERSION = 126;                   // QPL_getLibVersion

// ---- Library state (set by the exports, read by the engine) ------------------------------------
int ENG_screenFollowsPage(); // 1 when QPL_init asked the screen size to follow the page size
int ENG_isInitialised();     // QPL_init ran and QPL_uninit did not
int ENG_isRunning();         // running flag: QPL_start/QPL_resume set it, QPL_stop clears it
void ENG_setRunning(int on);
void ENG_getHostSize(int32_t *w, int32_t *h);   // last QPL_onSize or QPL_paint size (0 until then)
void ENG_getViewOffset(int32_t *x, int32_t *y); // offset of the host's last status block

// ---- Notices for QPL_update (raised on the engine thread) -----------------------------------------
// Texts are copied: the caller's buffer may change right after the call.
void ENG_noticeViewChanged(const char *name); // code 11
void ENG_noticeEditHidden();                  // code 14
// A full-screen message (a failed load) was published: it is offered with code 1 even before a
// page was drawn, so that a host that paints on that code shows why nothing else came.
void ENG_noticeMessageScreen();
// The shown page is torn down for another while the host has not taken its last frame (the
// values a refresh lost, before a redundant pair's switch): that frame is still offered with
// code 1 though the state drops below 5, so the host never keeps an older picture as if live.
void ENG_noticeFrameOwed();
void ENG_setPageError(int32_t code);          // the last error code of page loading
int32_t ENG_getPageError();
// The colour QPL_paint clears the host's window with (the page background of the last redraw).
void ENG_setHostClearColour(uint32_t colour);
// The size of the view the engine last drew; QPL_update reports it.
void ENG_setViewSize(int32_t w, int32_t h);

// ---- Host requests handed to the engine thread ----------------------------------------------------
constexpr unsigned ENG_REQ_RELOAD_START = 0x1;               // a later QPL_start after QPL_setURL
constexpr unsigned ENG_REQ_CONFIRM_URL = 0x2;                // QPL_confirmUrlJump (or an old host's jump)
constexpr unsigned ENG_REQ_AUTOSCALE = 0x4;                  // QPL_setAutoScale while the engine runs
constexpr unsigned ENG_REQ_REFIT = 0x8;                      // QPL_onSize: fit the current page again
void ENG_postHostRequest(unsigned request, const char *url); // url: for ENG_REQ_CONFIRM_URL
void ENG_dropHostRequest(unsigned request);                  // engine thread: the request is done otherwise
int ENG_hostRequestsPending();                               // 1 while a request waits
int ENG_hostReloadPending(); // 1 from QPL_start after QPL_setURL until the engine thread takes it
int ENG_navigationPending(); // 1 while the host asks for another page (QPL_start after QPL_setURL, jumps)
int ENG_serveHostRequests();       // engine thread: serves them; 1 when one was served
void ENG_applyAutoScale(int mode); // the settings QPL_setAutoScale changes

// ---- The engine thread and the work handed to it (engine_calls.cpp) ------------------------------
// Page state (object table, heap 1, dialogs, view navigation, layers) is the engine thread's.
// A host call that changes it and returns a result hands its work over and waits for it.
int ENG_isEngineThread();                               // 1 on the engine thread, or while none runs
int ENG_callOnEngine(int (*work)(void *), void *data);  // runs work there and waits; inline when none runs
// The same with a bound that runs from the call on: 0, and *notTaken 1, when the engine thread
// has not taken the work within ms (another caller's turn counts against it).
int ENG_callOnEngineWithin(int (*work)(void *), void *data, int ms, int *notTaken = nullptr);
int ENG_callsPending();                                 // 1 while a handed-over call waits
int ENG_serveCalls();                                   // engine thread: runs the waiting call; 1 ran one
void ENG_idle(int ms);                                  // engine thread: sleeps ms, less when woken
int ENG_idleOn(int fd, int ms); // ENG_idle that also ends when fd can be read; 1 when it can
void ENG_wake();                                        // any thread: ends the engine's idle wait at once
// The same without waiting for a lock (the exit handler's, whose thread may hold it); a wake it
// cannot give is left to the wait's own end.
void ENG_wakeFromAnyContext();
void ENG_threadStarting();                              // before the thread is made: it counts as running
void ENG_threadBegins();                                // the engine thread's first act: it names itself
void ENG_threadEnds();                                  // its last act: waiting callers run their work

// Debug and sanitizer builds check the thread at the page-state entry points: off the engine
// thread the process ends with a message naming the entry point. Other builds check nothing.
#if defined(QP_ASAN) || defined(QP_TSAN) || !defined(NDEBUG)
#define ENG_CHECK_THREADS 1
void ENG_assertEngineThread(const char *where);
#else
inline void ENG_assertEngineThread(const char *) {}
#endif

// ---- The controller shown: one road for every change of controller ---------------------------------
// QPL_setURL keeps the host's address; ENG_openController changes the controller, and every road
// takes it: QPL_start after QPL_setURL (the control's navigate()), a host's QPL_urlJump to an address
// of its own, the desktop program's recent list and File > Open (File > New, whose prompt runs on
// the engine thread, keeps its address the same way and opens it there). The address chosen
// becomes the start page that every restart of the engine opens (the retry of its failed load
// included; a host's jump once it is confirmed), never the settings' start page in its place; a
// page load under way is cancelled at once (without askHost a value poll too); the engine thread
// then opens the address (ENG_reloadStartUrl, the restart's road too), and shows at once that the
// other controller is being opened (page_loading.h).
// url null: the address of the last QPL_setURL. folder: the folder a local start page named
// without one lies in (null: none). askHost: the address goes to the host as a URL jump to
// confirm first (QPL_update code 10), as the library's QPL_urlJump does. Any thread.
void ENG_setHostUrl(const char *url); // QPL_setURL: copies it (260 bytes); the next URL opened is the host's
void ENG_openController(const char *url, const char *folder = nullptr, bool askHost = false);
int ENG_takeHostUrl(); // host URL -> setting start_page when not empty (1), else 0; its folder taken
// Engine thread, the host confirming a URL jump: the host's own jump to another controller (askHost)
// that it names becomes the address kept for every restart; any other confirm keeps nothing.
void ENG_keepConfirmedJump(const char *url);

// ---- Start-up and the engine thread -----------------------------------------------------------------
int init_uQuill();                 // once: settings, log, profile; always 1
// What the modules below the page engine ask of it (the RAM disk's page facts, the language
// load's follow-ups, the settings' colour texts), registered first by init_uQuill.
void ENG_registerBaseHooks();
int start_uQuill(const char *url); // starts the threads; 1
int ENG_startMainThread();         // 1 started, 0 not (already running, or an end is under way)
int ENG_startWebServerThread();    // 0: the web server is not available in this build
int ENG_startOvtAgentThread();     // 0 while an agent thread still runs (or retries)
int ENG_mainThread();              // the engine thread's body; 0
// The engine's end (ENG_close and the close's state): engine/engine_close.h.
void ENG_shutdown();               // the engine thread's last work
int ENG_promptStartUrl();          // 1 a URL was taken, 0 cancelled
int ENG_runUrlDialog();            // 1 OK with a URL, 0 cancelled
void ENG_reloadStartUrl();         // opens the start URL, the chosen controller's (engine thread)
void ENG_setEngineEnded();         // a page ended the engine ("killme"): QPL_update reports 9 once
int ENG_takeEngineEnded();         // 1 once after the engine ended by itself
int ENG_isThreadRunning();
void ENG_resetPlatform(); // a cleared settings block: the next init_uQuill runs again

// Start-up URL prompt helpers.
void URL_splitHostPath(const char *url, char *path, char *host); // path 260, host 128 bytes
int URL_isParseable(const char *text);                           // scheme "://" host [":" port] ["/" path]
// The URL the prompt takes from its host and path fields ("" when invalid); 1 taken, 0 invalid.
int ENG_urlFromPrompt(const char *host, const char *path, char *url, int size);

// Platform accessors of the system-variable table kept with the start-up state.
void SV_emptyText(char *destination); // "QP_SerNumber", "QP_DeviceName": an empty text
int SV_getCursorHide();               // "QP_CursorHide": stored, no other effect
void SV_setCursorHide(int value);

int ENG_state();        // 0-2 cleared, 3 page requested, 4 loaded, 5 drawn, 100 running with values
int ENG_isStopping();   // 1 while the engine thread is told to stop
int ENG_isConverting(); // 1 while a page conversion of the host runs
