// The controller whose pages are shown and its record.
#include "engine/controller.h"

#include "codesys/cds3.h"
#include "comm/sockets.h"
#include "engine/urls.h"
#include "engine/view_manager.h"
#include "foundation/log.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/images.h"
#include "values/process_points.h"
#include "values/redundancy.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kLogoutBoundMs = 2000;

CTR_Record g_record{};

// The web server of an address: its scheme, host and port, in lower case; "" for a local one.
std::string controllerOf(const char *path) {
    URL_Authority parts;
    if (!path || !URL_isWebOrVnc(path) || !URL_splitAuthority(path, &parts)) return "";
    std::string controller(path, parts.start);
    controller.append(path + parts.host, parts.hostEnd - parts.host);
    for (char &c : controller)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return controller;
}

// Whether a web server is a unit of the redundant pair the last start page named.
bool isPairUnit(const std::string &controller) {
    if (controller.empty()) return false;
    for (int unit = 0; unit < RED_UNITS; unit++) {
        char url[RED_URL_SIZE];
        RED_copyUrl(unit, url, sizeof url);
        if (controllerOf(url) == controller) return true;
    }
    return false;
}

// The record's controller and the start page's folder on it; a local start page's folder.
void originOf(char *out, int size) {
    const char *folder = VM_getBaseUrl();
    if (g_record.controller[0]) {
        std::snprintf(out, size_t(size), "%s/%s", g_record.controller, folder);
        return;
    }
    std::snprintf(out, size_t(size), "file:%s%s", SYS_isAbsolutePath(folder) ? "" : SYS_getHmiPath(), folder);
}

// What belongs to one folder of the controller: the RAM disk's copies of its files (which the page
// cache serves by name alone) and the files made from them, the pictures decoded from them, the
// failures counted of its polls, a CODESYS V3 login typed for it. The services' own files are
// theirs, not a controller's.
void dropFolder() {
    const int dropped = RA_purgeOwner(RA_OWNER_CONTROLLER);
    IMG_clearCache();
    PPO_setFailureCount(0);
    CDS3_forgetTypedLogin();
    if (dropped > 0) LOG_printInt(0, "Files kept of another origin dropped: %d\n", dropped);
}

// Ends the record: the controller's S7 session is logged out at its own address, the server login
// given for it is given up, and a fresh record begins. The logout waits a short while at most: the
// old controller may be the one that stopped answering, and the next one's page waits for it.
void endRecord() {
    const bool bound = !SOCK_hasWaitDeadline(); // a close's own deadline is kept
    if (bound) SOCK_setWaitDeadline(SYS_tickCount() + kLogoutBoundMs);
    S7_logout();
    if (bound) SOCK_setWaitDeadline(0);
    CFG_endSessionServerLogin();
    g_record = CTR_Record{};
}

} // namespace

CTR_Record *CTR_current() {
    return &g_record;
}

int CTR_sameController(const char *a, const char *b) {
    const std::string one = controllerOf(a), other = controllerOf(b);
    return one == other || (isPairUnit(one) && isPairUnit(other)) ? 1 : 0;
}

void CTR_take(const char *path) {
    // The record's controller is kept as an address of its own ("scheme://host:port").
    if (!CTR_sameController(g_record.controller, path)) {
        endRecord();
        STR_copy(g_record.controller, controllerOf(path).c_str(), sizeof g_record.controller);
    }
    char origin[sizeof g_record.origin];
    originOf(origin, sizeof origin);
    if (STR_equal(origin, g_record.origin)) return;
    STR_copy(g_record.origin, origin, sizeof g_record.origin);
    dropFolder();
}

void CTR_begin() {
    CFG_endSessionServerLogin();
    g_record = CTR_Record{};
    dropFolder();
}
