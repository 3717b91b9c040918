// Start-up, the engine thread and shutdown: the one-time platform start
// (init_uQuill), the start of the threads (start_uQuill), the engine thread's
// outer loop with the optional start-up URL prompt, and the orderly end.
#include "engine/engine.h"

#include "qplib.h"

#include "comm/html_list.h"
#include "comm/http.h"
#include "comm/http_curl.h"
#include "comm/sockets.h"
#include "comm/vnc.h"
#include "engine/colour_texts.h"
#include "engine/engine_close.h"
#include "engine/engine_flags.h"
#include "engine/host_interface.h"
#include "engine/main_loop.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "engine/objects.h"
#include "engine/page_loading.h"
#include "engine/painter_factory.h"
#include "engine/urls.h"
#include "foundation/address_mask.h"
#include "foundation/charsets.h"
#include "foundation/heaps.h"
#include "foundation/host_hooks.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_net.h"
#include "foundation/platform_sound.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/url_authority.h"
#include "foundation/xml_document.h"
#include "graphics/images.h"
#include "graphics/view.h"
#include "services/ovt_agent.h"
#include "services/web_server.h"
#include "values/input_validation.h"
#include "values/value_access.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

std::atomic<int> s_platformInitialised{0};
std::atomic<int> s_engineEnded{0};
std::atomic<int> s_promptOpen{0};

// The host URL crosses from the host's thread (QPL_setURL) to the engine thread.
std::mutex s_hostUrlMutex;
char s_hostUrl[260];
char s_hostFolder[SYS_PATH_SIZE]; // the folder of a local start page chosen without one ("" none)
// The host's own URL jump to another controller, asked for but not yet confirmed ("" none).
char s_jumpUrl[260];
char s_jumpFolder[SYS_PATH_SIZE];
std::atomic<int> s_cursorHide{0};

int debugLevel() {
    return QP_Settings.debug_level & 0xff;
}

bool startsWithAny(const char *s, std::initializer_list<const char *> prefixes) {
    for (const char *p : prefixes)
        if (STR_startsWith(p, s)) return true;
    return false;
}

// ---- What the base modules ask of the page engine --------------------------------------------------

int readerLayerMode() {
    return VM_getLayerMode();
}
int valueAccessMode() {
    return PPO_accessMode();
}
int queryOnPageBase(char *out, int size, const char *name) {
    return URL_buildQuery(out, size, nullptr, name);
}

// A new language: the page is drawn in it, and the texts that depend on it are taken again.
void languageLoaded(int opened) {
    if (opened) {
        VM_requestFullRedraw();
        HL_loadPmAm();
    }
    VAL_registerErrorTexts();
}

int parseColourText(const char *text, uint32_t *colour) {
    return CLR_parse(text, colour, nullptr);
}

// The rows of the system-variable table that the engine itself serves.
void publishEngineVariables() {
    SYS_publishVariable({"QP_SerNumber", 0, SV_emptyText, nullptr, nullptr, nullptr, nullptr});
    SYS_publishVariable({"QP_DeviceName", 0, SV_emptyText, nullptr, nullptr, nullptr, nullptr});
    SYS_publishVariable({"QP_CursorHide", 1, nullptr, nullptr, nullptr, SV_getCursorHide, SV_setCursorHide});
}

} // namespace

void ENG_registerBaseHooks() {
    static const RA_EngineHooks ramDisk{readerLayerMode, valueAccessMode, queryOnPageBase};
    RA_setEngineHooks(&ramDisk);
    LR_setLoadHook(languageLoaded);
    CFG_setColourParser(parseColourText);
    NET_setResolveStopCheck(ENG_isStopping); // QPL_close never waits for a name server
}

// ---- Host URL ----------------------------------------------------------------------------------

namespace {
// The chosen address, kept for every restart; before the engine thread runs nothing else reads the
// settings, and it becomes the start page at once. Under the host URL's lock.
void keepHostUrl(const char *url, const char *folder) {
    STR_copy(s_hostUrl, url ? url : "", sizeof s_hostUrl);
    vnc_stripPassword(s_hostUrl); // never stored, shown or saved with the address
    STR_copy(s_hostFolder, folder ? folder : "", sizeof s_hostFolder);
    if (!ENG_isThreadRunning()) STR_copy(QP_Settings.start_page, s_hostUrl, sizeof QP_Settings.start_page);
}
} // namespace

void ENG_openController(const char *url, const char *folder, bool askHost) {
    if (askHost) {
        // The host confirms its own jump as a page's (code 10). Only a confirmed jump becomes the
        // address every restart opens: until then the one before stays (ENG_keepConfirmedJump).
        if (url && ENG_isThreadRunning()) {
            std::lock_guard<std::mutex> lock(s_hostUrlMutex);
            STR_copy(s_jumpUrl, url, sizeof s_jumpUrl);
            STR_copy(s_jumpFolder, folder ? folder : "", sizeof s_jumpFolder);
        }
        HI_postUrlJump(url);
        // After the post: the cancelled load sees the host's next page. A hung load is cut here,
        // as the engine thread could not ask the host before its time-outs.
        ENG_cancelLoadForJump();
        return;
    }
    {
        // A jump of the host's asked before is named against the address before: not kept.
        std::lock_guard<std::mutex> lock(s_hostUrlMutex);
        STR_wipe(s_jumpUrl, sizeof s_jumpUrl);
    }
    if (url) {
        std::lock_guard<std::mutex> lock(s_hostUrlMutex);
        keepHostUrl(url, folder);
        if (!ENG_isThreadRunning()) {
            VM_markHostUrl();
            return; // the engine thread opens it as its start page
        }
    }
    // Jumps asked before were named against the address before: they do not follow.
    HI_forgetJumps();
    if (ENG_isThreadRunning()) ENG_requestHostReload();
}

void ENG_keepConfirmedJump(const char *url) {
    if (!url) return;
    std::lock_guard<std::mutex> lock(s_hostUrlMutex);
    if (!s_jumpUrl[0]) return;
    // The host confirms the address as the engine asked it: without a VNC password, slashes made even.
    char asked[sizeof s_jumpUrl];
    STR_copy(asked, s_jumpUrl, sizeof asked);
    vnc_stripPassword(asked);
    URL_normalizeSlashes(asked);
    if (std::strcmp(url, s_jumpUrl) != 0 && std::strcmp(url, asked) != 0) return;
    keepHostUrl(s_jumpUrl, s_jumpFolder);
    STR_wipe(s_jumpUrl, sizeof s_jumpUrl);
}

void ENG_setHostUrl(const char *url) {
    std::lock_guard<std::mutex> lock(s_hostUrlMutex);
    STR_wipe(s_jumpUrl, sizeof s_jumpUrl);
    keepHostUrl(url, nullptr); // later the engine thread takes it (QPL_start)
    VM_markHostUrl();
}

int ENG_takeHostUrl() {
    std::lock_guard<std::mutex> lock(s_hostUrlMutex);
    if (!s_hostUrl[0]) return 0;
    STR_copy(QP_Settings.start_page, s_hostUrl, sizeof QP_Settings.start_page);
    if (s_hostFolder[0]) SYS_setHmiPath(s_hostFolder); // the engine thread's file opens read it
    return 1;
}

// ---- Start-up ----------------------------------------------------------------------------------

int init_uQuill() {
    if (s_platformInitialised) return 1;
    ENG_registerBaseHooks();
    SYS_initTimeZone();
    if (!SYS_getWorkingDir()[0]) {
        char app[SYS_PATH_SIZE];
        SYS_getAppPath(app, sizeof app);
        SYS_setWorkingDir(app);
    }
    SYS_setHmiPath(SYS_getWorkingDir());
    if (!CFG_loadConfig()) {
        s_platformInitialised = 1;
        CFG_save();
    }
    s_platformInitialised = 1;
    LOG_setStarted(1);
    if (debugLevel() != 0) {
        LOG_restart();
        CFG_printSettings(CFG_filePath());
    }
    // The platform name of the Windows build is what pages read as "QP_PLATFORM".
    LOG_printStr(0, "Platform  : Linux (pages see QP_PLATFORM \"%s\")\n", "uQXP");
    LOG_printStr(0, "AppPath   : %s\n", SYS_getWorkingDir());
    LOG_printInt(0, "Is Touch: %d\n", 0);
    LOG_printInt(0, "Is Multi-Touch: %d\n", 0);
    LOG_printStr(0, "Quillpane Installation Path:\n %s\n", SYS_getInstallPath());
    if (QP_Settings.mfc_http_en == 1)
        LOG_printInt(0, "\nWarning: Parameter mfc_http_en %d is not recommanded (use either 0 or 3)\n",
                     QP_Settings.mfc_http_en);
    NET_loadSettings();
    SYS_publishVariables();
    publishEngineVariables();
    SYS_logTimeInfo();
    MU_printHeapSizes();
    SND_init();
    CFG_clearProfile();
    if (XDOC_Document *profile = CFG_loadProfile(CFG_PROFILE_NAME)) {
        CFG_applyProfile(profile);
        XDOC_free(profile);
    }
    return 1;
}

int start_uQuill(const char *url) {
    init_uQuill();
    if (debugLevel() > 1) LOG_printStr(0, "start_uQuill() with %s\n", url ? url : QP_Settings.start_page);
    if (QP_Settings.boot_delay_sec > 0)
        LOG_printInt(1, " Sleep %d second(s) from parameter boot_delay_sec done.\n",
                     static_cast<int>(QP_Settings.boot_delay_sec));
    if (url && *url) STR_copy(QP_Settings.start_page, url, sizeof QP_Settings.start_page);
    if (QP_Settings.httpd_enabled && ENG_startWebServerThread())
        LOG_printInt(0, "\nStart web server on port: %d\n", QP_Settings.http_port);
    if (QP_Settings.ovtagent_en && ENG_startOvtAgentThread()) LOG_printStr(0, "\nStart OvtAgent\n", nullptr);
    ENG_startMainThread();
    return 1;
}

// A host that leaves without QPL_close (its toolkit's main loop ended, exit() called, also from a
// signal handler while one of its calls waits, or from another thread while one closes) still has
// the engine's threads running when the process ends. They are stopped before anything of the
// library goes. The handler is registered when the first of them starts, after the TLS library's
// set-up (so it runs before its clean-up), but objects made later still go before it: what these
// threads or a host call that an exit interrupted can reach is never destroyed (function-local
// statics made on first use, the hand-over's locks and condition variables, the close's record),
// and ALSA is given back by the engine's close, not by a handler of its own.
static void closeAtExit() {
    ENG_closeAtExit(); // bounded (engine/engine_close.h)
    OvtAgent_stop(); // it relays into the web server
    WEB_stop();
}

static void arrangeExit() {
    [[maybe_unused]] static const bool arranged = [] {
        WI_setUp();
        if (std::atexit(closeAtExit) == 0) return true;
        LOG_error(0, "The engine could not arrange its end at exit\n", nullptr);
        return false;
    }();
}

int ENG_startMainThread() {
    if (ENG_isThreadRunning()) return 0;
    arrangeExit();
    VM_forgetStartPageTried(); // the host's process values wait for the start page from now on
    return ENG_startThread([] { ENG_mainThread(); });
}

int ENG_startWebServerThread() {
    if (WEB_isRunning()) return 0;
    if (!WEB_isAvailable()) return 0;
    arrangeExit();
    return WEB_start(QP_Settings.http_port);
}

int ENG_startOvtAgentThread() {
    // The agent relays requests outside "/relay/" to the server of the start page. The host's
    // thread calls this while the engine thread may take a new address into the start page.
    char start[sizeof QP_Settings.start_page];
    {
        std::lock_guard<std::mutex> lock(s_hostUrlMutex);
        STR_copy(start, QP_Settings.start_page, sizeof start);
    }
    arrangeExit();
    return OvtAgent_start(start);
}

// ---- The engine thread --------------------------------------------------------------------------

int ENG_mainThread() {
    ENG_threadBegins();
    ERR_setEngineThread();
    SOCK_setCancellableThread(1); // QPL_close ends every wait of this thread
    VM_setLooping();
    while (VM_isLooping()) {
        if (QP_Settings.prompt_url) {
            if (!ENG_promptStartUrl()) {
                ENG_setEngineEnded();
                break;
            }
        } else if (QP_Settings.config_page[0]) {
            VM_resetUrlState();
            VM_openUrl(QP_Settings.config_page);
        } else {
            // The host's page of a QPL_start that came meanwhile is opened here: not once more.
            ENG_dropHostRequest(ENG_REQ_RELOAD_START);
            ENG_endReloadCancel();
            ENG_reloadStartUrl();
        }
        VM_run(nullptr);
        if (!VM_isLooping()) break;
        CFG_loadConfig();
    }
    HI_sendLastWrites(); // those that came after the run's end, or without a run
    ENG_shutdown();
    ENG_threadEnds(); // last: from here on a host call runs its work itself
    return 0;
}

int ENG_promptStartUrl() {
    if (s_promptOpen) return 0;
    if (!ENG_isThreadRunning()) return 1;
    ENG_setFlag(ENG_FLAG_STOP, false);
    SOCK_clearAbort();
    s_promptOpen = 1;
    if (!ENG_runUrlDialog()) {
        s_promptOpen = 0;
        return 0;
    }
    CFG_promptSave();
    s_promptOpen = 0;
    return 1;
}

namespace {

// The prompt's address with the start page's passwords the operator left masked; 0 (logged) when
// it then outgrows the start page, which would open another page than the one typed.
int keepPromptSecrets(const std::string &startPage, char *url, int size) {
    const std::string kept = MASK_restore(startPage, url);
    const size_t most = std::min<size_t>(static_cast<size_t>(size), sizeof QP_Settings.start_page) - 1;
    if (kept.size() > most) {
        char text[VM_URL_SIZE + 64];
        std::snprintf(text, sizeof text, "URL too long (%d bytes, at most %d): %s",
                      static_cast<int>(kept.size()), static_cast<int>(most), MASK_text(kept).c_str());
        LOG_error(0, "%s\n", text);
        return 0;
    }
    STR_copy(url, kept.c_str(), size);
    return 1;
}

} // namespace

int ENG_runUrlDialog() {
    // The prompt is the host's (a host hook): without one the start page is
    // requested and the prompt counts as cancelled, which ends the engine.
    if (!HOST_getHooks().promptUrl) {
        VM_resetUrlState();
        VM_openUrl(QP_Settings.start_page);
        return 0;
    }
    // The path field holds more than an address may: a longer one is refused with a word and
    // shown again, never cut.
    char host[128], path[1024], url[260];
    // The dialog's two fields show the start page as every screen shows an address: without its
    // passwords. One the operator leaves masked is the start page's again (MASK_restore).
    const std::string startPage = QP_Settings.start_page;
    URL_splitHostPath(MASK_text(startPage).c_str(), path, host);
    OB_clearFocus();
    for (;;) {
        if (!HOST_promptUrl(host, sizeof host, path, sizeof path)) return 0;
        if (ENG_urlFromPrompt(host, path, url, sizeof url) && keepPromptSecrets(startPage, url, sizeof url))
            break;
        SYS_sleep(300); // refused (logged): the prompt is shown again
    }
    STR_copy(QP_Settings.start_page, url, sizeof QP_Settings.start_page); // the operator's word: saved
    {
        // The operator's choice replaces the host's start address for the restarts to come.
        std::lock_guard<std::mutex> lock(s_hostUrlMutex);
        keepHostUrl(url, nullptr);
    }
    // The prompt runs where the engine thread may open a page: it is opened here, and a library
    // host confirms it as any jump (code 10). A value poll still out is not waited for.
    ENG_cutValuePoll();
    HI_forgetJumps();
    VM_resetUrlState();
    VM_openUrl(url);
    ENG_setFlag(ENG_FLAG_AUTH_SERVER | ENG_FLAG_AUTH_PROXY, false);
    ENG_setFlag(0x100000, false);
    return 1;
}

void ENG_reloadStartUrl() {
    VM_resetUrlState();
    // The host's own address opened again (a retry of its failed start page) is no jump to
    // confirm and no change of address.
    if (ENG_takeHostUrl() && !VM_namesNoAddress(QP_Settings.start_page)) VM_markHostUrl();
    if (VM_openUrl(QP_Settings.start_page) || !QP_Settings.start_page[0] ||
        !VM_namesNoAddress(QP_Settings.start_page))
        return;
    // "http://" alone names no controller: nothing is fetched, and the screen that stands while
    // no page is loaded says so, as the host and the status bar do.
    char text[64];
    QPL_pageErrorHeadline(VM_ERR_INVALID, QPL_INVALID_NO_START_PAGE, text, sizeof text);
    VM_noteLoadFailure(VM_ERR_INVALID, text, QP_Settings.start_page);
    ENG_setPageError(VM_ERR_INVALID);
    // A page that stands is not the host's address: it goes, as it does when any other start
    // page fails, and the run that follows shows that screen instead of leaving it live.
    if (VM_getState() > 2) VM_requestRestart(1);
}

// The host hears it (QPL_update code 9) and shuts the engine down.
void ENG_setEngineEnded() {
    s_engineEnded = 1;
    SYS_noticeHost();
}

int ENG_takeEngineEnded() {
    return s_engineEnded.exchange(0);
}
void ENG_resetPlatform() {
    if (!ENG_isThreadRunning()) s_platformInitialised = 0;
}
int ENG_isStopping() {
    return ENG_closeRequested() || ENG_hasFlag(ENG_FLAG_STOP);
}
int ENG_state() {
    return VM_getState();
}

// ---- Platform accessors of the system-variable table -----------------------------------------------
void SV_emptyText(char *destination) {
    if (destination) destination[0] = '\0';
}
int SV_getCursorHide() {
    return s_cursorHide;
}
void SV_setCursorHide(int value) {
    s_cursorHide = value;
}

// ---- Shutdown --------------------------------------------------------------------------------------

void ENG_shutdown() {
    if (!s_platformInitialised) return;
    ENG_setFlag(ENG_FLAG_STOP, true);
    QP_Settings.soc_contimeo_ms = 1000;
    QP_Settings.soc_rcvtimeo_ms = 1000;
    SRVR_shutdown();
    HTTP_resetCookies(); // session cookies and credentials end with the engine's run
    HTTP_forgetServerAuth();
    HTTP_forgetProxyAuth();
    IMG_clearCache();
    GDW_ClearAll();
    LOG_stop();
    PLG_freeDataServLib();
    IMG_unloadPlugin();
    PLG_freeWebServLib();
    s_platformInitialised = 0;
}

// ---- Start-up URL prompt helpers ---------------------------------------------------------------------

void URL_splitHostPath(const char *url, char *path, char *host) {
    if (!path || !host) return;
    path[0] = host[0] = '\0';
    if (!url) return;
    if (!STR_startsWith("http://", url)) {
        STR_copy(path, url, 260);
        return;
    }
    const char *h = url + 7;
    const char *slash = std::strchr(h, '/');
    if (!slash) {
        STR_copy(host, h, 128);
        return; // no path: "/" only
    }
    const size_t n = static_cast<size_t>(slash - h);
    STR_copy(host, h, static_cast<int>(n + 1 < 128 ? n + 1 : 128));
    STR_copy(path, slash + 1, 260);
}

int URL_isParseable(const char *text) {
    if (!text) return 0;
    if (STR_startsWith("http://[", text) || STR_startsWith("https://[", text)) return 1;
    const char *p = text;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!alpha(*p)) return 0;
    while (alpha(*p) || digit(*p) || *p == '+' || *p == '-' || *p == '.')
        ++p;
    if (std::strncmp(p, "://", 3) != 0) return 0;
    const std::string_view scheme(text, static_cast<size_t>(p - text));
    // A user part ("op:pw@", the prompt's own masked one as well) is no host: the host follows it.
    const URL_Authority authority = URL_readAuthority(text, scheme.size() + 3, false);
    for (p += 3; p < text + authority.host; ++p)
        if (static_cast<unsigned char>(*p) <= ' ') return 0;
    if (*p == '[' && (scheme == "http" || scheme == "https")) return 1; // a bracketed IPv6 host
    const char *hostStart = p;
    while (*p && *p != '/' && *p != ':' && *p != '?' && *p != '#') {
        if (static_cast<unsigned char>(*p) <= ' ') return 0;
        ++p;
    }
    if (p == hostStart) return 0;
    if (*p == ':') {
        ++p;
        int digits = 0;
        while (digit(*p))
            ++p, ++digits;
        if (digits == 0 || digits > 5) return 0;
    }
    return *p == '\0' || *p == '/' || *p == '?' || *p == '#';
}

int ENG_urlFromPrompt(const char *host, const char *pathIn, char *url, int size) {
    if (!url || size <= 0) return 0;
    url[0] = '\0';
    std::string path = pathIn ? pathIn : "";
    for (char &c : path)
        if (c == '\\') c = '/';
    std::string out;
    if (!path.empty() && URL_isParseable(path.c_str())) {
        if (!startsWithAny(path.c_str(), {"http://", "https://", "vnc:", "VNC:"})) {
            char shown[VM_URL_SIZE];
            LOG_redactUrl(path.c_str(), shown, sizeof shown);
            LOG_error(0, "Invalid URL %s\n", shown);
            return 0;
        }
        out = path;
    } else {
        const char *take = path.c_str() + (path[0] == '/' ? 1 : 0);
        out = host && host[0] ? std::string("http://") + host + "/" + take : std::string("/") + take;
    }
    // The start page holds 259 bytes: a longer address would open another page than the one typed.
    const size_t most = std::min<size_t>(static_cast<size_t>(size), sizeof QP_Settings.start_page) - 1;
    if (out.size() > most) {
        char shown[VM_URL_SIZE];
        LOG_redactUrl(out.c_str(), shown, sizeof shown);
        char text[VM_URL_SIZE + 64];
        std::snprintf(text, sizeof text, "URL too long (%d bytes, at most %d): %s", static_cast<int>(out.size()),
                      static_cast<int>(most), shown);
        LOG_error(0, "%s\n", text);
        return 0;
    }
    STR_copy(url, out.c_str(), size);
    return 1;
}
