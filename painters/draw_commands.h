// Draw commands: drawing written into a shape's action list (action type 52), run after the
// shape itself is drawn.
#pragma once

#include <cstdint>

struct OB_Object;
struct ACT_List;

// Runs the object's draw commands; position and size packed as two signed 16-bit values each
// (x or width in the low half).
void DRW_callDraw(OB_Object *ob, ACT_List *list, int32_t position, int32_t size, uint8_t alpha);
