// The desktop program's main window.
#include "desktop/main_frame.h"

#include "desktop/frame_publisher.h"
#include "desktop/host_dialogs.h"
#include "desktop/main_calls.h"
#include "desktop/placement.h"
#include "desktop/recent_files.h"
#include "desktop/settings_view.h"
#include "desktop/view.h"
#include "foundation/host_hooks.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_system.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "engine/engine.h"
#include "engine/engine_close.h"
#include "graphics/view.h"
#include "services/web_server.h"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Frame {
    GtkWindow *window = nullptr;
    GtkWidget *menubar = nullptr, *toolbar = nullptr, *statusbar = nullptr, *view = nullptr;
    GtkWidget *caps = nullptr, *num = nullptr, *scroll = nullptr;
    GtkAccelGroup *accels = nullptr;
    MF_AppCommands app{};
    int instance = 0;
    bool fullScreen = false;
    bool maximized = false;
    bool firstShow = true;
    PL_Rect normal{0, 0, 0, 0}; // the normal window's rectangle, followed while it moves
    // Full screen keeps the placement it left: leaving puts the window back there once the
    // window manager says the full-screen state is gone.
    PL_Rect beforeFullScreen{0, 0, 0, 0};
    bool wasMaximized = false;
    bool restorePending = false;
    // A first run (no placement stored) sizes the window to the first page it shows.
    bool fitToFirstPage = false;
    bool leftFullScreen = false; // full screen was left in this run
    // That size, held while a manager restores the window left full screen: until when (monotonic
    // microseconds; 0: not held), and the last size of the manager's that was answered.
    gint64 fitUntil = 0;
    int fitSeenW = 0, fitSeenH = 0;
    bool updating = false;      // check marks being set: their toggles are not commands
} g;

// ---- Menus -------------------------------------------------------------------------------------

enum Check { NoCheck, CheckToolbar, CheckStatusBar, CheckFullScreen, CheckFit, CheckKeypad, CheckAgent };
enum Enable { EnAlways, EnNever, EnLogFile, EnWebStopped, EnWebRunning, EnTwoMonitors, EnThreeMonitors, EnAgentIdle };

struct Item {
    const char *label;        // "" for a separator
    const char *prompt;       // the status bar's text while the item is selected
    void (*run)();
    Check check = NoCheck;
    Enable enable = EnAlways;
    guint key = 0;            // the accelerator shown (and bound when bind is set)
    GdkModifierType mods = GdkModifierType(0);
    bool bind = true;
};

struct MenuDef {
    const char *label;
    std::vector<Item> items;
};

struct Built {
    GtkWidget *widget;
    Check check;
    Enable enable;
};
std::vector<Built> g_items;

int monitorCount() {
    return gdk_display_get_n_monitors(gdk_display_get_default());
}

bool enabled(Enable e) {
    switch (e) {
    case EnAlways: return true;
    case EnNever: return false;
    case EnLogFile: return g.app.logFileEnabled && g.app.logFileEnabled();
    case EnWebStopped: return !WEB_isRunning();
    case EnWebRunning: return WEB_isRunning();
    case EnTwoMonitors: return monitorCount() >= 2;
    case EnThreeMonitors: return monitorCount() >= 3;
    case EnAgentIdle: return !g.app.agentIdle || g.app.agentIdle();
    }
    return true;
}

bool checked(Check c) {
    switch (c) {
    case NoCheck: return false;
    case CheckToolbar: return gtk_widget_get_visible(g.toolbar);
    case CheckStatusBar: return gtk_widget_get_visible(g.statusbar);
    case CheckFullScreen: return g.fullScreen;
    case CheckFit: return VIEW_fitChecked();
    case CheckKeypad: return VIEW_keypadChecked();
    case CheckAgent: return g.app.agentAlive && g.app.agentAlive();
    }
    return false;
}

// The update handlers: every item's state when its menu opens.
void updateItems() {
    g.updating = true;
    for (const Built &b : g_items) {
        gtk_widget_set_sensitive(b.widget, enabled(b.enable));
        if (b.check != NoCheck) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(b.widget), checked(b.check));
    }
    g.updating = false;
}

void pushPrompt(const char *text) {
    const guint id = gtk_statusbar_get_context_id(GTK_STATUSBAR(g.statusbar), "prompt");
    gtk_statusbar_pop(GTK_STATUSBAR(g.statusbar), id);
    if (text) gtk_statusbar_push(GTK_STATUSBAR(g.statusbar), id, text);
}

std::string mnemonic(const char *label) {
    std::string s;
    for (const char *p = label; *p; ++p)
        s += *p == '&' ? '_' : *p == '_' ? '_' : *p;
    return s;
}

void toggleToolbar() {
    gtk_widget_set_visible(g.toolbar, !gtk_widget_get_visible(g.toolbar));
}
void toggleStatusBar() {
    gtk_widget_set_visible(g.statusbar, !gtk_widget_get_visible(g.statusbar));
}

void fullScreenFromMenu() {
    if (!g.fullScreen &&
        DLG_messageBox("Full Screen, press Alt+F11 to restore the normal window\nContinue?", "Quillpane",
                       HOST_MB_YESNO) != HOST_ID_YES)
        return;
    MF_toggleFullScreen(0);
}

void print() {
    VIEW_print(g.window, nullptr);
}
// The previewer the print dialog's preview starts (the GTK setting gtk-print-preview-command):
// its name, and whether it is installed.
bool previewerInstalled(std::string *name) {
    gchar *command = nullptr, **argv = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-print-preview-command", &command, nullptr);
    bool found = false;
    if (command && g_shell_parse_argv(command, nullptr, &argv, nullptr) && argv[0]) {
        *name = argv[0];
        gchar *path = g_find_program_in_path(argv[0]);
        found = path != nullptr;
        g_free(path);
    }
    g_strfreev(argv);
    g_free(command);
    return found;
}
void printPreview() {
    // The preview is the print dialog's own (its "Print Preview" button). Without its previewer
    // GTK would write the page into a PDF that nothing shows or removes.
    std::string name = "a previewer";
    if (!previewerInstalled(&name)) {
        const std::string text = "Print Preview needs " + name + ", which is not installed.";
        DLG_messageBox(text.c_str(), "Print Preview", HOST_MB_OK | HOST_MB_ICONERROR);
        return;
    }
    VIEW_print(g.window, nullptr);
}
void printSetup() {
    GtkPageSetup *setup = gtk_print_run_page_setup_dialog(g.window, nullptr, nullptr);
    if (setup) g_object_unref(setup);
}
void exitProgram() {
    if (g.app.close) g.app.close();
}
// A stop request for what the engine is fetching, then the start-up prompt.
void configuration() {
    ENG_abortTransfer();
    g.app.newDocument();
}

void run(GtkMenuItem *item, gpointer data) {
    if (g.updating) return;
    (void)item;
    reinterpret_cast<void (*)()>(data)();
}

void select(GtkMenuItem *, gpointer data) {
    pushPrompt(static_cast<const char *>(data));
}
void deselect(GtkMenuItem *, gpointer) {
    pushPrompt(nullptr);
}

// ---- The recent documents, where the File menu's "Recent File" item stands --------------------

struct Recent {
    GtkWidget *menu = nullptr;
    std::vector<GtkWidget *> items; // the entries, or the one greyed "Recent File"
} g_recent;

void openRecentItem(GtkMenuItem *, gpointer data) {
    if (!g.updating && g.app.openRecent) g.app.openRecent(GPOINTER_TO_INT(data));
}

void fillRecent() {
    if (!g_recent.menu) return;
    int at = -1;
    if (!g_recent.items.empty()) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(g_recent.menu));
        at = g_list_index(children, g_recent.items.front());
        g_list_free(children);
    }
    for (GtkWidget *w : g_recent.items)
        gtk_widget_destroy(w);
    g_recent.items.clear();
    const int n = MRU_count();
    for (int i = 0; i < std::max(n, 1); ++i) {
        GtkWidget *w;
        if (n == 0) {
            w = gtk_menu_item_new_with_label("Recent File");
            gtk_widget_set_sensitive(w, FALSE);
        } else {
            char label[256];
            MRU_label(i, label, sizeof label);
            w = gtk_menu_item_new_with_mnemonic(label);
            g_signal_connect(w, "activate", G_CALLBACK(openRecentItem), GINT_TO_POINTER(i));
        }
        g_signal_connect(w, "select", G_CALLBACK(select), const_cast<char *>("Open this document"));
        g_signal_connect(w, "deselect", G_CALLBACK(deselect), nullptr);
        if (at < 0) gtk_menu_shell_append(GTK_MENU_SHELL(g_recent.menu), w);
        else gtk_menu_shell_insert(GTK_MENU_SHELL(g_recent.menu), w, at + i);
        gtk_widget_show(w);
        g_recent.items.push_back(w);
    }
}

gboolean accelerate(GtkAccelGroup *, GObject *, guint, GdkModifierType, gpointer data) {
    const auto *item = static_cast<const Item *>(data);
    if (!enabled(item->enable)) return TRUE;
    item->run();
    return TRUE;
}

std::vector<MenuDef> &menus() {
    static std::vector<MenuDef> table;
    return table;
}

void buildMenus() {
    const auto alt = GDK_MOD1_MASK;
    menus() = {
        {"&File",
         {{"&New", "Create a new document", [] { g.app.newDocument(); }, NoCheck, EnAlways, GDK_KEY_n, alt},
          {"&Open...", "Open an existing document", [] { g.app.openDocument(); }, NoCheck, EnAlways, GDK_KEY_o, alt},
          {"&Save", "Save the active document", [] {}, NoCheck, EnNever, GDK_KEY_s, GDK_CONTROL_MASK, false},
          {"Save &As...", "Save the active document with a new name", [] {}, NoCheck, EnNever},
          {"", nullptr, nullptr},
          {"Open Log File...", "Open log file", [] { g.app.openLogFile(); }, NoCheck, EnLogFile},
          {"Open Config File...", "Open config file", [] { g.app.openConfigFile(); }},
          {"", nullptr, nullptr},
          {"&Print...", "Print the active document", print, NoCheck, EnAlways, GDK_KEY_p, alt},
          {"Print Pre&view", "Display full pages", printPreview},
          {"P&rint Setup...", "Change the printer and printing options", printSetup},
          {"", nullptr, nullptr},
          {"&Capture Screen", "Capture screen into bmp file", VIEW_capture},
          {"", nullptr, nullptr},
          {"Recent File", nullptr, nullptr}, // the recent documents (fillRecent)
          {"", nullptr, nullptr},
          {"E&xit", "Quit the application", exitProgram, NoCheck, EnAlways, GDK_KEY_x, alt}}},
        {"&View",
         {{"&Toolbar", "Show or hide the toolbar", toggleToolbar, CheckToolbar},
          {"&Status Bar", "Show or hide the status bar", toggleStatusBar, CheckStatusBar},
          {"", nullptr, nullptr},
          {"&Refresh", "Refresh the current view", VIEW_refresh, NoCheck, EnAlways, GDK_KEY_F10, alt},
          {"&Full Screen", "Maximizes window to full screen", fullScreenFromMenu, CheckFullScreen, EnAlways, GDK_KEY_F11,
           alt, false},
          {"Fit to &Window", "Fit to Window size", VIEW_fitToWindow, CheckFit},
          {"&Keypad.teq", "Enable or disable the use of keypad.teq", VIEW_toggleKeypad, CheckKeypad, EnAlways, GDK_KEY_k,
           GDK_CONTROL_MASK, false},
          {"&Configuration", "Show configuration dialog", configuration, NoCheck, EnAlways, GDK_KEY_n, alt, false}}},
        {"&Web",
         {{"&Start Web Server", "Start web server", VIEW_startWebServer, NoCheck, EnWebStopped},
          {"Sto&p Web Server", "Stop web server", VIEW_stopWebServer, NoCheck, EnWebRunning},
          {"", nullptr, nullptr},
          {"OVT-Agent", "Start or stop the remote-access agent", [] { g.app.toggleAgent(); }, CheckAgent,
           EnAgentIdle}}},
        {"&Help", {{"&About Quillpane...", "Display program information, version number and copyright",
                    [] { g.app.about(); }, NoCheck, EnAlways, GDK_KEY_i, alt}}},
    };
    g.menubar = gtk_menu_bar_new();
    g_items.clear();
    for (MenuDef &m : menus()) {
        GtkWidget *top = gtk_menu_item_new_with_mnemonic(mnemonic(m.label).c_str());
        GtkWidget *menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), g.accels);
        g_signal_connect(menu, "show", G_CALLBACK(+[](GtkWidget *, gpointer) { updateItems(); }), nullptr);
        for (Item &it : m.items) {
            if (!it.label[0]) {
                gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
                continue;
            }
            if (!it.run) {
                g_recent.menu = menu;
                g_recent.items.clear();
                fillRecent();
                continue;
            }
            GtkWidget *w = it.check != NoCheck ? gtk_check_menu_item_new_with_mnemonic(mnemonic(it.label).c_str())
                                            : gtk_menu_item_new_with_mnemonic(mnemonic(it.label).c_str());
            if (it.key) {
                GtkWidget *label = gtk_bin_get_child(GTK_BIN(w));
                if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), it.key, it.mods);
            }
            g_signal_connect(w, "activate", G_CALLBACK(run), reinterpret_cast<gpointer>(it.run));
            g_signal_connect(w, "select", G_CALLBACK(select), const_cast<char *>(it.prompt));
            g_signal_connect(w, "deselect", G_CALLBACK(deselect), nullptr);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
            g_items.push_back({w, it.check, it.enable});
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(g.menubar), top);
    }
}

// The accelerators, in the order of their table: the first binding of a key wins (Alt+O opens).
void bindAccelerators() {
    static Item keys[] = {
        {"About", nullptr, [] { g.app.about(); }, NoCheck, EnAlways, GDK_KEY_i, GDK_MOD1_MASK},
        {"Exit", nullptr, exitProgram, NoCheck, EnAlways, GDK_KEY_x, GDK_MOD1_MASK},
        {"New", nullptr, [] { g.app.newDocument(); }, NoCheck, EnAlways, GDK_KEY_n, GDK_MOD1_MASK},
        {"Open", nullptr, [] { g.app.openDocument(); }, NoCheck, EnAlways, GDK_KEY_o, GDK_MOD1_MASK},
        {"Print", nullptr, print, NoCheck, EnAlways, GDK_KEY_p, GDK_MOD1_MASK},
        {"Refresh", nullptr, VIEW_refresh, NoCheck, EnAlways, GDK_KEY_F10, GDK_MOD1_MASK},
        {"Full screen", nullptr, [] { MF_toggleFullScreen(0); }, NoCheck, EnAlways, GDK_KEY_F11, GDK_MOD1_MASK},
        {"Mode 2", nullptr, [] { MF_toggleFullScreen(2); }, NoCheck, EnTwoMonitors, GDK_KEY_F12, GDK_MOD1_MASK},
        {"Mode 3", nullptr, [] { MF_toggleFullScreen(3); }, NoCheck, EnThreeMonitors, GDK_KEY_F13, GDK_MOD1_MASK},
        {"Mode 3", nullptr, [] { MF_toggleFullScreen(3); }, NoCheck, EnThreeMonitors, GDK_KEY_F1,
         GdkModifierType(GDK_MOD1_MASK | GDK_SHIFT_MASK)},
    };
    for (Item &k : keys) {
        GClosure *c = g_cclosure_new(G_CALLBACK(accelerate), &k, nullptr);
        gtk_accel_group_connect(g.accels, k.key, k.mods, GtkAccelFlags(0), c);
    }
}

// ---- Bars -----------------------------------------------------------------------------------------

void updateLockPanes() {
    GdkKeymap *km = gdk_keymap_get_for_display(gdk_display_get_default());
    gtk_label_set_text(GTK_LABEL(g.caps), gdk_keymap_get_caps_lock_state(km) ? "CAP" : "");
    gtk_label_set_text(GTK_LABEL(g.num), gdk_keymap_get_num_lock_state(km) ? "NUM" : "");
    gtk_label_set_text(GTK_LABEL(g.scroll), gdk_keymap_get_scroll_lock_state(km) ? "SCRL" : "");
}

GtkWidget *lockPane(GtkWidget *bar) {
    GtkWidget *label = gtk_label_new("");
    gtk_label_set_width_chars(GTK_LABEL(label), 5);
    gtk_box_pack_end(GTK_BOX(bar), label, FALSE, FALSE, 2);
    return label;
}

GtkWidget *toolButton(const char *icon, const char *tip, void (*action)()) {
    GtkToolItem *b = gtk_tool_button_new(nullptr, tip);
    gtk_tool_button_set_icon_name(GTK_TOOL_BUTTON(b), icon);
    gtk_widget_set_tooltip_text(GTK_WIDGET(b), tip);
    g_signal_connect(b, "clicked", G_CALLBACK(+[](GtkToolButton *, gpointer d) { reinterpret_cast<void (*)()>(d)(); }),
                     reinterpret_cast<gpointer>(action));
    return GTK_WIDGET(b);
}

void buildBars() {
    g.toolbar = gtk_toolbar_new();
    gtk_toolbar_set_style(GTK_TOOLBAR(g.toolbar), GTK_TOOLBAR_ICONS);
    struct {
        const char *icon, *tip;
        void (*action)();
    } tools[] = {{"document-open", "Open", [] { g.app.openDocument(); }},
                 {"document-print", "Print", print},
                 {"camera-photo", "Capture", VIEW_capture},
                 {"view-refresh", "Refresh", VIEW_refresh},
                 {"view-fullscreen", "Full Screen", [] { MF_toggleFullScreen(0); }},
                 {"help-about", "About", [] { g.app.about(); }}};
    for (auto &t : tools)
        gtk_toolbar_insert(GTK_TOOLBAR(g.toolbar), GTK_TOOL_ITEM(toolButton(t.icon, t.tip, t.action)), -1);
    g.statusbar = gtk_statusbar_new();
    gtk_statusbar_push(GTK_STATUSBAR(g.statusbar), gtk_statusbar_get_context_id(GTK_STATUSBAR(g.statusbar), "ready"),
                       "Ready");
    g.scroll = lockPane(g.statusbar);
    g.num = lockPane(g.statusbar);
    g.caps = lockPane(g.statusbar);
    // Connected for as long as the bar lives.
    g_signal_connect_object(gdk_keymap_get_for_display(gdk_display_get_default()), "state-changed",
                            G_CALLBACK(+[](GdkKeymap *, gpointer) { updateLockPanes(); }), g.statusbar,
                            GConnectFlags(0));
    updateLockPanes();
}

// ---- Placement ------------------------------------------------------------------------------------

std::vector<PL_Rect> monitorRects() {
    std::vector<PL_Rect> out;
    GdkDisplay *d = gdk_display_get_default();
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
        GdkRectangle r;
        gdk_monitor_get_geometry(gdk_display_get_monitor(d, i), &r);
        out.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
    }
    return out;
}

bool firstFrameSize(int *width, int *height);
void sizeToFirstFrame();

// True for a window as large as its monitor (full screen, or not yet restored from it).
bool coversMonitor(int width, int height) {
    GdkRectangle r{0, 0, 0, 0};
    if (GdkWindow *w = gtk_widget_get_window(GTK_WIDGET(g.window)))
        gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_display_get_default(), w), &r);
    return width >= r.width && height >= r.height;
}

// The window left full screen is put back by the manager at a size of its own, in configure
// events that follow the state change, in as many steps as the manager takes: each size it gives
// is answered once with the page's size, until the window has that size or the hold ends. The
// hold is a time, not a number of events, so a slow machine cannot use it up; it is short enough
// that a size the user gives the window afterwards is not fought.
constexpr gint64 kFitHoldUs = 3 * G_USEC_PER_SEC;

void answerRestore(int width, int height) {
    if (coversMonitor(width, height)) return; // not restored yet
    int w = 0, h = 0;
    if (!firstFrameSize(&w, &h) || (width == w && height == h)) {
        g.fitUntil = 0;
        return;
    }
    if (width == g.fitSeenW && height == g.fitSeenH) return;
    g.fitSeenW = width;
    g.fitSeenH = height;
    gtk_window_resize(g.window, w, h);
    // GTK asks the manager only for a size other than the last it asked for, and the manager's
    // restore may have overridden that one: the window itself asks too.
    if (GdkWindow *gw = gtk_widget_get_window(GTK_WIDGET(g.window))) gdk_window_resize(gw, w, h);
}

void holdFirstPageSize() {
    g.fitUntil = g_get_monotonic_time() + kFitHoldUs;
    g.fitSeenW = g.fitSeenH = 0;
    // A manager whose restore came before its state change: answered now.
    if (GdkWindow *gw = gtk_widget_get_window(GTK_WIDGET(g.window)))
        answerRestore(gdk_window_get_width(gw), gdk_window_get_height(gw));
}

gboolean onConfigure(GtkWidget *, GdkEventConfigure *e, gpointer) {
    if (g.fitUntil && !g.fullScreen && !g.restorePending) {
        if (g_get_monotonic_time() > g.fitUntil)
            g.fitUntil = 0;
        else
            answerRestore(e->width, e->height);
    }
    if (!g.fullScreen && !g.maximized && !g.restorePending && gtk_widget_get_visible(GTK_WIDGET(g.window))) {
        int x, y, w, h;
        gtk_window_get_position(g.window, &x, &y);
        gtk_window_get_size(g.window, &w, &h);
        g.normal = {x, y, x + w, y + h};
    }
    return FALSE;
}

// A window manager takes full screen on (EWMH); without one (a panel's bare X session) the
// request reaches nobody, and the window covers the monitor, and comes back, by itself.
bool managerDoesFullScreen() {
    return gdk_x11_screen_supports_net_wm_hint(gtk_window_get_screen(g.window),
                                               gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

// The window where it was before full screen (a maximised one the manager restores itself). A
// first run that started full screen (a kiosk mode) never took the page's size: the window left
// takes it now, as a first window does, not the size it had before any page was known. A notice
// shown before the page is not the page: the page's first frame sizes the window when it comes.
void restoreNormalPlacement() {
    if (g.fitToFirstPage && FP_pageSize(nullptr, nullptr)) {
        if (g.restorePending) return; // the manager still holds it full screen
        g.fitToFirstPage = false;
        if (managerDoesFullScreen())
            holdFirstPageSize();
        else
            sizeToFirstFrame();
        return;
    }
    const PL_Rect &r = g.beforeFullScreen;
    if (!g.wasMaximized && r.width() > 0 && r.height() > 0) {
        gtk_window_move(g.window, r.left, r.top);
        gtk_window_resize(g.window, r.width(), r.height());
        g.normal = r;
    }
}

gboolean onWindowState(GtkWidget *, GdkEventWindowState *e, gpointer) {
    g.maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    if (g.restorePending && !(e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN)) {
        g.restorePending = false;
        restoreNormalPlacement();
    }
    return FALSE;
}

// The first run's window takes the size of the page it shows, with menus and bars around it, as
// far as the monitor's work area allows (scroll bars show the rest); the window follows the
// notices shown before the page, and stops at the first page.
void fitToPage(int width, int height, int ofPage) {
    // While the manager still holds the window full screen, its restore takes the size.
    if (!g.fitToFirstPage || !g.window || g.fullScreen || g.restorePending || g.maximized || width <= 0 ||
        height <= 0)
        return;
    if (ofPage) g.fitToFirstPage = false;
    if (g.leftFullScreen && managerDoesFullScreen()) {
        holdFirstPageSize(); // the manager's restore may still be on its way
        return;
    }
    GtkWidget *win = GTK_WIDGET(g.window);
    GdkWindow *gw = gtk_widget_get_window(win);
    if (!gw) return;
    // The bars and menu around the page area, and the manager's frame around the window.
    GtkAllocation all, area;
    gtk_widget_get_allocation(win, &all);
    gtk_widget_get_allocation(g.view, &area);
    int w = width + all.width - area.width, h = height + all.height - area.height;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    const int frameW = std::max(0, frame.width - gdk_window_get_width(gw)),
              frameH = std::max(0, frame.height - gdk_window_get_height(gw));
    GdkRectangle work;
    gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_display_get_default(), gw), &work);
    w = std::min(w, work.width - frameW);
    h = std::min(h, work.height - frameH);
    if (w <= 0 || h <= 0) return;
    // Kept inside the work area where the manager put it.
    int x = frame.x, y = frame.y;
    x = std::max(work.x, std::min(x, work.x + work.width - (w + frameW)));
    y = std::max(work.y, std::min(y, work.y + work.height - (h + frameH)));
    if (x != frame.x || y != frame.y) gtk_window_move(g.window, x, y);
    // A window shown at the page's size already is left as it is: a resize to the same size
    // would only lay it out again.
    int shownW = 0, shownH = 0;
    gtk_window_get_size(g.window, &shownW, &shownH);
    if (w != shownW || h != shownH) gtk_window_resize(g.window, w, h);
}

// The size a first run's window takes for the engine's frame: the frame with the menu and bars
// around it, as far as the work area allows (false without a frame). A first run whose engine drew
// before the window was shown takes it before it is first shown (sizeToFirstFrame), so that it
// does not come up at 640 x 480 only to be resized, laid out and drawn again. The sizes
// around the page are the requested ones less the page area's (whose request holds room for
// scroll bars that a window of the page's size does not show). The monitor is not known before
// the window is placed: the primary one stands for it; the fit that follows the first frame
// keeps the window in the work area of the monitor it went to.
bool firstFrameSize(int *outW, int *outH) {
    int width = 0, height = 0;
    FP_size(&width, &height);
    if (width <= 0 || height <= 0 || !VIEW_area()) return false;
    gtk_widget_set_size_request(VIEW_area(), width, height);
    GtkRequisition window, area;
    gtk_widget_get_preferred_size(GTK_WIDGET(g.window), nullptr, &window);
    gtk_widget_get_preferred_size(g.view, nullptr, &area);
    int w = width + window.width - area.width, h = height + window.height - area.height;
    GdkDisplay *d = gdk_display_get_default();
    GdkMonitor *m = gdk_display_get_primary_monitor(d);
    if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    // A shown window (one leaving full screen) has the manager's frame around it. The extents are
    // the server's as it stands, and so is the size they are taken from: the last configure event
    // may be one behind while the manager restores the window.
    int frameW = 0, frameH = 0;
    if (GdkWindow *gw = gtk_widget_get_window(GTK_WIDGET(g.window))) {
        m = gdk_display_get_monitor_at_window(d, gw);
        GdkRectangle frame;
        gdk_window_get_frame_extents(gw, &frame);
        int shownW = 0, shownH = 0;
        gdk_window_get_geometry(gw, nullptr, nullptr, &shownW, &shownH);
        frameW = std::max(0, frame.width - shownW);
        frameH = std::max(0, frame.height - shownH);
    }
    if (m) {
        GdkRectangle work;
        gdk_monitor_get_workarea(m, &work);
        w = std::min(w, work.width - frameW);
        h = std::min(h, work.height - frameH);
    }
    if (w <= 0 || h <= 0) return false;
    *outW = w;
    *outH = h;
    return true;
}

void sizeToFirstFrame() {
    int w = 0, h = 0;
    if (firstFrameSize(&w, &h)) gtk_window_resize(g.window, w, h);
}

gboolean onDelete(GtkWidget *, GdkEvent *, gpointer) {
    if (g.app.close) g.app.close();
    return TRUE; // the program closes the window itself, once the engine stopped
}

// ---- The engine's window requests (any thread) -------------------------------------------------

int alwaysOnTopHook(int on) {
    return MAIN_call([on] { MF_setTopMost(on); return 1; }, 2000, 0);
}
int bringSelfToTopHook() {
    return MAIN_call([] {
        if (!g.window) return 0;
        gtk_window_present(g.window);
        return 1;
    }, 2000, 0);
}
// The page area takes the size asked for; the bars and menu come on top of it.
int resizeClientHook(int width, int height) {
    return MAIN_call([width, height] {
        if (!g.window || !g.view || g.fullScreen) return 0;
        // The bars and menu around the page area, both sizes from one layout pass: the window's
        // own size may already be a resize asked for (a page change resizes too) that the
        // allocations have not followed yet, and mixing the two cut the page short.
        GtkAllocation win, view;
        gtk_widget_get_allocation(GTK_WIDGET(g.window), &win);
        gtk_widget_get_allocation(g.view, &view);
        gtk_window_resize(g.window, std::max(1, width + win.width - view.width),
                          std::max(1, height + win.height - view.height));
        return 1;
    }, 2000, 0);
}
// The placement the instance's last normal window left; false on a first run.
bool storedPlacement(int instance, PL_Placement *p) {
    char name[16];
    PL_valueName(instance, name, sizeof name);
    uint8_t bytes[PL_SIZE + 4];
    return PL_decode(bytes, REG_readBinary("Settings", name, bytes, sizeof bytes), p) != 0;
}

constexpr SYS_WindowHooks kWindowHooks = {alwaysOnTopHook, bringSelfToTopHook, resizeClientHook};

} // namespace

GtkWindow *MF_create(GtkApplication *app, int instance, const MF_AppCommands *commands) {
    g.instance = instance;
    if (commands) g.app = *commands;
    g.window = GTK_WINDOW(gtk_application_window_new(app));
    gtk_window_set_title(g.window, "Quillpane");
    gtk_window_set_icon_name(g.window, "quillpane");
    g.accels = gtk_accel_group_new();
    gtk_window_add_accel_group(g.window, g.accels);
    buildMenus();
    bindAccelerators();
    buildBars();
    g.view = VIEW_create();
    FP_setSizeHook(fitToPage);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), g.menubar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), g.toolbar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), g.view, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), g.statusbar, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(g.window), box);
    gtk_widget_show_all(box);
    // "status_bar" (default on) and "tool_bar" (default off) as the last normal window left them.
    gtk_widget_set_visible(g.statusbar, REG_readInt("Settings", "status_bar", 1) != 0);
    gtk_widget_set_visible(g.toolbar, REG_readInt("Settings", "tool_bar", 0) != 0);
    g_signal_connect(g.window, "configure-event", G_CALLBACK(onConfigure), nullptr);
    g_signal_connect(g.window, "window-state-event", G_CALLBACK(onWindowState), nullptr);
    g_signal_connect(g.window, "delete-event", G_CALLBACK(onDelete), nullptr);
    SYS_setWindowHooks(&kWindowHooks);
    DLG_setParent(g.window);
    gtk_widget_grab_focus(VIEW_area());
    return g.window;
}

int MF_hasPlacement(int instance) {
    PL_Placement p;
    return storedPlacement(instance, &p) ? 1 : 0;
}

GtkWindow *MF_window() {
    return g.window;
}

void MF_show() {
    if (g.firstShow) {
        g.firstShow = false;
        PL_Placement p;
        g.fitToFirstPage = !storedPlacement(g.instance, &p);
        if (!g.fitToFirstPage) {
            const std::vector<PL_Rect> mons = monitorRects();
            const PL_Rect r = PL_clamp(p.normal, mons.data(), static_cast<int>(mons.size()));
            gtk_window_move(g.window, r.left, r.top);
            gtk_window_resize(g.window, r.width(), r.height());
            g.normal = r;
            if (p.showCmd == PL_SHOW_MAXIMIZED) gtk_window_maximize(g.window);
        } else {
            sizeToFirstFrame();
        }
    }
    gtk_widget_show(GTK_WIDGET(g.window));
    MF_applyOemTitle();
    if (GTK_WIDGET(g.window) && VIEW_area()) gtk_widget_grab_focus(VIEW_area());
    // The engine's "_self": this window.
    if (GdkWindow *w = gtk_widget_get_window(GTK_WIDGET(g.window)))
        SYS_setMainWnd(static_cast<QPL_Window>(gdk_x11_window_get_xid(w)));
}

void MF_recentChanged() {
    fillRecent();
}

void MF_setPageError(const char *text) {
    if (!g.statusbar) return;
    GtkStatusbar *bar = GTK_STATUSBAR(g.statusbar);
    const guint id = gtk_statusbar_get_context_id(bar, "page error");
    gtk_statusbar_remove_all(bar, id);
    if (text && text[0]) gtk_statusbar_push(bar, id, text);
}

void MF_applyOemTitle() {
    const char *title = OEM_name();
    if (g.window && title && title[0]) gtk_window_set_title(g.window, title);
}

void MF_saveBars() {
    if (!g.statusbar || !g.toolbar) return; // no window was made
    const int32_t kiosk = DSET_read().kiosk;
    if (kiosk != 0 && kiosk != 5) return;
    REG_writeInt("Settings", "status_bar", gtk_widget_get_visible(g.statusbar) ? 1 : 0);
    REG_writeInt("Settings", "tool_bar", gtk_widget_get_visible(g.toolbar) ? 1 : 0);
}

void MF_savePlacement() {
    if (g.fullScreen || !g.window) return; // the last normal placement stays
    if (g.normal.width() <= 0 || g.normal.height() <= 0) return;
    PL_Placement p;
    p.showCmd = g.maximized ? PL_SHOW_MAXIMIZED : PL_SHOW_NORMAL;
    p.normal = g.normal;
    uint8_t bytes[PL_SIZE];
    PL_encode(p, bytes);
    char name[16];
    PL_valueName(g.instance, name, sizeof name);
    REG_writeBinary("Settings", name, bytes, PL_SIZE);
}

int MF_toggleFullScreen(int mode) {
    if (!g.window) return 0;
    if (g.fullScreen) {
        if (DSET_read().kiosk == 3) return 0; // a kiosk that cannot be left
        g.fullScreen = false;
        VIEW_setFullScreen(0);
        gtk_widget_show(g.menubar);
        gtk_widget_show(g.statusbar);
        g.restorePending = managerDoesFullScreen(); // only a manager reports the state left
        g.leftFullScreen = true;
        gtk_window_unfullscreen(g.window);
        restoreNormalPlacement(); // again when the manager reports the state left
        return 1;
    }
    g.beforeFullScreen = g.normal;
    // Full screen from the start (kiosk) without a manager to restore the window: it comes back
    // where and as large as it was first shown.
    if ((g.normal.width() <= 0 || g.normal.height() <= 0) && !managerDoesFullScreen()) {
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(g.window, &x, &y);
        gtk_window_get_size(g.window, &w, &h);
        g.beforeFullScreen = {x, y, x + w, y + h};
    }
    g.wasMaximized = g.maximized;
    g.restorePending = false;
    g.fitUntil = 0;
    gtk_widget_hide(g.statusbar);
    gtk_widget_hide(g.toolbar);
    gtk_widget_hide(g.menubar);
    GdkDisplay *d = gdk_display_get_default();
    const int count = gdk_display_get_n_monitors(d);
    LOG_printInt(0, "Number of monitors: %d\n", count);
    int index = 0;
    if (mode == 0) {
        GdkWindow *w = gtk_widget_get_window(GTK_WIDGET(g.window));
        GdkMonitor *m = w ? gdk_display_get_monitor_at_window(d, w) : gdk_display_get_primary_monitor(d);
        for (int i = 0; i < count; ++i)
            if (gdk_display_get_monitor(d, i) == m) index = i;
    } else if (count > 0) {
        index = (mode - 1) % count;
    }
    GdkRectangle r{0, 0, 0, 0};
    if (count > 0) gdk_monitor_get_geometry(gdk_display_get_monitor(d, index), &r);
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", r.y, r.x, r.width, r.height);
    LOG_printStr(0, "Adjust Window Rect(%s)\n", text);
    g.fullScreen = true;
    VIEW_setFullScreen(1);
    // The window goes onto the monitor first, so that a manager that fills "the window's monitor"
    // fills the chosen one.
    gtk_window_move(g.window, r.x, r.y);
    gtk_window_fullscreen_on_monitor(g.window, gtk_window_get_screen(g.window), index);
    if (!managerDoesFullScreen()) gtk_window_resize(g.window, std::max(1, r.width), std::max(1, r.height));
    return 1;
}

void MF_setTopMost(int on) {
    if (!g.window) return;
    gtk_window_set_keep_above(g.window, on ? TRUE : FALSE);
    gtk_widget_show(GTK_WIDGET(g.window));
}

void MF_applyKioskMode(int mode) {
    switch (mode) {
    case 0:
        if (g.fullScreen) MF_toggleFullScreen(0);
        break;
    case 1:
    case 4: MF_toggleFullScreen(0); break;
    case 2:
    case 3:
        MF_toggleFullScreen(0);
        MF_setTopMost(1);
        break;
    default: break; // 5 and 6 are the view's scaling modes
    }
}
