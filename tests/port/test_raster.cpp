// Pixel rules of the raster layer: exact on small surfaces where the rule is
// exact, bounding box, symmetry and area for curves.
#include "port/raster/raster.h"

#include "png_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kRed = 0x0000ff;   // engine colour 0x00BBGGRR
constexpr uint32_t kBlue = 0xff0000;
constexpr uint32_t kWhite = 0xffffff;

// A small surface with its state; pixels are read back as engine colours.
struct Canvas {
    RS_Surface *s;
    RS_State st;
    Canvas(int w, int h) : s(RS_createSurface(w, h)) { RS_initState(&st, s); }
    ~Canvas() { RS_freeSurface(s); }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    uint32_t at(int x, int y) const { return RS_getPixel(&st, x, y); }
    // Set of painted (non-black) pixels.
    std::set<std::pair<int, int>> painted() const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x)
                if (at(x, y) != 0) out.insert({x, y});
        return out;
    }
    int count() const { return static_cast<int>(painted().size()); }
    RS_Rect bbox() const {
        RS_Rect b{1 << 30, 1 << 30, -1, -1};
        for (auto [x, y] : painted()) {
            b.left = std::min(b.left, x);
            b.top = std::min(b.top, y);
            b.right = std::max(b.right, x + 1);
            b.bottom = std::max(b.bottom, y + 1);
        }
        return b;
    }
    void save(const std::string &name) const {
        qpt::writePng(qpt::pictureDir() + "/" + name, s->pixels, s->width, s->height, s->stride);
    }
};

bool sameRect(RS_Rect a, RS_Rect b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Raster, FillExcludesRightAndBottomAndConvertsColour) {
    Canvas c(6, 6);
    RS_fillRect(&c.st, {1, 1, 3, 4}, kRed);
    EXPECT_EQ(c.count(), 2 * 3);
    EXPECT_TRUE(sameRect(c.bbox(), {1, 1, 3, 4}));
    EXPECT_EQ(c.s->pixels[1 * 6 + 1], 0xff0000u); // red lands in the RR byte of the surface
    EXPECT_EQ(c.at(1, 1), kRed);
}

TEST(Raster, EveryOperationStaysInsideSurfaceAndClip) {
    // A guard row above and below the visible 8 x 8 buffer catches stray writes.
    std::vector<uint32_t> buf(10 * 10, 0x123456);
    RS_Surface s = RS_wrapPixels(buf.data() + 10, 8, 8, 40);
    RS_State st;
    RS_initState(&st, &s);
    RS_Rect clip{2, 2, 6, 6};
    RS_setClip(&st, &clip);
    const int32_t big = 2000000000;
    RS_fillRect(&st, {-big, -big, big, big}, kWhite);
    st.pen.width = 1;
    st.pen.colour = kRed;
    RS_line(&st, -big, -big, big, big);
    st.pen.width = 7;
    RS_line(&st, -big, 3, big, 3);
    RS_ellipse(&st, {-big, -big, big, big});
    RS_roundRect(&st, {-big, -big, big, big}, big, big);
    RS_Point pts[3] = {{-big, -big}, {big, 0}, {0, big}};
    RS_polygon(&st, pts, 3);
    RS_angleArc(&st, 4, 4, big, 0, 360);
    RS_blendRect(&st, {-big, -big, big, big}, kBlue, 100);
    RS_Surface *src = RS_createSurface(4, 4);
    RS_copy(&st, -big, -big, big, big, src, -big, 0);
    RS_stretch(&st, {-big, -big, big, big}, src, {0, 0, 4, 4});
    RS_freeSurface(src);
    for (int i = 0; i < 100; ++i) {
        int vx = (i - 10) % 10, vy = (i - 10) / 10; // position in the visible surface
        bool inClip = i >= 10 && vx >= 2 && vx < 6 && vy >= 2 && vy < 6;
        if (!inClip) {
            EXPECT_EQ(buf[i], 0x123456u) << "stray write at word " << i;
        }
    }
}

TEST(Raster, ThinLineLeavesOutEndPixel) {
    struct Case {
        int x1, y1, x2, y2;
        std::set<std::pair<int, int>> want;
    } cases[] = {
        {0, 0, 4, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {4, 2, 0, 2, {{4, 2}, {3, 2}, {2, 2}, {1, 2}}},
        {1, 0, 1, 3, {{1, 0}, {1, 1}, {1, 2}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}}},
        {2, 2, 2, 2, {}},
    };
    for (const Case &k : cases) {
        Canvas c(6, 6);
        c.st.pen.colour = kWhite;
        RS_line(&c.st, k.x1, k.y1, k.x2, k.y2);
        EXPECT_EQ(c.painted(), k.want) << k.x1 << "," << k.y1 << " -> " << k.x2 << "," << k.y2;
    }
}

TEST(Raster, LongLineCostsOnlyTheVisiblePart) {
    Canvas c(16, 4);
    c.st.pen.colour = kWhite;
    auto t0 = std::chrono::steady_clock::now();
    RS_line(&c.st, -2000000000, 1, 2000000000, 1);
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(c.count(), 16);
    EXPECT_LT(secs, 5.0); // walking four billion steps would take far longer
}

TEST(Raster, InvertedLinesRestoreWhenDrawnTwice) {
    Canvas c(12, 12);
    RS_fillRect(&c.st, {0, 0, 6, 12}, 0x336699);
    std::vector<uint32_t> before(c.s->pixels, c.s->pixels + 144);
    c.st.invert = 1;
    RS_Point frame[5] = {{1, 1}, {10, 1}, {10, 9}, {1, 9}, {1, 1}};
    RS_polyline(&c.st, frame, 5);
    EXPECT_EQ(c.at(1, 1), 0x336699u ^ 0xffffffu); // corner inverted once, not twice
    EXPECT_EQ(c.at(10, 9), 0xffffffu);
    RS_polyline(&c.st, frame, 5);
    EXPECT_EQ(std::vector<uint32_t>(c.s->pixels, c.s->pixels + 144), before);
}

TEST(Raster, WidePenLines) {
    Canvas c(20, 20);
    c.st.pen = RS_Pen{kWhite, 3, RS_CAPS_FLAT, 0};
    RS_line(&c.st, 2, 5, 12, 5);
    EXPECT_TRUE(sameRect(c.bbox(), {2, 4, 12, 7})); // 3 rows centred on y = 5, flat ends
    EXPECT_EQ(c.count(), 30);

    Canvas d(30, 30);
    d.st.pen = RS_Pen{kWhite, 5, RS_CAPS_ROUND, 0};
    RS_line(&d.st, 8, 8, 20, 20);
    // Symmetric about the line's midpoint.
    for (auto [x, y] : d.painted()) EXPECT_NE(d.at(28 - x, 28 - y), 0u) << x << "," << y;
    EXPECT_NE(d.at(14, 14), 0u);
    EXPECT_EQ(d.at(14, 20), 0u);
}

TEST(Raster, PolygonFillsEvenOddAtPixelCentres) {
    Canvas c(12, 12);
    c.st.pen.none = 1;
    c.st.brush.colour = kWhite;
    RS_Point sq[4] = {{1, 1}, {11, 1}, {11, 11}, {1, 11}};
    RS_polygon(&c.st, sq, 4);
    EXPECT_EQ(c.count(), 100);
    EXPECT_TRUE(sameRect(c.bbox(), {1, 1, 11, 11}));

    // A pentagram: the inner pentagon is crossed twice and stays empty.
    Canvas s(41, 41);
    s.st.pen.none = 1;
    s.st.brush.colour = kWhite;
    RS_Point star[5];
    for (int i = 0; i < 5; ++i) {
        double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star[i] = {static_cast<int32_t>(std::lround(20 + 19 * std::cos(a))),
                   static_cast<int32_t>(std::lround(20 + 19 * std::sin(a)))};
    }
    RS_polygon(&s.st, star, 5);
    EXPECT_EQ(s.at(20, 21), 0u);
    EXPECT_NE(s.at(20, 4), 0u);  // a point of the star
    s.save("raster_pentagram.png");

    // With a thin pen the outline adds the right and bottom edge: 11 x 11.
    Canvas o(14, 14);
    o.st.brush.colour = kRed;
    o.st.pen.colour = kWhite;
    RS_polygon(&o.st, sq, 4);
    EXPECT_EQ(o.count(), 121);
    EXPECT_EQ(o.at(5, 5), kRed);
    EXPECT_EQ(o.at(11, 11), kWhite);
}

// Ellipses and rounded rectangles fill their box exactly and are symmetric.
TEST(Raster, EllipsesAndRoundRectsFitTheirBox) {
    struct Case {
        int w, h;
    } sizes[] = {{10, 10}, {11, 7}, {40, 3}, {2, 30}, {31, 32}, {100, 4}};
    for (auto [w, h] : sizes) {
        for (int kind = 0; kind < 2; ++kind) {
            Canvas c(w + 4, h + 4);
            c.st.pen.none = 1;
            c.st.brush.colour = kWhite;
            if (kind == 0) {
                RS_ellipse(&c.st, {2, 2, 2 + w, 2 + h});
            } else {
                RS_roundRect(&c.st, {2, 2, 2 + w, 2 + h}, w / 2, h / 2);
            }
            EXPECT_TRUE(sameRect(c.bbox(), {2, 2, 2 + w, 2 + h})) << kind << " " << w << "x" << h;
            for (auto [x, y] : c.painted()) {
                EXPECT_NE(c.at(2 + w - 1 - (x - 2), y), 0u) << "mirror x " << x << "," << y;
                EXPECT_NE(c.at(x, 2 + h - 1 - (y - 2)), 0u) << "mirror y " << x << "," << y;
            }
            if (kind == 0 && w >= 10 && h >= 10) {
                double area = M_PI * w * h / 4.0;
                EXPECT_NEAR(c.count(), area, area * 0.06) << w << "x" << h;
            }
            if (kind == 1 && w >= 8 && h >= 8) {
                EXPECT_EQ(c.at(2, 2), 0u) << "corner cut " << w << "x" << h;
            }
        }
    }
}

TEST(Raster, EllipseOutlineIsTheBorderOfTheFill) {
    Canvas fill(40, 30), line(40, 30);
    fill.st.pen.none = 1;
    fill.st.brush.colour = kWhite;
    RS_ellipse(&fill.st, {3, 4, 37, 26});
    line.st.brush.hollow = 1;
    line.st.pen.colour = kWhite;
    RS_ellipse(&line.st, {3, 4, 37, 26});
    EXPECT_TRUE(sameRect(line.bbox(), {3, 4, 37, 26}));
    auto f = fill.painted();
    for (auto p : line.painted()) EXPECT_TRUE(f.count(p));
    EXPECT_EQ(line.at(20, 15), 0u); // hollow
    // Every outline pixel has an outline neighbour on both sides (closed curve).
    for (auto [x, y] : line.painted()) {
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && line.at(x + dx, y + dy)) ++n;
        EXPECT_GE(n, 2) << x << "," << y;
    }
    // A pen of width 5 reaches two pixels outside the box.
    Canvas wide(50, 40);
    wide.st.brush.hollow = 1;
    wide.st.pen = RS_Pen{kWhite, 5, RS_CAPS_ROUND, 0};
    RS_ellipse(&wide.st, {10, 10, 40, 30});
    EXPECT_TRUE(sameRect(wide.bbox(), {8, 8, 42, 32}));
    EXPECT_EQ(wide.at(25, 20), 0u);
}

TEST(Raster, AngleArcFollowsTheCircle) {
    Canvas c(50, 50);
    c.st.pen.colour = kWhite;
    RS_angleArc(&c.st, 25, 25, 15, 0, 90); // counter-clockwise from 3 o'clock: upper right quarter
    ASSERT_GT(c.count(), 15);
    for (auto [x, y] : c.painted()) {
        EXPECT_GE(x, 25);
        EXPECT_LE(y, 25);
        EXPECT_NEAR(std::hypot(x - 25, y - 25), 15.0, 1.0);
    }
    EXPECT_NE(c.at(40, 25), 0u);
    Canvas cw(50, 50);
    cw.st.pen.colour = kWhite;
    RS_angleArc(&cw.st, 25, 25, 15, 0, -90); // clockwise: lower right quarter
    for (auto [x, y] : cw.painted()) EXPECT_GE(y, 25);
}

TEST(Raster, CopiesClipToBothSurfaces) {
    Canvas src(4, 4), dst(6, 6);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) RS_setPixel(&src.st, x, y, static_cast<uint32_t>(y * 4 + x + 1));
    RS_copy(&dst.st, 3, 3, 10, 10, src.s, -1, -1); // source starts outside: only its 3 x 3 top-left lands
    EXPECT_EQ(dst.at(4, 4), 1u);
    EXPECT_EQ(dst.at(5, 5), 6u);
    EXPECT_EQ(dst.at(3, 3), 0u);
    EXPECT_EQ(dst.count(), 4);

    // Scrolling inside one surface reads every row before it is overwritten.
    RS_copy(&src.st, 0, 1, 4, 3, src.s, 0, 0);
    EXPECT_EQ(src.at(0, 1), 1u);
    EXPECT_EQ(src.at(3, 3), 12u);
}

TEST(Raster, StretchAndKeyedCopy) {
    Canvas src(2, 2), dst(4, 4);
    RS_setPixel(&src.st, 0, 0, kRed);
    RS_setPixel(&src.st, 1, 0, kWhite);
    RS_setPixel(&src.st, 0, 1, kBlue);
    RS_setPixel(&src.st, 1, 1, kWhite);
    RS_stretch(&dst.st, {0, 0, 4, 4}, src.s, {0, 0, 2, 2});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.at(x, y), src.at(x / 2, y / 2)) << x << "," << y;

    Canvas k(2, 2);
    RS_fillRect(&k.st, {0, 0, 2, 2}, 0x00ff00);
    RS_copyKeyed(&k.st, {0, 0, 2, 2}, src.s, {0, 0, 2, 2}, kWhite);
    EXPECT_EQ(k.at(0, 0), kRed);
    EXPECT_EQ(k.at(1, 0), 0x00ff00u); // key colour left out
    EXPECT_EQ(k.at(0, 1), kBlue);
}

int channel(uint32_t c, int i) { return static_cast<int>((c >> (8 * i)) & 0xff); }

TEST(Raster, BlendsWithinOnePerChannel) {
    Canvas c(4, 1);
    RS_fillRect(&c.st, {0, 0, 4, 1}, 0x204080);
    RS_blendRect(&c.st, {0, 0, 2, 1}, 0xf0c010, 96);
    for (int i = 0; i < 3; ++i) {
        int s = channel(0xf0c010, i), d = channel(0x204080, i);
        EXPECT_NEAR(channel(c.at(0, 0), i), (s * 96 + d * 159) / 255.0, 1.0);
    }
    EXPECT_EQ(c.at(2, 0), 0x204080u);
}

// The wide fill and blend kernels against the plain one: the same pixels for odd
// widths, starts off every alignment and clip edges, and each blended channel exactly
// round((s * a + d * (255 - a)) / 255).
std::vector<uint32_t> drawWithSpans(int level) {
    EXPECT_EQ(RS_useSpans(level), level) << "callers ask only for a set this processor runs";
    constexpr int kW = 83, kH = 40; // odd stride: rows start off every alignment
    Canvas c(kW, kH);
    // The destination's top bytes are set too: a pixel a blend leaves alone keeps them.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            c.s->pixels[y * kW + x] = uint32_t(x * 37 + y) * 2654435761u;
    int y = 0;
    for (int start : {0, 1, 2, 3, 5, 7})
        for (int width : {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 63, 70}) {
            const int row = y++ % kH;
            RS_fillRect(&c.st, {start, row, start + width, row + 1}, 0x102030u + uint32_t(width));
            RS_blendRect(&c.st, {start + 1, (row + 7) % kH, start + 1 + width, (row + 7) % kH + 1},
                         0xc0ffeeu ^ uint32_t(start), static_cast<uint8_t>(width * 4 + 1));
        }
    // Clip edges cut spans at odd places; a rectangle past the surface is cut too.
    RS_Rect clip{3, 2, 70, 37};
    RS_setClip(&c.st, &clip);
    RS_fillRect(&c.st, {-5, 20, 200, 22}, 0x445566);
    RS_blendRect(&c.st, {-9, 0, 90, 40}, 0x00ffff, 200);
    RS_polygon(&c.st, std::vector<RS_Point>{{0, 0}, {82, 5}, {40, 39}}.data(), 3);
    return {c.s->pixels, c.s->pixels + kW * kH};
}

TEST(Raster, WideKernelsGiveThePlainKernelsPixels) {
    const std::vector<uint32_t> plain = drawWithSpans(RS_SPANS_SCALAR);
    for (int level : {RS_SPANS_SSE2, RS_SPANS_AVX2}) {
        if (RS_useSpans(level) != level) continue; // this processor lacks the set
        EXPECT_EQ(drawWithSpans(level), plain) << "level " << level;
    }
    RS_useSpans(RS_SPANS_BEST);
}

TEST(Raster, EveryKernelRoundsBlendsExactly) {
    for (int level : {RS_SPANS_SCALAR, RS_SPANS_SSE2, RS_SPANS_AVX2}) {
        if (RS_useSpans(level) != level) continue;
        for (uint32_t a : {1u, 2u, 127u, 128u, 200u, 254u}) {
            Canvas c(256, 1);
            for (uint32_t x = 0; x < 256; ++x)
                c.s->pixels[x] = x | (255 - x) << 8 | (x * 7 & 255) << 16;
            std::vector<uint32_t> before(c.s->pixels, c.s->pixels + 256);
            const uint32_t colour = 0x3c9ae1; // engine colour; pixel 0xe19a3c
            RS_blendRect(&c.st, {0, 0, 256, 1}, colour, static_cast<uint8_t>(a));
            for (int x = 0; x < 256; ++x) {
                const uint32_t s = RS_toPixel(colour);
                for (int i = 0; i < 3; ++i) {
                    const uint32_t v = uint32_t(channel(s, i)) * a + uint32_t(channel(before[x], i)) * (255 - a);
                    ASSERT_EQ(uint32_t(channel(c.s->pixels[x], i)), (2 * v + 255) / 510)
                        << "level " << level << " alpha " << a << " x " << x << " channel " << i;
                }
                ASSERT_EQ(c.s->pixels[x] >> 24, 0u);
            }
        }
    }
    RS_useSpans(RS_SPANS_BEST);
}

} // namespace
