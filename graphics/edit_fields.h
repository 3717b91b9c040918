// Edit-field overlays: the engine's own edit boxes laid over text fields.
#pragma once

// A clipboard key (67 copy, 86 paste, 88 cut, 90 undo) for the visible overlay; 1 handled.
int EF_clipboardKey(int key);
