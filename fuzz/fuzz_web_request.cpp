// Requests come from any client: feed the web server's head parser, its path and name checks
// and its item-list parser arbitrary bytes.
#include "services/web_connection.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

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
    if (WEB_ramName(name, sizeof name, "upload", text.c_str()) && std::strstr(name, ".."))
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
