// Drawing a cached picture: exact pixels on small views for plain, stretched and keyed
// blits, alpha planes, premultiplied pictures and rotation by 90 degrees; other angles by
// their covered box and area.
#include "graphics/image_plugin.h"
#include "graphics/images.h"

#include "foundation/oem.h"
#include "test_env.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>

namespace {

constexpr uint32_t kGrey = 0x808080;

// A record of w x h whose pixel (x, y) is colour(x, y) (0x00BBGGRR).
struct Record {
    GW_Image *image;
    Record(int w, int h, uint32_t (*colour)(int, int)) {
        image = IMG_new("test.bmp", 0, 0, w, h);
        image->width = w;
        image->height = h;
        image->bitmap = RS_createSurface(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image->bitmap->pixels[y * image->bitmap->stride + x] = RS_toPixel(colour(x, y));
    }
    ~Record() { IMG_free(image, 1); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
};

// Distinct colours per pixel: red carries x, green y.
uint32_t gradient(int x, int y) { return uint32_t(0x10 + x * 0x0B) | uint32_t(0x10 + y * 0x0B) << 8 | 0x400000u; }

class PictureDraw : public ::testing::Test {
  protected:
    void SetUp() override { qpt::makeView(32, 24, kGrey); }
    void TearDown() override {
        IMG_setTransparentOverride(IMG_NO_COLOUR);
        OEM_reset();
        std::filesystem::remove(qpt::testDir() + "/uQuill.oem");
    }
};

TEST_F(PictureDraw, PlainBlitsAreCutToTheBoxAndStretchesFillIt) {
    Record r(4, 3, gradient);
    EXPECT_EQ(IMG_draw(r.image, 2, 1, 2, 2, 0), 1);
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kGrey)), (qpt::Bbox{2, 1, 3, 2}));
    EXPECT_EQ(qpt::px(3, 2), gradient(1, 1));
    // Doubled: every picture pixel becomes a 2 x 2 block.
    EXPECT_EQ(IMG_draw(r.image, 10, 10, 8, 6, 1), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(qpt::px(10 + x, 10 + y), gradient(x / 2, y / 2)) << x << "," << y;
    EXPECT_EQ(IMG_draw(r.image, 0, 0, 0, 5, 0), 1); // nothing to draw is done
    EXPECT_EQ(IMG_draw(nullptr, 0, 0, 5, 5, 0), 0);
}

TEST_F(PictureDraw, TheTransparentColourLeavesTheViewUnlessTheOemFileSaysNo) {
    Record r(3, 1, [](int x, int) { return x == 1 ? 0x00FF00u : 0x0000FFu; });
    r.image->transparentColour = 0x00FF00;
    IMG_draw(r.image, 0, 0, 3, 1, 0);
    EXPECT_EQ(qpt::px(1, 0), kGrey);
    EXPECT_EQ(qpt::px(2, 0), 0x0000FFu);
    IMG_draw(r.image, 0, 2, 6, 2, 1); // stretched, then keyed
    EXPECT_EQ(qpt::px(2, 2), kGrey);
    EXPECT_EQ(qpt::px(3, 3), kGrey);
    EXPECT_EQ(qpt::px(4, 3), 0x0000FFu);
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/uQuill.oem", "image.blt.transparency=0\n"));
    OEM_readSettings();
    IMG_draw(r.image, 0, 5, 3, 1, 0);
    EXPECT_EQ(qpt::px(1, 5), 0x00FF00u);
}

TEST_F(PictureDraw, AlphaPlanesBlendPerPixel) {
    struct Case {
        uint8_t alpha;
        uint32_t want; // over grey 0x80 per channel, of a picture of 0x00 / 0xFF channels
    };
    // dest + ((src - dest) x alpha) / 256: 0 leaves the view, 255 copies.
    const Case cases[] = {{0, kGrey}, {255, 0x00FF00}, {128, 0x40BF40}, {64, 0x609F60}};
    for (const Case &c : cases) {
        Record r(2, 2, [](int, int) { return 0x00FF00u; });
        r.image->format = 3;
        r.image->alphaPlane = static_cast<uint8_t *>(std::malloc(4));
        std::fill_n(r.image->alphaPlane, 4, c.alpha);
        qpt::makeView(32, 24, kGrey);
        EXPECT_EQ(IMG_drawScaled(r.image, 4, 4, 2, 2, 0, 0, 0, 0.0), 1);
        EXPECT_EQ(qpt::px(5, 5), c.want) << int(c.alpha);
        EXPECT_EQ(qpt::changed(kGrey).size(), c.want == kGrey ? 0u : 4u);
    }
}

TEST_F(PictureDraw, StretchedAlphaPlanesFollowTheirPixels) {
    Record r(2, 1, [](int, int) { return 0xFF0000u; });
    r.image->format = 3;
    r.image->alphaPlane = static_cast<uint8_t *>(std::malloc(2));
    r.image->alphaPlane[0] = 0;
    r.image->alphaPlane[1] = 255;
    IMG_drawScaled(r.image, 0, 0, 6, 3, 1, 0, 0, 0.0);
    EXPECT_EQ(qpt::changed(kGrey), (std::set<std::pair<int, int>>{{3, 0}, {4, 0}, {5, 0}, {3, 1}, {4, 1}, {5, 1},
                                                                  {3, 2}, {4, 2}, {5, 2}}));
}

// The system loader's pictures hold premultiplied colours: alpha 0 is skipped and 255
// copied before any division, the rest are divided back and blended.
TEST_F(PictureDraw, PremultipliedPicturesAreDividedBackBeforeTheyBlend) {
    GW_Image *image = IMG_new("ext.png", 0, 0, 3, 1);
    auto *e = static_cast<IMG_External *>(std::calloc(1, sizeof(IMG_External)));
    auto *px = static_cast<uint32_t *>(std::malloc(3 * 4));
    px[0] = 0x00000000u;                // alpha 0
    px[1] = 0xFF0000FFu;                // opaque blue
    px[2] = 0x80000080u;                // half blue, premultiplied
    *e = IMG_External{1, 3, 1, 32, 3, px};
    image->external = e;
    image->format = 2;
    image->width = 3;
    image->height = 1;
    EXPECT_EQ(IMG_drawScaled(image, 0, 0, 3, 1, 0, 0, 0, 0.0), 1);
    EXPECT_EQ(qpt::px(0, 0), kGrey);
    EXPECT_EQ(qpt::px(1, 0), 0xFF0000u);
    EXPECT_EQ(qpt::px(2, 0), 0xBF4040u); // blue back to 0xFF: 0x80 + (0x7F x 128) / 256; 0x80 - 0x80 / 2
    // Without rotation the picture's own drawing blends the same colours.
    qpt::makeView(32, 24, kGrey);
    EXPECT_EQ(IMG_drawPlugin(image, 0, 0, 3, 1, 0), 1);
    EXPECT_EQ(qpt::px(0, 0), kGrey);
    EXPECT_EQ(qpt::px(1, 0), 0xFF0000u);
    EXPECT_EQ(qpt::px(2, 0), 0xC04040u); // premultiplied: 0x80 + 0x80 x 127 / 255, rounded
    // An alpha picture larger than its box is cut to it.
    qpt::makeView(32, 24, kGrey);
    EXPECT_EQ(IMG_drawPlugin(image, 5, 5, 2, 1, 0), 1);
    EXPECT_EQ(qpt::px(6, 5), 0xFF0000u);
    EXPECT_EQ(qpt::px(7, 5), kGrey);
    IMG_free(image, 1);
}

TEST_F(PictureDraw, AQuarterTurnAboutTheCentreIsExact) {
    Record r(4, 2, gradient);
    // The 4 x 2 picture at (10, 10) turned about its centre (12, 11): a 2 x 4 block.
    EXPECT_EQ(IMG_drawScaled(r.image, 10, 10, 4, 2, 0, 12, 11, 90.0), 1);
    const auto touched = qpt::changed(kGrey);
    EXPECT_EQ(qpt::bboxOf(touched), (qpt::Bbox{11, 9, 12, 12}));
    EXPECT_EQ(touched.size(), 8u);
    // Clockwise on the screen: the picture's top-left pixel ends at the top right.
    for (int ty = 9; ty <= 12; ++ty)
        for (int tx = 11; tx <= 12; ++tx) EXPECT_EQ(qpt::px(tx, ty), gradient(ty - 9, 12 - tx)) << tx << "," << ty;
    qpt::saveView("rotate90.png");
}

TEST_F(PictureDraw, OtherAnglesCoverTheTurnedRectangle) {
    qpt::makeView(64, 64, kGrey);
    Record r(20, 10, gradient);
    EXPECT_EQ(IMG_drawScaled(r.image, 22, 27, 20, 10, 0, 32, 32, 45.0), 1);
    const auto touched = qpt::changed(kGrey);
    // The pixels whose centres the exactly turned rectangle covers, give or take a few at its edges.
    std::set<std::pair<int, int>> ideal;
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double dx = x + 0.5 - 32, dy = y + 0.5 - 32;
            const double u = dx * c + dy * s, v = -dx * s + dy * c; // back into the picture's frame
            if (u >= -10 && u < 10 && v >= -5 && v < 5) ideal.insert({x, y});
        }
    std::vector<std::pair<int, int>> differ;
    std::set_symmetric_difference(touched.begin(), touched.end(), ideal.begin(), ideal.end(), std::back_inserter(differ));
    EXPECT_LE(differ.size(), ideal.size() / 25) << touched.size() << " pixels for " << ideal.size();
    qpt::saveView("rotate45.png");
}

TEST_F(PictureDraw, OnlyTheClipListIsTouched) {
    Record r(8, 8, gradient);
    qpt::ClipList clip({{2, 2, 1, 1}}); // includes its right and bottom edge: 2 x 2 pixels
    GW_setClipList(&clip.list);
    IMG_draw(r.image, 0, 0, 8, 8, 0);
    IMG_drawScaled(r.image, 0, 0, 8, 8, 0, 0, 0, 30.0);
    GW_setClipList(nullptr);
    for (auto [x, y] : qpt::changed(kGrey)) {
        EXPECT_GE(x, 2);
        EXPECT_LE(x, 3);
        EXPECT_GE(y, 2);
        EXPECT_LE(y, 3);
    }
}

} // namespace
