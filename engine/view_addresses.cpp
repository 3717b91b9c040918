// View manager, addresses: target, base URL and start file of the shown page; URL parsing and
// building; credentials found in a URL.
#include "engine/view_addresses.h"
#include "engine/poll_worker.h"

#include "comm/http.h"
#include "comm/sockets.h"
#include "comm/start_page.h"
#include "engine/engine_flags.h"
#include "engine/urls.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/containers.h"
#include "values/value_access.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

char g_targetHost[VM_PATH_SIZE]; // host[:port] of the web target; empty for local pages
char g_targetUrl[VM_PATH_SIZE];  // scheme, host and path of the last URL
std::mutex g_targetUrlLock;      // QPL_confirmUrlJump sets the target URL from the host thread
char g_baseUrl[VM_URL_SIZE];     // directory of the page, ending in '/' (or empty)
char g_startFile[VM_PATH_SIZE];  // file part of the start page
char g_scratchFile[VM_PATH_SIZE];

// Secrets of the URL: kept here for the HTTP client and the S7 login, never stored or logged.
char g_user[VM_CRED_SIZE];
char g_password[VM_CRED_SIZE];
char g_s7Login[VM_CRED_SIZE];
char g_s7Password[VM_CRED_SIZE];

// Copies [src, src+len) into dst of size bytes, cut and terminated.
void copyN(char *dst, int size, const char *src, size_t len) {
    if (size < 1) return;
    if (len > size_t(size) - 1) len = size_t(size) - 1;
    std::memcpy(dst, src, len);
    dst[len] = 0;
}

// The value of "name=" in a query (after '?' or '&'): [*begin, *end) of query; 1 when present.
int queryValue(const char *query, const char *name, size_t *begin, size_t *end) {
    size_t n = std::strlen(name);
    for (const char *p = query; *p; p++) {
        if ((p == query || p[-1] == '?' || p[-1] == '&') && std::strncmp(p, name, n) == 0) {
            *begin = size_t(p + n - query);
            *end = *begin + std::strcspn(p + n, "&#");
            return 1;
        }
    }
    return 0;
}

// Where "pwd=" stands in the query of path, after '?' or '&': [*item, *end) the whole item,
// *value where its value begins. 1 when there is one.
int findPagePassword(const char *path, size_t *item, size_t *value, size_t *end) {
    const char *q = std::strchr(path, '?');
    if (!q) return 0;
    for (const char *p = q + 1; *p; p++) {
        if ((p[-1] == '?' || p[-1] == '&') && std::strncmp(p, "pwd=", 4) == 0) {
            *item = size_t(p - path);
            *value = *item + 4;
            *end = *value + std::strcspn(p + 4, "&#");
            return 1;
        }
    }
    return 0;
}

// What VM_parseUrl reads of an address, no state changed: the user part, the host the client is
// handed, the path ('\' as '/', "../" collapsed, the page password and an S7 login's query taken
// out), the page password and the S7 login (percent-decoded), and where the secrets stood in url.
struct UrlReading {
    URL_Authority parts;
    char user[VM_CRED_SIZE] = "", password[VM_CRED_SIZE] = "";
    char host[VM_PATH_SIZE] = "";
    char path[VM_URL_SIZE] = "";
    bool hasPagePassword = false, hasS7Login = false, hasS7Password = false;
    char pagePassword[64] = "";
    char s7Login[VM_CRED_SIZE] = "", s7Password[VM_CRED_SIZE] = "";
    VM_UrlSecrets secrets;
};

// false for a text that is no web or VNC address.
bool readUrl(const char *url, UrlReading &r) {
    if (!url || !URL_stripScheme(url, nullptr)) return false;
    // The user part ends at the last '@' of the authority; its password follows its first ':'.
    URL_splitAuthority(url, &r.parts);
    if (r.parts.user) {
        const size_t at = r.parts.host - 1;
        const char *colon = static_cast<const char *>(std::memchr(url + r.parts.start, ':', at - r.parts.start));
        const size_t userEnd = colon ? size_t(colon - url) : at;
        copyN(r.user, sizeof r.user, url + r.parts.start, userEnd - r.parts.start);
        if (colon) {
            copyN(r.password, sizeof r.password, colon + 1, at - userEnd - 1);
            r.secrets.password = {userEnd + 1, at};
        }
    }
    // The host the client is handed, as the one reading of an authority has it; the path follows
    // its '/' (or begins with the '?' or '#' that ends the authority).
    r.secrets.host = STR_startsWithNoCase("vnc:", url) ? VM_Span{r.parts.start, r.parts.hostEnd}
                                                       : VM_Span{r.parts.host, r.parts.hostEnd};
    copyN(r.host, sizeof r.host, url + r.parts.host, r.parts.hostEnd - r.parts.host);
    const size_t pathAt = r.parts.hostEnd + (url[r.parts.hostEnd] == '/' || url[r.parts.hostEnd] == '\\' ? 1 : 0);
    STR_copy(r.path, url + pathAt, sizeof r.path);
    URL_normalizeSlashes(r.path);
    const size_t length = std::strlen(r.path);
    URL_collapseDotDot(r.path);
    // Where the secrets stand in url, when the path is url's own bytes still.
    const bool own = std::strlen(r.path) == length && std::strlen(url + pathAt) == length;
    auto inUrl = [&](size_t begin, size_t end) { return own ? VM_Span{pathAt + begin, pathAt + end} : VM_Span{}; };

    // "awp/" with a query: the S7 web login, read from the query as it stands (before the page
    // password leaves it, which would join the items around it into one value); the query is cut.
    const bool s7 = std::strncmp(r.path, "awp/", 4) == 0 && std::strchr(r.path, '?');
    if (s7) {
        const char *q = std::strchr(r.path, '?');
        const size_t at = size_t(q + 1 - r.path);
        size_t b, e;
        if (queryValue(q + 1, "login=", &b, &e)) {
            r.hasS7Login = true;
            copyN(r.s7Login, sizeof r.s7Login, q + 1 + b, e - b);
            URL_decodePercent(r.s7Login);
        }
        if (queryValue(q + 1, "password=", &b, &e)) {
            r.hasS7Password = true;
            copyN(r.s7Password, sizeof r.s7Password, q + 1 + b, e - b);
            URL_decodePercent(r.s7Password);
            r.secrets.loginPassword = inUrl(at + b, at + e);
        }
    }

    // "pwd=" leaves the path for the HTTP client, so the page password never reaches the target
    // URL, the history or the log.
    size_t item, value, end;
    if (findPagePassword(r.path, &item, &value, &end)) {
        r.hasPagePassword = true;
        copyN(r.pagePassword, sizeof r.pagePassword, r.path + value, end - value);
        r.secrets.pagePassword = inUrl(value, end);
        size_t from = item;
        if (r.path[end] == '&') {
            end++; // "?pwd=x&b" -> "?b", "&pwd=x&b" -> "&b"
        } else {
            from = item - 1; // last parameter: drop its separator as well
        }
        std::memmove(r.path + from, r.path + end, std::strlen(r.path + end) + 1);
    }
    if (s7) {
        if (char *q = std::strchr(r.path, '?')) *q = 0;
    }
    return true;
}

// host without its ":port" ("h:81" -> "h", "[::1]:81" -> "[::1]").
void hostWithoutPort(char *out, int size, const char *host) {
    const char *close = host[0] == '[' ? std::strchr(host, ']') : nullptr;
    const char *colon = std::strchr(close ? close : host, ':');
    copyN(out, size, host, colon ? size_t(colon - host) : std::strlen(host));
}

// Splits a host-relative path into base (up to the last '/' before the first '.' or '?') and
// file (the rest, cut at '#'). A path without extension and without a final '/' names a folder.
void splitBase(const char *path, char *base, int baseSize, char *file, int fileSize) {
    size_t len = std::strlen(path);
    size_t limit = std::strcspn(path, ".?");
    size_t slash = 0; // one past the last '/' before limit
    for (size_t i = 0; i < limit; i++)
        if (path[i] == '/') slash = i + 1;
    if (limit == len && len > 0 && path[len - 1] != '/') {
        copyN(base, baseSize, path, len);
        STR_append(base, "/", baseSize);
        file[0] = 0;
        return;
    }
    copyN(base, baseSize, path, slash);
    copyN(file, fileSize, path + slash, std::strcspn(path + slash, "#"));
}

} // namespace

// ---- Target and base ---------------------------------------------------------------------------------

int VM_setTarget(const char *path, const char *host) {
    if (!host) host = "";
    PW_settle(); // the poll under way reads the target it was sent to
    if (!HTTP_setTargetHost(host) && *host) return 0; // not resolvable: keep the old target
    HTTP_setTargetPath(path ? path : "");
    STR_copy(g_targetHost, host, sizeof g_targetHost);
    // Values of a web target come from its controller; local pages take them from the host.
    PPO_setAccessMode(*host ? VAM_CONTROLLER : VAM_HOST);
    CO_writeValue("IsWebBrowser", *host ? "1" : "0");
    return 1;
}

// The target URL: scheme, host and path of url, without user information and query.
void VM_setTargetFromUrl(const char *url) {
    char name[VM_URL_SIZE];
    if (!url) {
        VM_copyPageName(name, sizeof name);
        url = name;
    }
    std::lock_guard<std::mutex> hold(g_targetUrlLock);
    if (std::strcmp(url, g_targetUrl) == 0 || !URL_isHttp(url)) return;
    URL_Authority parts;
    URL_splitAuthority(url, &parts);
    size_t schemeLen = parts.start;
    const char *rest = url + parts.host;
    size_t len = std::strcspn(rest, "?");
    if (len + schemeLen >= sizeof g_targetUrl) return;
    copyN(g_targetUrl, sizeof g_targetUrl, url, schemeLen);
    std::memcpy(g_targetUrl + schemeLen, rest, len);
    g_targetUrl[schemeLen + len] = 0;
}

char *VM_parseUrl(const char *url, char *out, int size) {
    if (!out || size < 1) return out;
    out[0] = 0;
    if (!url) return out;
    UrlReading r;
    if (!readUrl(url, r)) {
        STR_copy(out, url, size);
        return out;
    }
    int https = 0;
    URL_stripScheme(url, &https);
    const bool web = URL_isHttp(url);
    if (r.parts.user) {
        STR_copy(g_user, r.user, sizeof g_user);
        STR_copy(g_password, r.password, sizeof g_password);
    }
    if (r.hasPagePassword) HTTP_setPagePassword(r.pagePassword);
    if (r.hasS7Login) STR_copy(g_s7Login, r.s7Login, sizeof g_s7Login);
    if (r.hasS7Password) STR_copy(g_s7Password, r.s7Password, sizeof g_s7Password);
    STR_wipe(r.password, sizeof r.password);
    STR_wipe(r.pagePassword, sizeof r.pagePassword);
    STR_wipe(r.s7Password, sizeof r.s7Password);
    char *path = r.path;
    const char *host = r.host;

    // The client connects to the host as read here. One that may be a part of a password (the
    // one rule of what may be shown hides some of it, and it is no host[:port], as "adm:pw" of
    // "http://adm:pw/x@plc/") names no server: the address fails as one whose host is unknown, as
    // the client would have failed it, and the line names it as the rule shows it (every argument
    // of a log line passes the rule).
    if (URL_hostMayBeNamed(url, r.parts.host, r.parts.hostEnd)) {
        VM_setTarget(path, host);
    } else {
        LOG_printStr(0, "No host to connect to in %s\n", url);
        SOCK_setLastError(SOCK_ERR_RESOLVE);
    }

    g_baseUrl[0] = 0;
    g_startFile[0] = 0;
    char pathOut[VM_URL_SIZE];
    STR_copy(pathOut, path, sizeof pathOut);
    if (web) {
        splitBase(path, g_baseUrl, sizeof g_baseUrl, g_startFile, sizeof g_startFile);
        size_t n = std::strlen(pathOut);
        if (n > 0 && pathOut[n - 1] != '/' && std::strcspn(pathOut, ".?") == n)
            STR_append(pathOut, "/", sizeof pathOut);
        ENG_setFlag(ENG_FLAG_HTTPS, https != 0);
    }
    STR_copy(out, pathOut, size);
    return out;
}

int VM_readUrlSecrets(const char *url, VM_UrlSecrets *out) {
    *out = VM_UrlSecrets{};
    UrlReading r;
    if (!readUrl(url, r)) return 0;
    *out = r.secrets;
    STR_wipe(r.password, sizeof r.password);
    STR_wipe(r.pagePassword, sizeof r.pagePassword);
    STR_wipe(r.s7Password, sizeof r.s7Password);
    return 1;
}

void VM_resetUrlState() {
    VM_clearUrlStack();
    VM_setTarget("", "");
    g_baseUrl[0] = 0;
    std::lock_guard<std::mutex> hold(g_targetUrlLock);
    g_targetUrl[0] = 0;
}

const char *VM_getTargetHost() {
    return g_targetHost;
}

const char *VM_getTargetUrl() {
    return g_targetUrl;
}

const char *VM_getBaseUrl() {
    return g_baseUrl;
}

void VM_setBaseUrl(const char *text) {
    STR_copy(g_baseUrl, text ? text : "", sizeof g_baseUrl);
}

const char *VM_getStartFile() {
    return g_startFile;
}

const char *VM_resolvePagePath(const char *path, int apply) {
    if (!path || !SP_isPageLink(path)) return nullptr;
    if (URL_isWebOrVnc(path)) {
        if (apply) {
            char out[VM_URL_SIZE];
            VM_parseUrl(path, out, sizeof out);
            return g_startFile;
        }
        char work[VM_URL_SIZE];
        STR_copy(work, URL_stripScheme(path, nullptr), sizeof work);
        URL_normalizeSlashes(work);
        char *p = std::strchr(work, '/');
        char base[VM_URL_SIZE];
        splitBase(p ? p + 1 : "", base, sizeof base, g_scratchFile, sizeof g_scratchFile);
        return g_scratchFile;
    }
    // A local page: the folder of the path is the base, its file the start file.
    char work[VM_URL_SIZE];
    STR_copy(work, path, sizeof work);
    URL_normalizeSlashes(work);
    const char *slash = std::strrchr(work, '/');
    size_t dirLen = slash ? size_t(slash - work) + 1 : 0;
    char *file = apply ? g_startFile : g_scratchFile;
    copyN(file, VM_PATH_SIZE, work + dirLen, std::strcspn(work + dirLen, "#"));
    if (apply) {
        VM_setTarget("", "");
        copyN(g_baseUrl, sizeof g_baseUrl, work, dirLen);
        ENG_setFlag(ENG_FLAG_HTTPS, false);
    }
    return file;
}

void VM_setAuthUri(const char *host, int https) {
    if (!host) {
        CO_writeValue("QP_AUTH.uri", "");
        return;
    }
    char uri[VM_PATH_SIZE + 16];
    std::snprintf(uri, sizeof uri, "%s://%s", https ? "https" : "http", host);
    uri[std::strcspn(uri, "#")] = 0;
    CO_writeValue("QP_AUTH.uri", uri);
}

// ---- Credentials of the URL ----------------------------------------------------------------------------

const char *VM_getUrlUser() {
    return g_user;
}
const char *VM_getUrlPassword() {
    return g_password;
}
const char *VM_getS7Login() {
    return g_s7Login;
}
const char *VM_getS7Password() {
    return g_s7Password;
}

void VM_forgetUrlCredentials() {
    // Overwritten rather than just emptied: the texts are secrets.
    std::memset(g_user, 0, sizeof g_user);
    STR_wipe(g_password, sizeof g_password);
    std::memset(g_s7Login, 0, sizeof g_s7Login);
    STR_wipe(g_s7Password, sizeof g_s7Password);
}

// ---- Building URLs for the controller -----------------------------------------------------------------

int URL_build(char *dst, const char *path, int size, const char *base, int asIs) {
    if (dst && size > 0) dst[0] = 0;
    if (!path) return 0;
    if (!base) {
        if (path[0] == '/') {
            base = "";
            path++;
        } else {
            base = g_baseUrl;
        }
    }
    if (!g_targetHost[0]) {
        size_t n = std::strlen(base) + std::strlen(path);
        if (!dst) return int(n + 1);
        if (n >= size_t(size)) return 0;
        std::snprintf(dst, size_t(size), "%s%s", base, path);
        return int(n);
    }

    const char *scheme = ENG_hasFlag(ENG_FLAG_HTTPS) ? "https://" : "http://";
    char host[VM_PATH_SIZE + 8];
    STR_copy(host, g_targetHost, sizeof host);
    if (path[0] == ':' && path[1] >= '0' && path[1] <= '9') {
        // ":8080/x": the target host with that port (80 is the default and not written).
        const char *digits = path + 1;
        size_t nd = std::strspn(digits, "0123456789");
        char bare[VM_PATH_SIZE];
        hostWithoutPort(bare, sizeof bare, g_targetHost);
        long port = nd <= 5 ? std::strtol(digits, nullptr, 10) : 0;
        if (port == 80 || nd > 5)
            STR_copy(host, bare, sizeof host);
        else
            std::snprintf(host, sizeof host, "%s:%ld", bare, port);
        base = "";
        path = digits + nd;
        while (*path == '/')
            path++;
    }
    int encodeSpace = ENG_hasFlag(ENG_FLAG_ENCODE_SPECIAL) ? 1 : 0;
    size_t pathLen = asIs ? std::strlen(path) : size_t(URL_percentEncode(nullptr, 0, path, encodeSpace));
    size_t n = std::strlen(scheme) + std::strlen(host) + std::strlen(base) + pathLen + 1;
    if (!dst) return int(n);
    if (n >= size_t(size)) return 0;
    int k = std::snprintf(dst, size_t(size), "%s%s/%s", scheme, host, base);
    if (asIs) {
        STR_append(dst, path, size);
        STR_replaceChar(dst, ' ', '+');
    } else {
        URL_percentEncode(dst + k, size - k, path, encodeSpace);
    }
    return int(n);
}

int URL_buildFromPath(char *dst, int size, const char *prefix, const char *path) {
    return URL_build(dst, path, size, prefix, path && std::strchr(path, '?') ? 1 : 0);
}

int URL_buildQuery(char *dst, int size, const char *prefix, const char *path) {
    return URL_build(dst, path, size, prefix, 1);
}

int VM_buildLocalUrl(char *dst, int size, const char *path) {
    if (!dst || size < 1) return 0;
    dst[0] = 0;
    if (!path) return 0;
    char out[VM_URL_SIZE * 2 + VM_PATH_SIZE];
    if (path[0] == '/' || path[0] == '\\' || !g_targetHost[0]) {
        STR_copy(out, path, sizeof out);
    } else {
        const char *scheme = ENG_hasFlag(ENG_FLAG_HTTPS) ? "https://" : "http://";
        if (path[0] == ':' && path[1] >= '0' && path[1] <= '9') {
            char bare[VM_PATH_SIZE];
            hostWithoutPort(bare, sizeof bare, g_targetHost);
            std::snprintf(out, sizeof out, "%s%s%s", scheme, bare, path);
        } else {
            size_t bl = std::strlen(g_baseUrl);
            const char *sep = bl > 0 && g_baseUrl[bl - 1] != '/' ? "/" : "";
            std::snprintf(out, sizeof out, "%s%s/%s%s%s", scheme, g_targetHost, g_baseUrl, sep, path);
        }
    }
    URL_normalizeSlashes(out);
    if (std::strlen(out) >= size_t(size)) return 0; // cut URLs would name another page
    STR_copy(dst, out, size);
    return int(std::strlen(dst));
}
