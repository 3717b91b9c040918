// The GW_ drawing layer: pixel conventions, the clip list and blended rectangles.
#include "graphics/gdi.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

using namespace qpt;

namespace {

int ch(uint32_t c, int i) { return static_cast<int>((c >> (8 * i)) & 0xff); }

// One AlphaBlend step of a colour over a background, per channel.
uint32_t blendOnce(uint32_t src, uint32_t dst, int a) {
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i)
        out |= static_cast<uint32_t>((ch(src, i) * a + ch(dst, i) * (255 - a) + 127) / 255) << (8 * i);
    return out;
}

void expectNear(uint32_t got, uint32_t want) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ch(got, i), ch(want, i), 1) << std::hex << got << " vs " << want;
}

TEST(Gdi, FillRectNegativeWidthFillsLeftOfX) {
    makeView(40, 10);
    GW_fillRect(20, 2, -10, 3, 0xffffff);
    auto s = changed();
    EXPECT_EQ(s.size(), 30u);
    EXPECT_EQ(bboxOf(s), (Bbox{10, 2, 19, 4}));
}

TEST(Gdi, FrameOfWidth3GrowsByOne) {
    makeView(40, 40);
    GW_drawFrame(10, 10, 20, 20, 0xffffff, 3);
    auto s = changed();
    EXPECT_EQ(bboxOf(s), (Bbox{9, 9, 30, 30}));
    EXPECT_EQ(s.size(), 22u * 22 - 16u * 16);
    EXPECT_EQ(px(15, 15), 0u);
}

TEST(Gdi, ThickPointsAndStraightLinesIncludeBothEnds) {
    const size_t pointPixels[] = {1, 4, 9, 12, 21, 24};
    for (int w = 1; w <= 6; ++w) {
        makeView(20, 20);
        GW_drawThickLine(10, 10, 10, 10, 0xffffff, w);
        EXPECT_EQ(changed().size(), pointPixels[w - 1]) << "width " << w;
        GDW_ClearAll();
    }
    makeView(20, 20);
    GW_drawThickLine(12, 5, 3, 5, 0xffffff, 3); // horizontal, drawn right to left
    EXPECT_EQ(bboxOf(changed()), (Bbox{3, 4, 12, 6}));
    GDW_ClearAll();
    makeView(20, 20);
    GW_drawThickLine(2, 2, 9, 6, 0xffffff, 1); // diagonal width 1: both ends drawn
    EXPECT_EQ(px(2, 2), 0xffffffu);
    EXPECT_EQ(px(9, 6), 0xffffffu);
}

TEST(Gdi, ClipListRepeatsOpaqueAndBlendsOnce) {
    makeView(30, 10, 0x000000);
    ClipList clips({{0, 0, 14, 9}, {8, 0, 18, 9}}); // columns 8..14 in both
    GW_setClipList(&clips.list);
    GW_fillRectAlpha(2, 2, 24, 4, 0xffffff, 100);
    GW_setClipList(nullptr);
    auto s = changed();
    EXPECT_EQ(s.size(), 24u * 4);
    auto cols = coloursOf(s);
    ASSERT_EQ(cols.size(), 1u); // the overlap was not blended twice
    expectNear(*cols.begin(), blendOnce(0xffffff, 0, 100));

    // Outside every clip rectangle nothing is drawn; an empty list draws nothing at all.
    ClipList narrow({{0, 0, 3, 3}});
    GW_setClipList(&narrow.list);
    GW_fillRect(10, 0, 5, 5, 0x0000ff);
    EXPECT_EQ(px(10, 0), 0u);
    ClipList none({});
    GW_setClipList(&none.list);
    GW_fillRect(0, 0, 30, 10, 0x0000ff);
    GW_drawThickLine(0, 0, 29, 9, 0x0000ff, 3);
    GW_setClipList(nullptr);
    EXPECT_EQ(coloursOf(changed()).count(0x0000ffu), 0u);
}

// One clip rule for every call: a clip rectangle covers its right and bottom edge, for the
// lookups, opaque drawing and blending alike. A blend reaches every clip rectangle it overlaps,
// also those its top row does not meet, and blends their overlap once.
TEST(Gdi, EveryCallTakesTheSameClipExtent) {
    const std::vector<GW_Rect16> rects = {{2, 3, 4, 5}, {12, 10, 3, 2}, {4, 6, 9, 1}};
    std::set<std::pair<int, int>> extent;
    for (const GW_Rect16 &r : rects)
        for (int y = r.y; y <= r.y + r.h; ++y)
            for (int x = r.x; x <= r.x + r.w; ++x) extent.insert({x, y});
    struct Call {
        const char *name;
        void (*draw)();
    };
    const Call calls[] = {
        {"fill", [] { GW_fillRect(0, 0, 20, 20, 0xffffff); }},
        {"blend", [] { GW_fillRectAlpha(0, 0, 20, 20, 0xffffff, 100); }},
        {"pixels", [] {
             for (int y = 0; y < 20; ++y)
                 for (int x = 0; x < 20; ++x) GW_blendPixel(x, y, 0xffffff, 100);
         }},
        {"line", [] {
             for (int y = 0; y < 20; ++y) GW_drawLineAlpha(0, y, 19, y, 0xffffff, 100, 1, 0);
         }},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.name);
        makeView(20, 20);
        ClipList clips(rects);
        GW_setClipList(&clips.list);
        c.draw();
        GW_setClipList(nullptr);
        const auto s = changed();
        EXPECT_EQ(s, extent);
        if (std::string(c.name) != "fill") {
            EXPECT_EQ(coloursOf(s).size(), 1u) << "blended once where the rectangles overlap";
        }
        GDW_ClearAll();
    }
    ClipList clips(rects);
    GW_setClipList(&clips.list);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool in = extent.count({x, y}) != 0;
            EXPECT_EQ(GW_isInClip(x, y), in) << x << "," << y;
            EXPECT_EQ(GW_findClipRect(x, y) != nullptr, in) << x << "," << y;
        }
    GW_setClipList(nullptr);
}

// Rectangles partly left of or above the view: the packed 16-bit halves are
// signed, and the visible part is blended.
TEST(Gdi, BlendedRectanglesLeftOfAndAboveTheView) {
    makeView(20, 20);
    GW_fillRectAlpha(-5, -3, 10, 6, 0xffffff, 128);
    auto s = changed();
    EXPECT_EQ(bboxOf(s), (Bbox{0, 0, 4, 2}));
    EXPECT_EQ(s.size(), 15u);

    GDW_ClearAll();
    makeView(20, 20);
    GW_alphaBlendRect(GW_packXY(-2, -1), GW_packXY(5, 3), 0xffffff, 128);
    EXPECT_EQ(bboxOf(changed()), (Bbox{0, 0, 2, 1}));

    GDW_ClearAll();
    makeView(20, 20);
    ClipList clips({{0, 0, 19, 19}});
    GW_setClipList(&clips.list);
    GW_fillRectAlpha(-4, 5, 8, 2, 0xffffff, 128);
    GW_setClipList(nullptr);
    EXPECT_EQ(bboxOf(changed()), (Bbox{0, 5, 3, 6}));

    // Far-away coordinates neither wrap into the view nor write outside it.
    GW_fillRectAlpha(INT_MIN / 2, INT_MIN / 2, 100, 100, 0x0000ff, 10);
    GW_fillRectAlpha(30000, 0, 100, 100, 0x0000ff, 10);
    GW_fillRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0x0000ff);
    EXPECT_EQ(px(19, 19), 0u);
    GW_fillRect(INT_MIN / 2, INT_MIN / 2, INT_MAX, INT_MAX, 0x00ff00);
    EXPECT_EQ(px(19, 19), 0x00ff00u);
}

TEST(Gdi, BlendedLineStepsAlongTheMajorAxis) {
    makeView(20, 20);
    GW_drawLineAlpha(0, 0, 10, 10, 0xffffff, 200, 1, 0);
    auto s = changed();
    EXPECT_EQ(s.size(), 11u);
    EXPECT_TRUE(s.count({9, 10})); // equal axes are y-major; the minor step divides by 11
    EXPECT_FALSE(s.count({10, 10}));
    EXPECT_EQ(coloursOf(s).size(), 1u);

    GDW_ClearAll();
    makeView(20, 20);
    GW_drawLineAlpha(2, 5, 12, 5, 0xffffff, 200, 3, 1); // exclude_end leaves out the last column
    EXPECT_EQ(bboxOf(changed()), (Bbox{2, 4, 11, 6}));
}

TEST(Gdi, BlendPixelShiftsByEight) {
    makeView(4, 4, 0x000000);
    GW_blendPixel(1, 1, 0xffffff, 128);
    EXPECT_EQ(px(1, 1), 0x7f7f7fu); // 255 * 128 >> 8
    GW_blendPixel(2, 2, 0xffffff, 0);
    EXPECT_EQ(px(2, 2), 0u);
}

TEST(Gdi, PolygonsFillAndOutline) {
    makeView(30, 30);
    const int16_t xs[] = {5, 20, 20, 5}, ys[] = {5, 5, 15, 15};
    GW_fillPolygon(xs, ys, 4, 2, 1, 0x00ff00);
    EXPECT_EQ(bboxOf(changed()), (Bbox{7, 6, 22, 16})); // fill plus its one-pixel outline
    EXPECT_EQ(changed().size(), 16u * 11);
    GDW_ClearAll();
    makeView(30, 30);
    GW_drawPolyline(xs, ys, 4, 0, 0, 0xffffff, 3);
    auto s = changed();
    EXPECT_EQ(px(12, 5), 0xffffffu);
    EXPECT_EQ(px(12, 10), 0u);
    EXPECT_TRUE(s.count({12, 15}));
    EXPECT_FALSE(s.count({5, 10})); // open: no closing edge
}

} // namespace
