// Pointer handling: presses, releases, drags and the tooltip tap.
//
// Pointer events taken from the input queue become object messages here: which object a
// press goes to, who gets the release, which object a drag is reported to, and the side
// roads a press can take instead (waking a dark display, a page change in progress, the
// tooltip mode, a long press on an empty place). Only finger 0 is followed. Engine thread,
// except MH_trackMove and MH_setPendingPoint, which the host's thread calls (single words).
// Declared elsewhere too: OB_ also in engine/action_exec.h, engine/actions.h, engine/conditions.h,
// engine/focus.h, engine/keys.h, engine/objects.h, engine/painter_lists.h; SYS_ also in
// foundation/builtin_pages.h, foundation/platform_files.h, foundation/platform_net.h,
// foundation/platform_sound.h, foundation/platform_system.h, foundation/platform_time.h,
// foundation/registry.h, foundation/streams.h, foundation/textconv.h.
#pragma once

#include "engine/objects.h"

#include <cstdint>

struct ACT_Record;

// The drag in progress: filled by the object that takes message 231 with the record that
// started it, reported with 230 while the pointer moves and ended with 232.
struct MH_DragRecord {
    int16_t x, y;   // last move
    int16_t dx, dy; // distance from the press
    ACT_Record *action1, *action2;
};

// Handed with messages 216 and 217.
struct MH_PointRecord {
    OB_Point at;   // first, so that the record reads as its point
    int32_t press; // 1 press, 0 release
    int32_t counter; // the objects add the number of actions the press ran
    int16_t releaseAtPress; // the object sets it on a press: its release comes at the press position
    MH_DragRecord *drag;
};

// ---- Input pump -----------------------------------------------------------------------------------
int IN_pump(); // long press, tooltip time-out, queued keys, the queued pointer events, the drag; 1 when any
int IN_needsTicks(); // 1 while a timed rule waits (a press held, a tap, a drag, a gliding value)

// ---- Presses and releases ----------------------------------------------------------------------------
int MH_mouseDown(int x, int y, int finger); // 1 when an object took the press
int MH_mouseUp(int x, int y, int finger);   // 1 when an object took the release
void MH_click(int x, int y);                // press and release at one point
void MH_clickObject(int id, int flags);     // at the object's centre: flags 1 press, 2 release
void MH_onRightButton(int down, int x, int y);
void MH_onMiddleButton(int down, int x, int y);
void MH_onWheel(int steps, int x, int y); // to the topmost object that takes it
// The pressed object takes the pointer's moves (message 230) until the release, without a drag action.
void MH_takeMoves(int id);
int MH_isPressed();
int MH_pressedObject(int16_t *x, int16_t *y); // the object holding a press (-1 none) and the press position
int MH_getInputFlag();           // 1 while the key event being dispatched is a press
void MH_setKeyPress(int on);     // a key is being dispatched: presses and releases carry argument 1
void MH_setLongPressMarker(int on);

// ---- Moves and drags ----------------------------------------------------------------------------------
void MH_trackMove(int x, int y, int finger); // any thread: the move position, move pending
int MH_dispatchDrag();                       // number of drag reports
void MH_setPendingPoint(int x, int y);       // any thread: the hover point
int MH_takePendingPoint(int16_t out[2]);     // 1 when a point was pending (then cleared)
void MH_getPointerPos(int16_t *x, int16_t *y); // the hover point kept for the tooltip and conditions
void MH_hoverTooltip(); // a redraw: a new hover point sets the tooltip of the object under it (or none)
void MH_setInputSlot(int finger, int id);
int MH_findInputSlot(int id);
int MH_anyInputSlot();
void MH_releaseInputSlot(int finger);

// ---- Tooltip tap and the return to configuration ------------------------------------------------------
void MH_dispatchTapToTop(const int16_t *point); // point: x, y, or null
void MH_checkLongPress();
void MH_resetState(); // pointer state cleared (library start and every view reset)

// ---- The profile's window (profile_window.cpp) -----------------------------------------------------
int SUB_hasArea();                        // 1 when the profile gives the window a width and a height
int PRF_inWindow(int x, int y);           // 1 inside the window, or when it has no area
void PRF_setOffset(int on);               // objects placed move by the window's position
void PRF_addOffset(int32_t *x, int32_t *y); // adds (wnd_x, wnd_y) while the offset is on
const char *PRF_getBackgroundPage();      // "background_teq", or null when empty
// Reads the profile's background page below the layer base (every engine reset); then the window
// offset is on when the window does not start at (0, 0).
void OB_loadProfileBackground();

// ---- Display and focus --------------------------------------------------------------------------------
int SYS_wakeDisplay(); // 1 when the backlight was off (it is switched on)
int SUB_hasArea();     // 1 while the profile sets a sub-page area (wnd_w and wnd_h above 0)
void OB_focusPressed(int id);
