// Pointer handling: presses, releases, drags and the tooltip tap.
#pragma once
#include <cstdint>

void MH_getPointerPos(int16_t *x, int16_t *y); // the last pointer position kept for the tooltip; (0, 0) when none
int MH_mouseDown(int x, int y, int finger);   // a press; 1 when an object took it
int MH_mouseUp(int x, int y, int finger);     // a release; 1 when an object took it
void MH_onRightButton(int down, int x, int y);
void MH_onMiddleButton(int down, int x, int y);
int IN_pump();                                // dispatches queued keys and one pointer event; 1 when any
