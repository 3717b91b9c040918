// Page loading: the page request, start pages and their parameters, TEQ pages by name.
#include "engine/page_loading.h"
#include "painters/button.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds3.h"
#include "comm/html_list.h"
#include "comm/http_auth.h"
#include "comm/http_curl.h"
#include "comm/s7_login.h"
#include "comm/sockets.h"
#include "comm/start_page.h"
#include "comm/target.h"
#include "comm/vnc.h"
#include "engine/controller.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/engine_flags.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/painter_factory.h"
#include "engine/poll_worker.h"
#include "engine/pointer.h"
#include "engine/teq_reader.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/builtin_pages.h"
#include "foundation/charsets.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_net.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "graphics/images.h"
#include "graphics/notices.h"
#include "graphics/view.h"
#include "qpl_addresses.h"
#include "qplib.h"
#include "hmi/audit.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/redundancy.h"
#include "values/station_list.h"
#include "values/symbols.h"
#include "values/sysvars.h"
#include "values/value_access.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

int g_mappedPictures = 0; // entries of the project's picture mapping "$$ImageMapping.csv"

constexpr int kName = VM_PATH_SIZE;

// What the current start page set; the page-loading state of the engine thread.
char g_currentTeq[kName];
char g_projectName[kName];
char g_mainTeq[kName];
char g_cgiRoot[VM_URL_SIZE];
char g_msgBoxPage[kName] = "MsgBox.teq";
char g_pagePpo[kName];
char g_startFile[kName]; // the start-page file of the last analysis (the project's time stamp)
int g_archives = 0;
// An archive of the start page that did not fit the RAM disk: retrying cannot help, and the
// start page's address must not give way to the main page's name.
bool g_archiveOverflow = false;
char g_startRequest[VM_URL_SIZE] = "";
int32_t g_displayW = 0, g_displayH = 0;
int g_redrawStart = 0;
int g_pageLoading = 0;
int g_loadMode = 0; // the request being served
// The page error says a page named by a jump did not load (the page before it stayed shown): the
// next page that loads ends it. Its code.
bool g_namedPageMissing = false;
int32_t g_namedPageError = VM_ERR_NONE;
// Pages that recently failed to load, each with the tick of its failure: a page whose event
// objects ask for pages that do not load on every redraw would otherwise ask the controller at the
// engine's pace and starve its value polls. A page loaded ends its own hold only.
struct MissedPage {
    char name[VM_URL_SIZE];
    uint32_t at;
};
MissedPage g_missed[8];

void missedPageKey(const char *name, char *key, int size) {
    STR_copy(key, name ? name : "", size);
    if (!STR_endsWithNoCase(key, ".teq")) STR_append(key, ".teq", size);
}

// The entry of name, or null.
MissedPage *findMissedPage(const char *name) {
    char key[VM_URL_SIZE];
    missedPageKey(name, key, sizeof key);
    for (MissedPage &m : g_missed)
        if (m.name[0] && STR_equalNoCase(m.name, key)) return &m;
    return nullptr;
}

void holdMissedPage(const char *name) {
    MissedPage *slot = findMissedPage(name);
    const uint32_t now = SYS_tickCount();
    if (!slot) { // a free entry, else the one held longest
        slot = &g_missed[0];
        for (MissedPage &m : g_missed) {
            if (!m.name[0]) {
                slot = &m;
                break;
            }
            if (now - m.at > now - slot->at) slot = &m;
        }
        missedPageKey(name, slot->name, sizeof slot->name);
    }
    slot->at = now;
}

void releaseMissedPage(const char *name) {
    if (MissedPage *m = findMissedPage(name)) m->name[0] = 0;
}
// A start page loaded in this run of the page engine and none is asked for since: the names of
// its project's pages and the relative addresses of its controller resolve against its base.
std::atomic<bool> g_pageBase{false};
std::atomic<bool> g_startTried{false}; // VM_startPageTried

int debugLevel() {
    return QP_Settings.debug_level & 0xff;
}

// URLs may hold a user's password: the log sees them redacted.
void logUrl(int stamp, const char *format, const char *url) {
    char safe[VM_URL_SIZE + 64];
    LOG_redactUrl(url ? url : "", safe, sizeof safe);
    LOG_printStr(stamp, format, safe);
}

void logUrlError(const char *format, const char *url) {
    char safe[VM_URL_SIZE + 64];
    LOG_redactUrl(url ? url : "", safe, sizeof safe);
    LOG_error(0, format, safe);
}

// The requested name is the URL or page the next load takes; it returns to the shown page
// when a load fails, so that the old page is asked for again.
void requestCurrentPage() {
    char current[256];
    if (CO_readValue("@CURRENT_PAGE", current) && current[0]) VM_setPageName(current);
}

bool isWebTarget() {
    return VM_getTargetHost()[0] != 0;
}

// Whole-number text ("3", "-1"): 1 and its value.
bool parseInt(const char *text, int *out) {
    if (!text || !*text) return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (*end || errno || v < -2147483647L || v > 2147483647L) return false;
    *out = int(v);
    return true;
}

} // namespace

// The page name that mirrors into the controller: without ".teq", upper-cased for CODESYS V2.
void VM_mirrorPageName(const char *page) {
    if (!g_pagePpo[0] || !page) return;
    char name[kName];
    STR_copy(name, page, sizeof name);
    size_t n = std::strlen(name);
    if (n > 4 && STR_equalNoCase(name + n - 4, ".teq")) name[n - 4] = 0;
    if (CodesysPageMode == 2) STR_toUpper(name);
    PPO_writeValue(g_pagePpo, name, 0);
}

// ---- Opening the project's files ------------------------------------------------------------------

namespace {

// A relative name of a local start page in a folder of its own, not on the RAM disk: its file
// lies beside the start page.
bool besideStartPage(const char *name) {
    return VM_getBaseUrl()[0] && !RA_exists(name) && !URL_isWebOrVnc(name) && !isWebTarget() &&
           !SYS_isAbsolutePath(name);
}

// Opens name beside the start page; -1 when it is not there.
RES_Handle openBeside(const char *name, const char *mode, char *used, int size) {
    char full[VM_URL_SIZE];
    if (URL_build(full, name, sizeof full, VM_getBaseUrl(), 1) <= 0) return -1;
    URL_normalizeSlashes(full);
    RES_Handle h = RES_open(full, mode);
    if (h >= 0 && used && size > 0) STR_copy(used, full, size);
    return h;
}

} // namespace

// The files of a local start page lie beside it: a relative name is read from the RAM disk (an
// archive of the start page extracted it) or from the start page's folder, else as it stands
// (working folder, built-in pages). A controller's files, URLs and absolute paths open as named.
RES_Handle VM_openProjectFile(const char *name, const char *mode, char *used, int size) {
    if (used && size > 0) STR_copy(used, name ? name : "", size);
    if (!name || !name[0]) return -1;
    if (besideStartPage(name)) {
        RES_Handle h = openBeside(name, mode, used, size);
        if (h >= 0) return h;
    }
    return RES_open(name, mode);
}

namespace {
// The reason the last failed-load screen gave; read by the host's thread.
std::mutex g_failureLock;
int32_t g_failureCode = VM_ERR_NONE;
char g_failureHeadline[64] = "";
char g_failureDetail[VM_URL_SIZE + 160] = ""; // the address as the rule shows it, a hint behind
// A start page that failed and is tried again: its address, and the reason its last try failed,
// which the screen and the host keep while the next try runs (under g_failureLock).
char g_retryAddress[VM_URL_SIZE] = "";
char g_retryHeadline[sizeof g_failureHeadline] = "";
char g_retryDetail[sizeof g_failureDetail] = "";
int32_t g_retryCode = VM_ERR_NONE;

void clearRetry() {
    {
        std::lock_guard<std::mutex> lock(g_failureLock);
        if (!g_retryAddress[0]) return;
        g_retryAddress[0] = g_retryHeadline[0] = g_retryDetail[0] = 0;
        g_retryCode = VM_ERR_NONE;
    }
    SYS_noticeHost(); // the desktop's status bar no longer says it is tried again
}
} // namespace

namespace {

// Pages are the project's own: a page missing beside a start page in a folder of its own is
// missing, never taken from the working folder, where another project's page of the same name
// may lie. The engine's built-in pages (and their replacements in the working folder) are the
// exception: every project shows them.
RES_Handle openPage(const char *name, const char *mode) {
    if (!name || !name[0]) return -1;
    if (!besideStartPage(name)) return RES_open(name, mode);
    RES_Handle h = openBeside(name, mode, nullptr, 0);
    if (h >= 0 || !BIP_find(name)) return h;
    return RES_open(name, mode);
}

// ---- Start-page parameters ------------------------------------------------------------------------

// "MessageBox": absent, the built-in page; empty, no message box; otherwise the named page.
void takeMessageBox() {
    const char *mb = HL_value("MessageBox");
    if (!mb) {
        // The engine's own box: written onto the RAM disk, never asked of a controller, which
        // would answer for it at every start.
        STR_copy(g_msgBoxPage, "MsgBox.teq", sizeof g_msgBoxPage);
        if (BIP_write(g_msgBoxPage) && RA_exists(g_msgBoxPage)) ERR_setBoxEnabled(1);
        return;
    } else if (!mb[0]) {
        g_msgBoxPage[0] = 0;
    } else {
        STR_copy(g_msgBoxPage, mb, sizeof g_msgBoxPage);
        if (!STR_endsWithNoCase(g_msgBoxPage, ".teq")) STR_append(g_msgBoxPage, ".teq", sizeof g_msgBoxPage);
    }
    if (!g_msgBoxPage[0]) return;
    // A CODESYS visualisation names the engine's own message box; its controller has none to ask for.
    if (CodesysPageMode != 0 && BIP_find(g_msgBoxPage) && BIP_write(g_msgBoxPage)) {
        ERR_setBoxEnabled(1);
        return;
    }
    RES_Handle h = openPage(g_msgBoxPage, "r");
    if (h >= 0) {
        RES_close(h);
        ERR_setBoxEnabled(1);
    }
}

void extractArchives() {
    const char *last = HL_value("LASTZIPINDEX");
    int n = 0;
    if (!last || !parseInt(last, &n) || n < 0 || n >= 32768) return;
    for (int i = 0; i <= n; i++) {
        char key[32];
        std::snprintf(key, sizeof key, "ZIPNAME%d", i);
        const char *zip = HL_value(key);
        if (zip && zip[0] && VM_loadZip(zip) > 0) g_archives++;
        if (zip && zip[0] && RA_purgePending()) {
            LOG_error(0, "Error: Archive \"%s\" does not fit the RAM disk\n", zip);
            g_archiveOverflow = true;
            return;
        }
    }
}

// Initial container values of the project: a CSV file, or the containers a TEQ page sets in its
// gained-focus actions (its objects are dropped again).
void loadInitialValues() {
    const char *csv = HL_value("InitCoCsvName");
    if ((QP_Settings.featureFlags & CFG_FEATURE_CSV_V1) && csv && csv[0]) {
        CO_setInitMode(1);
        CO_loadCsv(csv);
        CO_setInitMode(0);
        return;
    }
    const char *teq = HL_value("InitCoTEQName");
    if (!teq || !teq[0]) return;
    const int16_t objects = OB_getCount();
    const unsigned heap = MU_getHeapPosition();
    const int points = PPO_count();
    CO_setInitMode(1);
    if (VM_loadTeqFile(teq, 0, 0) == 0) {
        PPO_setValuesValid(1);
        OB_sendGainedFocusFrom(objects);
    }
    CO_setInitMode(0);
    OB_setCount(objects);
    PPO_truncateList(points);
    MU_setHeapPosition(heap);
}

void logSummary(int period, int lastIndex, int errorLimit, int warnTime) {
    if (debugLevel() == 0) return;
    LOG_printStr(0, " ProjectName      : %s\n", g_projectName);
    LOG_printInt(0, " TargetType       : %d\n", TargetType.load());
    LOG_printInt(0, " Period           : %d\n", period);
    LOG_printInt(0, " Nr.of TEQ files  : %d\n", lastIndex + 1);
    LOG_printInt(0, " encodeSpecialChar: %d\n", ENG_hasFlag(ENG_FLAG_ENCODE_SPECIAL) ? 1 : 0);
    if (const char *soap = HL_value("SOAPIF")) LOG_printStr(0, " SOAPIF           : %s\n", soap);
    LOG_printStr(0, " MainTEQName      : %s\n", g_mainTeq);
    LOG_printStr(0, " MessageBox       : %s\n", g_msgBoxPage[0] ? g_msgBoxPage : "disabled");
    LOG_printInt(0, " Nr.Errors/Warn   : %u\n", errorLimit);
    LOG_printInt(0, " Warn display time: %d\n", warnTime);
    char factors[64];
    std::snprintf(factors, sizeof factors, "%f / %f", double(TEQ_getScale(1)), double(TEQ_getScale(2)));
    LOG_printStr(0, " TEQ disp. factor : %s\n", factors);
    if (g_displayW) LOG_printInt(0, " SC_Display_W     : %d\n", g_displayW);
    if (g_displayH) LOG_printInt(0, " SC_Display_H     : %d\n", g_displayH);
}

// The parameters of an analysed start page (step 11 of the analysis). 1, or 0 without
// "ProjectName".
int takeParameters(const char *path) {
    HL_paramsLoaded = 1; // from here on symbols and parameters are looked up
    // The pictures a project maps to other names (SVG files for its bitmaps).
    g_mappedPictures = VendorCode == 'e' || VendorCode == 'u' ? SP_checkSvgNames("$$ImageMapping.csv", 24) : 0;
    if (STR_equal(HL_value("CsvFileVersion"), "1"))
        QP_Settings.featureFlags |= CFG_FEATURE_CSV_V1;
    else
        QP_Settings.featureFlags &= ~CFG_FEATURE_CSV_V1;
    extractArchives();
    takeMessageBox();

    const char *project = HL_value("ProjectName");
    if (!project) {
        char stamp[VM_URL_SIZE + 64];
        LOG_redactUrl(path, stamp, sizeof stamp);
        LOG_printStr(1, "Undefined param=\"ProjectName\" in html file\n %s\n", stamp);
        STR_copy(g_projectName, "ProjectName", sizeof g_projectName);
        ENG_setPageError(VM_ERR_INVALID);
        return 0;
    }
    STR_copy(g_projectName, project, sizeof g_projectName);

    int period = int(VM_getPeriod());
    if (const char *p = HL_value("Period")) {
        int v = 0;
        period = parseInt(p, &v) && v > 0 ? v : 1000;
        VM_setPagePeriod(unsigned(period));
    }
    int lastIndex = 0, firstIndex = 0, mainIndex = 0;
    parseInt(HL_value("LastFileIndex"), &lastIndex);
    parseInt(HL_value("FirstFileIndex"), &firstIndex);
    parseInt(HL_value("Main"), &mainIndex);
    if (const char *enc = HL_value("encodeSpecialChar"); enc && STR_equalNoCase(enc, "on"))
        ENG_setFlag(ENG_FLAG_ENCODE_SPECIAL, true);
    if (const char *f = HL_value("TEQDISPLAYFACTOR")) {
        char *end = nullptr;
        float factor = std::strtof(f, &end);
        if (end == f || *end || !(factor > 0.0f)) {
            LOG_printStr(0, "Failed to parse HTML param.=\"TEQDISPLAYFACTOR\":\n value=\"%s\"\n", f);
        } else if (TEQ_getScaleMode() == 1.0f) {
            TEQ_setScale(factor, 0);
        }
    }
    int errorLimit = 3;
    if (const char *e = HL_value("CGIFAILNBR_UNTILWARN")) {
        int v = 0;
        if (parseInt(e, &v) && v >= 0) errorLimit = v;
    }
    PPO_setFailureLimit(unsigned(errorLimit));
    int warnTime = ERR_getBoxTime();
    if (const char *w = HL_value("WARNDISPLAYTIME_UNTILCLEARMSGBOX")) {
        int v = 0;
        if (parseInt(w, &v) && v > 0 && (warnTime == 0 || v < warnTime)) {
            warnTime = v;
            ERR_setBoxTime(v);
        }
    }
    if (const char *cgi = HL_value("CGI_RELATIVTOROOT")) {
        STR_copy(g_cgiRoot, cgi, sizeof g_cgiRoot - 1);
        size_t n = std::strlen(g_cgiRoot);
        if (n && g_cgiRoot[n - 1] != '/') STR_append(g_cgiRoot, "/", sizeof g_cgiRoot);
    }
    if (const char *m = HL_value("MainTEQName")) STR_copy(g_mainTeq, m, sizeof g_mainTeq);
    parseInt(HL_value("SC_Display_W"), &g_displayW);
    parseInt(HL_value("SC_Display_H"), &g_displayH);
    logSummary(period, lastIndex, errorLimit, warnTime);

    loadInitialValues();
    CO_writeValue("IsWebBrowser", isWebTarget() ? "1" : "0");
    CO_writeValue("uQuill.VERSION", "148");
    if (PPO_accessMode() == 0) STN_init(); // the panels this one can switch to

    const char *symbols = HL_value("InitPPOASCIIName");
    if (symbols && symbols[0]) TCR_loadFile(symbols);
    if (CodesysPageMode == 0) VM_loadCss("SC_Styles.css");

    if (const char *mirror = HL_value("MirrorPPOName"); mirror && mirror[0]) {
        const TcrEntry *entry = TCR_findBySymbol(mirror);
        const char *address = entry ? TCR_address(entry) : nullptr;
        STR_copy(g_pagePpo, address && address[0] ? address : mirror, sizeof g_pagePpo);
    }
    TGT_readParams();

    if (lastIndex == firstIndex) mainIndex = -1;
    if (g_mainTeq[0])
        VM_setPageName(g_mainTeq);
    else
        VM_setPageNumber(mainIndex);

    if (const char *tags = HL_value("TORVANEHTMLTAGSFILEName"); tags && tags[0]) {
        char lang[kName];
        STR_copy(lang, tags, sizeof lang - 4);
        if (!STR_endsWithNoCase(lang, ".csv")) STR_append(lang, ".csv", sizeof lang);
        CO_writeValue("@LANGUAGE", lang);
    }
    // The project's static tag list joins the start page's parameters; "PM_AM" may come from it.
    if (const char *tags = HL_value("StaticHTMLTagsFileName"); tags && tags[0]) SP_loadStaticCsv(tags);
    HL_loadPmAm();
    return 1;
}

// A page whose refresh element leads to the Simatic portal ("portal.mwsl").
bool refreshesToPortal(const char *file) {
    RES_Handle h = file && *file ? RES_open(file, "r") : -1;
    if (h < 0) return false;
    SP_Reader r;
    SP_openStream(&r, h);
    bool portal = false;
    if (SP_findKeyword(&r, "<meta http-equiv='refresh' ")) {
        static constexpr char kPortal[] = "portal.mwsl";
        size_t matched = 0;
        for (int32_t c; !portal && (c = SP_getc(&r)) >= 0 && c != '>';) {
            matched = c == kPortal[matched] ? matched + 1 : (c == kPortal[0] ? 1 : 0);
            portal = matched == sizeof kPortal - 1;
        }
    }
    RES_close(h);
    return portal;
}

// The CODESYS V3 client registered for the start page; false (shown, logged, restarted) when not.
bool connectCodesysV3(const char *path) {
    ENG_setFlag(ENG_FLAG_ENCODE_SPECIAL, true);
    const int c = CDS3_connect(QP_Settings.teq_cache == 2, path);
    if (c >= 0) return true;
    if (!VM_isLooping()) return false; // told to stop while connecting: no message to show
    char safe[VM_URL_SIZE + 64];
    LOG_redactUrl(path, safe, sizeof safe);
    if (c == -7) {
        CodesysPageMode = 0;
        HTTP_openAuthenticationPage();
        return false;
    }
    if (c == -1) {
        static constexpr char kBusy[] = "CoDeSys V3 Client registration failed. Maybe client is busy ...";
        VM_showMessageLoop(6, VM_drawMessageScreen, kBusy, safe);
        LOG_printStr(0, "%s\n", kBusy);
    } else {
        char why[CO_VALUE_SIZE];
        if (!CO_readValue("cds3_error", why) || !why[0]) STR_copy(why, safe, sizeof why);
        VM_showMessageLoop(6, VM_drawMessageScreen, "CoDeSys V3 Failed!", why);
        LOG_printStr(0, "CoDeSys V3 Failed!\n %s\n", safe);
    }
    VM_requestRestart(1);
    return false;
}

// A start page that failed is tried again unless the configuration page or the start-up prompt
// follows (restartAfterFailure): its failed-load screen says so, and, until a try loads it or
// another address is asked for, so does the screen that stands while the next try runs.
void noteRetry(const char *path) {
    const bool again = path && !QP_Settings.prompt_url && !VM_canRestartToConfig();
    std::lock_guard<std::mutex> lock(g_failureLock);
    STR_copy(g_retryAddress, again ? path : "", sizeof g_retryAddress);
    g_retryHeadline[0] = g_retryDetail[0] = 0; // the reason follows with the failure's note
}

// A try of the start page tried again: its address is the retry's.
bool isRetryOf(const char *path) {
    std::lock_guard<std::mutex> lock(g_failureLock);
    return g_retryAddress[0] && path && STR_equal(path, g_retryAddress);
}

// What follows a start page that failed: the configuration page, or the start again.
void restartAfterFailure() {
    if (VM_canRestartToConfig()) {
        VM_restartAtConfig();
    } else {
        VM_requestRestart(1);
        requestCurrentPage();
    }
}

// A load that failed because the host asked for another page meanwhile (its transfer was
// cancelled for it): no failure is shown or reported, and no restart made; the host's page follows.
bool cancelledForHost(const char *path) {
    if (!ENG_navigationPending()) return false;
    char safe[VM_URL_SIZE + 64];
    LOG_redactUrl(path, safe, sizeof safe);
    LOG_printStr(0, "Not loaded (the host asked for another page): %s\n", safe);
    return true;
}

// The failure screens of a start page: shown about 3 s, reported and logged.
void startPageFailed(int r, const char *path) {
    if (cancelledForHost(path)) return;
    noteRetry(path);
    if (QP_Settings.config_page[0]) {
        if (!ENG_hasFlag(ENG_FLAG_AUTH_SERVER | ENG_FLAG_AUTH_PROXY)) VM_clearAll();
        VM_clearView();
    }
    char safe[VM_URL_SIZE + 64];
    LOG_redactUrl(path, safe, sizeof safe);
    if (r == -13) {
        VM_showLoadFailure(VM_ERR_CDS_SSL, safe);
        LOG_printStr(0, "CoDeSys WebVisu with SSL not supported!\n %s\n", safe);
        CodesysPageMode = 0;
    } else if (r == SP_NOT_START_PAGE) {
        // The screen gives the page error's headline, as the host and qphost do.
        char text[64];
        QPL_pageErrorHeadline(VM_ERR_INVALID, QPL_INVALID_NO_START_PAGE, text, sizeof text);
        VM_noteLoadFailure(VM_ERR_INVALID, text, safe);
        ENG_setPageError(VM_ERR_INVALID);
        VM_showMessageLoop(6, VM_drawMessageScreen, text, safe);
        LOG_printStr(0, "Invalid HTML file!\n %s\n", safe);
    } else {
        // Why, as far as the fetch learned it: no server (and why not), or the server's answer.
        int32_t code = VM_ERR_NOT_FOUND;
        const int status = SP_refusedStatus();
        if (SP_connectionFailed()) // a web address: also one whose host did not resolve
            code = VM_connectionErrorCode(SP_connectionError());
        else if (status >= 300 && status <= 999 && status != 404) // 3xx: redirects without end
            code = VM_ERR_HTTP + status;
        // A refused certificate says why it was refused.
        VM_showLoadFailure(code, safe, code == VM_ERR_CERTIFICATE ? SP_connectionError() : 0);
        if (code == VM_ERR_NOT_FOUND) LOG_printStr(0, "File not found: %s\n", safe);
    }
    restartAfterFailure();
}

} // namespace

// ---- Load failures ----------------------------------------------------------------------------------------

int32_t VM_connectionErrorCode(int socketError) {
    switch (socketError) {
    case SOCK_ERR_RESOLVE:
        return VM_ERR_HOST_UNKNOWN;
    case SOCK_ERR_CONNREFUSED:
        return VM_ERR_REFUSED;
    case SOCK_ERR_CERTIFICATE:
    case SOCK_ERR_CA_FILE_UNREAD:
    case SOCK_ERR_NOT_BY_CA:
        return VM_ERR_CERTIFICATE;
    case SOCK_ERR_PROXY:
        return VM_ERR_PROXY;
    default:
        return VM_ERR_CONNECTION;
    }
}

void VM_noteLoadFailure(int32_t code, const char *headline, const char *detail, const char *hint) {
    // The reason reaches the host, the desktop's status bar and qphost's line: the address it
    // names passes the one rule of what may be shown, whoever noted it.
    char shown[sizeof g_failureDetail];
    LOG_redactUrl(detail ? detail : "", shown, sizeof shown);
    if (hint && *hint) {
        STR_append(shown, ": ", sizeof shown);
        STR_append(shown, hint, sizeof shown);
    }
    {
        std::lock_guard<std::mutex> lock(g_failureLock);
        g_failureCode = code;
        STR_copy(g_failureHeadline, headline ? headline : "", sizeof g_failureHeadline);
        STR_copy(g_failureDetail, shown, sizeof g_failureDetail);
        if (code != VM_ERR_NONE && g_retryAddress[0]) { // the reason stays while the next try runs
            STR_copy(g_retryHeadline, g_failureHeadline, sizeof g_retryHeadline);
            STR_copy(g_retryDetail, g_failureDetail, sizeof g_retryDetail);
            g_retryCode = code;
        }
    }
    SYS_noticeHost(); // the desktop's status bar gives the reason
}

int VM_isRetrying() {
    std::lock_guard<std::mutex> lock(g_failureLock);
    return g_retryAddress[0] ? 1 : 0;
}

int32_t VM_shownPageError() {
    const int32_t code = ENG_getPageError();
    if (code != VM_ERR_NONE) return code;
    std::lock_guard<std::mutex> lock(g_failureLock);
    return g_retryAddress[0] && g_retryHeadline[0] ? g_retryCode : VM_ERR_NONE;
}

int VM_copyRetryReason(char *out, int size) {
    if (!out || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(g_failureLock);
    out[0] = 0;
    if (!g_retryAddress[0] || !g_retryHeadline[0]) return 0;
    STR_copy(out, g_retryHeadline, size);
    if (g_retryDetail[0]) {
        STR_append(out, " ", size);
        STR_append(out, g_retryDetail, size);
    }
    return 1;
}

int VM_copyNotedFailure(char *headline, int headlineSize, char *detail, int detailSize) {
    const int32_t code = ENG_getPageError();
    std::lock_guard<std::mutex> lock(g_failureLock);
    if (code == VM_ERR_NONE || code != g_failureCode || !g_failureHeadline[0]) return 0;
    if (headline) STR_copy(headline, g_failureHeadline, headlineSize);
    if (detail) STR_copy(detail, g_failureDetail, detailSize);
    return 1;
}

void VM_copyLoadFailure(char *out, int size) {
    if (!out || size <= 0) return;
    char headline[sizeof g_failureHeadline], detail[sizeof g_failureDetail];
    if (!VM_copyNotedFailure(headline, sizeof headline, detail, sizeof detail)) {
        // Between the tries of a start page tried again, its last try's reason stands.
        if (ENG_getPageError() == VM_ERR_NONE && VM_copyRetryReason(out, size)) return;
        QPL_pageErrorHeadline(ENG_getPageError(), QPL_INVALID_NO_START_PAGE, out, size);
        return;
    }
    STR_copy(out, headline, size);
    if (detail[0]) {
        STR_append(out, " ", size);
        STR_append(out, detail, size);
    }
}

void VM_showLoadFailure(int32_t code, const char *detail, int cause) {
    char text[64];
    QPL_pageErrorHeadline(code, cause, text, sizeof text);
    // A certificate the engine refused is made acceptable in the settings, and the proxy the own
    // client does not use is reached by the other road: the screen says which setting. A refused
    // certificate names its address too, as every other failure does, and then why.
    static constexpr char kProxyHint[] = "The own HTTP client uses no proxy: mfc_http_en 3 goes through http_proxy";
    if (code != VM_ERR_NOT_FOUND) {
        LOG_printStr(0, "%s", text);
        LOG_printStr(0, " %s\n", detail ? detail : "");
    }
    // The hint follows the address as the rule shows it: a value the rule hides runs to the end
    // of the text that holds it, and the hint is no part of it.
    if (code == VM_ERR_CERTIFICATE) VM_noteLoadFailure(code, text, detail, WI_certificateHint(cause));
    else VM_noteLoadFailure(code, text, code == VM_ERR_PROXY ? kProxyHint : detail);
    ENG_setPageError(code); // after the note: the reason and its code are current together
    char headline[64], shown[VM_URL_SIZE + 160];
    VM_copyNotedFailure(headline, sizeof headline, shown, sizeof shown);
    VM_showMessageLoop(6, VM_drawShownMessageScreen, text, shown);
}

// ---- The page request ----------------------------------------------------------------------------------

namespace {
std::atomic<int> g_loadingPage{0}; // read by the host's thread (QPL_start cancels a load under way)
} // namespace

int VM_isLoadingPage() {
    return g_loadingPage.load();
}

namespace {
// Before any page the view has no size: the host's window gives it one, so that a notice shows
// while the start page is awaited, however long its controller takes to answer.
void takeHostSize() {
    int32_t w = 0, h = 0;
    ENG_getHostSize(&w, &h);
    GW_takeWindowSize(w, h);
}

// While the start page that failed is tried again, the screen keeps why its last try failed
// and that it is tried again, in place of the loading notice; another address ends the retry.
bool showRetryScreen(const char *address) {
    if (!isRetryOf(address)) {
        clearRetry();
        return false;
    }
    char headline[sizeof g_retryHeadline], detail[sizeof g_retryDetail];
    {
        std::lock_guard<std::mutex> lock(g_failureLock);
        STR_copy(headline, g_retryHeadline, sizeof headline);
        STR_copy(detail, g_retryDetail, sizeof detail);
    }
    if (!headline[0]) return false;
    takeHostSize();
    GW_setLoadingIndicator(0);
    // The kept reason is already as the rule shows it: masked again, a hint behind a hidden
    // value would go with it.
    VM_drawShownMessageScreen(headline, detail);
    return true;
}
} // namespace

void VM_showLoading() {
    takeHostSize();
    GW_setLoadingIndicator(1);
}

int VM_loadNewPage() {
    struct Loading {
        Loading() { g_loadingPage = 1; }
        ~Loading() { g_loadingPage = 0; }
    } loading;
    VM_clearNewPageFlag();
    if (MH_isPressed() || VM_isDialogOpen()) return 0; // a press or a dialog finishes first
    PW_settle(); // the values of the page left, asked before, are its own
    // The frame that stands may not have reached the host yet (one that shows the values a
    // refresh lost, drawn right before a redundant pair's switch asked for this load): it stays
    // offered while the page is torn down.
    if (GW_frameOwed(nullptr)) ENG_noticeFrameOwed();
    const int mode = VM_takeNewPageMode();
    g_loadMode = mode;
    VM_clearProjectChanged();
    DLG_setLoading(0);
    VM_setDialogPage("");
    char asked[VM_URL_SIZE];
    VM_copyPageName(asked, sizeof asked);
    if (mode != VM_REQ_URL || !showRetryScreen(asked)) VM_showLoading();
    switch (mode) {
    case VM_REQ_URL: {
        g_pageBase = false;
        if (QP_Settings.teq_cache == 2) {
            char url[VM_URL_SIZE];
            VM_copyPageName(url, sizeof url);
            g_pageBase = VM_walkProject(url, nullptr, VM_WALK_PRELOAD, 0, 0) == 0;
        } else {
            g_pageBase = VM_loadStartPage() != 0;
        }
        break;
    }
    case VM_REQ_PAGE:
    case VM_REQ_RELOAD:
    case VM_REQ_RELOAD_NO_HISTORY:
    case VM_REQ_RELOAD_KEEP_VIEW:
        VM_loadPageByName(mode);
        break;
    default:
        break;
    }
    if (RA_purgePending() && mode == VM_REQ_URL && g_archiveOverflow) {
        // The error stays shown and the address stays the start page's.
        RA_purgeCache();
        VM_setPageName(g_startRequest);
        ENG_setPageError(VM_ERR_INVALID);
        g_pageBase = false;
    } else if (RA_purgePending() && mode != VM_REQ_NONE) {
        VM_requestNewPage(mode); // again after the purge
    }
    g_archiveOverflow = false;
    g_loadMode = 0;
    return 1;
}

// ---- Start pages ---------------------------------------------------------------------------------------

int VM_loadStartPage() {
    char requested[VM_URL_SIZE];
    VM_copyPageName(requested, sizeof requested);
    STR_copy(g_startRequest, requested, sizeof g_startRequest);
    g_archiveOverflow = false;
    // The units of the redundant pair the last start page named stand in for the requested page.
    // A unit whose page could not be loaded is marked unavailable.
    char alt[2][VM_URL_SIZE] = {"", ""};
    if (SP_isRedundant()) {
        RED_copyUrl(0, alt[0], sizeof alt[0]);
        RED_copyUrl(1, alt[1], sizeof alt[1]);
    }
    const int asked = RED_unitOf(requested);
    const bool fallA = alt[0][0] && asked != 0;
    const bool fallB = alt[1][0] && asked != 1;
    // Only a page that failed (an error code says why) hands over: a login or authentication
    // page it opened stays. A failed start page asks for a restart; a fall-back goes on instead.
    auto failed = [](const char *url) {
        if (ENG_getPageError() == VM_ERR_NONE) return false;
        const int unit = RED_unitOf(url);
        if (unit >= 0) SP_setRedundancyFailMask(SP_redundancyFailMask() | RED_failBit(unit));
        return true;
    };
    auto loaded = [](const char *url) {
        VM_clearRestart();
        return loadHtmlFile(url) == 1;
    };
    if (loadHtmlFile(requested) == 1) return 1;
    if (!failed(requested)) return 0;
    if (fallA && VM_isLooping() && !ENG_navigationPending()) {
        if (loaded(alt[0])) return 1;
        if (!failed(alt[0])) return 0;
    }
    if (fallB && VM_isLooping() && !ENG_navigationPending()) {
        if (loaded(alt[1])) return 1;
        failed(alt[1]);
    }
    return 0;
}

// A start page that fails before its analysis began takes the page of the old address with it,
// as one that fails later does (the analysis clears first): the failed-load screen that follows
// says why, and no old page stands as if it were the new one.
static void dropStandingPage() {
    if (!ENG_hasFlag(ENG_FLAG_AUTH_SERVER | ENG_FLAG_AUTH_PROXY)) VM_clearAll();
}

// ---- A change of controller, as the screen shows it ---------------------------------------------------

namespace {
// The start page asked for last in this run of the page engine: what stands on the screen is its
// controller's page or its failed-load screen.
char g_askedPage[VM_URL_SIZE] = "";
bool g_askedAny = false;
std::atomic<int> g_openingController{0}; // read by the desktop program's status bar

// Another controller's start page: from here on no host shows the old page (or the old address's
// failed-load screen) as if it stood for the new one. The page goes, and the view says that the
// other controller is being opened until its page or its failure shows.
struct OpeningScreen {
    explicit OpeningScreen(const char *path, bool retry) {
        const bool other = !retry && g_askedAny && !CTR_sameController(path, g_askedPage);
        STR_copy(g_askedPage, path, sizeof g_askedPage);
        g_askedAny = true;
        if (!other) return;
        dropStandingPage();
        GW_setLoadingIndicator(0);
        VM_drawConnectingScreen();
        g_openingController = 1;
        SYS_noticeHost();
    }
    ~OpeningScreen() {
        if (g_openingController.exchange(0)) SYS_noticeHost();
    }
    bool shown() const { return g_openingController.load() != 0; }
};
} // namespace

void VM_showOpeningController(const char *path) {
    if (!path || !g_askedAny || CTR_sameController(path, g_askedPage)) return;
    GW_setLoadingIndicator(0);
    VM_drawConnectingScreen();
    g_openingController = 1; // until its load ends (OpeningScreen)
    SYS_noticeHost();
}

int VM_isOpeningController() {
    return g_openingController.load();
}

int loadHtmlFile(const char *path) {
    if (!path) return 0;
    if (debugLevel() > 1) logUrl(0, "loadHtmlFile(%s)\n", path);
    const bool retry = isRetryOf(path);
    if (!retry) clearRetry(); // another page of a redundant pair: no longer the one tried again
    ENG_setPageError(VM_ERR_NONE);
    VM_noteLoadFailure(VM_ERR_NONE, "", "");
    // A kind of address this build does not open is said to be one: no connection is tried, so
    // none failed.
    const QPL_AddressKind *kind = QPL_addressKind(path);
    if (!kind || !kind->served) {
        dropStandingPage();
        char safe[VM_URL_SIZE + 64];
        LOG_redactUrl(path, safe, sizeof safe);
        LOG_error(0, "Address not supported by this build: %s\n", safe);
        char text[64];
        QPL_pageErrorHeadline(VM_ERR_INVALID, QPL_INVALID_UNSUPPORTED, text, sizeof text);
        VM_noteLoadFailure(VM_ERR_INVALID, text, safe);
        ENG_setPageError(VM_ERR_INVALID);
        VM_showMessageLoop(6, VM_drawMessageScreen, text, safe);
        requestCurrentPage();
        return 0;
    }
    if (!VM_resolvePagePath(path, 0)) {
        dropStandingPage();
        logUrlError("Error: Invalid URL or HTML file [%s]\n", path);
        // Said by the screen that stands while no page is loaded.
        char safe[VM_URL_SIZE + 64], text[64];
        LOG_redactUrl(path, safe, sizeof safe);
        QPL_pageErrorHeadline(VM_ERR_INVALID, QPL_INVALID_NO_START_PAGE, text, sizeof text);
        VM_noteLoadFailure(VM_ERR_INVALID, text, safe);
        ENG_setPageError(VM_ERR_INVALID);
        requestCurrentPage();
        return 0;
    }
    g_pagePpo[0] = 0;
    OB_sendLostFocusAll();
    const OpeningScreen opening(path, retry);
    if (!opening.shown() && PPO_accessMode() != 0 && !retry) GW_drawConnecting(); // a retry's screen says more
    VM_forgetUrlCredentials();
    const char *file = VM_resolvePagePath(path, 1);
    if (STR_startsWithNoCase("https://", path)) {
        ENG_setFlag(ENG_FLAG_HTTPS, true);
        QP_Settings.mfc_http_en = 3;
    }
    char text[VM_PATH_SIZE];
    STR_copy(text, file ? file : "", sizeof text);
    const int r = VM_analyseStartPage(path, text);
    if (ENG_getPageError() == VM_ERR_NONE) clearRetry(); // this try did not fail
    return r;
}

int VM_analyseStartPage(const char *path, const char *text) {
    STR_copy(g_startFile, text ? text : "", sizeof g_startFile);
    const bool authPending = ENG_hasFlag(ENG_FLAG_AUTH_SERVER | ENG_FLAG_AUTH_PROXY);
    if (!authPending) VM_clearAll();
    CTR_take(path); // the old page is gone: no file of the old controller or folder is open
    HL_reset(); // the parameters of the previous start page are not this page's
    HL_setInUse(1);
    g_mainTeq[0] = g_cgiRoot[0] = 0;
    g_displayW = g_displayH = 0;

    // Credentials of the address go to the HTTP client's settings, never into the log, for this
    // origin only: the settings file keeps its own, and another origin gets those back.
    if (VM_getUrlUser()[0]) CFG_setSessionCredentials(0, VM_getUrlUser(), VM_getUrlPassword());
    VM_setAuthUri(isWebTarget() ? VM_getTargetHost() : nullptr, ENG_hasFlag(ENG_FLAG_HTTPS));
    if (VM_getS7Login()[0]) {
        CO_writeValue("QP_Config.S7_user", VM_getS7Login());
        CO_writeValue("QP_Config.S7_pass", VM_getS7Password());
    }
    ENG_setFlag(ENG_FLAG_ENCODE_SPECIAL, false);
    g_archives = 0;

    vnc_close(); // a new address ends a remote screen that was shown
    CDS3_disconnect(); // ... and a CODESYS V3 visualisation
    if (STR_startsWithNoCase("vnc:", path)) {
        char url[VM_URL_SIZE];
        STR_copy(url, path, sizeof url);
        vnc_stripPassword(url); // kept by the session, never in the current URL
        // The host the session connects to: the whole authority, by the engine's one reading.
        URL_Authority parts;
        URL_splitAuthority(url, &parts);
        const char *host = url + parts.start;
        char hostText[VM_URL_SIZE];
        STR_copy(hostText, host, static_cast<int>(std::min<size_t>(sizeof hostText, parts.hostEnd - parts.start + 1)));
        const char *rest = url[parts.hostEnd] ? url + parts.hostEnd + 1 : "";
        // The remote screen's host serves no pages: its dialogs (the password keypad, the error
        // box) are the local and built-in pages, never requested from the VNC port.
        VM_setTarget("", "");
        // A host that may be a part of a password ("adm:pw" of "vnc://adm:pw/x@panel/24") names
        // no server: it is not connected to, and no line names it.
        const size_t hostAt = static_cast<size_t>(host - url);
        int opened = -3;
        if (URL_hostMayBeNamed(url, hostAt, hostAt + std::strlen(hostText))) opened = vnc_open(hostText, rest);
        if (opened != 0) {
            // Said at once, with the reason: the operator sees it, the host reads it. The address
            // as it was given, as the one rule shows it (qphost names it so too).
            char safe[VM_URL_SIZE + 64];
            LOG_redactUrl(path, safe, sizeof safe);
            if (cancelledForHost(url)) return 0;
            const int32_t code = opened == -2   ? VM_connectionErrorCode(vnc_connectError())
                                 : opened == -3 ? VM_ERR_HOST_UNKNOWN
                                                : VM_ERR_INVALID;
            noteRetry(path);
            VM_showLoadFailure(code, safe);
            restartAfterFailure();
            return 0;
        }
        VM_setPagePeriod(50);
        VM_requestFullRedraw();
        VM_setState(100);
        VM_setCurrentUrl(url);
        return 1;
    }

    // A controller's start page is fetched as its file behind the base ("?" asks for the folder's
    // default page); a local one is read as it was named.
    const char *page = path;
    if (isWebTarget() && URL_isHttp(path)) page = text && *text ? text : "?";
    int r = SP_analyseStartPage(page);
    if (r == 0) r = -1;
    if (!VM_isLooping()) return r;
    if (r == 301 || r == 302 || r == 303 || r == 305 || r == 307) return 0;

    if (VM_convertAction() == 0) {
        if (r == 401 || r == 407) {
            VM_setCurrentUrl(path);
            HTTP_openAuthenticationPage();
            return 0;
        }
        if (r == SP_LOGIN_FORM) {
            VM_setCurrentUrl(path);
            VM_openBuiltInPage(DLG_LOGIN_FORM);
            return 0;
        }
        // A Simatic controller's pages answer after its web login: its portal redirect.
        if (r == SP_NOT_START_PAGE && STR_startsWith("awp/", VM_getBaseUrl()) && refreshesToPortal(text)) {
            VM_setCurrentUrl(path);
            S7_loginFromSettings(VM_getTargetHost());
            return 0;
        }
    } else if (r == 401) {
        VM_showMessageLoop(6, VM_drawMessageScreen, "PCD password required!", "");
        VM_reloadUrl(1, 0);
    }

    if (r < 0) {
        startPageFailed(r, path);
        return 0;
    }
    if (isWebTarget()) ENG_setPageError(VM_ERR_NONE);
    // The web-service pages of a Simatic controller need its login once.
    if (isWebTarget() && VendorCode == VC_SERVICE_ITEM_LISTS && S7_loginState()->state == 0)
        S7_loginFromSettings(VM_getTargetHost());

    VM_setCurrentUrl(path);
    if (QP_Settings.srv_code_page_file[0]) CS_loadCodePage(QP_Settings.srv_code_page_file);
    if (r == 1) ENG_setFlag(ENG_FLAG_AUTH_SERVER | ENG_FLAG_AUTH_PROXY, false);
    if (CodesysPageMode == 2) CDS_loadProject();
    if (CodesysPageMode == 3 && !connectCodesysV3(path)) return 0;

    if (!takeParameters(path)) return 0;

    VM_setState(3);
    if (CodesysPageMode == 3) {
        CDS3_firstView(g_mainTeq);
        VM_setState(4); // the visualisation is its own page: nothing more is read
        CO_writeValue("@CURRENT_PAGE", g_mainTeq);
        VM_notifyViewChanged(g_mainTeq); // the host hears of the visualisation as of a page
        VM_requestFullRedraw();
        return 1;
    }
    if (!VM_isWalkingProject()) {
        char requested[VM_URL_SIZE];
        VM_copyPageName(requested, sizeof requested);
        if (requested[0]) {
            CO_writeValue("@CURRENT_PAGE", requested);
            VM_loadPageByName(VM_REQ_PAGE);
        } else {
            VM_requestNewPage(VM_REQ_PAGE);
        }
    }
    VM_requestFullRedraw();
    return 1;
}

void VM_restartAtConfig() {
    VM_resetPageState();
    VM_resetUrlState();
    VM_openUrl(QP_Settings.config_page);
    ERR_clear();
    VM_setTargetFromUrl("");
}

// ---- TEQ pages ---------------------------------------------------------------------------------------

void VM_setPageNumber(int n) {
    if (g_projectName[0]) {
        char name[kName + 16];
        if (n == -1)
            std::snprintf(name, sizeof name, "%.*s.teq", kName - 1, g_projectName);
        else
            std::snprintf(name, sizeof name, "%.*s%i.teq", kName - 1, g_projectName, n);
        VM_setPageName(name);
    }
    g_pageLoading = 1;
    g_redrawStart = n;
}

namespace {
// The host, the screen and the status bar learn that the page named is not there.
void notePageMissing(const char *name) {
    char text[64];
    QPL_pageErrorHeadline(VM_ERR_NOT_FOUND, 0, text, sizeof text);
    VM_noteLoadFailure(VM_ERR_NOT_FOUND, text, name);
    ENG_setPageError(VM_ERR_NOT_FOUND);
}

// The page named is there but could not be read.
void notePageUnreadable(const char *name) {
    char text[64];
    QPL_pageErrorHeadline(VM_ERR_INVALID, QPL_INVALID_PAGE_FAILED, text, sizeof text);
    VM_noteLoadFailure(VM_ERR_INVALID, text, name);
    ENG_setPageError(VM_ERR_INVALID);
}
} // namespace

int VM_loadPageByName(int mode) {
    char name[VM_URL_SIZE];
    VM_copyPageName(name, sizeof name);
    const unsigned char c = static_cast<unsigned char>(name[0]);
    if (c <= ' ' || c == '?' || STR_equal(name, "...")) return 0;
    char jumped[VM_URL_SIZE]; // as the jump named it (a page number too)
    STR_copy(jumped, name, sizeof jumped);
    int number = 0;
    if (parseInt(name, &number)) {
        VM_setPageNumber(number);
        VM_copyPageName(name, sizeof name);
    } else if (!STR_endsWithNoCase(name, ".teq")) {
        STR_append(name, ".teq", sizeof name);
    }
    char asked[VM_URL_SIZE];
    STR_copy(asked, name, sizeof asked);
    int r = VM_loadTeqPage(name, mode);
    // Held before the page before it is read again: whatever way it failed, the page is not
    // asked for again within the hold.
    if (r != 0) holdMissedPage(jumped);
    // The page is not there and the shown one stays (it was not torn down for it).
    const bool missedWhileShown = r == 404 && MU_getHeapPosition() != 0;
    // The page is there but could not be read: its reason is said anew below.
    const bool unreadable = r != 0 && r != 404;
    if (g_namedPageMissing && !missedWhileShown && !unreadable) {
        // A page an earlier jump missed is no reason once this load has decided anew.
        g_namedPageMissing = false;
        if (ENG_getPageError() == g_namedPageError) {
            ENG_setPageError(VM_ERR_NONE);
            VM_noteLoadFailure(VM_ERR_NONE, "", "");
        }
    }
    if (r != 0 && MU_getHeapPosition() == 0) {
        // Nothing is left on the screen: ask for the previous page once more.
        VM_copyPageName(name, sizeof name);
        if (name[0] && !STR_endsWithNoCase(name, ".teq")) STR_append(name, ".teq", sizeof name);
        if (name[0]) r = VM_loadTeqPage(name, mode);
        if (r != 0 && MU_getHeapPosition() == 0)
            LOG_printStr(0, "Critical error: empty heap1, unable to reload the previous TEQ file!\n",
                         nullptr);
        // The failed-load screen that follows names why: the page is not there. The reason is
        // noted with its code, so that the screen, the host and the status bar name the page.
        if (r == 404 && MU_getHeapPosition() == 0 && ENG_getPageError() == VM_ERR_NONE && !unreadable)
            notePageMissing(asked);
    } else if (missedWhileShown) {
        // The host hears why, as it would of a start page's missing page; the standing page is
        // still the one loaded, drawn and offered as before.
        notePageMissing(asked);
        g_namedPageMissing = true;
        g_namedPageError = VM_ERR_NOT_FOUND;
        VM_setState(4);
    }
    if (unreadable) {
        // The page before it is shown again (or the failed-load screen): the host hears why.
        notePageUnreadable(asked);
        g_namedPageMissing = true;
        g_namedPageError = VM_ERR_INVALID;
    }
    if (r != 0) return 0;
    if (!unreadable) releaseMissedPage(jumped);
    VM_setState(4);
    if (g_pagePpo[0]) PPO_register(g_pagePpo);
    return 1;
}

int VM_isMissedPageHeld(const char *name) {
    const MissedPage *m = name ? findMissedPage(name) : nullptr;
    // Unsigned difference: right across the tick's wrap.
    return m && SYS_tickCount() - m->at < VM_MISSED_PAGE_HOLD_MS ? 1 : 0;
}

int VM_loadTeqPage(const char *path, int mode) {
    g_pageLoading = 1;
    GW_statBeginPage(); // the page-load statistics count from here
    int r = VM_loadTeqFile(path, 1, mode != VM_REQ_RELOAD);
    if (r == 0) {
        VM_setPageJustOpened(1);
        STR_copy(g_currentTeq, path, sizeof g_currentTeq);
        STR_replaceChar(g_currentTeq, '+', '_');
        if (VendorCode == 'x' && std::strlen(g_currentTeq) + 8 < sizeof g_currentTeq)
            STR_append(g_currentTeq, "_xml.htm", sizeof g_currentTeq);
        VM_loadLayers();
        const bool msgBox = g_msgBoxPage[0] && STR_equalNoCase(path, g_msgBoxPage);
        if (msgBox) VM_setDialogPage(path);
        BTN_createMsgBox(); // the warning button over the page's own objects
        if (mode != VM_REQ_RELOAD) VM_setFirstValuesPending();
        VM_requestFullRedraw();
        if (!msgBox && mode != VM_REQ_RELOAD && mode != VM_REQ_RELOAD_NO_HISTORY &&
            mode != VM_REQ_RELOAD_KEEP_VIEW) {
            char current[256];
            if (CO_readValue("@CURRENT_PAGE", current)) CO_writeValue("@LAST_PAGE", current);
            CO_writeValue("@CURRENT_PAGE", path);
            VM_notifyViewChanged(path);
            if (AT_isActive()) AT_logJump(path);
        }
    } else if (RA_purgePending()) {
        r = 0;
    } else {
        requestCurrentPage();
        char current[256];
        if (CO_readValue("@CURRENT_PAGE", current)) VM_mirrorPageName(current);
    }
    g_pageLoading = 0;
    return r;
}

int VM_loadTeqFile(const char *path, int clearView, int sendLostFocus) {
    if (!path || !*path) return 404;
    char converted[RA_NAME_SIZE];
    if (CodesysPageMode == 2 && !DLG_isLoading() && VM_getLayerMode() != VM_LAYER_DIALOG) {
        // A page of a CODESYS V2 project is its XML file converted into a TEQ page first.
        STR_copy(converted, path, sizeof converted - 4);
        if (CDS_convertPage(converted) != 0) {
            LOG_fileNotFound(path);
            return 404;
        }
        path = converted;
    }
    if (debugLevel() == 1) LOG_printStr(0, "Open Teq File: %s\n", path);
    RES_Handle h = openPage(path, "r");
    if (h < 0) {
        if (!RA_purgePending()) LOG_fileNotFound(path);
        return 404;
    }
    if (sendLostFocus) OB_sendLostFocusAll();
    if (clearView) VM_clearView();
    GW_statBeginTeqRead();
    TEQ_setPagePath(path);
    int r = RA_purgePending() ? -2 : TEQ_loadFile(h);
    GW_statEndTeqRead();
    if (r != 0) {
        RES_closeKeep(h);
        // A dialog or layer page read over the shown page must leave that page as it was: the
        // dialog view and the layer loading roll back only what the read added.
        if (!DLG_isLoading() && VM_getLayerMode() == VM_LAYER_MAIN) VM_clearView();
        LOG_error(0, " \"%s\"\n", path);
        return r;
    }
    RES_close(h);
    if (CodesysPageMode == 2) CDS_afterPageLoad();
    VM_setForceRefresh(); // the next refresh sends the new page's order list
    if (VM_getLayerMode() == VM_LAYER_DIALOG) OB_fitDialogObjects();
    SV_restartSecondTick();
    return 0;
}

// ---- Accessors --------------------------------------------------------------------------------------

const char *VM_getCurrentTeqName() {
    return g_currentTeq;
}
const char *VM_getMainTeqName() {
    return g_mainTeq;
}
const char *VM_getMsgBoxPage() {
    return g_msgBoxPage;
}
const char *VM_getCgiRoot() {
    return g_cgiRoot;
}
const char *VM_getPagePpo() {
    return g_pagePpo;
}
void VM_setPagePpo(const char *address) {
    STR_copy(g_pagePpo, address ? address : "", sizeof g_pagePpo);
}
const char *VM_getStartPageFile() {
    return g_startFile;
}
int VM_isPageLoading() {
    return g_pageLoading;
}
void VM_setPageLoading(int on) {
    g_pageLoading = on ? 1 : 0;
}
const char *VM_getClientId() {
    return SYS_getClientId();
}

void VM_resetStartPageState() {
    g_cgiRoot[0] = 0;
    g_displayW = g_displayH = 0;
    DLG_clearPendingBuiltIn();
}

int VM_loadMode() {
    return g_loadMode;
}

int VM_awaitsPageBase() {
    return !g_pageBase || VM_newPageMode() == VM_REQ_URL || g_loadMode == VM_REQ_URL ? 1 : 0;
}

void VM_forgetPageBase() {
    g_pageBase = false;
    g_askedAny = false; // the run's view begins anew: nothing of a controller stands
}

int VM_startPageTried() {
    if (g_startTried) return 1;
    // On the engine thread, once no start page waits to be loaded: it was tried, or there is none.
    if (ENG_isEngineThread() && VM_newPageMode() != VM_REQ_URL && g_loadMode != VM_REQ_URL) g_startTried = true;
    return g_startTried ? 1 : 0;
}

void VM_forgetStartPageTried() {
    g_startTried = false;
}
const char *VM_startPageParam(const char *name) {
    return name ? HL_value(name) : nullptr;
}
