#include "engine/view_manager.h"

#include "engine/view_addresses.h"

// Not built yet: answers "no dialog open" until the view manager lands.
const char *VM_getDialogPage() {
    return "";
}

// Not built yet: answers "no keypad open" until the view manager lands.
int VM_isKeypadOpen() {
    return 0;
}

// Not built yet: no forced display size until the view manager lands.
void VM_getForcedDisplaySize(int32_t *w, int32_t *h) {
    if (w) *w = 0;
    if (h) *h = 0;
}

// The requested name as the engine thread reads it (copied out of the page-request module).
const char *VM_getPageName() {
    static char name[VM_URL_SIZE];
    VM_copyPageName(name, sizeof name);
    return name;
}

// Not built yet: nothing page-dependent exists to reset until the view manager lands.
void VM_applySettings() {}
// Not built yet: there are no dialog views until the view manager lands.
void VM_setMsgBoxOpen(int) {}
int VM_openPositionedDialog(const char *, int, int, int) {
    return 0;
}

// Not built yet: no page can be loaded until page loading lands; the request
// is served as "not found", so the main loop shows its failed-load screen.
int VM_loadNewPage() {
    VM_clearNewPageFlag();
    VM_takeNewPageMode();
    return 404;
}

// Not built yet: no page is shown that could be reloaded until page loading lands.
int VM_reloadCurrentPage(int) {
    return 0;
}
// Not built yet: no dialog views until the view manager lands.
int VM_isDialogRequested() {
    return 0;
}
int VM_isDialogOpen() {
    return 0;
}

// Not built yet: there is no dialog view to cancel until the view manager lands.
void VM_cancelDialog() {}
// Not built yet: answers "no start page loaded" until the page loader lands.
const char *VM_startPageParam(const char *) {
    return nullptr;
}
// Not built yet: no page is loading until the page loader lands.
int VM_loadMode() {
    return 0;
}
