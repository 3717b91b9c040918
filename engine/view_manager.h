// View manager: address stack, page requests, dialog views.
#pragma once

const char *VM_getDialogPage(); // name of the pending or open dialog page; empty when none
void VM_setMsgBoxOpen(int pending); // ask the main loop to show the message box
// Opens a dialog page at a point of the view; modal 1 blocks the page below. Its result.
int VM_openPositionedDialog(const char *name, int x, int y, int modal);
