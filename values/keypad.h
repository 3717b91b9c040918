// Keypad containers: the "_KEY" names that hold the state of the on-screen keypad page.
//
// The keypad pages ("keypad.teq", "alphapad.teq" or a page a field names) talk to the engine
// only through these names: their keys write "_KEYEVENT", which edits the input "_KEYPAD";
// their closing buttons write "_KEYPADCLOSE" ("0" cancel, "-1" accept, a page name switches
// pads). The keypad's destination ("_KEYPAD_DEST_NAME", "_KEYPAD_DEST_TYPE") is kept here and
// nowhere else: the text field that opens a keypad writes it, the accepted input is written
// to it. Engine thread, or the host's thread under the engine lock.
// Declared elsewhere too: KP_ also in painters/keypad.h.
#pragma once

#include <cstdint>

// ---- Names ---------------------------------------------------------------------------------------
int KP_read(char *out, const char *name);               // 1 when handled (out: 256 bytes)
int keyPadWriteVal(const char *text, const char *name); // 1
// A character typed on the keyboard while a keypad page edits a field: 8 removes the last
// character (the pad's "bkspace"); a printable one is typed into the input as the pad's key of it
// would be, in the case it was typed. 1 when the input took it, 0 for other control characters.
int KP_typeCharacter(int code);
// The keypad view closed: the focus goes back to the field that opened it, and its accepted
// write is finished (the pending key sent) or its cancelled edit released.
void KP_finishKeypad();
void KP_resetState(); // pending close action, shift state and position to 0 (engine reset)
void KP_getPosition(int16_t *x, int16_t *y); // "_KEYPAD_X", "_KEYPAD_Y": where the keypad page opens (0: centred)

// ---- The text fields' side -------------------------------------------------------------------------
// Cuts text (256 bytes) to the maximum input length, never inside a UTF-8 character; 1 when cut.
int KP_clipInput(char *text);
void KP_setMaxInput(int n); // 1..255 limits the input; 0 none
void KP_markReplaceOnFirstKey();                // a keypad opened: the first typed key replaces the input
int KP_getDestination(char *name, int size);    // the destination's kind (0 none); its name into name
int KP_isSecret();                              // 1 while the destination is a password (kinds 9, 10)
