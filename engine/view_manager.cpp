#include "engine/view_manager.h"

#include "engine/engine.h"
#include "engine/main_loop.h"
#include "foundation/log.h"
#include "foundation/strings.h"

#include <atomic>
#include <cstring>

// Not built yet: answers "no dialog open" until the view manager lands.
const char *VM_getDialogPage() {
    return "";
}

// Not built yet: answers "no keypad open" until the view manager lands.
int VM_isKeypadOpen() { return 0; }

// Not built yet: no forced display size until the view manager lands.
void VM_getForcedDisplaySize(int32_t *w, int32_t *h) {
    if (w) *w = 0;
    if (h) *h = 0;
}

// Not built yet: nothing page-dependent exists to reset until the view manager lands.
void VM_applySettings() {}

// ---- Page requests ----------------------------------------------------------------------------
// The requested name is written and read on the engine thread only; the
// request words are atomic because the main loop's wait looks at them.
static char s_pageName[1024];
static std::atomic<int> s_newPage{0};
static std::atomic<int> s_newPageMode{0};

static void setPageName(const char *url) {
    STR_copy(s_pageName, url, sizeof s_pageName);
    STR_replaceChar(s_pageName, '\\', '/');
}

// Not built yet: takes the URL as the requested page as it stands (no target,
// history or local-path rules) until the view manager lands.
void VM_openUrl(const char *url) {
    if (!url || !*url || STR_equal(url, "http://")) return;
    setPageName(url);
    if (QP_checkNewURL(url)) VM_requestNewPage(1);
}

int QP_checkNewURL(const char *url) {
    if (!url) return 1;
    if (!ENG_takeHostUrlFlag()) {
        char safe[1024];
        LOG_redactUrl(url, safe, sizeof safe);
        LOG_printStr(0, "QP_checkNewURL(%s)?\n", safe);
        ENG_noticeUrlJump(url);
        return 0;
    }
    return 1;
}

// Not built yet: no target is set from the URL until the view manager lands.
void VM_navigate(const char *url) {
    if (!url) return;
    setPageName(url);
    VM_requestNewPage(1);
}

void VM_requestNewPage(int mode) {
    const unsigned char c = static_cast<unsigned char>(s_pageName[0]);
    if (c <= ' ' && c != 0) return;
    if (STR_equal(s_pageName, "???") || STR_equal(s_pageName, "...")) return;
    s_newPageMode = mode;
    s_newPage = 1;
    VM_wakeLoop();
}

int VM_isNewPageRequested() { return s_newPage.load() != 0 || s_newPageMode.load() != 0; }
int VM_getNewPageMode() { return s_newPageMode.load(); }
const char *VM_getPageName() { return s_pageName; }

// Not built yet: no page can be loaded until page loading lands; the request
// is served as "not found", so the main loop shows its failed-load screen.
int VM_loadNewPage() {
    s_newPage = 0;
    s_newPageMode = 0;
    return 404;
}

// Not built yet: there is no history or target to forget until the view manager lands.
void VM_resetUrlState() {}
// Not built yet: no page is shown that could be reloaded until page loading lands.
int VM_reloadCurrentPage(int) { return 0; }
// Not built yet: no dialog views until the view manager lands.
int VM_isDialogRequested() { return 0; }
int VM_isDialogOpen() { return 0; }
