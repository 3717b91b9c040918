// Conditions: node types against a truth table, comparison operators, both stream forms.
#include "engine/conditions.h"

#include "engine/objects.h"
#include "engine/operands.h"
#include "foundation/heaps.h"
#include "page_builder.h"
#include "teq_page.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/value_access.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qpt::PageBuilder;

// Checks how condition records are built, read from page bytes and evaluated. A record comes from
// OB_makeCondition, which fills in one comparison, or from COND_readTree and COND_readSingle over
// bytes written by a PageBuilder; OB_evalCondition then reduces it to 0 or 1. Before each test the
// fixture sets up the first heap, the object table and the reader state. Tests that use process
// points or containers clear the second heap and those stores themselves.
class Conditions : public ::testing::Test {
  protected:
    void SetUp() override {
        MU_initHeap1();
        OB_clearLayerBase();
        OB_resetTable();
        TEQ_setReaderState(105);
    }

    // The version travels with the bytes because the operand layout depends on it, as the pages of
    // versions 104 and 99 below show.
    RES_Handle open(const PageBuilder &b) { return stream_.open(b.bytes(), b.version()); }
    // A leaf that is true or false.
    COND_Branch leaf(bool value) {
        COND_Record r{};
        // Operator 1 tests for equality, so "1" against "1" is true and "1" against "0" is false.
        // Only branch A is returned: it points to the leaf, which does not lie in the local
        // record.
        OB_makeCondition(&r, 1, SRC_KIND_STRING, SRC_KIND_STRING, "1", value ? "1" : "0");
        return r.a;
    }
    qpt::MemoryStream stream_;
};

// The index into want is a two-bit number with a as the high bit and b as the low bit, so (1,0) is
// entry 2.
struct Row {
    uint32_t type;
    int want[4]; // for (a, b) = (0,0), (0,1), (1,0), (1,1)
};
// The last row has a type outside the named ones, which must give 0 for every input.
constexpr Row kTruth[] = {
    {COND_SINGLE, {0, 0, 1, 1}}, {COND_AND, {0, 0, 0, 1}},    {COND_OR, {0, 1, 1, 1}},
    {COND_NOT, {1, 1, 0, 0}},    {COND_ALWAYS, {1, 1, 1, 1}}, {COND_XOR, {0, 1, 1, 0}},
    {COND_NOR, {1, 0, 0, 0}},    {COND_NAND, {1, 1, 1, 0}},   {COND_XNOR, {1, 0, 0, 1}},
    {9, {0, 0, 0, 0}},
};

TEST_F(Conditions, NodeTypesFollowTheTruthTable) {
    for (const Row &row : kTruth) {
        for (int i = 0; i < 4; i++) {
            COND_Record c{};
            c.type = row.type;
            c.a = leaf(i & 2);
            c.b = leaf(i & 1);
            EXPECT_EQ(OB_evalCondition(&c), row.want[i]) << "type " << row.type << " case " << i;
            // The same through a nested node in branch A.
            COND_Record outer{};
            outer.type = COND_SINGLE;
            // COND_SINGLE passes on the value of branch A, so the wrapped node must give the same
            // answer as the node alone.
            outer.a = {COND_NODE, &c};
            EXPECT_EQ(OB_evalCondition(&outer), row.want[i]);
        }
    }
}

TEST_F(Conditions, EmptyBranchesAndUnfilledRecords) {
    COND_Record zero{};
    // A record that was never filled in counts as true, just like a missing one.
    EXPECT_EQ(OB_evalCondition(&zero), 1);
    EXPECT_EQ(OB_evalCondition(nullptr), 1);
    COND_Record c{};
    c.type = COND_AND;
    c.a = leaf(true);
    c.b = {COND_LEAF, nullptr}; // a leaf branch without its leaf is false
    EXPECT_EQ(OB_evalCondition(&c), 0);
    c.b = {COND_EMPTY, nullptr};
    // The empty branch counts as true, so the AND follows branch A.
    EXPECT_EQ(OB_evalCondition(&c), 1);
    // The pointer leads back to c itself, so an evaluator that took type 7 for a node would never
    // finish.
    c.b = {7, &c}; // an unknown branch type is false
    EXPECT_EQ(OB_evalCondition(&c), 0);
}

TEST_F(Conditions, Operators) {
    // Operator 1 compares as numbers where both texts are numbers, so "1.0" equals "1" but "1x"
    // does not; operator 3 compares the texts as they stand. In the row {4, "x", "-1"} the text
    // "x" counts as 0, which is greater than -1. Operators 13 and 14 look at the first text only:
    // 13 takes whole numbers, 14 also takes "1.5". Operators 18 and -1 give 0 even for equal
    // texts.
    struct Case {
        int16_t op;
        const char *a, *b;
        int want;
    } cases[] = {
        {0, "x", "y", 1},      {2, "x", "y", 1},    {1, "1.0", "1", 1},  {1, "abc", "ABC", 0},
        {1, "1e0", "1", 1},    {1, "1x", "1", 0},   {3, "1.0", "1", 0},  {11, "abc", "ABC", 1},
        {12, "abc", "ABC", 0}, {4, "5", "3", 1},    {6, "5", "3", 0},    {5, "3", "3", 1},
        {7, "4", "3", 0},      {4, "x", "-1", 1},   {8, "0x0F", "5", 1}, {8, "4", "5", 0},
        {9, "4", "3", 1},      {9, "5", "4", 0},    {10, "6", "2", 1},   {10, "4", "3", 0},
        {13, "12", "", 1},     {13, "12a", "", 0},  {13, "1.5", "", 0},  {14, "1.5", "", 1},
        {14, "1.5x", "", 0},   {15, "0", "0x0", 1}, {15, "0", "1", 0},   {16, "0", "0", 0},
        {16, "0", "010", 1},   {18, "1", "1", 0},   {-1, "1", "1", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(COND_compare(c.op, c.a, c.b), c.want) << c.op << " " << c.a << " " << c.b;
}

// Operator 17 asks whether the pointer lies on the object whose handler is running.
int g_pointerAnswer = -1;
// The condition has to be evaluated inside the handler, because operator 17 refers to the object
// being notified. It takes no operands, hence the zero kinds and null texts.
int16_t pointerHandler(int16_t id, int32_t, int32_t, void *) {
    COND_Record c{};
    OB_makeCondition(&c, 17, 0, 0, nullptr, nullptr);
    g_pointerAnswer = OB_evalCondition(&c);
    return id;
}

TEST_F(Conditions, PointerOnTheNotifiedObject) {
    int16_t id;
    auto *near = static_cast<OB_Object *>(OB_LoadObj(sizeof(OB_Object), &id));
    near->width = near->height = 5;
    near->notify = pointerHandler;
    auto *far = static_cast<OB_Object *>(OB_LoadObj(sizeof(OB_Object), &id));
    far->x = far->y = 10;
    far->width = far->height = 5;
    far->notify = pointerHandler;
    // Without pointer handling the kept position is (0, 0).
    OB_notify(0, 999, 0, nullptr);
    // The point (0, 0) lies on the 5 by 5 object at the origin; the other object starts at (10,
    // 10), so its handler gets 0.
    EXPECT_EQ(g_pointerAnswer, 1);
    OB_notify(1, 999, 0, nullptr);
    EXPECT_EQ(g_pointerAnswer, 0);
    COND_Record c{};
    OB_makeCondition(&c, 17, 0, 0, nullptr, nullptr);
    EXPECT_EQ(OB_evalCondition(&c), 0); // outside any handler
}

// Writes a tree in the full form (header 0: both branches always) or the compact form
// (header 3: branch B only for two-branch nodes, nothing for "always").
void writeTree(PageBuilder &b, uint32_t type, bool a, bool bv, bool compact) {
    b.varint(compact ? 3 : 0).varint(static_cast<int32_t>(type));
    if (compact && type == COND_ALWAYS) return;
    // A branch is a header, a branch type and then its content, here a leaf that compares two
    // string operands (kind 3) with operator 1.
    b.varint(0).varint(COND_LEAF).leaf(1, 3, "1", 3, a ? "1" : "0");
    if (compact && (type == COND_SINGLE || type == COND_NOT)) return;
    b.varint(0).varint(COND_LEAF).leaf(1, 3, "1", 3, bv ? "1" : "0");
}

TEST_F(Conditions, TreesReadInBothFormsEvaluateAsBuilt) {
    for (bool compact : {false, true}) {
        for (const Row &row : kTruth) {
            if (row.type > COND_XNOR) continue;
            for (int i = 0; i < 4; i++) {
                PageBuilder b;
                // The full form carries both branches even for types that ignore them, such as
                // COND_ALWAYS, and the reader must still consume those bytes. The marker byte
                // written next shows whether it did.
                writeTree(b, row.type, i & 2, i & 1, compact);
                b.byte(0xEE);
                RES_Handle h = open(b);
                COND_Record c{};
                ASSERT_EQ(COND_readTree(h, &c), 1);
                EXPECT_EQ(TEQ_getByte(h), 0xEE); // read exactly the tree
                EXPECT_EQ(OB_evalCondition(&c), row.want[i]) << compact << " " << row.type << " " << i;
            }
        }
    }
}

TEST_F(Conditions, NestedTreesAndEmptyBranches) {
    // OR ( AND(1, 0), <empty branch> ) in the full form: a nested node and a branch type 0.
    PageBuilder b;
    b.varint(0).varint(COND_OR);
    b.varint(0).varint(COND_NODE);
    // The nested node brings its own header and type after the branch's header and type.
    writeTree(b, COND_AND, true, false, false);
    // Header 0x40 announces an extension, which must be passed over before the branch type is
    // read.
    b.varint(0x40).extension({{1, "z"}}).varint(0); // empty branch: true
    RES_Handle h = open(b);
    COND_Record c{};
    ASSERT_EQ(COND_readTree(h, &c), 1);
    EXPECT_EQ(c.a.type, COND_NODE);
    EXPECT_EQ(c.b.type, COND_EMPTY);
    // AND(1, 0) is 0, so the result 1 comes from the empty branch alone.
    EXPECT_EQ(OB_evalCondition(&c), 1);
}

TEST_F(Conditions, SingleComparisonAndOperandForms) {
    PageBuilder b;
    b.varint(0).varint(1);
    // Kind byte 0x83 is kind 3 with the bit 0x80 set, which announces a number after the text.
    b.varint(0).byte(0x83).longString("7").varint(42);    // trailing number (varint)
    b.varint(0x40).extension({}).byte(3).longString("7"); // header with an extension
    b.varint(0)
        .varint(1)
        .varint(0)
        .byte(11)
        .colour(1, 2, 3)
        .varint(0)
        .byte(12)
        .varint(0x01)
        .varint(10)
        .shortString("Arial");
    b.byte(0xEE);
    RES_Handle h = open(b);
    COND_Record c{};
    ASSERT_EQ(COND_readSingle(h, &c), 1);
    // The trailing 42 takes no part in the comparison: "7" equals "7".
    EXPECT_EQ(OB_evalCondition(&c), 1);
    auto *l = static_cast<COND_Leaf *>(c.a.ptr);
    EXPECT_STREQ(l->textA, "7");
    // The second record starts right where the first ended, and the same COND_Record is filled
    // again.
    ASSERT_EQ(COND_readSingle(h, &c), 1);
    l = static_cast<COND_Leaf *>(c.a.ptr);
    EXPECT_EQ(l->kindA, SRC_KIND_COLOR);
    EXPECT_EQ(l->textA, nullptr); // colours and fonts keep no text
    EXPECT_EQ(l->kindB, SRC_KIND_FONT);
    EXPECT_EQ(l->textB, nullptr);
    EXPECT_EQ(TEQ_getByte(h), 0xEE);

    PageBuilder old(104); // version 104: the trailing number has four bytes
    old.varint(0)
        .varint(1)
        .varint(0)
        .byte(0x83)
        .longString("a")
        .u32(9)
        .varint(0)
        .byte(3)
        .longString("a")
        .byte(0xEE);
    h = open(old);
    ASSERT_EQ(COND_readSingle(h, &c), 1);
    // The marker comes next only if all four bytes of the number were taken.
    EXPECT_EQ(TEQ_getByte(h), 0xEE);

    PageBuilder v99(99); // version 99: a byte, the text, the kind byte
    v99.varint(0).varint(1).byte(0).longString("b").byte(3).byte(0).longString("b").byte(3);
    h = open(v99);
    ASSERT_EQ(COND_readSingle(h, &c), 1);
    EXPECT_EQ(OB_evalCondition(&c), 1);
}

TEST_F(Conditions, BadStreamsFail) {
    std::vector<PageBuilder> bad(4);
    bad[0].varint(-1); // header -1
    // The leaf has a valid empty extension and operator 1, then -1 where the header of its first
    // operand belongs. A fault this far inside must fail the whole tree.
    bad[1].varint(0).varint(COND_AND).varint(0).varint(COND_LEAF).varint(0x40).extension({}).varint(1).varint(
        -1);
    bad[2].varint(0).varint(COND_AND).varint(0).varint(COND_LEAF); // ends inside
    bad[3].varint(0x40).raw({1, 1, 9});                            // broken extension
    for (auto &b : bad) {
        RES_Handle h = open(b);
        COND_Record c{};
        EXPECT_EQ(COND_readTree(h, &c), 0);
    }
    // A chain of nested nodes deeper than any page needs fails instead of exhausting the stack.
    PageBuilder deep;
    // Each round adds a NOT node whose branch A is another node, which makes 10000 levels.
    for (int i = 0; i < 10000; i++)
        deep.varint(3).varint(COND_NOT).varint(0).varint(COND_NODE);
    RES_Handle h = open(deep);
    COND_Record c{};
    EXPECT_EQ(COND_readTree(h, &c), 0);
    EXPECT_EQ(TEQ_getErrno(), TEQ_ERR_FORMAT);
}

TEST_F(Conditions, MakeConditionCopiesTheTexts) {
    char a[] = "abc";
    COND_Record c{};
    ASSERT_EQ(OB_makeCondition(&c, 11, SRC_KIND_STRING, SRC_KIND_STRING, a, "ABC"), 1);
    // If only the pointer were kept, the condition would now compare "xbc" with "ABC" and fail.
    a[0] = 'x';
    EXPECT_EQ(OB_evalCondition(&c), 1);
    EXPECT_EQ(c.b.type, COND_EMPTY);
}

} // namespace

namespace {

TEST_F(Conditions, ValuesNotReadYetCountAsZeroAndAreReported) {
    MU_clearHeap2();
    TCR_reset();
    CO_resetStore();
    PPO_clearList();
    PPO_setAccessMode(VAM_CONTROLLER);
    PPO_register("Pump.Run");
    PPO_setValuesValid(0);
    COND_Record c{};
    OB_makeCondition(&c, 1, SRC_KIND_PPO, SRC_KIND_STRING, "Pump.Run", "0");
    int32_t critical = 0;
    // The unread point counts as "0", so the comparison holds, and the flag tells the caller that
    // it rests on a value not read yet.
    EXPECT_EQ(OB_evalConditionEx(&c, &critical, 0), 1);
    EXPECT_EQ(critical, 1);
    // Both branches are evaluated, so a second branch reports as well.
    COND_Record both{};
    both.type = COND_OR;
    // This leaf already decides the OR, so stopping early would leave the flag at 0.
    both.a = leaf(true);
    both.b = c.a;
    critical = 0;
    EXPECT_EQ(OB_evalConditionEx(&both, &critical, 0), 1);
    EXPECT_EQ(critical, 1);
    PPO_setValuesValid(1);
    critical = 0;
    // The point is now valid but has no value written, and the empty text is compared as it is.
    EXPECT_EQ(OB_evalConditionEx(&c, &critical, 0), 0); // "" is no longer "0"
    EXPECT_EQ(critical, 0);
    // SetUp does not touch the access mode or the list of process points, so both are put back
    // here for later tests.
    PPO_setAccessMode(VAM_HOST);
    PPO_clearList();
}

TEST_F(Conditions, ContainersCompareByTheirValues) {
    MU_clearHeap2();
    CO_resetStore();
    CO_writeValue("Mode", "Auto");
    COND_Record c{};
    // The operand holds the container's name and the value is fetched at each evaluation, so the
    // later write of "Manual" changes the result without rebuilding the condition. Operator 11
    // ignores case, so "Auto" matches "AUTO".
    OB_makeCondition(&c, 11, SRC_KIND_CO, SRC_KIND_STRING, "Mode", "AUTO");
    EXPECT_EQ(OB_evalCondition(&c), 1);
    CO_writeValue("Mode", "Manual");
    EXPECT_EQ(OB_evalCondition(&c), 0);
}

} // namespace
