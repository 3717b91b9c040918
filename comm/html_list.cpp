// HTML list: the parameters of the start page by name.
#include "comm/html_list.h"

#include "foundation/charsets.h"
#include "foundation/datetime.h"
#include "foundation/heaps.h"
#include "foundation/lists.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "values/input_validation.h"
#include "values/placeholders.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned kBuckets = 10000;
constexpr unsigned kTraceFlag = 0x200; // trace switch of list and language-text adds

HT_Table g_table;
bool g_created = false; // the bucket array exists
bool g_active = false;  // the list holds the current start page's entries (first add after a reset)
bool g_off = false;     // switched off for a while (a scan that must not see it)
char g_appletName[64];

void *utilAlloc(size_t size) {
    return MU_utilCalloc(size);
}

void *generalAlloc(size_t size) {
    return std::calloc(1, size);
}

char *utilCopy(const char *text) {
    size_t n = std::strlen(text);
    char *copy = static_cast<char *>(MU_utilAlloc(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace

std::atomic<int> HL_paramsLoaded{0};

int HL_add(const char *name, const char *value) {
    if (!name || !*name) return 0;
    if (!value) value = "";
    bool trace = (OEM_debugFlags() & kTraceFlag) != 0;
    if (!g_created) {
        // The bucket array is made once from the general heap and kept, so that clearing the util
        // heap never leaves the table itself dangling; entries and key copies use the util heap.
        if (!HT_create(&g_table, kBuckets, generalAlloc, nullptr)) {
            LOG_error(0, "Failed to add HTML-Tag \"%s\" in HTML list\n", name);
            return -2;
        }
        g_table.alloc = utilAlloc;
        g_created = true;
    }
    g_active = true;
    auto *entry = static_cast<HL_Entry *>(MU_utilAlloc(sizeof(HL_Entry)));
    char *n = entry ? utilCopy(name) : nullptr;
    char *v = n ? utilCopy(value) : nullptr;
    if (!v) {
        if (trace) {
            LOG_printStr(0, " Failed to add CO: %s", name);
            LOG_printInt(0, "[%u]\n", int(std::strlen(value)));
        }
        return -2;
    }
    entry->name = n;
    entry->value = v;
    if (!HT_put(&g_table, name, entry)) {
        LOG_error(0, "Failed to add HTML-Tag \"%s\" in HTML list\n", name);
        return -2;
    }
    if (trace) {
        LOG_printStr(0, " Add LR \"%s\"", name);
        LOG_printInt(0, "=[%u]\"", int(std::strlen(value)));
        LOG_printStr(0, "%s\"\n", VAL_shownValue(name, value)); // a password entry's value is never traced
    }
    return 0;
}

// The bucket array is kept and emptied; the entries in the util heap are simply forgotten. Reset
// the list before the util heap is cleared.
void HL_reset() {
    HL_paramsLoaded = 0;
    g_active = false;
    if (g_created) {
        std::memset(g_table.buckets, 0, sizeof(HT_Entry) * g_table.bucketCount);
        g_table.entryCount = 0;
    }
}

void HL_setInUse(int on) {
    g_off = on == 0;
}

int HL_isInUse() {
    return g_active && !g_off ? 1 : 0;
}

const HL_Entry *HL_find(const char *name) {
    if (!HL_isInUse() || !name) return nullptr;
    return static_cast<const HL_Entry *>(HT_get(&g_table, name));
}

const char *HL_value(const char *name) {
    const HL_Entry *e = HL_find(name);
    return e ? e->value : nullptr;
}

int HL_mapName(const char *name, char *out) {
    if (!out) return 0;
    char resolved[HL_VALUE_SIZE];
    const char *r = name ? PH_resolve(name) : nullptr;
    STR_copy(resolved, r ? r : (name ? name : ""), sizeof resolved);
    return HL_lookup(resolved, out, 0);
}

// ---- Language texts and parameters by name ---------------------------------------------------------

int HL_lookup(const char *name, char *out, int language) {
    if (!out) return 0;
    if (!name) name = "";
    if (HL_isInUse()) {
        if (language && LR_getText(name, out, HL_VALUE_SIZE)) return 1;
        if (const char *v = HL_value(name)) {
            STR_copy(out, v, HL_VALUE_SIZE);
            return 1;
        }
    }
    STR_copy(out, name, HL_VALUE_SIZE);
    return 0;
}

namespace {

bool namesProcessValue(const char *text) {
    return std::strstr(text, "@PPO_") || std::strstr(text, "@PPOFF_") || std::strstr(text, "#PPO_") ||
           std::strstr(text, "#PPOFF_");
}

// The name with its process values, then every other placeholder, resolved.
void resolveInto(char *out, const char *name) {
    STR_copy(out, name, HL_VALUE_SIZE);
    if (namesProcessValue(out)) {
        if (const char *r = PH_resolvePpo(out)) STR_copy(out, r, HL_VALUE_SIZE);
    }
    if (const char *r = PH_resolve(out)) STR_copy(out, r, HL_VALUE_SIZE);
}

// Texts handed out by HL_resolveText: a ring per thread, so a caller may hold a few at once.
char *nextResult() {
    thread_local char ring[4][HL_VALUE_SIZE];
    thread_local int next = 0;
    next = (next + 1) % 4;
    return ring[next];
}

} // namespace

int HL_lookupResolved(const char *name, char *out) {
    if (!out) return 0;
    char resolved[HL_VALUE_SIZE];
    resolveInto(resolved, name ? name : "");
    return HL_lookup(resolved, out, 1);
}

const char *HL_resolveText(const char *text) {
    if (!text) return nullptr;
    char *out = nextResult();
    HL_lookupResolved(text, out);
    return out;
}

const char *HL_resolveName(const char *name) {
    if (!name) return nullptr;
    char *out = nextResult();
    return HL_lookupResolved(name, out) ? out : nullptr;
}

void HL_loadPmAm() {
    char text[HL_VALUE_SIZE];
    DT_setDefaultFormat(HL_lookup("PM_AM", text, 1) ? std::atoi(text) : 0);
}

int SP_loadStaticCsv(const char *path) {
    if (QP_Settings.debug_level == 1) LOG_printStr(0, "Open Static CSV File: %s\n", path ? path : "");
    RES_Handle h = path && *path ? RES_open(path, "rt") : -1;
    if (h < 0) {
        LOG_fileNotFound(path ? path : "");
        return -1;
    }
    SP_loadCsv(
        path, h, [](void *, const char *name, const char *value) { return HL_add(name, value) ? 1 : 0; },
        nullptr);
    RES_close(h);
    HL_setInUse(1);
    HL_loadPmAm();
    return 0;
}

int SP_checkSvgNames(const char *path, int maxLength) {
    if (QP_Settings.svg_enabled < 2 || !path) return 0;
    if (QP_Settings.debug_level == 1) LOG_printStr(0, "Open CSV File: %s\n", path);
    int h = RES_open(path, "rt");
    if (h < 0) return 0;
    int added = 0;
    char buffer[1024];
    int end = 0;
    while (!end) {
        if (RES_readln(buffer, sizeof buffer, h, &end) == 0 && end) break;
        const std::string line = buffer;
        size_t first = line.find(';');
        if (first == std::string::npos) continue;
        std::string picture = line.substr(0, first);
        size_t second = line.find(';', first + 1);
        if (second == std::string::npos || !STR_endsWithNoCase(picture.c_str(), ".svg")) continue;
        size_t slash = picture.find_last_of('/');
        std::string file = slash == std::string::npos ? picture : picture.substr(slash + 1);
        if (int(file.size()) > maxLength) {
            LOG_printStr(0, "%s (too long)\n", file.c_str());
            continue;
        }
        bool plain = true;
        for (unsigned char c : file)
            if (c >= 128) plain = false;
        if (!plain) {
            LOG_printStr(0, "%s (Invalid char)\n", file.c_str());
            continue;
        }
        std::string key = line.substr(first + 1, second - first - 1);
        if (HL_add(key.c_str(), file.c_str()) == 0 && !key.empty()) added++;
    }
    RES_close(h);
    return added;
}

// ---- Start-page names ----------------------------------------------------------------------------

int SP_isTeqNameParam(const char *name) {
    if (!name || std::strncmp(name, "TEQ", 3) != 0) return 0;
    const char *p = name + 3;
    if (*p == '-' || *p == '+') p++;
    size_t digits = std::strspn(p, "0123456789");
    return digits > 0 && std::strcmp(p + digits, "NAME") == 0 ? 1 : 0;
}

void SP_setAppletName(const char *code) {
    if (!code) code = "";
    size_t n = std::strcspn(code, ".");
    if (n > sizeof g_appletName - 1) n = sizeof g_appletName - 1;
    std::memcpy(g_appletName, code, n);
    g_appletName[n] = 0;
}

const char *SP_appletName() {
    return g_appletName;
}
