// Conditions: evaluation of comparison trees and reading them from a page.
#include "engine/conditions.h"

#include "engine/actions.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/pointer.h"
#include "foundation/heaps.h"
#include "foundation/strings.h"
#include "values/process_points.h"
#include "values/value_kinds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A page nests conditions only a few levels deep; a deeper chain is a hostile page and
// would exhaust the stack of the reader and of every evaluation.
constexpr int kMaxDepth = 64;

// Widens the pointer's 16-bit position to the 32-bit form in which object rectangles are compared.
// Its result is constantly true, so the failure test in the caller depends on the object alone.
bool lastPointerMove(int32_t *x, int32_t *y) {
    int16_t px = 0, py = 0;
    MH_getPointerPos(&px, &py);
    *x = px;
    *y = py;
    return true;
}

// A text the scan rejects counts as 0, so operators 4 to 7 still give an answer: a rejected text
// is less than "5".
double toNumber(const char *s) {
    double d = 0;
    if (!STR_scanDouble(s, &d)) return 0; // a value's number is kept until its text changes
    return d;
}

// Base 0 takes the radix from the prefix: "0x10" is 16, "010" is 8 and "10" is 10. Reading stops
// at the first character that does not fit, so "12ab" is 12 and a text without leading digits is
// 0.
unsigned long toUnsigned(const char *s) {
    return s ? std::strtoul(s, nullptr, 0) : 0;
}

// Compares as numbers only when both texts convert (STR_toDouble returns 0 then), so "1.0" equals
// "1". Otherwise the bytes must match exactly, letter case included; operator 11 is the one that
// ignores case.
bool numericEqual(const char *a, const char *b) {
    double da, db;
    if (STR_toDouble(&da, a) == 0 && STR_toDouble(&db, b) == 0) return da == db;
    return std::strcmp(a, b) == 0;
}

// Tests the object being notified, with the right and bottom edges excluded: x = 10 and width = 20
// cover 10 to 29. Without such an object the answer is false.
bool pointerInNotified() {
    int32_t px, py;
    OB_Object *ob = OB_getObj(OB_getNotifiedId());
    if (!ob || !lastPointerMove(&px, &py)) return false;
    return px >= ob->x && px < ob->x + ob->width && py >= ob->y && py < ob->y + ob->height;
}

// Declared ahead because evalBranch and evalRecord call each other for nested nodes.
int evalRecord(const COND_Record *c, int32_t *critical, int resolve, int depth);

int compareLeaf(const COND_Leaf *leaf, int32_t *critical, int resolve) {
    // These two operators are true whatever the operands hold, so no value is read and *critical
    // gains nothing from them.
    if (leaf->op == 0 || leaf->op == 2) return 1;
    const char *ta = leaf->textA, *tb = leaf->textB;
    char ca[256], cb[256];
    if (resolve) {
        if (ta) {
            // The resolver works on a local copy, so the record keeps its own text for the next
            // evaluation. When it returns null, the copy is compared as it stands.
            STR_copy(ca, ta, sizeof ca);
            const char *r = ACT_resolveText(ca, leaf->kindA);
            ta = r ? r : ca;
        }
        if (tb) {
            STR_copy(cb, tb, sizeof cb);
            const char *r = ACT_resolveText(cb, leaf->kindB);
            tb = r ? r : cb;
        }
    }
    const char *a = SRC_getValue(ta, leaf->kindA);
    const char *b = SRC_getValue(tb, leaf->kindB);
    if (!PPO_valuesValid()) {
        // Before the first refresh an empty process value reads as 0, and the caller learns
        // that the answer rests on values not read yet.
        if (leaf->kindA == SRC_KIND_PPO && a && !*a) a = "0";
        if (leaf->kindB == SRC_KIND_PPO && b && !*b) b = "0";
        if (critical && (leaf->kindA == SRC_KIND_PPO || leaf->kindB == SRC_KIND_PPO)) *critical |= COND_UNREAD;
    }
    char va[SRC_VALUE_SIZE], vb[SRC_VALUE_SIZE];
    // One missing value sends both operands through SRC_readValue. The buffers belong to this
    // call, so a and b must not be kept beyond it.
    if (!a || !b) {
        SRC_readValue(va, ta, leaf->kindA);
        SRC_readValue(vb, tb, leaf->kindB);
        a = va, b = vb;
    }
    // A number or bit comparison with a lost value has no answer: it reads false, and a caller
    // that hides by it learns so ("Not available" is no 0).
    if (critical && leaf->op >= 1 && leaf->op <= 10 && (VAL_isLost(a) || VAL_isLost(b))) *critical |= COND_LOST;
    return COND_compare(leaf->op, a, b);
}

// An empty branch is true, which matters in a two-sided node: AND with an empty branch equals its
// other side, OR with one is true. Only a nested node raises the depth.
int evalBranch(const COND_Branch &br, int32_t *critical, int resolve, int depth) {
    if (!br.ptr) return br.type == COND_EMPTY;
    switch (br.type) {
    case COND_EMPTY:
        return 1;
    case COND_LEAF:
        return compareLeaf(static_cast<const COND_Leaf *>(br.ptr), critical, resolve);
    case COND_NODE:
        return evalRecord(static_cast<const COND_Record *>(br.ptr), critical, resolve, depth + 1);
    default:
        return 0;
    }
}

// An all-zero record comes out true by the normal path: type 0 is COND_SINGLE and its branch a is
// empty. The outermost record has depth 0, so nodes down to depth 64 are evaluated and a deeper
// one reads false.
int evalRecord(const COND_Record *c, int32_t *critical, int resolve, int depth) {
    if (!c) return 1;
    if (depth > kMaxDepth) return 0;
    if (c->type == COND_ALWAYS) return 1;
    int a = evalBranch(c->a, critical, resolve, depth);
    int b = 0;
    if (c->type != COND_SINGLE && c->type != COND_NOT)
        b = evalBranch(c->b, critical, resolve, depth); // no short cut
    switch (c->type) {
    case COND_SINGLE:
        return a;
    case COND_AND:
        return a && b;
    case COND_OR:
        return a || b;
    case COND_NOT:
        return !a;
    case COND_XOR:
        // Compares the plain ints, so a branch must answer exactly 0 or 1; an operator that
        // returned 2 for true would differ from a 1 here.
        return a != b;
    case COND_NOR:
        return !(a || b);
    case COND_NAND:
        return !(a && b);
    case COND_XNOR:
        return a == b;
    default:
        return 0;
    }
}

// A header number; its 0x40 bit announces an extension block. 0 on -1 or a failure.
bool readHeader(RES_Handle h) {
    // The error number is compared with its value on entry, not with 0, so an error left by an
    // earlier read does not fail this one.
    int32_t err = TEQ_getErrno();
    int32_t hdr = TEQ_readVarInt(h);
    if (hdr == -1 || TEQ_getErrno() != err) return false;
    return !(hdr & 0x40) || TEQ_skipExtension(h) == 0;
}

// Reads an operand in one of two layouts. Below version 100 the text comes before its kind; from
// 100 on the kind byte comes first, its low seven bits being the kind and its top bit announcing a
// trailing value. Thus 0x83 is kind 3 with a trailing value.
bool readLeafOperand(RES_Handle h, uint8_t *kind, char **text) {
    int32_t err = TEQ_getErrno();
    *text = nullptr;
    if (TEQ_getVersion() < 100) {
        if (TEQ_getByte(h) < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            return false;
        }
        if (!TEQ_readTypedString(h, text, 0) || !*text) return false;
        int32_t k = TEQ_getByte(h);
        if (k < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            return false;
        }
        *kind = static_cast<uint8_t>(k);
    } else {
        if (!readHeader(h)) return false;
        int32_t k = TEQ_getByte(h);
        if (k < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            return false;
        }
        *kind = static_cast<uint8_t>(k & 0x7F);
        // Colour and font operands are read past and not kept: text stays null, but their bytes
        // must be consumed or the next field would start in the wrong place.
        if (*kind == SRC_KIND_COLOR) {
            for (int i = 0; i < 3; i++)
                if (TEQ_getByte(h) < 0) {
                    TEQ_fail(TEQ_ERR_EOS);
                    return false;
                }
        } else if (*kind == SRC_KIND_FONT) {
            TEQ_skipTypedText(h);
        } else if (!TEQ_readTypedString(h, text, *kind) || !*text) {
            return false;
        }
        if (k & 0x80) {
            if (TEQ_getVersion() == 104)
                TEQ_skip4(h);
            else
                TEQ_readVarInt(h);
        }
    }
    // Catches failures of the skips above, whose results are not looked at.
    if (TEQ_getErrno() != err) return false;
    if (*text) PPO_registerText(1, *kind, *text);
    return true;
}

COND_Leaf *readLeaf(RES_Handle h) {
    if (!readHeader(h)) return nullptr;
    int32_t err = TEQ_getErrno();
    int32_t op = TEQ_readVarInt(h);
    if (TEQ_getErrno() != err) return nullptr;
    auto *leaf = static_cast<COND_Leaf *>(MU_allocHeap1(sizeof(COND_Leaf)));
    if (!leaf) return nullptr;
    // An operator outside 16 bits becomes -1, which COND_compare answers with 0. A bare cast would
    // turn 65537 into 1, a valid operator.
    leaf->op = static_cast<int16_t>(op < INT16_MIN || op > INT16_MAX ? -1 : op);
    if (!readLeafOperand(h, &leaf->kindA, &leaf->textA)) return nullptr;
    if (!readLeafOperand(h, &leaf->kindB, &leaf->textB)) return nullptr;
    return leaf;
}

int readTree(RES_Handle h, COND_Record *c, int depth);

// A type other than leaf or node is stored as an empty branch, and nothing more is read for it.
int readBranch(RES_Handle h, COND_Branch *br, int depth) {
    if (!readHeader(h)) return 0;
    int32_t err = TEQ_getErrno();
    int32_t type = TEQ_readVarInt(h);
    if (TEQ_getErrno() != err) return 0;
    *br = {COND_EMPTY, nullptr};
    if (type == COND_LEAF) {
        COND_Leaf *leaf = readLeaf(h);
        if (!leaf) return 0;
        *br = {COND_LEAF, leaf};
    } else if (type == COND_NODE) {
        // Keeps the reader in step with evalRecord: nodes are accepted down to depth 64, the last
        // one the evaluation still enters.
        if (depth >= kMaxDepth) {
            TEQ_fail(TEQ_ERR_FORMAT);
            return 0;
        }
        auto *node = static_cast<COND_Record *>(MU_allocHeap1(sizeof(COND_Record)));
        if (!node || !readTree(h, node, depth + 1)) return 0;
        *br = {COND_NODE, node};
    }
    return 1;
}

// On failure c may be partly filled, so the caller must not use it.
int readTree(RES_Handle h, COND_Record *c, int depth) {
    int32_t err = TEQ_getErrno();
    int32_t hdr = TEQ_readVarInt(h);
    if (hdr == -1 || TEQ_getErrno() != err) return 0;
    if ((hdr & 0x40) && TEQ_skipExtension(h) < 0) return 0;
    int32_t type = TEQ_readVarInt(h);
    if (TEQ_getErrno() != err) return 0;
    *c = {};
    c->type = static_cast<uint32_t>(type);
    // The whole header number decides, extension bit included: 0x41 is 65 and selects this form.
    // Only the branches the type uses are stored here.
    if (hdr > 2) { // compact form
        if (type == COND_ALWAYS) return 1;
        if (!readBranch(h, &c->a, depth)) return 0;
        if (type != COND_SINGLE && type != COND_NOT && !readBranch(h, &c->b, depth)) return 0;
        return 1;
    }
    // In the other form both branches are stored whatever the type, so both are consumed, a before
    // b.
    return readBranch(h, &c->a, depth) && readBranch(h, &c->b, depth);
}

// Null means either no text or a full heap; callers tell the two apart by looking at the source
// text.
char *heapCopy(const char *text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    auto *copy = static_cast<char *>(MU_allocHeap1Uninit(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace

int COND_compare(int16_t op, const char *a, const char *b) {
    if (!a) a = "";
    if (!b) b = "";
    switch (op) {
    case 0:
    case 2:
        return 1;
    case 1:
        return numericEqual(a, b);
    case 3:
        return !numericEqual(a, b);
    case 4:
        return toNumber(a) > toNumber(b);
    case 5:
        return toNumber(a) >= toNumber(b);
    case 6:
        return toNumber(a) < toNumber(b);
    case 7:
        return toNumber(a) <= toNumber(b);
    case 8:
        // Operator 8 wants all bits of b set in a, 9 none of them, 10 at least one. With a = 2 and
        // b = 6, 8 and 9 are false and 10 is true.
        return (toUnsigned(a) & toUnsigned(b)) == toUnsigned(b);
    case 9:
        return (toUnsigned(a) & toUnsigned(b)) == 0;
    case 10:
        return (toUnsigned(a) & toUnsigned(b)) != 0;
    case 11:
        return STR_equalNoCase(a, b);
    case 12:
        return !STR_equalNoCase(a, b);
    case 13: {
        int i;
        char c;
        // The extra %c detects trailing characters: "12" converts one item and passes, "12x"
        // converts two and fails, and so does "12 ". An empty text gives EOF. The second operand
        // plays no part.
        return std::sscanf(a, "%d%c", &i, &c) == 1;
    }
    case 14: {
        double d;
        char c;
        return std::sscanf(a, "%lf%c", &d, &c) == 1;
    }
    case 15:
        return toUnsigned(a) == 0 && toUnsigned(b) == 0;
    case 16:
        return toUnsigned(a) != 0 || toUnsigned(b) != 0;
    case 17:
        return pointerInNotified();
    default:
        return 0;
    }
}

int OB_evalConditionEx(const COND_Record *c, int32_t *critical, int resolve) {
    return evalRecord(c, critical, resolve, 0);
}

int OB_evalCondition(const COND_Record *c) {
    return evalRecord(c, nullptr, 0, 0);
}

// Both texts are copied to heap 1, so the caller's buffers may go afterwards.
int OB_makeCondition(COND_Record *c, int16_t op, uint8_t kindA, uint8_t kindB, const char *textA,
                     const char *textB) {
    if (!c) return 0;
    auto *leaf = static_cast<COND_Leaf *>(MU_allocHeap1(sizeof(COND_Leaf)));
    if (!leaf) return 0;
    leaf->op = op;
    leaf->kindA = kindA;
    leaf->kindB = kindB;
    leaf->textA = heapCopy(textA);
    if (textA && !leaf->textA) return 0;
    leaf->textB = heapCopy(textB);
    if (textB && !leaf->textB) return 0;
    // The record is written only from here on, so a failed allocation leaves it as it was.
    c->type = COND_SINGLE;
    c->a = {COND_LEAF, leaf};
    c->b = {COND_EMPTY, nullptr};
    return 1;
}

int COND_readSingle(RES_Handle h, COND_Record *c) {
    COND_Leaf *leaf = readLeaf(h);
    if (!leaf) return 0;
    *c = {};
    c->type = COND_SINGLE;
    c->a = {COND_LEAF, leaf};
    return 1;
}

int COND_readTree(RES_Handle h, COND_Record *c) {
    return readTree(h, c, 0);
}
