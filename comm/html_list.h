// HTML list: the parameters of the start page (and of a static CSV list) by name.
//
// Every protocol reads its start-page parameters from here ("ProjectName", "MainTEQName",
// "Period", "TargetTypeNr", "EncodingPPO" ...). A string-keyed table whose entries are copies in
// the util heap; names are case-sensitive; adding a present name replaces its value.
// Engine thread only.
// Declared elsewhere too: SP_ also in comm/start_page.h, foundation/streams.h.
#pragma once

#include <atomic>

// Set when the page loading takes the start page's parameters, cleared with the list: symbol
// look-ups answer nothing before (any thread reads it).
extern std::atomic<int> HL_paramsLoaded;

struct HL_Entry {
    char *name;
    char *value;
};

constexpr int HL_VALUE_SIZE = 256; // out buffers of the lookups

int HL_add(const char *name, const char *value); // 0 (also for an empty name), -2 on failure
void HL_reset();                                 // switched off and forgotten
void HL_setInUse(int on);                        // lookups answer nothing while off
int HL_isInUse();
const HL_Entry *HL_find(const char *name); // null when absent or the list is off
const char *HL_value(const char *name);    // its value text, or null
// The value of a parameter (placeholders in the name resolved) into a 256-byte out buffer; 0
// (and the name itself) when absent.
int HL_mapName(const char *name, char *out);

// ---- Language texts and parameters by name ---------------------------------------------------------
// While the list is in use: with language the language text of that name first, then the
// parameter. 1 and the text in out (256 bytes), else 0 and the name itself.
int HL_lookup(const char *name, char *out, int language);
// HL_lookup with the language step after every placeholder of the name was resolved.
int HL_lookupResolved(const char *name, char *out);
// The language text of the resolved text, else its parameter, else the resolved text itself
// (a text of the calling thread's ring of buffers).
const char *HL_resolveText(const char *text);
const char *HL_resolveName(const char *name); // the same, but null when neither exists
void HL_loadPmAm(); // the 12-hour-clock format: the number of the text "PM_AM" (0 when none)
// Adds the name/value pairs of a static tag list to the list and switches it on; 0, or -1
// (logged) when the file is missing.
int SP_loadStaticCsv(const char *path);

// ---- Start-page names ----------------------------------------------------------------------------
int SP_isTeqNameParam(const char *name); // 1 for "TEQ%dNAME"
void SP_setAppletName(const char *code); // cut at the first '.', at most 63 bytes
const char *SP_appletName();
// The picture list of a CSV file (first field an ".svg" name, second the name it maps to) whose
// file names are at most maxLength bytes of plain ASCII goes into the list (only with the setting
// "svg_enabled" at 2 or more); the entries added.
int SP_checkSvgNames(const char *path, int maxLength);
