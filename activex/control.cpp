// The viewer control: a drawing area that pumps the engine library from the host's main loop.
//
// One 20 ms timer drives everything. Its first tick binds the window and initialises the
// engine, its second starts the engine (on the host's page when a navigation waits, else on
// the configured start page); from then on each tick applies a pending navigation,
// polls QPL_update and acts on the code: paint, confirm a URL jump, report a view, or end.
// Frames are painted into an image of the client area (the control's device context); what
// differs from the shown image is taken over into it and only that part of the window is drawn
// again. The draw handler shows the image; the engine is never called from a draw.
#include "activex/engine_link.h"
#include "activex/module.h"
#include "activex/qpax.h"
#include "activex/qpax_module.h"
#include "foundation/strings.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <cstring>

namespace {

constexpr guint kTimerPeriodMs = 20;
constexpr int kUrlSize = 260; // a navigated URL, terminator included
constexpr guint32 kRunBackground = 0xFFFFFF;
constexpr guint32 kDesignBackground = 0xE8E8E8;
constexpr guint32 kTextColour = 0x707070;
constexpr const char *kProductName = "Kestrelwork Quillpane";
constexpr const char *kCaption = "Quillpane ActiveX";
constexpr const char *kEndedMessage = "Killme fired from the web HMI\nBye!";

constexpr int kStatePageLoaded = 4; // a page has loaded: AutoScale is written, an error is over
constexpr int kValueKindContainer = 5;

// AutoScale: nothing to do; a URL change happened with AutoScale on; the value is to be written.
enum AutoScalePending { kAutoScaleNone = 0, kAutoScaleAfterUrl = 1, kAutoScaleWrite = 2 };

int g_liveControls = 0; // every control of the process shares its one engine
// The control that pumps the engine: the first to tick while none does. Every other control of
// the process shows the engine's frames through it and is told what it is told.
QPAXCtrl *g_driver = nullptr;
GList *g_controls = nullptr; // the live controls, in the order they were made
// Every control that could drive was disabled and the engine stopped (QPL_stop): the next control
// to drive resumes it.
bool g_engineHeld = false;
// How many times the driver named an address and a view: a control that has seen fewer is told.
guint g_urlsNamed = 0, g_viewsNamed = 0;

} // namespace

struct _QPAXCtrl {
    GtkDrawingArea parent_instance;

    EngineLink link;
    char versionText[40];      // the engine version, read at the first draw
    gchar *lastUrl, *lastView; // texts of the last url-changed and view-changed
    gchar *pendingUrl;         // the last navigation not yet applied
    gboolean navigatePending;
    int engineReady;           // the timer initialised the engine
    int autoScalePending;      // AutoScalePending
    gboolean timerBusy;        // a tick is being processed
    int userMode;              // 1 run mode, 0 design mode
    guint32 startTick;         // when the engine was first started; 0 before
    gboolean autoScale;
    guint32 background;        // 0xRRGGBB
    int lastState, lastError;  // as last reported by status-changed and error
    gboolean firstDraw;

    int sizeW, sizeH;          // the client size the engine was last told; -1 before
    guint timer;               // the pump's source, 0 while stopped
    int borderStyle;
    gboolean enabled;
    gboolean ambientUserMode;  // the host's answers
    int ambientAutoScale;      // -1 while the host has none
    cairo_surface_t *frame;    // the client area as shown: what the engine painted last
    cairo_surface_t *painted;  // the engine's copy of the client area (its device context)
    guint urlsSeen, viewsSeen; // of g_urlsNamed and g_viewsNamed, those this control was told
    gboolean disposed;
};

G_DEFINE_FINAL_TYPE(QPAXCtrl, qpax_ctrl, GTK_TYPE_DRAWING_AREA)

enum {
    PROP_0,
    PROP_AUTO_SCALE,
    PROP_STATUS,
    PROP_MAJOR_VERSION,
    PROP_MINOR_VERSION,
    PROP_ERROR,
    PROP_BORDER_STYLE,
    PROP_ENABLED,
    N_PROPS
};
static GParamSpec *s_props[N_PROPS];

enum { SIGNAL_URL_CHANGED, SIGNAL_STATUS_CHANGED, SIGNAL_VIEW_CHANGED, SIGNAL_ERROR, N_SIGNALS };
static guint s_signals[N_SIGNALS];

namespace {

// ---- Geometry and the window --------------------------------------------------------------

// The border takes one pixel on each side; the rest is the client area the engine sees.
int borderInset(QPAXCtrl *self) {
    return self->borderStyle ? 1 : 0;
}

void clientSize(QPAXCtrl *self, int *w, int *h) {
    const int inset = borderInset(self);
    *w = MAX(gtk_widget_get_allocated_width(GTK_WIDGET(self)) - 2 * inset, 0);
    *h = MAX(gtk_widget_get_allocated_height(GTK_WIDGET(self)) - 2 * inset, 0);
}

// The engine hears of a new client size, as a window hears of it: only when it changed (GTK
// allocates again for many reasons, and each size the engine hears may fit the page anew).
void sizeChanged(QPAXCtrl *self) {
    if (self != g_driver) return; // the engine has one size: the driving control's
    int w, h;
    clientSize(self, &w, &h);
    if (w == self->sizeW && h == self->sizeH) return;
    self->sizeW = w;
    self->sizeH = h;
    QPL_onSize(w, h);
}

// The engine knows a window by its X window id: that of the X window the control shows in (its
// nearest native ancestor, normally the toplevel's); other back ends get an opaque handle. The
// control's own window stays client-side: a native child window is painted by GDK through a
// buffer of its own, where cairo leaves an image drawn from shared memory unsent, and the screen
// would keep showing the background.
QPL_Window windowHandle(QPAXCtrl *self) {
    GdkWindow *window = gtk_widget_get_window(GTK_WIDGET(self));
    if (!window) return 0;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_WINDOW(window)) {
        GdkWindow *shown = window;
        while (shown && !gdk_window_has_native(shown)) shown = gdk_window_get_parent(shown);
        return shown ? static_cast<QPL_Window>(gdk_x11_window_get_xid(shown)) : 0;
    }
#endif
    return reinterpret_cast<QPL_Window>(window);
}

guint32 tickCount() {
    const guint32 ms = static_cast<guint32>(g_get_monotonic_time() / 1000);
    return ms ? ms : 1;
}

void setSourceColour(cairo_t *cr, guint32 rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// An engine text as a signal carries it: UTF-8, or empty when it is not.
const char *engineText(const char *text) {
    return text && g_utf8_validate(text, -1, nullptr) ? text : "";
}

void replaceText(gchar **field, const char *text) {
    g_free(*field);
    *field = g_strdup(text);
}

// url-changed and view-changed name an address or a view: a text that is empty (or that was not
// UTF-8) names none, and is not sent.
void emitName(QPAXCtrl *self, int signal, gchar **last, const char *text) {
    if (!text || !text[0]) return;
    replaceText(last, text);
    g_signal_emit(self, s_signals[signal], 0, *last);
}

// The driver names an address or a view: it is sent, and every other control is told it too.
void nameForAll(QPAXCtrl *self, int signal, const char *text) {
    if (!text || !text[0]) return;
    const bool view = signal == SIGNAL_VIEW_CHANGED;
    emitName(self, signal, view ? &self->lastView : &self->lastUrl, text);
    guint &named = view ? g_viewsNamed : g_urlsNamed;
    (view ? self->viewsSeen : self->urlsSeen) = ++named;
}

// ---- The timer ---------------------------------------------------------------------------------

gboolean onTimer(gpointer data);

void startTimer(QPAXCtrl *self) {
    if (self->disposed) return; // a destroyed control pumps no more
    if (self->timer) g_source_remove(self->timer);
    self->timer = g_timeout_add(kTimerPeriodMs, onTimer, self);
}

void killTimer(QPAXCtrl *self) {
    if (!self->timer) return;
    g_source_remove(self->timer);
    self->timer = 0;
}

// ---- Dialogs --------------------------------------------------------------------------------------

GtkWindow *parentWindow(QPAXCtrl *self) {
    GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(self));
    return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void runModal(QPAXCtrl *self, GtkWidget *dialog) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parentWindow(self));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

void messageBox(QPAXCtrl *self, const char *text) {
    GtkWidget *box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s", text);
    gtk_window_set_title(GTK_WINDOW(box), kCaption);
    runModal(self, box);
}

// ---- Reports to the host ---------------------------------------------------------------------------

void reportState(QPAXCtrl *self, int state) {
    self->lastState = state;
    g_object_notify_by_pspec(G_OBJECT(self), s_props[PROP_STATUS]);
    g_signal_emit(self, s_signals[SIGNAL_STATUS_CHANGED], 0, state);
}

void reportError(QPAXCtrl *self, int error) {
    self->lastError = error;
    g_object_notify_by_pspec(G_OBJECT(self), s_props[PROP_ERROR]);
    g_signal_emit(self, s_signals[SIGNAL_ERROR], 0, error);
}

void setAutoScale(QPAXCtrl *self, gboolean on) {
    on = on ? TRUE : FALSE;
    if (self->autoScale == on) return;
    self->autoScale = on;
    g_object_notify_by_pspec(G_OBJECT(self), s_props[PROP_AUTO_SCALE]);
}

// ---- The pump --------------------------------------------------------------------------------------

// An image of the client area at the given size that keeps what the old one showed.
cairo_surface_t *resized(cairo_surface_t *old, int w, int h, guint32 background) {
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t *cr = cairo_create(image);
    setSourceColour(cr, background);
    cairo_paint(cr);
    if (old) {
        cairo_set_source_surface(cr, old, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(old);
    }
    cairo_destroy(cr);
    cairo_surface_flush(image);
    return image;
}

// The two images of the client area at its current size, holding the same pixels.
void clientImages(QPAXCtrl *self, int w, int h) {
    cairo_surface_t *old = self->frame;
    if (old && cairo_image_surface_get_width(old) == w && cairo_image_surface_get_height(old) == h) return;
    self->frame = resized(self->frame, w, h, self->background);
    self->painted = resized(self->painted, w, h, self->background);
}

// Where the engine's copy differs from what is shown: that part is taken over into the shown
// image and its box returned; false when nothing differs. The engine may hand over a frame
// whose pixels did not change, and a host window must not be drawn again for it.
bool takeDamage(QPAXCtrl *self, cairo_rectangle_int_t *box) {
    const int w = cairo_image_surface_get_width(self->frame), h = cairo_image_surface_get_height(self->frame);
    const int stride = cairo_image_surface_get_stride(self->frame);
    unsigned char *shownData = cairo_image_surface_get_data(self->frame);
    const unsigned char *paintedData = cairo_image_surface_get_data(self->painted);
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; y++) {
        auto *shown = reinterpret_cast<guint32 *>(shownData + static_cast<size_t>(y) * stride);
        auto *painted = reinterpret_cast<const guint32 *>(paintedData + static_cast<size_t>(y) * stride);
        if (std::memcmp(shown, painted, static_cast<size_t>(w) * 4) == 0) continue;
        int first = 0, last = w - 1;
        while (shown[first] == painted[first]) first++;
        while (shown[last] == painted[last]) last--;
        std::memcpy(shown + first, painted + first, static_cast<size_t>(last - first + 1) * 4);
        x0 = MIN(x0, first), x1 = MAX(x1, last);
        y0 = MIN(y0, y), y1 = y;
    }
    if (y1 < 0) return false;
    *box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
}

void paintFrame(QPAXCtrl *self) {
    int w, h;
    clientSize(self, &w, &h);
    if (w <= 0 || h <= 0) return;
    clientImages(self, w, h);
    // The engine's copy keeps what the last paint left (version 2): only what changed since is
    // copied into it.
    QPL_Surface dc{2, w, h, cairo_image_surface_get_stride(self->painted),
                   reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(self->painted))};
    QPL_onBeginDrawing();
    const int drew = QPL_paint(&dc, w, h);
    QPL_onEndDrawing();
    cairo_rectangle_int_t box;
    if (!drew || !takeDamage(self, &box)) return;
    cairo_surface_mark_dirty_rectangle(self->frame, box.x, box.y, box.width, box.height);
    const int inset = borderInset(self);
    gtk_widget_queue_draw_area(GTK_WIDGET(self), inset + box.x, inset + box.y, box.width, box.height);
}

void engineEnded(QPAXCtrl *self) {
    killTimer(self);
    reportState(self, 0);
    EL_shutdown();
    self->engineReady = 0;
    messageBox(self, kEndedMessage);
}

void tick(QPAXCtrl *self) {
    if (!self->engineReady) {
        QPL_setWndHandle(windowHandle(self));
        self->engineReady = EL_init(&self->link);
        return;
    }
    if (!self->startTick) {
        self->startTick = tickCount();
        // A navigation that waits is the first page. Starting the configured start page before
        // it would load a page the host never asked for, report that page's failure as the
        // control's error, and load the host's page twice.
        if (!self->navigatePending) EL_start(nullptr);
    }
    if (self->navigatePending) {
        char url[kUrlSize];
        STR_copyUtf8(url, self->pendingUrl ? self->pendingUrl : "", sizeof url);
        EL_start(url);
        self->navigatePending = FALSE;
        // The engine opens the host's own address without asking: the host hears of it here.
        nameForAll(self, SIGNAL_URL_CHANGED, engineText(url));
    }
    const QPL_Status &st = self->link.status;
    const int code = QPL_update(&self->link.status);
    if (st.state != self->lastState) reportState(self, st.state);
    // The engine forgets its error whenever it tries again; the error is over only once a page
    // has loaded, so a retry that fails the same way does not make it blink.
    if (st.error != self->lastError && (st.error != 0 || st.state >= kStatePageLoaded)) reportError(self, st.error);
    if (self->autoScalePending > kAutoScaleAfterUrl && st.state >= kStatePageLoaded) {
        QPL_write("QP_Config.AutoScaleEn", self->autoScale ? "1" : "0", kValueKindContainer);
        self->autoScalePending = kAutoScaleNone;
    }
    switch (code) {
    case QPL_UPDATE_PAINT:
        // Every frame offered is painted, whatever the state: the engine itself holds back those
        // of a page not drawn yet, and offers the failed-load screen and the last frame of a page
        // torn down before it was shown (the values a redundant pair's lost unit no longer gives,
        // while the other unit's page loads), which the screen must not go without.
        paintFrame(self);
        break;
    case QPL_UPDATE_ENDED:
        engineEnded(self);
        break;
    case QPL_UPDATE_URL_JUMP:
        nameForAll(self, SIGNAL_URL_CHANGED, engineText(st.url));
        QPL_confirmUrlJump(st.url);
        if (self->autoScale) self->autoScalePending = kAutoScaleAfterUrl;
        break;
    case QPL_UPDATE_VIEW:
        nameForAll(self, SIGNAL_VIEW_CHANGED, engineText(st.view));
        if (self->autoScalePending == kAutoScaleAfterUrl) self->autoScalePending = kAutoScaleWrite;
        break;
    default: // the other codes (2, 5, 14 ...) are not the control's
        break;
    }
}

// A control takes over the pump when none drives the engine: at the first tick of the process, or
// after the driving control went while others live on. An engine that runs on (its page, its
// start) is kept: it is only given this control's window and size, and offers its frame again.
void takeOverEngine(QPAXCtrl *self) {
    g_driver = self;
    self->sizeW = self->sizeH = -1;
    sizeChanged(self);
    if (!EL_isInitialised()) return; // the engine starts as for a first control
    QPL_setWndHandle(windowHandle(self));
    if (g_engineHeld) QPL_resume();
    g_engineHeld = false;
    self->engineReady = EL_init(&self->link);
    if (!self->startTick) self->startTick = tickCount();
}

// A navigation not applied yet goes to the control that drives the engine, and is made there.
void passNavigation(QPAXCtrl *from, QPAXCtrl *to) {
    if (!from->navigatePending) return;
    replaceText(&to->pendingUrl, from->pendingUrl);
    to->navigatePending = TRUE;
    from->navigatePending = FALSE;
    if (!to->timer && to->enabled) startTimer(to);
}

// The driving control is disabled or goes. Another enabled control that runs takes the pump
// over and the page goes on in it; with none, the engine stops (the process's controls all
// disabled), and the next control to drive resumes it. A disabled control never drives: no
// control shows its last frame as live.
void handOverEngine(QPAXCtrl *self) {
    if (self == g_driver) g_driver = nullptr;
    QPAXCtrl *next = nullptr;
    for (GList *l = g_controls; l && !next; l = l->next) {
        auto *other = static_cast<QPAXCtrl *>(l->data);
        if (other != self && !other->disposed && other->enabled && other->timer && other->userMode) next = other;
    }
    if (!next) {
        QPL_setWndHandle(0);
        QPL_stop();
        g_engineHeld = true;
        return;
    }
    passNavigation(self, next);
    takeOverEngine(next);
}

// A control that does not drive shows what the driver shows: the driver's image of the page at
// its own origin, its state, error, address and view. Its navigation goes to the driver.
void showDriven(QPAXCtrl *self, QPAXCtrl *driver) {
    passNavigation(self, driver);
    if (driver->lastState != self->lastState) reportState(self, driver->lastState);
    if (driver->lastError != self->lastError) reportError(self, driver->lastError);
    if (self->urlsSeen != g_urlsNamed) {
        self->urlsSeen = g_urlsNamed;
        emitName(self, SIGNAL_URL_CHANGED, &self->lastUrl, driver->lastUrl);
    }
    if (self->viewsSeen != g_viewsNamed) {
        self->viewsSeen = g_viewsNamed;
        emitName(self, SIGNAL_VIEW_CHANGED, &self->lastView, driver->lastView);
    }
    int w, h;
    clientSize(self, &w, &h);
    if (w <= 0 || h <= 0 || !driver->frame) return;
    clientImages(self, w, h);
    cairo_t *cr = cairo_create(self->painted);
    setSourceColour(cr, self->background);
    cairo_paint(cr);
    cairo_set_source_surface(cr, driver->frame, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(self->painted);
    cairo_rectangle_int_t box;
    if (!takeDamage(self, &box)) return;
    cairo_surface_mark_dirty_rectangle(self->frame, box.x, box.y, box.width, box.height);
    const int inset = borderInset(self);
    gtk_widget_queue_draw_area(GTK_WIDGET(self), inset + box.x, inset + box.y, box.width, box.height);
}

gboolean onTimer(gpointer data) {
    QPAXCtrl *self = QPAX_CTRL(data);
    const guint me = g_source_get_id(g_main_current_source());
    // A tick that comes while one runs (a dialog of the tick runs the main loop) does nothing.
    if (!self->userMode || self->timerBusy) return G_SOURCE_CONTINUE;
    self->timerBusy = TRUE;
    g_object_ref(self); // the host may let the control go from a signal or a dialog
    if (!g_driver) takeOverEngine(self);
    if (self == g_driver)
        tick(self);
    else
        showDriven(self, g_driver);
    self->timerBusy = FALSE;
    const gboolean keep = self->timer == me; // not stopped or started anew during the tick
    g_object_unref(self);
    return keep ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// ---- Changes that act on the engine ------------------------------------------------------------

void enabledChanged(QPAXCtrl *self) {
    if (g_driver && self != g_driver) { // only the driving control stops and resumes the engine
        if (self->enabled) {
            startTimer(self);
        } else {
            killTimer(self);
            passNavigation(self, g_driver);
        }
    } else if (self->enabled) {
        QPL_setWndHandle(windowHandle(self));
        QPL_resume();
        g_engineHeld = false;
        startTimer(self);
    } else {
        killTimer(self);
        handOverEngine(self);
    }
    gtk_widget_queue_draw(GTK_WIDGET(self));
}

void userModeChanged(QPAXCtrl *self) {
    const int mode = self->ambientUserMode ? 1 : 0;
    if (mode == self->userMode) return;
    self->userMode = mode;
    self->background = mode ? kRunBackground : kDesignBackground;
    gtk_widget_queue_draw(GTK_WIDGET(self));
}

void autoScaleChanged(QPAXCtrl *self, gboolean on) {
    setAutoScale(self, on);
    self->autoScalePending = kAutoScaleWrite;
}

void writeError(int error) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", error);
    QPL_write("QP_Config_Error", text, kValueKindContainer);
}

// ---- Drawing -------------------------------------------------------------------------------------------

void firstDraw(QPAXCtrl *self) {
    self->userMode = self->ambientUserMode ? 1 : 0;
    self->background = self->userMode ? kRunBackground : kDesignBackground;
    if (self->ambientAutoScale >= 0) setAutoScale(self, self->ambientAutoScale);
    char version[sizeof self->versionText];
    if (QPL_read("QP_APP_VERSION", version, sizeof version, kValueKindContainer))
        STR_copyUtf8(self->versionText, engineText(version), sizeof self->versionText);
    if (self->enabled) startTimer(self); // a disabled control's pump starts when it is enabled
    // The error and the state start at 0; no address or view is named before the engine names one.
    reportError(self, 0);
    reportState(self, 0);
}

void drawProductLine(QPAXCtrl *self, cairo_t *cr, int w, int h) {
    char *text = g_strdup_printf("%s v%s", kProductName, self->versionText);
    PangoLayout *layout = gtk_widget_create_pango_layout(GTK_WIDGET(self), text);
    int tw, th;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    setSourceColour(cr, kTextColour);
    cairo_move_to(cr, (w - tw) / 2, (h - th) / 2);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    g_free(text);
}

} // namespace

// ---- The widget --------------------------------------------------------------------------------------

static gboolean qpax_ctrl_draw(GtkWidget *widget, cairo_t *cr) {
    QPAXCtrl *self = QPAX_CTRL(widget);
    g_object_ref(self);
    if (self->firstDraw) {
        self->firstDraw = FALSE;
        firstDraw(self);
    }
    const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    setSourceColour(cr, self->background);
    cairo_paint(cr);
    if (self->userMode && self->enabled) {
        // The engine paints; what it painted last is shown.
        if (self->frame) {
            const int inset = borderInset(self);
            cairo_set_source_surface(cr, self->frame, inset, inset);
            cairo_rectangle(cr, inset, inset, cairo_image_surface_get_width(self->frame),
                            cairo_image_surface_get_height(self->frame));
            cairo_fill(cr);
            // Where a host gave the control a native X window of its own, cairo may keep the
            // image it sends through shared memory pending in the window's paint buffer, which
            // GDK then shows without it: sent now, it reaches the screen in every case.
            cairo_surface_flush(cairo_get_group_target(cr));
        }
    } else {
        drawProductLine(self, cr, w, h);
    }
    if (self->borderStyle) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
        cairo_stroke(cr);
    }
    g_object_unref(self);
    return FALSE;
}

static gboolean qpax_ctrl_button_press(GtkWidget *widget, GdkEventButton *event) {
    QPAXCtrl *self = QPAX_CTRL(widget);
    // A click on the control takes the keyboard focus, as a click on any GTK widget does: keys
    // typed then do nothing, where they would have gone on to a field of the host's the operator
    // is not looking at. Tab and a click elsewhere give it up.
    if (self->enabled && event->type == GDK_BUTTON_PRESS && !gtk_widget_has_focus(widget))
        gtk_widget_grab_focus(widget);
    // GTK reports each press of a double click itself; the 2BUTTON_PRESS that follows the
    // second one would be a third press.
    if (self->enabled && event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
        const int inset = borderInset(self);
        EL_mouseDown(&self->link, static_cast<int>(event->x) - inset, static_cast<int>(event->y) - inset);
    }
    return GTK_WIDGET_CLASS(qpax_ctrl_parent_class)->button_press_event
               ? GTK_WIDGET_CLASS(qpax_ctrl_parent_class)->button_press_event(widget, event)
               : GDK_EVENT_PROPAGATE;
}

static gboolean qpax_ctrl_button_release(GtkWidget *widget, GdkEventButton *event) {
    QPAXCtrl *self = QPAX_CTRL(widget);
    if (self->enabled && event->button == GDK_BUTTON_PRIMARY) {
        const int inset = borderInset(self);
        EL_mouseUp(&self->link, static_cast<int>(event->x) - inset, static_cast<int>(event->y) - inset);
    }
    return GTK_WIDGET_CLASS(qpax_ctrl_parent_class)->button_release_event
               ? GTK_WIDGET_CLASS(qpax_ctrl_parent_class)->button_release_event(widget, event)
               : GDK_EVENT_PROPAGATE;
}

static gboolean qpax_ctrl_motion_notify(GtkWidget *widget, GdkEventMotion *event) {
    QPAXCtrl *self = QPAX_CTRL(widget);
    if (self->enabled) {
        const int inset = borderInset(self);
        const int x = static_cast<int>(event->x) - inset, y = static_cast<int>(event->y) - inset;
        QPL_mouseMove(x, y);
        EL_mouseDrag(&self->link, x, y);
    }
    return GTK_WIDGET_CLASS(qpax_ctrl_parent_class)->motion_notify_event
               ? GTK_WIDGET_CLASS(qpax_ctrl_parent_class)->motion_notify_event(widget, event)
               : GDK_EVENT_PROPAGATE;
}

static void qpax_ctrl_size_allocate(GtkWidget *widget, GtkAllocation *allocation) {
    GTK_WIDGET_CLASS(qpax_ctrl_parent_class)->size_allocate(widget, allocation);
    sizeChanged(QPAX_CTRL(widget));
}

static void qpax_ctrl_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    QPAXCtrl *self = QPAX_CTRL(object);
    switch (id) {
    case PROP_AUTO_SCALE: g_value_set_boolean(value, self->autoScale); break;
    case PROP_STATUS: g_value_set_int(value, self->lastState); break;
    case PROP_MAJOR_VERSION: g_value_set_int(value, 1); break;
    case PROP_MINOR_VERSION: g_value_set_int(value, 8); break;
    case PROP_ERROR: g_value_set_int(value, self->lastError); break;
    case PROP_BORDER_STYLE: g_value_set_int(value, self->borderStyle); break;
    case PROP_ENABLED: g_value_set_boolean(value, self->enabled); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

static void qpax_ctrl_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    QPAXCtrl *self = QPAX_CTRL(object);
    switch (id) {
    case PROP_AUTO_SCALE:
        autoScaleChanged(self, g_value_get_boolean(value));
        break;
    case PROP_ERROR:
        writeError(g_value_get_int(value));
        break;
    case PROP_BORDER_STYLE: {
        const int style = g_value_get_int(value);
        if (style == self->borderStyle) break;
        self->borderStyle = style;
        sizeChanged(self);
        gtk_widget_queue_draw(GTK_WIDGET(self));
        g_object_notify_by_pspec(object, pspec);
        break;
    }
    case PROP_ENABLED: {
        const gboolean on = g_value_get_boolean(value) ? TRUE : FALSE;
        if (on == self->enabled) break;
        self->enabled = on;
        enabledChanged(self);
        g_object_notify_by_pspec(object, pspec);
        break;
    }
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

// Destroying the widget ends its part in the engine, even while a host still holds a reference.
static void qpax_ctrl_dispose(GObject *object) {
    QPAXCtrl *self = QPAX_CTRL(object);
    killTimer(self);
    if (!self->disposed) {
        self->disposed = TRUE;
        // The engine is the process's: it goes with the last control. While others live, an
        // enabled one that runs drives it on (and gives it its window).
        g_controls = g_list_remove(g_controls, self);
        if (--g_liveControls == 0) {
            g_driver = nullptr;
            g_engineHeld = false;
            EL_shutdown();
        } else if (self == g_driver) {
            handOverEngine(self);
        }
    }
    G_OBJECT_CLASS(qpax_ctrl_parent_class)->dispose(object);
}

static void qpax_ctrl_finalize(GObject *object) {
    QPAXCtrl *self = QPAX_CTRL(object);
    g_free(self->lastUrl);
    g_free(self->lastView);
    g_free(self->pendingUrl);
    if (self->frame) cairo_surface_destroy(self->frame);
    if (self->painted) cairo_surface_destroy(self->painted);
    AX_objectDestroyed();
    G_OBJECT_CLASS(qpax_ctrl_parent_class)->finalize(object);
}

static void qpax_ctrl_class_init(QPAXCtrlClass *klass) {
    GObjectClass *object = G_OBJECT_CLASS(klass);
    GtkWidgetClass *widget = GTK_WIDGET_CLASS(klass);
    object->get_property = qpax_ctrl_get_property;
    object->set_property = qpax_ctrl_set_property;
    object->dispose = qpax_ctrl_dispose;
    object->finalize = qpax_ctrl_finalize;
    widget->draw = qpax_ctrl_draw;
    widget->button_press_event = qpax_ctrl_button_press;
    widget->button_release_event = qpax_ctrl_button_release;
    widget->motion_notify_event = qpax_ctrl_motion_notify;
    widget->size_allocate = qpax_ctrl_size_allocate;

    constexpr auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | G_PARAM_EXPLICIT_NOTIFY);
    constexpr auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS | G_PARAM_EXPLICIT_NOTIFY);
    s_props[PROP_AUTO_SCALE] = g_param_spec_boolean("auto-scale", "AutoScale", "Fit the pages to the control", FALSE, rw);
    s_props[PROP_STATUS] = g_param_spec_int("status", "Status", "The engine state last reported", G_MININT32,
                                            G_MAXINT32, 0, ro);
    s_props[PROP_MAJOR_VERSION] = g_param_spec_int("major-version", "MajorVersion", "1", 1, 1, 1, ro);
    s_props[PROP_MINOR_VERSION] = g_param_spec_int("minor-version", "MinorVersion", "8", 8, 8, 8, ro);
    s_props[PROP_ERROR] = g_param_spec_int("error", "Error", "The last page-load error", G_MININT32, G_MAXINT32, 0, rw);
    s_props[PROP_BORDER_STYLE] = g_param_spec_int("border-style", "BorderStyle", "0 none, 1 a thin frame", 0, 1, 0, rw);
    s_props[PROP_ENABLED] = g_param_spec_boolean("enabled", "Enabled", "Whether the engine runs and takes input",
                                                 TRUE, rw);
    g_object_class_install_properties(object, N_PROPS, s_props);

    const GType type = G_TYPE_FROM_CLASS(klass);
    s_signals[SIGNAL_URL_CHANGED] = g_signal_new("url-changed", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
                                                 G_TYPE_NONE, 1, G_TYPE_STRING);
    s_signals[SIGNAL_STATUS_CHANGED] = g_signal_new("status-changed", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                                                    nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
    s_signals[SIGNAL_VIEW_CHANGED] = g_signal_new("view-changed", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                                                  nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
    s_signals[SIGNAL_ERROR] =
        g_signal_new("error", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
}

static void qpax_ctrl_init(QPAXCtrl *self) {
    self->background = kDesignBackground;
    self->firstDraw = TRUE;
    self->enabled = TRUE;
    self->ambientUserMode = TRUE;
    self->ambientAutoScale = -1;
    self->sizeW = self->sizeH = -1;
    gtk_widget_set_can_focus(GTK_WIDGET(self), TRUE);
    gtk_widget_add_events(GTK_WIDGET(self),
                          GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    g_liveControls++;
    g_controls = g_list_append(g_controls, self);
    AX_objectCreated();
}

// ---- Methods ------------------------------------------------------------------------------------------

GtkWidget *qpax_ctrl_new(void) {
    return GTK_WIDGET(g_object_new(QPAX_TYPE_CTRL, nullptr));
}

void qpax_ctrl_navigate(QPAXCtrl *ctrl, const char *url) {
    g_return_if_fail(QPAX_IS_CTRL(ctrl));
    g_return_if_fail(url != nullptr);
    if (!ctrl->enabled) return;
    replaceText(&ctrl->pendingUrl, url);
    ctrl->navigatePending = TRUE;
    startTimer(ctrl);
}

void qpax_ctrl_about_box(QPAXCtrl *ctrl) {
    g_return_if_fail(QPAX_IS_CTRL(ctrl));
    GtkWidget *dialog = gtk_dialog_new_with_buttons("About QPAX Control", nullptr, GTK_DIALOG_MODAL, "_OK",
                                                    GTK_RESPONSE_OK, nullptr);
    char *text = g_strdup_printf("%s v%s\n%s, version 1.8", kProductName, ctrl->versionText, AX_CTRL_TYPE_NAME);
    GtkWidget *label = gtk_label_new(text);
    g_free(text);
    gtk_widget_set_margin_start(label, 24);
    gtk_widget_set_margin_end(label, 24);
    gtk_widget_set_margin_top(label, 16);
    gtk_widget_set_margin_bottom(label, 16);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), label);
    gtk_widget_show_all(dialog);
    runModal(ctrl, dialog);
}

void qpax_ctrl_set_ambient_user_mode(QPAXCtrl *ctrl, gboolean run_mode) {
    g_return_if_fail(QPAX_IS_CTRL(ctrl));
    ctrl->ambientUserMode = run_mode ? TRUE : FALSE;
    userModeChanged(ctrl);
}

void qpax_ctrl_set_ambient_auto_scale(QPAXCtrl *ctrl, gboolean on) {
    g_return_if_fail(QPAX_IS_CTRL(ctrl));
    ctrl->ambientAutoScale = on ? 1 : 0;
    autoScaleChanged(ctrl, on);
}

void qpax_ctrl_show_property_pages(QPAXCtrl *ctrl) {
    g_return_if_fail(QPAX_IS_CTRL(ctrl));
    gchar **ids = qpax_ctrl_get_prop_page_ids();
    for (gchar **id = ids; *id; id++) {
        GType type = 0;
        if (DllGetClassObject(*id, &type) != QPAX_S_OK) continue;
        GtkWidget *page = GTK_WIDGET(g_object_new(type, nullptr));
        gtk_widget_show_all(page);
        runModal(ctrl, page);
    }
    g_strfreev(ids);
}

const char *qpax_ctrl_get_class_id(void) {
    return AX_CTRL_CLASS_ID;
}

guint qpax_ctrl_get_misc_status(void) {
    return AX_MISC_STATUS;
}

gchar **qpax_ctrl_get_prop_page_ids(void) {
    gchar **ids = g_new0(gchar *, 2);
    ids[0] = g_strdup(AX_PAGE_CLASS_ID);
    return ids;
}
