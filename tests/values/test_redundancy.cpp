// The redundant CODESYS V2 controller pair: which unit is shown, the fail mask and the units'
// status values after each piece of news, and the status texts a unit's variable gives.
#include "values/redundancy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int32_t U = RED_UNKNOWN;
constexpr int A = 0, B = 1, NEITHER = -1;

// What the pair knows of one unit: its last status, the reads in a row that said the same, and
// what held.
struct Known {
    int32_t status, streak, held;
};
constexpr Known kNothing{U, 0, U};
constexpr Known kActive{1, RED_HOLD_READS, 1}, kStandby{0, RED_HOLD_READS, 0};
constexpr Known once(int32_t status) {
    return {status, 1, U};
}

RED_State state(Known a, Known b, int32_t failMask = 0, uint32_t sinceSwitch = RED_NEVER) {
    return {{a.status, b.status}, {a.streak, b.streak}, {a.held, b.held}, failMask, sinceSwitch, {0, 0}, 0};
}
// The same with the page's failure limit and the failures counted so far.
RED_State counting(RED_State s, int32_t limit, int32_t failuresA = 0, int32_t failuresB = 0) {
    s.failLimit = limit;
    s.failures[0] = failuresA;
    s.failures[1] = failuresB;
    return s;
}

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
    {"the master answers active", state(kNothing, kNothing), A, RED_EV_READ_OK, A, 1, state(once(1), kNothing), -1, 0},
    {"a read without the status variable changes nothing", state(kNothing, kNothing), A, RED_EV_READ_OK, A, U,
     state(kNothing, kNothing), -1, 0},
    {"the master's third read says active: its status holds", state({1, 2, U}, kNothing), A, RED_EV_READ_OK, A, 5,
     state({5, 3, 1}, kNothing), -1, 0},
    {"shown from the slave while the master said active once: ask it again", state(once(1), kNothing), B,
     RED_EV_READ_OK, B, 0, state(once(1), once(0)), -1, 1},
    {"shown from the slave while the master holds active", state(kActive, {0, 2, U}), B, RED_EV_READ_OK, B, 0,
     state(kActive, kStandby), A, 0},
    {"the slave active and the master standing by", state(once(0), kNothing), B, RED_EV_READ_OK, B, 1,
     state(once(0), once(1)), -1, 0},
    // A unit that stops answering hands over at once, however short ago the last change was.
    {"the master stops answering", state(kActive, kStandby, 0, 0), A, RED_EV_READ_FAILED, A, U,
     state(kNothing, kStandby, RED_FAIL_A, 0), B, 0},
    {"the slave stops answering", state(kStandby, kActive), B, RED_EV_READ_FAILED, B, U,
     state(kStandby, kNothing, RED_FAIL_B), A, 0},
    {"both gone: stay and wait for one", state(kNothing, kNothing, RED_FAIL_B), A, RED_EV_READ_FAILED, A, U,
     state(kNothing, kNothing, RED_FAIL_A | RED_FAIL_B), -1, 0},
    // On the slave while the master is away: nothing moves until the master is found back and
    // its status held.
    {"the slave standing by, the master away", state(kNothing, kStandby, RED_FAIL_A), B, RED_EV_READ_OK, B, 0,
     state(kNothing, kStandby, RED_FAIL_A), -1, 0},
    {"the master still away", state(kNothing, kStandby, RED_FAIL_A), B, RED_EV_PROBE_FAILED, A, U,
     state(kNothing, kStandby, RED_FAIL_A), -1, 0},
    {"the master is back and says active: asked again at once, unavailable until its status held",
     state(kNothing, kStandby, RED_FAIL_A), B, RED_EV_PROBE_OK, A, 1, state(once(1), kStandby, RED_FAIL_A), -1, 1},
    {"the master's third answer says active: go back", state({1, 2, U}, kStandby), B, RED_EV_PROBE_OK, A, 1,
     state(kActive, kStandby), A, 0},
    {"the master is back standing by, the slave took over", state(kNothing, once(1), RED_FAIL_A), B,
     RED_EV_PROBE_OK, A, 0, state(once(0), once(1), RED_FAIL_A), -1, 0},
    // A unit found back is available once its status held anew and the gap has passed.
    {"the master found back holds active within the gap", state({1, 2, U}, kStandby, RED_FAIL_A, RED_SWITCH_GAP_MS - 1),
     B, RED_EV_PROBE_OK, A, 1, state(kActive, kStandby, RED_FAIL_A), -1, 0},
    {"the master found back holds active, the gap passed", state({1, 2, U}, kStandby, RED_FAIL_A, RED_SWITCH_GAP_MS), B,
     RED_EV_PROBE_OK, A, 1, state(kActive, kStandby), A, 0},
    {"the gap passes for a master that held before", state(kActive, kStandby, RED_FAIL_A, RED_SWITCH_GAP_MS), B,
     RED_EV_READ_OK, B, 0, state(kActive, kStandby), A, 0},
    {"the shown slave fails while the master found back has not held: stay, ask the master",
     state(once(1), kActive, RED_FAIL_A), B, RED_EV_READ_FAILED, B, U,
     state(once(1), kNothing, RED_FAIL_A | RED_FAIL_B), -1, 1},
    {"the master found back loses a question before it held: its status anew",
     counting(state({1, 2, U}, kStandby, RED_FAIL_A), 3), B, RED_EV_PROBE_FAILED, A, U,
     state(kNothing, kStandby, RED_FAIL_A), -1, 0},
    // A unit fails at the page's failure limit, or once a read went unanswered for its bound.
    {"the shown master loses a poll", counting(state(kActive, kStandby), 3), A, RED_EV_READ_FAILED, A, U,
     state(kActive, kStandby), -1, 0},
    {"the shown master loses its third poll in a row", counting(state(kActive, kStandby), 3, 2), A,
     RED_EV_READ_FAILED, A, U, state(kNothing, kStandby, RED_FAIL_A), B, 0},
    {"the shown master does not answer within the bound", counting(state(kActive, kStandby), 3), A, RED_EV_SILENT, A,
     U, state(kNothing, kStandby, RED_FAIL_A), B, 0},
    {"the slave loses a question", counting(state(kActive, kStandby), 3), A, RED_EV_PROBE_FAILED, B, U,
     state(kActive, kStandby), -1, 0},
    {"the slave's question goes unanswered for its bound", counting(state(kActive, kStandby), 3), A, RED_EV_SILENT, B,
     U, state(kActive, kNothing, RED_FAIL_B), -1, 0},
    {"both hold active: the shown one stays", state(kActive, kActive), B, RED_EV_READ_OK, B, 1,
     state(kActive, kActive), -1, 0},
    // A handover told by the status variable.
    {"the master stands by, the slave's state unknown: ask it", state(once(1), kNothing), A, RED_EV_READ_OK, A, 0,
     state(once(0), kNothing), -1, 1},
    {"the slave answers active once: ask it again", state(once(0), kNothing), A, RED_EV_PROBE_OK, B, 1,
     state(once(0), once(1)), -1, 1},
    {"the slave holds active", state(once(0), {1, 2, U}), A, RED_EV_PROBE_OK, B, 1, state(once(0), kActive), B, 0},
    {"both holding standby: stay, nothing to ask", state(kStandby, kStandby), A, RED_EV_READ_OK, A, 0,
     state(kStandby, kStandby), -1, 0},
    {"the slave cannot be asked", state(once(0), kNothing), A, RED_EV_PROBE_FAILED, B, U,
     state(once(0), kNothing, RED_FAIL_B), -1, 0},
    {"a unit answering again leaves the fail mask", state(kNothing, kNothing, RED_FAIL_A | RED_FAIL_B), B,
     RED_EV_READ_OK, B, 0, state(kNothing, once(0), RED_FAIL_A), -1, 0},
    // A status that flaps moves nothing: what held stays until the other status holds.
    {"the master holding active says standby once", state(kActive, kActive), A, RED_EV_READ_OK, A, 0,
     state({0, 1, 1}, kActive), -1, 0},
    {"and active again", state({0, 1, 1}, kActive), A, RED_EV_READ_OK, A, 1, state({1, 1, 1}, kActive), -1, 0},
    {"the master's standby holds: over to the slave", state({0, 2, 1}, kActive), A, RED_EV_READ_OK, A, 0,
     state(kStandby, kActive), B, 0},
    // The shown unit changes at most once in RED_SWITCH_GAP_MS.
    {"too soon after the last change", state({0, 2, 1}, kActive, 0, RED_SWITCH_GAP_MS - 1), A, RED_EV_READ_OK, A, 0,
     state(kStandby, kActive), -1, 0},
    {"once the gap has passed", state(kStandby, kActive, 0, RED_SWITCH_GAP_MS), A, RED_EV_READ_OK, A, 0,
     state(kStandby, kActive), B, 0},
    // A page that names the pair but is no unit's.
    {"a page of neither unit: the master", state(kNothing, kNothing), NEITHER, RED_EV_NONE, -1, U,
     state(kNothing, kNothing), A, 0},
    {"a page of neither unit, the slave active", state(once(0), once(1)), NEITHER, RED_EV_NONE, -1, U,
     state(once(0), once(1)), B, 0},
    {"a page of neither unit, the master away", state(kNothing, kNothing, RED_FAIL_A), NEITHER, RED_EV_NONE, -1, U,
     state(kNothing, kNothing, RED_FAIL_A), B, 0},
};

TEST(RedundantPair, DecisionTable) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const RED_Decision d = RED_decide(c.before, c.current, c.event, c.unit, c.status);
        for (int u : {A, B}) {
            SCOPED_TRACE(u == A ? "the master" : "the slave");
            EXPECT_EQ(d.state.status[u], c.after.status[u]);
            EXPECT_EQ(d.state.streak[u], c.after.streak[u]);
            EXPECT_EQ(d.state.held[u], c.after.held[u]);
        }
        EXPECT_EQ(d.state.failMask, c.after.failMask);
        EXPECT_EQ(d.open, c.open);
        EXPECT_EQ(d.probe, c.probe);
    }
}

// The failures are counted in a row: an answer between two lost polls starts the count anew.
TEST(RedundantPair, AUnitFailsAtThePagesFailureLimit) {
    RED_State s = counting(state(kActive, kStandby), 3);
    const RED_Event news[] = {RED_EV_READ_FAILED, RED_EV_READ_FAILED, RED_EV_READ_OK, RED_EV_READ_FAILED,
                              RED_EV_READ_FAILED};
    for (const RED_Event e : news) {
        const RED_Decision d = RED_decide(s, A, e, A, e == RED_EV_READ_OK ? 1 : U);
        EXPECT_EQ(d.open, -1);
        s = d.state;
    }
    EXPECT_EQ(s.failMask, 0);
    EXPECT_EQ(s.held[A], 1) << "lost polls say nothing of the status";
    const RED_Decision d = RED_decide(s, A, RED_EV_READ_FAILED, A, U);
    EXPECT_EQ(d.state.failMask, RED_FAIL_A);
    EXPECT_EQ(d.open, B);
    // A limit of 0 gives a unit up at its first lost poll, as it loses the page's values.
    EXPECT_EQ(RED_decide(counting(state(kActive, kStandby), 0), A, RED_EV_READ_FAILED, A, U).open, B);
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
