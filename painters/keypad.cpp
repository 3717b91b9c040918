// The keypad of text fields.
#include "painters/keypad.h"

// Not built yet: there is no keypad object until the text-field painter lands.
void KP_releaseTarget() {}
// Not built yet: edit boxes made in code (the VNC password field) come with the text field's
// editing; until then none is made.
OB_Object *TF_createEditBox(int, int, int, int, int, const char *, int, int) {
    return nullptr;
}
