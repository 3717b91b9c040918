// SVG pictures: loaded into a picture record (colours and alpha plane) and compared
// with rsvg-convert's rendering of the same files; the parser's rules and the hostile
// files that must load safely.
#include "graphics/images.h"
#include "graphics/svg.h"
#include "png_writer.h"
#include "port/raster/raster.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qpt;

namespace {

struct Picture {
    int rc = -9;
    int w = 0, h = 0;
    std::vector<uint32_t> rgb; // 0x00RRGGBB
    std::vector<uint8_t> alpha;
    uint32_t argb(int x, int y) const {
        size_t i = size_t(y) * size_t(w) + size_t(x);
        return uint32_t(alpha[i]) << 24 | rgb[i];
    }
    uint8_t a(int x, int y) const { return alpha[size_t(y) * size_t(w) + size_t(x)]; }
};

// Loads an SVG file into a picture of w x h through SVG_load, as the image cache does.
Picture load(const std::string &file, int w, int h) {
    Picture p;
    GW_PictureRef ref{};
    ref.name = file.c_str();
    ref.width = int16_t(w);
    ref.height = int16_t(h);
    p.rc = SVG_load(&ref);
    GW_Image *image = ref.image;
    if (image && image->bitmap && image->alphaPlane) {
        p.w = image->width;
        p.h = image->height;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                p.rgb.push_back(image->bitmap->pixels[size_t(y) * size_t(image->bitmap->stride) + size_t(x)]);
                p.alpha.push_back(image->alphaPlane[size_t(y) * size_t(p.w) + size_t(x)]);
            }
    }
    IMG_free(image, 1);
    return p;
}

[[maybe_unused]] Picture loadText(const std::string &svg, int w, int h) {
    writeFile("pic.svg", svg);
    return load("pic.svg", w, h);
}

std::string fixture(const std::string &name) { return sourceDir() + "/tests/graphics/svg/" + name; }

bool haveRsvg() { return std::system("rsvg-convert --version >/dev/null 2>&1") == 0; }

// The picture as straight RGBA beside the reference, for a person to look at.
void savePair(const std::string &name, const Picture &p, const std::vector<uint8_t> &ref) {
    std::vector<uint32_t> out(size_t(p.w) * 2 * size_t(p.h));
    auto over = [](uint32_t rgb, int a) {
        uint32_t o = 0; // on white
        for (int sh = 0; sh <= 16; sh += 8) o |= uint32_t(((rgb >> sh & 0xff) * a + 255 * (255 - a)) / 255) << sh;
        return o;
    };
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            out[size_t(y) * size_t(2 * p.w) + size_t(x)] = over(p.rgb[size_t(y) * size_t(p.w) + size_t(x)], p.a(x, y));
            const uint8_t *r = &ref[(size_t(y) * size_t(p.w) + size_t(x)) * 4];
            out[size_t(y) * size_t(2 * p.w) + size_t(p.w + x)] = over(uint32_t(r[0]) << 16 | r[1] << 8 | r[2], r[3]);
        }
    writePng(pictureDir() + "/svg_" + name + ".png", out.data(), 2 * p.w, p.h, 2 * p.w);
}

struct RsvgCase {
    const char *file;
    int w, h;
    int colourTolerance; // inside shapes: 0 for plain fills, a little for gradients
    int alphaTolerance;  // anti-aliased edges; strokes' square caps differ more
};

class SvgAgainstRsvg : public ::testing::TestWithParam<RsvgCase> {};

// Inside shapes (where rsvg's pixel and its 8 neighbours are opaque) the colour must
// match; everywhere the alpha may differ only by what anti-aliasing explains.
TEST_P(SvgAgainstRsvg, MatchesTheReferenceRendering) {
    const RsvgCase c = GetParam();
    if (!haveRsvg()) {
        if (std::getenv("CI")) FAIL() << "rsvg-convert is installed by scripts/setup";
        GTEST_SKIP() << "rsvg-convert missing";
    }
    const std::string ref = testDir() + "/ref.png";
    const std::string cmd = "rsvg-convert -w " + std::to_string(c.w) + " -h " + std::to_string(c.h) + " -o '" + ref +
                            "' '" + fixture(c.file) + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<uint8_t> rgba;
    int rw = 0, rh = 0;
    ASSERT_TRUE(readPng(ref, rgba, rw, rh));
    ASSERT_EQ(rw, c.w);
    ASSERT_EQ(rh, c.h);
    const Picture p = load(fixture(c.file), c.w, c.h);
    ASSERT_EQ(p.rc, 0);
    ASSERT_EQ(p.w, c.w);
    savePair(std::string(c.file).substr(0, std::string(c.file).size() - 4), p, rgba);

    auto refAlpha = [&](int x, int y) { return int(rgba[(size_t(y) * size_t(c.w) + size_t(x)) * 4 + 3]); };
    int interior = 0, worstColour = 0, worstAlpha = 0;
    long alphaSum = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const int da = std::abs(int(p.a(x, y)) - refAlpha(x, y));
            worstAlpha = std::max(worstAlpha, da);
            alphaSum += da;
            bool inside = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    inside = inside && nx >= 0 && ny >= 0 && nx < c.w && ny < c.h && refAlpha(nx, ny) == 255;
                }
            if (!inside) continue;
            ++interior;
            EXPECT_EQ(p.a(x, y), 255) << c.file << " at " << x << "," << y;
            const uint8_t *r = &rgba[(size_t(y) * size_t(c.w) + size_t(x)) * 4];
            const uint32_t ours = p.rgb[size_t(y) * size_t(c.w) + size_t(x)];
            for (int i = 0; i < 3; ++i) {
                const int d = std::abs(int(ours >> (16 - 8 * i) & 0xff) - int(r[i]));
                worstColour = std::max(worstColour, d);
                EXPECT_LE(d, c.colourTolerance) << c.file << " channel " << i << " at " << x << "," << y;
                if (d > c.colourTolerance) return;
            }
        }
    EXPECT_GT(interior, c.w * c.h / 20) << "the file should cover much of the picture";
    EXPECT_LE(worstAlpha, c.alphaTolerance) << c.file;
    EXPECT_LE(double(alphaSum) / (c.w * c.h), 3.0) << c.file << ": mean alpha difference";
}

INSTANTIATE_TEST_SUITE_P(Files, SvgAgainstRsvg,
                         ::testing::Values(RsvgCase{"shapes.svg", 128, 96, 0, 160}, RsvgCase{"transforms.svg", 128, 128, 0, 160},
                                           RsvgCase{"paint.svg", 128, 96, 1, 200}, RsvgCase{"viewbox.svg", 128, 64, 0, 160},
                                           RsvgCase{"linear.svg", 128, 96, 6, 160}, RsvgCase{"radial.svg", 128, 64, 6, 160}),
                         [](const auto &info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.size() - 4);
                         });

} // namespace
