// Conditions: the small boolean trees of action and repaint records.
//
// A condition is a node (single comparison, AND, OR, NOT, always, XOR, NOR, NAND, XNOR)
// with two branches; a branch is empty, a comparison of two typed operands, or a nested
// node. A record that was never filled (all zero) is always true.
// Declared elsewhere too: OB_ also in engine/action_exec.h, engine/actions.h, engine/focus.h,
// engine/keys.h, engine/objects.h, engine/painter_lists.h, engine/pointer.h.
#pragma once

#include <cstdint>

#include "engine/teq_reader.h"

// Node types.
enum COND_NodeType : uint32_t {
    COND_SINGLE = 0,
    COND_AND = 1,
    COND_OR = 2,
    COND_NOT = 3,
    COND_ALWAYS = 4,
    COND_XOR = 5,
    COND_NOR = 6,
    COND_NAND = 7,
    COND_XNOR = 8,
};

// Branch types.
enum COND_BranchType : uint32_t { COND_EMPTY = 0, COND_LEAF = 1, COND_NODE = 2 };

struct COND_Branch {
    uint32_t type; // COND_BranchType; any other type is false
    void *ptr;     // COND_Leaf or COND_Record; null: true for type 0, else false
};

struct COND_Record {
    uint32_t type; // COND_NodeType; any other value is false
    COND_Branch a, b;
};

// A comparison of two typed operands.
struct COND_Leaf {
    int16_t op;    // operator 0..17
    uint8_t kindA; // SRC_Kind of the first operand
    uint8_t kindB;
    char *textA; // name or literal, by kind
    char *textB;
};

int OB_evalCondition(const COND_Record *c); // 1 or 0
// *critical gains COND_UNREAD when the answer rests on a process value not read yet (read as 0),
// and COND_LOST when a comparison met a value the controller did not answer; never cleared.
constexpr int32_t COND_UNREAD = 1, COND_LOST = 2;
int OB_evalConditionEx(const COND_Record *c, int32_t *critical, int resolve);
int OB_makeCondition(COND_Record *c, int16_t op, uint8_t kindA, uint8_t kindB, const char *textA,
                     const char *textB); // single comparison built in code; 0 when heap 1 is full
int COND_compare(int16_t op, const char *a, const char *b); // one operator on two value texts
int COND_readSingle(RES_Handle h, COND_Record *c);          // 1 or 0
int COND_readTree(RES_Handle h, COND_Record *c);            // 1 or 0
