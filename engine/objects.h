// Page objects: the object table, messages and focus.
#pragma once

void OB_clearFocus();           // take the focus from the focused object
int OB_focusInitial(int first); // focus the first (1) or last (0) focusable object; its id or -1
int OB_getCount();              // number of page objects
void OB_notifyAll();            // message 242 (show the tooltip) to every object of the current layer
