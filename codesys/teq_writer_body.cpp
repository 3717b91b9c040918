// TEQ writer: the body of a painter object (its action and repaint sections), built from the
// element record. Each section is written into its own buffer first, so the count written
// before it is the number of records it holds.
#include "codesys/teq_writer_internal.h"

#include "codesys/cds2_numbers.h"
#include "engine/action_exec.h"
#include "engine/operands.h"
#include "engine/repaint_types.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A property counts as set only when its list has a pointer and at least one token, so a null list
// and an empty one are treated alike throughout this code.
bool has(const CDS2_TokenList &l) {
    return l.count > 0 && l.tokens != nullptr;
}
// One token can be written straight into a record as an operand. A longer list is an expression,
// and records then refer to the container that holds its result.
bool single(const CDS2_TokenList &l) {
    return l.count == 1 && l.tokens != nullptr;
}

// A token of a list by position, or an empty constant when the list is shorter.
CDS2_Token tokenAt(const CDS2_TokenList &l, int i) {
    // Null lists, positions outside the list and tokens without text fall through to the empty
    // constant, so callers can use the text without a null test. Asking for token 5 of a
    // four-token list gives "".
    if (l.tokens != nullptr && i >= 0 && i < l.count && l.tokens[i].text != nullptr) return l.tokens[i];
    return {CDS2_TOK_CONST, ""};
}

// An operand as the records need it: the text and the kind that says how to read it. The text is
// an owned copy, so a container name built in a temporary string can be returned in it.
struct Src {
    std::string text;
    int kind;
};

// A property's source: its single token, or the container of its expression.
Src source(const CDS2_TokenList &l, const std::string &container) {
    // A null token text becomes an empty string, because a std::string must not be built from
    // null. An empty list also ends up at the container name, so callers test has() first.
    if (single(l)) return {l.tokens[0].text ? l.tokens[0].text : "", CDS_mapEventKind(l.tokens[0].kind)};
    return {container, SRC_KIND_CO};
}

// Two lowercase hex digits per channel with leading zeros: {255, 128, 0} gives "#ff8000".
std::string colourText(const uint8_t c[3]) {
    return TEQW_format("#%.2x%.2x%.2x", c[0], c[1], c[2]);
}

// Writes a complete unconditional repaint. putRepaint leaves the condition still to be written,
// and header 4 fills that place with "no condition", the same value noCondition() writes.
void repaint(int type, int kind, const std::string &value) {
    CODESYSTEQWRITER_putRepaint(type, kind, value.c_str());
    CODESYSTEQWRITER_putActionHeader(4);
}

// A repaint with a constant colour whose condition the caller writes next.
void repaintColourStart(int type, const uint8_t rgb[3]) {
    // This record is written field by field, so it has to be added to the sink's count here.
    // Without it the count in front of the section would be lower than the number of records that
    // follow.
    TEQW_sink()->records++;
    CODESYSTEQWRITER_putVarint(11);
    CODESYSTEQWRITER_putVarint(type);
    CODESYSTEQWRITER_putColourOperand(rgb);
}

// The unconditional form: the colour record is closed at once with header 4, so nothing may be
// written for its condition afterwards.
void repaintColour(int type, const uint8_t rgb[3]) {
    repaintColourStart(type, rgb);
    CODESYSTEQWRITER_putActionHeader(4);
}

// A repaint whose condition the caller writes next.
void repaintStart(int type, int kind, const std::string &value) {
    // Leaves the record open. The next thing written must be exactly one condition, or the fields
    // after it would be read out of step.
    CODESYSTEQWRITER_putRepaint(type, kind, value.c_str());
}

// A repaint from a property: its single operand, or the container its computed block fills.
void propertyRepaint(int type, const CDS2_TokenList &property, const std::string &container) {
    // Call this for a property that is set; an unset one would yield a reference to its container
    // instead of no record.
    Src s = source(property, container);
    repaint(type, s.kind, s.text);
}

// A colour repaint whose condition the caller writes next: the element's colour, or the
// value of its colour property when it has one.
void colourPropertyStart(int type, const CDS2_TokenList &property, const uint8_t rgb[3],
                         const std::string &container) {
    // Both paths end with the condition still open, so the caller writes one condition after this
    // call whichever path was taken.
    if (!has(property)) {
        repaintColourStart(type, rgb);
        return;
    }
    Src s = source(property, container);
    repaintStart(type, s.kind, s.text);
}

// The record is open after this call too: callers follow it with noCondition() or with a real
// condition before they start another record.
void emptyAction(int type, int event) {
    CODESYSTEQWRITER_emitEmptyAction(type, event);
}
void noCondition() {
    CODESYSTEQWRITER_putActionHeader(4);
}

// Skips one sign and then one decimal point, and looks at a single character after them. "-.5" and
// "12abc" pass, while "abc", "+" and an empty text do not. The cast is needed because isdigit is
// undefined for negative char values.
bool beginsWithNumber(const char *t) {
    if (*t == '+' || *t == '-') ++t;
    if (*t == '.') ++t;
    return std::isdigit((unsigned char)*t) != 0;
}

// The text input mode packed into the flags. Zero means no text input; 2 makes textRepaints pick
// other operand kinds for the displayed value.
int textInput(const TEQ_EmitRecord *r) {
    return (int)((r->flags & TEQ_F_TEXT_INPUT_MASK) >> TEQ_F_TEXT_INPUT_SHIFT);
}
int frameMode(const TEQ_EmitRecord *r) {
    return (int)((r->flags & TEQ_F_FRAME_MODE_MASK) >> TEQ_F_FRAME_MODE_SHIFT);
}
// These five lists feed the same four move containers, so one of them being set is enough to
// require the whole group of moves.
bool anyMoveList(const CDS2_TokenList *p) {
    return has(p[TEQ_P_LEFT]) || has(p[TEQ_P_RIGHT]) || has(p[TEQ_P_TOP]) || has(p[TEQ_P_BOTTOM]) ||
           has(p[TEQ_P_SCALE]);
}
// The counterpart of anyMoveList for an enclosing frame, which keeps its lists in named fields
// instead of a property array.
bool anyFrameMoveList(const TEQ_Frame *f) {
    return has(f->left) || has(f->right) || has(f->top) || has(f->bottom) || has(f->scale);
}

// Compares the level number, as a string constant, with currentuserlevel. It supplies just the
// condition, so it must follow an action or repaint that was left open.
void levelCondition(int k) {
    std::string level = std::to_string(k);
    CODESYSTEQWRITER_putCondition(1, level.c_str(), SRC_KIND_STRING, "currentuserlevel", 1, 0, 0);
}

// The comparison of an enable condition as a leaf (for the AND of the hide condition).
void enableLeaf(const CDS2_TokenList &l, const std::string &container) {
    // A single token is compared with "1", or with "0" when it is negated. A computed expression
    // is tested through its container against "0" with operator 3. No header is written here: the
    // caller must already have written the one that joins the leaves.
    if (single(l)) {
        const CDS2_Token &t = l.tokens[0];
        CODESYSTEQWRITER_putComparisonLeaf(1, SRC_KIND_STRING, CDS2_isNegated(t.kind) ? "0" : "1",
                                           CDS_mapEventKind(t.kind), t.text);
    } else {
        CODESYSTEQWRITER_putComparisonLeaf(3, SRC_KIND_CO, container.c_str(), SRC_KIND_STRING, "0");
    }
}

// hideCondition and hideRepaints both take the name from here, so the input block and the hiding
// test the same container. Table cells are named by cell index, other elements by object index:
// index 7 gives "$BS12_hideRes.7".
std::string hideContainer(const TEQ_EmitRecord *r) {
    if (r->flags & TEQ_F_TABLE_CELL) return TEQW_format("$BS12_hideCellRes.%i", r->cellIndex);
    return TEQW_format("$BS12_hideRes.%i", r->objectIndex2);
}

// Writes the condition for blocking input on a hidden element. Without an action of kind 3 or 4 it
// is the plain hide condition. With one, the variable of that action must also hold the tested
// value, so the block does not apply while the variable has its other value.
void hideCondition(const TEQ_EmitRecord *r) {
    const std::string container = hideContainer(r);
    const TEQ_ElementAction *tap = nullptr;
    // The search stops at the first match, so with several such actions the first one's variable
    // decides.
    for (int i = 0; r->actions && i < r->actionCount && !tap; ++i)
        if (r->actions[i].kind == 3 || r->actions[i].kind == 4) tap = &r->actions[i];
    if (tap == nullptr) {
        CODESYSTEQWRITER_emitAccessCondition(&r->invisible, container.c_str(), 0);
        return;
    }
    // The AND header comes before its operands, and exactly two leaves must follow it.
    CODESYSTEQWRITER_putActionHeader(1); // AND
    enableLeaf(r->invisible, container);
    CODESYSTEQWRITER_putComparisonLeaf(1, tap->destinationKind, tap->destination, SRC_KIND_STRING,
                                       tap->kind == 3 ? "0" : "1");
}

// Callers skip a condition whose operator is 0, which marks it as not set.
void recordCondition(const TEQ_RecordCondition &c) {
    CODESYSTEQWRITER_putCondition(c.op, c.left, c.leftKind, c.right, c.rightKind, 0, 0);
}

// Walks from the innermost frame outwards. One frame with actions anywhere in the chain is enough
// to suppress the element's own actions.
bool blockedByFrame(const TEQ_EmitRecord *r) {
    for (const TEQ_Frame *f = r->frame; f; f = f->parent)
        if (f->hasActions) return true;
    return false;
}

// One group of records for an element action; returns nothing, the section counts them.
void elementAction(const TEQ_ElementAction &a) {
    // A kind without a case writes nothing. actionSection compares record counts afterwards, so
    // such an action does not count as an action by itself.
    switch (a.kind) {
    case TEQ_ACTION_WRITE:
        CODESYSTEQWRITER_emitWriteAction(a.source, a.sourceKind, a.destination, a.destinationKind, a.event);
        break;
    case TEQ_ACTION_TOGGLE:
        TEQW_putPlainActionStart(ACT_TOGGLE, SRC_KIND_STRING, "", a.destinationKind, a.destination, a.event);
        noCondition();
        break;
    case TEQ_ACTION_TAP_ON:
    case TEQ_ACTION_TAP_OFF: {
        // A tap is a pair of writes, the first with event 0 and the second with event 1. TAP_ON
        // writes "1" and then "0"; TAP_OFF writes "0" and then "1".
        const bool on = a.kind == TEQ_ACTION_TAP_ON;
        CODESYSTEQWRITER_emitWriteAction(on ? "1" : "0", SRC_KIND_STRING, a.destination, a.destinationKind,
                                         0);
        // For process values a sleep record goes between the two writes, with "250" for TAP_ON and
        // "200" for TAP_OFF. It must stay between them to separate the two values.
        if (SRC_isProcessValueKind(a.destinationKind)) {
            TEQW_putPlainActionStart(ACT_DO_SLEEP, SRC_KIND_STRING, "", SRC_KIND_STRING, on ? "250" : "200", 0);
            noCondition();
        }
        CODESYSTEQWRITER_emitWriteAction(on ? "0" : "1", SRC_KIND_STRING, a.destination, a.destinationKind,
                                         1);
        break;
    }
    case TEQ_ACTION_INCREMENT:
        CODESYSTEQWRITER_emitIncrement(a.source, a.sourceKind, a.destination, a.destinationKind, a.event);
        break;
    case TEQ_ACTION_EXPRESSION:
        // One token needs no evaluation and becomes a plain write; a longer list goes through the
        // expression writer. An empty list writes nothing. Both forms use event 1, not the event
        // stored in the action.
        if (single(a.tokens))
            CODESYSTEQWRITER_emitWriteAction(a.tokens.tokens[0].text,
                                             CDS_mapEventKind(a.tokens.tokens[0].kind), a.destination,
                                             a.destinationKind, 1);
        else if (has(a.tokens))
            CODESYSTEQWRITER_emitExpression(&a.tokens, a.destination, a.destinationKind, 1, 1);
        break;
    case TEQ_ACTION_SLEEP:
        // The length of the sleep travels in the action's destination fields, so it may be a
        // constant or a variable according to its kind.
        TEQW_putPlainActionStart(ACT_DO_SLEEP, SRC_KIND_STRING, "", a.destinationKind, a.destination, 1);
        noCondition();
        break;
    default:
        break;
    }
}

// Writes the element's own actions first, then the type-15 records whose conditions block input:
// disabled, hidden, or a user level without access. Records of the enclosing frames follow, then
// the element's own levels, and the special actions come last.
void actionSection(TEQ_EmitRecord *r) {
    const bool pageMode2 = TEQW_state().pageMode == 2;
    const bool blocked = blockedByFrame(r);
    const bool special = r->specialActionCount > 0 && r->specialActions != nullptr;
    const int n = r->actions ? r->actionCount : 0;
    TEQW_Buffer *section = TEQW_sink();

    // The type-36 record is written once per element. It stands in front of the actions, except
    // with exactly one action, where it is written after them further down.
    if (r->actionCount != 1) {
        emptyAction(36, 3);
        noCondition();
    }
    // Taken after the leading type-36 record, so that record is not mistaken for an action when
    // the default action is decided below.
    const int before = section->records;
    if (!blocked)
        for (int i = 0; i < n; ++i)
            elementAction(r->actions[i]);
    if (!blocked) {
        if (r->classByte == 15) {
            // This record carries an extra operand, which has to be written between the action
            // start and the condition.
            CODESYSTEQWRITER_putActionStart(8, SRC_KIND_STRING, "", SRC_KIND_STRING, "", 0);
            const int kinds[1] = {SRC_KIND_STRING};
            const char *values[1] = {r->text2};
            CODESYSTEQWRITER_putExtraOperands(1, kinds, values);
            noCondition();
            TEQW_putPlainActionStart(6, SRC_KIND_CO, r->text1, SRC_KIND_STRING, "", 0);
            noCondition();
        }
        // An empty format writes no record. Class 9 reaches this without the two records above,
        // which belong to class 15 alone.
        if ((r->classByte == 15 || r->classByte == 9) && r->format[0]) {
            TEQW_putPlainActionStart(7, SRC_KIND_CO, r->format, SRC_KIND_STRING, "", 0);
            noCondition();
        }
    }
    if (r->actionCount == 1) {
        emptyAction(36, 3);
        noCondition();
    }
    // Needs a displayed text as well as a text input mode. The write to _KEYPAD_TEXT is added only
    // when a keypad text is present.
    if (!blocked && r->classByte == 5 && r->textKind1 != 0 && textInput(r) != 0) {
        emptyAction(3, 0);
        noCondition();
        if (r->keypad[0])
            CODESYSTEQWRITER_emitWriteAction(r->keypad, SRC_KIND_STRING, "_KEYPAD_TEXT", SRC_KIND_CO, 0);
    }
    // True when any record was added since the count was taken. With exactly one action this
    // includes the trailing type-36 record.
    const bool counted = section->records > before;
    // The default action is for pages of mode 2, and only when nothing else would react: no frame
    // takes the input, no action was counted, there are no special actions, and the flag does not
    // forbid it.
    if (pageMode2 && !blocked && !(r->flags & TEQ_F_NO_DEFAULT_ACTION) && !counted && !special) {
        emptyAction(45, 0);
        noCondition();
    }
    if (has(r->disable)) {
        emptyAction(15, 3);
        std::string c = TEQW_format("$BS12_disableRes.%i", r->objectIndex2);
        CODESYSTEQWRITER_emitAccessCondition(&r->disable, c.c_str(), 0);
    }
    // This is a second, separate blocking record, so an element with both a disable list and an
    // input condition gets one for each.
    if (r->inputCondition.op != 0) {
        emptyAction(15, 3);
        recordCondition(r->inputCondition);
    }
    // Blocking a hidden element matters only if it has something to trigger, so the last test asks
    // for a counted action, special actions or a permitted default action.
    if (pageMode2 && has(r->invisible) && !(r->flags & TEQ_F_KEEP_VISIBLE) &&
        (counted || special || !(r->flags & TEQ_F_NO_DEFAULT_ACTION))) {
        emptyAction(15, 3);
        hideCondition(r);
    }
    // Tests the low bit of each two-bit level group, whereas levelRepaints asks for both bits.
    // With mask 0x0D (binary 1101), level 0 holds 01 and is only blocked, while level 1 holds 11
    // and is blocked and hidden.
    auto levelActions = [](uint32_t mask) {
        for (int k = 0; k < 8; ++k)
            if (mask & (1u << (2 * k))) {
                emptyAction(15, 3);
                levelCondition(k);
            }
    };
    // Goes through the whole chain of frames, innermost first, so conditions of outer frames reach
    // the element too. This also happens when a frame suppresses the element's own actions.
    for (const TEQ_Frame *f = r->frame; f; f = f->parent) {
        if (has(f->disable)) {
            emptyAction(15, 3);
            std::string c = TEQW_format("$BS12_g_disableRes.%d", f->index);
            CODESYSTEQWRITER_emitAccessCondition(&f->disable, c.c_str(), 0);
        }
        if (pageMode2 && has(f->invisible)) {
            emptyAction(15, 3);
            std::string c = TEQW_format("$BS12_g_hideRes.%d", f->index);
            CODESYSTEQWRITER_emitAccessCondition(&f->invisible, c.c_str(), 0);
        }
        levelActions(f->accessMask);
    }
    levelActions(r->accessMask);
    // The callback runs while the action buffer is still the sink, so the records it writes to the
    // sink belong to this section.
    if (special) r->specialActions(r->specialActionsArg);
}

// Type-2 records for the user levels whose two bits are both set.
void levelRepaints(uint32_t mask) {
    // The shift binds tighter than the mask, so this reads bits 2k and 2k+1. The values 1 and 2
    // give no repaint here.
    for (int k = 0; k < 8; ++k)
        if ((mask >> (2 * k) & 3u) == 3u) {
            repaintStart(RP_HIDE, SRC_KIND_STRING, "");
            levelCondition(k);
        }
}

void textRepaints(TEQ_EmitRecord *r) {
    // In mode 2 the displayed value is written with kind 9 in place of 1, and kind 10 in place of
    // the container kind.
    const int hidden = textInput(r) == 2;
    const int type = r->classByte == 3 ? RP_ITEM : RP_VALUE;
    switch (r->textKind1) {
    case 1:
        repaint(type, hidden ? 9 : 1, r->text1);
        break;
    case 2:
        // Any text input mode, not just mode 2, changes the kind from 2 to 1 here.
        repaint(type, textInput(r) ? 1 : 2, r->text1);
        break;
    case 3:
        repaint(type, SRC_KIND_STRING, r->text1);
        break;
    case 4:
        repaint(type, 4, r->text2);
        break;
    case 5:
    case 33:
        // Without a text of its own the element shows the container that holds its computed text,
        // named by object index.
        if (r->text1[0] == 0) {
            repaint(type, SRC_KIND_CO, TEQW_format("$BS64_textDispRes.%i", r->objectIndex2));
        } else if (r->textKind1 == 5) {
            repaint(type, hidden ? 10 : SRC_KIND_CO, r->text1);
        } else {
            // For a variable v the text becomes "$BS64_enum_v[@CO_v@]", an entry selected by the
            // variable's value. A second repaint then shows the variable itself under a condition
            // on the element's toggleSrc container, so the unconditional record has to come first.
            const std::string v = r->text1;
            const std::string e = "$BS64_enum_" + v + "[@CO_" + v + "@]";
            repaint(type, hidden ? 10 : SRC_KIND_CO, e);
            repaintStart(type, 1, v);
            std::string c = TEQW_format("$BS12_toggleSrc.%d", r->elementIndex);
            CODESYSTEQWRITER_putCondition(1, c.c_str(), SRC_KIND_CO, "1", SRC_KIND_STRING, 0, 0);
        }
        break;
    default:
        repaint(type, SRC_KIND_STRING, "");
        break;
    }
    // Independent of the first text. Kinds 1, 2, 3 and 5 are passed on unchanged as the operand
    // kind; kind 4 takes its text from text2, as it does above.
    if (r->textKind2 != 0) {
        switch (r->textKind2) {
        case 1:
        case 2:
        case 3:
        case 5:
            repaint(RP_FURTHER_ITEM, r->textKind2, r->text1);
            break;
        case 4:
            repaint(RP_FURTHER_ITEM, 4, r->text2);
            break;
        default:
            repaint(RP_FURTHER_ITEM, SRC_KIND_STRING, "");
            break;
        }
    }
    if ((r->textKind1 == 4 || r->textKind2 == 4) && frameMode(r) == 1)
        repaint(RP_PICTURE_FIT, SRC_KIND_STRING, (r->flags & TEQ_F_ISOTROPIC) ? "1" : "");
    // Everything below concerns the look of a value text, so elements without one stop here with
    // no multi-line, colour or alignment records.
    if (!CODESYSTEQWRITER_hasValueText(r)) return;
    if (r->classByte == 3 || r->classByte == 5) repaint(RP_MULTI_LINE, SRC_KIND_STRING, "");
    const CDS2_TokenList &textColour = r->props[TEQ_P_TEXT_COLOUR];
    // Either the flag or the property is enough. When both are present the property wins over the
    // fixed colour.
    if ((r->flags & TEQ_F_FONT_COLOUR) || has(textColour)) {
        if (!has(textColour)) {
            repaintColour(RP_TEXT_COLOUR, r->font);
        } else {
            propertyRepaint(RP_TEXT_COLOUR, textColour, TEQW_format("$BS12_fontColRes.%i", r->objectIndex2));
        }
    }
    // Maps alignment bits to repaint types. Bits can combine: alignment 5 is 1 + 4 and gives types
    // 6 and 8.
    static constexpr struct {
        uint8_t bit;
        int type;
    } kAlign[] = {{1, 6}, {2, 7}, {4, 8}, {8, 30}};
    // The value 128 means the alignment is decided at run time. The same four repaint types are
    // written, each conditional on one value of the horizontal or vertical container. The test is
    // for equality, so 128 combined with other bits takes the fixed path instead.
    if (r->alignment == 128) {
        const std::string hor = TEQW_format("$BS12_txtAlHor.%d", r->elementIndex);
        const std::string ver = TEQW_format("$BS12_txtAlVer.%d", r->elementIndex);
        const struct {
            int type;
            const std::string *container;
            const char *value;
        } kFrom[] = {{7, &hor, "1"}, {8, &hor, "2"}, {6, &ver, "1"}, {30, &ver, "2"}};
        for (const auto &a : kFrom) {
            repaintStart(a.type, SRC_KIND_STRING, "");
            CODESYSTEQWRITER_putCondition(1, a.container->c_str(), SRC_KIND_CO, a.value, SRC_KIND_STRING, 0,
                                          0);
        }
    } else {
        for (const auto &a : kAlign)
            if (r->alignment & a.bit) repaint(a.type, SRC_KIND_STRING, "");
    }
}

// An unset list writes nothing, while an expression of several tokens writes the record with an
// empty constant. With numbersOnly a constant such as "abc" is also replaced by an empty one;
// variables pass unchanged.
void limitRepaint(int type, const CDS2_TokenList &l, bool numbersOnly) {
    if (!has(l)) return;
    if (!single(l)) {
        repaint(type, SRC_KIND_STRING, "");
        return;
    }
    const CDS2_Token &t = l.tokens[0];
    const int kind = CDS_mapEventKind(t.kind);
    const char *text = t.text ? t.text : "";
    if (numbersOnly && kind == SRC_KIND_STRING && !beginsWithNumber(text))
        repaint(type, SRC_KIND_STRING, "");
    else
        repaint(type, kind, text);
}

// What the steps of the repaint section share about one element.
struct Element {
    TEQ_EmitRecord *r;
    const CDS2_TokenList *p; // the element's properties
    int i1, i2;              // the object indices its containers are named by
    // hasActions covers both the pointer and the count, so the steps may index the actions once it
    // is true. polyline stands for class 13.
    bool barMarks, polyline, hasActions;
    // Taken from the flags after the gradient step has cleared the outline bits. The steps only
    // compare them with 0.
    int interiorMode, outlineMode;
};

// Tooltip, bevel, the converted-page mark, corners, pie angles, fill and frame switches.
void shapeRepaints(const Element &e) {
    TEQ_EmitRecord *r = e.r;
    const CDS2_TokenList *p = e.p;
    if (r->tooltip[0]) // 2
        repaint(RP_TOOLTIP, SRC_KIND_STRING, r->tooltip);
    // The bevel needs one of these classes, an interior mode other than 0 and the input flag
    // together.
    if ((r->classByte == 3 || r->classByte == 5 || r->classByte == 15) && e.interiorMode != 0 &&
        (r->flags & TEQ_F_INPUT)) // 3
        repaint(RP_BEVEL, SRC_KIND_STRING, "");
    repaint(RP_CODESYS_MARK, SRC_KIND_STRING, ""); // 4
    if (r->classByte == 81)                // 5
        repaint(RP_CORNER, SRC_KIND_STRING, "");
    if (r->classByte == 82) { // 6
        const CDS2_TokenList &s = p[TEQ_P_PIE_START], &end = p[TEQ_P_PIE_END];
        // The two angles are written as a pair. If just one is a single token, the other gets an
        // empty constant; if neither is, no angle record is written.
        if (single(s) || single(end)) {
            if (single(s))
                repaint(RP_START_ANGLE, CDS_mapEventKind(s.tokens[0].kind), s.tokens[0].text);
            else
                repaint(RP_START_ANGLE, SRC_KIND_STRING, "");
            if (single(end))
                repaint(RP_END_ANGLE, CDS_mapEventKind(end.tokens[0].kind), end.tokens[0].text);
            else
                repaint(RP_END_ANGLE, SRC_KIND_STRING, "");
        }
        if (frameMode(r) != 1) repaint(RP_ARROW_KIND, SRC_KIND_STRING, "4"); // the pie's outline kind
    }
    // The repaint has an empty value, because the fill flags act through its condition. Polylines
    // are left out.
    if (has(p[TEQ_P_FILL_FLAGS]) && !e.polyline) { // 7
        repaintStart(RP_INTERIOR, SRC_KIND_STRING, "");
        std::string c = TEQW_format("$BS12_fillFlagRes.%i", e.i2);
        CODESYSTEQWRITER_emitAccessCondition(&p[TEQ_P_FILL_FLAGS], c.c_str(), 1);
    }
    if (has(p[TEQ_P_FRAME_FLAGS])) { // 8
        repaintStart(RP_OUTLINE, SRC_KIND_STRING, "");
        std::string c = TEQW_format("$BS12_frmFlagRes.%i", e.i2);
        CODESYSTEQWRITER_emitAccessCondition(&p[TEQ_P_FRAME_FLAGS], c.c_str(), 1);
    }
}

// Input: value type, limits, scaling, the keypad page and the pressed look of a toggle button.
void inputRepaints(const Element &e) {
    TEQ_EmitRecord *r = e.r;
    // A value kind already in the record is used as it is. Otherwise it is derived, but only when
    // a limit, factor or offset needs it, and the result is stored back in the record.
    if (r->valueKind[0]) { // 9
        repaint(RP_FORMAT, SRC_KIND_STRING, r->valueKind);
    } else if (has(r->inputMin) || has(r->inputMax) || has(r->gain) || has(r->offset)) {
        if (r->typeCode == -1) {
            // The type code is the fourth number of the variable's address.
            int part[4];
            // If the text does not hold four integers, the type code stays -1 and goes into the
            // derivation below as it is.
            if (CDS2_readIntegers(r->text1, 4, INT32_MIN, INT32_MAX, part)) r->typeCode = part[3];
        }
        CDS2_valueKind(r->valueKind, (int)sizeof r->valueKind, r->typeCode);
        repaint(RP_FORMAT, SRC_KIND_STRING, r->valueKind);
    }
    // Minimum and maximum accept only constants that begin like a number; factor and offset pass
    // any constant on.
    limitRepaint(RP_INPUT_MINIMUM, r->inputMin, true); // 10
    limitRepaint(RP_INPUT_MAXIMUM, r->inputMax, true);
    limitRepaint(RP_FACTOR, r->gain, false);
    limitRepaint(RP_OFFSET, r->offset, false);
    if (r->flags & TEQ_F_INPUT_TYPE_MASK) { // 11
        int t = (int)((r->flags & TEQ_F_INPUT_TYPE_MASK) >> TEQ_F_INPUT_TYPE_SHIFT);
        repaint(RP_KEYPAD_PAGE, SRC_KIND_STRING, t == 1 ? "keypad.teq" : t == 2 ? "alphapad.teq" : "");
    }
    if (r->classByte == 3 && !(r->flags & TEQ_F_NO_INPUT_ACTION) && (r->flags & TEQ_F_INPUT) &&
        (r->flags & TEQ_F_TOGGLE) && e.hasActions) { // 12
        // Only the first toggle action sets the pressed look. Its flag swaps the value that is
        // tested, "0" when set and "1" otherwise.
        for (int k = 0; k < r->actionCount; ++k) {
            const TEQ_ElementAction &a = r->actions[k];
            if (a.kind != TEQ_ACTION_TOGGLE) continue;
            repaintStart(RP_PRESSED_LOOK, SRC_KIND_STRING, "");
            CODESYSTEQWRITER_putCondition(1, a.destination, a.destinationKind, a.flag ? "0" : "1",
                                          SRC_KIND_STRING, 0, 0);
            break;
        }
    }
}

// Colours: interior and outline, the pressed colours of an input button, line style and width,
// and the alarm colours that a toggle variable switches to.
void colourRepaints(const Element &e) {
    TEQ_EmitRecord *r = e.r;
    const CDS2_TokenList *p = e.p;
    const int i2 = e.i2;
    if (has(p[TEQ_P_FILL_COLOUR])) // 13
        propertyRepaint(RP_INTERIOR_COLOUR, p[TEQ_P_FILL_COLOUR], TEQW_format("$BS12_intColRes.%i", i2));
    if (has(p[TEQ_P_FRAME_COLOUR]))
        propertyRepaint(RP_OUTLINE_COLOUR, p[TEQ_P_FRAME_COLOUR], TEQW_format("$BS12_outColRes.%i", i2));
    const CDS2_TokenList &fillAlarm = p[TEQ_P_FILL_ALARM_COLOUR], &frameAlarm = p[TEQ_P_FRAME_ALARM_COLOUR];
    if (r->classByte == 3 && !(r->flags & TEQ_F_NO_INPUT_ACTION) && (r->flags & TEQ_F_INPUT) &&
        e.hasActions) { // 14
        // Both pressed colours are written for such a button, whether or not their properties are
        // set: an unset property falls back to the fixed alarm colour.
        Src s = has(fillAlarm) ? source(fillAlarm, TEQW_format("$BS12_intAlmColRes.%i", i2))
                               : Src{colourText(r->fillAlarm), SRC_KIND_STRING};
        repaint(RP_PRESSED_INTERIOR, s.kind, s.text);
        s = has(frameAlarm) ? source(frameAlarm, TEQW_format("$BS12_outAlmColRes.%i", i2))
                            : Src{colourText(r->frameAlarm), SRC_KIND_STRING};
        repaint(RP_PRESSED_OUTLINE, s.kind, s.text);
    }
    if (has(p[TEQ_P_OUTLINE_FILL_FLAGS])) // 15
        propertyRepaint(RP_LINE_STYLE, p[TEQ_P_OUTLINE_FILL_FLAGS],
                        TEQW_format("$BS12_outlineFillFlagRes.%i", i2));
    if (has(p[TEQ_P_LINE_WIDTH]))
        propertyRepaint(RP_LINE_WIDTH, p[TEQ_P_LINE_WIDTH], TEQW_format("$BS12_outlineWidthRes.%i", i2));
    const CDS2_TokenList &toggle = p[TEQ_P_TOGGLE_COLOUR];
    // What follows describes the look while the toggle is active, so an element without a toggle
    // expression is finished here.
    if (!has(toggle)) return;
    const std::string tc = TEQW_format("$BS12_toggleColorRes.%i", i2); // 16
    // Writes the condition for the record just opened, so it must come directly after each
    // colourPropertyStart.
    auto toggleCondition = [&]() {
        if (!e.barMarks) {
            CODESYSTEQWRITER_emitAccessCondition(&toggle, tc.c_str(), 0);
        } else if (toggle.count == 3) {
            // The tokens are in postfix order, operand, operand, operator, so a, b and ">" compare
            // a with b. Bar elements test this directly and do not use the toggle container.
            CDS2_Token a = tokenAt(toggle, 0), b = tokenAt(toggle, 1), o = tokenAt(toggle, 2);
            CODESYSTEQWRITER_putCondition(CDS2_operatorCode(o.text), a.text, 1, b.text, SRC_KIND_STRING, 0,
                                          0);
        } else {
            noCondition();
        }
    };
    // These conditional colours come after the normal ones written above and use the same repaint
    // types.
    colourPropertyStart(RP_OUTLINE_COLOUR, frameAlarm, r->frameAlarm,
                        TEQW_format("$BS12_outAlmColRes.%i", i2));
    toggleCondition();
    if (!e.polyline) {
        colourPropertyStart(RP_INTERIOR_COLOUR, fillAlarm, r->fillAlarm,
                            TEQW_format("$BS12_intAlmColRes.%i", i2));
        toggleCondition();
    }
    if (r->textKind1 != 4 && r->classByte != 2) {
        // An interior or outline whose mode is 0 gets its own switch under the toggle condition,
        // in addition to the alarm colour written above.
        if (!e.polyline && e.interiorMode == 0) {
            repaintStart(RP_INTERIOR, SRC_KIND_STRING, "");
            CODESYSTEQWRITER_emitAccessCondition(&toggle, tc.c_str(), 0);
        }
        if (e.outlineMode == 0) {
            repaintStart(RP_OUTLINE, SRC_KIND_STRING, "");
            CODESYSTEQWRITER_emitAccessCondition(&toggle, tc.c_str(), 0);
        }
    }
}

// The four moves of x, y, width and height from the containers prefix + "XOffset" + suffix and
// so on.
void moveRepaints(const std::string &prefix, const std::string &suffix) {
    // The loop adds k to RP_MOVE_X, so the four move types must stay consecutive in the order x,
    // y, width, height. Prefix "$BS12_" and suffix ".7" give "$BS12_XOffset.7" up to
    // "$BS12_HOffset.7".
    static const char *const kSides[4] = {"X", "Y", "W", "H"};
    for (int k = 0; k < 4; ++k)
        repaint(RP_MOVE_X + k, SRC_KIND_CO, prefix + kSides[k] + "Offset" + suffix);
}

// Position and size from the element's own properties.
void positionRepaints(const Element &e) {
    const CDS2_TokenList *p = e.p;
    const int i1 = e.i1;
    // X and y refer to their containers even for a single token, while width and height below may
    // use the token directly.
    if (has(p[TEQ_P_X_POS])) // 17
        repaint(RP_MOVE_X, SRC_KIND_CO, TEQW_format("$BS12_xOffRes.%i", i1));
    // Bar elements are left out because barMoveRepaints reads their top and bottom lists in its
    // own way.
    if (!e.barMarks && anyMoveList(p)) moveRepaints("$BS12_", "." + std::to_string(i1));
    if (has(p[TEQ_P_Y_POS])) repaint(RP_MOVE_Y, SRC_KIND_CO, TEQW_format("$BS12_yOffRes.%i", i1));
    if (has(p[TEQ_P_WIDTH]))
        propertyRepaint(RP_MOVE_WIDTH, p[TEQ_P_WIDTH], TEQW_format("$BS12_wOffRes.%i", i1));
    if (has(p[TEQ_P_HEIGHT]))
        propertyRepaint(RP_MOVE_HEIGHT, p[TEQ_P_HEIGHT], TEQW_format("$BS12_hOffRes.%i", i1));
}

// Hiding: the element's own invisibility and visibility condition, then for each enclosing
// frame its hiding, its moves and its user levels.
void hideRepaints(const Element &e) {
    TEQ_EmitRecord *r = e.r;
    if (has(r->invisible)) { // 20
        repaintStart(RP_HIDE, SRC_KIND_STRING, "");
        std::string c = hideContainer(r);
        CODESYSTEQWRITER_emitAccessCondition(&r->invisible, c.c_str(), 0);
    }
    if (r->visibilityCondition.op != 0) {
        repaintStart(RP_HIDE, SRC_KIND_STRING, "");
        recordCondition(r->visibilityCondition);
    }
    // Each frame adds its own records, from the innermost outwards, so nested frames contribute
    // their moves and hiding separately.
    for (const TEQ_Frame *f = r->frame; f; f = f->parent) { // 21
        const int fi = f->index;
        if (has(f->invisible)) {
            repaintStart(RP_HIDE, SRC_KIND_STRING, "");
            std::string c = TEQW_format("$BS12_g_hideRes.%i", fi);
            CODESYSTEQWRITER_emitAccessCondition(&f->invisible, c.c_str(), 0);
        }
        if (has(f->xPos)) repaint(RP_MOVE_X, SRC_KIND_CO, TEQW_format("$BS12_g_xOffRes.%i", fi));
        if (has(f->yPos)) repaint(RP_MOVE_Y, SRC_KIND_CO, TEQW_format("$BS12_g_yOffRes.%i", fi));
        // These containers are named by element and frame, since one frame can move its elements
        // by different amounts: element 7 in frame 2 uses "$BS12_g_XOffset.7.2". The other frame
        // containers carry the frame index alone.
        if (anyFrameMoveList(f))
            moveRepaints("$BS12_g_", "." + std::to_string(e.i1) + "." + std::to_string(fi));
        if (has(f->angle)) {
            repaint(RP_MOVE_X, SRC_KIND_CO, TEQW_format("$BS12_g_rotResX.%i", fi));
            repaint(RP_MOVE_Y, SRC_KIND_CO, TEQW_format("$BS12_g_rotResY.%i", fi));
        }
        levelRepaints(f->accessMask);
    }
}

// Rotation: on a converted page of mode 2 as moves, on shapes that turn as an angle and centre.
void rotationRepaints(const Element &e) {
    TEQ_EmitRecord *r = e.r;
    const CDS2_TokenList *p = e.p;
    const int i1 = e.i1;
    if (!has(p[TEQ_P_ANGLE])) return; // 22
    const uint8_t c = r->classByte;
    // Classes 8, 13 and 82 keep a true angle even on pages of mode 2. The others get two moves and
    // return, so the angle and centre records are never mixed with them.
    if (TEQW_state().pageMode == 2 && c != 8 && c != 13 && c != 82) {
        repaint(RP_MOVE_X, SRC_KIND_CO, TEQW_format("$BS12_rotResX.%i", i1));
        repaint(RP_MOVE_Y, SRC_KIND_CO, TEQW_format("$BS12_rotResY.%i", i1));
        return;
    }
    propertyRepaint(RP_ANGLE, p[TEQ_P_ANGLE], TEQW_format("$BS12_rotRes.%i", i1));
    // With fixed edges the centre is a constant from the record. When an edge or scale list moves
    // the shape, the centre offset is read from containers instead.
    if (!anyMoveList(p)) {
        repaint(RP_CENTRE_OFFSET_X, SRC_KIND_STRING, TEQW_format("%i", r->centreX));
        repaint(RP_CENTRE_OFFSET_Y, SRC_KIND_STRING, TEQW_format("%i", r->centreY));
    } else {
        repaint(RP_CENTRE_OFFSET_X, SRC_KIND_CO, TEQW_format("$BS12_CXOffset.%i", i1));
        repaint(RP_CENTRE_OFFSET_Y, SRC_KIND_CO, TEQW_format("$BS12_CYOffset.%i", i1));
    }
}

// A bar element's value-driven move: top value, reference, factor (scaled by the enclosing
// frame) and, with a bottom, the bottom value.
void barMoveRepaints(const Element &e) {
    // The bar lists have a fixed layout, so operands are picked by position: token 1 is the value,
    // 3 the reference and 5 the factor. tokenAt turns a missing position into an empty text.
    const CDS2_TokenList &top = e.p[TEQ_P_TOP], &bottom = e.p[TEQ_P_BOTTOM]; // 26
    repaint(RP_MOVE_TOP, 1, tokenAt(top, 1).text);
    repaint(RP_MOVE_REFERENCE, SRC_KIND_STRING, tokenAt(top, 3).text);
    double v = 0; // a factor that is no number moves nothing
    CDS2_readReal(tokenAt(top, 5).text, &v);
    // The frame's scale is in thousandths: a factor of 0.5 with yScale 2000 becomes 1. Only the
    // innermost frame is applied.
    if (e.r->frame != nullptr) v *= e.r->frame->yScale / 1000.0;
    repaint(RP_MOVE_FACTOR, SRC_KIND_STRING, TEQW_format("%lG", v));
    // The bottom move is written only when the list has exactly 14 tokens; any other length leaves
    // it out.
    if (bottom.count == 14) repaint(RP_MOVE_BOTTOM, 1, tokenAt(bottom, 1).text);
}

// The gradient fill; with a toggle colour, one for each state of the toggle.
void gradientRepaints(const Element &e) {
    TEQ_EmitRecord *r = e.r;
    // Packs the channels as 0xRRGGBB, and %06X keeps the leading zeros. Angle 90 with fill {255,
    // 128, 0} gives "2 90 #000000 #FF8000".
    auto rgb = [](const uint8_t c[3]) { return (unsigned)(c[0] << 16 | c[1] << 8 | c[2]); }; // 27
    const std::string fillText = TEQW_format("2 %i #000000 #%06X", r->gradientAngle, rgb(r->fill));
    // Two records test the same container against "0", operator 1 for the normal fill and operator
    // 3 for the alarm fill. Bar elements and toggles of fewer than two tokens get one
    // unconditional gradient.
    if (!e.barMarks && e.p[TEQ_P_TOGGLE_COLOUR].count > 1) {
        const std::string tc = TEQW_format("$BS12_toggleColorRes.%i", e.i2);
        repaintStart(RP_GRADIENT, SRC_KIND_STRING, fillText);
        CODESYSTEQWRITER_putCondition(1, tc.c_str(), SRC_KIND_CO, "0", SRC_KIND_STRING, 0, 0);
        repaintStart(RP_GRADIENT, SRC_KIND_STRING,
                     TEQW_format("2 %i #000000 #%06X", r->gradientAngle, rgb(r->fillAlarm)));
        CODESYSTEQWRITER_putCondition(3, tc.c_str(), SRC_KIND_CO, "0", SRC_KIND_STRING, 0, 0);
    } else {
        repaint(RP_GRADIENT, SRC_KIND_STRING, fillText);
    }
}

// The repaint section, in the order the reader's painters expect (the numbers mark the steps).
void repaintSection(TEQ_EmitRecord *r) {
    // Gradient objects are counted and written with their outline mode cleared.
    if (r->flags & TEQ_F_GRADIENT) r->flags &= ~(uint32_t)TEQ_F_OUTLINE_MASK;
    // Must be built after the flags were changed above, because it copies the outline mode out of
    // them. The initialisers follow the field order of Element.
    const Element e{r,
                    r->props,
                    r->objectIndex,
                    r->objectIndex2,
                    (r->flags & TEQ_F_BAR_MARKS) != 0,
                    r->classByte == 13,
                    r->actions != nullptr && r->actionCount > 0,
                    (int)(r->flags & TEQ_F_INTERIOR_MASK),
                    (int)((r->flags & TEQ_F_OUTLINE_MASK) >> 2)};

    if (r->textKind1 != 0) textRepaints(r); // 1
    shapeRepaints(e);                        // 2 to 8
    inputRepaints(e);                        // 9 to 12
    colourRepaints(e);                       // 13 to 16
    positionRepaints(e);                     // 17
    // Needs a displayed text and a format. Class 15 is left out here; its format goes into an
    // action record instead.
    if (r->textKind1 != 0 && r->format[0] && r->classByte != 15) // 18
        repaint(RP_PATTERN, r->formatKind, r->format);
    if (r->flags & TEQ_F_DYNAMIC_FONT) // 19
        repaint(RP_FONT, SRC_KIND_CO, TEQW_format("$BS64_fontRes.%i", r->elementIndex));
    hideRepaints(e);     // 20, 21
    rotationRepaints(e); // 22
    if (r->flags & TEQ_F_TRANSPARENT) // 23
        repaintColour(RP_TRANSPARENT, r->transparent);
    levelRepaints(r->accessMask); // 24
    if (r->classByte == 9) {      // 25
        repaint(RP_SCROLL_BAR, SRC_KIND_STRING, "");
        // Word wrap is written only when no format is set.
        if (r->format[0] == 0) repaint(RP_WORD_WRAP, SRC_KIND_STRING, "");
    }
    if (e.barMarks) barMoveRepaints(e);             // 26
    if (r->flags & TEQ_F_GRADIENT) gradientRepaints(e); // 27
    // Runs last, while the repaint buffer is the sink, so records written to the sink by the
    // callback end this section.
    if (r->specialRepaintCount > 0 && r->specialRepaints != nullptr) // 28
        r->specialRepaints(r->specialRepaintsArg);
}

} // namespace

// Collects the two sections in separate buffers and then copies them to the caller's sink, actions
// first. The record is not read-only here: the repaint step can change its flags, type code and
// value kind. Returns 0 for a null record or a refused sink, otherwise 1.
int CODESYSTEQWRITER_emitObjectBody(TEQ_EmitRecord *rec) {
    TEQW_Call call;
    if (rec == nullptr) return 0;
    CODESYSTEQWRITER_putVarint(8);
    CODESYSTEQWRITER_putVarint(0);
    TEQW_Buffer actions, repaints;
    // The previous sink is kept so it can be restored. The two section functions write to whatever
    // sink is current, so it must be switched before each of them.
    TEQW_Buffer *outer = TEQW_setSink(&actions);
    actionSection(rec);
    TEQW_setSink(&repaints);
    repaintSection(rec);
    // Has to come before the sections are put, so that they land in the caller's output and not in
    // the repaint buffer.
    TEQW_setSink(outer);
    TEQW_putSection(actions);
    TEQW_putSection(repaints);
    CODESYSTEQWRITER_putVarint(0); // function keys
    return TEQW_sink()->refused ? 0 : 1;
}
