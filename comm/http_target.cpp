// Target host, address texts, URL encoders, method names and the request log.
#include "comm/http_target.h"

#include "comm/http.h"
#include "comm/sockets.h"
#include "engine/engine_flags.h"
#include "foundation/log.h"
#include "foundation/platform_net.h"
#include "foundation/strings.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <string>

namespace {

char g_host[128];    // as the caller wrote it
char g_address[48];  // resolved address text
char g_path[1024];   // path part of the target
int (*g_resolver)(const char *, HTTP_Address *) = nullptr;

// Cuts to size - 1 characters so that the closing zero still fits: a 200 character host in a 128
// byte buffer keeps its first 127.
void copyN(char *out, int size, const char *from, size_t n) {
    if (size <= 0) return;
    if (n > size_t(size - 1)) n = size_t(size - 1);
    std::memcpy(out, from, n);
    out[n] = 0;
}

// Splits "[v6]:port", "host:port" or "host" into the bare host and the port (80 by default).
// 0 when the port is not a number from 1 to 65535 or the brackets do not close.
int splitHostPort(const char *host, char *bare, int size, uint16_t *port) {
    *port = 80;
    // Null means no port was written and 80 stands. "[::1]:8080" gives "::1" and 8080, while
    // "plc:" is refused below because an empty port text holds no digits.
    const char *portText = nullptr;
    if (host[0] == '[') {
        const char *close = std::strchr(host, ']');
        if (!close) return 0;
        copyN(bare, size, host + 1, size_t(close - host - 1));
        if (close[1] == ':') portText = close + 2;
        else if (close[1] != 0) return 0;
    } else {
        const char *colon = std::strchr(host, ':');
        // Two colons without brackets: a bare IPv6 literal without port.
        if (colon && std::strchr(colon + 1, ':')) colon = nullptr;
        copyN(bare, size, host, colon ? size_t(colon - host) : std::strlen(host));
        if (colon) portText = colon + 1;
    }
    if (portText) {
        char *end = nullptr;
        // The whole rest must be a number, so "80x" fails on *end. On failure *port still holds
        // 80, and the caller has to look at the return value.
        long p = std::strtol(portText, &end, 10);
        if (end == portText || *end != 0 || p < 1 || p > 65535) return 0;
        *port = uint16_t(p);
    }
    return 1;
}

// In place through the one percent encoder: -1 (text untouched) when the result does not fit.
int encodeInto(char *text, int size, const char *set, unsigned flags) {
    // The result is built beside the text first. Escapes grow it, so writing straight into the
    // buffer would overwrite characters not yet read, and a late failure could not restore them.
    // size counts the closing zero: 10 characters need size 11.
    if (!text || size <= 0) return -1;
    std::string out;
    URL_percentEncodeTo(out, text, set, flags);
    if (out.size() >= size_t(size)) return -1;
    std::memcpy(text, out.c_str(), out.size() + 1);
    return int(out.size());
}

constexpr unsigned kNonPrintable = URL_PCT_CONTROLS | URL_PCT_NON_ASCII;
// The special characters of CODESYS V3 targets, with '+' and ';' or without them.
constexpr const char *kSpecial = "%/\\=?&#;+";
constexpr const char *kSpecialKeepPlus = "%/\\=?&#;";
// '+' has to be in this set because blanks are turned into '+': an unescaped plus would read back
// as a blank. ';' passes through unescaped.
constexpr const char *kFormSpecial = "%/\\=?&#+";

} // namespace

// ---- Target host ----------------------------------------------------------------------------------

int HTTP_parseHost(const char *host, HTTP_Address *out, uint16_t *port) {
    // Either output may be null. The locals take the writes then, so the code below needs no
    // further checks.
    HTTP_Address dummyAddr;
    uint16_t dummyPort;
    if (!out) out = &dummyAddr;
    if (!port) port = &dummyPort;
    *out = HTTP_Address{};
    if (!host || !*host) return 0;
    char bare[128];
    // An empty bare name, as in ":80" or "[]", is refused here together with a malformed port.
    if (!splitHostPort(host, bare, sizeof bare, port) || !bare[0]) {
        LOG_printStr(0, "Failed to resolve hostname [%s]\n", host);
        return 0;
    }
    // A scope ("fe80::1%eth0") stays with the IPv6 literal.
    char *scope = std::strchr(bare, '%');
    // inet_pton knows no scope, so it is tried on a copy cut at '%', while bare keeps the full
    // text for the name lookup.
    char literal[128];
    STR_copy(literal, bare, sizeof literal);
    if (scope) literal[scope - bare] = 0;
    in6_addr a6;
    if (inet_pton(AF_INET6, literal, &a6) == 1) {
        out->family = 6;
        out->ipv6.sin6_family = AF_INET6;
        out->ipv6.sin6_addr = a6;
        // An interface name unknown to the system gives index 0, which means no scope. The literal
        // is accepted all the same.
        if (scope) out->ipv6.sin6_scope_id = if_nametoindex(scope + 1);
        return 6;
    }
    in_addr a4;
    // Takes only the full dotted form of four numbers. Something like "10.1" is no literal here
    // and goes on to the name lookup.
    if (inet_pton(AF_INET, bare, &a4) == 1) {
        out->family = 4;
        out->ipv4 = a4.s_addr;
        return 4;
    }
    // The resolver gets the bare name without brackets or port, fills out itself, and its return
    // value is passed on as the family.
    if (g_resolver) {
        int family = g_resolver(bare, out);
        if (!family) LOG_printStr(0, "Failed to resolve hostname [%s]\n", host);
        return family;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (NET_resolve(bare, &hints, &list) != 0 || !list) {
        LOG_printStr(0, "Failed to resolve hostname [%s]\n", host);
        return 0;
    }
    // The first entry of each family is remembered, so an IPv4 answer wins even when the system
    // lists IPv6 first.
    const addrinfo *v4 = nullptr, *v6 = nullptr;
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && !v4) v4 = ai;
        if (ai->ai_family == AF_INET6 && !v6) v6 = ai;
    }
    int result = 0;
    if (v4) {
        out->family = 4;
        out->ipv4 = reinterpret_cast<const sockaddr_in *>(v4->ai_addr)->sin_addr.s_addr;
        result = 4;
    } else if (v6) {
        out->family = 6;
        out->ipv6 = *reinterpret_cast<const sockaddr_in6 *>(v6->ai_addr);
        result = 6;
    } else {
        LOG_printStr(0, "Failed to resolve hostname [%s]\n", host);
    }
    // Can be freed here because out holds copies of the addresses, not pointers into the list.
    freeaddrinfo(list);
    return result;
}

int64_t HTTP_resolveHost(char *out, const char *host) {
    HTTP_Address a;
    uint16_t port = 80;
    int family = HTTP_parseHost(host, &a, &port);
    if (family == 0) return -1;
    char addr[INET6_ADDRSTRLEN] = "";
    char text[80];
    if (family == 4) {
        inet_ntop(AF_INET, &a.ipv4, addr, sizeof addr);
        if (port != 80) std::snprintf(text, sizeof text, "%s:%hu", addr, port);
        else std::snprintf(text, sizeof text, "%s", addr);
    } else {
        inet_ntop(AF_INET6, &a.ipv6.sin6_addr, addr, sizeof addr);
        if (port != 80) std::snprintf(text, sizeof text, "[%s]:%hu", addr, port);
        else std::snprintf(text, sizeof text, "[%s]", addr);
    }
    LOG_printStr(0, "Host: %s\n", host);
    LOG_printStr(0, "IP  : %s\n", text);
    // A text of 48 characters or more is not copied and out keeps what it held, so a caller should
    // set it to empty first.
    if (out && std::strlen(text) < 48) STR_copy(out, text, 48);
    return family == 4 ? int64_t(a.ipv4) : 0;
}

int HTTP_setTargetHost(const char *host) {
    if (!host || !*host) {
        g_host[0] = g_address[0] = 0;
        return 0;
    }
    // Resolved into a local buffer, so that a failure leaves the previous host and address in
    // place.
    char address[48] = "";
    if (HTTP_resolveHost(address, host) < 0) {
        SOCK_setLastError(SOCK_ERR_RESOLVE);
        return 0;
    }
    // Has to come before g_host is overwritten, since the comparison needs the old text. Setting
    // the same host again refreshes the address and keeps the authorization.
    if (!STR_equal(g_host, host)) HTTP_forgetServerAuth();
    STR_copy(g_address, address, sizeof g_address);
    STR_copy(g_host, host, sizeof g_host);
    return 1;
}

// Points into a static buffer which the next HTTP_setTargetHost overwrites; copy the text to keep
// it.
const char *HTTP_targetHost() {
    return g_host[0] ? g_host : g_address;
}

const char *HTTP_targetAddress() {
    return g_host[0] == '[' ? g_host : g_address;
}

void HTTP_setTargetPath(const char *path) {
    STR_copy(g_path, path ? path : "", sizeof g_path);
}

// ---- URL encoders -----------------------------------------------------------------------------------

int URL_escapeChar(char *text, int size, char c) {
    const char set[2] = {c, 0};
    return encodeInto(text, size, set, 0);
}

int URL_escapeNonPrintable(char *text, int size) {
    return encodeInto(text, size, nullptr, kNonPrintable);
}

int URL_encode(char *text, int size, int keepPlus, int spacesOnly) {
    if (!text) return -1;
    // A blank and '+' are both one byte, so this branch cannot outgrow the buffer and does not
    // fail for lack of room.
    if (!ENG_hasFlag(ENG_FLAG_ENCODE_SPECIAL) || STR_startsWith("cgi-bin/", text)) {
        std::string plain(text);
        for (char &ch : plain)
            if (ch == ' ') ch = '+';
        std::memcpy(text, plain.c_str(), plain.size() + 1);
        return int(plain.size());
    }
    // spacesOnly wins over keepPlus: with no special set there is no '+' to escape.
    return encodeInto(text, size, spacesOnly ? nullptr : keepPlus ? kSpecialKeepPlus : kSpecial,
                      URL_PCT_SPACE | kNonPrintable);
}

int URL_encodeComponent(char *text, int size) {
    return encodeInto(text, size, kSpecial, URL_PCT_SPACE | kNonPrintable);
}

int URL_encodeSpaces(char *text, int size) {
    return encodeInto(text, size, nullptr, URL_PCT_SPACE | kNonPrintable);
}

int URL_encodeFormValue(char *text, int size) {
    return encodeInto(text, size, kFormSpecial, URL_PCT_SPACE_PLUS | kNonPrintable);
}

void HTTP_setNameResolver(int (*resolve)(const char *name, HTTP_Address *out)) {
    g_resolver = resolve;
}

// ---- Methods and log ------------------------------------------------------------------------------------

namespace {
constexpr const char *kMethods[] = {nullptr, "GET", "POST", "HEAD", "PUT", "DELETE", "LINK"};
}

const char *HTTP_methodName(int code) {
    return code >= 1 && code <= 6 ? kMethods[code] : nullptr;
}

int HTTP_methodCode(const char *name) {
    // Stops at 5, so "LINK" gives 0 although HTTP_methodName knows it as 6.
    for (int i = 1; i <= 5; i++)
        if (STR_equal(name, kMethods[i])) return i;
    return 0;
}

namespace {
// One per thread, so that a request hiding its query does not change what another thread logs.
thread_local int t_logMode = 0;
std::atomic<int> g_countedLogs{0};
} // namespace

void HTTP_setRequestLogMode(int mode) {
    t_logMode = mode;
}

int HTTP_requestLogMode() {
    return t_logMode;
}

int HTTP_takeRequestLogTurn() {
    // fetch_add returns the count before the addition: 0 to 9 may log, the eleventh call gets 10
    // and is refused. Being atomic, it gives two threads different turns.
    return g_countedLogs.fetch_add(1) < 10 ? 1 : 0;
}

void HTTP_resetRequestLogCount() {
    g_countedLogs.store(0);
}

void HTTP_logRequest(const char *address, unsigned port, const char *request, const char *label) {
    if (!request) return;
    char origin[160];
    if (address && *address) {
        // Port 0 counts as not given and is left out like 80.
        if (port != 80 && port != 0) std::snprintf(origin, sizeof origin, "http://%s:%u", address, port);
        else std::snprintf(origin, sizeof origin, "http://%s", address);
    } else {
        std::snprintf(origin, sizeof origin, "http://%s", HTTP_targetHost());
    }
    const char *from = std::strchr(request, ' ');
    std::string path;
    if (from) {
        from++;
        // For "GET /a?b=1 HTTP/1.1" this cuts out "/a?b=1", logged as "/a?***" when the query is
        // hidden. A request without a blank logs the origin alone.
        const char *to = std::strpbrk(from, " \r\n");
        path.assign(from, to ? size_t(to - from) : std::strlen(from));
        // Written values never reach the log: the query is left out.
        size_t q = path.find('?');
        if ((t_logMode & HTTP_LOG_HIDE_QUERY) && q != std::string::npos) path = path.substr(0, q + 1) + "***";
    }
    std::string url = std::string(origin) + path;
    // Query values that look like passwords never reach the log.
    char shown[1200];
    LOG_redactUrl(url.c_str(), shown, sizeof shown);
    LOG_printStr(0, "%s: ", label ? label : "");
    LOG_printStr(0, "%s\n", shown);
}
