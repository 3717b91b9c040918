#include "graphics/png.h"

// Not built yet: no PNG picture is decoded until the engine's own decoder lands.
int32_t PNG_load(GW_PictureRef *) { return -1; }
