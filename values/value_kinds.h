// Value kinds and display formats.
//
// All values travel as text. A symbol's type name (or a container's format tag) says how a
// raw text from the controller is shown: decimal point insertion, floating-point forms, raw
// IEEE bit patterns of 32- and 64-bit reals, hexadecimal, clock and date layouts, linear
// gain and offset. The same name gives the ValueKind the protocols encode by, and drives
// the reverse conversion of input before a write. Texts are converted in place in buffers
// of at least 256 bytes; no result ever grows past 255 characters.
// Declared elsewhere too: FMT_ also in foundation/datetime.h, foundation/strings.h; TCR_ also in
// values/symbols.h; VAL_ also in engine/operands.h, values/input_validation.h.
#pragma once

struct TcrEntry;

enum ValueKind : int {
    VK_NONE = 0,
    VK_INT16 = 4,
    VK_UINT32 = 5,
    VK_INT32 = 6,
    VK_UINT64 = 7,
    VK_INT64 = 8,
    VK_REAL32 = 9,
    VK_REAL64 = 10,
    VK_STRING = 13,
    VK_MW_STRING = 15,
};

ValueKind VAL_kindOfType(const char *typeName); // the kind of a type name (0 logs "Format: '%s'")
ValueKind TCR_valueKind(const TcrEntry *entry); // the kind of the entry's type name

int VAL_toDisplay(const char *format, char *text);                                 // 0 or 1
// 1 when the text stands for a value the controller did not answer ("Not available", "syntax
// error in tag"): shown as it is, never read as a number.
int VAL_isLost(const char *text);
int VAL_fromController(const TcrEntry *entry, char *text);                         // 0 nothing done, 1 or 2
// For a caller that converts many values by one entry: the rule VAL_toDisplay takes for a format
// (VAL_SHOW_AS_IS: the text stays as it is), and VAL_fromController with the entry's type name
// (field 2) and its rule as found before.
constexpr int VAL_SHOW_AS_IS = 0;
int VAL_displayRule(const char *format);
int VAL_fromControllerAs(const TcrEntry *entry, const char *type, int rule, char *text);
int VAL_fromControllerByAddress(const char *address, char *text);                  // by the address's entry
const char *VAL_toController(const char *typeName, const char *text, int hexFlag); // ring of 4
void VAL_formatNumber(double x, const char *typeName, char *out);                  // out: 256 bytes
int VAL_fixedDecimals(char *text, unsigned n);      // 1, 0 when n > 6 or no number
char *VAL_padDigits(char *text, int n);             // text, or its last n characters
void FMT_trimExponent(char *text);                  // 1.5E+003 -> 1.5E3
int VAL_cdsBoolean(const char *format, char *text); // "cds_boolean": 0/other -> false/true

// ---- Operands of page records (value sources) --------------------------------------------------
// "@PPO_" name "@": the named process value in controller form (by its symbol's type);
// other texts unchanged.
const char *VAL_linkedToController(const char *text);
