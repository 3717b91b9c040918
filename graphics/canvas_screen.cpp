// Canvas screen: layers with a position, the rectangle that drawing changed, and the
// flush that composes it row by row into the owner's scanline callback; plus the
// canvas's list of prioritised callbacks.
#include "graphics/canvas.h"

#include <algorithm>
#include <cstring>

#include "foundation/heaps.h"

namespace {
// Keeps each screen's surfaces in a doubly linked list, bottom first, and merges what they change
// into one dirty rectangle. A new layer is only prepared; CANVAS_raiseLayer lists it, and from
// then on moving, marking or detaching it grows the rectangle. CANVAS_flushScreen empties the
// rectangle, composes the listed surfaces from first to last into a row buffer and hands over each
// row. The timers belong to no screen: CANVAS_runTimers calls them in priority order and drops
// those whose callback returns 0.
CANVAS_Timer *g_timers = nullptr; // one list for the whole canvas, in the util heap

// The surface must be on its screen's list: a null prev or next is taken to mean first or last, so
// an unlisted surface would empty the list. s->screen stays set for the caller to change.
void unlink(CANVAS_Surface *s) {
    CANVAS_Screen *screen = s->screen;
    if (s->prev) s->prev->next = s->next;
    else screen->first = s->next;
    if (s->next) s->next->prev = s->prev;
    else screen->last = s->prev;
    s->prev = s->next = nullptr;
}
} // namespace

CANVAS_Screen *CANVAS_createScreen(int32_t w, int32_t h,
                                   void (*beginFlush)(int32_t, int32_t, int32_t, int32_t, void *),
                                   void (*scanline)(int32_t, int32_t, int32_t, const uint32_t *, void *), void *user) {
    // Sizes and dirty edges are stored as int16_t, so 32767 is the largest value that survives the
    // casts.
    if (w < 0 || h < 0 || w > 32767 || h > 32767) return nullptr;
    auto *screen = static_cast<CANVAS_Screen *>(MU_utilCalloc(sizeof(CANVAS_Screen)));
    if (!screen) return nullptr;
    screen->width = int16_t(w);
    screen->height = int16_t(h);
    screen->beginFlush = beginFlush;
    screen->scanline = scanline;
    screen->user = user;
    return screen;
}

CANVAS_Layer *CANVAS_createLayer(CANVAS_Screen *screen, int32_t format, int32_t kind, int32_t x, int32_t y,
                                 int32_t w, int32_t h, uint8_t *pixels) {
    auto *layer = static_cast<CANVAS_Layer *>(MU_utilCalloc(sizeof(CANVAS_Layer)));
    if (!layer) return nullptr;
    // A kind-1 layer keeps a transparent margin outside its clip.
    const int32_t extra = kind == 1 ? CANVAS_LAYER_MARGIN : 0;
    CANVAS_Surface *s = CANVAS_newSurface(format, w + extra, h + extra, pixels);
    if (!s) return nullptr;
    layer->screen = screen;
    layer->surface = s;
    layer->kind = kind;
    layer->clipW = int16_t(w);
    layer->clipH = int16_t(h);
    CANVAS_setClip(s, 0, 0, w, h);
    CANVAS_originToClip(s);
    CANVAS_moveSurface(s, x, y); // not on the screen yet: nothing marked
    s->layer = layer;
    return layer;
}

// The right and bottom edges are exclusive. A second rectangle widens the first to their common
// bounds: 0,0 to 10,10 and then 50,50 to 60,60 gives 0,0 to 60,60, so the area between is composed
// again too.
void CANVAS_markDirty(CANVAS_Screen *screen, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!screen) return;
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min<int32_t>(x1, screen->width), y1 = std::min<int32_t>(y1, screen->height);
    if (x0 >= x1 || y0 >= y1) return; // nothing on the screen
    // An empty rectangle is replaced, not widened: its edges are 0, and a union with them would
    // reach back to the top left corner.
    if (!CANVAS_isDirty(screen)) {
        screen->dirtyX0 = int16_t(x0), screen->dirtyX1 = int16_t(x1);
        screen->dirtyY0 = int16_t(y0), screen->dirtyY1 = int16_t(y1);
        return;
    }
    screen->dirtyX0 = int16_t(std::min<int32_t>(screen->dirtyX0, x0));
    screen->dirtyY0 = int16_t(std::min<int32_t>(screen->dirtyY0, y0));
    screen->dirtyX1 = int16_t(std::max<int32_t>(screen->dirtyX1, x1));
    screen->dirtyY1 = int16_t(std::max<int32_t>(screen->dirtyY1, y1));
}

void CANVAS_markSurfaceDirty(const CANVAS_Surface *s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (s && s->screen) CANVAS_markDirty(s->screen, x0 + s->x, y0 + s->y, x1 + s->x, y1 + s->y);
}

// The old place is marked before the move and the new one after it, so the uncovered area is
// composed again as well.
void CANVAS_moveSurface(CANVAS_Surface *s, int32_t x, int32_t y) {
    if (!s) return;
    CANVAS_markSurfaceDirty(s, 0, 0, s->width, s->height);
    s->x = int16_t(x);
    s->y = int16_t(y);
    CANVAS_markSurfaceDirty(s, 0, 0, s->width, s->height);
}

// Comparing the x edges is enough: CANVAS_markDirty stores only rectangles with x0 < x1, and a
// flush sets all four edges to 0.
bool CANVAS_isDirty(const CANVAS_Screen *screen) { return screen && screen->dirtyX0 != screen->dirtyX1; }

void CANVAS_detachSurface(CANVAS_Surface *s) {
    if (!s || !s->screen) return;
    // Marking needs s->screen, so it comes before the pointer is cleared.
    CANVAS_markSurfaceDirty(s, 0, 0, s->width, s->height);
    unlink(s);
    s->screen = nullptr;
}

// Moves the surface to the end of the list, where it is composed last and so on top. A set
// s->screen means it is already listed and has to be unlinked first.
void CANVAS_raiseLayer(CANVAS_Layer *layer) {
    if (!layer || !layer->screen || !layer->surface) return;
    CANVAS_Screen *screen = layer->screen;
    CANVAS_Surface *s = layer->surface;
    if (screen->last == s) return;
    if (s->screen) unlink(s);
    s->screen = screen;
    s->prev = screen->last;
    s->next = nullptr;
    if (screen->last) screen->last->next = s;
    else screen->first = s;
    screen->last = s;
    CANVAS_markSurfaceDirty(s, 0, 0, s->width, s->height);
}

void CANVAS_destroyLayer(CANVAS_Layer *layer) {
    if (layer) CANVAS_detachSurface(layer->surface);
}

void CANVAS_detachAllLayers(CANVAS_Screen *screen) {
    while (screen && screen->first) CANVAS_detachSurface(screen->first);
}

void CANVAS_flushScreen(CANVAS_Screen *screen) {
    if (!screen) return;
    const int32_t x0 = std::max<int32_t>(screen->dirtyX0, 0), y0 = std::max<int32_t>(screen->dirtyY0, 0);
    const int32_t x1 = std::min<int32_t>(screen->dirtyX1, screen->width);
    const int32_t y1 = std::min<int32_t>(screen->dirtyY1, screen->height);
    if (x0 >= x1 || y0 >= y1) return;
    // Cleared before the callbacks run, so an area they mark is kept for the next flush.
    screen->dirtyX0 = screen->dirtyX1 = screen->dirtyY0 = screen->dirtyY1 = 0;
    auto *row = static_cast<uint32_t *>(MU_utilAlloc(size_t(x1 - x0) * sizeof(uint32_t)));
    if (!row) return; // the layers keep the drawing; it is just not delivered
    if (screen->beginFlush) screen->beginFlush(x0, y0, x1, y1, screen->user);
    // One buffer serves all rows, so the scanline callback must use or copy the pixels before it
    // returns.
    for (int32_t y = y0; y < y1; ++y) {
        std::memset(row, 0, size_t(x1 - x0) * sizeof(uint32_t));
        bool blank = true; // over nothing, a colour is itself
        for (CANVAS_Surface *s = screen->first; s; s = s->next) {
            if (y < s->y || y >= s->y + s->height || !s->pixels) continue;
            // c0 and c1 are screen columns, i0 and i1 the same span inside the surface. With x0 =
            // 10, a surface at x = 4 gives c0 = 10 and i0 = 6; one at x = 25 gives c0 = 25 and i0
            // = 0, written 15 pixels into the row.
            const int32_t c0 = std::max<int32_t>(x0, s->x), c1 = std::min<int32_t>(x1, s->x + s->width);
            if (c0 >= c1) continue;
            const uint8_t *src = s->pixels + size_t(y - s->y) * size_t(s->stride);
            uint32_t *d = row + (c0 - x0);
            const int32_t i0 = c0 - s->x, i1 = c1 - s->x;
            if (s->format == CANVAS_RGB565) {
                const auto *p = reinterpret_cast<const uint16_t *>(src);
                for (int32_t i = i0; i < i1; ++i, ++d) *d = CANVAS_rgb565ToArgb(p[i]);
            } else if (s->format == CANVAS_A8) {
                for (int32_t i = i0; i < i1; ++i, ++d) *d = CANVAS_over(*d, CANVAS_a8ToArgb(src[i]));
            } else if (blank) {
                std::memcpy(d, reinterpret_cast<const uint32_t *>(src) + i0, size_t(i1 - i0) * sizeof(uint32_t));
            } else {
                const auto *p = reinterpret_cast<const uint32_t *>(src);
                for (int32_t i = i0; i < i1; ++i, ++d) *d = CANVAS_over(*d, p[i]);
            }
            blank = false;
        }
        if (screen->scanline) screen->scanline(x0, y, x1, row, screen->user);
    }
}

// ---- Callback list --------------------------------------------------------------------------

CANVAS_Timer *CANVAS_addTimer(int32_t (*callback)(void *), int32_t priority, void *user) {
    auto *t = static_cast<CANVAS_Timer *>(MU_utilCalloc(sizeof(CANVAS_Timer)));
    if (!t) return nullptr;
    t->callback = callback;
    t->priority = priority;
    t->user = user;
    // Passing entries of equal priority keeps them in the order they were added: a 7 added to 10,
    // 7, 5 goes just before the 5.
    CANVAS_Timer **at = &g_timers; // before the first entry of lower priority
    while (*at && (*at)->priority >= priority) at = &(*at)->next;
    t->next = *at;
    *at = t;
    return t;
}

void CANVAS_runTimers() {
    // The pass runs the entries listed now; entries added by a callback wait for the next.
    CANVAS_Timer *pass = nullptr, **tail = &pass;
    // The pass has its own links in nextRun, so a callback that changes the main list does not
    // disturb the walk.
    for (CANVAS_Timer *t = g_timers; t; t = t->next) {
        t->running = 1;
        *tail = t;
        tail = &t->nextRun;
    }
    *tail = nullptr;
    for (CANVAS_Timer *t = pass; t; t = t->nextRun) {
        if (t->removed) continue;
        if (t->callback && t->callback(t->user) == 0) {
            t->removed = 1;
            // The callback may have emptied the list, in which case the search finds nothing to
            // unlink.
            for (CANVAS_Timer **at = &g_timers; *at; at = &(*at)->next)
                if (*at == t) {
                    *at = t->next;
                    break;
                }
        }
    }
    for (CANVAS_Timer *t = pass, *n; t; t = n) {
        n = t->nextRun;
        t->nextRun = nullptr;
        t->running = 0;
    }
}

// Only the list head is dropped: when a callback calls this, the current pass still runs its
// remaining entries.
void CANVAS_clearTimers() { g_timers = nullptr; }
