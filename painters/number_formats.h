// Number display formats of text fields, buttons and trend axes: a number shown
// with a given count of significant digits ("NDIGIT<n>"), or scaled by an SI
// prefix with its unit ("METRIC<n>", "M_REAL_M<n>"); display scaling of value
// texts and the page patterns ("%t" time patterns included).
//
// Every output is a caller buffer of `size` bytes, always terminated.
// Declared elsewhere too: TF_ also in painters/keypad.h, painters/shadows.h, painters/text_field.h.
#pragma once

#include <cstdint>

constexpr int TF_TEXT_SIZE = 256; // the value buffers these routines usually work on

// A parsed format name: kind 0 none, 1 NDIGIT, 2 METRIC or M_REAL_M; digits 2..8; flag the
// character after the digit (0 when none). A name whose count is not one digit 2..8 is none.
struct TF_Format {
    int kind;
    int digits;
    char flag;
};
TF_Format TF_parseFormatName(const char *name);

// value with `digits` significant digits (2..8; other counts write nothing, out untouched);
// flag 'b' drops trailing zeros of the fixed-point form.
void TF_formatNumber(char *out, int size, double value, int digits, char flag);
// value scaled by an SI prefix, " <prefix><unit>" appended; out emptied first, nothing more
// for digits outside 2..8; unit may be null.
void TF_formatMetric(char *out, int size, double value, int digits, const char *unit, char flag);

// Display scaling: text (a number) -> value x factor + offset, printed "%G" with the exponent
// trimmed; 1 when the text was a number.
int TF_scaleValue(char *text, int size, double factor, double offset);
// Input: text -> (value - offset) / factor; 1 when done (factor 0 leaves the text alone).
int TF_unscaleValue(char *text, int size, double factor, double offset);

// A page pattern applied to a value: printf-style (one checked conversion), or a time
// pattern "...%t[u|od][ms]<strftime format>". 1 when the pattern produced text.
int TF_formatWithPattern(char *out, int size, const char *pattern, const char *value);
