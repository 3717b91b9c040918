// The font cache: 256 shared descriptors, one per (name, style, size).
//
// Page objects keep a pointer to their descriptor for as long as they live,
// so an entry may be given a new meaning only when no live object can hold
// it. Objects live in heap 1 and die only when heap 1 is cleared or rolled
// back, so each entry remembers heap 1's top when it was first handed out;
// the heap's roll-back hook (a roll-back or a clearing that gives back memory
// below that top) frees the entry for reuse. A full cache reuses a freed
// entry; it is never emptied under live objects.
#include "graphics/fonts.h"

#include "foundation/heaps.h"
#include "foundation/log.h"
#include "graphics/view.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

namespace {

constexpr uintptr_t kFree = UINTPTR_MAX; // entry held by no live object

struct FontCache {
    FC_Font entries[FC_CACHE_SIZE];
    uintptr_t mark[FC_CACHE_SIZE]; // heap 1's top at first hand-out, kFree when not held
    int count;                     // entries filled so far
    bool fullLogged;
};

FontCache g_fc = {};

const FC_Font kDefaultFont = {12, 0, "Arial"};
const FC_Font kFrameFont = {12, 0, "Arial"};

void copyName(char (&dst)[32], const char *name) {
    const char *src = name && *name ? name : "Arial";
    size_t n = std::strlen(src);
    if (n > sizeof dst - 1) {
        n = sizeof dst - 1;
        // Never cut a UTF-8 sequence in half.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Heap 1 gives back [from, to): an entry first handed out above from was asked for by an
// object in that range (objects are allocated before their fonts), which is gone. An entry
// handed out with the top exactly at from belongs to what lies below and stays held.
void releaseAbove(const void *from, const void *) {
    const auto bound = reinterpret_cast<uintptr_t>(from);
    for (int i = 0; i < g_fc.count; ++i)
        if (g_fc.mark[i] != kFree && g_fc.mark[i] > bound) g_fc.mark[i] = kFree;
    g_fc.fullLogged = false;
}

[[maybe_unused]] const bool g_hooked = MU_setRollbackHook(releaseAbove);

} // namespace

FC_Font *FC_getFont(const char *name, int style, int size) {
    if (GW_page()->initMode()) return &g_fc.entries[0];
    const auto position = reinterpret_cast<uintptr_t>(MU_heap1Top());
    char want[32];
    copyName(want, name);
    const auto st = static_cast<int16_t>(style), sz = static_cast<int16_t>(size);
    int slot = -1;
    for (int i = 0; i < g_fc.count; ++i) {
        FC_Font &f = g_fc.entries[i];
        if (f.size == sz && f.style == st && strcasecmp(f.name, want) == 0) {
            if (g_fc.mark[i] == kFree) g_fc.mark[i] = position;
            return &f;
        }
        if (slot < 0 && g_fc.mark[i] == kFree) slot = i;
    }
    if (g_fc.count < FC_CACHE_SIZE) {
        slot = g_fc.count++;
    } else if (slot < 0) {
        // Every entry is held by a live object: handing out none keeps them
        // all meaningful; the caller draws with the default font.
        if (!g_fc.fullLogged) LOG_printStr(1, "Font cache full, \"%s\" drawn with the default font\n", want);
        g_fc.fullLogged = true;
        return nullptr;
    }
    FC_Font &f = g_fc.entries[slot];
    f.size = sz;
    f.style = st;
    std::memcpy(f.name, want, sizeof f.name);
    g_fc.mark[slot] = position;
    return &f;
}

void FC_clear() {
    std::memset(&g_fc, 0, sizeof g_fc);
}


const FC_Font *FC_defaultFont() { return &kDefaultFont; }
const FC_Font *FC_frameFont() { return &kFrameFont; }

int FC_lineHeight(const FC_Font *font) { return font ? font->size + 3 : 13; }

int GW_lineHeightOf(const FC_Font *font) { return font->size + 3; }
