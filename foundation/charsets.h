// Character sets and language texts.
//
// Text inside the engine is UTF-8. 8-bit text from pages and controllers goes through one
// conversion table of 128 code points for the bytes 0x80 to 0xFF: Windows-1252 by default,
// replaced by a code-page file on request. The table's entries are single atomic words, so any
// thread may convert while the engine thread reloads it (a reader may meet a mix of the old and
// the new table for the time of one load, never a torn entry).
//
// Language texts are name/text pairs from a language CSV file ("en.csv", "de.csv" ...), kept in
// their own heap and found by name. The engine thread loads and adds; the web-server thread
// reads. A load holds the table's lock for writing from the clearing to the last pair, so a
// reader sees the old table or the new one whole. LR_getText copies under the lock and is the
// call for other threads; LR_find hands out a pointer into the heap that stays valid only until
// the next reset, so it is for the engine thread (the only writer).
#pragma once

#include <cstdint>

// ---- Conversion table ------------------------------------------------------------------
void CS_initWin1252();                     // fill the table with Windows-1252
void CS_reinit();                          // = CS_initWin1252
int CS_isActive();                         // 1 once the table is filled
int32_t CS_mapByte(int value);             // 0x80-0xFF through the table when active; else the low byte
int CS_unmapCodePoint(int32_t codePoint);  // first byte 0x80-0xFF mapped to it, else 0
int CS_loadCodePage(const char *fileName); // Windows-1252, then the file's lines; 0, or -1 when not found

// ---- 8-bit text to UTF-8 -----------------------------------------------------------------
// Through the table; a copy when the table is not active. Stops before fewer than 4 bytes
// remain (room for one character and the zero); always terminated. Returns the length.
int CS_toUtf8(char *out, const char *text, int size);
// The same with a chosen table (null: each byte is its own code point). out null only counts.
// A character that does not fit ends the conversion; terminated when room remains.
int CS_convertByTable(char *out, const char *text, int size, const int32_t *table);

// ---- UTF-8 helpers ------------------------------------------------------------------------
int CS_encodeUtf8Char(char *out, int32_t codePoint); // 1-3 bytes; 0 and above U+FFFF give '?'
// Code point of the sequence at text; 0 at the end, -1 when malformed. counter (may be null)
// grows by the bytes examined.
int32_t CS_decodeUtf8Char(const char *text, int *counter);
int CS_utf8Length(const char *text);                 // characters up to the end or a malformed one
const char *CS_utf8Advance(const char *text, int n); // after the first n characters
int32_t CS_utf8CharAt(const char *text, int index);  // 0 outside the text
// Characters [first, end) into out (at most size - 1 bytes, terminated); returns out.
char *CS_utf8Substr(char *out, int size, const char *text, int first, int end);
int CS_prependUtf8Char(char *text, int32_t codePoint); // bytes inserted; caller's buffer has room

// ---- UTF-8 to 8-bit text ------------------------------------------------------------------
// One byte per character through the table ('?' when unmapped or malformed); 0 and nothing
// written when the table is not active. At most size - 1 bytes, terminated; characters written.
int CS_fromUtf8(char *out, const char *text, int size);
int CS_fromUtf8Latin1(char *out, const char *text, int size); // each code point's low byte

// ---- Language texts ---------------------------------------------------------------------
void LR_reset();                                         // empty the heap and drop the table
void *LR_alloc(unsigned size);                           // zero-filled block of the heap, or null
int LR_add(const char *name, const char *text);          // 0, or -2 when memory runs out
int LR_addIfMissing(const char *name, const char *text); // -1 when present, else LR_add
const char *LR_find(const char *name);                   // engine thread: text or null (case matters)
int LR_getText(const char *name, char *out, int size);   // any thread: 1 and the text copied, or 0
char *LR_scratch();                                      // 8192-byte buffer lent as temporary space
int LR_loadCsv(const char *fileName);                    // 0, -2 (memory), or -1 when not opened
// What a language load tells the modules above it (the page is redrawn in the new language, the
// 12-hour-clock text and the localised entry-error texts are taken again); registered by the
// engine at start-up. opened: 1 when the file was read.
void LR_setLoadHook(void (*hook)(int opened));

unsigned LR_heapUsed(); // bytes used in the language-resource heap (highest use after a load)
unsigned LR_heapSize(); // size of the language-resource heap in bytes
