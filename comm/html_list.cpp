// HTML list: the parameters of the start page by name.
#include "comm/html_list.h"

#include "foundation/heaps.h"
#include "foundation/lists.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/charsets.h"
#include "foundation/datetime.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "engine/engine_flags.h"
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

int HL_lookup(const char *name, char *out, int withLanguage) {
    if (!out) return 0;
    if (!name) name = "";
    if (HL_isInUse()) {
        if (withLanguage && LR_getText(name, out, HL_VALUE_SIZE)) return 1;
        if (const char *v = HL_value(name)) {
            STR_copy(out, v, HL_VALUE_SIZE);
            return 1;
        }
    }
    STR_copy(out, name, HL_VALUE_SIZE);
    return 0;
}

int HL_mapName(const char *name, char *out) {
    if (!out) return 0;
    char resolved[HL_VALUE_SIZE];
    const char *r = name ? PH_resolve(name) : nullptr;
    STR_copy(resolved, r ? r : (name ? name : ""), sizeof resolved);
    return HL_lookup(resolved, out, 0);
}

int HL_lookupResolved(const char *name, char *out) {
    if (!out) return 0;
    char resolved[HL_VALUE_SIZE];
    STR_copy(resolved, name ? name : "", sizeof resolved);
    if (std::strstr(resolved, "@PPO_") || std::strstr(resolved, "@PPOFF_") || std::strstr(resolved, "#PPO_") ||
        std::strstr(resolved, "#PPOFF_")) {
        if (const char *r = PH_resolvePpo(resolved)) STR_copy(resolved, r, sizeof resolved);
    }
    if (const char *r = PH_resolve(resolved)) STR_copy(resolved, r, sizeof resolved);
    return HL_lookup(resolved, out, 1);
}

namespace {
char g_resolved[HL_VALUE_SIZE];
}

const char *HL_resolveText(const char *text) {
    char out[HL_VALUE_SIZE];
    HL_lookupResolved(text, out);
    STR_copy(g_resolved, out, sizeof g_resolved);
    return g_resolved;
}

const char *HL_resolveName(const char *name) {
    char out[HL_VALUE_SIZE];
    if (!HL_lookupResolved(name, out)) return nullptr;
    STR_copy(g_resolved, out, sizeof g_resolved);
    return g_resolved;
}

void HL_loadPmAm() {
    char out[HL_VALUE_SIZE];
    DT_setDefaultFormat(HL_lookup("PM_AM", out, 1) ? std::atoi(out) : 0);
}

// ---- CSV lists ------------------------------------------------------------------------------------

namespace {

constexpr int kSimpleLine = 4096;
constexpr int kQuotedLine = 32767;
constexpr size_t kQuotedValue = 32766;

// One line of the stream into text; false at the end of the stream with nothing read.
bool readLine(int stream, std::string &text, int size) {
    std::string buffer(size_t(size), '\0');
    int end = 0;
    int n = RES_readln(buffer.data(), size, stream, &end);
    if (n <= 0 && end) return false;
    text.assign(buffer.c_str());
    return true;
}

// The quoted form: the value of line after the first ';', continued on the following lines while
// a quote stays open.
std::string quotedValue(const std::string &first, size_t from, int stream) {
    std::string value, line = first;
    size_t i = from;
    if (i >= line.size() || line[i] != '"') {
        size_t semi = line.find(';', i);
        return line.substr(i, semi == std::string::npos ? std::string::npos : semi - i);
    }
    i++;
    for (;;) {
        while (i < line.size()) {
            if (line[i] == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    value += '"';
                    i += 2;
                    continue;
                }
                return value; // closing quote
            }
            value += line[i++];
        }
        // The line ended inside the quotes: the value goes on after a line feed.
        if (value.size() >= kQuotedValue || !readLine(stream, line, kQuotedLine)) return value;
        value += '\n';
        i = 0;
    }
}

} // namespace

int SP_loadCsv(const char *path, int stream, SP_CsvCallback callback, void *data) {
    if (stream < 0 || !callback) return 0;
    const bool quoted = ENG_hasFlag(ENG_FLAG_CSV_V1);
    int result = 0;
    std::string line;
    while (readLine(stream, line, quoted ? kQuotedLine : kSimpleLine)) {
        if (line.compare(0, 4, "#!--") == 0) continue;
        size_t semi = line.find(';');
        if (semi == std::string::npos || semi == 0) continue;
        std::string name = line.substr(0, semi);
        std::string value = quoted ? quotedValue(line, semi + 1, stream) : line.substr(semi + 1);
        int r = callback(name.c_str(), value.c_str(), data);
        if (r != 0) {
            result = r;
            break;
        }
    }
    if (RES_overflowed(stream)) LOG_printStr(0, "Failed to load CSV File [%s]\n", path ? path : "");
    return result;
}

namespace {
int addPair(const char *name, const char *value, void *) {
    HL_add(name, value);
    return 0;
}
} // namespace

int SP_loadStaticCsv(const char *path) {
    int h = path && *path ? RES_open(path, "rt") : -1;
    if (QP_Settings.debug_level == 1) LOG_printStr(0, "Open Static CSV File: %s\n", path ? path : "");
    if (h < 0) {
        LOG_fileNotFound(path ? path : "");
        return -1;
    }
    SP_loadCsv(path, h, addPair, nullptr);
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
    std::string line;
    while (readLine(h, line, 1024)) {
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
