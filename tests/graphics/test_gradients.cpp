// Gradient fills: end colours, monotony, the mirrored bands and what draws nothing.
#include "graphics/gradients.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

using namespace qpt;

namespace {

constexpr uint32_t kC1 = 0x100080; // r 0x80, g 0x00, b 0x10
constexpr uint32_t kC2 = 0xf0ff00; // r 0x00, g 0xff, b 0xf0

int ch(uint32_t c, int i) { return static_cast<int>((c >> (8 * i)) & 0xff); }

GRAD_Gradient grad(uint8_t kind, int16_t angle) {
    GRAD_Gradient g;
    GRAD_init(&g);
    g.kind = kind;
    g.angle = angle;
    g.colour1 = kC1;
    g.colour2 = kC2;
    return g;
}

// Every channel moves one way only along the pixels.
void expectMonotone(const std::vector<uint32_t> &line) {
    for (int i = 0; i < 3; ++i) {
        int dir = 0;
        for (size_t k = 1; k < line.size(); ++k) {
            int d = ch(line[k], i) - ch(line[k - 1], i);
            if (d == 0) continue;
            if (dir == 0) dir = d > 0 ? 1 : -1;
            EXPECT_EQ(d > 0 ? 1 : -1, dir) << "channel " << i << " at " << k;
        }
    }
}

TEST(Gradients, InitAndWhatDrawsNothing) {
    GRAD_Gradient g;
    GRAD_init(&g);
    EXPECT_EQ(g.kind, 255);
    EXPECT_EQ(g.alpha1, 255);
    EXPECT_EQ(g.alpha2, 255);
    EXPECT_EQ(g.colour1, 0u);
    makeView(60, 40);
    GRAD_fillRect(0, 0, 60, 40, &g); // kind none
    GRAD_Gradient a = grad(0, 0);
    a.alpha1 = a.alpha2 = 0;
    GRAD_fillRect(0, 0, 60, 40, &a);
    a.alpha1 = 1; // mean alpha (1 + 0) / 2 = 0
    GRAD_fillEllipse(0, 0, 60, 40, &a);
    GRAD_Gradient neg = grad(0, -90);
    GRAD_fillRect(0, 0, 60, 40, &neg);
    GRAD_Gradient odd = grad(7, 0);
    GRAD_fillRoundRect(0, 0, 60, 40, 10, &odd);
    EXPECT_TRUE(changed().empty());
}

TEST(Gradients, LinearAxisAnglesAndFullTurn) {
    makeView(100, 50);
    GRAD_Gradient g = grad(0, 360); // draws as 0: colour 1 at the left
    GRAD_fillRect(0, 0, 100, 50, &g);
    EXPECT_EQ(px(0, 25), kC1);
    std::vector<uint32_t> row;
    for (int x = 0; x < 100; ++x) row.push_back(px(x, 10));
    expectMonotone(row);
    EXPECT_EQ(px(99, 0), px(99, 49)); // columns of one colour
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ch(px(99, 0), i), ch(kC2, i), 3);

    g.angle = 270; // upward: the colours exchanged, colour 2 at the top
    GRAD_fillRect(0, 0, 100, 50, &g);
    EXPECT_EQ(px(50, 0), kC2);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ch(px(50, 49), i), ch(kC1, i), 6);
    EXPECT_EQ(px(0, 20), px(99, 20));
}

TEST(Gradients, LinearDiagonalSweep) {
    makeView(100, 50);
    GRAD_Gradient g = grad(0, 30);
    GRAD_fillRect(0, 0, 100, 50, &g);
    EXPECT_EQ(px(0, 0), kC1);
    // S = floor(50 tan 30) = 28, N = 128: the far corner is the last step.
    uint32_t last = 0;
    for (int i = 0; i < 3; ++i) last |= static_cast<uint32_t>(ch(kC1, i) + 127 * (ch(kC2, i) - ch(kC1, i)) / 128) << (8 * i);
    EXPECT_EQ(px(99, 49), last);
    std::vector<uint32_t> diag;
    for (int k = 0; k < 50; ++k) diag.push_back(px(2 * k, k));
    expectMonotone(diag);
    EXPECT_EQ(changed().size(), 5000u); // the corner triangles are covered
}

// Angles between 90 and 180 are the mirror image of those between 0 and 90.
TEST(Gradients, SecondQuadrantMirrorsTheFirst) {
    makeView(80, 40);
    GRAD_Gradient g = grad(0, 100);
    GRAD_fillRect(0, 0, 80, 40, &g);
    std::vector<uint32_t> a;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) a.push_back(px(x, y));
    g.angle = 80;
    GRAD_fillRect(0, 0, 80, 40, &g);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_EQ(px(79 - x, y), a[static_cast<size_t>(y) * 80 + x]) << x << "," << y;
    // Mostly downward: the colour changes far more from top to bottom than across.
    EXPECT_NE(px(40, 0), px(40, 39));
}

TEST(Gradients, MirroredBands) {
    makeView(100, 20);
    GRAD_Gradient g = grad(2, 0);
    GRAD_fillRect(0, 0, 100, 20, &g);
    EXPECT_EQ(px(0, 5), kC1);
    EXPECT_EQ(px(99, 5), kC1);
    for (int x = 45; x < 55; ++x) EXPECT_EQ(px(x, 5), kC2) << x; // the 10-column middle
    EXPECT_NE(px(44, 5), kC2);
    for (int x = 0; x < 50; ++x) EXPECT_EQ(px(x, 3), px(99 - x, 3)) << x;
    std::vector<uint32_t> half;
    for (int x = 0; x < 50; ++x) half.push_back(px(x, 3));
    expectMonotone(half);
}

TEST(Gradients, RadialFromTheTopLeftCorner) {
    makeView(60, 40);
    GRAD_Gradient g = grad(1, 0);
    g.centreX = g.centreY = 0;
    GRAD_fillRect(0, 0, 60, 40, &g);
    EXPECT_EQ(px(0, 0), kC1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ch(px(59, 39), i), ch(kC2, i), 6);
    std::vector<uint32_t> diag;
    for (int k = 0; k < 40; ++k) diag.push_back(px(k * 3 / 2, k));
    expectMonotone(diag);
}

TEST(Gradients, RoundRectAndEllipseStayInsideTheirShape) {
    makeView(100, 60);
    GRAD_Gradient g = grad(1, 0);
    g.centreX = g.centreY = 50;
    GRAD_fillRoundRect(10, 10, 80, 40, 30, &g);
    auto s = changed();
    EXPECT_EQ(bboxOf(s), (Bbox{10, 10, 89, 49}));
    EXPECT_EQ(px(10, 10), 0u);
    EXPECT_EQ(px(11, 11), 0u);

    makeView(100, 60);
    GRAD_Gradient m = grad(2, 90);
    GRAD_fillEllipse(10, 10, 80, 40, &m);
    s = changed();
    Bbox b = bboxOf(s);
    EXPECT_GE(b.l, 10);
    EXPECT_LE(b.r, 89);
    EXPECT_EQ(b.t, 10);
    EXPECT_EQ(b.b, 49);
    EXPECT_EQ(px(12, 12), 0u);
    EXPECT_EQ(px(50, 10), kC1);
    EXPECT_EQ(px(50, 30), kC2);

    // Linear in an ellipse: one middle colour.
    makeView(100, 60);
    GRAD_Gradient l = grad(0, 45);
    GRAD_fillEllipse(10, 10, 80, 40, &l);
    EXPECT_EQ(coloursOf(changed()).size(), 1u);
}

TEST(Gradients, TranslucentLinearBlendsWithTheMeanAlpha) {
    makeView(40, 10, 0x000000);
    GRAD_Gradient g = grad(0, 0);
    g.colour1 = g.colour2 = 0xffffff;
    g.alpha1 = 100;
    g.alpha2 = 200; // mean 150
    GRAD_fillRect(0, 0, 40, 10, &g);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ch(px(20, 5), i), 150, 1);
    EXPECT_EQ(coloursOf(changed()).size(), 1u);
}

} // namespace
