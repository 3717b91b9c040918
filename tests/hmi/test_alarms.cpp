// Alarm lists: the configuration reply, the query pieces and the rows of the list text.
#include "hmi/alarm_list.h"

#include "foundation/settings.h"
#include "log_capture.h"
#include "value_stores.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the alarm list code from reply to display: parsing the configuration reply, building the
// query text piece by piece, and formatting history rows. A context carries the generation, the
// list name and the reply through these calls, and the generation selects the reply layout, the
// query prefix and the row format.
struct Context : ALR_ListContext {
    char reply[256] = "";
    // The reply pointer refers to this object's own buffer, so a copied context would still point
    // into the original. Texts put there must fit 256 bytes with their terminator.
    Context(int generation) {
        this->generation = generation;
        shortReply = reply;
        std::strcpy(listName, "L1");
    }
};

// The version is major times 100 plus minor: 1.01 gives 101. The second, fourth and fifth fields
// become overview size, history size and block limit; a sixth, if sent, is the change id, which
// otherwise stays -1. Generation 2 has a heading line first. 21474836.48 would make 2147483648,
// one past the 32-bit signed range, and a minor of 4294967297 would wrap to 1 in 32 bits.
TEST(AlarmConfig, RepliesOfBothGenerations) {
    qpt::LogCapture log;
    struct Case {
        int generation;
        const char *reply;
        int result, version, overview, history, limit, change;
        const char *logged;
    } cases[] = {
        {1, "1.00;12;0;340;50", 1, 100, 12, 340, 50, -1, nullptr},
        {1, "1.01;12;0;340;50;77", 1, 101, 12, 340, 50, 77, nullptr},
        {2, "ALARM STATUS\n2.00;3;0;9;20;5", 1, 200, 3, 9, 20, 5, nullptr},
        {1, "3.00;12;0;340;50", 0, 0, 0, 0, 0, -1, "Alarming: Unsupported Version 300 !"},
        {1, "1.00;12;0", 0, 0, 0, 0, 0, -1, "Failed to parse the response!"},
        {1, "-12", 0, 0, 0, 0, 0, -1, "AL-Error: -12"},
        // Versions out of range are no versions (they overflowed once).
        {1, "99999999999.99999999999;12;0;340;50", 0, 0, 0, 0, 0, -1, "Failed to parse the response!"},
        {1, "21474836.48;12;0;340;50", 0, 0, 0, 0, 0, -1, "Failed to parse the response!"},
        {1, "1.4294967297;12;0;340;50", 0, 0, 0, 0, 0, -1, "Failed to parse the response!"},
    };
    for (const Case &k : cases) {
        Context c(k.generation);
        std::strcpy(c.reply, k.reply);
        EXPECT_EQ(ALR_parseConfig(&c), k.result) << k.reply;
        EXPECT_EQ(c.protocolVersion, k.version) << k.reply;
        EXPECT_EQ(c.overviewSize, k.overview) << k.reply;
        EXPECT_EQ(c.historySize, k.history) << k.reply;
        EXPECT_EQ(c.blockLimit, k.limit) << k.reply;
        EXPECT_EQ(c.changeId, k.change) << k.reply;
        EXPECT_EQ(c.changed, k.result) << "a new value marks the list changed: " << k.reply;
        if (k.logged) {
            EXPECT_NE(log.text().find(k.logged), std::string::npos) << log.text();
        }
    }
}

TEST(AlarmQuery, ListPartAndEncodedValuesWithinTheBuffer) {
    Context one(1), two(2);
    ALR_beginQuery(&one);
    ALR_beginQuery(&two);
    EXPECT_STREQ(one.query, "list=L1");
    EXPECT_STREQ(two.query, "cgiVer=2&list=L1");
    EXPECT_EQ(ALR_appendParam(&two, "&TID=%s", "3,4"), 1);
    // Characters with a meaning in a query are escaped, so the value cannot start another
    // parameter; the comma in "3,4" passes unchanged.
    EXPECT_EQ(ALR_appendParam(&two, "&item=%s", "a&b=c#d%"), 1);
    EXPECT_STREQ(two.query, "cgiVer=2&list=L1&TID=3,4&item=a%26b%3dc%23d%25");
    // A piece that would reach 1499 bytes is left out whole.
    const std::string big(1480, 'x');
    // The query holds 46 characters; "&grp1=" and 1480 more would make 1532, so the call returns 0
    // and leaves the text as it was.
    EXPECT_EQ(ALR_appendParam(&two, "&grp1=%s", big.c_str()), 0);
    EXPECT_STREQ(two.query, "cgiVer=2&list=L1&TID=3,4&item=a%26b%3dc%23d%25");
}

TEST(AlarmRows, StateTextsAndTheColourMarkUp) {
    qpt::resetValueStores();
    QP_Settings.tmz_en = 0; // UTC
    Context c(1);
    c.kind = ALR_HISTORY;
    static const int red[3] = {255, 0, 0};
    ALR_Entry on;
    on.itemId = 4, on.typeId = 9, on.timeOn = 0x5F000000, on.acked = 1, on.colour = red;
    ALR_Entry none;
    none.itemId = 5, none.typeId = 2, none.colour = red;
    std::string row;
    ALR_historyRow(&c, on, 1, row);
    // With the third argument 1 the row opens with the colour mark-up; with 0, as below, the
    // entry's colour is ignored.
    EXPECT_EQ(row.rfind("#sbc;255,0,0#\t4\t9\t\t", 0), 0u) << row;
    EXPECT_NE(row.find("\t--\tACK\n"), std::string::npos) << "on and acknowledged: " << row;
    ALR_historyRow(&c, none, 0, row);
    // Unset times and state show as "--". The exact match also proves that the row text is
    // replaced, not appended to the previous one.
    EXPECT_EQ(row, "5\t2\t\t--\t--\t--\n");
    // A second-generation row stays within its buffer, however long its texts are.
    Context c2(2);
    c2.kind = ALR_HISTORY, c2.pageVersion = 22;
    ALR_Entry big;
    big.alarmText = std::string(5000, 'a');
    for (std::string &t : big.groupText) t = std::string(400, 'g');
    ALR_historyRow(&c2, big, 1, row);
    // Even a shortened row must keep its final newline, which ends it in the list text.
    EXPECT_LT(row.size(), size_t(ALR_ROW2_SIZE));
    EXPECT_EQ(row.back(), '\n');
}

} // namespace
