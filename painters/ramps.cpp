// Colour ramp painters.
#include "painters/ramps.h"

#include "graphics/primitives.h"

namespace {

int32_t lowHalf(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
int32_t highHalf(uint32_t v) { return static_cast<int16_t>(v >> 16); }

uint32_t rampColour(uint32_t c1, uint32_t c2, int32_t k, int32_t n) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        const double a = (c1 >> sh) & 0xFF, b = (c2 >> sh) & 0xFF;
        out |= static_cast<uint32_t>(a + k * (b - a) / n) << sh;
    }
    return out;
}

} // namespace

void GRD_fillHorizontal(uint32_t position, uint32_t size, uint32_t colour1, uint32_t colour2) {
    const int32_t x = lowHalf(position), y = highHalf(position), w = lowHalf(size), h = highHalf(size);
    for (int32_t k = 0; k < w; ++k) DR_fillRect(x + k, y, 1, h, rampColour(colour1, colour2, k, w));
}

void GRD_fillVertical(uint32_t position, uint32_t size, uint32_t colour1, uint32_t colour2) {
    const int32_t x = lowHalf(position), y = highHalf(position), w = lowHalf(size), h = highHalf(size);
    for (int32_t k = 0; k < h; ++k) DR_fillRect(x, y + k, w, 1, rampColour(colour1, colour2, k, h));
}
