#include "engine/view_manager.h"

#include <atomic>

// Not built yet: answers "no dialog open" until the view manager lands.
const char *VM_getDialogPage() {
    return "";
}

// Not built yet: the full-redraw request is only counted until the view manager lands.
static std::atomic<int> s_fullRedrawRequests{0};
void VM_requestFullRedraw() { s_fullRedrawRequests.fetch_add(1); }

// Not built yet: answers "no keypad open" until the view manager lands.
int VM_isKeypadOpen() { return 0; }

// Not built yet: answers "not the first redraw" until the view manager lands.
int VM_isFirstRedraw() { return 0; }

// Not built yet: no forced display size until the view manager lands.
void VM_getForcedDisplaySize(int32_t *w, int32_t *h) {
    if (w) *w = 0;
    if (h) *h = 0;
}

// Not built yet: the period a start page has before it sets its own.
unsigned VM_getPeriod() {
    return 1000;
}
// Not built yet: no page is requested until the view manager lands.
const char *VM_getPageName() {
    return "";
}
// Not built yet: nothing page-dependent exists to reset until the view manager lands.
void VM_applySettings() {}
// Not built yet: there are no dialog views until the view manager lands.
void VM_setMsgBoxOpen(int) {}
int VM_openPositionedDialog(const char *, int, int, int) {
    return 0;
}

// Not built yet: there is no dialog view to cancel until the view manager lands.
void VM_cancelDialog() {}
// Not built yet: there is no main-loop wait to end until the view manager lands.
void VM_wakeLoop() {}
// Not built yet: answers "no start page loaded" until the page loader lands.
const char *VM_startPageParam(const char *) {
    return nullptr;
}
// Not built yet: no page is loading until the page loader lands.
int VM_loadMode() {
    return 0;
}
