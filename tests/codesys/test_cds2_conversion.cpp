// CODESYS V2 page conversion, element by element: each fixture is a page XML converted onto the
// RAM disk and read back through the engine's TEQ reader, whose page objects (PLC-ID, geometry,
// actions, repaints) are checked; expressions are run through the action executor; and the
// mends: references that include themselves, partial expressions, file names from pages.
#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_expressions.h"
#include "codesys/cds2_import.h"
#include "codesys/cds2_texts.h"
#include "codesys/teq_writer.h"
#include "comm/html_list.h"
#include "engine/action_exec.h"
#include "engine/painter_factory.h"
#include "engine/painter_lists.h"
#include "engine/repaint_types.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "log_capture.h"
#include "ram_files.h"
#include "teq_page.h"
#include "tests/engine/view_pages.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/value_access.h"
#include "cds2_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qpt_cds2;

// ---- Element kinds -------------------------------------------------------------------------------------

TEST_F(Cds2Conversion, EveryElementKindBecomesItsPageObjects) {
    // Shared by two cases below: it makes the rectangle with a text a kButton instead of a kText,
    // and the button element carries it too.
    const std::string tap = expr("expr-tap-var", "<var>Pump</var>");
    const std::string vars = variable("Pump", "4,0,1,0") + variable("Level", "4,2,2,1");
    // plcIds is the whole list of expected objects in drawing order, so an extra or missing object
    // fails as well as a wrong one. The geometry is that of the first object, which matters for
    // the ellipse with a text: its oval comes first, its text second. Filled shapes come out one
    // pixel smaller than their corner distance (50 - 10 - 1 = 39), lines and polylines keep it
    // (40), and a button is one larger (41). The pie takes its radii from its first two points, 50
    // and 30 about 100,100, so it starts at 50,70 and measures 99 by 59.
    struct Case {
        const char *what;
        std::string element;
        std::vector<int> plcIds;
        int x, y, w, h; // of the first object
    } cases[] = {
        {"rectangle", simple("rectangle", "10,10,50,40"), {kRect}, 10, 10, 39, 29},
        {"rectangle with a text", simple("rectangle", "10,10,50,40", "<text-format>Hi</text-format>"), {kText}, 10, 10, 39, 29},
        {"rectangle with a text and a tap", simple("rectangle", "10,10,50,40", "<text-format>Hi</text-format>" + tap), {kButton}, 10, 10, 39, 29},
        {"rectangle with a value input", simple("rectangle", "10,10,50,40", "<text-format>%d</text-format><enable-text-input>true</enable-text-input>" + expr("text-display", "<var>Level</var>")), {kInput}, 10, 10, 39, 29},
        {"ellipse with a text", simple("circle", "10,10,50,40", "<text-format>Hi</text-format>"), {kOval, kText}, 10, 10, 39, 29},
        {"round rectangle", simple("round-rect", "10,10,50,40"), {kRect}, 10, 10, 39, 29},
        {"line", simple("line", "10,10,50,40"), {kPolyline}, 10, 10, 40, 30},
        {"polygon", "<element type=\"polygon\"><poly-shape>polygon</poly-shape><point>10,10</point><point>50,10</point><point>30,40</point></element>\n", {kPolygon}, 10, 10, 39, 29},
        {"polyline", "<element type=\"polygon\"><poly-shape>polyline</poly-shape><point>10,10</point><point>50,10</point><point>30,40</point></element>\n", {kPolyline}, 10, 10, 40, 30},
        {"pie", "<element type=\"piechart\"><point>100,100</point><point>150,130</point><point>150,100</point><point>100,50</point><has-inside-color>true</has-inside-color></element>\n", {kOval}, 50, 70, 99, 59},
        {"button", "<element type=\"button\"><rect>10,10,50,40</rect><text-format>Go</text-format>" + tap + "</element>\n", {kButton}, 10, 10, 41, 31},
        {"bitmap", "<element type=\"bitmap\"><rect>10,10,50,40</rect><file-name>C:\\Project\\Pics\\Logo.BMP</file-name></element>\n", {kButton}, 10, 10, 39, 29},
    };
    for (const Case &c : cases) {
        // The cases share their checking lines, so the trace is what tells a failure's case.
        SCOPED_TRACE(c.what);
        std::vector<Obj> objects = painters(convert(page(c.element, vars)));
        std::vector<int> ids;
        for (const Obj &o : objects) ids.push_back(o.plcId);
        EXPECT_EQ(ids, c.plcIds);
        // An empty list has already failed the comparison of the ids; going on would read
        // objects[0] out of bounds.
        if (objects.empty()) continue;
        EXPECT_EQ(objects[0].x, c.x);
        EXPECT_EQ(objects[0].y, c.y);
        EXPECT_EQ(objects[0].w, c.w);
        EXPECT_EQ(objects[0].h, c.h);
        // Takes the converted page off the RAM disk, so that the next case does not find this
        // one's page there.
        RA_delete("p.teq");
    }
}

TEST_F(Cds2Conversion, ShapesKeepTheirPointsCornersAnglesAndPictures) {
    // One page holds four elements of one object each, so o[0] to o[3] are the round rectangle,
    // the bezier, the pie and the bitmap in that order.
    std::vector<Obj> o = painters(convert(page(
        simple("round-rect", "10,10,50,40") +
        "<element type=\"polygon\"><poly-shape>bezier</poly-shape><poly-count>4</poly-count>"
        "<point>0,0</point><point>0,100</point><point>100,100</point><point>100,0</point></element>\n"
        "<element type=\"piechart\"><point>100,100</point><point>150,130</point><point>150,100</point><point>100,50</point></element>\n"
        "<element type=\"bitmap\"><rect>10,10,50,40</rect><file-name>C:\\Project\\Pics\\Logo.BMP</file-name><frame-type>anisotropic</frame-type></element>\n")));
    // Must be an ASSERT: the lines below index up to o[3].
    ASSERT_EQ(o.size(), 4u);
    EXPECT_NE(o[0].repaint(RP_CORNER), nullptr) << "a round rectangle";
    // A bezier of four points is its curve: eleven points from the first to the last.
    EXPECT_EQ(o[1].plcId, kPolyline);
    // The control points span 0 to 100 both ways. The curve runs from x = 0 to x = 100, but in the
    // middle y is 3 * 0.125 * 100 twice over, which is 75, so the height is 75 and not 100. As a
    // polyline it keeps its size without losing a pixel.
    EXPECT_EQ(o[1].w, 100);
    EXPECT_EQ(o[1].h, 75) << "the curve stays inside its control points";
    // The pie's angles from its third and fourth point about its centre.
    ASSERT_NE(o[2].repaint(RP_START_ANGLE), nullptr);
    // The third point, 150,100, lies right of the centre 100,100, which is 0 degrees. The fourth,
    // 100,50, lies above it because y grows downwards, which is 90 degrees counted anticlockwise.
    EXPECT_EQ(o[2].repaint(RP_START_ANGLE)->text, "0.000");
    EXPECT_EQ(o[2].repaint(RP_END_ANGLE)->text, "90.000");
    // The picture: its base name, lower case, stretched to the element.
    ASSERT_NE(o[3].repaint(RP_ITEM), nullptr);
    EXPECT_EQ(o[3].repaint(RP_ITEM)->kind, 4);
    // The drive and folders of an absolute path are dropped here; a relative path keeps its
    // folder, as FileNamesFromPagesStayOnTheControllerOrTheRamDisk shows with pics/ok.png.
    EXPECT_EQ(o[3].repaint(RP_ITEM)->text, "logo.bmp");
    EXPECT_NE(o[3].repaint(RP_PICTURE_FIT), nullptr);
}

// A bezier's curve replaces its points with an array of just their number; points that follow
// inside the enclosing group must not be written past it (ASan sees the overrun).
TEST_F(Cds2Conversion, PointsAfterABezierStayInTheirArray) {
    std::string points;
    // Twelve points, three times the bezier's poly-count of 4, placed after the polygon's end tag
    // but still inside the group.
    for (int i = 0; i < 12; i++) points += "<point>" + std::to_string(i) + ",5</point>";
    std::vector<Obj> o = painters(convert(page(
        "<element type=\"group\"><element type=\"polygon\"><poly-shape>bezier</poly-shape><poly-count>4</poly-count>"
        "<point>0,0</point><point>0,100</point><point>100,100</point><point>100,0</point></element>" + points +
        "</element>\n")));
    // The twelve loose points make no object of their own: the group yields the bezier's polyline
    // alone.
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].plcId, kPolyline);
}

TEST_F(Cds2Conversion, PropertiesCarryOverAndFollowTheirRules) {
    // The order of the elements is part of the test, because the second rectangle sets no colours
    // or width and takes over what the first one left behind.
    std::vector<Obj> o = painters(convert(page(
        simple("rectangle", "10,10,50,40", "<fill-color>255,0,0</fill-color><frame-color>0,0,255</frame-color><line-width>4</line-width>") +
        // Nothing set: the fill, frame and width of the one before.
        "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>100,10,140,40</rect></element>\n"
        "<element type=\"simple\"><simple-shape>line</simple-shape><rect>10,100,50,140</rect><line-width>5</line-width></element>\n"
        "<element type=\"button\"><rect>10,200,50,240</rect><fill-color>200,200,200</fill-color><frame-color>0,255,0</frame-color></element>\n"
        "<element type=\"button\"><rect>100,200,140,240</rect><frame-color>0,255,0</frame-color><fill-color>10,20,30</fill-color></element>\n")));
    ASSERT_EQ(o.size(), 5u);
    // The page writes red, green, blue; the object holds them with red in the lowest byte. So
    // 255,0,0 becomes 0x0000FF and the frame's 0,0,255 becomes 0xFF0000.
    EXPECT_EQ(o[0].interior, 0x0000FFu) << "red, as 0x00BBGGRR";
    EXPECT_EQ(o[0].outline, 0xFF0000u);
    EXPECT_EQ(o[0].x, 8) << "outline width 4 grows the rectangle by 2 on every side";
    // From 10 - 2 = 8 to 50 + 2 = 52 is 44. The pixel that a rectangle with the default outline
    // loses is not taken off here.
    EXPECT_EQ(o[0].w, 44);
    EXPECT_EQ(o[1].interior, 0x0000FFu) << "inherited";
    // 100 - 2: the inherited line width of 4 grows this rectangle too, so the width is carried
    // over along with the colours.
    EXPECT_EQ(o[1].x, 98);
    EXPECT_EQ(o[2].w, 40) << "a line keeps its size";
    EXPECT_EQ(o[3].outline, 0x00FF00u) << "the default button colour keeps the frame colour";
    // 10,20,30 is 0x0A, 0x14, 0x1E, hence 0x1E140A. The button's own frame colour 0,255,0 is given
    // but does not show.
    EXPECT_EQ(o[4].outline, 0x1E140Au) << "another fill colour is the frame colour too";
}

TEST_F(Cds2Conversion, FontHeightsAndAccessLevels) {
    // The returned objects are not used here: the conversion leaves the page loaded in the engine,
    // and the fonts are read from the engine's objects 0 and 1, which stand in the order of the
    // elements.
    convert(page(simple("rectangle", "10,10,50,40", "<font-height>-13</font-height><text-format>A</text-format>") +
                 simple("rectangle", "60,10,90,40", "<font-height>13</font-height><text-format>B</text-format><access-levels>rw,r,-,rw,rw,rw,rw,rw</access-levels>")));
    const OB_Object *a = OB_getObj(0), *b = OB_getObj(1);
    ASSERT_TRUE(a && b && a->font && b->font);
    EXPECT_EQ(a->font, b->font) << "-13 and 13 are both size 13";
    // Level 1 reads only (input off), level 2 has no access (hidden).
    std::vector<Obj> o = painters(convert(page(simple("rectangle", "60,10,90,40", "<access-levels>rw,r,-,rw,rw,rw,rw,rw</access-levels>"))));
    ASSERT_EQ(o.size(), 1u);
    // The access list starts at level 0, so "rw,r,-" gives level 0 full access, level 1 reading
    // and level 2 nothing; the rest are "rw". Actions of type 15 block the input, one for each
    // level that may not write, which makes two. Hiding needs no access at all, so level 2 alone
    // adds an RP_HIDE.
    int disables = 0;
    for (const Action &x : o[0].actions) disables += x.type == 15;
    EXPECT_EQ(disables, 2) << "levels 1 and 2 block the input";
    int hides = 0;
    for (const Repaint &r : o[0].repaints) hides += r.type == RP_HIDE;
    EXPECT_EQ(hides, 1) << "level 2 hides it";
}

// ---- Dynamic properties --------------------------------------------------------------------------------

TEST_F(Cds2Conversion, DynamicPropertiesBecomeEventObjectsOrDirectSources) {
    const std::string vars = variable("a", "4,0,2,1") + variable("b", "4,2,2,1");
    // The four rectangles go from values known at conversion to values known at run time: a
    // constant edge, a constant scale, a single variable and a sum of two. The first two change
    // the geometry itself, the third is read directly, and the fourth needs an action to compute
    // it.
    std::vector<Obj> all = convert(page(
        simple("rectangle", "10,10,110,60", expr("expr-left", "<const>10</const>")) +
        simple("rectangle", "10,100,110,200", "<center>60,150</center>" + expr("expr-scale", "<const>500</const>")) +
        simple("rectangle", "200,10,250,60", expr("expr-fill-color", "<var>a</var>")) +
        simple("rectangle", "200,100,250,160", expr("expr-fill-color", "<var>a</var><var>b</var><op>+</op>")), vars));
    // The same page is split in two: the objects that draw, and with true the event objects, which
    // compute and do not draw.
    std::vector<Obj> o = painters(all), events = painters(all, true);
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0].x, 20) << "a constant left edge moves the element";
    // The constant 10 is added to the left edge while the right edge stays at 110, so the width is
    // 110 - 20 - 1 = 89.
    EXPECT_EQ(o[0].w, 89);
    // The scale counts in thousandths. The edges lie 50 to each side of the centre at 60, so at
    // 500 they move to 35 and 85, and the width is 85 - 35 - 1 = 49.
    EXPECT_EQ(o[1].x, 35) << "scale 500 halves about the centre";
    EXPECT_EQ(o[1].w, 49);
    ASSERT_NE(o[2].repaint(RP_INTERIOR_COLOUR), nullptr);
    EXPECT_EQ(o[2].repaint(RP_INTERIOR_COLOUR)->text, "4,0,2,1") << "one variable is read directly (by its address)";
    ASSERT_EQ(events.size(), 1u) << "only the expression needs an event object";
    ASSERT_EQ(events[0].actions.size(), 1u);
    EXPECT_EQ(events[0].actions[0].type, ACT_OPERATION);
    EXPECT_EQ(events[0].actions[0].src, "+");
    const std::string result = events[0].actions[0].dst;
    // rfind from position 0 is a test for "starts with": the container's name is fixed, and its
    // index is left open and shown on failure.
    EXPECT_EQ(result.rfind("$BS12_intColRes.", 0), 0u) << result;
    EXPECT_EQ(o[3].repaint(RP_INTERIOR_COLOUR)->text, result) << "the painter reads what the event object computes";
}

TEST_F(Cds2Conversion, AnglesWithoutScaleTurnByTheUnscaledFactor) {
    const std::string vars = variable("a", "4,0,2,1");
    std::vector<Obj> all = convert(page(
        "<element type=\"polygon\"><poly-shape>polygon</poly-shape><point>10,10</point><point>50,10</point><point>30,40</point>"
        "<center>30,20</center>" + expr("expr-angle", "<var>a</var>") + expr("expr-left", "<var>a</var>") + "</element>\n", vars));
    // The move block's centre offsets multiply by 1.0 when no scale expression set a factor.
    bool unscaled = false;
    // Looks through every action of every event object, since the test does not fix where the move
    // block stands. The extra operands are checked for emptiness before the first one is read.
    for (const Obj &e : painters(all, true))
        for (const Action &x : e.actions)
            if (x.dst.rfind("$BS24_tmp1", 0) == 0 && !x.extra.empty() && x.extra[0] == "1.0") unscaled = true;
    EXPECT_TRUE(unscaled);
    std::vector<Obj> o = painters(all);
    ASSERT_EQ(o.size(), 1u);
    // The angle comes from a result container and not straight from a's address, because the
    // negated value has to be computed first.
    EXPECT_EQ(o[0].repaint(RP_ANGLE)->text.rfind("$BS12_rotRes.", 0), 0u) << "a polygon turns by the negated angle";
}

// ---- Event expressions and commands ---------------------------------------------------------------------

TEST_F(Cds2Conversion, EventExpressionsAndCommandsBecomeActions) {
    const std::string vars = variable("Pump", "4,0,1,0") + variable("Target", "4,2,81,8") + variable("Out", "4,90,2,1");
    // Wraps the tags in a rectangle with a text, converts that as a page of its own and returns
    // the first object's actions, or an empty list when no object came out. The page is removed
    // again, so the calls below do not build on each other.
    auto actionsOf = [&](const std::string &more) {
        std::vector<Obj> o = painters(convert(page(simple("rectangle", "10,10,50,40", "<text-format>x</text-format>" + more), vars)));
        RA_delete("p.teq");
        return o.empty() ? std::vector<Action>{} : o[0].actions;
    };
    // Finds the first action with this kind of target and this target, or nullptr. The pointer
    // leads into the list passed in, so it is stale once that list is assigned again; this is why
    // jump is looked up anew after each conversion.
    auto find = [](const std::vector<Action> &list, int dstKind, const std::string &dst) -> const Action * {
        for (const Action &a : list)
            if (a.dstKind == dstKind && a.dst == dst) return &a;
        return nullptr;
    };
    // A jump with parameters: the parameters for the next conversion, then the page.
    std::vector<Action> a = actionsOf(expr("expr-zoom", "<placeholder>Page2(level: 5)</placeholder>"));
    // "Page2(level: 5)" is split in two: the bracketed part goes, brackets included, into the
    // container that the next conversion reads its placeholders from (see
    // MasterLayersAndViewJumpParameters), and the name before it becomes the page file Page2.teq.
    ASSERT_NE(find(a, 5, "$BS512_viewjumpparams"), nullptr);
    EXPECT_EQ(find(a, 5, "$BS512_viewjumpparams")->src, "(level: 5)");
    const Action *jump = nullptr;
    for (const Action &x : a) if (x.dstKind == 6) jump = &x;
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->src, "Page2.teq");
    a = actionsOf(expr("expr-zoom", "<placeholder>ZOOMTOCALLER</placeholder>"));
    jump = nullptr;
    for (const Action &x : a)
        if (x.dstKind == 6) jump = &x;
    ASSERT_NE(jump, nullptr);
    // ZOOMTOCALLER is not taken for a page name: it uses the same kind of target as a jump, but
    // with the engine's name for the page before and no .teq added.
    EXPECT_EQ(jump->src, "@LAST_PAGE");
    // Toggle, tap (and tap-false), link, assignment.
    a = actionsOf(expr("expr-toggle-var", "<var>Pump</var>"));
    // A toggle's first operand is empty, its second the variable.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0].type, ACT_TOGGLE);
    EXPECT_EQ(a[0].src, "4,0,1,0");
    a = actionsOf(expr("expr-tap-var", "<var>Pump</var>"));
    // A tap is three actions in a fixed order: write, sleep, write. Source and event are joined
    // into one string, so "1/0" is value 1 on event 0, the press, and "0/1" is value 0 on event 1,
    // the release.
    ASSERT_GE(a.size(), 3u);
    EXPECT_EQ(a[0].src + "/" + std::to_string(a[0].event), "1/0") << "press writes true";
    EXPECT_EQ(a[1].type, ACT_DO_SLEEP) << "held long enough to be seen";
    EXPECT_EQ(a[2].src + "/" + std::to_string(a[2].event), "0/1") << "release writes false";
    a = actionsOf("<tap-false>true</tap-false>" + expr("expr-tap-var", "<var>Pump</var>"));
    // tap-false swaps the written values, so the press now writes 0.
    EXPECT_EQ(a[0].src, "0");
    a = actionsOf(expr("expr-link", "<var>Target</var>"));
    ASSERT_NE(find(a, 7, "_self"), nullptr);
    // The link's source is the variable's address, so the target is read from the controller when
    // the link is followed; INTERN LINK below puts the literal text there.
    EXPECT_EQ(find(a, 7, "_self")->src, "4,2,81,8");
    a = actionsOf("<expr-assign><lvalue><expr><var>Out</var></expr></lvalue><rvalue><expr><const>7</const></expr></rvalue></expr-assign>\n");
    // The variable on the left gives the action's target, as its address, and the constant on the
    // right its source.
    ASSERT_NE(find(a, 1, "4,90,2,1"), nullptr);
    EXPECT_EQ(find(a, 1, "4,90,2,1")->src, "7");

    // INTERN commands; other texts go to the page's road to programs (the allow-list).
    a = actionsOf("<execute>INTERN EXITPROGRAM</execute>");
    ASSERT_NE(find(a, 5, "QP_StartProcess"), nullptr);
    // EXITPROGRAM takes the same road as starting a program, with the word "killme" in place of a
    // command line.
    EXPECT_EQ(find(a, 5, "QP_StartProcess")->src, "killme");
    a = actionsOf("<execute>notepad.exe c:\\x.txt</execute>");
    EXPECT_EQ(find(a, 5, "QP_StartProcess")->src, "notepad.exe c:\\x.txt");
    // Three execute tags in one element add up: the actions of all three are found on the same
    // object.
    a = actionsOf("<execute>INTERN LINK http://example.invalid/</execute><execute>INTERN DELAY 300</execute><execute>INTERN LOGIN</execute>");
    EXPECT_EQ(find(a, 7, "_self")->src, "http://example.invalid/");
    EXPECT_NE(find(a, 5, "QP_CDS_login"), nullptr);
    bool delay = false;
    // The delay must match in type, in duration and in event, since a tap adds a sleep of its own
    // and the type alone would not tell them apart.
    for (const Action &x : a) delay |= x.type == ACT_DO_SLEEP && x.src == "300" && x.event == 1;
    EXPECT_TRUE(delay);
    a = actionsOf("<execute>INTERN NOSUCHTHING</execute>");
    EXPECT_EQ(find(a, 5, "QP_StartProcess"), nullptr) << "an unknown command does nothing";
}

TEST_F(Cds2Conversion, LanguageCommandSelectsTheDefaultLanguageFile) {
    CDS_Session *s = CDS_session();
    ramFile("texts.xml", "<dynamic-text><header><default-language>German</default-language></header>\n"
                         "<text-list><text prefix=\"A\" id=\"1\"><english>One</english><german>Eins</german></text></text-list></dynamic-text>\n");
    // Registered before the page is converted, because the LANGUAGE commands are turned into file
    // names from the languages this text list brings, English and German.
    CDS2_addTextListFile("texts.xml");
    std::vector<Obj> o = painters(convert(page(simple("rectangle", "10,10,50,40", "<text-format>x</text-format><execute>INTERN LANGUAGE default</execute>") +
                                               simple("rectangle", "60,10,90,40", "<text-format>y</text-format><execute>INTERN LANGUAGE English</execute>"))));
    ASSERT_EQ(o.size(), 2u);
    ASSERT_TRUE(s->languages.count >= 2);
    std::string first, second;
    for (const Action &a : o[0].actions) if (a.dst == "@LANGUAGE") first = a.src;
    for (const Action &a : o[1].actions) if (a.dst == "@LANGUAGE") second = a.src;
    // "default" is resolved during the conversion to the file of the default language, while a
    // language given by name becomes its lower case name with ".csv".
    EXPECT_EQ(first, CDS2_defaultLanguage());
    EXPECT_EQ(second, "english.csv");
}

// ---- Texts ----------------------------------------------------------------------------------------------

TEST_F(Cds2Conversion, TextFormatsFollowTheVariableType) {
    const std::string vars = variable("Speed", "4,0,2,1") + variable("On", "4,2,1,0") + variable("Run", "4,4,4,7") +
                             variable("State", "4,8,2,1");
    // The format tag alone does not decide: the second and third rectangles both say "%s", yet On
    // is shown as a boolean and Run as a time. The fourth text is "%<ALARMS>" once the XML is
    // unescaped, which names a text list prefix instead of a number format.
    std::vector<Obj> o = painters(convert(page(
        simple("rectangle", "10,10,90,40", "<text-format>Speed: %d rpm</text-format>" + expr("text-display", "<var>Speed</var>")) +
        simple("rectangle", "10,50,90,80", "<text-format>%s</text-format>" + expr("text-display", "<var>On</var>")) +
        simple("rectangle", "10,90,90,120", "<text-format>%s</text-format>" + expr("text-display", "<var>Run</var>")) +
        simple("rectangle", "10,130,90,160", "<text-format>%&lt;ALARMS&gt;</text-format>" + expr("text-display", "<var>State</var>")), vars)));
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0].repaint(RP_VALUE)->text, "4,0,2,1") << "the variable (by its address)";
    EXPECT_EQ(o[0].repaint(RP_PATTERN)->text, "Speed: %d rpm");
    EXPECT_EQ(o[0].repaint(RP_FORMAT), nullptr) << "no format key for an INT";
    EXPECT_EQ(o[1].repaint(RP_FORMAT)->text, "cds_boolean");
    EXPECT_EQ(o[2].repaint(RP_FORMAT)->text, "time_24");
    // A dynamic text: the language key of the prefix and the value.
    EXPECT_EQ(o[3].repaint(RP_VALUE)->kind, 2);
    // The prefix, a dot and the lower case variable name between two '@', so the variable's
    // current value completes the key when the text is looked up.
    EXPECT_EQ(o[3].repaint(RP_VALUE)->text, "ALARMS.@PPO_state@");
    EXPECT_EQ(o[3].repaint(RP_PATTERN), nullptr) << "the format \"%s\" alone is dropped";
}

// ---- Expressions ------------------------------------------------------------------------------------------

TEST_F(Cds2Conversion, TagTextsBecomeTokens) {
    MU_clearHeap3();
    // x is the one variable this test registers; what the other names become below shows how
    // unregistered names are treated.
    TCR_addEntry("x", "4,0,2,1", "-32768;32767;int; ", 0);
    // Feeds all tags into one list with one context, so a later tag can change an earlier token,
    // and prints each token as kind:text. In the expectations 100 is a constant, 101 a variable,
    // 102 an operator, 103 the current user's name and 105 a negated variable.
    auto tokens = [](std::initializer_list<std::pair<const char *, const char *>> tags) {
        CDS2_TokenList l{};
        CDS2_ValueContext c{};
        for (const auto &t : tags) CDS2_valueText(t.first, t.second, &l, &c);
        std::string out;
        for (int i = 0; i < l.count; i++) out += std::to_string(l.tokens[i].kind) + ":" + l.tokens[i].text + " ";
        return out;
    };
    // The NOT adds no token of its own: it turns the 101 before it into a 105. With no variable
    // before it, as in the next line, it stays an operator.
    EXPECT_EQ(tokens({{"var", "X"}, {"op", "NOT"}}), "105:x ") << "NOT after a variable negates it";
    EXPECT_EQ(tokens({{"op", "NOT"}}), "102:NOT ");
    EXPECT_EQ(tokens({{"var", "x"}, {"const", "3"}, {"op", "mod"}}), "101:x 100:3 102:% ");
    EXPECT_EQ(tokens({{"const", "TRUE"}, {"const", "false"}}), "100:1 100:0 ");
    // A placeholder holds infix text, which is reordered to postfix: "x > 5" becomes x, 5, >.
    EXPECT_EQ(tokens({{"placeholder", "x > 5"}}), "101:x 100:5 102:> ");
    // Here the NOT stays a separate operator after its operand. The unregistered y is still a
    // variable token, whereas an unregistered name in a var tag becomes a constant.
    EXPECT_EQ(tokens({{"placeholder", "not x AND y"}}), "101:x 102:NOT 101:y 102:AND ");
    EXPECT_EQ(tokens({{"placeholder", "'quoted'"}, {"placeholder", "42"}}), "100:'quoted' 100:42 ");
    EXPECT_EQ(tokens({{"var", "nowhere"}}), "100:nowhere ") << "an unknown name is a constant";
    EXPECT_EQ(tokens({{"var", "CurrentUserName"}}), "103:currentusername ");

    // The number of actions does not tell whether an expression is whole. "a +" counts one action
    // though an operand is missing, and MUX(4) after five operands counts three although one
    // operand is left over. AND of two counts two and AND(3) four. An unknown operator, or
    // operands with no operator, count none and are not whole.
    const struct {
        std::vector<CDS2_Token> tokens;
        int actions;
        bool whole;
    } counts[] = {
        {{{101, "a"}, {101, "b"}, {101, "c"}, {101, "d"}, {101, "e"}, {102, "MUX(4)"}}, 3, false},
        {{{101, "k"}, {101, "a"}, {101, "b"}, {101, "c"}, {102, "MUX(4)"}}, 3, true},
        {{{101, "a"}, {101, "b"}, {101, "c"}, {102, "AND(3)"}}, 4, true},
        {{{101, "a"}, {101, "b"}, {102, "AND"}}, 2, true},
        {{{101, "a"}, {102, "+"}}, 1, false},
        {{{101, "a"}, {101, "b"}, {102, "FOO"}}, 0, false},
        {{{101, "a"}, {101, "b"}}, 0, false},
    };
    for (const auto &c : counts) {
        // The list only points at the case's tokens, which live in the table for as long as the
        // loop runs.
        CDS2_TokenList l{int32_t(c.tokens.size()), c.tokens.data(), 0};
        EXPECT_EQ(CDS2_actionCount(&l), c.actions) << c.tokens.back().text;
        EXPECT_EQ(CDS2_isComplete(&l) != 0, c.whole) << c.tokens.back().text;
    }
}

// Names are lower case by the ASCII rule; a container placeholder between two '@' keeps its case,
// and a lone '@' opens none, so the rest of the name is lower case too.
TEST_F(Cds2Conversion, VariableNamesLowerCaseOutsideContainerPlaceholders) {
    const struct {
        const char *text, *name;
    } cases[] = {
        {" .PLC_PRG.Arr[1+@COFF_$BS12_tblRowInd.1@] ", "plc_prg.arr[1+@COFF_$BS12_tblRowInd.1@]"},
        {"A@X@B@Y@C", "a@X@b@Y@c"},
        {"Mail@Host.DE", "mail@host.de"},
        {"A@X@B@Rest.OF", "a@X@b@rest.of"},
        {"\xC4RGER.X", "\xC4rger.x"},
    };
    for (const auto &c : cases) {
        char out[96];
        EXPECT_STREQ(CDS_variableName(out, sizeof out, c.text), c.name) << c.text;
    }
}

TEST_F(Cds2Conversion, ExpressionsComputeTheirValuesThroughTheActionExecutor) {
    const std::string vars = variable("a", "4,0,2,1") + variable("b", "4,2,2,1") + variable("c", "4,4,2,1") +
                             variable("flag", "4,6,1,0");
    // The expectations follow from a = 7, b = 2, c = 3 and flag = 1, written further down. SEL
    // with a true flag takes the second value, b, which is 2. MUX counts from 0, so 1 picks b out
    // of a, b, c. LIMIT holds 7 between 0 and 5, giving 5, and 7 MOD 4 is 3.
    struct Case {
        const char *tokens;
        const char *expected;
    } cases[] = {
        {"<var>a</var><var>b</var><op>+</op>", "9"},
        {"<var>a</var><var>b</var><op>-</op><var>c</var><op>*</op>", "15"}, // postfix: (a - b) * c
        {"<var>a</var><var>b</var><op>&gt;</op>", "1"},
        {"<var>a</var><var>b</var><op>&lt;=</op>", "0"},
        {"<var>a</var><var>b</var><op>=</op><op>NOT</op>", "1"},
        {"<var>flag</var><op>NOT</op><var>flag</var><op>OR</op>", "1"},
        {"<var>a</var><var>b</var><op>MAX</op>", "7"},
        {"<var>a</var><var>b</var><op>MIN</op>", "2"},
        {"<var>flag</var><var>a</var><var>b</var><op>SEL</op>", "2"},
        {"<const>0</const><var>a</var><const>5</const><op>LIMIT</op>", "5"},
        {"<const>1</const><var>a</var><var>b</var><var>c</var><op>MUX(4)</op>", "2"},
        {"<var>a</var><const>4</const><op>MOD</op>", "3"},
        {"<placeholder>a &gt; 5</placeholder>", "1"},
    };
    std::string elements;
    int y = 0;
    // One text rectangle per expression, in rows 20 apart and 15 high, so that object i belongs to
    // case i.
    for (const Case &c : cases) {
        char rect[32];
        std::snprintf(rect, sizeof rect, "10,%d,90,%d", y, y + 15);
        y += 20;
        elements += simple("rectangle", rect, "<text-format>%s</text-format>" + expr("text-display", c.tokens));
    }
    std::vector<Obj> all = convert(page(elements, vars));
    PPO_setAccessMode(VAM_CONTROLLER); // values are the controller's, here written locally
    // Each string is an address and its value, split at the '='; the addresses are those declared
    // in vars, since the converted page refers to variables by address.
    for (const char *v : {"4,0,2,1=7", "4,2,2,1=2", "4,4,2,1=3", "4,6,1,0=1"}) {
        std::string s = v;
        PPO_writeLocal(s.substr(0, s.find('=')).c_str(), s.substr(s.find('=') + 1).c_str(), 256, 1);
    }
    // Must come after the values are written: the event objects compute from what the variables
    // hold at this moment and leave the results in the containers read below.
    runEvents();
    std::vector<Obj> o = painters(all);
    // The loop pairs o[i] with cases[i], so the counts must agree before it starts.
    ASSERT_EQ(o.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < o.size(); i++) {
        const Repaint *value = o[i].repaint(RP_VALUE);
        ASSERT_NE(value, nullptr) << cases[i].tokens;
        // Kind 5 means that the text is shown from a container. It proves that the result came
        // through an action and was not read straight from a variable.
        EXPECT_EQ(value->kind, 5) << cases[i].tokens;
        EXPECT_EQ(container(value->text), cases[i].expected) << cases[i].tokens;
    }
}

// ---- Frames, references, placeholders ---------------------------------------------------------------------

TEST_F(Cds2Conversion, ReferencesAreScaledByEveryFrameAndTakeTheirPlaceholders) {
    // inner.xml is 100 x 100 and drawn into a 50 x 50 frame of middle.xml (scale 1/2), whose
    // 200 x 200 content is drawn into a 100 x 100 frame of the page (1/2 again).
    ramFile("inner.xml", "<visualisation><size>100,100</size>"
                         "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>0,0,100,100</rect>"
                         "<text-display><expr><placeholder>'$name$ and $other$'</placeholder></expr></text-display>"
                         "</element></visualisation>");
    // The reference says INNER and the file is inner.xml, and the placeholder entry says NAME
    // where the text has $name$: both match regardless of case. The rectangle without extent sits
    // on the corner 200,200, the far end of the declared size.
    ramFile("middle.xml", "<visualisation><size>200,200</size>"
                          "<element type=\"reference\"><rect>0,0,50,50</rect><name>INNER</name>"
                          "<placeholderentry placeholder=\"NAME\" replacement=\"Tank\"/></element>"
                          "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>200,200,200,200</rect></element>"
                          "</visualisation>");
    std::vector<Obj> o = painters(convert(page("<element type=\"reference\"><rect>100,100,200,200</rect><name>middle</name></element>\n")));
    ASSERT_GE(o.size(), 1u);
    const Obj &inner = o[0];
    EXPECT_EQ(inner.x, 101) << "offset of both frames";
    // 100 * 1/2 * 1/2 = 25.
    EXPECT_EQ(inner.w, 25 - 1) << "100 at a quarter, less the outline's pixel";
    ASSERT_NE(inner.repaint(RP_VALUE), nullptr);
    // The entry in middle.xml replaces $name$ with Tank; $other$ has no entry and stays as
    // written, with its dollar signs.
    EXPECT_EQ(inner.repaint(RP_VALUE)->text, "Tank and $other$") << "a placeholder of the level, and one unknown";
}

// A frame's scale is its size over its content's extent: a huge frame around a dot, around a
// huge element, multiplies into a scale whose products must stay within their arithmetic
// (UBSan sees an overflow).
TEST_F(Cds2Conversion, NestedFramesOfExtremeScalesStayInRange) {
    qpt::LogCapture log;
    // The last rectangle sets its own width of 1: without it, the width 3 from inside the frames
    // would carry over and shift its edge away from 10.
    std::vector<Obj> o = painters(convert(page(
        "<element type=\"group\"><rect>0,0,32000,32000</rect><element type=\"group\"><rect>0,0,1,1</rect>"
        "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>0,0,30000,30000</rect><line-width>3</line-width>"
        "</element></element></element>\n"
        + simple("rectangle", "10,10,50,40", "<line-width>1</line-width>"))));
    ASSERT_FALSE(o.empty()) << log.text();
    EXPECT_EQ(o.back().x, 10) << "the page goes on after the frames";
}

TEST_F(Cds2Conversion, MasterLayersAndViewJumpParameters) {
    const std::string text = expr("text-display", "<placeholder>'$LEVEL$ $unit$'</placeholder>");
    std::vector<Obj> o = convert(page("<element type=\"reference\"><rect>0,0,400,300</rect><name>Frame</name><master-layer>true</master-layer></element>\n"
                                      "<element type=\"reference\"><rect>0,0,400,300</rect><name>Top</name><master-layer>true</master-layer></element>\n"
                                      + simple("rectangle", "10,10,50,40", text)));
    // The layers read the pages the two elements name: the first is the background.
    TP_register();
    // Counted before the layers are loaded, so that the check after it sees just what the layers
    // add.
    const int own = OB_getCount();
    const qpt::PageBuilder frame = qpt::testPainterPage(1, 10, 10, 0, 0), top = qpt::testPainterPage(2, 10, 10, 0, 0);
    // The files carry the lower case names of the two references with ".teq", and they have to be
    // on the RAM disk before VM_loadLayers looks for them.
    ASSERT_TRUE(qpt::writeRamFile("frame.teq", frame.bytes().data(), frame.size()));
    ASSERT_TRUE(qpt::writeRamFile("top.teq", top.bytes().data(), top.size()));
    EXPECT_EQ(VM_loadLayers(), 2) << "top.teq in front";
    ASSERT_EQ(OB_getCount(), own + 3);
    EXPECT_NE(TP_get(0), nullptr) << "frame.teq below the page";
    EXPECT_EQ(painters(o)[0].repaint(RP_VALUE)->text, "$LEVEL$ $unit$") << "no placeholders: kept as written";

    // Puts in place what a jump with parameters leaves behind, before the page is converted. Both
    // "name: value" and "name:=value" are accepted, and level and Unit match $LEVEL$ and $unit$
    // regardless of case.
    CO_writeValue("$BS512_viewjumpparams", "(level: 5, Unit:=bar)");
    o = painters(convert(page(simple("rectangle", "10,10,50,40", text))));
    EXPECT_EQ(o[0].repaint(RP_VALUE)->text, "5 bar");
    // The conversion uses up the parameters, so the page after this one does not receive them
    // again.
    EXPECT_EQ(container("$BS512_viewjumpparams"), "");
}

// ---- Mends --------------------------------------------------------------------------------------------------

TEST_F(Cds2Conversion, ReferencesThatIncludeThemselvesStop) {
    qpt::LogCapture log;
    // Two loops in one: a refers to b and b back to a, and b also refers to itself. The references
    // and the file names differ in case, so the check has to compare them regardless of it.
    ramFile("a.xml", "<visualisation><size>100,100</size><element type=\"reference\"><rect>0,0,50,50</rect><name>B</name></element>"
                     "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>1,1,9,9</rect></element></visualisation>");
    ramFile("b.xml", "<visualisation><size>100,100</size><element type=\"reference\"><rect>0,0,50,50</rect><name>A</name></element>"
                     "<element type=\"reference\"><rect>0,0,50,50</rect><name>b</name></element></visualisation>");
    // The page's own name is passed along, because the reference back to A can be recognised as a
    // loop only if the outermost page is known by name.
    std::vector<Obj> o = painters(convert(ramBytes("a.xml"), "a"));
    EXPECT_EQ(o.size(), 1u) << "a's own rectangle; b adds nothing but itself refused";
    EXPECT_NE(log.text().find("refers to itself"), std::string::npos) << log.text();
}

TEST_F(Cds2Conversion, PartialExpressionsNeverWrite) {
    qpt::LogCapture log;
    const std::string vars = variable("a", "4,0,2,1") + variable("out", "4,2,2,1");
    // Both expressions end in an operator that lacks its second operand. One would set a colour,
    // the other would write to the variable out.
    std::vector<Obj> all = convert(page(
        simple("rectangle", "10,10,50,40", expr("expr-fill-color", "<var>a</var><op>+</op>")) +
        simple("rectangle", "60,10,90,40", "<text-format>x</text-format><expr-assign><lvalue><expr><var>out</var></expr></lvalue>"
                                            "<rvalue><expr><var>a</var><op>AND</op></expr></rvalue></expr-assign>\n"), vars));
    EXPECT_TRUE(painters(all, true).empty()) << "no event object computes a part";
    for (const Obj &o : painters(all)) {
        EXPECT_FALSE(o.writes("out")) << "the controller never gets a partial value";
        // The colour is left out altogether, not set from the one operand that could be read.
        EXPECT_EQ(o.repaint(RP_INTERIOR_COLOUR), nullptr);
    }
    // One message for each of the two expressions.
    EXPECT_EQ(log.count("cannot be read whole"), 2u) << log.text();
}

TEST_F(Cds2Conversion, FileNamesFromPagesStayOnTheControllerOrTheRamDisk) {
    qpt::LogCapture log;
    std::vector<Obj> o = painters(convert(page(
        "<element type=\"bitmap\"><rect>10,10,50,40</rect><file-name>/etc/hostname</file-name></element>\n"
        "<element type=\"bitmap\"><rect>10,10,50,40</rect><file-name>..\\..\\secret.png</file-name></element>\n"
        "<element type=\"bitmap\"><rect>10,10,50,40</rect><file-name>Pics\\ok.png</file-name></element>\n"
        "<element type=\"reference\"><rect>0,0,50,50</rect><name>C:\\Windows\\win</name></element>\n")));
    std::vector<std::string> pictures;
    // Collects just the objects that carry a picture file, so a refused name shows up as an entry
    // missing from the list.
    for (const Obj &x : o)
        if (const Repaint *r = x.repaint(RP_ITEM); r && r->kind == 4) pictures.push_back(r->text);
    // The relative name is kept, in lower case and with forward slashes.
    EXPECT_EQ(pictures, std::vector<std::string>{"pics/ok.png"});
    // The log shows the names after they were brought into that form, and the reference's with
    // ".xml" added, so the expected texts differ from what the page says.
    for (const char *refused : {"/etc/hostname", "../../secret.png", "c:/windows/win.xml"})
        EXPECT_NE(log.text().find(std::string("file name refused: ") + refused), std::string::npos) << log.text();
}

} // namespace
