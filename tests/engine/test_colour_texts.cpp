// Colour and font texts: the accepted forms, what they give, and round trips.
#include "engine/colour_texts.h"

#include "engine/operands.h"
#include "graphics/fonts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks colour and font texts in both directions. A table of texts goes through CLR_parse into a
// colour word and a separate alpha byte, and colours are formatted and parsed back. Font texts
// must lead to the same descriptor pointer that FC_getFont gives for the same name, style and
// size. Operands are then resolved from their own field or from their text. The tests that use
// fonts call FC_clear first, so that they start from an empty cache.
constexpr int kUnchanged = -1;

// One row of the parse table. When ok is 0 the colour and alpha columns are not read, because the
// test then expects both outputs to keep their starting values.
struct ColourCase {
    const char *text;
    int ok;
    uint32_t colour; // 0x00BBGGRR
    int alpha;       // kUnchanged: the alpha byte is not written
};

// The starting alpha is 7 so that "left alone" can be told from any result.
const ColourCase kColourCases[] = {
    {"#FF0000", 1, 0x0000FF, kUnchanged},
    {"#ff8000", 1, 0x0080FF, kUnchanged},
    {"#FF000080", 1, 0x0000FF, 0x80},
    {"#FF0000zz", 1, 0x0000FF, kUnchanged}, // six digits, then something else
    {"#FF000080F", 1, 0x0000FF, 0x80},       // counting stops at eight
    {"#FFF", 0, 0, kUnchanged},
    {"#FF00000", 0, 0, kUnchanged}, // seven digits
    {"#FFFFF", 0, 0, kUnchanged},
    {"#", 0, 0, kUnchanged},
    {"255", 1, 0x0000FF, kUnchanged},
    {"16777471", 1, 0x0000FF, kUnchanged}, // 2^24 + 255
    {"99999999999999999999999", 1, 0, kUnchanged}, // checked apart below
    {"0,128,255", 1, 0xFF8000, 255},
    {"0,128,255,64", 1, 0xFF8000, 64},
    {"1, 2, 3", 1, 0x030201, 255},
    {"256,257,258", 1, 0x020100, 255}, // low bytes
    {"1,2", 0, 0, kUnchanged},
    {"1 ,2,3", 0, 0, kUnchanged}, // a comma must follow the number directly
    {"rgba(10,20,30,50%)", 1, 0x1E140A, 128},
    {"rgba( 10, 20, 30, 0.5)", 1, 0x1E140A, 128},
    {"RGBA(10,20,30)", 1, 0x1E140A, kUnchanged},
    {"rgba(10,20,30,1.7)", 1, 0x1E140A, 255}, // held to opaque
    {"rgba(10,20,30,-3)", 1, 0x1E140A, 0},
    {"rgba(10,20,30,nan)", 1, 0x1E140A, 0},
    {"rgba(10,20,30,50", 0, 0, kUnchanged}, // no closing parenthesis: not rgba, not rgb
    {"rgba(10,20,30,x%)", 1, 0x1E140A, kUnchanged}, // "%" after no digit: the fraction form, three numbers
    {"RGB(1,2,3)", 1, 0x030201, 255},
    {"rgb( 4 , 5, 6)", 0, 0, kUnchanged},
    {"rgb(4)", 0, 0, kUnchanged},
    {"Grey", 1, 0x808080, kUnchanged},
    {"RED", 1, 0x0000FF, kUnchanged},
    {"turquoise", 1, 0xD0E040, kUnchanged},
    {"brawn", 1, 0x2A2AA5, kUnchanged},
    {"brown", 0, 0, kUnchanged},
    {"", 0, 0, kUnchanged},
    {" red", 0, 0, kUnchanged},
};

} // namespace

TEST(ColourTexts, ParseTable) {
    for (const ColourCase &c : kColourCases) {
        SCOPED_TRACE(c.text);
        // No row expects 0xABCDEF, so a failed parse that still writes a colour is noticed.
        uint32_t colour = 0xABCDEF;
        uint8_t alpha = 7;
        const int ok = CLR_parse(c.text, &colour, &alpha);
        EXPECT_EQ(ok, c.ok);
        if (std::string(c.text) == "99999999999999999999999") {
            // The number modulo 2^24, computed exactly.
            uint32_t v = 0;
            // Masking at every step gives the same result as masking once at the end, and keeps v
            // * 10 + 9 within 32 bits. For 16777471 the last step is 1677747 * 10 + 1, which masks
            // to 255.
            for (const char *p = c.text; *p; ++p) v = (v * 10 + (*p - '0')) & 0xFFFFFF;
            EXPECT_EQ(colour, v);
            continue;
        }
        if (!ok) {
            EXPECT_EQ(colour, 0xABCDEFu);
            EXPECT_EQ(alpha, 7);
            continue;
        }
        EXPECT_EQ(colour, c.colour);
        // For "rgba(10,20,30,50%)" the colour is 10 + (20 << 8) + (30 << 16) = 0x1E140A, and half
        // of 255 is 127.5, expected as 128.
        EXPECT_EQ(alpha, c.alpha == kUnchanged ? 7 : c.alpha);
    }
    uint32_t colour = 0;
    EXPECT_EQ(CLR_parse(nullptr, &colour, nullptr), 0);
    EXPECT_EQ(CLR_parse("#010203", &colour, nullptr), 1); // alpha may be null
    // The fourth number is an alpha with nowhere to go; the call must still succeed.
    EXPECT_EQ(CLR_parse("1,2,3,4", &colour, nullptr), 1);
}

TEST(ColourTexts, FormatGivesRedGreenBlueAndRoundTrips) {
    char buf[16] = "untouched";
    // Red is the low byte of the word but comes first in the text. The round trip below could not
    // show a swap made by both functions, so the order is pinned here.
    EXPECT_STREQ(CLR_format(0x0000FF, buf, sizeof buf), "#FF0000");
    for (uint32_t c : {0x000000u, 0xFFFFFFu, 0x123456u, 0xE6D8ADu}) {
        CLR_format(c, buf, sizeof buf);
        // A value above 24 bits equals none of the colours, so a parse that writes nothing fails
        // the comparison.
        uint32_t back = ~0u;
        EXPECT_EQ(CLR_parse(buf, &back, nullptr), 1);
        EXPECT_EQ(back, c) << buf;
    }
    // "#FF0000" needs eight bytes with its terminator, one more than this buffer has.
    char small[7] = "abcdef";
    EXPECT_STREQ(CLR_format(0x0000FF, small, sizeof small), "abcdef"); // too small: untouched
}

TEST(ColourTexts, FontTextsParseToCachedDescriptorsAndFormatBack) {
    FC_clear();
    struct Case {
        const char *text;
        bool ok;
        const char *name;
        int style, size;
    } cases[] = {
        {"Arial,1,12", true, "Arial", 1, 12},
        {"Arial, 1, 12", true, "Arial", 1, 12},
        {"Times New Roman,2,20", true, "Times New Roman", 2, 20},
        {"Arial,0", false, "", 0, 0},      // size missing: 0
        {"Arial", false, "", 0, 0},
        {"Arial,4,12", false, "", 0, 0},   // style outside 0..3
        {"Arial,-1,12", false, "", 0, 0},
        {"Arial,1,0", false, "", 0, 0},
        {"Arial,1,-5", false, "", 0, 0},
        {"font-family:Arial,1,12", false, "", 0, 0},
        {"", false, "", 0, 0},
        {"AB123456789012345678901234567890123456789,1,12", false, "", 0, 0}, // 46 characters
        {"A123456789012345678901234567890123456789,1,12", true, "A123456789012345678901234567890", 1, 12}, // 45: name cut to 31 bytes
        {"Arial,1,99999999999999999999", false, "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FC_Font *f = FONT_parse(c.text);
        // The assertion ends the test on a mismatch, so the lines below see a null font only where
        // the row expects one.
        ASSERT_EQ(f != nullptr, c.ok);
        if (!f) continue;
        EXPECT_STREQ(f->name, c.name);
        EXPECT_EQ(f->style, c.style);
        EXPECT_EQ(f->size, c.size);
        // Equal pointers show that the parser goes through the cache. For the long name the lookup
        // uses the 31 bytes that were kept.
        EXPECT_EQ(f, FC_getFont(c.name, c.style, c.size)); // the cached descriptor
        char buf[64];
        FONT_format(f, buf, sizeof buf);
        EXPECT_EQ(FONT_parse(buf), f) << buf;
    }
    EXPECT_EQ(FONT_parse(nullptr), nullptr);
    // Six bytes hold "Arial" and its terminator, so ",1,12" is cut off.
    char small[6] = "zzzzz";
    FONT_format(FC_getFont("Arial", 1, 12), small, sizeof small);
    EXPECT_STREQ(small, "Arial"); // bounded
    char keep[8] = "keep";
    EXPECT_STREQ(FONT_format(nullptr, keep, sizeof keep), "keep");
}

TEST(ColourTexts, OperandsGiveTheirOwnValueOrTheParsedText) {
    FC_clear();
    uint32_t colour = 0;
    uint8_t alpha = 9;
    SRC_Operand direct{};
    direct.kind = SRC_KIND_COLOR;
    direct.colour = 0x112233;
    EXPECT_EQ(SRC_getColor(&direct, &colour, &alpha), 1);
    EXPECT_EQ(colour, 0x112233u);
    EXPECT_EQ(alpha, 9); // a colour operand leaves the alpha alone

    SRC_Operand literal{};
    literal.kind = SRC_KIND_STRING;
    // The table above rejects " red", so the trimming is done by SRC_getColor and not by
    // CLR_parse.
    literal.text = "  rgb(1,2,3)\t";
    EXPECT_EQ(SRC_getColor(&literal, &colour, &alpha), 1); // trimmed first
    EXPECT_EQ(colour, 0x030201u);
    EXPECT_EQ(alpha, 255);
    literal.text = "no colour";
    EXPECT_EQ(SRC_getColor(&literal, &colour, &alpha), 0);

    SRC_Operand font{};
    font.kind = SRC_KIND_FONT;
    font.font = FC_getFont("Arial", 0, 10);
    EXPECT_EQ(SRC_getFont(&font), font.font);
    literal.text = "Arial,0,10";
    // The text and the font operand must end at the same cached descriptor.
    EXPECT_EQ(SRC_getFont(&literal), font.font);
}
