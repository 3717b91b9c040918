// Relay files: files of the controller's web server opened through their RAM-disk copies; the
// login at the remote-access portal.
#include "comm/relay.h"

#include "comm/http_auth.h"
#include "comm/http_curl.h"
#include "comm/http_target.h"
#include "comm/page_fetch.h"
#include "comm/target.h"
#include "engine/dialog_views.h"
#include "engine/page_loading.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "values/value_access.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct RelayFileSlot {
    int inUse;
    int32_t size;
    int32_t handle; // RAM-disk or local file handle, -1 none
    int local;      // a "file://" file: never deleted
    char name[RA_NAME_SIZE]; // the RAM-disk copy
};

std::mutex g_lock;
RelayFileSlot g_slots[RLY_SLOTS + 1]; // slot 0 means failure

// Handle RES_RELAY_FIRST is slot 1 and RES_RELAY_FIRST + 8 is slot 9. A handle outside that range,
// or one whose slot is not in use, gives null.
RelayFileSlot *slotOf(int handle) {
    const int slot = handle - RES_RELAY_FIRST + 1;
    if (slot < 1 || slot > RLY_SLOTS || !g_slots[slot].inUse) return nullptr;
    return &g_slots[slot];
}

int relayHandle(int slot) {
    return RES_RELAY_FIRST + slot - 1;
}

// "rt": a byte-order mark sets the text decoding of the relay handle; without one the copy is
// read from its first byte.
void takeByteOrderMark(int relay, int file) {
    const int a = RA_getc(file);
    // An empty file is not read a second time: b becomes -1 and the file counts as having no mark.
    const int b = a < 0 ? -1 : RA_getc(file);
    int dec = RES_DEC_BYTES;
    if (a == 0xFF && b == 0xFE) dec = RES_DEC_UTF16LE;
    else if (a == 0xFE && b == 0xFF) dec = RES_DEC_UTF16BE;
    else if (a == 0xEF && b == 0xBB && RA_getc(file) == 0xBF) dec = RES_DEC_UTF8;
    RES_setDecoding(relay, dec);
    // The test has consumed up to three bytes, so a file without a mark is rewound. With a mark
    // the position stays just behind it.
    if (dec == RES_DEC_BYTES) RA_seek(file, 0, 0);
}

// Copies that stay in the page cache when closed.
bool keptOnClose(const char *name) {
    const int kind = VM_getDialogKind();
    if (kind == DLG_MSGBOX || kind == DLG_KEYPAD || kind == DLG_POSITIONED || kind == DLG_PAGE ||
        kind == DLG_AUTHENTICATION || kind == DLG_LOGIN_FORM)
        return true;
    // The dialog kinds above keep a copy whatever the setting; the cases from here on need
    // teq_cache.
    if (!QP_Settings.teq_cache) return false;
    if (VM_isWalkingProject()) return true;
    if (STR_endsWithNoCase(name, ".teq")) return true;
    return CodesysPageMode == 2 &&
           (STR_endsWithNoCase(name, ".csv") || STR_endsWithNoCase(name, ".xml") || STR_endsWithNoCase(name, ".zip"));
}

} // namespace

// Gives the slot number, not a relay handle; RLY_FileOpen converts it. The handle stays -1 until a
// file is open, so a reset in between has nothing to close.
int getFreeFileHandle() {
    std::lock_guard<std::mutex> hold(g_lock);
    for (int i = 1; i <= RLY_SLOTS; i++) {
        if (g_slots[i].inUse) continue;
        g_slots[i] = RelayFileSlot{};
        g_slots[i].inUse = 1;
        g_slots[i].handle = -1;
        return i;
    }
    LOG_printStr(0, "getFreeFileHandle() failed due to MAX_FILE_HANDLES reached!\n", nullptr);
    return 0;
}

// Only forgets the slot: closing the file and deleting the copy are the caller's job beforehand.
// Numbers outside 1 to 9 are ignored.
void RLY_freeFileHandle(int slot) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (slot >= 1 && slot <= RLY_SLOTS) {
        g_slots[slot] = RelayFileSlot{};
        g_slots[slot].handle = -1;
    }
}

// Closes the open files but leaves their RAM-disk copies in place; relay handles given out earlier
// no longer resolve.
void RLY_reset() {
    std::lock_guard<std::mutex> hold(g_lock);
    for (RelayFileSlot &s : g_slots) {
        if (s.inUse && s.handle >= 0) RA_close(s.handle);
        s = RelayFileSlot{};
        s.handle = -1;
    }
}

int RLY_FileOpen(const char *path, const char *mode) {
    if (!path || !mode) return -1;
    const bool text = STR_startsWith("rt", mode);
    // Local files come before the access check and so open without controller access. Any mode
    // beginning with 'r' is taken here, "ru" included.
    if (const char *local = SYS_fileUrlPath(path); local && mode[0] == 'r') {
        const int slot = getFreeFileHandle();
        if (!slot) return 0;
        const int file = RA_open(local, "rb");
        if (file < 0) {
            RLY_freeFileHandle(slot);
            if (QP_Settings.debug_level > 1) LOG_printStr(0, " RLY_FileOpen(%s, rb) failed!\n", path);
            return -1;
        }
        RelayFileSlot &s = g_slots[slot];
        s.handle = file;
        s.local = 1;
        s.size = int32_t(RA_size(file));
        if (text) takeByteOrderMark(relayHandle(slot), file);
        if (QP_Settings.debug_level > 1) LOG_printInt(0, " File size: %d\n", s.size);
        return relayHandle(slot);
    }
    if (PPO_accessMode() == 0) return -1; // files of a controller need controller access

    // "/x" is taken from the server's root, anything else from the base path of the page.
    const char *prefix = "";
    // "//a/b.csv" becomes "a/b.csv" with an empty prefix; "b.csv" keeps its name and gets the base
    // path as prefix.
    if (path[0] == '/') {
        while (*path == '/') path++;
    } else {
        prefix = VM_getBaseUrl();
    }
    if (STR_equal(mode, "ru")) {
        BIS_Request request;
        request.base = prefix;
        request.path = path;
        request.record = HTTP_lastResponse();
        // The cache setting is global, so it is off only while BIS_open runs and is put back
        // before the result is looked at, on failure too.
        const int cache = QP_Settings.mfc_http_cache;
        QP_Settings.mfc_http_cache = 0;
        const int r = BIS_open(&request);
        QP_Settings.mfc_http_cache = cache;
        return r == 0 ? request.handle : -1;
    }
    if (mode[0] != 'r') return -1;
    char local[RA_NAME_SIZE];
    if (!HTTP_localName(local, sizeof local, path, nullptr)) return -1;
    // A path such as "list.cgi?x=1" sets force, a plain "page.teq" does not.
    const bool force = std::strchr(path, '?') || std::strchr(path, '*');
    // The fetch comes before the slot is taken, so a failed fetch has no slot to give back.
    if (HTTP_loadFile(nullptr, prefix, path, local, force) != 0) {
        if (QP_Settings.debug_level > 1) LOG_printStr(0, " RLY_FileOpen(%s, rb) failed!\n", path);
        return -1;
    }
    const int slot = getFreeFileHandle();
    if (!slot) return 0;
    const int file = RA_openEx(local, "rb", 1);
    if (file < 0) {
        RLY_freeFileHandle(slot);
        if (QP_Settings.debug_level > 1) LOG_printStr(0, " RLY_FileOpen(%s, rb) failed!\n", path);
        return -1;
    }
    RelayFileSlot &s = g_slots[slot];
    s.handle = file;
    s.size = int32_t(RA_size(file));
    // RLY_FileClose deletes the copy by this name; a local file leaves it empty.
    STR_copy(s.name, local, sizeof s.name);
    if (text) takeByteOrderMark(relayHandle(slot), file);
    return relayHandle(slot);
}

int RLY_FileClose(int handle, int drop, int keep) {
    RelayFileSlot *s = slotOf(handle);
    if (!s) return 0;
    // The file is closed before its copy may be deleted, and the slot is freed last because s
    // points into the table.
    if (s->handle >= 0) RA_close(s->handle);
    if (!s->local && s->name[0]) {
        // drop wins over keep: with both set the copy is deleted.
        const bool stays = !drop && (keep || keptOnClose(s->name));
        if (!stays) RA_delete(s->name);
    }
    RLY_freeFileHandle(handle - RES_RELAY_FIRST + 1);
    return 0;
}

int RLY_fileSize(int handle) {
    const RelayFileSlot *s = slotOf(handle);
    return s ? s->size : 0;
}

int RLY_localHandle(int handle) {
    const RelayFileSlot *s = slotOf(handle);
    return s ? s->handle : -1;
}

// ---- Remote-access portal --------------------------------------------------------------------------------

int RLY_checkRemoteUrl(const char *url) {
    if (!url || !QP_Settings.ovt_user[0]) return 0;
    int https = 0;
    URL_Authority parts;
    if (!URL_stripScheme(url, &https) || !URL_isHttp(url) || !URL_splitAuthority(url, &parts)) return 0;
    if (std::strncmp(url + parts.hostEnd, "/remote/", 8) != 0) return 0;
    const std::string host(url + parts.host, parts.hostEnd - parts.host);
    return RLY_portalLogin(host.c_str(), https);
}

int RLY_portalLogin(const char *host, int https) {
    if (!host || !*host) return 0;
    char cookie[256];
    CFG_copyCookie(cookie, sizeof cookie);
    if (cookie[0]) HTTP_setCookieString(cookie);
    HTTP_setTargetHost(host);
    const char *scheme = https ? "https" : "http";
    std::string shown = std::string(scheme) + "://" + host + "/servlet/ovtlogin";
    LOG_printStr(0, "OVT-Login, %s\n", shown.c_str());

    // User and password travel form-encoded, over HTTPS when the portal is addressed so, and are
    // never logged (the request is quiet, and the query is wiped after use).
    char user[128], pass[128];
    STR_copy(user, QP_Settings.ovt_user, sizeof user);
    STR_copy(pass, QP_Settings.ovt_pass, sizeof pass);
    URL_encodeFormValue(user, sizeof user);
    URL_encodeFormValue(pass, sizeof pass);
    std::string url = std::string(scheme) + "://" + host + "/servlet/ovtlogin?user=" + user + "&password=" + pass;
    // The encoded password now lives in url alone, which must stay intact until WI_perform has
    // returned.
    STR_wipe(pass, sizeof pass);
    WI_Request login;
    login.url = url.c_str();
    login.quiet = 1;
    login.noCache = 1;
    login.maxBody = 1024;
    WI_perform(&login);
    std::fill(url.begin(), url.end(), '\0');
    WI_releaseRequest(&login);
    // Any positive status goes on, an error status too, because success is judged by the cookie
    // below.
    if (login.status <= 0) {
        LOG_printStr(0, "Unreachable host\n %s\n", host);
        return 0;
    }
    // The second request carries no user or password in its address, and its own status is not
    // checked.
    const std::string home = std::string(scheme) + "://" + host + "/servlet/ovthome";
    WI_Request follow;
    follow.url = home.c_str();
    follow.maxBody = 1024;
    WI_perform(&follow);
    WI_releaseRequest(&follow);

    char text[256];
    // Only the presence of a cookie for this host counts; its text is wiped unused.
    if (HTTP_buildCookieText(text, sizeof text, host, "/servlet/") > 0) {
        STR_wipe(text, sizeof text);
        return 1;
    }
    LOG_printStr(0, "Login failed on OVT-Portal %s\n", host);
    return 0;
}
