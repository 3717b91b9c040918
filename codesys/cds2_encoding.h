// WebVisu encoding names and code-page text: a CODESYS V2 start page names the encoding of its
// visualisation files ("ENCODINGSTRING"); the session keeps it as a Windows code page, and the
// files' 8-bit texts are turned into UTF-8 through a built-in table or iconv.
// Declared elsewhere too: CDS_ also in codesys/cds2.h, codesys/cds2_client.h,
// codesys/cds2_expressions.h.
#pragma once

#include <cstdint>

// Sets the session code page by its name (case ignored, the first row of the table wins) and
// logs it. An unknown name falls back to 1252 with a log line: the files are then read as
// Windows-1252 instead of losing every text.
void CDS_setEncoding(const char *name);
void CDS_resetCodePage(); // 1252 (the session ended)

// Built-in tables: 128 code points for the bytes 0x80..0xFF (874, 1250..1258, 28595), else null.
const int32_t *CDS_tableByCodePage(int codePage);
const int32_t *CDS_currentTable(); // the session code page's table, or null

// 8-bit text into UTF-8 (size bytes, terminated): without a table and a session code page other
// than 1252 and 28591 through iconv, else byte by byte (no table: each byte its own code point).
// The length written; 0 when a pointer is missing or size is below 3.
int CDS_convertText(char *out, const char *text, int size, const int32_t *table);
