// Action lists and the action executor.
//
// What a page does when the operator touches it is written into its painters as action
// records: on this event, when this condition holds, do this to that destination with this
// source. Painters hand their events here; the executor walks the object's list, runs loop
// blocks, asks each matching record's condition and executes it. It is forgiving: missing
// operands make an action do nothing, and errors are logged, never raised. Engine thread only.
// Declared elsewhere too: ACT_ also in engine/actions.h, engine/gestures.h, engine/painter_lists.h;
// OB_ also in engine/actions.h, engine/conditions.h, engine/focus.h, engine/keys.h,
// engine/objects.h, engine/painter_lists.h, engine/pointer.h.
#pragma once

#include "engine/actions.h"
#include "engine/objects.h"

#include <cstdint>

struct ACT_List;
struct ACT_Record;
struct OB_Object;

constexpr int ACT_RESULT_SIZE = 256;
// A loop block stops when its container keeps one value for this many passes in a row (the
// body never moves it towards the end), and after this many passes in any case.
constexpr int ACT_LOOP_STALL_PASSES = 1000;
constexpr int ACT_LOOP_MAX_PASSES = 100000;
constexpr int ACT_SLEEP_MAX_MS = 5000; // longest sleep a page may ask for (DO_SLEEP)

// Action types the engine refers to by number.
enum ACT_Type : int16_t {
    // Numbers the page format gives no action: records of these types carry data or nothing.
    ACT_UNUSED_0 = 0,
    ACT_UNUSED_25 = 25,
    ACT_UNUSED_36 = 36,
    ACT_UNUSED_39 = 39,
    ACT_UNUSED_48 = 48,
    // Types that do nothing but count as run.
    ACT_COUNTED_27 = 27,
    ACT_COUNTED_41 = 41,
    ACT_WRITE = 2,
    ACT_TEXT_INPUT_A = 3,
    ACT_TEXT_INPUT_B = 4,
    ACT_DOWNLOADSOURCE = 5,
    ACT_SELECT_ROW_NUMBER = 6, // file viewers: the selected row number
    ACT_SELECT_ROW_TEXT = 7,   // file viewers: the selected row's text
    ACT_LIST_ITEMS = 8,        // drop-down lists: the items, as the record's extra operands
    ACT_SELECT_CELL = 10,      // file viewers: one cell of the selected row (source: the column)
    ACT_BEEP = 11,
    ACT_INCREMENT = 14,
    ACT_BLOCK_A = 15,
    ACT_APPEND = 16,
    ACT_REMOVE = 17,
    ACT_REMOVE_LINE = 18,
    ACT_TOGGLE = 19,
    ACT_BLOCK_B = 20,
    ACT_OPERATION = 21,
    ACT_WRITE_FILE = 22,
    ACT_APPEND_FILE = 23,
    ACT_CHOOSE_FILE = 24,
    ACT_GEOMETRY_X = 32, // the object's x, y, width and height as last recorded
    ACT_GEOMETRY_Y = 33,
    ACT_GEOMETRY_W = 34,
    ACT_GEOMETRY_H = 35,
    ACT_INHERIT_FORMAT = 37,
    ACT_DRAG = 38,
    ACT_DO_SLEEP = 40,
    ACT_FOCUS_HERE = 42,
    ACT_CLICK_HERE = 43,
    ACT_CLOSE_MSGBOX = 44,
    ACT_LONG_PRESS = 45,
    ACT_MOTION = 46,
    ACT_NAV_LINK = 47,
    ACT_CHOOSE_FOLDER = 49,
    ACT_SWIPE = 50,
    ACT_DRAW_FUNCTION = 52,
    ACT_LOOP_BEGIN = 53,
    ACT_LOOP_END = 54,
    ACT_WRITE_NAME = 55,
};

// Records that carry data other records or the painters read (the unused numbers 0, 36 and 48;
// the event blocks; the navigation link): a walk passes over them.
constexpr bool ACT_isDataRecord(int type) {
    return type == ACT_UNUSED_0 || type == ACT_BLOCK_A || type == ACT_BLOCK_B || type == ACT_UNUSED_36 ||
           type == ACT_NAV_LINK || type == ACT_UNUSED_48;
}

// ---- Running lists ------------------------------------------------------------------------------
int OB_runActions(OB_Object *ob, ACT_List *list, int event); // run count; 0 values not valid; 1 blocked
int OB_walkActions(OB_Object *ob, ACT_List *list, int event, ACT_Record *first, int n, int run,
                   ACT_Record *loop); // records consumed
int ACT_runOne(ACT_Record *r, int event, OB_Object *ob, ACT_List *list, int resolve);
int ACT_runIfTrue(OB_Object *ob, ACT_List *list, ACT_Record *r, int32_t *counter, int event, int resolve);
int OB_runEventActions(OB_Object *ob, ACT_List *list, int event, void *eventData); // eventData: MH_DragRecord
int ACT_walkEventList(OB_Object *ob, ACT_List *list, int event, void *eventData, ACT_Record *first, int n, int run,
                      int32_t *counter, ACT_Record *loop);
int ACT_runChecked(OB_Object *ob, ACT_List *list, ACT_Record *r, int32_t *counter);
int ACT_isEventBlocked(OB_Object *ob, ACT_List *list); // ob may be null
// The answer to message 223: 1 when a press would run an action.
int OB_hasActiveMouseAction(ACT_List *list, int flag, int32_t *longPress);

// ---- One record ------------------------------------------------------------------------------------
int ACT_execute(OB_Object *ob, ACT_List *list, ACT_Record *r, int32_t *counter, char *result, int event);
// Records executed so far (their condition held): a walk whose actions executed none changed nothing.
uint32_t ACT_executedCount();
void ACT_resolveNames(ACT_Record *copy); // a loop pass's copy: names with container placeholders resolved
int ACT_removeLine(char *text, int n);   // in place; 1 when a line was dropped

// ---- Logging ----------------------------------------------------------------------------------------
const char *ACT_eventName(int event);
void ACT_logAction(const ACT_Record *r, int event);
int ACT_isEventActionRunning(); // 1 while ACT_runChecked executes: container writes wake the main loop

// ---- Painter hooks (set when the painter classes register) ----------------------------------------
// The text field's input of action types 3 and 4 (objects of other classes ignore them).
using ACT_TextInputFn = void (*)(OB_Object *ob, ACT_Record *record, int event);
void ACT_setTextInputHandler(ACT_TextInputFn handler);

// ---- URL jumps that leave the engine --------------------------------------------------------------
// A page's jump to "_blank" or with CTRL held: web addresses, documents and the host's schemes
// ("mailto:" ...) are handed to the host (QPL_update code 5); nothing a page names is ever started
// as a program. 1 handed over, 0 refused.
int ACT_openExternally(const char *url);
