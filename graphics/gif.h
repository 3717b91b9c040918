// GIF loading through giflib: the first image of a GIF87a or GIF89a file, laid out on its
// logical screen at its offset, with the transparent colour of the graphic control extension
// before it.
#pragma once

#include <cstdint>

struct GW_PictureRef;

// 0 drawn; -1 cannot open; -2 no memory (or a screen beyond the picture limit); else giflib's
// error number (101 to 113) or 114 for an image outside its screen.
int32_t GIF_load(GW_PictureRef *picture);
