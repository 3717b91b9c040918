// CODESYS V2 built-in dialogs appended to converted pages.
#pragma once

// Dialogs that elements of a page ask for ("INTERN" commands, alarm tables).
enum CDS2_Dialog : unsigned {
    CDS2_DIALOG_USER_LEVEL = 1,
    CDS2_DIALOG_PASSWORD = 2,
    CDS2_DIALOG_LANGUAGE = 4,
    CDS2_DIALOG_OPEN_WATCH = 8,
    CDS2_DIALOG_SAVE_WATCH = 16,
    CDS2_DIALOG_ALARM_MESSAGE = 32,
};

void CDS2_requestDialog(unsigned dialog); // the page being converted needs it (CDS2_Dialog bits)
unsigned CDS2_requestedDialogs();         // the requests of the page being converted
// Appends the built-in dialogs that the page's elements requested and closes the TEQ output;
// 1 when every byte of the page was written. The requests are cleared.
int CDS2_appendDialogs();
