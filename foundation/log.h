// Log file and error box.
//
// One log file receives the engine's diagnostic lines while the setting
// debug_level is not 0. Any thread may log: one lock covers opening, writing,
// flushing and closing, so lines never interleave and nothing writes through a
// closed file. Errors also go to the error box, whose focus and network work
// runs only on the engine thread (other threads leave it pending).
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Start-up and echo ---------------------------------------------------
void LOG_setStarted(int started); // initialisation sets 1 (and LOG_followSettings): before that nothing reaches the file
void LOG_followSettings();        // takes debug_level and log_file from the settings block, on the thread that set them
int LOG_level(); // debug_level as the log follows it, for any thread (the block may be filled meanwhile)
void LOG_setVerbose(int on); // echo every line on standard output
int LOG_isVerbose();
// A line for standard output only (the console diagnostics of the engine): printed while the host
// asked for verbose output (QPL_setVerbose), else dropped; the library never prints otherwise.
// The characters printed, 0 when dropped.
int LOG_echo(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- Writing lines (callers end their formats with "\n") ------------------
// One write: format with the one text argument, or the format unformatted when
// text is null. stamp 1 puts "[dd.mm.yyyy hh:mm:ss] " first. Returns the echo's
// result while verbose, else the file write's (0 when nothing was written).
int LOG_printStr(int stamp, const char *format, const char *text);
int LOG_printInt(int stamp, const char *format, int value);           // one int argument
int LOG_printTime(FILE *stream); // writes "[%s] " with the local time; result of the write

// ---- The file ---------------------------------------------------------------
int LOG_open(int reopen); // 1 clears a stop and writes the banner; 0 keeps a stopped log closed
void LOG_close();         // "-- closed --" line, flush, close
void LOG_flush();
void LOG_stop();     // close and stay closed until LOG_open(1) (shutdown)
void LOG_truncate(); // recreate the file holding only a UTF-8 byte-order mark
void LOG_restart();  // LOG_truncate, then LOG_open(1)
void LOG_cycle();    // engine-cycle service: size guard, flush or idle close every 10 s
int LOG_checkSize(); // 1 when the size limit stopped the logger
void LOG_printBanner();

// ---- Errors (logged with a time stamp, flushed, collected for the error box) --
int LOG_error(int code, const char *format, const char *text); // code 0: no "Error %d: " prefix
int LOG_errorInt(int code, const char *format, int value);
int LOG_fileNotFound(const char *path);       // error "File not found: %s\n"
int LOG_fileNotFoundQuoted(const char *path); // logged only, not collected

// ---- Repeated lines ----------------------------------------------------------
// What an outside peer can make happen at will (a client per connection, a reply per request)
// must not fill the log: a line that recurs under one key is written at most 5 times in 10
// seconds. 1 when the caller may write its line now; the first line let through after a quiet
// window is preceded by "(%d like lines left out: %s)\n".
int LOG_repeatAllowed(const char *key);

// ---- Secrets ------------------------------------------------------------------
// Copies a text (an address, or a line that names some) as the one rule of
// foundation/address_mask.h shows it: the password of every user part, whatever it holds and
// whatever the scheme, the password of a VNC address and password-like query values (pwd=,
// pass=, password= ...) replaced by "***". Every text a log line carries passes it too.
// Returns the length written.
int LOG_redactUrl(const char *in, char *out, int size);

// ---- Error box ----------------------------------------------------------------
constexpr int ERR_BOX_TEXT_SIZE = 2048;
constexpr int ERR_BOX_TEXT_MAX = 2044; // characters kept before the "..." mark

void ERR_addToBox(int ignored, const char *message);
void ERR_suppress(int on); // the calling thread's: 1 counts up, 0 counts down (never below 0)
void ERR_setBoxEnabled(int on);
int ERR_isBoxEnabled();
int ERR_checkBox();                    // engine cycle: error count when the box is due, else 0
void ERR_clear();                      // count 0; the view's cleared hook publishes it
int ERR_copyText(char *out, int size); // the collected text; returns its length
void ERR_setBoxTime(int seconds); // seconds a shown box stays; 0 keeps it
int ERR_getBoxTime();
void ERR_addSeconds(unsigned seconds); // the system-variable clock's once-a-second step
void ERR_setEngineThread();            // the engine thread marks itself: box work runs only there

// How the box is shown, registered by the view manager; with none, the box only collects.
struct ERR_BoxView {
    int (*dialogShown)(); // 1 while a dialog page is open: the box waits for it to close
    void (*takeDown)();   // engine thread: a shown box expired; repaint what it covered
    void (*refocus)();    // engine thread: an error arrived with the focus frame on; redraw now
    void (*cleared)();    // the count went to 0 ("QP_ERRORTYPE" = "0")
};
void ERR_setView(const ERR_BoxView *view); // a static record; null: collect only
