// Requests come from any client: feed the web server's head parser, its path and name checks
// and its item-list parser arbitrary bytes.
#include "services/web_connection.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A name escapes its folder only through an absolute name or a "." or ".." part; ".." inside a
// part ("a..b", "x..") names a file like any other.
bool escapes(const char *name, const char *folder) {
    if (std::strncmp(name, folder, std::strlen(folder)) != 0) return true;
    const char *part = name + std::strlen(folder);
    if (*part == '/') return true;
    while (*part) {
        size_t n = std::strcspn(part, "/");
        if (n == 0 || (n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')) return true;
        part += n;
        if (*part == '/') part++;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy without a terminator, so a read past the end is caught.
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    if (size) std::memcpy(bytes.get(), data, size);
    WEB_Connection c;
    int parsed = WEB_parseHead(c, bytes.get(), static_cast<int>(size));
    if (parsed && (c.method < WEB_GET || c.method > WEB_HEAD)) __builtin_trap();
    if (std::strlen(c.target) >= sizeof c.target) __builtin_trap();

    std::string text(reinterpret_cast<const char *>(data), size);
    std::string decoded = text.c_str(); // up to a NUL, as a C text
    int n = WEB_percentDecode(decoded.data(), 1);
    if (n > static_cast<int>(std::strlen(text.c_str()))) __builtin_trap();
    char name[260];
    if (WEB_ramName(name, sizeof name, "upload", text.c_str()) && escapes(name, "httpd/upload/"))
        __builtin_trap();
    // A CGI name, however escaped, stays below "cgi-bin/".
    char program[260];
    if (WEB_cgiProgram(text.c_str(), program, sizeof program) == 1 &&
        escapes((std::string("cgi-bin/") + program).c_str(), "cgi-bin/"))
        __builtin_trap();
    std::string unescaped = text.c_str();
    WEB_xmlUnescape(unescaped.data());

    // Item lists: no data server, no writes; the echo holds the body up to where it ended.
    std::string echo;
    WEB_IlrResult r;
    WEB_ilrParse(c, text, true, &echo, r);
    if (echo.size() > text.size() + 32 * static_cast<size_t>(r.items + 1)) __builtin_trap();
    return 0;
}
