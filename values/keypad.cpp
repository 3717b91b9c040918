// Keypad containers.
#include "values/keypad.h"

// Not built yet: "_KEY" names read their plain containers until the keypad containers land.
int KP_read(char *, const char *) {
    return 0;
}
// Not built yet: keypad writes are accepted and dropped until the keypad containers land.
int keyPadWriteVal(const char *, const char *) {
    return 1;
}
// Not built yet: there is no keypad state to reset until the keypad containers land.
void KP_resetState() {}
// Not built yet: no page sets a keypad position until the keypad containers land, so the keypad
// opens centred.
void KP_getPosition(int16_t *x, int16_t *y) {
    if (x) *x = 0;
    if (y) *y = 0;
}
