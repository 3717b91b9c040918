// XBM reader: small texts, the set bits read back as black pixels of a white view.
#include "graphics/xbm.h"

#include "test_env.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Draws the text as an ".xbm" file at (x, y) on a white 40 x 20 view; the black pixels.
Pixels draw(const std::string &text, int x = 0, int y = 0, int32_t *result = nullptr) {
    qpt::makeView(40, 20, 0xFFFFFF);
    qpt::writeFile(qpt::testDir() + "/p.xbm", text);
    const int32_t r = XBM_draw("p.xbm", x, y);
    if (result) *result = r;
    return qpt::changed(0xFFFFFF);
}

std::string xbm(const std::string &defines, const std::string &values) {
    return defines + "static unsigned char p_bits[] = {\n   " + values + " };\n";
}

TEST(Xbm, RowsArePaddedToWholeBytes) {
    const Pixels p = draw(xbm("#define p_width 10\n#define p_height 2\n", "0x01, 0x02, 0x03, 0x00"));
    EXPECT_EQ(p, (Pixels{{0, 0}, {9, 0}, {0, 1}, {1, 1}}));
    // At an offset, and a width of exactly one byte starts the next row with the next value.
    EXPECT_EQ(draw(xbm("#define p_width 8\n", "0x80, 0x01"), 5, 3), (Pixels{{12, 3}, {5, 4}}));
}

TEST(Xbm, ValuesAreIntegerLiteralsOfTheirBase) {
    // 3 decimal, 010 octal (8), 0x4 and 0X80 hexadecimal.
    EXPECT_EQ(draw(xbm("#define p_width 8\n", "3, 010, 0x4, 0X80")),
              (Pixels{{0, 0}, {1, 0}, {3, 1}, {2, 2}, {7, 3}}));
}

TEST(Xbm, WhichDefinesAreRecognised) {
    const std::string values = "0x01";
    EXPECT_EQ(draw(xbm("#define P_WIDTH 8\n", values)).size(), 1u);        // any case
    EXPECT_EQ(draw(xbm("#define p_height 1\n#define p_width 8\n", values)).size(), 1u); // in any order
    // The image's own name may hold a 'w' or an 'h': the define's name ends in the size.
    EXPECT_EQ(draw(xbm("#define arrow_width 8\n", values)).size(), 1u);
    EXPECT_EQ(draw(xbm("#define hand1_height 1\n#define hand1_width 8\n", values)).size(), 1u);
    EXPECT_EQ(draw(xbm("#define width 8\n", values)).size(), 1u);
    // Names made of the file's name hold its dot.
    EXPECT_EQ(draw(xbm("#define gs_t.xbm_width 8\n#define gs_t.xbm_height 1\n", values)).size(), 1u);
    EXPECT_TRUE(draw(xbm("#define arrowwidth 8\n", values)).empty()); // not a size define
    EXPECT_TRUE(draw(xbm("#include p_width 8\n", values)).empty());   // not a define
    EXPECT_TRUE(draw("#define p_width 8\nstatic Char p_bits[] = { 0x01 };\n").empty()); // "char" only
    EXPECT_TRUE(draw(xbm("#define p_depth 8\n", values)).empty());         // no width: nothing
    EXPECT_TRUE(draw(xbm("#define p_width 9000\n", values)).empty());      // beyond the picture limit
}

TEST(Xbm, LongTextsAreReadAndDropped) {
    // A value text far beyond any byte and a name far beyond any keyword.
    const std::string longValue = "0x" + std::string(5000, 'f');
    int32_t r = 0;
    draw(xbm("#define " + std::string(3000, 'w') + "idth 8\n#define p_width 8\n", longValue + ", 0x01"), 0, 0, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(draw(xbm("#define p_width 8\n", longValue + ", 0x01")).count({0, 1}), 1u);
}

TEST(Xbm, OnlyXbmNamesThatOpen) {
    int32_t r = -1;
    draw("#define p_width 8\n", 0, 0, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(XBM_draw("missing.xbm", 0, 0), 0);
    qpt::writeFile(qpt::testDir() + "/p.txt", xbm("#define p_width 8\n", "0xff"));
    EXPECT_EQ(XBM_draw("p.txt", 0, 0), 0);
    qpt::writeFile(qpt::testDir() + "/UPPER.XBM", xbm("#define p_width 8\n", "0xff"));
    EXPECT_EQ(XBM_draw("UPPER.XBM", 0, 0), 1);
}

} // namespace
