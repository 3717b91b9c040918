// Text on pixel buffers: face matching, metrics, alignment, clipping, styles.
#include "port/text/text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int w_, int h_, uint32_t fill = kWhite) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, fill) {}
    TXT_Pixels pixels() { return TXT_Pixels{px.data(), w, h, w * 4}; }
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // x1, y1 inclusive
    bool empty() const { return x1 < 0; }
};

Box inkBox(const Canvas &c, uint32_t background = kWhite) {
    Box b;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.at(x, y) != background) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Writes the canvas as a PNG when QP_TEXT_PNG names a file, to look at.
void dumpPng(const Canvas &c, const char *tag) {
    const char *dir = std::getenv("QP_TEXT_PNG");
    if (!dir) return;
    std::string raw;
    for (int y = 0; y < c.h; ++y) {
        raw += '\0';
        for (int x = 0; x < c.w; ++x) {
            uint32_t p = c.at(x, y);
            raw += static_cast<char>(p >> 16);
            raw += static_cast<char>(p >> 8);
            raw += static_cast<char>(p);
        }
    }
    uLongf zlen = compressBound(raw.size());
    std::string z(zlen, '\0');
    compress(reinterpret_cast<Bytef *>(z.data()), &zlen, reinterpret_cast<const Bytef *>(raw.data()), raw.size());
    z.resize(zlen);
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto chunk = [&](const char *type, const std::string &data) {
        std::string body = std::string(type) + data;
        return be32(static_cast<uint32_t>(data.size())) + body +
               be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), body.size())));
    };
    std::string ihdr = be32(c.w) + be32(c.h) + std::string("\x08\x02\x00\x00\x00", 5);
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
    std::string path = std::string(dir) + "/" + tag + ".png";
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
}

// The pixels of text drawn at the top left of a white 200 x 60 canvas.
std::vector<uint32_t> render(TXT_Face *f, std::string_view text) {
    Canvas cv(200, 60);
    TXT_Pixels px = cv.pixels();
    TXT_drawLine(&px, nullptr, f, text, TXT_Rect{0, 0, 200, 60}, 0, kBlack, nullptr);
    return cv.px;
}

// Pixels from the cell top to the baseline, where 'H' stands.
int baselineOf(TXT_Face *f) {
    Canvas cv(60, 120);
    TXT_Pixels px = cv.pixels();
    TXT_drawLine(&px, nullptr, f, "H", TXT_Rect{0, 0, 60, 120}, 0, kBlack, nullptr);
    return inkBox(cv).y1 + 1;
}

int sumOfAdvances(TXT_Face *f, std::string_view s) {
    int sum = 0;
    size_t pos = 0;
    for (int32_t cp; (cp = TXT_nextCodePoint(s, &pos)) >= 0;) sum += TXT_charWidth(f, static_cast<uint32_t>(cp));
    return sum;
}

} // namespace

TEST(Text, ArialResolvesToLiberationSansAndEmptyNameMeansArial) {
    TXT_Face *arial = TXT_getFace("Arial", 0, 15);
    ASSERT_NE(arial, nullptr);
    // Fontconfig chose Liberation Sans: Arial draws as it does, and not as DejaVu Sans.
    const std::vector<uint32_t> drawn = render(arial, "Quillpane 0123");
    EXPECT_EQ(drawn, render(TXT_getFace("Liberation Sans", 0, 15), "Quillpane 0123"));
    EXPECT_NE(drawn, render(TXT_getFace("DejaVu Sans", 0, 15), "Quillpane 0123"));
    EXPECT_EQ(TXT_getFace("", 0, 15), arial);
    EXPECT_EQ(TXT_getFace(nullptr, 0, 15), arial);
    EXPECT_EQ(TXT_getFace("aRiAl", 0, 15), arial); // names compare without case
    // A name no font has still gives a face to draw with.
    TXT_Face *unknown = TXT_getFace("No Such Face 123", 0, 15);
    ASSERT_NE(unknown, nullptr);
    EXPECT_GT(TXT_textWidth(unknown, "abc"), 0);
}

TEST(Text, WidthIsTheSumOfAdvancesAtEverySizeAndBoldIsWider) {
    const std::string text = "Quillpane 0123 Wq-é";
    int previous = 0;
    for (int cell : {8, 13, 15, 23, 43, 99}) {
        SCOPED_TRACE(cell);
        TXT_Face *regular = TXT_getFace("Arial", 0, cell);
        TXT_Face *bold = TXT_getFace("Arial", TXT_BOLD, cell);
        ASSERT_TRUE(regular && bold);
        EXPECT_GT(baselineOf(regular), cell / 2);
        EXPECT_LT(baselineOf(regular), cell);
        const int w = TXT_textWidth(regular, text);
        EXPECT_EQ(w, sumOfAdvances(regular, text));
        EXPECT_EQ(TXT_textWidth(bold, text), sumOfAdvances(bold, text));
        EXPECT_GE(TXT_textWidth(bold, text), w);
        // Arial's bold shares many widths with its regular (digits, most
        // lower case); the narrow letters are where it is wider.
        if (cell >= 15) {
            EXPECT_GT(TXT_textWidth(bold, "fill it little"), TXT_textWidth(regular, "fill it little"));
        }
        EXPECT_GT(w, previous); // larger cells give wider text
        previous = w;
        // An opaque background fills the text's cell: its width by the cell height asked for.
        Canvas cv(w + 20, cell + 20);
        TXT_Pixels px = cv.pixels();
        const uint32_t yellow = 0xFFFF00;
        TXT_drawLine(&px, nullptr, regular, text, TXT_Rect{0, 0, w + 20, cell + 20}, 0, kBlack, &yellow);
        const Box painted = inkBox(cv);
        EXPECT_EQ(painted.x1 + 1, w);
        EXPECT_EQ(painted.y1 + 1, cell);
    }
    // Liberation Sans is metric-compatible with Arial: at a 2048-unit em of
    // 18.61 px (cell 21) the digits are 1139 units wide, i.e. 10 or 11 pixels.
    TXT_Face *f = TXT_getFace("Arial", 0, 21);
    const int digit = TXT_charWidth(f, '0');
    EXPECT_GE(digit, 10);
    EXPECT_LE(digit, 11);
    EXPECT_EQ(TXT_charWidth(f, '1'), digit);
}

TEST(Text, MeasureStopsAtTheLastCharacterThatFits) {
    TXT_Face *f = TXT_getFace("Arial", 0, 15);
    int count = -1;
    EXPECT_EQ(TXT_measure(f, "abc", 0, &count), 0);
    EXPECT_EQ(count, 0);
    const int ab = TXT_textWidth(f, "ab");
    EXPECT_EQ(TXT_measure(f, "abcdef", ab, &count), ab);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(TXT_measure(f, "abcdef", ab - 1, &count), TXT_charWidth(f, 'a'));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(TXT_measure(f, "\xC3\xA9t\xC3\xA9", 1000, &count), TXT_textWidth(f, "\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(count, 3); // code points, not bytes
}

TEST(Text, MalformedUtf8DecodesToReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::vector<int32_t> cps;
    } cases[] = {
        {"a\xC3\xA9", {'a', 0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xC3", {0xFFFD}},                             // cut short
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},                 // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},     // surrogate
        {"\xE2\x28\xA1", {0xFFFD, '(', 0xFFFD}},        // bad continuation
        {"\xF5\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> got;
        size_t pos = 0;
        for (int32_t cp; (cp = TXT_nextCodePoint(c.bytes, &pos)) >= 0;) got.push_back(cp);
        EXPECT_EQ(got, c.cps) << c.bytes;
    }
}

TEST(Text, AlignmentPlacesTheInkInTheBox) {
    TXT_Face *f = TXT_getFace("Arial", 0, 23);
    const std::string text = "HHHH";
    const int tw = TXT_textWidth(f, text);
    const int ascent = baselineOf(f);
    const TXT_Rect box{40, 30, 200, 80};
    struct Case {
        int format;
        const char *name;
    } cases[] = {{0, "left-top"},          {TXT_CENTER, "centre-top"},        {TXT_RIGHT, "right-top"},
                 {TXT_VCENTER, "left-middle"}, {TXT_CENTER | TXT_VCENTER, "centre-middle"},
                 {TXT_RIGHT | TXT_BOTTOM, "right-bottom"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv(300, 150);
        TXT_Pixels px = cv.pixels();
        EXPECT_EQ(TXT_drawLine(&px, nullptr, f, text, box, c.format, kBlack, nullptr), tw);
        dumpPng(cv, c.name);
        Box ink = inkBox(cv);
        ASSERT_FALSE(ink.empty());
        // 'H' has side bearings of about 1.5 px at this size; its stems fill
        // the cap height, which sits in the cell's upper part.
        const int inkW = ink.x1 - ink.x0 + 1;
        EXPECT_NEAR(inkW, tw, 5);
        if (c.format & TXT_CENTER)
            EXPECT_NEAR((ink.x0 + ink.x1 + 1) / 2.0, box.x + box.w / 2.0, 2.0);
        else if (c.format & TXT_RIGHT)
            EXPECT_NEAR(ink.x1 + 1, box.x + box.w, 4);
        else
            EXPECT_NEAR(ink.x0, box.x, 4);
        const int cellTop = c.format & TXT_BOTTOM    ? box.y + box.h - 23
                            : c.format & TXT_VCENTER ? box.y + (box.h - 23) / 2
                                                     : box.y;
        EXPECT_GE(ink.y0, cellTop);
        EXPECT_EQ(ink.y1 + 1, cellTop + ascent); // 'H' stands on the baseline
    }
}

TEST(Text, NothingIsDrawnOutsideTheBoxTheClipAndTheBuffer) {
    TXT_Face *big = TXT_getFace("Arial", TXT_BOLD | TXT_UNDERLINE | TXT_STRIKEOUT, 60);
    const uint32_t bg = 0x123456;
    struct Case {
        TXT_Rect box;
        bool hasClip;
        TXT_Rect clip;
        int format;
        bool background;
        bool inkInside; // something must have been drawn
    } cases[] = {
        {{10, 10, 50, 20}, false, {}, 0, true, true},                        // box smaller than the text
        {{-30, -20, 100, 100}, false, {}, TXT_CENTER | TXT_VCENTER, true, true}, // off the top-left corner
        {{70, 60, 200, 200}, false, {}, 0, true, true},                      // past the bottom-right corner
        {{0, 0, 100, 80}, true, {20, 15, 30, 25}, TXT_CENTER | TXT_VCENTER, true, true},
        {{0, 0, 100, 80}, true, {-50, -50, 80, 80}, 0, false, true},
        {{0, 0, 100, 80}, true, {90, 70, 500, 500}, TXT_RIGHT | TXT_BOTTOM, true, true},
        {{5, 5, 90, 70}, true, {200, 200, 10, 10}, 0, true, false},           // clip outside the buffer
        {{2147483000, 0, 2000, 50}, false, {}, TXT_RIGHT, true, false},       // near the int limit
        {{0, -2147483000, 50, 50}, false, {}, TXT_BOTTOM, true, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case &c = cases[i];
        Canvas cv(100, 80, bg);
        TXT_Pixels px = cv.pixels();
        const uint32_t red = 0xFF0000;
        TXT_drawLine(&px, c.hasClip ? &c.clip : nullptr, big, "WWWWWWWW", c.box, c.format, kBlack,
                     c.background ? &red : nullptr);
        int inside = 0;
        for (int y = 0; y < cv.h; ++y)
            for (int x = 0; x < cv.w; ++x) {
                const bool inBox = int64_t(x) >= c.box.x && int64_t(x) < int64_t(c.box.x) + c.box.w &&
                                   int64_t(y) >= c.box.y && int64_t(y) < int64_t(c.box.y) + c.box.h;
                const bool inClip = !c.hasClip || (x >= c.clip.x && x < c.clip.x + c.clip.w && y >= c.clip.y &&
                                                   y < c.clip.y + c.clip.h);
                if (!(inBox && inClip)) {
                    ASSERT_EQ(cv.at(x, y), bg) << x << "," << y;
                } else {
                    inside += cv.at(x, y) != bg;
                }
            }
        EXPECT_EQ(inside > 0, c.inkInside);
    }
}

TEST(Text, StrideWiderThanTheRowLeavesThePaddingAlone) {
    const int w = 40, h = 20, strideWords = 48;
    std::vector<uint32_t> mem(static_cast<size_t>(strideWords) * h, 0xABCDEF);
    TXT_Pixels px{mem.data(), w, h, strideWords * 4};
    const uint32_t white = kWhite;
    TXT_drawLine(&px, nullptr, TXT_getFace("Arial", 0, 20), "MMMMMMMMMM", TXT_Rect{-5, -5, 100, 100}, 0, kBlack, &white);
    for (int y = 0; y < h; ++y)
        for (int x = w; x < strideWords; ++x) ASSERT_EQ(mem[static_cast<size_t>(y) * strideWords + x], 0xABCDEFu);
}

TEST(Text, OpaqueBackgroundFillsTheTextCell) {
    TXT_Face *f = TXT_getFace("Arial", 0, 15);
    Canvas cv(120, 40);
    TXT_Pixels px = cv.pixels();
    const uint32_t yellow = 0xFFFF00;
    const int tw = TXT_drawLine(&px, nullptr, f, "Tag 42", TXT_Rect{10, 5, 100, 30}, 0, 0x0000FF, &yellow);
    Box painted = inkBox(cv);
    EXPECT_EQ(painted.x0, 10);
    EXPECT_EQ(painted.y0, 5);
    EXPECT_EQ(painted.x1, 10 + tw - 1);
    EXPECT_EQ(painted.y1, 5 + 15 - 1);
    // Inside the cell the text's pixels are blue or blends of blue over the
    // yellow background.
    int text = 0;
    for (uint32_t p : cv.px)
        if (p != kWhite && p != yellow) {
            ++text;
            EXPECT_EQ(p >> 16, (p >> 8) & 0xFF) << std::hex << p; // red and green fall together
        }
    EXPECT_GT(text, 20);
}

TEST(Text, UnderlineAndStrikeOutSpanTheTextWidth) {
    const std::string text = "i i"; // gaps everywhere but in the lines
    struct Case {
        int style;
        bool below; // the full row lies below the baseline (underline) or above (strike-out)
    } cases[] = {{TXT_UNDERLINE, true}, {TXT_STRIKEOUT, false}};
    for (const Case &c : cases) {
        TXT_Face *f = TXT_getFace("Arial", c.style, 30);
        Canvas cv(100, 50);
        TXT_Pixels px = cv.pixels();
        const int tw = TXT_drawLine(&px, nullptr, f, text, TXT_Rect{10, 10, 80, 30}, 0, kBlack, nullptr);
        dumpPng(cv, c.below ? "underline" : "strikeout");
        int fullRow = -1;
        for (int y = 0; y < cv.h && fullRow < 0; ++y) {
            bool full = true;
            for (int x = 10; x < 10 + tw; ++x) full = full && cv.at(x, y) == kBlack;
            if (full) fullRow = y;
        }
        ASSERT_GE(fullRow, 0);
        const int baseline = 10 + baselineOf(TXT_getFace("Arial", 0, 30));
        if (c.below) {
            EXPECT_GE(fullRow, baseline);
        } else {
            EXPECT_LT(fullRow, baseline - 3);
            EXPECT_GT(fullRow, 10 + 3);
        }
        EXPECT_EQ(cv.at(10 + tw, fullRow), kWhite); // the line ends with the text
    }
}

TEST(Text, CodePointsTheFontLacksComeFromDejaVu) {
    // U+2654 (white chess king) is in DejaVu Sans, not in Liberation Sans.
    TXT_Face *arial = TXT_getFace("Arial", 0, 30);
    TXT_Face *dejavu = TXT_getFace("DejaVu Sans", 0, 30);
    ASSERT_NE(render(dejavu, "abc"), render(arial, "abc")) << "DejaVu Sans is installed";
    const int king = TXT_charWidth(dejavu, 0x2654);
    EXPECT_GT(king, 10);
    EXPECT_EQ(TXT_charWidth(arial, 0x2654), king);
    Canvas cv(60, 40);
    TXT_Pixels px = cv.pixels();
    TXT_drawLine(&px, nullptr, arial, "\xE2\x99\x94", TXT_Rect{0, 0, 60, 40}, 0, kBlack, nullptr);
    dumpPng(cv, "fallback");
    EXPECT_FALSE(inkBox(cv).empty());
}

TEST(Text, SampleSheet) {
    // Not an assertion of looks: a sheet of sizes and styles written when
    // QP_TEXT_PNG is set, and a check that every line drew something.
    Canvas cv(420, 230);
    TXT_Pixels px = cv.pixels();
    struct Line {
        const char *name;
        int style, cell;
        uint32_t rgb;
        const char *text;
    } lines[] = {
        {"Arial", 0, 13, 0x000000, "Arial 10 regular: Pump 1 running, 42.5 °C"},
        {"Arial", 0, 15, 0x000000, "Arial 12 regular: Tank level 87 %"},
        {"Arial", TXT_BOLD, 15, 0xC00000, "Arial 12 bold: ALARM Motor overload"},
        {"Arial", TXT_ITALIC, 15, 0x0000C0, "Arial 12 italic: setpoint reached"},
        {"Arial", TXT_UNDERLINE | TXT_STRIKEOUT, 15, 0x006000, "underline + strike-out"},
        {"Times New Roman", 0, 23, 0x000000, "Times New Roman 20: Äpfel Ölmühle"},
        {"Courier New", TXT_BOLD, 19, 0x404040, "Courier New bold 16: 0x1F2E"},
        {"Arial", 0, 43, 0x000080, "Arial 40 Wg"},
    };
    int y = 4;
    for (const Line &l : lines) {
        TXT_Face *f = TXT_getFace(l.name, l.style, l.cell);
        ASSERT_NE(f, nullptr);
        EXPECT_GT(TXT_drawLine(&px, nullptr, f, l.text, TXT_Rect{4, y, 412, l.cell}, 0, l.rgb, nullptr), 0);
        y += l.cell + 4;
    }
    dumpPng(cv, "sheet");
}
