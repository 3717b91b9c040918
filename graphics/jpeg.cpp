#include "graphics/jpeg.h"

// Not built yet: no JPEG picture is decoded until the engine's own decoder lands.
int32_t JPEG_load(GW_PictureRef *) { return -1; }
