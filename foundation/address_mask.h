// What of a text may be shown: the one rule by which every screen, line, list and log shows the
// addresses it names (LOG_redactUrl applies it to every log line; the failed-load screen, the
// engine's reason, the desktop program's status bar, qphost's line and the agent's log, list
// page use it).
//
// It hides at least what the engine reads as a secret of an address (foundation/url_authority.h
// is the engine's reading of an authority), and errs on the side of hiding where an address names
// no server:
//  - an '@' in the authority of an address (behind "scheme://" or "vnc:" and its slashes, to the
//    first '/', '\', '?' or '#') ends a user part, whose password runs from the part's first ':'
//    to that '@' whatever it holds (blanks, quotes, '@'); a part without ':' is a user name and is
//    shown, unless it holds a '%' (an escaped ':');
//  - an '@' behind the authority of an address whose host is a host[:port] belongs to its path,
//    query or fragment (the engine connects to that host): it ends no user part, unless it ends a
//    later word or address of the text;
//  - behind an address whose host is no host[:port] (the engine connects to none: "adm:pw" of
//    "http://adm:pw/x@plc/"), every '@' ends a user part that begins behind that address's scheme,
//    even a word or a line before it; in a text without any address, at the word the '@' ends
//    (behind any leading '/' or '\');
//  - the password segment of a VNC address ("vnc:" host "/" depth "/" password, as the VNC
//    session reads it) runs to the end of the text;
//  - the value of a password-like query or fragment item ("?pwd=", "&password=", "#PWD=", any
//    letter case; also one that begins a word, as in a form's body) runs, as the engine reads a
//    page password or a login's "password=", to the next '&' or '#', or the text's end (in a user
//    part of the text's first address, whose host is a host[:port], to its '@': that host is
//    shown; a later address may run on from the query of one before it).
// Each run of hidden bytes becomes "***". A text masked again shows nothing more (it may hide
// more: "***" may join what a hidden byte kept apart).
//
// Header only: hosts that load only libqplib.so (qphost) show addresses by the same rule.
#pragma once

#include "foundation/url_authority.h"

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

inline bool isItemMark(char c) {
    return c == '?' || c == '&' || c == ';' || c == '#';
}

inline bool isNameChar(char c) {
    return isAlnum(c) || c == '_' || c == '-' || c == '.';
}

// A "vnc:" begins a VNC address where no scheme name or host runs into it.
inline bool vncAt(std::string_view s, size_t i) {
    return url_detail::startsNoCase(s, i, "vnc:") &&
           (i == 0 || !(isAlnum(s[i - 1]) || s[i - 1] == '+' || s[i - 1] == '-' || s[i - 1] == '.'));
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

// An address's authority in the text, whether its host is a host[:port], and whether it is the
// text's first address (a later one may run on from the query of the one before, as "r://" of
// "http://plc/S.html?x#r://c&password=Ab @d", which the engine reads as that query).
struct Authority {
    URL_Authority a;
    bool hostPort;
    bool leads = false;
    bool holds(size_t i) const { return a.start <= i && i < a.hostEnd; }      // in the authority
    bool inUserPart(size_t i) const { return a.user && a.start <= i && i < a.host - 1; }
};

inline Authority authorityAt(std::string_view s, size_t start, bool vnc) {
    const URL_Authority a = URL_readAuthority(s, start, vnc);
    return {a, URL_isHostPort(s.substr(a.host, a.hostEnd - a.host)) != 0};
}

} // namespace mask_detail

// The spans of text the rule hides, in order, none overlapping or touching another. Every scan
// runs forward from where the last one of its kind stopped.
inline std::vector<MASK_Span> MASK_spans(std::string_view s) {
    using namespace mask_detail;
    constexpr size_t npos = std::string_view::npos;
    std::vector<MASK_Span> spans;

    // The addresses' authorities, in the order they begin: behind every "://" (these never
    // overlap: each ends at a '/'), and behind every "vnc:" that lies in no host an address
    // names, whose password it hides.
    std::vector<Authority> all;
    size_t vncSlashes = 0; // the "//" of "vnc://" begins no second address
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == ':' && i >= vncSlashes && s.compare(i, 3, "://") == 0) {
            all.push_back(authorityAt(s, i + 3, false));
        } else if ((s[i] == 'v' || s[i] == 'V') && vncAt(s, i)) {
            // "http://vnc:5900/" names a host; only the last address begun can hold i.
            if (!all.empty() && all.back().hostPort && all.back().a.host <= i && i < all.back().a.hostEnd)
                continue;
            size_t p = i + 4;
            while (p < s.size() && url_detail::isSlash(s[p]))
                p++;
            all.push_back(authorityAt(s, p, true));
            vncSlashes = p;
            const size_t password = URL_vncPasswordStart(s.substr(i + 4));
            if (password != npos) spans.push_back({i + 4 + password, s.size()});
        }
    }
    if (!all.empty()) all.front().leads = true;

    size_t word = 0;         // where the current word begins
    size_t own = 0;          // the first of all that may hold a user part an '@' ends
    size_t passedEnd = 0;    // the end of the authorities passed so
    size_t partStart = npos; // the user part read so far: where it begins, ...
    size_t partScanned = 0;  // ... how far it was read, ...
    size_t partColon = npos; // ... its first ':' ...
    bool partEscape = false; // ... and whether a '%' came before it
    size_t valueEnd = 0;     // the end of the last password-like value
    for (size_t i = 0; i < s.size(); i++) {
        const char c = s[i];
        if (endsWord(c)) word = i + 1;
        if (c == '@') {
            // An address passed (its host named, the '@' behind its authority) holds no user part
            // the '@' ends; the first one not passed does when the '@' lies behind its start.
            while (own < all.size() && all[own].hostPort && all[own].a.hostEnd <= i)
                passedEnd = std::max(passedEnd, all[own++].a.hostEnd);
            size_t start = npos;
            if (own < all.size() && all[own].a.start <= i) start = all[own].a.start;
            if (start == npos && word >= passedEnd) start = word;
            if (start == npos) continue;
            while (start < i && url_detail::isSlash(s[start]))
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
            while (e < s.size() && s[e] != '&' && s[e] != '#')
                e++;
            // Named in a user part of an address whose host is a host[:port]: the host is shown.
            if (!all.empty() && all.front().hostPort && all.front().inUserPart(i))
                e = std::min(e, all.front().a.host - 1);
            if (e > nameEnd + 1) spans.push_back({nameEnd + 1, e});
            valueEnd = std::max(e, nameEnd + 1);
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

namespace mask_detail {

// Scheme and host[:port] of an address, in lower case ("" for a text without a scheme): what a
// secret of the address is given for.
inline std::string serverOf(std::string_view s) {
    int vnc = 0;
    const size_t start = URL_authorityStart(s, &vnc);
    if (start == std::string_view::npos) return "";
    const URL_Authority a = URL_readAuthority(s, start, vnc != 0);
    std::string out =
        std::string(s.substr(0, start)) + "|" + std::string(s.substr(a.host, a.hostEnd - a.host));
    for (char &c : out)
        c = lower(c);
    return out;
}

// What stands around a hidden run [begin, end) of s: back to the last '/', '\', '?', '&', '#' or
// ';' (not before from) and on to the next (not past to). A password's name ("pwd=") or user
// ("op:") and, for a user part, the host behind its '@'.
struct Around {
    std::string_view before, after;
    bool operator==(const Around &o) const { return before == o.before && after == o.after; }
};
inline Around aroundRun(std::string_view s, size_t begin, size_t end, size_t from, size_t to) {
    auto bound = [](char c) { return c == '/' || c == '\\' || c == '?' || c == '&' || c == '#' || c == ';'; };
    size_t b = begin, e = end;
    while (b > from && !bound(s[b - 1]))
        b--;
    while (e < to && !bound(s[e]))
        e++;
    return {s.substr(b, begin - b), s.substr(end, e - end)};
}

} // namespace mask_detail

// An address a user was shown by the rule (MASK_text of original) and then edited: every "***"
// the edited text still holds where the shown one held it (the same text around it, as
// aroundRun reads it) becomes what it hid again, when the edited text names the scheme and
// host[:port] of the original (a secret goes to no other server); the shown text left as it was
// is the original. So a prompt that shows no password keeps the one the user did not retype.
inline std::string MASK_restore(std::string_view original, std::string_view edited) {
    using namespace mask_detail;
    const std::vector<MASK_Span> spans = MASK_spans(original);
    if (spans.empty()) return std::string(edited);
    if (edited == MASK_text(original)) return std::string(original);
    if (serverOf(original) != serverOf(edited)) return std::string(edited);
    std::vector<Around> hidden;
    for (size_t i = 0; i < spans.size(); i++)
        hidden.push_back(aroundRun(original, spans[i].begin, spans[i].end, i ? spans[i - 1].end : 0,
                                   i + 1 < spans.size() ? spans[i + 1].begin : original.size()));
    std::vector<bool> used(spans.size(), false);
    std::vector<size_t> marks;
    for (size_t at = edited.find("***"); at != std::string_view::npos; at = edited.find("***", at + 3))
        marks.push_back(at);
    std::string out;
    size_t pos = 0;
    for (size_t m = 0; m < marks.size(); m++) {
        const Around here = aroundRun(edited, marks[m], marks[m] + 3, m ? marks[m - 1] + 3 : 0,
                                      m + 1 < marks.size() ? marks[m + 1] : edited.size());
        for (size_t i = 0; i < spans.size(); i++) {
            if (used[i] || !(hidden[i] == here)) continue;
            used[i] = true;
            out.append(edited.substr(pos, marks[m] - pos));
            out.append(original.substr(spans[i].begin, spans[i].end - spans[i].begin));
            pos = marks[m] + 3;
            break;
        }
    }
    out.append(edited.substr(pos));
    return out;
}

// 1 when the rule shows every byte of [begin, end) of s: a host read from an address may be named.
inline int MASK_shows(std::string_view s, size_t begin, size_t end) {
    for (const MASK_Span &sp : MASK_spans(s))
        if (sp.begin < end && begin < sp.end) return 0;
    return 1;
}
