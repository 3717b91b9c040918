// XBM reader: X bitmap files (C text with width and height defines and a char array of bits)
// drawn straight into the current drawing surface, set bits black. Not cached.
#pragma once

#include <cstdint>

int32_t XBM_draw(const char *name, int32_t x, int32_t y); // 1 read; 0 not ".xbm" or not opened
