// HTML list: the parameters of the start page by name.
#include "comm/html_list.h"

#include "foundation/heaps.h"
#include "foundation/lists.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/strings.h"

#include <cstdlib>
#include <cstring>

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
        LOG_printStr(0, "%s\"\n", value);
    }
    return 0;
}

// The bucket array is kept and emptied; the entries in the util heap are simply forgotten. Reset
// the list before the util heap is cleared.
void HL_reset() {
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
    const char *v = HL_value(name);
    STR_copy(out, v ? v : (name ? name : ""), HL_VALUE_SIZE);
    return v ? 1 : 0;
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

// Not built yet: the picture list of a project is read with the CSV lists; no picture is
// mapped until then.
int SP_checkSvgNames(const char *, int) { return 0; }
