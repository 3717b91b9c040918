#include "engine/teq_reader.h"

// Not built yet: pages are unscaled (both factors 1.0) until the TEQ reader
// lands, so values stay as they are.
void TEQ_scaleInt(int32_t *v, int which) {
    (void)v;
    (void)which;
}
