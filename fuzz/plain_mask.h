// The rule of what of an address may be shown (foundation/address_mask.h), read plainly: every
// '@', VNC address and query item on its own, with backward scans and nothing shared between
// them. The fuzz targets hold the engine's masks against it, and count the secret marker
// "Zq7Xw" where it shows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

constexpr char kSecretMarker[] = "Zq7Xw";

namespace plain {
constexpr size_t npos = std::string::npos;
inline bool alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool nameChar(char c) {
    return alnum(c) || c == '_' || c == '-' || c == '.';
}
inline bool slash(char c) {
    return c == '/' || c == '\\';
}
inline bool wordEnd(char c) { // blanks, quotes, an opening bracket, '=', ',', ';'
    return c && std::strchr(" \t\n\r\f\v\"'(<[=,;", c) != nullptr;
}
inline bool vncAt(const std::string &s, size_t j) {
    const char before = j ? s[j - 1] : ' ';
    return s.size() - j >= 4 && !(alnum(before) || before == '+' || before == '-' || before == '.') &&
           (s[j] == 'v' || s[j] == 'V') && (s[j + 1] == 'n' || s[j + 1] == 'N') && (s[j + 2] == 'c' || s[j + 2] == 'C') &&
           s[j + 3] == ':';
}
inline bool secretName(std::string name) {
    for (char &c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const char *n : {"pwd", "pw", "pass", "passwd", "password", "passphrase", "secret", "token"})
        if (name == n) return true;
    return false;
}
inline size_t nameEqualsAt(const std::string &s, size_t i) { // end of a name that '=' follows
    size_t n = i;
    while (n < s.size() && nameChar(s[n]))
        n++;
    return n > i && n < s.size() && s[n] == '=' ? n : npos;
}
inline bool port(const std::string &p) {
    if (p.empty() || p.size() > 5) return false;
    for (char c : p)
        if (c < '0' || c > '9') return false;
    return std::stol(p) >= 1 && std::stol(p) <= 65535;
}
inline bool v6(const std::string &v, bool twoColons) {
    const size_t zone = v.find('%');
    const std::string address = v.substr(0, zone), name = zone == npos ? "x" : v.substr(zone + 1);
    size_t colons = 0;
    for (char c : address)
        if (c == ':') colons++;
        else if (!hex(c) && c != '.') return false;
    for (char c : name)
        if (!nameChar(c)) return false;
    return !address.empty() && !name.empty() && (!twoColons || colons >= 2);
}
inline bool hostPort(const std::string &h) {
    if (h.empty() || h.size() > 127) return false;
    if (h[0] == '[') {
        const size_t close = h.find(']');
        return close != npos && v6(h.substr(1, close - 1), false) &&
               (close + 1 == h.size() || (h[close + 1] == ':' && port(h.substr(close + 2))));
    }
    if (std::count(h.begin(), h.end(), ':') >= 2) return v6(h, true);
    const size_t colon = h.find(':');
    const std::string name = h.substr(0, colon);
    for (char c : name)
        if (!nameChar(c)) return false;
    return !name.empty() && (colon == npos || port(h.substr(colon + 1)));
}
// An address's authority: where it begins, where its host begins and ends, and whether the host
// is a host[:port].
struct Authority {
    size_t start, host, end;
    bool named;
    bool leads = false; // the text's first address
    size_t begin = 0;   // where the address begins: its scheme or its "vnc:"
    bool vnc = false;
};
inline Authority authority(const std::string &s, size_t start, bool vnc) {
    size_t end = start;
    while (end < s.size() && !slash(s[end]) && (vnc || (s[end] != '?' && s[end] != '#')))
        end++;
    const size_t at = s.rfind('@', end == 0 ? 0 : end - 1);
    const size_t host = at != npos && at >= start && at < end ? at + 1 : start;
    return {start, host, end, hostPort(s.substr(host, end - host))};
}
} // namespace plain

// The addresses of s: behind each "://", and behind each "vnc:" (not in a host an address
// names); the "//" of "vnc://" is no second address.
inline std::vector<plain::Authority> addresses(const std::string &s) {
    using namespace plain;
    std::vector<Authority> all;
    size_t vnc = npos; // where the last "vnc:" taken stands
    for (size_t j = 0; j < s.size(); j++) {
        if (s.compare(j, 3, "://") == 0) {
            const bool ofVnc = vnc != npos && j == vnc + 3;
            if (!ofVnc) {
                all.push_back(authority(s, j + 3, false));
                size_t scheme = j;
                while (scheme > 0 && (alnum(s[scheme - 1]) || s[scheme - 1] == '+' || s[scheme - 1] == '-' || s[scheme - 1] == '.'))
                    scheme--;
                all.back().begin = scheme;
            }
        } else if (vncAt(s, j)) {
            bool inHost = false;
            for (const Authority &a : all)
                inHost = inHost || (a.named && a.host <= j && j < a.end);
            if (inHost) continue;
            vnc = j;
            size_t p = j + 4;
            while (p < s.size() && slash(s[p])) p++;
            all.push_back(authority(s, p, true));
            all.back().begin = j;
            all.back().vnc = true;
        }
    }
    if (!all.empty()) all.front().leads = true;
    return all;
}

// The bytes of s the rule hides.
inline std::vector<bool> plainHidden(const std::string &s) {
    using namespace plain;
    std::vector<bool> hide(s.size(), false);
    auto mark = [&](size_t b, size_t e) {
        for (size_t k = b; k < e && k < s.size(); k++)
            hide[k] = true;
    };
    // A VNC address hides its password to the end.
    const std::vector<Authority> all = addresses(s);
    for (const Authority &au : all) {
        if (!au.vnc) continue;
        size_t first = au.start;
        while (first < s.size() && !slash(s[first])) first++;
        size_t second = first + 1;
        while (second < s.size() && !slash(s[second])) second++;
        if (first < s.size() && second + 1 < s.size()) mark(second + 1, s.size());
    }
    for (size_t a = 0; a < s.size(); a++) {
        if (s[a] == '@') {
            // The first address that begins before the '@' and has not passed it (its host named,
            // the '@' behind its authority) holds the user part; with none, the '@''s word, unless
            // the word begins inside an address passed.
            size_t start = npos, passedEnd = 0, first = npos;
            for (const Authority &au : all) {
                if (au.start > a) continue;
                if (au.named && au.end <= a) {
                    passedEnd = std::max(passedEnd, au.end);
                } else if (first == npos || au.start < first) {
                    first = au.start;
                }
            }
            if (first != npos) {
                start = first;
            } else {
                size_t word = a;
                while (word > 0 && !wordEnd(s[word - 1])) word--;
                if (word >= passedEnd) start = word;
            }
            if (start == npos) continue;
            while (start < a && slash(s[start])) start++;
            const std::string part = s.substr(start, a - start);
            if (part.find(':') != npos) mark(start + part.find(':') + 1, a);
            else if (part.find('%') != npos) mark(start, a);
        }
        const bool itemMark = s[a] == '?' || s[a] == '&' || s[a] == ';' || s[a] == '#';
        const bool wordStart = a == 0 || wordEnd(s[a - 1]);
        if (itemMark || (wordStart && nameChar(s[a]))) {
            const size_t name = itemMark ? a + 1 : a;
            const size_t end = nameEqualsAt(s, name);
            if (end == npos || !secretName(s.substr(name, end - name))) continue;
            size_t e = s.find_first_of("&#", end + 1);
            if (e == npos) e = s.size();
            // In a user part of an address whose host is named, the value ends at its '@'.
            for (const Authority &au : all)
                if (au.named && au.leads && au.host > au.start && au.start <= a && a < au.host - 1)
                    e = std::min(e, au.host - 1);
            mark(end + 1, e);
        }
    }
    return hide;
}

// How often the marker stands in s where the rule shows it whole.
inline size_t shownMarkers(const std::string &s) {
    const std::vector<bool> hide = plainHidden(s);
    size_t shown = 0;
    for (size_t at = s.find(kSecretMarker); at != plain::npos; at = s.find(kSecretMarker, at + 1)) {
        bool whole = true;
        for (size_t k = at; k < at + sizeof kSecretMarker - 1; k++)
            whole = whole && !hide[k];
        shown += whole;
    }
    return shown;
}

// How often the marker stands in a text that was written.
inline size_t markers(const std::string &text) {
    size_t n = 0;
    for (size_t at = text.find(kSecretMarker); at != plain::npos; at = text.find(kSecretMarker, at + 1))
        n++;
    return n;
}

} // namespace fuzz
