#include "engine/objects.h"

// Not built yet: there are no page objects to focus until the object table lands.
void OB_clearFocus() {}
int OB_focusInitial(int) {
    return -1;
}

// Not built yet: there are no page objects until the object table lands.
int OB_getCount() {
    return 0;
}
// Not built yet: no objects to draw their tooltips until the object table lands.
void OB_notifyAll() {}

// Not built yet: there is no dialog layer until the object table lands.
int OB_isDialogMode() {
    return 0;
}
void OB_setDialogMode(int) {}
// Not built yet: no object holds the focus until the object table lands.
int OB_notifyFocused(int) {
    return -1;
}
