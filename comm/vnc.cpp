#include "comm/vnc.h"

// Not built yet: without a VNC connection there is nothing to request.
void vnc_setUpdateRect(int16_t, int16_t, int16_t, int16_t) {}
