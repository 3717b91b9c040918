// HTML list lookups and the CSV lists that fill it.
#include "comm/html_list.h"

#include "engine/engine_flags.h"
#include "foundation/charsets.h"
#include "foundation/datetime.h"
#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

int collect(const char *name, const char *value, void *data) {
    static_cast<Pairs *>(data)->emplace_back(name, value);
    return 0;
}

Pairs readCsv(const std::string &text, bool quoted) {
    std::string path = qpt::testDir() + "/list.csv";
    qpt::writeFile(path, text);
    ENG_setFlag(ENG_FLAG_CSV_V1, quoted);
    Pairs pairs;
    int h = RES_open(path.c_str(), "rt");
    EXPECT_GE(h, 0);
    SP_loadCsv(path.c_str(), h, collect, &pairs);
    RES_close(h);
    ENG_setFlag(ENG_FLAG_CSV_V1, false);
    return pairs;
}

TEST(Csv, BothForms) {
    const std::string text = "#!-- comment;x\n"
                             "a;1\n"
                             "no separator\n"
                             ";empty name\n"
                             "b;\"x;y \"\"q\"\" z\";rest\n"
                             "c;\"two\n"
                             "lines\"\n"
                             "d;plain;more\n";
    EXPECT_EQ(readCsv(text, false), (Pairs{{"a", "1"},
                                           {"b", "\"x;y \"\"q\"\" z\";rest"},
                                           {"c", "\"two"},
                                           {"d", "plain;more"}}));
    EXPECT_EQ(readCsv(text, true), (Pairs{{"a", "1"}, {"b", "x;y \"q\" z"}, {"c", "two\nlines"}, {"d", "plain"}}));
}

TEST(Csv, CallbackEndsTheReading) {
    std::string path = qpt::testDir() + "/stop.csv";
    qpt::writeFile(path, "a;1\nb;2\nc;3\n");
    int seen = 0;
    int h = RES_open(path.c_str(), "rt");
    int r = SP_loadCsv(path.c_str(), h,
                       [](const char *name, const char *, void *data) {
                           ++*static_cast<int *>(data);
                           return name[0] == 'b' ? 7 : 0;
                       },
                       &seen);
    RES_close(h);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(seen, 2);
}

class HtmlListLookups : public ::testing::Test {
  protected:
    void SetUp() override {
        HL_reset();
        MU_initUtilHeap();
        LR_reset();
    }
    void TearDown() override {
        HL_reset();
        LR_reset();
        QP_Settings.svg_enabled = 0;
        DT_setDefaultFormat(0);
    }
};

TEST_F(HtmlListLookups, LanguageTextThenListThenName) {
    HL_add("Title", "from the page");
    HL_add("Only", "list value");
    LR_add("Title", "from the language file");
    char out[HL_VALUE_SIZE];
    EXPECT_EQ(HL_lookup("Title", out, 1), 1);
    EXPECT_STREQ(out, "from the language file");
    EXPECT_EQ(HL_lookup("Title", out, 0), 1);
    EXPECT_STREQ(out, "from the page");
    EXPECT_EQ(HL_mapName("Missing", out), 0);
    EXPECT_STREQ(out, "Missing");
    EXPECT_STREQ(HL_resolveText("Only"), "list value");
    EXPECT_STREQ(HL_resolveText("Nothing"), "Nothing");
    EXPECT_EQ(HL_resolveName("Nothing"), nullptr);
    EXPECT_EQ(HL_add("", "x"), 0);
    EXPECT_EQ(HL_find(""), nullptr);
}

TEST_F(HtmlListLookups, StaticListAndTwelveHourClock) {
    std::string path = qpt::testDir() + "/static.csv";
    qpt::writeFile(path, "Plant;Line 3\nPM_AM;1\n");
    EXPECT_EQ(SP_loadStaticCsv(path.c_str()), 0);
    EXPECT_STREQ(HL_value("Plant"), "Line 3");
    EXPECT_EQ(DT_defaultFormat(), 1);
    qpt::LogCapture log(1);
    EXPECT_EQ(SP_loadStaticCsv((qpt::testDir() + "/missing.csv").c_str()), -1);
    EXPECT_NE(log.text().find("File not found"), std::string::npos);
}

TEST_F(HtmlListLookups, SvgNames) {
    std::string path = qpt::testDir() + "/pictures.csv";
    qpt::writeFile(path, "img/pump.svg;Pump;x\n"
                         "img/a_very_long_picture_name.svg;Long;x\n"
                         "img/\xc3\xa4.svg;Umlaut;x\n"
                         "img/photo.png;Photo;x\n"
                         "img/valve.SVG;Valve\n");
    EXPECT_EQ(SP_checkSvgNames(path.c_str(), 16), 0) << "only with svg_enabled 2 or more";
    QP_Settings.svg_enabled = 2;
    qpt::LogCapture log(1);
    EXPECT_EQ(SP_checkSvgNames(path.c_str(), 16), 1);
    EXPECT_STREQ(HL_value("Pump"), "pump.svg");
    EXPECT_EQ(HL_value("Long"), nullptr);
    EXPECT_EQ(HL_value("Umlaut"), nullptr);
    EXPECT_NE(log.text().find("a_very_long_picture_name.svg (too long)"), std::string::npos);
    EXPECT_NE(log.text().find(" (Invalid char)"), std::string::npos);
}

} // namespace
