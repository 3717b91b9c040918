// The library's life-cycle, window, drawing, input and navigation exports,
// and the state they share with the engine thread.
//
// All QPL_ calls come from the host's one thread. The engine thread raises
// notices and publishes frames; the host reads them here. Shared words are
// atomic; texts cross under a small mutex into buffers owned by this side, so
// a pointer handed to the host stays valid until the host asks again.
#include "qplib.h"

#include "engine/engine.h"
#include "engine/controller.h"
#include "engine/engine_close.h"
#include "engine/input_queue.h"
#include "engine/host_interface.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/page_loading.h"
#include "engine/pointer.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/edit_fields.h"
#include "graphics/fonts.h"
#include "graphics/images.h"
#include "graphics/view.h"
#include "port/text/text.h"
#include "services/ovt_agent.h"
#include "services/web_server.h"
#include "values/dataserv.h"

#include <algorithm>
#include <dlfcn.h>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::atomic<int> s_initialised{0};
std::atomic<int> s_started{0};
std::atomic<int> s_running{0};
std::atomic<int> s_initFlags{0};
std::atomic<int32_t> s_hostW{0}, s_hostH{0};
std::atomic<int32_t> s_offsetX{0}, s_offsetY{0};
std::atomic<int> s_autoScale{0};
std::atomic<int> s_editHidden{0};
std::atomic<int> s_messageScreen{0}; // a message frame was published since the last code 1
std::atomic<int> s_frameOwed{0};     // a page was torn down while the host lacked its last frame
bool s_hostForeign = false; // the host's pixels hold an overlay or a clear no whole copy has covered yet (host's thread)
std::atomic<int32_t> s_pageError{0};
// The page error codes hosts read are the loader's own.
static_assert(VM_ERR_CONNECTION == QPL_PAGE_ERROR_CONNECTION && VM_ERR_NOT_FOUND == QPL_PAGE_ERROR_NOT_FOUND &&
              VM_ERR_INVALID == QPL_PAGE_ERROR_INVALID && VM_ERR_CDS_SSL == QPL_PAGE_ERROR_CDS_SSL &&
              VM_ERR_HOST_UNKNOWN == QPL_PAGE_ERROR_HOST_UNKNOWN && VM_ERR_REFUSED == QPL_PAGE_ERROR_REFUSED &&
              VM_ERR_CERTIFICATE == QPL_PAGE_ERROR_CERTIFICATE && VM_ERR_VNC_AUTH == QPL_PAGE_ERROR_VNC_AUTH &&
              VM_ERR_PROXY == QPL_PAGE_ERROR_PROXY && VM_ERR_HTTP == QPL_PAGE_ERROR_HTTP);
std::atomic<uint32_t> s_clearColour{0xFFFFFF};
std::atomic<int32_t> s_viewW{0}, s_viewH{0};

// A notice with a text: the engine writes the pending copy, the host's
// QPL_update moves it into the host's copy, which only the host's thread
// touches and which therefore stays valid until its next QPL_update.
template <int N> struct Notice {
    std::mutex mutex;
    std::atomic<int> pending{0};
    char engineText[N]{};
    char hostText[N]{};

    void raise(const char *text) {
        std::lock_guard<std::mutex> lock(mutex);
        STR_copy(engineText, text ? text : "", N);
        pending = 1;
    }
    const char *take() {
        if (!pending.exchange(0)) return nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        STR_copy(hostText, engineText, N);
        return hostText;
    }
    void clear() { pending = 0; }
};
char s_urlJump[1024]; // the host's copy of the URL-jump notice (host's thread only)
Notice<260> s_viewNotice;
char s_hostLink[260]; // the host's copy of the last page link (host's thread only)

// Host requests that the engine thread serves.
std::atomic<unsigned> s_requests{0};
std::mutex s_requestMutex;
char s_confirmUrl[1024];

constexpr uint32_t toHostPixel(uint32_t colour) { // 0x00BBGGRR -> 0x00RRGGBB
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

void logUrl(const char *format, const char *url) {
    char safe[1024];
    LOG_redactUrl(url, safe, sizeof safe);
    LOG_printStr(0, format, safe);
}

void writeStatusFields(QPL_Status *st) {
    if (st->version >= 6) st->state = VM_getState();
    if (st->version >= 14) st->error = VM_shownPageError();
}

// What the edit-field overlays need of the engine: their keys and messages go through the
// engine's queues, so that the page hears of them on its own thread.
void overlayKey(int action, int modifiers, const char *name) {
    KEY_postKeyName(action, modifiers, name);
}
constexpr EDIT_Hooks kOverlayHooks = {overlayKey, IQ_postMessage, VM_requestFullRedraw,
                                      [] { SYS_wakeDisplay(); }, ENG_noticeEditHidden, ENG_isStopping};

} // namespace

// ---- Library state ------------------------------------------------------------------------------

int ENG_screenFollowsPage() {
    return s_initFlags.load() & 1;
}
int ENG_isInitialised() {
    return s_initialised;
}
int ENG_isRunning() {
    return s_running;
}
void ENG_setRunning(int on) {
    s_running = on ? 1 : 0;
}

void ENG_getHostSize(int32_t *w, int32_t *h) {
    if (w) *w = s_hostW;
    if (h) *h = s_hostH;
}

void ENG_getViewOffset(int32_t *x, int32_t *y) {
    if (x) *x = s_offsetX;
    if (y) *y = s_offsetY;
}

void ENG_noticeViewChanged(const char *name) {
    s_viewNotice.raise(name);
}
void ENG_noticeEditHidden() {
    s_editHidden = 1;
}
void ENG_noticeFrameOwed() {
    s_frameOwed = 1;
}
void ENG_noticeMessageScreen() {
    s_messageScreen = 1;
}

void ENG_setPageError(int32_t code) {
    if (s_pageError.exchange(code) != code) SYS_noticeHost(); // the desktop's status bar shows it
}
int32_t ENG_getPageError() {
    return s_pageError;
}
void ENG_setHostClearColour(uint32_t colour) {
    s_clearColour = colour;
}

void ENG_setViewSize(int32_t w, int32_t h) {
    s_viewW = w;
    s_viewH = h;
}

// ---- Host requests -----------------------------------------------------------------------------

void ENG_postHostRequest(unsigned request, const char *url) {
    if (request & ENG_REQ_CONFIRM_URL) {
        std::lock_guard<std::mutex> lock(s_requestMutex);
        STR_copy(s_confirmUrl, url ? url : "", sizeof s_confirmUrl);
    }
    s_requests.fetch_or(request);
    VM_wakeLoop();
}

void ENG_dropHostRequest(unsigned request) {
    s_requests.fetch_and(~request);
}

int ENG_navigationPending() {
    return (s_requests.load() & (ENG_REQ_RELOAD_START | ENG_REQ_CONFIRM_URL)) != 0 || HI_navigationPending();
}

int ENG_hostReloadPending() {
    return (s_requests.load() & ENG_REQ_RELOAD_START) != 0;
}

int ENG_hostRequestsPending() {
    return s_requests.load() != 0 || ENG_callsPending();
}

int ENG_serveHostRequests() {
    // The host's writes first: a host call that waits for its result (a read among them) comes
    // after the writes it made before it.
    const int wrote = HI_serveWrites();
    const int called = ENG_serveCalls();
    const int navigated = HI_serveHostRequests(); // the host's URL jump, view jump and back step
    const unsigned r = s_requests.exchange(0);
    if (!r) return navigated || called || wrote;
    if (r & ENG_REQ_AUTOSCALE) ENG_applyAutoScale(s_autoScale);
    if (r & ENG_REQ_RELOAD_START) {
        ENG_endReloadCancel();
        ENG_reloadStartUrl();
        if (!VM_namesNoAddress(QP_Settings.start_page)) VM_showOpeningController(QP_Settings.start_page);
    }
    if (r & ENG_REQ_CONFIRM_URL) {
        char url[1024];
        {
            std::lock_guard<std::mutex> lock(s_requestMutex);
            STR_copy(url, s_confirmUrl, sizeof url);
        }
        ENG_keepConfirmedJump(url);
        ENG_endReloadCancel(); // a load cut for this jump leaves no cancel for the jump's own load
        VM_navigate(url);
    }
    if (r & ENG_REQ_REFIT) {
        const float scale = QP_Settings.scale_factor;
        // A page fitted to the host is loaded again at the new size; any other page is drawn
        // whole. Either way the host was offered the standing frame when it called QPL_onSize.
        if (s_running && (scale == 0.0f || scale == -1.0f) && VM_getState() > 3) VM_reloadCurrentPage(0);
        else if (s_running && VM_getState() > 3) VM_requestFullRedraw();
    }
    return 1;
}

void ENG_applyAutoScale(int mode) {
    if (mode == 1) {
        QP_Settings.scale_factor = 0.0f;
        if (QP_Settings.view_alignment == 0) QP_Settings.view_alignment = 4;
    } else if (mode == 2) {
        QP_Settings.scale_factor = -1.0f;
    } else {
        QP_Settings.view_alignment = 0;
        QP_Settings.scale_factor = 1.0f;
    }
}

// ---- Life cycle ------------------------------------------------------------------------------------

QPL_API int QPL_init(unsigned flags) {
    if (s_initialised) {
        s_initFlags = static_cast<int>(flags & 1);
        return 1;
    }
    const bool fresh = !ENG_isThreadRunning();
    if (fresh) {
        // A fresh settings block: cleared and marked, then filled by init_uQuill.
        std::memset(&QP_Settings, 0, sizeof QP_Settings);
        QP_Settings.mark = CFG_SETTINGS_MARK;
        ENG_resetPlatform(); // the cleared block must be filled again, also after an earlier init
    }
    s_initFlags = static_cast<int>(flags & 1);
    // A fresh start reports nothing of an earlier one (QPL_uninit, then QPL_init again).
    s_pageError = VM_ERR_NONE;
    s_messageScreen = 0;
    s_frameOwed = 0;
    s_requests = 0;
    HI_forgetRequests();
    SYS_clearUrlRequests();
    KEY_initBindings();
    // Under the embeddable control the application folder is the host program's, whatever
    // "cwd_en" says: the control's module in the process is the sign (asked by its soname, which
    // every road that loads it leaves among its names, and by its development name).
    void *control = nullptr;
    for (const char *name : {"libqpax.so.1", "libqpax.so"})
        if (!control) control = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    SYS_setControlHosted(control != nullptr);
    if (control) dlclose(control);
    char version[32];
    if (REG_readString("Settings", "AppVersion", version, sizeof version) < 0 ||
        !STR_equal(version, ENG_VERSION_TEXT))
        REG_writeString("Settings", "AppVersion", ENG_VERSION_TEXT);
    init_uQuill();
    LOG_printStr(0, "QPL_init()\n", nullptr);
    // Nothing an earlier run kept of its controller (pages on the RAM disk, pictures) is served.
    if (fresh) CTR_begin();
    OEM_readSettings();
    IMG_loadPlugin();
    s_initialised = 1;
    return 1;
}

QPL_API int QPL_uninit(void) {
    // The engine thread must be gone (joined, also when it ended by itself)
    // before anything it uses is forgotten. On the engine thread (a host callback) the close is
    // only asked: nothing may go while that thread runs.
    if (ENG_close() < 0) return -1;
    OvtAgent_stop(); // it relays into the web server and uses the RAM disk
    WEB_stop(); // it calls the host's data server: gone before the callbacks are forgotten
    EDIT_destroyFields();
    s_initialised = 0;
    VM_stop();
    // Faces and glyphs go with the engine (the next QPL_init loads them again as pages ask).
    GW_releaseFont();
    TXT_shutdown();
    QPL_setDataservCallbacks(nullptr);
    SYS_clearUrlRequests();
    s_started = 0;
    return 0;
}

QPL_API void QPL_close(void) {
    if (ENG_close() < 0) return; // asked from a host callback: the engine ends after it
    EDIT_destroyFields();
}

QPL_API void QPL_start(void) {
    if (!s_started) {
        LOG_printStr(0, "QPL_start() with %s\n", QP_Settings.start_page);
        start_uQuill(nullptr);
        s_started = 1;
    } else {
        LOG_printStr(0, "QPL_start()\n", nullptr);
        ENG_openController(nullptr); // the address of QPL_setURL, or the start page's again
    }
    s_running = 1;
    ENG_wake();
    LOG_flush();
}

QPL_API void QPL_stop(void) {
    LOG_printStr(0, "QPL_stop()\n", nullptr);
    s_running = 0;
}

QPL_API void QPL_resume(void) {
    LOG_printStr(0, "QPL_resume()\n", nullptr);
    s_running = 1;
    // Painting was ignored while stopped: the host gets the frame that stands, even one that has
    // not changed since (a screen that stands still publishes none).
    GW_hostWindowChanged();
    ENG_wake();
}

QPL_API int QPL_getLibVersion(void) {
    return ENG_LIB_VERSION;
}

// ---- Window and drawing --------------------------------------------------------------------------

QPL_API void QPL_setWndHandle(QPL_Window window) {
    if (window) LOG_printInt(0, "Host window: %#x, bound.\n", static_cast<int>(window));
    SYS_setMainWnd(window); // "_self" of the raise variables and the kiosk resize act on it
    // The overlays are the window's children: they come and go with it.
    EDIT_setHooks(&kOverlayHooks);
    if (window) {
        EDIT_createFields(window);
        KEY_setShift(0);
    } else {
        EDIT_destroyFields();
    }
}

QPL_API int QPL_update(QPL_Status *st) {
    if (ENG_takeEngineEnded()) return QPL_UPDATE_ENDED;
    if (!s_initialised || !st) return QPL_UPDATE_NONE;
    writeStatusFields(st);
    if (st->version >= 20) st->inputPanel = SYS_takeSipRequest();
    s_offsetX = st->offsetX;
    s_offsetY = st->offsetY;
    GW_setHostPos(st->offsetX, st->offsetY);

    if (s_editHidden.exchange(0)) return QPL_UPDATE_EDIT_HIDDEN;
    if (VM_takeUrlJumpNotice(s_urlJump, sizeof s_urlJump)) {
        if (st->version >= 10) {
            st->url = s_urlJump;
            return QPL_UPDATE_URL_JUMP;
        }
        ENG_postHostRequest(ENG_REQ_CONFIRM_URL, s_urlJump); // an old host: the engine follows at once
    }
    if (const char *view = s_viewNotice.take()) {
        if (st->version >= 11) {
            st->view = view;
            return QPL_UPDATE_VIEW;
        }
    }
    // A link of the page that leaves the engine (a document, "mailto:", "tel:", a "_blank"
    // target, a Ctrl-click): the host opens it, one per poll, in the page's order.
    if (const char *link = SYS_takeUrlRequest()) {
        STR_copy(s_hostLink, link, sizeof s_hostLink);
        st->url = s_hostLink;
        return QPL_UPDATE_HOST_PATH;
    }

    const int overlayChanged = EDIT_takeChanged();
    // A new frame, or the standing one where the host lacks it (a new window or offset).
    int result = (GW_takeHostRedraw() != 0 || GW_frameOwed(nullptr) || overlayChanged) ? QPL_UPDATE_PAINT
                                                                                       : QPL_UPDATE_NONE;
    const int32_t w = s_viewW, h = s_viewH;
    if (st->viewWidth != w) {
        st->viewWidth = w;
        result = QPL_UPDATE_RESIZE;
    }
    if (st->viewHeight != h) {
        st->viewHeight = h;
        result = QPL_UPDATE_RESIZE;
    }
    writeStatusFields(st);
    // Before a page was drawn only a message screen is worth the host's paint, and the last frame
    // of the page torn down for it, when the host had not taken it.
    if (result == QPL_UPDATE_PAINT && VM_getState() < 5 && !s_messageScreen.load() && !s_frameOwed.load())
        result = QPL_UPDATE_NONE;
    if (result == QPL_UPDATE_PAINT) {
        s_messageScreen = 0;
        s_frameOwed = 0;
    }
    EDIT_restoreFocus();
    return result;
}

QPL_API int QPL_paint(QPL_Surface *dc, int width, int height) {
    if (!s_initialised || !s_running) return 0;
    if (!dc || !dc->pixels || dc->width <= 0 || dc->height <= 0 || dc->stride < dc->width * 4) return 0;
    // Draw into the smaller of the given size and the surface's own.
    QPL_Surface target = *dc;
    target.width = std::min(dc->width, std::max(width, 0));
    target.height = std::min(dc->height, std::max(height, 0));
    // Nothing to do when the host holds the standing frame at this place, unless a shown overlay
    // changed: it is painted over the frame the host already holds.
    if (!GW_frameOwed(&target) && !EDIT_needsPaint()) return 0;
    s_hostW = width;
    s_hostH = height;
    int result = 0;
    // Where an edit overlay or a clear was painted the host's pixels are no frame of the view's:
    // the view is copied whole until a whole copy has covered them.
    const bool overlayShown = EDIT_getVisible() != 0;
    bool foreign = s_hostForeign || overlayShown;
    if (foreign) target.version = 1;
    if (GW_takeClearPending()) {
        target.version = 1;
        foreign = true;
        const uint32_t pixel = toHostPixel(s_clearColour);
        for (int32_t y = 0; y < target.height; ++y) {
            uint32_t *row =
                reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(target.pixels) +
                                             static_cast<size_t>(y) * static_cast<size_t>(target.stride));
            std::fill(row, row + target.width, pixel);
        }
        GW_takeHostRedraw();
        result = 1;
    }
    if (target.width > 0 && target.height > 0 && GW_paintView(&target)) {
        result = 1;
        if (target.version == 1) foreign = false; // a whole copy
    }
    const bool editDraws = overlayShown || EDIT_needsPaint();
    if (editDraws || result) {
        EDIT_paint(&target);
        result = 1;
        if (editDraws) foreign = true;
    }
    s_hostForeign = foreign;
    EDIT_restoreFocus();
    return result;
}

QPL_API void QPL_onSize(int width, int height) {
    s_hostW = width;
    s_hostH = height;
    // The host's window was sized or made anew: it is owed the standing frame at once, and the
    // page fitted again where the scale mode asks it (its own frame follows).
    GW_hostWindowChanged();
    if (!s_running) return;
    // The view keeps the size it took first: a grown window's new area is filled with the page's
    // background by the next paint, before the view is copied over it.
    GW_setClearPending();
    if (ENG_isThreadRunning()) ENG_postHostRequest(ENG_REQ_REFIT, nullptr);
}

static void beginDrawing() {}
QPL_API void QPL_onBeginDrawing(void) {
    beginDrawing();
}
QPL_API void QPL_entry(void) {
    beginDrawing();
}
QPL_API void QPL_setKestrelType(void) {
    beginDrawing();
}

QPL_API void QPL_onEndDrawing(void) {
    EDIT_redrawVisible();
}

QPL_API void QPL_setAutoScale(int mode) {
    LOG_printInt(0, "QPL_setAutoScale(%d)\n", mode);
    s_autoScale = mode;
    if (ENG_isThreadRunning())
        ENG_postHostRequest(ENG_REQ_AUTOSCALE, nullptr);
    else
        ENG_applyAutoScale(mode);
}

// ---- Input --------------------------------------------------------------------------------------------

// A press inside the shown edit overlay (host pixels) places its caret; the page never sees it.
QPL_API int QPL_mouseDown(int x, int y) {
    if (s_running && !EDIT_pointer(0, x, y)) IQ_postDown(x + s_offsetX, y + s_offsetY, 0);
    return 0;
}

QPL_API int QPL_mouseUp(int x, int y) {
    if (s_running && !EDIT_pointer(1, x, y)) IQ_postUp(x + s_offsetX, y + s_offsetY, 0);
    return 0;
}

// ---- Navigation ----------------------------------------------------------------------------------------

QPL_API void QPL_setURL(const char *url) {
    if (!url) {
        LOG_printStr(0, "QPL_setURL(null)\n", nullptr);
        return;
    }
    ENG_setHostUrl(url);
    logUrl("QPL_setURL(%s)\n", url);
}

QPL_API void QPL_confirmUrlJump(const char *url) {
    if (!url) return;
    logUrl("QPL_confirmUrlJump(%s)\n", url);
    ENG_postHostRequest(ENG_REQ_CONFIRM_URL, url);
}

// ---- Values and settings ----------------------------------------------------------------------------------

// The copy lives with the value modules, under the engine lock.
QPL_API int QPL_setDataservCallbacks(const QPL_DataservCallbacks *cb) {
    return EXTDS_setCallbacks(cb);
}

QPL_API int QPL_setWorkingDir(const char *dir) {
    if (!dir || std::strlen(dir) >= SYS_PATH_SIZE - 1) return 0;
    // The folder is read by every file open of the engine thread: it may change only while that
    // thread does not run. The host learns so; the folder stays.
    if (ENG_isThreadRunning()) {
        LOG_printStr(0, "QPL_setWorkingDir(%s) refused while the engine runs\n", dir);
        return 0;
    }
    SYS_setWorkingDir(dir);
    SYS_setHmiPath(SYS_getWorkingDir());
    // After QPL_init the settings and the log were taken from the old folder: they are taken
    // anew from this one (every key is reset to its default first, under the settings lock that
    // a running web server copies under), and the OEM file with them.
    if (s_initialised) {
        ENG_resetPlatform();
        init_uQuill();
        OEM_readSettings();
    }
    return 1;
}

QPL_API void QPL_setVerbose(int on) {
    LOG_setVerbose(on);
}
