#include "engine/view_manager.h"

// Not built yet: answers "no dialog open" until the view manager lands.
const char *VM_getDialogPage() {
    return "";
}

// Not built yet: there are no dialog views until the view manager lands.
void VM_setMsgBoxOpen(int) {}
int VM_openPositionedDialog(const char *, int, int, int) {
    return 0;
}
