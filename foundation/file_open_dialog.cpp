// File-open dialog page.
#include "foundation/file_open_dialog.h"

// Not built yet: there is no dialog state to forget until the file-open dialog lands.
void FOD_forgetState() {}
