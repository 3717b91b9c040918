// Text layout of the text field: wrapping and scrolling. A monospaced font makes
// line breaks exact: widths below are counted in characters.
#include "painters/text_field.h"

#include "graphics/fonts.h"
#include "graphics/view.h"
#include "tests/graphics/view_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class TextLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::makeView(64, 48);
        DR_selectFont(FC_getFont("DejaVu Sans Mono", 0, 12));
        cw = GW_charWidth(nullptr, 'a');
        ASSERT_GT(cw, 0);
        ASSERT_EQ(GW_textWidth("@%-\xC3\xA4", 1000), 4 * cw) << "the font is not monospaced";
    }
    int cw = 0;
};

TEST_F(TextLayout, WrapsAtBreakPoints) {
    const struct {
        const char *text;
        int width;
        const char *expect;
        int lines;
    } cases[] = {
        {"hello world", 5, "hello\nworld", 2},
        {"hello world", 11, "hello world", 1},
        {"abcdefghij", 5, "abcde\nfghij", 2},           // a long word is cut
        {"ab-cdefgh", 5, "ab-\ncdefg\nh", 3},           // break after '-'
        {"1+2*3/4\\5", 4, "1+2*\n3/4\\\n5", 3},
        {"aaa   bbb", 5, "aaa\nbbb", 2},                // blanks at a break go
        {"a b\nc", 5, "a b\nc", 2},                      // line ends stay
        {"x\\ny\r\nz\rw", 5, "x\ny\nz\nw", 4},
        {"end\n", 5, "end\n", 2},
        {"", 5, "", 1},
        {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", 5,
         "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\n\xC3\xA4\xC3\xA4", 2}, // cut between characters
        {"abc", 0, "a\nb\nc", 3},                          // narrower than one character: one per line
    };
    for (const auto &c : cases) {
        char out[128];
        const int width = c.width ? c.width * cw : cw / 2;
        EXPECT_EQ(TF_wrapText(out, sizeof out, c.text, width), c.lines) << c.text;
        EXPECT_STREQ(out, c.expect) << c.text;
    }
}

TEST_F(TextLayout, WrappedOutputIsBoundedOnCharacterBoundaries) {
    char out[8];
    TF_wrapText(out, sizeof out, "hello world", 5 * cw);
    EXPECT_STREQ(out, "hello\nw");
    char small[4];
    TF_wrapText(small, sizeof small, "\xC3\xA4\xC3\xA4", 10 * cw);
    EXPECT_STREQ(small, "\xC3\xA4"); // the second character would not fit whole
}

TEST_F(TextLayout, WrappedBlockIsSizedFromTheText) {
    EXPECT_EQ(TF_newWrappedText("abc", 2 * cw - 1), nullptr); // narrower than "@%"
    EXPECT_EQ(TF_newWrappedText(nullptr, 100), nullptr);
    // Two characters per line: 200 dashes become 100 lines, longer than the text plus 40.
    const std::string dashes(200, '-');
    auto block = TF_newWrappedText(dashes.c_str(), 2 * cw);
    ASSERT_NE(block, nullptr);
    std::string expect;
    for (int i = 0; i < 100; ++i) expect += i ? "\n--" : "--";
    EXPECT_EQ(std::string(block.get()), expect);
}

TEST_F(TextLayout, ScrollStandsMovesAndStartsOver) {
    uint64_t start = 0;
    const uint64_t t0 = 1'000'000;
    // 20 characters, 10 fit, 2 characters per second.
    EXPECT_EQ(TF_scrollOffset(&start, t0, 20, 10, 2), 0);
    EXPECT_EQ(start, t0);
    EXPECT_EQ(TF_scrollOffset(&start, t0 + 1999, 20, 10, 2), 0);
    EXPECT_EQ(TF_scrollOffset(&start, t0 + 2500, 20, 10, 2), 1);
    EXPECT_EQ(TF_scrollOffset(&start, t0 + 3000, 20, 10, 2), 2);
    EXPECT_EQ(TF_scrollOffset(&start, t0 + 7500, 20, 10, 2), 11);
    EXPECT_EQ(TF_scrollOffset(&start, t0 + 8000, 20, 10, 2), 11); // the end shows: held
    EXPECT_EQ(TF_scrollOffset(&start, t0 + 9000, 20, 10, 2), 11);
    EXPECT_EQ(start, t0);
    EXPECT_EQ(TF_scrollOffset(&start, t0 + 9500, 20, 10, 2), 11); // stood about 2 s
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(TF_scrollOffset(&start, t0 + 9600, 20, 10, 2), 0); // starts over
    EXPECT_EQ(start, t0 + 9600);
}

TEST_F(TextLayout, Utf8Characters) {
    const char *t = "a\xC3\xA4\xE2\x82\xAC" "b";
    EXPECT_EQ(TF_utf8Length(t), 4);
    EXPECT_STREQ(TF_utf8Advance(t, 2), "\xE2\x82\xAC" "b");
    EXPECT_STREQ(TF_utf8Advance(t, 9), "");
}

} // namespace
