#include "engine/view_manager.h"

// Not built yet: answers "no dialog open" until the view manager lands.
const char *VM_getDialogPage() {
    return "";
}

// Not built yet: nothing page-dependent exists to reset until the view manager lands.
void VM_applySettings() {}
