// Containers: named text values that live in the engine.
//
// Every subsystem reads and writes containers by name through CO_getValue, CO_readValue
// and CO_writeValue, which first route the special names (engine state, system variables,
// keypad and macro names, session slots) and then fall back to the plain store. The store
// lives in heap 2: records are never freed one by one, a record's value buffer never moves
// (its capacity is fixed at creation), and everything goes at an engine reset.
//
// Host and engine thread: every call here takes the engine lock around the store.
#pragma once

#include <cstdint>

struct Container;
struct TcrEntry;

// Called with the record and the new text before the text is copied in; the record still
// holds the old value.
typedef void (*CO_WriteHook)(Container *record, const char *text);

struct Container {
    uint32_t capacity;            // bytes of the value buffer, fixed at creation
    char *name;                   // own copy of the name
    char *value;                  // capacity bytes, always terminated
    const char *formatTag;        // display format applied in place on every read, or null
    const char *linkedAttributes; // attribute text of the symbol whose format was taken, or null
    CO_WriteHook writeHook;       // or null
    void *hookData;               // the hook owner's data
    uint32_t flags;               // CO_FLAG_ bits
};

constexpr uint32_t CO_FLAG_SECRET = 1; // a password container: its value is never logged

constexpr int CO_VALUE_SIZE = 256; // default capacity and the size of callers' buffers
constexpr int CO_STORE_BUCKETS = 50000;
constexpr int CO_SESSION_SLOTS = 20; // "_NOINITSESSCO_0" to "_NOINITSESSCO_19"
constexpr int CO_MESSAGE_BOX_SIZE = 2048;

// ---- Plain store ------------------------------------------------------------------------------
uint32_t CO_valueSize(const char *name);               // capacity a new container of that name gets
Container *CO_add(const char *name, const char *text); // new record (no look-up first), or null
Container *CO_find(const char *name);                  // null for a null name or no store
Container *CO_forEach(int (*visit)(Container *record, void *data), void *data);
int CO_store(const char *name, const char *text);       // plain write, no routing; 1, 0 when no record
int CO_copy(const char *destName, const char *srcName); // 0 when the source does not exist
uint32_t CO_capacity(const char *name);                 // 256 when there is no such container
int CO_markSecret(const char *name);                    // password container; 0 when none
void CO_wipeValue(const char *name);                    // a used password: emptied where it lay
int CO_isSecret(const char *name);                      // 1 when a password entry wrote the container

// ---- Formats and hooks -------------------------------------------------------------------------
constexpr int CO_FORMAT_TYPE = 1;       // CO_setFormat flag: take the symbol's type as format
constexpr int CO_FORMAT_ATTRIBUTES = 8; // ... and its attribute text as linked attributes
int CO_setFormat(const char *name, const TcrEntry *entry, int flags); // 0 when no container
const char *CO_linkedValue(const char *name); // field 3 of the linked attributes (static buffer), or null
const char *CO_formatTag(const char *name);
Container *CO_setWriteHook(const char *name, CO_WriteHook hook, void *data); // null when none
void CO_applyFormat(Container *record);
Container *CO_readOrCreate(const char *name, char *out); // out: 256 bytes

// ---- Routed access -----------------------------------------------------------------------------
const char *CO_getValue(const char *name);             // current text; null when creation fails
int CO_readValue(const char *name, char *out);         // 1, 0; out: 256 bytes
int CO_writeValue(const char *name, const char *text); // 1 handled, 0 failed
// 1 when reading (write 0) or writing (write 1) the name reaches page state (objects, dialogs,
// language texts, keypad, HMI macros): another thread hands such an access to the engine thread.
// The registered special names say so themselves (pageState), the dynamic names' writes through
// SV_writeReachesPageState; the keypad's "_KEY" names are writes that do.
int CO_reachesPageState(const char *name, int write);

// ---- Names and steps that belong to modules above the store ------------------------------------
// A module above the value store that owns a special name registers it once at start, with a
// static record: its read and write then answer for the name in the routed reads and writes.
// The name is exact, or a prefix when it ends in '*' (an exact name, then the longest prefix
// wins). A name nobody registered is an ordinary container.
struct CO_SpecialName {
    const char *name;
    int (*read)(const char *name, char *out);                   // text into out (CO_VALUE_SIZE); 1 given
    int (*write)(const char *name, const char *text, int init); // CO_writeValue's result
    void (*onStore)();                                          // CO_store is about to write it
    int pageState; // CO_PAGE_STATE_*: the accesses that reach page state (CO_reachesPageState)
};
constexpr int CO_PAGE_STATE_READ = 1;  // a read asks the engine (an object, a dialog, a macro)
constexpr int CO_PAGE_STATE_WRITE = 2; // a write changes what the engine shows
int CO_registerName(const CO_SpecialName *entry); // 1 registered, 0 when the table is full
// The audit trail, registered by it, sees every routed write outside init mode.
struct CO_WriteAudit {
    int (*active)(); // 1: report the old and new text
    void (*log)(const char *name, const char *oldText, const char *newText);
    void (*written)(const char *name, const char *text); // every such write
};
void CO_setWriteAudit(const CO_WriteAudit *audit); // a static record; null: none
// The engine says which thread may make the store anew (with none, any) and what a new
// store resets above it (the dialog layer, the keypad).
void CO_setResetThreadCheck(int (*mayReset)());
int CO_addResetStep(void (*step)()); // run as the store is made anew; 1 added

// ---- State -------------------------------------------------------------------------------------
void CO_setInitMode(int on); // a page's initial values are loading: they do not override live state
int CO_isInitMode();
void CO_forgetStore();            // with heap 2 cleared, under the engine lock: no record is reachable
void CO_resetStore();             // engine reset: a new store, counters and hooks installed again
void CO_clearSessionSlots();      // all 20 session slots emptied
int CO_loadCsv(const char *path); // name;value lines written with CO_writeValue; -1 when not opened
