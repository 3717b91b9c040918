// URL texts: schemes, path clean-up and percent encoding.
#include "engine/urls.h"

#include "foundation/address_mask.h"
#include "foundation/strings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The reserved set of request paths (besides blanks, control bytes and 0x7F).
constexpr const char *kReserved = "%\"#&'+=?\\;<>`{|}";

// True when the '/'-separated segment [s, s+len) is "..".
bool isDotDot(const char *s, size_t len) {
    return len == 2 && s[0] == '.' && s[1] == '.';
}

} // namespace

// ---- Schemes -------------------------------------------------------------------------------------

int URL_isHttp(const char *text) {
    return STR_startsWithNoCase("http://", text) || STR_startsWithNoCase("https://", text);
}

int URL_isWebOrVnc(const char *text) {
    return URL_isHttp(text) || STR_startsWithNoCase("vnc:", text);
}

// Skips the scheme; "vnc:" may be followed by any number of slashes ("vnc://h" and "vnc:h").
const char *URL_stripScheme(const char *url, int *https) {
    if (https) *https = 0;
    if (STR_startsWithNoCase("http://", url)) return url + 7;
    if (STR_startsWithNoCase("https://", url)) {
        if (https) *https = 1;
        return url + 8;
    }
    if (STR_startsWithNoCase("vnc:", url)) {
        const char *p = url + 4;
        while (*p == '/')
            p++;
        return p;
    }
    return nullptr;
}

// ---- Authority ------------------------------------------------------------------------------------

int URL_hostMayBeNamed(const char *url, size_t begin, size_t end) {
    if (!url || begin > end || end > std::strlen(url)) return 0;
    return URL_isHostPort(std::string_view(url + begin, end - begin)) || MASK_shows(url, begin, end);
}

// ---- Clean-up -----------------------------------------------------------------------------------

int URL_normalizeSlashes(char *text) {
    return text ? STR_replaceChar(text, '\\', '/') : 0;
}

// Works segment by segment: a kept segment is appended to the output; a "../" segment drops the
// last kept ordinary segment, or is kept itself when there is none. Segments are only ever
// shortened, so the result is written over the input.
char *URL_collapseDotDot(char *path) {
    if (!path) return path;
    size_t len = std::strlen(path);
    size_t out = 0;      // end of the kept text
    size_t keptDots = 0; // end of the leading run of kept "../" segments
    size_t i = 0;
    while (i < len) {
        size_t end = i;
        while (end < len && path[end] != '/')
            end++;
        bool slash = end < len;
        size_t segLen = end - i;
        if (slash && isDotDot(path + i, segLen) && out > keptDots) {
            // Drop the last kept segment (it ends with '/').
            size_t back = out - 1;
            while (back > keptDots && path[back - 1] != '/')
                back--;
            out = back;
        } else {
            std::memmove(path + out, path + i, segLen + (slash ? 1 : 0));
            out += segLen + (slash ? 1 : 0);
            if (slash && isDotDot(path + i, segLen) && out - segLen - 1 == keptDots) keptDots = out;
        }
        i = end + (slash ? 1 : 0);
    }
    path[out] = 0;
    return path;
}

int URL_stripUserInfo(char *dst, int size, const char *url) {
    if (!dst || size < 1) return 0;
    dst[0] = 0;
    if (!url) return 0;
    URL_Authority parts;
    if (!URL_splitAuthority(url, &parts) || !parts.user) {
        STR_copy(dst, url, size);
        return int(std::strlen(dst));
    }
    size_t schemeLen = parts.start;
    if (schemeLen >= size_t(size)) schemeLen = size_t(size) - 1;
    std::memcpy(dst, url, schemeLen);
    dst[schemeLen] = 0;
    STR_append(dst, url + parts.host, size);
    return int(std::strlen(dst));
}

// ---- Encoding -----------------------------------------------------------------------------------

int URL_percentEncode(char *dst, int size, const char *text, int encodeSpace) {
    if (dst && size > 0) dst[0] = 0;
    std::string out;
    URL_percentEncodeTo(out, text, kReserved, URL_PCT_CONTROLS | (encodeSpace ? URL_PCT_SPACE : URL_PCT_SPACE_PLUS));
    if (dst && size > 0) {
        size_t used = std::min(out.size(), size_t(size - 1));
        // Never a partial escape: every '%' of the result begins one.
        if (used < out.size() && used >= 1 && out[used - 1] == '%') used -= 1;
        else if (used < out.size() && used >= 2 && out[used - 2] == '%') used -= 2;
        std::memcpy(dst, out.data(), used);
        dst[used] = 0;
    }
    return int(out.size());
}

// ---- Documents ------------------------------------------------------------------------------------

namespace {

// Documents a page link names: the host's viewer shows them, the engine never reads them as pages.
constexpr const char *kLinkedDocuments[] = {".pdf", ".txt", ".log", ".doc", ".docx", ".xls", ".csv",
                                            ".tsv", ".xml", ".svg", ".bmp", ".gif", ".png", ".jpg",
                                            ".jpeg", ".avi", ".mp3", ".mp4", ".mpeg"};
// Documents a URL jump may hand to the desktop besides those: never a program.
constexpr const char *kMoreExternalDocuments[] = {".xlsx", ".htm", ".html"};
constexpr const char *kHostSchemes[] = {"tel:",  "sms:",  "mailto:", "ftp:",     "gopher:",
                                        "news:", "nntp:", "wais:",   "prospero:"};
// Never handed over as they stand: a "file:" address names a program as easily as a document
// (it goes as a document or a page like any other link), "telnet:" opens a terminal session.
constexpr const char *kRefusedSchemes[] = {"file:", "telnet:"};

template <size_t N> bool endsWithAny(const char *url, const char *const (&suffixes)[N]) {
    for (const char *s : suffixes)
        if (STR_endsWithNoCase(url, s)) return true;
    return false;
}

} // namespace

int URL_isLinkedDocument(const char *url) {
    return url && endsWithAny(url, kLinkedDocuments) ? 1 : 0;
}

int URL_isExternalDocument(const char *url) {
    return url && (endsWithAny(url, kLinkedDocuments) || endsWithAny(url, kMoreExternalDocuments)) ? 1 : 0;
}

int URL_isHostScheme(const char *url) {
    if (!url) return 0;
    for (const char *s : kHostSchemes)
        if (STR_startsWithNoCase(s, url)) return 1;
    return 0;
}

int URL_isRefusedScheme(const char *url) {
    if (!url) return 0;
    for (const char *s : kRefusedSchemes)
        if (STR_startsWithNoCase(s, url)) return 1;
    return 0;
}
