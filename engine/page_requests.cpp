// View manager: page requests, opening URLs and view-jump names.
#include "engine/view_addresses.h"

#include "comm/relay.h"
#include "comm/vnc.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/engine_flags.h"
#include "engine/urls.h"
#include "foundation/log.h"
#include "foundation/strings.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::recursive_mutex g_lock;   // requested name, URL-jump notice, host-URL flag
char g_requested[VM_URL_SIZE]; // the URL or page name the next load takes
char g_notice[VM_URL_SIZE];    // URL waiting for the host's confirmation
bool g_noticePending = false;
bool g_hostUrl = false; // the next URL is the one the host set
std::atomic<bool> g_hostConfirms{true}; // the library's hosts confirm jumps
std::atomic<int32_t> g_newPageFlag{0};
std::atomic<int32_t> g_newPageMode{VM_REQ_NONE};

// A name that would only load a broken page: a leading blank or control character, "???", "...".
bool isPlaceholderName(const char *name) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    return c <= ' ' || std::strcmp(name, "???") == 0 || std::strcmp(name, "...") == 0;
}

void logUrl(int stamp, const char *format, const char *url) {
    char safe[VM_URL_SIZE + 64];
    LOG_redactUrl(url, safe, sizeof safe);
    LOG_printStr(stamp, format, safe);
}

} // namespace

// ---- Page requests ----------------------------------------------------------------------------

int VM_requestNewPage(int mode) {
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        if (isPlaceholderName(g_requested)) return 0;
    }
    g_newPageMode.store(mode);
    g_newPageFlag.store(1);
    return 1;
}

int VM_isNewPageRequested() {
    return g_newPageFlag.load() != 0 || g_newPageMode.load() != VM_REQ_NONE;
}

int VM_newPageMode() {
    return g_newPageMode.load();
}

void VM_clearNewPageFlag() {
    g_newPageFlag.store(0);
}

int VM_takeNewPageMode() {
    return g_newPageMode.exchange(VM_REQ_NONE);
}

int VM_copyPageName(char *out, int size) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    STR_copy(out, g_requested, size);
    return out && size > 0 ? int(std::strlen(out)) : 0;
}

void VM_setPageName(const char *name) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    STR_copy(g_requested, name ? name : "", sizeof g_requested);
}

int VM_requestPageByName(const char *name) {
    if (!name || !*name) return 0;
    VM_setPageName(name);
    return VM_requestNewPage(VM_REQ_PAGE);
}

// ---- Opening URLs ---------------------------------------------------------------------------------

void VM_setJumpsConfirmedByHost(int on) {
    g_hostConfirms.store(on != 0);
}

void VM_markHostUrl() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_hostUrl = true;
}

// The first URL after the host set one is the host's own and is taken; any other waits for
// QPL_confirmUrlJump, so a page cannot lead the viewer somewhere the host did not allow.
int QP_checkNewURL(const char *url, const char *) {
    if (!url) return 1;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!g_hostUrl && g_hostConfirms.load()) {
        logUrl(0, "QP_checkNewURL(%s)?\n", url);
        STR_copy(g_notice, url, sizeof g_notice);
        g_noticePending = true;
        return 0;
    }
    g_hostUrl = false;
    return 1;
}

int VM_takeUrlJumpNotice(char *out, int size) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!g_noticePending) return 0;
    g_noticePending = false;
    STR_copy(out, g_notice, size);
    return 1;
}

int VM_openUrl(const char *url) {
    ENG_assertEngineThread(__func__);
    return VM_openUrlEx(url, nullptr);
}

bool VM_namesNoAddress(const char *url) {
    return !url || !*url || std::strcmp(url, "http://") == 0;
}

// The URL becomes the requested name only once it is taken: a jump the host does not confirm
// leaves the current request alone.
int VM_openUrlEx(const char *url, const char *extra) {
    ENG_assertEngineThread(__func__);
    if (VM_namesNoAddress(url)) return 0;
    logUrl(1, "----\nStart: %s\n", url);
    if (STR_startsWithNoCase("vnc:", url) && !ENG_hasFlag(ENG_FLAG_VNC_ALLOWED)) {
        char safe[VM_URL_SIZE + 64];
        LOG_redactUrl(url, safe, sizeof safe);
        LOG_error(0, "VNC not supported, %s\n", safe);
        return 0;
    }
    VM_closeDialogAny(); // a new address replaces whatever is shown
    char name[VM_URL_SIZE];
    if (URL_isWebOrVnc(url)) {
        ENG_setPageError(0);
        STR_copy(name, url, sizeof name);
        vnc_stripPassword(name);
        URL_normalizeSlashes(name);
        RLY_checkRemoteUrl(name);
    } else {
        if (!VM_buildLocalUrl(name, sizeof name, url)) return 0;
        logUrl(0, "%s\n", name);
    }
    int raised = 0;
    if (QP_checkNewURL(name, extra)) {
        VM_setPageName(name);
        raised = VM_requestNewPage(VM_REQ_URL);
    }
    LOG_flush();
    return raised;
}

void VM_navigate(const char *url) {
    ENG_assertEngineThread(__func__);
    if (!url) return;
    char name[VM_URL_SIZE];
    STR_copy(name, url, sizeof name);
    if (URL_isWebOrVnc(name)) URL_normalizeSlashes(name);
    VM_setPageName(name);
    VM_requestNewPage(VM_REQ_URL);
    VM_setTargetFromUrl(name);
}

// ---- View jumps ---------------------------------------------------------------------------------------

int VM_classifyViewJump(const char **name, const char *msgBoxPage) {
    if (!name || !*name) return VM_JUMP_IGNORE;
    const char *n = *name;
    while (*n == ' ')
        n++;
    *name = n;
    if (!*n) return VM_JUMP_IGNORE;
    if (std::strcmp(n, "@RELOAD") == 0) return VM_JUMP_RELOAD;
    if (std::strcmp(n, "@FULLRELOAD") == 0) return VM_JUMP_FULL_RELOAD;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        if (STR_equalNoCase(n, g_requested)) return VM_JUMP_SAME;
    }
    if (STR_equalNoCase(n, msgBoxPage ? msgBoxPage : "MsgBox.teq")) return VM_JUMP_MSGBOX;
    if (STR_equalNoCase(n, "keypad.teq") || STR_equalNoCase(n, "alphapad.teq")) return VM_JUMP_KEYPAD;
    return VM_JUMP_PAGE;
}
