// CODESYS V2 complex elements converted and read back: scroll bars (parts, sizes, steps, the
// slider's drag, equal and reversed bounds), array tables (cells by row, symbols by address
// stride, headers, selection, their own bars) and trend elements (macros, curves, buttons).
#include "cds2_fixture.h"
#include "engine/objects.h"
#include "engine/repaint_types.h"
#include "foundation/settings.h"
#include "log_capture.h"
#include "values/symbols.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace qpt_cds2;

constexpr int kTrendGraph = 31;
constexpr int kDrag = 38, kOperation = 21, kIncrement = 14;

std::string scrollBar(const char *rect, const std::string &more) {
    return std::string("<element type=\"scrollbar\">\n<rect>") + rect + "</rect>\n" + more + "</element>\n";
}

std::string bounds(const char *lower, const char *upper, const char *kind = "const") {
    return expr("expr-lower-bound", std::string("<") + kind + ">" + lower + "</" + kind + ">") +
           expr("expr-upper-bound", std::string("<") + kind + ">" + upper + "</" + kind + ">");
}

const Action *find(const Obj &o, int type) {
    for (const Action &a : o.actions)
        if (a.type == type) return &a;
    return nullptr;
}

std::vector<Obj> ofKind(const std::vector<Obj> &all, int plcId) {
    std::vector<Obj> out;
    for (const Obj &o : all)
        if (o.plcId == plcId) out.push_back(o);
    return out;
}

class Cds2Complex : public Cds2Conversion {
  protected:
    // Runs the actions of an event on the page object at a point (the topmost one there).
    void press(int x, int y, int event) {
        for (int id = OB_getCount() - 1; id >= 0; id--) {
            OB_Object *ob = OB_getObj(id);
            if (!ob || ob->plcId == 27 || ob->plcId == 30) continue;
            if (x >= ob->x && x < ob->x + ob->width && y >= ob->y && y < ob->y + ob->height) {
                OB_runActions(ob, OB_listOf(ob), event);
                return;
            }
        }
        ADD_FAILURE() << "nothing at " << x << "," << y;
    }
};

// ---- Scroll bars ----------------------------------------------------------------------------------------

TEST_F(Cds2Complex, ScrollBarPartsSizesAndSteps) {
    const std::string vars = variable("Pos", "4,0,2,1") + variable("Level", "4,2,4,6");
    struct Case {
        const char *what;
        std::string element;
        int buttonW, buttonH, sliderW, sliderH;
        std::vector<std::string> drag; // lower, upper, flags, first, last
        std::string step;              // of the arrow at the end
    } cases[] = {
        {"short horizontal INT bar: a sixth and quarters",
         scrollBar("10,10,130,50", expr("expr-tap-var", "<var>Pos</var>") + bounds("0", "10")), 30, 40, 20, 40,
         {"0", "10", "3", "0", "40"}, "1.000000"},
        {"long horizontal bar 40 high: 40 x 40 buttons, a slider of 26",
         scrollBar("10,10,310,50", expr("expr-tap-var", "<var>Pos</var>") + bounds("0", "10")), 40, 40, 26, 40,
         {"0", "10", "3", "0", "194"}, "1.000000"},
        {"long vertical bar: a slider of 20",
         scrollBar("10,10,40,310", expr("expr-tap-var", "<var>Pos</var>") + bounds("0", "10")), 30, 30, 30, 20,
         {"10", "0", "2", "0", "220"}, "-1.000000"},
        {"REAL from 0 to 50 steps by 0.5",
         scrollBar("10,10,310,50", expr("expr-tap-var", "<var>Level</var>") + bounds("0", "50")), 40, 40, 26, 40,
         {"0", "50", "1", "0", "194"}, "0.500000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Obj> all = convert(page(c.element, vars));
        std::vector<Obj> buttons = ofKind(all, kButton);
        ASSERT_EQ(buttons.size(), 3u);
        ASSERT_EQ(ofKind(all, kPolygon).size(), 2u) << "an arrow on each button";
        ASSERT_EQ(ofKind(all, kRect).size(), 2u) << "the track and the part behind the slider";
        EXPECT_EQ(buttons[0].w, c.buttonW);
        EXPECT_EQ(buttons[0].h, c.buttonH);
        EXPECT_EQ(buttons[2].w, c.sliderW);
        EXPECT_EQ(buttons[2].h, c.sliderH);
        const Action *drag = find(buttons[2], kDrag);
        ASSERT_NE(drag, nullptr);
        EXPECT_EQ(drag->event, MOUSE_DOWN);
        EXPECT_EQ(drag->extra, c.drag);
        const Action *step = find(buttons[1], kOperation);
        ASSERT_NE(step, nullptr);
        ASSERT_EQ(step->extra.size(), 2u);
        EXPECT_EQ(step->extra[1], c.step);
        RA_delete("p.teq");
    }
}

TEST_F(Cds2Complex, ReversedAndEqualBoundsNeverDivideByZero) {
    qpt::LogCapture log(1);
    const std::string vars = variable("Pos", "4,0,2,1") + variable("Lo", "4,2,2,1") + variable("Hi", "4,4,2,1");
    convert(page(
        scrollBar("10,10,310,50", expr("expr-tap-var", "<var>Pos</var>") + bounds("100", "0")) +
        scrollBar("10,60,310,100", expr("expr-tap-var", "<var>Pos</var>") + bounds("5", "5")) +
        scrollBar("10,110,310,150", expr("expr-tap-var", "<var>Pos</var>") + bounds("Lo", "Hi", "var")), vars));
    PPO_setAccessMode(VAM_CONTROLLER);
    for (const char *a : {"4,0,2,1", "4,2,2,1", "4,4,2,1"}) PPO_writeLocal(a, "5", 256, 1);
    runEvents();
    EXPECT_EQ(log.text().find("division by 0"), std::string::npos) << log.text();
    // The last bar has equal variable bounds: its slider stays at the start.
    EXPECT_EQ(container("$BS12_XOffset.3"), "0");
    EXPECT_EQ(container("$BS12_XOffset.2"), "0") << "equal constant bounds: no division written at all";
    EXPECT_EQ(container("$BS2_sbar_reversed"), "0") << "the last bar's bounds are not reversed";
    // The first bar alone: 100 down to 0 is reversed, and the value 5 lies near its end.
    PPO_setAccessMode(VAM_HOST); // the page comes from the RAM disk, not from a controller
    convert(page(scrollBar("10,10,310,50", expr("expr-tap-var", "<var>Pos</var>") + bounds("100", "0")), vars));
    PPO_setAccessMode(VAM_CONTROLLER);
    PPO_writeLocal("4,0,2,1", "5", 256, 1);
    runEvents();
    EXPECT_EQ(container("$BS2_sbar_reversed"), "1");
    EXPECT_EQ(container("$BS12_XOffset.4"), "184.3") << "(5 - 100) * 194 / (0 - 100)";
}

// ---- Array tables -----------------------------------------------------------------------------------------

std::string arrayTable(const char *rect, int rows, const std::string &more, const std::string &columns,
                       int rowSize = 20) {
    return std::string("<element type=\"array-table\">\n<rect>") + rect +
           "</rect>\n<has-inside-color>true</has-inside-color><fill-color>255,255,255</fill-color>\n"
           "<row-size>" + std::to_string(rowSize) + "</row-size><row-count>" + std::to_string(rows) + "</row-count><lower-bound>0</lower-bound>"
           "<slider-size>20</slider-size>" + more +
           expr("expr-table-var", "<var>PLC_PRG.Arr</var>") + "<column-list>\n" + columns + "</column-list>\n</element>\n";
}

std::string column(const char *text, int width, const char *variable) {
    return std::string("<column><column-text>") + text + "</column-text><column-size>" + std::to_string(width) +
           "</column-size>" + expr("expr-column-var", std::string("<placeholder>") + variable + "</placeholder>") +
           "</column>\n";
}

TEST_F(Cds2Complex, ArrayTableCellsSymbolsHeadersAndSelection) {
    const std::string vars = variable("PLC_PRG.Arr[0]", "4,100,2,1") + variable("PLC_PRG.Arr[1]", "4,102,2,1");
    // 10 rows of 20 in 120 pixels with a header row: 5 shown and a vertical bar.
    std::vector<Obj> all = convert(page(
        arrayTable("10,10,210,130", 10,
                   "<has-first-column>true</has-first-column><has-first-row>true</has-first-row>"
                   "<selection-color>255,0,0</selection-color>",
                   column("Value", 80, "PLC_PRG.Arr[INDEX]")), vars));
    std::vector<Obj> cells = ofKind(all, kText);
    ASSERT_EQ(cells.size(), 5u);
    ASSERT_NE(cells[2].repaint(RP_VALUE), nullptr);
    EXPECT_EQ(cells[2].repaint(RP_VALUE)->text, "plc_prg.arr[2+@COFF_$BS12_tblRowInd.1@]");
    EXPECT_EQ(cells[0].x, 50) << "beside the row header";
    EXPECT_EQ(cells[0].y, 30) << "below the header row";
    EXPECT_EQ(cells[0].w, 81);
    // The array's elements beyond the first two are known by the first two's stride.
    {
        const TcrEntry *e = TCR_findBySymbol("plc_prg.arr[9]");
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->address, "4,118,2,1");
        EXPECT_EQ(TCR_findBySymbol("plc_prg.arr[10]"), nullptr) << "no more than the rows";
    }
    // Headers: the column's text, and row numbers that follow the first row shown.
    std::vector<Obj> buttons = ofKind(all, kButton);
    bool header = false;
    for (const Obj &b : buttons)
        if (const Repaint *r = b.repaint(RP_ITEM)) header |= r->text == "Value";
    EXPECT_TRUE(header);
    EXPECT_NE(cells[2].repaint(RP_INTERIOR_COLOUR), nullptr) << "a selected cell takes the selection colour";
    // A click selects the row shown plus the first row shown, and the column.
    runEvents();
    CO_writeValue("$BS12_tblRowInd.1", "3");
    press(100, 75, MOUSE_DOWN); // the third row shown
    EXPECT_EQ(container("$BS12_tblSelY.1"), "5");
    EXPECT_EQ(container("$BS12_tblSelX.1"), "0");

    // The vertical bar scrolls the first row shown from 0 to 5 (10 rows, 5 shown) and no further.
    CO_writeValue("$BS12_tblRowInd.1", "4");
    press(200, 125, MOUSE_DOWN); // the bar's lower arrow
    EXPECT_EQ(container("$BS12_tblRowInd.1"), "5");
    press(200, 125, MOUSE_DOWN);
    EXPECT_EQ(container("$BS12_tblRowInd.1"), "5");
    press(200, 15, MOUSE_DOWN); // the upper arrow
    EXPECT_EQ(container("$BS12_tblRowInd.1"), "4");
}

TEST_F(Cds2Complex, ArrayTableWhoseRowsFitHasNoVerticalBar) {
    const std::string vars = variable("PLC_PRG.Arr[0]", "4,100,2,1") + variable("PLC_PRG.Arr[1]", "4,102,2,1");
    std::vector<Obj> all = convert(page(arrayTable("10,10,210,130", 4, "", column("A", 80, "PLC_PRG.Arr[INDEX]")), vars));
    EXPECT_EQ(ofKind(all, kText).size(), 4u);
    for (const Obj &b : ofKind(all, kButton)) EXPECT_EQ(find(b, kDrag), nullptr) << "no slider";
    // Too wide for its columns: a horizontal bar, and cells that move and narrow by the first column shown.
    all = convert(page(arrayTable("10,10,210,130", 4, "",
                                  column("A", 120, "PLC_PRG.Arr[INDEX]") + column("B", 120, "PLC_PRG.Arr[INDEX]")),
                       vars));
    std::vector<Obj> cells = ofKind(all, kText);
    ASSERT_FALSE(cells.empty());
    ASSERT_NE(cells[0].repaint(RP_MOVE_X), nullptr);
    EXPECT_EQ(cells[0].repaint(RP_MOVE_X)->text, "$BS12_tblHSxOff[@COFF_$BS12_tblColInd.2@].2");
    int sliders = 0;
    for (const Obj &b : ofKind(all, kButton)) sliders += find(b, kDrag) != nullptr;
    EXPECT_EQ(sliders, 1);
    // An alarm table before it keeps its own column information.
    all = convert(page("<element type=\"alarm-table\"><rect>0,200,100,300</rect><column-list><alarm-column>"
                       "<column-size>30</column-size></alarm-column></column-list></element>\n" +
                           arrayTable("10,10,210,130", 4, "", column("A", 80, "PLC_PRG.Arr[INDEX]")),
                       vars));
    cells = ofKind(all, kText);
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells[0].w, 81);
}

// Elements nested in a column show once per row shown, a row further down each time, with the row
// and column constants put in and each copy hidden by its own cell's result.
TEST_F(Cds2Complex, ArrayTableNestedElementsRepeatPerRowWithTheirOwnHideCondition) {
    const std::string vars = variable("PLC_PRG.Arr[0]", "4,100,2,1") + variable("PLC_PRG.Arr[1]", "4,102,2,1") +
                             variable("Flag1", "4,200,2,1");
    struct Case {
        const char *what, *hide;
        int rows;           // rows shown
        const char *hidden; // what the first copy's hide result reads from, in the page
    } cases[] = {
        {"the row constant names an array element of the row", "<var>PLC_PRG.Arr[$rowconst$]</var><const>0</const><op>=</op>",
         5, "plc_prg.arr[0+@COFF_$BS12_tblRowInd.1@]"},
        {"the column constant names the column", "<var>Flag$colconst$</var><const>1</const><op>=</op>", 4, "flag1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string nested = "<column><column-text>A</column-text><column-size>60</column-size>" +
                                   expr("expr-column-var", "<placeholder>PLC_PRG.Arr[INDEX]</placeholder>") +
                                   simple("rectangle", "120,30,140,45", expr("expr-invisible", c.hide)) + "</column>\n";
        const bool second = std::string(c.what).find("column") != std::string::npos;
        std::vector<Obj> all =
            convert(page(arrayTable("10,10,210,130", c.rows, "<has-first-row>true</has-first-row>",
                                    second ? column("B", 60, "PLC_PRG.Arr[INDEX]") + nested : nested),
                         vars));
        std::vector<Obj> rects;
        for (const Obj &o : ofKind(all, kRect))
            if (o.w <= 22) rects.push_back(o);
        ASSERT_EQ(rects.size(), size_t(c.rows)) << "one copy per row shown";
        for (size_t i = 1; i < rects.size(); i++) EXPECT_EQ(rects[i].y - rects[i - 1].y, 20) << i;
        // Each copy computes its own cell result and hides by it.
        std::set<std::string> results;
        std::vector<std::string> inOrder; // a row's result, first row first
        for (const Obj &e : ofKind(all, kEvent)) {
            for (const Action &a : e.actions)
                if (a.dst.rfind("$BS12_hideCellRes.", 0) == 0 && results.insert(a.dst).second)
                    inOrder.push_back(a.dst);
        }
        EXPECT_EQ(results.size(), size_t(c.rows)) << "rows never share a result";
        if (!second && inOrder.size() == size_t(c.rows)) {
            // The row's element is a process value read at run time, not the text of its name.
            PPO_setAccessMode(VAM_CONTROLLER);
            CO_writeValue("$BS12_tblRowInd.1", "0");
            const char *values[] = {"0", "1", "0", "7", "1"};
            for (int row = 0; row < c.rows; row++)
                PPO_writeLocal(("plc_prg.arr[" + std::to_string(row) + "+@COFF_$BS12_tblRowInd.1@]").c_str(),
                               values[row], 256, 1);
            runEvents();
            std::string hidden;
            for (const std::string &r : inOrder) hidden += container(r);
            EXPECT_EQ(hidden, "10100") << "hidden where the row's element is 0";
            PPO_setAccessMode(VAM_HOST);
        }
        EXPECT_NE(teq.find(c.hidden), std::string::npos);
        EXPECT_NE(teq.find("$BS12_hideCellRes."), std::string::npos) << "the copies' hide conditions read them";
        EXPECT_EQ(teq.find("$rowconst$"), std::string::npos);
        EXPECT_EQ(teq.find("$colconst$"), std::string::npos);
    }
    // The array elements the row constant names are known for every row.
    const TcrEntry *e = TCR_findBySymbol("plc_prg.arr[4]");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->address, "4,108,2,1");
}

// A table nested in a column is built once per row shown, a row further down each time, as a
// table of its own: its own rows, bar and first row shown, and its own row constant in the
// elements of its columns, while the column's other elements take the enclosing table's. A table
// after them keeps its own column information; a table in the inner table's column is left out.
TEST_F(Cds2Complex, ArrayTableInAColumnIsATableOfItsOwnPerRow) {
    const std::string vars = variable("PLC_PRG.Arr[0]", "4,100,2,1") + variable("PLC_PRG.Arr[1]", "4,102,2,1") +
                             variable("PLC_PRG.Hid[0]", "4,200,2,1") + variable("PLC_PRG.Hid[1]", "4,202,2,1") +
                             variable("PLC_PRG.Out[0]", "4,300,2,1") + variable("PLC_PRG.Out[1]", "4,302,2,1");
    auto hidden = [](const char *array, const char *rect) {
        return simple("rectangle", rect,
                      expr("expr-invisible", std::string("<var>PLC_PRG.") + array + "[$rowconst$]</var><const>0</const><op>=</op>"));
    };
    auto columnOf = [](int width, const std::string &elements) {
        return "<column><column-size>" + std::to_string(width) + "</column-size>" +
               expr("expr-column-var", "<placeholder>PLC_PRG.Arr[INDEX]</placeholder>") + elements + "</column>\n";
    };
    auto cellsAt = [](const std::vector<Obj> &all, int x) {
        std::vector<Obj> out;
        for (const Obj &o : ofKind(all, kText))
            if (o.x == x) out.push_back(o);
        return out;
    };
    // Outer rows 50 apart; the inner table 40 high shows 2 of its 3 rows and has its own bar.
    const std::string inner = arrayTable("100,12,190,52", 3, "", columnOf(60, hidden("Hid", "160,14,166,20")), 20);
    const std::string after = arrayTable("220,10,390,130", 2, "", column("C", 80, "PLC_PRG.Arr[INDEX]"));
    qpt::LogCapture log(1);
    std::vector<Obj> all =
        convert(page(arrayTable("10,10,210,210", 3, "", columnOf(190, inner + hidden("Out", "20,14,30,20")), 50) + after, vars));
    // Inner tables 2, 3 and 4, one per outer row, then the table after them (5).
    const std::vector<Obj> cells = cellsAt(all, 100);
    ASSERT_EQ(cells.size(), 6u) << "two rows shown in each of three copies";
    for (int copy = 0; copy < 3; copy++) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(cells[2 * copy].y, 12 + 50 * copy);
        EXPECT_EQ(cells[2 * copy + 1].y, 32 + 50 * copy);
        ASSERT_NE(cells[2 * copy + 1].repaint(RP_VALUE), nullptr);
        EXPECT_EQ(cells[2 * copy + 1].repaint(RP_VALUE)->text,
                  "plc_prg.arr[1+@COFF_$BS12_tblRowInd." + std::to_string(2 + copy) + "@]");
    }
    // The elements in the inner tables' columns hide by their inner row, those beside by their outer row.
    EXPECT_NE(teq.find("plc_prg.hid[1+@COFF_$BS12_tblRowInd.4@]"), std::string::npos);
    EXPECT_EQ(teq.find("plc_prg.hid[0+@COFF_$BS12_tblRowInd.1@]"), std::string::npos);
    EXPECT_NE(teq.find("plc_prg.out[2+@COFF_$BS12_tblRowInd.1@]"), std::string::npos);
    EXPECT_EQ(teq.find("$rowconst$"), std::string::npos);
    // The table after them: its own column width and number.
    std::vector<Obj> last = cellsAt(all, 220);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].w, 81);
    ASSERT_NE(last[0].repaint(RP_VALUE), nullptr);
    EXPECT_EQ(last[0].repaint(RP_VALUE)->text, "plc_prg.arr[0+@COFF_$BS12_tblRowInd.5@]");
    EXPECT_EQ(log.text().find("Critical Error in TableInfo"), std::string::npos) << log.text();
    // Each copy scrolls by its own bar: the second copy's lower arrow moves its first row only.
    for (const char *first : {"$BS12_tblRowInd.2", "$BS12_tblRowInd.3", "$BS12_tblRowInd.4"}) CO_writeValue(first, "0");
    press(180, 97, MOUSE_DOWN);
    EXPECT_EQ(container("$BS12_tblRowInd.3"), "1");
    EXPECT_EQ(container("$BS12_tblRowInd.2"), "0");
    EXPECT_EQ(container("$BS12_tblRowInd.4"), "0");

    // Two deep is the bound: a table in the inner table's column is left out, logged, with what
    // lies in it, and the table after them still takes its own information.
    const std::string third = arrayTable("110,16,150,36", 1, "", columnOf(30, hidden("Hid", "112,18,116,22")), 20);
    const std::string second = arrayTable("100,14,190,50", 1, "", columnOf(80, third), 36);
    all = convert(page(arrayTable("10,10,210,210", 1, "", columnOf(190, second), 60) + after, vars));
    // The session counts on: tables 6 and 7, then the table after them (8).
    EXPECT_NE(teq.find("$BS12_tblRowInd.7"), std::string::npos) << "the inner table";
    EXPECT_EQ(teq.find("$BS12_tblRowInd.9"), std::string::npos) << "no third table";
    EXPECT_EQ(teq.find("plc_prg.hid["), std::string::npos) << "nothing of what lies in it";
    EXPECT_NE(log.text().find("an array-table element in a column of a table that lies in a table's column is left out"),
              std::string::npos)
        << log.text();
    last = cellsAt(all, 220);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].w, 81);
    ASSERT_NE(last[0].repaint(RP_VALUE), nullptr);
    EXPECT_EQ(last[0].repaint(RP_VALUE)->text, "plc_prg.arr[0+@COFF_$BS12_tblRowInd.8@]");
}

// A reference in a column whose visualisation holds a table: the table is built in each row's copy
// of the reference, as a table of its own, and the enclosing table goes on with its own columns.
TEST_F(Cds2Complex, ReferenceInAColumnWhoseFileHoldsATable) {
    const std::string vars = variable("PLC_PRG.Arr[0]", "4,100,2,1") + variable("PLC_PRG.Arr[1]", "4,102,2,1");
    ramFile("tbl.xml", page(arrayTable("0,0,90,40", 3, "", column("I", 60, "PLC_PRG.Arr[INDEX]"))));
    const std::string reference = "<element type=\"reference\"><rect>100,12,190,52</rect><name>tbl</name></element>\n";
    const std::string after = arrayTable("220,10,390,130", 2, "", column("C", 80, "PLC_PRG.Arr[INDEX]"));
    std::vector<Obj> all = convert(page(
        arrayTable("10,10,210,210", 3, "",
                   "<column><column-size>80</column-size>" +
                       expr("expr-column-var", "<placeholder>PLC_PRG.Arr[INDEX]</placeholder>") + reference + "</column>\n" +
                       column("B", 80, "PLC_PRG.Arr[INDEX]"),
                   50) +
            after,
        vars));
    std::vector<Obj> inner, second, last;
    for (const Obj &o : ofKind(all, kText)) {
        if (o.w == 61) inner.push_back(o);
        if (o.x == 89) second.push_back(o);
        if (o.x == 220) last.push_back(o);
    }
    ASSERT_EQ(inner.size(), 6u) << "two rows shown in each row's copy of the reference";
    for (int copy = 0; copy < 3; copy++) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(inner[2 * copy].x, 101);
        EXPECT_EQ(inner[2 * copy].y, 13 + 50 * copy);
        ASSERT_NE(inner[2 * copy].repaint(RP_VALUE), nullptr);
        EXPECT_EQ(inner[2 * copy].repaint(RP_VALUE)->text,
                  "plc_prg.arr[0+@COFF_$BS12_tblRowInd." + std::to_string(2 + copy) + "@]");
    }
    ASSERT_EQ(second.size(), 3u) << "the enclosing table's second column, a row each";
    ASSERT_NE(second[2].repaint(RP_VALUE), nullptr);
    EXPECT_EQ(second[2].repaint(RP_VALUE)->text, "plc_prg.arr[2+@COFF_$BS12_tblRowInd.1@]");
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].w, 81);
    ASSERT_NE(last[0].repaint(RP_VALUE), nullptr);
    EXPECT_EQ(last[0].repaint(RP_VALUE)->text, "plc_prg.arr[0+@COFF_$BS12_tblRowInd.5@]");
}

// Groups, references and scroll bars nested in a column show once per row as well: a group's
// elements move with its frame, a reference's placeholder takes the row constant, and a group
// after the table still gets its own frame.
TEST_F(Cds2Complex, ArrayTableColumnsRepeatGroupsReferencesAndScrollBarsPerRow) {
    const std::string vars = variable("PLC_PRG.Arr[0]", "4,100,2,1") + variable("PLC_PRG.Arr[1]", "4,102,2,1") +
                             variable("PLC_PRG.Pos", "4,200,2,1");
    ramFile("sub.xml", page(simple("rectangle", "0,0,30,12", expr("expr-invisible", "<placeholder>$v$</placeholder>"))));
    const std::string group = "<element type=\"group\"><rect>20,30,60,45</rect>\n" + simple("rectangle", "0,0,10,10") +
                              simple("rectangle", "20,0,40,15") + "</element>\n";
    const std::string reference = "<element type=\"reference\"><rect>70,30,100,42</rect><name>sub</name>"
                                  "<placeholderentry placeholder=\"v\" replacement=\"PLC_PRG.Arr[$rowconst$]\"/></element>\n";
    const std::string bar = scrollBar("110,30,200,45", expr("expr-tap-var", "<var>PLC_PRG.Pos</var>") + bounds("0", "10"));
    const std::string after = "<element type=\"group\"><rect>300,200,340,220</rect>\n" + simple("rectangle", "0,0,20,20") +
                              "</element>\n";
    std::vector<Obj> all = convert(
        page(arrayTable("10,10,210,130", 4, "<has-first-row>true</has-first-row>",
                        "<column><column-size>200</column-size>" +
                            expr("expr-column-var", "<placeholder>PLC_PRG.Arr[INDEX]</placeholder>") + group + reference +
                            bar + "</column>\n") +
                 after,
             vars));
    auto at = [&](int w, int h) {
        std::vector<Obj> out;
        for (const Obj &o : ofKind(all, kRect))
            if (o.w == w && o.h == h) out.push_back(o);
        return out;
    };
    // The group's two elements, a row (20) apart, at the group's place (21, 31) in the first row.
    for (const auto &[w, h, x] : {std::tuple{9, 9, 21}, std::tuple{19, 14, 41}}) {
        const std::vector<Obj> copies = at(w, h);
        ASSERT_EQ(copies.size(), 4u) << w;
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(copies[i].x, x) << i;
            EXPECT_EQ(copies[i].y, 31 + 20 * i) << i;
        }
    }
    // The reference's element once per row, each hidden by its row's array element.
    ASSERT_EQ(at(29, 11).size(), 4u);
    EXPECT_EQ(at(29, 11)[3].y, 31 + 60);
    EXPECT_NE(teq.find("plc_prg.arr[3+@COFF_$BS12_tblRowInd.1@]"), std::string::npos);
    const TcrEntry *e = TCR_findBySymbol("plc_prg.arr[3]");
    ASSERT_NE(e, nullptr) << "the row constant's array elements are known";
    EXPECT_STREQ(e->address, "4,106,2,1");
    // One scroll bar per row: four sliders that drag the value, a row apart.
    std::vector<int> sliders;
    for (const Obj &b : ofKind(all, kButton))
        if (find(b, kDrag)) sliders.push_back(b.y);
    ASSERT_EQ(sliders.size(), 4u);
    for (size_t i = 1; i < sliders.size(); i++) EXPECT_EQ(sliders[i] - sliders[i - 1], 20);
    // The group after the table: its own frame (twice as wide as its content).
    const std::vector<Obj> last = at(39, 19);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].x, 301);
    EXPECT_EQ(last[0].y, 201);
    EXPECT_EQ(teq.find("$rowconst$"), std::string::npos);
    EXPECT_EQ(teq.find("@coff_"), std::string::npos) << "the row's container placeholder keeps its case";
}

// A column whose elements are never converted (no rows shown) gives up the frames of the groups in
// it, and one with a table among them takes only its own: the next column's group and a group
// after the table keep their own frames.
TEST_F(Cds2Complex, ArrayTableColumnsNotConvertedLeaveLaterFramesInPlace) {
    const std::string vars = variable("PLC_PRG.Arr[0]", "4,100,2,1") + variable("PLC_PRG.Arr[1]", "4,102,2,1");
    const std::string group = "<element type=\"group\"><rect>20,30,60,45</rect>\n" + simple("rectangle", "0,0,10,10") +
                              "<element type=\"group\"><rect>0,0,20,20</rect>\n" + simple("rectangle", "0,0,5,5") +
                              "</element>\n</element>\n";
    const std::string inner = arrayTable("120,30,200,90", 3, "", column("I", 40, "PLC_PRG.Arr[INDEX]"));
    const std::string next = "<column><column-size>60</column-size>" +
                             expr("expr-column-var", "<placeholder>PLC_PRG.Arr[INDEX]</placeholder>") +
                             "<element type=\"group\"><rect>130,30,150,40</rect>\n" + simple("rectangle", "0,0,10,10") +
                             "</element>\n</column>\n";
    const std::string after = "<element type=\"group\"><rect>300,200,340,220</rect>\n" + simple("rectangle", "0,0,20,20") +
                              "</element>\n";
    struct Case {
        const char *what;
        int rows;
        std::string kept; // the first column's nested elements
    } const cases[] = {
        {"no rows shown", 0, group},
        {"a nested table", 2, group + inner},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Obj> all = convert(page(
            arrayTable("10,10,210,130", c.rows, "",
                       "<column><column-size>80</column-size>" +
                           expr("expr-column-var", "<placeholder>PLC_PRG.Arr[INDEX]</placeholder>") + c.kept +
                           "</column>\n" + next) +
                after, vars));
        std::vector<Obj> nextCopies, last;
        for (const Obj &o : ofKind(all, kRect)) {
            if (o.w == 39 && o.h == 19) last.push_back(o);
            if (o.x == 131 && o.w == 19) nextCopies.push_back(o);
        }
        ASSERT_EQ(last.size(), 1u) << "the group after the table at its own place and scale";
        EXPECT_EQ(last[0].x, 301);
        EXPECT_EQ(last[0].y, 201);
        EXPECT_EQ(nextCopies.size(), size_t(c.rows)) << "the next column's group in its own frame, once per row";
    }
}

// ---- Alarm tables -------------------------------------------------------------------------------------------

// An alarm table of one row for two alarms gets a vertical bar; its parts take input only while
// the alarms listed now outnumber the rows shown.
TEST_F(Cds2Complex, AlarmTableVerticalBarTakesInputOnlyWhileAlarmsOutnumberTheRows) {
    ramFile("alm_ini.xml", "<?xml version=\"1.0\"?>\n<alarm-configuration>\n<alarmclass><alarmclass-id>1</alarmclass-id>"
                           "</alarmclass>\n<alarmgroup>\n<alarm><alarm-id>1</alarm-id><alarm-text-id>1</alarm-text-id>"
                           "<alarm-alarmclass-id>1</alarm-alarmclass-id></alarm>\n<alarm><alarm-id>2</alarm-id>"
                           "<alarm-text-id>2</alarm-text-id><alarm-alarmclass-id>1</alarm-alarmclass-id></alarm>\n"
                           "</alarmgroup>\n</alarm-configuration>\n");
    // 300 x 60, one row of 40; the bar's lower arrow from y 65 to 80, its track above.
    convert(page("<element type=\"alarm-table\"><rect>20,20,320,80</rect><row-size>40</row-size><slider-size>20</slider-size>"
                 "<column-list><alarm-column><column-size>150</column-size><column-alarm-type>5</column-alarm-type>"
                 "</alarm-column></column-list></element>\n"));
    // The bar's part at a point (the hidden alarm dialog lies above it).
    auto pressBar = [](int x, int y) {
        for (int id = OB_getCount() - 1; id >= 0; id--) {
            OB_Object *ob = OB_getObj(id);
            if (ob && ob->plcId != kEvent && ob->plcId != kPolygon && ob->x == 300 && x < 320 && y >= ob->y &&
                y < ob->y + ob->height) {
                OB_runActions(ob, OB_listOf(ob), MOUSE_DOWN);
                return;
            }
        }
        ADD_FAILURE() << "no bar at " << x << "," << y;
    };
    struct Case {
        const char *alarms, *rowAfter;
    } const cases[] = {{"1", "0"}, {"2", "1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alarms);
        CO_writeValue("$BS12_alm_maxrow.1", "1");
        CO_writeValue("$BS12_alm_alarms.1", c.alarms);
        CO_writeValue("$BS12_alm_rowind.1", "0");
        pressBar(310, 75);
        EXPECT_EQ(container("$BS12_alm_rowind.1"), c.rowAfter) << "the lower arrow";
        CO_writeValue("$BS12_alm_rowind.1", "0");
        pressBar(310, 60);
        EXPECT_EQ(container("$BS12_alm_rowind.1"), c.rowAfter) << "the track below the slider";
    }
}

// An alarm configuration of one alarm; the variables of an array's first two elements.
std::string oneAlarmAndArray() {
    ramFile("alm_ini.xml", "<?xml version=\"1.0\"?>\n<alarm-configuration>\n<alarmclass><alarmclass-id>1</alarmclass-id>"
                           "</alarmclass>\n<alarmgroup>\n<alarm><alarm-id>1</alarm-id><alarm-text-id>1</alarm-text-id>"
                           "<alarm-alarmclass-id>1</alarm-alarmclass-id></alarm>\n</alarmgroup>\n</alarm-configuration>\n");
    return variable("PLC_PRG.Arr[0]", "4,100,2,1") + variable("PLC_PRG.Arr[1]", "4,102,2,1");
}

// n columns of 20 for an array table and for an alarm table.
std::pair<std::string, std::string> columnsOf20(int n) {
    std::string arrayColumns, alarmColumns;
    for (int k = 0; k < n; k++) {
        arrayColumns += column("c", 20, "PLC_PRG.Arr[INDEX]");
        alarmColumns += "<alarm-column><column-size>20</column-size><column-alarm-type>6</column-alarm-type></alarm-column>";
    }
    return {arrayColumns, alarmColumns};
}

// A header whose text is a dynamic text names its entry by the column's number, in array tables
// and alarm tables alike (the table's text id is not the column).
TEST_F(Cds2Complex, HeadersWithDynamicTextsAreIndexedByTheirColumn) {
    const std::string vars = oneAlarmAndArray();
    CDS_session()->flags |= CDS_F_DYNAMIC_TEXTS;
    const std::string alarmColumn = "<alarm-column><column-text>%&lt;Heads&gt;</column-text><column-size>60</column-size>"
                                    "<column-alarm-type>6</column-alarm-type></alarm-column>";
    struct Case {
        const char *what;
        std::string element;
    } const cases[] = {
        {"array table", arrayTable("10,10,210,130", 2, "<has-first-row>true</has-first-row><text-id>7</text-id>",
                                   column("%&lt;Heads&gt;", 60, "PLC_PRG.Arr[INDEX]") +
                                       column("%&lt;Heads&gt;", 60, "PLC_PRG.Arr[INDEX]"))},
        {"alarm table", "<element type=\"alarm-table\"><rect>10,10,210,130</rect><has-first-row>true</has-first-row>"
                        "<text-id>7</text-id><column-list>" + alarmColumn + alarmColumn + "</column-list></element>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        convert(page(c.element, vars));
        EXPECT_NE(teq.find("HEADS.0"), std::string::npos) << "the first column's entry";
        EXPECT_NE(teq.find("HEADS.1"), std::string::npos) << "the second column's entry";
        EXPECT_EQ(teq.find("HEADS.7"), std::string::npos) << "never the text id's";
    }
}

// Tables keep the information of 64 columns: the columns after them in a table that scrolls its
// columns have no offsets to move by, so they are never drawn beyond the table's edge nor name
// offsets that were never set.
TEST_F(Cds2Complex, ColumnsBeyondTheKeptOnesStayInsideTheirTable) {
    const std::string vars = oneAlarmAndArray();
    const auto [arrayColumns, alarmColumns] = columnsOf20(70);
    struct Case {
        const char *what;
        std::string element;
        int right; // the table's right edge
    } const cases[] = {
        {"array table", arrayTable("10,10,210,130", 2, "", arrayColumns), 210},
        {"alarm table", "<element type=\"alarm-table\"><rect>10,10,210,130</rect><column-list>" + alarmColumns +
                            "</column-list></element>\n", 210},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A view wide enough for every column at its place.
        std::string wide = page(c.element, vars);
        wide.replace(wide.find("401,301"), 7, "2001,301");
        std::vector<Obj> all = convert(wide);
        int moving = 0;
        for (const Obj &o : ofKind(all, kText)) {
            if (o.w >= 200) continue; // the alarm dialog's
            for (const Repaint &r : o.repaints) EXPECT_EQ(r.text.find("][64]"), std::string::npos) << r.text;
            if (o.repaint(RP_MOVE_X)) moving++;
            else EXPECT_LE(o.x + o.w, c.right + 1) << "a cell that does not move, at " << o.x << " " << o.w;
        }
        EXPECT_GE(moving, 64) << "the kept columns scroll into the table";
    }
}

// A table that scrolls its columns writes every column at its place and full width even where
// that lies beyond the view: the column offsets bring it into sight.
TEST_F(Cds2Complex, ScrolledColumnsBeyondTheViewAreAllWritten) {
    const std::string vars = oneAlarmAndArray();
    // 30 columns of 20 from x 10 in a view 400 wide: the last ones start near 560.
    const auto [arrayColumns, alarmColumns] = columnsOf20(30);
    struct Case {
        const char *what;
        std::string element;
        int cellWidth;
    } const cases[] = {
        {"array table", arrayTable("10,10,210,130", 2, "<has-first-row>true</has-first-row>", arrayColumns), 21},
        {"alarm table", "<element type=\"alarm-table\"><rect>10,10,210,130</rect><has-first-row>true</has-first-row>"
                        "<column-list>" + alarmColumns + "</column-list></element>\n", 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Obj> all = convert(page(c.element, vars));
        std::set<int> columnsAt;
        std::string lastWidth; // the width offset of the last column
        for (const Obj &o : ofKind(all, kText)) {
            if (!o.repaint(RP_MOVE_X)) continue;
            columnsAt.insert(o.x);
            EXPECT_EQ(o.w, c.cellWidth) << "a cell at " << o.x << " keeps its width";
            if (o.x == *columnsAt.rbegin() && o.repaint(RP_MOVE_WIDTH)) lastWidth = o.repaint(RP_MOVE_WIDTH)->text;
        }
        EXPECT_EQ(columnsAt.size(), 30u);
        EXPECT_GT(*columnsAt.rbegin(), 400) << "the last column starts beyond the view";
        // While the first column shows, the last is out of sight: it narrows to nothing, no outline left.
        const size_t from = lastWidth.find("@COFF_"), to = lastWidth.find('@', from + 1);
        ASSERT_NE(to, std::string::npos) << lastWidth;
        lastWidth.replace(from, to + 1 - from, "0");
        std::string init;
        for (const Obj &o : ofKind(all, kEvent))
            for (const Action &a : o.actions)
                if (a.dst == lastWidth) init = a.src;
        EXPECT_EQ(init, "-" + std::to_string(c.cellWidth)) << lastWidth;
        int headers = 0;
        for (const Obj &o : ofKind(all, kButton)) headers += o.repaint(RP_MOVE_X) != nullptr;
        EXPECT_EQ(headers, 30) << "a header above each column";
        // Objects that never move are still cut to the view: the table's bars and background.
        for (const Obj &o : all) {
            if (o.repaint(RP_MOVE_X)) continue;
            EXPECT_LE(o.x + o.w, 400) << o.plcId << " at " << o.x;
        }
    }
}

// ---- Trends -------------------------------------------------------------------------------------------------

std::string trend(const char *rect, const std::string &more) {
    return std::string("<element type=\"trend\">\n<rect>") + rect + "</rect>\n<enable-text-input>true</enable-text-input>\n"
           "<horizontal-axis><scale-length>60000</scale-length><accuracy>1000</accuracy><line-divisions>4</line-divisions>"
           "<label-divisions>2</label-divisions></horizontal-axis>\n"
           "<vertical-axis><scale-start>0</scale-start><scale-end>100</scale-end><line-divisions>2</line-divisions>"
           "<label-divisions>2</label-divisions></vertical-axis>\n" + more + "</element>\n";
}

std::string curve(const char *name, const char *low = nullptr, const char *high = nullptr) {
    std::string s = std::string("<trend-variable><variable-info><expr><var>") + name + "</var></expr>";
    if (low) s += std::string("<scale-start>") + low + "</scale-start><scale-end>" + high + "</scale-end>";
    return s + "</variable-info></trend-variable>\n";
}

TEST_F(Cds2Complex, TrendMacrosCurvesGraphAndButtons) {
    const std::string vars = variable("PLC_PRG.T1", "4,0,2,1") + variable("PLC_PRG.T2", "4,2,2,1");
    // Too narrow once the button column is taken: nothing at all.
    EXPECT_TRUE(painters(convert(page(trend("10,10,120,300", curve("PLC_PRG.T1")), vars))).empty());

    std::vector<Obj> all = convert(page(trend("10,10,410,310", curve("PLC_PRG.T1") + curve("PLC_PRG.T2", "-5", "5")), vars));
    std::vector<Obj> graphs = ofKind(all, kTrendGraph);
    ASSERT_EQ(graphs.size(), 1u);
    ASSERT_NE(graphs[0].repaint(RP_VALUE), nullptr);
    const std::string macro = graphs[0].repaint(RP_VALUE)->text;
    EXPECT_EQ(macro, "@MACROActiveTrends.1") << "the narrow one was no trend";
    EXPECT_EQ(container(macro), "#sp;120,0,30,50,70\n#sfc;0,0,0#\tplc_prg.t1\t0\t100\t\n#sfc;0,0,0#\tplc_prg.t2\t-5\t5\t\n");
    EXPECT_EQ(container("@MACRODisplayedTime.1"), "60");
    EXPECT_EQ(container("@MACROActiveTrendsMouseDownAction.1"), "0");
    // A row of seven picture buttons and a column of seven with text input.
    int pictures = 0;
    for (const Obj &b : ofKind(all, kButton))
        if (const Repaint *r = b.repaint(RP_ITEM)) pictures += r->kind == 4;
    EXPECT_EQ(pictures, 14);
    // "home" puts every curve's scale back.
    CO_writeValue("@MACROActiveTrends[2][2].1", "-50");
    CO_writeValue("@MACROActiveTrends[2][3].1", "50");
    press(410 - 17, 10 + 1 + 6 * 34 + 17, MOUSE_UP);
    EXPECT_EQ(container("@MACROActiveTrends[2][2].1"), "-5");
    EXPECT_EQ(container("@MACROActiveTrends[2][3].1"), "5");
    EXPECT_EQ(container("@MACROActiveTrends[][]Update.1"), "UPDATE");
    // "up" moves both ends of every curve by a fifth of its range.
    press(410 - 17, 10 + 1 + 3 * 34 + 17, MOUSE_UP);
    EXPECT_EQ(container("@MACROActiveTrends[2][2].1"), "-3");
    const std::vector<Obj> step = ofKind(all, kButton);
    bool increments = false;
    for (const Obj &b : step) increments |= find(b, kIncrement) != nullptr;
    EXPECT_TRUE(increments);
}

} // namespace
