// The VNC session and view: address, states, update loop, scrolling, reconnects, keys and pointer.
#include "comm/vnc.h"

#include "comm/html_list.h"
#include "comm/sockets.h"
#include "comm/target.h"
#include "comm/vnc_client.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/page_loading.h"
#include "engine/pointer.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/url_authority.h"
#include "graphics/view.h"
#include "painters/button.h"
#include "painters/keypad.h"
#include "values/containers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr int kReconnectPauseMs = 5000;
constexpr int kReconnectTries = 5;
constexpr int kReadErrorsInARow = 12;
constexpr int kNoUpdateLimit = 200;

// Modifier bits of the engine's key calls and their X key symbols.
struct Modifier {
    int bit;
    uint32_t sym;
};
constexpr Modifier kModifiers[] = {{1, 0xFFE1}, {2, 0xFFE3}, {4, 0xFFE9}, {8, 0xFFEA}};

struct NamedKey {
    const char *name;
    uint32_t sym;
};
constexpr NamedKey kNamedKeys[] = {
    {"ENTER", 0xFF0D},    {"ESC", 0xFF1B},       {"TAB", 0xFF09},       {"INSERT", 0xFF63},
    {"DELETE", 0xFFFF},   {"HOME", 0xFF50},      {"END", 0xFF57},       {"PAGEUP", 0xFF55},
    {"PAGEDOWN", 0xFF56}, {"LEFT", 0xFF51},      {"UP", 0xFF52},        {"RIGHT", 0xFF53},
    {"DOWN", 0xFF54},     {"LEFTMETA", 0xFFE7},  {"RIGHTMETA", 0xFFE8}, {"COMPOSE", 0xFF67},
    {"LEFTALT", 0xFFE9},  {"RIGHTALT", 0xFFEA},
};

struct Session {
    VNC_Client client;
    char server[300];
    char password[64]; // from the address or the password dialog; wiped on close
    int mods;          // modifiers the server was last told are down
    int heldMods;      // modifiers of the operator's last key call
    int firstStep;     // the first running step asks for everything
    OB_Object *passwordBox; // the hidden "vnc_editbox" field, or null
    int savedSip;           // the keypad mode while the password keypad is up, else -1
    uint32_t viewGeneration; // of the view drawn into: a new view asks for everything again
    int authRefused;         // the server refused the password: the session ends with that reason
    int handshakeDone;       // the session reached its screen at least once
};

// The session record lives in heap 1 with the page it shows: the view manager closes the session
// before it clears that heap.
Session *s_session = nullptr;
int s_connectError = 0; // the socket error of the last open that could not connect

// The password taken out of an address, kept for the vnc_open of that address.
std::mutex s_stashLock;
char s_stashAddress[300];
char s_stashPassword[64];

std::string_view afterScheme(const char *url) {
    const char *p = url + 4;
    while (*p == '/' || *p == '\\') p++;
    return p;
}

bool containerIs(const char *name, const char *value) {
    char v[256] = "";
    CO_readValue(name, v);
    return std::strcmp(v, value) == 0;
}

int containerInt(const char *name) {
    char v[256] = "";
    CO_readValue(name, v);
    return std::atoi(v);
}

void writeInt(const char *name, int value) {
    char v[16];
    std::snprintf(v, sizeof v, "%d", value);
    CO_writeValue(name, v);
}

// Around each rectangle of an update: the view's draw bitmap takes the shown frame only where
// the rectangle does not go over it (a changing area is not copied to be overwritten at once).
void beforeRect(int x, int y, int w, int h, int opaque) {
    if (opaque) GW_drawTargetOver(x, y, w, h);
    else GW_drawState();
}

void afterRect(int whole) {
    if (whole) GW_drewOver();
}

void viewSize(VNC_Client *c) {
    int32_t w = 0, h = 0;
    GW_getViewSize(&w, &h);
    // Every rectangle drawn is reported (vnc_takeChanged): a frame of small changes stays small
    // on its way to the host.
    RS_State *st = GW_drawTargetDeferred();
    c->view = st ? st->target : nullptr;
    c->viewW = w;
    c->viewH = h;
    c->beforeRect = beforeRect;
    c->afterRect = afterRect;
}

// The request rectangle: the view at the origin, inside the framebuffer.
void requestView(VNC_Client *c, int full) {
    c->reqX = c->originX;
    c->reqY = c->originY;
    c->reqW = std::max(0, std::min(c->viewW, c->server.width - c->originX));
    c->reqH = std::max(0, std::min(c->viewH, c->server.height - c->originY));
    if (full) {
        c->incremental = 0;
        c->viewMoved = 1;
    }
}

// Sends the modifier changes from the server's state to want.
void sendModifiers(Session &s, int want) {
    for (const Modifier &m : kModifiers) {
        const bool on = (want & m.bit) != 0;
        if (on != ((s.mods & m.bit) != 0)) vnc_keyEvent(&s.client, on ? 1 : 0, m.sym);
    }
    s.mods = want & 0x0F;
}

void restoreKeypadMode(Session &s) {
    if (s.savedSip >= 0) CFG_setLocked(&CFG_Settings::sip, s.savedSip);
    s.savedSip = -1;
}

void enterClosing(Session &s) {
    s.client.state = VNC_STATE_CLOSING;
}

bool connectServer(Session &s) {
    STR_copy(s.client.address, s.server, sizeof s.client.address);
    if (vnc_connect(&s.client) < 0) {
        LOG_printStr(0, "VNC: connection failed, %s\n", s.server);
        return false;
    }
    return true;
}

void reconnect(Session &s) {
    VNC_Client &c = s.client;
    vnc_disconnect(&c);
    c.rxPos = c.rxFill = c.txFill = 0;
    // A stop or another page ends the pause (the session ends with the page).
    if (VM_pause(kReconnectPauseMs, VM_PAUSE_QUIET | VM_PAUSE_REQUEST)) return;
    if (!connectServer(s)) {
        if (++c.reconnectCount >= kReconnectTries) enterClosing(s);
        return;
    }
    c.state = VNC_STATE_VERSION;
    if (vnc_exchangeVersion(&c) == 0) {
        c.state = VNC_STATE_SECURITY;
        c.errorCount = c.noUpdateCount = 0;
        s.mods = 0;
    } else {
        c.state = VNC_STATE_RECONNECT;
    }
}

// One step of the update loop.
void updateLoop(Session &s) {
    VNC_Client &c = s.client;
    viewSize(&c);
    if (s.firstStep || s.viewGeneration != GW_viewGeneration()) {
        s.firstStep = 0;
        s.viewGeneration = GW_viewGeneration();
        requestView(&c, 1);
    } else if (c.incremental) {
        if (!containerIs("vnc_reset_view", "0") && !containerIs("vnc_reset_view", "")) {
            c.originX = c.originY = 0;
            requestView(&c, 1);
            CO_writeValue("vnc_reset_view", "0");
            CO_writeValue("vnc_scroll_x", "0");
            CO_writeValue("vnc_scroll_y", "0");
        } else if (!c.viewMoved) {
            if (containerIs("vnc_clear_toolbar", "1")) {
                if (containerIs("vnc_scroll_dis", "1")) requestView(&c, 1);
                CO_writeValue("vnc_clear_toolbar", "0");
            } else {
                const int maxX = std::max(0, c.server.width - c.viewW), maxY = std::max(0, c.server.height - c.viewH);
                int x = containerInt("vnc_scroll_x"), y = containerInt("vnc_scroll_y");
                const int cx = std::clamp(x, 0, maxX), cy = std::clamp(y, 0, maxY);
                if (cx != x) writeInt("vnc_scroll_x", cx);
                if (cy != y) writeInt("vnc_scroll_y", cy);
                if (cx != c.originX || cy != c.originY) {
                    c.originX = cx;
                    c.originY = cy;
                    requestView(&c, 1);
                }
            }
        }
    }
    const bool full = c.incremental == 0;
    // One request is outstanding at a time: the one asked ahead stands unless the view moved.
    const bool ahead = c.askedAhead && c.incremental && !c.viewMoved;
    c.askedAhead = 0;
    if (!ahead && !vnc_requestUpdate(&c)) return; // state 12
    const bool drew = vnc_readServerMessages(&c) != 0;
    if (int x, y, w, h; vnc_takeChanged(&c, &x, &y, &w, &h)) GW_addFrameChange(x, y, w, h);
    if (drew) {
        c.noUpdateCount = 0;
    } else if (c.state == VNC_STATE_RUNNING) {
        if (++c.noUpdateCount > kNoUpdateLimit) {
            if (full) {
                LOG_printStr(0, "VNC: %s\n", "no update from the server, reconnecting");
                c.state = VNC_STATE_RECONNECT;
            }
            c.incremental = 0;
            c.noUpdateCount = 0;
        }
    }
    requestView(&c, 0);
    if (c.state == VNC_STATE_RUNNING) c.errorCount = 0;
    // The next change is asked for at once: the server sends it while this one is shown, and its
    // arrival starts the next step (vnc_updateSocket).
    if (drew && c.state == VNC_STATE_RUNNING && c.incremental && !c.viewMoved) c.askedAhead = vnc_requestUpdate(&c);
}

// The pointer at a framebuffer position, sent at once.
void movePointer(VNC_Client &c, int x, int y) {
    vnc_pointerEvent(&c, 0, x, y);
    vnc_flush(&c);
}

bool insideDialog(int x, int y) {
    if (!VM_getDialogKind()) return false;
    const int first = DLG_firstObject();
    if (first < 0) return false;
    for (int id = first; id < OB_getCount(); id++) {
        const OB_Object *ob = OB_getObj(id);
        if (ob && x >= ob->x && y >= ob->y && x < ob->x + ob->width && y < ob->y + ob->height) return true;
    }
    return false;
}

Session *running() {
    return s_session && s_session->client.state == VNC_STATE_RUNNING ? s_session : nullptr;
}

} // namespace

// ---- Addresses -------------------------------------------------------------------------------------------

int vnc_parseAddress(const char *text, VNC_Address *out) {
    std::memset(out, 0, sizeof *out);
    if (!text) return 0;
    while (*text == '/' || *text == '\\') text++;
    const char *end = text + std::strcspn(text, "/\\");
    if (end == text) return 0;
    std::snprintf(out->host, sizeof out->host, "%.*s", static_cast<int>(end - text), text);
    if (*end) {
        const char *depth = end + 1;
        char *after = nullptr;
        out->depth = static_cast<int>(std::strtol(depth, &after, 10));
        if (after && *after == '.') out->bits = static_cast<int>(std::strtol(after + 1, nullptr, 10));
        // The password segment where the one cut of foundation/url_authority.h has it: every
        // screen and line hides what this reads.
        const size_t password = URL_vncPasswordStart(text);
        if (password != std::string_view::npos) STR_copy(out->password, text + password, sizeof out->password);
    }
    // A host that names a port (or an IPv6 literal in brackets with one) is taken as it is.
    const char *bracket = std::strchr(out->host, ']');
    const bool hasPort = bracket ? bracket[1] == ':' : std::strchr(out->host, ':') != nullptr;
    if (hasPort)
        STR_copy(out->server, out->host, sizeof out->server);
    else
        std::snprintf(out->server, sizeof out->server, "%s:%d", out->host, 5900);
    return 1;
}

int vnc_stripPassword(char *url) {
    if (!url || !STR_startsWithNoCase("vnc:", url)) return 0;
    const size_t password = URL_vncPasswordStart(url + 4);
    if (password == std::string_view::npos) return 0;
    char *cut = url + 4 + password - 1; // the '/' before the password
    std::string_view rest = afterScheme(url);
    {
        std::lock_guard<std::mutex> hold(s_stashLock);
        std::snprintf(s_stashAddress, sizeof s_stashAddress, "%.*s", static_cast<int>(cut - rest.data()), rest.data());
        STR_copy(s_stashPassword, cut + 1, sizeof s_stashPassword);
    }
    STR_wipe(cut, std::strlen(cut));
    *cut = 0;
    return 1;
}

// ---- Session ---------------------------------------------------------------------------------------------

int vnc_open(const char *host, const char *path) {
    vnc_close();
    char text[600];
    std::snprintf(text, sizeof text, "%s/%s", host ? host : "", path ? path : "");
    VNC_Address a;
    if (!vnc_parseAddress(text, &a)) return -1;
    void *block = MU_allocHeap1(sizeof(Session));
    if (!block) return -1;
    Session *s = new (block) Session{};
    if (!vnc_clientInit(&s->client)) return -1;
    ENG_setPageError(0);

    TGT_selectByService("VNC");
    HL_add("ProjectName", "VNC");
    HL_add("Period", "500");

    VNC_Client &c = s->client;
    c.beep = 1;
    c.urlDepth = a.depth;
    c.urlBits = a.bits;
    STR_copy(s->server, a.server, sizeof s->server);
    STR_copy(s->password, a.password, sizeof s->password);
    {
        // A password taken out of this address before it was stored.
        std::lock_guard<std::mutex> hold(s_stashLock);
        VNC_Address stashed;
        if (s_stashAddress[0] && vnc_parseAddress(s_stashAddress, &stashed) &&
            STR_equalNoCase(stashed.server, a.server) && stashed.depth == a.depth && stashed.bits == a.bits) {
            if (!s->password[0]) STR_copy(s->password, s_stashPassword, sizeof s->password);
            STR_wipe(s_stashPassword, sizeof s_stashPassword);
            s_stashAddress[0] = 0;
        }
    }
    STR_wipe(a.password, sizeof a.password);

    CO_writeValue("vnc_password", "");
    CO_writeValue("vnc_reset_view", "0");
    CO_writeValue("vnc_scroll_x", "0");
    CO_writeValue("vnc_scroll_y", "0");
    CO_writeValue("vnc_scroll_dis", "1");
    CO_writeValue("QP_SkipPPORefresh", "1");
    // The hidden password field: a click in it opens the alphanumeric keypad. Its kind is a
    // password container's, so that what is typed into it never reaches the log.
    TEQ_setScale(1.0f, 0);
    s->passwordBox = TF_createEditBox(0, 0, 1, 1, SRC_KIND_PWCO, "vnc_editbox", 1, 1);
    if (s->passwordBox) s->passwordBox->interiorColour = 0xEBEBEB;
    s->savedSip = -1;
    BTN_createMsgBox(); // the warning button over the remote screen

    s->firstStep = 1;
    s_session = s;
    Session &ss = *s_session;
    // A server that cannot be reached at the start is said so at once (refused, unknown, silent
    // within the connect time-out); only a session that ran connects again when it is lost.
    SOCK_setLastError(0);
    if (!connectServer(ss)) {
        s_connectError = SOCK_lastError() ? SOCK_lastError() : SOCK_ERR_FAILED;
        vnc_close();
        return -2;
    }
    ss.client.state = VNC_STATE_VERSION;
    return 0;
}

int vnc_updateSocket() {
    // Only a shown screen's updates end the wait early; the handshake (and a password being
    // typed while the server's challenge waits unread) keeps the period.
    const Session *s = running();
    return s && s->client.state == VNC_STATE_RUNNING ? s->client.sock : -1;
}

int vnc_connectError() {
    return s_connectError;
}

void vnc_close() {
    if (!s_session) return;
    restoreKeypadMode(*s_session);
    vnc_clientFree(&s_session->client);
    STR_wipe(s_session->password, sizeof s_session->password);
    s_session->~Session();
    s_session = nullptr;
    CO_writeValue("QP_SkipPPORefresh", "0");
    SOC_setThreadTimeouts(0, 0, 0); // the HTTP client's waits again
    LOG_printStr(0, "VNC: closed\n", nullptr);
}

int vnc_run() {
    if (!s_session) return 0;
    Session &s = *s_session;
    VNC_Client &c = s.client;
    switch (c.state) {
    case VNC_STATE_VERSION:
        c.state = vnc_exchangeVersion(&c) == 0 ? VNC_STATE_SECURITY : VNC_STATE_CLOSING;
        break;
    case VNC_STATE_SECURITY: {
        const int type = vnc_negotiateSecurity(&c);
        if (type == 2)
            c.state = s.password[0] ? VNC_STATE_AUTH : VNC_STATE_ASK_PASSWORD;
        else if (type == 1)
            c.state = c.minor >= 8 || c.major > 3 ? VNC_STATE_SECURITY_RESULT : VNC_STATE_INIT;
        else
            c.state = VNC_STATE_CLOSING;
        break;
    }
    case VNC_STATE_ASK_PASSWORD:
        CO_writeValue("_KEYPAD_TEXT", "Authentication");
        if (s.passwordBox) {
            // The password is typed on the keypad page, never in the host's edit overlay.
            s.savedSip = QP_Settings.sip;
            CFG_setLocked(&CFG_Settings::sip, 0);
            // The field is hidden, so no pointer reaches it: its edit starts as a tap's would.
            if (!TF_startEdit(s.passwordBox, MOUSE_DOWN)) TF_startEdit(s.passwordBox, MOUSE_UP);
        }
        c.state = VNC_STATE_PASSWORD_OPEN;
        break;
    case VNC_STATE_PASSWORD_OPEN: {
        // Without a password field the password may come from the page or the host.
        char typed[256] = "";
        if (!s.passwordBox && CO_readValue("vnc_password", typed) && typed[0]) c.state = VNC_STATE_AUTH;
        STR_wipe(typed, sizeof typed);
        break;
    }
    case VNC_STATE_AUTH: {
        LOG_printStr(0, "VNC: Authentication\n", nullptr);
        restoreKeypadMode(s);
        if (!s.password[0]) {
            char typed[256] = "";
            CO_readValue("vnc_password", typed);
            STR_copy(s.password, typed, sizeof s.password);
            STR_wipe(typed, sizeof typed);
        }
        CO_writeValue("vnc_password", ""); // the container is no place to keep it
        if (vnc_sendAuthResponse(&c, s.password)) c.state = VNC_STATE_SECURITY_RESULT;
        else if (c.state == VNC_STATE_READ_ERROR) c.state = VNC_STATE_CLOSING;
        break;
    }
    case VNC_STATE_SECURITY_RESULT:
        if (vnc_readSecurityResult(&c) == 0) {
            c.state = VNC_STATE_INIT;
        } else {
            LOG_printStr(0, "VNC: authentication refused by %s\n", s.server);
            STR_wipe(s.password, sizeof s.password);
            s.authRefused = 1;
            c.state = VNC_STATE_CLOSING;
        }
        break;
    case VNC_STATE_INIT: {
        viewSize(&c);
        if (vnc_init(&c) != 0) {
            c.state = VNC_STATE_CLOSING;
            break;
        }
        int w = c.server.width, h = c.server.height;
        while (w >= 2880) w /= 2;
        while (h >= 2048) h /= 2;
        DR_setTeqSize(w, h);
        // The size the server sent: the view is only known once the first frame is drawn.
        LOG_printInt(0, "VNC: Framebuffer %d x ", c.server.width);
        LOG_printInt(0, "%d\n", c.server.height);
        c.state = VNC_STATE_RUNNING;
        s.firstStep = 1;
        s.handshakeDone = 1;
        requestView(&c, 1);
        movePointer(c, 10, 10);
        SYS_sleep(50);
        movePointer(c, c.server.width / 2, c.server.height / 2);
        return 1;
    }
    case VNC_STATE_RUNNING:
        updateLoop(s);
        break;
    case VNC_STATE_READ_ERROR:
        CO_writeValue("vnc_reset_view", "1");
        if (++c.errorCount < kReadErrorsInARow) {
            c.state = VNC_STATE_RUNNING;
            viewSize(&c);
            requestView(&c, 1);
        } else {
            c.state = VNC_STATE_RECONNECT;
        }
        break;
    case VNC_STATE_RECONNECT:
        reconnect(s);
        break;
    case VNC_STATE_CLOSING: {
        TargetType = TT_OWN_CGI;
        c.state = VNC_STATE_CLOSED;
        LOG_error(0, "VNC connection closed.\n", nullptr);
        const bool refused = s.authRefused != 0, failedHandshake = !s.handshakeDone;
        char server[sizeof s.server];
        STR_copy(server, s.server, sizeof server);
        vnc_close();
        // The operator and the host learn why: a refused password is no lost connection.
        if (refused) VM_showLoadFailure(VM_ERR_VNC_AUTH, server);
        // A server that accepts and then fails the handshake is tried again after the reconnect
        // interval, not at once (a stop or another page ends the wait).
        else if (failedHandshake) VM_pause(kReconnectPauseMs, VM_PAUSE_QUIET | VM_PAUSE_REQUEST);
        VM_requestRestart(1);
        return 1;
    }
    default:
        break;
    }
    return 0;
}

// ---- Input ------------------------------------------------------------------------------------------------

uint32_t vnc_keySymbol(int code, const char *name) {
    if (name && *name) {
        for (const NamedKey &k : kNamedKeys)
            if (std::strcmp(name, k.name) == 0) return k.sym;
        if (std::strncmp(name, "FKEY_", 5) == 0) {
            const int n = std::atoi(name + 5);
            if (n >= 1 && n <= 12) return 0xFFBDu + static_cast<uint32_t>(n);
        }
    }
    switch (code) {
    case 8:
        return 0xFF08;
    case 9:
        return 0xFF09;
    case 13:
        return 0xFF0D;
    case 27:
        return 0xFF1B;
    default:
        break;
    }
    if (code <= 0) return 0;
    // Characters beyond Latin-1 are Unicode key symbols (0x01000000 + code point).
    return code < 0x100 ? static_cast<uint32_t>(code) : 0x01000000u + static_cast<uint32_t>(code);
}

void vnc_sendKey(int flags, int code, const char *name) {
    Session *s = running();
    if (!s) return;
    const uint32_t sym = vnc_keySymbol(code, name);
    const bool keyToo = sym != 0 && sym != 0xFFE9;
    if (flags & 0x80) {
        s->heldMods = flags & 0x0F;
        sendModifiers(*s, flags & 0x0F);
        if (keyToo) vnc_keyEvent(&s->client, 1, sym);
    } else {
        if (keyToo) vnc_keyEvent(&s->client, 0, sym);
        sendModifiers(*s, 0);
        s->heldMods = 0;
    }
    vnc_flush(&s->client);
}

int vnc_keypadKey(const char *key, int shift) {
    Session *s = running();
    if (!s) return 0;
    if (!key || !*key || std::strcmp(key, "plusminus") == 0 || std::strcmp(key, "BS") == 0) return 1;
    uint32_t sym;
    if (std::strcmp(key, "bkspace") == 0)
        sym = 0xFF08;
    else if (std::strcmp(key, "CE") == 0)
        sym = 0xFFFF;
    else {
        const unsigned char ch = static_cast<unsigned char>(key[0]);
        sym = static_cast<uint32_t>(shift == 0 ? std::toupper(ch) : std::tolower(ch));
    }
    vnc_keyEvent(&s->client, 1, sym);
    vnc_flush(&s->client);
    return 1;
}

void vnc_sendPointerEvent(int buttons, int x, int y, int move) {
    (void)move;
    Session *s = running();
    if (!s || insideDialog(x, y)) return;
    VNC_Client &c = s->client;
    if (buttons) sendModifiers(*s, s->heldMods);
    vnc_pointerEvent(&c, buttons, x + c.originX, y + c.originY);
    if (!buttons) sendModifiers(*s, 0);
    vnc_flush(&c);
}

void vnc_setUpdateRect(int16_t x, int16_t y, int16_t width, int16_t height) {
    if (!s_session) return;
    VNC_Client &c = s_session->client;
    c.reqX = std::clamp(x + c.originX, 0, std::max(0, c.server.width - 1));
    c.reqY = std::clamp(y + c.originY, 0, std::max(0, c.server.height - 1));
    c.reqW = std::clamp<int>(width, 0, c.server.width - c.reqX);
    c.reqH = std::clamp<int>(height, 0, c.server.height - c.reqY);
    c.incremental = 0;
}

void vnc_onDialogClosed() {
    if (!s_session) return;
    VNC_Client &c = s_session->client;
    if (c.state == VNC_STATE_PASSWORD_OPEN) {
        char typed[256] = "";
        CO_readValue("vnc_editbox", typed);
        CO_writeValue("vnc_password", typed);
        STR_wipe(typed, sizeof typed);
        CO_writeValue("vnc_editbox", "");
        CO_writeValue("_KEYPAD_TEXT", "");
        c.state = VNC_STATE_AUTH;
    } else if (c.state == VNC_STATE_RUNNING) {
        viewSize(&c);
        requestView(&c, 1);
    }
}
