// The window image between the engine thread and GTK's main thread.
#include "desktop/frame_publisher.h"

#include "desktop/transitions.h"
#include "engine/engine.h"
#include "foundation/platform_time.h"
#include "graphics/edit_fields.h"
#include "graphics/primitives.h"
#include "graphics/view.h"
#include "port/raster/raster.h"
#include "qplib.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Guarded by the engine's paint lock.
struct Image {
    bool bound = false;
    std::vector<uint32_t> window; // what the window shows
    std::vector<uint32_t> frame;  // the frame being presented
    int width = 0, height = 0;
    uint32_t background = 0xFFFFFF; // the engine's background colour (0x00BBGGRR) at the last frame
    // Where the window image changed since the main thread copied it, and since the widget was
    // last asked to redraw. A frame copies only what changed into the window image.
    GW_Extent changed, damage;
    bool wholeNext = true;    // the next frame is copied whole (a new or unknown window image)
    bool sizeChanged = false; // the size changed since the main thread took it
    bool sizeOfPage = false;  // a page's frame gave the size (the engine ran a page as it came)
    // The window image as the engine's host surface: bound, the engine draws its notices and
    // makes its view at once rather than at the first page.
    RS_Surface surface{0, 0, 0, nullptr, false};
} g_image;

// Main thread only.
GtkWidget *g_widget = nullptr;
void (*g_sizeHook)(int width, int height, int ofPage) = nullptr;
int g_originX = 0, g_originY = 0;
cairo_surface_t *g_shown = nullptr; // the main thread's copy, painted without the lock

bool g_overlaysShown = false; // the last draw painted edit overlays over the main thread's copy

std::atomic<int> g_redrawPending{0};
std::atomic<bool> g_hasWidget{false}; // redraws are asked for only while a widget shows the image

struct PaintLock {
    PaintLock() { ENG_paintLock(1); }
    ~PaintLock() { ENG_paintLock(0); }
    PaintLock(const PaintLock &) = delete;
    PaintLock &operator=(const PaintLock &) = delete;
};

// Main thread: the widget learns of a new image (and its size).
gboolean redrawOnMain(gpointer) {
    g_redrawPending = 0;
    if (!g_widget) return G_SOURCE_REMOVE;
    int w = 0, h = 0, x = 0, y = 0, ofPage = 0;
    if (FP_takeSize(&w, &h, &ofPage)) {
        gtk_widget_set_size_request(g_widget, w, h);
        gtk_widget_queue_draw(g_widget);
        if (g_sizeHook) g_sizeHook(w, h, ofPage);
    } else if (!EDIT_getVisible() && !EDIT_needsPaint() && FP_takeDamage(&x, &y, &w, &h)) {
        // Only what changed is drawn again; the overlays lie anywhere, so with them all is.
        gtk_widget_queue_draw_area(g_widget, g_originX + x, g_originY + y, w, h);
    } else {
        gtk_widget_queue_draw(g_widget);
    }
    return G_SOURCE_REMOVE;
}

// The main loop hears of a new frame through an eventfd of its own, watched from the main
// thread: the engine thread only writes to it and never enters GLib for a frame (no source made
// and freed for each one, no lock of GLib's own, which the thread checker cannot follow).
std::atomic<int> g_wakeFd{-1};

gboolean wokenOnMain(gint fd, GIOCondition, gpointer) {
    uint64_t count;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    redrawOnMain(nullptr);
    return G_SOURCE_CONTINUE;
}

// Main thread, once: the watch stays for the life of the process.
void watchWakeUps() {
    if (g_wakeFd >= 0) return;
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return; // then each redraw is queued as an idle call
    g_unix_fd_add(fd, G_IO_IN, wokenOnMain, nullptr);
    g_wakeFd = fd;
}

// Any thread: one redraw waits in the main loop at most. Always queued: g_main_context_invoke
// would run it on the calling thread whenever the main thread is not in its loop just then, and
// GTK belongs to the main thread alone.
void requestRedraw() {
    if (!g_hasWidget || g_redrawPending.exchange(1)) return;
    const int fd = g_wakeFd;
    if (fd < 0) {
        g_idle_add_full(G_PRIORITY_DEFAULT, redrawOnMain, nullptr, nullptr);
        return;
    }
    const uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Under the paint lock: the images sized for the view; a new size starts from a white window.
void sizeImages(int w, int h) {
    if (g_image.width == w && g_image.height == h) return;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    g_image.window.assign(n, 0xFFFFFFu);
    g_image.frame.assign(n, 0xFFFFFFu);
    g_image.width = w;
    g_image.height = h;
    g_image.sizeChanged = true;
    g_image.wholeNext = true;
    g_image.surface = RS_wrapPixels(g_image.window.data(), w, h, w * 4);
}

// Under the paint lock: the window image changed there (whole: everywhere).
void markChanged(int x, int y, int w, int h) {
    g_image.changed.addRect(x, y, w, h);
    g_image.damage.addRect(x, y, w, h);
}
void markWhole() {
    markChanged(0, 0, g_image.width, g_image.height);
}

// Under the paint lock: one transition step onto the window; false once the window went away.
bool applyStep(const TR_Step &step) {
    if (!g_image.bound) return false;
    TR_applyStep(g_image.window.data(), g_image.width, g_image.frame.data(), g_image.width, g_image.width,
                 g_image.height, step);
    markWhole();
    return true;
}

void runTransition(const char *word, int width) {
    const std::vector<TR_Step> first = TR_plan(word, width, 0);
    if (first.empty()) return;
    const uint32_t start = SYS_tickCount();
    {
        PaintLock lock;
        if (!applyStep(first.front())) return;
    }
    requestRedraw();
    const std::vector<TR_Step> steps = TR_plan(word, width, SYS_tickCount() - start);
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) {
            PaintLock lock;
            if (!applyStep(steps[i])) return;
        }
        if (i > 0) requestRedraw();
        if (steps[i].sleepMs > 0) SYS_sleep(steps[i].sleepMs);
    }
}

// Engine thread: the shown bitmap into the window image, with the transition word when there is one.
void present(const char *word) {
    int32_t w = 0, h = 0;
    GW_getViewSize(&w, &h);
    if (w <= 0 || h <= 0) return;
    // Told with the size: the main thread may take it when the engine has moved on.
    const bool ofPage = ENG_state() >= 4;
    bool animate = false;
    {
        PaintLock lock;
        if (!g_image.bound) return;
        g_image.background = DR_getBackgroundColor();
        // A window of another size holds no old picture to move.
        animate = g_image.width == w && g_image.height == h && TR_kindOf(word) == TR_Kind::Animated;
        sizeImages(w, h);
        if (g_image.sizeChanged) {
            g_image.sizeOfPage = ofPage;
        } else if (ofPage && !g_image.sizeOfPage) {
            // The first page drawn at the size of the notice before it: the size is the page's now.
            g_image.sizeOfPage = true;
            g_image.sizeChanged = true;
        }
        // Without an animation the frame goes straight into the window image, and only what
        // changed since the last frame (surface version 2) while the window image holds that one.
        const bool whole = animate || g_image.wholeNext;
        QPL_Surface frame{whole ? 1 : 2, w, h, w * 4, animate ? g_image.frame.data() : g_image.window.data()};
        if (!GW_paintView(&frame)) return;
        if (!animate) {
            int32_t box[4];
            if (GW_hostCopyBox(box)) markChanged(box[0], box[1], box[2], box[3]);
            g_image.wholeNext = false;
        }
    }
    if (animate) {
        runTransition(word, w);
        PaintLock lock;
        if (!g_image.bound || g_image.width != w || g_image.height != h) return;
        std::memcpy(g_image.window.data(), g_image.frame.data(), g_image.window.size() * sizeof(uint32_t));
        markWhole();
    }
    requestRedraw();
}

// A notice or a pressed button shows at once; the page's transition waits for the page's frame.
void presentRect() {
    present("");
}

} // namespace

void FP_bind(GtkWidget *widget) {
    watchWakeUps();
    g_widget = widget;
    g_hasWidget = widget != nullptr;
    bool holdsFrame = false;
    {
        PaintLock lock;
        if (g_image.bound) {
            // A widget for the image the engine has been drawing (it started before the window):
            // the widget takes the image's size and picture as it stands.
            holdsFrame = g_image.width > 0 && g_image.height > 0;
            g_image.sizeChanged = holdsFrame;
            markWhole();
        }
        g_image.bound = true;
    }
    GW_setPresentHook(FP_present);
    GW_setPresentRectHook(presentRect);
    if (holdsFrame)
        requestRedraw(); // the engine draws into this image already
    else
        GW_setHostSurface(&g_image.surface);
}

void FP_unbind() {
    GW_setHostSurface(nullptr);
    {
        PaintLock lock;
        g_image.bound = false;
        g_image.window = {};
        g_image.frame = {};
        g_image.width = g_image.height = 0;
        g_image.changed = g_image.damage = GW_Extent{};
        g_image.sizeChanged = false;
        g_image.sizeOfPage = false;
        g_image.wholeNext = true;
        g_image.surface = RS_Surface{0, 0, 0, nullptr, false};
    }
    g_widget = nullptr;
    g_hasWidget = false;
    if (g_shown) {
        cairo_surface_destroy(g_shown);
        g_shown = nullptr;
    }
}

void FP_setSizeHook(void (*hook)(int width, int height, int ofPage)) {
    g_sizeHook = hook;
}

void FP_present() {
    char word[12];
    DR_takeDirection(word, sizeof word);
    present(word);
}


uint32_t FP_background() {
    PaintLock lock;
    return g_image.background;
}

void FP_setOrigin(int x, int y) {
    g_originX = x;
    g_originY = y;
}

int FP_takeDamage(int *x, int *y, int *width, int *height) {
    PaintLock lock;
    const GW_Extent d = g_image.damage;
    g_image.damage = GW_Extent{};
    if (d.empty()) return 0;
    *x = d.x0, *y = d.y0, *width = d.x1 - d.x0, *height = d.y1 - d.y0;
    return 1;
}

int FP_takeSize(int *width, int *height, int *ofPage) {
    PaintLock lock;
    if (!g_image.sizeChanged) return 0;
    g_image.sizeChanged = false;
    if (width) *width = g_image.width;
    if (height) *height = g_image.height;
    if (ofPage) *ofPage = g_image.sizeOfPage;
    return 1;
}

void FP_size(int *width, int *height) {
    PaintLock lock;
    if (width) *width = g_image.width;
    if (height) *height = g_image.height;
}

int FP_pageSize(int *width, int *height) {
    PaintLock lock;
    if (!g_image.sizeOfPage || g_image.width <= 0 || g_image.height <= 0) return 0;
    if (width) *width = g_image.width;
    if (height) *height = g_image.height;
    return 1;
}

namespace {

// While an edit overlay is on the screen, what the engine thread does to it (Enter closes it, a
// value fills it) may come without a new frame: the window is drawn again when it does, within
// 100 ms, until the overlay is gone from the screen.
guint g_overlayWatch = 0;

gboolean checkOverlays(gpointer) {
    if (!g_widget || !g_overlaysShown) {
        g_overlayWatch = 0;
        return G_SOURCE_REMOVE;
    }
    if (EDIT_needsPaint()) gtk_widget_queue_draw(g_widget);
    return G_SOURCE_CONTINUE;
}

void watchOverlays() {
    if (!g_overlayWatch) g_overlayWatch = g_timeout_add(100, checkOverlays, nullptr);
}

} // namespace

int FP_draw(cairo_t *cr, uint32_t background) {
    int w = 0, h = 0;
    {
        PaintLock lock;
        w = g_image.width;
        h = g_image.height;
        // Overlays painted last time that changed or went (Enter closed the edit box) are painted
        // over a whole copy of the frame, also when the frame itself did not change.
        if (g_image.bound && w > 0 && h > 0 &&
            (!g_image.changed.empty() || !g_shown || (g_overlaysShown && EDIT_needsPaint()))) {
            // What changed is copied; all of it into a new copy, or over overlays painted last time.
            GW_Extent copy = g_image.changed;
            if (!g_shown || cairo_image_surface_get_width(g_shown) != w || cairo_image_surface_get_height(g_shown) != h) {
                if (g_shown) cairo_surface_destroy(g_shown);
                g_shown = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
                copy = GW_Extent{0, 0, w, h};
            }
            if (g_overlaysShown) copy = GW_Extent{0, 0, w, h};
            copy = copy.within(w, h);
            cairo_surface_flush(g_shown);
            unsigned char *dst = cairo_image_surface_get_data(g_shown);
            const int stride = cairo_image_surface_get_stride(g_shown);
            for (int y = copy.y0; !copy.empty() && y < copy.y1; ++y)
                std::memcpy(dst + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(copy.x0) * 4,
                            g_image.window.data() + static_cast<size_t>(y) * static_cast<size_t>(w) + copy.x0,
                            static_cast<size_t>(copy.x1 - copy.x0) * sizeof(uint32_t));
            g_image.changed = GW_Extent{};
            // The edit overlays lie over the frame; a frame that follows their hiding is a full one.
            if (EDIT_getVisible() || EDIT_needsPaint()) {
                QPL_Surface s{1, w, h, stride, reinterpret_cast<uint32_t *>(dst)};
                EDIT_paint(&s);
            }
            // Still shown, or changed (hidden) by the engine thread since they were painted.
            g_overlaysShown = EDIT_getVisible() || EDIT_needsPaint();
            cairo_surface_mark_dirty(g_shown);
        } else if (g_shown && EDIT_needsPaint()) {
            cairo_surface_flush(g_shown);
            QPL_Surface s{1, cairo_image_surface_get_width(g_shown), cairo_image_surface_get_height(g_shown),
                          cairo_image_surface_get_stride(g_shown),
                          reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(g_shown))};
            EDIT_paint(&s);
            g_overlaysShown = EDIT_getVisible() || EDIT_needsPaint();
            cairo_surface_mark_dirty(g_shown);
        }
    }
    if (g_overlaysShown) watchOverlays();
    cairo_save(cr);
    cairo_set_source_rgb(cr, ((background >> 16) & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                         (background & 0xFF) / 255.0);
    cairo_paint(cr);
    int painted = 0;
    if (g_shown) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, g_shown, g_originX, g_originY);
        cairo_rectangle(cr, g_originX, g_originY, cairo_image_surface_get_width(g_shown),
                        cairo_image_surface_get_height(g_shown));
        cairo_fill(cr);
        painted = 1;
    }
    cairo_restore(cr);
    return painted;
}

int FP_snapshot(uint32_t **pixels, int *width, int *height) {
    if (!pixels) return 0;
    *pixels = nullptr;
    PaintLock lock;
    if (!g_image.bound || g_image.width <= 0 || g_image.height <= 0) return 0;
    *pixels = new uint32_t[g_image.window.size()];
    std::memcpy(*pixels, g_image.window.data(), g_image.window.size() * sizeof(uint32_t));
    if (width) *width = g_image.width;
    if (height) *height = g_image.height;
    return 1;
}
