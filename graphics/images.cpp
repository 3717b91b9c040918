#include "graphics/images.h"

// Not built yet: the cache never asks to be trimmed until the image cache lands.
int IMG_takeTrimRequest() { return 0; }
// Not built yet: an empty cache until the image cache lands.
int IMG_cacheHoldsSeveral() { return 0; }
// Not built yet: nothing to free until the image cache lands.
void IMG_clearCache() {}
// Not built yet: no picture can be drawn until the image cache lands.
int IMG_drawFile(const char *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
