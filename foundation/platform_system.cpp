#include "foundation/platform_system.h"

// Not built yet: resizes nothing until the platform's window functions land.
int SYS_resizeMainWindow(int32_t, int32_t) { return 0; }
