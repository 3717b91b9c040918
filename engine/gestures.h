// Gestures and drag motion: drags that move a value, swipes across the page and values that
// glide on after a fling.
// Declared elsewhere too: ACT_ also in engine/action_exec.h, engine/actions.h,
// engine/painter_lists.h.
//
// Pages make objects draggable without code: an action record of type 46 binds one drag axis
// of an object to a value (minimum, maximum, axis, factor, deceleration), one of type 50 makes
// a swipe across the page in one axis fire the object's SWIPE_UP_EVENT actions, and one of
// type 38 makes a button a drag source that takes presses without swipe recognition. The
// painters' loaders register those records here; the input-queue dispatcher asks at every
// press whether a gesture starts, and this module follows the finger until its release and
// steps the flings. Objects own their motion context; they hand messages 240, 244, 245 and 246
// to the MOT_ operations with a MOT_Event.
//
// Engine thread, except GST_trackFinger and GST_isActive, which the host's thread calls from
// the move tracking (single atomic words per finger).
#pragma once

#include "engine/operands.h"

#include <cstdint>

struct OB_Object;
struct ACT_List;
struct ACT_Record;

// Pointer event handed with the motion messages 240, 244, 245 and 246.
struct MOT_Event {
    int16_t x, y;
    uint32_t tick; // ms
};

// How one drag axis drives its value.
struct MOT_Mapping {
    float base;         // the driven value when the drag began
    float minimum, maximum;
    float factor;       // value units per pixel
    float deceleration; // pixels per second squared
    SRC_Operand dst;    // the value the motion drives
};

// The motion of one object (zero-filled at creation, finger -1).
struct MOT_Context {
    int16_t xValue, yValue;    // the values when the fling began
    float xSpeed, ySpeed;      // pixels per second
    uint32_t xFlingMs, yFlingMs;
    int32_t xFlingDistance, yFlingDistance; // pixels, signed
    int32_t finger;            // -1 none
    uint32_t activeAxes;       // 1 x, 2 y, 3 both
    uint32_t releaseTick;
    int16_t lastX, lastY;
    uint32_t lastTick;
    int16_t startX, startY;
    uint32_t startTick;
    MOT_Mapping xMap, yMap;
    uint32_t state;            // MOT_IDLE, MOT_DRAGGING, MOT_FLINGING
};
constexpr uint32_t MOT_IDLE = 0, MOT_DRAGGING = 1, MOT_FLINGING = 2;

// One registered record: a motion (46), swipe (50) or drag-source (38) entry.
struct GST_Entry {
    OB_Object *ob;     // its id may change when layers are stacked
    ACT_List *list;
    ACT_Record *record;
    MOT_Context *motion; // motion entries: the object's context
    int32_t armedAxis;   // swipe entries: 0 none, 1 x, 2 y
    float threshold;     // swipe entries: percent of the main page's width or height
    int32_t finger;      // swipe entries: the finger that armed it, -1 none
};

// ---- Registration (painter loaders) -------------------------------------------------------------
void GST_init(); // empties the lists and clears every finger (every view reset)
// The object's context from its first type-46 record (null without one); every type-46 record
// becomes a motion entry and every type-50 record a swipe entry.
MOT_Context *MOT_createFromActions(OB_Object *ob, ACT_List *list);
void ACT_collectType38(OB_Object *ob, ACT_List *list); // a drag-source entry per type-38 record

// ---- Finding entries ------------------------------------------------------------------------------
// axes: bit 1 the x axis, bit 2 the y axis.
GST_Entry *GST_findDragSource(int x, int y);           // object under the point, condition holds
GST_Entry *GST_findMotionAt(int x, int y, int axes);   // in the input layer, under the point
GST_Entry *GST_findSwipe(int axes);                    // in the input layer, no point test
GST_Entry *GST_findMovingAt(int x, int y, int axes);   // a motion under the point that is not idle
GST_Entry *GST_findMotionOfFinger(int finger, int axis); // dragged by the finger on that axis
int GST_wantsPointer(int x, int y); // 1 when an object answers 241 with 1 (top down)
int GST_isSwipeStart(int dx, int dy, uint32_t dt); // a move long enough, soon enough, to be a gesture

// ---- Following a finger ---------------------------------------------------------------------------
int GST_start(int x, int y, uint32_t tick, int finger, int axes); // the last answer to 240 (0 none)
void GST_stopMotionsAt(int x, int y); // a press stops a gliding value
void GST_trackFinger(int x, int y, uint32_t tick, int finger); // any thread: the finger's latest move
int GST_isActive(int finger);          // any thread: armed swipes or dragged axes
void GST_latest(int finger, int *x, int *y, uint32_t *tick); // the latest move (tick 0: none)
int GST_poll();                        // 1 when a motion message was sent (queue empty)
int GST_isMoving();                    // 1 while a value glides on after its release
int GST_end(int x, int y, uint32_t tick, int finger); // the release; the last answer to 245
void GST_armSwipes(int finger, int axes);
void GST_fireSwipes(int finger, int dx, int dy);
void GST_disarmSwipes(int finger);
void GST_stepFlings(uint32_t tick);

// ---- Motion of one context (the painters' messages) -------------------------------------------------
int MOT_start(MOT_Context *c, const MOT_Event *e);   // 240: 1, or 0 without context or event
int MOT_drag(MOT_Context *c, const MOT_Event *e);    // 244
int MOT_release(MOT_Context *c, const MOT_Event *e); // 245
int MOT_step(MOT_Context *c, uint32_t tick);         // 246
void MOT_initAxis(int axis, const GST_Entry *entry); // axis 1 x, 2 y: the mapping from the record
double MOT_applyAxis(MOT_Mapping *m, double v);     // clamped (0 without a range) and written
