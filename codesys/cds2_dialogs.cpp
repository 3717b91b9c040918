// CODESYS V2 built-in dialogs appended to converted pages.
#include "codesys/cds2_dialogs.h"

#include "codesys/teq_writer.h"

// Not built yet: appends the built-in dialogs (user level, password, language, watch list,
// alarm message) that the page's elements requested; until then it only closes the page.
int CDS2_appendDialogs() {
    return CODESYSTEQWRITER_closeTeq();
}
