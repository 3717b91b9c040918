// Pointer handling: presses, releases, drags and the tooltip tap.
#pragma once
#include <cstdint>

void MH_getPointerPos(int16_t *x, int16_t *y); // the last pointer position kept for the tooltip; (0, 0) when none
