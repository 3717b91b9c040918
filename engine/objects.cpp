#include "engine/objects.h"

// Not built yet: there are no page objects to focus until the object table lands.
void OB_clearFocus() {}
int OB_focusInitial(int) {
    return -1;
}
