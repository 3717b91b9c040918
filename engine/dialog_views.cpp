// Dialog views: requests, opening over the page with the page's positions saved, closing.
#include "engine/dialog_views.h"

#include "codesys/cds3.h"
#include "comm/target.h"
#include "comm/vnc.h"
#include "engine/engine.h"
#include "engine/engine_flags.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/page_loading.h"
#include "engine/painter_factory.h"
#include "engine/pointer.h"
#include "engine/teq_reader.h"
#include "engine/view_addresses.h"
#include "foundation/builtin_pages.h"
#include "foundation/heaps.h"
#include "foundation/error_seen.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/view.h"
#include "values/containers.h"
#include "values/keypad.h"
#include "values/process_points.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr unsigned kTraceDialogs = 0x08; // OEM "debug.flags": dialog views

// Request and kind words are read by the main loop's wait and by the host's queries.
std::atomic<int32_t> g_request{0}; // kind requested, cleared when opened or failed
std::atomic<int32_t> g_kind{DLG_NONE}; // kind of the open (or requested built-in) view
std::atomic<int> g_msgBoxPending{0};
// Set when an opening starts. A successful opening leaves it set; a failed one, a close or
// DLG_setLoading clears it.
std::atomic<int> g_loading{0};

// Held only for short copies and comparisons. It is not recursive, so code holding it must not
// call setPage, pageIs or VM_getDialogPage.
std::mutex g_pageLock; // the dialog page name is also read by other threads (VM_getDialogPage)
char g_page[VM_PATH_SIZE];
char g_pageCopy[VM_PATH_SIZE];

int16_t g_position[2];
int g_modalRequest = 0;
// The dialog mode found just before an opening switches it to 1; the close puts it back.
int g_modal = 0;
int g_pendingBuiltIn = 0;
// Set once a login page was shown as the page itself, because there was no page to lay it over.
int g_builtInShown = 0;

// The page below, saved at opening: -1 while no view is open.
int32_t g_firstObject = -1;
int32_t g_savedPoints = 0;
unsigned g_savedHeap = 0;
int16_t g_savedForeground = 0;

bool trace() {
    return (OEM_debugFlags() & kTraceDialogs) != 0;
}

// Gives back what the dialog's page added over the page below (its objects, process points and
// heap) and forgets the marks, so no view counts as open.
void dropDialogPage() {
    // Needs the marks of an opening: with g_firstObject at -1 the object count itself would become
    // -1. If a dialog added 12 objects over a page of 40, the count goes from 52 back to 40.
    OB_setCount(int16_t(g_firstObject));
    PPO_truncateList(g_savedPoints);
    MU_setHeapPosition(g_savedHeap);
    g_firstObject = -1;
    g_savedPoints = 0;
    g_savedHeap = 0;
}

void setPage(const char *name) {
    std::lock_guard<std::mutex> hold(g_pageLock);
    STR_copy(g_page, name ? name : "", sizeof g_page);
}

bool pageIs(const char *name) {
    std::lock_guard<std::mutex> hold(g_pageLock);
    return STR_equalNoCase(g_page, name);
}

// Only records the wish; VM_openDialogView does the opening. The kind is stored last, so a thread
// that sees it nonzero finds the page name already set. A second request before the opening
// replaces the first.
void request(const char *name, int kind, int modal) {
    setPage(name);
    g_modalRequest = modal;
    g_request = kind;
    VM_wakeLoop();
}

bool isLoginKind(int kind) {
    return kind == DLG_AUTHENTICATION || kind == DLG_LOGIN_FORM;
}

} // namespace

// ---- Requests ------------------------------------------------------------------------------------

int VM_openMsgBox() {
    // Without an enabled box or a configured page nothing is requested, and the caller gets 0.
    const char *page = VM_getMsgBoxPage();
    if (!ERR_isBoxEnabled() || !page[0]) return 0;
    request(page, DLG_MSGBOX, 1);
    return 1;
}

void VM_setKeyPadView(const char *name) {
    if (trace()) LOG_printStr(0, "VM_setKeyPadView(%s)\n", name ? name : "");
    if (isLoginKind(g_kind)) return; // the login page keeps the input
    request(name && *name ? name : "keypad.teq", DLG_KEYPAD, 1);
}

int VM_openDialogPage(const char *name) {
    if (!name || !*name) return 0;
    request(name, DLG_PAGE, 1);
    return 1;
}

int VM_openPositionedDialog(const char *name, int x, int y, int modal) {
    if (!name || !*name) return 0;
    // The position is stored before the request that refers to it, cut to 16 bits, and handed out
    // by VM_getDialogPosition.
    g_position[0] = int16_t(x);
    g_position[1] = int16_t(y);
    request(name, DLG_POSITIONED, modal);
    return 1;
}

void VM_openBuiltInPage(int kind) {
    if (!isLoginKind(kind)) return;
    if (g_builtInShown && QP_Settings.sip == 0) {
        VM_setTarget("", "");
        VM_setBaseUrl("");
    }
    ENG_setFlag(ENG_FLAG_ENCODE_SPECIAL, true);
    VM_setPagePeriod(500);
    g_pendingBuiltIn = kind;
    const char *name = BIP_authPage(kind); // onto the RAM disk when missing there
    // Over a page that has objects the login page opens as a dialog. With none it is loaded as the
    // page itself, so no dialog request is left behind.
    if (OB_getCount() > 0) {
        DR_setBackgroundColor(0xFFFFFF);
        setPage(name);
        // Set already at the request, unlike in request(), so that VM_setKeyPadView turns a keypad
        // away before the login view is open.
        g_kind = kind;
        g_modalRequest = 1;
        g_request = kind;
        VM_wakeLoop();
    } else {
        VM_jumpToView(name);
        VM_requestFullRedraw();
        g_builtInShown = 1;
    }
}

int VM_isMsgBoxOpen() {
    // Hands out the stored number, not just 0 or 1, so the value 2 stays visible to callers.
    return g_msgBoxPending.load();
}
void VM_setMsgBoxOpen(int pending) {
    g_msgBoxPending = pending; // 2 tells an entry error from other messages
    if (pending) VM_wakeLoop();
}
int VM_isDialogRequested() {
    return g_request.load() != 0;
}
int VM_isDialogOpen() {
    // The mark is 0 when the page below has no objects, which is why -1 and not 0 means closed. It
    // is set before the file is loaded, so a view counts as open during its own loading.
    return g_firstObject >= 0;
}
int VM_isKeypadOpen() {
    return VM_isDialogOpen() && g_kind == DLG_KEYPAD;
}

// ---- Opening ----------------------------------------------------------------------------------------

int VM_openDialogView() {
    ENG_assertEngineThread(__func__);
    // The scale is kept here because loading may raise it; both the failed and the successful way
    // out put it back.
    const float fx = TEQ_getScale(1), fy = TEQ_getScale(2);
    VM_setPageJustOpened(1);
    VM_setPageLoading(1);
    g_loading = 1;
    VM_setLayerMode(VM_LAYER_DIALOG);
    char name[VM_PATH_SIZE];
    {
        // The name is copied so that the lock is free during the load; setPage takes the same lock
        // again further down.
        std::lock_guard<std::mutex> hold(g_pageLock);
        STR_copy(name, g_page, sizeof name);
    }
    if (trace()) LOG_printStr(0, "\nVM_openDialogView(%s)\n", name);

    // Read before the close below, which sets g_kind to DLG_NONE. With no request pending, the
    // kind of the present view is used again.
    const int kind = g_request.load() ? g_request.load() : g_kind.load();
    // Only one dialog is open at a time. The old one goes first, so the marks taken next describe
    // the page below and not the old dialog.
    if (VM_isDialogOpen()) {
        if (trace()) LOG_printInt(0, "DLG_nObjects: %d -> VM_closeDialogView()\n", g_firstObject);
        const int pending = g_pendingBuiltIn;
        VM_closeDialogView();
        // The close clears this word, which may belong to the login page being opened now.
        g_pendingBuiltIn = pending;
        setPage(name);
    }
    g_kind = kind;

    // The marks must be taken before the load, which appends the dialog's objects, process points
    // and heap use behind those of the page.
    g_savedHeap = MU_getHeapPosition();
    g_firstObject = OB_getCount();
    g_savedPoints = PPO_count();
    g_savedForeground = OB_getForegroundCount();

    // A dialog is shown at its own size at least: the dimension element fits an oversized one.
    const float mode = TEQ_getScaleMode();
    if (mode == 0.0f || mode == -1.0f) {
        // Each axis is raised on its own: 0.5 becomes 1, while 1.5 stays.
        if (fx < 1.0f) TEQ_setScale(1.0f, 1);
        if (fy < 1.0f) TEQ_setScale(1.0f, 2);
    }
    // The error box shows the collected errors, the engine's message box its last message, each
    // in the file viewer of its page.
    if (kind == DLG_MSGBOX) {
        char text[CO_MESSAGE_BOX_SIZE];
        ERR_copyText(text, sizeof text);
        CO_writeValue("MessageBoxCO", text);
    }
    if (kind == DLG_POSITIONED && STR_equalNoCase(name, "QPBox.teq")) {
        const char *message = SYS_getMessageText();
        // When the store reports 0, the value is added instead.
        if (!CO_store("QP_QPBox.message", message)) CO_add("QP_QPBox.message", message);
        if (!CO_store("QP_QPBox.visible", "1")) CO_add("QP_QPBox.visible", "1");
    }
    const int r = VM_loadTeqFile(name, 0, 0);
    VM_setLayerMode(VM_LAYER_MAIN);

    if (r != 0) {
        if (trace()) LOG_printStr(0, "VM_loadTeqFile(%s) Failed!\n", name);
        // Undoes the opening: the page below gets its foreground count back and the partly loaded
        // dialog is dropped. Clearing the request further down keeps the failed page from being
        // tried again.
        OB_setForegroundCount(g_savedForeground);
        dropDialogPage();
        g_loading = 0;
        // A failed message box must not be asked for again; any other failure shows the errors.
        if (kind == DLG_MSGBOX)
            ERR_clear();
        else
            VM_setMsgBoxOpen(1);
        g_kind = DLG_NONE;
        g_request = 0;
        setPage("");
        TEQ_setScale(fx, 1);
        TEQ_setScale(fy, 2);
        VM_setPageLoading(0);
        return 0;
    }

    // An opening with neither a request nor an earlier kind counts as a keypad.
    if (g_kind == DLG_NONE) g_kind = DLG_KEYPAD;
    if (g_kind == DLG_MSGBOX) ERR_seen(); // the operator has its messages before them now
    // Must come before OB_setDialogMode(1), or the close would restore the dialog's own mode.
    g_modal = OB_isDialogMode();
    const int16_t objects = OB_getCount();
    // Only the dialog's objects form the foreground: 52 objects with the mark at 40 give 12.
    OB_setForegroundCount(int16_t(objects - g_firstObject));
    if (trace()) {
        LOG_printInt(0, "DLG_isModal:        %d\n", g_modal);
        LOG_printInt(0, "DLG_nFrgndElements: %d\n", g_savedForeground);
        LOG_printInt(0, "frgndElements     : %d\n...\n", OB_getForegroundCount());
    }
    OB_setDialogMode(1);
    OB_sendGainedFocusFrom(g_firstObject);
    g_request = 0;
    VM_setPageLoading(0);
    VM_markDialogOpened();
    TEQ_setScale(fx, 1);
    TEQ_setScale(fy, 2);
    VM_requestFullRedraw();
    return 1;
}

// ---- Closing ----------------------------------------------------------------------------------------

int VM_closeDialogView() {
    ENG_assertEngineThread(__func__);
    if (trace()) LOG_printInt(0, "VM_closeDialogView()\nDLG_nObjects: %d\n", g_firstObject);
    // Kept because g_kind is reset before the return, while the caller and the CODESYS V3 hook
    // still need the kind that was closed.
    const int kind = g_kind.load();
    if (g_firstObject < 0) {
        g_pendingBuiltIn = 0;
        g_kind = DLG_NONE;
        return 0;
    }
    if (OB_getCount() > g_firstObject) {
        if (trace()) LOG_printInt(0, " -> OB_doLostFocusEventActionFromPosition(%d)\n", g_firstObject);
        // The lost-focus actions run while the dialog's objects still exist, so this must stay
        // ahead of dropDialogPage.
        OB_doLostFocusEventActionFromPosition(g_firstObject);
    }
    OB_setForegroundCount(g_savedForeground);
    if (trace()) {
        LOG_printInt(0, "Set DLG_isModal:        %d\n", g_modal);
        LOG_printInt(0, "Set DLG_nFrgndElements: %d\n", g_savedForeground);
        LOG_printInt(0, "Set frgndElements     : %d\n...\n", OB_getForegroundCount());
    }
    OB_setDialogMode(g_modal);
    dropDialogPage();
    g_savedForeground = 0;
    g_modal = 0;
    // Comes after the drop, so the focus is sought among the objects of the page below only.
    OB_focusInitial(1);
    VM_requestFullRedraw();
    g_loading = 0;
    // Both hooks run when the view already counts as closed: VM_isDialogOpen answers 0 by then.
    if (QP_Settings.codesysGeneration == 3) CDS3_onDialogClose(kind);
    if (TargetType == TT_VNC) vnc_onDialogClosed(); // the password dialog's input, or a redraw
    g_pendingBuiltIn = 0;
    g_kind = DLG_NONE;
    return kind;
}

void VM_closeDialog() {
    ENG_assertEngineThread(__func__);
    // When the close is held, nothing is changed here. Each closing function passes its own code,
    // which tells the held closes apart.
    if (VM_holdDuringRedraw(VM_HELD_CLOSE, nullptr)) return;
    VM_closeDialogView();
    // With a request pending, the name already belongs to the next dialog and must survive this
    // close.
    if (!g_request.load()) setPage("");
}

void VM_cancelDialog() {
    ENG_assertEngineThread(__func__);
    if (VM_holdDuringRedraw(VM_HELD_CANCEL, nullptr)) return;
    g_pendingBuiltIn = 0;
    VM_closeDialog();
}

void VM_closeKeyPadView() {
    ENG_assertEngineThread(__func__);
    if (VM_holdDuringRedraw(VM_HELD_CLOSE_KEYPAD, nullptr)) return;
    {
        // The scope ends before VM_closeDialog, which may take the same lock through setPage.
        std::lock_guard<std::mutex> hold(g_pageLock);
        if (trace()) LOG_printStr(0, "VM_closeKeyPadView(), %s\n", g_page);
    }
    if (CO_find("_KEYPAD_TEXT")) CO_writeValue("_KEYPAD_TEXT", "");
    // Closing first matters: it gives the page its initial focus, and KP_finishKeypad then moves
    // the focus to the field. In reverse order the initial focus would win.
    VM_closeDialog();
    KP_finishKeypad(); // the focus back to the field that opened the keypad, its write finished
    CO_writeValue("_KEYPAD_MIN", "");
    CO_writeValue("_KEYPAD_MAX", "");
    CO_writeValue("_KEYPAD_FORMAT", "");
}

int VM_closeDialogAny() {
    ENG_assertEngineThread(__func__);
    if (VM_isDialogOpen() && VM_holdDuringRedraw(VM_HELD_CLOSE_ANY, nullptr)) return g_kind.load();
    // Each kind goes through its own closing function, so a keypad also has its field finished.
    // The kind is read beforehand, as the return value must name what was closed.
    const int kind = VM_isDialogOpen() ? g_kind.load() : DLG_NONE;
    switch (kind) {
    case DLG_MSGBOX:
    case DLG_PAGE:
        VM_cancelDialog();
        break;
    case DLG_KEYPAD:
        VM_closeKeyPadView();
        break;
    case DLG_POSITIONED:
        VM_closeDialog();
        break;
    case DLG_AUTHENTICATION:
    case DLG_LOGIN_FORM:
        VM_closeDialogView();
        break;
    default:
        break;
    }
    // Reached with no view open too, so a kind that VM_openBuiltInPage set ahead is cleared as
    // well.
    g_kind = DLG_NONE;
    g_pendingBuiltIn = 0;
    return kind;
}

void VM_closeDialogFor(const char *name) {
    if (!VM_isDialogOpen()) return;
    // "alphapad.teq" is closed as a keypad whatever kind is open. Another name must match the open
    // keypad's page, letter case aside; otherwise the open dialog is simply closed.
    if (name && (STR_equalNoCase(name, "alphapad.teq") || (g_kind == DLG_KEYPAD && pageIs(name))))
        VM_closeKeyPadView();
    else
        VM_closeDialog();
}

// ---- State -------------------------------------------------------------------------------------------

int VM_getDialogKind() {
    // The open test is needed because g_kind may already name a login page that is only requested.
    return VM_isDialogOpen() ? g_kind.load() : DLG_NONE;
}

const char *VM_getDialogPage() {
    std::lock_guard<std::mutex> hold(g_pageLock);
    // The caller gets a shared copy, not g_page itself; the next call overwrites it.
    STR_copy(g_pageCopy, g_page, sizeof g_pageCopy);
    return g_pageCopy;
}

void VM_setDialogPage(const char *name) {
    setPage(name);
}

int16_t *VM_getDialogPosition() {
    return g_position;
}

int VM_dialogKeepsSize() {
    // Yields 4, not 1, when the flag is set, so callers should test for nonzero.
    return VM_isDialogOpen() ? (DLG_FLAGS & 4) : 0;
}

int DLG_isModal() {
    // Answers the mode saved at opening, which belongs to the page below, and 0 after a close.
    return g_modal;
}
int DLG_isLoading() {
    return g_loading.load();
}
void DLG_setLoading(int on) {
    g_loading = on ? 1 : 0;
}
int DLG_firstObject() {
    return g_firstObject;
}
void DLG_clearPendingBuiltIn() {
    g_pendingBuiltIn = 0;
}

// ---- Messages of a drag -----------------------------------------------------------------------------

int VM_sendMessage231(int id, ACT_Record *action, int first, MH_DragRecord *record) {
    // Both calls of a drag start from zero offsets; first chooses which of the record's two
    // actions is filled, and the other keeps its value. Without a record the object is still
    // notified.
    if (record) {
        record->dx = record->dy = 0;
        (first ? record->action1 : record->action2) = action;
    }
    return OB_notify(uint16_t(id), OB_MSG_DRAG_BEGIN, 0, record);
}

int VM_sendMessage232(int id, void *data) {
    return OB_notify(uint16_t(id), OB_MSG_DRAG_END, 0, data);
}
