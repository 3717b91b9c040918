// RAM disk and file-handle layer.
//
// The RAM disk holds every file the engine downloads, converts or generates: a fixed pool of
// 256-byte blocks (a state byte, 252 data bytes, a 24-bit link to the next block of the file),
// a directory of 500 named files and 16 open slots, shared by all threads under one mutex.
// Names are kept as given (up to 259 bytes; "RA://" is part of a name) and compared ignoring
// case.
//
// The file-handle layer opens a name on the RAM disk first and falls back to a local file;
// its calls dispatch by handle: 1 to 15 local file slots, 16 to 31 RAM-disk files.
//
// A file open for writing cannot be opened again. A file open for reading counts its readers:
// several may read it at once, and writing it anew, appending to it or deleting it is refused
// while any reader holds it, so no reader has blocks freed under it.
#pragma once

#include <cstdint>

constexpr int RA_BLOCK_SIZE = 256;
constexpr int RA_BLOCK_DATA = 252;
constexpr int RA_MAX_FILES = 500;
constexpr int RA_MAX_OPEN = 16;
constexpr int RA_NAME_SIZE = 260;

// ---- Handle layer ------------------------------------------------------------------------------
// Handle 1-15 (local), 16-31 (RAM disk), -1, or -2 when a RAM-disk file is busy for the mode.
// Modes: "r..." read (RAM disk, else a local file), "w..." create or truncate, "a..." append.
int RA_open(const char *name, const char *mode);
int RA_openEx(const char *name, const char *mode, int noLocal);    // noLocal: never a local file
int RA_openOrZero(const char *name, const char *mode);             // 0 in place of -1
int RA_getc(int handle);                                           // byte, or -1
int RA_putc(int c, int handle);                                    // c, or -1 (not a RAM file, disk full)
int RA_read(void *buffer, int elementSize, int count, int handle); // bytes read; buffer null skips
int RA_write(const void *bytes, int elementSize, int count, int handle); // bytes, -1 disk full, 0 not RAM
int RA_puts(const char *text, int handle);
int RA_seek(int handle, int64_t offset, int origin); // origin 0 start, 1 current, 2 end; 0
int64_t RA_tell(int handle);
int64_t RA_size(int handle);         // 0 for other handles
const char *RA_fileName(int handle); // the RAM-disk file's name, null outside 16 to 31
// A number that changes whenever the open file's content may have changed (a RAM-disk file
// written or appended to, a local file modified); readers keep what they derived from a file
// while it stays the same. -1 for other handles.
int64_t RA_stamp(int handle);
int RA_close(int handle);            // 0
int RA_closeDelete(int handle);      // close; a RAM-disk file is deleted as well

// ---- Disk operations by name ----------------------------------------------------------------------
int RA_exists(const char *name);  // 1 when a readable file of that name is on the disk
int RA_delete(const char *name);  // directory index; -1 missing or open; 0 for an empty name
// The controller's files deleted whose names end so; null: every file not open but the kept pages,
// the services' too. The count deleted.
int RA_purge(const char *ending);
// Who a file belongs to. A name alone never reaches a file of another owner: the engine's services
// keep theirs in a space of their own, which no name a page or controller chooses can open, replace
// or delete.
enum RA_Owner : uint8_t {
    RA_OWNER_CONTROLLER = 0, // the shown controller's: every file its pages name, fetch or make (the
                             // built-in pages' copies too: a controller may serve its own)
    RA_OWNER_SERVICES = 1,   // the web server's and the agent's
};
// As RA_openEx(name, mode, 1), RA_exists and RA_delete, in the owner's space.
int RA_openOwned(const char *name, const char *mode, RA_Owner owner);
int RA_existsOwned(const char *name, RA_Owner owner);
int RA_deleteOwned(const char *name, RA_Owner owner);
// Deletes every file of owner that is not open. Nothing before the disk was first used. The count
// deleted.
int RA_purgeOwner(RA_Owner owner);
void RA_purgePages();             // cached pages (".teq"; with a CODESYS V2 page also ".xml", ".zip")
int RA_purgeCache();              // main loop: 1 when a pending purge was done
int RA_purgePending();            // 1 after the disk ran full
int RA_copyLocalToRam(const char *name, const char *mode, int *localHandle); // 1 copied, 0 kept local
int RA_storeFile(const char *nameOrUrl); // save a controller file for the user; 1 saved, 0 not

// What the disk asks of the page engine above it; the engine registers them at start-up.
struct RA_EngineHooks {
    int (*layerMode)();  // the page the TEQ reader reads: 0 a main page, else a layer or dialog page
    int (*accessMode)(); // where values come from: 0 the host only, else a controller as well
    int (*buildQuery)(char *out, int size, const char *name); // a URL on the page's base; its length
};
void RA_setEngineHooks(const RA_EngineHooks *hooks); // copied; null removes them
// 1 when a name from a page or an archive stays inside its folder: not empty, not absolute
// ("/x", "C:x"), no ".." segment, all after '\' became '/'.
int RA_confinedName(const char *name);

int RA_init();           // create the pool (first use does it); 0 when its mutex cannot be had
unsigned RA_defaultKb(); // 8196
unsigned RA_freeBytes(); // free blocks times 256
unsigned RA_peak();      // highest number of bytes in use seen when a written file was closed
void RA_trace(const char *format, const char *name, const char *mode);

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
// Free the pool so that the next use creates it anew from the settings; the pool
// and its block count (for sanitizer checks of the poisoned free blocks).
void RA_releaseForTest();
const unsigned char *RA_poolForTest(unsigned *blocks);
