// CODESYS V3 client session: connect and register with their retries and result codes, the first
// view, the poll done at every redraw, the queue of pointer events, the edit-text event, the
// reload after repeated failures, the visualisation's configuration files and the end of the
// session.
//
// Connecting may take many requests and pauses (a controller that is busy registering clients
// asks for up to four rounds of seven seconds). Every pause ends at once when the engine is told
// to stop (QPL_close), and the attempts at the server information end when the controller has
// not answered within the connect time-out, so a controller that is not there costs no more
// than that.
#include "codesys/cds3_internal.h"

#include "comm/html_list.h"
#include "comm/http.h"
#include "comm/sockets.h"
#include "comm/start_page.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/engine_close.h"
#include "engine/main_loop.h"
#include "engine/teq_reader.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "foundation/textconv.h"
#include "graphics/view.h"
#include "painters/button.h"
#include "values/containers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

CDS3_Session g_session;

// Login user and password: from the settings once per session, unless the authentication page
// answered a refused login (they are then the ones typed there, for the next connect).
char g_user[36] = "", g_password[36] = "";
bool g_credentialsTyped = false;
bool g_wantsLogin = false; // the last connect ended with -7

constexpr int kServerInfoAttempts = 51;
constexpr int kRegisterAttempts = 52;
constexpr int kCheckAttempts = 12;
constexpr int kRounds = 4;

void wipe(char *text, size_t n) {
    volatile char *p = text;
    for (size_t i = 0; i < n; ++i) p[i] = 0;
}

bool stopping() {
    return ENG_isStopping() || !VM_isLooping();
}

// "BESTFIT" and its kin: on unless the start page says "false".
uint8_t flagParameter(const char *name) {
    char value[HL_VALUE_SIZE];
    HL_mapName(name, value);
    return STR_equalNoCase(value, "false") ? 0 : 1;
}

int failed(int code, const char *message) {
    if (message) {
        LOG_error(0, message, nullptr);
        char text[CO_VALUE_SIZE];
        STR_copy(text, message, sizeof text);
        text[std::strcspn(text, "\n")] = 0;
        CO_writeValue("cds3_error", text);
    }
    return code;
}

// ---- Events -----------------------------------------------------------------------------------------------

// Little-endian words and bytes of an event's data.
struct EventData {
    std::vector<uint8_t> bytes;
    void le32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void le16(uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void server16(uint16_t v) { // the server's byte order
        if (g_session.bigEndian) bytes.push_back(uint8_t(v >> 8)), bytes.push_back(uint8_t(v));
        else le16(v);
    }
    void text(const char *t) { // with its zero, padded to 4
        for (;; ++t) {
            bytes.push_back(uint8_t(*t));
            if (!*t) break;
        }
        while (bytes.size() % 4) bytes.push_back(0);
    }
};

int sendWith(uint32_t id, uint32_t param1, const EventData *data) {
    CDS3_Event e;
    e.id = id;
    e.param1 = param1;
    if (data && !data->bytes.empty()) {
        e.data = data->bytes.data();
        e.dataSize = uint32_t(data->bytes.size());
    }
    return CDS3_sendEvent(&e);
}

void pageSize(int32_t *w, int32_t *h) {
    DR_getTeqSize(w, h);
}

int sendViewport() {
    CDS3_Session &s = g_session;
    if (!s.registered) return -1;
    const uint32_t param = s.bestFit ? 1u | (s.isotropic ? 2u : 0u) | (s.bestFitDialogs ? 4u : 0u) : 0u;
    int32_t w, h;
    pageSize(&w, &h);
    EventData d;
    d.le32(0);
    d.le16(uint16_t(w - 1));
    d.le16(uint16_t(h - 1));
    for (uint8_t b : {0x3F, 0x80, 0x00, 0x00}) d.bytes.push_back(b); // 1.0f, big-endian
    const int r = sendWith(516, param, &d);
    if (r >= 0 && !s.bestFit) CDS3_clearOutsidePage();
    return r;
}

// The measured strings (518) or characters (519) the server asked for, or the continuation of
// its paint data: what the next request must carry before any other event.
int sendPending() {
    CDS3_Session &s = g_session;
    EventData d;
    if (CDS3_paint().continuation) return sendWith(1, 0, nullptr); // carried as the continuation
    if (!s.measuredStrings.empty()) {
        for (uint16_t v : s.measuredStrings) d.server16(v);
        s.measuredStrings.clear();
        return sendWith(518, 0, &d);
    }
    if (!s.measuredChars.empty()) {
        for (uint16_t v : s.measuredChars) d.server16(v);
        s.measuredChars.clear();
        return sendWith(519, 0, &d);
    }
    return sendWith(1, 0, nullptr);
}

bool hasPending() {
    const CDS3_Session &s = g_session;
    return CDS3_paint().continuation || !s.measuredStrings.empty() || !s.measuredChars.empty();
}

// After a poll: a client the server no longer knows, ten failed polls in a row or a hundred
// replies without paint data reopen the page, which makes a new session.
void reloadWhenLost() {
    CDS3_Session &s = g_session;
    if (!s.clientInvalid && s.failedPolls < 10 && s.emptyPaintCount < 100) return;
    LOG_error(0, "An error happened. Will automatically restart.\n", nullptr);
    s.registered = 0; // nothing more goes to this session
    VM_reloadUrlReset(1);
}

void countPoll(int result) {
    CDS3_Session &s = g_session;
    if (result > 0) s.failedPolls = 0;
    else ++s.failedPolls;
}

// The oldest queued pointer event goes to the server; the queue keeps the order in which the
// events came, so a release always follows its press and is never replaced by a move.
int sendQueuedInput() {
    CDS3_Session &s = g_session;
    if (hasPending()) {
        const int r = sendPending();
        countPoll(r);
        if (r < 0) { // no answer: the event waits for the next poll
            reloadWhenLost();
            return 1;
        }
    }
    if (CDS3_paint().continuation || !s.registered) return 1; // the event waits for the paint data
    const CDS3_PointerEvent ev = s.pointer[s.pointerHead];
    constexpr uint32_t kEvents[] = {2, 16, 4}; // down, up, move
    const uint32_t position = uint32_t(uint16_t(ev.x)) << 16 | uint16_t(ev.y);
    const int r = sendWith(kEvents[ev.kind], position, nullptr);
    if (r >= 0) { // it reached the server
        s.pointerHead = (s.pointerHead + 1) % CDS3_POINTER_QUEUE;
        --s.pointerCount;
    }
    countPoll(r);
    reloadWhenLost();
    return 1;
}

} // namespace

CDS3_Session &CDS3_session() {
    return g_session;
}

void CDS3_loginFields(char *user, char *password) {
    if (user) STR_copy(user, g_user, sizeof g_user);
    if (password) STR_copy(password, g_password, sizeof g_password);
}

bool CDS3_pause(int ms) {
    const uint32_t start = SYS_tickCount();
    while (!stopping()) {
        const int left = ms - int(SYS_tickCount() - start);
        if (left <= 0) return true;
        ENG_idle(std::min(left, 20));
    }
    return false;
}

// ---- Session start and connect ------------------------------------------------------------------------

int CDS3_startSession() {
    CDS3_clearPaintData();
    CDS3_releaseSurface();
    if (!CDS3_commBuffer()) return -2;
    g_session = CDS3_Session{};
    CDS3_Session &s = g_session;
    s.bestFit = flagParameter("BESTFIT");
    s.bestFitDialogs = flagParameter("BESTFITFORDIALOGS");
    s.isotropic = flagParameter("SCALETYPEISOTROPIC");
    CDS3_bindBuffers(0); // little-endian until the server says otherwise
    if (!g_credentialsTyped) {
        STR_copy(g_user, QP_Settings.http_user, sizeof g_user);
        STR_copy(g_password, QP_Settings.http_pass, sizeof g_password);
    }
    return 0;
}

int CDS3_connect(int preload, const char *url) {
    CO_writeValue("cds3_error", "");
    g_wantsLogin = false;
    int connectMs = 0;
    SOC_getTimeouts(&connectMs, nullptr, nullptr);
    for (int round = 0;; ++round) {
        if (CDS3_startSession() != 0) return failed(-6, "Failed to initialize variables.\n");
        CDS3_Session &s = g_session;
        const bool twinCat = url && STR_findNoCase(url, "Tc3PlcHmiWeb");
        s.servicePath = twinCat ? "Tc3PlcHmiWebService" : "WebVisuV3.bin";
        if ((QP_Settings.debug_level & 0xFF) > 1)
            LOG_printStr(0, twinCat ? "Detected Beckhoff Twincat 3 SPS\n" : "Detected CoDeSys 3 SPS\n", nullptr);
        CDS3_loadImagePool(preload);

        bool known = false;
        const uint32_t began = SYS_tickCount();
        for (int a = 0; a < kServerInfoAttempts && !known; ++a) {
            if (stopping()) return failed(-4, nullptr);
            known = CDS3_getServerInfo() != 0;
            if (known) break;
            if (!CDS3_pause(100)) return failed(-4, nullptr);
            // A controller that has not answered within the connect time-out is not there.
            if (int(SYS_tickCount() - began) >= connectMs) break;
        }
        if (!known) return failed(-4, "Failed to get server parameters.\n");
        CDS3_bindBuffers(s.bigEndian);

        CDS3_login();
        if (s.cryptoType != 0 && s.loginResult != 0) {
            if (!CDS3_pause(100)) return failed(-4, nullptr);
            CDS3_login(); // now with the challenge the server gave
            if (s.cryptoType != 0 && s.loginResult != 0) {
                g_credentialsTyped = false;
                g_wantsLogin = true;
                return -7;
            }
        }

        bool registered = false;
        for (int a = 0; a < kRegisterAttempts && !registered; ++a) {
            if (stopping()) return failed(-2, nullptr);
            registered = CDS3_registerClient() != 0;
        }
        if (!registered) return failed(-2, "Failed to get client ID.\n");
        if (s.clientId > 0xAFFFFFFFu) {
            LOG_error(0,
                      s.clientId == 0xFFFFFFFCu   ? "No more memory on the plc.\n"
                      : s.clientId == 0xFFFFFFFDu ? "Connection to invalid application.\n"
                                                  : "Unknown error.\n",
                      nullptr);
            s.clientId = 0;
        }

        bool confirmed = false;
        for (int a = 0; a < kCheckAttempts && !confirmed; ++a) {
            if (stopping()) return failed(-1, nullptr);
            if (!CDS3_checkRegistration()) continue; // no answer: asked again at once
            if (s.registrationState == 0) {
                confirmed = true;
            } else if (s.registrationState == 1) {
                if (!CDS3_pause(1000)) return failed(-1, nullptr);
            } else {
                if (!CDS3_pause(7000)) return failed(-1, nullptr);
                break; // a new round
            }
        }
        if (confirmed) break;
        if (round + 1 >= kRounds) return failed(-1, "Failed to register client ID.\n");
    }
    g_credentialsTyped = false;
    CDS3_Session &s = g_session;
    CO_writeValue("QP_SkipPPORefresh", "1");
    LOG_printInt(0, "CDS3: client registration succeeded: %d \n", int(s.clientId));
    s.registered = 1;
    QP_Settings.codesysGeneration = 3;
    return 1;
}

// ---- First view ---------------------------------------------------------------------------------------

int CDS3_firstView(const char *name) {
    CDS3_Session &s = g_session;
    if (!s.registered) return -1;
    int32_t hostW = 0, hostH = 0;
    ENG_getHostSize(&hostW, &hostH);
    int32_t w = SP_appletWidth(), h = SP_appletHeight();
    if (s.bestFit && hostW > 0 && hostH > 0) {
        w = hostW, h = hostH;
    } else {
        if (w <= 0) w = hostW > 0 ? hostW : 640;
        if (h <= 0) h = hostH > 0 ? hostH : 480;
        if (hostW > 0) w = std::min(w, hostW);
        if (hostH > 0) h = std::min(h, hostH);
    }
    DR_setTeqSize(w, h);
    GW_checkViewSize();
    DR_setBackgroundColor(0xFFFFFF);
    DR_clearView();
    CDS3_initSurfaces();
    TEQ_setScale(1.0f, 0); // the server's coordinates are the view's
    CDS3_createEditBox();
    BTN_createMsgBox();

    sendViewport();
    EventData start;
    start.le32(0x30000);
    start.le32(3);
    sendWith(0x100000, 0, &start);
    EventData visu;
    visu.le32(1);
    visu.text(name ? name : "");
    if (sendWith(0x100000, 0, &visu) < 0) {
        LOG_error(0, "Failed first view invalidation.\n", nullptr);
        VM_setMsgBoxOpen(1);
        return -1;
    }
    return 0;
}

// ---- Poll, pointer and edit text ----------------------------------------------------------------------

int CDS3_poll() {
    CDS3_Session &s = g_session;
    if (!s.registered) return 0;
    if (s.pointerCount > 0) return sendQueuedInput();
    const int r = sendPending();
    countPoll(r);
    reloadWhenLost();
    return r > 0 ? 1 : 0;
}

void CDS3_queueMouseEvent(int kind, int x, int y) {
    CDS3_Session &s = g_session;
    if (!s.registered || kind < 0 || kind > 2) return;
    if (kind == 0 && (VM_isDialogOpen() || CDS3_isEditOpen())) return;
    if (kind == 2 && VM_isDialogOpen()) return;
    const CDS3_PointerEvent ev{uint8_t(kind), int16_t(std::clamp(x, -32768, 32767)),
                               int16_t(std::clamp(y, -32768, 32767))};
    auto at = [](int i) -> CDS3_PointerEvent & {
        return g_session.pointer[(g_session.pointerHead + i) % CDS3_POINTER_QUEUE];
    };
    if (kind == 2 && s.pointerCount > 0 && at(s.pointerCount - 1).kind == 2) {
        at(s.pointerCount - 1) = ev; // moves in a row: only the last position matters
        return;
    }
    if (s.pointerCount == CDS3_POINTER_QUEUE) {
        if (kind == 2) return;
        // A full queue gives up its oldest move, else its oldest event, for a press or release.
        int drop = 0;
        for (int i = 0; i < s.pointerCount; ++i)
            if (at(i).kind == 2) {
                drop = i;
                break;
            }
        for (int i = drop; i + 1 < s.pointerCount; ++i) at(i) = at(i + 1);
        --s.pointerCount;
        LOG_printStr(0, "CDS3: pointer queue full\n", nullptr);
    }
    at(s.pointerCount) = ev;
    ++s.pointerCount;
}

void CDS3_sendEditText(const char *text, int commit) {
    CDS3_Session &s = g_session;
    if (!text || !s.registered || s.editTextBusy) return;
    s.editTextBusy = 1;
    // Paint data still to come is fetched first: while it is pending a request carries nothing else.
    for (int i = 0; i < 10 && CDS3_paint().continuation && s.registered; ++i)
        if (sendPending() < 0) break;
    char converted[1024];
    if (s.textUtf8) {
        STR_copy(converted, text, sizeof converted);
    } else {
        std::u16string wide;
        SYS_toWide(wide, text);
        if (!SYS_toCodePage(converted, wide.c_str(), sizeof converted, 1252)) converted[0] = 0;
    }
    EventData d;
    d.text(converted);
    wipe(converted, sizeof converted); // it may be a password
    const HTTP_Rounds before = HTTP_threadRounds();
    const int sent = sendWith(512, commit ? 1 : 2, &d);
    // The entry is the visualisation's write: one the engine's close cut is logged.
    if (commit) ENG_pageWriteEnded("cds3_editbox", sent >= 0, ENG_replyOf(before));
    std::fill(d.bytes.begin(), d.bytes.end(), uint8_t(0));
    if (!commit) CDS3_editBoxControl(0, 0, 0, 0, 0, 0, nullptr);
}

void CDS3_commitEditBox() {
    if (!CDS3_isEditOpen() || g_session.editTextBusy) return;
    char text[CO_VALUE_SIZE];
    if (!CO_readValue("cds3_editbox", text)) text[0] = 0;
    CDS3_sendEditText(text, 1);
    wipe(text, sizeof text);
}

void CDS3_onDialogClose(int result) {
    if (result == 102 && CDS3_isEditOpen()) CDS3_commitEditBox();
    CDS3_resendViewport();
}

void CDS3_resendViewport() {
    sendViewport();
}

void CDS3_clearOutsidePage() {
    int32_t w, h, hostW = 0, hostH = 0;
    pageSize(&w, &h);
    ENG_getHostSize(&hostW, &hostH);
    if (hostW > w) DR_clearRect(w, 0, hostW - w, hostH);
    if (hostH > h) DR_clearRect(0, h, w, hostH - h);
    g_session.drew = 1;
}

int CDS3_takeDrawn() {
    const int drew = g_session.drew;
    g_session.drew = 0;
    return drew;
}

int CDS3_isActive() {
    return g_session.registered && QP_Settings.codesysGeneration == 3;
}

void CDS3_disconnect() {
    CDS3_Session &s = g_session;
    const bool shown = s.registered || s.backgroundSurface;
    CDS3_releaseSurface();
    CDS3_endTransport();
    CDS3_forgetEditBox();
    CDS3_clearPaintData();
    s.registered = 0;
    s.pointerCount = 0;
    if (QP_Settings.codesysGeneration == 3) QP_Settings.codesysGeneration = 0;
    if (shown) CO_writeValue("QP_SkipPPORefresh", "0");
    if (!g_credentialsTyped) {
        wipe(g_user, sizeof g_user);
        wipe(g_password, sizeof g_password);
    }
}

int CDS3_takeCredentials(const char *user, const char *password) {
    if (!g_wantsLogin) return 0;
    g_wantsLogin = false;
    char u[33], p[33];
    STR_copy(u, user ? user : "", sizeof u);
    STR_copy(p, password ? password : "", sizeof p);
    STR_copy(g_user, u, sizeof g_user);
    STR_copy(g_password, p, sizeof g_password);
    wipe(p, sizeof p);
    g_credentialsTyped = true;
    return 1;
}

void CDS3_forgetTypedLogin() {
    g_credentialsTyped = false;
    g_wantsLogin = false;
    wipe(g_user, sizeof g_user);
    wipe(g_password, sizeof g_password);
}

// ---- Configuration ---------------------------------------------------------------------------------------

namespace {

// "STARTVISU" (any case) becomes "MainTEQName", "UPDATERATE" "Period", others their upper case.
// Returns 1 for the start page's name; -1 when the list could not take the pair.
int addParameter(char *name, const char *value) {
    const char *key = name;
    int found = 0;
    if (STR_equalNoCase(name, "STARTVISU")) {
        key = "MainTEQName";
        found = 1;
    } else if (STR_equalNoCase(name, "UPDATERATE")) {
        key = "Period";
    } else {
        STR_toUpper(name);
    }
    return HL_add(key, value) != 0 ? -1 : found;
}

} // namespace

int CDS3_readParamConfig(SP_Reader *r) {
    char name[256], value[1024];
    int found = 0;
    while (SP_findKeyword(r, "<param name=")) {
        SP_readToken(r, name, sizeof name);
        if (SP_findKeywordBefore(r, "value=", '>') != 1) continue;
        SP_readToken(r, value, sizeof value);
        const int added = addParameter(name, value);
        if (added < 0) break;
        found |= added;
    }
    return found;
}

int CDS3_readJsonConfig(const char *pageName) {
    char file[VM_PATH_SIZE];
    STR_copy(file, pageName ? pageName : "", sizeof file);
    file[std::strcspn(file, ".")] = 0;
    STR_append(file, ".cfg.json", sizeof file);
    RES_Handle h = RES_open(file, "r");
    if (h < 0) h = RES_open("webvisu_js.cfg.json", "r");
    if (h < 0) return 0;
    SP_Reader r;
    SP_openStream(&r, h);
    int found = 0;
    if (SP_findKeyword(&r, "{")) {
        char key[257], colon[257], value[257];
        while (SP_readToken(&r, key, sizeof key) > 0 && !STR_equal(key, "}")) {
            // "key": value, with or without blanks around the colon.
            value[0] = 0;
            if (char *c = std::strchr(key, ':')) {
                *c = 0;
                STR_copy(value, c + 1, sizeof value);
            } else if (SP_readToken(&r, colon, sizeof colon) <= 0 || colon[0] != ':') {
                break;
            } else {
                STR_copy(value, colon + 1, sizeof value);
            }
            if (!value[0]) SP_readToken(&r, value, sizeof value);
            const size_t n = std::strlen(value);
            if (n > 0 && value[n - 1] == ',') {
                value[n - 1] = 0;
            } else {
                int32_t c;
                do c = SP_getc(&r);
                while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
                if (c != ',') r.back = c; // not the comma: the next entry's first character
            }
            const int added = addParameter(key, value);
            if (added < 0) break;
            found |= added;
        }
    }
    RES_close(h);
    return found;
}
