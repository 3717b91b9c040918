// Platform time: clock resolutions agree, texts have their fixed forms, the tick count is
// monotonic, and the start-up time block describes the zone the system reports.
#include "foundation/platform_time.h"
#include "locales.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(PlatformTime, ResolutionsAgree) {
    int64_t s = SYS_time();
    int64_t ms = SYS_timeMs();
    int64_t us = SYS_timeUs();
    EXPECT_GE(ms / 1000, s);
    EXPECT_LE(ms / 1000 - s, 1);
    EXPECT_GE(us / 1000, ms);
    EXPECT_LE(us / 1000 - ms, 1000);
    int part = SYS_msPart();
    EXPECT_GE(part, 0);
    EXPECT_LE(part, 999);
}

TEST(PlatformTime, FormatHasTwoDigitFieldsAndFourDigitYear) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    char out[32];
    EXPECT_EQ(SYS_formatTime(out, sizeof out, t), 19);
    EXPECT_STREQ(out, "05.03.2024 07:08:09");
    EXPECT_EQ(SYS_formatTime(out, 6, t), 5);
    EXPECT_STREQ(out, "05.03");
    EXPECT_EQ(SYS_formatNow(out, sizeof out), 19);
    int year = 0, month = 0;
    SYS_nowParts(&year, &month, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(out).substr(3, 7),
              (month < 10 ? "0" : "") + std::to_string(month) + "." + std::to_string(year));
}

// HTTP dates have English names in every locale a host may have set; cookies write theirs with
// dashes.
TEST(PlatformTime, HttpDateInAnyLocale) {
    struct Case {
        const char *text;
        int64_t seconds; // -1: not a date
    } cases[] = {
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 05 Mar 2024 07:08:09 GMT", 1709622489},
        {"Tue, 05-Mar-2024 07:08:09 GMT", 1709622489},
        {"tue, 05 mar 2024 07:08:09 GMT", 1709622489},
        {"Di, 05 Mär 2024 07:08:09 GMT", -1},
        {"Tue, 05 Mar 2024", -1},
        {"Tue, 32 Mar 2024 07:08:09 GMT", -1},
        {"Tue, 05 Mar 2024 24:08:09 GMT", -1},
        {"", -1},
    };
    auto check = [&](const char *locale) {
        SCOPED_TRACE(locale);
        EXPECT_STREQ(SYS_httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
        EXPECT_STREQ(SYS_httpDate(1709622489), "Tue, 05 Mar 2024 07:08:09 GMT");
        for (const Case &c : cases) {
            int64_t s = -2;
            EXPECT_EQ(SYS_parseHttpDate(c.text, &s), c.seconds >= 0) << c.text;
            if (c.seconds >= 0) {
                EXPECT_EQ(s, c.seconds) << c.text;
            }
        }
    };
    check("C");
    if (qpt::useGermanLocale()) check("de_DE");
    qpt::useCLocale();
}

TEST(PlatformTime, TickCountIsMonotonicAndSleepsWait) {
    uint32_t a = SYS_tickCount();
    SYS_sleep(30);
    uint32_t b = SYS_tickCount();
    EXPECT_GE(uint32_t(b - a), 25u);
    EXPECT_LT(uint32_t(b - a), 5000u);
}

TEST(PlatformTime, TimeBlockDescribesTheZone) {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    SYS_initTimeZone();
    qpt::LogCapture log(1);
    SYS_logTimeInfo();
    std::string text = log.text();
    for (const char *line :
         {"-- Time Info --\n", "Zone difference in min. from UTC:\t-60\n", "Daylight bias:\t\t\t\t-60\n",
          "Daylight savings:\t\t\tYES\n", "Standard name:\t\t\t\tCET\n", "Dayligh name:\t\t\t\tCEST\n",
          "Time zone name:\t\t\t\tCET\n", "---------------\n\n", "Plus milliseconds:\t\t\t"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // Daylight time in this zone begins on the last Sunday of March at 02:00 standard time,
    // which the local clock shows as 03:00.
    size_t at = text.find("Daylight date:\t\t\t\tSun ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find(" 03:00:00\n", at), std::string::npos) << text.substr(at, 60);
    setenv("TZ", "UTC0", 1);
    SYS_initTimeZone();
}
