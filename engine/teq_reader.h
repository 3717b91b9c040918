// TEQ page reader: page format, scaling factors.
#pragma once
#include <cstdint>

void TEQ_scaleInt(int32_t *v, int which); // scale by the page factors (1 x, 2 y, 3 smaller, 4 larger; 5, 6 divide), truncated
