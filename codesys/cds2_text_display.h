// CODESYS V2 texts of elements: the "text-format" (with one printf-like conversion, "%t" times
// and "%<prefix>" dynamic texts), the text id of the language files, the "text-display"
// expression, and the value format chosen from the variable's CODESYS type code.
// Declared elsewhere too: CDS_ also in codesys/cds2.h.
#pragma once

// Applies a "text-format" text to the current element record (at the element's end; also with
// " " for an element that has a text-display expression and input but no format).
void CDS_textDisplay(const char *text);
// The element's "text-display" expression: one token is the text source, an expression is
// computed into "$BS64_textDispRes.<object>" by an event object of its own.
void CDS2_textDisplayExpression();
// The text of a table cell (index, with the offset of its text ids).
void CDS2_cellText(const char *text, int index, int offset);
// The value format of the element's variable, from its type code (at the element's end).
void CDS2_chooseFormat();
// A text of page XML as shown: entities decoded, CODESYS escapes removed, "&&" folded to "&".
char *CDS2_decodeText(char *text);
