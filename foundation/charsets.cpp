// Character sets (the 8-bit conversion table, UTF-8 helpers) and language texts.
#include "foundation/charsets.h"

#include "foundation/heaps.h"
#include "foundation/lists.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "foundation/textconv.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace {

// ---- Conversion table ---------------------------------------------------------------------

std::atomic<int32_t> g_table[128]; // entry i: code point of byte 0x80 + i; 0 in entry 0: not filled

// Relaxed order is enough because an entry is a complete value by itself; no other data is
// published through it.
int32_t tableAt(int i) {
    return g_table[i].load(std::memory_order_relaxed);
}

// UTF-8 of a code point as the 8-bit conversions write it: 0 and anything above U+FFFF give
// '?'. Returns 1 to 3.
int encodeBmp(int32_t cp, char *out) {
    return STR_utf8Encode(static_cast<uint32_t>(cp), out, 1); // a negative one is far above U+FFFF
}

// ---- Language texts -------------------------------------------------------------------------

constexpr unsigned kLrDefaultKb = 2048;
constexpr unsigned kLrMinKb = 9;
constexpr size_t kBuckets = 20000;
constexpr size_t kScratchSize = 8192;
constexpr unsigned kTraceLanguageAdds = 0x200;

// One language text: the pair of copies in the language heap, kept in the table by name.
struct LR_Entry {
    const char *name;
    const char *text;
};

// Writers (the engine thread) hold it exclusively; readers of other threads shared.
std::shared_mutex g_lrLock;
unsigned char *g_lrBase = nullptr;
size_t g_lrSize = 0;
// Offset of the next free byte. Blocks are handed out in rising order and are not freed singly;
// the bytes from here on are still zero, which lrResetLocked relies on.
size_t g_lrPos = 0;
// Highest g_lrPos seen at the end of a load; it survives a reset but not a change of the heap
// size.
size_t g_lrPeak = 0;
std::atomic<void (*)(int)> g_loadHook{nullptr};
// False until a reset has obtained the heap; lrAllocLocked then runs the reset itself, so no
// explicit start-up call is needed.
bool g_lrReady = false;
// Limits the out-of-memory report to one per reset, since a long language file would otherwise
// repeat it for the texts that follow.
bool g_lrOomLogged = false;
HT_Table g_lrTable{}; // buckets == null: not created since the last reset
// Lies inside the language heap, so a reset has to forget it together with the table.
char *g_lrScratch = nullptr;

// A setting of 0 means the default, 2048 * 1024 = 2097152 bytes; a setting of 5 is raised to 9 KB,
// 9216 bytes.
size_t lrConfiguredSize() {
    unsigned kb = QP_Settings.mem_lrheap_kb ? QP_Settings.mem_lrheap_kb : kLrDefaultKb;
    if (kb < kLrMinKb) kb = kLrMinKb;
    return size_t(kb) * 1024;
}

// The caller holds g_lrLock exclusively. The table is simply forgotten, not destroyed, because its
// memory comes from this heap; pointers handed out earlier by LR_find, LR_alloc or LR_scratch are
// invalid afterwards.
void lrResetLocked() {
    g_lrReady = false;
    g_lrTable = HT_Table{};
    g_lrScratch = nullptr;
    size_t size = lrConfiguredSize();
    if (g_lrBase && g_lrSize != size) { // the setting changed since: the heap takes the new size
        std::free(g_lrBase);
        g_lrBase = nullptr;
        g_lrSize = g_lrPos = g_lrPeak = 0;
    }
    if (!g_lrBase) {
        g_lrBase = static_cast<unsigned char *>(std::calloc(size, 1));
        if (!g_lrBase) {
            LOG_error(0, "Failed to initialize LR heap!\n", nullptr);
            return;
        }
        g_lrSize = size;
    }
    // Must run before g_lrPos goes back to 0, as the old position tells how much was used. After a
    // fresh calloc the position is 0 and nothing is cleared.
    std::memset(g_lrBase, 0, g_lrPos); // the rest is still zero
    g_lrPos = 0;
    g_lrOomLogged = false;
    g_lrReady = true;
}

void *lrAllocLocked(size_t size) {
    if (!g_lrReady) lrResetLocked();
    if (!g_lrBase) return nullptr;
    size_t rounded = (size + 7) & ~size_t(7); // records hold pointers
    // Rounding 13 gives 16. A size close to the largest size_t wraps to a small number, which the
    // first test catches; the second subtracts safely because g_lrPos does not exceed g_lrSize.
    if (rounded < size || rounded > g_lrSize - g_lrPos) {
        if (!g_lrOomLogged) {
            g_lrOomLogged = true;
            MU_markOutOfMemory(7);
            LOG_error(0, "Out of memory in language resource, increase <mem_lrheap_kb>\n", nullptr);
        }
        return nullptr;
    }
    void *p = g_lrBase + g_lrPos;
    g_lrPos += rounded;
    return p;
}

char *lrCopy(const char *text) {
    size_t len = std::strlen(text);
    auto *copy = static_cast<char *>(lrAllocLocked(len + 1));
    if (copy) std::memcpy(copy, text, len + 1);
    return copy;
}

// Allocator handed to HT_create. It runs while lrAddLocked's caller holds g_lrLock, so it must not
// go through LR_alloc: std::shared_mutex may not be locked twice by one thread.
void *lrAllocForTable(size_t size) {
    return lrAllocLocked(size);
}

// The caller holds g_lrLock, shared or exclusive. Before the first add there are no buckets, and
// the answer is null without touching the table.
LR_Entry *lrFindLocked(const char *name) {
    if (!g_lrTable.buckets || !name) return nullptr;
    return static_cast<LR_Entry *>(HT_get(&g_lrTable, name));
}

// The caller holds g_lrLock exclusively. An empty or null name is skipped and still returns 0, so
// a loader does not take it for a memory failure; a null text is stored as an empty one.
int lrAddLocked(const char *name, const char *text) {
    if (!name || !*name) return 0;
    if (!text) text = "";
    bool trace = OEM_debugFlags() & kTraceLanguageAdds;
    if (trace) {
        LOG_printStr(0, "LR_add: %s ", name);
        LOG_printInt(0, "[%u] ", int(std::strlen(text)));
        LOG_printStr(0, "%s\n", text);
    }
    if (!g_lrTable.buckets && !HT_create(&g_lrTable, kBuckets, lrAllocForTable, nullptr)) return -2;
    LR_Entry *entry = lrFindLocked(name);
    const char *textCopy = lrCopy(text);
    // The replaced copy stays in the heap until the next reset, so repeated changes of one text
    // use up space. When the new copy does not fit, the old text remains and the code below ends
    // with -2.
    if (entry && textCopy) {
        entry->text = textCopy; // a second add replaces the text
        return 0;
    }
    // Each allocation is tried only if the one before succeeded, so a single test of entry covers
    // a failed text, name or record.
    const char *nameCopy = textCopy ? lrCopy(name) : nullptr;
    entry = nameCopy ? static_cast<LR_Entry *>(lrAllocLocked(sizeof(LR_Entry))) : nullptr;
    if (!entry) {
        if (trace) {
            LOG_printStr(0, " Failed to add CO: %s", name);
            LOG_printInt(0, "[%u]\n", int(std::strlen(text)));
        }
        return -2;
    }
    *entry = LR_Entry{nameCopy, textCopy};
    if (!HT_put(&g_lrTable, nameCopy, entry)) {
        LOG_error(0, "Failed to add HTML-Tag \"%s\" in LR", name);
        return -2;
    }
    return 0;
}

// Callback for SP_loadCsv. LR_loadCsv already holds the exclusive lock, so this calls lrAddLocked
// and not LR_add.
int addPairLocked(void *, const char *name, const char *text) {
    return lrAddLocked(name, text);
}

} // namespace

// ---- Conversion table ---------------------------------------------------------------------------

void CS_initWin1252() {
    // The Windows-1252 table of the text conversion fills ours: no second copy of it.
    char bytes[129];
    for (int i = 0; i < 128; i++)
        bytes[i] = char(0x80 + i);
    bytes[128] = '\0';
    char16_t wide[129] = {};
    SYS_fromCodePage(wide, bytes, 129, 1252);
    // A byte the conversion leaves at 0 stands for itself, for example 0x81 in entry 1. This also
    // keeps entry 0 non-zero, which is what CS_isActive tests.
    for (int i = 0; i < 128; i++)
        g_table[i].store(wide[i] ? int32_t(wide[i]) : 0x80 + i, std::memory_order_relaxed);
}

void CS_reinit() {
    CS_initWin1252();
}

int CS_isActive() {
    return tableAt(0) != 0 ? 1 : 0;
}

int32_t CS_mapByte(int value) {
    // The mask makes a negative char usable: -128 becomes 0x80, which Windows-1252 maps to U+20AC.
    int b = value & 0xFF;
    if (b >= 0x80 && CS_isActive()) return tableAt(b - 0x80);
    return b;
}

int CS_unmapCodePoint(int32_t codePoint) {
    // A linear search, so when two bytes share a code point the lower byte wins.
    for (int i = 0; i < 128; i++)
        if (tableAt(i) == codePoint) return 0x80 + i;
    return 0;
}

int CS_loadCodePage(const char *fileName) {
    // Filled first so that bytes the file does not mention, or a file that cannot be opened, leave
    // the Windows-1252 values in place.
    CS_initWin1252();
    if (QP_Settings.debug_level >= 1 && fileName && *fileName)
        LOG_printStr(0, "Open Codepage File: %s\n", fileName);
    RES_Handle h = fileName && *fileName ? RES_open(fileName, "r") : -1;
    if (h < 0) {
        LOG_printStr(0, "Codepage file not found [%s]\n", fileName ? fileName : "");
        return -1;
    }
    char line[512];
    char separator = 0;
    int end = 0;
    // The flag is tested only after the line is handled, so a line delivered together with the end
    // of the file still counts.
    while (!end) {
        RES_readln(line, sizeof line, h, &end);
        if (line[0] == '#') continue;
        if (char *comment = std::strchr(line, '#')) *comment = '\0';
        // The first data line fixes the separator for the whole file; later lines without it are
        // skipped. From "0x80;0x20AC" the semicolon is taken and byte 0x80 gets U+20AC.
        if (!separator) {
            const char *first = std::strpbrk(line, "\t;,"); // the first of them in the first data line
            if (!first) continue;
            separator = *first;
        }
        char *sep = std::strchr(line, separator);
        if (!sep) continue;
        *sep = '\0';
        char *e1, *e2;
        unsigned long byte = std::strtoul(line, &e1, 16);
        unsigned long cp = std::strtoul(sep + 1, &e2, 16);
        // Base 16 accepts the digits with or without "0x". An unmoved end pointer means no number
        // was found, and the byte keeps its earlier value.
        if (e1 == line || e2 == sep + 1) continue;
        if (byte >= 0x80 && byte <= 0xFF && cp <= 0x10FFFF)
            g_table[byte - 0x80].store(int32_t(cp), std::memory_order_relaxed);
    }
    RES_close(h);
    return 0;
}

// ---- 8-bit text to UTF-8 -----------------------------------------------------------------------

int CS_toUtf8(char *out, const char *text, int size) {
    if (!out || size < 1) return 0;
    if (!text) {
        out[0] = '\0';
        return 0;
    }
    if (!CS_isActive()) {
        if (out != text) STR_copy(out, text, size);
        return int(std::strlen(out));
    }
    std::string aside;
    // Output can overtake input, since one byte from 0x80 up may become two or three.
    if (out == text) { // converting in place: read from a copy
        aside = text;
        text = aside.c_str();
    }
    int n = 0;
    // With size 8 the last character may start at n = 4, fill bytes 4 to 6 and leave byte 7 for
    // the zero. A size below 4 gives an empty text.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p && n < size - 3; p++) {
        if (*p < 0x80) {
            out[n++] = char(*p);
            continue;
        }
        int32_t cp = tableAt(*p - 0x80);
        if (cp > 0 && cp < 0x80) cp &= 0x7F;
        n += encodeBmp(cp, out + n);
    }
    out[n] = '\0';
    return n;
}

// The result leaves out the closing zero, so a buffer sized by a counting call needs one byte
// more.
int CS_convertByTable(char *out, const char *text, int size, const int32_t *table) {
    if (!text) return 0;
    int n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        int32_t cp = *p >= 0x80 && table ? table[*p - 0x80] : *p;
        // Encoded aside first: the length must be known before deciding whether it fits. With size
        // 5 and n = 3, a two-byte form would take the zero's place and is refused.
        char form[3];
        int len = encodeBmp(cp, form);
        if (out) {
            if (n + len > size - 1) break; // a character that does not fit ends the conversion
            std::memcpy(out + n, form, size_t(len));
        }
        n += len;
    }
    // False only for a size of 0 or less, where not even the zero has room.
    if (out && n < size) out[n] = '\0';
    return n;
}

// ---- UTF-8 helpers ----------------------------------------------------------------------------------

int CS_encodeUtf8Char(char *out, int32_t codePoint) {
    char form[3];
    int len = encodeBmp(codePoint, form);
    if (out) {
        std::memcpy(out, form, size_t(len));
        // The caller's buffer must hold 4 bytes: up to three for the character and the zero.
        out[len] = '\0';
    }
    return len;
}

// The counter is added to, not set, so callers start it at 0. For E2 82 AC the lead gives 2 and
// two more bytes; then 2 becomes 0x82 and finally 0x20AC, with the counter up by 3.
int32_t CS_decodeUtf8Char(const char *text, int *counter) {
    if (!text) return 0;
    auto p = reinterpret_cast<const unsigned char *>(text);
    int b = p[0];
    if (b == 0) return 0;
    if (counter) ++*counter;
    if (b < 0x80) return b;
    int more;
    int32_t cp;
    if (b < 0xC0) return -1; // a continuation byte without a lead
    if (b < 0xE0) {
        more = 1;
        cp = b & 0x1F;
    } else if (b < 0xF0) {
        more = 2;
        cp = b & 0x0F;
    } else if (b < 0xF8) {
        more = 3;
        cp = b & 0x07;
    } else {
        return -1; // five bytes or more
    }
    for (int i = 1; i <= more; i++) {
        if (counter) ++*counter;
        // Stopping at the first wrong byte keeps the loop from reading beyond the closing zero.
        // That byte is already in the counter.
        if ((p[i] & 0xC0) != 0x80) return -1; // the end of the text fails here too
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return cp;
}

int CS_utf8Length(const char *text) {
    if (!text) return 0;
    int count = 0;
    for (;;) {
        int used = 0;
        int32_t cp = CS_decodeUtf8Char(text, &used);
        if (cp <= 0) return count;
        text += used;
        count++;
    }
}

const char *CS_utf8Advance(const char *text, int n) {
    if (!text) return text;
    for (; n > 0; n--) {
        int used = 0;
        // Stops at the end or at a malformed sequence, so the result may lie fewer than n
        // characters on but not beyond the closing zero.
        if (CS_decodeUtf8Char(text, &used) <= 0) break;
        text += used;
    }
    return text;
}

int32_t CS_utf8CharAt(const char *text, int index) {
    // The byte length is a quick upper bound, as a character takes at least one byte.
    if (!text || index < 0 || size_t(index) >= std::strlen(text)) return 0;
    const char *p = CS_utf8Advance(text, index);
    // The exact test. A two-byte "é" passes the byte bound for index 1 but has one character, so
    // the answer is 0.
    if (CS_utf8Length(text) <= index) return 0;
    int32_t cp = CS_decodeUtf8Char(p, nullptr);
    return cp < 0 ? 0 : cp;
}

char *CS_utf8Substr(char *out, int size, const char *text, int first, int end) {
    if (!out || size < 1) return out;
    // Cleared before text is read, so out must not overlap text.
    out[0] = '\0';
    if (!text || first >= end) return out;
    if (first < 0) first = 0;
    const char *from = CS_utf8Advance(text, first);
    // Counting goes on from the first cut. For "grün" and [1, 3), from points at "r" and to behind
    // "ü", three bytes. Raising a negative first to 0 beforehand keeps end - first from
    // overflowing.
    const char *to = CS_utf8Advance(from, end - first);
    int len = STR_utf8FitLength(from, int(to - from), size - 1);
    std::memcpy(out, from, size_t(len));
    out[len] = '\0';
    return out;
}

int CS_prependUtf8Char(char *text, int32_t codePoint) {
    if (!text) return 0;
    char form[4];
    int len = CS_encodeUtf8Char(form, codePoint);
    // The text and its zero move up by len bytes. The regions overlap, hence memmove; the copy
    // below leaves out the zero of form, which would cut the text.
    std::memmove(text + len, text, std::strlen(text) + 1);
    std::memcpy(text, form, size_t(len));
    return len;
}

// ---- UTF-8 to 8-bit text ---------------------------------------------------------------------------

namespace {

// A step writes one byte and consumes at least one, so out may be the same buffer as text.
int fromUtf8(char *out, const char *text, int size, bool latin1) {
    if (!out || size < 1) return 0;
    int n = 0;
    const char *p = text ? text : "";
    while (*p && n < size - 1) {
        int used = 0;
        int32_t cp = CS_decodeUtf8Char(p, &used);
        // The count in used is ignored here, because it may include a good byte: E2 41 gives "?"
        // and then "A".
        if (cp < 0) { // malformed: one '?' and one byte skipped
            out[n++] = '?';
            p++;
            continue;
        }
        p += used;
        // ASCII bypasses the table. Above it, the Latin-1 form keeps the low byte, so U+0141
        // becomes 0x41, while the table form looks for a matching byte.
        if (cp <= 0x7F)
            out[n++] = char(cp);
        else if (latin1)
            out[n++] = char(cp & 0xFF);
        else {
            int b = CS_unmapCodePoint(cp);
            out[n++] = b ? char(b) : '?';
        }
    }
    out[n] = '\0';
    return n;
}

} // namespace

int CS_fromUtf8(char *out, const char *text, int size) {
    // out is left untouched here, not even terminated, so the caller must not read it after a 0
    // without having set it.
    if (!CS_isActive()) return 0;
    return fromUtf8(out, text, size, false);
}

int CS_fromUtf8Latin1(char *out, const char *text, int size) {
    return fromUtf8(out, text, size, true);
}

// ---- Language texts ------------------------------------------------------------------------------

void LR_reset() {
    std::unique_lock lock(g_lrLock);
    lrResetLocked();
}

void *LR_alloc(unsigned size) {
    std::unique_lock lock(g_lrLock);
    return lrAllocLocked(size);
}

int LR_add(const char *name, const char *text) {
    std::unique_lock lock(g_lrLock);
    return lrAddLocked(name, text);
}

int LR_addIfMissing(const char *name, const char *text) {
    std::unique_lock lock(g_lrLock);
    // Search and add share one lock, so no other writer can slip the name in between.
    if (name && lrFindLocked(name)) return -1;
    return lrAddLocked(name, text);
}

const char *LR_find(const char *name) {
    std::shared_lock lock(g_lrLock);
    LR_Entry *n = lrFindLocked(name);
    return n ? n->text : nullptr;
}

int LR_getText(const char *name, char *out, int size) {
    std::shared_lock lock(g_lrLock);
    LR_Entry *n = lrFindLocked(name);
    if (!n) return 0;
    STR_copy(out, n->text, size);
    return 1;
}

char *LR_scratch() {
    std::unique_lock lock(g_lrLock);
    // Allocated on first use after a reset, which is why the lock is exclusive. Later calls return
    // the same buffer with whatever the last user left in it; a failed allocation is tried again
    // on the next call.
    if (!g_lrScratch) g_lrScratch = static_cast<char *>(lrAllocLocked(kScratchSize));
    return g_lrScratch;
}

void LR_setLoadHook(void (*hook)(int opened)) {
    g_loadHook.store(hook);
}

int LR_loadCsv(const char *fileName) {
    if (QP_Settings.debug_level == 1) LOG_printStr(0, "Open CSV File: %s\n", fileName ? fileName : "");
    // Opened before the lock: a fetch in remote file mode must not hold readers up.
    RES_Handle h = fileName && *fileName ? RES_open(fileName, "rt") : -1;
    int result = -1;
    {
        std::unique_lock lock(g_lrLock); // readers see the old table or the new one, whole
        // Runs even when the file was not opened, so a failed load leaves no texts behind.
        lrResetLocked();
        if (h < 0) {
            if (fileName && *fileName) LOG_fileNotFound(fileName);
        } else {
            result = SP_loadCsv(fileName, h, addPairLocked, nullptr);
            RES_close(h);
            if (g_lrPos > g_lrPeak) g_lrPeak = g_lrPos;
            g_lrReady = true;

            // The language symbol follows the file name when the file left it at "EN".
            LR_Entry *symbol = lrFindLocked("LANG_SYMB");
            // With "de.csv" and the symbol still "EN", the symbol becomes "DE". Other file names
            // outside the list keep what the file said.
            if (!STR_equal(fileName, "en.csv") && symbol && STR_equal(symbol->text, "EN")) {
                static constexpr const char *kSymbols[][2] = {{"de.csv", "DE"}, {"fr.csv", "FR"}, {"es.csv", "ES"}};
                for (const auto &s : kSymbols)
                    if (STR_equal(fileName, s[0])) lrAddLocked("LANG_SYMB", s[1]);
            }
        }
    }
    if (auto hook = g_loadHook.load()) hook(h >= 0 ? 1 : 0); // outside the lock: it reads the texts
    return result;
}

unsigned LR_heapUsed() {
    std::shared_lock lock(g_lrLock);
    // After a plain reset the peak of the last loads still shows; the current position counts when
    // later adds went beyond it.
    return unsigned(std::max(g_lrPeak, g_lrPos));
}

unsigned LR_heapSize() {
    std::shared_lock lock(g_lrLock);
    // Before the heap exists this is the size it would get. A changed setting shows only after the
    // next reset has replaced the heap.
    return unsigned(g_lrBase ? g_lrSize : lrConfiguredSize());
}
