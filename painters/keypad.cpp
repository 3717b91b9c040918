// Text-field input: opening an edit (keypad page, edit overlay or caret), writing the entry and
// releasing the binding; edit boxes made in code.
#include "painters/keypad.h"

#include "codesys/cds3.h"
#include "comm/target.h"
#include "engine/action_exec.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/painter_lists.h"
#include "engine/pointer.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/edit_fields.h"
#include "painters/number_formats.h"
#include "painters/painter_common.h"
#include "painters/text_field.h"
#include "values/containers.h"
#include "values/input_validation.h"
#include "values/keypad.h"
#include "values/symbols.h"
#include "values/value_kinds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Opens, feeds and closes the edit of a text field and writes the entry to its destination.
// TF_startEdit picks the field's repaint records whose conditions hold; KP_open turns them into
// limits, keypad containers and a start text, then chooses a keypad page, the edit overlay or a
// caret in the field. The entry comes back through TF_write, which checks it, undoes the scaling
// and stores it. Both directions share g_edit, so type, limits and scaling must still be those of
// the field opened last when its entry is written.
constexpr int kLimitSize = 32;

// The editing state of the engine: one keypad edit and one overlay (or caret) edit at a time.
struct EditState {
    // Texts of the field's own records, empty when it has none; an empty type with a limit set
    // makes TF_write check the entry as a double.
    char type[kLimitSize] = "", minimum[kLimitSize] = "", maximum[kLimitSize] = "";
    // Set by TF_startEdit and read by KP_open and TF_write: the same factor and offset must serve
    // for showing the value and for turning the entry back.
    bool scaling = false;
    double factor = 1, offset = 0;
    int16_t keypadEditId = -1;  // the field edited through a keypad page
    int16_t overlayEditId = -1; // the field edited in the overlay or with a caret
    int16_t editObjId = -1;     // the field being edited ("QP_EditObjId")
    char enterKey[KQ_NAME_SIZE] = ""; // the field's "ENTER=" key name
    SYS_EditField record{};           // what the overlay got
    char copy[TF_TEXT_SIZE] = "";     // CTRL+c and CTRL+v in a field
};
EditState g_edit;

// The cast holds for objects allocated with sizeof(TF_Object), so callers taking an arbitrary
// object test isTextField first.
TF_Object *fieldOf(OB_Object *ob) {
    return reinterpret_cast<TF_Object *>(ob);
}

// The notify handler is what identifies a text field, so an object made in code must have it set
// before an edit can open.
bool isTextField(const OB_Object *ob) {
    return ob && ob->notify == TextFieldP_onMessage;
}

// A constant text's buffer is only as long as the constant: nothing is ever written into it.
bool writable(const OB_Object *ob) {
    return !(ob->drawFlags & TF_FLAG_CONSTANT);
}

// The value text of a repaint record's operand into out (size bytes); empty without value.
void recordText(const ACT_List *list, int index, char *out, int size) {
    // The output is ended first, so an absent record (index -1) and a colour or font operand
    // without a value both read as empty text.
    out[0] = 0;
    if (index < 0) return;
    const SRC_Operand &op = list->repaints[index].op;
    // A value the record already has goes first; otherwise the operand is read by its kind. Colour
    // and font operands are not read as values.
    if (const char *v = PT_valueOf(&op)) STR_copy(out, v, size);
    else if (op.kind != SRC_KIND_COLOR && op.kind != SRC_KIND_FONT) {
        char value[SRC_VALUE_SIZE];
        SRC_readValue(value, op.text, op.kind);
        STR_copy(out, value, size);
    }
}

void writeInt(const char *name, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    CO_writeValue(name, text);
}

bool holds(const RP_Record &r) {
    return OB_evalCondition(&r.cond) != 0;
}

// The field shows several lines (records 76 or 50): it is edited in the multi-line overlay.
bool multiLine(const ACT_List *list) {
    // A list may have no repaint array at all, hence the null test beside the count.
    for (int i = 0; list->repaints && i < list->repaintCount; ++i)
        if ((list->repaints[i].type == RP_MULTI_LINE || list->repaints[i].type == RP_WORD_WRAP) &&
            holds(list->repaints[i]))
            return true;
    return false;
}

// The field's "ENTER=" function-key name, or none.
void rememberEnterKey(const ACT_List *list) {
    // Cleared before the search, so a field without such a key does not inherit the name of the
    // field edited before. With several matches the last one stays.
    g_edit.enterKey[0] = 0;
    for (int i = 0; list->fkeys && i < list->fkeyCount; ++i)
        if (list->fkeys[i] && STR_startsWith("ENTER=", list->fkeys[i]))
            STR_copy(g_edit.enterKey, list->fkeys[i] + 6, sizeof g_edit.enterKey);
}

// Fills the record the overlay gets from the field.
void fillRecord(OB_Object *ob, int kind, const char *name) {
    TF_Object *t = fieldOf(ob);
    SYS_EditField &r = g_edit.record;
    // Starting from an empty record drops what the previous edit left, maxInput included; KP_open
    // therefore sets maxInput after this call.
    r = SYS_EditField{};
    r.id = ob->id;
    r.x = ob->x, r.y = ob->y, r.width = ob->width, r.height = ob->height;
    r.font = ob->font;
    r.kind = static_cast<uint8_t>(kind);
    r.password = SRC_isPasswordKind(kind) ? 1 : 0;
    r.selectAll = t->selectAll;
    r.multiLine = multiLine(OB_listOf(ob)) ? 1 : 0;
    STR_copy(r.name, name ? name : "", sizeof r.name);
    STR_copyUtf8(r.text, t->text, sizeof r.text);
}

} // namespace

// ---- State -----------------------------------------------------------------------------------------

void TF_editObjId(int id) {
    g_edit.editObjId = static_cast<int16_t>(id);
    writeInt("QP_EditObjId", id);
}

int TF_getEditObjId() {
    return g_edit.editObjId;
}

int TF_overlayEditId() {
    return g_edit.overlayEditId;
}

int TF_keypadEditId() {
    return g_edit.keypadEditId;
}

char *TF_copyBuffer() {
    return g_edit.copy;
}

int TF_takeOverlayText(OB_Object *ob) {
    // Text is taken for the field the overlay belongs to, and not into a constant's short buffer.
    if (!ob || g_edit.overlayEditId != ob->id || !writable(ob)) return 0;
    TF_Object *t = fieldOf(ob);
    char text[TF_TEXT_SIZE];
    if (!EDIT_takeText(ob->id, text, sizeof text)) return 0;
    // Compared before the copy below overwrites the old text; afterwards the two could no longer
    // differ.
    const bool changed = std::strcmp(text, t->text) != 0;
    STR_copyUtf8(t->text, text, TF_TEXT_SIZE);
    STR_wipe(text, sizeof text);
    t->length = static_cast<int16_t>(std::strlen(t->text));
    // A caret of 0 or more means the edit keys are bound; it follows to the end of the new text.
    // At -1 it must stay, as TF_bindEditKeys takes any other value for bound keys.
    if (t->caret >= 0) t->caret = t->length;
    return changed ? 1 : 0;
}

void TF_refreshOverlay(OB_Object *ob) {
    // The record keeps the id of the field it was filled from, so a field without the overlay
    // cannot replace the text shown for another.
    if (!ob || g_edit.record.id != ob->id) return;
    STR_copyUtf8(g_edit.record.text, fieldOf(ob)->text, sizeof g_edit.record.text);
    SYS_updateEditField(&g_edit.record);
}

// ---- Opening -----------------------------------------------------------------------------------------

int TF_startEdit(OB_Object *ob, int32_t event) {
    if (!isTextField(ob)) return 0;
    TF_Object *t = fieldOf(ob);
    ACT_List *list = OB_listOf(ob);
    if (t->editing || PT_isEventBlocked(ob, list)) return 0;
    bool action = false;
    // The search stops at the first input action for this event whose condition holds; one is
    // enough to open the edit.
    for (int i = 0; list->actions && i < list->actionCount && !action; ++i) {
        const ACT_Record &a = list->actions[i];
        action = a.event == event && (a.type == ACT_TEXT_INPUT_A || a.type == ACT_TEXT_INPUT_B) &&
                 OB_evalCondition(&a.cond);
    }
    if (!action) return 0;
    // From here on the result is 1 even when nothing opens: the field did have an edit action for
    // the event.
    if (!list->repaints || list->repaintCount == 0) return 1;
    // Indexes into the repaint list, -1 for none. A later record of the same type replaces an
    // earlier one, so with two value records that hold, at 2 and 5, dest ends as 5.
    int page = -1, dest = -1, type = -1, minimum = -1, maximum = -1, factor = -1, offset = -1;
    for (int i = 0; i < list->repaintCount; ++i) {
        const RP_Record &r = list->repaints[i];
        if (!holds(r)) continue;
        switch (r.type) {
        case RP_KEYPAD_PAGE: page = i; break;
        case RP_FORMAT: type = i; break;
        case RP_INPUT_MINIMUM: minimum = i; break;
        case RP_INPUT_MAXIMUM: maximum = i; break;
        case RP_VALUE: dest = i; break;
        case RP_FACTOR: factor = i; break;
        case RP_OFFSET: offset = i; break;
        default: break;
        }
    }
    if (dest < 0) return 1;
    // Reset for each opening, as KP_open and TF_write would otherwise apply the factor and offset
    // of the previous field.
    g_edit.scaling = false;
    g_edit.factor = 1;
    g_edit.offset = 0;
    const SRC_Operand &d = list->repaints[dest].op;
    const bool hasValue = d.kind != SRC_KIND_COLOR && d.kind != SRC_KIND_FONT && SRC_getValue(d.text, d.kind);
    // Scaling needs a factor or an offset record and a destination that has a value now. With one
    // of the two records missing, the neutral 1 or 0 set above stays in force.
    if ((factor >= 0 || offset >= 0) && hasValue) {
        if (factor >= 0) PT_readDouble(&list->repaints[factor].op, &g_edit.factor);
        if (offset >= 0) PT_readDouble(&list->repaints[offset].op, &g_edit.offset);
        g_edit.scaling = true;
    }
    KP_open(ob, page, dest, type, minimum, maximum);
    return 1;
}

void TF_onActionInput(OB_Object *ob, ACT_Record *, int event) {
    TF_startEdit(ob, event);
}

void KP_open(OB_Object *ob, int page, int destination, int type, int minimum, int maximum) {
    if (!isTextField(ob) || destination < 0) return;
    TF_Object *t = fieldOf(ob);
    ACT_List *list = OB_listOf(ob);
    // A field already being edited in the overlay or with a caret is left as it is; opening again
    // would overwrite its typed text and state.
    if (t->editing) return;
    const int16_t id = ob->id;
    char pageName[260];
    recordText(list, page, pageName, sizeof pageName);
    // With sip 0 a keypad page opens in every case. With another sip setting it takes a page name
    // other than alphapad.teq; an empty name or alphapad.teq itself leads to the overlay or the
    // caret.
    const bool keypad = QP_Settings.sip == 0 || (pageName[0] && !STR_equal(pageName, "alphapad.teq"));

    ob->state |= OB_STATE_FOCUSED;
    // The destination is the keypad containers' own: the one place both sides read.
    const SRC_Operand &d = list->repaints[destination].op;
    const char *destName = d.kind == SRC_KIND_COLOR || d.kind == SRC_KIND_FONT ? "" : (d.text ? d.text : "");
    CO_writeValue("_KEYPAD_DEST_NAME", destName);
    writeInt("_KEYPAD_DEST_TYPE", d.kind);
    recordText(list, type, g_edit.type, sizeof g_edit.type);
    recordText(list, minimum, g_edit.minimum, sizeof g_edit.minimum);
    recordText(list, maximum, g_edit.maximum, sizeof g_edit.maximum);
    // The limits are brought to the scale of the displayed value, because TF_write compares the
    // typed text with them before it undoes the scaling.
    if (g_edit.scaling) {
        TF_scaleValue(g_edit.minimum, sizeof g_edit.minimum, g_edit.factor, g_edit.offset);
        TF_scaleValue(g_edit.maximum, sizeof g_edit.maximum, g_edit.factor, g_edit.offset);
    }
    TF_editObjId(id);
    OB_setFocusId(id);
    rememberEnterKey(list);

    // The limits the keypad page shows: the symbol's, then the field's own over them.
    CO_writeValue("_KEYPAD_MIN", "");
    CO_writeValue("_KEYPAD_MAX", "");
    CO_writeValue("_KEYPAD_FORMAT", "");
    // Cleared first, so a length limit of the field edited before cannot cut this entry; a string
    // format sets it again below.
    KP_setMaxInput(0);
    if (SRC_isProcessValueKind(d.kind)) {
        // The symbol's limits and type are looked up by the destination's name; a part the entry
        // lacks is written as empty text.
        if (const TcrEntry *e = TCR_findForPpo(destName)) {
            const char *lo = TCR_field0Value(e), *hi = TCR_field1Value(e), *ty = TCR_typeName(e);
            CO_writeValue("_KEYPAD_MIN", lo ? lo : "");
            CO_writeValue("_KEYPAD_MAX", hi ? hi : "");
            CO_writeValue("_KEYPAD_FORMAT", ty ? ty : "");
        }
    }
    if (g_edit.type[0]) CO_writeValue("_KEYPAD_FORMAT", g_edit.type);
    if (g_edit.minimum[0]) CO_writeValue("_KEYPAD_MIN", g_edit.minimum);
    if (g_edit.maximum[0]) CO_writeValue("_KEYPAD_MAX", g_edit.maximum);
    char format[CO_VALUE_SIZE], keypadMax[CO_VALUE_SIZE];
    // Read back from the containers because the format and maximum may come from the symbol or
    // from the field. For a string the maximum is a length: format "STRING" with maximum "20"
    // gives an input limit of 20.
    CO_readValue("_KEYPAD_FORMAT", format);
    CO_readValue("_KEYPAD_MAX", keypadMax);
    const bool stringFormat = STR_startsWithNoCase("string", format);
    if (stringFormat && keypadMax[0]) KP_setMaxInput(std::atoi(keypadMax));
    writeInt("_KEYPAD_TF_FOCUS", id);

    // The value the entry starts from; a password starts empty.
    char value[SRC_VALUE_SIZE] = "";
    if (!SRC_isPasswordKind(d.kind)) {
        SRC_readValue(value, destName, d.kind);
        if (g_edit.scaling) TF_scaleValue(value, sizeof value, g_edit.factor, g_edit.offset);
        // Conversion to the display form follows the scaling, so the type's format is applied to
        // the number the user sees.
        if (g_edit.type[0]) {
            VAL_toDisplay(g_edit.type, value);
            VAL_cdsBoolean(g_edit.type, value);
        }
    }
    // Text already typed into the field is kept; otherwise the field starts from the same value as
    // the keypad. The length has to follow each change of the text.
    if (!t->modified && writable(ob)) {
        STR_copyUtf8(t->text, value, TF_TEXT_SIZE);
        t->length = static_cast<int16_t>(std::strlen(t->text));
    }
    // Both containers start with the same text: _KEYPADORG the value at opening, _KEYPAD the
    // entry.
    CO_writeValue("_KEYPADORG", value);
    CO_writeValue("_KEYPAD", value);
    STR_wipe(value, sizeof value);
    KP_markReplaceOnFirstKey();
    CO_writeValue("_KEYPOS", "0");
    CO_writeValue("_KEYPAD_LEAVE_WRITEDONE", "0");

    if (keypad) {
        g_edit.keypadEditId = id;
        // Without a page of its own the field gets alphapad.teq for a string format, or else the
        // page named in _KEYPADNAME.
        if (!pageName[0]) {
            if (stringFormat) STR_copy(pageName, "alphapad.teq", sizeof pageName);
            else CO_readValue("_KEYPADNAME", pageName);
        }
        CO_writeValue("_KEYPAD_OPEN", pageName);
        // A string's maximum has already become the input limit, so the keypad containers are
        // emptied of it. The copies in g_edit remain, and TF_write still checks the entry against
        // them.
        if (stringFormat) {
            CO_writeValue("_KEYPAD_FORMAT", "");
            CO_writeValue("_KEYPAD_MIN", "");
            CO_writeValue("_KEYPAD_MAX", "");
        }
        return;
    }
    g_edit.keypadEditId = -1;
    g_edit.overlayEditId = id;
    // Bound after the start text is in place, since binding puts the caret at the end of the
    // current text.
    TF_bindEditKeys(ob);
    if (SUB_hasArea()) { // inside a sub-page area the field is edited in place, with a caret
        g_edit.overlayEditId = -1;
        t->selectAll = 1;
        t->modified = 0;
        t->editing = 1;
        VM_requestRedraw(1);
        return;
    }
    fillRecord(ob, d.kind, destName);
    // Set after fillRecord, which resets the record. 0 stands for no string length given.
    g_edit.record.maxInput = static_cast<int16_t>(stringFormat && keypadMax[0] ? std::atoi(keypadMax) : 0);
    SYS_openEditField(&g_edit.record);
    t->editing = 1;
}

// ---- Closing -------------------------------------------------------------------------------------------

void TF_bindEditKeys(OB_Object *ob) {
    TF_Object *t = fieldOf(ob);
    // A caret other than -1 means the keys are bound already; a second call changes neither the
    // bindings nor the caret position.
    if (t->caret != -1) return;
    KEY_rebind("ENTER", OB_MSG_ACTIVATE, ob->id, nullptr, nullptr);
    KEY_rebind("ESC", OB_MSG_END_EDIT, ob->id, nullptr, nullptr);
    KEY_rebind("LEFT", OB_MSG_KEY_PREV, ob->id, nullptr, nullptr);
    KEY_rebind("RIGHT", OB_MSG_KEY_NEXT, ob->id, nullptr, nullptr);
    t->length = static_cast<int16_t>(std::strlen(t->text));
    t->caret = t->length;
}

void TF_unbindEditKeys(OB_Object *ob) {
    TF_Object *t = fieldOf(ob);
    // The general bindings (id -1) return only when this field had taken the keys, so ending an
    // edit that bound none leaves the key table alone.
    if (t->caret >= 0) {
        KEY_bind("ENTER", OB_MSG_ACTIVATE, -1);
        KEY_bind("ESC", OB_MSG_END_EDIT, -1);
        KEY_bind("LEFT", OB_MSG_LEAVE_FORWARD, -1);
        KEY_bind("RIGHT", OB_MSG_LEAVE_FORWARD, -1);
        t->caret = -1;
    }
    t->editing = 0;
}

void TF_closeOverlayEdit(OB_Object *ob) {
    if (ob && g_edit.overlayEditId == ob->id) {
        OB_leaveEditMode(ob->id);
        // Forgotten before KP_releaseTarget below, which then clears just the ENTER key name and
        // does not leave edit mode a second time.
        g_edit.keypadEditId = -1;
        int16_t edited = -1;
        SYS_closeEditField(&edited);
        fieldOf(ob)->editing = 0;
        KP_releaseTarget();
        g_edit.overlayEditId = -1;
        // An empty record no longer carries this field's id or text, so a late TF_refreshOverlay
        // has nothing to match.
        g_edit.record = SYS_EditField{};
    }
    // Also reached when the field was edited with a caret in a sub-page area, where overlayEditId
    // is -1 and the block above is skipped.
    TF_editObjId(-1);
}

void TF_endEdit(OB_Object *ob) {
    if (!isTextField(ob)) return;
    TF_Object *t = fieldOf(ob);
    // Sent before the overlay closes, because closing resets the overlayEditId tested here.
    if (CodesysPageMode == 3 && g_edit.overlayEditId >= 0) CDS3_sendEditText("", t->modified);
    TF_closeOverlayEdit(ob);
    TF_unbindEditKeys(ob);
    // Clearing modified lets the next KP_open load the current value instead of keeping the
    // dropped text.
    t->selectAll = t->modified = 0;
}

void KP_releaseTarget() {
    g_edit.enterKey[0] = 0;
    if (g_edit.keypadEditId >= 0) {
        // The id is copied and the member cleared before leaving edit mode, so a nested call would
        // find no open keypad edit.
        const int16_t id = g_edit.keypadEditId;
        g_edit.keypadEditId = -1;
        OB_leaveEditMode(id);
    }
}

void KP_postEnterKey() {
    if (!g_edit.enterKey[0]) return;
    // The name must be queued before the release, which blanks it.
    KEY_postKeyName(3, 0, g_edit.enterKey);
    KP_releaseTarget();
}

// ---- Writing -------------------------------------------------------------------------------------------

int TF_write(const char *text, const char *destination, int kind) {
    if (!text || !destination) return 0;
    // Marks that a write was attempted: it is set before the check, so a refused entry leaves it
    // at 1 too. KP_open puts it back to 0.
    CO_writeValue("_KEYPAD_LEAVE_WRITEDONE", "1");
    const bool secret = SRC_isPasswordKind(kind);
    if (QP_Settings.debug_level >= 2) {
        LOG_printStr(0, "TF: Write: \"%s\" ", secret ? "***" : text); // typed passwords never reach the log
        LOG_printStr(0, "to: %s", SRC_kindName(kind));
        LOG_printStr(0, "(\"%s\") \n", destination);
    }
    char value[SRC_VALUE_SIZE];
    // A working copy, as unscaling rewrites the text in place while the caller's text is constant.
    STR_copyUtf8(value, text, sizeof value);
    // Limits given on the field hold also when it names no type: they are numeric limits then.
    const char *type = g_edit.type[0] ? g_edit.type : (g_edit.minimum[0] || g_edit.maximum[0]) ? "double" : nullptr;
    // Covers the check and the write; the code up to the matching reset has no early return, so
    // the flag cannot stay on for the next entry.
    if (secret) VAL_setSecretInput(1);
    int result = 0;
    // Without a type or limits the entry is written unchecked. A refused entry skips the write and
    // gives 0.
    if (!type || VAL_checkInput(value, type, g_edit.minimum, g_edit.maximum, 1)) {
        // Done after the check, which works in displayed units; the destination gets the value in
        // its own units.
        if (g_edit.scaling) TF_unscaleValue(value, sizeof value, g_edit.factor, g_edit.offset);
        if (kind == SRC_KIND_PWCO) {
            CO_readOrCreate(destination, nullptr); // marked before the value arrives: never logged
            CO_markSecret(destination);
        }
        result = DST_setValue(value, destination, kind);
        if (CodesysPageMode == 3 && g_edit.overlayEditId >= 0) CDS3_sendEditText(value, 1);
    }
    if (secret) VAL_setSecretInput(0);
    STR_wipe(value, sizeof value);
    // The keypad edit is released whether or not the entry was accepted. The ENTER key name is not
    // touched here, so KP_postEnterKey can still queue it after the write.
    if (g_edit.keypadEditId >= 0) {
        const int16_t id = g_edit.keypadEditId;
        g_edit.keypadEditId = -1;
        OB_leaveEditMode(id);
    }
    return result;
}

int TF_writeKeypadValue(const char *text) {
    char name[SRC_VALUE_SIZE];
    // The destination comes from the keypad containers that KP_open filled, not from g_edit.
    const int kind = KP_getDestination(name, sizeof name);
    const int result = TF_write(text, name, kind);
    KP_setMaxInput(0);
    return result;
}

int KP_commitInput(const char *text) {
    return TF_writeKeypadValue(text);
}

// ---- Keys replayed into a field, edit boxes ----------------------------------------------------------------

char *TF_applyEditKey(int id, int key) {
    OB_Object *ob = OB_getObj(id);
    if (!isTextField(ob)) return nullptr;
    TF_Object *t = fieldOf(ob);
    char *text = t->text;
    // A constant's text is returned unchanged, so the caller cannot tell from the result that the
    // key was ignored.
    if (!writable(ob)) return text;
    const int len = static_cast<int>(std::strlen(text));
    if (key == 8) {
        text[STR_utf8PrevStart(text, len)] = 0; // the whole last character
    } else if (key >= 32 && key != 127) { // only character codes are characters
        char utf8[8];
        const int n = STR_utf8Encode(static_cast<uint32_t>(key), utf8);
        // A character goes in whole or not at all. The sum stays below TF_TEXT_SIZE - 1, which
        // leaves room for the ending zero; a 2-byte character at length TF_TEXT_SIZE - 3 is
        // refused.
        if (n > 0 && len + n < TF_TEXT_SIZE - 1) {
            std::memcpy(text + len, utf8, static_cast<size_t>(n));
            text[len + n] = 0;
        }
    }
    t->length = static_cast<int16_t>(std::strlen(text));
    return text;
}

OB_Object *TF_createEditBox(int x, int y, int width, int height, int kind, const char *name, int hidden,
                            int alphaKeypad) {
    int16_t id = -1;
    auto *ob = static_cast<OB_Object *>(OB_LoadObj(sizeof(TF_Object), &id));
    char *buffer = ob ? static_cast<char *>(MU_allocHeap1(TF_TEXT_SIZE)) : nullptr;
    ACT_List *list = OB_listOf(ob);
    // One record for the value, plus one each for hiding and for the keypad page: 3 for a hidden
    // box with the alphanumeric keypad. The count must match the records set below.
    const int repaints = 1 + (hidden ? 1 : 0) + (alphaKeypad ? 1 : 0);
    // A failed object or buffer allocation stops here, before the list is used. The action has
    // empty string operands, and the value becomes repaint record 0.
    bool ok = buffer && MP_buildLists(list, 1, ACT_TEXT_INPUT_A, SRC_KIND_STRING, "", SRC_KIND_STRING, "",
                                      repaints, RP_VALUE, static_cast<uint8_t>(kind), name ? name : "");
    // Record 0 is taken by the value, so the optional records follow from 1 without a gap.
    int next = 1;
    if (ok && hidden) ok = RP_setRecord(list->repaints, next++, RP_HIDE, SRC_KIND_STRING, "");
    if (ok && alphaKeypad)
        ok = RP_setRecord(list->repaints, next++, RP_KEYPAD_PAGE, SRC_KIND_STRING, "alphapad.teq");
    if (!ok) {
        if (ob) {
            OB_removeObj(id);
            OB_releaseHeapIfLast(id);
        }
        return nullptr;
    }
    // The box has its own buffer of TF_TEXT_SIZE bytes; with the constant flag left on, writable
    // would refuse text in it.
    ob->drawFlags &= static_cast<uint8_t>(~(OB_DRAW_OUTLINE | TF_FLAG_CONSTANT));
    ob->plcId = 24;
    ob->notify = TextFieldP_onMessage;
    int16_t geo[4] = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(width),
                      static_cast<int16_t>(height)};
    // Axis 1 scales x and width, axis 2 scales y and height, independently of each other.
    if (TEQ_isScaled(1)) { // the page's scale, as for objects read from it
        TEQ_scaleCoord(&geo[0], 1);
        TEQ_scaleCoord(&geo[2], 1);
    }
    if (TEQ_isScaled(2)) {
        TEQ_scaleCoord(&geo[1], 2);
        TEQ_scaleCoord(&geo[3], 2);
    }
    ob->x = geo[0], ob->y = geo[1], ob->width = geo[2], ob->height = geo[3];
    PT_storeBase(ob);
    TF_Object *t = fieldOf(ob);
    t->text = buffer;
    // The mark for unbound keys. With 0 here, TF_bindEditKeys would return at once and ENTER and
    // ESC would not reach the box.
    t->caret = -1;
    t->selectAll = t->modified = t->pressed = t->editing = 0;
    return ob;
}

namespace {
// A new value store forgets the keypad's target.
[[maybe_unused]] const bool g_registered = CO_addResetStep(KP_releaseTarget);
} // namespace
