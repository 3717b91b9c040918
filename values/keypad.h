// Keypad containers: the "_KEY" names that hold the state of the on-screen keypad page.
#pragma once

#include <cstdint>

int KP_read(char *out, const char *name);               // 1 when handled (out: 256 bytes)
int keyPadWriteVal(const char *text, const char *name); // 1
void KP_resetState(); // pending close action, shift state and position to 0 (engine reset)
void KP_getPosition(int16_t *x, int16_t *y); // "_KEYPAD_X", "_KEYPAD_Y": where the keypad page opens (0: centred)
