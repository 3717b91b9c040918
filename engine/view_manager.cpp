#include "engine/view_manager.h"

#include "engine/view_addresses.h"

#include "comm/html_list.h"
#include "comm/start_page.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/painter_factory.h"
#include "engine/teq_reader.h"
#include "foundation/streams.h"
#include "foundation/strings.h"

#include <cstring>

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

// Not built yet: until page loading lands, a requested page is read as a local TEQ page by
// its name (an HTML start page gives the name of its main TEQ page); no HTTP, RAM-disk
// cache, CODESYS conversion or dialog views. A page that cannot be read is "not found",
// so the main loop shows its failed-load screen.
int VM_loadNewPage() {
    VM_clearNewPageFlag();
    VM_takeNewPageMode();
    char name[VM_URL_SIZE];
    VM_copyPageName(name, sizeof name);
    if (STR_endsWithNoCase(name, ".html") || STR_endsWithNoCase(name, ".htm")) {
        char folder[VM_URL_SIZE];
        STR_copy(folder, name, sizeof folder);
        char *slash = std::strrchr(folder, '/');
        if (slash) slash[1] = 0;
        else folder[0] = 0;
        const char *main = SP_analyseStartPage(name) >= 0 ? HL_value("MainTEQName") : nullptr;
        if (!main || !main[0]) return 404;
        STR_append(folder, main, sizeof folder);
        STR_copy(name, folder, sizeof name);
    }
    VM_clearView();
    RES_Handle h = RES_open(name, "rb");
    if (h < 0) return 404;
    TEQ_setPagePath(name);
    const int32_t r = TEQ_loadFile(h);
    RES_close(h);
    if (OB_getCount() == 0 && r != 0) return 404;
    VM_loadLayers();
    VM_setState(4);
    VM_requestFullRedraw();
    return 0;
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
