// Host input queue: the one road of pointer events and edit-field messages
// from the host's thread to the engine thread.
#include "engine/input_queue.h"

#include "engine/engine.h"
#include "engine/gestures.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/pointer.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "values/sysvars.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct Queue {
    std::mutex mutex; // held for the copy only
    int32_t count = 0, writeIndex = 0, readIndex = 0;
    IQ_Event slots[IQ_CAPACITY]{};
};
Queue s_queue;

// The finger table and the move record are written by the host's thread and
// read by the engine thread without the queue lock: every field is its own
// atomic word (a reader may still see a mixed entry for one event).
struct Finger {
    std::atomic<int32_t> flags{0}, code{0}, x{0}, y{0};
    std::atomic<uint32_t> tick{0};
};
Finger s_fingers[IQ_FINGERS];

std::atomic<int32_t> s_pressed{0};
std::atomic<uint32_t> s_inputCount{0};

// A press, or a moving value under it that the press stops.
void pressOrStop(const IQ_Event &e) {
    if (GST_findMovingAt(e.x, e.y, 3))
        GST_stopMotionsAt(e.x, e.y);
    else
        MH_mouseDown(e.x, e.y, e.finger);
}

// A press that an object wants for itself, on a page that also takes gestures: watch the
// finger for the swipe delay before the press counts as a click.
int waitForSwipe(const IQ_Event &e) {
    const uint32_t delay = static_cast<uint32_t>(QP_Settings.swipe_detection_delay_ms);
    for (;;) {
        int x, y;
        uint32_t tick;
        GST_latest(e.finger, &x, &y, &tick);
        const uint32_t dt = tick - e.tick;
        // Only moves made after the press count (the latest move may be a hover from before).
        if (tick != 0 && static_cast<int32_t>(dt) >= 0 && GST_isSwipeStart(x - e.x, y - e.y, dt)) {
            GST_start(e.x, e.y, e.tick, e.finger, GST_isSwipeStart(x - e.x, 0, dt) ? 1 : 2);
            return 1;
        }
        const uint32_t spent = SYS_tickCount() - e.tick;
        if (IQ_finger(e.finger).code == OB_MSG_POINTER_UP || spent >= delay || !VM_isLooping()) break;
        // The host's move or release wakes the wait (they note input); else the delay's end.
        ENG_idle(static_cast<int>(delay - spent));
    }
    pressOrStop(e);
    return 1;
}

int dispatchDown(const IQ_Event &e) {
    if (GST_findDragSource(e.x, e.y)) {
        MH_mouseDown(e.x, e.y, e.finger);
        return 1;
    }
    if (!GST_findMotionAt(e.x, e.y, 3) && !GST_findSwipe(3)) {
        pressOrStop(e);
        return 1;
    }
    if (!GST_wantsPointer(e.x, e.y)) {
        GST_start(e.x, e.y, e.tick, e.finger, 3);
        return 1;
    }
    return waitForSwipe(e);
}

} // namespace

// ---- The queue -------------------------------------------------------------------------------

int IQ_put(const void *record, int size) {
    if (!record || size < 0 || size > IQ_SLOT_SIZE) return 0;
    std::lock_guard<std::mutex> lock(s_queue.mutex);
    if (s_queue.count >= IQ_CAPACITY) return 0;
    IQ_Event &slot = s_queue.slots[s_queue.writeIndex];
    std::memset(&slot, 0, sizeof slot);
    std::memcpy(&slot, record, static_cast<size_t>(size));
    s_queue.count++;
    s_queue.writeIndex = (s_queue.writeIndex + 1) % IQ_CAPACITY;
    IQ_noteInput();
    return 1;
}

void IQ_noteInput() {
    s_inputCount.fetch_add(1);
    ENG_wake();
}

uint32_t IQ_inputCount() {
    return s_inputCount.load();
}

int IQ_get(void *out, int size) {
    if (!out || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_queue.mutex);
    if (s_queue.count == 0) return 0;
    std::memcpy(out, &s_queue.slots[s_queue.readIndex],
                static_cast<size_t>(size < IQ_SLOT_SIZE ? size : IQ_SLOT_SIZE));
    s_queue.count--;
    s_queue.readIndex = (s_queue.readIndex + 1) % IQ_CAPACITY;
    return 1;
}

int IQ_count() {
    std::lock_guard<std::mutex> lock(s_queue.mutex);
    return s_queue.count;
}

int IQ_clicksWaiting(int *x, int *y) {
    std::lock_guard<std::mutex> lock(s_queue.mutex);
    int events = 0;
    for (int i = 0; i < s_queue.count; ++i) {
        const IQ_Event &e = s_queue.slots[(s_queue.readIndex + i) % IQ_CAPACITY];
        if (e.flags != IQ_POINTER_FLAGS || (e.code != OB_MSG_POINTER_DOWN && e.code != OB_MSG_POINTER_UP)) continue;
        if (events++ == 0) {
            if (x) *x = e.x;
            if (y) *y = e.y;
        }
    }
    return events;
}

void IQ_clear() {
    {
        std::lock_guard<std::mutex> lock(s_queue.mutex);
        s_queue.count = s_queue.writeIndex = s_queue.readIndex = 0;
    }
    for (Finger &f : s_fingers) {
        f.flags = 0;
        f.code = 0;
        f.x = 0;
        f.y = 0;
        f.tick = 0;
    }
    s_pressed = 0;
}

// ---- Posting ------------------------------------------------------------------------------------

void IQ_post(int flags, int code, int x, int y, int finger) {
    if ((code == OB_MSG_POINTER_DOWN || code == OB_MSG_POINTER_UP) && IQ_isTouchDisabled()) return;
    IQ_Event e{};
    e.flags = static_cast<int16_t>(flags);
    e.code = static_cast<int16_t>(code);
    e.x = x;
    e.y = y;
    e.finger = finger;
    if (e.flags < 0 && finger >= 0 && finger < IQ_FINGERS) {
        e.tick = SYS_tickCount();
        Finger &f = s_fingers[finger];
        f.flags = e.flags;
        f.code = e.code;
        f.x = x;
        f.y = y;
        f.tick = e.tick;
    }
    IQ_put(&e, 20);
}

void IQ_postDown(int x, int y, int finger) {
    if (IQ_isTouchDisabled()) return;
    IQ_post(IQ_POINTER_FLAGS, OB_MSG_POINTER_DOWN, x, y, finger);
    s_pressed.fetch_add(1);
}

void IQ_postUp(int x, int y, int finger) {
    if (IQ_isTouchDisabled()) return;
    IQ_post(IQ_POINTER_FLAGS, OB_MSG_POINTER_UP, x, y, finger);
    s_pressed.fetch_sub(1);
}

void IQ_postRight(int down, int x, int y) {
    if (IQ_isTouchDisabled()) return;
    IQ_post(IQ_POINTER_FLAGS, down ? OB_MSG_RIGHT_DOWN : OB_MSG_RIGHT_UP, x, y, 0);
}

void IQ_postMiddle(int down, int x, int y) {
    if (IQ_isTouchDisabled()) return;
    IQ_post(IQ_POINTER_FLAGS, down ? OB_MSG_MIDDLE_DOWN : OB_MSG_MIDDLE_UP, x, y, 0);
}

void IQ_postWheel(int steps, int x, int y) {
    if (IQ_isTouchDisabled()) return;
    // Not a finger's event: the steps ride in the finger field, the finger table stays as it is.
    IQ_Event e{};
    e.flags = IQ_POINTER_FLAGS;
    e.code = OB_MSG_WHEEL;
    e.x = x;
    e.y = y;
    e.finger = steps;
    IQ_put(&e, 20);
}

void IQ_trackMove(int x, int y, int finger) {
    if (finger != 0 || IQ_isTouchDisabled()) return;
    const uint32_t now = SYS_tickCount();
    GST_trackFinger(x, y, now, finger);
    if (GST_isActive(0))
        IQ_noteInput();
    else
        MH_trackMove(x, y, 0); // a drag of the pressed object follows the move (and notes it)
}

int IQ_postMessage(int id, int message, int argument, int extra) {
    IQ_Event e{};
    e.flags = static_cast<int16_t>(id & 0x7FFF);
    e.code = static_cast<int16_t>(message);
    e.x = argument;
    e.finger = extra;
    return IQ_put(&e, 20);
}

// The host's "QP_DisableTouch" switch, kept with the other dynamic system variables.
int IQ_isTouchDisabled() {
    return SV_touchDisabled() != 0;
}

// ---- Engine thread ---------------------------------------------------------------------------------

int IQ_dispatch() {
    IQ_Event e;
    if (!IQ_get(&e, sizeof e)) {
        GST_poll();
        return 0;
    }
    if (e.flags >= 0) {
        OB_notify(static_cast<uint16_t>(e.flags), e.code, e.x, &e.finger); // data: the fifth field on
        return 0;
    }
    switch (e.code) {
    case OB_MSG_POINTER_DOWN:
        return dispatchDown(e);
    case OB_MSG_POINTER_UP:
        if (GST_isActive(e.finger))
            GST_end(e.x, e.y, e.tick, e.finger);
        else
            MH_mouseUp(e.x, e.y, e.finger);
        return 1;
    case OB_MSG_RIGHT_DOWN:
    case OB_MSG_RIGHT_UP:
        MH_onRightButton(e.code == OB_MSG_RIGHT_DOWN, e.x, e.y);
        return 1;
    case OB_MSG_MIDDLE_DOWN:
    case OB_MSG_MIDDLE_UP:
        MH_onMiddleButton(e.code == OB_MSG_MIDDLE_DOWN, e.x, e.y);
        return 1;
    case OB_MSG_WHEEL:
        MH_onWheel(e.finger, e.x, e.y);
        return 1;
    default:
        return 0;
    }
}

uint32_t IQ_lastPointerTick() {
    uint32_t newest = 0;
    bool any = false;
    for (const Finger &f : s_fingers) {
        const uint32_t t = f.tick.load();
        if (t == 0) continue;
        if (!any || static_cast<int32_t>(t - newest) > 0) newest = t;
        any = true;
    }
    return newest;
}

IQ_FingerState IQ_finger(int finger) {
    IQ_FingerState s{};
    if (finger < 0 || finger >= IQ_FINGERS) return s;
    const Finger &f = s_fingers[finger];
    s.flags = static_cast<int16_t>(f.flags.load());
    s.code = static_cast<int16_t>(f.code.load());
    s.x = f.x.load();
    s.y = f.y.load();
    s.tick = f.tick.load();
    return s;
}

int IQ_pressedFingers() {
    return s_pressed.load();
}

