// Dynamic system variables: names and their case rules, read-only names, heap statistics,
// the copyright list, passwords, and the ICMP ping in a network namespace of the test's own.
#include "values/sysvars.h"

#include "foundation/heaps.h"
#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "netns.h"
#include "test_env.h"
#include "value_stores.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Fixture with two ways to read a name: read() asks the dynamic variables directly, co() goes
// through the container store as other callers do. Tests pick the one whose rule they check, since
// a name that is not dynamic can still exist as a container.
class DynamicSysVars : public ::testing::Test {
  protected:
    void SetUp() override {
        // The init mode is global, and container writes made while it is 1 do not reach live
        // switches. It is therefore cleared before the stores are reset and once more in TearDown.
        CO_setInitMode(0);
        qpt::resetValueStores();
    }
    void TearDown() override { CO_setInitMode(0); }
    static std::string read(const char *name) {
        const char *v = SV_readDynamic(name);
        // Null means that the name is no dynamic variable. It is turned into a marker text because
        // a std::string must not be built from null, and so that the tables can list it as an
        // expected result.
        return v ? v : "<null>";
    }
    static std::string co(const char *name) {
        // The array starts empty, so a read that writes nothing gives an empty text instead of
        // stack contents.
        char out[CO_VALUE_SIZE] = "";
        CO_readValue(name, out);
        return out;
    }
};

TEST_F(DynamicSysVars, NamesAndTheirCase) {
    // A leading @ is accepted, but the lower-case qp_version is not found. A heap index or field
    // that does not exist, as in QP_Heap[9].use, still gives "0", while an index that is not a
    // number makes the whole name unknown.
    const struct {
        const char *name, *want;
    } cases[] = {
        {"QP_VERSION", "148"},       {"@QP_VERSION", "148"},    {"qp_version", "<null>"},
        {"QP_BrowserTypeID", "20"},  {"QP_IsApp", "0"},         {"QP_Unknown", "<null>"},
        {"NotQP_VERSION", "<null>"}, {"QP_Heap[9].use", "0"},   {"QP_Heap[2].other", "0"},
        {"QP_Heap[x].use", "<null>"},
    };
    for (const auto &c : cases) EXPECT_EQ(read(c.name), c.want) << c.name;
    EXPECT_NE(read("QP_SYSTEMTICKS"), "<null>") << "marked any case";
    EXPECT_EQ(read("QP_Heap[2].max"), std::to_string(MU_heapSize(2)));
    EXPECT_EQ(read("QP_Heap[2].max_kb"), std::to_string(MU_heapSize(2) / 1024));
    // If the name were not found, std::stoi would throw on the "<null>" marker, which also fails
    // the test.
    const int random = std::stoi(read("QP_Random"));
    EXPECT_TRUE(random >= 0 && random < 1000000);
}

TEST_F(DynamicSysVars, WritesByRule) {
    // Read-only names swallow writes; they never become plain containers.
    for (const char *name : {"QP_Random", "QP_TEQ_WIDTH", "QP_SystemTicks", "QP_Heap[1].use"}) {
        // A result of 1 means that the write was dealt with, so the store is not asked to keep it.
        // The 0 expected further down leaves the name to the store.
        EXPECT_EQ(SV_writeDynamic("5", name), 1) << name;
        EXPECT_EQ(CO_find(name), nullptr) << name;
    }
    EXPECT_EQ(SV_writeDynamic("1", "QP_NoSuchThing"), 0) << "other QP_ names go on to the store";
    EXPECT_EQ(SV_writeDynamic("1", "NotQP"), 0);
    CO_writeValue("QP_ping_errno", "17");
    EXPECT_EQ(co("QP_ping_errno"), "17");
    // Unless initialising: a page's initial values do not change live switches.
    CO_setInitMode(1);
    CO_writeValue("QP_UpdateAfterCoWrite", "1");
    CO_setInitMode(0);
    EXPECT_EQ(co("QP_UpdateAfterCoWrite"), "0");
    CO_writeValue("QP_UPDATEAFTERCOWRITE", "1");
    EXPECT_EQ(co("QP_UpdateAfterCoWrite"), "1") << "written in any case";
    // TearDown resets only the init mode, so the switch is put back to 0 by hand.
    CO_writeValue("QP_UpdateAfterCoWrite", "0");
    // The loaded code-page name also stays as a plain container.
    EXPECT_EQ(SV_writeDynamic("nofile.txt", "QP_LoadSrvCodePage"), 0);
}

TEST_F(DynamicSysVars, PasswordsReadOnlyAsSetAndAreClearedAfterUse) {
    // A password reads as 1 when set and 0 when not, whichever way it is read. url[4] was never
    // written and shows the 0, so the 1 of url[3] depends on its own index.
    CO_writeValue("QP_LOGIN.pwd", "hunter2");
    CO_writeValue("QP_STATION.url[3].upass", "x");
    EXPECT_EQ(co("QP_LOGIN.pwd"), "1");
    EXPECT_EQ(co("QP_STATION.url[3].upass"), "1");
    EXPECT_EQ(co("QP_STATION.url[4].pwd"), "0");
    EXPECT_STREQ(CO_getValue("QP_STATION.url[3].upass"), "1");
    // Writing the action uses up the password: the same read that gave 1 above gives 0 afterwards.
    CO_writeValue("QP_LOGIN.action", "login.cgi?pwd=");
    EXPECT_EQ(co("QP_LOGIN.pwd"), "0") << "the form's password is gone once sent";
    // The container stays in the store and only its text is emptied. The ASSERT is needed because
    // the next line dereferences the pointer.
    ASSERT_NE(CO_find("QP_LOGIN.pwd"), nullptr);
    EXPECT_STREQ(CO_find("QP_LOGIN.pwd")->value, "");
}

// Alarm table 3: rows by time (2) or by state with the newest first within a state (3).
TEST_F(DynamicSysVars, AlarmTableSort) {
    // Sorting rewrites the row containers in place, so each case has to fill them again with 11,
    // 12, 13, 14. Otherwise it would start from the order the case before it left. Rows count from
    // 1, hence i + 1.
    auto table = [](int sortBy, int ascend, int size) {
        CO_writeValue("$BS12_alm_sortBy.3", std::to_string(sortBy).c_str());
        CO_writeValue("$BS12_alm_ascend.3", std::to_string(ascend).c_str());
        CO_writeValue("$BS12_alm_size.3", std::to_string(size).c_str());
        const int ids[] = {11, 12, 13, 14};
        for (int i = 0; i < 4; ++i) CO_writeValue(("$BS12_atblrow[" + std::to_string(i + 1) + "].3").c_str(),
                                                  std::to_string(ids[i]).c_str());
    };
    // id: date + time, state
    const struct {
        // The sort key is the sum of date and time, not the date first. Alarm 13 has the earliest
        // date, but 50 + 90 = 140 puts it behind alarm 11 with 100 + 5 = 105.
        int id, date, time, state;
    } alarms[] = {{11, 100, 5, 1}, {12, 100, 1, 2}, {13, 50, 90, 1}, {14, 200, 0, 2}};
    for (const auto &a : alarms) {
        // Alarm data is indexed by alarm id and not by row, so a sort has to move only the ids in
        // the rows and this data can be written once for all cases.
        const std::string at = "[" + std::to_string(a.id) + "].3";
        CO_writeValue(("$BS12_alr_date" + at).c_str(), std::to_string(a.date).c_str());
        CO_writeValue(("$BS12_alr_time" + at).c_str(), std::to_string(a.time).c_str());
        CO_writeValue(("$BS8_alr_state" + at).c_str(), std::to_string(a.state).c_str());
    }
    auto order = [&] {
        std::string s;
        for (int i = 1; i <= 4; ++i) s += co(("$BS12_atblrow[" + std::to_string(i) + "].3").c_str()) + " ";
        return s;
    };
    // Turning the direction round for a sort by state reverses the states but not the times within
    // them. State 2 then comes first with 14 (200) before 12 (101), followed by state 1 with 13
    // (140) before 11 (105).
    const struct {
        int sortBy, ascend, size;
        const char *want;
    } cases[] = {
        {2, 1, 4, "12 11 13 14 "}, // 101, 105, 140, 200
        {2, 0, 4, "14 13 11 12 "},
        {3, 1, 4, "13 11 14 12 "}, // state 1 then 2, newest first within each
        {3, 0, 4, "14 12 13 11 "},
        {1, 1, 4, "11 12 13 14 "}, // other kinds sort nothing
        {2, 0, 1, "11 12 13 14 "}, // nor does a table of one row
    };
    for (const auto &c : cases) {
        table(c.sortBy, c.ascend, c.size);
        // The value written is the table number, and the write itself runs the sort, so the rows
        // can be read back straight afterwards.
        CO_writeValue("QP_sort_atblrow", "3");
        EXPECT_EQ(order(), c.want) << c.sortBy << " " << c.ascend << " " << c.size;
    }
}

TEST_F(DynamicSysVars, CopyrightListLoadsOnceFromTheApplicationFolder) {
    // File names are appended to this path without a separator, so it has to end in one.
    char app[SYS_PATH_SIZE];
    SYS_getAppPath(app, sizeof app);
    ASSERT_TRUE(qpt::writeFile(std::string(app) + "copyright_files.txt", "zlib.txt\ngiflib.txt\n"));
    ASSERT_TRUE(qpt::writeFile(std::string(app) + "zlib.txt", "zlib licence"));
    // This first read loads the list, so the file must be written before it, and the change made
    // right after it goes unseen. Indexes count from 0: giflib.txt is the second line.
    EXPECT_EQ(co("QP_copyright_files[1]"), "giflib.txt");
    ASSERT_TRUE(qpt::writeFile(std::string(app) + "copyright_files.txt", "changed\n"));
    EXPECT_EQ(co("QP_copyright_files[0]"), "zlib.txt") << "loaded once per engine reset";
    EXPECT_EQ(co("QP_copyright_files.size"), "2");

    // A negative handle skips the loop and the close, so a missing file and an empty one both give
    // an empty text. RA_getc ends the loop with a negative value.
    auto detail = [] {
        int h = RA_open("RA://copyrights_detail.txt", "rb");
        std::string text;
        for (int c; h >= 0 && (c = RA_getc(h)) >= 0;) text += static_cast<char>(c);
        if (h >= 0) RA_close(h);
        return text;
    };
    CO_writeValue("QP_copyright_files.name", "zlib.txt");
    EXPECT_EQ(detail(), "zlib licence");
    EXPECT_EQ(co("QP_copyright_files.name"), "zlib.txt") << "also kept as a plain container";
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/secret.txt", "not for pages"));
    // Each name here carries a folder part. The text held "zlib licence" before the loop, so the
    // empty result for the first name shows that a refused name also clears what was there.
    for (const char *name : {"../secret.txt", "/etc/passwd", "sub/zlib.txt"}) {
        CO_writeValue("QP_copyright_files.name", name);
        EXPECT_EQ(detail(), "") << name;
    }
}

// ---- Ping ---------------------------------------------------------------------------------------------

// Runs the pings in a child inside a network namespace of its own with loopback up, where
// datagram pings are open to every group.
TEST(Ping, AnswersInANamespaceOfItsOwn) {
    const int r = qpt::inNetns(
        [] {
            // If the file cannot be opened, the pings still run with the range that is already
            // set.
            if (FILE *range = std::fopen("/proc/sys/net/ipv4/ping_group_range", "w")) {
                std::fputs("0 2147483647", range);
                std::fclose(range);
            }
            const struct {
                const char *address;
                int expected;
            } pings[] = {{"127.0.0.1", 0}, {"", 22}, {"300.1.2.3", 22}};
            for (int i = 0; i < int(std::size(pings)); ++i)
                if (const int got = SV_ping(pings[i].address); got != pings[i].expected) {
                    std::fprintf(stderr, "ping \"%s\": %d\n", pings[i].address, got);
                    // The index is raised by one because 0 stands for success. A result of 3, for
                    // example, points to 300.1.2.3.
                    return i + 1;
                }
            return 0;
        },
        {.routes = qpt::NetnsRoutes::Loopback});
    // This has to come before the comparison, so that a system that gives the test no namespace
    // skips it instead of failing it.
    QPT_SKIP_WITHOUT_NETNS(r);
    EXPECT_EQ(r, 0) << "1: loopback did not answer, 2: nothing to resolve was not 22, "
                       "3: not an address and no name was not 22";
}

} // namespace
