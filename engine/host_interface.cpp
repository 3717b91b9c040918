// The library's input, navigation, value, settings, service and conversion exports.
//
// All of them run on the host's thread. Most return quickly: they queue, copy or set words
// that the engine thread acts on. Pointer input crosses through the input queue, keys
// through the key queue, navigation through a small request mailbox served by the engine
// thread. Values reach the stores through the value modules, which take the engine lock
// around every access and never hold it across a call into the host or the network. What
// only the engine thread may do (page state, files, the network) is handed to it with
// ENG_callOnEngine, and the export waits for the result its caller expects.
#include "qplib.h"

#include "codesys/cds2_client.h"
#include "engine/engine.h"
#include "engine/engine_close.h"
#include "engine/host_interface.h"
#include "engine/input_queue.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/operands.h"
#include "engine/page_loading.h"
#include "engine/pointer.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/error_seen.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "comm/http.h"
#include "comm/sockets.h"
#include "comm/http_curl.h"
#include "graphics/edit_fields.h"
#include "values/keypad.h"
#include "services/ovt_agent.h"
#include "services/web_server.h"
#include "values/containers.h"
#include "values/input_validation.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Serialises QPL_read and QPL_write of process values among host calls.
std::mutex g_valueMutex;

// Navigation asked for by the host, served by the engine thread at its next pump.
struct NavRequests {
    std::mutex mutex;
    std::atomic<unsigned> pending{0};
    char url[1024]{};
    char view[260]{};
};
NavRequests g_nav;
// The jumps of the mailbox that name a page of the start page's project (a view, an address
// relative to the controller's) and came before that start page gave its base: the engine thread
// keeps them here and serves them once it has. They do not count as navigation asked for: a
// start page that fails meanwhile shows its failure and is tried again as without them.
std::atomic<unsigned> g_heldNav{0};
// A later QPL_start begins a new era: the jumps of an earlier one were named against the address
// before it and go. The era changes, and the jumps are taken, under the mailbox's lock.
unsigned g_navEra = 0;

// Host writes that travel to the controller: the engine thread sends them in their order, so the
// host's thread never waits on the network. A write the controller refuses reaches the error box.
// Writes to page state that the engine thread did not take within the host's bound wait here too,
// and every later host write behind them, so that none overtakes another: the host heard
// QPL_WRITE_QUEUED for those, and a failure reaches the error box when the engine runs them.
struct ControllerWrite {
    std::string name, value;
    int kind;
    bool queuedForHost; // the host was told QPL_WRITE_QUEUED: the host's own write, reported
};
struct WriteQueue {
    std::mutex mutex;
    std::deque<ControllerWrite> items;
    int hostWrites = 0; // of the items, those with queuedForHost
};
WriteQueue g_writes;
constexpr size_t kMaxQueuedWrites = 256;
constexpr unsigned kNavUrl = 1, kNavView = 2, kNavBack = 4;

// Leaves a jump for the engine thread: the target in its slot under the lock, then the flag,
// and wakes the loop and the display so it is served at once.
void postJump(char *slot, int size, const char *target, unsigned flag) {
    {
        std::lock_guard<std::mutex> lock(g_nav.mutex);
        if (slot) STR_copy(slot, target, size);
        g_nav.pending.fetch_or(flag);
    }
    VM_wakeLoop();
    SYS_wakeDisplay();
}

bool keyTrace() {
    return (OEM_debugFlags() & 0x4000) != 0;
}

void offset(int *x, int *y) {
    int32_t ox = 0, oy = 0;
    ENG_getViewOffset(&ox, &oy);
    *x += ox;
    *y += oy;
}

// A value access of the host that the engine thread carries out for it.
struct ValueJob {
    const char *name;
    const char *value; // writes
    int kind;
    char *out; // reads: SRC_VALUE_SIZE bytes
};

// The host's read of an operand into out (SRC_VALUE_SIZE bytes). A controller's process value
// reads only once the controller answered it: before (a name read first, the first cycles of a
// page) a host would take the empty text for a value, a number as 0, a flag as cleared. The
// page's own reads show it empty meanwhile, as they always did.
int hostRead(char *out, const char *name, int kind) {
    PPO_HostRead forHost; // a withheld value reads empty, also through a placeholder
    if (SRC_isProcessValueKind(kind)) {
        out[0] = 0;
        return PPO_readAnswered(name, out, SRC_VALUE_SIZE) ? 1 : 0;
    }
    return SRC_readValue(out, name, kind);
}

int readOnEngine(void *data) {
    auto *job = static_cast<ValueJob *>(data);
    return hostRead(job->out, job->name, job->kind);
}

// The host's own writes are trusted to start programs ("QP_StartProcess"); a page's are not.
int writeOnEngine(void *data) {
    auto *job = static_cast<ValueJob *>(data);
    SYS_trustProcessStarts(1);
    int r = DST_setValue(job->value, job->name, job->kind);
    SYS_trustProcessStarts(0);
    return r;
}

// A container name with a placeholder marker resolves through the start page's parameters and
// language texts, which the engine thread loads; so is it resolved there. Otherwise the name is
// asked whether its routing reaches page state.
bool containerNeedsEngine(const char *name, int write) {
    return std::strpbrk(name, "@#$") != nullptr || CO_reachesPageState(name, write) != 0;
}

// How long a host read or write waits for the engine thread to take it: about one cycle of a
// page whose controller answers slowly, not a network time-out (a connect may take seconds).
constexpr int kHostWaitMs = 2000;

// Reads that reach what only the engine thread touches: the start page's language texts, files
// (the RAM disk and the remote file layer) and container names routed to page state.
bool readNeedsEngine(const char *name, int kind) {
    switch (kind) {
    case SRC_KIND_LANG:
    case SRC_KIND_FILE:
        return true;
    case SRC_KIND_CO:
    case SRC_KIND_PWCO:
        return containerNeedsEngine(name, 0);
    default:
        return false;
    }
}

// Leaves a host write for the engine thread to run in its turn; 1 taken, 0 the queue is full.
int queueWrite(const char *name, const char *value, int kind, bool queuedForHost) {
    std::lock_guard<std::mutex> lock(g_writes.mutex);
    if (g_writes.items.size() >= kMaxQueuedWrites) {
        LOG_error(0, "Write of %s refused: too many writes wait for the engine\n", name);
        return 0;
    }
    g_writes.items.push_back({name, value, kind, queuedForHost});
    if (queuedForHost) g_writes.hostWrites++;
    return 1;
}

// A host write that waits in the queue keeps the later ones behind it.
bool hostWritesWait() {
    std::lock_guard<std::mutex> lock(g_writes.mutex);
    return g_writes.hostWrites > 0;
}

// Queues a host write behind the waiting ones: QPL_WRITE_QUEUED, or 0 when the queue is full.
int queueBehind(const char *name, const char *value, int kind) {
    if (!queueWrite(name, value, kind, true)) return 0;
    VM_wakeLoop();
    return QPL_WRITE_QUEUED;
}

// Writes that do: files, view and URL jumps, CGI requests, process values that go to a
// controller (network I/O is the engine thread's), and container names routed to page state.
// Process values in a controller's value-access mode and CGI commands go over the network.
bool writeGoesToController(int kind) {
    if (kind == SRC_KIND_CGI) return true;
    return SRC_isProcessValueKind(kind) && PPO_accessMode() != VAM_HOST;
}

// Until the engine thread has tried its start page, where a process value goes (its controller,
// or the host's data server) is not known: the engine thread keeps such a write until it is.
bool writeAwaitsStartPage(int kind) {
    return SRC_isProcessValueKind(kind) && !VM_startPageTried();
}

// Sends the queued host writes (engine thread) in their order, in the run given (the loop's, or
// the close's last ones); the count sent. The loop's run ends once a close was asked: the rest are
// the close's. The close's run sends until its bound comes; a write that goes unanswered, or the
// process's end, ends it too. The run tells the close how each went (engine/engine_close.h).
int serveControllerWrites(ENG_HostWrites &run, bool last) {
    int sent = 0;
    for (;;) {
        ControllerWrite w;
        bool early;
        {
            std::lock_guard<std::mutex> lock(g_writes.mutex);
            if (g_writes.items.empty()) break;
            if (!run.take()) break;
            // Kept in their order until the start page was tried; the close's run names them unsent.
            early = writeAwaitsStartPage(g_writes.items.front().kind);
            if (early && !last) break;
            w = std::move(g_writes.items.front());
            g_writes.items.pop_front();
        }
        int done = 0;
        ENG_Reply reply = ENG_Reply::Unsent;
        if (!early && run.send()) {
            const HTTP_Rounds before = HTTP_threadRounds();
            if (SRC_isPasswordKind(w.kind)) VAL_setSecretInput(1);
            if (w.queuedForHost) SYS_trustProcessStarts(1); // still the host's own write
            done = DST_setValue(w.value.c_str(), w.name.c_str(), w.kind);
            if (w.queuedForHost) SYS_trustProcessStarts(0);
            if (SRC_isPasswordKind(w.kind)) VAL_setSecretInput(0);
            reply = ENG_replyOf(before);
        }
        run.ended(w.name.c_str(), done, reply, w.queuedForHost);
        if (w.queuedForHost) {
            // Counted down once it ran: a later host write stays behind it until then.
            std::lock_guard<std::mutex> lock(g_writes.mutex);
            g_writes.hostWrites--;
        }
        STR_wipe(w.value.data(), w.value.size()); // it may be a password
        sent++;
    }
    return sent;
}

bool writeNeedsEngine(const char *name, int kind) {
    switch (kind) {
    case SRC_KIND_FILE:
    case SRC_KIND_TEQINDEX:
    case SRC_KIND_URL:
    case SRC_KIND_CGI:
        return true;
    case SRC_KIND_PPO:
    case SRC_KIND_PWPPO:
        return PPO_accessMode() != VAM_HOST;
    case SRC_KIND_CO:
    case SRC_KIND_PWCO:
        return containerNeedsEngine(name, 1);
    default:
        return false;
    }
}

} // namespace

// ---- Engine side of the navigation mailbox --------------------------------------------------------

namespace {

// An address that names no scheme and no root is the controller's, relative to the start page.
bool needsPageBase(const char *url) {
    return !URL_isWebOrVnc(url) && url[0] != '/' && url[0] != '\\';
}

// No start page gave its base yet, or another is asked for: a QPL_start the engine thread has not
// taken yet counts, so that a jump asked right after it waits for its start page.
bool awaitsStartPage() {
    return VM_awaitsPageBase() || ENG_hostReloadPending();
}

} // namespace

int HI_navigationPending() {
    const unsigned r = g_nav.pending.load();
    if (!r) return 0;
    if (!awaitsStartPage() || (r & kNavBack)) return 1;
    // A jump that will wait for the start page's base does not replace that start page.
    if (!(r & kNavUrl)) return 0;
    std::lock_guard<std::mutex> lock(g_nav.mutex);
    return needsPageBase(g_nav.url) ? 0 : 1;
}

void HI_forgetRequests() {
    HI_forgetJumps();
    HI_dropWrites();
}

void HI_forgetJumps() {
    std::lock_guard<std::mutex> lock(g_nav.mutex);
    g_navEra++;
    g_nav.pending = 0;
    g_heldNav = 0;
}

int HI_writesWaiting() {
    std::lock_guard<std::mutex> lock(g_writes.mutex);
    return g_writes.items.empty() ? 0 : 1;
}

int HI_serveWrites() {
    if (!HI_writesWaiting()) return 0;
    ENG_HostWrites run(false);
    return serveControllerWrites(run, false) ? 1 : 0;
}

void HI_sendLastWrites() {
    if (!HI_writesWaiting()) return;
    ENG_HostWrites run(true);
    serveControllerWrites(run, true);
}

void HI_dropWrites() {
    std::deque<ControllerWrite> dropped;
    {
        std::lock_guard<std::mutex> lock(g_writes.mutex);
        dropped.swap(g_writes.items);
        g_writes.hostWrites = 0;
    }
    for (ControllerWrite &w : dropped) {
        LOG_error(0, "The host's write of %s was not sent before the engine closed\n", w.name.c_str());
        STR_wipe(w.value.data(), w.value.size());
    }
}

namespace {

// The jumps to serve (r), those of them that waited already (held), the era they were asked in
// and their slots' texts, taken at once.
struct TakenJumps {
    unsigned r = 0, held = 0, era = 0;
    char url[1024], view[260];
};

// waitingOnly: the jumps that waited (a newer one of the same kind in their place, not twice);
// else every jump asked. False when there is none.
bool takeJumps(bool waitingOnly, TakenJumps &t) {
    std::lock_guard<std::mutex> lock(g_nav.mutex);
    t.held = g_heldNav.exchange(0);
    t.r = waitingOnly ? t.held | (g_nav.pending.fetch_and(~t.held) & t.held)
                      : g_nav.pending.exchange(0) | t.held;
    if (!t.r) return false;
    STR_copy(t.url, g_nav.url, sizeof t.url);
    STR_copy(t.view, g_nav.view, sizeof t.view);
    t.era = g_navEra;
    return true;
}

// Serves the jumps taken, those of them that must wait for the start page's base kept (unless a
// later QPL_start came meanwhile: they go). 1 when one ran.
int serveJumps(TakenJumps &t) {
    unsigned r = t.r;
    if (awaitsStartPage()) {
        unsigned wait = r & kNavView;
        if ((r & kNavUrl) && needsPageBase(t.url)) wait |= kNavUrl;
        bool kept = false;
        if (wait) {
            std::lock_guard<std::mutex> lock(g_nav.mutex);
            kept = g_navEra == t.era;
            if (kept) g_heldNav.fetch_or(wait);
        }
        if (kept && (wait & ~t.held & kNavView))
            LOG_printStr(0, "QPL_viewJump(%s) waits for the start page\n", t.view);
        if (kept && (wait & ~t.held & kNavUrl)) {
            char safe[sizeof t.url + 64];
            LOG_redactUrl(t.url, safe, sizeof safe);
            LOG_printStr(0, "QPL_urlJump(%s) waits for the start page\n", safe);
        }
        r &= ~wait;
        if (!r) return 0;
    }
    if (r & kNavUrl) {
        // The cancel of the load cut for this jump (ENG_openController) ends here, not one for a
        // host's page still to come.
        if (!ENG_hostReloadPending()) ENG_endReloadCancel();
        VM_openUrl(t.url);
    }
    if (r & kNavView) VM_jumpToView(t.view);
    if (r & kNavBack) VM_goBack();
    return 1;
}

} // namespace

int HI_serveHostRequests() {
    TakenJumps t;
    return takeJumps(false, t) ? serveJumps(t) : 0;
}

int HI_serveWaitingJumps() {
    TakenJumps t;
    return takeJumps(true, t) ? serveJumps(t) : 0;
}

// ---- Keys -------------------------------------------------------------------------------------------

QPL_API int QPL_setKeyModifiers(int mods) {
    return static_cast<int>(KEY_setModifiers(static_cast<uint32_t>(mods)));
}

// Keys go to the shown edit overlay while it has the focus, else into the key queue.
QPL_API void QPL_setKeyChar(int action, int code) {
    // The code of a key typed for a password entry never reaches the log.
    if (keyTrace() && !KP_isSecret()) {
        LOG_printInt(0, "QPL_setKeyChar(%d, ", action);
        LOG_printInt(0, "%d)\n", code);
    }
    const uint32_t mods = KEY_getModifiers();
    if (EDIT_char(action, code, mods)) return;
    KEY_postKeyCode(action, static_cast<int>(mods), code);
}

QPL_API void QPL_setKeyEvent(int action, const char *keyName) {
    if (!keyName) return;
    if (keyTrace()) {
        LOG_printInt(0, "QPL_setKeyEvent(%d, ", action);
        LOG_printStr(0, "%s)\n", keyName);
    }
    const uint32_t mods = KEY_getModifiers();
    if (EDIT_key(action, keyName, mods)) return;
    KEY_postKeyName(action, static_cast<int>(mods), keyName);
}

QPL_API int QPL_SendMessage(int msg, int key) {
    if (msg != 256 || (key != 67 && key != 86 && key != 88 && key != 90)) return 0;
    return EDIT_sendClipboardKey(msg, key) ? 1 : 0;
}

// ---- Pointer ------------------------------------------------------------------------------------

QPL_API int QPL_mouseDrag(int x, int y) {
    if (!ENG_isRunning() || EDIT_pointer(2, x, y)) return 0; // a selection in the edit overlay
    offset(&x, &y);
    MH_trackMove(x, y, 0);
    return 0;
}

QPL_API void QPL_mouseMove(int x, int y) {
    if (!ENG_isRunning() || EDIT_pointer(2, x, y)) return;
    offset(&x, &y);
    MH_setPendingPoint(x, y);
    IQ_trackMove(x, y, 0);
}

QPL_API void QPL_mouseRightButton(int down, int x, int y) {
    if (!ENG_isRunning()) return;
    offset(&x, &y);
    IQ_postRight(down, x, y);
}

QPL_API void QPL_mouseMiddleButton(int down, int x, int y) {
    if (!ENG_isRunning()) return;
    offset(&x, &y);
    IQ_postMiddle(down, x, y);
}

void HI_mouseWheel(int steps, int x, int y) {
    if (!ENG_isRunning() || steps == 0) return;
    offset(&x, &y);
    IQ_postWheel(steps, x, y);
}

QPL_API void QPL_onTouch(int type, int finger, int x, int y) {
    char line[96];
    std::snprintf(line, sizeof line, "(%d, %d, %d, %d)", type, finger, x, y);
    LOG_printStr(0, "QPL_onTouch(%s)\n", line);
    if (!ENG_isRunning()) return;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (finger == 0 && type >= 0 && type <= 2 && EDIT_pointer(type, x, y)) return; // the edit overlay's
    offset(&x, &y);
    switch (type) {
    case 0: IQ_postDown(x, y, finger); break;
    case 1: IQ_postUp(x, y, finger); break;
    case 2: MH_trackMove(x, y, 0); break; // moves are followed for finger 0 only
    default: break;
    }
}

// ---- Navigation --------------------------------------------------------------------------------------

void HI_postUrlJump(const char *url) {
    if (url) postJump(g_nav.url, sizeof g_nav.url, url, kNavUrl);
}

QPL_API void QPL_urlJump(const char *url) {
    if (!url) return;
    char redacted[1024];
    LOG_redactUrl(url, redacted, sizeof redacted);
    LOG_printStr(0, "QPL_urlJump(%s)\n", redacted);
    // An address of its own is the host's choice of controller; one relative to the controller's
    // folder names a page of the start page's project.
    if (URL_isWebOrVnc(url)) ENG_openController(url, nullptr, true);
    else HI_postUrlJump(url);
}

QPL_API void QPL_viewJump(const char *page) {
    if (!page) return;
    LOG_printStr(0, "QPL_viewJump(%s)\n", page);
    postJump(g_nav.view, sizeof g_nav.view, page, kNavView);
}

QPL_API int QPL_onBackPressed(void) {
    postJump(nullptr, 0, nullptr, kNavBack);
    return 1;
}

// ---- Values and settings -----------------------------------------------------------------------------

QPL_API int QPL_read(const char *name, char *dst, int size, int kind) {
    if (dst && size > 0) dst[0] = 0;
    if (!name) return 0;
    if (kind == 99) {
        if (std::strcmp(name, "QP_OEM_NAME") == 0) {
            if (!ENG_isInitialised()) OEM_readSettings();
            if (dst && size > 0) STR_copy(dst, OEM_name(), size);
            return 1;
        }
        // Why the start page did not load, as its failed-load screen says it.
        if (std::strcmp(name, "QP_LOAD_FAILURE") == 0) {
            if (dst && size > 0) VM_copyLoadFailure(dst, size);
            return 1;
        }
        // The last write that did not get through, as the error box tells it, until it is opened.
        if (std::strcmp(name, "QP_WRITE_FAILURE") == 0) {
            if (dst && size > 0) ERR_copyUnseen(dst, size);
            return 1;
        }
        // The agent hands out no secret: its password reads "1" when set, "0" when not.
        if (STR_startsWith("OVT.", name)) return OvtAgent_readSetting(name + 4, dst, size);
        return 0;
    }
    // On a CODESYS V2 page a host names a variable as the project declares it, in any case: the
    // read finds it by the rule the page and the write find it by (its address).
    char address[SRC_VALUE_SIZE];
    if (SRC_isProcessValueKind(kind) && CDS_variableAddress(name, address, sizeof address)) name = address;
    char value[SRC_VALUE_SIZE] = "";
    int r;
    if (ENG_isThreadRunning() && !ENG_isEngineThread() && hostWritesWait()) {
        // Behind the host's own writes that wait: the engine thread runs them before it takes a
        // call, so the read answers what they left, or nothing when it was not taken in time.
        ValueJob job{name, nullptr, kind, value};
        r = ENG_callOnEngineWithin(readOnEngine, &job, kHostWaitMs);
    } else if (readNeedsEngine(name, kind)) {
        // Bounded: the engine may be in a value refresh that waits on a slow controller.
        ValueJob job{name, nullptr, kind, value};
        r = ENG_callOnEngineWithin(readOnEngine, &job, kHostWaitMs);
    } else if (SRC_isProcessValueKind(kind)) {
        // The process-value module takes the engine lock itself, but not across the host's
        // data server, which this read reaches.
        std::lock_guard<std::mutex> lock(g_valueMutex);
        r = hostRead(value, name, kind);
    } else {
        r = hostRead(value, name, kind); // the stores take the engine lock around each access
    }
    // A CODESYS V2 level password is the viewer's alone: its level check runs in the viewer.
    if (SRC_isProcessValueKind(kind) && CDS_isLevelPassword(name)) value[0] = 0;
    if (dst && size > 0) STR_copy(dst, value, size);
    return r;
}

QPL_API int QPL_write(const char *name, const char *value, int kind) {
    if (!name) return 0;
    if (kind == 99) {
        if (STR_startsWith("OVT.", name)) return OvtAgent_writeSetting(name + 4, value ? value : "");
        return 99;
    }
    if (!value) value = "";
    if ((writeGoesToController(kind) || (ENG_isThreadRunning() && writeAwaitsStartPage(kind))) &&
        !ENG_isEngineThread()) {
        // Queued for the engine thread; 1 means taken (a refusal is reported by the error box).
        if (!queueWrite(name, value, kind, false)) return 0;
        VM_wakeLoop();
        return 1;
    }
    // A host write that waits for the engine keeps every later one behind it, whatever it reaches.
    if (ENG_isThreadRunning() && !ENG_isEngineThread() && hostWritesWait())
        return queueBehind(name, value, kind);
    // Range reports of a password entry name the field, never the typed text.
    if (SRC_isPasswordKind(kind)) VAL_setSecretInput(1);
    int r;
    if (writeNeedsEngine(name, kind)) {
        ValueJob job{name, value, kind, nullptr};
        // Taken by the engine within the host's bound, or left in the queue: the host hears
        // QPL_WRITE_QUEUED then, and its window does not freeze.
        int notTaken = 0;
        r = ENG_callOnEngineWithin(writeOnEngine, &job, kHostWaitMs, &notTaken);
        if (notTaken) r = queueBehind(name, value, kind);
    } else if (SRC_isProcessValueKind(kind)) {
        std::lock_guard<std::mutex> lock(g_valueMutex);
        r = DST_setValue(value, name, kind);
    } else {
        SYS_trustProcessStarts(1);
        r = DST_setValue(value, name, kind);
        SYS_trustProcessStarts(0);
    }
    if (SRC_isPasswordKind(kind)) VAL_setSecretInput(0);
    return r;
}

QPL_API void QPL_setCredentials(const char *user, const char *password, int proxy) {
    // The first request carries them: a protected controller is not asked first without.
    SYS_makeBasicAuth(user, password, proxy ? 1 : 0);
}

QPL_API void QPL_setCookie(const char *cookie) {
    // The HTTP client's jar takes the pairs now (it has its own lock, never held across I/O).
    HTTP_setCookieString(cookie);
    CFG_setCookie(cookie);
}

QPL_API void QPL_setStartProcessDir(const char *dir) {
    SYS_setStartProcessDir(dir);
    LOG_printStr(0, "QPL_setStartProcessDir(%s)\n", SYS_getStartProcessDir());
}

// ---- Services ------------------------------------------------------------------------------------------

QPL_API int QPL_startWebServer(int port) {
    if (port < 1 || port > 65534) return 0;
    CFG_setWebServer(1, port);
    return ENG_startWebServerThread();
}

QPL_API void QPL_stopWebServer(void) {
    WEB_requestQuit();
}

QPL_API int QPL_startOvtAgent(void) {
    return ENG_startOvtAgentThread();
}

QPL_API void QPL_stopOvtAgent(void) {
    OvtAgent_stop(); // wakes the agent and joins its thread
}

QPL_API int QPL_isOvtAgentRunning(void) {
    return OvtAgent_isRunning() == 1 ? 1 : 0;
}

QPL_API int QPL_ovtUpdateFromStationFile(const char *stationFile, const char *htmlFile) {
    return OvtAgent_updateFromStationFile(stationFile, htmlFile);
}

// ---- Conversion -----------------------------------------------------------------------------------------

namespace {

std::atomic<QPL_ConvertJob *> g_job{nullptr};
std::atomic<int> g_converting{0};

void progress(int code, const char *text, int arg) {
    QPL_ConvertJob *job = g_job.load();
    if (job && job->progress) job->progress(job->userData, code, text ? text : "", arg);
}

bool isWebUrl(const char *s) {
    return STR_startsWithNoCase("http://", s) || STR_startsWithNoCase("https://", s);
}

// A local start page: its folder becomes the HMI folder and the walk starts at its file name.
const char *useLocalProject(const char *source, char *folder, int size) {
    STR_copy(folder, source, size);
    STR_replaceChar(folder, '\\', '/');
    char *slash = std::strrchr(folder, '/');
    if (!slash) return source;
    slash[1] = 0;
    SYS_setHmiPath(folder);
    VM_resetUrlState();
    return source + (slash + 1 - folder);
}

// The export path is a folder (a separator was appended): the download takes the file name of
// its URL there, a name that stays in that folder. False when the URL names no such file.
bool downloadTarget(char *out, int size, const char *exportPath, const char *url) {
    char name[SYS_PATH_SIZE];
    STR_copy(name, url, sizeof name);
    name[std::strcspn(name, "?#")] = 0;
    const char *scheme = std::strstr(name, "://");
    const char *path = scheme ? std::strchr(scheme + 3, '/') : nullptr;
    const char *file = path ? std::strrchr(path, '/') + 1 : "";
    if (!*file || !RA_confinedName(file) || std::strchr(file, '\\') || std::strchr(file, ':')) {
        LOG_printStr(0, "Download: no file name in %s\n", url);
        return false;
    }
    STR_copy(out, exportPath, size);
    return STR_append(out, file, size) != nullptr;
}

} // namespace

int ENG_isConverting() {
    return g_converting.load() != 0 ? 1 : 0;
}

namespace {

// The conversion itself; on the engine thread while it runs, else on the host's.
int convert(QPL_ConvertJob *job) {
    g_job.store(job);
    char exportPath[SYS_PATH_SIZE];
    STR_copy(exportPath, job->exportPath ? job->exportPath : "", sizeof exportPath);
    size_t len = std::strlen(exportPath);
    if (len > 0 && exportPath[len - 1] != '\\' && exportPath[len - 1] != '/' && len + 1 < sizeof exportPath) {
        exportPath[len] = '/';
        exportPath[len + 1] = 0;
    }
    VM_resetPageState();
    VM_clearAll();
    g_converting.store(job->action);
    const char *source = job->source ? job->source : "";
    char folder[SYS_PATH_SIZE];
    int code;
    switch (job->action) {
    case 2:
    case 3: {
        if (job->action == 2) {
            LOG_printStr(0, "\nImport [%s]\n", source);
            progress(2000, source, 0);
            VM_setConvertJob(2, job->progress, job->userData); // the walk reports its pages
        } else {
            progress(3000, source, 0);
            g_converting.store(0);
            QP_Settings.img_mem_max = 0xFFFFFFFFu;
        }
        const char *start = isWebUrl(source) ? source : useLocalProject(source, folder, sizeof folder);
        // The project ini and the captured bitmaps go into the job's export folder, not into
        // the configured one or the host's current folder.
        char savedExport[sizeof QP_Settings.export_path];
        STR_copy(savedExport, QP_Settings.export_path, sizeof savedExport);
        if (exportPath[0]) STR_copy(QP_Settings.export_path, exportPath, sizeof QP_Settings.export_path);
        int walk = VM_walkProject(start, job->page, job->action, job->width, job->height);
        STR_copy(QP_Settings.export_path, savedExport, sizeof QP_Settings.export_path);
        VM_setConvertJob(0, nullptr, nullptr);
        progress(job->action == 2 ? 2001 : 3001, source, 0);
        code = walk != 0 ? 0 : 1;
        if (job->action == 2) {
            LOG_printInt(0, "Importation done with error code %d\n", code);
            LOG_flush();
        }
        break;
    }
    case 4:
        progress(4000, source, 0);
        if (isWebUrl(source)) {
            char target[SYS_PATH_SIZE];
            code = downloadTarget(target, sizeof target, exportPath, source) ? WI_downloadToFile(source, target) : -1;
            if (code != 0) progress(code, source, 2);
        } else {
            code = 4003;
            progress(code, source, 2);
        }
        progress(4001, source, 0);
        break;
    default:
        progress(-1000, "Unsupported action!", 2);
        code = -1000;
        break;
    }
    g_job.store(nullptr);
    g_converting.store(0);
    return code;
}

// A conversion handed to the running engine: the walk replaces the shown page and may change
// the HMI folder and the picture-memory limit, so afterwards the engine takes back its own
// folder and limit and opens its start page again. The RAM disk's cached files belong to one
// project: emptied before the walk (the other project's pages may have the same names) and
// after it (the engine reads its own again).
int convertOnEngine(void *data) {
    auto *job = static_cast<QPL_ConvertJob *>(data);
    if (!ENG_isThreadRunning()) return convert(job);
    char hmiPath[SYS_PATH_SIZE];
    STR_copy(hmiPath, SYS_getHmiPath(), sizeof hmiPath);
    const uint32_t imageMemory = QP_Settings.img_mem_max;
    RA_purge(nullptr);
    const int code = convert(job);
    RA_purge(nullptr);
    SYS_setHmiPath(hmiPath);
    QP_Settings.img_mem_max = imageMemory;
    if (ENG_takeHostUrl()) VM_markHostUrl(); // the host's own start page: opened without asking it
    ENG_reloadStartUrl();
    return code;
}

} // namespace

QPL_API int QPL_convert(QPL_ConvertJob *job) {
    if (!job) return 0;
    // The walk loads pages: page state, which is the engine thread's while it runs. The host
    // waits for the code; the progress callback is then called on the engine thread.
    return ENG_callOnEngine(convertOnEngine, job);
}
