// Symbol table (TCR file) and T-Box values.
//
// Pages name process values by controller address or by symbol. The symbol table maps a
// symbol to its address and to a ';'-separated attribute text: fields 0 and 1 two values
// of the type (field 1 the string length; either may be a "@PPO_" link), 2 the type name
// (display format), 3 a linked value, 4 the write address of T-Box and PLC-page targets,
// 5 to 8 scale factor, offset, minimum and maximum (13 to 16 in files of TYPE 22).
// Two tables (by symbol, by address) live in heap 2 until the next engine reset.
// Declared elsewhere too: TCR_ also in values/value_kinds.h.
#pragma once

#include <cstdint>

struct TcrEntry {
    char *symbol;
    char *address;    // the symbol itself when the file gives none
    char *attributes; // the rest of the line after the address; never null
};

constexpr int TCR_MIN_BUCKETS = 64; // a table never gets fewer, whatever a file's count says

// ---- Loading ----------------------------------------------------------------------------------
int TCR_loadFile(const char *path); // 0 loaded or not loadable (logged), -1 memory
// Adds one symbol (the CODESYS import): the new entry, the existing one of that symbol, or null.
TcrEntry *TCR_addEntry(const char *symbol, const char *address, const char *attributes, int flag);
void TCR_reset(); // forget both tables; VERSION 0, TYPE 1
int TCR_version();

// ---- Look-ups (nothing is found before the start page's parameters are read) ----------------------
TcrEntry *TCR_lookup(const char *key, int byAddress);
int TCR_isEmpty(); // 1 while no symbol was added since the last reset (read without the lock)
// Changes whenever a look-up may answer otherwise than before (an entry added, the tables loaded or
// reset, the start page's parameters taken or dropped): an answer kept with it holds while it stays.
uint32_t TCR_generation();
TcrEntry *TCR_findBySymbol(const char *symbol);
TcrEntry *TCR_findByAddress(const char *address);
TcrEntry *TCR_findForPpo(const char *name);
const char *TCR_address(const TcrEntry *entry);
int TCR_symbolToAddress(char *out, const char *symbol); // 1 with the address in out (256 bytes)
char *TCR_copyAddress(const TcrEntry *entry, char *out);
const char *TCR_attributesBySymbol(const char *symbol);
const char *TCR_attributesByAddress(const char *address);

// ---- Attribute fields ----------------------------------------------------------------------------
const char *TCR_attrFieldPtr(const TcrEntry *entry, int n); // into the text; empty fields count
const char *TCR_attrField(const TcrEntry *entry, int n);    // copy (ring of 5); empty fields skipped
const char *TCR_nextField(const char *text);                // after the next ';', or null
const char *TCR_typeName(const TcrEntry *entry);            // field 2
const char *TCR_linkedValue(const TcrEntry *entry);         // field 3, a "@PPO_" link read
const char *TCR_fieldValue(const char *text);               // "@PPO_" link read, else the text
const char *TCR_resolvedField(int n, const TcrEntry *entry);
const char *TCR_field0Value(const TcrEntry *entry);
const char *TCR_field1Value(const TcrEntry *entry);
void TCR_registerLinked(const TcrEntry *entry);     // the "@PPO_" names of fields 0, 1, 3 as points
const char *TCR_scaleFactor(const TcrEntry *entry); // field pointers, null when VERSION <= 3
const char *TCR_scaleOffset(const TcrEntry *entry);
const char *TCR_minLimit(const TcrEntry *entry);
const char *TCR_maxLimit(const TcrEntry *entry);

// ---- T-Box values (target type 8) ---------------------------------------------------------------
const char *TBOX_readParams(); // the value file name from the start page's "TBOXPPOFileName"
void TBOX_clearParams();
const char *TBOX_fileName();           // the value file the refresh reads (null: none named)
int TBOX_loadValues(const char *text); // 0; stores "name=value" lines as process points
// Where a value is written: field 4 of its symbol entry (a copy), else its controller address
// (the name itself when no symbol names it).
const char *TBOX_writeAddress(const char *symbol);
// Writes the (encoded) value to the write address of name: "TBoxWriteReturn.html?"; the
// request's result, 0 for an empty name.
int TBOX_writeValue(const char *target, const char *name, char *value, int size);
