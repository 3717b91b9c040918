// Focus of the object table: which object holds it and how it moves between objects.
#include "engine/focus.h"

#include "engine/objects.h"
#include "foundation/settings.h"

// Not built yet: there are no navigation links until key handling lands.
void NAV_clearLinks() {}

// Not built yet: draws no focus frame until the focus handling lands.
void OB_drawFocusOfFocused() {}

// Moves the focus to id: the old focus gets 202, the new one 205 (which makes it the focus id).
static void moveFocus(int16_t id) {
    int16_t old = OB_getFocusId();
    if (old >= 0) OB_notify(static_cast<uint16_t>(old), OB_MSG_LOST_FOCUS, 0, nullptr);
    OB_setFocusId(id);
    if (id >= 0) OB_notify(static_cast<uint16_t>(id), OB_MSG_GAINED_FOCUS, 0, nullptr);
}

void OB_clearFocus() {
    moveFocus(-1);
}

int OB_focusAt(int32_t x, int32_t y) {
    int16_t id = OB_findAt(x, y);
    if (id < 0) return -1;
    moveFocus(id);
    return id;
}

int OB_focusInitial(int first) {
    if (QP_Settings.show_selection == 0) return -1;
    int start = OB_getLayerStart(), count = OB_getCount();
    int step = first ? 1 : -1;
    for (int i = first ? start : count - 1; i >= start && i < count; i += step) {
        if (OB_notify(static_cast<uint16_t>(i), OB_MSG_HAS_ACTION, 0, nullptr) == 1) {
            OB_setFocusId(static_cast<int16_t>(i));
            OB_notify(static_cast<uint16_t>(i), OB_MSG_GAINED_FOCUS, 0, nullptr);
            return i;
        }
    }
    return -1;
}

// Tab order: forward takes the smallest tab index above the focused object's (wrapping to
// the smallest of all), backward the largest below it (wrapping to the largest); ties go to
// the lowest id; no tab index anywhere leaves no focus.
static int focusByTab(int forward) {
    int16_t focus = OB_getFocusId();
    int32_t t = focus >= 0 ? OB_notify(static_cast<uint16_t>(focus), OB_MSG_TAB_INDEX, 0, nullptr) : -10;
    int start = OB_getLayerStart(), count = OB_getCount();
    int best = -1, wrap = -1;
    int32_t bestIndex = 0, wrapIndex = 0;
    for (int i = start; i < count; i++) {
        int32_t idx = OB_notify(static_cast<uint16_t>(i), OB_MSG_TAB_INDEX, 0, nullptr);
        if (idx < 0) continue;
        if (forward) {
            if (idx > t && (best < 0 || idx < bestIndex)) best = i, bestIndex = idx;
            if (wrap < 0 || idx < wrapIndex) wrap = i, wrapIndex = idx;
        } else {
            if (idx < t && (best < 0 || idx > bestIndex)) best = i, bestIndex = idx;
            if (wrap < 0 || idx > wrapIndex) wrap = i, wrapIndex = idx;
        }
    }
    int chosen = best >= 0 ? best : wrap;
    if (chosen < 0) {
        OB_setFocusId(-1);
        return -1;
    }
    OB_setFocusId(static_cast<int16_t>(chosen));
    OB_notify(static_cast<uint16_t>(chosen), OB_MSG_GAINED_FOCUS, 0, nullptr);
    return chosen;
}

int OB_focusNextTab() {
    return focusByTab(1);
}
int OB_focusPrevTab() {
    return focusByTab(0);
}
