// Audit trail. Items are kept in memory until the audit server took them: a post that fails
// leaves them for the next period, and at most "audit_max_items" are kept (the oldest go first,
// and the next post says how many went). The server comes from the local settings; a page's
// "AuditTrail.ServerURL" names it only where the setting "audit_page_server_en" allows it.
// A host's value writes are recorded on the host's thread while the engine thread posts, so the
// items are shared under one lock; the post itself runs outside it.
#include "hmi/audit.h"

#include "comm/controller_post.h"
#include "comm/http.h"
#include "comm/http_curl.h"
#include "engine/objects.h"
#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/version.h"
#include "values/containers.h"
#include "values/input_validation.h"
#include "values/sysvars.h"

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace {

constexpr const char *kItemFile = "__audittrail__";
constexpr int kPriority = 109; // facility 13 (log audit), severity 5 (notice)

struct AuditState {
    std::atomic<int> active{0};
    std::atomic<int> count{-1};       // -1: not set up
    char base[300] = "";              // scheme and host of the audit server (engine thread)
    char path[128] = "";              // path of the audit service (engine thread)
    std::atomic<long long> offset{0}; // server seconds - engine seconds
    unsigned cycles = 0;
    std::mutex lock;                  // guards the three below
    std::deque<std::string> items;    // waiting for the server
    unsigned long long firstItem = 0; // number of items[0] among all items ever recorded
    long dropped = 0;                 // items dropped since the last post
};
AuditState g;

const char *containerText(const char *name) {
    const char *v = CO_getValue(name);
    return v ? v : "";
}

int enabledBits() { return static_cast<int>(std::strtol(containerText("AuditTrail.Enabled"), nullptr, 10)); }

std::string user() {
    const char *u = containerText("AuditTrail.UserName");
    return CTL_xmlEscaped(*u ? u : "UNKNOWN");
}

// 1 when item is one whole entry of the comma-separated list.
bool inList(const char *list, const char *item) {
    const size_t n = std::strlen(item);
    for (const char *p = list; p && *p;) {
        const char *comma = std::strchr(p, ',');
        const size_t len = comma ? size_t(comma - p) : std::strlen(p);
        if (len == n && std::strncmp(p, item, n) == 0) return true;
        p = comma ? comma + 1 : nullptr;
    }
    return false;
}

std::string makeItem(const std::string &message) {
    char head[96];
    std::snprintf(head, sizeof head, "<i><p>%d</p><t>%lld</t><h>", kPriority,
                  static_cast<long long>(SV_runningSeconds()) + g.offset);
    const char *host = containerText("QP_LocalHostName");
    if (!*host) host = containerText("QP_IpAddress");
    if (!*host) host = "Unknown";
    return head + CTL_xmlEscaped(host) + "</h><a>" + CTL_xmlEscaped(VER_engineName()) + "</a>" + message + "</i>";
}

void appendItem(const std::string &message) {
    std::string item = makeItem(message);
    const int most = QP_Settings.audit_max_items > 0 ? QP_Settings.audit_max_items : 1;
    std::lock_guard<std::mutex> hold(g.lock);
    while (int(g.items.size()) >= most) {
        g.items.pop_front();
        g.firstItem++;
        g.dropped++;
    }
    g.items.push_back(std::move(item));
    g.count++;
}

std::string head() {
    return "<body><version>1.0</version><client>" + CTL_xmlEscaped(VER_engineName()) + "</client><client_ver>" +
           CTL_xmlEscaped(VER_versionText()) + "</client_ver><action>send</action><item_list>";
}

// "http://" or "https://" and a host, then the path: kept apart. 0 when malformed.
int splitUrl(const char *url) {
    const char *rest = nullptr;
    if (STR_startsWithNoCase("http://", url)) rest = url + 7;
    else if (STR_startsWithNoCase("https://", url)) rest = url + 8;
    if (!rest || !*rest || *rest == '/') return 0;
    const char *slash = std::strchr(rest, '/');
    const size_t hostLength = slash ? size_t(slash - rest) : std::strlen(rest);
    const size_t baseLength = size_t(rest - url) + hostLength;
    if (hostLength > 127 || baseLength >= sizeof g.base || (slash && std::strlen(slash + 1) > 127)) return 0;
    std::memcpy(g.base, url, baseLength);
    g.base[baseLength] = 0;
    STR_copy(g.path, slash ? slash + 1 : "", sizeof g.path);
    return 1;
}

// GET of a program of the audit server; the body or "" (libcurl: https verifies certificates).
std::string ask(const char *program) {
    const std::string url = std::string(g.base) + "/" + program;
    int length = 0, result = -1, status = 0;
    HttpResponseInfo record{}; // not the shared record of the page being loaded
    char *body = WI_fetch(url.c_str(), &length, &result, &status, &record);
    std::string text = body && result == 0 ? std::string(body, size_t(length)) : "";
    std::free(body);
    return text;
}

void setUp() {
    g.active = 0;
    g.base[0] = g.path[0] = 0;
    g.count = 0;
    const char *url = QP_Settings.audit_server_url;
    if (!*url && QP_Settings.audit_page_server_en) url = containerText("AuditTrail.ServerURL");
    if (!*url || !splitUrl(url)) return;
    if (ask("cgi-bin/GetSrvInfo.exe").find("AUDITTRAIL=1") == std::string::npos) return;
    const std::string now = ask("cgi-bin/readTimestamp.exe");
    g.offset = now.empty() ? 0 : std::strtoll(now.c_str(), nullptr, 10) - static_cast<long long>(SV_runningSeconds());
    g.active = 1;
    AT_logJump(containerText("@CURRENT_URL"));
    AT_logJump(containerText("@CURRENT_PAGE"));
}

// A value as it leaves for the audit server: a password entry's (old or new) only as "***".
std::string shown(const char *name, const char *value) {
    return CTL_xmlEscaped(VAL_shownValue(name, value));
}

} // namespace

int AT_isActive() { return g.active; }

void AT_logPpoWrite(const char *address, const char *oldValue, const char *newValue) {
    if (!g.active || !address || !(enabledBits() & 1) || inList(containerText("AuditTrail.PPOExclude"), address)) return;
    appendItem("<m>[" + user() + "] PPO: " + CTL_xmlEscaped(address) + " = " + shown(nullptr, newValue) + " (" +
               shown(nullptr, oldValue) + ")</m>");
}

void AT_logContainerWrite(const char *name, const char *oldValue, const char *newValue) {
    if (!g.active || !name || !(enabledBits() & 2) || !inList(containerText("AuditTrail.ContainerInclude"), name)) return;
    // A password container stays one after the entry that wrote it: later writes are masked too.
    appendItem("<m>[" + user() + "] CONT: " + CTL_xmlEscaped(name) + " = " + shown(name, newValue) + " (" +
               shown(name, oldValue) + ")</m>");
}

void AT_logJump(const char *page) {
    if (!g.active || !(enabledBits() & 4)) return;
    appendItem("<m>[" + user() + "] JUMP: " + CTL_xmlEscaped(page) + "</m>");
}

void AT_logMouse(int16_t id, const OB_Point *point) {
    if (!g.active || !point || !(enabledBits() & 8)) return;
    char text[96];
    std::snprintf(text, sizeof text, "] MOUSE: object = %d (%d/%d)</m>", id, int(point->x), int(point->y));
    appendItem("<m>[" + user() + text);
}

void AT_onContainerWrite(const char *name, const char *) {
    if (name && std::strcmp(name, "AuditTrail.ServerURL") == 0) AT_reset();
}

void AT_reset() {
    g.active = 0;
    g.count = -1;
}

int AuditTrail() {
    std::string document = head();
    unsigned long long postedEnd;
    long postedDrops;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        postedDrops = g.dropped;
        postedEnd = g.firstItem + g.items.size();
        if (postedDrops > 0) {
            // Said in the document itself, so that it costs none of the kept items.
            char text[96];
            std::snprintf(text, sizeof text, "<m>[AUDIT] %ld items dropped: the audit server was not reached</m>",
                          postedDrops);
            document += makeItem(text);
        }
        for (const std::string &item : g.items) document += item;
    }
    document += "</item_list></body>";
    // The document is staged in the RAM-disk item file, as a host may look at it.
    const int h = RA_open(kItemFile, "w");
    if (h > 0) {
        RA_write(document.data(), 1, int(document.size()), h);
        RA_close(h);
    }
    const std::string url = std::string(g.base) + "/" + g.path;
    WI_Request r;
    HttpResponseInfo record{};
    r.response = &record;
    r.url = url.c_str();
    r.method = WI_POST;
    r.body = document.data();
    r.bodyLength = int(document.size());
    r.contentType = "text/xml";
    r.noCache = 1;
    const int status = WI_perform(&r);
    const std::string body = r.data ? std::string(r.data, size_t(r.dataLength)) : "";
    WI_releaseRequest(&r);
    if (status != 200) {
        LOG_errorInt(status, "AuditTrail() failed! Status %d\n", status);
        return 0;
    }
    if (!STR_startsWith("Done.", body.c_str())) {
        LOG_error(0, "AuditTrail() failed!\n%s\n", body.substr(0, 512).c_str());
        return 0;
    }
    // Items recorded while the post was on its way wait for the next one.
    std::lock_guard<std::mutex> hold(g.lock);
    while (!g.items.empty() && g.firstItem < postedEnd) {
        g.items.pop_front();
        g.firstItem++;
    }
    g.dropped -= postedDrops;
    return 1;
}

void AT_cycle() {
    if (g.count < 0) setUp();
    bool waiting;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        waiting = !g.items.empty();
    }
    if (g.active && waiting) {
        const long n = std::strtol(containerText("AuditTrail.UpdateFrequency"), nullptr, 10);
        if (n > 0 && g.cycles % unsigned(n) == 0 && AuditTrail()) g.count = 0;
    }
    g.cycles++;
}

namespace {
void onWritten(const char *name, const char *text) { AT_onContainerWrite(name, text); }
constexpr CO_WriteAudit kAudit = {AT_isActive, AT_logContainerWrite, onWritten};
[[maybe_unused]] const bool g_registered = (CO_setWriteAudit(&kAudit), true);
} // namespace
