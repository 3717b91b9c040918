// Input validation and entry errors.
//
// Before a value typed by the operator reaches the controller it is checked against its
// type and limits and turned into the form the controller expects ("dec.N" without the
// point, raw bit patterns of reals, seconds of times, inverse scaling). Refusals are
// reported in the message box (error-box mode on) or only logged (mode off, while an
// action runs). Texts are edited in place in buffers of 256 bytes.
// Declared elsewhere too: VAL_ also in engine/operands.h, values/value_kinds.h.
#pragma once

constexpr int VAL_TEXT_SIZE = 256;

// ---- Checks -------------------------------------------------------------------------------------
// Check of a process-value write: may rewrite text (256 bytes) and clears *ok when the write
// is to be refused. Symbols without attributes are not checked.
void VAL_checkWrite(const char *name, char *text, int *ok);
// Per-type check of text (256 bytes, possibly rewritten): 1 accepted, 0 refused.
int VAL_checkInput(char *text, const char *typeName, const char *minText, const char *maxText, int decimalsOnly);
char *VAL_normalizeInteger(char *text, const char *typeName); // re-read and printed at the type's width

// ---- Reports ------------------------------------------------------------------------------------
void VAL_setErrorBoxMode(int flag); // 0: entry errors are only logged; other: they open the message box
int VAL_getErrorBoxMode();
void VAL_setSecretInput(int on);    // 1 begins, 0 ends a password entry's check and write (any thread, nested): "***" meanwhile
int VAL_isSecretInput();            // 1 while one is checked or written: logs show "***" for values
// A written value as it may leave the viewer (log, trace, audit trail): "***" while a password
// entry writes, or for a container a password entry wrote (name may be null); else the value.
const char *VAL_shownValue(const char *name, const char *value);
void VAL_reportRangeError(const char *value, const char *minText, const char *maxText);
void VAL_reportDefaultRangeError();
void VAL_reportInvalidEntry();
void VAL_registerErrorTexts();                        // the error texts of the page's language
void VAL_registerErrorTextsFor(const char *language); // ... of that language symbol ("fr", "de", "es", "it")

// ---- Times and dates ------------------------------------------------------------------------------
int VAL_parseHHMM(const char *text, int check);   // minutes of the day, -1 when unreadable (or past the clock)
int VAL_parseHHMMSS(const char *text, int check); // seconds of the day, -1 likewise
// Digits HHMM / HHMMSS / YYMMDD / MMDD in text (clamped for times): 1 accepted, 0 refused.
int VAL_checkHHMM(const char *maxText, const char *minText, char *text);
int VAL_checkHHMMSS(const char *maxText, const char *minText, char *text);
int VAL_checkDDMMYY(const char *maxText, const char *minText, const char *text);
int VAL_checkDDMM(const char *maxText, const char *minText, const char *text);
