// The redundant CODESYS V2 controller pair: which unit is shown, the fail mask and the units'
// status values after each piece of news, and the status texts a unit's variable gives.
#include "values/redundancy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int32_t U = RED_UNKNOWN;
constexpr int A = 0, B = 1, NEITHER = -1;

struct Case {
    const char *what;
    RED_State before;
    int current;
    RED_Event event;
    int unit;
    int32_t status;
    // Expected
    RED_State after;
    int open;
    int probe;
};

const Case kCases[] = {
    // The pair as it starts: the unit that answers and says it is active stays.
    {"the master answers active", {{U, U}, 0}, A, RED_EV_READ_OK, A, 1, {{1, U}, 0}, -1, 0},
    {"a read without the status variable changes nothing", {{U, U}, 0}, A, RED_EV_READ_OK, A, U, {{U, U}, 0}, -1, 0},
    {"shown from the slave while the master is active", {{1, U}, 0}, B, RED_EV_READ_OK, B, 0, {{1, 0}, 0}, A, 0},
    {"the slave active and the master standing by", {{0, U}, 0}, B, RED_EV_READ_OK, B, 1, {{0, 1}, 0}, -1, 0},
    // A unit that stops answering hands over at once.
    {"the master stops answering", {{1, 0}, 0}, A, RED_EV_READ_FAILED, A, U, {{U, 0}, RED_FAIL_A}, B, 0},
    {"the slave stops answering", {{0, 1}, 0}, B, RED_EV_READ_FAILED, B, U, {{0, U}, RED_FAIL_B}, A, 0},
    {"both gone: stay and wait for one", {{U, U}, RED_FAIL_B}, A, RED_EV_READ_FAILED, A, U,
     {{U, U}, RED_FAIL_A | RED_FAIL_B}, -1, 0},
    // On the slave while the master is away: nothing moves until the master is found back.
    {"the slave standing by, the master away", {{U, 0}, RED_FAIL_A}, B, RED_EV_READ_OK, B, 0, {{U, 0}, RED_FAIL_A}, -1, 0},
    {"the master still away", {{U, 0}, RED_FAIL_A}, B, RED_EV_PROBE_FAILED, A, U, {{U, 0}, RED_FAIL_A}, -1, 0},
    {"the master is back and active: go back", {{U, 0}, RED_FAIL_A}, B, RED_EV_PROBE_OK, A, 1, {{1, 0}, 0}, A, 0},
    {"the master is back standing by, the slave took over", {{U, 1}, RED_FAIL_A}, B, RED_EV_PROBE_OK, A, 0,
     {{0, 1}, 0}, -1, 0},
    {"both say active: the master is shown", {{1, 1}, 0}, B, RED_EV_READ_OK, B, 1, {{1, 1}, 0}, A, 0},
    // A handover told by the status variable.
    {"the master stands by, the slave's state unknown: ask it", {{1, U}, 0}, A, RED_EV_READ_OK, A, 0, {{0, U}, 0}, -1, 1},
    {"the slave answers active", {{0, U}, 0}, A, RED_EV_PROBE_OK, B, 1, {{0, 1}, 0}, B, 0},
    {"both standing by: stay", {{0, 0}, 0}, A, RED_EV_READ_OK, A, 0, {{0, 0}, 0}, -1, 0},
    {"the slave cannot be asked", {{0, U}, 0}, A, RED_EV_PROBE_FAILED, B, U, {{0, U}, RED_FAIL_B}, -1, 0},
    {"a unit answering again leaves the fail mask", {{U, 0}, RED_FAIL_A | RED_FAIL_B}, B, RED_EV_READ_OK, B, 0,
     {{U, 0}, RED_FAIL_A}, -1, 0},
    // A page that names the pair but is no unit's.
    {"a page of neither unit: the master", {{U, U}, 0}, NEITHER, RED_EV_NONE, -1, U, {{U, U}, 0}, A, 0},
    {"a page of neither unit, the slave active", {{0, 1}, 0}, NEITHER, RED_EV_NONE, -1, U, {{0, 1}, 0}, B, 0},
    {"a page of neither unit, the master away", {{U, U}, RED_FAIL_A}, NEITHER, RED_EV_NONE, -1, U, {{U, U}, RED_FAIL_A}, B, 0},
};

TEST(RedundantPair, DecisionTable) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const RED_Decision d = RED_decide(c.before, c.current, c.event, c.unit, c.status);
        EXPECT_EQ(d.state.status[0], c.after.status[0]);
        EXPECT_EQ(d.state.status[1], c.after.status[1]);
        EXPECT_EQ(d.state.failMask, c.after.failMask);
        EXPECT_EQ(d.open, c.open);
        EXPECT_EQ(d.probe, c.probe);
    }
}

TEST(RedundantPair, StatusTexts) {
    const struct {
        const char *text;
        int32_t status;
    } kTexts[] = {{"1", 1}, {"0", 0}, {" 2", 2}, {"TRUE", 1}, {"false", 0}, {"-3", 0},
                  {"", U}, {"Not available", U}, {nullptr, U}};
    for (const auto &t : kTexts) {
        SCOPED_TRACE(t.text ? t.text : "(null)");
        EXPECT_EQ(RED_statusOf(t.text), t.status);
    }
}

// The start page names the pair; the units are found by their addresses, the pair named again
// keeps what was learnt of it, another pair does not.
TEST(RedundantPair, UnitsByAddress) {
    RED_setPair("http://10.0.0.1/plc/webvisu.htm", "https://Plc-B:81/webvisu.htm", "A:.s", ".t");
    EXPECT_EQ(RED_unitOf("http://10.0.0.1/plc/webvisu.htm"), A);
    EXPECT_EQ(RED_unitOf("HTTPS://plc-b:81/webvisu.htm"), B) << "scheme and host in any case";
    EXPECT_EQ(RED_unitOf("http://user@10.0.0.1/plc/webvisu.htm"), A) << "a user before the host";
    EXPECT_EQ(RED_unitOf("http://10.0.0.1/PLC/webvisu.htm"), NEITHER) << "the path as it stands";
    EXPECT_EQ(RED_unitOf("http://10.0.0.1/plc/webvisu.htm.bak"), NEITHER);
    EXPECT_EQ(RED_unitOf(""), NEITHER);
    EXPECT_STREQ(RED_unit(B)->host, "Plc-B:81");
    EXPECT_EQ(RED_isRedundant(), 1);

    RED_setFailMask(RED_FAIL_A);
    RED_setPair("http://10.0.0.1/plc/webvisu.htm", "https://Plc-B:81/webvisu.htm", "A:.s", ".t");
    EXPECT_EQ(RED_failMask(), RED_FAIL_A) << "the same pair keeps its fail mask";
    RED_setPair("http://10.0.0.1/plc/webvisu.htm", "https://10.0.0.3/webvisu.htm", "A:.s", ".t");
    EXPECT_EQ(RED_failMask(), 0) << "another pair starts afresh";

    char url[RED_URL_SIZE];
    RED_setUrl(A, std::string(2000, 'x').c_str());
    RED_copyUrl(A, url, sizeof url);
    EXPECT_EQ(std::string(url).size(), size_t(RED_URL_SIZE - 1)) << "1023 characters at most";
    RED_clear();
    EXPECT_EQ(RED_isRedundant(), 0);
    RED_copyUrl(A, url, sizeof url);
    EXPECT_STREQ(url, "");
}

} // namespace
