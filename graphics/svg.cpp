#include "graphics/svg.h"

// Not built yet: no SVG picture is rendered until the vector canvas and the SVG loader land.
int32_t SVG_load(GW_PictureRef *) { return -1; }
// Not built yet: no SVG picture is measured until the SVG loader lands.
int32_t SVG_measure(const char *, int16_t *, int16_t *) { return 0; }
