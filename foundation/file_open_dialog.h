// File-open dialog page.
#pragma once

#include <cstdint>

void FOD_forgetState(); // forget the state record (its memory went with heap 2)
int FOD_getPosition(int16_t *x, int16_t *y); // 1 and the dialog page's position while it is shown
