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
