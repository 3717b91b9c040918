// SVG pictures: loaded into a picture record (colours and alpha plane) and compared
// with rsvg-convert's rendering of the same files; the parser's rules and the hostile
// files that must load safely.
#include "graphics/images.h"
#include "foundation/heaps.h"
#include "graphics/svg.h"
#include "graphics/svg_dom.h"
#include "png_writer.h"
#include "svg_compare.h"
#include "port/raster/raster.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cctype>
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
    if (image && image->alphaPlane) {
        p.w = image->width;
        p.h = image->height;
        const RS_Surface *b = image->bitmap; // none when nothing was delivered
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                p.rgb.push_back(b ? b->pixels[size_t(y) * size_t(b->stride) + size_t(x)] : 0);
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
    int alphaTolerance;  // anti-aliased edges; a closed stroke starts with square caps where rsvg joins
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
                                           RsvgCase{"paint.svg", 128, 96, 1, 255}, RsvgCase{"viewbox.svg", 128, 64, 0, 160},
                                           RsvgCase{"linear.svg", 128, 96, 6, 160}, RsvgCase{"radial.svg", 128, 64, 6, 160}),
                         [](const auto &info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.size() - 4);
                         });

} // namespace

// ---- The parser's rules -------------------------------------------------------------------------

namespace {

// Parses a text for a picture of w x h and returns the diagram (util heap).
SVG_Diagram *parse(const std::string &svg, float w = 100, float h = 100, int32_t *rc = nullptr) {
    static std::string text;
    text = svg;
    MU_initUtilHeap();
    SVGDOM_createIdTable();
    SVG_Diagram *d = SVG_newDiagram();
    int32_t r = SVG_parse(d, text.data(), uint32_t(text.size()), "svg", w, h);
    if (rc) *rc = r;
    return d;
}

std::vector<float> pathOf(const SVG_Diagram *d, uint32_t shape = 0) {
    if (shape >= d->shapeCount) return {};
    return std::vector<float>(d->shapes[shape].path, d->shapes[shape].path + d->shapes[shape].pathLength);
}

std::string svgOf(const std::string &body, const std::string &root = "width=\"100\" height=\"100\"") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + root + ">" + body + "</svg>";
}

} // namespace

TEST(SvgParse, PathDataGrammar) {
    struct Case {
        const char *d;
        std::vector<float> path;
    } const cases[] = {
        {"M 10 10 20 20 30 30", {0, 10, 10, 2, 20, 20, 2, 30, 30}},
        {"m 10 10 5 0", {0, 10, 10, 2, 15, 10}},
        {"M0,0 L10,0 X 5 5", {0, 0, 0, 2, 10, 0}},
        {"M1 2 H 5 V 7 h -1 v -1 z", {0, 1, 2, 2, 5, 2, 2, 5, 7, 2, 4, 7, 2, 4, 6, 1}},
        {"M0 0 C 1 2 3 4 5 6 S 9 9 10 10", {0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 3, 7, 8, 9, 9, 10, 10}},
    };
    for (const Case &c : cases) {
        SVG_Diagram *d = parse(svgOf(std::string("<path d=\"") + c.d + "\"/>"));
        ASSERT_EQ(d->shapeCount, 1u) << c.d;
        EXPECT_EQ(pathOf(d), c.path) << c.d;
    }
    // q then t: the reflected quadratic control point is (30, -10).
    SVG_Diagram *d = parse(svgOf("<path d=\"M 0 0 q 10 10 20 0 t 20 0\"/>"));
    std::vector<float> p = pathOf(d);
    ASSERT_EQ(p.size(), 17u);
    EXPECT_NEAR(p[11], 20.0f / 3 + 2 * 30.0f / 3, 1e-4);
    EXPECT_NEAR(p[12], 2 * -10.0f / 3, 1e-4);
    // A lone move draws nothing; a polygon of one point is still a shape (its buffer fits it).
    EXPECT_EQ(parse(svgOf("<path d=\"M 5 5 Z\"/>"))->shapeCount, 0u);
    d = parse(svgOf("<polygon points=\"5\"/><polygon points=\"5,6\"/>"));
    ASSERT_EQ(d->shapeCount, 2u);
    EXPECT_EQ(pathOf(d, 1), (std::vector<float>{0, 5, 6, 1}));
}

// Arcs are elliptical arcs made of curves; their flags need no separator after them.
TEST(SvgParse, ArcsAreCurvesAndTheirFlagsStandAlone) {
    // A half circle of radius 5 over (0, 0) to (10, 0), sweeping through (5, -5).
    std::vector<float> p = pathOf(parse(svgOf("<path d=\"M 0 0 A 5 5 0 0 1 10 0\"/>")));
    ASSERT_EQ(p.size(), 3u + 2 * 7u);
    EXPECT_EQ(p[3], 3.0f);
    EXPECT_NEAR(p[8], 5.0f, 1e-4);
    EXPECT_NEAR(p[9], -5.0f, 1e-4);
    EXPECT_NEAR(p[15], 10.0f, 1e-4);
    EXPECT_NEAR(p[16], 0.0f, 1e-4);
    // Compact flags: "01.752.752" is 0, 1, .752, .752; the line after the arc is kept.
    p = pathOf(parse(svgOf("<path d=\"M8 4a.75.75 0 01.752.752h1\"/>")));
    ASSERT_GE(p.size(), 6u);
    EXPECT_EQ(p[p.size() - 3], 2.0f);
    EXPECT_NEAR(p[p.size() - 2], 9.752f, 1e-4);
    EXPECT_NEAR(p[p.size() - 1], 4.752f, 1e-4);
    // A zero radius is a straight line; radii too small for the chord grow to fit it.
    EXPECT_EQ(pathOf(parse(svgOf("<path d=\"M0 0A0 5 0 0 1 10 0\"/>"))), (std::vector<float>{0, 0, 0, 2, 10, 0}));
    p = pathOf(parse(svgOf("<path d=\"M0 0A1 1 0 0 0 10 0\"/>")));
    ASSERT_EQ(p.size(), 3u + 2 * 7u);
    EXPECT_NEAR(p[9], 5.0f, 1e-4) << "the half circle over the chord, the other way round";
}

TEST(SvgParse, ElementErrorsFailTheWholeParse) {
    struct Case {
        const char *body;
        const char *message;
    } const cases[] = {
        {"<path/>", "path: missing d attribute"},
        {"<circle cx=\"5\"/>", "circle: r missing or negative"},
        {"<ellipse rx=\"5\"/>", "ellipse: rx or ry missing or negative"},
        {"<polyline/>", "polyline/polygon: missing points attribute"},
    };
    for (const Case &c : cases) {
        int32_t rc = 0;
        SVG_Diagram *d = parse(svgOf(std::string("<rect width=\"5\" height=\"5\"/>") + c.body), 100, 100, &rc);
        EXPECT_EQ(rc, 4) << c.body;
        EXPECT_EQ(d->errorLine, -1);
        EXPECT_STREQ(d->errorMessage, c.message);
    }
    int32_t rc = 0;
    parse("<html><svg/></html>", 10, 10, &rc);
    EXPECT_EQ(rc, 3);
    // Zero radii draw nothing and are no error.
    EXPECT_EQ(parse(svgOf("<circle r=\"0\"/><ellipse rx=\"3\" ry=\"0\"/>"), 100, 100, &rc)->shapeCount, 0u);
    EXPECT_EQ(rc, 0);
}

TEST(SvgParse, PaintValues) {
    struct Case {
        const char *text;
        uint32_t colour;
        int32_t kind;
    } const cases[] = {
        {"#F0A", 0xffff00aa, 0},       {"#102030", 0xff102030, 0},     {"Green", 0xff008000, 0},
        {"rgb(10%,20%,30%)", 0xff19334c, 0}, {"rgb(1,2,3)", 0xff010203, 0}, {"none", 0, 1},
        {"rgb(999,-5,300)", 0xffff00ff, 0}, // components limited to 0..255
        {"#12", 0x11223344, 7},        {"nocolour", 0x11223344, 7},    {"rgb(1 2 3)", 0x11223344, 7},
    };
    SVG_ParseState state{};
    for (const Case &c : cases) {
        uint32_t colour = 0x11223344;
        int32_t kind = 7;
        SVG_parseColour(c.text, &colour, &kind, &state, nullptr);
        EXPECT_EQ(colour, c.colour) << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
    }
    uint32_t colour = 0;
    SVG_parseColour("url(#g)", &colour, nullptr, &state, nullptr); // no gradient record: opaque black
    EXPECT_EQ(colour, 0xff000000u);
}

TEST(SvgRender, ShapeExtentSpansPointsAndStroke) {
    // Codes: 0 move (x, y), 1 close, 2 line (x, y), 3 curve (three points).
    float line[] = {0, 2, 3, 2, 12, 7};
    float curve[] = {0, -10, -10, 3, -4, 40, -2, 0, -20, -5, 1}; // a control point reaches farthest
    float unknown[] = {9, 0, 1, 1, 2, 5, 5};                     // an unknown code is skipped alone
    struct Case {
        float *path;
        uint32_t length;
        int32_t strokeKind;
        float strokeWidth;
        int16_t width, height;
    } const cases[] = {
        {line, 6, 0, 2.0f, 10 + 2 + 3, 4 + 2 + 3},
        {line, 6, 1, 9.0f, 10 + 3, 4 + 3},    // no stroke: its width does not count
        {curve, 11, 1, 0.0f, 18 + 3, 50 + 3}, // x all below 0: no floor at 0
        {unknown, 7, 1, 0.0f, 4 + 3, 4 + 3},
        {line, 0, 0, 1.0f, 0, 0}, // no points
    };
    for (const Case &c : cases) {
        SVG_Shape shape{};
        shape.path = c.path;
        shape.pathLength = c.length;
        shape.strokeKind = c.strokeKind;
        shape.strokeWidth = c.strokeWidth;
        int16_t w = -1, h = -1;
        EXPECT_EQ(SVG_shapeExtent(&shape, &w, &h), 0);
        EXPECT_EQ(w, c.width) << c.length;
        EXPECT_EQ(h, c.height) << c.length;
    }
}

TEST(SvgParse, Lengths) {
    struct Case {
        const char *text;
        float value;
    } const cases[] = {{"12", 12},      {"12px", 12},   {"1e2", 0},      {" 5", 0},    {"10mm", 35.43307f},
                       {"2in", 180},    {"3pt", 3.75f}, {"1em", 20},     {"1ex", 10},  {"2pc", 30},
                       {"1cm", 35.43307f}, {"50%", 100}, {"33%", 66},    {"4zz", 0}};
    for (const Case &c : cases) EXPECT_NEAR(SVG_parseLengthText(c.text, 200), c.value, 1e-4) << c.text;
}

TEST(SvgParse, TransformLists) {
    float m[6] = {1, 0, 0, 1, 0, 0};
    SVG_parseTransform("rotate(90)", m);
    EXPECT_NEAR(m[0] * 1 + m[4], 0, 1e-6);
    EXPECT_NEAR(m[1] * 1 + m[5], 1, 1e-6);
    float n[6] = {1, 0, 0, 1, 0, 0};
    SVG_parseTransform("scale(2), translate(5) bogus(1) scale(9)", n);
    EXPECT_EQ(std::vector<float>(n, n + 6), (std::vector<float>{2, 0, 0, 2, 10, 0}));
    float k[6] = {1, 0, 0, 1, 0, 0};
    SVG_parseTransform("rotate(90 10 10)", k); // about its centre: (10, 10) stays
    EXPECT_NEAR(k[0] * 10 + k[2] * 10 + k[4], 10, 1e-4);
    EXPECT_NEAR(k[1] * 10 + k[3] * 10 + k[5], 10, 1e-4);
}

TEST(SvgParse, PaintInheritanceStyleAndOpacity) {
    SVG_Diagram *d = parse(svgOf("<g fill=\"red\"><rect width=\"5\" height=\"5\"/></g><rect width=\"5\" height=\"5\"/>"
                                 "<rect width=\"5\" height=\"5\" stroke=\"blue\" style=\"fill:none\"/>"
                                 "<rect width=\"5\" height=\"5\" stroke=\"blue\" style=\"fill:none;stroke:lime\"/>"
                                 "<rect width=\"5\" height=\"5\" fill=\"red\" fill-opacity=\"0.5\"/>"
                                 "<rect width=\"5\" height=\"5\" fill=\"red\" fill-opacity=\"1.5\"/>"
                                 "<rect width=\"5\" height=\"5\" fill-opacity=\"0.5\" style=\"fill:red\"/>"
                                 "<RECT width=\"5\" height=\"5\" display=\"None\"/><g display=\"none\"><rect/></g>"
                                 "<image width=\"5\" height=\"5\"><rect/></image>"));
    ASSERT_EQ(d->shapeCount, 8u);
    const SVG_Shape *s = d->shapes;
    EXPECT_EQ(s[0].fillColour, 0xffff0000u);
    EXPECT_EQ(s[1].fillColour, 0xff000000u); // the group's paint ends with the group
    EXPECT_EQ(s[2].strokeKind, 0);           // fill:none in a style leaves the stroke alone
    EXPECT_EQ(s[2].strokeColour, 0xff0000ffu);
    EXPECT_EQ(s[3].strokeKind, 0);
    EXPECT_EQ(s[3].strokeColour, 0xff00ff00u);
    EXPECT_EQ(s[4].fillColour, 0x7fff0000u);
    EXPECT_EQ(s[5].fillColour, 0xffff0000u);
    EXPECT_EQ(s[6].fillColour, 0xffff0000u); // the style's colour comes later, with alpha 255
    EXPECT_FLOAT_EQ(s[6].fillOpacity, 0.5f);
}

TEST(SvgParse, StrokeWidthFollowsTheMatrixScale) {
    // Scaled with the matrix, whatever its rotation.
    SVG_Diagram *d = parse(svgOf("<rect width=\"5\" height=\"5\" stroke=\"red\" stroke-width=\"4\"/>"
                                 "<rect width=\"5\" height=\"5\" stroke=\"red\" stroke-width=\"4\" transform=\"scale(3)\"/>"
                                 "<rect width=\"5\" height=\"5\" stroke=\"red\" stroke-width=\"4\" transform=\"rotate(90)\"/>"));
    ASSERT_EQ(d->shapeCount, 3u);
    EXPECT_FLOAT_EQ(d->shapes[0].strokeWidth, 4);
    EXPECT_FLOAT_EQ(d->shapes[1].strokeWidth, 12);
    EXPECT_FLOAT_EQ(d->shapes[2].strokeWidth, 4);
}

TEST(SvgParse, GradientsByReference) {
    const std::string defs =
        "<linearGradient id=\"a\" x1=\"10%\"><stop offset=\"0\" stop-color=\"red\"/><stop offset=\"50\" "
        "stop-color=\"lime\"/><stop offset=\"5px\" stop-color=\"blue\"/><stop offset=\"1\"/></linearGradient>"
        "<linearGradient id=\"b\" xlink:href=\"#a\" x1=\"20%\"/>"
        "<radialGradient id=\"loop1\" href=\"#loop2\"><stop offset=\"0\" stop-color=\"red\"/>"
        "<stop offset=\"1\" stop-color=\"blue\"/></radialGradient>"
        "<radialGradient id=\"loop2\" href=\"#loop1\"/>";
    std::string many = "<linearGradient id=\"m\">";
    for (int i = 0; i < 12; ++i) many += "<stop offset=\"" + std::to_string(i / 11.0) + "\" stop-color=\"#0000" +
                                         (i < 10 ? "0" : "") + std::to_string(i) + "\"/>";
    many += "</linearGradient>";
    SVG_Diagram *d = parse(svgOf(defs + many +
                                 "<rect width=\"10\" height=\"10\" fill=\"url(#a)\"/>"
                                 "<rect width=\"10\" height=\"10\" fill=\"url(#b)\"/>"
                                 "<rect width=\"10\" height=\"10\" fill=\"url(#loop1)\"/>"
                                 "<rect width=\"10\" height=\"10\" fill=\"url(#m)\"/>"
                                 "<rect width=\"10\" height=\"10\" fill=\"url(#later)\"/>"
                                 "<g><defs><linearGradient id=\"later\"><stop offset=\"0\" stop-color=\"red\"/>"
                                 "<stop offset=\"1\" stop-color=\"blue\"/></linearGradient></defs></g>"));
    ASSERT_EQ(d->shapeCount, 5u);
    const SVG_Gradient &a = d->shapes[0].fillGradient;
    EXPECT_EQ(d->shapes[0].fillKind, 2);
    ASSERT_EQ(a.stopCount, 2u); // "50" is limited to 1; "5px" and the colourless stop are dropped
    EXPECT_FLOAT_EQ(a.stops[1].offset, 1.0f);
    EXPECT_FLOAT_EQ(a.x1, 0.1f); // a fraction of the bounding box
    const SVG_Gradient &b = d->shapes[1].fillGradient; // inherits the stops, keeps its own x1
    EXPECT_EQ(b.stopCount, 2u);
    EXPECT_FLOAT_EQ(b.x1, 0.2f);
    EXPECT_EQ(d->shapes[2].fillKind, 1); // references in a cycle: no gradient
    EXPECT_EQ(d->shapes[3].fillGradient.stopCount, 10u);
    EXPECT_EQ(d->shapes[3].fillGradient.stops[9].colour, 0xff000009u);
    EXPECT_EQ(d->shapes[4].fillKind, 2); // defined later, inside "defs" of a group: found
    EXPECT_EQ(d->shapes[4].fillGradient.stopCount, 2u);
}

TEST(SvgLoad, SizesAndViewBox) {
    // Root 200 x 100 into 100 x 50: half scale; the right half of the root is the right half.
    Picture p = loadText(svgOf("<rect x=\"100\" width=\"100\" height=\"100\" fill=\"red\"/>", "width=\"200\" height=\"100\""), 100, 50);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.argb(49, 25), 0u);
    EXPECT_EQ(p.argb(50, 0), 0xffff0000u);
    EXPECT_EQ(p.argb(99, 49), 0xffff0000u);
    // viewBox 0 0 10 10 into 100 x 50: one unit is 10 pixels wide and 5 high.
    p = loadText(svgOf("<rect width=\"1\" height=\"1\" fill=\"blue\"/>", "viewBox=\"0 0 10 10\""), 100, 50);
    EXPECT_EQ(p.a(9, 4), 255);
    EXPECT_EQ(p.a(10, 4), 0);
    EXPECT_EQ(p.a(9, 5), 0);
    // No size: scale 1; a nested svg's position and size move nothing.
    p = loadText("<svg><svg x=\"20\" y=\"20\" width=\"5\" height=\"5\"><rect width=\"4\" height=\"4\"/></svg></svg>", 30, 30);
    EXPECT_EQ(p.a(3, 3), 255);
    EXPECT_EQ(p.a(4, 4), 0);
    int16_t w = -1, h = -1;
    writeFile("m.svg", svgOf("", "width=\"120.7\" height=\"33\""));
    EXPECT_EQ(SVG_measure("m.svg", &w, &h), 1);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 33);
    writeFile("m.svg", svgOf("", "width=\"50%\" height=\"33\""));
    EXPECT_EQ(SVG_measure("m.svg", &w, &h), 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(SVG_measure("missing.svg", &w, &h), 0);
}

TEST(SvgLoad, FailuresLeaveASoundPicture) {
    EXPECT_EQ(loadText("", 10, 10).rc, -1);
    EXPECT_EQ(load("missing.svg", 10, 10).rc, -1);
    // An element error fails the load before anything is drawn.
    Picture p = loadText(svgOf("<rect width=\"50\" height=\"50\" fill=\"red\"/><path/>"), 20, 20);
    EXPECT_EQ(p.rc, 1);
    EXPECT_TRUE(p.alpha.empty());
    // Beyond the canvas's range pictures are refused.
    EXPECT_EQ(loadText(svgOf("<rect width=\"5\" height=\"5\"/>"), 3000, 10).rc, 1);
    // Groups nest 64 deep at most.
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "<g>";
    for (int i = 0; i < 100; ++i) deep += "</g>";
    EXPECT_EQ(loadText(svgOf(deep), 10, 10).rc, 1);
}

TEST(SvgLoad, GeometryFarOutsideIsClippedExactly) {
    // A rectangle and a circle far beyond the fixed-point range still cover exactly the
    // picture's pixels they would; non-numbers draw nothing.
    Picture p = loadText(svgOf("<rect x=\"-1000000\" y=\"-5\" width=\"2000000\" height=\"10.5\" fill=\"red\"/>"
                               "<circle cx=\"50\" cy=\"100000\" r=\"99975\" fill=\"blue\"/>"
                               "<path d=\"M 1e30 0 L 5 90 L nan 3 Z\" fill=\"lime\"/>"
                               "<rect x=\"-5000\" y=\"10\" width=\"10000\" height=\"4\" fill=\"none\" stroke=\"black\" stroke-width=\"2\"/>"),
                        100, 100);
    ASSERT_EQ(p.rc, 0);
    for (int x = 0; x < 100; ++x) {
        EXPECT_EQ(p.argb(x, 0), 0xffff0000u) << x;
        EXPECT_EQ(p.a(x, 5), 128) << x; // half of row 5
        EXPECT_EQ(p.argb(x, 30), 0xff0000ffu) << x; // inside the huge circle
        EXPECT_EQ(p.a(x, 20), 0) << x;
        EXPECT_EQ(p.argb(x, 9), 0xff000000u) << x; // the stroke's top edge, 1 pixel each side of y 10
        EXPECT_EQ(p.argb(x, 10), 0xff000000u) << x;
        EXPECT_EQ(p.a(x, 12), 0) << x;
    }
}

TEST(SvgLoad, GradientCornerCases) {
    // A vector of no length and a circle of no size paint the last stop; a focus on the
    // circle moves just inside it.
    const std::string stops = "<stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\"/>";
    Picture p = loadText(svgOf("<linearGradient id=\"z\" x1=\"50%\" x2=\"50%\">" + stops + "</linearGradient>"
                               "<radialGradient id=\"r\" r=\"0\">" + stops + "</radialGradient>"
                               "<radialGradient id=\"f\" gradientUnits=\"userSpaceOnUse\" cx=\"50\" cy=\"80\" r=\"10\" "
                               "fx=\"60\" fy=\"80\">" + stops + "</radialGradient>"
                               "<rect width=\"100\" height=\"20\" fill=\"url(#z)\"/>"
                               "<rect y=\"30\" width=\"100\" height=\"20\" fill=\"url(#r)\"/>"
                               "<rect y=\"70\" width=\"100\" height=\"20\" fill=\"url(#f)\" fill-opacity=\"0.5\"/>"),
                        100, 100);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.argb(10, 10), 0xff0000ffu);
    EXPECT_EQ(p.argb(90, 40), 0xff0000ffu);
    EXPECT_EQ(p.a(59, 80), 128); // fill-opacity halves every gradient pixel
    EXPECT_EQ(p.argb(5, 80), 0x800000ffu);
    // Horizontal by default: from the first stop at the left edge to the last at the right.
    p = loadText(svgOf("<linearGradient id=\"h\">" + stops + "</linearGradient>"
                       "<rect width=\"100\" height=\"10\" fill=\"url(#h)\"/>", "width=\"100\" height=\"10\""),
                 100, 10);
    EXPECT_EQ(p.argb(0, 5), 0xfffe0001u); // sampled at the pixel centre, t = 0.005
    EXPECT_EQ(p.argb(99, 5), 0xff0200fdu);
    EXPECT_EQ(p.argb(0, 5), p.argb(0, 9));
}

// A picture starts blank and takes its own gradient's colours, whatever the one before it drew:
// the renderer keeps its layer and the colour table of the last gradient between pictures.
TEST(SvgLoad, NothingCarriesOverFromThePictureBefore) {
    const std::string red = "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/>"
                            "<stop offset=\"1\" stop-color=\"red\"/></linearGradient>";
    const std::string green = "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"lime\"/>"
                              "<stop offset=\"1\" stop-color=\"lime\"/></linearGradient>";
    const std::string rect = "<rect width=\"50\" height=\"50\" fill=\"url(#g)\"/>";
    Picture p = loadText(svgOf(red + rect + "<rect x=\"50\" width=\"50\" height=\"100\" fill=\"blue\"/>"), 100, 100);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.argb(25, 25), 0xffff0000u);
    EXPECT_EQ(p.argb(75, 75), 0xff0000ffu);
    p = loadText(svgOf(green + rect), 100, 100);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.argb(25, 25), 0xff00ff00u);
    EXPECT_EQ(p.a(75, 75), 0);
    EXPECT_EQ(p.a(75, 25), 0);
}

// Text is drawn in the engine's outline face with the fill colour, at its size and anchor.
TEST(SvgLoad, TextIsDrawn) {
    const Picture p = loadText(svgOf("<text x=\"50\" y=\"60\" font-size=\"40\" text-anchor=\"middle\" fill=\"#0000ff\">"
                                     "HI</text><text x=\"5\" y=\"95\" style=\"font-size:10px\">a<tspan fill=\"red\">b</tspan></text>"),
                               100, 100);
    ASSERT_EQ(p.rc, 0);
    int inked = 0, left = 100, right = 0, top = 100;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 100; ++x)
            if (p.a(x, y) > 128) {
                ++inked;
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y);
                EXPECT_EQ(p.rgb[size_t(y) * 100 + size_t(x)], 0x0000ffu) << x << "," << y;
            }
    EXPECT_GT(inked, 100);
    EXPECT_NEAR((left + right) / 2.0, 50.0, 8.0) << "centred on x (by the glyphs' advances, not their ink)";
    EXPECT_GE(top, 25) << "cap height of a 40 pixel font above the baseline";
    bool red = false;
    for (int y = 80; y < 100; ++y)
        for (int x = 0; x < 40; ++x) red = red || (p.a(x, y) > 128 && p.rgb[size_t(y) * 100 + size_t(x)] == 0xff0000u);
    EXPECT_TRUE(red) << "the tspan after the text's own run";
}

// Labels of a diagram in the face the file names (the engine's default, Liberation Sans) at the
// file's sizes: each label's ink lies where rsvg-convert puts it, within a pixel or two, so labels
// stay inside their boxes and clear of each other.
TEST(SvgLoad, TextSitsWhereRsvgConvertPutsIt) {
    if (!haveRsvg()) {
        if (std::getenv("CI")) FAIL() << "rsvg-convert is installed by scripts/setup";
        GTEST_SKIP() << "rsvg-convert missing";
    }
    struct Label {
        const char *text;
        int x, y, size, anchor; // anchor: 0 start, 1 middle, 2 end
    };
    const Label labels[] = {
        {"Temperature", 6, 24, 16, 0}, {"84.5 \u00b0C", 150, 24, 16, 1}, {"kPa", 234, 24, 12, 2},
        {"Flow 3.25 m3/h", 6, 58, 22, 0}, {"Mode", 234, 58, 10, 2},
    };
    const char *anchors[] = {"start", "middle", "end"};
    for (const Label &l : labels) {
        SCOPED_TRACE(l.text);
        const std::string svg = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"70\">") +
                                "<text x=\"" + std::to_string(l.x) + "\" y=\"" + std::to_string(l.y) +
                                "\" font-family=\"Liberation Sans\" font-size=\"" + std::to_string(l.size) +
                                "\" text-anchor=\"" + anchors[l.anchor] + "\">" + l.text + "</text></svg>";
        writeFile("label.svg", svg);
        const std::string ref = testDir() + "/label.png";
        ASSERT_EQ(std::system(("rsvg-convert -w 240 -h 70 -o '" + ref + "' label.svg").c_str()), 0);
        std::vector<uint8_t> rgba;
        int rw = 0, rh = 0;
        ASSERT_TRUE(readPng(ref, rgba, rw, rh));
        const Picture p = load("label.svg", 240, 70);
        ASSERT_EQ(p.rc, 0);
        // The ink's box on each side: pixels at least half covered.
        auto box = [](auto alphaAt) {
            int x0 = 240, y0 = 70, x1 = -1, y1 = -1;
            for (int y = 0; y < 70; ++y)
                for (int x = 0; x < 240; ++x)
                    if (alphaAt(x, y) >= 128) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            return std::vector<int>{x0, y0, x1, y1};
        };
        const auto ours = box([&](int x, int y) { return int(p.a(x, y)); });
        const auto theirs = box([&](int x, int y) { return int(rgba[(size_t(y) * 240 + size_t(x)) * 4 + 3]); });
        ASSERT_GE(theirs[2], 0) << "rsvg drew the label";
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(ours[i], theirs[i], 2) << "side " << i;
        savePair(std::string("label_") + std::to_string(l.size) + "_" + anchors[l.anchor], p, rgba);
    }
}

// The largest picture the canvas takes loads at the default settings: its layer does not
// come from the util heap.
TEST(SvgLoad, TheLargestPictureLoads) {
    const Picture p = loadText(svgOf("<rect width=\"100\" height=\"100\" fill=\"lime\"/>", "viewBox=\"0 0 100 100\""),
                               SVG_MAX_PICTURE, SVG_MAX_PICTURE);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.argb(SVG_MAX_PICTURE - 1, SVG_MAX_PICTURE - 1), 0xff00ff00u);
}

// A closed outline has no caps: its first corner is drawn as any other corner. The same square
// started at its top left and at its top right looks the same at its top left.
TEST(SvgLoad, ClosedStrokesHaveNoCaps) {
    auto square = [](const char *d) {
        return loadText(svgOf(std::string("<path d=\"") + d +
                              "\" fill=\"none\" stroke=\"black\" stroke-width=\"10\" stroke-linecap=\"square\"/>"),
                        100, 100);
    };
    const Picture started = square("M20 20H80V80H20Z"), passed = square("M80 20V80H20V20Z");
    ASSERT_EQ(started.rc, 0);
    ASSERT_EQ(passed.rc, 0);
    for (int y = 12; y < 28; ++y)
        for (int x = 12; x < 28; ++x) EXPECT_NEAR(started.a(x, y), passed.a(x, y), 24) << x << "," << y;
    EXPECT_LT(started.a(15, 15), 32) << "a square cap would fill the corner out to (15, 15)";
    EXPECT_EQ(started.a(50, 50), 0);
    EXPECT_EQ(started.a(50, 20), 255);
}

// As the icons of a desktop theme are written: compact arc flags, gradients in "defs" with box
// fractions and xlink:href, opacity; over an opaque background, so compared by agreement.
TEST(SvgLoad, ThemeStyleIconAgreesWithRsvgConvert) {
    if (!haveRsvgConvert()) {
        if (std::getenv("CI")) FAIL() << "rsvg-convert is installed by scripts/setup";
        GTEST_SKIP() << "rsvg-convert missing";
    }
    for (int size : {32, 128}) {
        const SvgAgreement a = compareWithRsvg(fixture("icon.svg"), size, size, testDir());
        EXPECT_TRUE(a.agrees()) << size << ": mean alpha difference " << a.meanAlpha << ", pixels apart "
                                << a.badShare * 100 << " %";
    }
}

// Icons of Debian's Adwaita theme (adwaita-icon-theme, installed by scripts/setup) as rsvg-convert
// renders them: compact arc flags, arcs of every size, opacity, even-odd fills, transforms and
// strokes, as real files write them. The whole theme is compared by bench_svg.
class AdwaitaIcons : public ::testing::TestWithParam<const char *> {};

TEST_P(AdwaitaIcons, AgreeWithRsvgConvert) {
    const std::string file = std::string("/usr/share/icons/Adwaita/scalable/") + GetParam();
    if (!haveRsvgConvert() || std::system(("test -f '" + file + "'").c_str()) != 0) {
        if (std::getenv("CI")) FAIL() << "rsvg-convert and adwaita-icon-theme are installed by scripts/setup";
        GTEST_SKIP() << "rsvg-convert or the icon theme missing";
    }
    for (int size : {24, 64}) {
        const SvgAgreement a = compareWithRsvg(file, size, size, testDir());
        ASSERT_TRUE(a.rendered) << file;
        EXPECT_TRUE(a.agrees()) << file << " at " << size << ": mean alpha difference " << a.meanAlpha
                                << ", pixels apart " << a.badShare * 100 << " %";
    }
}

INSTANTIATE_TEST_SUITE_P(Theme, AdwaitaIcons,
                         ::testing::Values("apps/help-contents-symbolic.svg", "legacy/user-info-symbolic.svg",
                                           "legacy/accessories-calculator-symbolic.svg", "ui/checkbox-symbolic.svg",
                                           "ui/radio-symbolic.svg", "places/folder-symbolic.svg",
                                           "status/battery-level-50-symbolic.svg",
                                           "legacy/preferences-desktop-appearance-symbolic.svg",
                                           "legacy/preferences-system-parental-controls-symbolic.svg",
                                           "legacy/system-file-manager-symbolic.svg"),
                         [](const auto &info) {
                             std::string n = info.param;
                             n = n.substr(n.find('/') + 1);
                             n = n.substr(0, n.size() - 4);
                             for (char &c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });
