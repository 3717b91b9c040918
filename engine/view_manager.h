// View manager: address stack, page requests, dialog views.
#pragma once

const char *VM_getDialogPage();  // name of the pending or open dialog page; empty when none
void VM_cancelDialog();          // cancel the open dialog view
void VM_requestRedraw(int full); // ask the main loop for a redraw (1 full)
void VM_wakeLoop();              // end the main loop's current wait
// Start-page parameter of that name, or null when there is none or no start page is loaded.
const char *VM_startPageParam(const char *name);
unsigned VM_getPeriod(); // the main loop's period in milliseconds
int VM_loadMode();       // what the page loader is loading (5: a page read for conversion)
