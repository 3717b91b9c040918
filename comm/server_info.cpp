// Server capabilities ("cgi-bin/GetSrvInfo.exe") and the choice of the item-list mode.
#include "comm/cgi.h"
#include "comm/html_list.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "comm/target.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/value_access.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Both values are filled from the server's reply in ILR_parseServerInfo and cleared by
// ILR_selectMode, so a new selection does not start with the previous server's capabilities.
int g_udpVersion = 0;
int g_lsWebServer = 0;

// The line of text that begins with name (at a line start), or null.
const char *findLine(const char *text, const char *name) {
    size_t n = std::strlen(name);
    for (const char *p = text; p && *p;) {
        // Only the start of the line is compared, so "ILR=" does not match a line beginning with
        // "ILR2=". The result points into text and runs on past the line's end; callers cut it
        // there.
        if (std::strncmp(p, name, n) == 0) return p;
        p = std::strchr(p, '\n');
        if (p) p++;
    }
    return nullptr;
}

// The attribute value after key (optionally in double quotes; unquoted it ends at ',').
std::string attribute(const std::string &line, const char *key) {
    // A key counts only at the start or after a comma or space, so "name=" inside "hostname=" is
    // passed over.
    size_t at = line.find(key);
    while (at != std::string::npos && at > 0 && line[at - 1] != ',' && line[at - 1] != ' ') at = line.find(key, at + 1);
    if (at == std::string::npos) return {};
    std::string v = line.substr(at + std::strlen(key));
    if (!v.empty() && v[0] == '"') {
        size_t end = v.find('"', 1);
        // end counts the opening quote, so end - 1 is the value's length: for "abc" in quotes end
        // is 4 and the length 3. Commas inside the quotes are kept, and without a closing quote
        // the rest of the line is taken.
        return v.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    v = v.substr(0, v.find(','));
    while (!v.empty() && (v.back() == ' ' || v.back() == '\r')) v.pop_back();
    return v;
}

// The version of "V." major.minor in a capability line, or -1.
int lineVersion(const std::string &line) {
    size_t at = line.find("V.");
    if (at == std::string::npos) return -1;
    // Text after "V." that does not parse gives 0 rather than -1, which callers can tell from a
    // line without a version.
    return ILR_parseVersion(line.c_str() + at + 2);
}

} // namespace

// Packs a version into one number that compares in order: 1.0 is 256, 1.16 is 272, 4.0 is 1024.
// Unreadable text gives 0, the same as 0.0. The modulo keeps a large minor from carrying into the
// major part.
int ILR_parseVersion(const char *text) {
    int major = 0, minor = 0;
    if (!STR_parseVersion(text, &major, &minor, 1)) return 0;
    return major * 256 + (minor % 256);
}

int ILR_isLsWebServer() {
    return g_lsWebServer;
}

int ILR_udpVersion() {
    return g_udpVersion;
}

void ILR_parseWebService(const char *text) {
    if (!text) return;
    std::string line(text, std::strcspn(text, "\r\n"));
    int generation;
    if (line.rfind("ILR=", 0) == 0)
        generation = 1;
    else if (line.rfind("ILR2=", 0) == 0)
        generation = 2;
    else if (line.rfind("ILR3=", 0) == 0)
        generation = 3;
    else
        return;
    size_t eq = line.find('=');
    // Any value not starting with 1 leaves the state as it was. With nothing after the '=', the
    // comparison sees an empty string and also returns here.
    if (line.compare(eq + 1, 1, "1") != 0) return;
    ILR_State *s = ILR_state();
    s->announced = 1;
    TargetType = TT_ITEM_LISTS;
    if (generation == 3) {
        STR_copy(s->path, "cgi-bin/ILRReadValues.cgi", sizeof s->path);
        TGT_setCgiExtension(1);
    } else {
        STR_copy(s->path, "cgi-bin/ILRReadValues.exe", sizeof s->path);
    }
    size_t comma = line.find(',');
    if (comma == std::string::npos) return;
    // The comma stays in attrs, so the first attribute also has a separator before it.
    std::string attrs = line.substr(comma);
    // Runs after TT_ITEM_LISTS was set, because a version from 1024 up has to replace that choice.
    if (int v = lineVersion(attrs); v >= 0) {
        s->serverVersion = v;
        if (v > 1023) TargetType = TT_OWN_CGI; // version 4.0 and later: the CGI programs again
    }
    if (std::string d = attribute(attrs, "delay_en="); !d.empty())
        s->delayEnabled = std::strtol(d.c_str(), nullptr, 10) != 0; // atoi's overflow is undefined
    if (std::string c = attribute(attrs, "charset="); !c.empty()) {
        s->utf8 = STR_startsWithNoCase("utf-8", c.c_str()) ? 1 : 0;
        CGI_encodingUtf8 = s->utf8;
    }
    // An explicit name replaces the generation's default path set above, stored without one
    // leading slash.
    if (std::string n = attribute(attrs, "name="); !n.empty()) {
        const char *path = n.c_str();
        if (*path == '/') path++;
        STR_copy(s->path, path, sizeof s->path);
    }
    // An unknown method keeps the one already set.
    if (std::string m = attribute(attrs, "method="); !m.empty()) {
        if (STR_equalNoCase(m.c_str(), "get"))
            s->method = ILR_METHOD_GET;
        else if (STR_equalNoCase(m.c_str(), "post"))
            s->method = ILR_METHOD_POST;
        else if (STR_equalNoCase(m.c_str(), "heap"))
            s->method = ILR_METHOD_HEAP;
    }
}

void ILR_parseServerInfo(char *text) {
    if (!text) return;
    ILR_State *s = ILR_state();
    STR_copy(s->path, "cgi-bin/ILRReadValues.exe", sizeof s->path);
    s->utf8 = 0;
    s->logErrors = 0;
    s->announced = 0;
    // Each line is looked for in the whole text, in this order: a later one overrides.
    for (const char *name : {"ILR=", "ILR2=", "ILR3="})
        if (const char *line = findLine(text, name)) ILR_parseWebService(line);
    // Handled after the ILR lines: from version 1.0 (256) the own CGI programs win even if an ILR
    // line has just chosen item lists.
    if (const char *line = findLine(text, "UDP=1")) {
        std::string l(line, std::strcspn(line, "\r\n"));
        int v = lineVersion(l);
        if (v > 0) {
            g_udpVersion = v;
            if (v > 255) {
                CGI_setPostedOrders(1);
                TargetType = TT_OWN_CGI;
            }
        }
    }
    if (const char *line = findLine(text, "LSWEBSERVER=1")) {
        std::string l(line, std::strcspn(line, "\r\n"));
        g_lsWebServer = 1;
        // Above 271 means 1.16 (272) or later; the web server flag itself is set for any version.
        if (lineVersion(l) > 271) CGI_setPostedOrders(1);
    }
    if (QP_Settings.debug_level >= 2) LOG_printStr(0, " .../cgi-bin/GetSrvInfo.exe\n%s\n", text);
    s->logErrors = 1;
}

int ILR_getServerInfo(const char *host) {
    ILR_State *s = ILR_state();
    if (s->serverInfoDone || PPO_accessMode() == VAM_HOST) {
        s->serverInfoDone = 1;
        return 1;
    }
    char reply[4096] = "";
    const int saved = s->logErrors;
    s->logErrors = 0;
    int ok = CGI_request(host, CGI_SERVER_INFO, nullptr, reply, sizeof reply);
    s->logErrors = saved ? saved : 1;
    // A 0 returned below does not mean unfinished: a 404 sets serverInfoDone to 1, a 401 leaves it
    // 0.
    int status = CGI_lastStatus();
    if (ok && status == 200) {
        ILR_parseServerInfo(reply);
        s->serverInfoDone = 1;
        return 1;
    }
    // A login is asked for, or nothing answered at all: the next refresh asks again. Any other
    // answer (a server without the program) leaves the defaults for good.
    s->serverInfoDone = status == 401 || status == 407 || status == 0 ? 0 : 1;
    return 0;
}

int ILR_ensureServerInfo(const char *host) {
    if (TargetType != TT_OWN_CGI || ILR_state()->serverInfoDone) return 1;
    ILR_getServerInfo(host);
    // Returns the flag, not the request's result, so a server without the program counts as
    // settled and the defaults apply.
    return ILR_state()->serverInfoDone;
}

void ILR_selectMode() {
    ILR_State *s = ILR_state();
    // Must be cleared before ILR_getServerInfo below, which otherwise returns without asking.
    s->serverInfoDone = 0;
    s->utf8 = 0;
    s->method = ILR_METHOD_POST;
    s->serverVersion = 0;
    s->pendingDelayMs = 0;
    s->delayEnabled = 0;
    STR_copy(s->path, "cgi-bin/ILRReadValues.exe", sizeof s->path);
    STR_copy(s->namePrefix, TGT_addressPrefix(), sizeof s->namePrefix);
    g_udpVersion = 0;
    g_lsWebServer = 0;
    CGI_setPostedOrders(0);
    // These page modes keep the current TargetType and ignore the page's WebService value.
    if (CodesysPageMode == 2 || CodesysPageMode == 3) return;
    if (VendorCode == VC_SERVICE_ITEM_LISTS) {
        TargetType = TT_SERVICE_ITEM_LISTS;
        s->serverInfoDone = 1;
        s->method = ILR_METHOD_GET;
        s->utf8 = 1;
        CGI_encodingUtf8 = 1;
    } else if (VendorCode == VC_CODESYS_V2) {
        TargetType = TT_CODESYS_V2;
        s->serverInfoDone = 1;
    } else if (TargetType != TT_ITEM_LISTS && TargetType != TT_CODESYS_V2 && TargetType != TT_SERVICE_ITEM_LISTS) {
        ILR_getServerInfo(HTTP_targetAddress());
    }
    // Applied last, so the page's own setting overrides both the server's reply and the vendor's
    // choice.
    if (const char *ws = HL_value("WebService"); ws && *ws) ILR_parseWebService(ws);
}
