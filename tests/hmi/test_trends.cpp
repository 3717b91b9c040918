// Trend views on a trend-graph object read from a page: lists, samples in time order, trend
// files in every form the reader takes, and the view variables from a table.
#include "hmi/trends.h"

#include "engine/objects.h"
#include "foundation/heaps.h"
#include "log_capture.h"
#include "painters/trend_graph.h"
#include "test_env.h"
#include "tests/painters/painter_page.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class TrendView : public qpt::PainterPage {
  protected:
    void SetUp() override {
        PainterPage::SetUp();
        freshValues();
        MU_initHeap3();
        MU_initHeap4();
    }
    // A graph of 200 x 100 whose data record names the macro; its object after one drawing.
    OB_Object *graph(const std::string &macro) {
        EM_clearView(); // the page's objects go, as a page change does
        qpt::resetPageReader();
        TEQ_setReaderState(105);
        qpt::makeView(220, 120, kSentinel);
        qpt::PageBuilder b;
        b.header().dimension(220, 120);
        qpt::painterHeader(b, "IGraphicP", 0, 0, 200, 100);
        qpt::writeLists(b, {{5, 5, macro}});
        b.endMarker();
        EXPECT_GE(load(b), 0);
        drawAll();
        return OB_getObj(0);
    }
    // A container the page would show (reading makes it), then written as the page writes.
    static void set(const std::string &name, const std::string &value) {
        char old[CO_VALUE_SIZE];
        CO_readValue(name.c_str(), old);
        CO_writeValue(name.c_str(), value.c_str());
    }
    static std::string get(const std::string &name) {
        char v[CO_VALUE_SIZE];
        CO_readValue(name.c_str(), v);
        return v;
    }
    // A graph on macro that shows the one trend "T" (0 to 100); null when it is missing.
    EM_Trend *trendT(const std::string &macro, OB_Object **graphOut) {
        OB_Object *ob = graph(macro);
        *graphOut = ob;
        set(macro, "T\t0\t100\n");
        EM_applyActiveTrends(ob);
        return EM_findTrend(ob, "T");
    }
    static std::vector<int64_t> times(EM_Trend *t) {
        std::vector<int64_t> out;
        for (LST_Node *n = t->samples->head; n; n = n->next) out.push_back(EM_sampleTime(static_cast<EM_Sample *>(n->data)));
        return out;
    }
};

TEST_F(TrendView, ListsMergeByNameColourInTurnAndApplyOnlyWhenChanged) {
    OB_Object *ob = graph("@MACROOFSTActiveTrends.7");
    EM_TrendView *v = EM_viewOf(ob);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, 3);
    set("@MACROOFSTActiveTrends.7", "#sp;10;40\\nA\t0\t10\nB\t-5\t5\n#sfc;1,2,3#\tC\t0\t1\t1,2,3\n");
    EXPECT_EQ(EM_applyActiveTrends(ob), 1);
    EXPECT_EQ(EM_applyActiveTrends(ob), 0) << "the same text again changes nothing";
    ASSERT_EQ(LST_count(&v->trends), 3);
    EM_Trend *a = EM_findTrend(ob, "A"), *bt = EM_findTrend(ob, "B"), *c = EM_findTrend(ob, "C");
    ASSERT_TRUE(a && bt && c) << "a leading '#' field is skipped and the name follows";
    // Colours without a colour field run blue, green, red over the engine; the third has its own.
    EXPECT_NE(a->colour, bt->colour);
    EXPECT_EQ(c->colour, 0x030201u);
    EXPECT_EQ(bt->valueMin, -5);
    EXPECT_EQ(get("@MACROOFSTActiveTrends[2][1].7"), "B");
    // The same name keeps its samples when a list names it again.
    EM_storeSample(a, v, 1000, 1.5);
    set("@MACROOFSTAvailableTrends.7", "A\t0\t20\t255,0,0\n");
    EM_applyAvailableTrends(ob);
    EXPECT_EQ(LST_count(&v->trends), 1) << "an available list drops the trends it does not name";
    EXPECT_EQ(EM_findTrend(ob, "A")->samples->count, 1);
    EXPECT_EQ(EM_applyActiveTrends(ob), 1) << "an available list in between applies the active one again";
}

TEST_F(TrendView, SeparatorCharactersAreReplacedWhole) {
    struct Case {
        const char *what, *list, *name;
    };
    // U+00A7 separates fields and U+00A2 lines; U+0222 ("\xC8\xA2") and U+0227 hold the same
    // continuation bytes and stay. A text that is not UTF-8 has them as single bytes.
    const Case cases[] = {
        {"UTF-8 separators", "\xC8\xA2x\xC8\xA7\xC2\xA7" "0\xC2\xA7" "10\xC2\xA2", "\xC8\xA2x\xC8\xA7"},
        {"single bytes in Windows-1252", "Gr\xFC\xDF" "e\xA7" "0\xA7" "10\xA2", "Gr\xFC\xDF" "e"},
        {"a lead byte alone is kept in Windows-1252", "\xC2\xA7" "0\xA7" "10\xA2", "\xC2"},
    };
    int number = 20;
    for (const Case &c : cases) {
        const std::string macro = "@MACROOFSTActiveTrends." + std::to_string(++number); // a view for each
        OB_Object *ob = graph(macro);
        EM_TrendView *v = EM_viewOf(ob);
        ASSERT_NE(v, nullptr);
        set(macro, c.list);
        EXPECT_EQ(EM_applyActiveTrends(ob), 1) << c.what;
        ASSERT_EQ(LST_count(&v->trends), 1) << c.what;
        const EM_Trend *t = EM_findTrend(ob, c.name);
        ASSERT_NE(t, nullptr) << c.what << ": " << get("@MACROOFSTActiveTrends[1][1]." + std::to_string(number));
        EXPECT_EQ(t->valueMax, 10) << c.what;
    }
}

// Sorting after a load puts every shown trend's samples back in time order; the nodes stay.
TEST_F(TrendView, SortingAfterALoadRestoresTimeOrder) {
    OB_Object *ob = nullptr;
    EM_Trend *t = trendT("@MACROOFTActiveTrends.5", &ob);
    ASSERT_NE(t, nullptr);
    EM_TrendView *v = EM_viewOf(ob);
    for (int64_t at : {100, 200, 300, 400}) EM_storeSample(t, v, at, double(at));
    LST_Node *first = t->samples->head;
    std::swap(first->data, t->samples->tail->data); // as a sample reused out of turn leaves them
    std::swap(first->next->data, first->next->next->data);
    EM_sortAll(ob);
    EXPECT_EQ(times(t), (std::vector<int64_t>{100, 200, 300, 400}));
    EXPECT_EQ(t->samples->head, first);
    EXPECT_STREQ(EM_getVar(v, "LoadDatasBargraphValue."), "97");
}

TEST_F(TrendView, SamplesStayInTimeOrder) {
    OB_Object *ob = nullptr;
    EM_Trend *t = trendT("@MACROOFTActiveTrends.4", &ob);
    ASSERT_NE(t, nullptr);
    EM_TrendView *v = EM_viewOf(ob);
    for (int64_t at : {100, 200, 300, 150, 160, 170, 50, 0}) EXPECT_EQ(EM_storeSample(t, v, at, double(at)), 1);
    EXPECT_EQ(times(t), (std::vector<int64_t>{50, 100, 150, 160, 170, 200, 300})) << "a time of 0 is ignored";
    EM_storeSample(t, v, 160, 7.0); // the same time replaces the value in the middle
    EM_storeSample(t, v, 300, 8.0); // and at the end
    EXPECT_EQ(LST_count(t->samples), 7);
    EXPECT_EQ(EM_findSampleAt(t, 165)->value, 7.0);
    EXPECT_EQ(EM_findSampleAt(t, 10)->value, 50.0) << "before the first: the first";
    // Clearing heap 3 empties the offline views' lists without touching released memory.
    MU_clearHeap3();
    EXPECT_EQ(LST_count(t->samples), 0);
    EXPECT_EQ(EM_storeSample(t, v, 400, 1.0), 1);
}

TEST_F(TrendView, VariablesFromATable) {
    OB_Object *ob = graph("@MACROOFSTActiveTrends.5");
    EM_TrendView *v = EM_viewOf(ob);
    struct Case {
        int64_t start, end;
        const char *word, *value;
        int64_t wantStart, wantEnd;
    };
    const Case cases[] = {
        {1000, 4600, "Scroll", "10", 1360, 4960},   // 10 % of an hour forward
        {1000, 4600, "Scroll", "-100", 0, 3600},    // back by more than the start: at 0
        {1000, 4600, "Scroll", "101", 1000, 4600},  // out of range: nothing
        {1000, 1020, "Zoom", "100", 1005, 1015},    // in to the 10-second floor
        {1000, 1010, "Zoom", "100", 1000, 1010},    // at the floor: nothing
        {1000, 1100, "Zoom", "-50", 975, 1125},     // out by a quarter each side
    };
    for (const Case &c : cases) {
        EM_setWindow(ob, c.start, c.end);
        set(std::string("@MACROOFST") + c.word + ".5", c.value);
        EXPECT_EQ(v->windowStart, c.wantStart) << c.word << " " << c.value;
        EXPECT_EQ(v->windowEnd, c.wantEnd) << c.word << " " << c.value;
        EXPECT_EQ(get(std::string("@MACROOFST") + c.word + ".5"), "") << "the view takes the write";
    }
    set("@MACROOFSTUpdateTime.5", "5");
    set("@MACROOFSTUpdateTime.5", "1");
    EXPECT_EQ(v->updateTime, 5u) << "1 keeps the interval";
    EXPECT_EQ(get("@MACROOFSTUpdateTime.5"), "1") << "while the container shows it";
    EM_setWindow(ob, 1000000, 1000100);
    v->ready = 1;
    EXPECT_EQ(get("@MACROOFSTXMin.5"), "1000000");
    char mid[40];
    EM_formatTime(ob, mid, sizeof mid, 1000050);
    EXPECT_EQ(get("@MACROOFSTXTime[5.5"), mid);
    EXPECT_EQ(get("@MACROOFSTXTime[11.5"), "") << "other tenths leave the text";
    EM_setWindow(ob, 500, 500);
    EXPECT_EQ(v->windowStart, 1000000) << "an empty window is refused";
    EM_setWindow(ob, -5, 500);
    EXPECT_EQ(v->windowStart, 1000000) << "a negative start is refused";
}

class TrendFiles : public TrendView {
  protected:
    std::string path(const char *name) { return qpt::testDir() + "/" + name; }
    OB_Object *offline() {
        OB_Object *ob = graph("@MACROOFSTActiveTrends.9");
        set("@MACROOFSTAvailableTrends.9", "");
        set("@MACROOFSTAvailableTrendsHeadered.9", "");
        return ob;
    }
};

TEST_F(TrendFiles, RowsHoldEveryTrendAtEachTimeAndReadBack) {
    OB_Object *ob = offline();
    EM_TrendView *v = EM_viewOf(ob);
    set("@MACROOFSTActiveTrends.9", "P\t0\t10\t255,0,0\nQ\t0\t20\t0,0,255\n");
    EM_applyActiveTrends(ob);
    EM_Trend *p = EM_findTrend(ob, "P"), *q = EM_findTrend(ob, "Q");
    EM_storeSample(p, v, 100, 1.5);
    EM_storeSample(q, v, 100, 2);
    EM_storeSample(q, v, 101, 12.5);
    EM_storeSample(p, v, 102, 3, 1); // a text sample is written as a plain number
    const std::string file = path("t.csv");
    ASSERT_EQ(EM_writeTrendFile(file.c_str(), ob, 0), 1);
    const std::string text = qpt::readFile(file);
    char d[40], t[40];
    EM_formatDate(ob, d, sizeof d, 101);
    EM_formatTime(ob, t, sizeof t, 101);
    EXPECT_NE(text.find("2;\nP\t0\t10\t255,0,0;\nQ\t0\t20\t0,0,255;\n\n#!(s);Date;Time;P;Q;\n100;"), std::string::npos) << text;
    EXPECT_NE(text.find("\n101;" + std::string(d) + ";" + t + "; ;12.5;\n"), std::string::npos) << text;
    EXPECT_NE(text.find(";3; ;\n"), std::string::npos) << text;
    ASSERT_EQ(EM_writeTrendFile(path("late.csv").c_str(), ob, 200), 1);
    const std::string late = qpt::readFile(path("late.csv"));
    EXPECT_EQ(late.substr(late.size() - 10), "Time;P;Q;\n") << "no rows";

    OB_Object *back = graph("@MACROOFSTActiveTrends.10");
    set("@MACROOFSTAvailableTrends.10", "");
    set("@MACROOFSTAvailableTrendsHeadered.10", "");
    ASSERT_EQ(EM_readTrendFile(back, file.c_str()), 1);
    EM_Trend *q2 = EM_findTrend(back, "Q");
    ASSERT_NE(q2, nullptr);
    EXPECT_EQ(times(q2), (std::vector<int64_t>{100, 101}));
    EXPECT_EQ(EM_findTrend(back, "P")->colour, 0x0000FFu);
}

TEST_F(TrendFiles, TheReaderTakesItsFormsAndRefusesOthers) {
    struct Case {
        const char *name, *text;
        int result;
        const char *trend;
        std::vector<int64_t> times;
    };
    std::string many = "#!Torvane_SavedTrendFile;Version_4;x;QP_Ver.1;\n25;\n";
    for (int i = 1; i <= 25; ++i) many += "N" + std::to_string(i) + "\t0\t1\t1,1,1;\n";
    many += "\n#!(s);Date;Time;\n7;d;t;1;\n";
    const Case cases[] = {
        {"version 2", "Torvane_SavedTrendFile;Version_2\n1;\nV\t0\t9\t1,2,3;\n#!Date;V\n"
                      "01.01.2020 00:00:10;1.5;\n01.01.2020 00:00:20;S=2;\n",
         1, "V", {0, 10}},
        {"comma decimals and 64-bit times", "#!Torvane_SavedTrendFile;Version_4;a;QP_Ver.1;\n1;\nW\t0\t9\t1,2,3;\n\n"
                                            "#!(s);Date;Time;W;\n5000000000;d;t;12,5;\n0;d;t;1;\n",
         1, "W", {5000000000}},
        {"twenty of twenty-five", many.c_str(), 1, "N1", {7}},
        {"unsupported", "Some;Other;File\n1;\nX\t0\t9\n", 0, nullptr, {}},
    };
    int viewNumber = 20;
    for (const Case &c : cases) {
        const std::string file = path("case.csv");
        ASSERT_TRUE(qpt::writeFile(file, c.text));
        const std::string macro = "@MACROOFSTActiveTrends." + std::to_string(++viewNumber);
        OB_Object *ob = graph(macro);
        set("@MACROOFSTAvailableTrends." + std::to_string(viewNumber), "");
        EXPECT_EQ(EM_readTrendFile(ob, file.c_str()), c.result) << c.name;
        if (std::strcmp(c.name, "twenty of twenty-five") == 0) {
            EXPECT_NE(EM_findTrend(ob, "N20"), nullptr);
            EXPECT_EQ(EM_findTrend(ob, "N21"), nullptr);
        }
        if (!c.trend) {
            EXPECT_EQ(LST_count(&EM_viewOf(ob)->trends), 0) << c.name << ": nothing is loaded";
            continue;
        }
        EM_Trend *t = EM_findTrend(ob, c.trend);
        ASSERT_NE(t, nullptr) << c.name;
        if (c.times.size() == 2) {
            EXPECT_EQ(times(t)[1] - times(t)[0], 10) << c.name;
            EXPECT_TRUE(EM_isTextSample(static_cast<EM_Sample *>(t->samples->tail->data))) << c.name;
            EXPECT_EQ(static_cast<EM_Sample *>(t->samples->head->data)->value, 1.5) << c.name;
        } else {
            EXPECT_EQ(times(t), c.times) << c.name;
        }
    }
}

TEST(TrendNames, PageNamesBecomeSafeFileNameComponents) {
    const struct {
        const char *page, *want;
    } cases[] = {{"Main.teq", "Main.teq"}, {"../../etc/passwd", "passwd"}, {"a b/..", "_."}, {"x\\..\\y z", "y_z"},
                 {".hidden", "_hidden"}};
    for (const auto &c : cases) {
        char out[80];
        EM_safePageName(out, sizeof out, c.page);
        EXPECT_STREQ(out, c.want) << c.page;
    }
}

// Trend files are read a line at a time with the stream layer's rules: bytes kept as they are,
// one final "\r" dropped, a long line cut (its rest dropped) and logged, the end flagged.
TEST(TrendLines, FileLinesCutAndEnd) {
    qpt::LogCapture log;
    std::string text = "12345678\xE9X\r\n\r\n0123456789ABC\nlast";
    FILE *f = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    const struct {
        const char *line;
        int end;
    } want[] = {{"12345678\xE9", 0}, {"", 0}, {"012345678", 0}, {"last", 1}};
    for (const auto &w : want) {
        char buf[10];
        int end = 0;
        EXPECT_EQ(EM_fileReadln(buf, sizeof buf, f, &end), int(std::strlen(w.line)));
        EXPECT_STREQ(buf, w.line);
        EXPECT_EQ(end, w.end) << w.line;
    }
    std::fclose(f);
    EXPECT_EQ(log.count("buffer OVF in EM_fileReadln()!"), 2u);
}

// A trend reply's version: "%d.%d" as major x 100 + minor; a part out of range is no version.
TEST(TrendVersions, ReadWithinRange) {
    const struct {
        const char *text;
        int version;
    } cases[] = {{"1.0", 100}, {"2.05", 205}, {"1", 0}, {"x.1", 0}, {"99999999999.1", 0}, {"21474836.48", 0},
                 {"1.99999999999", 0}};
    for (const auto &c : cases) EXPECT_EQ(EM_parseVersion(c.text), c.version) << c.text;
}

} // namespace
