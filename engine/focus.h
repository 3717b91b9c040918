// Keyboard focus navigation.
#pragma once

void NAV_clearLinks();        // forget the focus navigation links (their nodes live in heap 1)
void OB_drawFocusOfFocused(); // marks the focused object with nested inverting frames
