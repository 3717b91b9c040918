#include "engine/focus.h"

// Not built yet: draws no focus frame until the focus handling lands.
void OB_drawFocusOfFocused() {}
