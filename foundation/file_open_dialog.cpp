// File-open dialog page.
#include "foundation/file_open_dialog.h"

// Not built yet: there is no dialog state to forget until the file-open dialog lands.
void FOD_forgetState() {}
// Not built yet: the file-open dialog page is never shown until it lands.
int FOD_getPosition(int16_t *x, int16_t *y) {
    if (x) *x = 0;
    if (y) *y = 0;
    return 0;
}
