// Pointer handling: presses, releases, drags and the tooltip tap.
#include "engine/pointer.h"

#include "codesys/cds3.h"
#include "comm/target.h"
#include "comm/vnc.h"
#include "engine/dialog_views.h"
#include "engine/gestures.h"
#include "engine/input_queue.h"
#include "engine/main_loop.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "engine/keys.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "graphics/notices.h"
#include "values/containers.h"
#include "values/sysvars.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The low byte of the state holds the button and the next byte the pending move, so masking with
// 0xFF gives the button part alone.
constexpr uint32_t kPressed = 0x01;
constexpr uint32_t kMovePending = 0x100;

// The state word and the move position are atomic because MH_trackMove writes them from another
// thread. The plain fields must only be touched on the engine thread.
struct Pointer {
    int16_t pressedId = -1;
    int16_t releaseAtPress = 0;
    std::atomic<uint32_t> state{0};
    int16_t pressX = 0, pressY = 0;
    std::atomic<int32_t> moveX{0}, moveY{0};
    MH_DragRecord drag{};
    // The object that receives the moves, -1 for none. It is separate from pressedId, since an
    // object can hold a press without following moves.
    int32_t dragId = -1;
};
Pointer g_p;

int g_keyPress = 0;       // a key is being dispatched
int g_skipMouseDown = 0;  // the current press (and its release) is skipped
// 0 means no tap is being timed, so IN_pump leaves the tooltip mode alone.
uint32_t g_lastTapTick = 0;
std::atomic<int32_t> g_hoverX{0}, g_hoverY{0};
std::atomic<int> g_hoverPending{0};
int64_t g_returnTimer = 0; // seconds when the return-to-configuration timer started; 0 off
// Lets a press that an object took still start the return timer, which otherwise only an untaken
// press does.
int32_t g_longPressMarker = 0;

bool tracing() {
    return (OEM_debugFlags() & 0x02) != 0;
}

int readIntVar(const char *name, int fallback) {
    char text[CO_VALUE_SIZE];
    // The fallback serves an unreadable or empty variable only; text that is no number gives 0
    // through atoi.
    if (!CO_readValue(name, text) || !text[0]) return fallback;
    return std::atoi(text);
}

bool touchDisabled() {
    return IQ_isTouchDisabled() != 0;
}

// The lowest id a press may reach: the first dialog object in dialog mode, else 0 (the profile
// background's objects take presses too).
int pressFloor() {
    return OB_isDialogMode() ? OB_getLayerStart() : 0;
}

int tooltipMs() {
    int s = readIntVar("QP_TooltipDurationSec", 4);
    // Zero and negative settings fall back to four seconds.
    return s > 0 ? s * 1000 : 4000;
}

void startReturnTimer() {
    if (QP_Settings.return_to_config_page_sec > 0) g_returnTimer = SYS_time();
}

void makePoint(MH_PointRecord *p, int x, int y, int press) {
    p->at.x = static_cast<int16_t>(x);
    p->at.y = static_cast<int16_t>(y);
    p->press = press;
    p->counter = 0;
    p->releaseAtPress = 0;
    // All points share the one drag record, so actions an object enters during its press message
    // outlive this short-lived point.
    p->drag = &g_p.drag;
}

void takePress(int id, const MH_PointRecord &p) {
    g_p.pressedId = static_cast<int16_t>(id);
    g_p.releaseAtPress = p.releaseAtPress;
    // Must follow the press message: the slot is taken only if the object has put an action into
    // the drag record by then.
    MH_setInputSlot(0, id);
    OB_focusPressed(id);
}

} // namespace

// ---- Display and focus ----------------------------------------------------------------------------------

int SYS_wakeDisplay() {
    // Noted on every call, also when the backlight is already on.
    SV_noteInput();
    char text[CO_VALUE_SIZE];
    if (CO_readValue("QP_Backlight", text) && std::strcmp(text, "0") == 0) {
        CO_writeValue("QP_Backlight", "1");
        return 1;
    }
    return 0;
}

void OB_focusPressed(int id) {
    // Objects below the layer start can take a press but do not get the focus.
    if (id < OB_getLayerStart()) return;
    OB_setFocus(id, 0);
}

// ---- Presses and releases ---------------------------------------------------------------------------------

int MH_mouseDown(int x, int y, int finger) {
    if (touchDisabled() || finger != 0) return 0;
    // The touch that lights the display does nothing else; the flag also makes its release a
    // skipped one.
    if (SYS_wakeDisplay()) g_skipMouseDown = 1;
    g_longPressMarker = 0;
    // A plain store, not an OR, so a move left pending from before this press is dropped.
    g_p.state.store(kPressed);
    g_p.pressedId = -1;
    g_p.releaseAtPress = 0;
    g_p.dragId = -1;
    if (g_skipMouseDown || VM_isNewPageRequested() || OB_IsCritical()) {
        if (tracing()) {
            LOG_printInt(0, "SKIP: MH_mouseDown(%d, ", x);
            LOG_printInt(0, "%d) \n", y);
            LOG_printInt(0, "skipMouseDown  : %d\n", g_skipMouseDown);
            LOG_printInt(0, "req_new_page   : %d\n", VM_isNewPageRequested());
            LOG_printInt(0, "OB_IsCritical(): %d\n", OB_IsCritical());
        }
        g_p.pressX = g_p.pressY = 0;
        // Set for the page-change and critical cases too. The release is then skipped even if that
        // state has ended by the time it comes, and no object sees a release without a press.
        g_skipMouseDown = 1;
        return 0;
    }
    if (tracing()) {
        LOG_printInt(0, "MH_mouseDown(%d, ", x);
        LOG_printInt(0, "%d) \n", y);
    }
    g_p.pressX = static_cast<int16_t>(x);
    g_p.pressY = static_cast<int16_t>(y);
    // In tooltip mode a touch only explains the object under it. Presses made by a key still act
    // normally.
    if (readIntVar("QP_TooltipOnTouch", 0) != 0 && !g_keyPress) {
        g_skipMouseDown = 1;
        int16_t point[2] = {g_p.pressX, g_p.pressY};
        MH_dispatchTapToTop(point);
        return 0;
    }
    MH_PointRecord p;
    makePoint(&p, x, y, 1);
    // Cleared before any object is asked, as leftover actions would make MH_setInputSlot start a
    // drag for the new object.
    g_p.drag.action1 = g_p.drag.action2 = nullptr;

    int16_t holder = OB_getPointerHolder();
    if (holder >= 0) {
        // A holder gets the press exclusively: if it declines, no other object is asked and the
        // result is still 1.
        if (OB_notify(static_cast<uint16_t>(holder), OB_MSG_POINTER_DOWN, g_keyPress, &p) >= 0) takePress(holder, p);
        return 1;
    }
    // Done before the search, so an untaken press leaves no focus, while a taken one sets it again
    // in takePress.
    if (PRF_inWindow(x, y) && OB_getFocusId() >= 0) OB_clearFocus();
    int result = 0;
    // From the highest id down, so the topmost object is asked first. A negative answer passes the
    // press on to the next.
    for (int id = OB_getCount() - 1; id >= pressFloor(); --id) {
        if (OB_notify(static_cast<uint16_t>(id), OB_MSG_POINTER_DOWN, g_keyPress, &p) >= 0) {
            takePress(id, p);
            result = 1;
            break;
        }
    }
    if (QP_Settings.return_to_config_page_sec > 0) {
        // The timer runs for a press on an empty place or for one whose object set the marker; a
        // press taken otherwise stops it.
        if (!result || g_longPressMarker) startReturnTimer();
        else g_returnTimer = 0;
    }
    if (!result) {
        // The client decides what the visualisation takes (no press while a dialog or its edit box is open).
        if (CDS3_isActive()) CDS3_queueMouseEvent(0, x, y);
        if (TGT_getType() == TT_VNC) vnc_sendPointerEvent(1, x, y, 0);
    }
    return result;
}

int MH_mouseUp(int x, int y, int finger) {
    if (finger != 0) return 0;
    // A move still pending is discarded, so it is not reported after the release.
    g_p.state.fetch_and(~kMovePending);
    MH_PointRecord p;
    makePoint(&p, x, y, 0);
    g_longPressMarker = 0;
    g_p.moveX = g_p.moveY = 0;
    // The result is ignored: a release that finds the display dark lights it but is not skipped
    // for that.
    SYS_wakeDisplay();
    g_returnTimer = 0;
    if (touchDisabled()) return 0;
    if (!g_skipMouseDown && !OB_IsCritical()) {
        if (tracing()) {
            LOG_printInt(0, "MH_mouseUp  (%d, ", x);
            LOG_printInt(0, "%d) \n", y);
        }
        int result = 0;
        if (g_p.pressedId >= 0) {
            int id = g_p.pressedId;
            // The object gets the press position, so the release still counts as on it after the
            // finger slid away: pressed at (50, 60) and lifted at (90, 60), it sees (50, 60). A
            // pointer holder gets the real position.
            if (g_p.releaseAtPress && OB_getPointerHolder() < 0) {
                p.at.x = g_p.pressX;
                p.at.y = g_p.pressY;
            }
            // Sent while pressedId is still set, so MH_pressedObject names the object during its
            // own release handling.
            OB_notify(static_cast<uint16_t>(id), OB_MSG_POINTER_UP, g_keyPress, &p);
            result = 1;
            g_p.pressedId = -1;
            OB_focusPressed(id);
        }
        // After the release message, so a dragging object gets its release first and the end of
        // the drag second.
        MH_releaseInputSlot(0);
        g_p.state.fetch_and(~kPressed);
        g_p.pressX = g_p.pressY = 0;
        if (!result) {
            // Every release reaches a visualisation that may have had the press: it never loses one.
            if (CDS3_isActive()) CDS3_queueMouseEvent(1, x, y);
            if (TGT_getType() == TT_VNC) vnc_sendPointerEvent(0, x, y, 0);
        }
        return result;
    }
    if (tracing()) {
        LOG_printInt(0, "SKIP: MH_mouseUp(%d, ", x);
        LOG_printInt(0, "%d) \n", y);
        LOG_printInt(0, "skipMouseDown  : %d\n", g_skipMouseDown);
        LOG_printInt(0, "OB_IsCritical(): %d\n", OB_IsCritical());
    }
    // A skipped release still ends a running drag, and clearing the skip flag below lets the next
    // press act again.
    MH_releaseInputSlot(0);
    g_p.state.fetch_and(~kPressed);
    g_p.releaseAtPress = 0;
    g_skipMouseDown = 0;
    g_p.pressX = g_p.pressY = 0;
    return 0;
}

void MH_click(int x, int y) {
    MH_mouseDown(x, y, 0);
    MH_mouseUp(x, y, 0);
}

void MH_clickObject(int id, int flags) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return;
    // Computed once before the press, because its actions may move the object or change the page;
    // both halves then use the same point. Flags 3 gives a full click.
    int cx = ob->x + ob->width / 2, cy = ob->y + ob->height / 2;
    if (flags & 1) MH_mouseDown(cx, cy, 0);
    if (flags & 2) MH_mouseUp(cx, cy, 0);
}

void MH_onRightButton(int down, int x, int y) {
    // This button is forwarded to a VNC target only; no object hears of it.
    if (TGT_getType() == TT_VNC) vnc_sendPointerEvent(down ? 4 : 0, x, y, 0);
}

void MH_onMiddleButton(int down, int x, int y) {
    if (TGT_getType() == TT_VNC) vnc_sendPointerEvent(down ? 3 : 0, x, y, 0);
}

void MH_onWheel(int steps, int x, int y) {
    if (OB_IsCritical()) return;
    OB_Point p{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    // The first object that does not answer with a negative value takes the steps, and the search
    // ends there.
    for (int id = OB_getCount() - 1; id >= pressFloor(); --id)
        if (OB_notify(static_cast<uint16_t>(id), OB_MSG_WHEEL, steps, &p) >= 0) return;
}

int MH_isPressed() {
    return (g_p.state.load() & 0xFF) != 0;
}

int MH_pressedObject(int16_t *x, int16_t *y) {
    if (x) *x = g_p.pressX;
    if (y) *y = g_p.pressY;
    return g_p.pressedId;
}

int MH_getInputFlag() {
    return KEY_getAction() & 1;
}

void MH_setKeyPress(int on) {
    g_keyPress = on ? 1 : 0;
}

void MH_setLongPressMarker(int on) {
    // Useful only from within a press message: MH_mouseDown clears the marker before it asks the
    // objects and reads it afterwards.
    g_longPressMarker = on;
}

// ---- Moves and drags ----------------------------------------------------------------------------------------

void MH_trackMove(int x, int y, int finger) {
    if (finger != 0 || touchDisabled()) return;
    g_p.moveX.store(x);
    g_p.moveY.store(y);
    // Set after the coordinates, so whoever sees the flag finds a position at least that new.
    // Several moves between two passes merge into the last one.
    g_p.state.fetch_or(kMovePending);
    IQ_noteInput();
}

int MH_dispatchDrag() {
    uint32_t state = g_p.state.load();
    int mx = g_p.moveX.load(), my = g_p.moveY.load();
    // A finger that slides is not a long press. More than 20 on either axis stops the timer: from
    // x 100, a move to 120 keeps it and 121 ends it.
    if (g_returnTimer && (state & kMovePending) &&
        (std::abs(mx - g_p.pressX) > 20 || std::abs(my - g_p.pressY) > 20))
        g_returnTimer = 0;
    if (!(state & kMovePending)) return 0;
    // Cleared before the object is told, so a move posted during that message stays pending for
    // the next pass.
    g_p.state.fetch_and(~kMovePending);
    int reports = 0;
    if (g_p.dragId >= 0) {
        g_p.drag.x = static_cast<int16_t>(mx);
        g_p.drag.y = static_cast<int16_t>(my);
        // Measured from the press and not from the last report, so a receiver must not add up the
        // distances.
        g_p.drag.dx = static_cast<int16_t>(mx - g_p.pressX);
        g_p.drag.dy = static_cast<int16_t>(my - g_p.pressY);
        g_returnTimer = 0;
        if (OB_notify(static_cast<uint16_t>(g_p.dragId), OB_MSG_DRAG_MOVED, 0, &g_p.drag) != 0) ++reports;
    }
    if (CDS3_isActive()) CDS3_queueMouseEvent(2, mx, my);
    // Uses the state read at the start: its low byte is 1 while pressed and 0 for a move without a
    // press.
    if (TGT_getType() == TT_VNC) vnc_sendPointerEvent(static_cast<int>(state & 0xFF), mx, my, 1);
    return reports;
}

void MH_setPendingPoint(int x, int y) {
    g_hoverX.store(x);
    g_hoverY.store(y);
    g_hoverPending.store(1);
    IQ_noteInput();
}

int MH_takePendingPoint(int16_t out[2]) {
    // Reading and clearing in one step hands each pending point out once. A null out simply
    // discards it.
    if (!g_hoverPending.exchange(0)) return 0;
    if (out) {
        out[0] = static_cast<int16_t>(g_hoverX.load());
        out[1] = static_cast<int16_t>(g_hoverY.load());
    }
    return 1;
}

void MH_hoverTooltip() {
    int16_t point[2];
    // The count is tested first, so a point stays pending while there are no objects. Without a
    // new point the current tooltip is left as it is.
    if (OB_getCount() <= 0 || !MH_takePendingPoint(point)) return;
    OB_Point p{point[0], point[1]};
    const char *text = nullptr;
    for (int id = OB_getCount() - 1; id >= pressFloor(); --id) {
        // Here the answer must be the object's own id; other replies, not just negative ones, pass
        // the test on to the object below.
        if (OB_notify(static_cast<uint16_t>(id), OB_MSG_HIT_TEST, 0, &p) != id) continue;
        const OB_Object *ob = OB_getObj(id);
        if (ob && ob->tooltip) text = SRC_getValue(ob->tooltip->text, ob->tooltip->kind);
        break;
    }
    GW_setTooltip(text);
}

void MH_getPointerPos(int16_t *x, int16_t *y) {
    if (x) *x = static_cast<int16_t>(g_hoverX.load());
    if (y) *y = static_cast<int16_t>(g_hoverY.load());
}

void MH_setInputSlot(int finger, int id) {
    if (finger != 0) return;
    // Without a drag action dragId keeps its value, so an earlier MH_takeMoves by the pressed
    // object stays in force.
    if (g_p.drag.action1 || g_p.drag.action2) {
        g_p.dragId = id;
        g_p.drag.dx = g_p.drag.dy = 0;
    }
}

void MH_takeMoves(int id) {
    // The pressed bit is set before objects get the press message, so they can call this while
    // handling it. Without a press the call does nothing.
    if (g_p.state.load() & kPressed) g_p.dragId = id;
}

int MH_findInputSlot(int id) {
    return g_p.dragId >= 0 && g_p.dragId == id ? 1 : 0;
}

int MH_anyInputSlot() {
    return g_p.dragId >= 0 ? 1 : 0;
}

void MH_releaseInputSlot(int finger) {
    if (finger != 0) return;
    // The receiver needs the actions and last distances, so the message goes out before the record
    // is wiped.
    if (g_p.dragId >= 0) VM_sendMessage232(g_p.dragId, &g_p.drag);
    g_p.drag = MH_DragRecord{};
    g_p.dragId = -1;
}

// ---- Tooltip tap and the return to configuration -------------------------------------------------------------

void MH_dispatchTapToTop(const int16_t *point) {
    uint32_t now = SYS_tickCount();
    // Two taps less than 300 ms apart end the tooltip mode. The unsigned difference stays right
    // when the tick counter wraps.
    if (g_lastTapTick && now - g_lastTapTick < 300) {
        g_lastTapTick = 0;
        CO_writeValue("QP_TooltipOnTouch", "0");
        return;
    }
    g_lastTapTick = now;
    GW_showTooltip(nullptr, 0, 0);
    if (!point) return;
    OB_Point p{point[0], point[1]};
    for (int id = OB_getCount() - 1; id >= pressFloor(); --id) {
        // The topmost object hit gets the tap and ends the search, whatever it answers to the
        // second message.
        if (OB_notify(static_cast<uint16_t>(id), OB_MSG_HIT_TEST, 0, &p) >= 0) {
            OB_notify(static_cast<uint16_t>(id), OB_MSG_SECONDARY_TAP, 0, &p);
            return;
        }
    }
}

void MH_checkLongPress() {
    int limit = QP_Settings.return_to_config_page_sec;
    // The elapsed time must exceed the limit: started at second 100 with a limit of 5, it fires
    // from 106 on.
    if (!g_returnTimer || limit <= 0 || SYS_time() - g_returnTimer <= limit) return;
    // Stopped before the command starts, so one long press starts it once.
    g_returnTimer = 0;
    VM_clearPendingJump();
    char command[CO_VALUE_SIZE];
    if (CO_readValue("QP_Config.StartScriptOnLongPress", command) && command[0]) SYS_startProcessFromPage(command);
}

void MH_resetState() {
    g_p.pressedId = -1;
    g_p.releaseAtPress = 0;
    g_p.state.store(0);
    g_p.moveX = g_p.moveY = 0;
    // Unlike MH_releaseInputSlot, no end message goes to the dragging object. The return timer and
    // the tap time are not reset here.
    g_p.drag = MH_DragRecord{};
    g_p.dragId = -1;
    g_hoverPending.store(0);
    g_keyPress = 0;
    g_skipMouseDown = 0;
}

// ---- Input pump -------------------------------------------------------------------------------------------------

int IN_pump() {
    MH_checkLongPress();
    // The tooltip mode ends by itself half a second after the tooltip time, 4500 ms after the last
    // tap by default. This runs before the touch test, so it also works while touch is disabled.
    if (g_lastTapTick && SYS_tickCount() - g_lastTapTick > static_cast<uint32_t>(tooltipMs() + 500)) {
        g_lastTapTick = 0;
        CO_writeValue("QP_TooltipOnTouch", "0");
    }
    if (touchDisabled()) return 0;
    int any = KEY_dispatchAll() > 0 ? 1 : 0;
    // Every event queued when the pass began, in order: a press and its release posted together
    // both act in this pass. Events posted meanwhile wait for the next pass, so a host that
    // keeps posting cannot hold the engine here. While a redraw or another page is pending the
    // pass takes one event: the events after it meet the page as it will then be drawn (a list
    // opened by a press takes a release on its rows only once it is drawn).
    const int queued = IQ_count();
    for (int i = 0; i < queued; ++i) {
        IQ_dispatch();
        any = 1;
        if (VM_redrawPending()) break;
    }
    if (queued == 0) IQ_dispatch(); // an empty queue: the gestures follow the fingers' moves
    // After the queue, so a release handled in this pass has already ended its drag.
    if (MH_dispatchDrag() > 0) any = 1;
    return any;
}

int IN_needsTicks() {
    // Each term is something that moves on or runs out without a new event; one left out here
    // could stall until the next input.
    return IQ_pressedFingers() > 0 || g_lastTapTick != 0 || g_returnTimer != 0 || g_p.dragId >= 0 ||
                   (g_p.state.load() & kMovePending) || GST_isMoving()
               ? 1
               : 0;
}
