// HTML list: the parameters of the start page (and of a static CSV list) by name.
//
// Every protocol reads its start-page parameters from here ("ProjectName", "MainTEQName",
// "Period", "TargetTypeNr", "EncodingPPO" ...). A string-keyed table whose entries are copies in
// the util heap; names are case-sensitive; adding a present name replaces its value.
// Engine thread only.
#pragma once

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
// The value of a parameter into a 256-byte out buffer; 0 (and the name itself) when absent.
// The name's placeholders are resolved first.
int HL_mapName(const char *name, char *out);
// withLanguage: the language text of that name first, then the list value. 1 found (out: the
// text), 0 (out: the name itself).
int HL_lookup(const char *name, char *out, int withLanguage);
int HL_lookupResolved(const char *name, char *out); // placeholders resolved, then HL_lookup with language
const char *HL_resolveText(const char *text); // language text, list value or the resolved text (shared buffer)
const char *HL_resolveName(const char *name); // the same; null when neither exists
void HL_loadPmAm();                           // the default date format from "PM_AM"

// ---- CSV lists ---------------------------------------------------------------------------------------
// Lines "name;value" ("#!--" lines skipped). The simple form takes the rest of the line as value;
// the quoted form (option "CsvFileVersion" 1) reads a quoted value with doubled quotes and line
// feeds, else up to the next ';'. The callback gets each pair; a non-zero result ends the reading.
using SP_CsvCallback = int (*)(const char *name, const char *value, void *data);
int SP_loadCsv(const char *path, int stream, SP_CsvCallback callback, void *data); // last non-zero result, or 0
int SP_loadStaticCsv(const char *path); // every pair into the list; 0, or -1 when missing

// ---- Start-page names ----------------------------------------------------------------------------
int SP_isTeqNameParam(const char *name); // 1 for "TEQ%dNAME"
void SP_setAppletName(const char *code); // cut at the first '.', at most 63 bytes
const char *SP_appletName();
// The picture list of a CSV file (first field an ".svg" name, second the name it maps to) whose
// file names are at most maxLength bytes of plain ASCII goes into the list (only with the setting
// "svg_enabled" at 2 or more); the entries added.
int SP_checkSvgNames(const char *path, int maxLength);
