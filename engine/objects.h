// Page objects: the object table, the message road into objects, layers and groups.
//
// Every painter of a page becomes an object record in heap 1: the common part
// OB_Object below, followed by the painter's own part (it begins with the painter
// lists, ACT_List in painter_lists.h). The table gives each object its id, which is
// also its stacking order: a higher id is drawn later and lies on top. Objects are
// never freed one by one; a page is dropped by rolling the count and heap 1 back.
// Everything here runs on the engine thread.
// Declared elsewhere too: OB_ also in engine/action_exec.h, engine/actions.h, engine/conditions.h,
// engine/focus.h, engine/keys.h, engine/painter_lists.h, engine/pointer.h.
#pragma once

#include <cstdint>

struct FC_Font;
struct SRC_Operand;

// Message handler of an object: (id, message, argument, data) -> the id (or another
// non-negative value the message defines) when handled, -1 when not, 0 for nothing to say.
using OB_NotifyFn = int16_t (*)(int16_t id, int32_t message, int32_t argument, void *data);

// Drawing flags (OB_Object::drawFlags).
constexpr uint8_t OB_DRAW_INTERIOR = 0x01; // interior on
constexpr uint8_t OB_DRAW_OUTLINE = 0x02;  // outline on
constexpr uint8_t OB_DRAW_DEFAULT = 0x04;  // set by default
constexpr uint8_t OB_DRAW_MARKED = 0x80;   // created inside a marked group (cleared when raised)

// State word (OB_Object::state).
constexpr uint32_t OB_STATE_FOCUSED = 0x01;
constexpr uint32_t OB_STATE_HIDDEN = 0x02; // takes no hit test, shows no tooltip
constexpr uint32_t OB_STATE_DISABLED = 0x04;
constexpr uint32_t OB_STATE_REPAINT_ACT = 0x08; // has actions for REPAINT
constexpr uint32_t OB_STATE_GAINED_ACT = 0x10;  // has actions for GAINED_FOCUS
constexpr uint32_t OB_STATE_LOST_ACT = 0x20;    // has actions for LOST_FOCUS
constexpr uint32_t OB_STATE_DRAW_FN = 0x40;     // has CALL_DRAW_FUNCTION actions
constexpr uint32_t OB_STATE_REPAINT_SHIFT = 8;  // bits 8-15: repaint counter (wraps at 256)
constexpr uint32_t OB_STATE_DRAW_LOOP_LOGGED = 0x10000; // a runaway loop of its draw commands was logged
constexpr uint32_t OB_STATE_EVERY_CYCLE = 0x20000; // drawn whole on each cycle: a partial draw misses changes
// Draws from the values it reads through its sources, its own state and the view only: a cycle
// whose values, input and requests did not change may leave it unwalked.
constexpr uint32_t OB_STATE_VALUES_ONLY = 0x40000;
// Draws no pixel: its repaint actions run alike on a whole and a partial draw, so they make the
// page walked on each cycle but not drawn whole.
constexpr uint32_t OB_STATE_DRAWS_NOTHING = 0x80000;

// The common part of every page object (and of the reader's drawing template).
struct OB_Object {
    uint8_t listFlags;           // low 6 bits of the painter lists' header number
    uint8_t painterByte;         // template: painter flag byte of the painter header; objects: painter use
    int16_t id;                  // 0..9999; -1 in the template
    int16_t x, y, width, height; // rectangle in view pixels
    OB_NotifyFn notify;          // message handler
    uint32_t interiorColour;     // 0x00BBGGRR; default 0xFFFFFF
    uint32_t outlineColour;      // default 0
    const FC_Font *font;         // or null
    uint8_t plcId;               // controller number of the painter header
    uint8_t drawFlags;           // OB_DRAW_*; 0x08, 0x10, 0x20 painter use
    uint8_t lineStyle;
    uint8_t lineWidth;    // default 1
    uint32_t painterWord; // painter use; 0 at creation
    SRC_Operand *tooltip; // tooltip operand or null
    uint32_t state;       // OB_STATE_* and the repaint counter
};

// Message numbers of OB_notify.
enum OB_Message : int32_t {
    OB_MSG_DRAW = 200,
    OB_MSG_RESERVED_201 = 201, // 201, 204 and 238: no meaning in the engine, answered with the id
    OB_MSG_LOST_FOCUS = 202,
    OB_MSG_DESTROY = 203,
    OB_MSG_RESERVED_204 = 204,
    OB_MSG_GAINED_FOCUS = 205,
    OB_MSG_LEAVE_FORWARD = 206,
    OB_MSG_LEAVE_BACKWARD = 207,
    OB_MSG_TAB_INDEX = 208,
    OB_MSG_ACTIVATE = 209,
    OB_MSG_KEY_NEXT = 210, // a bound RIGHT or DOWN while the object takes the keys itself
    OB_MSG_KEY_PREV = 211, // a bound LEFT or UP
    OB_MSG_INPUT_CONFIRMED = 214,
    OB_MSG_CHAR = 215,
    OB_MSG_POINTER_DOWN = 216,
    OB_MSG_POINTER_UP = 217,
    OB_MSG_DRAW_CHANGED = 218,
    OB_MSG_GAINED_EVENT = 219,
    OB_MSG_LOST_EVENT = 220,
    OB_MSG_HAS_ACTION = 223,
    OB_MSG_FKEY = 224,
    OB_MSG_INPUT_KIND = 225,
    OB_MSG_EDIT_UP = 226, // 226 to 229: the arrow keys bound while an edit overlay has them
    OB_MSG_EDIT_DOWN = 227,
    OB_MSG_EDIT_LEFT = 228,
    OB_MSG_EDIT_RIGHT = 229,
    OB_MSG_DRAG_MOVED = 230,
    OB_MSG_DRAG_BEGIN = 231,
    OB_MSG_DRAG_END = 232,
    OB_MSG_TAKES_PRESS = 233, // data the point: 1 when a press there would run the object's own action
    OB_MSG_RESCALED = 234,
    OB_MSG_PREFETCH = 235,
    OB_MSG_LEAVE_EDIT = 237,
    OB_MSG_RESERVED_238 = 238,
    OB_MSG_HOLDER_HIT = 239,
    OB_MSG_MOTION_START = 240,
    OB_MSG_WANTS_POINTER = 241,
    OB_MSG_TOOLTIP = 242,
    OB_MSG_SECONDARY_TAP = 243,
    OB_MSG_MOTION_MOVED = 244,
    OB_MSG_MOTION_RELEASED = 245,
    OB_MSG_MOTION_STEP = 246,
    OB_MSG_HIT_TEST = 247,
    OB_MSG_END_EDIT = 255,
    // 501 to 504: the other buttons of the host's input queue, handled there; never sent to an object.
    OB_MSG_RIGHT_DOWN = 501,
    OB_MSG_RIGHT_UP = 502,
    OB_MSG_MIDDLE_DOWN = 503,
    OB_MSG_MIDDLE_UP = 504,
    // The wheel: argument the steps (> 0 down), data the point; offered to the objects under it.
    OB_MSG_WHEEL = 505,
};

// What an object answers OB_MSG_INPUT_KIND: its class. A key turns the first three into a click.
enum OB_InputKind : int16_t {
    OB_INPUT_TEXT_FIELD = 101,
    OB_INPUT_BUTTON = 102,
    OB_INPUT_FILE_VIEWER = 103,
    OB_INPUT_DROP_DOWN = 104,
    OB_INPUT_GAUGE = 105, // bar graph and circular gauge
    OB_INPUT_TREND = 106,
    OB_INPUT_EVENT = 107,
};

// Event numbers of actions.
enum OB_Event : int16_t {
    MOUSE_DOWN = 0,
    MOUSE_UP = 1,
    REPAINT = 2,
    NO_EVENT = 3,
    GAINED_FOCUS = 4,
    LOST_FOCUS = 5,
    INIT_EVENT = 6,
    SWIPE_UP_EVENT = 7,
    SWIPE_VERT_EVENT = 8,
    LEAVE_EDIT_MODE = 9,
};

// The point of a pointer message: it leads the pointer record of messages 216 and 217, so every
// pointer message can be hit-tested through it.
struct OB_Point {
    int16_t x, y;
};

constexpr int OB_MAX_OBJECTS = 10000;

// ---- Creating and finding objects -----------------------------------------------------------
// Zeroed record in heap 1, entered in the table; *id its id. Null when heap 1 is exhausted or
// the table is full (then *id is 10000 and the refusal is counted and logged once).
void *OB_LoadObj(uint32_t size, int16_t *id);
int OB_isFull();                       // 1 when the table takes no further object
OB_Object *OB_getObj(int32_t id);      // null outside 0..9999 and for free slots
int32_t OB_removeObj(int32_t id);      // id, or 0 when the slot is free (or out of range)
void OB_releaseHeapIfLast(int32_t id); // after removing the newest object: heap 1 back to its mark
int16_t OB_getCount();                 // ids handed out = the next id; any thread may ask
void OB_setCount(int16_t count);       // count back to a saved value (dialogs); never above the table
int16_t OB_getLayerStart();            // first id of the layer that takes input
int16_t OB_getLayerBase();             // ids below survive a page change (profile background)
int16_t OB_getForegroundCount();       // frgndElements: objects of the open dialog view
void OB_setForegroundCount(int16_t n);

// ---- Messages --------------------------------------------------------------------------------
int32_t OB_notify(uint16_t id, int32_t message, int32_t argument, void *data); // -10 no object, -1 no handler
int16_t OB_defaultNotify(int16_t id, int32_t message, int32_t argument, void *data);
int16_t OB_getNotifiedId();                    // the object whose handler runs, -1 outside
void OB_notifyAll();                           // 242 (tooltip) to the current layer, lowest id first
int OB_notifyFocused(int message);             // the focused object's answer; -1 when none
uint32_t OB_repaintCount(const OB_Object *ob); // repaint counter (0..255)

// ---- Template and header copy ---------------------------------------------------------------
OB_Object *OB_newTemplate(); // heap-1 template with the reader's defaults; null when heap 1 is full
void OB_copyHeader(OB_Object *ob, const OB_Object *templ);

// ---- Hit tests -----------------------------------------------------------------------------------
int OB_hitRect(const OB_Object *ob, const OB_Point *p); // half-open rectangle
int16_t OB_findAt(int32_t x, int32_t y); // the pointer holder, else the top object taking a press
int16_t OB_getPointerHolder();
void OB_setPointerHolder(int16_t id);
void OB_releasePointer();

// ---- Page life cycle -------------------------------------------------------------------------------
int32_t OB_IsCritical(); // 1 while a page is read: presses are skipped
void OB_setCritical();
void OB_clearCritical();
void OB_resetTable();
void OB_clearPage(); // 203 to every object above the layer base, then OB_resetTable
void OB_keepBackground();
void OB_clearLayerBase();

// ---- Groups and layers ------------------------------------------------------------------------------
void OB_beginGroup(int marked);
void OB_endGroup();
void OB_raiseMarked(); // objects of marked groups above the others, renumbered
void OB_moveBlock(int16_t to, int16_t from, int16_t n); // slots from..from+n-1 down to to, renumbered
int OB_isDialogMode();                                  // 1 while the modal dialog layer is on top
void OB_setDialogMode(int on); // enter (non-zero) or leave (0) the modal dialog layer
int OB_inCurrentLayer(int32_t id);

// ---- Focus events --------------------------------------------------------------------------------------
void OB_sendGainedFocusFrom(int32_t id);
void OB_sendGainedFocusAll();
void OB_doLostFocusEventActionFromPosition(int32_t id);
void OB_sendLostFocusAll();
int16_t OB_getFocusId(); // any thread may ask
void OB_setFocusId(int16_t id);

// ---- Drawing helpers
// ---------------------------------------------------------------------------------------
void OB_showTooltip(OB_Object *ob);
void OB_leaveEditMode(int32_t id);

// ---- Placement of dialog pages
// -------------------------------------------------------------------------------
void OB_getOrigin(int16_t *x, int16_t *y); // moves a point read from a page by the dialog origin
// After a dialog page was read: a dialog larger than the view is shrunk into it (a keypad that
// would leave the view loses its offset); its objects get message 234 with the factors.
void OB_fitDialogObjects();

// ---- Focus (focus.cpp)
// ---------------------------------------------------------------------------------------------
void OB_clearFocus();           // the focused object loses the focus (202); focus -1
int OB_focusInitial(int first); // focus the first (1) or last (0) object that takes a press; its id or -1
int OB_focusAt(int32_t x, int32_t y);
int OB_focusNextTab();
int OB_focusPrevTab();
