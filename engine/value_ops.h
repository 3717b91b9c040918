// Value operations of actions: the operators of OPERATION_TO_DEST.
//
// A page computes a value without code: the action's source names an operator
// ("ADD", "SUBSTRING", "SHA256" ...), its extra operands are the arguments and the
// result text goes to the destination. Everything travels as text; the result is
// at most 255 characters. The executor reads the operands and writes the result;
// this module only computes.
#pragma once

#include <cstdint>

constexpr int VOP_RESULT_SIZE = 256;

// One operation with its operands already read.
struct VOP_Call {
    const char *op;           // the operator (the source's value); null: nothing happens
    const char *const *extra; // values of the extra operands (E0, E1 ...), an entry null when it has none
    int extraCount;           // number of extra operands of the action
    const char *dstValue;     // the destination's current value (BSET, BCLR), or null
    int bIsDestination;       // the second extra operand is the destination operand itself (SHA256)
    uint32_t repaintCount;    // of the object: errors are logged for its first 20 repaints only
    uint32_t secretMask;      // bit i: extra operand i is a password entry; logged as "***"
    void (*dump)(void *data); // dumps the action beside an error line; may be null
    void *dumpData;
};

// Computes the operation into result (VOP_RESULT_SIZE bytes, emptied first). Returns 1 when
// the result, possibly empty, is to be written to the destination; 0 when nothing is written
// (no operator or no first operand, an unknown operator, a required operand missing).
int VOP_operate(const VOP_Call *call, char *result);

// Seconds since 1970 as text in UTC: 0..5 date forms (two-digit or full year, with minutes or
// seconds), 6 "hh:mm", others "hh:mm:ss". Nothing is written when the time cannot be broken down.
void convertUTS2TXT(int64_t seconds, char *buffer, int size, int format);

// Text to seconds since 1970 (UTC). Fields the format does not give come from the default;
// *error becomes 1 (and the default is returned) when the text does not give the fields of its
// format, the format is unknown or the month lies outside 1..12. A result that does not fit a
// positive 32-bit number gives the default without an error.
int64_t convertTXT2UTS(const char *text, int format, int64_t defaultSeconds, int32_t *error);
