// CODESYS WebVisu V2 value client and the session of a CODESYS V2 start page.
//
// The controller's web server answers small '|'-separated text requests posted as "text/plain"
// to "webvisu.htm" behind the page's base path: reads in batches, writes, and the special
// commands (login, directory listing, recipes, watch lists, write access). Requests are built
// in memory and never sit in a file (a login carries a password). Both request paths (the own
// client and libcurl) run on the engine thread and answer before the call returns.
//
// The session record lives while a CODESYS V2 start page is open; its lists lie in heap 2 and
// are forgotten when heap 2 is cleared. Engine thread only.
// Declared elsewhere too: CDS_ also in codesys/cds2.h, codesys/cds2_encoding.h,
// codesys/cds2_expressions.h.
#pragma once

#include "foundation/lists.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct TcrEntry;

// Session flag bits.
enum : uint32_t {
    CDS_F_COMPRESSED = 1,      // the project's files are zipped
    CDS_F_MIRROR = 2,          // the mirror variable ("currentvisu") is polled
    CDS_F_LANGUAGE = 4,        // "currentlanguage" is polled
    CDS_F_OLD_SPACE_MASK = 8,  // section-sign text escapes
    CDS_F_TIME_FORMATS = 16,   // "use-time-formats"
    CDS_F_CLIENT_ID = 32,      // the server speaks the client-id protocol
    CDS_F_LANGUAGE_FILE = 64,  // texts come from a language file
    CDS_F_DYNAMIC_TEXTS = 128, // dynamic texts
};

constexpr int CDS_RECIPE_VALUE_SIZE = 256;
constexpr int CDS_READ_BATCH = 500;       // process values per read request
constexpr int CDS_FIELD_SIZE = 307;       // a reply field is taken up to 306 characters
constexpr int CDS_NAME_SIZE = 261;        // file names kept by the session

struct CDS_RecipeEntry {
    const TcrEntry *entry;              // the variable's symbol
    char value[CDS_RECIPE_VALUE_SIZE];  // its value text
};
struct CDS_Recipe {
    char *name;
    SLIST_List entries; // CDS_RecipeEntry
};

struct CDS_Session {
    int32_t clientId;       // given by the server, -1 until then
    uint32_t flags;         // CDS_F_
    SLIST_List alarmGroups;  // char *, the group paths of the alarm configuration
    SLIST_List alarmClasses; // CDS2_AlarmClass
    SLIST_List alarms;       // CDS2_Alarm, in file order
    SLIST_List recipes;      // CDS_Recipe, in project order
    CDS_Recipe *currentRecipe;
    uint16_t readCount;      // 0 plain reads; from 1 filtered reads (never 0 again)
    // Project
    int32_t downloadId;      // the remembered "<download-id>"
    int32_t downloadIdKnown;
    char timeFormat[16], dateFormat[16], dateTimeFormat[16]; // format keys of the project
    // Texts and languages
    SLIST_List textListFiles; // char *, lower case
    SLIST_List languages;     // char *, "<name>.csv" in discovery order
    char languageFile[CDS_NAME_SIZE];
    char defaultLanguage[CDS_NAME_SIZE];
    int32_t languagesInitialised;
    int32_t languageFilesWritten;
    // Export files
    int32_t viewListCreated;
    int32_t tcrStarted;
    int32_t trendLines;
    int32_t alarmLines;
    int32_t alarmTablesConverted; // the alarm configuration was read (with the first alarm table)
    int32_t alarmTableCount;      // alarm tables converted: the number in their containers
    // Current page
    int32_t elementCounter;
    int32_t objectCounter;
    int32_t scrollBars, tables, trends; // complex elements converted, numbering their containers
    char currentVisu[CDS_NAME_SIZE]; // upper-cased base name of the file being converted
};

// ---- Session ---------------------------------------------------------------------------------------
void CDS_createSession();   // a fresh session for a CODESYS V2 start page
void CDS_destroySession();  // the start page is left: session, code page and language data end
CDS_Session *CDS_session(); // the open session, or null
// A copy of text in heap 2 (under the engine lock), or null when the heap is full.
char *CDS_heap2Copy(const char *text);
void *CDS_heap2Alloc(size_t size); // zero-filled block of heap 2, or null
int CDS_appendHeap2(SLIST_List *list, void *element); // 1 appended, 0 heap full

// ---- Values ----------------------------------------------------------------------------------------
int CDS_readAllValues(const char *host, SLIST_List *list); // 1 when every batch was answered
// Writes one value (address "a,b,c,d") or runs a "QP_CDS_" command; 1 on success.
int CDS_writeValue(const char *host, const char *address, const char *value);
// The project's variable a name stands for, found by the one rule the converter keys the
// project's names with (CDS_variableName: trimmed, lower case outside container placeholders,
// without a leading '.'), so a page, a write and a host's read by "PLC_PRG.Level" or
// "plc_prg.level" reach the same variable; null when the project declares none by that name. The
// caller holds the engine lock while it uses the entry.
const TcrEntry *CDS_findVariable(const char *name);
// For a host's read from any thread: on a CODESYS V2 target, the controller address of the
// variable name stands for (CDS_findVariable) into address; 0 when name is an address already,
// no declared variable with an address, or the target is another.
int CDS_variableAddress(const char *name, char *address, int size);
// 1 for a level password of a CODESYS V2 project ("currentpasswords[n]"): by its name, by any
// spelling of its controller address that the controller reads alike ("4,024,2,1" as "4,24,2,1";
// a number beyond 32 bits counts as one, as the controller's reading of it is not known), or a
// point once asked for at such an address. Read from the controller only for the viewer's own
// level check, never handed to a host.
int CDS_isLevelPassword(const char *nameOrAddress);
// The mirror variable, "currentlanguage" and the status variable of the shown unit of a
// redundant pair become process values.
void CDS_refreshSessionValues();
void CDS_afterPageLoad();        // a converted page was read
// The status variable of a unit of the redundant pair (0 A, 1 B) read from that unit's controller
// beside the shown one. The read never holds the engine: it begins here and moves on each time
// its end is asked for; a unit that has not answered within boundMs (the bound its value reads
// have when it is shown) is given up on. One read at a time.
int CDS_beginUnitProbe(int unit, uint32_t boundMs); // 1 begun; 0 the unit cannot be asked (no address of either kind)
int CDS_unitProbeRunning();                         // 1 while a read is under way
// The read's end: CDS_PROBE_ANSWERED (the variable's text in out), CDS_PROBE_FAILED,
// CDS_PROBE_SILENT (no answer within the bound), or CDS_PROBE_PENDING (still under way, or none
// begun). *unit gets the unit that was asked.
constexpr int CDS_PROBE_PENDING = -1, CDS_PROBE_FAILED = 0, CDS_PROBE_ANSWERED = 1, CDS_PROBE_SILENT = 2;
int CDS_takeUnitProbe(int *unit, char *out, int size);
void CDS_endUnitProbe(); // a read under way is dropped (the pair or the session ends)

// ---- Wire texts (also the fuzz target's) -------------------------------------------------------------
// Reply kinds.
constexpr int CDS_REPLY_VALUES = 1, CDS_REPLY_WRITE = 2, CDS_REPLY_LOGIN = 3, CDS_REPLY_DIRECTORY = 4,
              CDS_REPLY_RECIPE = 5;
// Parses a reply: type 1 stores the fields into list's records [first, first + count); type 2
// stores value into the process value name; type 3 the login; type 4 writes the fields as lines
// into the RAM-disk file named by value; type 5 fills the recipe named by "$BS64_receipt".
// Values stored (type 1), 1 done, 0 nothing taken, -1 a refused or malformed reply.
int CDS_parseReply(int type, const char *name, const char *value, const char *reply, int length,
                   SLIST_List *list, int first, int count);
// The variable record of an address: the index ("%d|"), the four parts each ended by '|'. False
// when the address is not four comma-separated numbers: the record then says "0|0|0|0|".
bool CDS_appendVariable(std::string &out, int index, const char *address);
void CDS_appendValue(std::string &out, const char *value); // every '|' doubled, then '|'
bool CDS_isAddress(const char *address);                   // four comma-separated numbers
