#include "graphics/edit_fields.h"

// Not built yet: no overlay is visible until the edit-field overlays land.
int EF_clipboardKey(int) {
    return 0;
}
