// System variables: the fixed table of engine and platform values, and the engine clock.
//
// Pages and the host read and write these names like containers; the container calls ask
// the table before the plain store. A row's accessors may be missing: the engine installs
// its own at every reset (SV_installHooks), the platform layer its own once at start-up
// (SYS_publishVariables, published through this table's sink). The clock feeds the time-based rows once per main-loop cycle.
// Declared elsewhere too: SV_ also in engine/engine.h.
#pragma once

#include <cstdint>

// One row of the table. Any accessor may be null.
struct SysVarEntry {
    const char *name;                    // compared exactly; null ends the table
    uint32_t flags;                      // 1: writable while a page's initial values load
    void (*copyInto)(char *destination); // value text into a buffer of at least 256 bytes
    char *(*getAsString)(const char *name, char *destination); // value text in the row's own buffer
    void (*setFromString)(const char *text);
    int (*getInt)();
    void (*setInt)(int value);
};

constexpr int SV_TABLE_ROWS = 46;

// ---- Table -------------------------------------------------------------------------------
SysVarEntry *SV_find(const char *name); // one leading '@' or '#' skipped; null when none
// Value text: into out (256 bytes) when given and the row can fill it, else a row or
// shared buffer; null when there is no such row or it has no reader.
const char *SV_readByName(const char *name, char *out);
// text when the row took the write (also a write swallowed while initial values load),
// null when there is no such row or it has no writer.
const char *SV_writeByName(const char *name, const char *text);
// The value text of a dynamic or table variable into out (size bytes); 1 when it exists.
int SV_getText(const char *name, char *out, int size);
void SV_installHooks(); // engine accessors of rows 21-25, 32-34, 39; counters to 0

// ---- Engine clock --------------------------------------------------------------------------
void SV_tickClock();          // once per main-loop cycle
void SV_noteInput();          // user input: inactivity starts again
void SV_restartSecondTick();  // a page file was loaded
unsigned SV_runningSeconds(); // seconds since the first cycle

// Poll-period substitute "QP_PollTimeSubstitute": set after a period of inactivity.
unsigned SV_pollTimeSubstitute();
void SV_setPollTimeSubstitute(unsigned ms);

// Switches "QP_UpdateAfterPpoWrite" and "QP_UpdateAfterCoWrite" (0 at every reset).
int SV_updateAfterPpoWrite();
void SV_setUpdateAfterPpoWrite(int on);
int SV_updateAfterCoWrite();
void SV_setUpdateAfterCoWrite(int on);

// ---- Dynamic system variables (names answered by code) ----------------------------------------
const char *SV_readDynamic(const char *name);            // text, or null when no dynamic name
int SV_writeDynamic(const char *text, const char *name); // 1 handled, 0 caller goes on
void SV_resetDynamic(); // the reset of the words they keep across pages (file-list loaded flag)
// 1 when writing the dynamic name opens or closes a dialog, moves the focus, queues keys, reloads
// the page, draws the view or changes the page's scale (CO_reachesPageState). No read does: what
// only the engine thread changes (the page's objects, size, scale and focus, the tooltip looks,
// the image cache, the file-open dialog) any thread reads without waiting for it.
int SV_writeReachesPageState(const char *name);
// The session id "QP_KwkSessionId" (at most 79 characters): the HTTP client keeps here the
// "KwkSessionId" cookie a server set (empty once the cookie is gone); a page may write it too.
// Any thread; it survives the engine's reset, and goes with the cookies when the engine stops.
void SV_setSessionId(const char *id);
int SV_touchDisabled(); // "QP_DisableTouch": pointer input dropped while not 0
void SV_setTouchDisabled(int value);
// ICMP echo to an IPv4 host (dotted or a name getaddrinfo resolves): 0 on an answer, 22 for an
// address that does not resolve, 10060 after a second without answer, else the error number.
int SV_ping(const char *address);

