// Start-page analysis and target detection.
#include "comm/start_page.h"

#include "codesys/cds2_client.h"
#include "codesys/cds2_encoding.h"
#include "codesys/cds3.h"
#include "comm/html_list.h"
#include "comm/opc_xml.h"
#include "comm/http.h"
#include "comm/sockets.h"
#include "comm/target.h"
#include "engine/engine.h"
#include "engine/engine_flags.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/streams.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/containers.h"
#include "values/redundancy.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kNameSize = 256;   // parameter names
constexpr int kValueSize = 1024; // parameter values and URLs (longer ones are cut)
constexpr int kMaxKeyword = 64;

int g_width = 0, g_height = 0;
int g_options = 0;
char g_opcServer[kValueSize];

char lower(int c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : char(c);
}

int32_t memoryNext(SP_Reader *r) {
    return r->pos < r->size ? r->data[r->pos++] : -1;
}

// Code points of the stream's decoding as UTF-8 bytes; without a byte-order mark the bytes as
// they stand (a page in a local code page keeps its bytes).
int32_t streamNext(SP_Reader *r) {
    if (r->pendingPos < r->pendingLen) return r->pending[r->pendingPos++];
    int32_t c = RES_getc(r->stream);
    if (c < 0x80 || RES_decoding(r->stream) == RES_DEC_BYTES) return c;
    char bytes[4];
    int n = STR_utf8Encode(uint32_t(c), bytes);
    if (n <= 0) return '?';
    std::memcpy(r->pending, bytes + 1, size_t(n - 1));
    r->pendingLen = n - 1;
    r->pendingPos = 0;
    return static_cast<unsigned char>(bytes[0]);
}

int g_connectionFailed = 0;
int g_connectionError = 0; // the socket layer's error behind g_connectionFailed
int g_refusedStatus = 0;
// Start pages that sent the viewer elsewhere in a row: a page that redirects to itself (or a
// circle of them) is followed this often, then fails with its status.
constexpr int kMaxRedirects = 5;
int g_redirectsInARow = 0;

void unget(SP_Reader *r, int32_t c) {
    if (c >= 0) r->back = c;
}

// Matches keywords against the last characters read, so a keyword is found wherever it ends,
// also after a partial match ("<<applet", "nname=").
struct Matcher {
    const char *kw[4];
    size_t len[4];
    int count;
    char window[kMaxKeyword];
    size_t filled;

    Matcher(const char *const *keywords, int n) : kw{}, len{}, count(0), window{}, filled(0) {
        for (int i = 0; i < n && i < 4; i++) {
            if (!keywords[i]) break;
            kw[i] = keywords[i];
            len[i] = std::strlen(keywords[i]);
            if (len[i] > sizeof window) len[i] = sizeof window; // keywords are short; cut to the window
            count = i + 1;
        }
    }

    // Takes one character; 1..count for a keyword that ends here, else 0.
    int feed(int32_t c) {
        if (filled == sizeof window) {
            std::memmove(window, window + 1, sizeof window - 1);
            filled--;
        }
        window[filled++] = lower(c);
        for (int i = 0; i < count; i++)
            if (len[i] > 0 && len[i] <= filled && std::memcmp(window + filled - len[i], kw[i], len[i]) == 0)
                return i + 1;
        return 0;
    }
};

// Parameter name and value of one "<param name=" (already found): 1 when both were read.
// One "<param name=... value=...>": 1 with both read; *whole gets the value's length, also beyond
// what value holds.
int readParam(SP_Reader *r, char *name, char *value, int *whole = nullptr) {
    SP_readToken(r, name, kNameSize);
    value[0] = 0;
    if (whole) *whole = 0;
    if (SP_findKeywordBefore(r, "value=", '>') != 1) return 0;
    SP_readToken(r, value, kValueSize, whole);
    return 1;
}

// Width or height attribute text: its number, or 0 for a percent value or no number.
int sizeValue(const char *text) {
    if (!*text || text[std::strlen(text) - 1] == '%') return 0;
    return std::atoi(text);
}

void packBlanks(const char *value, char *packed, size_t size) {
    size_t n = 0;
    for (const char *p = value; *p && n < size - 1; p++)
        if (!STR_isSpace(static_cast<unsigned char>(*p))) packed[n++] = *p;
    packed[n] = 0;
}

// A value the page's script fills in, such as "\" + startVisu + \"": blanks aside, it holds
// "+name+".
bool isScriptValue(const char *value, const char *name) {
    char packed[kValueSize];
    packBlanks(value, packed, sizeof packed);
    char want[64];
    std::snprintf(want, sizeof want, "+%s+", name);
    return std::strstr(packed, want) != nullptr;
}

// Copies at most size - 1 characters of the reader up to (not including) the end character.
int readUntil(SP_Reader *r, char end, char *out, int size) {
    int n = 0;
    int32_t c;
    while ((c = SP_getc(r)) >= 0 && c != end)
        if (n < size - 1) out[n++] = char(c);
    out[n] = 0;
    return c >= 0 ? 1 : 0;
}

// "label:nameA|label:nameB" -> the two status variable names (each shorter than RED_NAME_SIZE).
bool redundantNames(const char *value, char *nameA, char *nameB) {
    const char *c1 = std::strchr(value, ':');
    const char *bar = c1 ? std::strchr(c1, '|') : nullptr;
    const char *c2 = bar ? std::strchr(bar, ':') : nullptr;
    if (!c2) return false;
    size_t a = size_t(bar - c1 - 1), b = std::strlen(c2 + 1);
    if (a >= size_t(RED_NAME_SIZE) || b >= size_t(RED_NAME_SIZE)) return false;
    std::memcpy(nameA, c1 + 1, a);
    nameA[a] = 0;
    std::memcpy(nameB, c2 + 1, b + 1);
    return true;
}

// A CODESYS visualisation's page is no start page while the OEM file switches CODESYS support off.
bool codesysRefused(const char *what) {
    if (OEM_cdsEnabled()) return false;
    LOG_printStr(0, "CODESYS support is switched off: %s\n", what);
    return true;
}

// The text after '?' of the URL being opened.
void currentQuery(char *out, int size) {
    char url[VM_URL_SIZE];
    VM_copyPageName(url, sizeof url);
    const char *q = std::strchr(url, '?');
    STR_copy(out, q ? q + 1 : "", size);
}

int analyseApplet(SP_Reader *r) {
    char code[kValueSize];
    if (SP_findKeywordBefore(r, "code=", '>') != 1) return SP_NOT_START_PAGE;
    SP_readToken(r, code, sizeof code);

    if (STR_startsWithNoCase("torvane", code)) {
        // The own applet of a converted CODESYS V2 visualisation is CODESYS support too.
        if (STR_startsWith("CoDeSysV2_", code + 7) && codesysRefused(code)) return SP_NOT_START_PAGE;
        SP_setAppletName(code);
        TGT_selectByService(SP_appletName());
        return SP_readAppletParams(r) ? SP_OWN_APPLET : SP_NOT_START_PAGE;
    }
    if (!STR_startsWithNoCase("webvisu", code) && !STR_startsWithNoCase("_3S", code))
        return SP_NOT_START_PAGE;
    if (codesysRefused(code)) return SP_NOT_START_PAGE;

    char name[kValueSize];
    name[0] = 0;
    if (SP_findKeyword(r, "name=")) SP_readToken(r, name, sizeof name);
    if (STR_equalNoCase(name, "WebVisu") && SP_findKeywordBefore(r, "id=", '>') == 1)
        SP_readToken(r, name, sizeof name);
    SP_setAppletName(name);
    HL_add("MessageBox", "MsgBox.teq");
    ERR_setBoxEnabled(1);
    TGT_selectByService(SP_appletName());
    int result;
    if (TargetType == TT_CODESYS_V2) {
        CodesysPageMode = 2;
        HL_add("ProjectName", "CoDeSys");
        CDS_createSession();
        result = SP_readCodesysV2Params(r);
    } else if (TargetType == TT_CODESYS_V3) {
        ENG_setFlag(ENG_FLAG_ENCODE_SPECIAL, true);
        CodesysPageMode = 3;
        HL_add("ProjectName", "CoDeSysV3");
        result = CDS3_readParamConfig(r);
    } else {
        return SP_NOT_START_PAGE;
    }
    SP_enableCodesysMode();
    return result ? result : SP_NOT_START_PAGE;
}

int analyseRefresh(SP_Reader *r) {
    if (!SP_findKeyword(r, "content=\"") || !SP_findKeyword(r, "url=")) return SP_NOT_START_PAGE;
    char token[kValueSize];
    SP_readToken(r, token, sizeof token);
    char *url = token;
    while (*url == ' ')
        url++;
    url[std::strcspn(url, " ;")] = 0;
    if (url[0] == '/' && VM_getTargetHost()[0]) {
        // The page came from a web server: the location is relative to its root.
        while (*url == '/')
            url++;
        VM_setBaseUrl("");
    }
    VM_openUrl(url);
    return SP_REFRESH;
}

int analyseForm(SP_Reader *r) {
    char token[kValueSize];
    if (SP_findKeywordBefore(r, "action=\"", '>') != 1) return SP_NOT_START_PAGE;
    SP_readToken(r, token, sizeof token);
    if (std::strcmp(token, "login.cgi") != 0) return SP_NOT_START_PAGE;
    int32_t quote = SP_getc(r); // the keyword opened the quote: its closing one is no token
    if (quote != '"') unget(r, quote);
    // The form's attributes up to its '>': method="post" reads as "method=" and "post".
    while (SP_readToken(r, token, sizeof token) > 0 && std::strcmp(token, ">") != 0) {
        const char *key = std::strcmp(token, "method=") == 0           ? "QP_LOGIN.method"
                          : std::strcmp(token, "accept-charset=") == 0 ? "QP_LOGIN.encoding"
                                                                       : nullptr;
        if (!key) continue;
        char value[kValueSize];
        if (SP_readToken(r, value, sizeof value) == 0) break;
        if (std::strcmp(value, ">") == 0) break;
        if (key[9] == 'm') STR_toUpper(value);
        CO_writeValue(key, value);
    }
    while (SP_findKeyword(r, "<input ")) {
        if (SP_findKeywordBefore(r, "name=\"", '>') != 1) continue;
        SP_readToken(r, token, sizeof token);
        if (std::strcmp(token, "pwd") == 0) return SP_LOGIN_FORM;
    }
    return SP_NOT_START_PAGE;
}

int analyseWebVisuJs(SP_Reader *r) {
    if (!SP_findKeyword(r, "<body") || codesysRefused("webvisu.js")) return SP_NOT_START_PAGE;
    ENG_setFlag(ENG_FLAG_ENCODE_SPECIAL, true);
    CodesysPageMode = 3;
    HL_add("encodeSpecialChar", "on");
    SP_setAppletName("webvisu.js");
    TGT_selectByService("webvisu.js");
    char token[kValueSize];
    if (SP_findKeyword(r, "width=")) {
        SP_readToken(r, token, sizeof token);
        if (int w = sizeValue(token)) g_width = w;
        if (SP_findKeyword(r, "height=")) {
            SP_readToken(r, token, sizeof token);
            if (int h = sizeValue(token)) g_height = h;
        }
    }
    HL_add("ProjectName", "CoDeSysV3");
    int result = CDS3_readJsonConfig(VM_getStartFile());
    SP_enableCodesysMode();
    return result ? result : SP_NOT_START_PAGE;
}

} // namespace

// ---- Character source -----------------------------------------------------------------------------

void SP_openMemory(SP_Reader *r, const char *text, size_t size) {
    r->next = memoryNext;
    r->data = reinterpret_cast<const unsigned char *>(text);
    r->size = text ? size : 0;
    r->pos = 0;
    r->source = nullptr;
    r->stream = -1;
    r->pendingLen = r->pendingPos = 0;
    r->back = -1;
}

void SP_openStream(SP_Reader *r, int32_t handle) {
    SP_openMemory(r, nullptr, 0);
    r->next = streamNext;
    r->stream = handle;
}

int32_t SP_getc(SP_Reader *r) {
    if (r->back >= 0) {
        int32_t c = r->back;
        r->back = -1;
        return c;
    }
    return r->next(r);
}

// ---- Scanning -------------------------------------------------------------------------------------

int SP_findKeyword(SP_Reader *r, const char *keyword) {
    return SP_findFirstOf(r, keyword, nullptr, nullptr, nullptr) == 1 ? 1 : 0;
}

int SP_findKeywordBefore(SP_Reader *r, const char *keyword, int stop) {
    const char *k[1] = {keyword};
    Matcher m(k, 1);
    int32_t c;
    while ((c = SP_getc(r)) >= 0) {
        if (m.feed(c)) return 1;
        if (lower(c) == lower(stop)) return -1;
    }
    return 0;
}

int SP_findFirstOf(SP_Reader *r, const char *k1, const char *k2, const char *k3, const char *k4) {
    const char *k[4] = {k1, k2, k3, k4};
    Matcher m(k, 4);
    if (m.count == 0) return 0;
    int32_t c;
    while ((c = SP_getc(r)) >= 0)
        if (int hit = m.feed(c)) return hit;
    return 0;
}

int SP_readToken(SP_Reader *r, char *buffer, int size, int *whole) {
    if (whole) *whole = 0;
    if (!buffer || size < 1) return 0;
    int n = 0, all = 0;
    auto put = [&](int32_t c) {
        if (n < size - 1) buffer[n++] = char(c);
        if (all < INT32_MAX) all++;
    };
    int32_t c;
    do
        c = SP_getc(r);
    while (c >= 0 && STR_isSpace(c));
    if (c < 0) {
        buffer[0] = 0;
        return 0;
    }
    if (c == '\\') {
        int32_t q = SP_getc(r);
        if (q == '"') {
            // \"...\": a backslash followed by anything but a quote stays in the token.
            while ((c = SP_getc(r)) >= 0) {
                if (c == '\\') {
                    int32_t d = SP_getc(r);
                    if (d == '"' || d < 0) break;
                    put(c);
                    put(d);
                    continue;
                }
                put(c);
            }
            buffer[n] = 0;
            if (whole) *whole = all;
            return n;
        }
        unget(r, q);
    }
    if (c == '"') {
        while ((c = SP_getc(r)) >= 0 && c != '"')
            put(c);
    } else if (c == '<' || c == '>') {
        put(c);
    } else {
        put(c);
        while ((c = SP_getc(r)) >= 0 && !STR_isSpace(c) && c != '"' && c != '<' && c != '>')
            put(c);
        unget(r, c); // the delimiter belongs to what follows ('>' ends the element)
    }
    buffer[n] = 0;
    if (whole) *whole = all;
    return n;
}

// ---- Analysis -------------------------------------------------------------------------------------

int SP_analyseReader(SP_Reader *r) {
    VM_setTargetFromUrl(nullptr);
    ENG_setFlag(ENG_FLAG_EDITOR_PREVIEW, std::strcmp(VM_getBaseUrl(), "kwdefault/webeditor/") == 0);
    g_width = g_height = 0;
    CodesysPageMode = 0;
    CDS_destroySession(); // a CODESYS V2 session belongs to the start page that opened it
    VendorCode = VC_NONE;
    SP_setRedundant(0);

    switch (SP_findFirstOf(r, "<applet", "<meta http-equiv=\"refresh\"", "<form ", "src=\"webvisu.js\"")) {
    case 1:
        return analyseApplet(r);
    case 2:
        return analyseRefresh(r);
    case 3:
        return analyseForm(r);
    case 4:
        return analyseWebVisuJs(r);
    default:
        return SP_NOT_START_PAGE;
    }
}

int SP_analyseStartPage(const char *path) {
    *HTTP_lastResponse() = HttpResponseInfo{};
    g_connectionFailed = g_connectionError = g_refusedStatus = 0;
    if (!path || !*path) return SP_OPEN_FAILED;
    char name[VM_URL_SIZE];
    STR_copy(name, path, sizeof name);
    URL_normalizeSlashes(name);
    // A fetch says why it failed; a whole address here means the target could not even be set,
    // and the socket layer's word still says why (the host name did not resolve).
    if (!URL_isWebOrVnc(name)) SOCK_setLastError(0);
    // A controller's page is named by its file behind the target's base (in remote file mode the
    // stream layer fetches it); a whole address here is never read as a local file.
    const bool remote = RES_isRemote() != 0;
    HTTP_setStartPageFetch(1);
    RES_Handle h = URL_isWebOrVnc(name) ? -1 : RES_open(name, "rt");
    HTTP_setStartPageFetch(0);
    if (h < 0) {
        const HttpResponseInfo *record = HTTP_lastResponse();
        const int status = record->status;
        if (remote && record->location[0] && ++g_redirectsInARow > kMaxRedirects) {
            char shown[VM_URL_SIZE + 64], line[VM_URL_SIZE + 128];
            LOG_redactUrl(record->location, shown, sizeof shown);
            std::snprintf(line, sizeof line, "Too many redirects (%d in a row), the last to %s", kMaxRedirects, shown);
            LOG_error(0, "%s\n", line);
            g_redirectsInARow = 0; // a later try of the address gets its redirects again
            g_refusedStatus = status > 0 ? status : 0;
            return SP_OPEN_FAILED;
        }
        // A failure that is no redirect ends the row.
        if (!record->location[0]) g_redirectsInARow = 0;
        if (remote && record->location[0]) {
            // The server sent the page elsewhere: the viewer opens that address.
            char location[VM_URL_SIZE];
            STR_copy(location, record->location, sizeof location);
            if (location[0] == '/') {
                VM_setBaseUrl("");
                char full[VM_URL_SIZE];
                const char *rest = location;
                while (*rest == '/') rest++;
                if (VM_buildLocalUrl(full, sizeof full, rest)) VM_openUrl(full);
            } else {
                VM_openUrl(location);
            }
            if (status > 0) return status;
        }
        switch (status) {
        case 301: case 302: case 303: case 305: case 307: case 401: case 407:
            return status;
        default:
            break;
        }
        if (URL_isWebOrVnc(name) || (remote && status == 0)) {
            g_connectionFailed = 1;
            g_connectionError = SOCK_lastError() ? SOCK_lastError() : SOCK_ERR_FAILED;
            // A fetch cancelled for the host's next page is no failure to show.
            if (!ENG_navigationPending()) LOG_error(0, "%s", "Connection Failed!\n");
        } else {
            if (remote && status > 0) g_refusedStatus = status;
            LOG_fileNotFound(path);
        }
        return SP_OPEN_FAILED;
    }
    g_redirectsInARow = 0;
    if (remote && HTTP_lastResponse()->server[0]) LOG_printStr(0, "Server: %s\n", HTTP_lastResponse()->server);
    SP_Reader r;
    SP_openStream(&r, h);
    int result = SP_analyseReader(&r);
    RES_close(h);
    return result;
}

int SP_connectionFailed() {
    return g_connectionFailed;
}

int SP_connectionError() {
    return g_connectionError;
}

int SP_refusedStatus() {
    return g_refusedStatus;
}

int SP_analyseStartPageNoList(const char *path) {
    HL_setInUse(0);
    int result = SP_analyseStartPage(path);
    HL_setInUse(1);
    return result;
}

int SP_readAppletParams(SP_Reader *r) {
    char name[kNameSize], value[kValueSize];
    int w = SP_findKeywordBefore(r, "width=", '>');
    if (w == 1) {
        SP_readToken(r, value, sizeof value);
        g_width = sizeValue(value);
        if (SP_findKeywordBefore(r, "height=", '>') == 1) {
            SP_readToken(r, value, sizeof value);
            if (int h = sizeValue(value)) g_height = h;
        }
    }
    if (QP_Settings.debug_level > 0) {
        LOG_printStr(0, " Applet           : %s ", SP_appletName());
        LOG_printInt(0, "(%d x ", g_width);
        LOG_printInt(0, "%d)\n", g_height);
    }

    bool project = false;
    while (SP_findKeyword(r, "<param name=")) {
        if (!readParam(r, name, value)) continue;
        if (SP_isTeqNameParam(name)) continue;
        if (HL_add(name, value) != 0) break;
        if (std::strcmp(name, "ProjectName") == 0) project = true;
    }
    if (!project) return 0;

    if (const char *nr = HL_value("TargetTypeNr")) {
        TGT_setVendorCode(std::atoi(nr));
        if (VendorCode == VC_SERVICE_ITEM_LISTS) {
            TargetType = TT_SERVICE_ITEM_LISTS;
            QP_Settings.http_version = 1;
        }
    }
    if (const char *prefix = HL_value("TargetPPOPrefix")) TGT_setAddressPrefix(prefix);
    return 1;
}

int SP_readCodesysV2Params(SP_Reader *r) {
    char name[kNameSize], value[kValueSize];
    bool mainFound = false, scriptVisu = false, scriptPlc = false;
    // The pair's records change only once the whole list was read: a unit's page names the
    // pair the shown unit belongs to, and what the value cycle learnt of it stays.
    char systems[2][RED_URL_SIZE] = {"", ""}, names[2][RED_NAME_SIZE] = {"", ""};
    bool sysA = false, sysB = false, namesFound = false;
    int hit;
    g_options = 0;
    OPC_setPlcName("");
    int whole = 0;
    while ((hit = SP_findFirstOf(r, "<param name=", "</applet>", nullptr, nullptr)) == 1) {
        if (!readParam(r, name, value, &whole)) continue;
        if (STR_equal(name, "STARTVISU")) {
            if (!value[0]) continue;
            char visu[kValueSize];
            if (isScriptValue(value, "startVisu")) {
                scriptVisu = true;
                continue;
            }
            if (isScriptValue(value, "query"))
                currentQuery(visu, sizeof visu);
            else
                STR_copy(visu, value, sizeof visu);
            STR_append(visu, ".teq", sizeof visu);
            HL_add("MainTEQName", visu);
            mainFound = true;
        } else if (STR_equal(name, "UPDATETIME")) {
            HL_add("Period", value);
        } else if (STR_equal(name, "USECURRENTVISU") || STR_equal(name, "USECURRENTLANGUAGE") ||
                   STR_equal(name, "WRITEACCESSLOCK") || STR_equal(name, "OLDSPACEMASK")) {
            int bit = name[0] == 'W' ? 32 : name[0] == 'O' ? 8 : name[10] == 'V' ? 2 : 4;
            if (STR_equalNoCase(value, "TRUE")) g_options |= bit;
        } else if (STR_equal(name, "PLC")) {
            if (isScriptValue(value, "plc"))
                scriptPlc = true;
            else
                OPC_setPlcName(value);
        } else if (STR_equal(name, "OPC")) {
            TargetType = TT_OPC_XML_DA;
            if (STR_startsWithNoCase("http://", value) && isScriptValue(value, "address")) {
                STR_copy(g_opcServer, VM_getTargetHost(), sizeof g_opcServer);
            } else if (STR_startsWithNoCase("https://", value) && isScriptValue(value, "address")) {
                // isScriptValue reads the value with its blanks taken out: a name broken by a
                // blank ("add ress") is found there only.
                char packed[kValueSize];
                packBlanks(value, packed, sizeof packed);
                const char *at = std::strstr(value, "address");
                const char *rest = at ? at + 7 : std::strstr(packed, "+address+") + 9;
                rest += std::strspn(rest, " +\\\"'");
                STR_copy(g_opcServer, rest, sizeof g_opcServer);
            } else {
                STR_copy(g_opcServer, value, sizeof g_opcServer);
            }
        } else if (STR_equal(name, "ENCODINGSTRING")) {
            CDS_setEncoding(value);
        } else if (STR_equal(name, "FORCEDLOAD")) {
            HL_add("FORCEDLOAD", value);
        } else if (STR_equal(name, "REDUNDANTSYSTEMSSYSTEMA") || STR_equal(name, "REDUNDANTSYSTEMSSYSTEMB")) {
            int i = name[22] == 'A' ? 0 : 1;
            // A cut address would name another page: a longer one is refused, not shortened.
            if (whole < int(sizeof systems[i])) {
                STR_copy(systems[i], value, sizeof systems[i]);
                (i == 0 ? sysA : sysB) = true;
            } else {
                LOG_printStr(0, "Start page: %s longer than 1023 bytes refused\n", name);
            }
        } else if (STR_equal(name, "REDUNDANTSYSTEMSVARIABLENAMES")) {
            namesFound = redundantNames(value, names[0], names[1]);
        }
    }

    if (hit == 2 && scriptVisu && scriptPlc && SP_findKeyword(r, "<body onload=\"show('")) {
        // show('<controller>', '<page>'): the script sets what the parameters left open.
        char plc[kValueSize], page[kValueSize];
        if (readUntil(r, '\'', plc, sizeof plc) && readUntil(r, '\'', page, 1) &&
            readUntil(r, '\'', page, sizeof page)) {
            OPC_setPlcName(plc);
            STR_append(page, ".teq", sizeof page);
            HL_add("MainTEQName", page);
            mainFound = true;
        }
    }
    if (sysA && sysB && namesFound && names[0][0] && names[1][0]) {
        RED_setPair(systems[0], systems[1], names[0], names[1]);
    } else {
        RED_clear();
    }
    return mainFound ? 1 : 0;
}

uint32_t SP_readGenerateTimestampFrom(SP_Reader *r) {
    char value[kValueSize];
    if (!SP_findKeyword(r, "<param name=\"generate_timestamp\"")) return 0;
    if (SP_findKeywordBefore(r, "value=", '>') != 1) return 0;
    SP_readToken(r, value, sizeof value);
    return uint32_t(std::strtoul(value, nullptr, 16));
}

uint32_t SP_readGenerateTimestamp(const char *path) {
    if (!path || !*path || URL_isWebOrVnc(path)) return 0;
    RES_Handle h = RES_open(path, "rt");
    if (h < 0) return 0;
    SP_Reader r;
    SP_openStream(&r, h);
    uint32_t stamp = SP_readGenerateTimestampFrom(&r);
    RES_close(h);
    return stamp;
}

// Fragment and query are ignored; the extension is that of the last path segment.
int SP_isPageLink(const char *url) {
    if (!url) return 0;
    if (STR_startsWithNoCase("vnc:", url)) {
        if (ENG_hasFlag(ENG_FLAG_VNC_ALLOWED)) return 1;
        char safe[VM_URL_SIZE + 64];
        LOG_redactUrl(url, safe, sizeof safe);
        LOG_error(0, "VNC not supported, %s\n", safe);
        return 0;
    }
    bool web = URL_isHttp(url);
    const char *path = url;
    if (web) {
        const char *host = URL_stripScheme(url, nullptr);
        path = std::strpbrk(host, "/\\");
        if (!path) return 1;
    }
    size_t end = std::strcspn(path, "?#");
    size_t segment = 0;
    for (size_t i = 0; i < end; i++)
        if (path[i] == '/' || path[i] == '\\') segment = i + 1;
    const char *dot = nullptr;
    for (size_t i = segment; i < end; i++)
        if (path[i] == '.') dot = path + i;
    if (!dot) return web ? 1 : 0;
    size_t extLen = size_t(path + end - dot);
    return (extLen == 5 && STR_equalNNoCase(dot, ".html", 5)) ||
                   (extLen == 4 && STR_equalNNoCase(dot, ".htm", 4))
               ? 1
               : 0;
}

void SP_enableCodesysMode() {
    if (QP_Settings.teq_cache == 0) QP_Settings.teq_cache = 1;
    ERR_setBoxEnabled(1);
    QP_Settings.warn_btn.enabled = 1;
    QP_Settings.warn_btn.second = 10;
    if (TargetType == TT_OPC_XML_DA) QP_Settings.mfc_http_en = 3;
}

// ---- What the analysis found ---------------------------------------------------------------------------

int SP_appletWidth() {
    return g_width;
}
int SP_appletHeight() {
    return g_height;
}
int SP_codesysOptions() {
    return g_options;
}
const char *SP_opcServer() {
    return g_opcServer;
}

int SP_isRedundant() {
    return RED_isRedundant();
}
void SP_setRedundant(int on) {
    RED_setRedundant(on);
}
int SP_redundancyFailMask() {
    return RED_failMask();
}
void SP_setRedundancyFailMask(int mask) {
    RED_setFailMask(mask);
}
const char *SP_redundancyVarName(int system) {
    return RED_unit(system)->varName;
}
