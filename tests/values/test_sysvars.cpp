// System-variable table and engine clock.
#include "values/sysvars.h"

#include "foundation/platform_time.h"
#include "foundation/datetime.h"
#include "foundation/settings.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

std::atomic<uint32_t> g_ticks{100000};
uint32_t fakeTicks() {
    return g_ticks.load();
}

// The clock runs on a fake tick source; the hooks are installed as at an engine reset.
class SysVars : public ::testing::Test {
  protected:
    void SetUp() override {
        g_ticks = 100000;
        SYS_setTickSource(fakeTicks);
        CO_setInitMode(0);
        SV_installHooks();
        QP_Settings.inactivity_to_sec = 0;
        QP_Settings.inactivity_pts_ms = 0;
        SV_setPollTimeSubstitute(0);
    }
    void TearDown() override {
        SYS_setTickSource(nullptr);
        QP_Settings.inactivity_to_sec = 0;
        QP_Settings.inactivity_pts_ms = 0;
    }

    static std::string read(const char *name) {
        char out[256] = "unchanged";
        const char *text = SV_readByName(name, out);
        return text ? text : "(null)";
    }
};

TEST_F(SysVars, FindSkipsOneLeadingMarkerAndComparesExactly) {
    struct Case {
        const char *name;
        const char *row; // null: no row
    } cases[] = {
        {"QP_Volume", "QP_Volume"},         {"@QP_Volume", "QP_Volume"},
        {"#QP_Volume", "QP_Volume"},        {"qp_volume", nullptr},
        {"@@QP_Volume", nullptr},           {"QP_Volume ", nullptr},
        {"QP_CursorHide", "QP_CursorHide"}, {"", nullptr},
    };
    for (const Case &c : cases) {
        SysVarEntry *row = SV_find(c.name);
        if (c.row) {
            ASSERT_NE(row, nullptr) << c.name;
            EXPECT_STREQ(row->name, c.row);
        } else {
            EXPECT_EQ(row, nullptr) << c.name;
        }
    }
    EXPECT_EQ(SV_find(nullptr), nullptr);
    ASSERT_NE(SV_find("QP_CursorHide"), nullptr);
    ASSERT_NE(SV_find("GUI_VERSION"), nullptr);
    EXPECT_EQ(SV_find("GUI_VERSION")->flags, 1u);
}

TEST_F(SysVars, StaticAndEngineRows) {
    struct Case {
        const char *name;
        const char *value;
    } cases[] = {
        {"QP_APP_VERSION", "1.6.51.166"},
        {"QP_APP_NAME", "Quillpane"},
        {"QP_APP_LONGNAME", "Kestrelwork Quillpane"},
        {"QP_PLATFORM", "uQXP"},
        {"QP_PercoConfigViewEn", "1"},
        {"AUTOINCRCO", "0"},
        {"QP_InactivityCounter", "0"},
        {"QP_Contrast", "(null)"}, // a row without reader
        {"NoSuchVariable", "(null)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(c.name), c.value) << c.name;
    // Without a caller buffer the text comes from the row's own buffer.
    EXPECT_STREQ(SV_readByName("QP_APP_NAME", nullptr), "Quillpane");
    // An integer row prints into the caller's buffer, else into the shared one.
    SV_writeByName("QP_PM_AM", "1");
    EXPECT_EQ(read("QP_PM_AM"), "1");
    EXPECT_STREQ(SV_readByName("QP_PM_AM", nullptr), "1");
    EXPECT_EQ(DT_defaultFormat(), 1); // the default format of the date and time texts
    SV_writeByName("QP_PM_AM", "0");
    char text[8];
    EXPECT_EQ(SV_getText("QP_APP_NAME", text, sizeof text), 1);
    EXPECT_STREQ(text, "Quillpa");
    EXPECT_EQ(SV_getText("NoSuchVariable", text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

TEST_F(SysVars, WritesByRow) {
    EXPECT_EQ(SV_writeByName("NoSuchVariable", "1"), nullptr);
    EXPECT_EQ(SV_writeByName("QP_Contrast", "1"), nullptr); // no writer
    EXPECT_EQ(SV_writeByName("QP_APP_NAME", "x"), nullptr);
    const char *text = "12";
    EXPECT_EQ(SV_writeByName("AUTOINCRCO", text), text);
    EXPECT_EQ(read("AUTOINCRCO"), "12");
    CO_setInitMode(1);
    EXPECT_EQ(SV_writeByName("AUTOINCRCO", "99"), std::string("99")); // swallowed but handled
    EXPECT_EQ(SV_writeByName("GUI_VERSION", "3"), nullptr);           // flags 1, but no writer
    CO_setInitMode(0);
    EXPECT_EQ(read("AUTOINCRCO"), "12");
}

TEST_F(SysVars, InactivityCountersSetEachOther) {
    SV_writeByName("QP_InactivityCounterMin", "2");
    EXPECT_EQ(read("QP_InactivityCounter"), "120");
    EXPECT_EQ(read("QP_InactivityCounterMin"), "2");
    SV_writeByName("QP_InactivityCounter", "125");
    EXPECT_EQ(read("QP_InactivityCounterMin"), "2");
    SV_writeByName("QP_InactivityCounter", "-5");
    EXPECT_EQ(read("QP_InactivityCounter"), "0");
    SV_writeByName("QP_InactivityCounter", "99999999999999"); // clamped, not wrapped
    EXPECT_NE(read("QP_InactivityCounter"), "0");
    // The clock goes on from the value written.
    SV_writeByName("QP_InactivityCounter", "10");
    g_ticks += 5000;
    SV_tickClock();
    EXPECT_EQ(read("QP_InactivityCounter"), "15");
    SV_noteInput();
    EXPECT_EQ(read("QP_InactivityCounter"), "0");
}

TEST_F(SysVars, BlinkFollowsCyclesAndRunningTimeFollowsSeconds) {
    SV_tickClock();
    std::string blink = read("BLINKCO");
    const unsigned long cycles = std::stoul(read("AUTOINCRCO"));
    SV_tickClock(); // same millisecond: a new cycle all the same
    EXPECT_NE(read("BLINKCO"), blink);
    EXPECT_EQ(read("AUTOINCRCO"), std::to_string(cycles + 1));
    unsigned running = SV_runningSeconds();
    g_ticks += 3000;
    SV_tickClock();
    EXPECT_EQ(SV_runningSeconds(), running + 3);
    EXPECT_EQ(read("QP_RunningTime"), std::to_string(running + 3));
}

TEST_F(SysVars, InactivitySwitchesThePollPeriod) {
    QP_Settings.inactivity_to_sec = 10;
    QP_Settings.inactivity_pts_ms = 5000;
    SV_tickClock();
    g_ticks += 10000;
    SV_tickClock();
    EXPECT_EQ(SV_pollTimeSubstitute(), 0u); // 10 seconds do not exceed 10
    g_ticks += 1000;
    SV_tickClock();
    EXPECT_EQ(SV_pollTimeSubstitute(), 5000u);
    EXPECT_EQ(read("QP_InactivityCounter"), "11");
    SV_noteInput();
    EXPECT_EQ(SV_pollTimeSubstitute(), 0u);
    // Inactivity starts again at the next cycle; minutes follow once per second.
    SV_tickClock();
    g_ticks += 61000;
    SV_tickClock();
    EXPECT_EQ(read("QP_InactivityCounterMin"), "1");
}

TEST_F(SysVars, TicksWrapLikeA32BitCounter) {
    g_ticks = 0xFFFFF000u;
    SV_writeByName("QP_InactivityCounter", "0");
    g_ticks += 0x2000; // wraps past zero
    SV_tickClock();
    EXPECT_EQ(read("QP_InactivityCounter"), "8");
}

} // namespace
