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
int HL_mapName(const char *name, char *out);

// ---- Start-page names ----------------------------------------------------------------------------
int SP_isTeqNameParam(const char *name); // 1 for "TEQ%dNAME"
void SP_setAppletName(const char *code); // cut at the first '.', at most 63 bytes
const char *SP_appletName();
// The picture list of a CSV file (first field an ".svg" name, second the name it maps to) whose
// file names are at most maxLength bytes of plain ASCII goes into the list; the entries added.
int SP_checkSvgNames(const char *path, int maxLength);
