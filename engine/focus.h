// Keyboard focus navigation.
// Declared elsewhere too: NAV_ also in engine/keys.h; OB_ also in engine/action_exec.h,
// engine/actions.h, engine/conditions.h, engine/keys.h, engine/objects.h, engine/painter_lists.h,
// engine/pointer.h.
#pragma once

void NAV_clearLinks();        // forget the focus navigation links (their nodes live in heap 1)
void OB_drawFocusOfFocused(); // marks the focused object with nested inverting frames
