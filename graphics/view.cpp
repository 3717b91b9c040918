// GW_View: the off-screen view with its draw and shown bitmaps, frame
// publishing under the paint mutex, the host's copy, sizes and the page state
// of the DR_ layer.
#include "graphics/view.h"

#include "foundation/lists.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/settings.h"
#include "foundation/platform_system.h"
#include "graphics/gdi.h"
#include "graphics/images.h"
#include "graphics/fonts.h"
#include "graphics/notices.h"
#include "graphics/primitives.h"
#include "qpl_types.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// The part of the view that changed: the whole of it, or a box.
struct Change {
    bool whole = true;
    GW_Extent box;
    void clear() { whole = false, box = GW_Extent{}; }
    bool empty() const { return !whole && box.empty(); }
    void addBox(const GW_Extent &b) {
        if (!whole) box.add(b);
    }
    void add(const Change &o) {
        if (o.whole) whole = true;
        else addBox(o.box);
    }
};

// The host surface the last frame was copied into, as far as the view can tell it again.
struct HostCopy {
    const uint32_t *pixels = nullptr;
    int32_t width = 0, height = 0, stride = 0, x = 0, y = 0;
    bool operator==(const HostCopy &) const = default;
};

struct PictureLevel {
    bool on;            // this level's drawing state exists
    RS_State dc;        // draws into the picture's bitmap
    RS_State *replaced; // the draw target it replaced
};

struct View {
    // The desktop program's window surface: set on GTK's thread, read on the engine's.
    std::atomic<RS_Surface *> hostSurface{nullptr};
    RS_State hostDC{};
    RS_State screenRef{};              // reference for a view without a host surface
    bool screenRefTaken = false;
    bool memOn = false;                // the draw target exists
    RS_State memDC{};
    RS_Surface *bmp[2] = {nullptr, nullptr};
    int shown = 0, draw = 0;           // indexes into bmp
    // The draw bitmap still holds an older frame than the shown one: publishing exchanges the
    // two bitmaps, and the shown frame is copied back only when something draws over it.
    bool drawStale = false;
    // Where an opaque drawer took the stale draw bitmap without the shown frame copied first
    // (GW_drawTargetOver): until it tells that it drew there whole, the shown frame is owed there.
    GW_Extent owed;
    // Only what changed travels between the bitmaps and to the host. A frame counts as changed
    // whole as soon as anything takes the draw target to draw (GW_drawTarget); a drawer that
    // reports the rectangles it writes (GW_drawTargetByRects, GW_addFrameChange) keeps it to
    // their box.
    Change frameChange;      // the frame being drawn against the shown one (engine thread)
    Change staleChange;      // what the stale draw bitmap lacks of the shown frame (engine thread)
    Change shownChange;      // drawn into the shown bitmap alone since it was published (paint mutex)
    Change hostChange;       // what the host's surface lacks of the shown frame (paint mutex)
    // Counts what drew into either bitmap (engine thread). A compare of the two bitmaps found
    // them to differ in diffBox while the count stood at diffSerial: until it moves, that box is
    // still the answer, and the frame is compared once per cycle, not again when it is published.
    uint32_t drawSerial = 0, diffSerial = 0;
    bool diffKnown = false;
    GW_Extent diffBox;
    HostCopy hostCopy;       // where the last copy went (paint mutex)
    bool shownFrame = false; // the shown bitmap holds a published frame of this view (paint mutex)
    bool hostLost = false;   // the host's window was made or sized anew since its last copy (paint mutex)
    int32_t hostBox[4] = {}; // x, y, w, h of the host surface the last copy wrote (paint mutex)
    RS_State *target = nullptr;        // memDC or a picture's state
    // Set on the engine thread, and on GTK's by a window that shows before the first page.
    std::atomic<int32_t> width{0}, height{0};
    std::atomic<int32_t> ready{0};
    std::atomic<int32_t> framesPublished{0};
    std::atomic<int32_t> clearPending{0};
    std::atomic<int32_t> hostRedraw{0};
    std::atomic<int32_t> hostX{0}, hostY{0};
    int32_t screenW = 0, screenH = 0;  // 0: not known
    int32_t bitsPerPixel = 32, bytesPerPixel = 4;
    uint32_t mask[3] = {0xff0000u, 0x00ff00u, 0x0000ffu}; // red, green, blue
    int32_t shift[3] = {16, 8, 0};
    int32_t scale[3] = {256, 256, 256};
    bool capsLogged = false;
    int32_t screenPos[2] = {0, 0};
    uint32_t redrawStart = 0, redrawEnd = 0, copyEnd = 0;
    // Picture stack.
    int32_t level = -1;
    PictureLevel pic[2]{};
    LST_List *savedClip = nullptr;
    // Page state of the DR_ layer.
    int32_t teqW = 0, teqH = 0;
    uint32_t background = 0xffffff;
    bool teqLocked = false;
};

View s_view;
std::atomic<void (*)()> s_presentHook{nullptr};
std::atomic<void (*)()> s_presentRectHook{nullptr};
// Counts the views made: whoever keeps pixels in the view (a remote screen) sees a new, empty one.
std::atomic<uint32_t> s_viewGeneration{0};

// ---- Settings, OEM switches and log, as this module reads them ----
int32_t VENV_debugLevel() { return QP_Settings.debug_level & 0xff; }
uint32_t VENV_debugFlags() { return OEM_debugFlags(); }
int32_t VENV_setWidth() { return QP_Settings.set_width; }
int32_t VENV_setHeight() { return QP_Settings.set_height; }
int32_t VENV_kiosk() { return QP_Settings.kiosk; }
int32_t VENV_showSelection() { return QP_Settings.show_selection; }
const char *VENV_bgColorText() { return QP_Settings.bg_color; }
void VENV_logStr(const char *text) { LOG_printStr(0, text, nullptr); }
void VENV_logInt(const char *format, int32_t value) { LOG_printInt(0, format, value); }
void VENV_errorInt(const char *format, int32_t value) { LOG_errorInt(0, format, value); }
void VENV_flush() { LOG_flush(); }

// What an empty engine answers: no page, no objects, nothing to lock.
constexpr GW_PageHooks kNoEngine = {
    [](int) { return 0; },
    [] { return 0; },
    [] { return 0; },
    [] { return 0; },
    [] {},
    [](int32_t *w, int32_t *h) { *w = *h = 0; },
    [] {},
    [] { return ""; },
    [] { return 0u; },
    [] { return static_cast<int16_t>(0); },
    [] {},
    [](int16_t *x, int16_t *y) { *x = *y = 0; },
    [](const char *, char *out, int size) {
        if (out && size > 0) out[0] = 0;
        return 0;
    },
    [] { return 0; },
    [] { return 0; },
    [] {},
    [](const char *) {},
    [](int32_t *w, int32_t *h) { *w = *h = 0; },
};
std::atomic<const GW_PageHooks *> g_pageHooks{&kNoEngine};

// Paint mutex held for one scope.
struct PaintLock {
    PaintLock() { GW_page()->paintLock(1); }
    ~PaintLock() { GW_page()->paintLock(0); }
    PaintLock(const PaintLock &) = delete;
    PaintLock &operator=(const PaintLock &) = delete;
};

// Surface traces: trace flag 0x1 of the OEM debug flags, or debug_level above 1.
bool traceView() { return (VENV_debugFlags() & 0x1) != 0 || VENV_debugLevel() > 1; }

// Something draws into the draw bitmap, or into the shown one: what a compare found is old.
void noteDrawn() {
    ++s_view.drawSerial;
}

void fillView(uint32_t colour) {
    if (!s_view.memOn) return;
    RS_fillRect(&s_view.memDC, {0, 0, s_view.width, s_view.height}, colour);
    noteDrawn();
    s_view.frameChange.whole = true;
    s_view.staleChange.whole = true; // a copy of the shown frame still goes over it whole
}

// The pixels of the one-pixel frame through (x, y), (x+w-1, y), (x+w-1, y+h-1),
// (x, y+h-1) and back, each edge leaving out its end pixel as a thin line does.
std::vector<RS_Point> framePixels(const GW_Box &box) {
    std::vector<RS_Point> px;
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -0x7fffffff, 0x7fffffff)); };
    const int64_t x = box.x, y = box.y, r = box.x + box.w - 1, b = box.y + box.h - 1;
    const int32_t left = clamp(x), top = clamp(y);
    // Walks are cut to a generous window around any surface so that a huge
    // frame from a page costs no more than a view-sized one.
    const int64_t lo = -4, hi = 1 << 16;
    for (int64_t i = std::max<int64_t>(x, lo); i < std::min<int64_t>(r, hi); ++i) px.push_back({clamp(i), top});
    for (int64_t j = std::max<int64_t>(y, lo); j < std::min<int64_t>(b, hi); ++j) px.push_back({clamp(r), clamp(j)});
    for (int64_t i = std::min<int64_t>(r, hi); i > std::max<int64_t>(x, lo); --i) px.push_back({clamp(i), clamp(b)});
    for (int64_t j = std::min<int64_t>(b, hi); j > std::max<int64_t>(y, lo); --j) px.push_back({left, clamp(j)});
    return px;
}

// Whatever draws into the view draws over the frame the host is shown: a draw bitmap left
// behind by an exchange gets that frame first, where the two differ.
void copyFromShown(const GW_Extent &box) {
    RS_Surface *shown = s_view.bmp[s_view.shown];
    if (!shown || !s_view.memDC.target || shown == s_view.memDC.target || box.empty()) return;
    RS_State st;
    RS_initState(&st, s_view.memDC.target);
    RS_copy(&st, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, shown, box.x0, box.y0);
}

void syncDrawBitmap() {
    if (!s_view.owed.empty()) {
        copyFromShown(s_view.owed);
        s_view.owed = GW_Extent{};
    }
    if (!s_view.drawStale) return;
    s_view.drawStale = false;
    const Change c = s_view.staleChange;
    s_view.staleChange.clear();
    if (c.empty()) return;
    copyFromShown(c.whole ? GW_Extent{0, 0, s_view.width, s_view.height} : c.box);
}

// The rectangle x, y, w, h as far as it lies on the view.
void addBoxOnView(Change &c, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    const int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
    c.addBox(GW_Extent{std::max(x, 0), std::max(y, 0), int32_t(std::min<int64_t>(x1, s_view.width)),
                       int32_t(std::min<int64_t>(y1, s_view.height))});
}

// ---- What tells the draw bitmap from the shown frame ----

// Pixels compared at a time: one cache line.
constexpr size_t kCompareChunk = 16;

// The first of n pixels where the two rows differ; n when none does.
size_t firstDiff(const uint32_t *a, const uint32_t *b, size_t n) {
    size_t i = 0;
    while (i + kCompareChunk <= n && std::memcmp(a + i, b + i, kCompareChunk * sizeof *a) == 0)
        i += kCompareChunk;
    for (; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

// One past the last of n pixels where the two rows differ; 0 when none does.
size_t lastDiff(const uint32_t *a, const uint32_t *b, size_t n) {
    size_t i = n;
    while (i >= kCompareChunk &&
           std::memcmp(a + i - kCompareChunk, b + i - kCompareChunk, kCompareChunk * sizeof *a) == 0)
        i -= kCompareChunk;
    for (; i > 0; --i)
        if (a[i - 1] != b[i - 1]) return i;
    return 0;
}

// The box the draw bitmap differs from the shown one in, looked for within c only (what was
// drawn since the two were equal); empty when they are equal there. Equal rows are read once;
// within the rows that differ only what lies outside the box found so far is read, so a small
// change costs little more than its own rows.
GW_Extent differingBox(const Change &c) {
    const RS_Surface *a = s_view.memDC.target, *b = s_view.bmp[s_view.shown];
    if (!a || !b || c.empty()) return GW_Extent{};
    const GW_Extent box = (c.whole ? GW_Extent{0, 0, a->width, a->height} : c.box)
                              .within(std::min(a->width, b->width), std::min(a->height, b->height));
    if (box.empty()) return GW_Extent{};
    const size_t w = static_cast<size_t>(box.x1 - box.x0);
    const auto rowOf = [&box](const RS_Surface *s, int32_t y) {
        return s->pixels + static_cast<size_t>(y) * static_cast<size_t>(s->stride) + box.x0;
    };
    int32_t top = box.y0, bottom = box.y1;
    while (top < bottom && std::memcmp(rowOf(a, top), rowOf(b, top), w * sizeof(uint32_t)) == 0)
        ++top;
    if (top == bottom) return GW_Extent{};
    while (bottom - 1 > top &&
           std::memcmp(rowOf(a, bottom - 1), rowOf(b, bottom - 1), w * sizeof(uint32_t)) == 0)
        --bottom;
    size_t left = w, right = 0;
    for (int32_t y = top; y < bottom && (left > 0 || right < w); ++y) {
        const uint32_t *ra = rowOf(a, y), *rb = rowOf(b, y);
        if (left > 0) left = std::min(left, firstDiff(ra, rb, left));
        if (right < w) right += lastDiff(ra + right, rb + right, w - right);
    }
    return GW_Extent{box.x0 + static_cast<int32_t>(left), top, box.x0 + static_cast<int32_t>(right), bottom};
}

// Everything changed: a new or released view.
void changeAll() {
    s_view.frameChange = s_view.staleChange = s_view.shownChange = s_view.hostChange = Change{};
    noteDrawn();
}

// Where a copy into surface s goes now: the host's offset with the view's alignment. A null
// surface names no pixels: only the offset is known (a host's poll).
HostCopy placeOf(const QPL_Surface *s) {
    HostCopy here;
    GW_getHostPos(&here.x, &here.y);
    GW_alignToScreen(&here.x, &here.y);
    if (s) here.pixels = s->pixels, here.width = s->width, here.height = s->height, here.stride = s->stride;
    return here;
}

// Under the paint mutex: the one rule of what the host is owed. It lacks the standing frame when
// a frame was published since its last copy, when its window was made or sized anew, or when it
// shows the view elsewhere than where it last got it (another offset; another surface, size or
// stride). An unchanged screen with an unchanged host owes nothing.
bool owedLocked(const HostCopy &here) {
    if (!s_view.ready) return false;
    if (s_view.framesPublished > 0) return true;
    // Before its first frame a new view's only bitmap is being drawn into: nothing stands yet.
    if (!s_view.shownFrame || !s_view.bmp[s_view.shown]) return false;
    if (s_view.hostLost || !s_view.hostCopy.pixels) return true;
    if (here.x != s_view.hostCopy.x || here.y != s_view.hostCopy.y) return true;
    return here.pixels && !(here == s_view.hostCopy);
}

} // namespace

// ---- Surface life cycle ----------------------------------------------------

// A view whose bitmaps could not be made has no target to draw into.
RS_State *GW_drawTarget() {
    RS_State *st = GW_drawTargetByRects();
    if (st) s_view.frameChange.whole = true;
    return st;
}

int32_t GW_frameDrawnInto() {
    return s_view.memOn && !s_view.frameChange.empty();
}

RS_State *GW_drawState() {
    if (!s_view.memOn || !s_view.target || !s_view.target->target) return nullptr;
    if (s_view.target == &s_view.memDC) syncDrawBitmap();
    return s_view.target;
}

RS_State *GW_drawTargetByRects() {
    RS_State *st = GW_drawState();
    if (st) noteDrawn();
    if (st && st != &s_view.memDC) s_view.frameChange.whole = true; // a picture: not the view's bitmap
    return st;
}

void GW_addFrameChange(int32_t x, int32_t y, int32_t w, int32_t h) {
    noteDrawn();
    addBoxOnView(s_view.frameChange, x, y, w, h);
}

// What the draw bitmap lacks of the shown frame now: the stale box of an exchange and what an
// opaque drawer left owed; the bitmap counts as brought up to date (the caller copies or owes it).
GW_Extent takeLacking() {
    GW_Extent lacking = s_view.owed;
    if (s_view.drawStale && !s_view.staleChange.empty())
        lacking.add(s_view.staleChange.whole ? GW_Extent{0, 0, s_view.width, s_view.height}
                                             : s_view.staleChange.box.within(s_view.width, s_view.height));
    s_view.drawStale = false;
    s_view.staleChange.clear();
    s_view.owed = GW_Extent{};
    return lacking;
}

RS_State *GW_drawTargetDeferred() {
    if (!s_view.memOn || s_view.target != &s_view.memDC || !s_view.memDC.target) return GW_drawTargetByRects();
    noteDrawn();
    s_view.owed = takeLacking();
    return &s_view.memDC;
}

RS_State *GW_drawTargetOver(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!s_view.memOn || s_view.target != &s_view.memDC || !s_view.memDC.target) return GW_drawTargetByRects();
    noteDrawn();
    const GW_Extent lacking = takeLacking();
    if (lacking.empty()) return &s_view.memDC;
    // The shown frame goes to the draw bitmap around the rectangle: at most four bands of what it
    // lacks, above, below, left and right of where that meets the rectangle.
    const GW_Extent r = GW_Extent{x, y, x + w, y + h}.within(s_view.width, s_view.height);
    const GW_Extent meet{std::max(lacking.x0, r.x0), std::max(lacking.y0, r.y0), std::min(lacking.x1, r.x1),
                         std::min(lacking.y1, r.y1)};
    if (meet.empty()) {
        copyFromShown(lacking);
        return &s_view.memDC;
    }
    copyFromShown({lacking.x0, lacking.y0, lacking.x1, meet.y0});
    copyFromShown({lacking.x0, meet.y1, lacking.x1, lacking.y1});
    copyFromShown({lacking.x0, meet.y0, meet.x0, meet.y1});
    copyFromShown({meet.x1, meet.y0, lacking.x1, meet.y1});
    s_view.owed = meet;
    return &s_view.memDC;
}

void GW_drewOver() {
    s_view.owed = GW_Extent{};
}

int32_t GW_drawMatchesShown() {
    if (!s_view.owed.empty()) syncDrawBitmap();
    if (!s_view.memOn || s_view.drawStale) return 1; // nothing drew since the exchange
    const RS_Surface *a = s_view.memDC.target, *b = s_view.bmp[s_view.shown];
    if (!a || !b || a == b) return 0;
    if (a->width != b->width || a->height != b->height) return 0;
    Change drawn = s_view.frameChange;
    drawn.add(s_view.shownChange);
    const GW_Extent box = differingBox(drawn);
    if (!box.empty()) {
        // Kept for the publish that follows, as long as nothing draws meanwhile.
        s_view.diffKnown = true;
        s_view.diffSerial = s_view.drawSerial;
        s_view.diffBox = box;
        return 0;
    }
    // Equal: the draw bitmap counts as the shown frame again, so the next question is answered
    // without comparing and the next draw starts from the shown frame as after an exchange.
    s_view.drawStale = true;
    s_view.staleChange.clear();
    s_view.frameChange.clear();
    PaintLock lock;
    s_view.shownChange.clear();
    return 1;
}

void GW_setHostSurface(RS_Surface *s) {
    PaintLock lock;
    if (s) RS_initState(&s_view.hostDC, s);
    s_view.hostSurface.store(s);
    // A new surface holds nothing of the shown frame: it is owed the standing frame, whole.
    if (s) s_view.hostLost = true;
}

RS_State *GW_getScreenDC() {
    if (s_view.hostSurface.load()) return &s_view.hostDC;
    if (!s_view.screenRefTaken) {
        RS_initState(&s_view.screenRef, nullptr);
        s_view.screenRefTaken = true;
    }
    return &s_view.screenRef;
}

void GW_CreateVirtualHDC() {
    const bool trace = traceView();
    if (trace) VENV_logStr("GW_CreateVirtualHDC()\n");
    if (s_view.memOn) return; // already there: creating it again would lose the bitmaps
    if (!GW_getScreenDC() || s_view.width == 0 || s_view.height == 0) return;
    if (trace) {
        VENV_logInt(" (%u x", s_view.width);
        VENV_logInt(" %u)\n", s_view.height);
    }
    // The host's paint reads these under the paint mutex.
    PaintLock lock;
    s_view.memOn = true;
    s_viewGeneration++;
    RS_initState(&s_view.memDC, nullptr);
    s_view.target = &s_view.memDC;
    s_view.framesPublished = 0;
    s_view.shownFrame = false;
    s_view.draw = s_view.shown = 0;
    s_view.drawStale = false;
    s_view.owed = GW_Extent{};
    changeAll();
    s_view.bmp[0] = RS_createSurface(s_view.width, s_view.height);
    s_view.bmp[1] = RS_createSurface(s_view.width, s_view.height);
    if (s_view.bmp[0] && s_view.bmp[1]) {
        s_view.memDC.target = s_view.bmp[0];
        s_view.memDC.transparentBk = 1;
        s_view.ready = 1;
        GW_page()->requestFullRedraw();
        GW_logDeviceCaps();
        if (trace) VENV_logInt("g_bitsPerPixel: %d\n", s_view.bitsPerPixel);
    } else {
        // Half a view is no view: both bitmaps or none, so publishing never copies into nothing.
        RS_freeSurface(s_view.bmp[0]);
        RS_freeSurface(s_view.bmp[1]);
        s_view.bmp[0] = s_view.bmp[1] = nullptr;
        VENV_errorInt("Failed to CreateCompatibleBitmap(), Err: %lu.\n", 12 /* out of memory */);
        VENV_logInt("  width  : %u\n", s_view.width);
        VENV_logInt("  height : %u\n", s_view.height);
        VENV_logInt("  bits per pixels: %d\n", s_view.bitsPerPixel);
        VENV_flush();
    }
}

void GDW_ClearAll() {
    if (traceView()) VENV_logStr("GDW_ClearAll()\n");
    PaintLock lock;
    s_view.ready = 0;
    s_view.shownFrame = false;
    if (s_view.memOn) {
        GW_resetTools();
        s_view.memDC.target = nullptr;
        RS_freeSurface(s_view.bmp[0]);
        RS_freeSurface(s_view.bmp[1]);
        s_view.bmp[0] = s_view.bmp[1] = nullptr;
    }
    changeAll();
    s_view.screenRefTaken = false;
    s_view.memOn = false;
    s_view.target = nullptr;
    // A picture being drawn loses its target with the view.
    s_view.level = -1;
    s_view.pic[0].on = s_view.pic[1].on = false;
}


void GW_InvalidateView() {
    if (traceView()) VENV_logStr("GW_InvalidateView()\n");
    s_view.hostRedraw = 1;
    GW_setClearPending();
    if (s_view.memOn) GDW_ClearAll();
}

void GW_takeWindowSize(int32_t w, int32_t h) {
    // Under the paint mutex, as the engine sets the pair: never one's width with the other's height.
    PaintLock lock;
    int32_t unset = 0;
    if (w > 0 && h > 0 && s_view.width.compare_exchange_strong(unset, w)) s_view.height = h;
}

int32_t GW_hasHostSurface() { return s_view.hostSurface.load() != nullptr; }

void GW_createViewIfWindow() {
    if (s_view.hostSurface.load()) GW_CreateVirtualHDC();
}

int32_t GW_makeViewIfWindow() {
    if (s_view.memOn) return 1;
    GW_createViewIfWindow();
    if (!s_view.memOn) return 0;
    fillView(s_view.background);
    return 1;
}

void GW_checkViewSize() {
    int32_t w, h;
    GW_getDisplaySize(&w, &h);
    if ((w != s_view.width || h != s_view.height) &&
        (!GW_page()->isKeypadOpen() || w > s_view.width || h > s_view.height)) {
        if (traceView()) {
            VENV_logStr("The dimension of the view has changed\n");
            VENV_logInt(" (%u x", s_view.width);
            VENV_logInt(" %u) ->", s_view.height);
            VENV_logInt(" (%u x", w);
            VENV_logInt(" %u)\n", h);
        }
        {
            PaintLock lock;
            s_view.width = w;
            s_view.height = h;
        }
        GW_InvalidateView();
    }
    if (GW_page()->isFirstRedraw() && (s_view.hostX != 0 || s_view.hostY != 0)) GW_InvalidateView();
    if (!s_view.memOn) {
        GW_CreateVirtualHDC();
        fillView(s_view.background);
        DR_selectFont(nullptr);
        GW_drawLoadingIfOn();
    }
    GW_statTime(&s_view.redrawStart);
}


int32_t GW_isViewReady() { return s_view.ready; }

// ---- Frames -------------------------------------------------------------------

void GW_finishFrame() {
    if (!s_view.memOn) {
        // A view without a size yet (a remote screen before its server named its size) has no
        // frame to finish; one with a size should have had its bitmaps made.
        if (s_view.width > 0 && s_view.height > 0) VENV_logStr("Error: memHDC is null!\n");
        return;
    }
    DR_selectFont(nullptr);
    GW_drawFocusFrame();
    GW_drawTooltip();
    GW_drawStatBox();
    GW_statTime(&s_view.redrawEnd);
    const int32_t published = GW_publishFrame();
    GW_statTime(&s_view.copyEnd);
    // The host is told of a frame when one was published, or when the shown bitmap alone changed
    // meanwhile (a notice, a pressed button, a drag frame on the display) and it has not copied
    // that yet, or when its window was made anew: a frame equal to the shown one does not hold
    // back what the host still lacks.
    bool tell;
    {
        PaintLock lock;
        tell = published || !s_view.hostChange.empty() || s_view.hostLost;
        if (tell) s_view.framesPublished.fetch_add(1);
    }
    if (tell)
        if (auto present = s_presentHook.load()) present();
    if (IMG_takeTrimRequest() && IMG_cacheHoldsSeveral()) IMG_clearCache();
    GW_statPrint();
}


int32_t GW_publishFrame() {
    if (!s_view.memOn || !s_view.bmp[0] || !s_view.bmp[1]) return 0;
    syncDrawBitmap(); // a frame nothing drew into is still the shown one
    Change differ = s_view.frameChange;
    differ.add(s_view.shownChange);
    // A frame whose pixels came out as the shown frame's is not published: the host is not asked
    // to paint, and nothing is exchanged or copied. Only a transition word still wants its frame.
    // What differs is looked for only where something drew, and what is published is that box.
    if (s_view.draw != s_view.shown && !DR_hasDirection()) {
        // The cycle's compare found the box already when nothing drew since.
        const bool known = s_view.diffKnown && s_view.diffSerial == s_view.drawSerial;
        const GW_Extent box = known ? s_view.diffBox : differingBox(differ);
        if (box.empty()) {
            s_view.frameChange.clear();
            PaintLock lock;
            s_view.shownChange.clear();
            return 0;
        }
        differ = Change{false, box};
    }
    PaintLock lock;
    // The two bitmaps change places: the frame just drawn is shown, and the other bitmap is drawn
    // next. It gets the shown frame back only when something draws over it (a full redraw that
    // clears the whole view does not need it), and then only where the two differ.
    const int other = 1 - s_view.draw;
    s_view.shown = s_view.draw;
    s_view.draw = other;
    s_view.memDC.target = s_view.bmp[s_view.draw];
    s_view.drawStale = true;
    s_view.staleChange = differ;
    s_view.hostChange.add(differ);
    s_view.shownChange.clear();
    s_view.frameChange.clear();
    s_view.shownFrame = true;
    return 1;
}

int32_t GW_publishRect(const int16_t *rect) {
    if (!s_view.memOn || !rect) return 0;
    syncDrawBitmap();
    const bool toWindow = s_view.hostSurface.load() != nullptr;
    {
        PaintLock lock;
        if (s_view.shown != s_view.draw && s_view.bmp[s_view.shown] && s_view.target && s_view.target->target) {
            RS_State shown;
            RS_initState(&shown, s_view.bmp[s_view.shown]);
            RS_copy(&shown, rect[0], rect[1], rect[2], rect[3], s_view.target->target, rect[0], rect[1]);
            addBoxOnView(s_view.shownChange, rect[0], rect[1], rect[2], rect[3]); // the other bitmap follows
            noteDrawn();
        }
        addBoxOnView(s_view.hostChange, rect[0], rect[1], rect[2], rect[3]);
        // A window of its own shows the rectangle now: the shown bitmap counts as a frame for the
        // host's copy, even a view's first, not yet published one, which holds only the notice.
        if (toWindow) s_view.framesPublished.fetch_add(1);
    }
    if (auto present = toWindow ? s_presentRectHook.load() : nullptr) present();
    return 1;
}

int32_t GW_paintView(QPL_Surface *hdc) {
    if (!s_view.ready) return 0;
    const HostCopy here = placeOf(hdc && hdc->pixels ? hdc : nullptr);
    PaintLock lock;
    // Checked under the mutex: the view may have been re-created while this thread waited, and a
    // new view's only bitmap is being drawn into until its first frame is published.
    if (!owedLocked(here)) return 0;
    if (s_view.shown != 0 && s_view.shown != 1) s_view.shown = 0;
    std::fill_n(s_view.hostBox, 4, 0);
    RS_Surface *shown = s_view.bmp[s_view.shown];
    if (hdc && hdc->pixels && s_view.memOn && shown) {
        const int32_t x = here.x, y = here.y;
        RS_Surface host = RS_wrapPixels(hdc->pixels, hdc->width, hdc->height, hdc->stride);
        RS_State st;
        RS_initState(&st, &host);
        // A surface that keeps what the last copy left (version 2) gets only what changed since,
        // while it is the same surface at the same place and its window was not made anew.
        const Change &c = s_view.hostChange;
        int32_t box[4] = {0, 0, 0, 0};
        if (hdc->version >= 2 && here == s_view.hostCopy && !c.whole && !s_view.hostLost) {
            if (!c.empty()) box[0] = c.box.x0 - x, box[1] = c.box.y0 - y, box[2] = c.box.x1 - c.box.x0, box[3] = c.box.y1 - c.box.y0;
        } else {
            // The bitmap's own size: the engine thread may already hold a new view size.
            box[0] = -x, box[1] = -y, box[2] = shown->width, box[3] = shown->height;
        }
        if (box[2] > 0 && box[3] > 0) RS_copy(&st, box[0], box[1], box[2], box[3], shown, box[0] + x, box[1] + y);
        // What the host's surface got, inside it.
        const int32_t x0 = std::max(box[0], 0), y0 = std::max(box[1], 0);
        const int32_t x1 = std::min(box[0] + box[2], hdc->width), y1 = std::min(box[1] + box[3], hdc->height);
        s_view.hostBox[0] = x0, s_view.hostBox[1] = y0;
        s_view.hostBox[2] = std::max(x1 - x0, 0), s_view.hostBox[3] = std::max(y1 - y0, 0);
        s_view.hostCopy = here;
        s_view.hostChange.clear();
        s_view.hostLost = false;
    }
    s_view.framesPublished = 0;
    return 1;
}

int32_t GW_frameOwed(const QPL_Surface *surface) {
    if (!s_view.ready) return 0;
    const HostCopy here = placeOf(surface && surface->pixels ? surface : nullptr);
    PaintLock lock;
    return owedLocked(here);
}

void GW_hostWindowChanged() {
    PaintLock lock;
    s_view.hostLost = true;
}

void GW_presentIfOwed() {
    auto present = s_presentHook.load();
    if (!present || !s_view.hostSurface.load() || !GW_frameOwed(nullptr)) return;
    present();
}

int32_t GW_hostCopyBox(int32_t box[4]) {
    PaintLock lock;
    std::copy(s_view.hostBox, s_view.hostBox + 4, box);
    return box[2] > 0 && box[3] > 0;
}

void GW_setPresentHook(void (*present)()) {
    s_presentHook.store(present);
}

void GW_setPresentRectHook(void (*present)()) {
    s_presentRectHook.store(present);
}

int32_t GW_framesPublished() { return s_view.framesPublished; }
uint32_t GW_viewGeneration() { return s_viewGeneration; }

void GW_setClearPending() { s_view.clearPending = 1; }

int32_t GW_takeClearPending() { return s_view.clearPending.exchange(0); }

int32_t GW_takeHostRedraw() { return s_view.hostRedraw.exchange(0); }

void GW_getFrameTicks(uint32_t *redrawStart, uint32_t *redrawEnd, uint32_t *copyEnd) {
    if (redrawStart) *redrawStart = s_view.redrawStart;
    if (redrawEnd) *redrawEnd = s_view.redrawEnd;
    if (copyEnd) *copyEnd = s_view.copyEnd;
}

void GW_drawXorFrame(RS_State *hdc, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!hdc || w == 0 || h == 0) return;
    const bool onView = hdc == &s_view.memDC || hdc == s_view.target;
    // On the view the frame is drawn once over the union of the clip
    // rectangles: drawing it once per rectangle would invert the overlaps
    // twice and leave holes in the frame.
    for (const RS_Point &p : framePixels(GW_boxOf(x, y, w, h))) {
        if (onView && !GW_isInClip(p.x, p.y)) continue;
        RS_invertRect(hdc, {p.x, p.y, p.x + 1, p.y + 1});
    }
}

void GW_drawDragFrame(int32_t onDisplay, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!s_view.ready) return;
    if (!onDisplay) {
        if (s_view.memOn) {
            syncDrawBitmap();
            GW_drawXorFrame(&s_view.memDC, x, y, w, h);
            noteDrawn();
            s_view.frameChange.whole = true;
        }
        return;
    }
    // The frame on the display is the host's only: the draw bitmap takes the shown frame first.
    syncDrawBitmap();
    PaintLock lock;
    if (RS_Surface *shown = s_view.bmp[s_view.shown]) {
        RS_State st;
        RS_initState(&st, shown);
        GW_drawXorFrame(&st, x, y, w, h);
        s_view.shownChange.whole = s_view.hostChange.whole = true;
        noteDrawn();
    }
}

void GW_drawFocusFrame() {
    if (VENV_showSelection() != 0) GW_page()->drawFocus();
}

// ---- Drawing into a picture -------------------------------------------------

void GW_beginBitmapDraw(GW_Image *image) {
    if (!s_view.memOn || !image) return;
    if (s_view.level == -1) s_view.savedClip = GW_setClipList(nullptr); // a picture is always drawn whole
    ++s_view.level;
    if (s_view.level > 1) return;
    if (!image->bitmap) image->bitmap = RS_createSurface(image->width, image->height);
    if (!image->bitmap) return;
    PictureLevel &p = s_view.pic[s_view.level];
    RS_initState(&p.dc, image->bitmap);
    p.dc.transparentBk = 1;
    p.replaced = s_view.target;
    GW_resetTools();
    s_view.target = &p.dc;
    p.on = true;
}

void GW_endBitmapDraw(GW_Image *image, int32_t blit) {
    if (s_view.level == -1) return;
    if (s_view.level > 1) {
        --s_view.level;
        return;
    }
    PictureLevel &p = s_view.pic[s_view.level];
    if (image && p.on && image->bitmap) {
        GW_resetTools();
        s_view.target = p.replaced;
        if (blit && s_view.target) {
            RS_State *t = s_view.target == &s_view.memDC ? GW_drawTarget() : s_view.target;
            while (GW_nextClipRect())
                RS_copy(t, image->x, image->y, image->width, image->height, image->bitmap, 0, 0);
        }
        p = PictureLevel{};
    }
    --s_view.level;
    if (s_view.level == -1) GW_setClipList(s_view.savedClip);
}

void GW_restoreRect(const RS_Surface *bitmap, int32_t x, int32_t y, int32_t w, int32_t h) {
    RS_State *t = GW_drawTarget();
    if (!t || !bitmap) return;
    RS_copy(t, x, y, w, h, bitmap, x, y);
}

// ---- Sizes and positions --------------------------------------------------------

void GW_getDisplaySize(int32_t *w, int32_t *h) {
    int32_t tw, th, fw, fh;
    DR_getTeqSize(&tw, &th);
    GW_page()->forcedDisplaySize(&fw, &fh);
    int32_t sw = VENV_setWidth(), sh = VENV_setHeight();
    if (w) *w = sw > 0 ? sw : fw > 0 ? fw : tw;
    if (h) *h = sh > 0 ? sh : fh > 0 ? fh : th;
}

void GW_getViewSize(int32_t *w, int32_t *h) {
    if (w) *w = s_view.memOn ? s_view.width.load() : 0;
    if (h) *h = s_view.memOn ? s_view.height.load() : 0;
}

void GW_getHostPos(int32_t *x, int32_t *y) {
    if (x) *x = s_view.hostX;
    if (y) *y = s_view.hostY;
}

void GW_setHostPos(int32_t x, int32_t y) {
    s_view.hostX = x;
    s_view.hostY = y;
}

void GW_getScreenPos(int32_t *pair) {
    int32_t x = s_view.hostX, y = s_view.hostY;
    GW_alignToScreen(&x, &y);
    s_view.screenPos[0] = x;
    s_view.screenPos[1] = y;
    if (pair) {
        pair[0] = x;
        pair[1] = y;
    }
}

void GW_alignToScreen(int32_t *x, int32_t *y) {
    // The library draws into its host's surface at the host's offset; it
    // offers no alignment of its own, so positions stay as they are. A host
    // that aligns the view reports it through its own platform layer.
    (void)x;
    (void)y;
}

void GW_getScreenSize(int32_t *w, int32_t *h) {
    if (w) *w = s_view.screenW;
    if (h) *h = s_view.screenH;
}

void GW_readScreenMetrics() {
    // Every surface here is 32 bits per pixel. Without a display the screen
    // size stays unknown (0) until the view exists.
    s_view.bitsPerPixel = 32;
    s_view.bytesPerPixel = (s_view.bitsPerPixel + 7) / 8;
    s_view.screenW = SYS_screenWidth();
    s_view.screenH = SYS_screenHeight();
}

void GW_logDeviceCaps() {
    if (s_view.capsLogged) return;
    s_view.capsLogged = true;
    GW_readScreenMetrics();
    // The device is the view itself.
    s_view.screenW = s_view.width;
    s_view.screenH = s_view.height;
    GW_probePixelFormat();
    if (VENV_debugLevel() <= 1) return;
    struct Cap {
        const char *line;
        int32_t value;
    };
    const Cap caps[] = {
        {"hdc.TECHNOLOGY=%d\n", 1},       {"hdc.HORZRES=%d\n", s_view.screenW},
        {"hdc.VERTRES=%d\n", s_view.screenH}, {"hdc.BITSPIXEL=%d\n", s_view.bitsPerPixel},
        {"hdc.PLANES=%d\n", 1},           {"hdc.LOGPIXELSX=%d\n", 96},
        {"hdc.LOGPIXELSY=%d\n", 96},      {"hdc.NUMCOLORS=%d\n", -1},
    };
    VENV_logStr("\nCapabilities of the graphic device:\n");
    for (const Cap &c : caps) VENV_logInt(c.line, c.value);
    VENV_logStr("\n");
    VENV_flush();
}

void GW_probePixelFormat() {
    // Red, green and blue written through the raster layer and read back as
    // native words give the channel masks.
    RS_Surface *s = RS_createSurface(3, 1);
    if (!s) return;
    RS_State st;
    RS_initState(&st, s);
    const uint32_t colours[3] = {0x0000ff, 0x00ff00, 0xff0000};
    for (int i = 0; i < 3; ++i) RS_setPixel(&st, i, 0, colours[i]);
    for (int i = 0; i < 3; ++i) {
        uint32_t m = s->pixels[i];
        s_view.mask[i] = m;
        s_view.shift[i] = m ? std::countr_zero(m) : 32;
        int32_t ones = m ? std::countr_one(m >> s_view.shift[i]) : 0;
        s_view.scale[i] = 1 << ones;
    }
    RS_freeSurface(s);
}

uint32_t GW_rgbToPixel(uint32_t colour) {
    const uint32_t ch[3] = {colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff};
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i)
        if (s_view.shift[i] < 32) out |= ((ch[i] * static_cast<uint32_t>(s_view.scale[i])) / 256) << s_view.shift[i];
    return out;
}

void GW_pixelToRgb(uint8_t *red, uint32_t pixel, uint8_t *green, uint8_t *blue) {
    uint8_t *out[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        if (!out[i]) continue;
        uint32_t v = 0;
        if (s_view.shift[i] < 32 && s_view.scale[i] > 0)
            v = (((pixel & s_view.mask[i]) >> s_view.shift[i]) * 256) / static_cast<uint32_t>(s_view.scale[i]);
        if (s_view.bitsPerPixel == 16 && v == 248) v = 255;
        *out[i] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
    }
}

// ---- Page state of the DR_ layer -----------------------------------------------------

void DR_setTeqSize(int32_t w, int32_t h) {
    if (s_view.teqLocked) return;
    if (w != s_view.teqW || h != s_view.teqH) {
        DR_requestFullRedraw();
        VENV_logInt("TEQ size: %d x ", w);
        VENV_logInt("%d\n", h);
        if (VENV_kiosk() == 6) SYS_resizeMainWindow(w, h);
    }
    s_view.teqW = w;
    s_view.teqH = h;
    if (GW_page()->screenFollowsPage() && (w != s_view.screenW || h != s_view.screenH)) {
        s_view.screenW = w;
        s_view.screenH = h;
        s_view.hostRedraw = 2;
    }
}

void DR_getTeqSize(int32_t *w, int32_t *h) {
    if (w) *w = s_view.teqW;
    if (h) *h = s_view.teqH;
}

void DR_getVisibleSize(int32_t *w, int32_t *h) {
    // The screen is the one the host shows the view on, at the size it last told; until it tells
    // one, the view as it is now. An unknown size (0) limits nothing.
    int32_t sw = 0, sh = 0;
    GW_page()->hostSize(&sw, &sh);
    if (sw <= 0 || sh <= 0) GW_getViewSize(&sw, &sh);
    if (w) *w = sw > 0 ? std::min(s_view.teqW, sw) : s_view.teqW;
    if (h) *h = sh > 0 ? std::min(s_view.teqH, sh) : s_view.teqH;
}

void DR_lockTeqSize(int32_t on) { s_view.teqLocked = on != 0; }

void DR_requestFullRedraw() {
    s_view.hostRedraw = 1;
    GW_setClearPending();
}

void DR_setBackgroundColor(uint32_t colour) {
    if (colour != s_view.background && !DR_getRedrawHold()) DR_requestFullRedraw();
    s_view.background = colour;
}

uint32_t DR_getBackgroundColor() { return s_view.background; }

char DR_getRedrawHold() { return VENV_bgColorText()[0]; }

int32_t DR_resetView() {
    s_view.background = 0xffffff;
    GW_createViewIfWindow();
    if (s_view.width && s_view.height) fillView(s_view.background);
    DR_selectFont(nullptr);
    return 0;
}

void DR_clearView() {
    int32_t w, h;
    GW_getDisplaySize(&w, &h);
    // A clear that covers the whole draw bitmap needs no copy of the shown frame first.
    if (s_view.target == &s_view.memDC && !GW_getClipList() && !s_view.memDC.clipOn && w >= s_view.width &&
        h >= s_view.height) {
        s_view.drawStale = false;
        s_view.owed = GW_Extent{};
    }
    GW_fillRect(0, 0, w, h, s_view.background);
}

void DR_clearRect(int32_t x, int32_t y, int32_t w, int32_t h) { GW_fillRect(x, y, w, h, s_view.background); }

void GW_setPageHooks(const GW_PageHooks *hooks) {
    g_pageHooks.store(hooks ? hooks : &kNoEngine);
}

const GW_PageHooks *GW_page() {
    return g_pageHooks.load();
}
