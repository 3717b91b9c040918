// View manager: address stack, page requests, dialog views.
#pragma once

const char *VM_getDialogPage(); // name of the pending or open dialog page; empty when none
unsigned VM_getPeriod();        // the main loop's period in milliseconds
const char *VM_getPageName();   // name of the requested page
