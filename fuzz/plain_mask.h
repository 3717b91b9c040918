// The rule of what of an address may be shown (foundation/address_mask.h), read plainly: every
// '@', VNC address and query item on its own, with backward scans and nothing shared between
// them. The fuzz targets hold the engine's masks against it, and count the secret marker
// "Zq7Xw" where it shows.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

constexpr char kSecretMarker[] = "Zq7Xw";

namespace plain {
constexpr size_t npos = std::string::npos;
inline bool lineEnd(char c) {
    return c == '\n' || c == '\r';
}
inline bool alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool nameChar(char c) {
    return alnum(c) || c == '_' || c == '-' || c == '.';
}
inline bool wordEnd(char c) { // blanks, quotes, an opening bracket, '=', ',', ';'
    return c && std::strchr(" \t\n\r\f\v\"'(<[=,;", c) != nullptr;
}
inline bool valueEnd(char c) {
    return c && std::strchr("&# \t\n\r\f\v\"'<>", c) != nullptr;
}
inline bool vncAt(const std::string &s, size_t j) {
    return s.size() - j >= 4 && (j == 0 || !alnum(s[j - 1])) && (s[j] == 'v' || s[j] == 'V') &&
           (s[j + 1] == 'n' || s[j + 1] == 'N') && (s[j + 2] == 'c' || s[j + 2] == 'C') && s[j + 3] == ':';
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
} // namespace plain

// The bytes of s the rule hides.
inline std::vector<bool> plainHidden(const std::string &s) {
    using namespace plain;
    std::vector<bool> hide(s.size(), false);
    auto mark = [&](size_t b, size_t e) {
        for (size_t k = b; k < e; k++)
            hide[k] = true;
    };
    for (size_t a = 0; a < s.size(); a++) {
        if (s[a] == '@') {
            // A user part begins behind the text's first scheme before the '@', else at its
            // word, behind leading slashes; its password runs from its first ':' to the '@'.
            size_t authority = npos, word = 0;
            for (size_t j = 0; j < a; j++) {
                if (authority == npos && s.compare(j, 3, "://") == 0) {
                    authority = j + 3;
                } else if (authority == npos && vncAt(s, j)) {
                    authority = j + 4;
                    while (authority < s.size() && (s[authority] == '/' || s[authority] == '\\')) authority++;
                }
                if (wordEnd(s[j])) word = j + 1;
            }
            size_t start = authority != npos && authority <= a ? authority : word;
            while (start < a && (s[start] == '/' || s[start] == '\\')) start++;
            const std::string part = s.substr(start, a - start);
            if (part.find(':') != npos) mark(start + part.find(':') + 1, a);
            else if (part.find('%') != npos) mark(start, a);
        }
        if (vncAt(s, a)) { // host "/" depth "/" password: the password to the text's end
            size_t p = a + 4;
            while (p < s.size() && (s[p] == '/' || s[p] == '\\')) p++;
            size_t first = p;
            while (first < s.size() && s[first] != '/' && s[first] != '\\') first++;
            size_t second = first + 1;
            while (second < s.size() && s[second] != '/' && s[second] != '\\') second++;
            if (first < s.size() && second + 1 < s.size()) mark(second + 1, s.size());
        }
        const bool itemMark = s[a] == '?' || s[a] == '&' || s[a] == ';' || s[a] == '#';
        const bool wordStart = a == 0 || lineEnd(s[a - 1]) || wordEnd(s[a - 1]);
        if (itemMark || (wordStart && nameChar(s[a]))) {
            const size_t name = itemMark ? a + 1 : a;
            const size_t end = nameEqualsAt(s, name);
            if (end == npos || !secretName(s.substr(name, end - name))) continue;
            size_t e = end + 1;
            while (e < s.size() && !valueEnd(s[e]) && !(s[e] == ';' && nameEqualsAt(s, e + 1) != npos))
                e++;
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
