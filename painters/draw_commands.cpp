// Draw commands.
#include "painters/draw_commands.h"

// Not built yet: a shape's draw commands draw nothing until they land.
void DRW_callDraw(OB_Object *, ACT_List *, int32_t, int32_t, uint8_t) {}
