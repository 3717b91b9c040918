// 3D frames, arrows and symbols, pixel by pixel on small views.
#include "painters/frames3d.h"

#include "tests/graphics/view_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

constexpr uint32_t kBg = 0x123456;

// The view's top-left w x h pixels as rows of characters, one per colour of `key`
// ('.' for the background, '?' for anything else).
std::string art(int w, int h, const std::map<uint32_t, char> &key) {
    std::string out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t c = qpt::px(x, y);
            auto it = key.find(c);
            out += c == kBg ? '.' : it != key.end() ? it->second : '?';
        }
        out += '\n';
    }
    return out;
}

const std::map<uint32_t, char> kKey = {
    {0x808080, 'g'}, {0x000000, 'k'}, {0xC0C0C0, 'l'}, {0xFFFFFF, 'w'}, {0x0000FF, 'r'}, {0x00FF00, 'G'}};

class Frames3d : public ::testing::Test {
  protected:
    void SetUp() override { qpt::makeView(12, 12, kBg); }
    void TearDown() override {
        if (HasFailure()) qpt::saveView(std::string("frames3d_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
    }
};

TEST_F(Frames3d, BevelIsSunken) {
    PT_drawBevel(1, 1, 7, 6, 255);
    EXPECT_EQ(art(9, 8, kKey), "........."
                               "\n.ggggggw."
                               "\n.gkkkklw."
                               "\n.gk...lw."
                               "\n.gk...lw."
                               "\n.glllllw."
                               "\n.wwwwwww."
                               "\n.........\n");
}

TEST_F(Frames3d, TooSmallBoxesGetNoFrame) {
    PT_drawBevel(1, 1, 2, 8, 255);
    PT_drawBevel(1, 1, 8, 2, 255);
    PT_drawButtonFrame(0, 1, 1, 2, 8, 1, 0x0000FF, 255);
    PT_drawButtonFrame(1, 1, 1, 8, 2, 1, 0x0000FF, 255);
    EXPECT_TRUE(qpt::changed(kBg).empty());
}

TEST_F(Frames3d, ButtonFrames) {
    struct Case {
        int pressed, w, outer; // outer: the coloured frame's width
        int artW;
        const char *art;
    } cases[] = {
        {0, 6, 1, 7,
         "rrrrrr."
         "\nrwwwgr."
         "\nrw..gr."
         "\nrggggr."
         "\nrrrrrr."
         "\n.......\n"},
        {1, 6, 1, 7,
         "rrrrrr."
         "\nrggggr."
         "\nrg..gr."
         "\nrggggr."
         "\nrrrrrr."
         "\n.......\n"},
        // Without an outer frame the raised lines still keep one pixel off the edge.
        {0, 5, 0, 6,
         "......"
         "\n.wwg.."
         "\n.w.g.."
         "\n.ggg.."
         "\n......"
         "\n......\n"},
    };
    for (const Case &c : cases) {
        qpt::makeView(12, 12, kBg);
        PT_drawButtonFrame(c.pressed, 0, 0, c.w, 5, c.outer, 0x0000FF, 255);
        EXPECT_EQ(art(c.artW, 6, kKey), c.art) << "pressed " << c.pressed << ", outer " << c.outer;
    }
}

TEST_F(Frames3d, Arrows) {
    struct Case {
        int code, w, h, inset;
        int artW, artH;
        const char *art;
    } cases[] = {
        {PT_ARROW_UP, 7, 6, 1, 8, 6,
         "........"
         "\n...G...."
         "\n..GGG..."
         "\n.GGGGG.."
         "\n........"
         "\n........\n"},
        // An even width drops one pixel so that the tip is a single pixel.
        {PT_ARROW_DOWN, 6, 4, 0, 7, 5,
         "GGGGG.."
         "\n.GGG..."
         "\n..G...."
         "\n......."
         "\n.......\n"},
    };
    for (const Case &c : cases) {
        qpt::makeView(12, 12, kBg);
        PT_drawArrow(c.code, 0, 0, c.w, c.h, 0x00FF00, 255, c.inset);
        EXPECT_EQ(art(c.artW, c.artH, kKey), c.art) << "code " << c.code;
    }
    qpt::makeView(12, 12, kBg);
    for (int code : {0, 5, 106, 109}) PT_drawArrow(code, 0, 0, 10, 10, 0x00FF00, 255, 0);
    EXPECT_TRUE(qpt::changed(kBg).empty());
}

TEST_F(Frames3d, SymbolsStayInTheirSquare) {
    for (int code : {5, 7, 8, 9, 10, 11, 12, 15, 16, 21, 107, 108}) {
        qpt::makeView(14, 12, kBg);
        PT_drawSymbol(code, 2, 1, 10, 8, 0x00FF00); // square of side 7 at (3, 1)
        auto px = qpt::changed(kBg);
        ASSERT_FALSE(px.empty()) << code;
        qpt::Bbox b = qpt::bboxOf(px);
        EXPECT_GE(b.l, 3) << code;
        EXPECT_LE(b.r, 9) << code;
        EXPECT_GE(b.t, 1) << code;
        EXPECT_LE(b.b, 7) << code;
    }
    qpt::makeView(14, 12, kBg);
    PT_drawSymbol(15, 0, 0, 5, 5, 0x00FF00);
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kBg)), (qpt::Bbox{0, 0, 3, 3}));
    qpt::makeView(14, 12, kBg);
    PT_drawSymbol(3, 0, 0, 10, 10, 0x00FF00);
    EXPECT_TRUE(qpt::changed(kBg).empty());
}

TEST_F(Frames3d, TriangleDirections) {
    // The apex of a filled triangle is the single pixel at the side it points to.
    PT_drawSymbol(7, 0, 0, 8, 8, 0x00FF00); // up, square of side 7
    EXPECT_EQ(qpt::px(3, 0), 0x00FF00u);
    EXPECT_EQ(qpt::px(2, 0), kBg);
    EXPECT_EQ(qpt::px(0, 6), 0x00FF00u);
    qpt::makeView(12, 12, kBg);
    PT_drawSymbol(5, 0, 0, 8, 8, 0x00FF00); // right
    EXPECT_EQ(qpt::px(6, 3), 0x00FF00u);
    EXPECT_EQ(qpt::px(6, 2), kBg);
    EXPECT_EQ(qpt::px(0, 0), 0x00FF00u);
}

TEST_F(Frames3d, RecordSymbolBarFollowsTheColour) {
    PT_drawSymbol(21, 0, 0, 11, 11, 0xE0E0E0); // light: black bar
    EXPECT_EQ(qpt::px(5, 5), 0x000000u);
    EXPECT_EQ(qpt::px(4, 5), 0x000000u);
    EXPECT_EQ(qpt::px(2, 5), 0xE0E0E0u);
    qpt::makeView(12, 12, kBg);
    PT_drawSymbol(21, 0, 0, 11, 11, 0x0000C8); // dark: white bar
    EXPECT_EQ(qpt::px(5, 5), 0xFFFFFFu);
    EXPECT_EQ(qpt::px(2, 5), 0x0000C8u);
}

} // namespace
