// View manager: the page engine's navigation. Every way of naming a page (a URL of the host or
// of a page action, a page name, a reload, the back key) becomes one page request that the main
// loop serves; dialog views are read on top of the shown page.
//
// Addresses, page requests and the URL history: view_addresses.h. Page loading: page_loading.h.
// Dialog views: dialog_views.h. The main loop, redraw requests and the engine state:
// main_loop.h.
// Declared elsewhere too: VM_ also in engine/dialog_views.h, engine/main_loop.h,
// engine/page_loading.h, engine/painter_factory.h, engine/teq_reader.h, engine/view_addresses.h.
#pragma once

#include <cstdint>

// ---- Shown page and view ---------------------------------------------------------------------
const char *VM_getPageName();                         // the requested page name (engine thread)
void VM_getForcedDisplaySize(int32_t *w, int32_t *h); // settings set_width/set_height (0: not forced)
void VM_applySettings();     // brings the page-dependent state back to the configured values
void VM_requestFullRedraw(); // next redraw draws the whole page (main_loop.cpp)
int VM_isFirstRedraw();      // 1 during the first redraw after a page change (main_loop.cpp)
unsigned VM_getPeriod();     // the main loop's period in milliseconds (main_loop.cpp)
void VM_wakeLoop();          // end the main loop's current wait (main_loop.cpp)

// ---- Page requests and navigation (engine thread) ------------------------------------------------
int VM_loadNewPage(); // serves the page request; 0 when it has to wait, else 1
int VM_isLoadingPage(); // any thread: 1 while VM_loadNewPage runs
void VM_showLoading();  // the loading notice on, drawn even before a first page gave the view its size
int VM_loadMode();    // the request being served (0 none)
// Start-page parameter of that name, or null when there is none or no start page is loaded.
const char *VM_startPageParam(const char *name);
// Opens a page by name: "@RELOAD" and "@FULLRELOAD" reload; the message-box and keypad pages
// open as dialogs; any other name is requested as the next page (and mirrored to the controller).
void VM_jumpToView(const char *name);
int VM_reloadCurrentPage(int keepView);  // "@CURRENT_PAGE" again (state 4 and above); 1 requested
void VM_setScaleAndReload(float factor); // both page factors (negative: kept), then reload keeping the view
// Closes a dialog; with flag (and the newest history entry dropped when asked) the shown start
// page is opened again, else a restart is requested.
void VM_reloadUrl(int flag, int dropNewest);
void VM_reloadUrlReset(int flag); // VM_reloadUrl dropping the newest history entry
// The back key: 1 a dialog view was closed, 2 a previous URL (or the configuration page) was
// opened, 0 nothing to do.
int VM_goBack();
// The built-in form page: the form goes as a CGI request to the folder of "@CURRENT_URL".
void VM_submitForm(const char *method, const char *path);
// The built-in authentication page: its "QP_AUTH." containers become the server's (or proxy's)
// credentials; with reload the start page is opened again.
void VM_applyAuthForm(int reload);
// A new view is shown: the host sees QPL_update code 11 with its name.
void VM_notifyViewChanged(const char *name);

// ---- Dialog views (dialog_views.cpp) --------------------------------------------------------------
const char *VM_getDialogPage();     // name of the pending or open dialog page; empty when none
int VM_isKeypadOpen();              // 1 while a keypad view is open
void VM_setMsgBoxOpen(int pending); // ask the main loop to show the message box
// Opens a dialog page at a point of the view; modal 1 blocks the page below. 1 requested.
int VM_openPositionedDialog(const char *name, int x, int y, int modal);
void VM_cancelDialog();     // close the open dialog view; a pending built-in page is forgotten
int VM_isDialogRequested(); // 1 while a dialog view waits to be opened
int VM_isDialogOpen();      // 1 while a dialog view is shown
