// The redundant CODESYS V2 controller pair: two units that run one project, unit A (the first,
// the pair's master, "QP_redundant.MasterAddress") and unit B (its slave,
// "QP_redundant.SlaveAddress"). Each unit's start-page address and status variable come from the
// start page; the value cycle learns which unit answers and what its status variable says (a
// value above 0: this unit is the active one), and the pair is shown from the unit that state
// names.
//
// The decisions are one pure function (RED_decide); the value cycle (values/process_points.cpp),
// the main loop's step (VM_redundancyStep) and the start-page fall-back feed it their news.
//
// Engine thread; the host thread reads and writes the two addresses through the system
// variables under the engine lock.
#pragma once

#include <cstdint>

constexpr int RED_UNITS = 2;
constexpr int RED_URL_SIZE = 1024;
constexpr int RED_HOST_SIZE = 128;
constexpr int RED_NAME_SIZE = 128;
constexpr int RED_STATUS_TEXT_SIZE = 256;
constexpr int32_t RED_UNKNOWN = -1; // a status not read (or lost with its unit)

// Fail-mask bits: the unit is unavailable.
constexpr int32_t RED_FAIL_A = 1, RED_FAIL_B = 2;
inline int32_t RED_failBit(int unit) {
    return unit == 1 ? RED_FAIL_B : RED_FAIL_A;
}

struct RED_Unit {
    char url[RED_URL_SIZE];         // its start page
    char host[RED_HOST_SIZE];       // host (and port) of that address
    char varName[RED_NAME_SIZE];    // its status variable as the start page names it
    char varAddress[RED_NAME_SIZE]; // that variable's controller address, from the unit's own project
    char statusText[RED_STATUS_TEXT_SIZE];
    int32_t status; // RED_UNKNOWN, 0 standby, above 0 active
};

// ---- Decisions -----------------------------------------------------------------------------------
enum RED_Event : int32_t {
    RED_EV_NONE = 0,     // no news: which unit should be shown
    RED_EV_READ_OK,      // the shown unit answered the value read (status: its status variable)
    RED_EV_READ_FAILED,  // the shown unit did not answer
    RED_EV_PROBE_OK,     // the other unit answered the read of its status variable
    RED_EV_PROBE_FAILED, // it did not
    RED_EV_SILENT,       // a unit gave no answer for the whole bound of a read (or the question)
};

// A unit's status counts once it held for this many reads in a row (the shown unit is read every
// cycle, the other when it is asked): a status that flaps moves nothing.
constexpr int32_t RED_HOLD_READS = 3;
// The least time between two changes of the shown unit; a unit that stops answering is left at
// once all the same.
constexpr uint32_t RED_SWITCH_GAP_MS = 10000;
constexpr uint32_t RED_NEVER = UINT32_MAX; // no change of unit yet

struct RED_State {
    int32_t status[RED_UNITS]; // the last status read: RED_UNKNOWN, 0 standby, above 0 active
    int32_t streak[RED_UNITS]; // reads in a row that said what the last one said (active or not)
    int32_t held[RED_UNITS];   // what held for RED_HOLD_READS reads: RED_UNKNOWN, 0 standby, 1 active
    int32_t failMask;          // RED_FAIL_A, RED_FAIL_B
    uint32_t sinceSwitch;      // ms since the shown unit last changed, RED_NEVER
    int32_t failures[RED_UNITS]; // reads (or questions) in a row the unit did not answer
    int32_t failLimit;           // the page's failure limit: so many make a unit fail (0 and 1: the first)
};

struct RED_Decision {
    RED_State state;
    int32_t open;  // the unit to show now, -1 none (stay)
    int32_t probe; // 1: ask the other unit for its status before deciding more
};

// The news applied, then the unit to show. A unit fails once failLimit reads (or questions) in a
// row went unanswered, or one went unanswered for its whole bound (RED_EV_SILENT); it is then
// unavailable. The shown unit is available again as it answers; the other once its status held
// anew and RED_SWITCH_GAP_MS passed since the last change. A shown unit that failed hands over to
// the other at once when that is available. Otherwise the view moves only from a unit that
// neither holds nor last said active to one that holds active, and not within RED_SWITCH_GAP_MS
// of the last change. A shown unit that stands by (or failed) asks the other for its status at
// once while that status has not held and the other is available or answered its last question.
// current: the unit shown (-1 neither: the first unit that said it is active, else the first
// available). unit: the unit the news is about (the shown one for reads).
RED_Decision RED_decide(RED_State state, int current, RED_Event event, int unit, int32_t status);
// A status variable's value: decimal, TRUE 1, FALSE 0; RED_UNKNOWN for a text without one.
int32_t RED_statusOf(const char *text);

// ---- The pair ---------------------------------------------------------------------------------------
// The start page named the pair. A pair named as before (a unit's page after a switch) keeps what
// the value cycle learnt of it; another pair starts afresh.
void RED_setPair(const char *urlA, const char *urlB, const char *nameA, const char *nameB);
void RED_clear(); // a CODESYS V2 start page without a pair: records, flag and fail mask cleared
int RED_isRedundant();
void RED_setRedundant(int on);
int RED_failMask();
void RED_setFailMask(int mask); // a unit opened and marked unavailable is no longer awaited
RED_Unit *RED_unit(int unit); // 0 A, 1 B
// The unit whose start page the address is (scheme and host without regard to case), else -1.
int RED_unitOf(const char *url);
int RED_currentUnit(); // the unit of "@CURRENT_URL", or -1
// "QP_redundant.MasterAddress" (unit 0) and "QP_redundant.SlaveAddress" (unit 1).
void RED_copyUrl(int unit, char *out, int size);
void RED_setUrl(int unit, const char *url); // at most 1023 characters

// ---- Steps ----------------------------------------------------------------------------------------
// News about a unit: the state moves on (with the page's failure limit, PPO_failureLimit) and the
// unit to show is opened. 1 when a unit was opened.
int RED_apply(RED_Event event, int unit, int32_t status);
int RED_probeDue(int period); // counts a call; 1 when the other unit is to be asked now (every 5 s)
int RED_pendingUnit();        // the unit opened and not loaded yet, -1 none
