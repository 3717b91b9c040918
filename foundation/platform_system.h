// Platform windows, processes and operating-system facts: the engine's contacts with the
// desktop around it.
//
// Windows of other programs are reached through X11 (EWMH when a window manager answers,
// the window tree itself when none does) and pointer input through XTest, only while a
// display is there: without one, every such call reports failure. Programs and documents
// start with posix_spawn and an argument vector, never through a shell.
// Declared elsewhere too: SYS_ also in engine/pointer.h, foundation/builtin_pages.h,
// foundation/platform_files.h, foundation/platform_net.h, foundation/platform_sound.h,
// foundation/platform_time.h, foundation/registry.h, foundation/streams.h, foundation/textconv.h.
#pragma once

#include "qpl_types.h"

#include <cstdint>

// ---- The engine's window --------------------------------------------------------------------
void SYS_setMainWnd(QPL_Window window); // the host's window (an X window id on X11); 0 clears
QPL_Window SYS_getMainWnd();
int SYS_screenWidth();        // screen size in pixels, 0 without a display
int SYS_screenHeight();
int SYS_screenBpp(); // colour depth in bits per pixel, 0 without a display
// From now on a connection to the X display that breaks (its server ended, the link was cut), on
// whichever thread meets it first, ends the process with exit code 1 and `message` (a line, at
// most 255 bytes) on standard error: Xlib's and the toolkit's own ends say less, or nothing.
// Called before any thread but the caller's uses the display (again after a library set a handler
// of its own). 1 set, 0 without the X libraries.
int SYS_endOnDisplayLoss(const char *message);

// ---- Windows of other programs (1 done, 0 failed or no display) ------------------------------
int SYS_setForeground(QPL_Window window);
int SYS_bringWindowToTop(const char *title);     // "_self": the engine's window; else a title part
int SYS_bringExeToTop(const char *program);      // the first window of the program with that file name
// ... or start the program when it has none, as pages start one (SYS_startProcessFromPage: the
// allow-list unless the thread is inside a trusted host call)
int SYS_exeToTop(const char *program);
int SYS_resizeMainWindow(int width, int height); // kiosk 5 or 6 only, else returns the kiosk value
int SYS_mouseNudge(int distance);                // moves the pointer by (d, d) and back; 1 when injected
int SYS_wakeUp(const char *ignored); // a nudge of 3, then -3 on the next call ...; the distance, 0 failed

// ---- The host's own window ----------------------------------------------------------------------
// A program that owns its window (the desktop program) does the window work that pages ask for
// itself, on its window's thread: "QP_AlwaysOnTop" and "QP_BringWindowToTop" with "_self". Null
// members (and no record) leave the work to the X11 code here.
struct SYS_WindowHooks {
    int (*alwaysOnTop)(int on);      // 1 done
    int (*bringSelfToTop)();         // 1 done
    int (*resizeClient)(int width, int height); // the window's page area to that size; 1 done
};
void SYS_setWindowHooks(const SYS_WindowHooks *hooks); // a static record; null: none
const SYS_WindowHooks *SYS_windowHooks();              // the registered record, or null

// ---- Requests the host takes (QPL_update) ------------------------------------------------------
void SYS_requestSip(int request);    // 1 open, 2 close the on-screen keyboard (also offered to the host hook)
int SYS_takeSipRequest();            // the request once, then 0
// A document or address for the host to open (QPL_update code 5): queued in order, 8 at most;
// 1 queued, 0 empty or the queue full (logged).
int SYS_requestUrl(const char *url);
// The oldest pending address once (the calling thread's copy, valid until its next take), or null.
const char *SYS_takeUrlRequest();
void SYS_clearUrlRequests(); // a new engine start: links of the last run are not handed over
// A host that does not poll (the desktop program) hears here, from any thread, that the engine has
// something for it: a link queued, another page error, its own end. The hook only wakes the host,
// which then takes what waits; null: none (a polling host needs none).
void SYS_setNoticeHook(void (*notice)());
void SYS_noticeHost(); // calls the hook when one is set

// ---- Edit fields ---------------------------------------------------------------------------------
// A text field being edited, as the edit overlay gets it: a copy, so the overlay (which lives
// with the host's input) never touches the page's own buffers.
struct FC_Font;
struct SYS_EditField {
    int16_t id;                  // the text field's object id
    int16_t x, y, width, height; // its rectangle in view pixels
    const FC_Font *font;         // its font, or null (read while the overlay is placed)
    uint8_t kind;                // the destination's kind
    uint8_t password;            // kinds 9 and 10: shown masked, never copied out
    uint8_t selectAll;           // select the whole text when the overlay gets the focus
    uint8_t multiLine;           // edit in the multi-line overlay
    int16_t maxInput;            // 1..255: the text is cut to that many bytes; 0 none
    char name[256];              // the destination's name
    char text[256];              // the text to edit (UTF-8)
};
// The overlays register these while they exist (null: none). show and update take the
// view's screen offset themselves.
struct SYS_EditFieldHooks {
    int (*show)(const SYS_EditField *field);   // 1 when an overlay is shown over the field
    int (*update)(const SYS_EditField *field); // the field's text into its overlay
    void (*hide)();                            // both overlays hidden, editing ended
};
void SYS_setEditFieldHooks(const SYS_EditFieldHooks *hooks);
// Shows the edit overlay over the field (asking for the on-screen keyboard when the setting
// "sip" is 1 or 3); 1 shown, 0 when there is no overlay (no host window).
int SYS_openEditField(const SYS_EditField *field);
int SYS_updateEditField(const SYS_EditField *field); // the field's text into the shown overlay
void SYS_closeEditField(int16_t *objectId);           // hides the overlays; *objectId = -1

// ---- Messages -----------------------------------------------------------------------------------
// Shows the text in the built-in message page "QPBox.teq" (levels whose low four bits are
// above 1 are only logged as errors). The text is format with the one argument, cut to the
// 2048-byte message buffer when longer. Bit 0x80 of level makes the dialog modal. Returns
// the result of opening the dialog.
int SYS_messageBox(int level, const char *format, const char *argument);
const char *SYS_getMessageText(); // the text of the message page

// What the platform layer asks of the engine above it, registered by the view manager at
// start. With none, a message box is only kept as text, "killme" and "capture" do nothing,
// and the file-open dialog keeps its state without a page.
struct SYS_EngineHooks {
    void (*endEngine)();               // "killme": the engine ends
    int (*saveView)(const char *name); // "capture [name]" (null: ask for one); 1 when saved
    void (*messageBoxLogged)();        // an error-level message went to the error box
    int (*openMessageBox)(int modal);  // the message page centred on the view; its result
    int (*openDialogPage)(const char *name); // a built-in dialog page (file-open); 1 requested
    void (*cancelDialog)();                  // the open dialog page closes
};
void SYS_setEngineHooks(const SYS_EngineHooks *hooks); // a static record
const SYS_EngineHooks *SYS_engineHooks();              // the registered record, or null

// ---- Processes ---------------------------------------------------------------------------------
void SYS_setStartProcessDir(const char *folder); // working folder of started programs; null clears
const char *SYS_getStartProcessDir();
// "killme" ends the engine, "rebootme" does nothing, "capture [name]" saves the view,
// "android..." is not supported; any other text is a program or document and its
// parameters. 1 when something was started or handled, 0 on failure.
int SYS_startProcess(const char *text);
// The road of pages ("QP_StartProcess", "QP_ExeToTop", a long press's script): a program, "killme"
// or "rebootme" starts only when the setting "start_process_allow" names it (';'-separated, the
// program as written) or the thread is inside a trusted host call; a refusal is logged, 0.
int SYS_startProcessFromPage(const char *text);
void SYS_trustProcessStarts(int on); // 1 enters, 0 leaves a host call on this thread (counted)
// Splits a parameter text by the rules a Windows program applies to its own command line:
// white space separates, double quotes group, 2n backslashes before a quote give n and the
// quote groups, 2n+1 give n and a literal quote, "" inside quotes is a literal quote.
// Writes at most max arguments into the caller's buffer (NUL-separated); returns the count.
int SYS_splitArguments(const char *text, char *buffer, int size, const char **argv, int max);
int SYS_processName(int pid, char *out, int size); // the program file's base name; its length, 0 unknown
// Starts program (looked for on PATH when it holds no '/') with argv (argv[0] first, null-ended),
// never through a shell: in folder dir when given, no descriptor of this process open in it but
// 0 to 2, its exit collected so that it leaves no zombie. 0 started, else the error number.
int SYS_spawn(const char *program, const char *const *argv, const char *dir);

// ---- System libraries opened on first use ----------------------------------------------------------
// A Debian runtime library by its soname ("libX11.so.6"), found as a link-time dependency would
// be, its exports bound into slots[i] for names[i]. Opened once per process and kept; 1 when the
// library and every name were found, else 0 (every slot then stays null and the facility reports
// failure as without a device). A host that never uses the facility never loads the library.
int SYS_bindSystemLibrary(const char *soname, const char *const *names, void **slots, int count);

// A table of a system library's functions, bound on first use: LIST(F) applies F to each name.
// The table type and its loader, which binds it once per process and answers null when the
// library or a name is missing.
#define SYS_LIB_SLOT(name) decltype(&::name) name = nullptr;
#define SYS_LIB_NAME(name) #name,
#define SYS_LIB_TAKE(name) table.name = reinterpret_cast<decltype(table.name)>(slots[i++]);
#define SYS_LIBRARY_TABLE(Type, loader, LIST, soname)                                              \
    struct Type {                                                                                  \
        LIST(SYS_LIB_SLOT)                                                                         \
    };                                                                                             \
    const Type *loader() {                                                                         \
        static const Type *const bound = []() -> const Type * {                                    \
            static const char *const names[] = {LIST(SYS_LIB_NAME)};                               \
            void *slots[sizeof names / sizeof names[0]];                                           \
            if (!SYS_bindSystemLibrary(soname, names, slots, static_cast<int>(sizeof names / sizeof names[0]))) \
                return nullptr;                                                                    \
            static Type table;                                                                     \
            size_t i = 0;                                                                          \
            LIST(SYS_LIB_TAKE)                                                                     \
            return &table;                                                                         \
        }();                                                                                       \
        return bound;                                                                              \
    }

// ---- Plug-in libraries ---------------------------------------------------------------------------
// The folder of the running program, ending with '/'; its length, 0 when unknown. Plug-ins are
// taken from here only: never from the working folder or the loader's search path.
int SYS_getProgramFolder(char *out, int size);
void *SYS_openLibrary(const char *path);                  // an absolute path only; null when refused or missing
void *SYS_librarySymbol(void *library, const char *name); // null when the library or the export is missing
int SYS_closeLibrary(void *library);                      // 1 closed, 0 when there was nothing to close
// The desktop program's own plug-ins (the data-server and web-server libraries) are its to load;
// the engine's shutdown frees them through the program's functions, registered at start. Without
// them (the library build never loads these plug-ins) the two calls do nothing.
struct PLG_HostLibraries {
    void (*freeDataServ)(); // frees the data-server library
    void (*freeWebServ)();  // calls the web-server library's stop export, then frees it
};
void PLG_setHostLibraries(const PLG_HostLibraries *libraries); // a static record; null: none
void PLG_freeDataServLib();
void PLG_freeWebServLib();

// ---- Operating system --------------------------------------------------------------------------
const char *SYS_osName();            // e.g. "Debian GNU/Linux 12 (bookworm) (x86_64)", made once
const char *SYS_osVersion();         // kernel release numbers "major.minor.patch", "0.0" when unknown
char *SYS_copyOsName(char *dest);    // copies (at most 256 bytes); returns the byte after the NUL
char *SYS_copyOsVersion(char *dest); // the same for the version
void SYS_freeOsVersionText();        // nothing to free here; kept for the shutdown sequence
const char *SYS_errorText(int code); // the system's text for an error number; empty for 0
// count bytes from the kernel's random generator (getrandom); 1 filled, 0 when it refused.
int SYS_randomBytes(void *out, int count);

// ---- Platform system variables ------------------------------------------------------------------
// Values pages read and write; no device is driven here. Backlight 1, the others 0 at start.
int SYS_getBacklight();
void SYS_setBacklight(int value);
int SYS_getBrightness(); // also kept in the configuration file as "%d" text
void SYS_setBrightness(int value);
int SYS_getBuzzer();
void SYS_setBuzzer(int value);
int SYS_getHornState();
void SYS_setHornState(int value);

// ---- System variables the platform serves ----------------------------------------------------
// A platform module publishes the accessors of a system variable it serves; the value store
// (values/sysvars) registers where they go, into the row of that name. Null accessors (and
// zero flags) leave the row's own.
struct SYS_Variable {
    const char *name;
    uint32_t flags;                      // 1: writable while a page's initial values load
    void (*copyInto)(char *destination); // value text into a buffer of at least 256 bytes
    char *(*getAsString)(const char *name, char *destination);
    void (*setFromString)(const char *text);
    int (*getInt)();
    void (*setInt)(int value);
};
void SYS_setVariableSink(void (*accept)(const SYS_Variable &row)); // the value store, at start
void SYS_publishVariable(const SYS_Variable &row);                  // dropped with no sink
// Publishes the platform's rows (start-up): processes and windows, backlight, brightness,
// buzzer, horn, heap use and colour depth. Volume and network rows are published by their
// modules' start-up.
void SYS_publishVariables();
