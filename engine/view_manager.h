// View manager: address stack, page requests, dialog views, redraw requests.
// (Addresses, page requests and the URL history: view_addresses.h.)
#pragma once

#include <cstdint>

const char *VM_getDialogPage(); // name of the pending or open dialog page; empty when none
void VM_requestFullRedraw();    // next redraw draws the whole page
int VM_isKeypadOpen();          // 1 while a keypad page has a target
int VM_isFirstRedraw();         // 1 during the first redraw after a page change
void VM_getForcedDisplaySize(int32_t *w, int32_t *h); // 0 when not forced
unsigned VM_getPeriod();      // the main loop's period in milliseconds (main_loop.cpp)
const char *VM_getPageName(); // the requested page name (engine thread)

void VM_applySettings();            // brings the page-dependent state back to the configured values
void VM_setMsgBoxOpen(int pending); // ask the main loop to show the message box (2: an entry error)
int VM_isMsgBoxOpen();              // the message-box flag: non-zero while one is pending or shown
// Opens a dialog page at a point of the view; modal 1 blocks the page below. Its result.
int VM_openPositionedDialog(const char *name, int x, int y, int modal);

void VM_cancelDialog(); // cancel the open dialog view
int VM_dialogKeepsSize(); // 1 while an open dialog view keeps the page's size (event objects below still act)
// A view jump to a page name (QPL_viewJump and page operands of kind 6).
void VM_jumpToView(const char *name);
// The back key (QPL_onBackPressed): 1 a dialog view closed, 2 a previous URL opened, 0 nothing.
int VM_goBack();
void VM_wakeLoop(); // end the main loop's current wait (main_loop.cpp)
// Start-page parameter of that name, or null when there is none or no start page is loaded.
const char *VM_startPageParam(const char *name);
int VM_loadMode(); // what the page loader is loading (5: a page read for conversion)
// Conversion: a source that is no web address makes its folder the HMI folder (the target reset).
void VM_useLocalProject(const char *source);
// Walks the pages of a project (one page, or all for a null page) for import (2) or capture (3);
// 0 when every page was done.
int VM_walkProject(const char *source, const char *page, int action, int width, int height);

int VM_loadNewPage();                   // serves the page request; an HTTP status (200 loaded)
int VM_reloadCurrentPage(int keepView); // reload the shown page (to fit it again); 1 requested
int VM_isDialogRequested();             // 1 while a dialog view waits to be opened
int VM_isDialogOpen();                  // 1 while a dialog view is shown
