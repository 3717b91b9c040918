#include "engine/view_manager.h"

// Not built yet: answers "no dialog open" until the view manager lands.
const char *VM_getDialogPage() {
    return "";
}

// Not built yet: there is no dialog view to cancel until the view manager lands.
void VM_cancelDialog() {}
// Not built yet: there is no main loop to redraw until the view manager lands.
void VM_requestRedraw(int) {}
// Not built yet: there is no main-loop wait to end until the view manager lands.
void VM_wakeLoop() {}
// Not built yet: answers "no start page loaded" until the page loader lands.
const char *VM_startPageParam(const char *) {
    return nullptr;
}
// Not built yet: the period before any start page sets one, until the main loop lands.
unsigned VM_getPeriod() {
    return 1000;
}
// Not built yet: no page is loading until the page loader lands.
int VM_loadMode() {
    return 0;
}
