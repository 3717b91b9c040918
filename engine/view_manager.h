// View manager: address stack, page requests, dialog views, redraw requests.
#pragma once

#include <cstdint>

const char *VM_getDialogPage();                       // name of the pending or open dialog page; empty when none
void VM_requestFullRedraw();                          // next redraw draws the whole page
int VM_isKeypadOpen();                                // 1 while a keypad page has a target
int VM_isFirstRedraw();                               // 1 during the first redraw after a page change
void VM_getForcedDisplaySize(int32_t *w, int32_t *h); // 0 when not forced
unsigned VM_getPeriod();                              // the main loop's period in milliseconds (main_loop.cpp)

void VM_applySettings(); // brings the page-dependent state back to the configured values

// ---- Page requests ---------------------------------------------------------------------------
void VM_openUrl(const char *url);     // open a URL or a local page path
int QP_checkNewURL(const char *url);  // 1 take the URL now; 0 it went to the host (QPL_update code 10)
void VM_navigate(const char *url);    // take url as the requested page (the host confirmed it)
void VM_requestNewPage(int mode);     // 1 URL, 2 page by name, 3 reload, 4 reload without history, 7 keep view
int VM_isNewPageRequested();          // 1 while a page request waits
int VM_getNewPageMode();
const char *VM_getPageName();         // the requested page name
int VM_loadNewPage();                 // serves the page request; an HTTP status (200 loaded)
void VM_resetUrlState();              // history, target and base URL forgotten
int VM_reloadCurrentPage(int keepView); // reload the shown page (to fit it again); 1 requested
int VM_isDialogRequested();           // 1 while a dialog view waits to be opened
int VM_isDialogOpen();                // 1 while a dialog view is shown
