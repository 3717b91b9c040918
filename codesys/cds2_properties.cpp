// CODESYS V2 dynamic properties: the expressions of elements and frames written as event
// objects that compute the containers their painters read.
#include "codesys/cds2_properties.h"

#include "codesys/cds2.h"
#include "codesys/cds2_elements.h"
#include "codesys/cds2_expressions.h"
#include "codesys/cds2_import.h"
#include "codesys/cds2_numbers.h"
#include "codesys/teq_writer.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "foundation/log.h"
#include "foundation/strings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Where an expression property's tokens go: a list of the record, or of the element.
enum Slot : int {
    // The named slots start at 100 because slotList uses smaller values directly as positions in
    // the record's props; the TEQ_P_ values in the table therefore have to stay below 100.
    kDisable = 100,
    kInvisible,
    kInputMin,
    kInputMax,
    kGain,
    kOffset,
};
// Slot 200 + n stands for list n of the current element, so this range has to stay above the named
// slots.
constexpr int kElementList = 200; // + CDS2_ElementList

// One row ties a property tag to the list that collects its tokens and to the name pattern of its
// result. Where the element pattern is null, CDS2_emitDynamicProperties computes no container for
// the row; its tokens are just collected, and the font and alignment blocks, for example, read
// theirs from the lists.
struct DynamicProperty {
    const char *tag;
    int slot;
    const char *element; // the container an expression of the element is computed into
    const char *frame;   // and of a group or reference; null: none
};

// The containers end with the object index (frames: the frame index); the painters' repaint
// records of the page writer read the same names.
constexpr DynamicProperty kProperties[] = {
    {"expr-input-disabled", kDisable, "$BS12_disableRes.%d", "$BS12_g_disableRes.%d"},
    {"expr-invisible", kInvisible, "$BS12_hideRes.%d", "$BS12_g_hideRes.%d"},
    {"expr-xpos", TEQ_P_X_POS, "$BS12_xOffRes.%d", "$BS12_g_xOffRes.%d"},
    {"expr-ypos", TEQ_P_Y_POS, "$BS12_yOffRes.%d", "$BS12_g_yOffRes.%d"},
    {"expr-left", TEQ_P_LEFT, "$BS12_leftRes.%d", "$BS12_g_leftRes.%d"},
    {"expr-right", TEQ_P_RIGHT, "$BS12_rightRes.%d", "$BS12_g_rightRes.%d"},
    {"expr-top", TEQ_P_TOP, "$BS12_topRes.%d", "$BS12_g_topRes.%d"},
    {"expr-bottom", TEQ_P_BOTTOM, "$BS12_bottomRes.%d", "$BS12_g_bottomRes.%d"},
    {"expr-scale", TEQ_P_SCALE, "$BS12_scaleRes.%d", "$BS12_g_scaleRes.%d"},
    {"expr-angle", TEQ_P_ANGLE, "$BS12_rotRes.%d", "$BS12_g_rotRes.%d"},
    {"expr-fill-flags", TEQ_P_FILL_FLAGS, "$BS12_fillFlagRes.%d", nullptr},
    {"expr-frame-flags", TEQ_P_OUTLINE_FILL_FLAGS, "$BS12_outlineFillFlagRes.%d", nullptr},
    {"expr-toggle-color", TEQ_P_TOGGLE_COLOUR, "$BS12_toggleColorRes.%d", nullptr},
    {"expr-fill-color", TEQ_P_FILL_COLOUR, "$BS12_intColRes.%d", nullptr},
    {"expr-frame-color", TEQ_P_FRAME_COLOUR, "$BS12_outColRes.%d", nullptr},
    {"expr-fill-color-alarm", TEQ_P_FILL_ALARM_COLOUR, "$BS12_intAlmColRes.%d", nullptr},
    {"expr-frame-color-alarm", TEQ_P_FRAME_ALARM_COLOUR, "$BS12_outAlmColRes.%d", nullptr},
    {"expr-line-width", TEQ_P_LINE_WIDTH, "$BS12_outlineWidthRes.%d", nullptr},
    {"expr-text-color", TEQ_P_TEXT_COLOUR, "$BS12_fontColRes.%d", nullptr},
    {"expr-font-name", kElementList + CDS2_L_FONT_NAME, nullptr, nullptr},
    {"expr-font-height", kElementList + CDS2_L_FONT_HEIGHT, nullptr, nullptr},
    {"expr-font-flags", kElementList + CDS2_L_FONT_FLAGS, nullptr, nullptr},
    {"expr-text-flags", kElementList + CDS2_L_TEXT_FLAGS, nullptr, nullptr},
    {"text-display", kElementList + CDS2_L_TEXT_DISPLAY, nullptr, nullptr},
    {"expr-angle1", TEQ_P_PIE_START, nullptr, nullptr},
    {"expr-angle2", TEQ_P_PIE_END, nullptr, nullptr},
    {"text-input-min-expr", kInputMin, nullptr, nullptr},
    {"text-input-max-expr", kInputMax, nullptr, nullptr},
    {"text-var-gain", kGain, nullptr, nullptr},
    {"text-var-offset", kOffset, nullptr, nullptr},
    {"expr-lower-bound", kElementList + CDS2_L_LOWER_BOUND, nullptr, nullptr},
    {"expr-upper-bound", kElementList + CDS2_L_UPPER_BOUND, nullptr, nullptr},
};
constexpr const char *kPieFrameFlags = "$BS12_frmFlagRes.%d";

// The number of actions each block writes. The event object is given its total before its actions
// are written, so these have to change together with the blocks; the 6 matches the six operations
// in frameOffsets.
constexpr int kRotationActions = 10, kFontActions = 13, kAlignActions = 12, kFrameOffsetActions = 6;
// The limit applies to the event of a group or reference and is tested in
// CDS2_emitFrameProperties.
constexpr int kMaxFrameActions = 255;

CDS2_TokenList *slotList(TEQ_EmitRecord *r, int slot) {
    switch (slot) {
    case kDisable:
        return &r->disable;
    case kInvisible:
        return &r->invisible;
    case kInputMin:
        return &r->inputMin;
    case kInputMax:
        return &r->inputMax;
    case kGain:
        return &r->gain;
    case kOffset:
        return &r->offset;
    default:
        // The element lists are tested first because their slots would lie far outside props. Slot
        // 203, for example, is list 3 of the element.
        if (slot >= kElementList) return &CDS2_element()->lists[slot - kElementList];
        return &r->props[slot];
    }
}

bool has(const CDS2_TokenList &l) {
    return l.count > 0 && l.tokens != nullptr;
}

bool constant(const CDS2_TokenList &l, int64_t *value) {
    // An expression of several tokens is not folded, even if all of them are constants.
    if (l.count != 1 || l.tokens[0].kind != CDS2_TOK_CONST) return false;
    return CDS2_readConstant(l.tokens[0].text, INT32_MIN, INT32_MAX, value) == CDS2_NUM_OK;
}

bool fitsInt16(int64_t v) {
    return v >= INT16_MIN && v <= INT16_MAX;
}

// A single constant of a geometry property applied at once: the list is emptied, and a value
// the geometry cannot take leaves the geometry as it was.
template <typename Apply> void applyConstant(CDS2_TokenList &l, const char *property, Apply apply) {
    // Variables and longer expressions stay in the list, to be read or computed at run time.
    if (l.count != 1 || l.tokens[0].kind != CDS2_TOK_CONST) return;
    int64_t c = 0;
    // The geometry change is tried only with a number that could be read. An unreadable number and
    // a refused change are logged alike.
    if (!constant(l, &c) || !apply(c)) CDS2_logBadNumber(CDS2_elementOwner(), property, l.tokens[0].text);
    // Cleared after the log, which still needs the token's text. The empty list then makes the
    // later passes treat the property as not set.
    l = {};
}

std::string named(const char *format, int index) {
    // The buffer bounds the finished name to 63 characters.
    char name[64];
    std::snprintf(name, sizeof name, format, index);
    return name;
}

struct Source {
    std::string text;
    int kind;
};
// A list's single token, or the container its expression is computed into.
Source sourceOf(const CDS2_TokenList &l, const std::string &container) {
    // A lone token can be read where it is, so no action has to compute it first.
    if (l.count == 1) return {l.tokens[0].text, CDS_mapEventKind(l.tokens[0].kind)};
    // The container must have been filled by an earlier action of the same event, which is why
    // expressions are written ahead of the blocks that use them. Callers rule out an empty list
    // beforehand.
    return {container, SRC_KIND_CO};
}

bool isTurningShape(const TEQ_EmitRecord *r) {
    return r->classByte == 8 || r->classByte == 13 || r->classByte == 80 || r->classByte == 82;
}

// The element container of a property row (pies name their frame flags apart).
const char *elementContainer(const TEQ_EmitRecord *r, const DynamicProperty &p) {
    // For class 82 the outline flags go to another container, and listSlot moves their tokens to
    // another list to match. The two conditions have to stay the same.
    if (p.slot == TEQ_P_OUTLINE_FILL_FLAGS && r->classByte == 82) return kPieFrameFlags;
    return p.element;
}

int listSlot(const TEQ_EmitRecord *r, const DynamicProperty &p) {
    return p.slot == TEQ_P_OUTLINE_FILL_FLAGS && r->classByte == 82 ? int(TEQ_P_FRAME_FLAGS) : p.slot;
}

// Offsets of an element inside a frame whose position or size is computed: its width and
// position scaled by the frame's computed scale, plus the frame's computed offset.
void frameOffsets(const TEQ_EmitRecord *r, const CDS2_Frame *f) {
    const int i = r->objectIndex, k = f->teq.index;
    // Results carry both indices, because an element inside nested moving frames gets one set per
    // frame: object 12 in frame 3 writes "$BS12_g_XOffset.12.3".
    char pair[32];
    std::snprintf(pair, sizeof pair, ".%d.%d", i, k);
    const std::string xs = named("$BS12_g_XScale.%d", k), ys = named("$BS12_g_YScale.%d", k);
    const std::string xo = named("$BS12_g_XOffset.%d", k), yo = named("$BS12_g_YOffset.%d", k);
    auto op = [](const std::string &dst, const std::string &a, int ak, const char *opText,
                 const std::string &b, int bk) {
        CODESYSTEQWRITER_emitOperation(opText, dst.c_str(), SRC_KIND_CO, a.c_str(), ak, b.c_str(), bk,
                                       REPAINT);
    };
    op(std::string("$BS12_g_WOffset") + pair, std::to_string(r->width), SRC_KIND_STRING, "*", xs,
       SRC_KIND_CO);
    // The position is taken relative to the frame before scaling. With the element at 150 and the
    // frame at 100, the action computes 50 * scale and the next one adds the frame's offset. The
    // temporary is used again for y, so each pair of actions has to stay together.
    op("$BS24_tmp0", std::to_string(r->x - f->teq.x), SRC_KIND_STRING, "*", xs, SRC_KIND_CO);
    op(std::string("$BS12_g_XOffset") + pair, "$BS24_tmp0", SRC_KIND_CO, "+", xo, SRC_KIND_CO);
    op(std::string("$BS12_g_HOffset") + pair, std::to_string(r->height), SRC_KIND_STRING, "*", ys,
       SRC_KIND_CO);
    op("$BS24_tmp0", std::to_string(r->y - f->teq.y), SRC_KIND_STRING, "*", ys, SRC_KIND_CO);
    op(std::string("$BS12_g_YOffset") + pair, "$BS24_tmp0", SRC_KIND_CO, "+", yo, SRC_KIND_CO);
}

} // namespace

CDS2_TokenList *CDS2_propertyList(const char *tag) {
    CDS_Work *w = CDS_work();
    if (!w || !tag) return nullptr;
    // The tag has to match in full. The slot goes through listSlot, so the class byte must already
    // be in the record when the property is looked up.
    for (const DynamicProperty &p : kProperties)
        if (STR_equal(tag, p.tag)) return slotList(&w->record, listSlot(&w->record, p));
    return nullptr;
}

int CDS2_frameMoves(const CDS2_Frame *f) {
    const TEQ_Frame &t = f->teq;
    // Right and bottom count because they change the size the contents are scaled by. The x and y
    // offsets and the angle do not count, so a frame with only those gets neither a scale block
    // nor per-element offsets.
    return has(t.left) || has(t.right) || has(t.top) || has(t.bottom) || has(t.scale);
}

// Folds constants into the geometry, then counts the actions, then writes them. The order matters:
// the centre and frame offsets use the folded geometry, and the event object needs its exact
// action count up front, so each condition in the counting part has a twin in the writing part.
void CDS2_emitDynamicProperties() {
    CDS_Work *w = CDS_work();
    if (!w) return;
    TEQ_EmitRecord *r = &w->record;
    CDS2_Element *e = CDS2_element();
    CDS2_TokenList *p = r->props;

    // 1. Single constants change the geometry now.
    const bool bar = p[TEQ_P_TOP].count == 14;
    // An edge moves its position and its size together.
    auto edge = [](int16_t *position, int16_t *size, int64_t c) {
        // A left constant of 10 turns x 100, width 50 into x 110, width 40, so the right edge
        // stays put. Without a position the constant is simply added to the size. The 64-bit sums
        // are checked before either field is written, so a refused value changes nothing.
        const int64_t to = (position ? *position : 0) + c, by = *size + (position ? -c : c);
        if (!fitsInt16(to) || !fitsInt16(by)) return false;
        if (position) *position = int16_t(to);
        *size = int16_t(by);
        return true;
    };
    applyConstant(p[TEQ_P_LEFT], "expr-left", [&](int64_t c) { return edge(&r->x, &r->width, c); });
    applyConstant(p[TEQ_P_RIGHT], "expr-right", [&](int64_t c) { return edge(nullptr, &r->width, c); });
    if (!bar) {
        applyConstant(p[TEQ_P_TOP], "expr-top", [&](int64_t c) { return edge(&r->y, &r->height, c); });
        applyConstant(p[TEQ_P_BOTTOM], "expr-bottom", [&](int64_t c) { return edge(nullptr, &r->height, c); });
    }
    // A centre of -1 in both coordinates means none is set, and the offsets are then 0. Otherwise
    // they run from the element's middle to the centre: x 10, width 20 and centre 30 give 30 - 20
    // = 10. They are taken after the edges moved and before the scale, whose formula needs them.
    const bool centred = r->centreX != -1 || r->centreY != -1;
    const int cx = centred ? r->centreX - (r->x + (r->width + 1) / 2) : 0;
    const int cy = centred ? r->centreY - (r->y + (r->height + 1) / 2) : 0;
    applyConstant(p[TEQ_P_SCALE], "expr-scale", [&](int64_t c) {
        // The scale is in thousandths and keeps the centre in place. With x 100, width 50, no
        // centre offset and a scale of 500, x becomes 100 + 25 * 500 / 1000 = 112 and the width
        // 25. A scale of 1000 changes nothing.
        const int64_t x = r->x + (cx + r->width / 2) * (1000 - c) / 1000, y = r->y + (cy + r->height / 2) * (1000 - c) / 1000;
        const int64_t width = c * r->width / 1000, height = c * r->height / 1000;
        // All four results are tested before the first is stored, so a scale that overflows one of
        // them leaves the whole rectangle alone.
        if (!fitsInt16(x) || !fitsInt16(y) || !fitsInt16(width) || !fitsInt16(height)) return false;
        r->x = int16_t(x), r->y = int16_t(y), r->width = int16_t(width), r->height = int16_t(height);
        return true;
    });

    // 2. Rotation: polygons and pies turn by the negated angle; other elements move their text.
    CDS2_TokenList &angle = p[TEQ_P_ANGLE];
    const bool turns = isTurningShape(r);
    if (turns && has(angle)) {
        // The tokens are in postfix order, so operand and operator are appended behind the angle.
        // A lone angle token thereby grows to three, and the loop below computes it into a
        // container like any longer expression.
        CDS2_addToken(CDS2_TOK_CONST, "-1", &angle);
        CDS2_addToken(CDS2_TOK_OP, "*", &angle);
    }
    const bool rotation = !turns && has(angle);

    // 3. One action per step of every expression, and the blocks.
    struct Pending {
        // The array has one place per table row and the loop adds at most one entry per row, so n
        // stays within it.
        const CDS2_TokenList *list;
        std::string container;
    } pending[sizeof kProperties / sizeof kProperties[0]];
    int n = 0, count = 0;
    for (const DynamicProperty &d : kProperties) {
        const CDS2_TokenList *l = slotList(r, listSlot(r, d));
        const char *container = elementContainer(r, d);
        // Lists with fewer than two tokens need no action of their own: empty ones have nothing to
        // compute and single tokens are read directly.
        if (!container || l->count < 2) continue;
        if (bar && (d.slot == TEQ_P_TOP || d.slot == TEQ_P_BOTTOM)) continue;
        // A table cell's copies each hide by their own row, under the name the writer reads.
        if (d.slot == kInvisible && (r->flags & TEQ_F_TABLE_CELL))
            pending[n++] = {l, named("$BS12_hideCellRes.%d", r->cellIndex)};
        else pending[n++] = {l, named(container, r->objectIndex)};
        count += CDS2_actionCount(l);
    }
    const CDS2_TokenList &fontName = e->lists[CDS2_L_FONT_NAME], &fontHeight = e->lists[CDS2_L_FONT_HEIGHT],
                         &fontFlags = e->lists[CDS2_L_FONT_FLAGS], &textFlags = e->lists[CDS2_L_TEXT_FLAGS];
    // One dynamic font property is enough for a font block; the others are then filled from the
    // record's static values.
    const bool font = has(fontName) || has(fontHeight) || has(fontFlags);
    // Only a single token drives the alignment block.
    const bool align = textFlags.count == 1;
    if (rotation) count += kRotationActions;
    if (font) count += kFontActions;
    if (align) count += kAlignActions;
    // Every enclosing frame that moves adds its own six offset actions, from the innermost
    // outwards. The loop that writes them has to use the same test.
    for (const CDS2_Frame *f = CDS2_currentFrame(); f; f = f->parent)
        if (CDS2_frameMoves(f)) count += kFrameOffsetActions;
    if (count <= 0) return;

    // If the event object cannot be written, the function leaves before the record's font flag and
    // alignment are changed, so the static ones stay in force.
    if (!CODESYSTEQWRITER_emitEventP(count, r->x, r->y, r->extraHeader)) return;
    // Expressions come first because the rotation block may read the container of the angle, which
    // one of these actions fills.
    for (int i = 0; i < n; i++)
        CODESYSTEQWRITER_emitExpression(pending[i].list, pending[i].container.c_str(), SRC_KIND_CO,
                                        REPAINT, 1);
    if (rotation) {
        const Source a = sourceOf(angle, named("$BS12_rotRes.%d", r->objectIndex));
        // cx and cy still hold the distance measured before a constant scale was applied.
        CODESYSTEQWRITER_emitRotationBlock(a.text.c_str(), a.kind, cx, cy,
                                           named("$BS12_rotResX.%d", r->objectIndex).c_str(),
                                           named("$BS12_rotResY.%d", r->objectIndex).c_str());
    }
    if (font) {
        char style[8], size[8];
        std::snprintf(style, sizeof style, "%hu", r->fontStyle);
        std::snprintf(size, sizeof size, "%hu", r->fontSize);
        // A list with exactly one token supplies the operand; in the other cases the static font
        // value of the record is passed as text.
        const Source nm = fontName.count == 1 ? sourceOf(fontName, "") : Source{r->fontName, SRC_KIND_STRING};
        const Source st = fontFlags.count == 1 ? sourceOf(fontFlags, "") : Source{style, SRC_KIND_STRING};
        const Source sz = fontHeight.count == 1 ? sourceOf(fontHeight, "") : Source{size, SRC_KIND_STRING};
        const CDS2_Frame *f = CDS2_currentFrame();
        // The font result is named after the element index, unlike the other containers here,
        // which use the object index.
        CODESYSTEQWRITER_emitFontBlock(named("$BS64_fontRes.%d", r->elementIndex).c_str(), nm.text.c_str(), nm.kind,
                                       st.text.c_str(), st.kind, sz.text.c_str(), sz.kind, r->fontName,
                                       f ? &f->teq : nullptr);
        // The painter is written from this same record after the event object, so the mark has to
        // be set here.
        r->flags |= TEQ_F_DYNAMIC_FONT;
    }
    if (align) {
        const Source s = sourceOf(textFlags, "");
        CODESYSTEQWRITER_emitAlignBlock(r->elementIndex, s.text.c_str(), s.kind);
        // Replaces the static alignment now that the block computes it.
        r->alignment = 128;
    }
    for (const CDS2_Frame *f = CDS2_currentFrame(); f; f = f->parent)
        if (CDS2_frameMoves(f)) frameOffsets(r, f);
    CODESYSTEQWRITER_endActions();
}

void CDS2_emitFrameProperties(CDS2_Frame *frame) {
    CDS_Work *w = CDS_work();
    if (!w || !frame) return;
    TEQ_EmitRecord *r = &w->record;
    TEQ_Frame &t = frame->teq;
    // From here on everything reads the frame's copies, which CDS2_frameMoves also uses later for
    // each element inside the frame.
    t.disable = r->disable;
    t.invisible = r->invisible;
    t.xPos = r->props[TEQ_P_X_POS];
    t.yPos = r->props[TEQ_P_Y_POS];
    t.left = r->props[TEQ_P_LEFT];
    t.right = r->props[TEQ_P_RIGHT];
    t.top = r->props[TEQ_P_TOP];
    t.bottom = r->props[TEQ_P_BOTTOM];
    t.scale = r->props[TEQ_P_SCALE];
    t.angle = r->props[TEQ_P_ANGLE];
    const int i = t.index;

    struct Pending {
        const CDS2_TokenList *list;
        const char *container;
    } pending[] = {{&t.disable, "$BS12_g_disableRes.%d"}, {&t.invisible, "$BS12_g_hideRes.%d"},
                   {&t.left, "$BS12_g_leftRes.%d"},       {&t.right, "$BS12_g_rightRes.%d"},
                   {&t.top, "$BS12_g_topRes.%d"},         {&t.bottom, "$BS12_g_bottomRes.%d"},
                   {&t.scale, "$BS12_g_scaleRes.%d"},     {&t.angle, "$BS12_g_rotRes.%d"},
                   {&t.xPos, "$BS12_g_xOffRes.%d"},       {&t.yPos, "$BS12_g_yOffRes.%d"}};
    int count = 0;
    // Must select the same lists as the writing loop below, or the count given to the event object
    // would be wrong.
    for (const Pending &q : pending)
        if (q.list->count > 1) count += CDS2_actionCount(q.list);
    // A position costs one more action even as a single token, because it still has to be
    // multiplied by the parent's scale.
    if (has(t.xPos)) count++;
    if (has(t.yPos)) count++;
    if (has(t.angle)) count += kRotationActions;
    // Tested before anything is written, so the event is dropped as a whole and not cut short.
    if (count > kMaxFrameActions) {
        LOG_errorInt(0, "Number of actions in an event painter exceeded (%d).\n", count);
        // The frame keeps its static geometry.
        t.disable = t.invisible = t.xPos = t.yPos = t.left = t.right = t.top = t.bottom = t.scale = t.angle = {};
        // With its lists emptied the frame no longer counts as moving, so the elements inside do
        // not refer to offsets that were never computed.
        return;
    }
    if (count > 0 && CODESYSTEQWRITER_emitEventP(count, t.x, t.y, 0)) {
        for (const Pending &q : pending)
            if (q.list->count > 1)
                CODESYSTEQWRITER_emitExpression(q.list, named(q.container, i).c_str(), SRC_KIND_CO,
                                                REPAINT, 1);
        // Positions move by the parent frame's scale.
        char scale[2][16] = {"1.0", "1.0"};
        // Scales are kept in thousandths, so a parent scale of 500 is written as "0.5000". A frame
        // without a parent multiplies by 1.0.
        if (frame->parent) {
            std::snprintf(scale[0], sizeof scale[0], "%3.4f", frame->parent->teq.xScale / 1000.0);
            std::snprintf(scale[1], sizeof scale[1], "%3.4f", frame->parent->teq.yScale / 1000.0);
        }
        const CDS2_TokenList *positions[2] = {&t.xPos, &t.yPos};
        const char *results[2] = {"$BS12_g_xOffRes.%d", "$BS12_g_yOffRes.%d"};
        for (int k = 0; k < 2; k++) {
            if (!has(*positions[k])) continue;
            const std::string result = named(results[k], i);
            // A single token is multiplied straight into the result container. A longer expression
            // was computed into that same container above and is now scaled in place, so its
            // action has to come first.
            const Source s = sourceOf(*positions[k], result);
            CODESYSTEQWRITER_emitOperation("*", result.c_str(), SRC_KIND_CO, s.text.c_str(), s.kind, scale[k],
                                           SRC_KIND_STRING, REPAINT);
        }
        // Placed after the expressions, since an angle of several tokens is read from the
        // container they fill.
        if (has(t.angle)) {
            const Source a = sourceOf(t.angle, named("$BS12_g_rotRes.%d", i));
            CODESYSTEQWRITER_emitRotationBlock(a.text.c_str(), a.kind, t.centreX, t.centreY,
                                               named("$BS12_g_rotResX.%d", i).c_str(),
                                               named("$BS12_g_rotResY.%d", i).c_str());
        }
        CODESYSTEQWRITER_endActions();
    }
    // Kept outside the event's condition: a frame whose left edge is a single variable has no
    // actions to count but still needs its scale computed.
    if (CDS2_frameMoves(frame)) CODESYSTEQWRITER_emitFrameScaleBlock(&t, 0);
}
