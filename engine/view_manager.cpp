#include "engine/view_manager.h"

// Not built yet: answers "no dialog open" until the view manager lands.
const char *VM_getDialogPage() {
    return "";
}
