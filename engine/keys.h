// Keys, key bindings and the focus moves that keys cause.
//
// Keys reach the engine from the host, the edit-field overlays and system variables,
// always through the key queue. On the engine thread each key becomes a character for
// the focused object or a key name ("ENTER", "TAB", "FKEY_1", "CTRL-k" ...) that is looked
// up in the binding table, offered to the page objects and finally handed to the
// binding's own handler.
// Declared elsewhere too: NAV_ also in engine/focus.h; OB_ also in engine/action_exec.h,
// engine/actions.h, engine/conditions.h, engine/focus.h, engine/objects.h, engine/painter_lists.h,
// engine/pointer.h.
#pragma once

#include <cstdint>

constexpr int KQ_SIZE = 32;      // events the queue holds
constexpr int KQ_NAME_SIZE = 32; // a queued key name: at most 31 characters
// A dispatched name: the longest modifier prefix ("SHIFT-CTRL-ALT-") and the longest queued name.
constexpr int KEY_PREFIX_MAX = 15;
constexpr int KEY_NAME_SIZE = KEY_PREFIX_MAX + KQ_NAME_SIZE;

// Key actions (bits 0-1 of the queued flags).
constexpr int KEY_PRESS = 1;
constexpr int KEY_RELEASE = 2;
constexpr int KEY_PRESS_RELEASE = 3;

// Modifier bits.
constexpr uint32_t KEY_MOD_SHIFT = 1;
constexpr uint32_t KEY_MOD_CTRL = 2;
constexpr uint32_t KEY_MOD_ALT = 4;

// ---- Queue (any thread; one mutex) -----------------------------------------------------------------
int KQ_put(const char *name, int flags, int code); // 0, or -1 when 32 events wait (dropped)
// Oldest event removed: its code, or -1 when empty; a named key (code 0) copies its name into
// name (KQ_NAME_SIZE bytes), otherwise name is emptied. action and modifiers may be null.
int KQ_take(char *name, int *action, int *modifiers);
int KQ_get(int *flags); // oldest code (or -1); removed only when the code is not 0
void KQ_clear();

void KEY_postKeyName(int action, int modifiers, const char *name);
void KEY_postKeyCode(int action, int modifiers, int code);

// ---- Modifiers (a single word written by the host's thread) ----------------------------------------
uint32_t KEY_getModifiers();
uint32_t KEY_setModifiers(uint32_t value); // stores value & 15; returns it
void KEY_setShift(int on);
void KEY_setCtrl(int on);
int KEY_isCtrl();
// Writes "SHIFT-", "CTRL-", "ALT-" for the modifier bits into buffer (size bytes, at least
// KEY_PREFIX_MAX + 1); the length written.
int KEY_modifierPrefix(char *buffer, int size, uint32_t modifiers);
// prefix + name into out (KEY_NAME_SIZE bytes): 1, or 0 (out emptied) when it would not fit.
int KEY_prefixedName(char *out, int size, uint32_t modifiers, const char *name);

// ---- Bindings ------------------------------------------------------------------------------------
void KEY_initBindings(); // targets -1 and the default messages ("CTRL-s" unchanged); pointer state cleared
int KEY_bind(const char *name, int message, int target); // 1, or 0 for a name the table does not hold
int KEY_rebind(const char *name, int message, int target, int *oldMessage, int *oldTarget);

// ---- Dispatch (engine thread) -------------------------------------------------------------------
int KEY_dispatchAll(); // events dispatched
int KEY_dispatchOne(); // 1 when an event was taken and handled
void KEY_dispatchName(const char *name, int argument);
void KEY_dispatchCode(uint32_t modifiers, int code);
int KEY_offerToObjects(int message, const char *name, int argument); // 1 when an object took it
int KEY_activateObject(int id, int flags);
int KEY_getAction(); // action of the key event being dispatched; 0 outside

// ---- Focus moves by key ----------------------------------------------------------------------------
int OB_setFocus(int id, int force); // 1 focused (or already), 0 not focusable
int OB_focus(int id);
int OB_isFocusable(int id);
int KEY_moveFocus(int directionBit); // 1 up, 2 down, 4 left, 8 right
int NAV_focusInDirection(int directionBit);
int NAV_followLink(int directionBit);
// A line's type-47 repaint records make it a navigation link: the direction set, 0 for none.
struct OB_Object;
int OB_applyType47Actions(OB_Object *line);
void OB_drawFocusFrame(int id);
void OB_endEdit();                              // 255 to the text field being edited, when there is one
void KEY_setEditingFieldQuery(int (*query)()); // the text-field painter's "which field is edited" (-1 none)
int KEY_interp(const uint8_t table[12], int v); // the six-point table of the direction scores
