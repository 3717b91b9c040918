// The request driver of the controller's own CGI programs.
#include "comm/cgi.h"

#include "comm/http.h"
#include "comm/http_curl.h"
#include "comm/item_lists.h"
#include "comm/target.h"
#include "engine/engine_flags.h"
#include "engine/view_addresses.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The last reply is each thread's own (the value poll's thread and the engine's take turns).
thread_local int g_lastStatus = 0;
thread_local const char *g_body = nullptr; // body of the last CGI reply (in the shared reply buffer)
std::atomic<CGI_ReplySource> g_replySource{nullptr};
thread_local int g_bodyLength = 0;

constexpr const char *kNoCache = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";

const char *ext() {
    return TGT_cgiExtension() ? "cgi" : "exe";
}

// Appends text; false when it does not fit.
bool add(std::string &out, const char *text) {
    out += text ? text : "";
    return true;
}

// The text passed through the component encoder (blanks become '+', the special set escaped).
bool encoded(std::string &out, const char *text) {
    char work[1024];
    if (std::strlen(text ? text : "") >= sizeof work) return false;
    STR_copy(work, text ? text : "", sizeof work);
    if (URL_encodeComponent(work, sizeof work) < 0) return false;
    out += work;
    return true;
}

// The alarm and trend programs of Beckhoff servers sit behind their gateway DLL unless the
// engine option says otherwise (or the server is of the "LSWEBSERVER" kind).
void gateway(std::string &out) {
    if (VendorCode == VC_BECKHOFF && !(ENG_flags.load() & 0x1) && !ILR_isLsWebServer()) out += "trendingAlarming.dll?";
}

constexpr int kActions[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 14, 15, 16, 81, 82};

bool isRedirectOrOk(int status) {
    return status == 200 || status == 301 || status == 302 || status == 303 || status == 305 || status == 307;
}

// A request through libcurl: a body posts it. 1 exactly for status 200 (an order part also needs
// its five-byte answer); the reply of a GET stays in the shared reply buffer and, but for raw
// commands, is copied into the caller's buffer.
int platformRequest(const char *host, int action, const char *prefix, const char *path, const std::string &body,
                    bool hasBody, char *buffer, int size) {
    if (hasBody) {
        const std::string url = CGI_platformUrl(host, prefix, path);
        int status = 0;
        int ok = action == CGI_ORDER_POST ? KLHTTP_postOrder(url.c_str(), body.c_str(), &status)
                                          : KLHTTP_postForm(body.c_str(), &status, url.c_str());
        g_lastStatus = status;
        if (ok && action == CGI_ORDER_POST && buffer && size > 0) STR_copy(buffer, "Done.", size);
        return ok;
    }
    const bool quiet = action == CGI_WRITE_VALUE || action == CGI_TBOX_WRITE || action == CGI_RAW; // written values
    int length = 0;
    const int status = CGI_platformExchange(host, prefix, path, nullptr, 0, nullptr, quiet, &length);
    g_lastStatus = status > 0 ? status : 0;
    if (status != 200) {
        if (QP_Settings.debug_level > 1) LOG_printInt(0, " statusCode: %d\n", status);
        return 0;
    }
    g_body = HTTP_replyBuffer();
    g_bodyLength = length;
    if (action != CGI_RAW && buffer && size > 0) STR_copy(buffer, g_body, size);
    return 1;
}

} // namespace

void CGI_lock() {
    HTTP_lock();
}

void CGI_unlock() {
    HTTP_unlock();
}

int CGI_platformPath() {
    return (QP_Settings.mfc_http_en & 2) != 0 || ENG_hasFlag(ENG_FLAG_HTTPS) ? 1 : 0;
}

std::string CGI_platformUrl(const char *host, const char *prefix, const char *path) {
    if (!host || !*host) host = HTTP_targetHost();
    return std::string(ENG_hasFlag(ENG_FLAG_HTTPS) ? "https://" : "http://") + (host ? host : "") + "/" +
           (prefix ? prefix : "") + (path ? path : "");
}

int CGI_platformExchange(const char *host, const char *prefix, const char *path, const char *body, int bodyLength,
                         const char *contentType, int quiet, int *length) {
    if (length) *length = 0;
    HTTP_Guard hold; // the shared reply buffer
    const std::string url = CGI_platformUrl(host, prefix, path);
    WI_Request r;
    r.url = url.c_str();
    r.noCache = 1;
    r.quiet = quiet;
    r.maxBody = HTTP_BUFFER_SIZE - 1;
    if (body) {
        r.method = WI_POST;
        r.body = body;
        r.bodyLength = bodyLength;
        r.contentType = contentType;
    }
    WI_run(&r);
    int status = r.status;
    char *reply = HTTP_replyBuffer();
    reply[0] = 0;
    if (status == 200) {
        const int64_t n = r.dataLength;
        if (n >= 0 && n < HTTP_BUFFER_SIZE) {
            if (n > 0) std::memcpy(reply, r.data, size_t(n));
            reply[n] = 0;
            if (length) *length = int(n);
        } else {
            status = WI_ERR_REFUSED; // a reply that does not fit is never taken cut
        }
    }
    WI_releaseRequest(&r);
    return status;
}

int CGI_lastStatus() {
    return g_lastStatus;
}

const char *CGI_lastBody() {
    return g_body;
}

int CGI_lastBodyLength() {
    return g_body ? g_bodyLength : 0;
}

void CGI_clearLastBody() {
    g_body = nullptr;
}

int CGI_knownAction(int action) {
    for (int a : kActions)
        if (a == action) return 1;
    return 0;
}

int CGI_buildPath(int action, const char *query, const char *buffer, char *path, int size) {
    if (!path || size <= 0) return 0;
    path[0] = 0;
    std::string p;
    const char *q = query ? query : "";
    char program[64];
    auto prog = [&](const char *name) {
        std::snprintf(program, sizeof program, "cgi-bin/%s.%s", name, ext());
        p += program;
    };
    bool ok = true;
    if (!CGI_knownAction(action)) return 0;
    switch (action) {
    case CGI_READ_VALUE:
        prog("readVal");
        p += "?";
        ok = encoded(p, TGT_addressPrefix()) && encoded(p, q);
        break;
    case CGI_WRITE_VALUE:
        prog("writeVal");
        p += "?";
        ok = encoded(p, TGT_addressPrefix()) && encoded(p, q);
        p += TGT_cgiExtension() ? "=" : "+";
        add(p, buffer);
        break;
    case CGI_READ_FILE:
        prog("ReadFile");
        p += "?";
        ok = encoded(p, q);
        break;
    case CGI_ORDER:
        prog("OrderValues");
        p += "?";
        add(p, q);
        break;
    case CGI_ALARM:
        if (TargetType == TT_PLC_VALUE_PAGE) {
            add(p, q);
            break;
        }
        gateway(p);
        prog("alarm");
        p += "?";
        add(p, q);
        break;
    case CGI_TREND:
        gateway(p);
        prog("trend");
        p += "?";
        add(p, q);
        break;
    case CGI_RAW:
    case CGI_RAW_POST: {
        const char *raw = buffer ? buffer : "";
        while (*raw == '/') raw++;
        std::string r(raw);
        if (action == CGI_RAW_POST) r = r.substr(0, r.find('?'));
        for (char &c : r)
            if (c == ' ') c = '+';
        p += r;
        break;
    }
    case CGI_ALARM2:
        if (TargetType == TT_PLC_VALUE_PAGE) {
            add(p, q);
            break;
        }
        prog("alarm2");
        p += "?";
        add(p, q);
        break;
    case CGI_PLC:
        p += "plc?";
        ok = encoded(p, q);
        break;
    case CGI_ORDER_POST:
        prog("OrderValues");
        break;
    case CGI_READ_TIMESTAMP:
        prog("readTimestamp");
        break;
    case CGI_SERVER_INFO:
        p += "cgi-bin/GetSrvInfo.exe";
        break;
    case CGI_TBOX_WRITE:
        p += "TBoxWriteReturn.html?";
        add(p, q);
        p += "=";
        add(p, buffer);
        p += "&%24=";
        break;
    case CGI_RAW_QUERY:
        add(p, q);
        break;
    default:
        return 0;
    }
    if (!ok || p.size() + 1 > size_t(size)) return 0;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return 1;
}

int CGI_request(const char *host, int action, const char *query, char *buffer, int size) {
    // The HTTP client's lock, not a busy word: the test and the set are one step, and every
    // protocol that uses the shared buffers takes the same lock.
    CGI_lock();
    const CGI_ReplySource source = g_replySource.load();
    int result = source ? source(action, query, buffer, size) : KL_request(host, action, query, buffer, size);
    CGI_unlock();
    return result;
}

void CGI_setReplySource(CGI_ReplySource source) {
    g_replySource.store(source);
}

int KL_request(const char *host, int action, const char *query, char *buffer, int size) {
    HTTP_Guard hold; // recursive: CGI_request holds it already
    g_body = nullptr;
    g_lastStatus = 0;
    HTTP_replyBuffer()[0] = 0;
    if (!host || !*host) host = HTTP_targetHost();

    // The path of the request (behind the CGI path prefix) and an optional body.
    static char path[CGI_PATH_SIZE];
    std::string body;
    bool hasBody = false;
    if (!CGI_knownAction(action)) {
        if (buffer && size > 0) STR_copy(buffer, "Relay URL: Undefined command !\n", size);
        LOG_printStr(0, "%s\n", "Relay URL: Undefined command !\n");
        return 0;
    }
    if (!CGI_buildPath(action, query, buffer, path, sizeof path)) {
        LOG_printInt(0, "KL: the request of action %d is too long\n", action);
        return 0;
    }
    if (action == CGI_RAW_POST) {
        const char *q = buffer ? std::strchr(buffer, '?') : nullptr;
        body = q ? q + 1 : "";
        hasBody = true;
    } else if (action == CGI_ORDER_POST) {
        body = query ? query : "";
        hasBody = true;
    }

    // The prefix: the page's CGI prefix, or for a raw path without its own '/' the page's base.
    char prefix[400];
    ILR_pathPrefix(prefix, sizeof prefix);
    if ((action == CGI_RAW || action == CGI_RAW_POST) && buffer && buffer[0] != '/') {
        const char *base = VM_getBaseUrl();
        STR_copy(prefix, base ? base : "", sizeof prefix);
        while (prefix[0] == '/') std::memmove(prefix, prefix + 1, std::strlen(prefix));
    }

    if (CGI_platformPath()) {
        if (buffer && size > 0 && action != CGI_RAW && action != CGI_RAW_POST) buffer[0] = 0;
        return platformRequest(host, action, prefix, path, body, hasBody, buffer, size);
    }

    HTTP_Exchange x;
    x.method = hasBody ? "POST" : "GET";
    x.host = host;
    x.prefix = prefix;
    x.path = path;
    x.extraHeaders = kNoCache;
    if (hasBody) {
        x.contentType = "application/x-www-form-urlencoded";
        x.body = body.c_str();
        x.sendLength = int(body.size());
    }
    // Written values never reach the log; value reads are logged for the first ten only.
    if (action == CGI_WRITE_VALUE || action == CGI_TBOX_WRITE || action == CGI_RAW || action == CGI_RAW_POST)
        x.logMode = HTTP_LOG_HIDE_QUERY;
    else if (action == CGI_READ_FILE)
        x.logMode = HTTP_LOG_FIRST_TEN;
    if (buffer && size > 0 && action != CGI_RAW && action != CGI_RAW_POST) buffer[0] = 0;
    int status = HTTP_request(&x);
    if (status <= 0) {
        // Nothing usable arrived: no slot, nothing received, or a body that did not arrive whole.
        if (buffer && size > 0 && buffer[0]) {
            char shown[512]; // a raw command: its query may hold credentials
            LOG_redactUrl(buffer, shown, sizeof shown);
            LOG_printStr(0, "KL: %s\n", shown);
        }
        return 0;
    }
    g_lastStatus = status;
    const char *text = status == 200 ? x.bodyOut : x.head;
    if (status == 200) {
        g_body = x.bodyOut;
        g_bodyLength = x.bodyLength;
    }
    if (action != CGI_RAW && action != CGI_RAW_POST && buffer && size > 0) STR_copy(buffer, text ? text : "", size);
    if (!isRedirectOrOk(status)) {
        if (buffer && size > 0 && buffer[0] && action != CGI_RAW && action != CGI_RAW_POST)
            LOG_printInt(0, "KL: HTTP status %d\n", status);
        return 0;
    }
    return 1;
}
