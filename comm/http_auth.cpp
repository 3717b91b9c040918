// HTTP authentication (Basic, Digest) and the cookie jar.
#include "comm/http_auth.h"

#include "comm/http.h"
#include "engine/dialog_views.h"
#include "engine/engine_flags.h"
#include "engine/view_manager.h"
#include "foundation/charsets.h"
#include "foundation/digests.h"
#include "foundation/log.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/containers.h"
#include "values/sysvars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kValueSize = 1024;   // an Authorization value and its terminator
constexpr int kCookieText = 256;   // the Cookie header's text
// A server's cookies are bounded as browsers bound them: a server that sets a new name in every
// response must not grow the jar without end. Per origin (domain and port) a count and a total
// size, the oldest dropped first; one cookie larger than the total is refused; and the whole jar.
constexpr size_t kCookiesPerOrigin = 50;
constexpr size_t kCookieBytesPerOrigin = 8192;
constexpr size_t kCookiesInJar = 300;

struct Credential {
    char value[kValueSize]; // "Basic ..." or "Digest ..."; empty: not sent
    char origin[160];       // "host:port" it belongs to
    bool host;              // set by the host: it belongs to the target host, whichever that is
};

struct Cookie {
    std::string name, value;
    std::string domain; // empty: a configured cookie of the current target host
    std::string path;   // "/" by default
    bool hostOnly = true;
    std::string port;   // the port of the origin that set it: cookies stay with (host, port)
};

// Everything below is shared between the engine thread and host calls; one small lock that is
// never held across I/O or a call into another module.
std::mutex g_lock;
Credential g_server, g_proxy;
char g_challengeOrigin[2][160]; // where the last server (0) and proxy (1) challenge came from
char g_digestOrigin[160];       // Digest is active for this origin (empty: not active)
uint32_t g_nonceCount = 1;
std::vector<Cookie> g_jar;
bool g_jarLoaded = false;
// The origins whose dropped cookies were logged (once each, for the run of the jar). An origin that
// must set cookies on its own host's name or a domain above it, so a few dozen are all a run sees;
// past kBoundLoggedOrigins the rest go unlogged rather than grow the set.
std::set<std::string> g_jarBoundLogged;
constexpr size_t kBoundLoggedOrigins = 64;
std::string g_jarBoundNote;    // the origin whose cookies were dropped, logged once the lock is let go
char g_pagePassword[64];
// The login being tried is the host's (its credentials made the value), not one typed on the
// authentication page: the page's containers hold nothing to keep when the load succeeds.
bool g_hostLogin = false;

bool loginFormTried() {
    return ENG_hasFlag(ENG_FLAG_AUTH_SERVER | ENG_FLAG_AUTH_PROXY);
}

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// "host:port" of a host text ("h", "h:81", "[v6]:81"), lower case, port 80 by default.
void originOf(const char *host, char *out, int size) {
    if (!out || size <= 0) return;
    // Every request asks this a few times (cookies, credentials): no allocation, no formatting.
    const char *h = host ? host : "";
    const size_t length = std::strlen(h);
    size_t bare = length;
    const char *port = "80";
    size_t portLength = 2;
    if (h[0] == '[') {
        if (const char *close = std::strchr(h, ']')) {
            bare = size_t(close - h) + 1;
            if (close[1] == ':') port = close + 2, portLength = length - bare - 1;
        }
    } else if (const char *colon = std::strchr(h, ':'); colon && !std::strchr(colon + 1, ':')) {
        bare = size_t(colon - h);
        port = colon + 1, portLength = length - bare - 1;
    }
    size_t n = 0;
    const size_t room = size_t(size) - 1;
    for (size_t i = 0; i < bare && n < room; i++) {
        const char c = h[i];
        out[n++] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    if (n < room) out[n++] = ':';
    for (size_t i = 0; i < portLength && n < room; i++) out[n++] = port[i];
    out[n] = 0;
}

// The bare host of a host text, lower case, without port or brackets' port.
std::string bareHost(const char *host) {
    char origin[160];
    originOf(host, origin, sizeof origin);
    std::string o = origin;
    return o.substr(0, o.rfind(':'));
}

std::string portOf(const char *host) {
    char origin[160];
    originOf(host, origin, sizeof origin);
    std::string o = origin;
    return o.substr(o.rfind(':') + 1);
}

void co(const char *name, const char *text) {
    CO_writeValue(name, text ? text : "");
}

std::string coRead(const char *name) {
    char v[256];
    if (!CO_readValue(name, v)) return "";
    return v;
}

void storeValue(Credential &c, const char *value, const char *origin) {
    STR_copy(c.value, value ? value : "", sizeof c.value);
    STR_copy(c.origin, origin ? origin : "", sizeof c.origin);
    c.host = false;
}

// Calls take(name, value) for each pair of a 'name=value; name=value' text (blanks after the
// name skipped); a rest without '=' ends the reading.
template <typename Take> void forEachPair(const char *text, Take take) {
    const char *p = text ? text : "";
    while (*p) {
        while (*p == ' ' || *p == ';') p++;
        const char *eq = std::strchr(p, '=');
        if (!eq) break;
        std::string name(p, size_t(eq - p));
        p = eq + 1;
        while (*p == ' ') p++;
        size_t n = std::strcspn(p, ";");
        std::string value(p, n);
        p += n;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty()) take(name, value);
    }
}

void loadJarLocked() {
    if (g_jarLoaded) return;
    g_jarLoaded = true;
    char setting[sizeof QP_Settings.cookie];
    CFG_copyCookie(setting, sizeof setting);
    forEachPair(setting, [](const std::string &name, const std::string &value) {
        for (Cookie &c : g_jar)
            if (c.domain.empty() && c.name == name) {
                c.value = value;
                return;
            }
        g_jar.push_back(Cookie{name, value, "", "/", true, ""});
    });
}

// Drops the least recently set server cookies of (domain, port) while that origin holds too many or
// too many bytes, then those of any origin while the jar is too full. Configured cookies (empty
// domain) are the user's and stay. The session goes with its cookie.
void boundJarLocked(const std::string &domain, const std::string &port) {
    size_t count = 0, bytes = 0;
    for (const Cookie &c : g_jar)
        if (c.domain == domain && c.port == port) count++, bytes += c.name.size() + c.value.size();
    size_t servers = 0;
    for (const Cookie &c : g_jar) servers += c.domain.empty() ? 0 : 1;
    size_t dropped = 0;
    for (auto it = g_jar.begin(); it != g_jar.end();) {
        const bool sameOrigin = it->domain == domain && it->port == port;
        const bool originFull = sameOrigin && (count > kCookiesPerOrigin || bytes > kCookieBytesPerOrigin);
        const bool jarFull = !it->domain.empty() && servers > kCookiesInJar;
        if (!originFull && !jarFull) {
            ++it;
            continue;
        }
        if (sameOrigin) count--, bytes -= it->name.size() + it->value.size();
        servers--;
        dropped++;
        if (it->name == HTTP_SESSION_COOKIE) SV_setSessionId("");
        it = g_jar.erase(it);
    }
    const std::string origin = domain + ":" + port;
    if (dropped && g_jarBoundLogged.size() < kBoundLoggedOrigins && g_jarBoundLogged.insert(origin).second)
        g_jarBoundNote = port.empty() ? domain : origin;
}

// Keeps one cookie (configured when domain is empty). 1 when a value changed. A new
// "KwkSessionId" value becomes the session id here, under the jar's lock, so that an id and its
// cookie come and go together.
int keepLocked(const std::string &name, const std::string &value, const std::string &domain, const std::string &path,
               bool hostOnly, const std::string &port = "") {
    if (name.empty()) return 0;
    if (!domain.empty() && name.size() + value.size() > kCookieBytesPerOrigin) return 0;
    const auto noteSession = [&] {
        if (name == HTTP_SESSION_COOKIE) SV_setSessionId(value.c_str());
    };
    for (auto it = g_jar.begin(); it != g_jar.end(); ++it) {
        if (it->name == name && it->domain == domain && it->path == path && it->port == port) {
            const bool changed = it->value != value;
            if (changed) noteSession();
            if (domain.empty()) { // configured: kept in its place (and in the header's order)
                it->value = value;
                return changed ? 1 : 0;
            }
            // A server's cookie set again moves to the back, so that one the server renews on
            // every reply (its session) is the last its origin loses, not the first.
            Cookie renewed = std::move(*it);
            g_jar.erase(it);
            renewed.value = value;
            renewed.hostOnly = hostOnly;
            g_jar.push_back(std::move(renewed));
            boundJarLocked(domain, port);
            return changed ? 1 : 0;
        }
    }
    noteSession();
    g_jar.push_back(Cookie{name, value, domain, path, hostOnly, port});
    if (!domain.empty()) boundJarLocked(domain, port);
    return 1;
}

void noteCookie(const std::string &name) {
    // Cookie values are session secrets: the log names the cookie only.
    LOG_printStr(0, " Set-Cookie: %s=***\n", name.c_str());
}

bool domainMatches(const std::string &host, const std::string &domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(const std::string &requestPath, const std::string &cookiePath) {
    if (cookiePath.empty() || cookiePath == "/") return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
           requestPath[cookiePath.size()] == '/' || requestPath[cookiePath.size()] == '?';
}

} // namespace

// ---- Challenges ------------------------------------------------------------------------------------

const char *HTTP_nextAuthParam(const char *p, std::string &name, std::string &value) {
    name.clear();
    value.clear();
    if (!p) return nullptr;
    while (*p && *p != '\r' && *p != '\n') {
        while (*p == ' ' || *p == '\t' || *p == ',') p++;
        const char *nameStart = p;
        while (*p && *p != '=' && *p != ',' && *p != '\r' && *p != '\n') p++;
        if (*p != '=') continue; // a word without a value
        name = lower(std::string(nameStart, size_t(p - nameStart)));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        p++;
        if (*p == '"') {
            for (p++; *p && *p != '"'; p++) {
                if (*p == '\\' && p[1]) p++;
                value += *p;
            }
            if (*p == '"') p++;
        } else {
            while (*p && *p != ',' && *p != '\r' && *p != '\n') value += *p++;
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        }
        return p;
    }
    return nullptr;
}

void HTTP_digestResponse(char out[33], const char *method, const char *uri, const char *user, const char *realm,
                         const char *password, const char *nonce, const char *nc, const char *cnonce,
                         const char *qop) {
    HTTP_digestResponseWith(out, 33, 0, method, uri, user, realm, password, nonce, nc, cnonce, qop);
}

void HTTP_digestResponseWith(char *out, int size, int sha256, const char *method, const char *uri, const char *user,
                             const char *realm, const char *password, const char *nonce, const char *nc,
                             const char *cnonce, const char *qop) {
    if (!out || size < (sha256 ? 65 : 33)) {
        if (out && size > 0) out[0] = 0;
        return;
    }
    // The hash of RFC 2617 (MD5) or RFC 7616 (SHA-256), written in lower-case hexadecimal digits.
    auto hash = [sha256](const std::string &text, char *hex) {
        if (!sha256) {
            MD5_hex(text.data(), int64_t(text.size()), hex);
            return;
        }
        uint8_t digest[32];
        SHA256_digest(text.data(), text.size(), digest);
        static const char kDigits[] = "0123456789abcdef";
        for (int i = 0; i < 32; ++i) {
            hex[2 * i] = kDigits[digest[i] >> 4];
            hex[2 * i + 1] = kDigits[digest[i] & 15];
        }
        hex[64] = 0;
    };
    std::string a1 = std::string(user) + ":" + realm + ":" + password;
    char ha1[65], ha2[65];
    hash(a1, ha1);
    STR_wipe(a1.data(), a1.size()); // the password does not stay in memory
    hash(std::string(method) + ":" + uri, ha2);
    if (qop && *qop)
        hash(std::string(ha1) + ":" + nonce + ":" + (nc ? nc : "") + ":" + (cnonce ? cnonce : "") + ":" + qop + ":" + ha2,
             out);
    else
        hash(std::string(ha1) + ":" + nonce + ":" + ha2, out);
    STR_wipe(ha1, sizeof ha1);
}

namespace {
int parseChallenge(HTTP_Challenge *out, const char *line, bool sha256);
}

int HTTP_parseChallenge(HTTP_Challenge *out, const char *line) {
    return parseChallenge(out, line, false);
}

int HTTP_parseDigestChallenge(HTTP_Challenge *out, const char *line) {
    return parseChallenge(out, line, true) && out->digest ? 1 : 0;
}

namespace {
int parseChallenge(HTTP_Challenge *out, const char *line, bool sha256) {
    if (!out) return 0;
    *out = HTTP_Challenge{};
    if (!line) return 0;
    // After the header name (if any) and blanks: the scheme up to the next blank.
    const char *p = line;
    const char *colon = std::strchr(line, ':');
    const char *eq = std::strchr(line, '=');
    if (colon && (!eq || colon < eq)) p = colon + 1;
    while (*p == ' ' || *p == '\t') p++;
    size_t n = std::strcspn(p, " \t\r\n");
    if (n == 0) return 0;
    std::string scheme(p, n);
    STR_copy(out->scheme, scheme.c_str(), sizeof out->scheme);
    bool basic = scheme == "Basic", digest = scheme == "Digest";
    if (!basic && !digest) return 0;
    if (p[n] != ' ' && p[n] != '\t' && basic) {
        // "Basic" alone is a valid challenge without realm.
    } else if (p[n] != ' ' && p[n] != '\t') {
        return 0;
    }
    p += n;
    bool haveQop = false, haveAlgorithm = false, haveNonce = false;
    std::string qop, algorithm;
    std::string name, value;
    while ((p = HTTP_nextAuthParam(p, name, value)) != nullptr) {
        if (name == "realm") STR_copy(out->realm, value.c_str(), sizeof out->realm);
        else if (name == "charset") STR_copy(out->charset, value.c_str(), sizeof out->charset);
        else if (name == "nonce") {
            STR_copy(out->nonce, value.c_str(), sizeof out->nonce);
            haveNonce = !value.empty();
        } else if (name == "opaque") STR_copy(out->opaque, value.c_str(), sizeof out->opaque);
        else if (name == "qop") {
            qop = value;
            haveQop = true;
        } else if (name == "algorithm") {
            algorithm = value;
            haveAlgorithm = true;
        } else if (name == "stale") out->stale = STR_equalNoCase(value.c_str(), "true");
    }
    if (basic) {
        out->nonce[0] = out->opaque[0] = 0;
        out->stale = 0;
        return 1;
    }
    out->digest = 1;
    if (haveQop) {
        // Of the offered protections only "auth" is spoken.
        bool auth = false;
        size_t start = 0;
        while (start <= qop.size()) {
            size_t comma = qop.find(',', start);
            std::string tok = qop.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            while (!tok.empty() && tok.front() == ' ') tok.erase(tok.begin());
            while (!tok.empty() && tok.back() == ' ') tok.pop_back();
            if (tok == "auth") auth = true;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (!auth) return 0;
        STR_copy(out->qop, "auth", sizeof out->qop);
    }
    if (haveAlgorithm) {
        if (sha256 && STR_equalNoCase(algorithm.c_str(), "SHA-256")) {
            STR_copy(out->algorithm, "SHA-256", sizeof out->algorithm);
        } else {
            if (!STR_equalNoCase(algorithm.c_str(), "MD5") && !STR_startsWithNoCase("MD5,", algorithm.c_str()))
                return 0;
            STR_copy(out->algorithm, "MD5", sizeof out->algorithm);
        }
    }
    return haveNonce ? 1 : 0;
}
} // namespace

int HTTP_parseAuthenticate(HTTP_AuthRecord *record, const char *line) {
    HTTP_Challenge ch;
    int ok = HTTP_parseChallenge(&ch, line);
    co("QP_AUTH.scheme", ch.scheme);
    co("QP_AUTH.realm", ch.realm);
    co("QP_AUTH.charset", ch.charset);
    co("QP_AUTH.nonce", ch.nonce);
    co("QP_AUTH.qop", ch.qop);
    co("QP_AUTH.algorithm", ch.algorithm);
    co("QP_AUTH.opaque", ch.opaque);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!ok || !ch.digest) g_digestOrigin[0] = 0;
    }
    if (record) HTTP_publishAuth(record);
    return ok;
}

void HTTP_publishAuth(HTTP_AuthRecord *record) {
    if (!record) return;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        record->nc = g_nonceCount;
    }
    record->scheme = CO_getValue("QP_AUTH.scheme");
    record->user = CO_getValue("QP_AUTH.user");
    record->pass = CO_getValue("QP_AUTH.pass");
    record->realm = CO_getValue("QP_AUTH.realm");
    record->nonce = CO_getValue("QP_AUTH.nonce");
    record->qop = CO_getValue("QP_AUTH.qop");
    record->uri = CO_getValue("QP_AUTH.uri");
    record->algorithm = CO_getValue("QP_AUTH.algorithm");
    record->response = CO_getValue("QP_AUTH.response");
    record->charset = CO_getValue("QP_AUTH.charset");
    record->opaque = CO_getValue("QP_AUTH.opaque");
    record->cancelEn = CO_getValue("QP_AUTH.cancel_en");
    record->isProxy = CO_getValue("QP_AUTH.isProxy");
    record->hostname = CO_getValue("QP_AUTH.hostname");
}

int HTTP_onAuthRequired(const char *origin, const char *line, int proxy) {
    if (!line || !STR_findNoCase(line, "-authenticate:")) {
        LOG_printStr(0, "QP: Invalid HTTP Authenticate field [%s]\n", line ? line : "null");
        return 0;
    }
    std::string cut(line, std::strcspn(line, "\r\n"));
    if (STR_startsWithNoCase("proxy-", cut.c_str())) proxy = 1;
    char o[160];
    originOf(origin, o, sizeof o);
    co("QP_AUTH.user", proxy ? QP_Settings.proxy_user : QP_Settings.http_user);
    co("QP_AUTH.scheme", "");
    co("QP_AUTH.cancel_en", "");
    co("QP_AUTH.pass", "");
    co("QP_AUTH.realm", "");
    co("QP_AUTH.isProxy", proxy ? "1" : "0");
    co("QP_AUTH.hostname", bareHost(origin).c_str());
    {
        std::lock_guard<std::mutex> hold(g_lock);
        STR_copy(g_challengeOrigin[proxy ? 1 : 0], o, sizeof g_challengeOrigin[0]);
        if (HTTP_isStartPageFetch()) (proxy ? g_proxy : g_server).value[0] = 0;
    }
    int ok = HTTP_parseAuthenticate(nullptr, cut.c_str());
    HTTP_Challenge ch;
    HTTP_parseChallenge(&ch, cut.c_str());
    if (ok && ch.digest) {
        std::lock_guard<std::mutex> hold(g_lock);
        STR_copy(g_digestOrigin, o, sizeof g_digestOrigin);
    }
    return ok;
}

int HTTP_onAuthStatus(int status) {
    const HttpResponseInfo *r = HTTP_lastResponse();
    const char *line = r->digestChallenge[0] ? r->digestChallenge : r->basicChallenge[0] ? r->basicChallenge : nullptr;
    if (!HTTP_onAuthRequired(HTTP_targetHost(), line, status == 407)) return 0;
    HTTP_openAuthenticationPage();
    return 1;
}

void HTTP_openAuthenticationPage() {
    CO_setWriteHook("QP_AUTH.action", nullptr, nullptr);
    VM_openBuiltInPage(DLG_AUTHENTICATION);
}

int HTTP_prepareCredentialRetry(int status, const char *origin, const char *challengeLine) {
    if (loginFormTried()) return 0;
    const bool proxy = status == 407;
    const char *user = proxy ? QP_Settings.proxy_user : QP_Settings.http_user;
    const char *pass = proxy ? QP_Settings.proxy_pass : QP_Settings.http_pass;
    if (!user[0]) return 0;
    HTTP_Challenge ch;
    if (!HTTP_parseChallenge(&ch, challengeLine)) return 0;
    char o[160];
    originOf(origin, o, sizeof o);
    if (ch.digest) {
        co("QP_AUTH.user", user);
        co("QP_AUTH.pass", pass);
        co("QP_AUTH.isProxy", proxy ? "1" : "0");
        std::lock_guard<std::mutex> hold(g_lock);
        STR_copy(g_digestOrigin, o, sizeof g_digestOrigin);
        return 1;
    }
    char value[kValueSize];
    if (!HTTP_basicValue(value, sizeof value, user, pass, ch.charset)) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    storeValue(proxy ? g_proxy : g_server, value, o);
    STR_wipe(value, sizeof value);
    return 1;
}

void HTTP_endLoginForm(int succeeded) {
    const bool proxy = ENG_hasFlag(ENG_FLAG_AUTH_PROXY);
    bool hostLogin;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        hostLogin = g_hostLogin;
        g_hostLogin = false;
    }
    if (succeeded && loginFormTried() && !hostLogin) {
        char user[256], pass[256];
        if (!CO_readValue("QP_AUTH.user", user)) user[0] = 0;
        if (!CO_readValue("QP_AUTH.pass", pass)) pass[0] = 0;
        // Kept for the session; the settings file keeps what the user saved there.
        CFG_setSessionCredentials(proxy ? 1 : 0, user, pass);
        STR_wipe(pass, sizeof pass);
    }
    // The typed password is used once; only a Digest session answers each request with it.
    if (loginFormTried() && !HTTP_digestActive()) co("QP_AUTH.pass", "");
    ENG_setFlag(ENG_FLAG_AUTH_SERVER | ENG_FLAG_AUTH_PROXY, false);
}

// ---- Values ----------------------------------------------------------------------------------------

int HTTP_convertCharset(char *out, const char *text, int size, const char *charset) {
    if (!out || size <= 0) return 0;
    std::string in = text ? text : "";
    if (charset && (STR_equalNoCase(charset, "iso-8859-1") || STR_equalNoCase(charset, "iso8859_1"))) {
        return CS_fromUtf8Latin1(out, in.c_str(), size);
    }
    if (charset && (STR_equalNoCase(charset, "cp1252") || STR_equalNoCase(charset, "cp-1252") ||
                    STR_equalNoCase(charset, "windows-1252"))) {
        if (!CS_isActive()) CS_initWin1252();
        return CS_fromUtf8(out, in.c_str(), size);
    }
    STR_copy(out, in.c_str(), size);
    return int(std::strlen(out));
}

int HTTP_basicValue(char *out, int size, const char *user, const char *password, const char *charset) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    // Texts that would not fit are refused, never cut: a cut password is another password.
    char u[1024], p[1024];
    if (std::strlen(user ? user : "") >= sizeof u - 1 || std::strlen(password ? password : "") >= sizeof p - 1) return 0;
    HTTP_convertCharset(u, user ? user : "", sizeof u, charset);
    HTTP_convertCharset(p, password ? password : "", sizeof p, charset);
    std::string joined = std::string(u) + ":" + p;
    std::memset(p, 0, sizeof p);
    size_t b64 = (joined.size() + 2) / 3 * 4;
    if (b64 > 1017 || b64 + 7 > size_t(size)) {
        STR_wipe(joined.data(), joined.size());
        return 0;
    }
    std::memcpy(out, "Basic ", 6);
    B64_encode(out + 6, size_t(size) - 6, joined.data(), joined.size());
    out[6 + b64] = 0;
    STR_wipe(joined.data(), joined.size());
    return int(6 + b64);
}

int HTTP_basicAuth(int proxy, const char *user, const char *password) {
    std::string charset = coRead("QP_AUTH.charset");
    char value[kValueSize];
    int n = HTTP_basicValue(value, sizeof value, user, password, charset.c_str());
    std::lock_guard<std::mutex> hold(g_lock);
    g_hostLogin = false; // typed on the authentication page
    const char *origin = g_challengeOrigin[proxy ? 1 : 0];
    char target[160];
    if (!origin[0]) {
        originOf(HTTP_targetHost(), target, sizeof target);
        origin = target;
    }
    storeValue(proxy ? g_proxy : g_server, n ? value : "", origin);
    if (!proxy && n) g_digestOrigin[0] = 0;
    STR_wipe(value, sizeof value);
    return n ? 1 : 0;
}

int HTTP_makeCnonce(char *out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    unsigned char bytes[8];
    if (size < 17 || !SYS_randomBytes(bytes, sizeof bytes)) return 0;
    STR_bytesToHex(out, bytes, sizeof bytes);
    return 1;
}

int HTTP_digestValue(char *out, int size, const char *method, const char *uri, const char *user, const char *realm,
                     const char *password, const char *nonce, const char *qop, uint32_t nc, const char *cnonce,
                     const char *opaque) {
    return HTTP_digestValueWith(out, size, nullptr, method, uri, user, realm, password, nonce, qop, nc, cnonce, opaque);
}

int HTTP_digestValueWith(char *out, int size, const char *algorithm, const char *method, const char *uri,
                         const char *user, const char *realm, const char *password, const char *nonce, const char *qop,
                         uint32_t nc, const char *cnonce, const char *opaque) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (!method || !user || !*user || !password || !nonce || !*nonce || !uri || !*uri) return 0;
    if (qop && *qop && std::strcmp(qop, "auth") != 0) return 0;
    const bool sha256 = algorithm && STR_equalNoCase(algorithm, "SHA-256");
    if (algorithm && *algorithm && !sha256 && !STR_equalNoCase(algorithm, "MD5")) return 0;
    if (!realm) realm = "";
    char response[65], ncText[9];
    std::snprintf(ncText, sizeof ncText, "%08x", nc);
    const bool withQop = qop && *qop;
    HTTP_digestResponseWith(response, sizeof response, sha256, method, uri, user, realm, password, nonce, ncText, cnonce,
                            qop);
    char value[kValueSize + 64];
    int n;
    if (withQop)
        n = std::snprintf(value, sizeof value,
                          "Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", qop=%s, nc=%08x, "
                          "cnonce=\"%s\", response=\"%s\"",
                          user, realm, nonce, uri, qop, nc, cnonce, response);
    else // without qop the server knows no nonce count or client nonce (RFC 2069 form)
        n = std::snprintf(value, sizeof value,
                          "Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", response=\"%s\"", user,
                          realm, nonce, uri, response);
    if (n > 0 && opaque && *opaque && size_t(n) + std::strlen(opaque) + 12 < sizeof value)
        n += std::snprintf(value + n, sizeof value - size_t(n), ", opaque=\"%s\"", opaque);
    if (n > 0 && sha256 && size_t(n) + 20 < sizeof value)
        n += std::snprintf(value + n, sizeof value - size_t(n), ", algorithm=SHA-256");
    if (n <= 0 || n >= kValueSize || n >= size) {
        // The value names the user and the URI only: it is safe to show, cut.
        char shown[kValueSize];
        STR_copy(shown, value, sizeof shown);
        if (char *r = std::strstr(shown, "response=")) *r = 0;
        LOG_printStr(0, "HTTP Digest Authorization field is too long [%s]\n", shown);
        return 0;
    }
    std::memcpy(out, value, size_t(n) + 1);
    return n;
}

int HTTP_digestAuth(int methodCode, const char *uri) {
    const char *method = HTTP_methodName(methodCode);
    if (!method || methodCode > 5) return 0;
    std::string user = coRead("QP_AUTH.user"), pass = coRead("QP_AUTH.pass"), realm = coRead("QP_AUTH.realm"),
                nonce = coRead("QP_AUTH.nonce"), qop = coRead("QP_AUTH.qop"), opaque = coRead("QP_AUTH.opaque");
    const bool proxy = coRead("QP_AUTH.isProxy") == "1";
    char cnonce[20];
    if (!HTTP_makeCnonce(cnonce, sizeof cnonce)) return 0;
    uint32_t nc;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        nc = g_nonceCount;
    }
    char value[kValueSize];
    int n = HTTP_digestValue(value, sizeof value, method, uri, user.c_str(), realm.c_str(), pass.c_str(), nonce.c_str(),
                             qop.c_str(), nc, cnonce, opaque.c_str());
    STR_wipe(pass.data(), pass.size());
    std::lock_guard<std::mutex> hold(g_lock);
    g_nonceCount++;
    Credential &c = proxy ? g_proxy : g_server;
    if (!n) {
        c.value[0] = 0;
        return 0;
    }
    storeValue(c, value, g_digestOrigin);
    return 1;
}

int HTTP_digestActive() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_digestOrigin[0] ? 1 : 0;
}

int HTTP_digestForRequest(const char *origin, const char *method, const char *uri) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_digestOrigin[0]) return 1; // the common case: no Digest login, nothing to work out
    }
    char o[160];
    originOf(origin, o, sizeof o);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_digestOrigin[0] || std::strcmp(g_digestOrigin, o) != 0) return 1;
    }
    int code = HTTP_methodCode(method);
    if (!code) return 0;
    return HTTP_digestAuth(code, uri);
}

int HTTP_authorizationFor(int proxy, const char *origin, char *out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!(proxy ? g_proxy : g_server).value[0]) return 0; // none stored: nothing to match
    }
    char o[160], target[160];
    originOf(origin, o, sizeof o);
    originOf(HTTP_targetHost(), target, sizeof target);
    std::lock_guard<std::mutex> hold(g_lock);
    const Credential &c = proxy ? g_proxy : g_server;
    // The host's proxy value is the libcurl path's alone: this client speaks to no proxy.
    if (c.host && (proxy || std::strcmp(target, o) != 0)) return 0;
    if (!c.value[0] || (!c.host && std::strcmp(c.origin, o) != 0)) return 0;
    STR_copy(out, c.value, size);
    return int(std::strlen(out));
}

int HTTP_hostAuthorization(int proxy) {
    std::lock_guard<std::mutex> hold(g_lock);
    const Credential &c = proxy ? g_proxy : g_server;
    return c.host && c.value[0] ? 1 : 0;
}

int SYS_makeBasicAuth(const char *user, const char *password, int proxy) {
    // "user:password" in the ANSI code page (Windows-1252 here); a value whose Base64 text would
    // need 1018 characters or more is not made, and none of an earlier user's is left to send.
    char value[kValueSize];
    const int n = HTTP_basicValue(value, sizeof value, user, password, "windows-1252");
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Credential &c = proxy ? g_proxy : g_server;
        storeValue(c, n ? value : "", "");
        c.host = n > 0;
        if (n) g_hostLogin = true;
        if (n && !proxy) g_digestOrigin[0] = 0;
    }
    STR_wipe(value, sizeof value);
    if (n) {
        // Tried as a login is: a refusal does not send the same credentials again, and the value
        // outlives the change of target that the start page makes.
        ENG_setFlag(ENG_FLAG_AUTH_SERVER, true);
        ENG_setFlag(ENG_FLAG_AUTH_PROXY, false);
    }
    CFG_setCredentials(proxy ? 1 : 0, user, password);
    return n > 0 ? 1 : 0;
}

void HTTP_forgetServerAuth() {
    if (loginFormTried()) return;
    std::lock_guard<std::mutex> hold(g_lock);
    g_digestOrigin[0] = 0;
    g_server.value[0] = 0;
    g_server.origin[0] = 0;
    g_challengeOrigin[0][0] = 0;
}

void HTTP_forgetProxyAuth() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_proxy.value[0] = 0;
    g_proxy.origin[0] = 0;
}

void HTTP_setPagePassword(const char *pwd) {
    std::lock_guard<std::mutex> hold(g_lock);
    STR_copy(g_pagePassword, pwd ? pwd : "", sizeof g_pagePassword);
}

// ---- Cookies ---------------------------------------------------------------------------------------

int HTTP_setCookie(const char *name, const char *value) {
    if (!name || !*name || !value) return 0;
    int changed;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        loadJarLocked();
        changed = keepLocked(name, value, "", "/", true);
    }
    if (changed) noteCookie(name);
    return changed;
}

int HTTP_setCookieString(const char *text) {
    // All pairs of the text change the jar at once: a request never sees half of them.
    std::vector<std::pair<std::string, std::string>> pairs, changed;
    forEachPair(text, [&pairs](const std::string &name, const std::string &value) { pairs.emplace_back(name, value); });
    {
        std::lock_guard<std::mutex> hold(g_lock);
        loadJarLocked();
        for (const auto &pair : pairs)
            if (keepLocked(pair.first, pair.second, "", "/", true)) changed.push_back(pair);
    }
    for (const auto &pair : changed) noteCookie(pair.first);
    return int(changed.size());
}

int HTTP_parseSetCookie(const char *head, const char *host, const char *path) {
    if (!head) return 0;
    // Most replies set none: such a head costs one look.
    for (const char *line = head;; line++) {
        if ((*line == 's' || *line == 'S') && STR_equalNNoCase(line, "set-cookie:", 11)) break;
        line = std::strpbrk(line, "\r\n");
        if (!line) return 0;
    }
    const std::string requestHost = bareHost(host);
    const std::string requestPort = portOf(host);
    std::string defaultPath = path && *path == '/' ? path : std::string("/") + (path ? path : "");
    defaultPath = defaultPath.substr(0, defaultPath.find('?'));
    size_t slash = defaultPath.rfind('/');
    defaultPath = slash == 0 || slash == std::string::npos ? "/" : defaultPath.substr(0, slash);
    int taken = 0;
    for (const char *line = head; line && *line;) {
        const char *end = line + std::strcspn(line, "\r\n");
        if (STR_equalNNoCase(line, "set-cookie:", 11)) {
            std::string text(line + 11, size_t(end - line - 11));
            std::vector<std::pair<std::string, std::string>> pairs;
            std::string domain, cpath = defaultPath;
            bool secure = false, remove = false, inAttributes = false;
            size_t pos = 0;
            while (pos <= text.size()) {
                size_t semi = text.find(';', pos);
                std::string part = text.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
                pos = semi == std::string::npos ? text.size() + 1 : semi + 1;
                while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.erase(part.begin());
                while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.pop_back();
                if (part.empty()) continue;
                size_t eq = part.find('=');
                std::string name = part.substr(0, eq), value = eq == std::string::npos ? "" : part.substr(eq + 1);
                while (!name.empty() && name.back() == ' ') name.pop_back();
                std::string key = lower(name);
                bool attribute = key == "comment" || key == "domain" || key == "expires" || key == "max-age" ||
                                 key == "path" || key == "secure" || key == "version" || key == "httponly" ||
                                 key == "samesite";
                if (attribute || inAttributes) {
                    inAttributes = true;
                    if (key == "secure") secure = true;
                    else if (key == "domain") domain = lower(value[0] == '.' ? value.substr(1) : value);
                    else if (key == "path" && !value.empty() && value[0] == '/') cpath = value;
                    else if (key == "max-age") remove = std::strtol(value.c_str(), nullptr, 10) <= 0;
                    else if (key == "expires") {
                        int64_t when = 0;
                        if (SYS_parseHttpDate(value.c_str(), &when) && when < SYS_time()) remove = true;
                    }
                    continue;
                }
                if (eq != std::string::npos && !name.empty()) pairs.emplace_back(name, value);
            }
            // A Secure cookie is meant for encrypted connections, which this client never makes.
            if (!secure && !pairs.empty()) {
                bool hostOnly = domain.empty();
                if (!hostOnly && !domainMatches(requestHost, domain)) pairs.clear(); // a foreign domain
                for (const auto &pair : pairs) {
                    const std::string &name = pair.first, &value = pair.second;
                    bool changed;
                    std::string bound;
                    {
                        std::lock_guard<std::mutex> hold(g_lock);
                        loadJarLocked();
                        const std::string d = hostOnly ? requestHost : domain;
                        if (remove) {
                            size_t before = g_jar.size();
                            std::erase_if(g_jar, [&](const Cookie &c) {
                                return c.name == name && c.domain == d && c.port == requestPort;
                            });
                            changed = g_jar.size() != before;
                            if (changed && name == HTTP_SESSION_COOKIE) SV_setSessionId("");
                        } else {
                            changed = keepLocked(name, value, d, cpath, hostOnly, requestPort) != 0;
                            bound.swap(g_jarBoundNote);
                        }
                    }
                    if (!bound.empty()) LOG_printStr(0, " Too many cookies from %s: the oldest are dropped\n", bound.c_str());
                    if (changed && !remove) noteCookie(name);
                    taken++;
                }
            }
        }
        line = *end ? end + 1 : nullptr;
        if (line && *line == '\n') line++;
    }
    return taken;
}

int HTTP_findCookie(const char *name, const char *host, char *out, int size) {
    if (!name) return 0;
    const std::string h = host ? bareHost(host) : std::string(), port = host ? portOf(host) : std::string();
    std::lock_guard<std::mutex> hold(g_lock);
    loadJarLocked();
    for (const Cookie &c : g_jar) {
        if (host && (c.port != port || (c.hostOnly ? h != c.domain : !domainMatches(h, c.domain)))) continue;
        if (c.name == name) {
            if (out && size > 0) STR_copy(out, c.value.c_str(), size);
            return 1;
        }
    }
    return 0;
}

int HTTP_buildCookieText(char *out, int size, const char *host, const char *path) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (size > kCookieText) size = kCookieText;
    {
        // Most controllers set no cookie: an empty jar costs one look, not the origins' work.
        std::lock_guard<std::mutex> hold(g_lock);
        loadJarLocked();
        if (g_jar.empty()) return 0;
    }
    const std::string h = bareHost(host), port = portOf(host);
    char targetOrigin[160], hostOrigin[160];
    originOf(HTTP_targetHost(), targetOrigin, sizeof targetOrigin);
    originOf(host, hostOrigin, sizeof hostOrigin);
    const bool toTarget = HTTP_targetHost()[0] && std::strcmp(targetOrigin, hostOrigin) == 0;
    const std::string p = path && *path == '/' ? path : std::string("/") + (path ? path : "");
    std::string text;
    std::lock_guard<std::mutex> hold(g_lock);
    loadJarLocked();
    for (const Cookie &c : g_jar) {
        bool belongs = c.domain.empty() ? toTarget
                                        : c.port == port && (c.hostOnly ? h == c.domain : domainMatches(h, c.domain));
        if (!belongs || !pathMatches(p, c.path)) continue;
        std::string pair = c.name + "=" + c.value;
        if (text.size() + pair.size() + 4 > size_t(size)) continue;
        if (!text.empty()) text += "; ";
        text += pair;
    }
    STR_copy(out, text.c_str(), size);
    return int(std::strlen(out));
}

void HTTP_resetCookies() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_jar.clear();
    g_jarLoaded = false;
    g_jarBoundLogged.clear();
    g_jarBoundNote.clear();
    SV_setSessionId("");
}
