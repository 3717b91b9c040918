// Value sources and destinations: reading an operand's value and writing a value to it.
#include "engine/operands.h"

#include "foundation/charsets.h"
#include "foundation/engine_lock.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_sound.h"
#include "foundation/platform_system.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "comm/html_list.h"
#include "comm/start_page.h"
#include "engine/action_exec.h"
#include "engine/keys.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "values/containers.h"
#include "values/input_validation.h"
#include "values/placeholders.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/sysvars.h"
#include "values/value_access.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// ---- Helpers -------------------------------------------------------------------------------------------

const char *resolvedName(const char *name) {
    const char *r = PH_resolve(name);
    return r ? r : name;
}

// Encodes one code point as UTF-8 into out; the bytes written.
int encodeUtf8(uint32_t c, char *out) {
    return CS_encodeUtf8Char(out, static_cast<int32_t>(c));
}

// ":" after the first character: a scheme or a drive letter, not a relative path.
bool hasScheme(const char *u) {
    return u[0] && std::strchr(u + 1, ':');
}

int32_t urlJump(const char *value, const char *target) {
    char u[1024];
    const char *resolved = resolvedName(value ? value : "");
    if (std::strlen(resolved) >= sizeof u) {
        // Cut, it would name another address.
        LOG_printStr(1, "Link \"%.80s...\" refused: its address is too long\n", resolved);
        return 1;
    }
    STR_copy(u, resolved, sizeof u);
    if (!u[0]) return 1;
    if (KEY_isCtrl() && STR_equal(target, "_self") && hasScheme(u)) {
        KEY_setCtrl(0);
        ACT_openExternally(u); // handed to the host: a page never starts a program
        return 1;
    }
    if (STR_equal(target, "_blank")) {
        ACT_openExternally(URL_makeAbsolute(u));
        return 1;
    }
    const char *ext = QP_Settings.storage_file_ext;
    if (ext && *ext) {
        char list[256];
        STR_copy(list, ext, sizeof list);
        for (char *save = nullptr, *s = strtok_r(list, ";", &save); s; s = strtok_r(nullptr, ";", &save))
            if (*s && STR_endsWithNoCase(u, s)) {
                RA_storeFile(u);
                return 1;
            }
    }
    if (URL_isLinkedDocument(u)) {
        SYS_requestUrl(URL_makeAbsolute(u));
        return 1;
    }
    if (URL_isHostScheme(u)) {
        SYS_requestUrl(u);
        return 1;
    }
    if (SP_isPageLink(u))
        VM_openUrlEx(u, target);
    else if (STR_endsWithNoCase(u, ".wav") || STR_endsWithNoCase(u, ".wave"))
        SND_playMarked(u);
    else if (URL_isRefusedScheme(u))
        LOG_printStr(1, "URL jump to \"%s\" refused: not a document\n", u);
    return 1;
}

} // namespace

// ---- Read log ---------------------------------------------------------------------------------------------

namespace {

// What one redraw read: each source once, with the answer it gave. The next cycle reads them
// again and compares; equal answers mean the objects would draw what they drew.
struct LoggedRead {
    int32_t kind;
    std::string text;
    int result; // SRC_readValue's result; -1 for SRC_getValue's null
    std::string value;
    PPO_KeptPoint point; // a controller's value: its point, found once per state of the list
};
struct ReadLog {
    bool on = false;
    bool stale = false; // a source gave two answers within one log
    size_t others = 0;  // reads of sources other than the host's values
    bool hostUnlogged = false; // host values left to the value access's keeping
    std::vector<LoggedRead> reads;
    std::unordered_map<std::string, size_t> index;
};
thread_local ReadLog s_log; // the redrawing thread's: the host's own reads are not logged

void logRead(const char *text, int32_t kind, int result, const char *value) {
    if (!s_log.on || kind == SRC_KIND_STRING || kind == SRC_KIND_LITERAL) return; // never change
    // The value access keeps each host answer once, as the host gave it: while it keeps them
    // all, the log need not (a keeping that misses one later is not trusted, see below).
    if (SRC_isProcessValueKind(kind) && PPO_keepingWhole()) {
        s_log.hostUnlogged = true;
        return;
    }
    std::string key(text);
    key += '\x1f';
    key += static_cast<char>('0' + (kind & 0x3f));
    key += result == 2 || result == -1 ? 'g' : 'r';
    auto [it, added] = s_log.index.try_emplace(std::move(key), s_log.reads.size());
    if (added) {
        s_log.reads.push_back(LoggedRead{kind, text, result, value ? value : "", {}});
        if (!SRC_isProcessValueKind(kind)) ++s_log.others;
        return;
    }
    const LoggedRead &r = s_log.reads[it->second];
    if (r.result != result || r.value != (value ? value : "")) s_log.stale = true;
}

const char *getValueUnlogged(const char *text, int32_t kind);
int readValueUnlogged(char *buffer, const char *text, int32_t kind);

} // namespace

// The host's values the log reads are kept by the value access as well, each once and as the
// host answered: while that keeping holds them all, they are checked from it alone.
void SRC_logReads(int on) {
    if (on) {
        s_log.reads.clear();
        s_log.index.clear();
        s_log.stale = false;
        s_log.others = 0;
        s_log.hostUnlogged = false;
    }
    s_log.on = on != 0;
    PPO_keepAnswers(on);
}

namespace {

// A host value read as it was logged: 1 same, 0 changed, -1 not answerable here (read it whole).
int hostReadUnchanged(const LoggedRead &r) {
    if (!SRC_isProcessValueKind(r.kind)) return -1;
    int result = 0;
    size_t length = 0;
    const char *text = PPO_cycleText(r.text.c_str(), &result, &length);
    if (!text) return -1;
    // SRC_getValue gives the text; SRC_readValue whether the host read it, and the text.
    if (r.result == -1) return 0;
    if (r.result != 2 && r.result != (result ? 1 : 0)) return 0;
    static_assert(SRC_VALUE_SIZE >= 256, "a host's answer fits a value buffer uncut");
    return r.value.size() == length && std::memcmp(r.value.data(), text, length) == 0 ? 1 : 0;
}

// A controller's value read by its name, which the point found by that name answers alone. A
// null answer (no point could be had) is read whole.
bool pointAnswers(const LoggedRead &r) {
    static_assert(SRC_VALUE_SIZE >= PPO_VALUE_SIZE, "a point's value is read uncut");
    return SRC_isProcessValueKind(r.kind) && r.result != -1;
}

} // namespace

int SRC_readsUnchanged() {
    if (s_log.on || s_log.stale) return 0;
    const int hostSame = PPO_keptAnswersUnchanged();
    if (hostSame == 0 || (hostSame == 1 && s_log.others == 0)) return hostSame;
    if (hostSame != 1 && s_log.hostUnlogged) return 0; // host values neither kept whole nor logged
    // A controller's values are read from their points as PPO_getValue and PPO_readValue would
    // read them, each point found once per state of the list and all under one hold of the lock.
    const bool fromPoints = hostSame != 1 && PPO_accessMode() == VAM_CONTROLLER;
    if (fromPoints) {
        ENG_Guard lock;
        for (LoggedRead &r : s_log.reads) {
            if (!pointAnswers(r) || !PPO_findKept(r.text.c_str(), &r.point)) continue; // else read whole below
            if (r.result == 0) return 0; // no point when logged, one now
            const char *value = r.point.value;
            if (r.value.size() >= size_t(PPO_VALUE_SIZE) || value[r.value.size()] != 0 ||
                std::memcmp(r.value.data(), value, r.value.size()) != 0)
                return 0;
        }
    }
    char buffer[SRC_VALUE_SIZE];
    for (const LoggedRead &r : s_log.reads) {
        if (hostSame == 1 && SRC_isProcessValueKind(r.kind)) continue;
        if (fromPoints && pointAnswers(r) && r.point.point) continue; // compared above
        if (const int same = hostReadUnchanged(r); same >= 0) {
            if (!same) return 0;
            continue;
        }
        if (r.result == -1 || r.result == 2) {
            const char *v = getValueUnlogged(r.text.c_str(), r.kind);
            if (r.result == -1 ? v != nullptr : (!v || r.value != v)) return 0;
        } else {
            const int result = readValueUnlogged(buffer, r.text.c_str(), r.kind);
            if (result != r.result || r.value != buffer) return 0;
        }
    }
    return 1;
}

// ---- Reading ---------------------------------------------------------------------------------------------

const char *SRC_getValue(const char *text, int32_t kind) {
    const char *v = getValueUnlogged(text, kind);
    if (text && s_log.on) logRead(text, kind, v ? 2 : -1, v);
    return v;
}

int SRC_readValue(char *buffer, const char *text, int32_t kind) {
    const int result = readValueUnlogged(buffer, text, kind);
    if (buffer && text && s_log.on) logRead(text, kind, result, buffer);
    return result;
}

namespace {

const char *getValueUnlogged(const char *text, int32_t kind) {
    if (!text) return nullptr;
    switch (kind) {
    case SRC_KIND_PPO:
    case SRC_KIND_PWPPO:
        return PPO_getValue(text);
    case SRC_KIND_LANG:
        return HL_resolveText(text);
    case SRC_KIND_STRING:
    case SRC_KIND_LITERAL:
        return text;
    case SRC_KIND_CO:
    case SRC_KIND_PWCO:
        return CO_getValue(resolvedName(text));
    default:
        return nullptr;
    }
}

int readValueUnlogged(char *buffer, const char *text, int32_t kind) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    if (!text) return 0;
    switch (kind) {
    case SRC_KIND_PPO:
    case SRC_KIND_PWPPO:
        return PPO_readValue(text, buffer, SRC_VALUE_SIZE) ? 1 : 0;
    case SRC_KIND_LANG:
        return HL_lookupResolved(text, buffer) ? 1 : 0;
    case SRC_KIND_STRING:
    case SRC_KIND_LITERAL:
        STR_copy(buffer, text, SRC_VALUE_SIZE);
        return 1;
    case SRC_KIND_FILE: {
        int32_t opened = 0;
        FILE_readText(buffer, SRC_VALUE_SIZE, resolvedName(text), &opened);
        return opened ? 1 : 0;
    }
    case SRC_KIND_CO:
    case SRC_KIND_PWCO:
        return CO_readValue(resolvedName(text), buffer) ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace

const char *SRC_getValueOrEmpty(const char *text, int32_t kind) {
    const char *v = SRC_getValue(text, kind);
    return v ? v : "";
}

int32_t SRC_getInt(const SRC_Operand *op) {
    const char *v = op ? SRC_getValue(op->text, op->kind) : nullptr;
    if (!v) {
        LOG_printStr(0, "Undefined source \"%s\" ",
                     op && op->text && op->kind != SRC_KIND_COLOR && op->kind != SRC_KIND_FONT ? op->text
                                                                                               : "");
        LOG_printStr(0, "of type \"%s\"\n", SRC_kindName(op ? op->kind : 0));
        return 0;
    }
    return std::atoi(v);
}

int SRC_getDouble(const SRC_Operand *op, double *out) {
    if (!op || !out || op->kind == SRC_KIND_COLOR || op->kind == SRC_KIND_FONT) return 0;
    const char *v = SRC_getValue(op->text, op->kind);
    if (!v) return 0;
    return STR_scanDouble(v, out); // kept until the text changes
}

int32_t SRC_capacity(const char *text, int32_t kind) {
    switch (kind) {
    case SRC_KIND_PPO:
    case SRC_KIND_PWPPO:
        return 256;
    case SRC_KIND_CO:
    case SRC_KIND_PWCO:
        return text ? static_cast<int32_t>(CO_capacity(text)) : 256;
    default:
        return 0;
    }
}

int SRC_sameOperand(const SRC_Operand *a, const SRC_Operand *b) {
    if (!a || !b || a->kind != b->kind) return 0;
    if (a->kind == SRC_KIND_COLOR) return a->colour == b->colour;
    if (a->kind == SRC_KIND_FONT) return a->font == b->font;
    return STR_equal(a->text, b->text);
}

// ---- Writing ---------------------------------------------------------------------------------------------

int32_t DST_setValue(const char *value, const char *name, int32_t kind) {
    if (!value) value = "";
    if (SRC_isPasswordKind(kind)) {
        // A password value is masked in every log line its write produces, whatever its name.
        VAL_setSecretInput(1);
        int32_t r = DST_setValue(value, name, kind == SRC_KIND_PWPPO ? SRC_KIND_PPO : SRC_KIND_CO);
        VAL_setSecretInput(0);
        return r;
    }
    switch (kind) {
    case SRC_KIND_PPO:
    case SRC_KIND_PWPPO:
        return name ? PPO_writeValue(name, value, 256) : 0;
    case SRC_KIND_FILE: {
        if (!name) return 0;
        RES_Handle h = RES_open(name, "w");
        if (h < 0) return 0;
        for (const char *p = value; *p; p++)
            RES_putc(static_cast<unsigned char>(*p), h);
        RES_close(h);
        return 1;
    }
    case SRC_KIND_CO:
    case SRC_KIND_PWCO: {
        if (!name) return 0;
        int r = CO_writeValue(resolvedName(name), value);
        if (r && SV_updateAfterCoWrite() && ACT_isEventActionRunning()) VM_wakeLoop();
        return r;
    }
    case SRC_KIND_TEQINDEX:
        VM_jumpToView(resolvedName(value));
        return 1;
    case SRC_KIND_URL:
        return urlJump(value, name ? name : "");
    case SRC_KIND_CGI:
        return name ? CGI_sendWithMethod(name, value) : 0;
    default:
        return 0;
    }
}

int32_t SRC_loadFile(const char *name, int32_t kind, const char *file) {
    if (!name || !file) return 0;
    char path[260];
    STR_copy(path, resolvedName(file), sizeof path);
    char buffer[SRC_VALUE_SIZE];
    switch (kind) {
    case SRC_KIND_PPO:
    case SRC_KIND_PWPPO: {
        int32_t n = FILE_readText(buffer, sizeof buffer, path, nullptr);
        PPO_writeValue(name, buffer, 256);
        return n;
    }
    case SRC_KIND_CO:
    case SRC_KIND_PWCO: {
        char dest[256];
        STR_copy(dest, resolvedName(name), sizeof dest);
        // An existing container takes the file straight into its value, up to its capacity,
        // without its write hook or a redraw.
        if (Container *c = CO_find(dest))
            return FILE_readText(c->value, static_cast<int32_t>(c->capacity), path, nullptr);
        int32_t n = FILE_readText(buffer, sizeof buffer, path, nullptr);
        CO_writeValue(dest, buffer);
        return n;
    }
    default:
        return 0;
    }
}

// ---- Files -----------------------------------------------------------------------------------------------

int32_t FILE_readText(char *buffer, int32_t size, const char *path, int32_t *opened) {
    if (opened) *opened = 0;
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    int32_t h = path ? RES_open(path, "rt") : -1;
    if (h < 0) {
        LOG_fileNotFoundQuoted(path ? path : "");
        return 0;
    }
    if (opened) *opened = 1;
    int32_t n = 0;
    for (;;) {
        int32_t c = RES_getc(h);
        if (c < 0 || size - n < 2) break;
        // A character of several bytes needs room for its longest form and the terminator.
        if (c >= 128 && size - n < 4) break;
        char enc[4];
        int len = encodeUtf8(static_cast<uint32_t>(c), enc);
        if (len == 0 || n + len > size - 1) break;
        std::memcpy(buffer + n, enc, static_cast<size_t>(len));
        n += len;
    }
    buffer[n] = '\0';
    RES_close(h);
    return n;
}

const char *URL_makeAbsolute(const char *text) {
    static char s_buffer[1024];
    if (!text) return "";
    if (hasScheme(text)) return text;
    const int n = PPO_accessMode() != VAM_HOST ? URL_buildQuery(s_buffer, sizeof s_buffer, nullptr, text)
                                               : SYS_resolvePath(s_buffer, sizeof s_buffer, text);
    if (n <= 0) {
        // Cut, it would name another address.
        s_buffer[0] = 0;
        LOG_printStr(1, "Link \"%s\" refused: its address is too long\n", text);
    }
    return s_buffer;
}

// ---- Formats of operands ------------------------------------------------------------------------

int VAL_copyFormatToContainer(const SRC_Operand *source, const SRC_Operand *destination, int flags) {
    if (!source || !destination || !SRC_isContainerKind(destination->kind)) return 0;
    const TcrEntry *entry = SRC_isProcessValueKind(source->kind) ? TCR_findForPpo(source->text) : nullptr;
    return CO_setFormat(destination->text, entry, flags);
}

const char *VAL_linkedValueOfSource(const SRC_Operand *ref) {
    if (!ref) return nullptr;
    if (SRC_isProcessValueKind(ref->kind)) return TCR_linkedValue(TCR_findForPpo(ref->text));
    if (SRC_isContainerKind(ref->kind)) return CO_linkedValue(ref->text);
    return nullptr;
}

const char *VAL_formatOfSource(const SRC_Operand *ref) {
    if (!ref) return nullptr;
    if (SRC_isProcessValueKind(ref->kind)) return TCR_typeName(TCR_findForPpo(ref->text));
    if (SRC_isContainerKind(ref->kind)) return CO_formatTag(ref->text);
    return nullptr;
}

// A text drawn from the clock changes with no source changing: the next cycle looks again.
void SRC_logClockRead() {
    if (s_log.on) s_log.stale = true;
}
