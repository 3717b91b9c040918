// Pages with values: an HTML page of the web root requested under "cgi-bin/" is sent with its
// value placeholders ("%%name%") replaced and its text inputs given the current values, after
// the values that came with the request were written. Every value is HTML-escaped.
#include "foundation/strings.h"
#include "services/web_connection.h"
#include "values/dataserv.h"

#include <cctype>
#include <cstring>
#include <unistd.h>

namespace {

constexpr size_t kPageLimit = 4 * 1024 * 1024;

std::string hostValue(const std::string &name) {
    char value[256] = "";
    EXTDS_readVal(name.c_str(), value);
    value[sizeof value - 1] = 0;
    return value;
}

std::string escaped(const std::string &name) {
    std::string out;
    WEB_htmlEscape(out, hostValue(name).c_str());
    return out;
}

bool isBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// "%%name" ending at '%', a blank or a line end: the value; the end character is dropped.
size_t placeholder(const std::string &src, size_t i, std::string &out) {
    size_t n = src.size();
    if (i + 1 >= n || src[i + 1] != '%') {
        out += src[i];
        if (i + 1 < n) out += src[i + 1];
        return i + 2;
    }
    size_t j = i + 2;
    std::string name;
    while (j < n && src[j] != '%' && !isBlank(src[j])) {
        if (name.size() < 255) name += src[j];
        j++;
    }
    if (j >= n) {
        out += name; // cut off by the end of the page: the bare name
        return j;
    }
    out += escaped(name);
    return j + 1;
}

// Inside a watched input tag (after its name): "type=" and "name=" act. Returns where the
// generic copy goes on; *raw set: placeholders stay as written up to the tag's end.
size_t inputTag(const std::string &src, size_t i, std::string &out, bool *raw) {
    static const char *kEndWatch[] = {"hidden", "radio", "checkbox", "submit", "reset", "password", "file", "image"};
    size_t n = src.size();
    std::string attr;
    while (i < n && src[i] != '>') {
        char ch = src[i];
        if (isBlank(ch)) {
            attr.clear();
            out += ch;
            i++;
            continue;
        }
        attr += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        out += ch;
        i++;
        if (attr == "type=") {
            while (i < n && !std::isalpha(static_cast<unsigned char>(src[i])) && src[i] != '>') out += src[i++];
            std::string word;
            while (i < n && std::isalpha(static_cast<unsigned char>(src[i]))) word += src[i++];
            out += word;
            if (i < n && src[i] != '>') out += src[i++];
            for (char &w : word) w = static_cast<char>(std::tolower(static_cast<unsigned char>(w)));
            for (const char *end : kEndWatch)
                if (word == end) {
                    *raw = word == "hidden";
                    return i;
                }
            attr.clear();
        } else if (attr == "name=") {
            while (i < n && !std::isalpha(static_cast<unsigned char>(src[i])) && src[i] != '%' && src[i] != '>')
                out += src[i++];
            std::string field;
            while (i < n && src[i] != '"' && src[i] != '>' && !isBlank(src[i])) {
                if (src[i] != '%') field += src[i];
                i++;
            }
            out += field;
            if (i < n && src[i] != '>') out += src[i++];
            std::string value = escaped(field);
            size_t close = src.find('>', i);
            if (close != std::string::npos && close - i <= 254 && close - i + value.size() + 17 < 528) {
                out.append(src, i, close - i);
                out += " VALUE=\"" + value + "\"";
                return close;
            }
            return i;
        }
    }
    return i;
}

} // namespace

void WEB_applyFormValues(WEB_Connection &c, const char *form) {
    for (const char *p = form; *p;) {
        const char *eq = std::strchr(p, '=');
        const char *amp = std::strchr(p, '&');
        if (!eq || (amp && amp < eq) || eq - p > 254) return;
        const char *end = amp ? amp : p + std::strlen(p);
        char name[256], value[256];
        STR_copy(name, p, static_cast<int>(eq - p) + 1);
        size_t vn = static_cast<size_t>(end - eq - 1);
        if (vn > 255) vn = 255;
        std::memcpy(value, eq + 1, vn);
        value[vn] = 0;
        p = amp ? amp + 1 : end;
        if (STR_equalNoCase(name, "submit")) continue;
        if (WEB_percentDecode(name, 1) < 0 || !name[0]) continue;
        for (char *v = value; *v; v++)
            if (*v == '+') *v = ' ';
        WEB_percentDecode(value, 0); // a value may hold line ends
        EXTDS_writeVal(name, value, WEB_writerAddress(c));
    }
}

int WEB_fillPage(WEB_Connection &c, const char *relative, std::string &out) {
    const char *base = std::strrchr(relative, '/');
    base = base ? base + 1 : relative;
    char name[WEB_PATH_SIZE];
    if (!base[0] || base[0] == '.' || std::strchr(base, '\\')) {
        c.status = 404;
        return -1;
    }
    STR_copy(name, base, sizeof name);
    int64_t size = 0;
    int folder = 0;
    int fd = WEB_openRootFile(name, &size, &folder);
    if (fd < 0 || size > static_cast<int64_t>(kPageLimit)) {
        if (fd >= 0) close(fd);
        c.status = fd == -2 ? 403 : 404;
        return -1;
    }
    std::string src(static_cast<size_t>(size), '\0');
    ssize_t got = size > 0 ? pread(fd, src.data(), src.size(), 0) : 0;
    close(fd);
    src.resize(got > 0 ? static_cast<size_t>(got) : 0);
    out.clear();
    out.reserve(src.size() + 256);
    bool raw = false; // a hidden input: placeholders stay up to its '>'
    for (size_t i = 0, n = src.size(); i < n;) {
        char ch = src[i];
        if (ch == '>') {
            raw = false;
            out += ch;
            i++;
        } else if (ch == '<') {
            size_t j = i + 1;
            while (j < n && !isBlank(src[j]) && src[j] != '>') j++;
            std::string tag = src.substr(i + 1, j - i - 1);
            for (char &t : tag) t = static_cast<char>(std::tolower(static_cast<unsigned char>(t)));
            out.append(src, i, j - i);
            i = j;
            if (tag == "input") i = inputTag(src, i, out, &raw);
        } else if (ch == '%' && !raw) {
            i = placeholder(src, i, out);
        } else {
            out += ch;
            i++;
        }
    }
    return 1;
}
