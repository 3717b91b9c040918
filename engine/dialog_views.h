// Dialog views: a second TEQ page read on top of the shown page (keypad, message box, dialog
// pages, the built-in authentication and login pages).
//
// Its objects are appended to the page's objects in heap 1 and form the top layer; closing rolls
// the object table, the process-point list and heap 1 back to the positions saved at opening, so
// the page below is exactly as before. Opening is requested (a request byte that wakes the main
// loop) and done by the main loop's next check (VM_openDialogView); closing is immediate.
// Engine thread only, except the request and query words, which any thread may read.
// Declared elsewhere too: VM_ also in engine/main_loop.h, engine/page_loading.h,
// engine/painter_factory.h, engine/teq_reader.h, engine/view_addresses.h, engine/view_manager.h.
#pragma once

#include <cstdint>

#include "engine/view_manager.h"

enum VM_DialogKind : int32_t {
    DLG_NONE = 0,
    DLG_MSGBOX = 101,         // the message-box page
    DLG_KEYPAD = 102,         // "keypad.teq", "alphapad.teq" or a named keypad page
    DLG_POSITIONED = 104,     // a named page placed at a point
    DLG_PAGE = 105,           // a named page
    DLG_AUTHENTICATION = 106, // the built-in "QPAuthentDlg.teq"
    DLG_LOGIN_FORM = 107,     // the built-in "QPLoginForm.teq"
};

// Flags of an open dialog (VM_dialogKeepsSize reads bit 4).
constexpr int DLG_FLAGS = 7;

// ---- Requests (opened by the main loop's next check) ---------------------------------------------
int VM_openMsgBox();                     // 1 when requested (error box on and a message-box page named)
void VM_setKeyPadView(const char *name); // "" means "keypad.teq"; ignored over a login page
int VM_openDialogPage(const char *name); // 1 when requested
void VM_openBuiltInPage(int kind);       // DLG_AUTHENTICATION or DLG_LOGIN_FORM
int VM_isMsgBoxOpen();                   // the main loop is asked to show the message box
// (VM_openPositionedDialog, VM_setMsgBoxOpen, VM_isDialogRequested, VM_isDialogOpen,
// VM_getDialogPage and VM_isKeypadOpen: view_manager.h.)

// ---- Opening and closing ---------------------------------------------------------------------------
int VM_openDialogView();  // opens the requested view: 1 opened, 0 failed (the page below unchanged)
int VM_closeDialogView(); // closes the open view; its kind (0 when none was open)
void VM_closeDialog();    // close; the page name is kept only for a new pending request
void VM_cancelDialog();   // close, and the pending built-in kind is forgotten
void VM_closeKeyPadView();
int VM_closeDialogAny();                  // closes by the open kind; that kind, 0 when none
void VM_closeDialogFor(const char *name); // keypad pages close the keypad, others the dialog

// ---- State -------------------------------------------------------------------------------------------
int VM_getDialogKind(); // the open kind; 0 when none
void VM_setDialogPage(const char *name);
int16_t *VM_getDialogPosition(); // the two int16 of a positioned dialog's point
int VM_dialogKeepsSize();        // bit 4 of the dialog flags while a dialog is open, else 0
int DLG_isModal();               // the open view blocks the page below
int DLG_isLoading();             // a dialog page is being read (a page load keeps values and images)
void DLG_setLoading(int on);
int DLG_firstObject();    // first object id of the open view (the count before it), -1 none
void DLG_clearPendingBuiltIn();

// ---- Messages to the objects of a drag ---------------------------------------------------------------
struct ACT_Record;
struct MH_DragRecord;
// Starts a drag: the distance cleared, action taken as the record's first or second action
// (record may be null); the answer of the object.
int VM_sendMessage231(int id, ACT_Record *action, int first, MH_DragRecord *record);
int VM_sendMessage232(int id, void *data); // ends the drag
