// CODESYS V2 scroll bars: the "scrollbar" element's sub-handler and the bar builder that the
// tables share.
//
// Along a bar the slider travels between the arrow buttons. A horizontal bar has its lower bound
// at the left; a vertical one has it at the bottom, as the controller's own bars do (a table's
// vertical bar names the last first-row as its lower bound and the first as its upper one, so
// its first rows show with the slider at the top).
#include "codesys/cds2_scrollbar.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_complex.h"
#include "codesys/cds2_elements.h"
#include "codesys/cds2_expressions.h"
#include "codesys/cds2_import.h"
#include "codesys/cds2_numbers.h"
#include "codesys/cds2_properties.h"
#include "codesys/teq_writer.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/repaint_types.h"
#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/strings.h"
#include "values/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A constant bound as a number; one that is none reads 0.
double realOf(const char *text) {
    // The preset 0 and the fallback agree, so a text that is not a number cannot leave a half-read
    // value behind.
    double v = 0;
    return CDS2_readReal(text, &v) ? v : 0;
}
double realOf(const std::string &text) {
    return realOf(text.c_str());
}

// Comparison codes for the writer's conditional actions. The action is carried out when left
// operand, code and right operand hold together, as in "tmp less than minimum".
constexpr int kGreater = 4, kLess = 6, kEqual = 1, kNotEqual = 3;
constexpr int kMinSlider = 20;
constexpr uint8_t kTrackGrey[3] = {230, 230, 230}, kButtonGrey[3] = {212, 208, 200}, kBlack[3] = {0, 0, 0};
constexpr const char *kTableTrack = "#c0c0c080";
// Scratch containers with fixed names, shared by all bars and by the frame offsets of other
// elements. An action list has to write them before reading them and cannot expect a value to
// survive from another event.
constexpr const char *kTmp0 = "$BS24_tmp0", *kTmp1 = "$BS24_tmp1", *kTmp2 = "$BS24_tmp2";

std::string fmt(const char *format, int value) {
    char out[64];
    std::snprintf(out, sizeof out, format, value);
    return out;
}

std::string number(double v) {
    char out[64];
    // Gives the shortest form with up to six significant digits, so 20.0 is written as "20" and
    // 0.5 as "0.5".
    std::snprintf(out, sizeof out, "%lG", v);
    return out;
}

struct Operand {
    std::string text;
    int kind;
};

// The actions of a bar, counted first (write off) and then written with the same count.
struct Actions {
    bool write = false;
    // Raised in both modes by the same calls, so the counting pass and the writing pass agree as
    // long as they take the same branches.
    int count = 0;
    void assign(const Operand &src, const std::string &dst, int dstKind, int event = REPAINT) {
        count++;
        if (write) CODESYSTEQWRITER_emitWriteAction(src.text.c_str(), src.kind, dst.c_str(), dstKind, event);
    }
    // The destination takes the source when "l op r" holds and otherwise keeps its value, so an
    // unconditional assignment usually comes before it as the default.
    void assignIf(int op, const Operand &src, const std::string &dst, int dstKind, const Operand &l,
                  const Operand &r, int event = REPAINT) {
        count++;
        if (write)
            CODESYSTEQWRITER_emitConditionalWrite(op, src.text.c_str(), src.kind, dst.c_str(), dstKind,
                                                  l.text.c_str(), l.kind, r.text.c_str(), r.kind, event);
    }
    // Computes dst = a op b. The destination may also be one of the operands, which the callers
    // use to work on a temporary in place.
    void operate(const char *op, const std::string &dst, const Operand &a, const Operand &b, int event = REPAINT) {
        count++;
        if (write)
            CODESYSTEQWRITER_emitOperation(op, dst.c_str(), SRC_KIND_CO, a.text.c_str(), a.kind,
                                           b.text.c_str(), b.kind, event);
    }
    void operateIf(int cmp, const char *op, const std::string &dst, const Operand &a, const Operand &b,
                   const Operand &l, const Operand &r) {
        count++;
        if (write)
            CODESYSTEQWRITER_emitConditionalOperation(cmp, op, dst.c_str(), SRC_KIND_CO, a.text.c_str(),
                                                      a.kind, b.text.c_str(), b.kind, l.text.c_str(), l.kind,
                                                      r.text.c_str(), r.kind, REPAINT);
    }
    void expression(const CDS2_TokenList &list, const std::string &dst) {
        // An expression can take several actions, so its count comes from CDS2_actionCount instead
        // of being one.
        count += CDS2_actionCount(&list);
        if (write) CODESYSTEQWRITER_emitExpression(&list, dst.c_str(), SRC_KIND_CO, REPAINT, 1);
    }
};

Operand container(const std::string &name) {
    return {name, SRC_KIND_CO};
}
Operand constant(const std::string &text) {
    return {text, SRC_KIND_STRING};
}

// Everything the builder works out once and the parts' writers read.
struct Bar {
    // Not owned. The builder may rewrite the bounds in it, so the operands below are copied from
    // it only after that.
    CDS2_ScrollBar *d;
    int index;  // object index of the element
    int number; // the session's count of bars
    // Variable is set when at least one bound is not a constant. Limits and steps are then
    // computed by actions instead of at conversion time.
    bool horizontal, variable;
    Operand value, lower, upper;
    Operand start, end;           // the values at the travel's two ends (left/top, right/bottom)
    Operand minimum, maximum;     // the clamp
    Operand towardStart, towardEnd;         // arrow steps
    Operand fastTowardStart, fastTowardEnd; // track steps
    int travel;                   // pixels the slider moves
    std::string offset;           // the slider's offset, "$BS12_XOffset.%hu" or Y
    std::string shrink;           // its negation, "$BS12_WOffset.%hu" or H: the track after it ends in place
};

// A step of the value from a button or the track: value + step, kept within the bounds.
struct Step {
    // Both pointers lead to locals of CDS2_buildScrollBar, so a step is good only while that call
    // is running.
    const Bar *bar;
    const Operand *step;
};

int writeStep(void *arg) {
    const Step &s = *static_cast<const Step *>(arg);
    const Bar &b = *s.bar;
    const Operand tmp = container(kTmp0);
    Actions a;
    a.write = true;
    // The sum is built and clamped in a temporary, and the variable is written once at the end, so
    // it never holds a value beyond the bounds in between. With bounds 0 to 100, a value of 90 and
    // a step of 20, the temporary goes to 110, then 100, and 100 is written.
    a.operate("+", kTmp0, b.value, *s.step, MOUSE_DOWN);
    a.assignIf(kLess, b.minimum, kTmp0, SRC_KIND_CO, tmp, b.minimum, MOUSE_DOWN);
    a.assignIf(kGreater, b.maximum, kTmp0, SRC_KIND_CO, tmp, b.maximum, MOUSE_DOWN);
    a.assign(tmp, b.value.text, b.value.kind, MOUSE_DOWN);
    return a.count;
}

// The slider's drag: the value follows its place between the travel's ends.
int writeDrag(void *arg) {
    const Bar &b = *static_cast<const Bar *>(arg);
    CODESYSTEQWRITER_putActionStart(38, b.value.kind, b.value.text.c_str(), SRC_KIND_STRING, "", MOUSE_DOWN);
    // Bit 0 tells the drag that the bar is horizontal, bit 1 that the value is a whole number; a
    // horizontal whole-number bar passes "3".
    const int flags = (b.horizontal ? 1 : 0) | ((b.d->flags & CDS2_SB_INTEGER) ? 2 : 0);
    const std::string flagText = std::to_string(flags), last = std::to_string(b.travel);
    // Kinds and values run in parallel: the value at the start, the value at the end, the flags,
    // then the pixel range from 0 to the travel. The strings behind the pointers are locals and
    // have to live until the operands are put.
    const int kinds[5] = {b.start.kind, b.end.kind, SRC_KIND_STRING, SRC_KIND_STRING, SRC_KIND_STRING};
    const char *values[5] = {b.start.text.c_str(), b.end.text.c_str(), flagText.c_str(), "0", last.c_str()};
    CODESYSTEQWRITER_putExtraOperands(5, kinds, values);
    CODESYSTEQWRITER_putActionHeader(4);
    return 1;
}

// The track after the slider starts behind it and ends before the last arrow.
int writeTrackMove(void *arg) {
    const Bar &b = *static_cast<const Bar *>(arg);
    // Position and size change by opposite amounts, so the far end stays where it is. An offset of
    // 30 moves the track 30 pixels along and makes it 30 shorter. The two repaints match the
    // specialRepaintCount of 2 set by the builder.
    CODESYSTEQWRITER_putRepaint(b.horizontal ? RP_MOVE_X : RP_MOVE_Y, SRC_KIND_CO, b.offset.c_str());
    CODESYSTEQWRITER_putActionHeader(4);
    CODESYSTEQWRITER_putRepaint(b.horizontal ? RP_MOVE_WIDTH : RP_MOVE_HEIGHT, SRC_KIND_CO, b.shrink.c_str());
    CODESYSTEQWRITER_putActionHeader(4);
    return 2;
}

int writeTableTrack(void *) {
    CODESYSTEQWRITER_putRepaint(RP_INTERIOR_COLOUR, SRC_KIND_STRING, kTableTrack);
    CODESYSTEQWRITER_putActionHeader(4);
    return 1;
}

// The event object: bounds, the reversed mark, clamp, steps, and the slider's offset.
void eventActions(Actions &a, const Bar &b, const CDS2_Element *e) {
    // Runs twice, once to count and once to write. Its branches may depend only on data that stays
    // the same between the two calls, or the event object would announce a wrong number of
    // actions.
    const int i = b.index;
    if (!(b.d->flags & CDS2_SB_TABLE)) { // a table's bounds are its own containers
        // A bound has a container here only when its expression has several tokens; it must be
        // computed before the actions below read it. Other bounds are read directly.
        if (b.lower.kind == SRC_KIND_CO) a.expression(e->lists[CDS2_L_LOWER_BOUND], b.lower.text);
        if (b.upper.kind == SRC_KIND_CO) a.expression(e->lists[CDS2_L_UPPER_BOUND], b.upper.text);
    }
    const std::string reversed = "$BS2_sbar_reversed";
    if (b.variable) {
        // Set to 0 first and raised to 1 only if the lower bound is the greater one, so the mark
        // is fresh on each run.
        a.assign(constant("0"), reversed, SRC_KIND_CO);
        a.assignIf(kGreater, constant("1"), reversed, SRC_KIND_CO, b.lower, b.upper);
        // Assumes the bounds are in order and swaps them if not. With a lower bound of 100 and an
        // upper one of 0, minimum goes from 100 to 0 and maximum from 0 to 100. The tests compare
        // the bounds themselves, not the results, so the first swap cannot disturb the second.
        a.assign(b.lower, b.minimum.text, SRC_KIND_CO);
        a.assign(b.upper, b.maximum.text, SRC_KIND_CO);
        a.assignIf(kGreater, b.upper, b.minimum.text, SRC_KIND_CO, b.lower, b.upper);
        a.assignIf(kGreater, b.lower, b.maximum.text, SRC_KIND_CO, b.lower, b.upper);
        // "Plus" means towards the upper bound, not upwards in number: on a reversed bar it
        // becomes -1 and "minus" becomes 1.
        const std::string plus = fmt("$BS12_scrbarIncrPlus.%d", i), minus = fmt("$BS12_scrbarIncrMinus.%d", i);
        a.assign(constant("1"), plus, SRC_KIND_CO);
        a.assign(constant("-1"), minus, SRC_KIND_CO);
        a.assignIf(kEqual, constant("-1"), plus, SRC_KIND_CO, container(reversed), constant("1"));
        a.assignIf(kEqual, constant("1"), minus, SRC_KIND_CO, container(reversed), constant("1"));
        // The difference carries its own sign, so the fast steps need no correction for a reversed
        // bar. Bounds 0 and 100 give 20 and -20, bounds 100 and 0 give -20 and 20.
        a.operate("-", kTmp0, b.upper, b.lower);
        a.operate("/", fmt("$BS12_scrbarFastIncrPlus.%d", i), container(kTmp0), constant("5"));
        a.operate("/", fmt("$BS12_scrbarFastIncrMinus.%d", i), container(kTmp0), constant("-5"));
    } else {
        // With two constant bounds the direction is known now and a single assignment is enough.
        const bool rev = realOf(b.lower.text) > realOf(b.upper.text);
        a.assign(constant(rev ? "1" : "0"), reversed, SRC_KIND_CO);
    }
    // This name ends with the session's bar number, while the other containers of the bar use the
    // object index.
    a.assign(constant(std::to_string(b.travel)), fmt("$BS12_scrollrange.%d", b.number), SRC_KIND_CO);
    // The value within its bounds, then its place: (value - start) * travel / (end - start).
    const std::string result = fmt(b.horizontal ? "$BS12_xOffRes.%d" : "$BS12_yOffRes.%d", i);
    const Operand tmp1 = container(kTmp1);
    // The clamping works on a copy, so showing the bar does not change the variable even when its
    // value lies outside the bounds.
    a.assign(b.value, kTmp1, SRC_KIND_CO);
    a.assignIf(kLess, b.minimum, kTmp1, SRC_KIND_CO, tmp1, b.minimum);
    a.assignIf(kGreater, b.maximum, kTmp1, SRC_KIND_CO, tmp1, b.maximum);
    // The default place is the start. It remains when the bounds are equal, because the action
    // that would replace it is then not carried out or not written.
    a.assign(constant("0"), result, SRC_KIND_CO);
    a.operate("-", kTmp1, tmp1, b.start);
    if (b.variable) {
        // Equal bounds leave the slider at the start instead of dividing by zero.
        a.operate("*", kTmp1, tmp1, constant(std::to_string(b.travel)));
        a.operate("-", kTmp2, b.end, b.start);
        // For a horizontal bar with bounds 0 and 100, a travel of 200 and a value of 25, this
        // gives 25 * 200 / 100 = 50 pixels. The test compares lower and upper, whose difference is
        // the divisor apart from its sign.
        a.operateIf(kNotEqual, "/", result, tmp1, container(kTmp2), b.lower, b.upper);
    } else {
        // Constant bounds allow a single factor. On a vertical bar from 0 to 100 the start is 100
        // and the end 0, so a travel of 200 gives the factor -2, and a value of 25 lands at (25 -
        // 100) * -2 = 150 pixels from the top of the travel.
        const double span = realOf(b.end.text) - realOf(b.start.text);
        if (span != 0) a.operate("*", result, tmp1, constant(number(b.travel / span)));
    }
    a.assign(container(result), b.offset, SRC_KIND_CO);
    // The negated offset shortens the track behind the slider by as much as the offset moves it.
    a.operate("-", b.shrink, constant("0"), container(result));
}

int16_t clamp16(int v) {
    // Limits the value to the 16-bit range of the record's coordinates instead of letting the
    // conversion wrap.
    return int16_t(std::clamp(v, -32767, 32767));
}

// A part of the bar that takes input: refused while the bar's blocking condition holds.
TEQ_EmitRecord *inputPart(const TEQ_EmitRecord *from, const CDS2_ScrollBar *d) {
    TEQ_EmitRecord *r = CDS2_partRecord(from);
    // Has to follow the call above, which clears the input condition in the new part.
    if (d->blocked) r->inputCondition = *d->blocked;
    return r;
}

void emitButton(const TEQ_EmitRecord *from, const CDS2_ScrollBar *d, int x, int y, int w, int h,
                TEQ_SpecialWriter actions, void *arg) {
    TEQ_EmitRecord *r = inputPart(from, d);
    r->x = clamp16(x), r->y = clamp16(y), r->width = clamp16(w), r->height = clamp16(h);
    // The element's own interior and outline settings are masked out first, so parts look the same
    // whatever the element had.
    r->flags = (r->flags & ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK)) | 1u | (1u << 2);
    std::memcpy(r->fill, kButtonGrey, 3);
    r->specialActionCount = 1;
    r->specialActions = actions;
    // The argument is passed on as it is, so it has to match the writer: a Step for writeStep, the
    // Bar for writeDrag.
    r->specialActionsArg = arg;
    CODESYSTEQWRITER_emitButton(r);
}

// A triangle pointing along the bar: towards the start (left, up) or the end (right, down).
void emitArrow(const TEQ_EmitRecord *from, bool horizontal, bool towardStart, int x, int y, int w, int h) {
    // Taken from CDS2_partRecord and not from inputPart, because the triangle carries no step of
    // its own; the button beneath it does.
    TEQ_EmitRecord *r = CDS2_partRecord(from);
    TEQ_Point p[3];
    // The triangle covers the middle half of the button. A button 40 wide at x 0 has its corners
    // at 10 and 30 and its middle at 20.
    const int x1 = x + w / 4, x3 = x + 3 * w / 4, xm = x + w / 2;
    const int y1 = y + h / 4, y3 = y + 3 * h / 4, ym = y + h / 2;
    if (horizontal) {
        // The tip lies on the side the arrow points to and the other two corners share the
        // opposite side.
        const int tip = towardStart ? x1 : x3, back = towardStart ? x3 : x1;
        p[0] = {clamp16(back), clamp16(y1)}, p[1] = {clamp16(back), clamp16(y3)}, p[2] = {clamp16(tip), clamp16(ym)};
    } else {
        const int tip = towardStart ? y1 : y3, back = towardStart ? y3 : y1;
        p[0] = {clamp16(x1), clamp16(back)}, p[1] = {clamp16(x3), clamp16(back)}, p[2] = {clamp16(xm), clamp16(tip)};
    }
    // The record's rectangle is fitted to the three corners after they were clamped, so it agrees
    // with the points that are written.
    r->x = std::min({p[0].x, p[1].x, p[2].x});
    r->y = std::min({p[0].y, p[1].y, p[2].y});
    r->width = int16_t(std::max({p[0].x, p[1].x, p[2].x}) - r->x);
    r->height = int16_t(std::max({p[0].y, p[1].y, p[2].y}) - r->y);
    // The points are a local array, so the polygon has to be written before this function returns.
    r->points = p;
    r->pointCount = 3;
    r->flags = (r->flags & ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK)) | 1u | (1u << 2) |
               TEQ_F_NO_DEFAULT_ACTION;
    std::memcpy(r->fill, kBlack, 3);
    std::memcpy(r->frameColour, kBlack, 3);
    r->lineWidth = 1;
    CODESYSTEQWRITER_emitPolygon(r);
}

// ---- Sub-handler of "scrollbar" ---------------------------------------------------------------------------

struct Reading {
    // What the handler has gathered for the bar being read. There is one such record, so bars are
    // read one at a time, and CDS2_scrollBarHandler starts it afresh.
    CDS2_ScrollBar *bar; // heap 3
    // While this is above 0 the text belongs to an inner element and is not taken for the bar.
    int nested;          // elements open inside it
    char property[64];   // the property tag enclosing the current expression
};
Reading g_read;

bool isExpressionTag(const char *tag) {
    return CDS2_isTag(tag, "expr") || CDS2_isTag(tag, "var") || CDS2_isTag(tag, "const") || CDS2_isTag(tag, "op") ||
           CDS2_isTag(tag, "placeholder");
}

int scrollStart(XR_Reader *, const char *tag) {
    if (CDS2_nestedStart(&g_read.nested, tag)) return 0;
    // Expression tags are left out, so the property name survives while its tokens are read and
    // scrollText can tell which property a token belongs to.
    if (!isExpressionTag(tag)) CDS2_tagName(g_read.property, sizeof g_read.property, tag);
    return 1;
}

void takeName(char *out, int32_t *kind, const char *tag, const char *text) {
    // A constant keeps its trimmed text, while anything else is treated as a variable name. The
    // caller has already sorted out operators.
    if (STR_equal(tag, "const")) {
        STR_trim(STR_copy(out, text, CDS2_SB_NAME));
        *kind = SRC_KIND_STRING;
        return;
    }
    CDS_variableName(out, CDS2_SB_NAME, text);
    *kind = SRC_KIND_PPO;
}

int scrollText(XR_Reader *, const char *text) {
    if (g_read.nested > 0) return 0;
    CDS2_ScrollBar *b = g_read.bar;
    char tag[32];
    CDS2_tagName(tag, sizeof tag, CDS_scratchGet(0));
    if (!b || !isExpressionTag(tag) || STR_equal(tag, "op")) return 1;
    const bool named = STR_equal(tag, "var") || STR_equal(tag, "placeholder");
    if (STR_equal(g_read.property, "expr-tap-var")) {
        // A constant is ignored here, because the bar needs something it can write to.
        if (named) takeName(b->value, &b->valueKind, tag, text);
        return 0; // the bar writes its value itself
    }
    // With several tokens the last one stays in the name. That does no harm, since the builder
    // replaces the name with a container when the list holds more than one token.
    if (STR_equal(g_read.property, "expr-lower-bound")) takeName(b->lower, &b->lowerKind, tag, text);
    else if (STR_equal(g_read.property, "expr-upper-bound")) takeName(b->upper, &b->upperKind, tag, text);
    return 1;
}

int scrollEnd(XR_Reader *, const char *tag) {
    if (CDS2_nestedEnd(&g_read.nested, tag)) return 0;
    if (!CDS2_isTag(tag, "element")) return 1;
    CDS_Work *w = CDS_work();
    CDS2_ScrollBar *b = g_read.bar;
    // Detached before the checks, so callbacks that arrive after the element's end find no bar to
    // change.
    g_read.bar = nullptr;
    if (!w || !b) return 2;
    TEQ_EmitRecord &r = w->record;
    b->x = r.x < 0 ? 0 : r.x;
    b->y = r.y < 0 ? 0 : r.y;
    b->width = r.width;
    b->height = r.height;
    // A square bar counts as horizontal.
    if (b->width >= b->height) b->flags |= CDS2_SB_HORIZONTAL;
    bool integer = true;
    // Whole numbers are the default: the bar takes fractions only if its variable is found in the
    // symbol table with the type "float".
    if (b->valueKind == SRC_KIND_PPO) {
        // The guard covers the symbol lookup and the use of the entry, and is released at the end
        // of this block, before the bar is built.
        ENG_Guard lock;
        const TcrEntry *entry = TCR_findBySymbol(b->value);
        integer = !(entry && STR_equal(TCR_typeName(entry), "float"));
    }
    if (integer) b->flags |= CDS2_SB_INTEGER;
    CDS2_buildScrollBar(&r, b);
    return 2;
}

constexpr CDS2_SubHandler kScrollBar = {scrollStart, scrollText, scrollEnd};

} // namespace

const CDS2_SubHandler *CDS2_scrollBarHandler() {
    g_read = Reading{};
    g_read.bar = static_cast<CDS2_ScrollBar *>(MU_allocHeap3(sizeof(CDS2_ScrollBar)));
    // If the allocation fails the handler is still returned; scrollText and scrollEnd test for a
    // missing bar and then build nothing.
    if (g_read.bar) {
        std::memset(g_read.bar, 0, sizeof *g_read.bar);
        // Bounds the project does not give stay at the constants 0 and 100.
        g_read.bar->lowerKind = g_read.bar->upperKind = SRC_KIND_STRING;
        STR_copy(g_read.bar->lower, "0", CDS2_SB_NAME);
        STR_copy(g_read.bar->upper, "100", CDS2_SB_NAME);
    }
    return &kScrollBar;
}

void CDS2_mapRect(int16_t *x, int16_t *y, int16_t *width, int16_t *height) {
    // Negative positions are moved to 0 before scaling, even where there is no frame to map
    // through.
    if (*x < 0) *x = 0;
    if (*y < 0) *y = 0;
    const CDS2_Frame *f = CDS2_currentFrame();
    if (!f) return;
    // Frame scales are in thousandths. With a scale of 500 and the frame at 100, an x of 40
    // becomes 20 + 100 = 120, while sizes are scaled without the shift.
    const double sx = f->teq.xScale / 1000.0, sy = f->teq.yScale / 1000.0;
    *x = clamp16(int(std::lround(*x * sx)) + f->teq.x);
    *y = clamp16(int(std::lround(*y * sy)) + f->teq.y);
    *width = clamp16(int(std::lround(*width * sx)));
    *height = clamp16(int(std::lround(*height * sy)));
}

TEQ_EmitRecord *CDS2_partRecord(const TEQ_EmitRecord *record) {
    // One static record serves every part, so a part has to be written before the next one is
    // requested, and the pointer must not be kept.
    static TEQ_EmitRecord part;
    part = *record;
    // Expressions, actions, texts and conditions of the element are taken out so that the parts do
    // not repeat them. The disable and invisible lists are not among the cleared fields and stay
    // as copied.
    for (CDS2_TokenList &l : part.props) l = CDS2_TokenList{};
    part.inputMin = part.inputMax = part.gain = part.offset = CDS2_TokenList{};
    part.actions = nullptr;
    part.actionCount = 0;
    part.points = nullptr;
    part.pointCount = 0;
    part.flags &= TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK | TEQ_F_FONT_STYLE | TEQ_F_FONT_COLOUR;
    part.lineStyle = 0;
    part.alignment = 0;
    part.extraHeader = 0;
    part.inputCondition = part.visibilityCondition = TEQ_RecordCondition{};
    part.classByte = 0;
    part.textKind1 = part.textKind2 = 0;
    part.text1[0] = part.text2[0] = part.format[0] = part.valueKind[0] = part.keypad[0] = part.tooltip[0] = 0;
    part.formatKind = 0;
    part.typeCode = -1;
    part.centreX = part.centreY = 0;
    part.gradientAngle = 0;
    part.cellIndex = 0;
    part.specialActionCount = part.specialRepaintCount = 0;
    part.specialActions = part.specialRepaints = nullptr;
    part.specialActionsArg = part.specialRepaintsArg = nullptr;
    return &part;
}

// Settles bounds and steps first, then the sizes, then writes the parts. The parts go from back to
// front: whole track, event object, track behind the slider, arrow buttons, slider. Steps and bar
// are handed to the writers as pointers to locals, so each part is written before this function
// returns.
void CDS2_buildScrollBar(TEQ_EmitRecord *record, CDS2_ScrollBar *d) {
    CDS_Session *s = CDS_session();
    if (!record || !d || !s) return;
    s->scrollBars++;
    const bool table = (d->flags & CDS2_SB_TABLE) != 0;
    const CDS2_Element *e = CDS2_element();
    // Done before the rectangle is read below and for a plain bar only; a table's bar has no
    // expressions of its own in the current element.
    if (!table) CDS2_emitDynamicProperties();
    Bar b{};
    b.d = d;
    b.index = record->objectIndex;
    b.number = s->scrollBars;
    // Several tokens cannot be read as one operand, so the bound is renamed to a container that
    // eventActions fills. This has to come before b.lower and b.variable are taken from it.
    if (!table && e->lists[CDS2_L_LOWER_BOUND].count > 1) {
        std::snprintf(d->lower, sizeof d->lower, "$BS12_lowBndRes.%d", b.index);
        d->lowerKind = SRC_KIND_CO;
    }
    if (!table && e->lists[CDS2_L_UPPER_BOUND].count > 1) {
        std::snprintf(d->upper, sizeof d->upper, "$BS12_uppBndRes.%d", b.index);
        d->upperKind = SRC_KIND_CO;
    }
    // A table passes a rectangle that is used as it stands.
    if (!table) CDS2_mapRect(&d->x, &d->y, &d->width, &d->height);
    b.horizontal = (d->flags & CDS2_SB_HORIZONTAL) != 0;
    b.value = {d->value, d->valueKind};
    b.lower = {d->lower, d->lowerKind};
    b.upper = {d->upper, d->upperKind};
    b.variable = d->lowerKind != SRC_KIND_STRING || d->upperKind != SRC_KIND_STRING;
    // Start is the left or top end. A vertical bar has its upper bound at the top, so the two are
    // exchanged.
    b.start = b.horizontal ? b.lower : b.upper;
    b.end = b.horizontal ? b.upper : b.lower;
    const bool integer = (d->flags & CDS2_SB_INTEGER) != 0;
    if (b.variable) {
        b.minimum = container(fmt("$BS12_sbarMin.%d", b.index));
        b.maximum = container(fmt("$BS12_sbarMax.%d", b.index));
        const Operand plus = container(fmt("$BS12_scrbarIncrPlus.%d", b.index));
        const Operand minus = container(fmt("$BS12_scrbarIncrMinus.%d", b.index));
        const Operand fastPlus = container(fmt("$BS12_scrbarFastIncrPlus.%d", b.index));
        const Operand fastMinus = container(fmt("$BS12_scrbarFastIncrMinus.%d", b.index));
        // On a vertical bar the start is the upper bound, so moving towards it takes the plus
        // step.
        b.towardStart = b.horizontal ? minus : plus;
        b.towardEnd = b.horizontal ? plus : minus;
        b.fastTowardStart = b.horizontal ? fastMinus : fastPlus;
        b.fastTowardEnd = b.horizontal ? fastPlus : fastMinus;
    } else {
        const double lo = realOf(d->lower), hi = realOf(d->upper);
        // The clamp needs the bounds in numerical order, whichever way round the project gives
        // them.
        b.minimum = constant(number(std::min(lo, hi)));
        b.maximum = constant(number(std::max(lo, hi)));
        // Steps towards the upper bound: a hundredth of the range (1 for whole numbers) and a fifth.
        double step = integer ? (hi == lo ? 0 : 1) : std::fabs(hi - lo) / 100;
        // A lower bound above the upper one makes the step towards the upper bound negative; the
        // fast step gets its sign from the difference itself.
        if (lo > hi) step = -step;
        double fast = (hi - lo) / 5;
        // Whole-number steps are rounded down but kept at 1 or more, with their sign. Bounds 0 and
        // 100 give 20, 0 and 3 give 0.6 and so 1, 10 and 0 give -2. Equal bounds give 0.
        if (integer) fast = fast == 0 ? 0 : std::copysign(std::max(1.0, std::floor(std::fabs(fast))), fast);
        char text[64];
        std::snprintf(text, sizeof text, "%lf", step);
        const Operand plus = constant(text);
        std::snprintf(text, sizeof text, "%lf", -step);
        const Operand minus = constant(text);
        b.towardStart = b.horizontal ? minus : plus;
        b.towardEnd = b.horizontal ? plus : minus;
        b.fastTowardStart = constant(number(b.horizontal ? -fast : fast));
        b.fastTowardEnd = constant(number(b.horizontal ? fast : -fast));
    }

    // Sizes along the bar's long side L and across it S. The vertical slider's 2 x S / L is kept
    // as the controller's bars have it; the minimum of 20 makes it usable.
    const int L = b.horizontal ? d->width : d->height, S = b.horizontal ? d->height : d->width;
    int buttonLength, slider;
    // A bar less than about four times as long as it is wide cannot spare square buttons, so its
    // parts become fractions of the length. Length 100 and width 30 give buttons of 25 and a
    // slider of 16, raised to 20. Length 300 and width 20 give buttons of 20.
    if (4 * S >= L) {
        slider = L / 6;
        buttonLength = L / 4;
    } else {
        buttonLength = S;
        slider = b.horizontal ? 2 * S / 3 : (L > 0 ? 2 * S / L : 0);
    }
    slider = std::max(slider, kMinSlider);
    // What the buttons and the slider leave free: 300 - 2 * 20 - 20 = 240. On a very short bar the
    // minimum slider would make this negative, so it stops at 0 and the slider stays in place.
    b.travel = std::max(0, L - 2 * buttonLength - slider);
    b.offset = fmt(b.horizontal ? "$BS12_XOffset.%d" : "$BS12_YOffset.%d", b.index);
    b.shrink = fmt(b.horizontal ? "$BS12_WOffset.%d" : "$BS12_HOffset.%d", b.index);

    // Turns a stretch along the bar into a rectangle that fills the full width across it, so the
    // parts below need no case for the direction.
    auto along = [&](int from, int length, int *x, int *y, int *w, int *h) {
        *x = b.horizontal ? d->x + from : d->x;
        *y = b.horizontal ? d->y : d->y + from;
        *w = b.horizontal ? length : d->width;
        *h = b.horizontal ? d->height : length;
    };
    int x, y, w, h;

    // The track: clicks before the slider step towards the start.
    Step backStep{&b, &b.fastTowardStart}, forthStep{&b, &b.fastTowardEnd};
    TEQ_EmitRecord *r = inputPart(record, d);
    // Covers the whole bar. The later parts lie on top, so what stays open to clicks is the
    // stretch between the first button and the slider.
    r->x = d->x, r->y = d->y, r->width = d->width, r->height = d->height;
    r->flags = (r->flags & ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK)) | 1u | (table ? 0u : (1u << 2));
    std::memcpy(r->fill, kTrackGrey, 3);
    r->specialActionCount = 1;
    r->specialActions = writeStep;
    r->specialActionsArg = &backStep;
    if (table) {
        r->specialRepaintCount = 1;
        r->specialRepaints = writeTableTrack;
    }
    CODESYSTEQWRITER_emitRectangle(r);

    // The event object keeps the slider's offset, which moves the track behind the slider.
    Actions count;
    // The counting pass writes nothing; its total is what the event object needs before the second
    // pass writes the actions.
    eventActions(count, b, e);
    CODESYSTEQWRITER_emitEventP(count.count, d->x, d->y, 0);
    Actions write;
    write.write = true;
    eventActions(write, b, e);
    CODESYSTEQWRITER_endActions();

    // Placed as if the slider stood at the start; writeTrackMove shifts it at run time. The extra
    // pixel makes it reach under the last button: with length 300 and buttons and slider of 20 it
    // covers 40 to 280, and that button begins at 280.
    along(buttonLength + slider, b.travel + 1, &x, &y, &w, &h);
    r = inputPart(record, d);
    r->x = clamp16(x), r->y = clamp16(y), r->width = clamp16(w), r->height = clamp16(h);
    r->flags = (r->flags & ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK)) | 1u;
    std::memcpy(r->fill, kTrackGrey, 3);
    r->specialActionCount = 1;
    r->specialActions = writeStep;
    r->specialActionsArg = &forthStep;
    // Has to equal the number of repaints that writeTrackMove puts and returns.
    r->specialRepaintCount = 2;
    r->specialRepaints = writeTrackMove;
    r->specialRepaintsArg = &b;
    CODESYSTEQWRITER_emitRectangle(r);

    // The arrow buttons at both ends, their triangles on them.
    Step first{&b, &b.towardStart}, second{&b, &b.towardEnd};
    along(0, buttonLength, &x, &y, &w, &h);
    emitButton(record, d, x, y, w, h, writeStep, &first);
    emitArrow(record, b.horizontal, true, x, y, w, h);
    // Measured back from the far end, so the button ends flush with the bar whatever rounding went
    // into the other sizes.
    along(L - buttonLength, buttonLength, &x, &y, &w, &h);
    emitButton(record, d, x, y, w, h, writeStep, &second);
    emitArrow(record, b.horizontal, false, x, y, w, h);

    // The slider drags the value.
    along(buttonLength, slider, &x, &y, &w, &h);
    // Written last, which puts it above both tracks. Its place here is the start of the travel,
    // and the offset computed by the event object applies from there.
    emitButton(record, d, x, y, w, h, writeDrag, &b);
}
