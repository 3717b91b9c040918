// Wago controllers: IEC addresses, string double words and byte-bounded order parts.
#include "comm/wago.h"

#include "comm/cgi.h"
#include "comm/html_list.h"
#include "comm/http_target.h"
#include "engine/engine_flags.h"
#include "engine/main_loop.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// With 0, WAGO_writeValue ends a string after the first double word that holds a NUL byte; other
// values write the string's full size.
std::atomic<int> g_writeAll{1};
// Character limit for the text of one order part. WAGO_readParams keeps it from falling below
// CGI_ORDER_LIMIT_MIN, and WAGO_orderValues caps it at CGI_ORDER_LIMIT_MAX.
std::atomic<int> g_maximum{CGI_ORDER_LIMIT_DEFAULT};
// Number of parts the last complete order was split into, which tells WAGO_readAllParts how many
// reply files to fetch. It is 0 while an order is being sent and after one has failed.
std::atomic<int> g_parts{0};

void invalidName(const char *name) {
    // Bit 12 of the engine options makes an unknown address an error.
    if (ENG_hasFlag(0x1000))
        LOG_error(0, "Invalid PPO name: %s\n", name);
    else
        LOG_printStr(0, "Invalid PPO name: %s\n", name);
}

// The text of attribute field n (empty fields count) into out; "" when missing.
void attrField(const TcrEntry *entry, int n, char *out, int size) {
    out[0] = 0;
    const char *text = entry ? entry->attributes : nullptr;
    // Steps over n semicolons: with "a;b;c" and n = 1, text ends up at "b;c" and the field is "b".
    // Too few semicolons make text null, and out keeps the empty string set above.
    for (int i = 0; i < n && text; i++) {
        text = std::strchr(text, ';');
        if (text) text++;
    }
    if (!text) return;
    const char *end = std::strchr(text, ';');
    const int len = end ? int(end - text) : int(std::strlen(text));
    STR_copy(out, text, std::min(len, size - 1) + 1);
}

// Sends one order part with action 3; 1 when the controller answered "Done.".
int sendPart(const char *host, const std::string &part) {
    char reply[256] = "";
    // Held until the status has been read, because CGI_lastStatus speaks of the latest request and
    // another one in between would replace it.
    CGI_Guard hold;
    const int ok = CGI_request(host, CGI_ORDER, part.c_str(), reply, sizeof reply);
    if (ok && CGI_lastStatus() == 200 && std::strncmp(reply, "Done.", 5) == 0) return 1;
    LOG_printStr(0, "OrderValues failed!\n%s\n", reply);
    LOG_printStr(0, " Due to: %s\n", part.c_str());
    return 0;
}

// Cuts the order at its first '+' and adds the part number and the current period: "list+x" with
// part 1 and period 500 becomes "list_1+dummy+500". WAGO_readAllParts asks for files with the same
// "_1" ending, so the two formats must change together.
std::string partHead(const char *order, int part) {
    std::string name(order ? order : "");
    name = name.substr(0, name.find('+'));
    char tail[48];
    std::snprintf(tail, sizeof tail, "_%d+dummy+%u", part, VM_getPeriod());
    return name + tail;
}

// A last line without a newline yields end, so the caller's p < end tests stop there.
const char *skipLine(const char *p, const char *end) {
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    return nl ? nl + 1 : end;
}

} // namespace

void WAGO_readParams() {
    g_writeAll.store(1);
    g_parts.store(0);
    int maximum = CGI_ORDER_LIMIT_DEFAULT;
    char v[HL_VALUE_SIZE];
    // Text that is not a number gives 0 from atoi and is raised to the minimum.
    if (HL_mapName("cgiOrderListMaxSize", v) && *v) maximum = std::max(std::atoi(v), CGI_ORDER_LIMIT_MIN);
    g_maximum.store(maximum);
    if (HL_mapName("WAGO_WRITE_ALL_BYTES", v) && *v) g_writeAll.store(std::atoi(v));
}

// Fills out from the address alone, except that a D address may become a string through its
// attributes. The address text is copied before the checks, so it is there even when the result is
// 0. "MW4" gives kind 1 and size 2.
int WAGO_parseAddress(const char *address, const TcrEntry *entry, WAGO_Address *out) {
    *out = WAGO_Address{};
    if (!address) return 0;
    STR_copy(out->address, address, sizeof out->address);
    if (address[0] != 'I' && address[0] != 'M' && address[0] != 'Q') return 0;
    switch (address[1]) {
    case 'B': out->size = 1; break;
    case 'W': case 'X': out->size = 2; break;
    case 'D': out->size = 4; break;
    default: return 0;
    }
    out->kind = 1;
    char type[64], length[32];
    attrField(entry, 2, type, sizeof type);
    // Attribute field 2 holds the type and field 1 the length; both count from 0.
    if (address[1] == 'D' && STR_startsWith("String", type)) {
        attrField(entry, 1, length, sizeof length);
        const int l = std::atoi(length);
        out->kind = 2;
        out->first = unsigned(std::strtoul(address + 2, nullptr, 10));
        // Rounds the length up to whole double words: 10 becomes 12, and 250 becomes 252. A
        // missing or zero length counts as 32, and anything above 250 as 252, which is also the
        // size of the byte buffer in WAGO_writeValue.
        out->size = l <= 0 ? 32 : l <= 250 ? (l + 3) / 4 * 4 : 252;
    }
    return out->kind;
}

// A plain value goes out percent-encoded in one request. A string is split into double words with
// one request for each, and the first failure ends the write, leaving the words already sent in
// the controller.
int WAGO_writeValue(const char *host, const char *name, const char *value) {
    if (!name || !*name) return 0;
    const char *address = PPO_toAddress(name);
    WAGO_Address a;
    const ProcessPoint *p = PPO_get(name);
    if (!WAGO_parseAddress(address, p && p->entry ? p->entry : TCR_findForPpo(name), &a)) {
        invalidName(address);
        return 0;
    }
    CGI_Guard hold;
    if (a.kind == 1) {
        // Percent encoding turns one byte into at most three characters, hence the factor.
        char encoded[PPO_VALUE_SIZE * 3];
        STR_copy(encoded, value ? value : "", sizeof encoded);
        if (URL_encodeComponent(encoded, sizeof encoded) < 0) return 0;
        return CGI_request(host, CGI_WRITE_VALUE, address, encoded, sizeof encoded);
    }
    unsigned char bytes[252] = {};
    if (value) std::memcpy(bytes, value, std::min(std::strlen(value), size_t(a.size))); // NUL-padded to the size
    int ok = 0;
    for (int i = 0; i < a.size / 4; i++) {
        const unsigned char *w = bytes + 4 * i;
        // The first character goes into the lowest byte, whatever the host's byte order: "AB"
        // gives 0x4241 and is sent as 16961. WAGO_parseReply takes the words apart in the same
        // order.
        const uint32_t word = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
        char dword[24], text[24];
        std::snprintf(dword, sizeof dword, "MD%u", a.first + unsigned(i));
        std::snprintf(text, sizeof text, "%u", word);
        ok = CGI_request(host, CGI_WRITE_VALUE, dword, text, sizeof text);
        if (!ok) {
            // A string is never left half written without a word: the caller sees where it stopped.
            LOG_printStr(0, "Wago: writing the string stopped at %s\n", dword);
            return 0;
        }
        // The word with the terminating NUL has been sent by now. "ABCD" has none in its first
        // word, so a second word of zeros still goes out before the loop stops.
        if (!g_writeAll.load() && (!w[0] || !w[1] || !w[2] || !w[3])) break;
    }
    return ok;
}

// Packs the addresses of the list into as few parts as its order allows, closing a part when the
// next address would exceed the byte or the character limit. The list order matters:
// WAGO_parseReply matches the replies against the same list from head to tail.
int WAGO_orderValues(const char *host, const char *order, SLIST_List *list) {
    g_parts.store(0);
    if (!list) return 0;
    // A part never outgrows the order buffer, whatever the start page asks for.
    const size_t maximum = size_t(std::min(g_maximum.load(), CGI_ORDER_LIMIT_MAX));
    int part = 0, bytes = 0;
    bool holds = false;
    std::string text = partHead(order, part);
    for (PpoNode *n = list->head; n; n = n->next) {
        const ProcessPoint *p = PPO_ofNode(n);
        if (!p || !p->name || !p->name[0]) continue;
        WAGO_Address a;
        const char *address = PPO_toAddress(p->name);
        if (!WAGO_parseAddress(address, p->entry, &a)) {
            invalidName(address);
            continue;
        }
        std::string add;
        if (a.kind == 1) {
            add = std::string("+") + a.address;
        } else {
            // One address per double word: a string of 12 bytes at MD10 adds "+MD10+MD11+MD12".
            for (int i = 0; i < a.size / 4; i++) add += "+MD" + std::to_string(a.first + unsigned(i));
        }
        // 125 values of two bytes fill a part exactly, and the next one opens another. Without
        // holds, a 252-byte string, which is over the limit on its own, would first send a part
        // with no address in it.
        if (holds && (bytes + a.size > WAGO_PART_BYTES || text.size() + add.size() > maximum)) {
            if (!sendPart(host, text)) return 0;
            text = partHead(order, ++part);
            bytes = 0;
            holds = false;
        }
        if (text.size() + add.size() > size_t(CGI_ORDER_LIMIT_MAX)) continue; // can never fit a part
        text += add;
        bytes += a.size;
        holds = true;
    }
    if (!sendPart(host, text)) return 0;
    // Set after the last part has been accepted, so a failure midway leaves 0.
    g_parts.store(part + 1);
    return 1;
}

// Walks the list and the "address=value" lines side by side. The position belongs to the caller
// and stops at the first point this reply did not reach, where the next part goes on. Points
// without a name or a valid address are passed over, as in WAGO_orderValues, which keeps both
// sides in step.
int WAGO_parseReply(const char *text, int length, void **positionOut) {
    auto **position = reinterpret_cast<PpoNode **>(positionOut);
    if (!text || length <= 0) return 1; // an empty reply succeeds
    if (text[0] != 'I' && text[0] != 'M' && text[0] != 'Q') {
        // The reply is length-bounded, not terminated: only its head is shown.
        char shown[128];
        STR_copy(shown, std::string(text, size_t(std::min(length, int(sizeof shown) - 1))).c_str(), sizeof shown);
        LOG_printStr(0, "readValues() failed!\n%s\n", shown);
        return 0;
    }
    const char *p = text, *end = text + length;
    for (; *position && p < end; *position = (*position)->next) {
        ProcessPoint *record = PPO_ofNode(*position);
        if (!record || !record->name || !record->name[0]) continue;
        WAGO_Address a;
        if (!WAGO_parseAddress(PPO_toAddress(record->name), record->entry, &a)) continue;
        const size_t n = std::strlen(a.address);
        // The length is tested first because the text has no terminator to stop the comparison.
        if (size_t(end - p) < n || std::memcmp(p, a.address, n) != 0) {
            LOG_printStr(0, "readValues() failed!\n variable missmatch by reading: %s\n", a.address);
            return 0;
        }
        char value[PPO_VALUE_SIZE];
        bool whole = true; // every word of a string came
        if (a.kind == 2) {
            int count = 0, words = 0;
            for (int i = 0; i < a.size / 4 && p < end; i++, words++) {
                const char *eq = static_cast<const char *>(std::memchr(p, '=', size_t(end - p)));
                if (!eq) {
                    LOG_printStr(0, "%s", "readValues() failed!\n");
                    break;
                }
                char number[16];
                const char *nl = static_cast<const char *>(std::memchr(eq, '\n', size_t(end - eq)));
                // At most 15 characters are copied; a 32-bit number needs no more than 10.
                const size_t digits = std::min<size_t>(size_t((nl ? nl : end) - eq - 1), sizeof number - 1);
                std::memcpy(number, eq + 1, digits);
                number[digits] = 0;
                const uint32_t word = uint32_t(std::strtoul(number, nullptr, 10));
                for (int b = 0; b < 4 && count < 252; b++) value[count++] = char(word >> (8 * b));
                p = skipLine(eq, end);
            }
            // A reply that ends inside the string leaves fewer words than its size asks for, and
            // the value is then not stored.
            whole = words == a.size / 4;
            value[std::min(count, PPO_VALUE_SIZE - 1)] = 0;
        } else {
            const char *eq = static_cast<const char *>(std::memchr(p, '=', size_t(end - p)));
            const char *nl = eq ? static_cast<const char *>(std::memchr(eq, '\n', size_t(end - eq))) : nullptr;
            const char *stop = nl ? nl : end;
            if (!eq) break;
            size_t len = size_t(stop - eq - 1);
            // The value starts at eq + 1, so eq[len] is its last character: "=17\r" has len 3,
            // eq[3] is the carriage return, and len becomes 2.
            if (len && (eq[len] == ' ' || eq[len] == '\r')) len--; // a trailing blank
            p = nl ? nl + 1 : end;
            // p has already moved to the next line, so skipping an overlong value does not upset
            // the points after it.
            if (len >= PPO_VALUE_SIZE) continue;
            std::memcpy(value, eq + 1, len);
            value[len] = 0;
            URL_decodePercent(value);
        }
        // A string cut short is no answer: the point stays as the controller last answered it.
        if (whole) PPO_storeValue(record, a.address, value);
    }
    return 1;
}

// Fetches the files of the last order part by part, with one list position running through all of
// them. The list must therefore be the one given to WAGO_orderValues, with its points unchanged in
// between.
int WAGO_readAllParts(const char *host, const char *listName, SLIST_List *list) {
    if (!list) return 0;
    void *position = list->head;
    const int parts = g_parts.load();
    for (int part = 0; part < parts; part++) {
        char name[160];
        // The cut at 140 characters leaves room for the underscore, any int and the terminator.
        std::snprintf(name, sizeof name, "%.140s_%d", listName ? listName : "", part);
        // Covers the parsing too, since the body belongs to the latest request and is read in
        // place.
        CGI_Guard hold;
        char reply[64];
        if (!CGI_request(host, CGI_READ_FILE, name, reply, sizeof reply) || CGI_lastStatus() != 200) return 0;
        const char *body = CGI_lastBody();
        const int length = body ? CGI_lastBodyLength() : 0;
        if (!WAGO_parseReply(body, length, &position)) return 0;
    }
    return 1;
}
