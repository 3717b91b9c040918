// Page objects: the object table, messages and focus.
#pragma once

void OB_clearFocus();           // take the focus from the focused object
int OB_focusInitial(int first); // focus the first (1) or last (0) focusable object; its id or -1
int OB_getCount();              // number of page objects
void OB_notifyAll();            // message 242 (show the tooltip) to every object of the current layer
int OB_isDialogMode();             // 1 while the modal dialog layer is on top
void OB_setDialogMode(int on);     // enter (non-zero) or leave (0) the modal dialog layer
int OB_notifyFocused(int message); // the focused object's answer to a message; -1 when none
