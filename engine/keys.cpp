// Key queue, modifiers and the key-binding table.
//
// The queue is the one structure the host's thread and the engine thread share for keys:
// both sides take its mutex around every access. The modifier word and the binding
// entries' targets and messages are single atomic words.
#include "engine/keys.h"

#include "comm/target.h"
#include "comm/vnc.h"
#include "engine/dialog_views.h"
#include "engine/engine_flags.h"
#include "engine/focus.h"
#include "engine/input_queue.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/painter_lists.h"
#include "engine/pointer.h"
#include "engine/view_manager.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/view.h"
#include "values/containers.h"
#include "values/keypad.h"

#include <cmath>
#include <utility>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Once queued, an event is either a character (code not 0) or a named key (code 0, text in name).
// The code alone decides which: KQ_take ignores the text of a record whose code is not 0.
struct KQ_Event {
    int32_t code;             // character code; 0 for a named key
    char name[KQ_NAME_SIZE];  // a named key's name, terminated
    int32_t flags;            // action in bits 0-1, modifiers from bit 2 on
};

// Ring state, guarded by mutex. count tells a full ring from an empty one, since readPos equals
// writePos in both cases.
struct KeyQueue {
    std::mutex mutex;
    KQ_Event ring[KQ_SIZE];
    int count = 0, readPos = 0, writePos = 0;
};

KeyQueue &queue() {
    static KeyQueue q; // created on first use
    return q;
}

// Modifier word of the KEY_set and KEY_get functions. Dispatch does not read it: each queued event
// carries its own modifiers, so a key keeps the ones it was posted with.
std::atomic<uint32_t> g_modifiers{0};

} // namespace

// ---- Queue ----------------------------------------------------------------------------------------

int KQ_put(const char *name, int flags, int code) {
    {
        // The inner block ends the lock before IQ_noteInput runs, so the queue's mutex is not held
        // while the input is announced. A full ring returns earlier and announces nothing.
        KeyQueue &q = queue();
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.count >= KQ_SIZE) return -1;
        KQ_Event &e = q.ring[q.writePos];
        e.code = code;
        // A null name becomes an empty string, which is what KEY_postKeyCode relies on; a name
        // over 31 characters is cut.
        STR_copy(e.name, name ? name : "", KQ_NAME_SIZE);
        e.flags = flags;
        q.writePos = (q.writePos + 1) % KQ_SIZE;
        ++q.count;
    }
    IQ_noteInput();
    return 0;
}

// Unpacks what the post functions packed: press with Ctrl is queued as 1 | (2 << 2) = 9, and comes
// out as action 9 & 3 = 1 and modifiers (9 >> 2) & 15 = 2.
int KQ_take(char *name, int *action, int *modifiers) {
    KeyQueue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    // Emptied before the empty-queue test, so the caller's buffer is a valid string on every
    // return.
    if (name) name[0] = 0;
    if (q.count == 0) return -1;
    const KQ_Event &e = q.ring[q.readPos];
    q.readPos = (q.readPos + 1) % KQ_SIZE;
    --q.count;
    // The copy is made under the lock, because the slot already counts as free and the next KQ_put
    // may overwrite it.
    if (e.code == 0 && name) STR_copy(name, e.name, KQ_NAME_SIZE);
    if (action) *action = e.flags & 3;
    if (modifiers) *modifiers = (e.flags >> 2) & 15;
    return e.code;
}

// A named key is reported as 0 and stays at the head, because this call cannot hand over its name;
// KQ_take must remove it. Repeated calls return 0 until then.
int KQ_get(int *flags) {
    KeyQueue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.count == 0) return -1;
    const KQ_Event &e = q.ring[q.readPos];
    if (flags) *flags = e.flags;
    int code = e.code;
    if (code != 0) {
        q.readPos = (q.readPos + 1) % KQ_SIZE;
        --q.count;
    }
    return code;
}

void KQ_clear() {
    KeyQueue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    // The records keep their old contents; with count at 0 none of them is read before KQ_put
    // fills it again.
    q.count = q.readPos = q.writePos = 0;
}

void KEY_postKeyName(int action, int modifiers, const char *name) {
    KQ_put(name, (action & 3) | (modifiers << 2), 0);
}

void KEY_postKeyCode(int action, int modifiers, int code) {
    KQ_put(nullptr, (action & 3) | (modifiers << 2), code);
}

// ---- Modifiers ----------------------------------------------------------------------------------------

uint32_t KEY_getModifiers() {
    return g_modifiers.load();
}

uint32_t KEY_setModifiers(uint32_t value) {
    g_modifiers.store(value & 15);
    return value & 15;
}

void KEY_setShift(int on) {
    // Atomic or/and change one bit in place, so a change to another modifier at the same moment is
    // not lost, as it could be with a separate load and store.
    if (on) g_modifiers.fetch_or(KEY_MOD_SHIFT);
    else g_modifiers.fetch_and(~KEY_MOD_SHIFT);
}

void KEY_setCtrl(int on) {
    if (on) g_modifiers.fetch_or(KEY_MOD_CTRL);
    else g_modifiers.fetch_and(~KEY_MOD_CTRL);
}

int KEY_isCtrl() {
    return (g_modifiers.load() & KEY_MOD_CTRL) ? 1 : 0;
}

// The order SHIFT, CTRL, ALT is fixed, and binding names must be spelled in it to match. Modifiers
// 3 give "SHIFT-CTRL-" and the result 11; all three bits give 15 characters.
int KEY_modifierPrefix(char *buffer, int size, uint32_t modifiers) {
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    if (modifiers & KEY_MOD_SHIFT) STR_append(buffer, "SHIFT-", size);
    if (modifiers & KEY_MOD_CTRL) STR_append(buffer, "CTRL-", size);
    if (modifiers & KEY_MOD_ALT) STR_append(buffer, "ALT-", size);
    return static_cast<int>(std::strlen(buffer));
}

int KEY_prefixedName(char *out, int size, uint32_t modifiers, const char *name) {
    if (!out || size < 1) return 0;
    char prefix[KEY_PREFIX_MAX + 1];
    int n = KEY_modifierPrefix(prefix, sizeof prefix, modifiers);
    size_t len = name ? std::strlen(name) : 0;
    // A name that does not fit is refused, not cut, since a cut name could match another key.
    // Shift with "TAB" needs 6 + 3 + 1 = 10 bytes. The longest queued name needs 15 + 31 + 1 = 47,
    // exactly KEY_NAME_SIZE.
    if (static_cast<size_t>(n) + len + 1 > static_cast<size_t>(size)) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out, prefix, static_cast<size_t>(n));
    if (len) std::memcpy(out + n, name, len);
    out[static_cast<size_t>(n) + len] = 0;
    return 1;
}

// ---- Bindings ----------------------------------------------------------------------------------------

namespace {

// Set by KEY_dispatchOne around one event and 0 at other times. The handlers take no arguments and
// learn through it whether the key goes down or up.
int g_action = 0;          // action of the key event being dispatched
int g_suppressedPress = 0; // a press dropped while the pointer was held: its release goes too

// True for KEY_PRESS and for KEY_PRESS_RELEASE (3 & 1), so a combined event acts once.
bool isPress() {
    return (g_action & KEY_PRESS) != 0;
}

// Reports a release as handled, so that it does not travel on to the page objects after the press
// has moved the focus. A press counts as handled only when some object holds the focus afterwards.
int onTab(bool forward) {
    if (!isPress()) return 1;
    if (QP_Settings.show_selection == 0) QP_Settings.show_selection = 2;
    int16_t focus = OB_getFocusId();
    // Sent while the old object is still the focused one, before the tab move picks another.
    if (focus >= 0) OB_notify(static_cast<uint16_t>(focus), OB_MSG_LOST_FOCUS, 0, nullptr);
    if (forward) OB_focusNextTab();
    else OB_focusPrevTab();
    return OB_getFocusId() >= 0 ? 1 : 0;
}
int onNext() { return onTab(true); }
int onPrev() { return onTab(false); }

// Like onTab, swallows the release; a press that moves nothing returns 0, which lets
// KEY_dispatchName go on with the key.
int onDirection(int bit) {
    if (!isPress()) return 1;
    return KEY_moveFocus(bit);
}
int onUp() { return onDirection(1); }
int onDown() { return onDirection(2); }
int onLeft() { return onDirection(4); }
int onRight() { return onDirection(8); }

// The error box (a keypad's "Value is out of range!" among its messages) takes Enter and Escape
// while it is open (the focused object of the page lies under it), and closes with them, as they
// work the keypad, when none of its objects takes the key: as with its OK, the text goes with it.
bool errorBoxOpen() {
    return VM_isDialogOpen() && VM_getDialogKind() == DLG_MSGBOX;
}

// Returns 1 on both paths, so Enter or Escape never reaches the focused object below the box.
int keyToErrorBox(const char *name, int code) {
    if (KEY_offerToObjects(OB_MSG_FKEY, name, code)) return 1;
    CO_writeValue("MessageBoxCO", "");
    ERR_clear();
    VM_cancelDialog();
    return 1;
}

// Tries the receivers in order: an open error box, the focused text field, another focused object,
// then any object that takes the key. The release returns 0 on purpose: KEY_offerToObjects needs
// to see it to let go of an object that a key press holds down.
int onEnter() {
    if (!isPress()) return 0;
    if (errorBoxOpen()) return keyToErrorBox("ENTER", 13);
    int16_t focus = OB_getFocusId();
    if (focus >= 0 && OB_notify(static_cast<uint16_t>(focus), OB_MSG_INPUT_KIND, 0, nullptr) == OB_INPUT_TEXT_FIELD) {
        OB_notify(static_cast<uint16_t>(focus), OB_MSG_ACTIVATE, 13, nullptr);
        return 1;
    }
    // The focused object gets a full click at once, whatever the event's action, so it does not
    // wait for the key's release.
    if (focus >= 0 && KEY_activateObject(focus, KEY_PRESS_RELEASE) == 1) return 1;
    return KEY_offerToObjects(OB_MSG_FKEY, "ENTER", 13);
}

// With a focused object, Escape ends its edit and drops the focus; without one, the key is offered
// to the objects. The selection frame is switched off in either case, also when the error box
// takes the key.
int onEscape() {
    if (!isPress()) return 0;
    QP_Settings.show_selection = 0;
    if (errorBoxOpen()) return keyToErrorBox("ESC", 27);
    int16_t focus = OB_getFocusId();
    if (focus < 0) return KEY_offerToObjects(OB_MSG_FKEY, "ESC", 27);
    // Must come before OB_clearFocus, so that the object ends its edit while it still has the
    // focus.
    OB_notify(static_cast<uint16_t>(focus), OB_MSG_END_EDIT, 27, nullptr);
    OB_clearFocus();
    return 1;
}

int onToggleSip() {
    // Returning 0 here, as in the two handlers below, leaves the key unhandled, so page objects
    // may react to it as well.
    CFG_setLocked(&CFG_Settings::sip, QP_Settings.sip ? 0 : 1); // a window may show it
    return 0;
}
int onSaveSettings() {
    CFG_save();
    return 0;
}
int onBack() {
    VM_goBack();
    return 0;
}

// One key name and its two receivers: message goes to the object target when that is not -1;
// handler is the fallback when there is no target or the target answers with a negative value.
// defaultMessage is what KEY_initBindings restores.
struct KEY_Binding {
    const char *name;
    std::atomic<int16_t> target;
    std::atomic<uint16_t> message;
    int (*handler)();
    uint16_t defaultMessage;
};

KEY_Binding g_bindings[] = {
    {"UP", -1, 206, onUp, 206},
    {"DOWN", -1, 206, onDown, 206},
    {"LEFT", -1, 206, onLeft, 206},
    {"RIGHT", -1, 206, onRight, 206},
    {"ENTER", -1, 209, onEnter, 209},
    {"ESC", -1, 255, onEscape, 255},
    {"TAB", -1, 206, onNext, 206},
    {"SHIFT-TAB", -1, 207, onPrev, 207},
    {"NEXT", -1, 206, onNext, 206},
    {"PREV", -1, 207, onPrev, 207},
    {"CTRL-k", -1, 0xFFFF, onToggleSip, 0xFFFF},
    {"CTRL-s", -1, 0xFFFF, onSaveSettings, 0xFFFF},
    {"CTRL-b", -1, 0xFFFF, onBack, 0xFFFF},
};

// The match is exact and case-sensitive: "CTRL-k" is found, while Shift and Ctrl with a capital K
// arrives as "SHIFT-CTRL-K" and is not.
KEY_Binding *findBinding(const char *name) {
    if (!name) return nullptr;
    for (KEY_Binding &b : g_bindings)
        if (std::strcmp(b.name, name) == 0) return &b;
    return nullptr;
}

} // namespace

void KEY_initBindings() {
    for (KEY_Binding &b : g_bindings) {
        // A target or message bound to this key therefore outlives the reset.
        if (std::strcmp(b.name, "CTRL-s") == 0) continue;
        b.target.store(-1);
        b.message.store(b.defaultMessage);
    }
    MH_resetState();
}

int KEY_bind(const char *name, int message, int target) {
    KEY_Binding *b = findBinding(name);
    if (!b) return 0;
    // The message is stored before the target, and KEY_dispatchName loads them in the opposite
    // order, so a dispatch that sees the new target also sees its message.
    b->message.store(static_cast<uint16_t>(message));
    b->target.store(static_cast<int16_t>(target));
    return 1;
}

int KEY_rebind(const char *name, int message, int target, int *oldMessage, int *oldTarget) {
    KEY_Binding *b = findBinding(name);
    if (!b) return 0;
    // The old pair is read before the stores, so a caller can hand it back to KEY_bind later to
    // restore the binding.
    if (oldMessage) *oldMessage = b->message.load();
    if (oldTarget) *oldTarget = b->target.load();
    b->message.store(static_cast<uint16_t>(message));
    b->target.store(static_cast<int16_t>(target));
    return 1;
}

int KEY_getAction() {
    return g_action;
}

// ---- Dispatch ----------------------------------------------------------------------------------------

int KEY_dispatchAll() {
    // Events posted by a handler during the loop are dispatched in the same call.
    int n = 0;
    while (KEY_dispatchOne()) ++n;
    return n;
}

// Takes one event and runs it through the name or character path on the engine thread. A result of
// 0 means an empty queue or an event dropped by the pointer rules below.
int KEY_dispatchOne() {
    char name[KQ_NAME_SIZE];
    int action = 0, mods = 0;
    int code = KQ_take(name, &action, &mods);
    if (code < 0) return 0;
    // While a pointer is down, new key presses are dropped. A combined event goes as a whole; a
    // lone press is remembered, so that its release is dropped too, even after the pointer has
    // been lifted. A release whose press got through is still delivered.
    if (IQ_pressedFingers() > 0) {
        if (action == KEY_PRESS_RELEASE) return 0;
        if (action == KEY_PRESS) {
            g_suppressedPress = 1;
            return 0;
        }
    }
    if (action == KEY_RELEASE && g_suppressedPress) {
        g_suppressedPress = 0;
        return 0;
    }
    SYS_wakeDisplay();
    g_action = action;
    if (code == 0) {
        char full[KEY_NAME_SIZE];
        if (KEY_prefixedName(full, sizeof full, static_cast<uint32_t>(mods), name)) {
            // Published before the dispatch, so that whatever the key triggers can already read
            // the name.
            DST_setValue(full, "@QP_FKEY_EVENT", SRC_KIND_CO);
            KEY_dispatchName(full, 0);
        }
    } else {
        KEY_dispatchCode(static_cast<uint32_t>(mods), code);
    }
    g_action = 0;
    // Runs after the local dispatch and whether or not anything took the key. Bit 7 (0x80) marks a
    // press; a combined event sends the press first, then the release.
    if (TGT_getType() == TT_VNC) {
        if (action & KEY_PRESS) vnc_sendKey(mods | 0x80, code, name);
        if (action & KEY_RELEASE) vnc_sendKey(mods, code, name);
    }
    return 1;
}

void KEY_dispatchCode(uint32_t modifiers, int code) {
    // While a keypad page is open a typed character goes into its entry, as the page's own keys
    // do, whichever object holds the focus: a key of the page that takes a named key (Delete, its
    // CE) or a press on the page takes the focus off the field it edits, and typing must go on.
    // Ctrl and Alt keys keep their own roads.
    if (!(modifiers & (KEY_MOD_CTRL | KEY_MOD_ALT)) && VM_isKeypadOpen() && KP_typeCharacter(code)) return;
    int16_t focus = OB_getFocusId();
    if (focus >= 0) {
        uint32_t data = modifiers;
        // Results -1 and -10 mean the focused object did not take the character, which then goes
        // on as a key name; any other result ends the dispatch here.
        int32_t r = OB_notify(static_cast<uint16_t>(focus), OB_MSG_CHAR, code, &data);
        if (r != -1 && r != -10) return;
    }
    char character[8] = "";
    char full[KEY_NAME_SIZE];
    // Backspace is looked up under a word, since its code is a control character and not a
    // printable name.
    if (code == 8) {
        if (!KEY_prefixedName(full, sizeof full, modifiers, "BACKSPACE")) return;
    } else {
        // The character itself becomes the name: Ctrl with code 107 gives "CTRL-k", which finds
        // the binding of onToggleSip.
        int n = code > 0 ? STR_utf8Encode(static_cast<uint32_t>(code), character) : 0;
        character[n] = 0;
        if (!KEY_prefixedName(full, sizeof full, modifiers, character)) return;
        DST_setValue(full, "@QP_FKEY_EVENT", SRC_KIND_CO);
    }
    KEY_dispatchName(full, code);
}

// Runs the key through up to three stages: the bound object, then the page objects and the
// built-in handler, whose order ENG_FLAG_KEYS_TO_OBJECTS swaps. The first stage that takes the key
// ends the chain. The key-press mark is set for the whole run, so an early return must not skip
// the reset at the end.
void KEY_dispatchName(const char *name, int argument) {
    MH_setKeyPress(1);
    KEY_Binding *b = findBinding(name);
    int (*handler)() = nullptr;
    bool done = false;
    if (b) {
        int16_t target = b->target.load();
        // A negative answer from the bound object is a refusal and falls back to the built-in
        // handler, as if no target were set.
        if (target != -1 &&
            OB_notify(static_cast<uint16_t>(target), b->message.load(), argument, const_cast<char *>(name)) >= 0)
            done = true;
        else
            handler = b->handler;
    }
    bool objectsFirst = ENG_hasFlag(ENG_FLAG_KEYS_TO_OBJECTS);
    if (!done && objectsFirst && KEY_offerToObjects(OB_MSG_FKEY, name, argument)) done = true;
    if (!done && handler && handler()) done = true;
    if (!done && !objectsFirst) KEY_offerToObjects(OB_MSG_FKEY, name, argument);
    MH_setKeyPress(0);
}

// Offers the key from the highest id down, so the object created last gets it first, and stops at
// the first taker.
int KEY_offerToObjects(int message, const char *name, int argument) {
    int16_t px, py;
    // When an object is held down, a key release lets it go at its press position, whichever key
    // was released, and is not offered to other objects.
    if (MH_pressedObject(&px, &py) >= 0 && g_action == KEY_RELEASE) {
        MH_mouseUp(px, py, 0);
        return 1;
    }
    // In dialog mode the search stops at the layer's first object, so the page below does not
    // react.
    int floor = OB_isDialogMode() ? OB_getLayerStart() : 0;
    for (int id = OB_getCount() - 1; id >= floor; --id) {
        if (OB_notify(static_cast<uint16_t>(id), OB_MSG_HAS_ACTION, 1, nullptr) != 1) continue;
        // A handler that has nothing to say (0) or did not handle it (-1) leaves the key.
        if (OB_notify(static_cast<uint16_t>(id), message, argument, const_cast<char *>(name)) <= 0) continue;
        // Focus resting on a different object is dropped before the taker is activated.
        if (OB_getFocusId() != id && OB_getFocusId() >= 0) OB_clearFocus();
        // Passes the event's own action on, so a press alone holds the object down until the
        // release arrives in the branch above.
        KEY_activateObject(id, g_action);
        return 1;
    }
    return 0;
}

// Text fields, buttons and drop-downs get a simulated click with the press and release bits of
// flags. Other kinds get one activate message, without regard to flags, and count as activated
// unless they answer with a negative value.
int KEY_activateObject(int id, int flags) {
    int32_t kind = OB_notify(static_cast<uint16_t>(id), OB_MSG_INPUT_KIND, 0, nullptr);
    if (kind == OB_INPUT_TEXT_FIELD || kind == OB_INPUT_BUTTON || kind == OB_INPUT_DROP_DOWN) {
        MH_clickObject(id, flags & 3);
        return 1;
    }
    return OB_notify(static_cast<uint16_t>(id), OB_MSG_ACTIVATE, 0, nullptr) >= 0 ? 1 : 0;
}

// ---- Focus -------------------------------------------------------------------------------------------

int OB_isFocusable(int id) {
    if (id < OB_getLayerBase() || id >= OB_getCount() || !OB_inCurrentLayer(id)) return 0;
    return OB_notify(static_cast<uint16_t>(id), OB_MSG_HAS_ACTION, 0, nullptr) == 1 ? 1 : 0;
}

// Focusing the focused object again returns 1 without sending messages. force skips only the
// focusable test.
int OB_setFocus(int id, int force) {
    int16_t old = OB_getFocusId();
    if (id == old) return 1;
    if (!force && !OB_isFocusable(id)) return 0;
    // The frame inverts pixels, so this first call erases it around the old object and the one
    // after the change draws it around the new. Both must see the same show_selection, or traces
    // of the frame remain.
    if (QP_Settings.show_selection > 0) OB_drawFocusOfFocused();
    if (old >= 0) OB_notify(static_cast<uint16_t>(old), OB_MSG_LOST_FOCUS, 0, nullptr);
    OB_setFocusId(static_cast<int16_t>(id));
    if (id >= 0) OB_notify(static_cast<uint16_t>(id), OB_MSG_GAINED_FOCUS, 0, nullptr);
    if (QP_Settings.show_selection > 0) OB_drawFocusOfFocused();
    // With full_redraw at 0 OB_drawFocusFrame draws nothing, and a requested redraw shows the
    // change instead.
    if (QP_Settings.full_redraw == 0) VM_requestRedraw(1);
    return 1;
}

int OB_focus(int id) {
    return OB_setFocus(id, 0);
}

// Nested inverting frames outside the object's rectangle: drawing them again removes them.
void OB_drawFocusFrame(int id) {
    OB_Object *ob = OB_getObj(id);
    if (!ob || QP_Settings.show_selection <= 0 || QP_Settings.full_redraw == 0) return;
    // With show_selection 2, an object at 10,10 of 50 x 20 gets frames at 9,9 of 52 x 22 and at
    // 8,8 of 54 x 24.
    for (int d = 1; d <= QP_Settings.show_selection; ++d)
        GW_drawDragFrame(1, ob->x - d, ob->y - d, ob->width + 2 * d, ob->height + 2 * d);
}

void OB_drawFocusOfFocused() {
    OB_drawFocusFrame(OB_getFocusId());
}

namespace {
int (*g_editingField)() = nullptr;
} // namespace

void KEY_setEditingFieldQuery(int (*query)()) {
    g_editingField = query;
}

void OB_endEdit() {
    // Without a registered query, or with a negative answer from it, nothing is sent.
    int id = g_editingField ? g_editingField() : -1;
    if (id >= 0) OB_notify(static_cast<uint16_t>(id), OB_MSG_END_EDIT, 0, nullptr);
}

// ---- Focus by direction -----------------------------------------------------------------------------

namespace {

constexpr uint8_t kDistanceTable[12] = {0, 255, 64, 50, 128, 10, 204, 2, 254, 2, 255, 2};
constexpr uint8_t kAngleTable[12] = {64, 0, 96, 32, 128, 255, 128, 255, 160, 32, 192, 0};

// Joins two points of the page, not two objects: the ids start at -1 and are looked up from the
// points on each use, so a link still works after objects are renumbered.
struct NAV_Link {
    int32_t directions;  // 1 up, 2 down, 4 left, 8 right
    int16_t fromX, fromY, toX, toY;
    int16_t fromId, toId;
    NAV_Link *next;
};
NAV_Link *g_links = nullptr;

// Links added by a page or dialog whose heap is rolled back go with it.
void dropLinksIn(const void *from, const void *to) {
    const auto lo = reinterpret_cast<uintptr_t>(from), hi = reinterpret_cast<uintptr_t>(to);
    // Walks the pointers to the nodes, so the head needs no special case. It reads next out of
    // nodes inside the range, so it must run while that memory is still intact.
    for (NAV_Link **link = &g_links; *link;) {
        const auto a = reinterpret_cast<uintptr_t>(*link);
        if (a >= lo && a < hi)
            *link = (*link)->next;
        else
            link = &(*link)->next;
    }
}

void centre(const OB_Object *ob, int *x, int *y) {
    *x = ob->x + ob->width / 2;
    *y = ob->y + ob->height / 2;
}

} // namespace

// The table holds six x,y pairs with rising x; values between two points are interpolated, values
// beyond the ends take the end's y. With kDistanceTable, v = 32 lies between 0,255 and 64,50: 255
// - 205 * 32 / 64 = 153.
int KEY_interp(const uint8_t t[12], int v) {
    if (t[0] > 0 && v <= t[0]) return t[1];
    for (int i = 1; i <= 4; ++i) {
        if (v < t[2 * i]) {
            int x0 = t[2 * i - 2], y0 = t[2 * i - 1], x1 = t[2 * i], y1 = t[2 * i + 1];
            if (x1 == x0) return y1;
            return (y0 + (y1 - y0) * (v - x0) / (x1 - x0)) & 0xFF;
        }
    }
    // The loop covers the segments up to the fifth point; the last one is handled here.
    if (v >= t[10]) return t[11];
    int x0 = t[8], y0 = t[9], x1 = t[10], y1 = t[11];
    return x1 == x0 ? y1 : (y0 + (y1 - y0) * (v - x0) / (x1 - x0)) & 0xFF;
}

// Scores each focusable object of the layer by nearness times alignment and focuses the best. The
// angles run clockwise in radians from 0 for up, so right is 1.5708 and left 4.7124.
int NAV_focusInDirection(int bit) {
    double a;
    switch (bit) {
    case 1: a = 0; break;
    case 2: a = 3.141; break;
    case 4: a = 4.7124; break;
    case 8: a = 1.5708; break;
    default: return 0;
    }
    // Without a focus the move starts from the initial object, which stays focused if no better
    // one lies in the direction.
    if (OB_getFocusId() < 0 && OB_getCount() > 0) OB_focusInitial(1);
    int focus = OB_getFocusId();
    OB_Object *f = OB_getObj(focus);
    if (!f) return 0;
    int cx, cy;
    centre(f, &cx, &cy);
    int32_t pw = 0, ph = 0;
    DR_getTeqSize(&pw, &ph);
    // The page diagonal scales distances to 0..255: on an 800 x 480 page it is 932, and an object
    // 117 away gives 117 * 255 / 932 = 32.
    int D = static_cast<int>(std::sqrt(static_cast<double>(pw) * pw + static_cast<double>(ph) * ph));
    int best = -1;
    long bestScore = 0;
    for (int id = OB_getLayerStart(); id < OB_getCount(); ++id) {
        if (id == focus || !OB_isFocusable(id)) continue;
        OB_Object *o = OB_getObj(id);
        int qx, qy;
        centre(o, &qx, &qy);
        double dx = qx - cx, dy = qy - cy;
        int d = static_cast<int>(std::sqrt(dx * dx + dy * dy));
        long score = 0;
        if (pw != 0 || ph != 0) {
            int E = KEY_interp(kDistanceTable, D > 0 ? static_cast<int>(static_cast<long>(d) * 255 / D) : 0);
            int L;
            // An object with the same centre has no angle; the small weight keeps it reachable
            // while a near, aligned object beats it.
            if (d == 0) {
                L = 1;
            } else {
                // d is cut to a whole number but is never below |dx|, itself whole, so the
                // argument stays within -1..1. The two corrections below turn the result into a
                // clockwise angle from 0 to a full turn.
                double b = std::asin(dx / d);
                if (qy > cy) b = 3.1416 - b;
                if (b < 0) b += 6.2832;
                // Scales the deviation to 256 steps per turn, shifted so that straight ahead is
                // 128: with b equal to a, 9.4248 * 40.7436 = 384, and 384 % 256 = 128. A right
                // angle off gives 64 or 192, where the table is 0.
                int h = static_cast<int>((b + 9.4248 - a) * 40.7436) % 256;
                L = KEY_interp(kAngleTable, h);
            }
            score = static_cast<long>(E) * L;
        }
        // Starting from 0, the strict comparison excludes objects sideways or behind, which score
        // 0, and on a tie keeps the lower id.
        if (score > bestScore) {
            bestScore = score;
            best = id;
        }
    }
    if (best >= 0) OB_focus(best);
    return best >= 0 ? 1 : 0;
}

// Takes the first link that starts at the focused object in this direction and has an object at
// its far end; a link ending on nothing is passed over.
int NAV_followLink(int bit) {
    int focus = OB_getFocusId();
    if (focus < 0) return 0;
    for (NAV_Link *l = g_links; l; l = l->next) {
        l->fromId = OB_findAt(l->fromX, l->fromY);
        if (l->fromId != focus || l->directions != bit) continue;
        l->toId = OB_findAt(l->toX, l->toY);
        if (l->toId >= 0) {
            OB_focus(l->toId);
            return 1;
        }
    }
    return 0;
}

// Links laid out on the page win over the geometric search.
int KEY_moveFocus(int bit) {
    // Only a key event switches the frame on; a call made outside a dispatch leaves the setting
    // alone.
    if (g_action && QP_Settings.show_selection == 0) QP_Settings.show_selection = 2;
    if (NAV_followLink(bit)) return 1;
    int before = OB_getFocusId();
    NAV_focusInDirection(bit);
    int after = OB_getFocusId();
    // Compares the focus instead of using the search's result, so a first focus set by
    // OB_focusInitial counts as a move too.
    return after >= 0 && after != before ? 1 : 0;
}

// Turns a line whose records name a direction into a link and removes the line. With a result of 0
// the line stays as it was.
int OB_applyType47Actions(OB_Object *line) {
    ACT_List *list = OB_listOf(line);
    if (!list || !list->repaints) return 0;
    int directions = 0, n = 0;
    for (int i = 0; i < list->repaintCount; ++i) {
        const RP_Record &r = list->repaints[i];
        if (r.type != RP_NAVIGATION_LINK || !OB_evalCondition(&r.cond)) continue;
        const char *t = r.op.kind == SRC_KIND_COLOR || r.op.kind == SRC_KIND_FONT ? nullptr : r.op.text;
        // The text must be one character, a comma and a word, such as "1,left"; other records are
        // skipped. Words of several records add up, while the digit of the last one counts.
        if (!t || !t[0] || t[1] != ',') continue;
        n = std::atoi(t);
        const char *word = t + 2;
        if (STR_equalNoCase(word, "up")) directions |= 1;
        else if (STR_equalNoCase(word, "down")) directions |= 2;
        else if (STR_equalNoCase(word, "left")) directions |= 4;
        else if (STR_equalNoCase(word, "right")) directions |= 8;
    }
    if (directions == 0) return 0;
    int x1 = line->x, y1 = line->y, x2 = line->x + line->width, y2 = line->y + line->height;
    // Puts the left end first, as a line drawn leftwards has a negative width. Digit 1 then
    // reverses it: x 100 with width 200 and "1,left" links from 300 to 100.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (n == 1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // The line goes first: giving its heap back must not take the link with it.
    int16_t id = line->id;
    OB_removeObj(id);
    OB_releaseHeapIfLast(id);
    // The static makes the hook register once, at the first link.
    static const bool hooked = MU_setRollbackHook(dropLinksIn);
    (void)hooked;
    auto *link = static_cast<NAV_Link *>(MU_allocHeap1(sizeof(NAV_Link)));
    if (!link) return directions;
    link->directions = directions;
    link->fromX = static_cast<int16_t>(x1);
    link->fromY = static_cast<int16_t>(y1);
    link->toX = static_cast<int16_t>(x2);
    link->toY = static_cast<int16_t>(y2);
    link->fromId = link->toId = -1;
    // Appending keeps the order of creation, so the earliest matching link wins in NAV_followLink.
    NAV_Link **tail = &g_links;
    while (*tail) tail = &(*tail)->next;
    *tail = link;
    return directions;
}

// Only the head is dropped; the nodes belong to heap 1 and are not freed one by one.
void NAV_clearLinks() {
    g_links = nullptr;
}

namespace {
// The link nodes live in heap 1: clearing it forgets them.
[[maybe_unused]] const bool g_linksHooked = MU_setClearHook(1, NAV_clearLinks);
} // namespace
