// The keypad of text fields.
#include "painters/keypad.h"

#include "values/containers.h"

// Not built yet: there is no keypad object until the text-field painter lands.
void KP_releaseTarget() {}

namespace {
// A new value store forgets the keypad's target.
[[maybe_unused]] const bool g_registered = CO_addResetStep(KP_releaseTarget);
} // namespace
