// PNG decoder with its own inflate: colours into the picture's bitmap, opacity into its alpha plane.
#pragma once

#include <cstdint>

struct GW_PictureRef;

int32_t PNG_load(GW_PictureRef *picture); // 0 drawn; -1 cannot open, -2 no alpha plane, -6 not acceptable
