#include "comm/vnc.h"

// Not built yet: without a VNC connection there is nothing to request.
void vnc_setUpdateRect(int16_t, int16_t, int16_t, int16_t) {}
// Not built yet: without a VNC connection pointer and key events go nowhere.
void vnc_sendPointerEvent(int, int, int, int) {}
void vnc_sendKey(int, int, const char *) {}
// Not built yet: without a VNC connection the keypad's keys are left to the keypad.
int vnc_keypadKey(const char *, int) {
    return 0;
}
// Not built yet: no VNC session can be started until the VNC client lands.
int vnc_open(const char *, const char *) {
    return 1;
}
// Not built yet: without a VNC session there is no password dialog.
void vnc_onDialogClosed() {}
