// The desktop program's start-up, commands and shutdown.
#include "desktop/app.h"

#include "desktop/command_line.h"
#include "desktop/engine_jobs.h"
#include "desktop/frame_publisher.h"
#include "desktop/host_dialogs.h"
#include "desktop/icon_bytes.h"
#include "desktop/local_values.h"
#include "desktop/main_calls.h"
#include "desktop/main_frame.h"
#include "desktop/plugins.h"
#include "desktop/recent_files.h"
#include "desktop/rfid.h"
#include "desktop/settings_view.h"
#include "desktop/view.h"
#include "desktop/working_folder.h"
#include "engine/engine.h"
#include "engine/engine_close.h"
#include "engine/keys.h"
#include "engine/page_loading.h"
#include "engine/view_addresses.h"
#include "foundation/host_hooks.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/edit_fields.h"
#include "graphics/images.h"
#include "graphics/view.h"
#include "port/text/text.h"
#include "qplib.h"
#include "services/ovt_agent.h"
#include "services/web_server.h"
#include "values/containers.h"
#include "values/process_points.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct App {
    CMD_Line line;
    char startUrl[1024] = "";
    int exitCode = 0;
    bool started = false;   // the engine was started
    bool engineFirst = false; // the engine started before the window (engineBeforeWindow)
    bool closing = false;
    guint watch = 0;        // the source that hears the engine's notices
    char pageError[1300] = ""; // why the page did not load, as the log has it
    char status[1400] = "";    // what the status bar says in place of "Ready"
} g_app;

// The status bar's word while a page's values are the "Not available" failed refreshes left.
constexpr char kValuesLost[] = "Values not available: no values from the controller";
// Its word while another controller's start page is fetched, as the window's notice says.
constexpr char kOpening[] = "Trying to connect...";

void logLine(const char *format, const char *text) {
    LOG_printStr(0, format, text);
}

// ---- Starting other programs (never through a shell) -------------------------------------------------

// The program with one argument; 1 started.
int spawnWith(const char *program, const char *argument) {
    const char *argv[] = {program, argument, nullptr};
    if (SYS_spawn(program, argv, nullptr) != 0) {
        LOG_printStr(0, "Cannot start %s\n", program);
        return 0;
    }
    return 1;
}

} // namespace

// The viewer of text files: the registry value "Settings"/"text_viewer" when set (a program),
// else the desktop's choice for the file (xdg-open).
int APP_showTextFile(const char *path) {
    char viewer[SYS_PATH_SIZE] = "";
    if (REG_readString("Settings", "text_viewer", viewer, sizeof viewer) <= 0) STR_copy(viewer, "xdg-open", sizeof viewer);
    return spawnWith(viewer, path);
}

// The engine chose what a page may hand over (web addresses, documents, "mailto:" and the like);
// a text that would read as an option of the opener is none of them.
int APP_openLink(const char *link) {
    if (!link || !link[0] || link[0] == '-') return 0;
    return spawnWith("xdg-open", link);
}

namespace {

// The file in the text viewer; a viewer that cannot start is said on the screen, in a box
// titled by the command.
void openInViewer(const char *name, const char *command) {
    char path[SYS_PATH_SIZE];
    SYS_makeAbsPath(path, name);
    struct stat st;
    if (!path[0] || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        gdk_display_beep(gdk_display_get_default());
        return;
    }
    if (APP_showTextFile(path)) return;
    const std::string text = std::string("No viewer could be started for ") + path +
                             "\n(the registry's text_viewer, else xdg-open).";
    DLG_messageBox(text.c_str(), command, HOST_MB_OK | HOST_MB_ICONERROR);
}

// ---- Commands ---------------------------------------------------------------------------------------

int logFileEnabled() {
    const DSET_View s = DSET_read();
    return s.debugLevel != 0 && s.logFile[0] != 0;
}

// Ctrl held as the command is chosen. A menu holds the keys while it is open (the view lets go of
// its keys at the menu's grab), so the click that chose the item tells; a command that comes
// without an event has the view's modifier word.
bool ctrlHeld() {
    GdkModifierType state;
    if (gtk_get_current_event_state(&state)) return (state & GDK_CONTROL_MASK) != 0;
    return (KEY_getModifiers() & KEY_MOD_CTRL) != 0;
}

void openLogFile() {
    if (!logFileEnabled()) return;
    if (ctrlHeld()) {
        JOB_post(APP_dumpValues);
        return; // the dump is written first; the viewer follows once it is in the file
    }
    LOG_flush();
    openInViewer(DSET_read().logFile, "Open Log File");
}

void openConfigFile() {
    openInViewer(CFG_fileName(), "Open Config File");
}

// The item's check mark: an agent lives, connected or still trying to reach its portal (every
// "retryTimeMs"); choosing the item then stops it.
int agentAlive() {
    return OvtAgent_isAlive();
}

// The agent's stop wakes its thread and waits for its end: 500 ms at most in OvtAgent_stop, and a
// connection whose peer takes nothing more may hold the end longer still. It runs on a thread of
// its own; the menu item is greyed until the agent has ended, and a start asked for meanwhile
// follows that end (a start while the old thread lives would be refused).
struct AgentStop {
    std::thread worker;
    bool startAfter = false;
} g_agentStop;

int agentIdle() {
    return !g_agentStop.worker.joinable();
}

void startAgent() {
    if (!QPL_startOvtAgent() && !OvtAgent_isAlive()) {
        DLG_messageBox("Failed to start OvtAgent", "OVT-Agent", HOST_MB_OK | HOST_MB_ICONERROR);
        return;
    }
    // Checked at once and after 100, 300, 500, 1000 and 1500 ms; the main loop runs meanwhile.
    // An agent that lives but has not reached its portal by then goes on trying: it started.
    static const int waits[] = {0, 100, 200, 200, 500, 500};
    struct Step {
        int step = 0;
        static gboolean run(gpointer data) {
            auto *c = static_cast<Step *>(data);
            const bool running = OvtAgent_isRunning();
            if (running || ++c->step >= static_cast<int>(sizeof waits / sizeof waits[0])) {
                if (running)
                    DLG_messageBox("Starting OvtAgent succeed", "OVT-Agent", HOST_MB_OK);
                else if (OvtAgent_isAlive())
                    DLG_messageBox("OvtAgent started: connecting to its portal", "OVT-Agent", HOST_MB_OK);
                else
                    DLG_messageBox("Failed to start OvtAgent", "OVT-Agent", HOST_MB_OK | HOST_MB_ICONERROR);
                delete c;
                return G_SOURCE_REMOVE;
            }
            g_timeout_add(static_cast<guint>(waits[c->step]), run, c);
            return G_SOURCE_REMOVE;
        }
    };
    g_timeout_add(0, Step::run, new Step);
}

// Main thread, told by the stop's thread as it ends: the stopped agent's thread is gone; a start
// asked for meanwhile follows.
gboolean agentStopped(gpointer) {
    if (g_agentStop.worker.joinable()) g_agentStop.worker.join(); // not yet joined by the shutdown
    if (g_agentStop.startAfter && !g_app.closing) {
        g_agentStop.startAfter = false;
        startAgent();
    }
    return G_SOURCE_REMOVE;
}

// Waits for the agent's thread to end: until then no new agent may start.
void stopAgentThread() {
    OvtAgent_stop();
    while (OvtAgent_isAlive())
        SYS_sleep(20);
    OvtAgent_stop(); // joins the thread that ended
    g_idle_add(agentStopped, nullptr);
}

void stopAgent() {
    g_agentStop.worker = std::thread(stopAgentThread);
}

void toggleAgent() {
    if (!agentIdle()) { // greyed while the agent ends: an accelerator or a queued click
        g_agentStop.startAfter = true;
        return;
    }
    if (OvtAgent_isAlive()) // connected or still connecting
        stopAgent();
    else
        startAgent();
}

void about() {
    GtkWidget *dialog = gtk_about_dialog_new();
    GtkAboutDialog *a = GTK_ABOUT_DIALOG(dialog);
    gtk_window_set_title(GTK_WINDOW(dialog), "About Quillpane");
    gtk_window_set_transient_for(GTK_WINDOW(dialog), MF_window());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_about_dialog_set_program_name(a, "Quillpane");
    gtk_about_dialog_set_version(a, APP_VERSION);
    // The icon theme's once installed; else the icon the program carries (none where no SVG
    // loader is installed): never the picture of a missing image.
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "quillpane")) {
        gtk_about_dialog_set_logo_icon_name(a, "quillpane");
    } else {
        GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
        if (loader) {
            gdk_pixbuf_loader_set_size(loader, 64, 64);
            const bool written = gdk_pixbuf_loader_write(loader, APP_iconSvg, APP_iconSvgSize, nullptr);
            const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
            if (written && closed && gdk_pixbuf_loader_get_pixbuf(loader))
                gtk_about_dialog_set_logo(a, gdk_pixbuf_loader_get_pixbuf(loader));
            g_object_unref(loader);
        }
    }
    const std::string comments = std::string("Runtime viewer for the operator screens of industrial controllers.\n"
                                             "Engine built ") + ENG_buildDate();
    gtk_about_dialog_set_comments(a, comments.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// File New: the start-up prompt; the current document stays.
void newDocument() {
    APP_promptAddress();
}

void openDocumentDialog() {
    char path[SYS_PATH_SIZE];
    if (!HOST_openFile(path, sizeof path, "Quillpane Files (*.html)|*.html;*.htm|Shortcuts (*.url)|*.url|All Files|*||",
                       SYS_getHmiPath()))
        return;
    APP_openDocument(path);
}

void shutDown() {
    if (g_app.closing) return;
    g_app.closing = true;
    SYS_setNoticeHook(nullptr);
    MF_saveBars();
    MF_savePlacement();
    if (g_agentStop.worker.joinable()) g_agentStop.worker.join(); // a stop under way ends first
    if (OvtAgent_isAlive()) QPL_stopOvtAgent();
    MAIN_shutdown(); // a dialog the engine waits for answers "cancel" from now on
    JOB_stop();
    ENG_close();     // the engine thread's end frees the plug-ins
    RFID_stop();
    WEB_stop();
    EDIT_destroyFields();
    if (g_app.watch) g_source_remove(g_app.watch);
    g_app.watch = 0;
    if (GtkWindow *w = MF_window()) gtk_widget_destroy(GTK_WIDGET(w));
}

// The engine may end by itself (the start-up prompt cancelled, a page's "killme"); the links its
// pages hand over are opened here, in their order, and a page error goes to the status bar.
gboolean watchEngine(gpointer) {
    while (const char *link = SYS_takeUrlRequest()) {
        char safe[1024];
        LOG_redactUrl(link, safe, sizeof safe);
        logLine("Open link: %s\n", safe);
        APP_openLink(link);
    }
    // Why the start page did not load: the reason its failure screen gives, in the status bar
    // (and the log) as well. The engine keeps it as the one rule of what may be shown has it, a
    // hint behind the address (masked again, the hint would go with a value hidden to the end).
    // While it is tried again, the reason its last try failed stays, and the bar says it is tried
    // again; while a page's values are lost, the bar says that: never "Ready".
    char reason[sizeof g_app.pageError];
    VM_copyLoadFailure(reason, sizeof reason);
    const bool retrying = VM_isRetrying() != 0;
    if (!reason[0] && retrying) VM_copyRetryReason(reason, sizeof reason);
    if (!STR_equal(reason, g_app.pageError)) {
        STR_copy(g_app.pageError, reason, sizeof g_app.pageError);
        if (g_app.pageError[0]) logLine("Status: %s\n", g_app.pageError);
    }
    char status[sizeof g_app.status];
    if (reason[0])
        std::snprintf(status, sizeof status, "%s%s", reason, retrying ? " (trying again)" : "");
    else if (VM_isOpeningController())
        STR_copy(status, kOpening, sizeof status); // as the window says: nothing is shown as ready
    else
        STR_copy(status, PPO_valuesLost() ? kValuesLost : "", sizeof status);
    if (!STR_equal(status, g_app.status)) {
        STR_copy(g_app.status, status, sizeof g_app.status);
        MF_setPageError(g_app.status);
        if (STR_equal(status, kValuesLost)) logLine("Status: %s\n", status);
    }
    if (ENG_takeEngineEnded()) {
        g_app.watch = 0;
        shutDown();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// The engine's notices wake the main loop through an eventfd of its own: while the engine has
// nothing for the window (a page at rest), the main loop sleeps. Without one, a timer looks
// twice a second.
std::atomic<int> g_noticeFd{-1};

void noticeFromEngine() { // any thread
    const int fd = g_noticeFd;
    const uint64_t one = 1;
    while (fd >= 0 && write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

gboolean noticed(gint fd, GIOCondition, gpointer) {
    uint64_t count;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    return watchEngine(nullptr);
}

void watchNotices() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        g_app.watch = g_timeout_add(500, watchEngine, nullptr);
        return;
    }
    g_noticeFd = fd;
    g_app.watch = g_unix_fd_add(fd, G_IO_IN, noticed, nullptr);
    SYS_setNoticeHook(noticeFromEngine);
}

void onDrop(GtkWidget *, GdkDragContext *context, int, int, GtkSelectionData *data, guint, guint time, gpointer) {
    gchar **uris = gtk_selection_data_get_uris(data);
    if (uris && uris[0]) {
        gchar *file = g_filename_from_uri(uris[0], nullptr, nullptr);
        APP_openDocument(file ? file : uris[0]);
        g_free(file);
    }
    g_strfreev(uris);
    gtk_drag_finish(context, TRUE, FALSE, time);
}

// An entry of the recent documents: opened as it was the first time (it moves to the top).
void openRecent(int index) {
    const char *entry = MRU_entry(index);
    if (!entry) return;
    const std::string document = entry;
    APP_openDocument(document.c_str());
}

constexpr MF_AppCommands kCommands = {newDocument, openDocumentDialog, openLogFile, logFileEnabled,
                                      openConfigFile, toggleAgent, agentAlive, agentIdle, about,
                                      shutDown, openRecent};

// ---- Start-up ----------------------------------------------------------------------------------------

// The program's word when no display answers, with GTK's exit code: no display named, or the
// one named does not answer.
int noDisplay() {
    const char *name = std::getenv("DISPLAY");
    if (!name || !name[0])
        std::fprintf(stderr, "quillpane: cannot open display: DISPLAY is not set\n");
    else
        std::fprintf(stderr, "quillpane: cannot open display: %s\n", name);
    return 1;
}

// The X display answered, and GTK did not start: its backend was chosen away from X11
// (GDK_BACKEND), or the display went away between the two.
int noToolkit() {
    const char *backend = std::getenv("GDK_BACKEND");
    if (!backend || !backend[0] || std::strstr(backend, "x11") || std::strchr(backend, '*')) return noDisplay();
    std::fprintf(stderr, "quillpane: display %s answers, but GTK could not start its backend \"%s\" (GDK_BACKEND)\n",
                 std::getenv("DISPLAY"), backend);
    return 1;
}

// The display's loss (its X server ended) ends the program with its reason, from the first
// connection on: Xlib's own end says less, GTK's nothing at all.
void sayDisplayLoss() {
    const char *name = std::getenv("DISPLAY");
    char message[256];
    std::snprintf(message, sizeof message, "quillpane: lost the display %s: its X server ended or the connection broke\n",
                  name ? name : "");
    SYS_endOnDisplayLoss(message);
}

// GTK as it opens the display, without the two ways a display that goes meanwhile took the
// program down: GTK's X11 display class sets GTK's own handler for a lost display (which ends
// the program without a word) when it is first made, so it is made here and the program's
// handler set after it; and GTK probes the display's GL, whose library crashes when the server
// ends under the probe. The program draws with cairo alone: GL is off for GTK (GDK_GL, read as
// GDK parses its arguments; gtk_init reads it again only where the user set it), and the
// variable is as it was again before GTK starts, for the programs the viewer starts.
void prepareToolkit(char *program) {
    g_type_class_unref(g_type_class_ref(GDK_TYPE_X11_DISPLAY));
    sayDisplayLoss();
    const char *was = std::getenv("GDK_GL");
    const std::string saved = was ? was : "";
    setenv("GDK_GL", "disable", 1);
    char *args[] = {program, nullptr};
    char **argv = args;
    int argc = 1;
    gdk_parse_args(&argc, &argv);
    if (was)
        setenv("GDK_GL", saved.c_str(), 1);
    else
        unsetenv("GDK_GL");
}

// Steps 1 to 12 of the start-up: settings, working folder, command line; 0 when it failed.
int prepare(int argc, char **argv) {
    std::memset(&QP_Settings, 0, sizeof QP_Settings);
    QP_Settings.mark = CFG_SETTINGS_MARK;
    ENG_resetPlatform();
    REG_setKey("Kestrelwork");
    REG_setProgram("Quillpane");
    std::setlocale(LC_ALL, "C");
    CFG_setFileNames("uQuill.xml", "uQuill.log.txt", "uQuilCo.xml");
    char folder[SYS_PATH_SIZE];
    if (APP_computedFolder(folder, sizeof folder)) {
        APP_prepareWorkingFolder(folder, sizeof folder);
        SYS_setWorkingDir(folder);
        SYS_setHmiPath(SYS_getWorkingDir());
    }
    CFG_loadConfig();
    if (QP_Settings.boot_delay_sec >= 1) SYS_sleep(static_cast<int>(QP_Settings.boot_delay_sec) * 1000);
    OEM_readSettings();
    char version[32];
    if (REG_readString("Settings", "AppVersion", version, sizeof version) < 0 || !STR_equal(version, APP_VERSION))
        REG_writeString("Settings", "AppVersion", APP_VERSION);
    CMD_parse(argc, argv, &g_app.line);
    if (g_app.line.appDir[0]) SYS_setWorkingDir(g_app.line.appDir);
    LOG_setVerbose(g_app.line.verbose);
    KEY_initBindings();
    VM_setJumpsConfirmedByHost(0); // the program is its own host
    return 1;
}

// What the command line's settings make of the loaded ones (init_uQuill loads them again).
void applyCommandLine() {
    if (g_app.line.httpPort > 0) QP_Settings.http_port = g_app.line.httpPort;
    const char *doc = g_app.line.document;
    if (!doc[0]) return;
    char safe[1024];
    LOG_redactUrl(doc, safe, sizeof safe);
    logLine("Command line argument: %s\n", safe);
    if (doc[0] >= '0' && doc[0] <= '9') {
        logLine("Ignore argument\n", nullptr);
        return;
    }
    QP_Settings.prompt_url = 0;
    APP_startUrlOf(doc, g_app.startUrl, sizeof g_app.startUrl);
    if (g_app.startUrl[0]) MRU_add(doc);
}

// Step 15 and what the engine's host offers it before it starts; 0 when the engine cannot start.
int prepareEngine() {
    GW_readScreenMetrics();
    if (!init_uQuill()) {
        g_app.exitCode = 1;
        LOG_close();
        return 0;
    }
    MRU_load();
    applyCommandLine();
    LDS_registerServer();
    PLG_registerHost();
    DLG_install(MF_window()); // its calls wait for the window (main_calls.h)
    return 1;
}

// Steps 17 to 19: the plug-ins, then the engine; 0 when it did not start.
int startEngine() {
    WS_loadPlugin();
    DS_loadPlugin();
    IMG_loadPlugin();
    RFID_start(g_app.line.instance);
    if (!g_app.engineFirst && QP_Settings.kiosk >= 1 && QP_Settings.kiosk <= 4) MF_applyKioskMode(QP_Settings.kiosk);
    ENG_setRunning(1);
    // The command line's address is the start page for the whole run: every restart of the
    // engine (a start page that failed is tried again) opens it, whatever the settings file
    // names; only an empty command line leaves the settings' start page.
    if (g_app.startUrl[0]) ENG_setHostUrl(g_app.startUrl);
    watchNotices();
    if (!start_uQuill(nullptr)) {
        g_app.exitCode = 1;
        LOG_close();
        shutDown();
        return 0;
    }
    g_app.started = true;
    return 1;
}

// The engine starts before the window where the page's first layout does not depend on the
// window: on a first run, whose page area first has the view's first size, outside the
// full-screen kiosk modes. The first page is then fetched and drawn while the window is made, and
// the window comes up at the page's size (no resize, second layout and second frame after it). A
// window placed as stored or made full screen is shown first, and the engine learns its size
// before it starts.
bool engineBeforeWindow() {
    const int32_t kiosk = QP_Settings.kiosk;
    return !(kiosk >= 1 && kiosk <= 4) && !MF_hasPlacement(g_app.line.instance);
}

int startEngineFirst() {
    if (!prepareEngine()) return 0;
    FP_bind(nullptr); // the engine draws into the window image; the view's widget comes later
    VIEW_reportFirstSize();
    return startEngine();
}

void activate(GtkApplication *gapp, gpointer) {
    if (g_app.closing) return; // the engine ended before the window
    if (!g_app.engineFirst && !prepareEngine()) return;
    GtkWindow *window = MF_create(gapp, g_app.line.instance, &kCommands);
    VIEW_setAboutHandler(about); // the Shift+I hot key
    DLG_install(window);
    MF_show();
    if (GdkWindow *w = gtk_widget_get_window(GTK_WIDGET(window)))
        QPL_setWndHandle(static_cast<QPL_Window>(gdk_x11_window_get_xid(w))); // the edit overlays
    if (!g_app.engineFirst && !startEngine()) return;
    static const GtkTargetEntry uris[] = {{const_cast<char *>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(GTK_WIDGET(window), GTK_DEST_DEFAULT_ALL, uris, 1, GDK_ACTION_COPY);
    g_signal_connect(window, "drag-data-received", G_CALLBACK(onDrop), nullptr);
    MAIN_setReady(); // the engine's calls for the main thread run from here on
}

} // namespace

void APP_startUrlOf(const char *document, char *url, int size) {
    if (!url || size <= 0) return;
    url[0] = 0;
    const DOC_Route r = DOC_route(document);
    switch (r.kind) {
    case DOC_Kind::Shortcut: DOC_readShortcut(r.url, url, size); break;
    case DOC_Kind::Url: STR_copy(url, r.url, size); break;
    case DOC_Kind::HtmlPage:
        if (r.folder[0]) SYS_setHmiPath(r.folder);
        STR_copy(url, r.url, size);
        break;
    case DOC_Kind::Other: break;
    }
}

void APP_promptAddress() {
    JOB_post([] {
        if (!ENG_isThreadRunning() || !ENG_promptStartUrl()) return;
        // The address the prompt opened (the engine thread's start page, passwords and all) joins
        // the recent documents as the command line's does: in the form the list keeps. Handed to
        // the main thread, not waited for.
        const std::string opened = QP_Settings.start_page;
        MAIN_call(
            [opened] {
                if (MRU_add(opened.c_str())) MF_recentChanged();
                return 1;
            },
            0, 0);
    });
}

void APP_openDocument(const char *name) {
    std::string doc = name ? name : "";
    const DOC_Route r = DOC_route(doc.c_str());
    if (r.kind == DOC_Kind::Other) return; // accepted, nothing to open
    if (MRU_add(doc.c_str())) MF_recentChanged();
    char u[1024];
    if (r.kind == DOC_Kind::Shortcut) {
        if (!DOC_readShortcut(r.url, u, sizeof u)) return; // a regular file's first bytes only
    } else {
        STR_copy(u, r.url, sizeof u);
    }
    // The operator chose this controller: it is the one shown and tried from now on (a load of
    // another under way ends at once). The engine thread takes the HMI folder of a page file.
    ENG_openController(u, r.kind == DOC_Kind::HtmlPage && r.folder[0] ? r.folder : nullptr);
}

void APP_dumpValues() {
    const char *sep = "----------------------------------------------\n";
    auto line = [](const char *name, const char *value, bool secret) {
        LOG_printStr(0, "%s: ", name);
        LOG_printStr(0, "'%s'\n", value ? (secret ? "***" : value) : "null");
    };
    auto looksSecret = [](const char *name) { return STR_findNoCase(name, "pass") || STR_findNoCase(name, "pwd"); };
    LOG_printStr(0, "%s", sep);
    LOG_printStr(0, "PPO variables:\n--------------\n", nullptr);
    if (PpoList *list = PPO_list())
        for (PpoNode *n = list->head; n; n = n->next)
            if (const ProcessPoint *p = PPO_ofNode(n))
                line(p->name, p->value, looksSecret(p->name) || p->withheld); // withheld: a level password
    LOG_printStr(0, "%s", sep);
    LOG_printStr(0, "Container variables:\n--------------------\n", nullptr);
    struct Visit {
        static int each(Container *c, void *data) {
            auto *looks = static_cast<decltype(looksSecret) *>(data);
            LOG_printStr(0, "%s: ", c->name);
            const bool secret = (c->flags & CO_FLAG_SECRET) || (*looks)(c->name);
            LOG_printStr(0, "'%s'\n", c->value ? (secret ? "***" : c->value) : "null");
            return 0;
        }
    };
    CO_forEach(Visit::each, &looksSecret);
    // The alarm tables of converted pages: their size, rows and states.
    for (int n = 1; n <= 100; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "$BS12_alm_size.%hu", static_cast<unsigned short>(n));
        const Container *size = CO_find(name);
        if (!size) break;
        const int rows = std::atoi(size->value ? size->value : "0");
        if (rows <= 0) continue;
        LOG_printStr(0, "------------------------------------------\n", nullptr);
        line(name, size->value, false);
        for (const char *f : {"$BS12_alm_alarms.%hu", "$BS12_alm_maxrow.%hu", "$BS12_alm_rowind.%hu"}) {
            std::snprintf(name, sizeof name, f, static_cast<unsigned short>(n));
            if (const Container *c = CO_find(name)) line(name, c->value, false);
        }
        LOG_printStr(0, "------------------------------------------\n", nullptr);
        for (int i = 0; i <= rows; ++i) {
            std::snprintf(name, sizeof name, "$BS12_atblrow[%hd].%hu", static_cast<short>(i), static_cast<unsigned short>(n));
            if (const Container *c = CO_find(name)) line(name, c->value, false);
        }
        LOG_printStr(0, "\n", nullptr);
        for (int i = 0; i <= rows; ++i) {
            std::snprintf(name, sizeof name, "$BS8_alr_state[%hd].%hu", static_cast<short>(i), static_cast<unsigned short>(n));
            const Container *state = CO_find(name);
            if (!state) continue;
            LOG_printStr(0, "%s: ", name);
            LOG_printStr(0, "'%s', ", state->value ? state->value : "null");
            for (const char *f : {"$BS12_alr_date[%hd].%hu", "$BS12_alr_time[%hd].%hu"}) {
                std::snprintf(name, sizeof name, f, static_cast<short>(i), static_cast<unsigned short>(n));
                const Container *c = CO_find(name);
                LOG_printStr(0, "'%s', ", c && c->value ? c->value : "null");
            }
            std::snprintf(name, sizeof name, "$BS128_alr_msg[%hd].%hu", static_cast<short>(i), static_cast<unsigned short>(n));
            const Container *m = CO_find(name);
            LOG_printStr(0, "'%s'\n", m && m->value ? m->value : "null");
        }
    }
    LOG_printStr(0, "%s", sep);
    LOG_flush();
    // Shown once the dump is in the file.
    MAIN_call([] { openInViewer(DSET_read().logFile, "Open Log File"); return 1; }, 2000, 0);
}

int APP_run(int argc, char **argv) {
    // "--help" and "--version" are answered before anything is read, written or shown.
    CMD_Line asked;
    CMD_parse(argc, argv, &asked);
    if (asked.help || asked.version) {
        const char *program = argc > 0 && argv[0] ? argv[0] : "quillpane";
        if (const char *slash = std::strrchr(program, '/')) program = slash + 1;
        if (asked.help)
            CMD_printUsage(program, APP_VERSION);
        else
            std::printf("Quillpane %s\n", APP_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    MAIN_markMainThread();
    if (!prepare(argc, argv)) return 1;
    sayDisplayLoss();
    // GTK ends the process (exit) when it finds no display: that would pass by the threads of the
    // engine and the RFID bridge and by a start-up prompt waiting for this thread. Nothing starts
    // before a display answered (the engine's screen size reads it: no second connection).
    if (SYS_screenWidth() <= 0) return noDisplay();
    // GTK and the application's session bus come up before any thread of ours does. Without a
    // session bus both start one by forking, and libdbus (the accessibility bridge) runs ordinary
    // code in the child: a fork while the engine or the bridge holds a lock (the allocator's) left
    // a child that never ended and this thread waiting for it, with no window.
    prepareToolkit(argc > 0 && argv[0] ? argv[0] : const_cast<char *>("quillpane"));
    if (!gtk_init_check(nullptr, nullptr)) return noToolkit();
    // Every instance runs on its own: the placement, the engine and the bridge are per process.
    GtkApplication *gapp = gtk_application_new("org.kestrelwork.Quillpane", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(gapp, "activate", G_CALLBACK(activate), nullptr);
    g_application_register(G_APPLICATION(gapp), nullptr, nullptr); // without a bus it runs on its own
    g_app.engineFirst = engineBeforeWindow();
    if (g_app.engineFirst && !startEngineFirst()) {
        g_object_unref(gapp);
        return g_app.exitCode ? g_app.exitCode : 1;
    }
    char *gtkArgv[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(gapp), 1, gtkArgv);
    if (!g_app.closing) shutDown();
    g_object_unref(gapp);
    if (status != 0) return status;
    return g_app.exitCode;
}
