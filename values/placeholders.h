// Placeholders in texts.
//
// A placeholder is a marker ('#', '@' or '$'), a prefix, a name and the marker again:
// "PPO_" process values, "CO_" containers, "HTML_" start-page parameters and language texts,
// "CSV_" language texts, their integer forms with a leading operation ("PPOFF_", "COFF_",
// "HTMLOFFSET_", "CSVFF_") and "COP_" container arithmetic. Results are at most 255
// characters; each stays valid until ten more resolutions of the same step have run.
#pragma once

const char *PH_resolve(const char *text);    // all but process values; the input when none
const char *PH_resolvePpo(const char *text); // process values and language texts
const char *PH_resolveAll(const char *text); // both; null while process values are not current
// Occurrences of prefix (with its marker); callback(position after prefix, name length).
int PH_scan(const char *text, const char *prefix, void (*callback)(const char *name, int length));
// The closing marker of a name starting at name (searched from its second character, "@GV."
// parts skipped), or null.
const char *PH_findClose(const char *name, char marker);
