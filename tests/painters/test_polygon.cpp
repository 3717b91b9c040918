// Polygon and polyline painters: pages of one shape read by the TEQ reader and drawn.
#include "painters/polygon.h"

#include "engine/pointer.h"
#include "painter_page.h"
#include "painters/oval.h"

#include <gtest/gtest.h>

namespace {

using qpt::Act;
using qpt::Bbox;
using qpt::PageBuilder;
using qpt::Rp;

constexpr uint32_t kRed = qpt::bgr(0xFF0000), kBlue = qpt::bgr(0x0000FF);
using Points = std::vector<std::pair<int, int>>;

const Points kTriangle = {{10, 10}, {30, 10}, {10, 30}};

class Polygon : public qpt::PainterPage {
  protected:
    void SetUp() override {
        PainterPage::SetUp();
        freshValues();
    }
    // A page of one shape over its points' bounding box: interior red, outline blue.
    PageBuilder page(const Points &pts, const std::vector<Rp> &rps = {}, const std::vector<Act> &acts = {},
                     const char *cls = "XPolygoneP", int lw = 1) {
        int l = 1 << 20, t = 1 << 20, r = -1, b = -1;
        for (auto [x, y] : pts) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        PageBuilder p;
        p.header();
        qpt::rgbOf(p, 6, 0xFF0000);
        qpt::rgbOf(p, 3, 0x0000FF);
        p.lineWidth(lw);
        qpt::painterHeader(p, cls, l, t, r - l + 1, b - t + 1);
        if (std::string(cls).rfind("X", 0) == 0) qpt::writeLists(p, rps, acts);
        p.varint(static_cast<int>(pts.size()));
        for (auto [x, y] : pts) p.point(x, y);
        p.endMarker();
        return p;
    }
    std::set<std::pair<int, int>> pixels(const PageBuilder &b) {
        drawPage(b);
        return qpt::changed(kSentinel);
    }
};

TEST_F(Polygon, FilledAndOutlinedTriangle) {
    EXPECT_EQ(drawPage(page(kTriangle)), (Bbox{10, 10, 30, 30}));
    EXPECT_EQ(qpt::px(13, 13), kRed);
    EXPECT_EQ(qpt::px(10, 20), kBlue);
    EXPECT_EQ(qpt::px(28, 28), kSentinel);
    // A polyline stays open: no edge back from the last point to the first.
    drawPage(page(kTriangle, {{.type = 41, .cond = true, .a = "1", .b = "0"}}, {}, "XPolylineP"));
    EXPECT_EQ(qpt::px(10, 20), kSentinel);
    EXPECT_EQ(qpt::px(20, 10), kBlue);
}

// Rotation by whole turns draws the stored points; other angles turn them about the centre
// of the rectangle, counter-clockwise unless record 31 asks for the screen's direction.
TEST_F(Polygon, RotationTable) {
    const Points bar = {{10, 20}, {40, 20}, {40, 24}, {10, 24}};
    const auto plain = pixels(page(bar));
    struct Case {
        const char *angle;
        bool screen;
        bool same;
        Bbox box;
    } cases[] = {
        {"360", false, true, {}},
        {"720", false, true, {}},
        {"90", false, false, {23, 7, 27, 37}},
        {"90", true, false, {23, 7, 27, 37}},
        {"365", false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        std::vector<Rp> rps = {{.type = 56, .text = c.angle}};
        if (c.screen) rps.push_back({.type = 31});
        const auto got = pixels(page(bar, rps));
        EXPECT_EQ(got == plain, c.same);
        if (c.box.r >= 0) {
            const Bbox b = qpt::bboxOf(got);
            EXPECT_NEAR(b.l, c.box.l, 1);
            EXPECT_NEAR(b.t, c.box.t, 1);
            EXPECT_NEAR(b.r, c.box.r, 1);
            EXPECT_NEAR(b.b, c.box.b, 1);
        }
    }
    // Counter-clockwise and clockwise quarter turns of an arrow-like shape point opposite ways.
    const Points flag = {{10, 20}, {40, 20}, {10, 24}};
    const Bbox ccw = drawPage(page(flag, {{.type = 56, .text = "90"}}));
    const bool tipUp = qpt::px(25, ccw.t + 1) != kSentinel;
    const Bbox cw = drawPage(page(flag, {{.type = 56, .text = "90"}, {.type = 31}}));
    EXPECT_NE(qpt::px(25, cw.t + 1) != kSentinel, tipUp);
}

TEST_F(Polygon, RotationKeepsPointsWithinSixteenBits) {
    int16_t xs[2] = {30000, -30000}, ys[2] = {30000, -30000};
    const SHP_Rotation r{45.0f, 0, 0, 1};
    SHP_rotatePoints(xs, ys, 2, &r);
    EXPECT_EQ(ys[0], 32767) << "42426 clamps instead of wrapping to a negative row";
    EXPECT_EQ(ys[1], -32768);
    EXPECT_EQ(xs[0], 0);
}

TEST_F(Polygon, SizeRecordsStretchThePoints) {
    // Two points above each other: a width change moves the second point.
    const Points upright = {{20, 10}, {20, 30}};
    const Bbox b = drawPage(page(upright, {{.type = 54, .text = "10"}}, {}, "XPolylineP"));
    EXPECT_EQ(b, (Bbox{20, 10, 30, 30}));
    // Any other shape grows in proportion: the triangle doubles its width.
    EXPECT_EQ(drawPage(page(kTriangle, {{.type = 54, .text = "20"}})), (Bbox{10, 10, 50, 30}));
}

TEST_F(Polygon, ArrowOnlyWhenOpaque) {
    const Points path = {{10, 20}, {40, 20}};
    const Bbox opaque = drawPage(page(path, {{.type = 47, .text = "2"}}, {}, "XPolylineP"));
    EXPECT_LT(opaque.t, 20) << "a head at the last point";
    EXPECT_EQ(qpt::px(30, 17), kBlue);
    // Translucent segments leave their end pixel out.
    EXPECT_EQ(drawPage(page(path, {{.type = 47, .text = "2"}, {.type = 105, .text = "128"}}, {}, "XPolylineP")),
              (Bbox{10, 20, 39, 20}));
}

TEST_F(Polygon, DefaultPolylineIsOnePixelWide) {
    const Bbox b = drawPage(page({{10, 20}, {40, 20}, {40, 30}}, {}, {}, "DefaultPolylineP", 5));
    EXPECT_EQ(b, (Bbox{10, 20, 40, 30}));
    EXPECT_EQ(qpt::coloursOf(qpt::changed(kSentinel)), (std::set<uint32_t>{kBlue}));
    EXPECT_EQ(qpt::px(30, 25), kSentinel) << "no interior";
}

// The triangle with a press action: the bounding rectangle is not enough, the point must lie
// in the triangle, counted even-odd along its row (so the top row, where no edge crosses,
// is outside); two points are never pressed but answer the hit test.
TEST_F(Polygon, HitsInsideThePolygonOnly) {
    const std::vector<Act> press = {{.event = MOUSE_DOWN, .type = 14, .dstKind = 5, .dst = "n", .srcKind = 3, .src = "1"}};
    drawPage(page(kTriangle, {}, press));
    struct Case {
        int16_t x, y;
        bool hit;
    } cases[] = {{12, 12, true}, {10, 10, false}, {10, 29, true}, {19, 20, true}, {29, 11, true},
                 {28, 28, false}, {21, 21, false}, {30, 30, false}};
    for (const Case &c : cases) {
        MH_PointRecord p{};
        p.at = {c.x, c.y};
        EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &p), c.hit ? 0 : -1) << c.x << "," << c.y;
        EXPECT_EQ(OB_notify(0, OB_MSG_HIT_TEST, 0, &p.at), c.hit ? 0 : -1) << c.x << "," << c.y;
    }
    EXPECT_STREQ(CO_getValue("n"), "4");

    drawPage(page({{10, 10}, {30, 30}}, {}, press));
    MH_PointRecord p{};
    p.at = {20, 20};
    EXPECT_EQ(OB_notify(0, OB_MSG_POINTER_DOWN, 0, &p), -1);
    EXPECT_EQ(OB_notify(0, OB_MSG_HIT_TEST, 0, &p.at), 0);
}

// A widened polygon is hit only within its stored width; a moved one where it is drawn.
TEST_F(Polygon, HitTestFollowsPositionAndSize) {
    drawPage(page(kTriangle, {{.type = 52, .text = "20"}}));
    OB_Point in{33, 12}, left{13, 12};
    EXPECT_EQ(OB_notify(0, OB_MSG_HIT_TEST, 0, &in), 0);
    EXPECT_EQ(OB_notify(0, OB_MSG_HIT_TEST, 0, &left), -1);
    drawPage(page(kTriangle, {{.type = 54, .text = "20"}}));
    OB_Point near{28, 11}, far{45, 11};
    EXPECT_EQ(OB_notify(0, OB_MSG_HIT_TEST, 0, &near), 0);
    EXPECT_EQ(OB_notify(0, OB_MSG_HIT_TEST, 0, &far), -1);
}

TEST_F(Polygon, TruncatedPointListFailsThePage) {
    PageBuilder b = page(kTriangle);
    std::vector<uint8_t> bytes = b.bytes();
    bytes.resize(bytes.size() - 4); // into the last point
    PageBuilder cut;
    for (uint8_t v : bytes) cut.byte(v);
    EXPECT_LT(load(cut), 0);
}

} // namespace
