// Alarm lists inside the module: the list context, the alarm entry and the steps that the
// request, row and macro sources share.
#pragma once

#include "hmi/alarms.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int ALR_QUERY_SIZE = 1500;
constexpr int ALR_ROW1_SIZE = 256;  // a first-generation row
constexpr int ALR_ROW2_SIZE = 3250; // a second-generation row
constexpr int ALR_LIST_SIZE = 16384;

enum ALR_Kind : int { ALR_OVERVIEW = 1, ALR_HISTORY = 2, ALR_HISTORY_FULL = 3, ALR_EVENT_LIST = 4 };
enum ALR_BlockEnd : int { ALR_END_NONE = 0, ALR_END_DONE = 1, ALR_END_LAST = 2 };

// The most lines of a list the viewer reads, whatever size the controller claims.
constexpr int32_t ALR_MAX_LINES = 20000;

struct ALR_Extra {          // BACnet event data of a first-generation history line
    int32_t values[5];
    std::string text;
};

// One alarm line: kept in the context's list for a history loaded whole, else built per line.
struct ALR_Entry {
    int32_t typeId = 0, itemId = 0;
    std::string description, alarmText;
    uint32_t timeOn = 0, timeOff = 0, count = 0;
    const int *colour = nullptr; // R, G, B of the chosen row colour
    int32_t acked = 0;
    int32_t priority = 0;
    std::string priorityText;
    int32_t group[10] = {};
    std::string groupText[10];
    std::unique_ptr<ALR_Extra> extra;
    bool failed = false; // the reply line could not be read: the row is "failed!"
};

struct ALR_ListContext {
    int32_t state = -1;            // -1 until the list name was read
    char listName[256] = "";       // the list on the controller
    int32_t kind = 0;              // ALR_Kind
    char macroName[256] = "";      // the viewer's container
    char prefix[16] = "";          // "@MACROALRDEFON" ...
    char suffix[256] = "";         // after the first '.', with the '.'
    char *shortReply = nullptr;    // the viewer's 256-byte text buffer
    FV_Layout *viewer = nullptr;
    int32_t visibleRows = 1;
    int32_t page = 0, lastPage = -1;
    int32_t listSize = 0;
    int32_t blockLines = 0, blockStart = 0, nextStart = 0;
    std::vector<ALR_Entry> entries; // kind 3
    int64_t resultSize = 0;         // kind 3: the RAM-disk result file, 0 none
    int32_t changeId = -1;
    int32_t changed = 0, filtersChanged = 0;
    int32_t filterValue = -1, sortValue = -1, filterAck = -1;
    int32_t colourMode = 0, colourModeValue = -1; // header mark-up; generation 2 "ColorMode."
    int32_t sortRequest = 0;
    int32_t failures = 0;
    int32_t generation = 1, pageVersion = 0;
    char query[ALR_QUERY_SIZE] = "";
    int32_t protocolVersion = 0, overviewSize = 0, historySize = 0, secondCount = 0, blockLimit = 0;
    int32_t listType = 0, filteredCount = 0;
    int32_t debugSummary = 0;
    int32_t focusRequest = 0;
    int32_t plcStatus = INT32_MIN; // PLC value page: last value of the list's status variable
    std::string text; // the list text as last drawn (unescaped): cells of selected rows
    char headerText[1024] = "";
};

// ---- Shared steps (alarm_requests.cpp, alarm_rows.cpp, alarms.cpp) -------------------------------
// Name of a control container: prefix + control + suffix (a static buffer per call site is not
// used: the caller's out of 320 bytes).
const char *ALR_controlName(const ALR_ListContext *c, const char *control, char *out);
const char *ALR_control(const ALR_ListContext *c, const char *control); // its value, "" when none
int ALR_controlInt(const ALR_ListContext *c, const char *control);      // its decimal value
void ALR_setControl(const ALR_ListContext *c, const char *control, const char *text);
void ALR_setControlInt(const ALR_ListContext *c, const char *control, int value);
// Query pieces: "%s" replaced by the value, percent-encoded; 0 when the query would reach 1499 bytes.
int ALR_appendParam(ALR_ListContext *c, const char *format, const char *value);
void ALR_beginQuery(ALR_ListContext *c); // the list part of every request
int ALR_request(ALR_ListContext *c);     // the reply's leading integer, -1 when the send failed
int ALR_parseConfig(ALR_ListContext *c); // 1 accepted, 0 failed; sets changed
int ALR_loadConfig(ALR_ListContext *c);  // request and parse; the changed flag
int ALR_loadBlock(ALR_ListContext *c, int start, int count, int filter, int sort); // 1 done, 0 failed
// Rows: the colour tables are read from the containers, then each line of a block reply parsed
// into an entry; kinds 1 and 2 write the list text, kind 3 keeps the entries. The block end.
int ALR_parseBlock1(ALR_ListContext *c, char *body);
int ALR_parseBlock2(ALR_ListContext *c, char *body);
void ALR_historyRow(const ALR_ListContext *c, const ALR_Entry &e, int markup, std::string &out);
void ALR_sortEntries(ALR_ListContext *c, int column);
int ALR_writeResultFile(ALR_ListContext *c);
int ALR_saveFile(ALR_ListContext *c);
std::string ALR_headerLine(const ALR_ListContext *c); // "AlarmsListHeaderSP." with line feeds
