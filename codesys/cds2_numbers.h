// Numbers of CODESYS V2 page and project text: the one reader that every numeric property of
// the converter, the project file and the alarm configuration goes through. Page text comes
// from the controller, so a number is taken only when it is one and fits where it goes; the
// caller decides what a refused one leaves (usually the property's previous value).
#pragma once

#include <cstdint>
#include <limits>

// The largest size or coordinate of a page (its points are 16-bit).
constexpr int CDS2_MAX_PIXELS = 32767;

enum CDS2_NumberRead : int {
    CDS2_NUM_NONE = 0,  // no number: empty, letters, a sign alone, text after the digits
    CDS2_NUM_OK = 1,    // a number in range
    CDS2_NUM_RANGE = 2, // a number outside the range; *out holds the nearer limit
};

// An integer as pages write it: white space, an optional sign, digits, white space. With
// CDS2_NUM_RANGE the value is clamped into [lo, hi] for callers whose rule is to clamp; with
// CDS2_NUM_NONE *out is untouched.
int CDS2_readInteger(const char *text, int64_t lo, int64_t hi, int64_t *out);
// A constant of an expression: an integer, or a real number taken without its fraction ("2.5"
// gives 2), with the statuses of CDS2_readInteger.
int CDS2_readConstant(const char *text, int64_t lo, int64_t hi, int64_t *out);
// A finite real number ("1.5", "-2e3") with the same white space rule; 1 and *out, else 0.
int CDS2_readReal(const char *text, double *out);
// The first count comma-separated integers of text ("%d,%d,%d" as pages write rectangles,
// points and colours; what follows them is not read), each in [lo, hi]: 1 with all of them in
// out, else 0 and out untouched.
int CDS2_readIntegers(const char *text, int count, int64_t lo, int64_t hi, int *out);

// A flag written as a number: true for any number but 0, however large.
bool CDS2_isNonZero(const char *text);

// A refused number in one log line: the owner (an element of the page, or a file) and the
// property, with the text as written (cut). A null owner logs nothing (the pre-parse, whose
// conversion pass reads the same text again and says it there).
void CDS2_logBadNumber(const char *owner, const char *property, const char *text);

// The property's number in [lo, hi] (by default the range of the field it goes to): true and
// the field set; else the field keeps its value and the refusal is logged.
template <typename T>
bool CDS2_readField(const char *owner, const char *property, const char *text, T *field,
                    int64_t lo = int64_t(std::numeric_limits<T>::min()),
                    int64_t hi = int64_t(std::numeric_limits<T>::max())) {
    int64_t v = 0;
    if (CDS2_readInteger(text, lo, hi, &v) != CDS2_NUM_OK) {
        CDS2_logBadNumber(owner, property, text);
        return false;
    }
    *field = T(v);
    return true;
}
