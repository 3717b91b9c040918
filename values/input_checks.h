// Input validation and entry errors.
#pragma once

// Checks a value before it is written (limits, keypad limits, inverse scaling); may rewrite
// text (256 bytes) and clears *ok when the write is to be refused.
void VAL_checkWrite(const char *name, char *text, int *ok);
