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
