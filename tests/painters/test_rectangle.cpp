// Rectangle painter: pages read by the TEQ reader and drawn.
#include "painters/rectangle.h"

#include "engine/conditions.h"
#include "engine/pointer.h"
#include "comm/target.h"
#include "painter_page.h"
#include "values/containers.h"

#include <gtest/gtest.h>

namespace {

using qpt::PageBuilder;
using qpt::Rp;

class Rectangle : public qpt::PainterPage {
  protected:
    // A page of one rectangle at (x, y, w, h): interior red, outline blue, width lw.
    PageBuilder page(int x, int y, int w, int h, const std::vector<Rp> &rps, int lw = 1, int version = 105) {
        PageBuilder b(version);
        b.header();
        qpt::rgbOf(b, 6, 0xFF0000);
        qpt::rgbOf(b, 3, 0x0000FF);
        b.lineWidth(lw);
        // The bytes must match the version given to the builder. From 105 on a page has the new
        // header, lists and an end marker; 100 to 104 keep the old header but have lists; earlier
        // pages have neither lists nor marker, and rps is dropped.
        if (version >= 105) {
            qpt::painterHeader(b, "XRectangleP", x, y, w, h);
        } else { // the older header: fixed flags, two short names
            b.element(23).point(x, y).point(w, h).shortString("XRectangleP").shortString("").u32(0);
        }
        if (version >= 100) qpt::writeLists(b, rps);
        if (version >= 105) b.endMarker();
        return b;
    }
    // Page colours are written as RGB while view pixels hold red in the low byte, so expected
    // values go through bgr.
    static constexpr uint32_t kRed = qpt::bgr(0xFF0000), kBlue = qpt::bgr(0x0000FF), kGreen = qpt::bgr(0x00FF00);
};

TEST_F(Rectangle, FrameOfThreeLeavesTheInteriorInside) {
    load(page(2, 3, 10, 10, {}, 3));
    ASSERT_EQ(OB_getCount(), 1);
    drawAll();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inBox = x >= 2 && x < 12 && y >= 3 && y < 13;
            // The frame takes 3 pixels from each side inwards: 10 - 2 * 3 leaves a 4 x 4 interior.
            const bool inner = x >= 5 && x < 9 && y >= 6 && y < 10;
            EXPECT_EQ(qpt::px(x, y), !inBox ? kSentinel : inner ? kRed : kBlue) << x << "," << y;
        }
}

TEST_F(Rectangle, ColourRecordsAndSwitches) {
    load(page(0, 0, 8, 6, {{.type = 39, .kind = 11, .rgb = 0x00FF00}, {.type = 40, .cond = true, .a = "1", .b = "0"}}));
    drawAll();
    // Interior green from the record; the outline is off because record 40's condition fails.
    EXPECT_EQ(qpt::coloursOf(qpt::changed(kSentinel)), (std::set<uint32_t>{kGreen}));
    // With the outline off the interior fills the whole 8 x 6 box, including the edge pixels a
    // frame would have covered.
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kSentinel)), (qpt::Bbox{0, 0, 7, 5}));
}

TEST_F(Rectangle, HideRecordStopsTheWalkAndTheHitTest) {
    // Records are applied in list order. Record 2 holds because "1" equals "1", so the walk ends
    // before record 52 can move x from 4 to 9.
    load(page(4, 4, 10, 10, {{.type = 2, .cond = true, .a = "1", .b = "1"}, {.type = 52, .text = "5"}}));
    drawAll();
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    OB_Object *ob = OB_getObj(0);
    EXPECT_TRUE(ob->state & OB_STATE_HIDDEN);
    EXPECT_EQ(ob->x, 4); // the position record after the hide record was not applied
    OB_Point p{6, 6};
    // The point lies inside the stored box, so only the hidden state can explain the miss.
    EXPECT_EQ(OB_notify(0, OB_MSG_HIT_TEST, 0, &p), -1);
}

TEST_F(Rectangle, PositionRecordsMoveTheRectangle) {
    // Record 52 adds 5 to x, 4 + 5 = 9, and record 55 adds -3 to the height, 10 - 3 = 7. The last
    // row is therefore 4 + 7 - 1 = 10.
    load(page(4, 4, 10, 10, {{.type = 52, .text = "5"}, {.type = 55, .text = "-3"}}));
    drawAll();
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kSentinel)), (qpt::Bbox{9, 4, 18, 10}));
    drawAll(); // every draw starts again from the base position
    // If offsets piled up from draw to draw, x would now be 14.
    EXPECT_EQ(OB_getObj(0)->x, 9);
    // Column 16 is inside the moved box, 9 to 18, but outside the stored one, 4 to 13.
    OB_Point p{16, 8};
    EXPECT_EQ(OB_notify(0, OB_MSG_HIT_TEST, 0, &p), 0);
}

TEST_F(Rectangle, EmptyAndNegativeSizes) {
    load(page(4, 4, 0, 10, {}));
    drawAll();
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    // Heap and object table are cleared together so that the second page stands alone. The view
    // needs no refill, as the first page has just been shown to leave it blank.
    MU_initHeap1();
    OB_resetTable();
    // The width becomes 10 - 20 = -10, so the box extends to the left of x = 20 and covers columns
    // 10 to 19.
    load(page(20, 4, 10, 10, {{.type = 54, .text = "-20"}}));
    drawAll();
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kSentinel)), (qpt::Bbox{10, 4, 19, 13}));
}

TEST_F(Rectangle, RedrawIfChangedDrawsOnlyOnAChange) {
    // Record 0's condition compares two strings that the test changes in place.
    load(page(2, 2, 10, 10, {{.type = 39, .kind = 11, .rgb = 0x00FF00, .cond = true, .a = "1", .b = "0"}}));
    drawAll();
    EXPECT_EQ(qpt::px(5, 5), kRed);
    fillView(kSentinel);
    // The full repaint has already taken note of the condition's outcome, so nothing counts as
    // changed here.
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    // The condition now holds: the next redraw-if-changed draws, and only once.
    auto *leaf = static_cast<COND_Leaf *>(OB_listOf(OB_getObj(0))->repaints[0].cond.a.ptr);
    // Both sides now hold the same text, which turns the condition from false to true without
    // loading the page again.
    leaf->textB = leaf->textA;
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_EQ(qpt::px(5, 5), kGreen);
    fillView(kSentinel);
    // The previous pass drew and also remembered the new outcome, so a second pass finds no
    // difference.
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
}

TEST_F(Rectangle, ConditionsBeyondTheSixteenthRecordAreNoChange) {
    // Sixteen fillers take indices 0 to 15, which puts the colour record at index 16, the first
    // one whose condition is not compared.
    std::vector<Rp> rps(16, Rp{.type = 92, .text = "0"});
    rps.push_back({.type = 39, .kind = 11, .rgb = 0x00FF00, .cond = true, .a = "1", .b = "0"});
    load(page(2, 2, 10, 10, rps));
    drawAll();
    auto *leaf = static_cast<COND_Leaf *>(OB_listOf(OB_getObj(0))->repaints[16].cond.a.ptr);
    leaf->textB = leaf->textA;
    fillView(kSentinel);
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    drawAll(); // a full repaint shows the 17th record's colour
    EXPECT_EQ(qpt::px(5, 5), kGreen);
}

TEST_F(Rectangle, PositionRecordAlwaysCountsAsAChange) {
    load(page(2, 2, 10, 10, {{.type = 53, .text = "1"}}));
    drawAll();
    fillView(kSentinel);
    // No value or condition has changed since the full repaint; the mere presence of the position
    // record forces the redraw.
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_EQ(qpt::px(5, 5), kRed);
}

TEST_F(Rectangle, ObjectAlphaZeroStillWalks) {
    // 0x100 is 256, whose low eight bits are zero, and the object is expected to vanish as at
    // alpha 0. Unlike a hide record this does not end the walk, so x still becomes 2 + 7 = 9.
    load(page(2, 2, 10, 10, {{.type = 105, .text = "0x100"}, {.type = 52, .text = "7"}}));
    drawAll();
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    EXPECT_EQ(OB_getObj(0)->x, 9);
}

TEST_F(Rectangle, ObjectAlphaBlends) {
    load(page(2, 2, 10, 10, {{.type = 105, .text = "128"}, {.type = 40, .cond = true, .a = "1", .b = "0"}}));
    // Over black, red at alpha 128 leaves about 128 in the low byte and zero in the other
    // channels; the usual background would mix in.
    fillView(0);
    drawAll();
    const uint32_t c = qpt::px(5, 5);
    EXPECT_NEAR(static_cast<int>(c & 0xFF), 128, 2);
    EXPECT_EQ(c & 0xFFFF00, 0u);
}

TEST_F(Rectangle, RoundedCornersAndGradient) {
    load(page(0, 0, 40, 20, {{.type = 45, .text = "10px"}}));
    drawAll();
    EXPECT_EQ(qpt::px(0, 0), kSentinel); // the corner is cut away
    EXPECT_EQ(qpt::px(20, 10), kRed);
    EXPECT_EQ(qpt::px(20, 0), kBlue);
    MU_initHeap1();
    OB_resetTable();
    // The first page has painted here, so the view must be made afresh as well as the heap and
    // table.
    qpt::makeView(64, 48, kSentinel);
    load(page(0, 0, 40, 20, {{.type = 103, .text = "linear 0 #00FF00 #000000"}, {.type = 40, .cond = true, .a = "1", .b = "0"}}));
    drawAll();
    // A horizontal sweep from green to black: green at the left, dark at the right.
    EXPECT_GT(qpt::px(1, 10) & 0xFF00, qpt::px(38, 10) & 0xFF00);
    // No red is left in the sweep: the gradient replaces the interior colour instead of blending
    // with it.
    EXPECT_EQ(qpt::px(1, 10) & 0xFF00FF, 0u);
}

TEST_F(Rectangle, PagesBeforeVersion100HaveNoLists) {
    EXPECT_EQ(load(page(2, 2, 6, 6, {}, 1, 99)), 0) << TEQ_getErrno();
    ASSERT_EQ(OB_getCount(), 1);
    drawAll();
    EXPECT_EQ(qpt::px(4, 4), kRed);
    EXPECT_EQ(qpt::px(2, 2), kBlue);
    fillView(kSentinel);
    // Without lists there is no condition that could change, so this message draws nothing.
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    MH_PointRecord p{};
    p.at = {4, 4};
    // The point is inside the rectangle, but with no actions the press goes unanswered.
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &p), -1);
}

TEST_F(Rectangle, PlainRectangleMadeInCode) {
    // The order is x, y, width, height, giving columns 3 to 7 and rows 4 to 9.
    const int16_t rect[4] = {3, 4, 5, 6};
    OB_Object *ob = XRectangleP_createPlain(rect, kGreen, kBlue);
    ASSERT_NE(ob, nullptr);
    drawAll();
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kSentinel)), (qpt::Bbox{3, 4, 7, 9}));
    EXPECT_EQ(qpt::px(5, 6), kGreen);
    EXPECT_EQ(qpt::px(3, 4), kBlue);
}

TEST_F(Rectangle, ListsThatFailToReadDropTheObject) {
    PageBuilder b;
    b.header();
    qpt::painterHeader(b, "XRectangleP", 0, 0, 10, 10);
    // The lists announce one repaint record, but the data ends inside it. The object must then
    // leave its slot null, not stay half read.
    b.listsHeader(5).count(0).count(1).varint(0); // a repaint record cut short
    load(b);
    EXPECT_EQ(OB_getObj(0), nullptr);
}

TEST_F(Rectangle, InteriorFollowsAValue) {
    CO_writeValue("rc_level", "20");
    // Green while the level is above 50 (operator 4: first greater than second).
    load(page(2, 2, 10, 10,
              {{.type = 39, .kind = 11, .rgb = 0x00FF00, .cond = true, .op = 4, .kindA = 5, .a = "rc_level", .b = "50"}}));
    drawAll();
    EXPECT_EQ(qpt::px(5, 5), kRed);
    // 20 is not above 50 but 75 is, so this write alone flips the condition and triggers the next
    // redraw.
    CO_writeValue("rc_level", "75");
    fillView(kSentinel);
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_EQ(qpt::px(5, 5), kGreen);
    fillView(kSentinel);
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
}

TEST_F(Rectangle, DialogBackgroundBecomesABackdropRectangle) {
    VM_setLayerMode(VM_LAYER_DIALOG);
    PageBuilder b;
    b.header().dimension(20, 10).background(0, 255, 0).endMarker();
    load(b);
    // The mode is global, so it is restored before the first ASSERT, which could leave the test
    // early.
    VM_setLayerMode(VM_LAYER_MAIN);
    // The page holds no painter at all; its one object comes from the background colour and has
    // the page's size of 20 x 10.
    ASSERT_EQ(OB_getCount(), 1);
    drawAll();
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kSentinel)), (qpt::Bbox{0, 0, 19, 9}));
    EXPECT_EQ(qpt::coloursOf(qpt::changed(kSentinel)), (std::set<uint32_t>{kGreen}));
}

TEST_F(Rectangle, ConvertedCodesysPagesDrawTheirWideFrameOverTheRectangle) {
    // This global stays set through both load and draw, and is cleared before the checks so that
    // later tests do not inherit it.
    CodesysPageMode = 2;
    load(page(10, 10, 10, 10, {{.type = 84, .text = "4"}}));
    drawAll();
    CodesysPageMode = 0;
    // The frame's pen is centred on the rectangle's edge: it reaches two pixels outside.
    EXPECT_EQ(qpt::px(8, 15), kBlue);
    // Half of the 4-pixel pen lies outside the edge at 10, so column 8 is painted and column 7 is
    // not.
    EXPECT_EQ(qpt::px(7, 15), kSentinel);
    EXPECT_EQ(qpt::px(15, 15), kRed);
    // A width below 1 counts as 1 on such pages.
    MU_initHeap1();
    OB_resetTable();
    qpt::makeView(64, 48, kSentinel);
    CodesysPageMode = 1;
    load(page(10, 10, 10, 10, {{.type = 84, .text = "0"}}));
    drawAll();
    CodesysPageMode = 0;
    EXPECT_EQ(qpt::px(10, 10), kBlue);
}

} // namespace
