#include "engine/pointer.h"

#include "engine/input_queue.h"

// Not built yet: no pointer position is kept until the pointer handling lands.
void MH_getPointerPos(int16_t *x, int16_t *y) {
    if (x) *x = 0;
    if (y) *y = 0;
}

// Not built yet: presses and releases reach no object until the pointer handling lands.
int MH_mouseDown(int, int, int) { return 0; }
int MH_mouseUp(int, int, int) { return 0; }
void MH_onRightButton(int, int, int) {}
void MH_onMiddleButton(int, int, int) {}

// Not built yet: dispatches one queued pointer event (no keys, long press or
// drags) until the pointer and key handling lands.
int IN_pump() { return IQ_dispatch(); }
