// Host hooks: what only the program around the engine can show or ask.
//
// The engine runs inside many hosts (the desktop program, the control, a test,
// a headless panel) and draws no window of its own, so message boxes, the
// start-up prompt, the open and save dialogs, the folder browser and the
// on-screen keyboard are functions the host may install. Without a host answer
// a dialog is cancelled and a message box returns its default: the engine never
// pretends that a user chose something.
#pragma once

// Message-box styles (the button set) and answers, as the engine's callers use them.
constexpr int HOST_MB_OK = 0;
constexpr int HOST_MB_OKCANCEL = 1;
constexpr int HOST_MB_YESNO = 4;
constexpr int HOST_MB_ICONERROR = 0x10;
constexpr int HOST_ID_OK = 1;
constexpr int HOST_ID_CANCEL = 2;
constexpr int HOST_ID_YES = 6;
constexpr int HOST_ID_NO = 7;

// On-screen keyboard requests.
constexpr int HOST_KEYBOARD_OPEN = 1;
constexpr int HOST_KEYBOARD_CLOSE = 2;

// Every member may be null. Texts are UTF-8; output buffers are bounded by their size
// (terminator included) and must be left terminated. Dialog hooks return 1 when the user
// chose (the choice written to out), 0 when cancelled.
struct HOST_Hooks {
    void *user; // handed back to every hook
    // The button the user pressed (HOST_ID_...).
    int (*messageBox)(void *user, const char *text, const char *caption, int style);
    // The start-up address prompt: host and path of the current address, edited in place. They
    // come as every screen shows an address (foundation/address_mask.h): each password "***".
    int (*promptUrl)(void *user, char *host, int hostSize, char *path, int pathSize);
    // filter: "Label|pattern|Label|pattern||"; initialDir may be empty.
    int (*openFile)(void *user, char *out, int size, const char *filter, const char *initialDir);
    int (*saveFile)(void *user, char *out, int size, const char *defaultName, const char *filter,
                    const char *initialDir);
    int (*browseFolder)(void *user, char *out, int size, const char *title);
    void (*keyboard)(void *user, int request); // HOST_KEYBOARD_OPEN or _CLOSE
    // The system clipboard's text: read into out (1 when it held text), and replaced.
    int (*clipboardGet)(void *user, char *out, int size);
    void (*clipboardSet)(void *user, const char *text);
};

void HOST_setHooks(const HOST_Hooks *hooks); // copies the table; null removes every hook
HOST_Hooks HOST_getHooks();                  // a copy of the installed table

// The calls the engine makes. Each answers as cancelled when no hook is installed.
int HOST_messageBox(const char *text, const char *caption, int style, int defaultAnswer);
int HOST_promptUrl(char *host, int hostSize, char *path, int pathSize);
int HOST_openFile(char *out, int size, const char *filter, const char *initialDir);
int HOST_saveFile(char *out, int size, const char *defaultName, const char *filter, const char *initialDir);
int HOST_browseFolder(char *out, int size, const char *title);
int HOST_requestKeyboard(int request); // 1 when a host took the request, else 0
// The clipboard: the host's when it installed both clipboard hooks, else one text kept in
// the process (at most 1023 bytes).
void HOST_setClipboard(const char *text);
int HOST_getClipboard(char *out, int size); // 1 when it held text (out terminated either way)
