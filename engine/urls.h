// URL texts: schemes, path clean-up, percent encoding and confined names.
//
// Plain text functions without engine state: the view manager builds on them
// (engine/view_addresses.h) and so may any module that handles an address or
// a name that came from a page or a controller. Sizes include the terminating
// zero; results are always terminated and never written past the size.
#pragma once

// ---- Schemes -------------------------------------------------------------------------------------
int URL_isWebOrVnc(const char *text); // 1 for "http://", "https://" and "vnc:" (any letter case)
int URL_isHttp(const char *text);     // 1 for "http://" and "https://"
// The part after "http://", "https://" (*https = 1, else 0) or "vnc:" and its slashes; null for
// any other text (https may be null).
const char *URL_stripScheme(const char *url, int *https);

// ---- Clean-up -----------------------------------------------------------------------------------
int URL_normalizeSlashes(char *text); // every '\' becomes '/'; returns the count replaced
// Removes "../" segments in place: each removes itself and the segment before it. A "../" with
// no ordinary segment before it (at the start, or after another kept "../") stays.
char *URL_collapseDotDot(char *path);
// Copies url without a "user:password@" part before the host (for texts that are stored or
// shown). Returns the length written.
int URL_stripUserInfo(char *dst, int size, const char *url);

// ---- Encoding -----------------------------------------------------------------------------------
// Percent encoding of request paths: bytes below 0x20, 0x7F and the reserved set
// % " # & ' + = ? \ ; < > ` { | } become '%' and two lower-case hex digits; a blank becomes '+',
// or "%20" with encodeSpace ("encodeSpecialChar" on). Returns the full encoded length; dst (may
// be null to measure) receives at most size - 1 bytes, cut before an incomplete escape.
int URL_percentEncode(char *dst, int size, const char *text, int encodeSpace);

// ---- Names joined to a folder ---------------------------------------------------------------------
// Names from pages and controllers that are joined to a folder (exports, saved files, downloads)
// must stay inside it. 1 when name is non-empty and, with '\' read as '/', is not absolute (no
// leading '/', no drive letter "X:") and has no ".." segment; 0 otherwise.
int URL_isConfinedName(const char *name);
// folder + name (a '/' put between when folder does not end with one) into dst; 1 when the name
// is confined and the whole text fit, else 0 with dst empty. '\' in name becomes '/'.
int URL_joinConfined(char *dst, int size, const char *folder, const char *name);
