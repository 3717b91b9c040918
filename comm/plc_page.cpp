// The PLC value page: the values of a controller of target type 12 read from a page and
// written back one by one (comm/plc_page.h).
#include "comm/plc_page.h"

#include "comm/http.h"
#include "comm/http_target.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/charsets.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The ';'-separated field of an attribute text, copied (the symbol's own text is never cut).
std::string attributeField(const char *attributes, int index) {
    const char *p = attributes ? attributes : "";
    for (int i = 0; i < index; ++i) {
        p = std::strchr(p, ';');
        if (!p) return "";
        ++p;
    }
    return std::string(p, std::strcspn(p, ";"));
}

std::string trimmed(std::string s) {
    const char *blanks = " \t\r\n";
    s.erase(0, s.find_first_not_of(blanks) == std::string::npos ? s.size() : s.find_first_not_of(blanks));
    size_t last = s.find_last_not_of(blanks);
    s.erase(last == std::string::npos ? 0 : last + 1);
    return s;
}

// The folder part of the current base URL ("/" when none): relative requests go behind it.
std::string basePath() {
    const char *base = VM_getBaseUrl();
    char host[256], path[1024];
    std::string folder = "/";
    if (base && *base && HTTP_splitUrl(base, host, sizeof host, path, sizeof path) == 1) {
        folder = path;
        size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "/" : folder.substr(0, slash + 1);
    }
    return folder;
}

void storeLine(const char *line, size_t length) {
    const char *eq = static_cast<const char *>(std::memchr(line, '=', length));
    if (!eq) return;
    char name[256];
    std::string rawName(line, eq - line);
    bool high = false;
    for (unsigned char c : rawName) high = high || c >= 128;
    if (high) CS_toUtf8(name, rawName.c_str(), sizeof name);
    else STR_copy(name, rawName.c_str(), sizeof name);
    std::string value(eq + 1, line + length - (eq + 1));
    const char *address = name;
    const TcrEntry *symbol = TCR_findBySymbol(name);
    if (symbol && symbol->address) address = symbol->address;
    ProcessPoint *point = PPO_get(address);
    if (!point) return;
    if (!symbol || !STR_equalNoCase(attributeField(symbol->attributes, 2).c_str(), "string")) value = trimmed(value);
    PPO_storeValueByName(point, value.c_str());
}

} // namespace

int PSC_readPage(const char *target, char *buffer, int size, SLIST_List *) {
    if (!buffer || size <= 0) return 0;
    char query[256];
    STR_copy(query, VM_getPageName(), sizeof query);
    URL_encodeComponent(query, sizeof query);
    const std::string path = basePath() + "plc?" + query;
    HTTP_Exchange x;
    x.host = target && *target ? target : nullptr;
    x.path = path.c_str();
    const int status = HTTP_request(&x);
    if (status != 200 || !x.bodyOut) return 0;
    STR_copy(buffer, x.bodyOut, size < 40 ? size : 40);
    return PSC_parsePage(x.bodyOut, x.bodyLength);
}

int PSC_parsePage(const char *body, size_t length) {
    if (!body) return 0;
    // The value block starts on the line after the first "#!-- N = " line. A reply without
    // one is not a value page: the refresh failed.
    const char *end = body + length;
    const char *marker = nullptr;
    for (const char *line = body; line < end;) {
        if (static_cast<size_t>(end - line) >= 9 && std::memcmp(line, "#!-- N = ", 9) == 0) {
            marker = line;
            break;
        }
        const char *lf = static_cast<const char *>(std::memchr(line, '\n', end - line));
        if (!lf) break;
        line = lf + 1;
    }
    if (!marker) {
        LOG_printStr(0, "PLC value page without a value block (%s)\n", VM_getPageName());
        return 0;
    }
    const char *line = static_cast<const char *>(std::memchr(marker, '\n', end - marker));
    if (!line) return 1;
    ++line;
    // Each line ends with '\n' (a '\r' before it is dropped); a last line without one is not read.
    for (const char *lf; line < end && (lf = static_cast<const char *>(std::memchr(line, '\n', end - line)));
         line = lf + 1) {
        size_t lineLength = lf - line;
        if (lineLength && line[lineLength - 1] == '\r') --lineLength;
        storeLine(line, lineLength);
    }
    return 1;
}

const char *PSC_writeAddress(const char *name) {
    static char address[256];
    STR_copy(address, name ? name : "", sizeof address);
    const TcrEntry *symbol = name ? TCR_findByAddress(name) : nullptr;
    if (symbol) {
        std::string field = trimmed(attributeField(symbol->attributes, 4));
        if (!field.empty()) STR_copy(address, field.c_str(), sizeof address);
    }
    return address;
}

int PSC_writeValue(const char *target, const char *name, const char *text) {
    if (!name || !*name) return 0;
    if (!text) text = "";
    std::string body = PSC_writeAddress(name);
    size_t at = body.find("_4109_%s");
    if (at != std::string::npos) {
        char length[16];
        std::snprintf(length, sizeof length, "%u", static_cast<unsigned>(std::strlen(text) + 4096));
        body = body.substr(0, at + 1) + length + "_%s}";
    }
    body += "=";
    body += text;
    if (body.size() > 511) {
        // A cut body would write a wrong value: nothing is sent.
        LOG_error(0, "PSC_writeValue failed: value too long for %s\n", name);
        return 0;
    }
    HTTP_Exchange x;
    x.method = "POST";
    x.host = target && *target ? target : nullptr;
    x.path = "/plcpost";
    x.contentType = "text/xml";
    x.body = body.c_str();
    x.sendLength = static_cast<int>(body.size());
    const int status = HTTP_request(&x);
    if (status == 200) return 1;
    LOG_errorInt(0, "PSC_writeValue failed (HTTP response code: '%i')\n", status);
    return 0;
}
