// Calendar names: the global fields, the indexed calculators and the time parser, read and
// written through the container calls as pages do.
#include "values/calendar.h"

#include "foundation/datetime.h"
#include "value_stores.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Calendar : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetValueStores();
        DT_setTimeZoneFlag(0); // UTC: results do not depend on the machine's zone
    }
    static void write(const std::string &name, const std::string &text) {
        CO_writeValue(("QP_Calendar." + name).c_str(), text.c_str());
    }
    static std::string read(const std::string &name) {
        char out[256];
        CO_readValue(("QP_Calendar." + name).c_str(), out);
        return out;
    }
    // An indexed date: the day, month and year containers of suffix "_INDCO.a".
    static void date(int year, int month, int day) {
        write("day_INDCO.a", std::to_string(day));
        write("month_INDCO.a", std::to_string(month));
        write("year_INDCO.a", std::to_string(year));
    }
};

TEST_F(Calendar, IndexedCalculators) {
    struct Case {
        int year, month, day;
        const char *field, *expect;
    } cases[] = {
        {2024, 1, 1, "daysInMonth", "29"},
        {1900, 1, 1, "daysInMonth", "28"},
        {2024, 0, 1, "daysInMonthBefore", "31"},
        {2021, 0, 1, "Cweek", "53"},        // a Friday: the last week of 2020
        {2018, 0, 1, "Cweek", "1"},         // a Monday
        {2020, 11, 31, "Cweek", "53"},      // late December stays in its year
        {2021, 2, 3, "Cweek.currStartDay", "1"},    // Wednesday 3 March: Monday 1 March
        {2021, 2, 3, "Cweek.prevStartMonth", "1"},  // the week before starts in February
        {2021, 2, 3, "Cweek.prevStartDay", "22"},
        {2020, 11, 30, "Cweek.nextStartYear", "2021"},
        {2021, 6, 1, "Wday1InMonth", "4"},  // 1 July 2021 was a Thursday
        {1960, 6, 1, "Wday1InMonth", ""},   // outside 1970..2100
    };
    for (const Case &c : cases) {
        date(c.year, c.month, c.day);
        EXPECT_EQ(read(std::string(c.field) + "_INDCO.a"), c.expect) << c.field << " " << c.year << "-" << c.month + 1
                                                                    << "-" << c.day;
    }
    EXPECT_EQ(CAL_weekStartDay(2021, 2, 0, 0), -1);
    EXPECT_EQ(CAL_weekStartDay(2021, 2, 3, 8), -1);
}

TEST_F(Calendar, TimeTextsWithAmAndPm) {
    write("time", "7:05:00 PM");
    EXPECT_EQ(read("hour"), "19");
    EXPECT_EQ(read("minute"), "05");
    EXPECT_EQ(read("second"), "00");
    write("time", "7:05 PM"); // four fields: the time stays, the text is stored
    EXPECT_EQ(read("hour"), "19");
    EXPECT_EQ(read("time"), "7:05 PM");
    write("time", "12:30:00 AM");
    EXPECT_EQ(read("hour"), "00");
    write("time", "8:15");
    EXPECT_EQ(read("hour"), "08");
    EXPECT_EQ(read("second"), "00");
}

TEST_F(Calendar, TimestampsBothWays) {
    write("timestamp", "1614729600"); // 3 March 2021 00:00 UTC
    write("action", "GET_TS");
    EXPECT_EQ(read("day"), "03");
    EXPECT_EQ(read("month"), "2");
    EXPECT_EQ(read("year"), "2021");
    EXPECT_EQ(read("wday"), "3");
    write("wday", "0"); // read-only
    EXPECT_EQ(read("wday"), "3");
    write("hour", "1");
    write("time", "");
    write("action", "SET_TS");
    EXPECT_EQ(read("timestamp"), "1614733200");

    // The indexed form keeps its fields in plain containers.
    write("timestamp_INDCO.b", "86400");
    write("action_INDCO.b", "GET_TS");
    EXPECT_EQ(read("day_INDCO.b"), "02");
    EXPECT_EQ(read("year_INDCO.b"), "1970");
    write("day_INDCO.b", "3");
    write("action_INDCO.b", "SET_TS");
    EXPECT_EQ(read("timestamp_INDCO.b"), "172800");
}

TEST_F(Calendar, UnknownFieldsArePlainContainers) {
    write("zone_note", "kept");
    EXPECT_EQ(read("zone_note"), "kept");
    write("timezone_name", std::string(60, 'z')); // too long: ignored
    EXPECT_EQ(read("timezone_name"), "");
    write("timezone_name", "CET");
    EXPECT_EQ(read("timezone_name"), "CET");
}

} // namespace
