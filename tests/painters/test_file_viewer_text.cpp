// File viewer text format: rows, cells, mark-up and escapes of texts and files, and the rows drawn.
#include "painters/file_viewer_text.h"

#include "foundation/ramdisk.h"
#include "graphics/fonts.h"
#include "painter_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRed = qpt::bgr(0xFF0000), kBlue = qpt::bgr(0x0000FF), kMagenta = qpt::bgr(0xFF00FF);

class ViewerText : public qpt::PainterPage {
  protected:
    void SetUp() override {
        PainterPage::SetUp();
        l = FV_Layout{};
        FV_initContext(&l);
        l.cursor = -1;
        l.width = 64, l.height = 48, l.textWidth = 64;
        l.textColour = 0;
        l.textAlpha = 255;
        l.selectedBack = qpt::bgr(0x00FF00);
        l.selectedText = qpt::bgr(0xFFFFFF);
        DR_selectFont(nullptr);
    }
    // Parses a copy of text (the parse unescapes in place).
    void parse(std::string text) {
        buffer = text;
        FV_parseText(&l, buffer.data());
    }
    bool anyInk() { return qpt::bboxOf(qpt::changed(kSentinel)).r >= 0; }
    void writeFile(const char *name, const std::string &text) {
        const int h = RA_open(name, "w");
        ASSERT_GT(h, 0);
        ASSERT_EQ(RA_write(text.data(), 1, static_cast<int>(text.size()), h), static_cast<int>(text.size()));
        RA_close(h);
    }
    FV_Layout l;
    std::string buffer;
};

TEST_F(ViewerText, RowsColumnsAndPositionsOfTexts) {
    struct Case {
        const char *name;
        std::string text;
        bool raw;
        int rows, columns;
        std::vector<int> pos; // the first positions
    } cases[] = {
        {"escaped tab and line feed", "a\\tb\\nc", false, 2, 2, {0, 50, -1}},
        {"raw keeps the escapes", "a\\tb\\nc", true, 1, 1, {0, -1}},
        {"the cent and section signs", "a\xC2\xA7" "b\xC2\xA2" "c", false, 2, 2, {0, 50}},
        {"positions of three columns", "#sp;,0,30,60\nA\tB\tC\tD\n", false, 1, 4, {0, 30, 60, -1}},
        {"a hidden first column", "#sp;,200,0,50\nx\ty\tz\n", false, 1, 3, {200, 0, 50, -1}},
        {"-1 sets no position: evenly spaced", "#sp;,-1,0,50\na\tb\tc\n", false, 1, 3, {0, 33, 66}},
        {"comments are no rows", "#!head\nrow1\n#!c\nrow2", false, 2, 1, {0, -1}},
        {"a last row of mark-up without line feed", "a\nb\n#sbc;1,2,3", false, 2, 1, {0}},
        {"carriage returns", "x\r\ny\r\n", false, 2, 1, {0}},
        {"no rows", "", false, 0, 0, {0, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        l.raw = c.raw;
        parse(c.text);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_EQ(l.columns, c.columns);
        for (size_t i = 0; i < c.pos.size(); ++i) EXPECT_EQ(l.colPos[i], c.pos[i]) << "column " << i;
    }
    std::string forty = "#sp;";
    for (int i = 0; i < 40; ++i) forty += ",1";
    EXPECT_EQ(FV_parseColumns(&l, forty.c_str()), -1) << "forty positions fail the row";
    EXPECT_EQ(FV_parseColumns(&l, "#!x"), 1);
    EXPECT_EQ(FV_parseColumns(&l, "data"), 0);

    // The selection goes stale when the row count changes, not when it stays.
    l.lastSelection = 3;
    parse("a\nb\n");
    EXPECT_EQ(l.lastSelection, FV_SELECTION_STALE);
    l.lastSelection = 3;
    parse("c\nd\n");
    EXPECT_EQ(l.lastSelection, 3);
}

TEST_F(ViewerText, CellsOfRows) {
    parse("#!x\nname\tsize\n#sp;,0,50\nb.txt\t12\n");
    char cell[FV_CELL_SIZE];
    ASSERT_EQ(FV_getCellText(&l, buffer.c_str(), cell, 1, 0), 1) << "comments do not count";
    EXPECT_STREQ(cell, "b.txt");
    FV_getCellText(&l, buffer.c_str(), cell, 1, 1);
    EXPECT_STREQ(cell, "12");
    FV_getCellText(&l, buffer.c_str(), cell, 0, -1);
    EXPECT_STREQ(cell, "name\tsize");
    EXPECT_EQ(FV_getCellText(&l, buffer.c_str(), cell, 2, 0), 0);
    EXPECT_STREQ(cell, "");
    EXPECT_EQ(FV_getCellText(&l, buffer.c_str(), cell, 1, 5), 0);
}

// Rows of the default font (16 pixels with its line height) in a 64 x 48 view.
TEST_F(ViewerText, RowColoursSelectionAndHiddenCells) {
    struct Case {
        const char *name;
        std::string text;
        int x, y;
        uint32_t colour; // at (x, y); kSentinel for nothing drawn anywhere
    } cases[] = {
        {"background of a row", "#sbc;255,0,0;Alarm\n", 60, 2, kRed},
        {"channels clamped into 0..255", "#sbc;999,-5,300;x\n", 60, 2, kMagenta},
        {"a fourth cell without position is not drawn", "#sp;,0,30,60\n\t\t\tWWWW\n", 0, 0, kSentinel},
        {"a column outside 0..100 is hidden", "#sp;,200,0,50\nWWWW\t\t\n", 0, 0, kSentinel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        parse(c.text);
        FV_drawRows(&l, buffer.c_str());
        if (c.colour == kSentinel) EXPECT_FALSE(anyInk());
        else EXPECT_EQ(qpt::px(c.x, c.y), c.colour);
    }
    // Text colour from "#sfc;" closed by '#': the text keeps... its own ink blue.
    SetUp();
    parse("#sfc;0,0,255#Text\n");
    FV_drawRows(&l, buffer.c_str());
    EXPECT_EQ(qpt::coloursOf(qpt::changed(kSentinel)).count(kBlue), 1u);
    // A selected row is filled across the text width.
    SetUp();
    parse("one\ntwo\n");
    l.cursor = 1;
    FV_drawRows(&l, buffer.c_str());
    const int rowH = FC_lineHeight(nullptr);
    EXPECT_EQ(qpt::px(63, rowH + 1), l.selectedBack);
    EXPECT_EQ(qpt::px(63, 1), kSentinel);
    EXPECT_EQ(l.visibleRows, 2);
}

TEST_F(ViewerText, EscapedReaderOfFiles) {
    static const char in[] = "a\\tb\\nc\\\\d\\0e\\qf\xC2\xA2g\xC2\xA7h\xC2x";
    static const char want[] = "a\tb\nc\\d\0e\\qf\ng\th\xC2x";
    writeFile("esc.txt", std::string(in, sizeof in - 1));
    FV_Reader r;
    ASSERT_EQ(FV_readerOpen(&r, "esc.txt", 0), 1);
    std::string got;
    for (int c; (c = FV_getcEscaped(&r)) != -1;) got += static_cast<char>(c);
    FV_readerClose(&r);
    EXPECT_EQ(got, std::string(want, sizeof want - 1));
}

// A text of 10,000 rows scrolled to its end, and a file of 10,000 rows found again through its
// index; a rewritten file is scanned anew.
TEST_F(ViewerText, TenThousandRowsScrolledToTheEnd) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "row " + std::to_string(i) + "\tcell\n";
    parse(text);
    ASSERT_EQ(l.rows, 10000);
    l.firstVisible = 9999;
    FV_drawRows(&l, buffer.c_str());
    EXPECT_EQ(l.visibleRows, 1);
    EXPECT_TRUE(anyInk());
    l.firstVisible = 20000;
    FV_drawRows(&l, buffer.c_str());
    EXPECT_EQ(l.firstVisible, 9999) << "clamped to the last row";

    writeFile("rows.txt", text);
    FV_Reader r;
    ASSERT_EQ(FV_scanFile(&l, &r, "rows.txt"), 1);
    EXPECT_EQ(l.rows, 10000);
    EXPECT_EQ(l.columns, 2);
    SetUp();
    l.rows = 10000;
    l.firstVisible = 9998;
    FV_scanFile(&l, &r, "rows.txt");
    FV_loadVisibleRows(&l, &r);
    FV_readerClose(&r);
    EXPECT_EQ(l.visibleRows, 2);
    char cell[FV_CELL_SIZE];
    ASSERT_EQ(FV_getFileCellText(&l, "rows.txt", cell, 9999, 0), 1);
    EXPECT_STREQ(cell, "row 9999");
    FV_getFileCellText(&l, "rows.txt", cell, 64, 0);
    EXPECT_STREQ(cell, "row 64");

    writeFile("rows.txt", "#sp;,0,40\nx\ty\n");
    ASSERT_EQ(FV_scanFile(&l, &r, "rows.txt"), 1);
    FV_readerClose(&r);
    EXPECT_EQ(l.rows, 1);
    EXPECT_EQ(l.colPos[1], 40);
    EXPECT_EQ(FV_scanFile(&l, &r, "missing.txt"), 0);
    EXPECT_EQ(l.rows, 0);
    FV_forgetFile(&l);
}

TEST_F(ViewerText, ConfinedNames) {
    for (const char *ok : {"list.txt", "sub/list.txt", "RA://_DL12", "sub\\list.txt"}) EXPECT_EQ(FV_confinedName(ok), 1) << ok;
    for (const char *bad : {"/etc/passwd", "../x.txt", "a/../../x", "C:x.txt", "RA://../x", "", "sub\\..\\..\\x"})
        EXPECT_EQ(FV_confinedName(bad), 0) << bad;
}

// U+00A2 and U+00A7 are a line feed and a tabulator as whole characters; a lone byte A2 or A7
// only in a text that is not UTF-8, never the last byte of another character (U+4EA2 "亢").
TEST(ViewerTextEscapes, WholeCharactersAndLoneBytes) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"a\xC2\xA2" "b\xC2\xA7" "c", "a\nb\tc"},
                 {"\xE4\xBA\xA2\xC2\xA2", "\xE4\xBA\xA2\n"},
                 {"x\xA2y\xA7z", "x\ny\tz"},
                 {"\\n\\t", "\n\t"}};
    for (const Case &k : cases) {
        std::string text = k.in;
        FV_unescape(text.data(), FV_UNESCAPE_ALL);
        text.resize(std::strlen(text.c_str()));
        EXPECT_EQ(text, k.out) << k.in;
    }
}

} // namespace
