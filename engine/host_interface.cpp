// The library's input, navigation, value, settings, service and conversion exports.
//
// All of them run on the host's thread and return quickly: they queue, copy or set words
// that the engine thread acts on. Pointer input crosses through the input queue, keys
// through the key queue, navigation through a small request mailbox served by the engine
// thread. Values reach the stores through the value modules, which take the engine lock
// around every access and never hold it across a call into the host or the network.
#include "qplib.h"

#include "engine/engine.h"
#include "engine/engine_lock.h"
#include "engine/host_interface.h"
#include "engine/input_queue.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/operands.h"
#include "engine/page_loading.h"
#include "engine/pointer.h"
#include "engine/view_addresses.h"
#include "engine/page_loading.h"
#include "engine/view_manager.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "comm/http.h"
#include "graphics/edit_fields.h"
#include "values/keypad.h"
#include "services/ovt_agent.h"
#include "services/web_server.h"
#include "values/input_validation.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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
constexpr unsigned kNavUrl = 1, kNavView = 2, kNavBack = 4;

// Leaves a jump for the engine thread: the target in its slot under the lock, then the flag,
// and wakes the loop and the display so it is served at once.
void postJump(char *slot, int size, const char *target, unsigned flag) {
    {
        std::lock_guard<std::mutex> lock(g_nav.mutex);
        STR_copy(slot, target, size);
    }
    g_nav.pending.fetch_or(flag);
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

bool isSecretKind(int kind) {
    return kind == SRC_KIND_PWPPO || kind == SRC_KIND_PWCO;
}

} // namespace

// ---- Engine side of the navigation mailbox --------------------------------------------------------

int HI_serveHostRequests() {
    unsigned r = g_nav.pending.exchange(0);
    if (!r) return 0;
    char url[1024], view[260];
    {
        std::lock_guard<std::mutex> lock(g_nav.mutex);
        STR_copy(url, g_nav.url, sizeof url);
        STR_copy(view, g_nav.view, sizeof view);
    }
    if (r & kNavUrl) VM_openUrl(url);
    if (r & kNavView) VM_jumpToView(view);
    if (r & kNavBack) VM_goBack();
    return 1;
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

QPL_API void QPL_urlJump(const char *url) {
    if (!url) return;
    char redacted[1024];
    LOG_redactUrl(url, redacted, sizeof redacted);
    LOG_printStr(0, "QPL_urlJump(%s)\n", redacted);
    postJump(g_nav.url, sizeof g_nav.url, url, kNavUrl);
}

QPL_API void QPL_viewJump(const char *page) {
    if (!page) return;
    LOG_printStr(0, "QPL_viewJump(%s)\n", page);
    postJump(g_nav.view, sizeof g_nav.view, page, kNavView);
}

QPL_API int QPL_onBackPressed(void) {
    g_nav.pending.fetch_or(kNavBack);
    VM_wakeLoop();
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
        if (STR_startsWith("OVT.", name)) {
            char value[256] = "";
            int r = OvtAgent_readSetting(name + 4, value, sizeof value);
            // A password is never handed out: the answer says whether one is set.
            if (STR_equalNoCase(name + 4, "password")) STR_copy(value, value[0] ? "1" : "0", sizeof value);
            if (dst && size > 0) STR_copy(dst, value, size);
            return r;
        }
        return 0;
    }
    char value[SRC_VALUE_SIZE];
    int r;
    if (kind == SRC_KIND_PPO || kind == SRC_KIND_PWPPO) {
        // The process-value module takes the engine lock itself, but not across the host's
        // data server or the network, which this read may reach.
        std::lock_guard<std::mutex> lock(g_valueMutex);
        r = SRC_readValue(value, name, kind);
    } else {
        ENG_Guard guard;
        r = SRC_readValue(value, name, kind);
    }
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
    // Range reports of a password entry name the field, never the typed text.
    if (isSecretKind(kind)) VAL_setSecretInput(1);
    int r;
    if (kind == SRC_KIND_PPO || kind == SRC_KIND_PWPPO) {
        std::lock_guard<std::mutex> lock(g_valueMutex);
        r = DST_setValue(value, name, kind);
    } else {
        ENG_Guard guard; // the engine thread may be resetting the stores
        r = DST_setValue(value, name, kind);
    }
    if (isSecretKind(kind)) VAL_setSecretInput(0);
    return r;
}

QPL_API void QPL_setCredentials(const char *user, const char *password, int proxy) {
    char *u = proxy ? QP_Settings.proxy_user : QP_Settings.http_user;
    char *p = proxy ? QP_Settings.proxy_pass : QP_Settings.http_pass;
    STR_copy(u, user ? user : "", sizeof QP_Settings.http_user);
    STR_copy(p, password ? password : "", sizeof QP_Settings.http_pass);
}

QPL_API void QPL_setCookie(const char *cookie) {
    STR_copy(QP_Settings.cookie, cookie ? cookie : "", sizeof QP_Settings.cookie);
    VM_markCookieChanged();
}

QPL_API void QPL_setStartProcessDir(const char *dir) {
    SYS_setStartProcessDir(dir);
    LOG_printStr(0, "QPL_setStartProcessDir(%s)\n", SYS_getStartProcessDir());
}

// ---- Services ------------------------------------------------------------------------------------------

QPL_API int QPL_startWebServer(int port) {
    if (port < 1 || port > 65534) return 0;
    QP_Settings.httpd_enabled = 1;
    QP_Settings.http_port = port;
    return ENG_startWebServerThread();
}

QPL_API void QPL_stopWebServer(void) {
    WEB_requestQuit();
}

QPL_API int QPL_startOvtAgent(void) {
    return ENG_startOvtAgentThread();
}

QPL_API void QPL_stopOvtAgent(void) {
    OvtAgent_stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

QPL_API int QPL_isOvtAgentRunning(void) {
    return OvtAgent_isRunning() == 1 ? 1 : 0;
}

QPL_API int QPL_ovtUpdateFromStationFile(const char *stationPage) {
    return OvtAgent_updateFromStationFile(stationPage);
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

} // namespace

int ENG_isConverting() {
    return g_converting.load() != 0 ? 1 : 0;
}

QPL_API int QPL_convert(QPL_ConvertJob *job) {
    if (!job) return 0;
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
        int walk = VM_walkProject(start, job->page, job->action, job->width, job->height);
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
            code = WI_downloadToFile(source, exportPath);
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
