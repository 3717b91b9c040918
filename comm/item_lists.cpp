// The item-list value protocol: XML requests naming the page's values, XML replies carrying them.
#include "comm/item_lists.h"

#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/target.h"
#include "engine/engine.h"
#include "engine/main_loop.h"
#include "engine/page_loading.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/charsets.h"
#include "foundation/engine_lock.h"
#include "foundation/log.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/version.h"
#include "foundation/xml_document.h"
#include "values/process_points.h"
#include "values/value_kinds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Filled by position, so the order must follow the fields of ILR_State. ILR_reset repeats the same
// defaults; change both together.
ILR_State g_state = {"cgi-bin/ILRReadValues.exe", ILR_METHOD_POST, 0, 0, 0, 0, 0, 1, "", 0};

constexpr const char *kNoCache = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
constexpr int kNameSize = 256;

// A name or value as it travels: Windows-1252 unless the server speaks UTF-8 (at most 255
// bytes), then XML-escaped so that a value can never add an element of its own.
void addText(std::string &out, const char *text) {
    // A result of 0 or less also comes from an empty text, so only a text with content that did
    // not convert is copied as it stands. Escaping comes last and may grow beyond the 255 bytes.
    char converted[kNameSize];
    if (g_state.utf8)
        STR_copy(converted, text ? text : "", sizeof converted);
    else if (CS_fromUtf8(converted, text ? text : "", sizeof converted) <= 0 && text && *text)
        STR_copy(converted, text, sizeof converted);
    out += XDOC_escapeString(converted, 1);
}

// The prefix goes on before conversion and escaping and counts towards the 255 bytes.
// ILR_parseReply takes it off again, so points are matched without it.
void addName(std::string &out, const char *name) {
    std::string full = std::string(g_state.namePrefix) + (name ? name : "");
    addText(out, full.c_str());
}

// Leaves <item_list> and <body> open: the caller appends the items and both closing tags. count
// stands ahead of the items and so must be known beforehand. action goes in unescaped and has to
// be plain text.
void head(std::string &out, const char *action, int count, const char *pageName) {
    out += "<body><version>1.2</version><client>";
    addText(out, VER_engineName());
    out += "</client><client_ver>";
    addText(out, ENG_VERSION_TEXT);
    out += "</client_ver><file_name>";
    addText(out, pageName ? pageName : "");
    out += "</file_name><action>";
    out += action;
    out += "</action><item_list_size>";
    out += std::to_string(count);
    out += "</item_list_size><item_list>";
}

// The decimal number right after the first "AW" (or after "MD" at the start); -1 without one.
long numberAfter(const char *address, const char *marker, bool atStart, const char **numberAt = nullptr) {
    // Only the first marker is tried: "DB1.AW12" gives 12, but "DRAWAW5" gives -1, because the
    // first "AW" is followed by a letter. numberAt is set only when a number is found.
    const char *m = atStart ? (STR_startsWith(marker, address) ? address : nullptr) : std::strstr(address, marker);
    if (!m) return -1;
    const char *d = m + std::strlen(marker);
    if (*d < '0' || *d > '9') return -1;
    if (numberAt) *numberAt = d;
    return std::strtol(d, nullptr, 10);
}

bool isWordArray(const ProcessPoint *p, const char *address) {
    return p && p->kind == VK_MW_STRING && std::strlen(address) < 123 && numberAfter(address, "AW", false) >= 0;
}

bool isDwordArray(const ProcessPoint *p, const char *address) {
    return p && VendorCode == VC_WAGO && p->kind == VK_STRING && numberAfter(address, "MD", true) >= 0;
}

// The address with the number after "AW" replaced by n (what follows the number is dropped).
std::string wordName(const char *address, long n) {
    // Call only for an address in which numberAfter finds a number; otherwise at stays null and
    // the length below is meaningless. "DB1.AW10.2" with n = 11 becomes "DB1.AW11".
    const char *at = nullptr;
    numberAfter(address, "AW", false, &at);
    return std::string(address, size_t(at - address)) + std::to_string(n);
}

// A string assembled from its words: the point takes it once it is whole, so that a reply cut
// short leaves the point as the controller last answered it.
struct ArrayState {
    // Null while no array is being collected. Both store functions clear it when the array ends or
    // an item does not fit, and storeItem tests it first.
    ProcessPoint *record = nullptr;
    long base = 0;   // the number in the array record's address
    // True while further words are due. ILR_parseReply then stays on the same list node.
    bool more = false;
    char text[PPO_VALUE_SIZE] = {};
};

// The whole string becomes the point's value, the controller's answer.
void storeWhole(ArrayState &a, const char *text) {
    {
        // The copy runs under the engine lock, so that nobody holding the lock sees a half-written
        // string. The block ends the lock before the point is marked as answered.
        ENG_Guard lock;
        STR_copy(a.record->value, text, PPO_VALUE_SIZE);
    }
    PPO_markAnswered(a.record);
    a.record = nullptr;
}

// Word items of a kind-15 string: two bytes per word, low byte first.
bool storeWord(ArrayState &a, const char *name, const char *value) {
    long n = numberAfter(name, "AW", false);
    // With base 10 the item "AW12" has index 2 and fills bytes 4 and 5. The value 16961 is 0x4241
    // and gives "AB".
    long index = n - a.base;
    // An item outside the array ends the collection without touching the point's value. False lets
    // storeItem treat the item as one of its own.
    if (n < 0 || index < 0 || index >= a.record->elementCount) {
        a.record = nullptr;
        a.more = false;
        return false;
    }
    // Index 126 is the last one stored, in bytes 252 and 253 with the zero at 254. Later words are
    // dropped but still counted, so that the array can come to its end.
    if (2 * index <= 253) {
        unsigned word = unsigned(std::strtoul(value, nullptr, 10)) & 0xFFFF;
        a.text[2 * index] = char(word & 0xFF);
        a.text[2 * index + 1] = char(word >> 8);
        a.text[2 * index + 2] = 0;
    }
    a.more = index + 1 < a.record->elementCount;
    if (!a.more) storeWhole(a, a.text);
    return true;
}

// Double-word items of a Wago string: four bytes per word, low byte first.
bool storeDword(ArrayState &a, const char *name, const char *value) {
    long n = numberAfter(name, "MD", true);
    long index = n - a.base;
    // Index 62 is the last that fits, in bytes 248 to 251 with the zero at 252. Beyond it the
    // array is given up, whereas storeWord merely skips the bytes.
    if (n < 0 || index < 0 || index >= a.record->elementCount || 4 * index > 251) {
        a.record = nullptr;
        a.more = false;
        return false;
    }
    uint32_t word = uint32_t(std::strtoul(value, nullptr, 10));
    // 1145258561 is 0x44434241 and gives "ABCD". Shifting makes the result independent of the
    // machine's own byte order.
    for (int b = 0; b < 4; b++) a.text[4 * index + b] = char((word >> (8 * b)) & 0xFF);
    a.text[4 * index + 4] = 0;
    a.more = index + 1 < a.record->elementCount;
    if (!a.more) {
        // Converted once, after the last word has come in. Strings built by storeWord are stored
        // without conversion.
        char converted[PPO_VALUE_SIZE];
        CS_toUtf8(converted, a.text, sizeof converted);
        storeWhole(a, converted);
    }
    return true;
}

// Stores one item into the expected record, or into the record of its name. 1 when taken.
int storeItem(ProcessPoint *expected, const char *name, char *value, ArrayState &a) {
    // A running array gets the item first. If it refuses, it has cleared its record, and the item
    // goes through the normal matching below.
    if (a.record) {
        bool taken = VendorCode == VC_WAGO ? storeDword(a, name, value) : storeWord(a, name, value);
        if (taken) return 1;
    }
    if (expected) {
        char address[kNameSize];
        // The reply repeats the name in the encoding of the request, so the point's address is
        // converted the way addText did it before the bytes are compared.
        const char *own = PPO_toAddress(expected->name);
        if (g_state.utf8 || CS_fromUtf8(address, own, sizeof address) <= 0) STR_copy(address, own, sizeof address);
        if (std::strcmp(address, name) == 0) {
            if (isDwordArray(expected, own)) {
                // The assignment also zeroes the text buffer, so nothing of an earlier array in
                // the same reply remains.
                a = {expected, numberAfter(own, "MD", true), true};
                return storeDword(a, name, value);
            }
            if (expected->kind == VK_MW_STRING && numberAfter(own, "AW", false) >= 0) {
                a = {expected, numberAfter(own, "AW", false), true};
                return storeWord(a, name, value);
            }
            PPO_storeValue(expected, name, value);
            return 1;
        }
    }
    // Reached when the reply is out of step with the list or no list is walked. A name without a
    // point is ignored.
    ProcessPoint *record = PPO_get(name);
    if (!record) return 0;
    size_t n = std::strlen(value);
    // Takes one pair of quotes off: 'Main' becomes Main. The length test keeps a value that is a
    // single quote from being cut as if it were a pair.
    if (VendorCode == VC_SERVICE_ITEM_LISTS && n >= 2 && value[0] == '\'' && value[n - 1] == '\'') {
        value[n - 1] = 0;
        value++;
    }
    PPO_storeValue(record, name, value);
    return 1;
}

// Text between open and close inside [from, to); null when either is missing.
char *between(char *from, char *to, const char *open, const char *close, char **end) {
    // Returns a pointer into the reply, not a copy. The text is not terminated: the caller writes
    // a zero at *end, which overwrites the '<' of the closing tag.
    char *a = std::strstr(from, open);
    if (!a || a >= to) return nullptr;
    a += std::strlen(open);
    char *b = std::strstr(a, close);
    if (!b || b > to) return nullptr;
    if (end) *end = b;
    return a;
}

void unescapeInPlace(char *text) {
    // Source and target may be the same buffer because an entity is longer than the character it
    // stands for, so writing never overtakes reading.
    XDOC_unescape(text, std::strlen(text) + 1, text);
}

// Sends one request and reads its reply: the status, or an HTTP_ERR_ code.
int exchange(const char *host, const char *method, const char *path, const std::string *body, HTTP_Exchange &x,
             char *prefix, int prefixSize) {
    // x only borrows prefix, path and body. They belong to the caller and must live as long as x
    // is in use.
    ILR_pathPrefix(prefix, prefixSize);
    x.method = method;
    x.host = host && *host ? host : nullptr;
    x.prefix = prefix;
    x.path = path;
    x.extraHeaders = kNoCache;
    if (body) {
        x.contentType = g_state.utf8 ? "text/xml; charset=utf-8" : "text/xml";
        x.body = body->c_str();
        x.sendLength = int(body->size());
    }
    // The platform's own transport replaces HTTP_request. Its outcome is put into the same fields
    // of x, with a body only for status 200, so callers need not know which way was taken.
    if (CGI_platformPath()) {
        int length = 0;
        const int status = CGI_platformExchange(x.host, prefix, path, body ? body->c_str() : nullptr,
                                                body ? int(body->size()) : 0, x.contentType,
                                                (x.logMode & HTTP_LOG_HIDE_QUERY) ? 1 : 0, &length);
        x.bodyOut = status == 200 ? HTTP_replyBuffer() : nullptr;
        x.bodyLength = length;
        return status;
    }
    return HTTP_request(&x);
}

// The logs of a reply that did not end in a whole 200 answer.
void logFailure(int status, const HTTP_Exchange &x, const char *path) {
    // A login demand (401, 407) is not logged as a failure, nor is a redirect from a service
    // item-list target.
    if (!g_state.logErrors || status == 401 || status == 407 || (status == 302 && VendorCode == VC_SERVICE_ITEM_LISTS)) return;
    if (status <= 0) {
        if (status == HTTP_ERR_SHORT) {
            LOG_printStr(0, "ILR failed!\n Content-Length not reached\n", nullptr);
        } else if (status == HTTP_ERR_SEND || status == HTTP_ERR_CONNECT) {
            LOG_printStr(0, "ILR failed!\n Failed to send POST command\n", nullptr);
        } else {
            LOG_printStr(0, "ILR failed!\n No response\n", nullptr);
        }
        return;
    }
    // A 200 without a body also ends up here and is logged with its status code.
    LOG_printStr(0, "ILR failed!\n [%s]\n", path);
    if (x.bodyOut && x.bodyOut[0]) {
        // Logs the body up to its first carriage return; a body without one is logged whole.
        std::string first(x.bodyOut, std::strcspn(x.bodyOut, "\r"));
        LOG_printStr(0, " [%s]\n", first.c_str());
    } else {
        LOG_printInt(0, " statusCode: %d\n", status);
    }
}

} // namespace

// Hands out the live state, so a change takes effect from the next request on.
ILR_State *ILR_state() {
    return &g_state;
}

void ILR_reset() {
    g_state = ILR_State{"cgi-bin/ILRReadValues.exe", ILR_METHOD_POST, 0, 0, 0, 0, 0, 1, "", 0};
}

void ILR_addDelay(unsigned ms) {
    // Delays add up until the next written item carries them: 200 and 300 go out as one <delay> of
    // 500. While delays are disabled the call has no effect.
    if (g_state.delayEnabled) g_state.pendingDelayMs += ms;
}

char *ILR_pathPrefix(char *out, int size) {
    if (!out || size <= 0) return out;
    // Set to empty first, because the paths below that find no prefix return without writing. A
    // configured CGI root comes first, then the target kinds that use the whole base, then a
    // "remote/" base.
    out[0] = 0;
    const char *base = VM_getBaseUrl();
    if (!base) base = "";
    while (*base == '/') base++;
    const char *root = VM_getCgiRoot();
    if (root && *root) {
        // A root starting with "./" is relative to the base: base "plant/" and root "./io/" give
        // "plant/io/". Another root replaces the base and loses one leading slash, so "/io/" gives
        // "io/".
        if (std::strncmp(root, "./", 2) == 0) {
            STR_copy(out, base, size);
            STR_append(out, root + 2, size);
        } else {
            STR_copy(out, root[0] == '/' ? root + 1 : root, size);
        }
        return out;
    }
    if (TargetType == TT_WAGO || TargetType == TT_SERVICE_ITEM_LISTS || VendorCode == VC_VELK || VendorCode == VC_QZ4) {
        STR_copy(out, base, size);
        return out;
    }
    if (STR_startsWith("remote/", base)) {
        // 7 is the length of "remote/". "remote/17/main.htm" gives "remote/17/", and
        // "remote/17/relay/a/main.htm" gives "remote/17/relay/a/". Without a slash after the id
        // the prefix stays empty.
        const char *id = base + 7;
        const char *slash = std::strchr(id, '/');
        if (!slash) return out;
        std::string prefix(base, size_t(slash + 1 - base));
        if (STR_startsWith("/relay/", slash)) {
            const char *name = slash + 7;
            const char *end = std::strchr(name, '/');
            // A relay name counts only when a slash closes it: "remote/17/relay/a" still gives
            // "remote/17/".
            if (end) prefix.append(slash + 1, size_t(end + 1 - (slash + 1)));
        }
        STR_copy(out, prefix.c_str(), size);
    }
    return out;
}

// ---- Request texts --------------------------------------------------------------------------------------

int ILR_buildRead(std::string &out, SLIST_List *list, const char *pageName) {
    out.clear();
    // Counts list nodes, not the words added for arrays. ILR_parseReply counts the same way, an
    // array as one.
    int count = 0;
    for (PpoNode *n = list ? list->head : nullptr; n; n = n->next) count++;
    head(out, "Read", count, pageName);
    for (PpoNode *n = list ? list->head : nullptr; n; n = n->next) {
        ProcessPoint *p = PPO_ofNode(n);
        if (!p || !p->name) continue;
        char address[kNameSize];
        STR_copy(address, PPO_toAddress(p->name), sizeof address);
        out += "<i><n>";
        addName(out, address);
        out += "</n></i>";
        if (isWordArray(p, address)) {
            long base = numberAfter(address, "AW", false);
            // Starts at 1 because the address itself is already written. "AW10" with 3 elements
            // asks for AW10, AW11 and AW12.
            for (int i = 1; i < p->elementCount; i++) {
                out += "<i><n>";
                addName(out, wordName(address, base + i).c_str());
                out += "</n></i>";
            }
        } else if (VendorCode == VC_WAGO && p->kind == VK_STRING && numberAfter(address, "MD", true) >= 0) {
            // The default of 8 double words, 32 bytes, is kept in the point. storeDword checks the
            // reply against it and ILR_buildWrite takes its loop count from it, so a local default
            // would not do.
            if (p->elementCount == 0) p->elementCount = 8;
            long base = numberAfter(address, "MD", true);
            for (int i = 1; i < p->elementCount; i++) {
                out += "<i><n>";
                addName(out, ("MD" + std::to_string(base + i)).c_str());
                out += "</n></i>";
            }
        }
    }
    out += "</item_list></body>";
    return int(out.size());
}

int ILR_buildWrite(std::string &out, const char *address, const char *value, ProcessPoint *record,
                   const char *pageName) {
    out.clear();
    // out is already emptied, so after -1 no earlier request remains in it.
    if (!address) return -1;
    if (!value) value = "";
    head(out, "Write", 1, pageName);
    auto item = [&](const char *name, const char *v) {
        out += "<i><n>";
        addName(out, name);
        out += "</n>";
        // Cleared once written, so in an array write only the first item carries the delay.
        if (g_state.delayEnabled && g_state.pendingDelayMs != 0) {
            out += "<delay>" + std::to_string(g_state.pendingDelayMs) + "</delay>";
            g_state.pendingDelayMs = 0;
        }
        out += "<v>";
        addText(out, v);
        out += "</v></i>";
    };
    if (record && isWordArray(record, address)) {
        long base = numberAfter(address, "AW", false);
        // Unsigned, because a plain char of 128 or more could be negative and would spoil the word
        // when widened.
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(value);
        size_t len = std::strlen(value);
        int count = record->elementCount > 0 ? record->elementCount : 1;
        for (int i = 0; i < count; i++) {
            // "ABC" becomes 16961 and then 67, whose high byte is the terminating zero. "AB" needs
            // a second word of 0 to end it, unless the array has only one element. An empty value
            // writes a single 0.
            unsigned lo = size_t(2 * i) < len ? bytes[2 * i] : 0;
            unsigned hi = lo && size_t(2 * i + 1) < len ? bytes[2 * i + 1] : 0;
            unsigned word = lo ? (lo | (hi << 8)) : 0;
            item(wordName(address, base + i).c_str(), std::to_string(word).c_str());
            if (!lo || !hi) break; // the word that holds the terminating zero is the last
        }
    } else if (record && isDwordArray(record, address)) {
        char converted[128];
        if (CS_fromUtf8(converted, value, sizeof converted) <= 0) STR_copy(converted, value, sizeof converted);
        long base = numberAfter(address, "MD", true);
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(converted);
        size_t len = std::strlen(converted);
        bool ended = false;
        // Unlike the word strings, this writes all elements, with zeros after the end, so old text
        // behind a shorter value is cleared. "ABCDE" with 3 elements gives 1145258561, 69 and 0.
        for (int i = 0; i < record->elementCount; i++) {
            uint32_t word = 0;
            for (int b = 0; b < 4 && !ended; b++) {
                size_t at = size_t(4 * i + b);
                unsigned c = at < len ? bytes[at] : 0;
                if (!c) ended = true;
                word |= uint32_t(c) << (8 * b);
            }
            item(("MD" + std::to_string(base + i)).c_str(), std::to_string(word).c_str());
        }
    } else {
        item(address, value);
    }
    out += "</item_list></body>";
    return int(out.size());
}

int ILR_urlEncode(char *out, int size, const char *text) {
    if (!out || size <= 0) return -1;
    std::string encoded;
    // Blanks become '+', so a literal '+' is in the escaped set to keep the two apart.
    URL_percentEncodeTo(encoded, text, "%#&'+=?/\\;<>`{|}[]\"",
                        URL_PCT_SPACE_PLUS | URL_PCT_CONTROLS | URL_PCT_NON_ASCII);
    if (encoded.size() >= size_t(size)) {
        // Leaves an empty text on failure, so that a caller cannot send a truncated one.
        out[0] = 0;
        return -1;
    }
    std::memcpy(out, encoded.c_str(), encoded.size() + 1);
    return int(encoded.size());
}

// ---- Reply ---------------------------------------------------------------------------------------------

int ILR_parseReply(SLIST_List *list, char *text, ILR_ItemCallback callback) {
    if (!text) return 0;
    char *body = std::strstr(text, "<body>");
    // Returned before anything is written into the text, so after -1 the caller can still log the
    // reply in full. Later results leave the text cut up by zeros.
    if (!body) return -1;
    char *items = std::strstr(body, "<item_list>");
    if (!items) return 0;
    // By name, the loop runs over the whole reply. Otherwise it walks the list alongside and stops
    // after the last node, even if more items follow.
    const bool byName = !list || callback;
    PpoNode *expected = byName ? nullptr : list->head;
    ArrayState array;
    int count = 0;
    char *p = items;
    const size_t prefixLength = std::strlen(g_state.namePrefix);
    while (byName || expected) {
        char *open = std::strstr(p, "<i>");
        if (!open) break;
        char *close = std::strstr(open, "</i>");
        if (!close) break;
        *close = 0; // the item ends here; searches stay inside it
        char *nameEnd = nullptr;
        char *name = between(open, close, "<n>", "</n>", &nameEnd);
        // An item without a name ends the parsing; what was stored before it stays stored and
        // counted.
        if (!name) break;
        *nameEnd = 0;
        unescapeInPlace(name);
        if (prefixLength && std::strncmp(name, g_state.namePrefix, prefixLength) == 0) name += prefixLength;
        char *valueEnd = nullptr;
        // Starts behind the zero just written at nameEnd, since a search from the name would stop
        // there.
        char *value = between(nameEnd + 1, close, "<v>", "</v>", &valueEnd);
        // An item without a value stores nothing but still moves the list on, so that the
        // following items stay in step.
        if (value) {
            *valueEnd = 0;
            unescapeInPlace(value);
            if (callback)
                callback(list, name, value, int(std::strlen(value)));
            else
                storeItem(expected ? PPO_ofNode(expected) : nullptr, name, value, array);
        }
        // Skips the 4 characters of "</i>", whose first one is now a zero.
        p = close + 4;
        // While an array is unfinished its further words neither move the list nor count. AW10 to
        // AW12 of one point add 1.
        if (!(array.record && array.more)) {
            if (expected) expected = expected->next;
            count++;
        }
    }
    return count;
}

// ---- Read and write ------------------------------------------------------------------------------------

int ILR_readValues(const char *host, SLIST_List *list, const char *path, int method, ILR_ItemCallback callback) {
    // Server info is fetched before the first read, because it may settle path and method. If it
    // is still not there afterwards, no value request is sent.
    if (!g_state.serverInfoDone) ILR_getServerInfo(host);
    if (!g_state.serverInfoDone) return 0;
    // Without a path, both path and method come from the state and the method passed in is
    // ignored.
    if (!path) {
        path = g_state.path;
        method = g_state.method;
    }
    // Held until the reply is parsed: the request string is static and shared between calls, and
    // the parser works directly in the reply text.
    CGI_Guard hold;
    static std::string &request = *new std::string; // never destroyed: the engine may still run at exit
    char prefix[400];
    HTTP_Exchange x;
    int status;
    if (method == ILR_METHOD_POST) {
        if (!list) return 0;
        char page[260];
        STR_copy(page, VM_getPageName() ? VM_getPageName() : "", sizeof page);
        ILR_buildRead(request, list, page);
        status = exchange(host, "POST", path, &request, x, prefix, sizeof prefix);
    } else if (method == ILR_METHOD_GET) {
        status = exchange(host, "GET", path, nullptr, x, prefix, sizeof prefix);
    } else {
        LOG_printStr(0, "ILR failed!\n Failed to send POST command\n", nullptr);
        return 0;
    }
    if (status != 200 || !x.bodyOut) {
        logFailure(status, x, path);
        return 0;
    }
    // Zero and negative differ: below zero the reply has no <body> at all, while 0 means that it
    // held no usable item.
    int taken = ILR_parseReply(callback ? list : list, x.bodyOut, callback);
    if (taken < 0) {
        ERR_suppress(0);
        LOG_error(0, "Failed to parse ILR response, <body> is missing in the content!\n", nullptr);
        LOG_printStr(0, "Received: [%s]\n", x.bodyOut);
        VM_pause(500, VM_PAUSE_QUIET); // a pause before the next poll, which a stop cuts short
        return 0;
    }
    // A reply that names none of the page's values leaves them stale: not a successful poll.
    if (taken == 0 && list && list->head && !callback) return 0;
    return 1;
}

// The value page of a web-service target: the current TEQ page name, which for these
// controllers ('x', 120) carries "_xml.htm" ("Main.teq_xml.htm" beside "Main.teq"). The page
// itself is fetched by its own name; its values, their writes and its point arrays
// ("_oscillo_xml.htm") by this one.
const char *ILR_webServicePage() {
    const char *teq = VM_getCurrentTeqName();
    return teq ? teq : "";
}

int ILR_poll(const char *host, SLIST_List *list) {
    if (!list) return 0;
    // The value page is fetched with GET and no list, so its items find their points by name. The
    // test for a reply without any of the page's values does not apply then.
    if (VendorCode == VC_SERVICE_ITEM_LISTS) {
        char page[260];
        STR_copy(page, ILR_webServicePage(), sizeof page);
        return ILR_readValues(host, nullptr, page, ILR_METHOD_GET, nullptr) ? 1 : 0;
    }
    return ILR_readValues(host, list, nullptr, 0, nullptr);
}

int ILR_writeValues(const char *host, const char *address, const char *value, ProcessPoint *record) {
    // Writes go to the read path unless the server version lies in one of the two ranges. Version
    // 600, for example, is in neither and keeps g_state.path.
    const char *path = g_state.path;
    if (g_state.serverVersion >= 513 && g_state.serverVersion <= 591)
        path = "cgi-bin/ILRWriteValues.exe";
    else if (g_state.serverVersion >= 769 && g_state.serverVersion <= 847)
        path = "cgi-bin/ILRWriteValues.cgi";
    if (g_state.method == ILR_METHOD_HEAP) {
        LOG_printStr(0, "ILR failed!\n Failed to send POST command\n", nullptr);
        return 0;
    }
    CGI_Guard hold;
    static std::string &request = *new std::string; // never destroyed: the engine may still run at exit
    char page[260];
    STR_copy(page, VM_getPageName() ? VM_getPageName() : "", sizeof page);
    if (ILR_buildWrite(request, address, value, record, page) < 0) return 0;
    char prefix[400];
    HTTP_Exchange x;
    x.logMode = HTTP_LOG_HIDE_QUERY;
    int status = exchange(host, "POST", path, &request, x, prefix, sizeof prefix);
    // Done right after the exchange, ahead of the returns below, so a failed write is wiped too.
    // x.body still points into this string and must not be used any more.
    STR_wipe(request.data(), request.size()); // a written value may be a password
    if (status != 200 || !x.bodyOut) {
        logFailure(status, x, path);
        return 0;
    }
    // Values returned by the server are stored into their points by name. The count is ignored: a
    // 200 with a body is a successful write.
    ILR_parseReply(nullptr, x.bodyOut, nullptr);
    return 1;
}

int ILR_writeWebService(const char *host, const char *address, const char *value) {
    char name[kNameSize], text[kNameSize];
    if (g_state.utf8 || CS_fromUtf8(name, address ? address : "", sizeof name) <= 0)
        STR_copy(name, address ? address : "", sizeof name);
    if (g_state.utf8 || CS_fromUtf8(text, value ? value : "", sizeof text) <= 0) STR_copy(text, value ? value : "", sizeof text);
    char encName[2048], encValue[2048];
    const char *page = ILR_webServicePage();
    // All lengths are checked before anything is sent. The 14 covers the three separators and the
    // nonce of at most five digits. The log names the variable but not its value.
    if (ILR_urlEncode(encName, sizeof encName, name) < 0 || ILR_urlEncode(encValue, sizeof encValue, text) < 0 ||
        std::strlen(page) + std::strlen(encName) + std::strlen(encValue) + 14 >= 2048) {
        LOG_printStr(0, "Error: The request is too long to write on variable [%s]\n", address ? address : "");
        return 0;
    }
    // A number of its own per write, so that no cache between answers it with an earlier reply.
    uint16_t nonce = 0;
    SYS_randomBytes(&nonce, sizeof nonce);
    // The remainder keeps the number between 0 and 32767.
    std::string path = std::string(page) + "?" + encName + "=" + encValue + "&" + std::to_string(nonce % 32768);
    CGI_Guard hold;
    char prefix[400];
    HTTP_Exchange x;
    // The value travels in the query here, so the query must not be logged.
    x.logMode = HTTP_LOG_HIDE_QUERY;
    // Put back directly after the exchange. A return placed in between would leave error logging
    // off for later requests.
    const int saved = g_state.logErrors;
    g_state.logErrors = 0;
    int status = exchange(host, "GET", path.c_str(), nullptr, x, prefix, sizeof prefix);
    g_state.logErrors = saved;
    // The reply body is not parsed; the status alone decides.
    return status == 200 ? 1 : 0;
}
