// The desktop view: drawing, input and the view's commands.
#include "desktop/view.h"

#include "desktop/app.h"
#include "desktop/engine_jobs.h"
#include "desktop/frame_publisher.h"
#include "desktop/host_dialogs.h"
#include "desktop/key_state.h"
#include "desktop/placement.h"
#include "desktop/settings_view.h"
#include "engine/engine.h"
#include "engine/engine_close.h"
#include "engine/host_interface.h"
#include "engine/input_queue.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/teq_reader.h"
#include "engine/view_manager.h"
#include "foundation/host_hooks.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "foundation/platform_system.h"
#include "graphics/edit_fields.h"
#include "graphics/images.h"
#include "graphics/notices.h"
#include "graphics/view.h"
#include "qplib.h"
#include "services/web_server.h"
#include "values/containers.h"
#include "values/station_list.h"
#include "values/sysvars.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The page area's size until the first frame tells the page's.
constexpr int kFirstW = 640, kFirstH = 480;

struct View {
    GtkWidget *scroller = nullptr;
    GtkWidget *area = nullptr;
    bool pressed = false;  // a left press was forwarded
    bool ignore = false;   // a left press was swallowed: its moves and release are dropped
    KSM_State keys;
    float zoom = 1.0f;     // the hot keys' page factor
    int cursorHidden = 0;
    int lastW = 0, lastH = 0;
    bool fullScreen = false; // the page is aligned on the screen by "view_alignment"
    int originX = 0, originY = 0; // where the page is shown in the drawing area
    void (*about)() = nullptr;
} g_view;

uint32_t debugFlags() {
    return OEM_debugFlags();
}

int debugLevel() {
    return DSET_read().debugLevel;
}

// Engine colours are 0x00BBGGRR; cairo wants red, green, blue.
uint32_t toRgb(uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

uint32_t backgroundColour() {
    return toRgb(DSET_read().backgroundSet ? CFG_backgroundColour() : FP_background());
}

// ---- Drawing ---------------------------------------------------------------------------------

gboolean onDraw(GtkWidget *w, cairo_t *cr, gpointer) {
    if (debugFlags() & 1) LOG_printStr(0, "CView::OnDraw()\n", nullptr);
    GW_takeWindowSize(gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
    int x = 0, y = 0;
    if (g_view.fullScreen) {
        int pageW = 0, pageH = 0;
        FP_size(&pageW, &pageH);
        PL_alignPage(DSET_read().viewAlignment, gtk_widget_get_allocated_width(w),
                     gtk_widget_get_allocated_height(w),
                     pageW, pageH, &x, &y);
    }
    g_view.originX = x;
    g_view.originY = y;
    FP_setOrigin(x, y);
    FP_draw(cr, backgroundColour());
    return TRUE;
}

// The window's page area: the engine fits pages to it (scale 0) and reloads the page when it
// changes while the page fits the window.
void onAllocate(GtkWidget *, GdkRectangle *a, gpointer) {
    if (a->width == g_view.lastW && a->height == g_view.lastH) return;
    g_view.lastW = a->width;
    g_view.lastH = a->height;
    QPL_onSize(a->width, a->height);
}

void onUnrealize(GtkWidget *, gpointer) {
    FP_unbind(); // before the widget's surface goes: the engine stops copying at once
}

// The edit overlay is painted over the frame when the window is drawn: what it took (a key, a
// selection) shows at once, also on a page whose frame does not change (a CODESYS page at rest).
void showOverlayChange() {
    if (g_view.area && EDIT_needsPaint()) gtk_widget_queue_draw(g_view.area);
}

// ---- Pointer ---------------------------------------------------------------------------------

// The page's coordinates of a point in the drawing area: the page may be aligned on the screen.
int pageX(double x) {
    return static_cast<int>(x) - g_view.originX;
}
int pageY(double y) {
    return static_cast<int>(y) - g_view.originY;
}

// A press beyond the configured page (positive limits only) is not the page's.
bool insidePageLimits(int x, int y) {
    int32_t tw = 0, th = 0;
    DR_getTeqSize(&tw, &th);
    const DSET_View s = DSET_read();
    const int limitsX[] = {tw, s.setWidth}, limitsY[] = {th, s.setHeight};
    for (int l : limitsX)
        if (l > 0 && x > l) return false;
    for (int l : limitsY)
        if (l > 0 && y > l) return false;
    return true;
}

gboolean onPress(GtkWidget *w, GdkEventButton *e, gpointer) {
    if (e->type != GDK_BUTTON_PRESS) return TRUE; // a double click's second press came as a press already
    const int x = pageX(e->x), y = pageY(e->y);
    if (e->button == 3 || e->button == 2) {
        (e->button == 3 ? QPL_mouseRightButton : QPL_mouseMiddleButton)(1, x, y);
        return TRUE;
    }
    if (e->button != 1) return FALSE;
    if (g_view.keys.heldKey != 0) { // a hardware key is being processed: the press is swallowed
        g_view.ignore = true;
        return TRUE;
    }
    gtk_widget_grab_focus(w);
    EDIT_commitVisible();
    if (!insidePageLimits(x, y)) return TRUE;
    g_view.pressed = true;
    QPL_mouseDown(x, y);
    return TRUE;
}

gboolean onRelease(GtkWidget *, GdkEventButton *e, gpointer) {
    const int x = pageX(e->x), y = pageY(e->y);
    if (e->button == 3 || e->button == 2) {
        (e->button == 3 ? QPL_mouseRightButton : QPL_mouseMiddleButton)(0, x, y);
        return TRUE;
    }
    if (e->button != 1) return FALSE;
    if (g_view.ignore) {
        g_view.ignore = false;
        return TRUE;
    }
    if (g_view.pressed) QPL_mouseUp(x, y);
    g_view.pressed = false;
    return TRUE;
}

// The wheel goes to the page's object under the pointer (a list scrolls); the window's own
// scroll bars still move a page larger than the window.
gboolean onScroll(GtkWidget *, GdkEventScroll *e, gpointer) {
    int steps = 0;
    if (e->direction == GDK_SCROLL_UP) steps = -1;
    else if (e->direction == GDK_SCROLL_DOWN) steps = 1;
    else if (e->direction == GDK_SCROLL_SMOOTH && e->delta_y != 0) steps = e->delta_y > 0 ? 1 : -1;
    if (steps && !g_view.ignore) HI_mouseWheel(steps, pageX(e->x), pageY(e->y));
    return FALSE;
}

void followCursorHide(GtkWidget *w) {
    const int hide = SV_getCursorHide() != 0;
    if (hide == g_view.cursorHidden || !gtk_widget_get_window(w)) return;
    g_view.cursorHidden = hide;
    GdkCursor *c = hide ? gdk_cursor_new_for_display(gtk_widget_get_display(w), GDK_BLANK_CURSOR) : nullptr;
    gdk_window_set_cursor(gtk_widget_get_window(w), c);
    if (c) g_object_unref(c);
}

gboolean onMotion(GtkWidget *w, GdkEventMotion *e, gpointer) {
    followCursorHide(w);
    if (g_view.ignore) return TRUE;
    const int x = pageX(e->x), y = pageY(e->y);
    if (EDIT_pointer(2, x, y)) { // a selection being drawn in the edit overlay
        showOverlayChange();
        return TRUE;
    }
    QPL_mouseMove(x, y);
    return TRUE;
}

// Touch points: GDK's sequences become the engine's fingers 0..9 in the order they began.
GdkEventSequence *g_fingers[IQ_FINGERS] = {};

int fingerOf(GdkEventSequence *s, bool begin) {
    for (int i = 0; i < IQ_FINGERS; ++i)
        if (g_fingers[i] == s) return i;
    if (!begin) return -1;
    for (int i = 0; i < IQ_FINGERS; ++i)
        if (!g_fingers[i]) {
            g_fingers[i] = s;
            return i;
        }
    return -1;
}

gboolean onTouch(GtkWidget *w, GdkEventTouch *e, gpointer) {
    const int x = pageX(e->x), y = pageY(e->y);
    const bool begin = e->type == GDK_TOUCH_BEGIN;
    const int finger = fingerOf(e->sequence, begin);
    if (finger < 0) return TRUE;
    if (begin) {
        gtk_widget_grab_focus(w);
        EDIT_commitVisible();
        QPL_onTouch(0, finger, x, y);
    } else if (e->type == GDK_TOUCH_UPDATE) {
        QPL_onTouch(2, finger, x, y);
    } else {
        QPL_onTouch(1, finger, x, y);
        g_fingers[finger] = nullptr;
    }
    return TRUE;
}

// ---- Keys ------------------------------------------------------------------------------------

// The engine's modifier word is the view's: the engine and the frame's commands read it.
void shareModifiers() {
    KEY_setModifiers((KEY_getModifiers() & ~(KEY_MOD_SHIFT | KEY_MOD_CTRL)) | g_view.keys.modifiers);
}

void postEvents(const KSM_Out &out) {
    for (const KSM_Event &e : out.events) {
        if (e.name)
            KEY_postKeyName(e.action, static_cast<int>(e.modifiers), e.name);
        else
            KEY_postKeyCode(e.action, static_cast<int>(e.modifiers), e.code);
    }
}

void runHotKey(KSM_Hot hot) {
    switch (hot) {
    case KSM_Hot::None: break;
    case KSM_Hot::ZoomIn:
    case KSM_Hot::ZoomOut: {
        g_view.zoom *= hot == KSM_Hot::ZoomIn ? 2.0f : 0.5f;
        const float zoom = g_view.zoom;
        JOB_post([zoom] {
            TEQ_setScale(zoom, 0);
            VM_reloadCurrentPage(0);
        });
        break;
    }
    case KSM_Hot::CloseLog: LOG_close(); break;
    // The settings block is the engine thread's: it reads, toggles and reloads these values.
    case KSM_Hot::ToggleDebug:
        JOB_post([] {
            // The log lowers the level from any thread when its file is full: set as it does.
            auto set = [](CFG_Settings &s, void *data) {
                std::atomic_ref<int32_t>(s.debug_level)
                    .store(*static_cast<int32_t *>(data), std::memory_order_relaxed);
            };
            int32_t level = std::atomic_ref<int32_t>(QP_Settings.debug_level).load(std::memory_order_relaxed);
            if (level & 0xFF) {
                LOG_printStr(0, "debug_level: 0\n", nullptr);
                LOG_flush();
                LOG_close();
                level &= ~0xFF;
                CFG_writeLocked(set, &level);
            } else {
                level |= 1;
                CFG_writeLocked(set, &level);
                LOG_printInt(0, "debug_level: %d\n", 1);
                LOG_flush();
            }
        });
        break;
    case KSM_Hot::ToggleFullRedraw:
        JOB_post([] {
            const int32_t on = !QP_Settings.full_redraw;
            CFG_setLocked(&CFG_Settings::full_redraw, on);
            if (QP_Settings.debug_level & 0xFF) LOG_printInt(0, "full_redraw: %d\n", on);
            if (on) VM_requestFullRedraw();
        });
        break;
    case KSM_Hot::About:
        KSM_forget(g_view.keys);
        JOB_post([] { OB_clearFocus(); });
        if (g_view.about) g_view.about();
        break;
    case KSM_Hot::Prompt:
        KSM_forget(g_view.keys);
        APP_promptAddress();
        break;
    case KSM_Hot::SaveConfig:
        JOB_post([] {
            if (QP_Settings.debug_level & 0xFF) LOG_printStr(0, "Save config file...\n", nullptr);
            CFG_save();
        });
        break;
    case KSM_Hot::Stop:
        VM_stop();
        ENG_abortTransfer();
        break;
    }
}

gboolean onKeyPress(GtkWidget *, GdkEventKey *e, gpointer) {
    const int vk = KSM_virtualKey(e->keyval);
    if (debugLevel() > 1) {
        LOG_printInt(0, "OnKeyDown(0x%x, ", vk);
        LOG_printInt(0, "%d, ", 1);
        LOG_printInt(0, "%d)\n", e->hardware_keycode);
    }
    if (debugFlags() & 0x4000) LOG_printInt(0, "QP_OnKeyDown(0x%x)\n", vk);
    // The numeric pad's Enter types what Return types (GDK gives it no character).
    const int ch = e->keyval == GDK_KEY_KP_Enter ? '\r' : static_cast<int>(gdk_keyval_to_unicode(e->keyval));
    const char *name = EDIT_keyName(vk);
    // The edit overlay, while it has the focus, takes its keys as an edit control would.
    if (name ? EDIT_key(1, name, g_view.keys.modifiers) : (ch && EDIT_char(3, ch, g_view.keys.modifiers))) {
        IQ_noteInput();
        showOverlayChange();
        return TRUE;
    }
    KSM_Out out;
    KSM_keyDown(g_view.keys, vk, out, e->hardware_keycode);
    if (ch) {
        if (debugFlags() & 0x4000) LOG_printInt(0, "   QP_OnChar(0x%x)\n", ch);
        const DSET_View s = DSET_read();
        KSM_char(g_view.keys, ch, {s.shiftHotkeys, s.kiosk}, out);
    }
    postEvents(out);
    runHotKey(out.hot);
    shareModifiers();
    return TRUE;
}

gboolean onKeyRelease(GtkWidget *, GdkEventKey *e, gpointer) {
    const int vk = KSM_virtualKey(e->keyval);
    const char *name = EDIT_keyName(vk);
    const bool held = g_view.keys.heldKey != 0 && e->hardware_keycode == g_view.keys.heldCode;
    if (name && !held && EDIT_key(2, name, g_view.keys.modifiers)) {
        showOverlayChange();
        return TRUE;
    }
    if (debugFlags() & 0x4000) LOG_printInt(0, "  QP_OnKeyUp(0x%x)\n", vk);
    KSM_Out out;
    KSM_keyUp(g_view.keys, vk, out, e->hardware_keycode);
    postEvents(out);
    shareModifiers();
    return TRUE;
}

// Keys released while another window or a menu has them never reach the view: none stays held,
// or every later press on the page would be swallowed for a key that is up.
void releaseAllKeys() {
    KSM_releaseAll(g_view.keys);
    shareModifiers();
}

gboolean onFocusOut(GtkWidget *, GdkEvent *, gpointer) {
    releaseAllKeys();
    return FALSE;
}

void onGrabNotify(GtkWidget *, gboolean wasGrabbed, gpointer) {
    if (!wasGrabbed) releaseAllKeys(); // a menu (or dialog) took the keys
}

// ---- Printing --------------------------------------------------------------------------------

struct PrintJob {
    std::unique_ptr<uint32_t[]> pixels;
    int width = 0, height = 0;
};

void drawPage(GtkPrintOperation *, GtkPrintContext *context, int, gpointer data) {
    auto *job = static_cast<PrintJob *>(data);
    if (!job->pixels || job->width <= 0) return;
    cairo_surface_t *s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(job->pixels.get()),
                                                             CAIRO_FORMAT_RGB24, job->width, job->height,
                                                             job->width * 4);
    cairo_t *cr = gtk_print_context_get_cairo_context(context);
    // The page fills the paper's width; its aspect ratio is kept.
    const double scale = gtk_print_context_get_width(context) / job->width;
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

} // namespace

GtkWidget *VIEW_create() {
    g_view.scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // The window's first size is the page area's: kFirstW x kFirstH until a page tells its own.
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(g_view.scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(g_view.scroller), TRUE);
    // A page larger than the window shows its scroll bars whether the pointer moves or not: GTK's
    // overlay indicators appear only with motion, which a touch panel and a still mouse never make.
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(g_view.scroller), FALSE);
    GtkWidget *area = gtk_drawing_area_new();
    g_view.area = area;
    gtk_widget_set_can_focus(area, TRUE);
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_TOUCH_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_widget_set_size_request(area, kFirstW, kFirstH); // until the first frame tells the page's size
    g_signal_connect(area, "draw", G_CALLBACK(onDraw), nullptr);
    g_signal_connect(area, "button-press-event", G_CALLBACK(onPress), nullptr);
    g_signal_connect(area, "button-release-event", G_CALLBACK(onRelease), nullptr);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(onMotion), nullptr);
    g_signal_connect(area, "scroll-event", G_CALLBACK(onScroll), nullptr);
    g_signal_connect(area, "touch-event", G_CALLBACK(onTouch), nullptr);
    g_signal_connect(area, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
    g_signal_connect(area, "key-release-event", G_CALLBACK(onKeyRelease), nullptr);
    g_signal_connect(area, "focus-out-event", G_CALLBACK(onFocusOut), nullptr);
    g_signal_connect(area, "grab-notify", G_CALLBACK(onGrabNotify), nullptr);
    g_signal_connect(area, "unrealize", G_CALLBACK(onUnrealize), nullptr);
    g_signal_connect(area, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer) { g_view.area = nullptr; }), nullptr);
    g_signal_connect(g_view.scroller, "size-allocate", G_CALLBACK(onAllocate), nullptr);
    gtk_container_add(GTK_CONTAINER(g_view.scroller), area);
    FP_bind(area);
    return g_view.scroller;
}

GtkWidget *VIEW_area() {
    return g_view.area;
}

void VIEW_reportFirstSize() {
    QPL_onSize(kFirstW, kFirstH);
}

void VIEW_setFullScreen(int on) {
    g_view.fullScreen = on != 0;
    if (g_view.area) gtk_widget_queue_draw(g_view.area);
}

void VIEW_setAboutHandler(void (*about)()) {
    g_view.about = about;
}

void VIEW_refresh() {
    if (debugFlags() & 1) LOG_printStr(0, "CView::OnViewRefresh()\n", nullptr);
    OEM_readSettings();
    JOB_post([] {
        if (STN_count() > 0) {
            STN_clear();
            STN_init();
        }
        IMG_clearCache();
        GDW_ClearAll(); // the view is made anew at the next redraw
        if (VM_getState() > 3) {
            char page[256] = "";
            CO_readValue("@CURRENT_PAGE", page);
            if (page[0]) VM_reloadCurrentPage(0);
        }
        VM_requestFullRedraw();
    });
    if (g_view.area) gtk_widget_queue_draw(g_view.area);
}

void VIEW_startWebServer() {
    if (WEB_isRunning()) return;
    const int ok = ENG_startWebServerThread(); // waits until the server listens or failed
    const int port = DSET_read().httpPort;
    char text[96];
    if (ok)
        std::snprintf(text, sizeof text, "\nStarting web server on port %i succeed", port);
    else
        std::snprintf(text, sizeof text, "Failed to start web server on port %i", port);
    DLG_messageBox(text, "Quillpane", ok ? HOST_MB_OK : HOST_MB_OK | HOST_MB_ICONERROR);
}

void VIEW_stopWebServer() {
    WEB_requestQuit();
}

void VIEW_toggleKeypad() {
    JOB_post([] {
        const int32_t sip = QP_Settings.sip != 0 ? 0 : 1;
        CFG_setLocked(&CFG_Settings::sip, sip);
        if (QP_Settings.debug_level & 0xFF) {
            LOG_printInt(0, "sip: %d\n", sip);
            LOG_flush();
        }
    });
}

int VIEW_keypadChecked() {
    return DSET_read().sip == 0;
}

int VIEW_fitChecked() {
    return REG_readInt("Settings", "view_mode", 0) == 2 || TEQ_getScaleMode() == 0.0f;
}

void VIEW_fitToWindow() {
    const int mode = VIEW_fitChecked() ? 1 : 2; // 1: back to the page's own size
    VM_requestFullRedraw();
    JOB_post([mode] {
        const float scale = mode == 1 ? 1.0f : 0.0f;
        CFG_writeLocked(
            [](CFG_Settings &s, void *data) {
                const bool own = *static_cast<const int *>(data) == 1;
                if (!own) s.kiosk = 0;
                else if (s.kiosk != 5 && s.kiosk != 6) s.kiosk = 6;
                s.scale_factor = own ? 1.0f : 0.0f;
            },
            const_cast<int *>(&mode));
        TEQ_setScaleMode(scale);
        TEQ_setScale(scale, 0);
        VM_reloadCurrentPage(0);
        if (mode == 1) {
            int32_t w = 0, h = 0;
            DR_getTeqSize(&w, &h);
            if (w > 0 && h > 0) SYS_resizeMainWindow(w, h);
        }
    });
    REG_writeInt("Settings", "view_mode", mode);
    if (g_view.area) gtk_widget_queue_draw(g_view.area);
}

void VIEW_capture() {
    int w = 0, h = 0;
    FP_size(&w, &h);
    // The engine asks for the file name (a dialog on this thread) and writes the view.
    JOB_post([w, h] { GW_saveViewBmp(nullptr, w, h); });
}

int VIEW_print(GtkWindow *parent, const char *exportPdf) {
    PrintJob job;
    uint32_t *pixels = nullptr;
    if (!FP_snapshot(&pixels, &job.width, &job.height)) return 0;
    job.pixels.reset(pixels);
    GtkPrintOperation *op = gtk_print_operation_new();
    gtk_print_operation_set_n_pages(op, 1); // one page is printed
    gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
    g_signal_connect(op, "draw-page", G_CALLBACK(drawPage), &job);
    GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
    if (exportPdf) {
        gtk_print_operation_set_export_filename(op, exportPdf);
        action = GTK_PRINT_OPERATION_ACTION_EXPORT;
    }
    GError *error = nullptr;
    const GtkPrintOperationResult r = gtk_print_operation_run(op, action, parent, &error);
    if (error) {
        LOG_printStr(0, "Printing failed: %s\n", error->message);
        g_error_free(error);
    }
    g_object_unref(op);
    return r == GTK_PRINT_OPERATION_RESULT_APPLY ? 1 : 0;
}
