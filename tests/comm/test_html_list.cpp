// HTML list lookups and the lists that fill it.
#include "comm/html_list.h"

#include "foundation/charsets.h"
#include "foundation/datetime.h"
#include "foundation/heaps.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "log_capture.h"
#include "test_env.h"
#include "values/containers.h"
#include "values/input_validation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The tests fill one global name and value list, by hand or from CSV files, and look names up in
// it. The list, the language texts, the SVG setting and the default clock format outlast a test,
// so TearDown puts them back; the trace test restores its working folder and container itself.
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
    // With 1 as the last argument a language text wins over the list entry of the same name; with
    // 0 the list's value is returned.
    EXPECT_EQ(HL_lookup("Title", out, 1), 1);
    EXPECT_STREQ(out, "from the language file");
    EXPECT_EQ(HL_lookup("Title", out, 0), 1);
    EXPECT_STREQ(out, "from the page");
    // A miss shows in three ways: HL_mapName returns 0 but still copies the name to out,
    // HL_resolveText hands back the name, and HL_resolveName returns nullptr, which its callers
    // must check for.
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
    // The PM_AM line of the file sets the clock format as a side effect of the load.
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
    // Names are measured without their folder: pump.svg has 8 characters and fits the limit of 16,
    // a_very_long_picture_name.svg has 28. A refused picture gets a log line and no list entry.
    EXPECT_EQ(SP_checkSvgNames(path.c_str(), 16), 1);
    EXPECT_STREQ(HL_value("Pump"), "pump.svg");
    EXPECT_EQ(HL_value("Long"), nullptr);
    EXPECT_EQ(HL_value("Umlaut"), nullptr);
    EXPECT_NE(log.text().find("a_very_long_picture_name.svg (too long)"), std::string::npos);
    EXPECT_NE(log.text().find(" (Invalid char)"), std::string::npos);
}

// The list's trace line masks a value while a password entry writes, or for a container a
// password entry wrote, by the audit trail's rule; other values are traced as they are.
TEST_F(HtmlListLookups, TraceMasksPasswordValues) {
    // The working folder and the "Secret" container are this test's own: both are put back
    // however it ends, so that the tests after it see neither.
    struct Restore {
        std::string dir = SYS_getWorkingDir();
        ~Restore() {
            SYS_setWorkingDir(dir.c_str());
            CO_resetStore();
        }
    } restore;
    SYS_setWorkingDir(qpt::testDir().c_str());
    // The debug flags are read from uQuill.oem in the working folder, so the folder is changed and
    // the file written before OEM_readSettings.
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/uQuill.oem", "debug.flags=0x200\n"));
    ASSERT_EQ(OEM_readSettings(), 1);
    ASSERT_TRUE(CO_writeValue("Secret", "x"));
    CO_markSecret("Secret");
    qpt::LogCapture log(1);
    HL_add("Plain", "visible1");
    // The flag is global and covers what is added until it is cleared. "Secret" below is added
    // with the flag off and is masked by its container's mark alone.
    VAL_setSecretInput(1);
    HL_add("Typed", "hunter2");
    VAL_setSecretInput(0);
    HL_add("Secret", "s3cr3t");
    OEM_reset();
    std::remove((qpt::testDir() + "/uQuill.oem").c_str());
    const std::string t = log.text();
    // The number in brackets is the value's length, 8 for "visible1"; a masked value still shows
    // its real length.
    EXPECT_NE(t.find("Add LR \"Plain\"=[8]\"visible1\""), std::string::npos) << t;
    EXPECT_NE(t.find("Add LR \"Typed\"=[7]\"***\""), std::string::npos) << t;
    EXPECT_EQ(t.find("hunter2"), std::string::npos) << t;
    EXPECT_EQ(t.find("s3cr3t"), std::string::npos) << t;
    EXPECT_STREQ(HL_value("Typed"), "hunter2") << "the list itself keeps the value";
}

} // namespace
