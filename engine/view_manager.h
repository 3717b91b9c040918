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
void VM_setMsgBoxOpen(int pending); // ask the main loop to show the message box
// Opens a dialog page at a point of the view; modal 1 blocks the page below. Its result.
int VM_openPositionedDialog(const char *name, int x, int y, int modal);

void VM_cancelDialog(); // cancel the open dialog view
void VM_wakeLoop();     // end the main loop's current wait (main_loop.cpp)
// Start-page parameter of that name, or null when there is none or no start page is loaded.
const char *VM_startPageParam(const char *name);
int VM_loadMode(); // what the page loader is loading (5: a page read for conversion)

int VM_loadNewPage();                   // serves the page request; an HTTP status (200 loaded)
int VM_reloadCurrentPage(int keepView); // reload the shown page (to fit it again); 1 requested
int VM_isDialogRequested();             // 1 while a dialog view waits to be opened
int VM_isDialogOpen();                  // 1 while a dialog view is shown
