// Painter lists: the stream layout of actions, repaints and function keys, lists built in
// code, and the repaint-record operations.
#include "engine/painter_lists.h"

#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "log_capture.h"
#include "start_pages.h"
#include "page_builder.h"
#include "teq_page.h"
#include "comm/protocols.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qpt::PageBuilder;

class PainterLists : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetPageReader();
        TEQ_setPagePath("Page.teq");
        ob_ = {};
        ob_.drawFlags = OB_DRAW_INTERIOR;
    }

    // Reads the lists of b (its version) and leaves the stream open for checks.
    int32_t read(const PageBuilder &b) {
        h_ = stream_.open(b.bytes(), b.version());
        list_ = {};
        return MP_loadMPainter(h_, &list_, &ob_);
    }

    qpt::MemoryStream stream_;
    RES_Handle h_ = -1;
    ACT_List list_{};
    OB_Object ob_{};
};

// An action record of version 105: header R, event, type, destination, source, extras.
void action(PageBuilder &b, int r, int event, int type, int dk, const std::string &d, int sk,
            const std::string &s, int extras = 0) {
    b.varint(r).varint(event).varint(type).operand(dk, d).operand(sk, s).varint(extras);
    for (int i = 0; i < extras; i++)
        b.operand(3, "E" + std::to_string(i));
}

TEST_F(PainterLists, Version105WithNoRecordsReadsFiveNumbers) {
    PageBuilder b;
    b.listsHeader(5).count(0).count(0).count(0).byte(0xAB);
    ASSERT_EQ(read(b), 0);
    EXPECT_EQ(TEQ_getByte(h_), 0xAB);
    EXPECT_EQ(ob_.listFlags, 5);
    EXPECT_EQ(list_.actions, nullptr);
    EXPECT_EQ(list_.repaints, nullptr);
    EXPECT_EQ(list_.fkeys, nullptr);
}

TEST_F(PainterLists, Version104WithHeader4SkipsABytePerList) {
    PageBuilder b(104);
    b.listsHeader(4).byte(9).count(0).byte(9).count(0).byte(9).count(0).byte(0xAB);
    ASSERT_EQ(read(b), 0);
    EXPECT_EQ(TEQ_getByte(h_), 0xAB);
    EXPECT_EQ(ob_.listFlags, 4);
}

TEST_F(PainterLists, ActionRecordsAndTheirRewrites) {
    PageBuilder b;
    b.listsHeader(5).count(4);
    action(b, 0, GAINED_FOCUS, 2, 5, "@FOCUS", 3, "x");        // WRITE to @FOCUS -> 42
    action(b, 1, MOUSE_UP, 2, 5, "@POINTS_OBJECT", 3, "y", 2); // -> 43, single comparison
    b.leaf(1, 3, "a", 3, "a");
    action(b, 2, REPAINT, 52, 5, "c", 3, "z");                                        // tree condition
    b.varint(3).varint(COND_NOT).varint(0).varint(COND_LEAF).leaf(1, 3, "a", 3, "b"); // compact: A only
    b.varint(0x40)
        .extension({{1, "q"}})
        .varint(LOST_FOCUS)
        .varint(14)
        .operand(5, "d")
        .operand(3, "1")
        .varint(0);
    b.varint(3).varint(COND_ALWAYS); // header 0x40 asks for a tree; compact form, header above 2
    b.count(0).count(0);
    ASSERT_EQ(read(b), 0);
    ASSERT_EQ(list_.actionCount, 4);
    const ACT_Record *a = list_.actions;
    EXPECT_EQ(a[0].type, 42);
    EXPECT_EQ(a[0].event, GAINED_FOCUS);
    EXPECT_EQ(a[0].cond.type, 0u);
    EXPECT_EQ(a[0].cond.a.ptr, nullptr); // never filled: always true
    EXPECT_TRUE(OB_evalCondition(&a[0].cond));
    EXPECT_EQ(a[1].type, 43);
    ASSERT_EQ(a[1].extraCount, 2);
    EXPECT_STREQ(a[1].extra[1].text, "E1");
    EXPECT_EQ(a[1].cond.a.type, COND_LEAF);
    EXPECT_TRUE(OB_evalCondition(&a[1].cond));
    EXPECT_EQ(a[2].cond.type, COND_NOT);
    EXPECT_TRUE(OB_evalCondition(&a[2].cond)); // not ("a" == "b")
    EXPECT_EQ(a[3].type, 14);
    EXPECT_EQ(a[3].cond.type, COND_ALWAYS);
    EXPECT_EQ(ob_.state & (OB_STATE_GAINED_ACT | OB_STATE_LOST_ACT | OB_STATE_REPAINT_ACT | OB_STATE_DRAW_FN),
              OB_STATE_GAINED_ACT | OB_STATE_LOST_ACT | OB_STATE_REPAINT_ACT | OB_STATE_DRAW_FN);
}

TEST_F(PainterLists, MessageBoxPageClosesWithType44) {
    TEQ_setPagePath("Pages/msgbox.TEQ");
    PageBuilder b;
    b.listsHeader(5).count(1);
    action(b, 0, MOUSE_UP, 2, 6, "", 5, "@LAST_PAGE");
    b.count(0).count(0);
    ASSERT_EQ(read(b), 0);
    EXPECT_EQ(list_.actions[0].type, 44);
    TEQ_setPagePath("Other.teq");
    ASSERT_EQ(read(b), 0);
    EXPECT_EQ(list_.actions[0].type, 2);
}

TEST_F(PainterLists, RepaintOptionsFromExtensionEntries) {
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    PageBuilder b;
    b.listsHeader(5).count(0).count(2);
    b.varint(0x40).extension(
        {{8, u32(2)}, {9, u32(100)}, {10, u32(15)}, {11, u32(200) + "pad"}, {12, u32(300)}, {3, "other"}});
    b.varint(1).operand(3, "shown").varint(3).varint(COND_ALWAYS); // 0x40 header: a tree follows
    b.varint(0x40).extension({{8, u32(3)}, {9, u32(101)}, {10, u32(16)}, {11, u32(512)}});
    b.varint(1).operand(3, "out of range").varint(3).varint(COND_ALWAYS);
    b.count(0);
    TEQ_setScale(2.0f, 2);
    ASSERT_EQ(read(b), 0);
    const RP_Record *r = list_.repaints;
    EXPECT_EQ(RP_option(&r[0], 8), 2u);
    EXPECT_EQ(RP_option(&r[0], 9), 100u);
    EXPECT_EQ(RP_option(&r[0], 10), 15u);
    EXPECT_EQ(RP_option(&r[0], 11), 200u); // x factor 1.0: unscaled
    EXPECT_EQ(RP_option(&r[0], 12), 0u);   // 300 * 2 is above 511
    EXPECT_EQ(r[1].options, 0u);
    EXPECT_STREQ(r[0].op.text, "shown");
}

TEST_F(PainterLists, OperandForms) {
    PageBuilder b;
    b.listsHeader(5).count(0).count(4);
    b.varint(0).varint(20).colourOperand(0x10, 0x20, 0x30);
    b.varint(0).varint(21).varint(0).byte(12).varint(0x01).varint(14).shortString("Courier");
    b.varint(0).varint(22).varint(0).byte(0x83).longString("lit").varint(300); // trailing number
    b.varint(0).varint(23).varint(0).byte(0).longString("");
    b.count(0);
    ASSERT_EQ(read(b), 0);
    const RP_Record *r = list_.repaints;
    EXPECT_EQ(r[0].op.kind, SRC_KIND_COLOR);
    EXPECT_EQ(r[0].op.colour, 0x302010u);
    ASSERT_EQ(r[1].op.kind, SRC_KIND_FONT);
    ASSERT_NE(r[1].op.font, nullptr);
    EXPECT_EQ(r[2].op.kind, SRC_KIND_STRING);
    EXPECT_STREQ(r[2].op.text, "lit");
    EXPECT_EQ(r[3].op.kind, SRC_KIND_UNDEFINED);
}

TEST_F(PainterLists, FunctionKeyNames) {
    PageBuilder b;
    b.listsHeader(5)
        .count(0)
        .count(0)
        .count(2)
        .varint(0)
        .longString("F1")
        .varint(0x40)
        .extension({})
        .longString("F2");
    ASSERT_EQ(read(b), 0);
    ASSERT_EQ(list_.fkeyCount, 2);
    EXPECT_STREQ(list_.fkeys[0], "F1");
    EXPECT_STREQ(list_.fkeys[1], "F2");

    PageBuilder early; // a -1 header ends the names without failing the lists
    early.listsHeader(5).count(0).count(0).count(2).varint(0).longString("F1").varint(-1);
    ASSERT_EQ(read(early), 0);
    EXPECT_STREQ(list_.fkeys[0], "F1");
    EXPECT_EQ(list_.fkeys[1], nullptr);
}

TEST_F(PainterLists, HostileCountsAndTruncationFail) {
    PageBuilder big;
    big.listsHeader(5).count(65536);
    EXPECT_EQ(read(big), -1);
    EXPECT_EQ(TEQ_getErrno(), TEQ_ERR_FORMAT);

    PageBuilder extra;
    extra.listsHeader(5).count(1).varint(0).varint(1).varint(2).operand(3, "d").operand(3, "s").varint(70000);
    EXPECT_EQ(read(extra), -1);

    PageBuilder full;
    full.listsHeader(5).count(1);
    action(full, 1, MOUSE_UP, 2, 5, "dst", 3, "src");
    full.leaf(4, 3, "5", 3, "3").count(1).varint(0).varint(1).operand(3, "t").count(0);
    ASSERT_EQ(read(full), 0);
    for (size_t n = 0; n < full.size(); n++) {
        PageBuilder cut;
        for (size_t i = 0; i < n; i++)
            cut.byte(full.bytes()[i]);
        EXPECT_EQ(read(cut), -1) << n;
    }
}

TEST_F(PainterLists, ExhaustedHeapGivesMinus2) {
    qpt::LogCapture log;
    ASSERT_NE(MU_allocHeap1(MU_heapFree(1) - 1024), nullptr); // leave heap 1 almost full
    PageBuilder b;
    b.listsHeader(5).count(200);
    EXPECT_EQ(read(b), -2);
    EXPECT_EQ(log.count("MP_loadMPainter(), out of memory in heap1!\n Nr of actions: 200"), 1u);
}

TEST_F(PainterLists, ListsBuiltInCode) {
    ACT_List l{};
    ASSERT_EQ(
        MP_buildLists(&l, 257, 2, SRC_KIND_CO, "@FOCUS", SRC_KIND_STRING, "1", 1, 1, SRC_KIND_STRING, "Text"),
        1);
    EXPECT_EQ(l.actionCount, 1); // counts are taken modulo 256
    EXPECT_EQ(l.actions[0].type, 42);
    EXPECT_EQ(l.actions[0].event, MOUSE_UP);
    EXPECT_EQ(l.actions[0].cond.type, COND_ALWAYS);
    EXPECT_STREQ(l.repaints[0].op.text, "Text");
    RP_Record rs[2] = {};
    ASSERT_EQ(RP_setRecord(rs, 1, 5, SRC_KIND_STRING, nullptr), 1);
    EXPECT_EQ(rs[1].type, 5);
    EXPECT_EQ(rs[1].op.text, nullptr);
}

TEST_F(PainterLists, VisibilityBlockingAndFill) {
    RP_Record r[3] = {};
    RP_setRecord(r, 0, 1, SRC_KIND_STRING, "x");
    EXPECT_EQ(RP_evalVisibility(&ob_, r, 1), 2);
    ob_.drawFlags = 0;
    EXPECT_EQ(RP_evalVisibility(&ob_, r, 1), 1);
    // A type-41 record decides the fill; the last one wins.
    RP_setRecord(r, 1, 41, SRC_KIND_STRING, "");
    RP_setRecord(r, 2, 41, SRC_KIND_STRING, "");
    OB_makeCondition(&r[2].cond, 1, SRC_KIND_STRING, SRC_KIND_STRING, "a", "b");
    ob_.drawFlags = OB_DRAW_INTERIOR;
    EXPECT_EQ(RP_evalVisibility(&ob_, r, 3), 1);
    // No visible record: 0. A hiding record with a true condition blocks.
    OB_makeCondition(&r[0].cond, 1, SRC_KIND_STRING, SRC_KIND_STRING, "a", "b");
    EXPECT_EQ(RP_evalVisibility(&ob_, r, 1), 0);
    RP_Record hide[2] = {};
    RP_setRecord(hide, 0, 1, SRC_KIND_STRING, "x");
    RP_setRecord(hide, 1, 116, SRC_KIND_STRING, "x");
    EXPECT_EQ(RP_isBlocked(hide, 2), 1);
    EXPECT_EQ(RP_evalVisibility(&ob_, hide, 2), 0);
    ACT_List l{};
    l.repaints = hide;
    l.repaintCount = 2;
    EXPECT_EQ(RP_isDisabled(&l), 1);
}

TEST_F(PainterLists, PositionsFromValues) {
    ACT_List l{};
    l.x = 10, l.y = 20, l.width = 100, l.height = 50;
    int32_t x, y;
    OB_positionFromSources(&x, &y, &l, -1, -1, -1, -1, 0, 0);
    EXPECT_EQ(x, 60);
    EXPECT_EQ(y, 45);
    RP_Record r[4] = {};
    RP_setRecord(r, 0, 1, SRC_KIND_STRING, "200");
    RP_setRecord(r, 1, 1, SRC_KIND_STRING, "7");
    RP_setRecord(r, 2, 1, SRC_KIND_STRING, "x");
    l.repaints = r;
    l.repaintCount = 3;
    TEQ_setScale(2.0f, 1);
    OB_positionFromSources(&x, &y, &l, 0, 2, 1, -1, 5, 0);
    EXPECT_EQ(x, 400 - 5 + 14); // scaled, minus the offset, plus the scaled dx
    EXPECT_EQ(y, 45);           // "x" is no number

    int16_t g[4] = {1, 2, 3, 4};
    RP_Record move{};
    RP_setRecord(&move, 0, 52, SRC_KIND_STRING, "2.5");
    EXPECT_EQ(RP_applyPosition(&move, g), 1);
    EXPECT_EQ(g[0], 1 + 6); // 2.5 rounds to 3, times the x factor 2
    move.type = 55;
    EXPECT_EQ(RP_applyPosition(&move, g), 4);
    EXPECT_EQ(g[3], 4 + 3);
    move.type = 56;
    EXPECT_EQ(RP_applyPosition(&move, g), 0);
}

// Extreme values from a controller saturate: the geometry stays at the far edge instead of
// wrapping (UBSan reports the overflow the sums had).
TEST_F(PainterLists, ExtremeValuesSaturateTheMove) {
    RP_Record r[4] = {};
    RP_setRecord(r, 0, 1, SRC_KIND_STRING, "2147483647"); // reference
    RP_setRecord(r, 1, 1, SRC_KIND_STRING, "-2147483648"); // top
    RP_setRecord(r, 2, 1, SRC_KIND_STRING, "1e308");      // factor
    RP_setRecord(r, 3, 1, SRC_KIND_STRING, "-1e308");     // bottom
    TEQ_setScale(1000.0f, 0);
    int16_t g[4] = {100, 100, 50, 50};
    RP_applyScaledMove(r, 1, 3, 0, 2, g);
    EXPECT_EQ(g[1], INT16_MAX);
    EXPECT_EQ(g[3], INT16_MAX) << "down by the top, up by the bottom: both saturate";
    RP_setRecord(r, 0, 52, SRC_KIND_STRING, "1e308");
    int16_t p[4] = {30000, 0, 0, 0};
    RP_applyPosition(&r[0], p);
    EXPECT_EQ(p[0], INT16_MAX);

    ACT_List l{};
    l.repaints = r;
    l.repaintCount = 4;
    RP_setRecord(r, 0, 1, SRC_KIND_STRING, "99999999999");
    RP_setRecord(r, 1, 1, SRC_KIND_STRING, "-2147483648");
    int32_t x, y;
    OB_positionFromSources(&x, &y, &l, 0, 1, 0, 1, -5, 5);
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(y, INT32_MIN);
    TEQ_setScale(1.0f, 0);
}

TEST_F(PainterLists, ConstantTexts) {
    ACT_List l{};
    RP_Record r[2] = {};
    RP_setRecord(r, 0, 1, SRC_KIND_STRING, "first");
    RP_setRecord(r, 1, 5, SRC_KIND_FILE, "picture.png");
    l.repaints = r;
    l.repaintCount = 2;
    int32_t constant = -1;
    EXPECT_STREQ(ACT_evalText(&l, &constant), "picture.png");
    EXPECT_EQ(constant, 1);
    r[1].op.kind = SRC_KIND_PPO;
    char *buffer = ACT_evalText(&l, &constant);
    EXPECT_EQ(constant, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "");
}

} // namespace

namespace {

TEST_F(PainterLists, TextsRegisterTheirProcessValues) {
    qpt::readStartPage(); // symbols are looked up once a start page was read
    PPO_clearList();
    // A symbol whose address is longer than its name: the name is replaced in place.
    ASSERT_NE(TCR_addEntry("Lvl", "DB100.DBW2000", "0;100;INT", 0), nullptr);
    PageBuilder b;
    b.listsHeader(5).count(1);
    action(b, 0, MOUSE_UP, 14, 1, "Lvl", 2, "Fill #PPO_Tank.A# of @PPOFF_Tank.B@");
    b.count(1).varint(0).varint(1).operand(1, "Plain").count(0);
    ASSERT_EQ(read(b), 0);
    EXPECT_STREQ(list_.actions[0].dst.text, "DB100.DBW2000");
    EXPECT_NE(PPO_find("DB100.DBW2000"), nullptr);
    EXPECT_NE(PPO_find("Tank.A"), nullptr);
    EXPECT_NE(PPO_find("Tank.B"), nullptr);
    EXPECT_NE(PPO_find("Plain"), nullptr);

    // Destinations of writing actions are only mapped, not registered.
    PPO_clearList();
    PageBuilder w;
    w.listsHeader(5).count(1);
    action(w, 0, MOUSE_UP, 2, 1, "OnlyWritten", 3, "1");
    w.count(0).count(0);
    ASSERT_EQ(read(w), 0);
    EXPECT_EQ(PPO_find("OnlyWritten"), nullptr);
    HL_reset();
    TCR_reset();
    PPO_clearList();
}

} // namespace
