// The keypad of text fields.
#include "painters/keypad.h"

// Not built yet: there is no keypad object until the text-field painter lands.
void KP_releaseTarget() {}
