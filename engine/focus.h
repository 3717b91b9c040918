// Keyboard focus of page objects.
#pragma once

// Marks the focused object with nested inverting frames (the focus frame).
void OB_drawFocusOfFocused();
