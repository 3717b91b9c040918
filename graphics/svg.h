// SVG pictures: parsed and rendered through the vector canvas into a picture record.
#pragma once

#include <cstdint>

struct GW_PictureRef;

int32_t SVG_load(GW_PictureRef *picture);                            // 0 rendered; -1 cannot read; 1 failed
int32_t SVG_measure(const char *name, int16_t *width, int16_t *height); // 1 with the root's size, else 0
