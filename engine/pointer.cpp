#include "engine/pointer.h"

// Not built yet: no pointer position is kept until the pointer handling lands.
void MH_getPointerPos(int16_t *x, int16_t *y) {
    if (x) *x = 0;
    if (y) *y = 0;
}
