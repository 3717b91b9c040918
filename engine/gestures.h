// Gestures: swipes, drags and motions of the page objects.
// Declared elsewhere too: ACT_ also in engine/action_exec.h, engine/actions.h,
// engine/painter_lists.h.
#pragma once

#include <cstdint>

int GST_findDragSource(int x, int y); // 1 when an object under the point can be dragged
int GST_findMotionAt(int x, int y);   // 1 when a motion object lies under the point
int GST_findSwipe(int axis);          // 1 when the page takes swipes on the axis (3 both)
int GST_findMovingAt(int x, int y);   // 1 when a motion under the point is moving
void GST_stopMotionsAt(int x, int y);
int GST_wantsPointer(int x, int y); // 1 when an object under the point wants the pointer itself
void GST_start(int mode, int x, int y, int finger); // 1 horizontal swipe, 2 vertical, 3 either
int GST_isSwipeStart(int dx, int dy);               // 0 none, 1 horizontal, 2 vertical
int GST_isActive(int finger);
void GST_end(int x, int y, uint32_t tick, int finger);
void GST_poll();                              // follows the fingers without a queued event
void GST_trackMove(int x, int y, int finger); // a move of the finger; 1 when a gesture took it
int GST_hasActive(int finger);

// ---- Drag motions of single objects -------------------------------------------------------------
// An object's motion context is made from its motion and swipe records when it loads; the painter
// hands messages 240, 244, 245 and 246 to it with the motion event below.
struct OB_Object;
struct ACT_List;
struct MOT_Context;
struct MOT_Event {
    int16_t x, y;
    uint32_t tick; // ms
};
MOT_Context *MOT_createFromActions(OB_Object *ob, ACT_List *list); // null without motion records
void ACT_collectType38(OB_Object *ob, ACT_List *list); // the object's type-38 records become drag sources
int MOT_start(MOT_Context *c, const MOT_Event *e);   // 1, or 0 without context or event
int MOT_drag(MOT_Context *c, const MOT_Event *e);
int MOT_release(MOT_Context *c, const MOT_Event *e);
int MOT_step(MOT_Context *c, uint32_t tick);
