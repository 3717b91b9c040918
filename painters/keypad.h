// Text-field input: how an edit of a text field opens (a keypad page, the edit overlay or a
// caret in the field itself), how the entered text is checked, unscaled and written, and how
// the binding is released; edit boxes made in code.
//
// One edit of each kind at a time: the field edited through a keypad page and the field edited
// in the overlay or with a caret. The keypad's destination is the keypad containers' own
// ("_KEYPAD_DEST_NAME", "_KEYPAD_DEST_TYPE", values/keypad.h): opening an edit writes it there
// and writing the entry reads it from there. Engine thread.
// Declared elsewhere too: KP_ also in values/keypad.h; TF_ also in painters/number_formats.h,
// painters/shadows.h, painters/text_field.h.
#pragma once

#include <cstdint>

struct OB_Object;
struct ACT_Record;

// ---- Opening and closing -------------------------------------------------------------------------
// The field's edit for an event: 1 when it has an edit action for the event (even when nothing
// could be opened), else 0.
int TF_startEdit(OB_Object *ob, int32_t event);
void TF_onActionInput(OB_Object *ob, ACT_Record *record, int event); // action types 3 and 4
// Opens the keypad page or the overlay for the field; the arguments are indexes of its repaint
// records (-1 none): keypad page, destination, type, minimum and maximum.
void KP_open(OB_Object *ob, int page, int destination, int type, int minimum, int maximum);
void TF_endEdit(OB_Object *ob);         // any edit of the field ends; its typed text is dropped
void TF_closeOverlayEdit(OB_Object *ob); // the overlay closes when it edits this field
void TF_bindEditKeys(OB_Object *ob);     // ENTER, ESC, LEFT, RIGHT to the field; caret to the end
void TF_unbindEditKeys(OB_Object *ob);
void KP_releaseTarget(); // forgets the ENTER key name and releases an open keypad edit
void KP_postEnterKey();  // the field's ENTER key name (when it has one) to the key queue; releases

// ---- Writing ------------------------------------------------------------------------------------------
int TF_write(const char *text, const char *destination, int kind); // checked, unscaled, written
int TF_writeKeypadValue(const char *text); // to the keypad's destination; the input limit is cleared
int KP_commitInput(const char *text);      // the accepted keypad input: written, the edit released

// ---- State -------------------------------------------------------------------------------------------------
void TF_editObjId(int id);   // the field being edited, also in the container "QP_EditObjId"
int TF_getEditObjId();       // -1 none
int TF_overlayEditId();      // the field edited in the overlay or with a caret, -1 none
int TF_keypadEditId();       // the field edited through a keypad page, -1 none
// The overlay's text for this field (taken when it committed some), into the field's buffer:
// 1 when the text changed.
int TF_takeOverlayText(OB_Object *ob);
void TF_refreshOverlay(OB_Object *ob); // the field's text into the shown overlay
// The copy buffer of CTRL+c and CTRL+v in a field (a password is never copied into it).
char *TF_copyBuffer();

// ---- Keys replayed into a field, edit boxes made in code ------------------------------------------------------
// Key 8 removes the last character of the field's text; another character code is appended as
// UTF-8 while it fits. The text, or null when no object has that id.
char *TF_applyEditKey(int id, int key);
// A text field that opens its edit on a click: kind and name of its value, hidden, and edited on
// the alphanumeric keypad when alphaKeypad; null when heap 1 is full.
OB_Object *TF_createEditBox(int x, int y, int width, int height, int kind, const char *name, int hidden,
                            int alphaKeypad);
