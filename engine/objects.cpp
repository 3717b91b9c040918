// The object table: ids, stacking order, messages, layers and groups.
#include "engine/objects.h"

#include "engine/actions.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/gestures.h"
#include "engine/painter_factory.h"
#include "engine/pointer.h"
#include "engine/operands.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "graphics/notices.h"
#include "graphics/primitives.h"
#include "graphics/view.h"
#include "foundation/file_open_dialog.h"
#include "values/containers.h"
#include "values/keypad.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// The count and the focus answer a host's "QP_HowManyObjects" and "QP_FOCUS" on its own thread:
// they are atomic, so that such a read neither waits for the engine thread nor races it.
struct ObjectTable {
    OB_Object *slots[OB_MAX_OBJECTS]; // index = id
    std::atomic<int16_t> count;       // ids handed out = the next id
    int16_t layerBase;                // ids below survive a page change
    // OB_getLayerStart and OB_inCurrentLayer take these to be the last ids in the table, so the
    // dialog's objects must be loaded after the page's.
    int16_t frgndElements;            // objects of the open dialog view
    int32_t dialogMode;               // the dialog layer is modal
    int16_t savedFocus;               // focus before the dialog layer came up
    std::atomic<int16_t> focusId;
    // The object whose handler was entered last; -1 again as soon as a handler returns.
    int16_t notifiedId;
    // Gets the hit test ahead of the stacking order in OB_findAt; -1 when no object holds the
    // pointer.
    int16_t pointerHolder;
    // Set and cleared by its two setters alone; OB_resetTable leaves it as it is.
    int32_t critical;
    // Objects refused since the last reset; the first one is logged.
    int32_t overflow;
    // Heap 1 position just before the latest OB_LoadObj allocated, so that this one object's
    // memory can be given back.
    uint32_t heapMark;
    bool heapMarkTaken;
    int16_t groupDepth;
    // Group depth at which the outermost marked group was opened, 0 outside such a group. Objects
    // created while it is above 0 get OB_DRAW_MARKED.
    int16_t markedDepth;
    // Marked groups opened since the last OB_raiseMarked; 0 lets that call return without sorting.
    int16_t markedPending;
};

// The values follow the order of the fields: the four -1 stand for savedFocus, focusId, notifiedId
// and pointerHolder, where 0 would name a real object. A field added to the struct needs its value
// at the same place here.
ObjectTable s_t = {{}, 0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, false, 0, 0, 0};

// The counter is eight bits inside the state word. The other bits are kept, and a count of 255
// goes on to 0.
void setRepaintCounter(OB_Object *ob, uint32_t n) {
    ob->state = (ob->state & ~(0xFFu << OB_STATE_REPAINT_SHIFT)) | ((n & 0xFFu) << OB_STATE_REPAINT_SHIFT);
}

// Gives every object from the layer base up its slot index as id.
void renumber() {
    for (int i = s_t.layerBase; i < s_t.count; i++)
        if (s_t.slots[i]) s_t.slots[i]->id = static_cast<int16_t>(i);
}

// Sends a focus event message to every object from id (0 when negative) to the last.
void notifyFrom(int32_t id, int32_t message) {
    // The count is read again on each turn, so the loop follows a handler that adds or removes
    // objects.
    for (int i = id < 0 ? 0 : id; i < s_t.count; i++)
        OB_notify(static_cast<uint16_t>(i), message, 0, nullptr);
}

// Heap 1 gives back [from, to): the objects in it are gone, whatever the count says (a failed
// object, a closed dialog, a cleared page). Their slots and the ids that name them are
// forgotten, so no lookup by id reaches released memory.
void dropObjectsIn(const void *from, const void *to) {
    // The end is exclusive: an object that starts exactly at the upper address stays in the table.
    const auto lo = reinterpret_cast<uintptr_t>(from), hi = reinterpret_cast<uintptr_t>(to);
    auto inRange = [lo, hi](const OB_Object *ob) {
        return ob && reinterpret_cast<uintptr_t>(ob) >= lo && reinterpret_cast<uintptr_t>(ob) < hi;
    };
    for (int i = 0; i < OB_MAX_OBJECTS; i++) {
        if (!inRange(s_t.slots[i])) continue;
        s_t.slots[i] = nullptr;
        if (s_t.focusId == i) s_t.focusId = -1;
        for (int16_t *held : {&s_t.savedFocus, &s_t.notifiedId, &s_t.pointerHolder})
            if (*held == i) *held = -1;
    }
}

// The variable exists for its initialiser, which registers the hook during static initialisation,
// before any page is read.
[[maybe_unused]] const bool g_hooked = MU_setRollbackHook(dropObjectsIn);

// The kind of dialog view whose page is being read, 0 while another page is read.
int dialogKindRead() {
    return VM_getLayerMode() == VM_LAYER_DIALOG ? VM_getDialogKind() : 0;
}

} // namespace

// ---- Creating and finding objects ----------------------------------------------------------------

void *OB_LoadObj(uint32_t size, int16_t *id) {
    ENG_assertEngineThread(__func__);
    // Written before the checks, so a refused caller also gets a number back. The null result, not
    // the id, tells of the failure.
    if (id) *id = s_t.count;
    // A full table refuses the object: no slot past the table is ever written, and the
    // refusal is logged once until the table is reset.
    if (s_t.count >= OB_MAX_OBJECTS) {
        if (s_t.overflow++ == 0) LOG_errorInt(0, "Maximum number of objects (%d) reached !", s_t.count);
        return nullptr;
    }
    s_t.heapMark = MU_getHeapPosition();
    s_t.heapMarkTaken = true;
    // A size smaller than the header takes the same path as a failed allocation, since the writes
    // below need a whole OB_Object.
    auto *ob = static_cast<OB_Object *>(size >= sizeof(OB_Object) ? MU_allocHeap1(size) : nullptr);
    if (!ob) {
        LOG_errorInt(0, "OB_LoadObj(), out of memory in heap1!\n size: %u\n", static_cast<int>(size));
        return nullptr;
    }
    // Id, slot index and the old count must be the same number; the count moves on last, and only
    // after the allocation worked.
    ob->id = s_t.count;
    s_t.slots[s_t.count] = ob;
    s_t.count++;
    ob->state &= ~OB_STATE_FOCUSED;
    ob->drawFlags = s_t.markedDepth > 0 ? OB_DRAW_MARKED : 0;
    ob->painterWord = 0;
    return ob;
}

int OB_isFull() {
    return s_t.count >= OB_MAX_OBJECTS;
}

OB_Object *OB_getObj(int32_t id) {
    ENG_assertEngineThread(__func__);
    // The cast turns a negative id into a huge one (-1 becomes 4294967295), so one comparison
    // rejects both ends. The limit is the table size, not the count.
    if (static_cast<uint32_t>(id) >= OB_MAX_OBJECTS) return nullptr;
    return s_t.slots[id];
}

// Returns the id, or 0 when nothing was there, which for id 0 reads the same. The count drops by
// one whichever slot is emptied, and the other objects keep their slots. The memory stays in heap
// 1 until OB_releaseHeapIfLast or a rollback.
int32_t OB_removeObj(int32_t id) {
    ENG_assertEngineThread(__func__);
    if (static_cast<uint32_t>(id) >= OB_MAX_OBJECTS || !s_t.slots[id]) return 0;
    s_t.slots[id] = nullptr;
    if (s_t.count > 0) s_t.count--;
    return id;
}

// To be called after OB_removeObj. With ids 0 to 12 the count is 13; removing 12 makes it 12,
// equal to the id, and the heap goes back to where it stood before that object. After removing 11
// the numbers differ and nothing is released, as a newer object lies above it.
void OB_releaseHeapIfLast(int32_t id) {
    if (id == s_t.count && s_t.heapMarkTaken) MU_setHeapPosition(s_t.heapMark);
}

int16_t OB_getCount() {
    return s_t.count;
}

// Moves the count alone, clamped to the table; slots beyond it are not emptied.
void OB_setCount(int16_t count) {
    ENG_assertEngineThread(__func__);
    if (count < 0) count = 0;
    if (count > OB_MAX_OBJECTS) count = OB_MAX_OBJECTS;
    s_t.count = count;
}

// First id that takes part in input. With a count of 40 and 8 dialog objects it is 32, so the page
// under a modal dialog is passed over; without a dialog the background objects below the layer
// base are.
int16_t OB_getLayerStart() {
    if (s_t.dialogMode) {
        int start = s_t.count - s_t.frgndElements;
        return static_cast<int16_t>(start < 0 ? 0 : start);
    }
    return s_t.layerBase;
}

int16_t OB_getLayerBase() {
    return s_t.layerBase;
}
int16_t OB_getForegroundCount() {
    return s_t.frgndElements;
}
void OB_setForegroundCount(int16_t n) {
    s_t.frgndElements = n;
}

// ---- Messages ---------------------------------------------------------------------------------------

int32_t OB_notify(uint16_t id, int32_t message, int32_t argument, void *data) {
    ENG_assertEngineThread(__func__);
    OB_Object *ob = OB_getObj(id);
    // -10 means no such object and -1 no handler; OB_findAt relies on -10 to tell that the
    // pointer's holder is gone.
    if (!ob) return -10;
    if (!ob->notify) {
        LOG_printInt(0, "ptr->Notify is null for object id %d!\n", id);
        return -1;
    }
    s_t.notifiedId = static_cast<int16_t>(id);
    int16_t r = ob->notify(static_cast<int16_t>(id), message, argument, data);
    s_t.notifiedId = -1;
    // The handler may have removed the object (203); count only on a live record.
    if (message == OB_MSG_DRAW && OB_getObj(id) == ob) setRepaintCounter(ob, OB_repaintCount(ob) + 1);
    return r;
}

uint32_t OB_repaintCount(const OB_Object *ob) {
    return ob ? (ob->state >> OB_STATE_REPAINT_SHIFT) & 0xFFu : 0;
}

int16_t OB_getNotifiedId() {
    return s_t.notifiedId;
}

// Behaviour for what an object's own handler does not treat. The id as answer means handled, -1
// not taken, 0 an unknown message.
int16_t OB_defaultNotify(int16_t id, int32_t message, int32_t, void *data) {
    OB_Object *ob = OB_getObj(id);
    switch (message) {
    case OB_MSG_DRAW:
    case OB_MSG_RESERVED_201:
    case OB_MSG_RESERVED_204:
    case OB_MSG_RESERVED_238:
    case OB_MSG_INPUT_CONFIRMED:
        return id;
    case OB_MSG_LOST_FOCUS:
        if (ob) ob->state &= ~OB_STATE_FOCUSED;
        return id;
    case OB_MSG_DESTROY:
        OB_removeObj(id);
        return id;
    case OB_MSG_GAINED_FOCUS:
        if (ob) ob->state |= OB_STATE_FOCUSED;
        // The object that had the focus is not told here; whoever moves the focus sends it
        // OB_MSG_LOST_FOCUS.
        s_t.focusId = id;
        return id;
    case OB_MSG_LEAVE_FORWARD:
    case OB_MSG_LEAVE_BACKWARD:
        // The bit is cleared before the repaint, so the object is drawn without its focus, and the
        // repaint comes before the focus moves on. It goes through OB_notify to reach the object's
        // own handler and be counted.
        if (ob) ob->state &= ~OB_STATE_FOCUSED;
        OB_notify(static_cast<uint16_t>(id), OB_MSG_DRAW, 0, nullptr);
        if (message == OB_MSG_LEAVE_FORWARD)
            OB_focusNextTab();
        else
            OB_focusPrevTab();
        return id;
    case OB_MSG_TAB_INDEX:
    case OB_MSG_CHAR:
    case OB_MSG_POINTER_DOWN:
    case OB_MSG_POINTER_UP:
    case OB_MSG_RESCALED:
    case OB_MSG_MOTION_START:
    case OB_MSG_SECONDARY_TAP:
    case OB_MSG_WHEEL:
        return -1;
    case OB_MSG_TOOLTIP:
        OB_showTooltip(ob);
        return id;
    case OB_MSG_HIT_TEST:
        if (ob && !(ob->state & OB_STATE_HIDDEN) && data &&
            OB_hitRect(ob, static_cast<const OB_Point *>(data)))
            return id;
        return -1;
    default:
        return 0;
    }
}

// Sends the tooltip message, nothing else, and to the current layer only: under a modal dialog the
// page's objects are left out.
void OB_notifyAll() {
    for (int i = OB_getLayerStart(); i < s_t.count; i++)
        OB_notify(static_cast<uint16_t>(i), OB_MSG_TOOLTIP, 0, nullptr);
}

int OB_notifyFocused(int message) {
    if (s_t.focusId < 0 || !OB_getObj(s_t.focusId)) return -1;
    return OB_notify(static_cast<uint16_t>(s_t.focusId), message, 0, nullptr);
}

// ---- Template and header copy ------------------------------------------------------------------------

OB_Object *OB_newTemplate() {
    auto *t = static_cast<OB_Object *>(MU_allocHeap1(sizeof(OB_Object)));
    if (!t) return nullptr;
    // A template is not entered in the table, so it has no id; OB_copyHeader passes its look on to
    // real objects.
    t->id = -1;
    t->interiorColour = 0xFFFFFF;
    t->drawFlags = OB_DRAW_INTERIOR | OB_DRAW_OUTLINE | OB_DRAW_DEFAULT;
    t->lineWidth = 1;
    return t;
}

// Copies place and look. The id, state, handler and tooltip are not taken over, so the object
// keeps its identity.
void OB_copyHeader(OB_Object *ob, const OB_Object *t) {
    if (!ob || !t) return;
    ob->x = t->x;
    ob->y = t->y;
    ob->width = t->width;
    ob->height = t->height;
    ob->interiorColour = t->interiorColour;
    ob->outlineColour = t->outlineColour;
    ob->font = t->font;
    ob->plcId = t->plcId;
    ob->lineStyle = t->lineStyle;
    ob->lineWidth = t->lineWidth;
    ob->drawFlags |= t->drawFlags; // keeps the marked-group flag set at creation
}

// ---- Hit tests -------------------------------------------------------------------------------------------

int OB_hitRect(const OB_Object *ob, const OB_Point *p) {
    if (!ob || !p) return 0;
    // The right and bottom edges are outside: x 10 with width 5 covers 10 to 14, so neighbours
    // that touch do not share a pixel.
    return p->x >= ob->x && p->x < ob->x + ob->width && p->y >= ob->y && p->y < ob->y + ob->height;
}

int16_t OB_findAt(int32_t x, int32_t y) {
    ENG_assertEngineThread(__func__);
    // Clamped because a plain cast would wrap: 70000 becomes 32767 here instead of 4464. The
    // rectangle test below uses the full values.
    OB_Point p{static_cast<int16_t>(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX)),
               static_cast<int16_t>(std::clamp<int32_t>(y, INT16_MIN, INT16_MAX))};
    // While an object holds the pointer it alone is asked. Any answer but 0 and -10 keeps it the
    // target; otherwise the result is -1 and no other object is tried.
    if (s_t.pointerHolder >= 0) {
        int32_t r = OB_notify(static_cast<uint16_t>(s_t.pointerHolder), OB_MSG_HOLDER_HIT, 0, &p);
        return r != 0 && r != -10 ? s_t.pointerHolder : -1;
    }
    // From the highest id down, since objects are drawn in id order and the last one drawn lies on
    // top.
    for (int i = s_t.count - 1; i >= OB_getLayerStart(); i--) {
        OB_Object *ob = s_t.slots[i];
        if (!ob) return -1;
        // Both edges count here: a press on the right or bottom edge still finds the object.
        if (x >= ob->x && x <= ob->x + ob->width && y >= ob->y && y <= ob->y + ob->height &&
            OB_notify(static_cast<uint16_t>(i), OB_MSG_HAS_ACTION, 0, &p) == 1)
            return static_cast<int16_t>(i);
    }
    return -1;
}

int16_t OB_getPointerHolder() {
    return s_t.pointerHolder;
}
void OB_setPointerHolder(int16_t id) {
    s_t.pointerHolder = id;
}
void OB_releasePointer() {
    s_t.pointerHolder = -1;
}

// ---- Page life cycle
// ---------------------------------------------------------------------------------------

int32_t OB_IsCritical() {
    return s_t.critical;
}
void OB_setCritical() {
    s_t.critical = 1;
}
void OB_clearCritical() {
    s_t.critical = 0;
}

// Forgets the objects above the layer base without telling them; OB_clearPage sends the destroy
// messages first. The dialog flag is cleared directly, so no saved focus comes back.
void OB_resetTable() {
    ENG_assertEngineThread(__func__);
    // Runs to the end of the table, not to the count, because a lowered count can leave filled
    // slots above it.
    for (int i = s_t.layerBase; i < OB_MAX_OBJECTS; i++)
        s_t.slots[i] = nullptr;
    s_t.count = s_t.layerBase;
    s_t.focusId = s_t.notifiedId = s_t.pointerHolder = -1;
    s_t.overflow = 0;
    s_t.dialogMode = 0;
    s_t.groupDepth = s_t.markedDepth = s_t.markedPending = 0;
    s_t.heapMark = 0;
    s_t.heapMarkTaken = false;
    s_t.frgndElements = 0;
}

void OB_clearPage() {
    ENG_assertEngineThread(__func__);
    // Kept before the loop, since the default destroy handler lowers the count. Against the live
    // count, ten objects from id 0 would stop after five.
    int16_t end = s_t.count;
    for (int i = s_t.layerBase; i < end; i++)
        OB_notify(static_cast<uint16_t>(i), OB_MSG_DESTROY, 0, nullptr);
    OB_resetTable();
}

// What is loaded so far becomes background: later resets and page clears start above it, until
// OB_clearLayerBase gives it up.
void OB_keepBackground() {
    s_t.layerBase = s_t.count;
}
void OB_clearLayerBase() {
    s_t.layerBase = 0;
}

// ---- Groups and layers
// --------------------------------------------------------------------------------------

void OB_beginGroup(int marked) {
    s_t.groupDepth++;
    // A marked group inside a marked one changes nothing. If the marked group opens at depth 2,
    // one opened at depth 3 leaves markedDepth at 2, and only the end of depth 2 clears it.
    if (marked && s_t.markedDepth == 0) {
        s_t.markedPending++;
        s_t.markedDepth = s_t.groupDepth;
    }
}

void OB_endGroup() {
    // Compared before the depth goes down, as markedDepth holds the depth inside the group.
    if (s_t.groupDepth == s_t.markedDepth) s_t.markedDepth = 0;
    s_t.groupDepth--;
}

// Moves a block towards lower ids, that is, further down the stack. With to 2, from 5 and n 2,
// slots 5 and 6 are set aside, 2 to 4 shift to 4 to 6, and the block lands in 2 and 3. Other
// requests are ignored. An id taken before the call may name another object after it.
void OB_moveBlock(int16_t to, int16_t from, int16_t n) {
    ENG_assertEngineThread(__func__);
    if (n <= 0 || to < 0 || from <= to || from + n > s_t.count) return;
    OB_Object *moved[OB_MAX_OBJECTS];
    std::memcpy(moved, &s_t.slots[from], n * sizeof(OB_Object *));
    // The source and target ranges can overlap, hence memmove.
    std::memmove(&s_t.slots[to + n], &s_t.slots[to], (from - to) * sizeof(OB_Object *));
    std::memcpy(&s_t.slots[to], moved, n * sizeof(OB_Object *));
    renumber();
}

// Brings the objects of marked groups to the top of the current layer, where they are drawn last
// and hit first. Both parts keep their inner order: A, m1, B, m2 becomes A, B, m1, m2.
void OB_raiseMarked() {
    if (s_t.markedPending <= 0) return;
    int start = OB_getLayerStart();
    static OB_Object *unmarked[OB_MAX_OBJECTS], *marked[OB_MAX_OBJECTS];
    int nu = 0, nm = 0;
    for (int i = start; i < s_t.count; i++) {
        OB_Object *ob = s_t.slots[i];
        if (ob && (ob->drawFlags & OB_DRAW_MARKED)) {
            // Cleared so that a later call does not raise the same object again.
            ob->drawFlags &= ~OB_DRAW_MARKED;
            marked[nm++] = ob;
        } else {
            // Empty slots are carried along here, so the two lists together fill exactly the range
            // they came from.
            unmarked[nu++] = ob;
        }
    }
    for (int i = 0; i < nu; i++)
        s_t.slots[start + i] = unmarked[i];
    for (int i = 0; i < nm; i++)
        s_t.slots[start + nu + i] = marked[i];
    renumber();
    s_t.markedPending = 0;
}

int OB_isDialogMode() {
    ENG_assertEngineThread(__func__);
    return s_t.dialogMode != 0;
}

void OB_setDialogMode(int on) {
    ENG_assertEngineThread(__func__);
    on = on != 0;
    // A repeated call must not get further: a second opening would save the dialog's own focus
    // over the page's.
    if (on == s_t.dialogMode) return;
    if (!on) {
        s_t.dialogMode = 0;
        // The focus returns by id alone; no gained-focus message is sent.
        s_t.focusId = s_t.savedFocus;
        return;
    }
    // Saved before the end-edit message and the initial focus, either of which may change focusId.
    s_t.savedFocus = s_t.focusId;
    if (s_t.focusId >= 0) OB_notify(static_cast<uint16_t>(s_t.focusId), OB_MSG_END_EDIT, 0, nullptr);
    // Set before the initial focus is chosen, since from here on OB_getLayerStart answers for the
    // dialog's objects.
    s_t.dialogMode = 1;
    OB_focusInitial(1);
}

int OB_inCurrentLayer(int32_t id) {
    // Without a dialog each id counts as current, background objects included.
    return !s_t.dialogMode || id >= s_t.count - s_t.frgndElements;
}

// ---- Focus events
// -------------------------------------------------------------------------------------------

void OB_sendGainedFocusFrom(int32_t id) {
    notifyFrom(id, OB_MSG_GAINED_EVENT);
}

void OB_sendGainedFocusAll() {
    if (QP_Settings.debug_level > 1) LOG_printStr(0, "Gain Focus\n", nullptr);
    // Starts at the layer base, so background objects, which outlive the page, do not get the
    // event.
    OB_sendGainedFocusFrom(s_t.layerBase);
}

void OB_doLostFocusEventActionFromPosition(int32_t id) {
    notifyFrom(id, OB_MSG_LOST_EVENT);
}

void OB_sendLostFocusAll() {
    if (QP_Settings.debug_level > 1) LOG_printStr(0, "Lost Focus\n", nullptr);
    OB_doLostFocusEventActionFromPosition(s_t.layerBase);
}

int16_t OB_getFocusId() {
    return s_t.focusId;
}
// Stores the number only: no message goes out and no object's focused bit changes.
void OB_setFocusId(int16_t id) {
    s_t.focusId = id;
}

// ---- Drawing helpers
// ------------------------------------------------------------------------------------------

void OB_showTooltip(OB_Object *ob) {
    if (!ob || (ob->state & OB_STATE_HIDDEN) || !ob->tooltip) return;
    // The text is fetched at each showing, so a tooltip bound to a value shows its present one; a
    // null text draws nothing.
    const char *text = SRC_getValue(ob->tooltip->text, ob->tooltip->kind);
    if (text) GW_drawTooltipBox(text, ob->x, ob->y);
}

void OB_leaveEditMode(int32_t id) {
    OB_Object *ob = OB_getObj(id);
    if (ob) OB_runLeaveEditActions(ob);
}

// ---- Placement of dialog pages
// ------------------------------------------------------------------------------

void OB_getOrigin(int16_t *x, int16_t *y) {
    // Adds to the caller's x and y rather than setting them, and in init mode leaves them alone.
    // The shift is also stored as the dialog offset, which OB_fitDialogObjects reads later.
    if (!x || !y || CO_isInitMode()) return;
    int32_t ox = 0, oy = 0;
    PRF_addOffset(&ox, &oy);
    int32_t px = 0, py = 0;
    switch (dialogKindRead()) {
    case DLG_KEYPAD: { // at its stored point, else centred in the view
        int16_t kx = 0, ky = 0;
        KP_getPosition(&kx, &ky);
        px = kx;
        py = ky;
        // One coordinate other than 0 is enough for a stored point; 0, 0 means centred.
        if (px != 0) break;
        if (py != 0) break;
        int32_t vw = 0, vh = 0;
        int16_t kw = 0, kh = 0;
        GW_getViewSize(&vw, &vh);
        TEQ_getDialogSize(&kw, &kh); // the keypad page's size, read before its objects
        // A keypad 300 wide in a view of 800 starts at 250 plus the page offset; one as wide as
        // the view or wider starts at the offset itself.
        int32_t cx = kw < vw ? ox + (vw - kw) / 2 : ox;
        int32_t cy = kh < vh ? (vh - kh) / 2 : oy;
        int16_t offX = 0, offY = 0;
        TEQ_getDialogOffset(&offX, &offY);
        // The centred place comes from view and keypad sizes and is added unscaled, unlike the
        // shift at the end of the function.
        if (cx != 0) {
            *x = static_cast<int16_t>(*x + cx);
            offX = static_cast<int16_t>(cx);
        }
        if (cy != 0) {
            *y = static_cast<int16_t>(*y + cy);
            offY = static_cast<int16_t>(cy);
        }
        TEQ_setDialogOffset(offX, offY);
        return;
    }
    case DLG_PAGE: {
        if (FOD_isOpen()) {
            px = FOD_getX();
            py = FOD_getY();
        }
        break;
    }
    case DLG_POSITIONED: {
        const int16_t *at = VM_getDialogPosition();
        px = at[0];
        py = at[1];
        break;
    }
    default:
        break;
    }
    int16_t dx = static_cast<int16_t>(ox + px), dy = static_cast<int16_t>(oy + py);
    int16_t offX = 0, offY = 0;
    TEQ_getDialogOffset(&offX, &offY);
    if (dx != 0) {
        // Scaled before it is added and stored, so the offset kept is the shift the objects really
        // got. An axis without a shift keeps its earlier offset.
        TEQ_scaleCoord(&dx, 1);
        *x = static_cast<int16_t>(*x + dx);
        offX = dx;
    }
    if (dy != 0) {
        TEQ_scaleCoord(&dy, 2);
        *y = static_cast<int16_t>(*y + dy);
        offY = dy;
    }
    TEQ_setDialogOffset(offX, offY);
}

// Shrinks the dialog's objects to the view once they are loaded; it needs the size and offset that
// were stored while the page was read.
void OB_fitDialogObjects() {
    const int first = DLG_firstObject();
    int32_t vw = 0, vh = 0;
    GW_getViewSize(&vw, &vh);
    if (first < 0 || vw <= 0 || vh <= 0) return;
    int16_t pw = 0, ph = 0, offX = 0, offY = 0;
    TEQ_getDialogSize(&pw, &ph);
    TEQ_getDialogOffset(&offX, &offY);
    // One factor per axis, and only downwards: a page 1000 wide in a view of 800 gives 0.8, one of
    // 400 stays at 1.0.
    double f[2] = {pw > vw ? double(vw) / pw : 1.0, ph > vh ? double(vh) / ph : 1.0};
    int32_t sx = 0, sy = 0;
    if (dialogKindRead() == DLG_KEYPAD) {
        // A keypad that would still pass the edge loses its offset: 600 wide at offset 250 reaches
        // 850 in a view of 800, so it moves back by 250 to the left edge.
        if (f[0] * pw + offX > vw) sx = -offX;
        if (f[1] * ph + offY > vh) sy = -offY;
    }
    if (f[0] == 1.0 && f[1] == 1.0 && sx == 0 && sy == 0) return;
    for (int id = first; id < s_t.count; id++) {
        OB_Object *ob = s_t.slots[id];
        if (!ob) continue;
        // The shift is taken off before scaling because the offset is part of the unscaled
        // position: x 300 with a shift of -250 and factor 1.0 ends at 50.
        ob->x = static_cast<int16_t>((ob->x + sx) * f[0]);
        ob->y = static_cast<int16_t>((ob->y + sy) * f[1]);
        ob->width = static_cast<int16_t>(ob->width * f[0]);
        ob->height = static_cast<int16_t>(ob->height * f[1]);
        // Hands over both factors so that an object can scale what lies outside its header. The
        // array is local, so a handler must not keep the pointer.
        OB_notify(static_cast<uint16_t>(id), OB_MSG_RESCALED, 0, f);
    }
}
