#include "engine/focus.h"

// Not built yet: there are no navigation links until key handling lands.
void NAV_clearLinks() {}

// Not built yet: draws no focus frame until the focus handling lands.
void OB_drawFocusOfFocused() {}
