// JPEG decoder: baseline, extended and progressive pictures drawn into a picture record.
#pragma once

#include <cstdint>

struct GW_PictureRef;

int32_t JPEG_load(GW_PictureRef *picture); // 0 drawn; -1 cannot open, -2 no memory, else the decoder's code
