// Symbol table (TCR file) and T-Box values.
#include "values/symbols.h"

#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "values/links.h"
#include "values/name_index.h"
#include "values/placeholders.h"
#include "values/process_points.h"
#include "values/value_access.h"
#include "values/value_kinds.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kFieldSize = 256;
constexpr size_t kLineMax = 1023;       // a file line is read in pieces of at most this
constexpr uint32_t kAddBuckets = 20000; // tables made by the CODESYS import
constexpr size_t kMinLineBytes = 4;     // "a;b" and its line end: the smallest entry line

NIX_Table g_bySymbol{};
NIX_Table g_byAddress{};
// Whether either table holds an entry, readable without the lock: most hosts name no symbol
// file, and every value read asks for the symbol of its address.
std::atomic<bool> g_anyEntry{false};
std::atomic<uint32_t> g_generation{0}; // counts the changes of the tables (TCR_generation)
int g_version = 0;
int g_type = 1;
bool g_registering = false; // TCR_registerLinked's guard against nested calls

// Copies handed out are per thread (the host's thread looks symbols up too).
thread_local char g_fieldRing[5][kFieldSize];
thread_local int g_fieldNext = 0;
thread_local char g_writeAddress[kFieldSize];
char g_tboxFile[260];
bool g_tboxFileSet = false;

char *heapCopy(const char *text) {
    size_t len = std::strlen(text);
    auto *copy = static_cast<char *>(MU_allocHeap2(len + 1));
    if (copy) std::memcpy(copy, text, len + 1);
    return copy;
}

TcrEntry *TCR_newEntry(const char *symbol, const char *address, const char *attributes) {
    auto *entry = static_cast<TcrEntry *>(MU_allocHeap2(sizeof(TcrEntry)));
    if (!entry) return nullptr;
    entry->symbol = heapCopy(symbol);
    entry->address = entry->symbol ? heapCopy(address) : nullptr;
    entry->attributes = entry->address ? heapCopy(attributes ? attributes : "") : nullptr;
    return entry->attributes ? entry : nullptr;
}

// A line as a 1024-byte line buffer reads it: at most 1023 bytes, the line end included.
bool nextLine(std::string_view text, size_t &pos, std::string &line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    if (stop - pos > kLineMax) stop = pos + kLineMax;
    line.assign(text.substr(pos, stop - pos));
    pos = stop;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return true;
}

long long headerNumber(const std::string &line, size_t prefixLen) {
    return std::strtoll(line.c_str() + prefixLen, nullptr, 10);
}

// Splits an entry line: symbol, address and the attributes after the address's ';'.
// Empty fields are skipped, so "a;;dec.2" has the address "dec.2" and no attributes.
bool splitEntry(const std::string &line, std::string &symbol, std::string &address, std::string &attributes) {
    size_t p = line.find_first_not_of(';');
    if (p == std::string::npos) return false;
    size_t e = line.find(';', p);
    if (e == std::string::npos) return false;
    symbol = line.substr(p, e - p);
    p = line.find_first_not_of(';', e);
    if (p == std::string::npos) return false;
    e = line.find(';', p);
    address = line.substr(p, e == std::string::npos ? std::string::npos : e - p);
    attributes = e == std::string::npos ? "" : line.substr(e + 1);
    if (!address.empty() && address.back() == ' ') address.pop_back();
    if (address.empty()) address = symbol;
    return true;
}

// The table size for a file: twice its count, at least the minimum, and never more than
// twice the entries the rest of the file can hold (a count of 0, a negative count or an
// absurd one must not give an empty or a heap-sized table).
uint32_t bucketsFor(long long count, size_t remainingBytes) {
    long long most = static_cast<long long>(remainingBytes / kMinLineBytes) + 1;
    if (count > most) count = most;
    long long buckets = count * 2;
    if (buckets < TCR_MIN_BUCKETS) buckets = TCR_MIN_BUCKETS;
    if (buckets > 0x7FFFFFFFLL) buckets = 0x7FFFFFFFLL;
    return static_cast<uint32_t>(buckets);
}

// The name of a "@PPO_" link: after the prefix up to the closing '@', "@GV." parts kept.
std::string linkName(const char *text) {
    const char *name = text + 5;
    const char *close = PH_findClose(name, '@');
    return close ? std::string(name, static_cast<size_t>(close - name)) : std::string(name);
}

// The current value of a linked process value (a symbol is read by its address).
const char *linkedProcessValue(const char *text) {
    std::string name = linkName(text);
    char address[kFieldSize];
    STR_copy(address, name.c_str(), sizeof address);
    TCR_symbolToAddress(address, address);
    return PPO_getValue(address);
}

const char *scaleFieldPtr(const TcrEntry *entry, int n) {
    if (!entry || g_version <= 3) return nullptr;
    return TCR_attrFieldPtr(entry, g_type == 22 ? n + 8 : n);
}

} // namespace

// ---- Loading ----------------------------------------------------------------------------------

// A symbol file of a large project is a few megabytes; reading stops well past that.
constexpr size_t kMaxFileBytes = 64u << 20;

int TCR_loadFile(const char *path) {
    if (!path) return 0;
    if (QP_Settings.debug_level == 1) LOG_printStr(0, "Open TCR File: %s\n", path);
    // The file is read whole before the engine lock is taken: the tables are then built
    // without holding the lock across file I/O.
    // A symbol file is a text file of the project: local, on the RAM disk or the controller's.
    RES_Handle h = RES_open(path, "rt");
    if (h < 0) {
        LOG_error(0, "Failed to open: '%s'\n", path);
        return 0;
    }
    std::string text;
    char buffer[kLineMax + 1]; // a line longer than the line buffer is cut there
    for (int end = 0; !end;) {
        int n = RES_readln(buffer, sizeof buffer, h, &end);
        if (n == 0 && end) break;
        text.append(buffer, size_t(n));
        text += '\n';
        if (text.size() > kMaxFileBytes) {
            LOG_error(0, "Symbol file too large: '%s'\n", path);
            break;
        }
    }
    RES_close(h);

    ENG_Guard lock;
    g_version = 0;
    g_type = VendorCode == VC_SIMATIC ? 22 : 1;

    // Counting pass: headers before "#!-- N = " count; that line ends the pass and the
    // entries after it are read. Without it every entry line of the file is read.
    size_t pos = 0;
    size_t entriesFrom = 0;
    long long count = 0;
    bool headerCount = false;
    std::string line;
    while (nextLine(text, pos, line)) {
        if (line.size() <= 2) continue;
        if (line.compare(0, 2, "#!") == 0) {
            if (line.compare(0, 9, "#!-- N = ") == 0) {
                count = headerNumber(line, 9);
                headerCount = true;
                entriesFrom = pos;
                break;
            }
            if (STR_startsWithNoCase("#!-- VERSION = ", line.c_str()))
                g_version = static_cast<int>(std::clamp(headerNumber(line, 15), -1000000LL, 1000000LL));
            else if (STR_startsWithNoCase("#!-- TYPE = ", line.c_str()))
                g_type = static_cast<int>(std::clamp(headerNumber(line, 12), -1000000LL, 1000000LL));
            continue;
        }
        count++;
    }
    if (!headerCount) entriesFrom = 0;

    uint32_t buckets = bucketsFor(count, text.size() - entriesFrom);
    NIX_forget(&g_bySymbol);
    NIX_forget(&g_byAddress);
    g_generation++;
    if (!NIX_create(&g_bySymbol, buckets, MU_allocHeap2) ||
        !NIX_create(&g_byAddress, buckets, MU_allocHeap2)) {
        NIX_forget(&g_bySymbol);
        NIX_forget(&g_byAddress);
        return -1;
    }

    pos = entriesFrom;
    std::string symbol, address, attributes;
    while (nextLine(text, pos, line)) {
        if (line.compare(0, 2, "#!") == 0) continue;
        if (!splitEntry(line, symbol, address, attributes)) continue;
        TcrEntry *entry = TCR_newEntry(symbol.c_str(), address.c_str(), attributes.c_str());
        if (!entry) {
            LOG_error(0, "TCR: Out of memroy!\n", nullptr);
            break;
        }
        g_anyEntry = true;
        if (!NIX_put(&g_bySymbol, entry->symbol, entry)) {
            LOG_error(0, "Failed to add TCR entry \"%s\"", entry->symbol);
            break;
        }
        if (!NIX_put(&g_byAddress, entry->address, entry)) break;
    }
    g_generation++;
    return 0;
}

TcrEntry *TCR_addEntry(const char *symbol, const char *address, const char *attributes, int flag) {
    if (!symbol) return nullptr;
    ENG_Guard lock;
    if (!NIX_exists(&g_bySymbol) && !NIX_create(&g_bySymbol, kAddBuckets, MU_allocHeap2)) return nullptr;
    if (!NIX_exists(&g_byAddress) && !NIX_create(&g_byAddress, kAddBuckets, MU_allocHeap2)) return nullptr;
    char name[kFieldSize];
    STR_copy(name, symbol, sizeof name);
    VL_links()->stripLeadingDot(name);
    STR_squeezeBlanks(name);
    if (auto *existing = static_cast<TcrEntry *>(NIX_get(&g_bySymbol, name))) return existing;
    if (!address || std::strstr(address, "@CO")) return nullptr; // containers are no symbols
    TcrEntry *entry = TCR_newEntry(name, address, attributes);
    if (!entry) return nullptr;
    g_anyEntry = true;
    if (!NIX_put(&g_bySymbol, entry->symbol, entry)) {
        LOG_error(0, "Failed to add entry in TCR for symbol name \"%s\"", entry->symbol);
        return nullptr;
    }
    g_generation++;
    if (!NIX_put(&g_byAddress, entry->address, entry)) {
        LOG_error(0, "Failed to add entry in TCR for address \"%s\"", entry->address);
        return nullptr;
    }
    if (QP_Settings.export_en) VL_links()->exportSymbol(entry->symbol, entry->address, entry->attributes, flag);
    return entry;
}

void TCR_reset() {
    ENG_Guard lock;
    NIX_forget(&g_bySymbol);
    NIX_forget(&g_byAddress);
    g_anyEntry = false;
    g_generation++;
    g_version = 0;
    g_type = 1;
}

int TCR_version() {
    return g_version;
}

// ---- Look-ups ------------------------------------------------------------------------------------

TcrEntry *TCR_lookup(const char *key, int byAddress) {
    if (!key || !g_anyEntry.load() || !VL_links()->listParamsLoaded()) return nullptr;
    ENG_Guard lock;
    return static_cast<TcrEntry *>(NIX_get(byAddress ? &g_byAddress : &g_bySymbol, key));
}

int TCR_isEmpty() {
    return g_anyEntry.load() ? 0 : 1;
}

uint32_t TCR_generation() {
    // Look-ups answer nothing until the start page's parameters are taken: that is part of it.
    return g_generation.load() << 1 | (VL_links()->listParamsLoaded() ? 1u : 0u);
}

TcrEntry *TCR_findBySymbol(const char *symbol) {
    return TCR_lookup(symbol, 0);
}

TcrEntry *TCR_findByAddress(const char *address) {
    return TCR_lookup(address, 1);
}

TcrEntry *TCR_findForPpo(const char *name) {
    if (!name) return nullptr;
    std::string address = PPO_toAddress(name);
    if (address != name) {
        if (TcrEntry *entry = TCR_findByAddress(address.c_str())) return entry;
    }
    return TCR_findByAddress(name);
}

const char *TCR_address(const TcrEntry *entry) {
    return entry ? entry->address : nullptr;
}

int TCR_symbolToAddress(char *out, const char *symbol) {
    if (!out) return 0;
    TcrEntry *entry = TCR_findBySymbol(symbol);
    if (!entry) return 0;
    STR_copy(out, entry->address, kFieldSize); // out may be the symbol's own buffer: the address is elsewhere
    return 1;
}

char *TCR_copyAddress(const TcrEntry *entry, char *out) {
    if (!entry || !out) return nullptr;
    return STR_copy(out, entry->address, kFieldSize);
}

const char *TCR_attributesBySymbol(const char *symbol) {
    TcrEntry *entry = TCR_findBySymbol(symbol);
    return entry ? entry->attributes : nullptr;
}

const char *TCR_attributesByAddress(const char *address) {
    TcrEntry *entry = TCR_findByAddress(address);
    return entry ? entry->attributes : nullptr;
}

// ---- Attribute fields ----------------------------------------------------------------------------

const char *TCR_attrFieldPtr(const TcrEntry *entry, int n) {
    if (!entry || !entry->attributes || n < 0) return nullptr;
    const char *p = entry->attributes;
    for (int i = 0; i < n; i++) {
        p = std::strchr(p, ';');
        if (!p) return nullptr;
        p++;
    }
    if (p[0] == ' ' && p[1] == ';') return nullptr;
    return p;
}

const char *TCR_attrField(const TcrEntry *entry, int n) {
    if (!entry || !entry->attributes || n < 0) return nullptr;
    std::string_view text = entry->attributes;
    int index = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        if (end > pos) { // consecutive separators count as one
            if (index == n) {
                std::string_view field = text.substr(pos, end - pos);
                if (field == " ") field = {};
                char *out = g_fieldRing[g_fieldNext];
                g_fieldNext = (g_fieldNext + 1) % 5;
                size_t len = std::min(field.size(), sizeof g_fieldRing[0] - 1);
                if (len) std::memcpy(out, field.data(), len);
                out[len] = 0;
                return out;
            }
            index++;
        }
        pos = end + 1;
    }
    return nullptr;
}

const char *TCR_nextField(const char *text) {
    const char *p = text ? std::strchr(text, ';') : nullptr;
    return p ? p + 1 : nullptr;
}

const char *TCR_typeName(const TcrEntry *entry) {
    return TCR_attrField(entry, 2);
}

const char *TCR_linkedValue(const TcrEntry *entry) {
    const char *field = TCR_attrField(entry, 3); // a copy: the symbol's text is never cut
    if (field && std::strncmp(field, "@PPO_", 5) == 0) return linkedProcessValue(field);
    return field;
}

const char *TCR_fieldValue(const char *text) {
    if (text && std::strncmp(text, "@PPO_", 5) == 0) return linkedProcessValue(text);
    return text;
}

const char *TCR_resolvedField(int n, const TcrEntry *entry) {
    const char *field = TCR_attrField(entry, n);
    if (!field) return nullptr;
    if (std::strncmp(field, "@PPO_", 5) == 0) return TCR_fieldValue(field);
    VAL_toDisplay(TCR_attrFieldPtr(entry, 2), const_cast<char *>(field)); // a ring copy of 256 bytes
    return field;
}

const char *TCR_field0Value(const TcrEntry *entry) {
    return TCR_resolvedField(0, entry);
}

const char *TCR_field1Value(const TcrEntry *entry) {
    return TCR_resolvedField(1, entry);
}

void TCR_registerLinked(const TcrEntry *entry) {
    if (!entry || g_registering) return;
    g_registering = true;
    for (int n : {0, 1, 3}) {
        const char *field = TCR_attrField(entry, n);
        if (field && std::strncmp(field, "@PPO_", 5) == 0) {
            std::string name = linkName(field);
            PPO_register(name.c_str());
        }
    }
    g_registering = false;
}

const char *TCR_scaleFactor(const TcrEntry *entry) {
    return scaleFieldPtr(entry, 5);
}
const char *TCR_scaleOffset(const TcrEntry *entry) {
    return scaleFieldPtr(entry, 6);
}
const char *TCR_minLimit(const TcrEntry *entry) {
    return scaleFieldPtr(entry, 7);
}
const char *TCR_maxLimit(const TcrEntry *entry) {
    return scaleFieldPtr(entry, 8);
}

// ---- T-Box values ----------------------------------------------------------------------------------

const char *TBOX_readParams() {
    TBOX_clearParams();
    const char *name = VL_links()->startPageParam("TBOXPPOFileName");
    if (!name) return nullptr;
    const char *resolved = PH_resolve(name);
    STR_copy(g_tboxFile, resolved ? resolved : name, sizeof g_tboxFile);
    g_tboxFileSet = true;
    return g_tboxFile;
}

void TBOX_clearParams() {
    g_tboxFile[0] = 0;
    g_tboxFileSet = false;
}

const char *TBOX_fileName() {
    return g_tboxFileSet && g_tboxFile[0] ? g_tboxFile : nullptr;
}

int TBOX_loadValues(const char *text) {
    if (!text) return 0;
    std::string_view all = text;
    for (size_t pos = 0; pos < all.size();) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string line(all.substr(pos, end - pos));
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() <= 1 || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        PPO_writeLocal(name.c_str(), line.c_str() + eq + 1, PPO_VALUE_SIZE, 1);
    }
    return 0;
}

const char *TBOX_writeAddress(const char *symbol) {
    if (!symbol) return symbol;
    ENG_Guard lock;
    // Pages and the refresh name a value by its symbol or by its controller address.
    TcrEntry *entry = TCR_findBySymbol(symbol);
    if (!entry) entry = TCR_findByAddress(symbol);
    const char *field = TCR_attrFieldPtr(entry, 4);
    if (!field || !*field || *field == ';') {
        // No write address of its own: the controller address the value is read by.
        const char *address = entry ? TCR_address(entry) : PPO_toAddress(symbol);
        STR_copy(g_writeAddress, address ? address : "", sizeof g_writeAddress);
        return g_writeAddress[0] ? g_writeAddress : symbol;
    }
    // Copied out and trimmed: the symbol's attribute text itself is never cut.
    size_t len = std::strcspn(field, ";");
    if (len > sizeof g_writeAddress - 1) len = sizeof g_writeAddress - 1;
    std::memcpy(g_writeAddress, field, len);
    g_writeAddress[len] = 0;
    STR_trim(g_writeAddress);
    return g_writeAddress[0] ? g_writeAddress : symbol;
}

int TBOX_writeValue(const char *target, const char *name, char *value, int size) {
    if (!name || !*name) return 0;
    std::string address = TBOX_writeAddress(name);
    return VL_links()->request(target, 81, address.c_str(), value, size);
}
