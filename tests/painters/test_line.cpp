// Line painter: pages of one line read by the TEQ reader and drawn.
#include "painters/line.h"

#include "engine/pointer.h"
#include "painter_page.h"

#include <gtest/gtest.h>

namespace {

using qpt::Bbox;
using qpt::PageBuilder;
using qpt::Rp;

constexpr uint32_t kBlue = qpt::bgr(0x0000FF);

class Line : public qpt::PainterPage {
  protected:
    void TearDown() override {
        TEQ_setScale(1.0f, 0);
        PainterPage::TearDown();
    }
    // A page of one blue line over the rectangle (x, y, w, h) starting at (sx, sy).
    PageBuilder page(int x, int y, int w, int h, int sx, int sy, const std::vector<Rp> &rps = {}, int lw = 1,
                     int style = 0, int version = 105) {
        PageBuilder b(version);
        b.header();
        qpt::rgbOf(b, 3, 0x0000FF);
        b.lineWidth(lw).lineStyle(style);
        qpt::painterHeader(b, "XLineP", x, y, w, h);
        qpt::writeLists(b, rps);
        b.point(sx, sy);
        b.endMarker();
        return b;
    }
    Bbox drawn() {
        drawAll();
        return qpt::bboxOf(qpt::changed(kSentinel));
    }
};

// The start point names one corner; the line runs to the opposite one, and slanted lines of
// newer editors end one pixel short at their second point.
TEST_F(Line, RunsFromTheStartCornerToTheOppositeOne) {
    struct Case {
        const char *name;
        int x, y, w, h, sx, sy;
        Bbox box;
        std::pair<int, int> on, off; // a pixel on the line, one beside it
    } cases[] = {
        {"top-left", 10, 10, 40, 20, 10, 10, {10, 10, 49, 29}, {10, 10}, {49, 10}},
        {"bottom-left", 10, 10, 20, 20, 10, 30, {10, 11, 29, 30}, {11, 29}, {11, 11}},
        {"top-right", 10, 10, 20, 20, 30, 10, {11, 10, 30, 29}, {29, 11}, {11, 11}},
        {"bottom-right", 10, 10, 20, 20, 30, 30, {11, 11, 30, 30}, {29, 29}, {11, 29}},
        {"horizontal keeps its length", 5, 5, 30, 0, 5, 5, {5, 5, 35, 5}, {35, 5}, {5, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_GE(load(page(c.x, c.y, c.w, c.h, c.sx, c.sy)), 0);
        ASSERT_EQ(OB_getCount(), 1);
        EXPECT_EQ(drawn(), c.box);
        EXPECT_EQ(qpt::px(c.on.first, c.on.second), kBlue);
        EXPECT_EQ(qpt::px(c.off.first, c.off.second), kSentinel);
    }
}

TEST_F(Line, NothingDrawnForStyleNoneZeroWidthOrNoAlpha) {
    for (const auto &[lw, style, rps] :
         std::vector<std::tuple<int, int, std::vector<Rp>>>{{1, 8, {}}, {0, 0, {}}, {1, 0, {{.type = 105, .text = "0"}}}}) {
        SetUp();
        load(page(4, 4, 30, 20, 4, 4, rps, lw, style));
        drawAll();
        EXPECT_TRUE(qpt::changed(kSentinel).empty()) << "width " << lw << " style " << style;
    }
}

TEST_F(Line, WidthRecordOfZeroKeepsTheHeaderWidth) {
    load(page(4, 10, 30, 0, 4, 10, {{.type = 84, .text = "0"}}, 3));
    EXPECT_EQ(drawn().b - drawn().t, 2) << "three pixels wide";
}

TEST_F(Line, ArrowHeadAtTheSecondPointAndNoneWhenTranslucent) {
    load(page(4, 20, 50, 0, 4, 20, {{.type = 47, .text = "2"}}));
    const Bbox arrow = drawn();
    EXPECT_EQ(arrow.r, 54);
    EXPECT_LT(arrow.t, 20) << "the head is wider than the shaft";
    EXPECT_EQ(qpt::px(53, 17), kSentinel) << "and lies at the end, not the start";

    // Object alpha below 255: a blended line without style or arrows.
    SetUp();
    load(page(4, 20, 50, 0, 4, 20, {{.type = 47, .text = "2"}, {.type = 105, .text = "128"}}, 1, 1));
    EXPECT_EQ(drawn(), (Bbox{4, 20, 54, 20}));
    EXPECT_EQ(qpt::changed(kSentinel).size(), 51u) << "solid: no dash gaps";
    EXPECT_NE(qpt::px(10, 20), kBlue);
}

TEST_F(Line, PositionRecordsAndRescaleMoveIt) {
    load(page(4, 4, 20, 0, 4, 4, {{.type = 52, .text = "5"}, {.type = 55, .text = "10"}}));
    // Moved right by 5; the height change moves the lower end (the second point) down.
    EXPECT_EQ(drawn(), (Bbox{9, 4, 29, 14}));
    EXPECT_EQ(qpt::px(9, 4), kBlue);

    SetUp();
    load(page(4, 4, 20, 0, 4, 4));
    double factors[2] = {2.0, 3.0};
    EXPECT_EQ(OB_notify(0, OB_MSG_RESCALED, 0, factors), 0);
    auto *l = reinterpret_cast<XL_Object *>(OB_getObj(0));
    EXPECT_EQ(l->x1, 8);
    EXPECT_EQ(l->x2, 48);
    EXPECT_EQ(l->y1, 12);
}

// One editor pixel stays one pixel on a page scaled up; on a page scaled below 1 a straight
// line keeps its zero extent (and so its full length).
TEST_F(Line, ScaledPagesKeepOnePixelExtents) {
    TEQ_setScale(2.0f, 0);
    load(page(5, 5, 20, 1, 5, 5));
    // Height 2 became 1, and the slanted line one pixel short at its end: horizontal (drawn with
    // the page's doubled width).
    EXPECT_EQ(drawn(), (Bbox{10, 9, 49, 10}));

    SetUp();
    TEQ_setScale(0.5f, 0);
    load(page(10, 10, 0, 40, 10, 10));
    EXPECT_EQ(drawn(), (Bbox{5, 5, 5, 25}));
}

TEST_F(Line, TakesNoPointerInput) {
    load(page(4, 4, 30, 0, 4, 4));
    drawAll();
    MH_PointRecord p{};
    p.at = {10, 4};
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &p), -1);
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_UP, 0, &p), -1);
}

TEST_F(Line, OldPagesReadTheStartAsTwoWords) {
    PageBuilder b(99);
    b.header();
    qpt::rgbOf(b, 3, 0x0000FF);
    b.element(23).point(10, 10).point(20, 10).shortString("XLineP").shortString("").u32(0);
    b.u32(0x10000 | 10).u32(0x20000 | 20); // start (10, 20): the bottom-left corner
    ASSERT_GE(load(b), 0);
    ASSERT_EQ(OB_getCount(), 1);
    const auto *l = reinterpret_cast<XL_Object *>(OB_getObj(0));
    EXPECT_EQ(l->x1, 10);
    EXPECT_EQ(l->y1, 20);
    EXPECT_EQ(l->x2, 30) << "version 99 keeps the slanted line's full length";
    EXPECT_EQ(l->y2, 10);
}

} // namespace
