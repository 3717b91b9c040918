#include "engine/focus.h"

// Not built yet: there are no navigation links until key handling lands.
void NAV_clearLinks() {}
