// Text field painter: display, formats, frames, wrapping, scrolling, shadows and
// redraw-if-changed, on pages read by the TEQ reader.
#include "painters/text_field.h"

#include "painters/number_formats.h"

#include "engine/conditions.h"
#include "graphics/fonts.h"
#include "painter_page.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qpt::PageBuilder;
using qpt::Rp;

constexpr uint32_t kWhite = 0xFFFFFF, kBlue = qpt::bgr(0x0000FF);

class TextField : public qpt::PainterPage {
  protected:
    // Fields on one page: each an (x, y, w, h) box and its records; interior white, outline
    // blue, line width 1.
    struct Field {
        int x, y, w, h;
        std::vector<Rp> rps;
    };
    PageBuilder page(const std::vector<Field> &fields) {
        PageBuilder b;
        b.header();
        qpt::rgbOf(b, 6, 0xFFFFFF);
        qpt::rgbOf(b, 3, 0x0000FF);
        for (const Field &f : fields) {
            qpt::painterHeader(b, "TextFieldP", f.x, f.y, f.w, f.h);
            qpt::writeLists(b, f.rps);
        }
        b.endMarker();
        return b;
    }
    TF_Object *field(int id) { return reinterpret_cast<TF_Object *>(OB_getObj(id)); }
    // A value record whose condition holds but is not "always": the text is not constant.
    static Rp value(const std::string &text) { return {.type = 5, .text = text, .cond = true, .a = "1", .b = "1"}; }
    // Pixels inside (x, y, w, h) that differ from colour.
    static std::set<std::pair<int, int>> inkIn(int x, int y, int w, int h, uint32_t colour) {
        std::set<std::pair<int, int>> out;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if (qpt::px(i, j) != colour) out.insert({i, j});
        return out;
    }
};

TEST_F(TextField, ConstantTextCentred) {
    load(page({{2, 2, 60, 20, {{.type = 5, .text = "Hi"}, {.type = 6}, {.type = 7}}}}));
    ASSERT_EQ(OB_getCount(), 1);
    EXPECT_TRUE(OB_getObj(0)->drawFlags & TF_FLAG_CONSTANT);
    EXPECT_STREQ(field(0)->text, "Hi");
    drawAll();
    EXPECT_EQ(qpt::px(2, 2), kBlue); // frame
    EXPECT_EQ(qpt::px(3, 3), kWhite);
    const qpt::Bbox t = qpt::bboxOf(inkIn(3, 3, 58, 18, kWhite));
    ASSERT_GE(t.r, t.l);
    // Centred both ways within a pixel or two of the box's middle (32, 12).
    EXPECT_NEAR((t.l + t.r) / 2.0, 32, 2.5);
    EXPECT_NEAR((t.t + t.b) / 2.0, 12, 3);
    EXPECT_EQ(qpt::coloursOf(inkIn(3, 3, 58, 18, kWhite)).count(kBlue), 1u); // text in the outline colour
}

TEST_F(TextField, FormatsScalingAndUnit) {
    load(page({{0, 0, 60, 14, {value("3.14159"), {.type = 80, .text = "NDIGIT3"}}},
               {0, 16, 60, 14, {value("1500"), {.type = 80, .text = "METRIC4"}, {.type = 83, .text = "W"}}},
               {0, 32, 60, 14, {value("2"), {.type = 94, .text = "2.5"}, {.type = 95, .text = "1"}}}}));
    drawAll();
    EXPECT_STREQ(field(0)->text, "3.14");
    EXPECT_STREQ(field(1)->text, "1.500 kW");
    EXPECT_STREQ(field(2)->text, "6");
    EXPECT_FALSE(OB_getObj(0)->drawFlags & TF_FLAG_CONSTANT);
}

// A value the controller did not answer reads "Not available" whatever the field's format:
// a display pattern (a number's, a time's), a format name, a boolean or a scaling never turns
// it into a blank, a clock, "true" or a number. Each field's ink matches the plain field's.
TEST_F(TextField, ALostValueReadsNotAvailableInEveryFormat) {
    const std::vector<std::vector<Rp>> formats = {
        {},
        {{.type = 67, .text = "%.1f"}},
        {{.type = 67, .text = "%5.0f"}},
        {{.type = 67, .text = "%t%H:%M:%S"}},
        {{.type = 80, .text = "NDIGIT3"}},
        {{.type = 80, .text = "METRIC4"}},
        {{.type = 80, .text = "dec.2"}},
        {{.type = 80, .text = "hex"}},
        {{.type = 80, .text = "cds_boolean"}},
        {{.type = 94, .text = "2.5"}, {.type = 95, .text = "1"}},
    };
    for (const char *lost : {"Not available", "syntax error in tag"}) {
        SCOPED_TRACE(lost);
        qpt::makeView(160, 170, kSentinel);
        std::vector<Field> fields;
        for (size_t i = 0; i < formats.size(); ++i) {
            std::vector<Rp> rps{value(lost)};
            rps.insert(rps.end(), formats[i].begin(), formats[i].end());
            fields.push_back({0, static_cast<int>(i) * 16, 150, 14, rps});
        }
        load(page(fields));
        drawAll();
        std::set<std::pair<int, int>> plain = inkIn(1, 1, 148, 12, kWhite);
        ASSERT_GT(plain.size(), 30u);
        for (size_t i = 1; i < formats.size(); ++i) {
            std::set<std::pair<int, int>> ink;
            for (auto [x, y] : inkIn(1, static_cast<int>(i) * 16 + 1, 148, 12, kWhite))
                ink.insert({x, y - static_cast<int>(i) * 16});
            EXPECT_EQ(ink, plain) << "format " << formats[i][0].text;
        }
    }
}

TEST_F(TextField, UnitWidensTheText) {
    load(page({{0, 0, 60, 14, {value("12"), {.type = 6}}}, {0, 20, 60, 14, {value("12"), {.type = 83, .text = "bar"}, {.type = 6}}}}));
    drawAll();
    EXPECT_STREQ(field(1)->text, "12"); // the buffer keeps the value; the unit is only shown
    const qpt::Bbox a = qpt::bboxOf(inkIn(1, 1, 58, 12, kWhite)), b = qpt::bboxOf(inkIn(1, 21, 58, 12, kWhite));
    EXPECT_EQ(a.l, b.l);
    EXPECT_GT(b.r, a.r + 10);
}

TEST_F(TextField, WrapsLongTextOntoLines) {
    const std::string text = "one two three four five six";
    load(page({{0, 0, 40, 46, {value(text), {.type = 50}}}, {42, 0, 20, 46, {value(text)}}}));
    drawAll();
    const qpt::Bbox wrapped = qpt::bboxOf(inkIn(1, 1, 38, 44, kWhite));
    EXPECT_GT(wrapped.b - wrapped.t, 2 * FC_lineHeight(nullptr));
    EXPECT_LE(wrapped.r, 38);
    // Unwrapped, it stays on one line clipped by the box.
    const qpt::Bbox line = qpt::bboxOf(inkIn(43, 1, 18, 44, kWhite));
    EXPECT_LT(line.b - line.t, FC_lineHeight(nullptr));
}

TEST_F(TextField, ScrollingTextStaysInItsBox) {
    load(page({{4, 4, 40, 16, {value("a long text that scrolls through the box"), {.type = 101, .text = "3"}}}}));
    drawAll();
    EXPECT_NE(field(0)->scrollStart, 0u);
    const auto ink = inkIn(0, 0, 64, 48, kSentinel);
    EXPECT_EQ(qpt::bboxOf(ink), (qpt::Bbox{4, 4, 43, 19}));
    // A scrolling field keeps drawing on redraw-if-changed cycles.
    fillView(kSentinel);
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_EQ(qpt::px(4, 4), kBlue);
}

TEST_F(TextField, BevelAndShadow) {
    load(page({{4, 4, 30, 16, {{.type = 5, .text = ""}, {.type = 44}}},
               {36, 4, 20, 12, {{.type = 112, .text = "drop-shadow(2px 2px)"}}}}));
    drawAll();
    EXPECT_TRUE(OB_getObj(0)->drawFlags & TF_FLAG_BEVEL);
    EXPECT_EQ(qpt::px(4, 4), 0x808080u);   // outer top-left grey
    EXPECT_EQ(qpt::px(5, 5), 0x000000u);   // inner black
    EXPECT_EQ(qpt::px(33, 19), 0xFFFFFFu); // outer bottom-right white
    EXPECT_EQ(qpt::px(6, 6), kWhite);
    // Hard black shadow two pixels right of and below the second field.
    EXPECT_EQ(qpt::px(57, 17), 0x000000u);
    EXPECT_EQ(qpt::px(36, 17), kSentinel);
    // The shadow comes with its field only: an unchanged field lays nothing on the view.
    fillView(kSentinel);
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
}

// Right-aligned text keeps a clear column to the frame on the right as on the left, with a bevel
// and without, and stays above the frame at the bottom.
TEST_F(TextField, RightAlignedTextKeepsClearOfTheFrame) {
    load(page({{4, 2, 56, 20, {value("kPa"), {.type = 8}, {.type = 30}, {.type = 44}}},
               {4, 26, 56, 20, {value("\xC2\xB0" "C"), {.type = 8}, {.type = 30}}}}));
    drawAll();
    // Bevelled: the bevel's two lines at columns 58 and 59 and rows 20 and 21; the text ends
    // before column 57 and row 20.
    const qpt::Bbox bevelled = qpt::bboxOf(inkIn(6, 4, 52, 16, kWhite));
    ASSERT_GE(bevelled.r, bevelled.l);
    EXPECT_LE(bevelled.r, 56);
    EXPECT_GE(bevelled.r, 54) << "still right-aligned";
    EXPECT_LE(bevelled.b, 19);
    // Framed: the outline at column 59 and row 45; the text ends before column 58 and row 45.
    const qpt::Bbox framed = qpt::bboxOf(inkIn(5, 27, 54, 18, kWhite));
    ASSERT_GE(framed.r, framed.l);
    EXPECT_LE(framed.r, 57);
    EXPECT_GE(framed.r, 55) << "still right-aligned";
    EXPECT_LE(framed.b, 44);
}

TEST_F(TextField, RedrawIfChangedDrawsOnlyTheChangedField) {
    load(page({{0, 0, 30, 14, {value("A")}}, {32, 0, 30, 14, {value("B")}}}));
    drawAll();
    fillView(kSentinel);
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    // The second field's value text changes: only its box is drawn again.
    OB_listOf(OB_getObj(1))->repaints[0].op.text = "C";
    drawAll(OB_MSG_DRAW_CHANGED);
    const auto ink = qpt::changed(kSentinel);
    EXPECT_EQ(qpt::bboxOf(ink), (qpt::Bbox{32, 0, 61, 13}));
    EXPECT_STREQ(field(1)->text, "C");
}

TEST_F(TextField, HiddenFieldAndDrawStateRestored) {
    const FC_Font *before = FC_getFont("Arial", 0, 30);
    DR_selectFont(before);
    load(page({{0, 0, 30, 14, {{.type = 5, .text = "x"}, {.type = 42, .kind = 3, .text = "Arial,1,9"}}},
               {0, 20, 30, 14, {{.type = 116, .cond = true, .a = "1", .b = "1"}, {.type = 5, .text = "y"}}}}));
    drawAll();
    EXPECT_EQ(DR_getFont(), before);
    EXPECT_TRUE(OB_getObj(1)->state & OB_STATE_HIDDEN);
    EXPECT_TRUE(OB_getObj(1)->state & OB_STATE_DISABLED);
    EXPECT_TRUE(inkIn(0, 20, 30, 14, kSentinel).empty());
}

TEST_F(TextField, PasswordContainerShowsStars) {
    // A password process value always shows four stars, whatever its value.
    load(page({{0, 0, 60, 14, {{.type = 5, .kind = 9, .text = "pw", .cond = true, .a = "1", .b = "1"}}}}));
    drawAll();
    EXPECT_STREQ(field(0)->text, "****");
}

TEST_F(TextField, ValueChangeRedrawsOnlyThatField) {
    CO_writeValue("tf_a", "1.25");
    CO_writeValue("tf_b", "7");
    load(page({{0, 0, 30, 14, {{.type = 5, .kind = 5, .text = "tf_a"}}},
               {32, 0, 30, 14, {{.type = 5, .kind = 5, .text = "tf_b"}, {.type = 80, .text = "NDIGIT3"}}}}));
    drawAll();
    EXPECT_STREQ(field(0)->text, "1.25");
    EXPECT_STREQ(field(1)->text, "7.00");
    fillView(kSentinel);
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    CO_writeValue("tf_b", "8.5");
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_EQ(qpt::bboxOf(qpt::changed(kSentinel)), (qpt::Bbox{32, 0, 61, 13}));
    EXPECT_STREQ(field(1)->text, "8.50");
    // A password container shows one star per byte of its value.
    CO_writeValue("tf_pw", "secret");
    MU_initHeap1();
    OB_resetTable();
    load(page({{0, 0, 60, 14, {{.type = 5, .kind = 10, .text = "tf_pw"}}}}));
    drawAll();
    EXPECT_STREQ(field(0)->text, "******");
}

TEST_F(TextField, LongTextsAreCutBetweenCharacters) {
    // 128 two-byte characters: the field's text stops before a character that would not fit
    // whole into its 256-byte buffer.
    std::string text;
    for (int i = 0; i < 128; ++i) text += "\xC3\xA4";
    CO_writeValue("tf_long", text.c_str());
    load(page({{0, 0, 60, 14, {{.type = 5, .kind = 5, .text = "tf_long"}, {.type = 83, .text = "\xC2\xB5m"}}}}));
    drawAll();
    EXPECT_EQ(std::strlen(field(0)->text), 254u);
    EXPECT_EQ(static_cast<unsigned char>(field(0)->text[253]), 0xA4);
    char out[16];
    TF_formatMetric(out, 11, 0.000047, 3, "A", 0); // "47.0 µA" cut at 10 bytes stays whole
    EXPECT_STREQ(out, "47.0 \xC2\xB5" "A");
    TF_formatMetric(out, 7, 0.000047, 3, "A", 0);  // room for 6 bytes: the 'µ' would be split
    EXPECT_STREQ(out, "47.0 ");
}

TEST_F(TextField, DotFieldWithoutProcessValueIsLeftOut) {
    PageBuilder b;
    b.header();
    for (const char *value : {"", "Level"}) {
        PageBuilder::Painter p;
        p.w = 40, p.h = 14;
        p.className = "TextFieldP";
        p.plcId = 46; // '.'
        b.painter(p);
        if (value[0]) qpt::writeLists(b, {{.type = 5, .kind = 1, .text = value}});
        else qpt::writeLists(b, {{.type = 5, .text = "fixed"}});
    }
    b.endMarker();
    load(b);
    ASSERT_EQ(OB_getCount(), 1);
    EXPECT_EQ(OB_listOf(OB_getObj(0))->repaints[0].op.kind, 1);
}

} // namespace
