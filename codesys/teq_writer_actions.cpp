// TEQ writer: operands, actions, repaints, conditions, event-object helpers, the expression
// writer and the computed blocks (rotation, movement, frame scaling, font, alignment).
#include "codesys/teq_writer_internal.h"
#include "engine/action_exec.h"
#include "engine/objects.h"
#include "engine/operands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// These constants are the varints that open their kind of record. The flags go out before the rest
// of the record, so what a writer puts after them has to match what the flags announce, such as
// the condition tree after an action or a repaint.
constexpr int kOperandFlags = 5;   // reader's operand header
constexpr int kActionFlags = 7;    // reader's action header: a condition tree follows
constexpr int kRepaintFlags = 11;  // reader's repaint header: a condition tree follows
constexpr int kConditionFlags = 3; // compact condition tree

// "false" and "true" as string operands of a condition are the numbers 0 and 1.
const char *conditionText(const char *text, int kind) {
    // The case-insensitive match applies to string operands alone, so a variable or container
    // called "True" keeps its name. A null text becomes an empty string, whatever the kind.
    if (kind == SRC_KIND_STRING && text != nullptr) {
        if (strcasecmp(text, "false") == 0) return "0";
        if (strcasecmp(text, "true") == 0) return "1";
    }
    return text ? text : "";
}

// Maps a logical character to the node type of a condition tree. The characters have codes 59 to
// 64 and so cannot collide with the comparison codes 1 to 7. The result -1 tells putCondition to
// write a plain comparison instead.
int logicalNode(int op) {
    switch (op) {
    case ';':
        return 1; // AND
    case '<':
        return 2; // OR
    case '=':
        return 5; // XOR
    case '>':
        return 8; // XNOR
    case '?':
        return 7; // NAND
    case '@':
        return 6; // NOR
    default:
        return -1;
    }
}

// Accepts exactly '#' and six hex digits, and leaves rgb untouched on failure. For example
// "#FF8000" gives 255, 128, 0.
int parseHex(const char *text, uint8_t rgb[3]) {
    if (text == nullptr || text[0] != '#' || std::strlen(text) != 7) return 0;
    // The digits are checked one by one because strtoul would accept a sign or stop at the first
    // bad character and still return a number.
    for (int i = 1; i < 7; ++i)
        if (!std::isxdigit((unsigned char)text[i])) return 0;
    unsigned long v = std::strtoul(text + 1, nullptr, 16);
    rgb[0] = (uint8_t)(v >> 16);
    rgb[1] = (uint8_t)(v >> 8);
    rgb[2] = (uint8_t)v;
    return 1;
}

} // namespace

// ---- Operands and record starts --------------------------------------------------------

int CODESYSTEQWRITER_putColourOperand(const uint8_t rgb[3]) {
    // A colour operand has the usual flags and kind, but three colour bytes take the place of the
    // length-prefixed text that other operands carry.
    TEQW_Call call;
    CODESYSTEQWRITER_putVarint(kOperandFlags);
    CODESYSTEQWRITER_putByte(SRC_KIND_COLOR);
    return CODESYSTEQWRITER_putColour(rgb);
}

// Writes one operand as flags, kind byte and text. Colours branch off to putColourOperand. On a
// converted page the text and the kind may both change before anything is written, so the kind
// byte must go out after the name rule has run.
int CODESYSTEQWRITER_putOperand(const char *value, int kind) {
    TEQW_Call call;
    TEQW_State &w = TEQW_state();
    // Kind 12 (font) is read as a font element and kinds from 128 on mark a trailing number:
    // neither can be written as a text operand.
    if (kind < 0 || kind > 127 || kind == SRC_KIND_FONT) {
        TEQW_refuse("the operand kind %lld", kind);
        return 0;
    }
    if (kind == SRC_KIND_COLOR) {
        uint8_t rgb[3];
        if (!parseHex(value, rgb)) {
            // The refused mark on the sink is what drops the surrounding element. Returning 0
            // alone would not do that, because callers such as putActionStart carry on without
            // looking at the result of each operand.
            TEQW_sink()->refused = true;
            TEQW_error("TEQ writer: the colour \"%s\" cannot be written in a page\n", value ? value : "");
            return 0;
        }
        return CODESYSTEQWRITER_putColourOperand(rgb);
    }
    std::string text = value ? value : "";
    // The rewriting is limited to process values, language texts and strings. Containers and other
    // kinds keep the text given by the caller, so the "$BS..." names built in this file pass
    // through unchanged.
    if (w.pageMode == 2 && (kind == SRC_KIND_PPO || kind == SRC_KIND_LANG || kind == SRC_KIND_STRING)) {
        if (kind == SRC_KIND_PPO) {
            // Leading spaces are removed first so that the two user names below match and the name
            // rule sees the bare name. A text made of spaces alone becomes empty.
            size_t first = text.find_first_not_of(' ');
            text.erase(0, first == std::string::npos ? text.size() : first);
            // These two names are written as containers instead of process values. The changed
            // kind is also what the name rule receives next.
            if (strcasecmp(text.c_str(), "currentusername") == 0 ||
                strcasecmp(text.c_str(), "currentpassword") == 0)
                kind = SRC_KIND_CO;
        }
        if (w.nameRule != nullptr) {
            // The rule edits the text in place, so it works on a copy with 512 spare bytes for a
            // longer name. The copy includes the terminating zero, and the last byte is set to
            // zero afterwards so that reading the buffer back stays within it.
            std::vector<char> buffer(text.size() + 512);
            std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
            if (!w.nameRule(buffer.data(), (int)buffer.size(), &kind)) {
                TEQW_refuse("the operand of kind %lld", kind);
                return 0;
            }
            buffer.back() = 0;
            text = buffer.data();
        }
    }
    CODESYSTEQWRITER_putVarint(kOperandFlags);
    CODESYSTEQWRITER_putByte(kind);
    return CODESYSTEQWRITER_putString16(text.c_str());
}

int CODESYSTEQWRITER_putRepaint(int type, int kind, const char *value) {
    TEQW_Call call;
    // The record is counted before it is written. The count belongs to the current sink, so the
    // repaint must be written while the sink of its own element is active.
    TEQW_sink()->records++;
    CODESYSTEQWRITER_putVarint(kRepaintFlags);
    CODESYSTEQWRITER_putVarint(type);
    return CODESYSTEQWRITER_putOperand(value, kind);
}

// Writes the opening part of an action: flags, event, type, destination, source. The record is not
// complete after this call. The caller must add the extra operands, even if there are none, and
// then a condition tree, or the reader would take the next record for the missing parts.
int CODESYSTEQWRITER_putActionStart(int type, int destinationKind, const char *destination, int sourceKind,
                                    const char *source, int event) {
    TEQW_Call call;
    TEQW_sink()->records++;
    CODESYSTEQWRITER_putVarint(kActionFlags);
    CODESYSTEQWRITER_putVarint(event);
    CODESYSTEQWRITER_putVarint(type);
    CODESYSTEQWRITER_putOperand(destination, destinationKind);
    return CODESYSTEQWRITER_putOperand(source, sourceKind);
}

// Writes the number of extra operands and then the operands in order. A negative n counts as 0,
// and with n at 0 neither array is read, so both may be null.
int CODESYSTEQWRITER_putExtraOperands(int n, const int *kinds, const char *const *values) {
    TEQW_Call call;
    if (n < 0) n = 0;
    CODESYSTEQWRITER_putVarint(n);
    for (int i = 0; i < n; ++i)
        CODESYSTEQWRITER_putOperand(values[i], kinds[i]);
    // An operand refused in the loop does not end it. The flag on the sink gathers such failures,
    // so the result covers the whole list and not just its last operand.
    return TEQW_sink()->refused ? 0 : 1;
}

// Starts a condition tree. Node type 4 completes the tree by itself, type 0 needs one comparison
// leaf after it, and the logical node types need two.
int CODESYSTEQWRITER_putActionHeader(int nodeType) {
    TEQW_Call call;
    CODESYSTEQWRITER_putVarint(kConditionFlags);
    return CODESYSTEQWRITER_putVarint(nodeType);
}

int CODESYSTEQWRITER_putComparisonLeaf(int op, int leftKind, const char *left, int rightKind,
                                       const char *right) {
    TEQW_Call call;
    CODESYSTEQWRITER_putVarint(2); // branch header
    CODESYSTEQWRITER_putVarint(1); // branch type: a comparison follows
    CODESYSTEQWRITER_putVarint(3); // leaf header
    CODESYSTEQWRITER_putVarint(op);
    // The words "false" and "true" are turned into numbers here, for both sides, so that callers
    // may pass them as they stand in the project. A plain write does not convert them.
    CODESYSTEQWRITER_putOperand(conditionText(left, leftKind), leftKind);
    return CODESYSTEQWRITER_putOperand(conditionText(right, rightKind), rightKind);
}

// Writes the condition that ends an action or a repaint. Operator 0 gives a tree without a
// condition, a logical character gives a node with two leaves, and other values are passed on as a
// single comparison code. The negate flags are read for logical operators alone. For example ';'
// with a plain a and a negated b gives node 1 with the leaves "a not equal 0" and "b equal 0".
int CODESYSTEQWRITER_putCondition(int op, const char *left, int leftKind, const char *right, int rightKind,
                                  int negateLeft, int negateRight) {
    TEQW_Call call;
    if (op == 0) return CODESYSTEQWRITER_putActionHeader(4);
    int node = logicalNode(op);
    if (node >= 0) {
        // Each side is compared with "0": equal when the side is negated, else not equal.
        CODESYSTEQWRITER_putActionHeader(node);
        CODESYSTEQWRITER_putComparisonLeaf(negateLeft ? 1 : 3, leftKind, left, SRC_KIND_STRING, "0");
        return CODESYSTEQWRITER_putComparisonLeaf(negateRight ? 1 : 3, rightKind, right, SRC_KIND_STRING, "0");
    }
    CODESYSTEQWRITER_putActionHeader(0);
    return CODESYSTEQWRITER_putComparisonLeaf(op, leftKind, left, rightKind, right);
}

// ---- Actions ---------------------------------------------------------------------------

void TEQW_putPlainActionStart(int type, int destinationKind, const char *destination, int sourceKind,
                              const char *source, int event) {
    // Start and empty operand list belong together for actions without extra operands. The
    // condition is left to the caller, so that the same start serves plain and conditional
    // actions.
    CODESYSTEQWRITER_putActionStart(type, destinationKind, destination, sourceKind, source, event);
    CODESYSTEQWRITER_putExtraOperands(0, nullptr, nullptr);
}

// A plain action without a condition, and one under a comparison of two operands.
static int emitPlain(int type, const char *source, int sourceKind, const char *destination,
                     int destinationKind, int event) {
    TEQW_Call call;
    TEQW_putPlainActionStart(type, destinationKind, destination, sourceKind, source, event);
    return CODESYSTEQWRITER_putActionHeader(4);
}
// Differs from emitPlain in the tree at the end. With op 0 putCondition writes node 4, so the
// action then becomes unconditional.
static int emitPlainIf(int type, int op, const char *source, int sourceKind, const char *destination,
                       int destinationKind, const char *left, int leftKind, const char *right, int rightKind,
                       int event) {
    TEQW_Call call;
    TEQW_putPlainActionStart(type, destinationKind, destination, sourceKind, source, event);
    return CODESYSTEQWRITER_putCondition(op, left, leftKind, right, rightKind, 0, 0);
}

int CODESYSTEQWRITER_emitWriteAction(const char *source, int sourceKind, const char *destination,
                                     int destinationKind, int event) {
    return emitPlain(ACT_WRITE, source, sourceKind, destination, destinationKind, event);
}

int CODESYSTEQWRITER_emitConditionalWrite(int op, const char *source, int sourceKind, const char *destination,
                                          int destinationKind, const char *left, int leftKind,
                                          const char *right, int rightKind, int event) {
    return emitPlainIf(ACT_WRITE, op, source, sourceKind, destination, destinationKind, left, leftKind, right,
                       rightKind, event);
}

int CODESYSTEQWRITER_emitIncrement(const char *source, int sourceKind, const char *destination,
                                   int destinationKind, int event) {
    return emitPlain(ACT_INCREMENT, source, sourceKind, destination, destinationKind, event);
}

int CODESYSTEQWRITER_emitConditionalIncrement(int op, const char *source, int sourceKind,
                                              const char *destination, int destinationKind, const char *left,
                                              int leftKind, const char *right, int rightKind, int event) {
    return emitPlainIf(ACT_INCREMENT, op, source, sourceKind, destination, destinationKind, left, leftKind,
                       right, rightKind, event);
}

int CODESYSTEQWRITER_emitAppend(const char *source, int sourceKind, const char *destination,
                                int destinationKind, int event) {
    return emitPlain(ACT_APPEND, source, sourceKind, destination, destinationKind, event);
}

static void putOperationStart(const char *opText, const char *destination, int destinationKind,
                              const char *operand1, int kind1, const char *operand2, int kind2, int event) {
    // An operation carries its operator as the source string, and its real operands travel as
    // extra operands. A null operand2 marks a unary operation such as "SIN" or "!" and lowers the
    // count to 1, so its kind is then not used.
    CODESYSTEQWRITER_putActionStart(ACT_OPERATION, destinationKind, destination, SRC_KIND_STRING, opText, event);
    const char *values[2] = {operand1 ? operand1 : "", operand2};
    const int kinds[2] = {kind1, kind2};
    CODESYSTEQWRITER_putExtraOperands(operand2 ? 2 : 1, kinds, values);
}

int CODESYSTEQWRITER_emitOperation(const char *opText, const char *destination, int destinationKind,
                                   const char *operand1, int kind1, const char *operand2, int kind2,
                                   int event) {
    TEQW_Call call;
    putOperationStart(opText, destination, destinationKind, operand1, kind1, operand2, kind2, event);
    return CODESYSTEQWRITER_putActionHeader(4);
}

int CODESYSTEQWRITER_emitConditionalOperation(int op, const char *opText, const char *destination,
                                              int destinationKind, const char *operand1, int kind1,
                                              const char *operand2, int kind2, const char *left, int leftKind,
                                              const char *right, int rightKind, int event) {
    TEQW_Call call;
    putOperationStart(opText, destination, destinationKind, operand1, kind1, operand2, kind2, event);
    return CODESYSTEQWRITER_putCondition(op, left, leftKind, right, rightKind, 0, 0);
}

int CODESYSTEQWRITER_emitEmptyAction(int type, int event) {
    TEQW_Call call;
    // Destination and source are written as empty operands of kind 0 because the record layout has
    // both in place for each action type. The condition tree is still due after this call.
    CODESYSTEQWRITER_putActionStart(type, 0, "", 0, "", event);
    return CODESYSTEQWRITER_putExtraOperands(0, nullptr, nullptr);
}

int CODESYSTEQWRITER_emitValueInit(const char *destination, const char *source) {
    // Stores a fixed text in a container under event 4, where the computed blocks further down use
    // REPAINT.
    return CODESYSTEQWRITER_emitWriteAction(source, SRC_KIND_STRING, destination, SRC_KIND_CO, 4);
}

// Writes one event object that copies the variable into a container of the same name and fills one
// text container per entry. For the variable "mode" and the entry {3, "Run"}, the container
// "$BS64_enum_mode[3]" receives "Run". The value is part of the name, so with duplicate values the
// later entry overwrites the earlier one.
int CODESYSTEQWRITER_emitEnumEvent(const char *variable, const TEQ_EnumEntry *entries, int count) {
    TEQW_Call call;
    if (variable == nullptr || count < 0 || (count > 0 && entries == nullptr)) return 0;
    // The expected count is one copy action plus one action per entry, so three entries announce
    // four. If the event cannot be opened, nothing may be written and endActions must not be
    // called.
    if (!CODESYSTEQWRITER_emitEventP(count + 1, 0, 0, 0)) return 0;
    CODESYSTEQWRITER_emitWriteAction(variable, SRC_KIND_PPO, variable, SRC_KIND_CO, REPAINT);
    for (int i = 0; i < count; ++i) {
        std::string name = TEQW_format("$BS64_enum_%s[%d]", variable, entries[i].value);
        CODESYSTEQWRITER_emitValueInit(name.c_str(), entries[i].text);
    }
    return CODESYSTEQWRITER_endActions();
}

int CODESYSTEQWRITER_copyName(const char *text, char out[200]) {
    size_t n = text ? std::strlen(text) : 0;
    // The limit leaves room for the terminating zero in the 200 bytes. The return value is the
    // length after cutting, so a name of 250 characters returns 199.
    if (n > 199) {
        TEQW_log("CoDeSysV2 parser failed, due to argument is too long: %d, (Max: 200-1)\n", (int)n);
        TEQW_log(" for '%s'\n", text);
        n = 199;
    }
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
    return (int)n;
}

// ---- Enable conditions -----------------------------------------------------------------

int CODESYSTEQWRITER_emitAccessCondition(const CDS2_TokenList *list, const char *container, int inverted) {
    // Writes the condition that makes the preceding action depend on an access expression. One
    // token is compared directly. For several tokens the expression must already have been
    // evaluated into the container, since this function computes nothing. An empty list gives no
    // condition.
    TEQW_Call call;
    if (list != nullptr && list->count == 1 && list->tokens != nullptr) {
        const CDS2_Token &t = list->tokens[0];
        // Negation of the token and inversion by the caller cancel each other. A plain token must
        // equal "1", a negated one "0", and a negated token with inverted set must equal "1"
        // again.
        bool one = !CDS2_isNegated(t.kind);
        if (inverted) one = !one;
        return CODESYSTEQWRITER_putCondition(1, one ? "1" : "0", SRC_KIND_STRING, t.text,
                                             CDS_mapEventKind(t.kind), 0, 0);
    }
    if (list != nullptr && list->count > 1)
        return CODESYSTEQWRITER_putCondition(3, container, SRC_KIND_CO, inverted ? "1" : "0", SRC_KIND_STRING,
                                             0, 0);
    return CODESYSTEQWRITER_putActionHeader(4);
}

// ---- Expression writer -----------------------------------------------------------------

namespace {

// An operand of the expression writer, with its own copy of the text. Negation is kept beside the
// kind because the mapped operand kind does not express it; the step that uses the operand has to
// resolve it.
struct Operand {
    std::string text;
    int kind; // operand kind
    bool negated;
};

Operand operandOf(const CDS2_Token &t) {
    return {t.text ? t.text : "", CDS_mapEventKind(t.kind), CDS2_isNegated(t.kind) != 0};
}

// A token with its own text, so that the working list can hold names of temporary containers that
// do not occur in the caller's list.
struct ExprToken {
    int kind; // token kind (102 operator, 103 container, ...)
    std::string text;
};

void write(const Operand &src, const Operand &dst, int event) {
    CODESYSTEQWRITER_emitWriteAction(src.text.c_str(), src.kind, dst.text.c_str(), dst.kind, event);
}

void writeText(const char *text, const Operand &dst, int event) {
    CODESYSTEQWRITER_emitWriteAction(text, SRC_KIND_STRING, dst.text.c_str(), dst.kind, event);
}

// The conditional write is the building block for choices: actions have no else branch, so a
// choice becomes several writes with complementary conditions. It writes start and condition
// itself because emitConditionalWrite has no way to pass the negate flags.
void writeIf(const Operand &src, const Operand &dst, int op, const Operand &l, const Operand &r, int event,
             bool negL = false, bool negR = false) {
    TEQW_putPlainActionStart(ACT_WRITE, dst.kind, dst.text.c_str(), src.kind, src.text.c_str(), event);
    CODESYSTEQWRITER_putCondition(op, l.text.c_str(), l.kind, r.text.c_str(), r.kind, negL, negR);
}

Operand text(const char *t) {
    return {t, SRC_KIND_STRING, false};
}

std::string opName(const std::string &op) {
    // An operator may carry its operand count in brackets, which must not reach the page as part
    // of the operation name. "ADD(3)" becomes "ADD", and a text without a bracket is returned as
    // it is.
    size_t open = op.find('(');
    return open == std::string::npos ? op : op.substr(0, open);
}

// One step of an operator: its operands and the destination of its result.
void writeStep(int code, const std::string &opText, std::vector<Operand> &ops, const Operand &dst,
               int event) {
    // Operators other than plain operations are spelled out as sequences of writes that depend on
    // running in this order. The checks on n skip an operator with too few operands, so no operand
    // beyond the list is read.
    const int n = (int)ops.size();
    switch (code) {
    case CDS2_OP_UNKNOWN:
        return;
    case CDS2_OP_ARITH:
    case CDS2_OP_FUNC:
        if (n >= 1)
            CODESYSTEQWRITER_emitOperation(
                opName(opText).c_str(), dst.text.c_str(), dst.kind, ops[0].text.c_str(), ops[0].kind,
                n >= 2 ? ops[1].text.c_str() : nullptr, n >= 2 ? ops[1].kind : 0, event);
        return;
    case CDS2_OP_NOT:
        if (n >= 1) {
            // The codes 1 and 3 are "equal" and "not equal", so the two conditions exclude each
            // other for the same operand value. An operand of 5 gives 0, and an operand of 0 gives
            // 1.
            writeIf(text("1"), dst, 1, ops[0], text("0"), event);
            writeIf(text("0"), dst, 3, ops[0], text("0"), event);
        }
        return;
    case CDS2_OP_MAX:
    case CDS2_OP_MIN:
        if (n >= 2) {
            // The codes 4 (greater) and 7 (less or equal) complement each other, as do 6 (less)
            // and 5 (greater or equal). Equal operands therefore take the second write. For MAX of
            // 3 and 8 the first condition fails and the second writes 8.
            bool max = code == CDS2_OP_MAX;
            writeIf(ops[0], dst, max ? 4 : 6, ops[0], ops[1], event);
            writeIf(ops[1], dst, max ? 7 : 5, ops[0], ops[1], event);
        }
        return;
    case CDS2_OP_SEL:
        if (n >= 3) {
            // The selector is compared with 1 and not with 0, so a selector other than 1 picks the
            // first value. The order of the operands is selector, value for 0, value for 1.
            writeIf(ops[1], dst, 3, ops[0], text("1"), event);
            writeIf(ops[2], dst, 1, ops[0], text("1"), event);
        }
        return;
    case CDS2_OP_LIMIT:
        if (n >= 3) {
            // The operands are lower limit, value, upper limit. The value is written first and
            // replaced if it lies outside. With 0, 120, 100 the destination gets 120, then 100.
            // Both conditions test the original value, so if the limits are reversed and both
            // hold, the upper limit wins as the later write.
            write(ops[1], dst, event);
            writeIf(ops[0], dst, 6, ops[1], ops[0], event);
            writeIf(ops[2], dst, 4, ops[1], ops[2], event);
        }
        return;
    case CDS2_OP_MUX:
        // The first operand is the index and the others are numbered from 0, so index 2 picks
        // ops[3]. If the index matches none of them, no write takes effect and the destination
        // keeps its old content.
        for (int j = 1; j < n; ++j) {
            std::string index = std::to_string(j - 1);
            writeIf(ops[j], dst, 1, ops[0], text(index.c_str()), event);
        }
        return;
    case CDS2_OP_AND:
    case CDS2_OP_OR:
    case CDS2_OP_XOR:
    case CDS2_OP_XNOR:
    case CDS2_OP_NAND:
    case CDS2_OP_NOR: {
        static constexpr char kChar[] = {';', '<', '=', '>', '?', '@'};
        static constexpr const char *kText[] = {"AND", "OR", "XOR", "?", "?", "?"};
        // Both tables are indexed by the distance from AND, so the six operator codes must stay
        // consecutive and in this order.
        const int which = code - CDS2_OP_AND;
        if (n < 2) {
            writeText("0", dst, event);
            return;
        }
        Operand a = ops[0], b = ops[1];
        // Two negated operands are handled by a condition, because only one temporary container
        // for a negated value exists. The destination is cleared first and set to 1 if the
        // condition with both negations holds.
        if (a.negated && b.negated) {
            writeText("0", dst, event);
            writeIf(text("1"), dst, kChar[which], a, b, event, true, true);
            return;
        }
        const bool neither = !a.negated && !b.negated;
        Operand *neg = a.negated ? &a : (b.negated ? &b : nullptr);
        // The operation has no negate flag, so the single negated side is first inverted into
        // "$BS5_expr_tmp" and then replaced by that container. The both-negated case has returned
        // above, so at most one side needs this.
        if (neg != nullptr) {
            CODESYSTEQWRITER_emitOperation("!", "$BS5_expr_tmp", SRC_KIND_CO, neg->text.c_str(), neg->kind,
                                           nullptr, 0, event);
            *neg = {"$BS5_expr_tmp", SRC_KIND_CO, false};
        }
        CODESYSTEQWRITER_emitOperation(kText[which], dst.text.c_str(), dst.kind, a.text.c_str(), a.kind,
                                       b.text.c_str(), b.kind, event);
        // The write to the dummy container brings this case to two actions, the same number as the
        // cases with one or two negated operands.
        if (neither) CODESYSTEQWRITER_emitWriteAction("0", SRC_KIND_STRING, "$BS5_dummy", SRC_KIND_CO, 3);
        return;
    }
    default: // comparisons and any further operator codes
        // Clearing first means that a failed comparison leaves 0 and not an old result. The
        // operator code is passed on unchanged as the comparison code, so the two numberings must
        // agree.
        writeText("0", dst, event);
        if (n == 2) writeIf(text("1"), dst, code, ops[0], ops[1], event, ops[0].negated, ops[1].negated);
        return;
    }
}

// Tells how many tokens before an operator belong to it. The parameter n is the count taken from
// the operator's text. It decides for MUX as it stands, and for the remaining operators if it is
// above 1; otherwise these take two.
int operandCount(int code, int n) {
    if ((code >= CDS2_OP_EQ && code <= CDS2_OP_LE) || code >= 65) return 2;
    if (code == CDS2_OP_FUNC || code == CDS2_OP_NOT) return 1;
    if (code == CDS2_OP_SEL || code == CDS2_OP_LIMIT) return 3;
    if (code == CDS2_OP_MUX) return n;
    return n > 1 ? n : 2;
}

bool chainsPairwise(int code) {
    // These operators are reduced two operands at a time, because writeStep handles no more than
    // the first two for them. SEL, LIMIT and MUX are missing on purpose: they need their operands
    // together in one step.
    return code == CDS2_OP_UNKNOWN || code == CDS2_OP_ARITH || code == CDS2_OP_MAX || code == CDS2_OP_MIN ||
           (code >= CDS2_OP_AND && code <= CDS2_OP_NOR);
}

} // namespace

// Walks the postfix list from left to right, writes the actions of each operator and puts the
// container of its result in place of the operator and its operands. For "a b + c *" it writes
// tmp0 = a + b, the list becomes "tmp0 c *", and the last operator writes straight to the
// destination. The actions go into whatever event object or element is open. An empty list returns
// 0 and writes nothing.
int CODESYSTEQWRITER_emitExpression(const CDS2_TokenList *list, const char *destination, int destinationKind,
                                    int event, int keepList) {
    TEQW_Call call;
    (void)keepList; // the caller's list is read, never changed
    if (list == nullptr || list->count <= 0 || list->tokens == nullptr) return 0;
    // Work on a copy: each operator and its operands are replaced by the temporary
    // container that holds their result.
    std::vector<ExprToken> work;
    work.reserve((size_t)list->count);
    for (int i = 0; i < list->count; ++i)
        work.push_back({list->tokens[i].kind, list->tokens[i].text ? list->tokens[i].text : ""});
    const Operand dst = {destination ? destination : "", destinationKind, false};

    // Used as a flag here: if it still equals the size after the loop, the list holds no operator.
    size_t lastOp = work.size();
    for (size_t i = 0; i < work.size(); ++i)
        if (work[i].kind == CDS2_TOK_OP) lastOp = i;
    if (lastOp == work.size()) {
        // No operator: the value itself, or its negation.
        CDS2_Token first = {work[0].kind, work[0].text.c_str()};
        // Without an operator the first token alone supplies the value. A negated token needs the
        // two complementary writes, since a plain write cannot negate.
        Operand v = operandOf(first);
        if (v.negated) {
            writeIf(text("1"), dst, 1, v, text("0"), event);
            writeIf(text("0"), dst, 3, v, text("0"), event);
        } else {
            write(v, dst, event);
        }
        return TEQW_sink()->refused ? 0 : 1;
    }

    // The numbering starts at 0 in each call, so a later expression or computed block reuses the
    // same "$BS24_tmp" containers. A result needed later must therefore go to a destination of its
    // own and not stay in a temporary.
    int tmp = 0;
    size_t i = 0;
    while (i < work.size()) {
        if (work[i].kind != CDS2_TOK_OP) {
            ++i;
            continue;
        }
        // Determined anew for each operator, because positions in the list shift with every
        // replacement.
        bool isLast = true;
        for (size_t j = i + 1; j < work.size(); ++j)
            if (work[j].kind == CDS2_TOK_OP) isLast = false;
        const std::string opText = work[i].text;
        const int code = CDS2_operatorCode(opText.c_str());
        const int wanted = operandCount(code, CDS2_operatorCount(opText.c_str()));
        // A malformed list may have fewer operands than the operator wants. Taking no more than
        // the i tokens before it keeps the unsigned subtraction below from wrapping.
        const size_t take = std::min((size_t)std::max(wanted, 0), i);
        std::vector<Operand> ops;
        // The operands are copied in their written order, which matters for operators such as SEL
        // or a subtraction. The copies also stay valid when the tokens are erased below.
        for (size_t k = i - take; k < i; ++k) {
            CDS2_Token t = {work[k].kind, work[k].text.c_str()};
            ops.push_back(operandOf(t));
        }
        // Picks where a step leaves its result. The caller's destination is used by the last step
        // of the last operator alone, so it receives no intermediate values of earlier operators.
        auto nextDst = [&](bool lastStep) -> Operand {
            if (isLast && lastStep) return dst;
            return {TEQW_format("$BS24_tmp%d", tmp++), SRC_KIND_CO, false};
        };
        Operand result;
        // More than two operands are folded from the left. For a, b, c under the last operator
        // this writes tmp0 from a and b, then the destination from tmp0 and c. A fresh container
        // per step avoids reading and writing the same one.
        if (chainsPairwise(code) && ops.size() > 2) {
            Operand acc = ops[0];
            for (size_t k = 1; k < ops.size(); ++k) {
                std::vector<Operand> pair = {acc, ops[k]};
                result = nextDst(k + 1 == ops.size());
                writeStep(code, opText, pair, result, event);
                acc = result;
            }
        } else {
            result = nextDst(true);
            writeStep(code, opText, ops, result, event);
        }
        // Replace the operands and the operator by the container of the result.
        work.erase(work.begin() + (long)(i - take), work.begin() + (long)i + 1);
        work.insert(work.begin() + (long)(i - take),
                    ExprToken{result.kind == SRC_KIND_CO ? (int)CDS2_TOK_CONTAINER : (int)CDS2_TOK_VAR,
                              result.text});
        // Continues right after the inserted result. With i = 2 and two operands taken, the result
        // sits at index 0 and the scan goes on at 1.
        i = i - take + 1;
    }
    return TEQW_sink()->refused ? 0 : 1;
}

// ---- Computed blocks -------------------------------------------------------------------

namespace {

// One binary operation on the repaint event with a container as its result. The negated marks of
// the operands are not passed on, since an operation has nowhere to put them.
void op(const std::string &dst, const Operand &a, const char *opText, const Operand &b) {
    CODESYSTEQWRITER_emitOperation(opText, dst.c_str(), SRC_KIND_CO, a.text.c_str(), a.kind,
                                   b.text.c_str(), b.kind, REPAINT);
}

Operand co(const std::string &name) {
    return {name, SRC_KIND_CO, false};
}
Operand str(const std::string &value) {
    return {value, SRC_KIND_STRING, false};
}

// A property's value: "0" without a list, the single token, or the container of the expression.
Operand propertySource(const CDS2_TokenList &list, const std::string &container) {
    // An absent property counts as 0, which makes it neutral in the offsets computed from it. With
    // several tokens the caller must have had the expression evaluated into the container before
    // the block that reads it.
    if (list.count <= 0 || list.tokens == nullptr) return str("0");
    if (list.count == 1) return operandOf(list.tokens[0]);
    return co(container);
}

std::string scaleText(int32_t thousandths) {
    // Four decimals hold thousandths without loss: 1500 becomes "1.5000".
    return TEQW_format("%3.4f", thousandths / 1000.0);
}

bool has(const CDS2_TokenList &l) {
    return l.count > 0 && l.tokens != nullptr;
}

// Limits of a clamped element, as decimal texts (integer arithmetic).
void clampWrites(const std::string &target, long a, long b) {
    Operand t = co(target);
    std::string as = std::to_string(a), bs = std::to_string(b);
    // Here a is the upper and b the lower limit: a value at or above a becomes a, one at or below
    // b becomes b. With a = 40 and b = -60, a value of 75 ends as 40 and one of -80 as -60.
    writeIf(str(as), t, 5, t, str(as), REPAINT);
    writeIf(str(bs), t, 7, t, str(bs), REPAINT);
}

} // namespace

// Computes the shift that keeps the centre in place when a rotation is done about the origin: X =
// (1 - cos) * cx + sin * cy and Y = (1 - cos) * cy - sin * cx. At 90 degrees with the centre (10,
// 20) this gives about X = 30 and Y = 10. It writes ten actions and opens no event object, so the
// caller must have one open. It overwrites the temporaries 0 to 4.
int CODESYSTEQWRITER_emitRotationBlock(const char *angle, int angleKind, int centreX, int centreY,
                                       const char *resultX, const char *resultY) {
    TEQW_Call call;
    const Operand a = {angle ? angle : "", angleKind, false};
    const Operand cx = str(std::to_string(centreX)), cy = str(std::to_string(centreY));
    const Operand t0 = co("$BS24_tmp0"), t1 = co("$BS24_tmp1"), t2 = co("$BS24_tmp2"), t3 = co("$BS24_tmp3"),
                  t4 = co("$BS24_tmp4");
    // Converts degrees to radians; the factor is pi / 180, rounded.
    op(t0.text, a, "*", str("0.017453"));
    CODESYSTEQWRITER_emitOperation("SIN", t1.text.c_str(), SRC_KIND_CO, t0.text.c_str(), SRC_KIND_CO,
                                   nullptr, 0, REPAINT);
    CODESYSTEQWRITER_emitOperation("COS", t3.text.c_str(), SRC_KIND_CO, t0.text.c_str(), SRC_KIND_CO,
                                   nullptr, 0, REPAINT);
    // The cosine in t3 has to be consumed here, because t3 serves as scratch for the products from
    // the next action on. The values in t1 and t2 stay untouched to the end, since both results
    // need them.
    op(t2.text, str("1"), "-", t3);
    op(t3.text, t2, "*", cx);
    op(t4.text, t1, "*", cy);
    op(resultX ? resultX : "", t3, "+", t4);
    op(t3.text, t2, "*", cy);
    op(t4.text, t1, "*", cx);
    op(resultY ? resultY : "", t3, "-", t4);
    return TEQW_sink()->refused ? 0 : 1;
}

// Writes an event object that computes a frame's scale and offset at run time from its four sides.
// With a width of 200, sides at 10 and 110 and a parent scale of 1500, the x scale is 100 / 200 *
// 1.5 = 0.75 and the x offset is 10 * 1.5 = 15. Without a parent the factor is 1.0.
int CODESYSTEQWRITER_emitFrameScaleBlock(const TEQ_Frame *frame, int extra) {
    TEQW_Call call;
    if (frame == nullptr) return 0;
    const int i = frame->index;
    auto side = [&](const CDS2_TokenList &l, const char *fmt) {
        // A side of one token is used directly. Otherwise the result container is read, which must
        // have been filled before this event object runs.
        return l.count == 1 && l.tokens ? operandOf(l.tokens[0]) : co(TEQW_format(fmt, i));
    };
    const Operand L = side(frame->left, "$BS12_g_leftRes.%i");
    const Operand R = side(frame->right, "$BS12_g_rightRes.%i");
    const Operand T = side(frame->top, "$BS12_g_topRes.%i");
    const Operand B = side(frame->bottom, "$BS12_g_bottomRes.%i");
    const bool scaled = has(frame->scale);
    const Operand sx = str(frame->parent ? scaleText(frame->parent->xScale) : "1.0");
    const Operand sy = str(frame->parent ? scaleText(frame->parent->yScale) : "1.0");
    const Operand t0 = co("$BS24_tmp0"), t1 = co("$BS24_tmp1"), t2 = co("$BS24_tmp2");
    const Operand xs = co(TEQW_format("$BS12_g_XScale.%i", i)), xo = co(TEQW_format("$BS12_g_XOffset.%i", i));
    const Operand ys = co(TEQW_format("$BS12_g_YScale.%i", i)), yo = co(TEQW_format("$BS12_g_YOffset.%i", i));
    // The expected number follows from the steps below: four actions per axis, and eight more if a
    // scale is given. It must be changed together with them.
    if (!CODESYSTEQWRITER_emitEventP(scaled ? 16 : 8, frame->x, frame->y, extra)) return 0;
    op(t0.text, R, "-", L);
    op(t1.text, t0, "/", str(std::to_string(frame->width)));
    op(xs.text, t1, "*", sx);
    op(xo.text, L, "*", sx);
    op(t0.text, B, "-", T);
    op(t1.text, t0, "/", str(std::to_string(frame->height)));
    op(ys.text, t1, "*", sy);
    op(yo.text, T, "*", sy);
    if (scaled) {
        const Operand S = side(frame->scale, "$BS12_g_scaleRes.%i");
        // The scale comes in thousandths, and t1 keeps its excess over 1. At 1200 it is 0.2: both
        // factors grow by 0.2, and for a width of 200 with the centre at 0 the x offset changes by
        // -20, so the frame grows about its middle. t1 is read up to the last step, hence t2 as
        // scratch.
        op(t0.text, S, "/", str("1000"));
        op(t1.text, t0, "-", str("1"));
        op(xs.text, xs, "+", t1);
        op(ys.text, ys, "+", t1);
        op(t2.text, t1, "*", str(std::to_string(-frame->centreX - frame->width / 2)));
        op(xo.text, xo, "+", t2);
        op(t2.text, t1, "*", str(std::to_string(-frame->centreY - frame->height / 2)));
        op(yo.text, yo, "+", t2);
    }
    return CODESYSTEQWRITER_endActions();
}

// Writes an event object that turns an element's side, scale, angle and position properties into
// offset containers numbered by objectIndex. The order matters: side offsets, clamping, frame
// factor, scale, rotation centre, and position last. Each stage works on the containers left by
// the one before.
int CODESYSTEQWRITER_emitMoveBlock(const TEQ_EmitRecord *rec) {
    TEQW_Call call;
    if (rec == nullptr) return 0;
    const int i = rec->objectIndex;
    const TEQ_Frame *F = rec->frame;
    // Limits are written just for painter class 1 inside a clipping frame. Elsewhere the offsets
    // stay as the properties give them.
    const bool clamped = rec->classByte == 1 && F != nullptr && F->clips;
    const CDS2_TokenList &lL = rec->props[TEQ_P_LEFT], &lR = rec->props[TEQ_P_RIGHT],
                         &lT = rec->props[TEQ_P_TOP], &lB = rec->props[TEQ_P_BOTTOM],
                         &lS = rec->props[TEQ_P_SCALE], &lA = rec->props[TEQ_P_ANGLE],
                         &lX = rec->props[TEQ_P_X_POS], &lY = rec->props[TEQ_P_Y_POS];
    const bool hL = has(lL), hR = has(lR), hT = has(lT), hB = has(lB), hS = has(lS), hA = has(lA);
    // The total mirrors the writes below: four offsets, four more for the frame factor, ten for
    // scale, six for angle, two per position, and two for each clamped offset. A step added or
    // removed below needs its number changed here.
    int count = F ? 8 : 4;
    count += (hS ? 10 : 0) + (hA ? 6 : 0) + (has(lX) ? 2 : 0) + (has(lY) ? 2 : 0);
    if (clamped) count += ((hL || hR) ? 2 : 0) + (hL ? 2 : 0) + ((hT || hB) ? 2 : 0) + (hT ? 2 : 0);
    if (!CODESYSTEQWRITER_emitEventP(count, rec->x, rec->y, rec->extraHeader)) return 0;

    const Operand left = propertySource(lL, TEQW_format("$BS12_leftRes.%i", i));
    const Operand right = propertySource(lR, TEQW_format("$BS12_rightRes.%i", i));
    const Operand top = propertySource(lT, TEQW_format("$BS12_topRes.%i", i));
    const Operand bottom = propertySource(lB, TEQW_format("$BS12_bottomRes.%i", i));
    const std::string wo = TEQW_format("$BS12_WOffset.%i", i), xo = TEQW_format("$BS12_XOffset.%i", i),
                      ho = TEQW_format("$BS12_HOffset.%i", i), yo = TEQW_format("$BS12_YOffset.%i", i);
    const long x = rec->x, y = rec->y, w = rec->width, h = rec->height;

    // Horizontal.
    long a = 0, b = 0;
    if (clamped && (hL || hR)) {
        // The limits are measured in page pixels but apply before the frame factor, so they are
        // divided by it with r added for rounding. With a frame from 0 to 300, x = 50, w = 100 and
        // a scale of 2000, the right edge has 150 pixels of room: a = 151000 / 2000 = 75. A scale
        // of 0 or less counts as unscaled.
        const long s = F->xScale > 0 ? F->xScale : 1000, r = (s + 1) / 2;
        if (hR) {
            a = ((F->x + F->width - x - w) * 1000 + r) / s;
            b = -(((x + w - F->x) * 1000 + r) / s);
        } else {
            a = ((x - F->x) * 1000 + r) / s;
            b = -(((F->x + F->width - x) * 1000 + r) / s);
        }
    }
    // The change in width is the movement of the right side minus that of the left. With right at
    // 30 and left at 10 the element becomes 20 wider.
    op(wo, right, "-", left);
    if (clamped && (hL || hR)) clampWrites(wo, a, b);
    write(left, co(xo), REPAINT);
    if (clamped && hL) clampWrites(xo, a, b);

    // Vertical, keyed on the top expression.
    if (clamped && (hT || hB)) {
        const long s = F->yScale > 0 ? F->yScale : 1000, r = s / 2;
        if (hT) {
            a = ((y - F->y) * 1000 + r) / s;
            b = -(((F->y + F->height - y) * 1000 + r) / s);
        } else {
            a = ((F->y + F->height - y - h) * 1000 + r) / s;
            b = -(((y + h - F->y) * 1000 + r) / s);
        }
    }
    op(ho, bottom, "-", top);
    if (clamped && (hT || hB)) clampWrites(ho, a, b);
    write(top, co(yo), REPAINT);
    if (clamped && hT) clampWrites(yo, a, b);

    // The frame factor is applied after clamping and before the element's own scale. The scale
    // step below adds amounts derived from the page size of the element, which must not be
    // multiplied by this factor again.
    if (F != nullptr) {
        const Operand xs = str(scaleText(F->xScale)), ys = str(scaleText(F->yScale));
        op(wo, co(wo), "*", xs);
        op(xo, co(xo), "*", xs);
        op(ho, co(ho), "*", ys);
        op(yo, co(yo), "*", ys);
    }
    const Operand t0 = co("$BS24_tmp0"), t1 = co("$BS24_tmp1"), t2 = co("$BS24_tmp2");
    if (hS) {
        const Operand S = propertySource(lS, TEQW_format("$BS12_scaleRes.%i", i));
        // At a scale of 1500, t1 is 0.5, so an element 80 wide grows by 40, and with the centre at
        // 0 its x offset moves by -20 to keep the middle in place. t0 keeps the full factor 1.5
        // for the rotation centre, so the steps in between may use t1 and t2 but not t0.
        op(t0.text, S, "/", str("1000"));
        op(t1.text, t0, "-", str("1"));
        op(t2.text, t1, "*", str(TEQW_format("%i", (int)w)));
        op(wo, co(wo), "+", t2);
        op(t2.text, t1, "*", str(TEQW_format("%i", (int)h)));
        op(ho, co(ho), "+", t2);
        op(t2.text, t1, "*", str(TEQW_format("%i", (int)(-rec->centreX - w / 2))));
        op(xo, co(xo), "+", t2);
        op(t2.text, t1, "*", str(TEQW_format("%i", (int)(-rec->centreY - h / 2))));
        op(yo, co(yo), "+", t2);
    }
    if (hA) {
        // Without a scale expression nothing in this object sets the factor: use 1.0.
        const Operand k = hS ? t0 : str("1.0");
        // The middle is counted from the whole-number half of the size, so an odd size needs half
        // a pixel taken off. For w = 81 and centreX = 10 this gives 10 - (40.5 - 40) = 9.5; an
        // even size changes nothing.
        const Operand cx = str(TEQW_format("%f", rec->centreX - (w * 0.5 - (double)(w / 2))));
        const Operand cy = str(TEQW_format("%f", rec->centreY - (h * 0.5 - (double)(h / 2))));
        // The centre offset is half the change in size plus the scaled centre distance. The sum is
        // stored before t1 and t2 are used again for the vertical part.
        op(t2.text, co(wo), "/", str("2"));
        op(t1.text, k, "*", cx);
        op(TEQW_format("$BS12_CXOffset.%i", i), t1, "+", t2);
        op(t1.text, co(ho), "/", str("2"));
        op(t2.text, k, "*", cy);
        op(TEQW_format("$BS12_CYOffset.%i", i), t1, "+", t2);
    }
    // The position factor is 1.0 without a frame or for an element marked as not clipped;
    // otherwise the frame's scale applies. These steps overwrite t0, so they must come after the
    // rotation centre has used it.
    const bool unscaled = F == nullptr || (rec->flags & TEQ_F_NOT_CLIPPED);
    if (has(lX)) {
        const Operand kx = str(unscaled ? std::string("1.0") : scaleText(F->xScale));
        op(t0.text, kx, "*", operandOf(lX.tokens[0]));
        write(t0, co(TEQW_format("$BS12_xOffRes.%i", i)), REPAINT);
    }
    if (has(lY)) {
        const Operand ky = str(unscaled ? std::string("1.0") : scaleText(F->yScale));
        op(t0.text, ky, "*", operandOf(lY.tokens[0]));
        write(t0, co(TEQW_format("$BS12_yOffRes.%i", i)), REPAINT);
    }
    return CODESYSTEQWRITER_endActions();
}

// Builds the text "name,style,size" in the result container through a sequence of appends, so the
// order of the actions is the order of the parts. For "Arial", style 2, size -12 and a frame y
// scale of 1500, the parts are Arial, 1 and 18. It writes thirteen actions into an event object
// that the caller has opened.
int CODESYSTEQWRITER_emitFontBlock(const char *result, const char *name, int nameKind, const char *style,
                                   int styleKind, const char *size, int sizeKind, const char *defaultName,
                                   const TEQ_Frame *frame) {
    TEQW_Call call;
    const Operand res = co(result ? result : "");
    const Operand n = {name ? name : "", nameKind, false};
    const Operand st = {style ? style : "", styleKind, false};
    const Operand sz = {size ? size : "", sizeKind, false};
    const Operand t0 = co("$BS24_tmp0"), t1 = co("$BS24_tmp1");
    // This write also replaces what the previous run left in the container; without it the appends
    // would make the text longer on each repaint. An empty name is then replaced by the default.
    write(n, res, REPAINT);
    writeIf(str(defaultName ? defaultName : ""), res, 1, n, str(""), REPAINT);
    CODESYSTEQWRITER_emitAppend(",", SRC_KIND_STRING, res.text.c_str(), SRC_KIND_CO, REPAINT);
    // Style values 1 and 2 are exchanged, 0 and 3 stay, and values above 3 become 0. The
    // conditions test the original style and not t0, otherwise a 2 turned into 1 would be turned
    // back by the next write.
    write(st, t0, REPAINT);
    writeIf(str("1"), t0, 1, st, str("2"), REPAINT);
    writeIf(str("2"), t0, 1, st, str("1"), REPAINT);
    writeIf(str("0"), t0, 4, st, str("3"), REPAINT);
    CODESYSTEQWRITER_emitAppend(t0.text.c_str(), SRC_KIND_CO, res.text.c_str(), SRC_KIND_CO,
                                REPAINT);
    CODESYSTEQWRITER_emitAppend(",", SRC_KIND_STRING, res.text.c_str(), SRC_KIND_CO, REPAINT);
    write(sz, t1, REPAINT);
    // A negative size is made positive with a multiplication by -1 under the condition "less than
    // 0". Size and condition use the copy in t1, so the operand of the caller is not changed.
    CODESYSTEQWRITER_emitConditionalOperation(6, "*", t1.text.c_str(), SRC_KIND_CO, t1.text.c_str(),
                                              SRC_KIND_CO, "-1", SRC_KIND_STRING, t1.text.c_str(),
                                              SRC_KIND_CO, "0", SRC_KIND_STRING, REPAINT);
    // The frame's vertical scale alone sets the font size. The factor is fixed when the page is
    // written, for example "1.5" for 1500.
    std::string factor = frame ? TEQW_format("%lG", frame->yScale / 1000.0) : std::string("1.0");
    op(t1.text, t1, "*", str(factor));
    CODESYSTEQWRITER_emitAppend(t1.text.c_str(), SRC_KIND_CO, res.text.c_str(), SRC_KIND_CO,
                                REPAINT);
    return TEQW_sink()->refused ? 0 : 1;
}

// Splits one flag word into a horizontal and a vertical alignment container. Bits 1, 2, 4 give the
// horizontal values 0, 2, 1, and bits 8, 16, 32 give the same values for the vertical. Flags of 20
// (4 + 16) therefore give horizontal 1 and vertical 2. It writes twelve actions and expects an
// open event object.
int CODESYSTEQWRITER_emitAlignBlock(int elementIndex, const char *flags, int flagsKind) {
    TEQW_Call call;
    const Operand f = {flags ? flags : "", flagsKind, false};
    const Operand t0 = co("$BS24_tmp0");
    struct Bit {
        const char *mask;
        const char *value;
    };
    static constexpr Bit kHor[] = {{"1", "0"}, {"2", "2"}, {"4", "1"}};
    static constexpr Bit kVer[] = {{"8", "0"}, {"16", "2"}, {"32", "1"}};
    const Operand hor = co(TEQW_format("$BS12_txtAlHor.%d", elementIndex));
    const Operand ver = co(TEQW_format("$BS12_txtAlVer.%d", elementIndex));
    // Each bit is masked into t0 and its value written if the result is not 0. If several bits of
    // a group are set, the last one in the table wins; if none is set, the container keeps its old
    // value.
    for (const Bit &bit : kHor) {
        op(t0.text, f, "AND", str(bit.mask));
        writeIf(str(bit.value), hor, 3, t0, str("0"), REPAINT);
    }
    for (const Bit &bit : kVer) {
        op(t0.text, f, "AND", str(bit.mask));
        writeIf(str(bit.value), ver, 3, t0, str("0"), REPAINT);
    }
    return TEQW_sink()->refused ? 0 : 1;
}
