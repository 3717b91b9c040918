// Text field painter: display, formatting, scrolling and wrapping.
#include "painters/text_field.h"

#include "comm/target.h"
#include "engine/action_exec.h"
#include "engine/colour_texts.h"
#include "engine/conditions.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/painter_factory.h"
#include "engine/pointer.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/teq_reader.h"
#include "engine/view_manager.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "painters/frames3d.h"
#include "painters/keypad.h"
#include "painters/number_formats.h"
#include "painters/painter_common.h"
#include "painters/painter_frame.h"
#include "painters/shadows.h"
#include "painters/text_look.h"
#include "values/containers.h"
#include "values/keypad.h"
#include "values/process_points.h"
#include "values/value_kinds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TF_Object *fieldOf(OB_Object *ob) { return reinterpret_cast<TF_Object *>(ob); }

bool selectionShown() { return QP_Settings.show_selection != 0 && QP_Settings.full_redraw == 0; }

// The whole text reads as a number (blanks around it allowed).
bool numberOf(const char *text, double *out) {
    char *end = nullptr;
    *out = std::strtod(text, &end);
    if (end == text) return false;
    while (*end == ' ') ++end;
    return *end == 0;
}

// Drops an incomplete UTF-8 sequence at the end of a text (a value cut by a store that
// counts bytes), so that nothing after it shows half a character.
void cutBrokenTail(char *text) {
    size_t n = std::strlen(text), lead = n;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80 && n - lead < 3) --lead;
    if (lead == 0) return;
    const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (c >= 0xC0 && n - (lead - 1) < need) text[lead - 1] = 0;
}

void TF_drawCaretEdit(OB_Object *ob, int32_t x, int32_t y, int32_t w, int32_t h, const FC_Font *font,
                      uint32_t interior, uint32_t outline, uint32_t textColour, bool password);
int16_t TF_namedKey(OB_Object *ob, const char *name);

// What the repaint records made of one draw: the look shared with buttons, the value shown and
// the scroll speed.
struct Look : PT_TextLook {
    int32_t value = -1, speed = 0;
};

} // namespace

OB_Object *TextFieldP_load(RES_Handle h, OB_Object *templ) {
    const unsigned registered = PPO_addedCount();
    OB_Object *ob = PT_loadObject(h, templ, sizeof(TF_Object), 1);
    if (!ob) return nullptr;
    // A field marked '.' that names no process value is left out of the main page.
    const uint8_t layer = VM_getLayerMode();
    if (ob->plcId == 46 && PPO_addedCount() == registered && layer != VM_LAYER_BACKGROUND &&
        layer != VM_LAYER_FOREGROUND) {
        const int16_t id = ob->id;
        OB_removeObj(id);
        OB_releaseHeapIfLast(id);
        return nullptr;
    }
    TF_Object *t = fieldOf(ob);
    t->caret = -1;
    t->selectAll = t->modified = t->pressed = t->editing = 0;
    t->scrollStart = 0;
    t->clockShown = 0;
    ob->notify = TextFieldP_onMessage;
    ob->state |= OB_STATE_VALUES_ONLY;
    // The engine hands text fields the input of action types 3 and 4, and ends their edits.
    ACT_setTextInputHandler(TF_onActionInput);
    KEY_setEditingFieldQuery(TF_getEditObjId);
    t->text = PT_loadTextBuffer(ob); // sets or clears TF_FLAG_CONSTANT
    return t->text ? ob : nullptr;      // heap 1 full: the field cannot show anything
}

namespace {

// A field's rectangle with a negative width or height turned round.
struct Box {
    int32_t x, y, w, h;
};
Box boxOf(const int16_t geo[4]) {
    Box b{geo[0], geo[1], geo[2], geo[3]};
    if (b.w < 0) b.x += b.w, b.w = -b.w;
    if (b.h < 0) b.y += b.h, b.h = -b.h;
    return b;
}

// The look from the repaint records: the shared text look, the value and the scroll speed. The
// object takes the moved rectangle; the result is the type of a hide record that holds, or 0.
int16_t readLook(OB_Object *ob, ACT_List *list, bool oldKind, Look *k, int16_t geo[4], bool *changed,
                 uint16_t *mask) {
    // One bit for each of the first 14 records; the 15th and 16th share the lowest bit, and
    // bit 15 is left for the focus.
    const int16_t hide = PT_walkRepaints(list, 14, mask, [&](int32_t i, RP_Record *rp, bool holds) {
        if (PT_textLookRecord(k, ob, oldKind, i, rp, holds, geo, changed) || !holds) return;
        int32_t v;
        switch (rp->type) {
        case RP_VALUE: k->value = i; break;
        case RP_BEVEL_OLD_KINDS:
            if (oldKind) k->bevel = true;
            break;
        case RP_SCROLL_SPEED:
            if (PT_readInt(&rp->op, &v)) k->speed = v;
            break;
        default: break;
        }
    });
    ob->x = geo[0], ob->y = geo[1], ob->width = geo[2], ob->height = geo[3];
    return hide;
}

// A field edited with a caret shows its own text, caret and selection.
void drawWhileEditing(OB_Object *ob, ACT_List *list, const Look &k, const int16_t geo[4]) {
    list->runtime = -1; // the next ordinary draw counts as a change
    const Box b = boxOf(geo);
    const int kind = k.value >= 0 ? list->repaints[k.value].op.kind : 0;
    TF_drawCaretEdit(ob, b.x, b.y, b.w, b.h, k.font, k.interior, k.outline, k.textColour,
                     SRC_isPasswordKind(kind));
}

// Change detection: the conditions of the records and, with the selection shown, the focus; a
// scrolling text moves on every cycle. Also points the tooltip at its record.
bool noteChanges(OB_Object *ob, ACT_List *list, const Look &k, uint16_t mask, bool changed) {
    if (k.tooltip >= 0) ACT_setContextData(ob, &list->repaints[k.tooltip].op);
    if (selectionShown() && (ob->state & OB_STATE_FOCUSED)) mask |= 0x8000;
    if (static_cast<int16_t>(mask) != list->runtime) changed = true;
    list->runtime = static_cast<int16_t>(mask);
    return changed || fieldOf(ob)->scrollStart != 0;
}

// The text of one draw: the value read, scaled and formatted; its pattern and unit come later.
struct Shown {
    char text[TF_TEXT_SIZE] = "";
    const SRC_Operand *valueOp = nullptr;
    const char *unit = nullptr;
    bool unitUsed = false;
};

void readValueText(ACT_List *list, const Look &k, Shown *s) {
    char *text = s->text;
    const SRC_Operand *valueOp = k.value >= 0 ? &list->repaints[k.value].op : nullptr;
    s->valueOp = valueOp;
    if (valueOp) {
        if (valueOp->kind == SRC_KIND_PWPPO) {
            STR_copy(text, "****", sizeof s->text);
        } else if (const char *v = PT_valueOf(valueOp)) {
            STR_copyUtf8(text, v, sizeof s->text);
            cutBrokenTail(text);
            if (valueOp->kind == SRC_KIND_PWCO)
                for (char *c = text; *c; ++c) *c = '*';
        } else if (valueOp->kind != SRC_KIND_COLOR && valueOp->kind != SRC_KIND_FONT) {
            SRC_readValue(text, valueOp->text, valueOp->kind);
        }
        if (k.factor >= 0 || k.offset >= 0) {
            double f = 1, o = 0;
            if (k.factor >= 0) PT_readDouble(&list->repaints[k.factor].op, &f);
            if (k.offset >= 0) PT_readDouble(&list->repaints[k.offset].op, &o);
            TF_scaleValue(text, sizeof s->text, f, o);
        }
    }
    const char *format = k.format >= 0 ? PT_valueOf(&list->repaints[k.format].op)
                                       : (valueOp ? VAL_formatOfSource(valueOp) : nullptr);
    if (k.format >= 0 && format) {
        VAL_toDisplay(format, text);
        VAL_cdsBoolean(format, text);
    }
    s->unit = k.unit >= 0 ? PT_valueOf(&list->repaints[k.unit].op)
                          : (valueOp ? VAL_linkedValueOfSource(valueOp) : nullptr);
    const TF_Format fmt = TF_parseFormatName(format);
    double number;
    if (fmt.kind != 0 && numberOf(text, &number)) {
        if (fmt.kind == 2) {
            TF_formatMetric(text, sizeof s->text, number, fmt.digits, s->unit, fmt.flag);
            s->unitUsed = true;
        } else {
            TF_formatNumber(text, sizeof s->text, number, fmt.digits, fmt.flag);
        }
    }
}

// The field's display pattern, or null.
const char *patternOf(ACT_List *list, const Look &k) {
    return k.pattern >= 0 ? PT_valueOf(&list->repaints[k.pattern].op) : nullptr;
}

bool isTimePattern(const char *pattern) {
    return pattern && std::strstr(pattern, "%t") != nullptr;
}

// The display pattern applied to the text; true when it shows the clock: a time pattern whose
// value (read raw when the text is not only digits) is empty.
bool applyPattern(const char *pattern, Shown *s) {
    char *text = s->text;
    // A lost value reads "Not available" in every field: a pattern would make it blank (a
    // number's conversion) or the clock (a time's).
    if (!pattern || VAL_isLost(text)) return false;
    char source[TF_TEXT_SIZE];
    STR_copy(source, text, sizeof source);
    const bool time = isTimePattern(pattern);
    if (time && !STR_isDigits(text) && s->valueOp) SRC_readValue(source, s->valueOp->text, s->valueOp->kind);
    TF_formatWithPattern(text, sizeof s->text, pattern, source);
    return time && !source[0];
}

// What a text read from the clock showed, to tell when the shown time moves on (0: no clock).
uint64_t clockMark(const char *text) {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (const char *c = text; *c; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 1099511628211ull;
    return h | 1;
}

// The unit after the patterned text.
void addUnit(OB_Object *ob, Shown *s) {
    char *text = s->text;
    if (QP_Settings.debug_level > 1) {
        LOG_printInt(0, " %d:\tTF :", ob->id);
        LOG_printStr(0, " \"%s\"\n", text);
    }
    if (s->unit && s->unit[0] && !s->unitUsed) {
        std::string withUnit = std::string(text) + " " + s->unit;
        STR_copyUtf8(text, withUnit.c_str(), sizeof s->text); // cut between characters when too long
    }
}

// The box: its interior, then a bevel or the outline.
void drawFrame(Look &k, const Box &b, int32_t corner, bool oldKind) {
    if (TEQ_getVersion() < 100 && k.outlineOn) k.bevel = true; // old pages show their frame as a bevel
    if (k.bevel) k.outlineOn = false;
    if (k.interiorOn && k.interiorAlpha != 0) {
        const int32_t i = PT_interiorInset(k, corner, oldKind);
        DR_fillRoundRectAlpha(b.x + i, b.y + i, b.w - 2 * i, b.h - 2 * i, corner, k.interior,
                              k.interiorAlpha);
    }
    if (k.bevel) {
        const int32_t j = !oldKind && k.width >= 1 ? k.width - 1 : 0;
        PT_drawBevel(b.x + j, b.y + j, b.w - 2 * j, b.h - 2 * j, k.objectAlpha);
    }
    PT_drawTextOutline(k, b.x, b.y, b.w, b.h, corner);
}

// The text inside the frame: scrolled when it is longer than the field and a scroll speed is
// set, else wrapped when asked.
void drawText(TF_Object *t, const Look &k, const char *text, const Box &b) {
    const int32_t m = k.width + (k.bevel ? 1 : 0);
    const int32_t avail = b.w - 2 * m;
    const char *shown = text;
    std::unique_ptr<char[]> wrapped;
    int32_t flags = k.flags;
    int fit = 0;
    const int chars = TF_utf8Length(text);
    if (k.speed > 0 && avail >= 5 && (GW_measureText(text, avail, &fit), chars > fit)) {
        flags &= ~(1 | 2 | 0x20);
        shown = TF_utf8Advance(text, TF_scrollOffset(&t->scrollStart, TF_nowMs(), chars, fit, k.speed));
    } else {
        t->scrollStart = 0;
        if (k.wrap) {
            flags |= 0x20;
            wrapped = TF_newWrappedText(text, avail);
            if (wrapped) shown = wrapped.get();
        }
    }
    if (CodesysPageMode == 2 && !k.bevel && k.width >= 1) {
        const int32_t l = k.widthRecord ? (k.outlineOn ? (k.width + 1) / 2 : 0) : (k.outlineOn ? k.width : 0);
        DR_drawTextAlpha(shown, b.x + l, b.y + l, b.w - 2 * l, b.h - 2 * l, flags, k.textColour, k.textAlpha);
    } else {
        // The text's rectangle holds its right and bottom edge (DR_drawText): it ends one pixel
        // short of the frame and bevel on the right, as it starts one pixel after them on the
        // left, and above them at the bottom, so right-aligned text never touches the frame.
        DR_drawTextAlpha(shown, b.x + m + 1, b.y + m, b.w - 2 * m - 3, b.h - 2 * m - 1, flags, k.textColour,
                         k.textAlpha);
    }
}

} // namespace

void TF_draw(OB_Object *ob, int32_t forced) {
    TF_Object *t = fieldOf(ob);
    ACT_List *list = OB_listOf(ob);
    PT_DrawStateScope keep; // the field's font and text colour end with the draw
    PT_resetToBase(ob);
    ob->state &= ~(OB_STATE_HIDDEN | OB_STATE_DISABLED);
    Look k;
    PT_initTextLook(&k, ob);
    const bool oldKind = ob->listFlags < 8; // painter kinds below 8 draw their bevel the older way
    bool changed = forced != 0;
    int16_t geo[4] = {ob->x, ob->y, ob->width, ob->height};
    uint16_t mask = 0;
    if (const int16_t hide = readLook(ob, list, oldKind, &k, geo, &changed, &mask)) {
        ob->state |= OB_STATE_HIDDEN | (hide == RP_HIDE_AND_DISABLE ? OB_STATE_DISABLED : 0);
        if (QP_Settings.debug_level > 1) LOG_printInt(0, " %d:\tTF : is hidden.\n", ob->id);
        return;
    }

    // Disabled look while the object's events are blocked.
    const int disabled = PT_applyDisabledLook(ob, list, &k, false);
    if (!PT_finishTextLook(list, &k, disabled)) return;

    // A field edited in the overlay shows the overlay only. What lies under the overlay may be
    // drawn over meanwhile, and the edit leaves the field's buffer holding the text typed, which
    // is then also the value read: the first draw after the edit counts as a change.
    if (TF_overlayEditId() == ob->id) {
        list->runtime = -1;
        return;
    }
    if (t->caret >= 0) return drawWhileEditing(ob, list, k, geo);
    changed = noteChanges(ob, list, k, mask, changed);

    Shown s;
    readValueText(list, k, &s);

    if (k.bevel) ob->drawFlags |= TF_FLAG_BEVEL;
    else ob->drawFlags &= ~TF_FLAG_BEVEL;
    if (geo[2] == 0 || geo[3] == 0) return;
    const Box b = boxOf(geo);
    const int32_t corner =
        k.corner >= 0 ? PT_getCornerSize(&list->repaints[k.corner].op, std::min(b.w, b.h)) : 0;
    // The text is compared as read. A field showing the clock changes whenever the shown time
    // does, with no value changing, so the next cycle walks the page again: a time pattern is
    // applied before the check, any other pattern only on a walk that draws.
    char read[TF_TEXT_SIZE];
    STR_copy(read, s.text, sizeof read);
    const char *pattern = patternOf(list, k);
    const bool time = isTimePattern(pattern);
    const uint64_t clock = time && applyPattern(pattern, &s) ? clockMark(s.text) : 0;
    if (clock) SRC_logClockRead();
    if (clock != t->clockShown) changed = true;
    if (!changed && std::strncmp(read, t->text, TF_TEXT_SIZE) == 0) return;
    if (!time) applyPattern(pattern, &s);

    // The shadow lies under the field: drawn only when the field itself is drawn, so that a
    // translucent edge is not laid over itself on every cycle.
    if (k.shadow >= 0) {
        const SRC_Operand &op = list->repaints[k.shadow].op;
        TF_drawShadowFromSource(GW_packXY(b.x, b.y), GW_packXY(b.w, b.h),
                                (k.interiorOn ? 1 : 0) | (k.outlineOn ? 2 : 0), op.text, op.kind);
    }
    if (selectionShown() && (ob->state & OB_STATE_FOCUSED) && k.interiorOn) k.interior = 0x444444;
    if (!(ob->drawFlags & TF_FLAG_CONSTANT)) STR_copyUtf8(t->text, read, TF_TEXT_SIZE);
    t->clockShown = clock;
    addUnit(ob, &s);

    drawFrame(k, b, corner, oldKind);
    DR_selectFont(k.font);
    if (s.valueOp && s.text[0]) drawText(t, k, s.text, b);
    if ((ob->state & OB_STATE_FOCUSED) && selectionShown())
        DR_drawRectStyledChecked(b.x + 4, b.y + 4, b.w - 8, b.h - 8, k.outline, 2, 1);
}

namespace {

// One '*' per character of a password.
void maskText(char *out, int size, const char *text) {
    int n = 0;
    for (int i = 0; text[i] && n < size - 1; i = STR_utf8NextEnd(text, i))
        out[n++] = '*';
    out[n] = 0;
}

// The field's text while it is edited with a caret: its frame, its text with the caret, or the
// whole text selected.
void TF_drawCaretEdit(OB_Object *ob, int32_t x, int32_t y, int32_t w, int32_t h, const FC_Font *font,
                      uint32_t interior, uint32_t outline, uint32_t textColour, bool password) {
    TF_Object *t = fieldOf(ob);
    char shown[TF_TEXT_SIZE];
    if (password) maskText(shown, sizeof shown, t->text);
    else STR_copy(shown, t->text, sizeof shown);
    DR_selectFont(font);
    DR_fillRect(x + 2, y + 2, w - 4, h - 4, interior);
    DR_drawFrame(x, y, w, h, outline);
    if (t->selectAll) {
        const int32_t tw = GW_textWidth(shown, w - 6);
        DR_fillRect(x + 2, y + 2, tw + 1, h - 4, outline);
        const uint32_t ink = textColour != outline ? textColour : (textColour == 0 ? 0xFFFFFF : 0);
        DR_drawText(shown, x + 2, y + 2, w - 4, h - 4, 4, ink);
        return;
    }
    DR_drawText(shown, x + 2, y + 2, w - 4, h - 4, 4, textColour);
    char before[TF_TEXT_SIZE];
    const int caret = std::clamp<int>(t->caret, 0, static_cast<int>(std::strlen(t->text)));
    if (password) {
        char head[TF_TEXT_SIZE];
        STR_copy(head, t->text, caret + 1 < TF_TEXT_SIZE ? caret + 1 : TF_TEXT_SIZE);
        maskText(before, sizeof before, head);
    } else {
        STR_copy(before, t->text, caret + 1 < TF_TEXT_SIZE ? caret + 1 : TF_TEXT_SIZE);
    }
    DR_fillRect(x + 2 + GW_textWidth(before, w), y + 2, 1, h - 4, outline);
}

// Named keys offered to the field (224): the editing keys act on the focused field; the key is
// the field's own when it is its first function-key name.
int16_t TF_namedKey(OB_Object *ob, const char *name) {
    TF_Object *t = fieldOf(ob);
    ACT_List *list = OB_listOf(ob);
    if (name && (ob->state & OB_STATE_FOCUSED) && MH_getInputFlag()) {
        if (std::strcmp(name, "+/-") == 0) TF_onChar(ob, 5, 0);
        else if (std::strcmp(name, "BACKSPACE") == 0) TF_onChar(ob, 8, 0);
        else if (std::strcmp(name, "DELETE") == 0 || std::strcmp(name, "DEL") == 0) TF_onChar(ob, 127, 0);
        else if (std::strcmp(name, "HOME") == 0 || std::strcmp(name, "END") == 0) {
            const int16_t old = t->caret;
            if (name[0] == 'H') t->caret = 0;
            else if (t->caret >= 0 && t->text[0]) t->caret = static_cast<int16_t>(std::strlen(t->text));
            t->selectAll = 0;
            if (t->caret != old) VM_requestRedraw(1);
        }
    }
    return name && list->fkeys && list->fkeyCount > 0 && list->fkeys[0] && std::strcmp(list->fkeys[0], name) == 0;
}

} // namespace

int16_t TF_onChar(OB_Object *ob, int32_t c, uint32_t flags) {
    TF_Object *t = fieldOf(ob);
    if (!(ob->state & OB_STATE_FOCUSED)) return -1;
    // A constant text has no buffer of its own to type into.
    if (ob->drawFlags & TF_FLAG_CONSTANT) return -1;
    if (flags & 4) return ob->id;
    // While a keypad page edits the field, typed characters are the keypad's (the key dispatch
    // hands them to its entry): what the field shows is the keypad's to write.
    if (!(flags & 2) && TF_keypadEditId() == ob->id && VM_isKeypadOpen()) return -1;
    const bool secret = KP_isSecret() != 0;
    if (flags & 2) {
        if (c == 'a' || c == 1) {
            t->selectAll = 1;
        } else if (c == 'c' || c == 3) {
            if (!secret) STR_copy(TF_copyBuffer(), t->text, TF_TEXT_SIZE); // a password is never copied
        } else if (c == 'v' || c == 22) {
            STR_copyUtf8(t->text, TF_copyBuffer(), TF_TEXT_SIZE);
            t->selectAll = 0;
            t->modified = 1;
            t->length = static_cast<int16_t>(std::strlen(t->text));
            if (t->caret >= 0) t->caret = t->length;
            if (TF_overlayEditId() == ob->id) TF_refreshOverlay(ob);
            VM_requestRedraw(1);
        }
        return ob->id;
    }
    int len = static_cast<int>(std::strlen(t->text));
    if (!SUB_hasArea()) { // the edit overlay
        if (TF_takeOverlayText(ob)) t->modified = 1;
        if (c != 0) {
            if (!t->editing) {
                if (c == 8) t->text[STR_utf8PrevStart(t->text, len)] = 0;
                else {
                    t->text[0] = 0;
                    TF_applyEditKey(ob->id, c);
                }
                // The typed text is the start of the edit: kept when the edit opens.
                t->modified = 1;
                TF_onClick(ob);
            } else {
                TF_applyEditKey(ob->id, c);
                TF_refreshOverlay(ob);
            }
        }
    } else { // in place, with a caret
        if (!MH_getInputFlag()) return ob->id;
        if (t->caret == -1) TF_onClick(ob);
        char *text = t->text;
        len = static_cast<int>(std::strlen(text));
        int caret = std::clamp<int>(t->caret, 0, len);
        if (c == 5) { // sign toggle
            if (text[0] == '-') {
                std::memmove(text, text + 1, static_cast<size_t>(len));
                if (caret > 0) --caret;
            } else if (text[0] >= '0' && text[0] <= '9' && len + 1 < TF_TEXT_SIZE) {
                std::memmove(text + 1, text, static_cast<size_t>(len) + 1);
                text[0] = '-';
                ++caret;
            }
        } else if (c == 8) {
            if (t->selectAll) {
                text[0] = 0, caret = 0;
            } else if (caret > 0) {
                const int from = STR_utf8PrevStart(text, caret);
                std::memmove(text + from, text + caret, static_cast<size_t>(len - caret) + 1);
                caret = from;
            }
        } else if (c == 127) {
            if (t->selectAll) text[0] = 0, caret = 0;
            else if (text[caret]) {
                const int to = STR_utf8NextEnd(text, caret);
                std::memmove(text + caret, text + to, static_cast<size_t>(len - to) + 1);
            }
        } else if (c >= 32) {
            if (t->selectAll) text[0] = 0, caret = 0, len = 0;
            char utf8[8];
            const int n = STR_utf8Encode(static_cast<uint32_t>(c), utf8);
            if (n > 0 && len + n < TF_TEXT_SIZE) {
                std::memmove(text + caret + n, text + caret, static_cast<size_t>(len - caret) + 1);
                std::memcpy(text + caret, utf8, static_cast<size_t>(n));
                caret += n;
            }
        }
        t->caret = static_cast<int16_t>(caret);
        t->length = static_cast<int16_t>(std::strlen(text));
        VM_requestRedraw(1);
    }
    t->selectAll = 0;
    t->modified = 1;
    return ob->id;
}

// The caret one character on or back (never inside one), while the field is edited with a caret.
static void moveCaret(OB_Object *ob, int (*step)(const char *, int)) {
    TF_Object *t = fieldOf(ob);
    if (!(ob->state & OB_STATE_FOCUSED) || t->caret < 0) return;
    t->caret = static_cast<int16_t>(step(t->text, t->caret));
    t->selectAll = 0;
    VM_requestRedraw(1);
}

void TF_cursorRight(OB_Object *ob) {
    moveCaret(ob, STR_utf8NextEnd);
}

void TF_cursorLeft(OB_Object *ob) {
    moveCaret(ob, STR_utf8PrevStart);
}

void TF_commit(OB_Object *ob) {
    TF_Object *t = fieldOf(ob);
    t->modified = 0;
    TF_writeKeypadValue(t->text);
    VM_requestFullRedraw();
}

void TF_onClick(OB_Object *ob) {
    ACT_List *list = OB_listOf(ob);
    TF_startEdit(ob, MOUSE_DOWN);
    PT_runEventActions(ob, list, MOUSE_DOWN, nullptr);
    TF_startEdit(ob, MOUSE_UP);
    PT_runEventActions(ob, list, MOUSE_UP, nullptr);
}

int16_t TextFieldP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    TF_Object *t = fieldOf(ob);
    ACT_List *list = OB_listOf(ob);
    const auto *p = static_cast<const OB_Point *>(data);
    switch (message) {
    case OB_MSG_DRAW:
    case OB_MSG_DRAW_CHANGED:
        PT_drawOnMessage(ob, message, TF_draw);
        return id;
    case OB_MSG_LOST_FOCUS:
    case OB_MSG_DESTROY:
        // What the overlay holds counts, also when its own message is still queued.
        if (TF_takeOverlayText(ob)) t->modified = 1;
        if (t->modified) TF_commit(ob);
        TF_endEdit(ob);
        ob->state &= ~OB_STATE_FOCUSED;
        return id;
    case OB_MSG_GAINED_FOCUS:
        ob->state |= OB_STATE_FOCUSED;
        return id;
    case OB_MSG_TAB_INDEX:
        // Only a query: asked as for 223, so that it never arms a long press.
        if ((ob->drawFlags & TF_FLAG_CONSTANT) || (ob->state & OB_STATE_DISABLED) ||
            !PT_hasActiveMouseAction(list, MOUSE_UP))
            return -1;
        return id;
    case OB_MSG_ACTIVATE:
    case OB_MSG_LEAVE_EDIT:
        // ENTER (only while a key press is dispatched) and the edit toggle: a field that is not
        // being edited is clicked, an edit ends (written when the text was changed).
        if (message == OB_MSG_ACTIVATE && !MH_getInputFlag()) return id;
        if (!t->editing) {
            t->selectAll = 0;
            TF_onClick(ob);
        } else {
            if (TF_takeOverlayText(ob)) t->modified = 1;
            if (t->modified) {
                TF_commit(ob);
                KP_postEnterKey();
            }
            OB_endEdit();
            TF_unbindEditKeys(ob);
            if (message == OB_MSG_LEAVE_EDIT) TF_closeOverlayEdit(ob);
        }
        if (message == OB_MSG_ACTIVATE && data) *static_cast<int32_t *>(data) = 1;
        return id;
    case OB_MSG_KEY_NEXT:
    case OB_MSG_KEY_PREV: // RIGHT and LEFT while the field is edited with a caret
        if (MH_getInputFlag()) {
            if (message == OB_MSG_KEY_NEXT) TF_cursorRight(ob);
            else TF_cursorLeft(ob);
        }
        return id;
    case OB_MSG_INPUT_CONFIRMED:
        if (TF_takeOverlayText(ob)) t->modified = 1;
        if (t->modified) TF_commit(ob);
        if (data && *static_cast<const int32_t *>(data) == 13) {
            KP_postEnterKey();
            OB_endEdit();
        }
        return id;
    case OB_MSG_CHAR:
        return TF_onChar(ob, argument, data ? (*static_cast<const uint32_t *>(data) & 0xFF) : 0);
    case OB_MSG_FKEY:
        return TF_namedKey(ob, static_cast<const char *>(data));
    case OB_MSG_POINTER_DOWN:
        t->pressed = 0;
        if ((ob->state & (OB_STATE_DISABLED | OB_STATE_HIDDEN)) || !p || !OB_hitRect(ob, p)) return -1;
        if (!PT_hasActiveMouseAction(list, MOUSE_DOWN)) return -1;
        PT_logPress(ob, data);
        t->pressed = 1;
        PT_runEventActions(ob, list, MOUSE_DOWN, data);
        return id;
    case OB_MSG_POINTER_UP: {
        // A release after this field's own press is its click.
        const bool pressed = t->pressed;
        t->pressed = 0;
        // A hidden field (a closed dialog's) takes no click: the pointer is for what is shown.
        if ((ob->state & OB_STATE_HIDDEN) || !p || !OB_hitRect(ob, p)) return -1;
        int16_t answer = -1;
        if (pressed) {
            t->selectAll = 1;
            TF_startEdit(ob, MOUSE_DOWN);
            answer = id;
        }
        if (TF_startEdit(ob, MOUSE_UP)) answer = id;
        PT_runEventActions(ob, list, MOUSE_UP, data);
        return answer;
    }
    case OB_MSG_GAINED_EVENT:
    case OB_MSG_LOST_EVENT:
        PT_focusActions(ob, message);
        return id;
    case OB_MSG_HAS_ACTION:
        if (t->editing) return 1;
        return (ob->state & OB_STATE_DISABLED) ? 0 : static_cast<int16_t>(PT_hasActiveMouseAction(list, MOUSE_UP));
    case OB_MSG_INPUT_KIND:
        return OB_INPUT_TEXT_FIELD;
    case OB_MSG_RESCALED:
        PT_storeBase(ob);
        return id;
    case OB_MSG_WANTS_POINTER:
        return p && OB_hitRect(ob, p) ? static_cast<int16_t>(PT_hasActiveMouseAction(list, MOUSE_UP)) : 0;
    case OB_MSG_SECONDARY_TAP:
        return p && OB_hitRect(ob, p) && OB_showActionText(list, p->x, p->y) ? id : -1;
    case OB_MSG_PREFETCH:
        return PT_prefetch(list, data);
    case OB_MSG_END_EDIT:
        // Escape in the overlay leaves the keypad's write-done mark cleared.
        if (argument == 27 && TF_overlayEditId() == id) CO_writeValue("_KEYPAD_LEAVE_WRITEDONE", "0");
        TF_endEdit(ob);
        return id;
    default:
        return OB_defaultNotify(id, message, argument, data);
    }
}
