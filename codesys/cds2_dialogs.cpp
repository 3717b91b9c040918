// CODESYS V2 built-in dialogs appended to converted pages.
#include "codesys/cds2_dialogs.h"

#include "codesys/teq_writer.h"

namespace {
unsigned g_requested = 0; // CDS2_Dialog bits of the page being converted
}

void CDS2_requestDialog(unsigned dialog) {
    g_requested |= dialog;
}

unsigned CDS2_requestedDialogs() {
    return g_requested;
}

// Not built yet: appends the built-in dialogs (user level, password, language, watch list,
// alarm message) that the page's elements requested; until then it only closes the page.
int CDS2_appendDialogs() {
    g_requested = 0;
    return CODESYSTEQWRITER_closeTeq();
}
