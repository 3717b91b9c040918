// BMP reader: Windows bitmap files of 1, 4, 8, 16, 24 and 32 bits per pixel, with or without
// colour table, 8- and 4-bit run-length compression and 16/32-bit colour masks, bottom-up or
// top-down, with the 40-byte (and longer) or the 12-byte core header.
#pragma once

#include <cstdint>

struct GW_PictureRef;

int32_t BMP_load(GW_PictureRef *picture); // 0 drawn (or sized); -1 cannot open or not accepted, -2 no memory
