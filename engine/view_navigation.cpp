// View manager: view jumps, reloads, the back key, the built-in form pages and the view notice.
#include "codesys/cds3.h"
#include "comm/http.h"
#include "comm/target.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/engine_flags.h"
#include "engine/main_loop.h"
#include "engine/page_loading.h"
#include "engine/teq_reader.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/containers.h"
#include "values/value_access.h"

#include <cstring>
#include <mutex>

namespace {


// Reopens the shown start page at once: it is the address the host already allowed.
void reopenCurrentUrl() {
    char url[256];
    // Without a readable, non-empty address there is nothing to reopen, so a restart is requested
    // instead.
    if (!CO_readValue("@CURRENT_URL", url) || !url[0]) {
        VM_requestRestart(0);
        return;
    }
    // The name goes in first because VM_requestNewPage judges the requested name. Going round
    // VM_openUrl also skips QP_checkNewURL, so the reload is not kept back as a URL-jump notice.
    VM_setPageName(url);
    VM_requestNewPage(VM_REQ_URL);
}

} // namespace

// ---- View jumps ---------------------------------------------------------------------------------------

void VM_jumpToView(const char *name) {
    ENG_assertEngineThread(__func__);
    if (VM_holdDuringRedraw(VM_HELD_JUMP, name)) return;
    const char *n = name;
    // Classification moves n past leading blanks, so the steps below use n, not name. An empty
    // message-box name is passed as null to select the default page.
    const int kind = VM_classifyViewJump(&n, VM_getMsgBoxPage()[0] ? VM_getMsgBoxPage() : nullptr);
    switch (kind) {
    case VM_JUMP_IGNORE:
    case VM_JUMP_SAME:
        return;
    case VM_JUMP_RELOAD:
    case VM_JUMP_FULL_RELOAD:
        VM_closeDialogFor(n);
        // "@FULLRELOAD" passes 1 and so raises request 7, which keeps the view; "@RELOAD" passes 0
        // and raises request 3.
        VM_reloadCurrentPage(kind == VM_JUMP_FULL_RELOAD ? 1 : 0);
        return;
    default:
        break;
    }
    // The page stays as it is, and the failure that the miss noted stays said.
    if (kind == VM_JUMP_PAGE && VM_isMissedPageHeld(n)) return;
    if (VM_isDialogOpen()) {
        if (kind == VM_JUMP_KEYPAD)
            VM_closeKeyPadView();
        else
            VM_closeDialogAny();
    }
    if (kind == VM_JUMP_MSGBOX) {
        VM_openMsgBox();
    } else if (kind == VM_JUMP_KEYPAD) {
        VM_setKeyPadView(n);
    } else {
        // State 3 makes VM_reloadCurrentPage return 0, so a reload cannot replace the page
        // requested here.
        VM_setState(3);
        VM_requestPageByName(n);
        VM_mirrorPageName(n); // the controller follows the jump
    }
}

// All checks come before the first change: a return of 0 leaves the requested name, state and
// pending request as they were.
int VM_reloadCurrentPage(int keepView) {
    ENG_assertEngineThread(__func__);
    if (VM_getState() < 4 || CodesysPageMode == 3) return 0;
    char current[256];
    if (!CO_readValue("@CURRENT_PAGE", current) || !current[0]) return 0;
    VM_setPageName(current);
    VM_setState(3);
    VM_requestNewPage(keepView ? VM_REQ_RELOAD_KEEP_VIEW : VM_REQ_RELOAD);
    VM_requestFullRedraw();
    return 1;
}

// A negative factor skips only the scaling; the reload is still tried, and is refused below state
// 4.
void VM_setScaleAndReload(float factor) {
    if (factor >= 0.0f) TEQ_setScale(factor, 0);
    VM_reloadCurrentPage(1);
}

void VM_reloadUrl(int flag, int dropNewest) {
    VM_closeDialogAny();
    if (!flag) {
        VM_requestRestart(0);
        return;
    }
    // Loading a URL pushes it again, so its old entry goes first: A, B becomes A, then A, B once
    // more, instead of A, B, B.
    if (dropNewest) VM_dropNewestUrl();
    reopenCurrentUrl();
}

void VM_reloadUrlReset(int flag) {
    VM_reloadUrl(flag, 1);
}

int VM_goBack() {
    ENG_assertEngineThread(__func__);
    bool loginClosed = false;
    if (VM_isDialogOpen()) {
        const int kind = VM_closeDialogAny();
        // Closing an ordinary dialog is the whole back step. Behind a login dialog the page is
        // still waiting for credentials, so the step goes on into the history.
        if (kind != DLG_AUTHENTICATION && kind != DLG_LOGIN_FORM) return 1;
        loginClosed = true;
    }
    char url[VM_URL_SIZE];
    if (VM_backUrl(url, sizeof url)) {
        VM_openUrl(url);
        return 2;
    }
    // VM_backUrl needs two entries, so a single one falls back to the configuration page, if one
    // is set.
    if (VM_urlStackCount() == 1 && QP_Settings.config_page[0]) {
        VM_clearUrlStack();
        VM_restartAtConfig();
        return 2;
    }
    return loginClosed ? 1 : 0;
}

// ---- Built-in form pages -------------------------------------------------------------------------------

void VM_submitForm(const char *method, const char *path) {
    char url[VM_URL_SIZE];
    if (!CO_readValue("@CURRENT_URL", url)) url[0] = 0;
    if (char *slash = std::strrchr(url, '/')) slash[1] = 0;
    char target[VM_URL_SIZE];
    // Besides writing the path, this sets the target and base URL from that folder, before the
    // request is sent.
    VM_parseUrl(url, target, sizeof target);
    STR_append(target, path ? path : "", sizeof target);
    const char *m = STR_equal(method, "GET") ? "GET" : "POST";
    // A form may carry a password: the log sees the request redacted.
    char safe[VM_URL_SIZE + 64];
    LOG_redactUrl(target, safe, sizeof safe);
    LOG_printStr(0, "Submit form: %s\n", safe);
    CGI_sendWithMethod(m, target);
    VM_reloadUrlReset(1);
}

void VM_applyAuthForm(int reload) {
    char scheme[256], user[256], pass[256], proxy[256];
    if (!CO_readValue("QP_AUTH.scheme", scheme)) scheme[0] = 0;
    if (!CO_readValue("QP_AUTH.user", user)) user[0] = 0;
    if (!CO_readValue("QP_AUTH.pass", pass)) pass[0] = 0;
    if (!CO_readValue("QP_AUTH.isProxy", proxy)) proxy[0] = 0;
    // Empty and "0" mean the server; any other text, even "false", means the proxy.
    const bool isProxy = proxy[0] && std::strcmp(proxy, "0") != 0;
    ENG_setFlag(isProxy ? ENG_FLAG_AUTH_PROXY : ENG_FLAG_AUTH_SERVER, true);
    if (STR_equalNoCase(scheme, "basic")) HTTP_basicAuth(isProxy ? 1 : 0, user, pass);
    CDS3_takeCredentials(user, pass); // a CODESYS V3 login the controller refused takes them
    // Both users of the password have run by now; wiping earlier would hand them an empty one.
    STR_wipe(pass, sizeof pass);
    // The typed password stays until the load that follows ends (HTTP_endLoginForm clears it).
    VM_closeDialogAny();
    if (reload) VM_reloadUrlReset(1);
}

// ---- View notice -----------------------------------------------------------------------------------------

void VM_notifyViewChanged(const char *name) {
    ENG_noticeViewChanged(name ? name : "");
}

