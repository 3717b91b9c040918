#include "engine/gestures.h"

// Not built yet: no object takes swipes, drags or motions until the gesture handling lands.
int GST_findDragSource(int, int) {
    return 0;
}
int GST_findMotionAt(int, int) {
    return 0;
}
int GST_findSwipe(int) {
    return 0;
}
int GST_findMovingAt(int, int) {
    return 0;
}
void GST_stopMotionsAt(int, int) {}
int GST_wantsPointer(int, int) {
    return 0;
}
void GST_start(int, int, int, int) {}
int GST_isSwipeStart(int, int) {
    return 0;
}
int GST_isActive(int) {
    return 0;
}
void GST_end(int, int, uint32_t, int) {}
void GST_poll() {}
void GST_trackMove(int, int, int) {}
int GST_hasActive(int) {
    return 0;
}

// Not built yet: objects get no motion context, so their motion messages do nothing.
MOT_Context *MOT_createFromActions(OB_Object *, ACT_List *) {
    return nullptr;
}
// Not built yet: no drag source is kept until the gesture handling lands; a press on a slider
// still reaches its object through the pointer handling.
void ACT_collectType38(OB_Object *, ACT_List *) {}
int MOT_start(MOT_Context *, const MOT_Event *) {
    return 0;
}
int MOT_drag(MOT_Context *, const MOT_Event *) {
    return 0;
}
int MOT_release(MOT_Context *, const MOT_Event *) {
    return 0;
}
int MOT_step(MOT_Context *, uint32_t) {
    return 0;
}
