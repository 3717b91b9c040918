#include "engine/view_manager.h"

// Not built yet: answers "no dialog open" until the view manager lands.
const char *VM_getDialogPage() {
    return "";
}

// Not built yet: the period a start page has before it sets its own.
unsigned VM_getPeriod() {
    return 1000;
}
// Not built yet: no page is requested until the view manager lands.
const char *VM_getPageName() {
    return "";
}
