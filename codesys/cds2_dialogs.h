// CODESYS V2 built-in dialogs appended to converted pages.
#pragma once

// Dialogs that elements of a page ask for ("INTERN" commands, alarm tables).
enum CDS2_Dialog : unsigned {
    CDS2_DIALOG_USER_LEVEL = 1,
    CDS2_DIALOG_PASSWORD = 2,
    CDS2_DIALOG_LANGUAGE = 4,
    CDS2_DIALOG_ALARM_MESSAGE = 8,
    CDS2_DIALOG_OPEN_WATCH = 16,
    CDS2_DIALOG_SAVE_WATCH = 32,
};

void CDS2_requestDialog(unsigned dialog); // the page being converted needs it (CDS2_Dialog bits)
unsigned CDS2_requestedDialogs();         // the requests of the page being converted
// Appends the built-in dialogs that the page's elements requested and closes the TEQ output;
// 1 when every byte of the page was written. The requests are cleared.
int CDS2_appendDialogs();

struct TEQ_EmitRecord;
struct TEQ_ElementAction;

// The common frame of a dialog of w x h (centred; a smaller view is enlarged to it): its objects
// carry the dialog number and are hidden while the hide container is "1", which it is from the
// page's start. Title bar, and the end that closes the dialog's group.
void CDS2_dialogFrame(TEQ_EmitRecord *rec, int w, int h, const char *hide, int number);
void CDS2_dialogTitle(TEQ_EmitRecord *rec, const char *title);
void CDS2_dialogEnd(TEQ_EmitRecord *rec);
// Inside the open dialog: a fresh object at (x, y) relative to it, a button with a language
// text, and the dialog's rectangle on the page.
TEQ_EmitRecord *CDS2_dialogObject(int x, int y, int w, int h);
void CDS2_dialogButton(int x, int y, int w, const char *text, const TEQ_ElementAction *actions, int count);
void CDS2_dialogSize(int *x, int *y, int *w, int *h);
