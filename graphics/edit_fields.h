// Edit-field overlays: the engine's own edit boxes laid over the text field being edited.
//
// Two overlays exist while the host has given its window (QPL_setWndHandle): a single-line
// and a multi-line one. The engine thread shows one over a text field, fills it and hides it
// again through the platform layer (SYS_openEditField and kin). While one is shown and has the
// focus it takes the host's keys and the presses inside it: caret, selection, password mask,
// clipboard keys and undo work in the overlay itself, and QPL_paint draws it over the frame.
// Enter, Escape, Tab, Up, Down and the function keys go on to the page.
//
// The overlay never writes into the page: what it commits is kept here, and the field is told
// through the input queue (215 changed, 214 confirmed, 255 abandoned); the field then takes
// the text on the engine thread (EDIT_takeText). One mutex guards the overlays; the engine's
// queues are called outside it.
#pragma once

#include <cstdint>

struct QPL_Surface;
struct SYS_EditField;

// What the overlays need of the engine, registered by the library.
struct EDIT_Hooks {
    void (*postKeyName)(int action, int modifiers, const char *name); // the key queue
    int (*postMessage)(int id, int message, int argument, int extra); // the input queue; 1 queued
    void (*requestFullRedraw)();
    void (*userInput)();    // a key in the overlay is user input (wakes a dark display)
    void (*fieldsHidden)(); // QPL_update reports code 14
    int (*isStopping)();    // 1 while the engine is being stopped: the overlays stay as they are
};
void EDIT_setHooks(const EDIT_Hooks *hooks); // copied; null removes them

// ---- Life cycle (host's thread) ------------------------------------------------------------------
void EDIT_createFields(uintptr_t parent); // both overlays, hidden; also registers the platform hooks
void EDIT_destroyFields();

// ---- Placing and filling (engine thread, through the platform layer) --------------------------------
// Shows the overlay over the field at (field x - dx, field y - dy) and gives it the focus; 1 shown.
int EDIT_show(const SYS_EditField *field, int dx, int dy);
int EDIT_setText(const SYS_EditField *field); // the field's text into its overlay, caret at the end
void EDIT_hideFields();                       // both hidden, the field detached, a full redraw
int EDIT_takeText(int id, char *out, int size); // 1 when text was committed for the field since the last take
int EDIT_getVisible();                          // 1 single-line, 2 multi-line, 0 none shown
// A press on the page first hands the visible overlay's edited text to its field (215, then 214)
// and hides the overlays; 1 when there was such a text, 0 (nothing done) when the overlay still
// holds the field's own text or none is shown.
int EDIT_commitVisible();
// The engine's key name of a Windows virtual-key code ("LEFT", "FKEY_5" ...), or null.
const char *EDIT_keyName(int virtualKey);

// ---- The host's input (host's thread): 1 when the overlay took it --------------------------------------
int EDIT_char(int action, int code, uint32_t modifiers);             // QPL_setKeyChar
int EDIT_key(int action, const char *name, uint32_t modifiers);      // QPL_setKeyEvent
int EDIT_pointer(int kind, int x, int y);                            // 0 press, 1 release, 2 move; host pixels
int EDIT_sendClipboardKey(int message, int key); // 256 with 'C', 'V', 'X', 'Z' while an overlay is shown

// ---- Drawing (host's thread) ------------------------------------------------------------------------
int EDIT_needsPaint();                  // 1 when the next paint must draw the overlays
int EDIT_takeChanged();                 // 1 once after the overlays' look changed (QPL_update answers 1)
void EDIT_paint(QPL_Surface *surface);  // the shown overlays over what the surface holds
void EDIT_redrawVisible();              // the host painted: the next paint draws the shown overlays again
void EDIT_restoreFocus();               // the overlay remembered at showing gets the focus (select all or caret)
