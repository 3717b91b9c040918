// The trend graph painter with curve texts: ranges, polylines, colours, axes, and texts that
// come from values and may not write values or loop for ever.
#include "painters/trend_graph.h"
#include "painter_page.h"
#include "values/containers.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qpt::Rp;

class TrendGraph : public qpt::PainterPage {
  protected:
    static constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;
    // A 100 x 60 graph on white without frame whose data record is the source; drawn once.
    void show(int kind, const std::string &source) {
        SetUp();
        freshValues();
        qpt::makeView(100, 60, kSentinel);
        qpt::PageBuilder b;
        b.header().dimension(100, 60);
        qpt::rgbOf(b, 3, 0x000000);
        qpt::painterHeader(b, "IGraphicP", 0, 0, 100, 60);
        qpt::writeLists(b, {{41}, {39, 11, "", 0xFFFFFF}, {84, 3, "0"}, {5, kind, source}});
        b.endMarker();
        ASSERT_GE(load(b), 0);
    }
    static void setContainer(const char *name, const char *value) {
        char old[CO_VALUE_SIZE];
        CO_readValue(name, old);
        CO_store(name, value);
    }
    void draw() { drawAll(); }
};

TEST_F(TrendGraph, CurveTextsDrawFromATable) {
    struct Case {
        const char *name, *text;
        int x, y;       // a pixel that must be drawn (not white)
        uint32_t colour; // its colour, or kSentinel for any but white
        int ex, ey;     // a pixel that must stay white
    };
    // The plot is 98 x 58 at (1, 1): x = 1 + 9.8 X, y = 1 + 0.58 (100 - Y).
    const Case cases[] = {
        {"tent over the whole object", "#!crv#r;0;10;0;100;#c;?;0,0;5,50;10,0;", 50, 30, kBlack, 50, 50},
        {"counted polyline", "#!crv#r;0;10;0;100;#c;2;0,100;10,100;", 50, 1, kBlack, 50, 30},
        {"a background colour changes nothing", "#!crv#r;0;10;0;100;#S;Colorb;255,0,0;#c;2;0,50;10,50;", 50, 30,
         kBlack, 50, 10},
        {"a line colour colours what follows", "#!crv#r;0;10;0;100;#S;Colorf;255,0,0;#c;2;0,50;10,50;", 50, 30,
         qpt::bgr(0xFF0000), 50, 10},
        {"dots", "#!crv#r;0;10;0;100;#d;5,50;", 50, 30, kBlack, 50, 10},
    };
    for (const Case &c : cases) {
        show(5, "Curve");
        setContainer("Curve", c.text);
        draw();
        if (c.colour == kSentinel) EXPECT_NE(qpt::px(c.x, c.y), kWhite) << c.name;
        else EXPECT_EQ(qpt::px(c.x, c.y), c.colour) << c.name;
        EXPECT_EQ(qpt::px(c.ex, c.ey), kWhite) << c.name;
    }
}

TEST_F(TrendGraph, AValueAxisCommandAddsLabelledAxes) {
    show(5, "Curve");
    setContainer("Curve", "#!crv#U1y;0;50;Flow;");
    draw();
    const IG_Object *g = IG_of(OB_getObj(0));
    EXPECT_EQ(IG_valueAxes(g->flags), 2);
    EXPECT_EQ(g->axes[1].maximum, 50);
    EXPECT_STREQ(g->axes[1].title, "Flow");
}

TEST_F(TrendGraph, TextsFromValuesWriteNothingAndNamedTextsEndTheirLoops) {
    // The page's own container text may write; a curve file's may not.
    show(5, "Curve");
    setContainer("Victim", "0");
    setContainer("Curve", "#!crv#S;CONTAINER;Victim=1;");
    draw();
    EXPECT_STREQ(CO_find("Victim")->value, "1");

    const std::string file = qpt::testDir() + "/curve.crv";
    ASSERT_TRUE(qpt::writeFile(file, "#r;0;10;0;100;#c;2;0,50;10,50;#S;CONTAINER;Victim=2;#CONTAINER;Inner;"));
    show(4, file);
    setContainer("Victim", "0");
    setContainer("Inner", "#S;CONTAINER;Victim=3;");
    draw();
    EXPECT_EQ(qpt::px(50, 30), kBlack) << "the file was drawn";
    EXPECT_STREQ(CO_find("Victim")->value, "0") << "but wrote nothing, nor did a text it names";

    // A container naming itself is interpreted to a fixed depth, not for ever.
    show(5, "Curve");
    setContainer("Loop", "#r;0;10;0;100;#c;2;0,50;10,50;#CONTAINER;Loop;");
    setContainer("Curve", "#!crv#CONTAINER;Loop;");
    draw();
    EXPECT_EQ(qpt::px(50, 30), kBlack);
}

TEST_F(TrendGraph, HugeIntegersInACurveTextAreBounded) {
    // Integers beyond int's range used to be converted as they stood (undefined behaviour).
    show(5, "Curve");
    setContainer("Curve", "#!crv#r;0;10;0;100;#S;LineAttr;0;99999999999999999999;#c;2;0,50;10,50;"
                          "#t;a;-99999999999999999999;99999999999999999999;x;");
    draw();
    const IG_Object *g = IG_of(OB_getObj(0));
    EXPECT_EQ(g->lineWidth, 255) << "a pen as wide as an object's header allows";
    EXPECT_EQ(g->lineStyle, 0);
    setContainer("Curve", "#!crv#S;LineAttr;-5;-7;");
    draw();
    EXPECT_EQ(g->lineWidth, 0);
    EXPECT_EQ(g->lineStyle, 0);
    setContainer("Curve", "#!crv#S;LineAttr;99;3;");
    draw();
    EXPECT_EQ(g->lineStyle, 8) << "no line";
}

TEST_F(TrendGraph, ARecorderDrawsEachNewPointAndRestartsOnAnOlderOne) {
    show(5, "Rec");
    setContainer("Rec", "0");
    draw();
    const char *points[] = {"100;1", "101;2", "99;3"};
    IG_Object *g = IG_of(OB_getObj(0));
    IG_setValueRange(OB_getObj(0), 0, 200);
    for (const char *p : points) {
        setContainer("Rec", p);
        draw();
    }
    EXPECT_EQ(g->lastX, 3);
    EXPECT_EQ(g->lastY, 99);
    setContainer("Rec", "50;1");
    draw();
    EXPECT_EQ(g->xOffset, 1) << "an older X restarts at the left";
}

TEST(TrendGraphArrays, ElementNamesFromATable) {
    struct Case {
        const char *pattern;
        int index;
        const char *name;
    };
    const Case cases[] = {
        {"Y@CO_IGINDEX@", 3, "Y3"},
        {"Arr[@CO_IGINDEX@].v", 0, "Arr[0].v"},
        {"Arr[10+@COFF_IGINDEX@]", 5, "Arr[15]"},
        {"M+@COFF_IGINDEX@", 2, "M2"}, // no digits: no offset
        {"Fixed", 7, "Fixed"},
    };
    for (const Case &c : cases) {
        char out[64];
        ASSERT_EQ(IG_arrayName(c.pattern, c.index, out, sizeof out), 1) << c.pattern;
        EXPECT_STREQ(out, c.name) << c.pattern;
    }
    char small[4];
    EXPECT_EQ(IG_arrayName("Arr[@CO_IGINDEX@]", 1, small, sizeof small), 0) << "a name that does not fit";
}

} // namespace
