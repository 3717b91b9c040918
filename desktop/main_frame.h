// The desktop program's main window: menus and their accelerators, a tool bar and a status bar
// (with the Caps, Num and Scroll Lock panes), the view, the placement kept per instance in the
// registry, full screen on the current or a chosen monitor, the kiosk modes and always-on-top.
//
// Main thread only; the engine's window requests reach it through the platform's window hooks.
#pragma once

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

// What the application's own commands do; the frame calls them from its menus.
struct MF_AppCommands {
    void (*newDocument)();
    void (*openDocument)();
    void (*openLogFile)();
    int (*logFileEnabled)();
    void (*openConfigFile)();
    void (*toggleAgent)();
    int (*agentAlive)(); // an agent lives, connected or connecting: the item is checked
    int (*agentIdle)(); // 0 while a stop of the agent waits for its end: the item is greyed
    void (*about)();
    void (*close)(); // the window is being closed: the engine stops, the program ends
    void (*openRecent)(int index); // an entry of the recent documents (recent_files.h)
};

GtkWindow *MF_create(GtkApplication *app, int instance, const MF_AppCommands *commands);
GtkWindow *MF_window();
void MF_show();    // the stored placement (on monitors that exist), then the window
int MF_hasPlacement(int instance); // the instance's window has a stored placement (not a first run)

int MF_toggleFullScreen(int mode); // 0 the monitor of the window, n the monitor (n-1) mod count; 0 refused
void MF_applyKioskMode(int mode);  // "kiosk" 1 to 4 at start (0: normal)
void MF_setTopMost(int on);
void MF_applyOemTitle();
void MF_setPageError(const char *text); // the status bar says why the page did not load ("" or null: nothing)
void MF_recentChanged();                // the File menu shows the recent documents as they stand now
void MF_savePlacement(); // the normal window's placement into the registry (not while full screen)
void MF_saveBars();      // the bars' visibility ("kiosk" 0 or 5 only)
