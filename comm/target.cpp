#include "comm/target.h"

// Not built yet: set by the start-page analysis once it lands.
int TargetType = 0;
