// The font cache: 256 shared descriptors, one per (name, style, size).
//
// Page objects keep a pointer to their descriptor for as long as they live,
// so an entry may be given a new meaning only when no live object can hold
// it. Objects live in heap 1 and die only when heap 1 is cleared or rolled
// back, so each entry remembers heap 1's fill position when it was first
// handed out; a roll-back below that position (reported by the heap's users
// through FC_noteHeapRollback, and also noticed here whenever the position is
// found lower than last seen) frees the entry for reuse. A full cache reuses
// a freed entry; it is never emptied under live objects.
#include "graphics/fonts.h"

#include "foundation/heaps.h"
#include "foundation/log.h"
#include "graphics/view.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr unsigned kFree = 0xFFFFFFFFu; // entry held by no live object

struct FontCache {
    FC_Font entries[FC_CACHE_SIZE];
    unsigned mark[FC_CACHE_SIZE]; // heap 1 position at first hand-out, kFree when not held
    int count;                    // entries filled so far
    unsigned lastPosition;        // heap 1 position seen on the last call
    unsigned lastHeapSize;        // heap 1 size seen on the last call (changes when a prefix is kept)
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

void releaseAbove(unsigned position) {
    for (int i = 0; i < g_fc.count; ++i)
        if (g_fc.mark[i] != kFree && g_fc.mark[i] > position) g_fc.mark[i] = kFree;
}

// Follows heap 1 between calls: a lower position means a roll-back or a
// clearing happened; a changed size means a prefix was kept or given back,
// after which positions count from another base, so every held entry is
// pinned (mark 0) rather than risk freeing one that a kept object holds.
unsigned observeHeap() {
    const unsigned position = MU_getHeapPosition();
    const unsigned size = MU_heapSize(1);
    if (size != g_fc.lastHeapSize) {
        for (int i = 0; i < g_fc.count; ++i)
            if (g_fc.mark[i] != kFree) g_fc.mark[i] = 0;
        g_fc.lastHeapSize = size;
    } else if (position < g_fc.lastPosition) {
        releaseAbove(position);
    }
    g_fc.lastPosition = position;
    return position;
}

} // namespace

FC_Font *FC_getFont(const char *name, int style, int size) {
    if (GW_page()->initMode()) return &g_fc.entries[0];
    const unsigned position = observeHeap();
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
    g_fc.lastHeapSize = MU_heapSize(1);
}


int FC_count() { return g_fc.count; }

void FC_noteHeapRollback(unsigned position) {
    releaseAbove(position);
    g_fc.lastPosition = position;
    g_fc.fullLogged = false;
}

const FC_Font *FC_defaultFont() { return &kDefaultFont; }
const FC_Font *FC_frameFont() { return &kFrameFont; }

int FC_lineHeight(const FC_Font *font) { return font ? font->size + 3 : 13; }

int GW_lineHeightOf(const FC_Font *font) { return font->size + 3; }
