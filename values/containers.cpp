// Containers and the container store.
#include "values/containers.h"

#include "foundation/charsets.h"
#include "foundation/engine_lock.h"
#include "foundation/file_open_dialog.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "values/config_values.h"
#include "values/keypad.h"
#include "values/name_index.h"
#include "values/persistent.h"
#include "values/station_list.h"
#include "values/symbols.h"
#include "values/sysvars.h"
#include "values/value_kinds.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kTraceAddCo = 0x80;    // OEM debug flag: log every new container
constexpr unsigned kTraceWriteCo = 0x100; // OEM debug flag: log every container write

NIX_Table g_store;                                    // created by the first CO_add
char g_sessionSlots[CO_SESSION_SLOTS][CO_VALUE_SIZE]; // survive engine resets
char g_currentUrl[CO_VALUE_SIZE];                     // "@CURRENT_URL"
char g_messageBox[CO_MESSAGE_BOX_SIZE];               // "MessageBoxCO"
int g_isWebBrowser = 0;                               // "IsWebBrowser"
int g_initialised = 0;                                // "COInitialised": the store was reset once
int g_initMode = 0;                                   // a page's initial values are loading
// Result buffers are per thread: the host's thread reads through these calls as well and
// must not overwrite a text the engine thread is still using.
thread_local char g_result[CO_VALUE_SIZE];      // shared result of the formatted routes
thread_local char g_linkedValue[CO_VALUE_SIZE]; // CO_linkedValue's result

// Bounded copy that is safe when source and destination overlap (a value written from
// its own buffer, a hook that passes part of it back).
void copyBounded(char *dst, const char *src, size_t size) {
    if (!dst || size == 0) return;
    if (!src) src = "";
    size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memmove(dst, src, n);
    dst[n] = 0;
}

// The session slot a name stands for, or -1: the decimal number after the prefix,
// digits only, 0 to 19.
int sessionSlot(const char *name) {
    static constexpr char kPrefix[] = "_NOINITSESSCO_";
    if (!STR_startsWith(kPrefix, name)) return -1;
    const char *digits = name + sizeof kPrefix - 1;
    if (!STR_isDigits(digits) || std::strlen(digits) > 2) return -1;
    int n = std::atoi(digits);
    return n < CO_SESSION_SLOTS ? n : -1;
}

// Decimal value of a text, clamped to int.
int decimalInt(const char *text) {
    long long v = std::strtoll(text ? text : "", nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Names that hold passwords: their values never reach the log.
bool isSecretName(const char *name) {
    return STR_findNoCase(name, "pass") || STR_findNoCase(name, "pwd");
}

bool isSecret(const char *name, const Container *record) {
    return isSecretName(name) || (record && (record->flags & CO_FLAG_SECRET));
}

// One name;value pair of an initial-values list; the reading stops (-2) once a heap is exhausted.
int csvLine(void *, const char *name, const char *value) {
    if (!name[0]) return 0;
    CO_writeValue(name, value);
    for (int heap = 1; heap <= 4; heap++)
        if (MU_isOutOfMemory(heap)) return -2;
    return 0;
}

// ---- Store -------------------------------------------------------------------------------------

int ensureStore() {
    if (NIX_exists(&g_store)) return 1;
    return NIX_create(&g_store, CO_STORE_BUCKETS, MU_allocHeap2);
}

// Applies the record's format tag in place. The conversions work on 256-byte texts while a
// record may hold fewer bytes, so the text is converted in a local buffer and copied back
// cut to the record's capacity.
void applyFormat(Container *record) {
    if (!record || !record->formatTag) return;
    char text[CO_VALUE_SIZE];
    copyBounded(text, record->value, sizeof text);
    VAL_toDisplay(record->formatTag, text);
    copyBounded(record->value, text, record->capacity);
}

Container *findLocked(const char *name) {
    if (!name) return nullptr;
    return static_cast<Container *>(NIX_get(&g_store, name));
}

Container *findOrCreate(const char *name) {
    Container *record = findLocked(name);
    return record ? record : CO_add(name, "");
}

int visitAdapter(void *value, void *data) {
    auto *pair = static_cast<std::pair<int (*)(Container *, void *), void *> *>(data);
    return pair->first(static_cast<Container *>(value), pair->second);
}

void logWrite(const char *name, const char *text, const Container *record) {
    char line[600];
    std::snprintf(line, sizeof line, " Write CO %s=\"%s\"\n", name, isSecret(name, record) ? "***" : text);
    LOG_printStr(0, "%s", line);
    LOG_flush();
}

// ---- Names owned above the store ----------------------------------------------------------------

constexpr int kSpecialNames = 16;
const CO_SpecialName *g_special[kSpecialNames] = {};
const CO_WriteAudit *g_audit = nullptr;
int (*g_mayReset)() = nullptr;
constexpr int kResetSteps = 8;
void (*g_resetSteps[kResetSteps])() = {};

// The registered record of a name: an exact one, else the longest prefix ("name*").
const CO_SpecialName *special(const char *name) {
    const CO_SpecialName *best = nullptr;
    size_t bestLen = 0;
    for (const CO_SpecialName *e : g_special) {
        if (!e) break;
        size_t len = std::strlen(e->name);
        if (len > 0 && e->name[len - 1] == '*') {
            len--;
            if (len >= bestLen && std::strncmp(name, e->name, len) == 0 && (!best || len > bestLen)) {
                best = e;
                bestLen = len;
            }
        } else if (std::strcmp(name, e->name) == 0) {
            return e;
        }
    }
    return best;
}

// The record registered under exactly this key (a prefix key keeps its '*').
const CO_SpecialName *registered(const char *key) {
    for (const CO_SpecialName *e : g_special)
        if (e && std::strcmp(e->name, key) == 0) return e;
    return nullptr;
}

// Reads a special name into out; 1 when its owner gave the text.
int readSpecial(const char *name, char *out) {
    const CO_SpecialName *e = special(name);
    return e && e->read && e->read(name, out);
}

} // namespace

// ---- Plain store -------------------------------------------------------------------------------

uint32_t CO_valueSize(const char *name) {
    if (!name) return CO_VALUE_SIZE;
    if (STR_equal(name, "MessageBoxCO") || STR_equal(name, "QP_QPBox.message")) return CO_MESSAGE_BOX_SIZE;
    static constexpr const char *kSmall[] = {
        "QP_ERRORTYPE",  "QP_SkipPPORefresh", "uQuill.VERSION", "QP_EditObjId",  "QP_STATION_save",
        "QP_STATION_Nr", "QP_STATION_Set",    "QP_STATION_Del", "QP_STATION_Up", "QP_STATION_Dw"};
    for (const char *small : kSmall) {
        if (STR_equal(name, small)) return 10;
    }
    if (STR_startsWith("QP_Calendar.", name)) return 60;
    static constexpr const char *kMacroStarts[] = {"@MACRO", "@MACROOFT", "@MACROOFST"};
    static constexpr const char *kTrendLists[] = {"AvailableTrends.", "AvailableTrendsColored.",
                                                  "AvailableTrendsHeadered.", "ActiveTrends.",
                                                  "ActiveTrendsMouseDownVal."};
    for (const char *start : kMacroStarts) {
        if (!STR_startsWith(start, name)) continue;
        const char *rest = name + std::strlen(start);
        for (const char *list : kTrendLists) {
            if (STR_startsWith(list, rest)) return 2048;
        }
    }
    if (std::strstr(name, "ActiveTrends[")) return 128;
    if (STR_startsWith("@MACROALRDEFONAlarmsListHeader.", name) ||
        STR_startsWith("@MACROALRHISONAlarmsListHeader.", name))
        return 1024;
    if (STR_startsWith("@MACROALRDEFONAlarmsList.", name) || STR_startsWith("@MACROALRHISONAlarmsList.", name))
        return 16384;
    if (STR_startsWith("$BS", name)) {
        // "$BS" n "_" and at least one more character: the page asks for n bytes.
        const char *p = name + 3;
        uint64_t n = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && n <= UINT32_MAX) {
            n = n * 10 + static_cast<unsigned>(*p - '0');
            p++;
            digits++;
        }
        if (digits > 0 && n >= 1 && n <= UINT32_MAX && p[0] == '_' && p[1] != 0)
            return static_cast<uint32_t>(n);
    }
    return CO_VALUE_SIZE;
}

Container *CO_add(const char *name, const char *text) {
    if (!name) return nullptr;
    ENG_Guard lock;
    uint32_t capacity = CO_valueSize(name);
    unsigned trace = OEM_debugFlags();
    size_t nameLen = std::strlen(name);
    auto *record = static_cast<Container *>(MU_allocHeap2(sizeof(Container)));
    char *nameCopy = record ? static_cast<char *>(MU_allocHeap2(nameLen + 1)) : nullptr;
    char *value = nameCopy ? static_cast<char *>(MU_allocHeap2(capacity)) : nullptr;
    if (!value || !ensureStore()) {
        if (trace & kTraceAddCo) {
            LOG_printStr(0, " Failed to add CO: %s", name);
            LOG_printInt(0, "[%u]\n", static_cast<int>(capacity));
        }
        return nullptr;
    }
    std::memcpy(nameCopy, name, nameLen + 1);
    record->capacity = capacity;
    record->name = nameCopy;
    record->value = value;
    copyBounded(value, text, capacity);
    if (trace & kTraceAddCo) {
        char line[600];
        std::snprintf(line, sizeof line, " Add CO \"%s\"=[%u]\"%s\"\n", name, capacity,
                      isSecretName(name) ? "***" : value);
        LOG_printStr(0, "%s", line);
    }
    if (!NIX_put(&g_store, record->name, record)) {
        LOG_printStr(0, "Failed to add CO \"%s\"\n", name);
        return nullptr;
    }
    return record;
}

Container *CO_find(const char *name) {
    ENG_Guard lock;
    return findLocked(name);
}

Container *CO_forEach(int (*visit)(Container *record, void *data), void *data) {
    if (!visit) return nullptr;
    ENG_Guard lock;
    std::pair<int (*)(Container *, void *), void *> pair{visit, data};
    return static_cast<Container *>(NIX_forEach(&g_store, visitAdapter, &pair));
}

int CO_store(const char *name, const char *text) {
    if (!name) return 0;
    if (!text) text = "";
    ENG_Guard lock;
    Container *record = findLocked(name);
    if (const CO_SpecialName *e = special(name); e && e->onStore) e->onStore();

    char stationText[CO_VALUE_SIZE];
    if (STR_startsWith("QP_STATION.", name)) {
        if (g_initMode) return 1;
        static constexpr char kUrl[] = "QP_STATION.url[";
        if (STR_startsWith(kUrl, name)) {
            long long index = std::strtoll(name + sizeof kUrl - 1, nullptr, 10);
            if (index >= 0 && index < INT_MAX) STN_raiseCount(static_cast<int>(index + 1));
            // An emptied address stays empty (a deleted station), it does not become "http://".
            if (STR_endsWith(name, "].href") && text[0] && !STR_startsWithNoCase("http://", text) &&
                !STR_startsWithNoCase("https://", text)) {
                std::snprintf(stationText, sizeof stationText, "http://%s", text);
                text = stationText;
            }
        }
    }

    bool persistent = STR_startsWith("QP_PERCO_", name);
    if (!record) {
        if (!CO_add(name, text)) return 0;
        if (!g_initMode && persistent) PCO_markDirty();
        return 1;
    }
    bool changed = false;
    if (persistent) {
        if (g_initMode) return 1; // a value loaded from file beats the page's initial value
        changed = std::strcmp(record->value, text) != 0;
    }
    if (record->writeHook) record->writeHook(record, text);
    if (text != record->value) copyBounded(record->value, text, record->capacity);
    if (changed) PCO_markDirty();
    return 1;
}

int CO_copy(const char *destName, const char *srcName) {
    ENG_Guard lock;
    Container *source = findLocked(srcName);
    if (!source) return 0;
    // The destination may be created by the store: copy the text out first.
    std::string text = source->value;
    return CO_store(destName, text.c_str());
}

uint32_t CO_capacity(const char *name) {
    ENG_Guard lock;
    Container *record = findLocked(name);
    return record ? record->capacity : CO_VALUE_SIZE;
}

int CO_isSecret(const char *name) {
    ENG_Guard lock;
    const Container *record = findLocked(name);
    return record && (record->flags & CO_FLAG_SECRET) ? 1 : 0;
}

int CO_markSecret(const char *name) {
    ENG_Guard lock;
    Container *record = findLocked(name);
    if (!record) return 0;
    record->flags |= CO_FLAG_SECRET;
    return 1;
}

void CO_wipeValue(const char *name) {
    ENG_Guard lock;
    if (Container *record = findLocked(name)) STR_wipe(record->value, record->capacity);
}

// ---- Formats and hooks -------------------------------------------------------------------------

int CO_setFormat(const char *name, const TcrEntry *entry, int flags) {
    ENG_Guard lock;
    Container *record = findLocked(name);
    if (!record) return 0;
    record->formatTag = nullptr;
    record->linkedAttributes = nullptr;
    if (!entry) return 1;
    if (flags & CO_FORMAT_TYPE) {
        static constexpr const char *kFixed[] = {"flt2dec.0", "flt2dec.1", "flt2dec.2", "flt2dec.3",
                                                 "flt2dec.4", "flt2dec.5", "flt2dec.6"};
        const char *type = TCR_typeName(entry);
        if (type && STR_startsWithNoCase("dec.", type)) {
            const char *digits = type + 4;
            if (STR_isDigits(digits) && std::strlen(digits) <= 2) {
                int n = std::atoi(digits);
                if (n <= 6) record->formatTag = kFixed[n];
            }
        } else if (type && STR_startsWithNoCase("flt2dec.", type)) {
            // The type text is a ring-buffer copy: keep an own one beside the record.
            size_t len = std::strlen(type);
            auto *own = static_cast<char *>(MU_allocHeap2(len + 1));
            if (own) {
                std::memcpy(own, type, len + 1);
                record->formatTag = own;
            }
        }
    }
    if (flags & CO_FORMAT_ATTRIBUTES) record->linkedAttributes = entry->attributes;
    return 1;
}

const char *CO_linkedValue(const char *name) {
    ENG_Guard lock;
    Container *record = findLocked(name);
    if (!record || !record->linkedAttributes) return nullptr;
    const char *p = record->linkedAttributes;
    for (int i = 0; i < 3; i++) {
        p = std::strchr(p, ';');
        if (!p) return nullptr;
        p++;
    }
    size_t n = std::strcspn(p, ";");
    if (n > sizeof g_linkedValue - 1) n = sizeof g_linkedValue - 1;
    std::memcpy(g_linkedValue, p, n);
    g_linkedValue[n] = 0;
    return g_linkedValue;
}

const char *CO_formatTag(const char *name) {
    ENG_Guard lock;
    Container *record = findLocked(name);
    return record ? record->formatTag : nullptr;
}

Container *CO_setWriteHook(const char *name, CO_WriteHook hook, void *data) {
    ENG_Guard lock;
    Container *record = findLocked(name);
    if (!record) return nullptr;
    record->writeHook = hook;
    record->hookData = data;
    return record;
}

void CO_applyFormat(Container *record) {
    ENG_Guard lock;
    applyFormat(record);
}

Container *CO_readOrCreate(const char *name, char *out) {
    if (out) out[0] = 0;
    ENG_Guard lock;
    Container *record = findLocked(name);
    if (!record) return CO_add(name, "");
    applyFormat(record);
    if (out) copyBounded(out, record->value, CO_VALUE_SIZE);
    return record;
}

// ---- Routed reads -------------------------------------------------------------------------------

const char *CO_getValue(const char *name) {
    if (!name) return nullptr;
    // Dynamic variables may do I/O of their own (a ping): asked without the lock.
    if (const char *dynamic = SV_readDynamic(name)) return dynamic;

    bool macro = std::strncmp(name, "@MACRO", 6) == 0;
    {
        ENG_Guard lock;
        if (STR_equal(name, "@CURRENT_URL")) return g_currentUrl;
        if (STR_equal(name, "IsWebBrowser")) {
            std::snprintf(g_result, sizeof g_result, "%d", g_isWebBrowser);
            return g_result;
        }
        if (STR_equal(name, "COInitialised")) {
            std::snprintf(g_result, sizeof g_result, "%d", g_initialised);
            return g_result;
        }
        if (const char *row = SV_readByName(name, nullptr)) return row;
        if (STR_equal(name, "MessageBoxCO")) return g_messageBox;
        if (!macro && readSpecial(name, g_result)) return g_result;
        if (STR_startsWith("_KEY", name)) {
            if (KP_read(g_result, name)) return g_result;
        }
        int slot = sessionSlot(name);
        if (slot >= 0) return g_sessionSlots[slot];
        if (!macro) {
            Container *record = findOrCreate(name);
            if (!record) return nullptr;
            applyFormat(record);
            return record->value;
        }
        if (!findOrCreate(name)) return nullptr;
    }
    // The trend macros refresh the value first, outside the lock; their text is taken
    // through a full-size buffer because a record may hold fewer bytes.
    char fresh[CO_VALUE_SIZE] = "";
    const CO_SpecialName *macros = registered("@MACRO*");
    int refreshed = macros && macros->read ? macros->read(name, fresh) : 0;
    ENG_Guard lock;
    Container *record = findOrCreate(name);
    if (!record) return nullptr;
    if (refreshed) copyBounded(record->value, fresh, record->capacity);
    applyFormat(record);
    return record->value;
}

int CO_readValue(const char *name, char *out) {
    if (!out) return 0;
    out[0] = 0;
    if (!name) return 0;
    if (const char *dynamic = SV_readDynamic(name)) {
        copyBounded(out, dynamic, CO_VALUE_SIZE);
        return 1;
    }
    if (std::strncmp(name, "@MACRO", 6) == 0 && !STR_startsWith("@MACROALR", name)) {
        const CO_SpecialName *macros = registered("@MACRO*");
        if (macros && macros->read && macros->read(name, out)) return 1;
        out[0] = 0;
        return CO_readOrCreate(name, out) ? 1 : 0;
    }
    ENG_Guard lock;
    if (STR_equal(name, "@CURRENT_URL")) {
        copyBounded(out, g_currentUrl, CO_VALUE_SIZE);
        return 1;
    }
    if (STR_equal(name, "IsWebBrowser")) {
        std::snprintf(out, CO_VALUE_SIZE, "%d", g_isWebBrowser);
        return 1;
    }
    if (STR_equal(name, "COInitialised")) {
        std::snprintf(out, CO_VALUE_SIZE, "%d", g_initialised);
        return 1;
    }
    if (const char *row = SV_readByName(name, out)) {
        if (row != out) copyBounded(out, row, CO_VALUE_SIZE);
        return 1;
    }
    if (std::strncmp(name, "@MACRO", 6) != 0 && readSpecial(name, out)) return 1;
    if (STR_startsWith("_KEY", name) && KP_read(out, name)) return 1;
    int slot = sessionSlot(name);
    if (slot >= 0) {
        copyBounded(out, g_sessionSlots[slot], CO_VALUE_SIZE);
        return 1;
    }
    return CO_readOrCreate(name, out) ? 1 : 0;
}

int CO_reachesPageState(const char *name, int write) {
    if (!name) return 0;
    if (const CO_SpecialName *e = special(name))
        if (e->pageState & (write ? CO_PAGE_STATE_WRITE : CO_PAGE_STATE_READ)) return 1;
    if (!write) return 0;
    return STR_startsWith("_KEY", name) || SV_writeReachesPageState(name);
}

// ---- Routed writes ------------------------------------------------------------------------------

int CO_writeValue(const char *name, const char *text) {
    if (!name || !*name) return 1;
    if (!text) text = "";
    bool init;
    {
        ENG_Guard lock;
        init = g_initMode != 0;
        if (STR_equal(name, "@CURRENT_URL")) {
            if (!init) copyBounded(g_currentUrl, text, sizeof g_currentUrl);
            return 1;
        }
        if (STR_equal(name, "IsWebBrowser")) {
            if (!init) g_isWebBrowser = decimalInt(text);
            return 1;
        }
        if (!g_initialised) {
            // Making the store anew also resets engine state (the dialog layer, the keypad, the
            // error box): only the engine thread does that. Another thread's write before the
            // engine has made its store fails, as one without a heap does.
            if (g_mayReset && !g_mayReset()) return 0;
            CO_resetStore();
            if (!g_initialised) {
                LOG_echo("Write on Container [%s] but the heap is not initialized!\n", name);
                return 0;
            }
        }
        if (STR_equal(name, "COInitialised")) return 1;
    }

    // The audit trail may post to its server: reported without the lock.
    if (!init && g_audit) {
        if (g_audit->active && g_audit->active() && g_audit->log) {
            char old[CO_VALUE_SIZE];
            CO_readValue(name, old);
            g_audit->log(name, old, text);
        }
        if (g_audit->written) g_audit->written(name, text);
    }
    if ((OEM_debugFlags() & kTraceWriteCo) || std::strstr(name, "ActiveTrends."))
        logWrite(name, text, CO_find(name));

    if (SV_writeDynamic(text, name)) return 1;
    if (SV_writeByName(name, text)) return 1;

    if (STR_startsWith("_KEY", name)) {
        if (init) return 1;
        // The keypad locks its own state: an accepted input is written on to its destination,
        // which may call into the host, and that never happens under the lock.
        return keyPadWriteVal(text, name);
    }
    if (const CO_SpecialName *e = special(name); e && e->write) return e->write(name, text, init);
    if (STR_equal(name, "MessageBoxCO")) {
        if (!init) {
            ENG_Guard lock;
            copyBounded(g_messageBox, text, sizeof g_messageBox);
        }
        return 1;
    }
    if (STR_startsWith("_NOINITSESSCO_", name)) {
        int slot = sessionSlot(name);
        if (slot >= 0) {
            if (!init) {
                ENG_Guard lock;
                copyBounded(g_sessionSlots[slot], text, CO_VALUE_SIZE);
            }
            return 1;
        }
    }
    return CO_store(name, text);
}

// ---- State -------------------------------------------------------------------------------------

namespace {
// Containers filled from a text file by the platform layer are ordinary routed writes.
[[maybe_unused]] const bool g_writerRegistered = (SYS_setValueWriter(CO_writeValue), true);
} // namespace

int CO_registerName(const CO_SpecialName *entry) {
    if (!entry || !entry->name || !*entry->name) return 0;
    for (const CO_SpecialName *&slot : g_special) {
        if (slot == entry) return 1;
        if (!slot) {
            slot = entry;
            return 1;
        }
    }
    return 0;
}

void CO_setWriteAudit(const CO_WriteAudit *audit) {
    g_audit = audit;
}

void CO_setResetThreadCheck(int (*mayReset)()) {
    g_mayReset = mayReset;
}

int CO_addResetStep(void (*step)()) {
    for (auto &slot : g_resetSteps) {
        if (slot == step) return 1;
        if (!slot) {
            slot = step;
            return 1;
        }
    }
    return 0;
}

void CO_setInitMode(int on) {
    ENG_Guard lock;
    g_initMode = on ? 1 : 0;
}

int CO_isInitMode() {
    return g_initMode;
}

void CO_forgetStore() {
    ENG_Guard lock;
    NIX_forget(&g_store);
}

void CO_resetStore() {
    {
        ENG_Guard lock;
        NIX_forget(&g_store); // its memory went with heap 2
        KP_resetState();
        SV_setUpdateAfterPpoWrite(0);
        SV_setUpdateAfterCoWrite(0);
        SV_resetDynamic();
        SV_setPollTimeSubstitute(0);
        g_initialised = 1;
        for (auto step : g_resetSteps) // the dialog layer and the keypad let go of their state
            if (step) step();
        SV_installHooks(); // also sets the inactivity counters and "AUTOINCRCO" to 0
        ERR_clear();
        g_messageBox[0] = 0;
        CO_store("QP_QPBox.message", "");
        CO_store("QP_QPBox.visible", "0");
    }
    // Read from files without the lock; each value is written under it.
    PCO_loadPersistentCO();
    CONF_load();
    FOD_forgetState();
}

void CO_clearSessionSlots() {
    ENG_Guard lock;
    for (auto &slot : g_sessionSlots)
        slot[0] = 0;
}

int CO_loadCsv(const char *path) {
    RES_Handle h = path && *path ? RES_open(path, "rt") : -1;
    if (h < 0) {
        LOG_fileNotFound(path ? path : "");
        return -1;
    }
    int result = SP_loadCsv(path, h, csvLine, nullptr);
    RES_close(h);
    return result;
}
