// What of a text may be shown: the one rule by which every screen, line, list and log shows the
// addresses it names (LOG_redactUrl applies it to every log line; the failed-load screen, the
// engine's reason, the desktop program's status bar, qphost's line and the agent's log, list
// page use it).
//
// It errs on the side of hiding. Whatever an address's scheme (http, https, vnc, another, none,
// or a scheme-relative "//"), an '@' may end a user part, and the password of a user part runs
// from the first ':' of that part to the '@', whatever it holds ('/', '#', '?', blanks, quotes):
//  - the part begins behind the text's first "scheme://" (or "vnc:" and its slashes) before the
//    '@', even a word or a line before it (a password with a blank, a quote or a line end; one
//    that holds "://" itself), else at the word the '@' ends, behind any leading '/' or '\'; an
//    '@' behind another '@' of that part extends it;
//  - a part without ':' is a user name and is shown, unless it holds a '%' (an escaped ':');
//  - the password segment of a VNC address ("vnc:" host "/" depth "/" password, as the VNC
//    session reads it) runs to the end of the text;
//  - the value of a password-like query or fragment item ("?pwd=", "&password=", "#PWD=", any
//    letter case; also one that begins a word, as in a form's body) runs to the next '&' or '#',
//    a blank, a quote, a line end, or a ';' that begins another "name=" item.
// Each run of hidden bytes becomes "***". A text masked again shows nothing more (it may hide
// more: "***" may join what a hidden byte kept apart).
//
// Header only: hosts that load only libqplib.so (qphost) show addresses by the same rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct MASK_Span {
    size_t begin, end; // [begin, end) of the text hidden
};

namespace mask_detail {

inline char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// What ends the word before an '@': blanks, quotes, an opening bracket, '=', ',' and ';'.
inline bool endsWord(char c) {
    return isBlank(c) || c == '"' || c == '\'' || c == '(' || c == '<' || c == '[' || c == '=' || c == ',' ||
           c == ';';
}

// What ends a password-like value: the next item, a fragment, a blank, a quote, a bracket.
inline bool endsValue(char c) {
    return c == '&' || c == '#' || isBlank(c) || c == '"' || c == '\'' || c == '<' || c == '>';
}

inline bool isItemMark(char c) {
    return c == '?' || c == '&' || c == ';' || c == '#';
}

inline bool isNameChar(char c) {
    return isAlnum(c) || c == '_' || c == '-' || c == '.';
}

inline bool startsWithNoCase(std::string_view s, size_t at, std::string_view prefix) {
    if (s.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++)
        if (lower(s[at + i]) != prefix[i]) return false;
    return true;
}

// The names of query items whose values are passwords (any letter case).
inline bool isSecretName(std::string_view name) {
    static constexpr std::string_view kNames[] = {"pwd",      "pw",         "pass",   "passwd",
                                                  "password", "passphrase", "secret", "token"};
    for (std::string_view n : kNames) {
        if (n.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < n.size() && same; i++)
            same = lower(name[i]) == n[i];
        if (same) return true;
    }
    return false;
}

// The end of a name that starts at i, when "=" follows it; npos otherwise.
inline size_t itemNameEnd(std::string_view s, size_t i) {
    size_t n = i;
    while (n < s.size() && isNameChar(s[n]))
        n++;
    return n > i && n < s.size() && s[n] == '=' ? n : std::string_view::npos;
}

} // namespace mask_detail

// The spans of text the rule hides, in order, none overlapping or touching another. One pass:
// every scan it makes runs forward from where the last one of its kind stopped.
inline std::vector<MASK_Span> MASK_spans(std::string_view s) {
    using namespace mask_detail;
    constexpr size_t npos = std::string_view::npos;
    std::vector<MASK_Span> spans;
    size_t word = 0;         // where the current word begins
    size_t authority = npos; // behind the text's first scheme
    bool vnc = false;        // a VNC address hid its password: a later one hides less
    size_t partStart = npos; // the user part read so far: where it begins, ...
    size_t partScanned = 0;  // ... how far it was read, ...
    size_t partColon = npos; // ... its first ':' ...
    bool partEscape = false; // ... and whether a '%' came before it
    size_t valueEnd = 0;     // the end of the last password-like value
    for (size_t i = 0; i < s.size(); i++) {
        const char c = s[i];
        if (endsWord(c)) word = i + 1;
        if (c == ':' && s.compare(i, 3, "://") == 0) {
            if (authority == npos) authority = i + 3;
        } else if ((c == 'v' || c == 'V') && startsWithNoCase(s, i, "vnc:") &&
                   (i == 0 || !isAlnum(s[i - 1]))) {
            size_t p = i + 4;
            while (p < s.size() && (s[p] == '/' || s[p] == '\\'))
                p++;
            if (authority == npos) authority = p;
            if (vnc) continue;
            vnc = true;
            // host "/" depth "/" password, as the VNC session splits its address.
            const size_t first = s.find_first_of("/\\", p);
            const size_t second = first == npos ? npos : s.find_first_of("/\\", first + 1);
            if (second != npos && second + 1 < s.size()) spans.push_back({second + 1, s.size()});
        } else if (c == '@') {
            size_t start = authority != npos && authority <= i ? authority : word;
            while (start < i && (s[start] == '/' || s[start] == '\\'))
                start++;
            if (start != partStart) {
                partStart = partScanned = start;
                partColon = npos;
                partEscape = false;
            }
            for (; partScanned < i && partColon == npos; partScanned++) {
                if (s[partScanned] == ':') partColon = partScanned;
                partEscape = partEscape || s[partScanned] == '%';
            }
            if (partColon != npos) {
                if (partColon + 1 < i) spans.push_back({partColon + 1, i});
            } else if (partEscape) {
                spans.push_back({start, i});
            }
        } else if (i >= valueEnd && (isItemMark(c) || (i == word && isNameChar(c)))) {
            // An item begins behind '?', '&', ';' or '#', or begins a word ("pwd=..." of a form).
            const size_t name = isItemMark(c) ? i + 1 : i;
            const size_t nameEnd = itemNameEnd(s, name);
            if (nameEnd == npos || !isSecretName(s.substr(name, nameEnd - name))) continue;
            size_t e = nameEnd + 1;
            while (e < s.size() && !endsValue(s[e]) && !(s[e] == ';' && itemNameEnd(s, e + 1) != npos))
                e++;
            if (e > nameEnd + 1) spans.push_back({nameEnd + 1, e});
            valueEnd = e;
        }
    }
    std::sort(spans.begin(), spans.end(),
              [](const MASK_Span &a, const MASK_Span &b) { return a.begin < b.begin; });
    std::vector<MASK_Span> merged;
    for (const MASK_Span &sp : spans) {
        if (!merged.empty() && sp.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, sp.end);
        else
            merged.push_back(sp);
    }
    return merged;
}

// The text with every span of MASK_spans replaced by "***".
inline std::string MASK_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (const MASK_Span &sp : MASK_spans(s)) {
        out.append(s.substr(pos, sp.begin - pos));
        out.append("***");
        pos = sp.end;
    }
    out.append(s.substr(pos));
    return out;
}

// The part of s from `from` on as the rule shows it when it reads the whole text: a part of an
// address (its path on a list) hides what the whole address hides, each run as "***".
inline std::string MASK_textFrom(std::string_view s, size_t from) {
    from = std::min(from, s.size());
    std::string out;
    size_t pos = from;
    for (const MASK_Span &sp : MASK_spans(s)) {
        if (sp.end <= from) continue;
        const size_t begin = std::max(sp.begin, from);
        out.append(s.substr(pos, begin - pos));
        out.append("***");
        pos = sp.end;
    }
    out.append(s.substr(pos));
    return out;
}

// 1 when the rule shows every byte of [begin, end) of s: a host read from an address may be named.
inline int MASK_shows(std::string_view s, size_t begin, size_t end) {
    for (const MASK_Span &sp : MASK_spans(s))
        if (sp.begin < end && begin < sp.end) return 0;
    return 1;
}
