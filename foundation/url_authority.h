// The one reading of an address's authority and the one host[:port] check: the engine's client
// connects by them, qpget and qphost read addresses by them, the remote-access agent relays by
// them, and the one rule of what may be shown (foundation/address_mask.h) reads an '@' by them.
//
// Behind the scheme ("http://", "https://", any other "name://", or "vnc:" and its slashes) the
// authority runs to the first '/', '\', '?' or '#' (a VNC address has no query: its authority runs
// to the first '/' or '\'); a user part in it ends at its last '@'; the host[:port] is the rest of
// the authority. An '@' behind the authority belongs to the path, query or fragment.
//
// Header only: hosts that load only libqplib.so (qphost) read addresses the same way.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

struct URL_Authority {
    size_t start = 0;   // where the authority begins, behind the scheme
    size_t host = 0;    // where the host begins: behind the user part's '@', else start
    size_t hostEnd = 0; // where the host[:port], and the authority, ends
    int user = 0;       // 1 when a user part is there
};

namespace url_detail {

inline bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool isAlnum(char c) {
    return isAlpha(c) || isDigit(c);
}
inline bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool isSlash(char c) {
    return c == '/' || c == '\\';
}
inline bool startsNoCase(std::string_view s, size_t at, std::string_view prefix) {
    if (at > s.size() || s.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        char c = s[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// A port: 1 to 65535 in at most five digits.
inline bool isPort(std::string_view p) {
    if (p.empty() || p.size() > 5) return false;
    long n = 0;
    for (char c : p) {
        if (!isDigit(c)) return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 65535;
}

// An IPv6 literal as a client takes it: hex digits, ':' and '.' (an IPv4 tail), and behind a '%'
// the name of an interface ("fe80::1%eth0", "::1%lo").
inline bool isV6(std::string_view v, bool needColons) {
    const size_t zone = v.find('%');
    const std::string_view address = v.substr(0, zone);
    size_t colons = 0;
    for (char c : address) {
        if (!isHex(c) && c != ':' && c != '.') return false;
        colons += c == ':';
    }
    if (address.empty() || (needColons && colons < 2)) return false;
    if (zone == std::string_view::npos) return true;
    const std::string_view name = v.substr(zone + 1);
    if (name.empty()) return false;
    for (char c : name)
        if (!isAlnum(c) && c != '-' && c != '_' && c != '.') return false;
    return true;
}

} // namespace url_detail

// The one host[:port] check, the forms of a host a client connects to: "name[:port]" (letters,
// digits, '-', '.', '_'), "[v6][:port]" (with a zone perhaps: "[::1%lo]:8080") or a bare IPv6
// literal ("fe80::1", "::1%lo"); a port is 1 to 65535; at most 127 characters in all (the
// client's buffers). 1 when hostPort has one of them.
inline int URL_isHostPort(std::string_view hostPort) {
    using namespace url_detail;
    if (hostPort.empty() || hostPort.size() > 127) return 0; // more than the client keeps
    if (hostPort.front() == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string_view::npos || !isV6(hostPort.substr(1, close - 1), false)) return 0;
        return close + 1 == hostPort.size() || (hostPort[close + 1] == ':' && isPort(hostPort.substr(close + 2)));
    }
    const size_t colon = hostPort.find(':');
    if (colon != std::string_view::npos && hostPort.find(':', colon + 1) != std::string_view::npos)
        return isV6(hostPort, true) ? 1 : 0;
    const std::string_view name = hostPort.substr(0, colon);
    if (name.empty()) return 0;
    for (char c : name)
        if (!isAlnum(c) && c != '-' && c != '.' && c != '_') return 0;
    return colon == std::string_view::npos || isPort(hostPort.substr(colon + 1)) ? 1 : 0;
}

// Where the authority of an address that begins at s's start begins: behind "http://",
// "https://", another "name://" (a letter, then letters, digits, '+', '-' or '.'), or "vnc:" and
// its slashes (then *vnc is 1). npos for any other text.
inline size_t URL_authorityStart(std::string_view s, int *vnc = nullptr) {
    using namespace url_detail;
    if (vnc) *vnc = 0;
    if (startsNoCase(s, 0, "vnc:")) {
        size_t p = 4;
        while (p < s.size() && isSlash(s[p]))
            p++;
        if (vnc) *vnc = 1;
        return p;
    }
    if (s.empty() || !isAlpha(s[0])) return std::string_view::npos;
    size_t p = 1;
    while (p < s.size() && (isAlnum(s[p]) || s[p] == '+' || s[p] == '-' || s[p] == '.'))
        p++;
    return s.compare(p, 3, "://") == 0 ? p + 3 : std::string_view::npos;
}

// The authority that begins at start in s (a VNC address's when vnc), read as the header says.
inline URL_Authority URL_readAuthority(std::string_view s, size_t start, bool vnc) {
    URL_Authority a;
    a.start = a.host = a.hostEnd = start;
    const std::string_view ends = vnc ? std::string_view("/\\") : std::string_view("/\\?#");
    size_t end = start;
    while (end < s.size() && ends.find(s[end]) == std::string_view::npos) {
        if (s[end] == '@') {
            a.host = end + 1;
            a.user = 1;
        }
        end++;
    }
    a.hostEnd = end;
    return a;
}

// 1 and the parts for an address with a scheme; 0 (all parts 0) for any other text.
inline int URL_splitAuthority(const char *url, URL_Authority *out) {
    *out = URL_Authority{};
    if (!url) return 0;
    const std::string_view s(url);
    int vnc = 0;
    const size_t start = URL_authorityStart(s, &vnc);
    if (start == std::string_view::npos) return 0;
    *out = URL_readAuthority(s, start, vnc != 0);
    return 1;
}

// Where the password of a VNC address begins, as the VNC session reads it: rest is what follows
// "vnc:", host "/" depth "/" password (slashes before the host skipped; '\' counts as '/'). npos
// when the address has no password.
inline size_t URL_vncPasswordStart(std::string_view rest) {
    using namespace url_detail;
    size_t p = 0;
    while (p < rest.size() && isSlash(rest[p]))
        p++;
    const size_t first = rest.find_first_of("/\\", p);
    const size_t second = first == std::string_view::npos ? first : rest.find_first_of("/\\", first + 1);
    return second != std::string_view::npos && second + 1 < rest.size() ? second + 1 : std::string_view::npos;
}
