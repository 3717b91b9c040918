// Alarm lists: the macros of the file viewers that show them. Each drawing of such a viewer runs
// its macro: it reads the control containers, asks the controller (alarm_requests.cpp) and writes
// the list text (alarm_rows.cpp) that the viewer then shows.
#include "hmi/alarm_list.h"

#include "engine/main_loop.h"
#include "foundation/charsets.h"
#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "painters/file_viewer_text.h"
#include "values/containers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The name is matched as the start of a viewer's container name and ends with a dot, so a match
// guarantees the dot after which ALR_runViewerMacro takes the suffix:
// "@MACROALRHISONAlarmsList.Line1" gives "Line1".
struct MacroName {
    const char *name;
    int kind;
    const char *prefix;
};
constexpr MacroName kMacros[] = {{"@MACROALRDEFONAlarmsList.", ALR_OVERVIEW, "@MACROALRDEFON"},
                                 {"@MACROALRHISONAlarmsList.", ALR_HISTORY, "@MACROALRHISON"},
                                 {"@MACROALRHISOFFAlarmsList.", ALR_HISTORY_FULL, "@MACROALRHISOFF"}};
constexpr const char *kEventList = "AEL_EvtsList_INDCO.";
constexpr const char *kFilterControls[] = {"FilterTIDs.",  "FilterPrios.", "FilterGrp1s.",
                                           "FilterGrp2s.", "FilterGrp3s.", "FilterGrp4s."};

// The rows that fit, not those drawn: a short last page must not change where pages begin.
int visibleRowsOf(FV_Layout *l) {
    // An inner height of 200 with rows of 18 gives 11. A row height of 0 counts as 1, and the
    // result is at least 1 because updateSizes divides by it.
    return std::max<int32_t>(FV_innerHeight(l) / std::max(FV_rowHeight(l), 1), 1);
}

// ---- Filter hooks ----------------------------------------------------------------------------------

// A filter write: trimmed, and the list reloads only when the value really changed.
void filterHook(Container *record, const char *text) {
    // Both sides are compared as trimmed copies, so writing "12 " over "12" is no change. The
    // container's own text is not altered here.
    auto *c = static_cast<ALR_ListContext *>(record->hookData);
    char trimmed[CO_VALUE_SIZE];
    STR_copy(trimmed, text ? text : "", sizeof trimmed);
    STR_trim(trimmed);
    char current[CO_VALUE_SIZE];
    STR_copy(current, record->value, sizeof current);
    STR_trim(current);
    // Only a flag is set. listMacro turns it into a reload at the next drawing, for the second
    // generation, and clears it.
    if (c && std::strcmp(trimmed, current) != 0) c->filtersChanged = 1;
}

// The filter containers of a history list by their full names.
template <typename Fn> void forEachFilter(ALR_ListContext *c, Fn fn) {
    // Null and the other two kinds visit nothing, so hooking and unhooking need no check of their
    // own.
    if (!c || c->kind != ALR_HISTORY) return;
    for (const char *control : kFilterControls) {
        char name[320];
        ALR_controlName(c, control, name);
        fn(name);
    }
}

// ---- Commands ---------------------------------------------------------------------------------------

bool endsWith(const char *s, const char *tail) { return STR_endsWith(s, tail) != nullptr; }

// Sends "&action=<word>&<key>=<cell>" for every selected row's cell of the column; the count of
// requests that succeeded, -1 when no row is selected.
int actOnSelection(ALR_ListContext *c, const char *word, const char *key, int column) {
    FV_Layout *l = c->viewer;
    std::vector<int32_t> rows;
    // A multiple selection takes precedence over the cursor. Its entries are used as row numbers
    // of the list, whereas the cursor counts from the first visible row: firstVisible 40 and
    // cursor 3 mean row 43.
    if (l->multiSelect && l->multiCount > 0) rows.assign(l->multi, l->multi + std::min<int>(l->multiCount, FV_MAX_MULTI));
    else if (l->cursor >= 0) rows.push_back(l->firstVisible + l->cursor);
    if (rows.empty()) return -1;
    int done = 0;
    for (int32_t row : rows) {
        char value[FV_CELL_SIZE];
        // A row whose cell can't be read or is empty is skipped, so the count returned may be
        // lower than the number of selected rows.
        if (!FV_getCellText(l, c->text.c_str(), value, row, column) || !value[0]) continue;
        // Each row gets a request of its own, so the query is begun anew inside the loop.
        ALR_beginQuery(c);
        ALR_appendParam(c, "&action=%s", word);
        char format[32];
        // The doubled percent sign survives this formatting: the key "item" yields "&item=%s",
        // which ALR_appendParam then fills with the cell.
        std::snprintf(format, sizeof format, "&%s=%%s", key);
        ALR_appendParam(c, format, value);
        if (ALR_request(c) == 0) done++;
    }
    return done;
}

int simpleCommand(ALR_ListContext *c, const char *action) {
    ALR_beginQuery(c);
    ALR_appendParam(c, "&action=%s", action);
    return ALR_request(c);
}

void advancedAck(ALR_ListContext *c) {
    static constexpr struct {
        const char *control, *format;
    } kKeys[] = {{"ACKItems.", "&item=%s"},  {"ACKTIDs.", "&TID=%s"},   {"ACKGrp1s.", "&grp1=%s"}, {"ACKGrp2s.", "&grp2=%s"},
                 {"ACKGrp3s.", "&grp3=%s"},  {"ACKGrp4s.", "&grp4=%s"}, {"ACKPrios.", "&prio=%s"}};
    ALR_beginQuery(c);
    ALR_appendParam(c, "&action=%s", "ack");
    int added = 0;
    for (const auto &k : kKeys) {
        const char *v = ALR_control(c, k.control);
        // An empty field, "0" and "-1" all mean that the criterion is not used.
        if (!*v || STR_equal(v, "0") || STR_equal(v, "-1")) continue;
        added += ALR_appendParam(c, k.format, v);
    }
    // With no criterion appended nothing is sent, so a blank form does not become an
    // acknowledgement without any key.
    if (added) ALR_request(c);
}

// The page number is cleared in the container as well as in the context, because listMacro reads
// it back from "PageNr." later in the same drawing.
void resetPaging(ALR_ListContext *c) {
    c->blockStart = c->nextStart = 0;
    c->listSize = c->overviewSize = c->historySize = 0;
    c->page = 0;
    ALR_setControl(c, "PageNr.", "0");
    ALR_setControl(c, "MaxPageNr.", "0");
}

// Runs at most one command per drawing. The command container is set back to "0" at the end, for
// unknown commands too, or the next drawing would run the same command again.
void ALR_doAction(ALR_ListContext *c) {
    char command[CO_VALUE_SIZE];
    STR_copy(command, ALR_control(c, "SelAlrsTypesAct."), sizeof command);
    if (!command[0] || STR_equal(command, "0")) return;
    const bool two = c->generation == 2;
    // Second-generation pages of versions 20 and 21 use the narrow columns, later ones the wide:
    // "ACKALRSHISGRP1S" reads column 4 on version 21 and column 5 on version 22.
    const bool wide = c->pageVersion > 21;
    struct Key2 {
        const char *command, *key;
        int narrow, wideColumn;
    };
    static constexpr Key2 kKeys2[] = {{"ACKALRSHISTYPES", "TID", 2, 2},  {"ACKALRSHISITEMS", "item", 1, 1},
                                      {"ACKALRSHISGRP1S", "grp1", 4, 5}, {"ACKALRSHISGRP2S", "grp2", 6, 7},
                                      {"ACKALRSHISGRP3S", "grp3", 8, 9}, {"ACKALRSHISGRP4S", "grp4", 11, 11},
                                      {"ACKALRSHISPRIOS", "prio", 10, 19}};
    // Keeps a command from being run twice: "ACKALRSHISTYPES" also begins with "ACKALRS" and ends
    // with "TYPES", so without the flag the general branch below would send it again with the key
    // "type".
    bool handled = false;
    if (two) {
        for (const Key2 &k : kKeys2) {
            if (!STR_equal(command, k.command)) continue;
            actOnSelection(c, "ack", k.key, wide ? k.wideColumn : k.narrow);
            handled = true;
        }
        if (STR_equal(command, "ACKALRSHISADV")) advancedAck(c), handled = true;
    }
    const bool ack = STR_startsWith("ACKALRS", command), del = STR_startsWith("DELALRS", command);
    // A command with one of these beginnings but none of the three endings stays unhandled and is
    // logged as unknown further down.
    if (!handled && (ack || del)) {
        // The two generations of the controller program use different words for the same action.
        const char *word = two ? (ack ? "ack" : "del") : (ack ? "acknowledge" : "delete");
        const int typeColumn = c->kind == ALR_HISTORY ? 2 : 1;
        int deleted = -1;
        bool all = false;
        if (endsWith(command, "LIST")) {
            ALR_beginQuery(c);
            ALR_appendParam(c, "&action=%s", word);
            ALR_appendParam(c, two ? "&all=1%s" : "&completList=1%s", "");
            all = ALR_request(c) == 0;
            handled = true;
        } else if (endsWith(command, "TYPES")) {
            deleted = actOnSelection(c, word, "type", typeColumn);
            handled = true;
        } else if (endsWith(command, "ITEMS")) {
            deleted = actOnSelection(c, word, "item", 1);
            handled = true;
        }
        // Paging restarts after the whole list was deleted, or when at least as many rows went as
        // the shown block held. With 12 lines shown, 12 successful deletions go back to page 0 and
        // 11 keep the page; -1 means that no row was selected.
        if (handled && del && (all || (deleted >= 0 && deleted >= c->blockLines))) resetPaging(c);
    }
    if (!handled) {
        if (STR_equal(command, "FOCUSALRLST")) {
            c->focusRequest = 1;
        } else if (STR_equal(command, "CLEARTRGTLOGFILES") || STR_equal(command, "RESTARTTRGTALARMING")) {
            const bool clear = command[0] == 'C';
            const int r = simpleCommand(c, clear ? "clearLogFiles" : "reinitAlarming");
            const char *failed = clear ? "Failed to clear log files on the target!\n" : "Failed to restart alarming on the target!\n";
            // A first-generation request can succeed and still report a failure in its text, so a
            // reply that does not start with "Done" is logged too, together with that reply.
            if (r != 0) LOG_error(0, "%s", failed);
            else if (!two && !STR_startsWith("Done", c->shortReply)) {
                std::string format = std::string(failed) + " %s\n";
                LOG_error(0, format.c_str(), c->shortReply);
            }
        } else {
            LOG_error(0, "Unknown Alarm Action [%s]\n", command);
        }
    }
    ALR_setControl(c, "SelAlrsTypesAct.", "0");
    // The selection is dropped because the rows may move or vanish once the list is read again.
    c->viewer->cursor = -1;
    c->viewer->multiCount = 0;
    c->changeId = -1; // what the command changed is read back at once
}

// ---- The macro ----------------------------------------------------------------------------------------

void writeList(ALR_ListContext *c, const std::string &text) { CO_writeValue(c->macroName, text.c_str()); }

void updateSizes(ALR_ListContext *c) {
    c->listSize = c->kind == ALR_OVERVIEW ? c->overviewSize : c->historySize;
    // A full history uses this container for its loading progress, so the plain size must not
    // overwrite it.
    if (c->kind != ALR_HISTORY_FULL) ALR_setControlInt(c, "AlarmsListSize.", c->listSize);
    // Pages count from 0: 45 lines at 20 rows give (45 - 1) / 20 = 2, thus pages 0 to 2, while
    // exactly 40 lines give a last page of 1.
    const int maxPage = c->listSize > 0 ? (c->listSize - 1) / c->visibleRows : 0;
    ALR_setControlInt(c, "MaxPageNr.", maxPage);
    // When the list has shrunk below the current page, the first page is shown, not the new last
    // one.
    if (c->page > maxPage) {
        c->page = 0;
        ALR_setControl(c, "PageNr.", "0");
    }
}

void progress(ALR_ListContext *c) {
    char text[48];
    std::snprintf(text, sizeof text, "%d / %d", int(c->entries.size()), c->historySize);
    ALR_setControl(c, "AlarmsListSize.", text);
}

// Only leaves the command in the container. fullHistorySteps acts on it at its next run, where it
// writes the result file and sets the action back to "0".
void stopLoading(ALR_ListContext *c) { ALR_setControl(c, "LoadAlrsAction.", "STOPLOADINGDATAS"); }

// Kind 3: loading, sorting and saving a history held whole. 1 when a block is to be loaded now.
int fullHistorySteps(ALR_ListContext *c) {
    // The container holds the loading state between drawings: STARTLOADDATAS becomes LOADINGDATAS,
    // which stays for one block per drawing until STOPLOADINGDATAS, and then "0". The starting
    // pass only prepares; the first block comes with the next drawing.
    char action[CO_VALUE_SIZE];
    STR_copy(action, ALR_control(c, "LoadAlrsAction."), sizeof action);
    int load = 0;
    if (STR_equal(action, "STARTLOADDATAS")) {
        c->blockStart = c->nextStart = 0;
        c->failures = 0;
        c->entries.clear();
        // With a size of 0, ALR_loadViewerFile no longer shows the result file of the previous
        // load.
        c->resultSize = 0;
        ALR_setControl(c, "LoadAlrsAction.", "LOADINGDATAS");
        ALR_setControl(c, "SortAlrsColAction.", "0");
        ALR_setControl(c, "SortAlrsColNr.", "0");
        if (c->generation == 2) {
            // Filter and sort mode are taken once per load, so that the blocks of one history are
            // requested alike even if the fields change meanwhile.
            c->filterValue = ALR_controlInt(c, "FilterMode.");
            c->sortValue = ALR_controlInt(c, "SortMode.");
        }
        VM_requestRedraw(1);
    } else if (STR_equal(action, "LOADINGDATAS")) {
        load = 1;
    } else if (STR_equal(action, "STOPLOADINGDATAS")) {
        ALR_setControl(c, "LoadAlrsAction.", "0");
        ALR_writeResultFile(c);
        VM_requestRedraw(1);
    }
    char save[CO_VALUE_SIZE];
    STR_copy(save, ALR_control(c, "SaveAlrsAction."), sizeof save);
    if (STR_equal(save, "SAVEDATASTOFILE") || STR_equal(save, "FOCUSALRLST")) {
        // The first letter tells the two accepted words apart: "SAVEDATASTOFILE" saves,
        // "FOCUSALRLST" asks for the focus.
        if (save[0] == 'S') ALR_saveFile(c);
        else c->focusRequest = 1;
        ALR_setControl(c, "SaveAlrsAction.", "0");
    }
    // Sorting takes two drawings: the block below notes the column and requests a redraw, and the
    // next run sorts here. The action must be cleared first, or the block below would find the
    // same command and sort again at each drawing.
    if (c->sortRequest) {
        ALR_setControl(c, "SortAlrsColAction.", "0");
        ALR_sortEntries(c, c->sortRequest);
        c->sortRequest = 0;
        ALR_writeResultFile(c);
        c->viewer->cursor = -1;
        c->viewer->firstVisible = 0;
        VM_requestRedraw(1);
    }
    if (STR_equal(ALR_control(c, "SortAlrsColAction."), "SORTHISSOFFALARMS")) {
        const int column = ALR_controlInt(c, "SortAlrsColNr.");
        // Without a column or without entries there is nothing to sort, and the request is
        // discarded.
        if (column && !c->entries.empty()) {
            c->sortRequest = column;
            VM_requestRedraw(1);
        } else {
            ALR_setControl(c, "SortAlrsColAction.", "0");
            ALR_setControl(c, "SortAlrsColNr.", "0");
        }
    }
    return load;
}

// The order matters: find the list name, run a pending command, read the modes, check the
// controller's configuration, and only then load a block if something differs from what is shown.
void listMacro(ALR_ListContext *c) {
    c->query[0] = 0;
    // Repeated at each drawing until the page supplies a list name.
    if (c->state == -1 || !c->listName[0]) {
        c->pageVersion = ALR_controlInt(c, "Version.");
        c->generation = c->pageVersion >= 20 ? 2 : 1;
        if (c->kind == ALR_HISTORY_FULL) {
            ALR_setControl(c, "SortAlrsColAction.", "0");
            ALR_setControl(c, "SortAlrsColNr.", "0");
        }
        if (c->state == -1) {
            c->page = 0;
            ALR_setControl(c, "PageNr.", "0");
        }
        char name[320];
        ALR_controlName(c, TargetType == TT_PLC_VALUE_PAGE ? "LoadAlrsRemoteFile." : "AlarmsListNr.", name);
        if (!CO_find(name)) {
            LOG_error(0, "Failed to get alarm list name; undefined container!\n %s\n", name);
        } else {
            STR_copy(c->listName, CO_getValue(name), sizeof c->listName);
            // An empty name leaves the state as it is, so no request is made and the next drawing
            // tries again.
            if (c->listName[0]) {
                c->state = 0;
                c->changeId = -1;
                ALR_hookFilters(c);
            }
        }
    }
    // A macro name seen for the first time is kept as a language text, and its list is new.
    if (LR_addIfMissing(c->macroName, "1") == 0) c->changeId = -1;
    if (c->state == -1 || !c->listName[0]) return;
    // Runs before the page number and the configuration are read, so that a paging reset and the
    // -1 in changeId take effect in this same drawing.
    ALR_doAction(c);
    c->colourMode = STR_startsWith("#sp;", ALR_control(c, "AlarmsListHeaderSP.")) ? 1 : 0;
    // A header that starts with "#sp;" makes the list load at each drawing.
    bool reload = c->colourMode != 0;
    int start = 0, lines = 0;
    const bool full = c->kind == ALR_HISTORY_FULL;
    // For a full history these are read before a start command replaces them, which does no harm
    // because the starting pass loads no block.
    int filter = c->filterValue, sort = c->sortValue;
    if (c->generation == 2) {
        const int mode = ALR_controlInt(c, "ColorMode.");
        if (mode != c->colourModeValue && !full) reload = true;
        c->colourModeValue = mode;
    }
    if (!full) {
        c->page = std::max(ALR_controlInt(c, "PageNr."), 0);
        filter = ALR_controlInt(c, "FilterMode.");
        sort = ALR_controlInt(c, "SortMode.");
        const int ack = ALR_controlInt(c, "FilterAckMode.");
        if ((c->generation == 2 && c->filtersChanged) || filter != c->filterValue || sort != c->sortValue ||
            ack != c->filterAck)
            reload = true;
        c->filtersChanged = 0;
        c->filterValue = filter, c->sortValue = sort, c->filterAck = ack;
        // The cursor marks a row of the page shown before, so it does not carry over to another
        // page.
        if (c->page != c->lastPage && c->viewer) c->viewer->cursor = -1;
    }
    const int load = full ? fullHistorySteps(c) : 0;

    // Remembered before ALR_loadConfig, so that a -1 set earlier in this pass counts as a change
    // whatever the call leaves in changeId. The call stands first in the condition so that it runs
    // in either case.
    const int previousChange = c->changeId;
    const bool changed = ALR_loadConfig(c) || previousChange == -1;
    if (changed || c->blockLimit == 0) updateSizes(c);
    if (full) {
        // Between loads a full history needs no block; its commands were already carried out
        // above.
        if (!load) return;
    } else if (!changed && !reload && c->page == c->lastPage) {
        return;
    }
    // A block limit of 100, 18 visible rows and a list of 7 lines ask for 7. A full history takes
    // at most 64 lines per drawing.
    lines = std::min({c->blockLimit, full ? 64 : c->visibleRows, c->listSize});
    if (full) progress(c);
    if (lines <= 0) {
        if (full) {
            stopLoading(c);
            return;
        }
        // An empty list still shows its header, and nothing is requested for it.
        writeList(c, ALR_headerLine(c));
        c->text.clear();
        c->lastPage = c->page;
        return;
    }
    if (full) {
        start = c->nextStart;
        if (start >= c->historySize) {
            stopLoading(c);
            return;
        }
    } else {
        start = c->page * c->visibleRows;
    }
    // The last block of a history is cut to what remains: 45 lines from start 36 leave 9. A page
    // written beyond the end gives a negative count, which becomes 0 on the next line.
    if (c->kind != ALR_OVERVIEW) lines = std::min(lines, c->historySize - start);
    if (lines <= 0 && !full && c->page > 0) lines = 0;
    const int ok = ALR_loadBlock(c, start, lines, filter, sort);
    if (!full) {
        c->lastPage = c->page;
        // The page turned out empty, so the list steps back by one. Setting changeId to -1 makes
        // the next drawing compute the sizes again, where a page still above the last one falls to
        // 0.
        if (ok && c->blockLines == 0 && c->page > 0) {
            ALR_setControlInt(c, "PageNr.", c->page - 1);
            c->changeId = -1;
            VM_requestRedraw(1);
        }
        return;
    }
    // Kind 3: how this block ended decides how loading goes on.
    progress(c);
    const int size = c->historySize;
    // Percent of the history held so far: 300 of 1200 entries give 25. An unknown or empty size
    // gives 0 instead of a division by zero.
    ALR_setControlInt(c, "LoadAlrsBargVal.", size > 0 ? int(c->entries.size() * 100 / size) : 0);
    if (!ok) {
        // nextStart has not moved, so the next drawing asks for the same block again, until three
        // failures end the load.
        if (c->failures >= 3) stopLoading(c);
        return;
    }
    // Advances by the lines received, not by those asked for: start 64 with 40 lines goes on at
    // 104. A block without lines ends the load, which would otherwise ask for the same start
    // forever.
    c->nextStart = start + c->blockLines;
    if (c->nextStart >= size || c->blockLines == 0) stopLoading(c);
    else VM_requestRedraw(1);
}

} // namespace

// ---- Interface ----------------------------------------------------------------------------------------

int ALR_dispatchMacro(const char *name, char *, int) {
    // Names containing "AlarmsList" are left out because writeList writes them during a drawing,
    // and a redraw for them would let one drawing cause the next.
    if (name && !std::strstr(name, "AlarmsList")) VM_requestRedraw(1);
    return 0;
}

int ALR_runViewerMacro(FV_Layout *viewer, ALR_ListContext **context, char *textBuffer, const char *name, int) {
    if (!name || !context) return 0;
    const MacroName *macro = nullptr;
    for (const MacroName &m : kMacros)
        if (STR_startsWith(m.name, name)) macro = &m;
    // BACnet event lists are recognised; they show nothing.
    if (!macro) {
        if (!STR_startsWith(kEventList, name)) return 0;
        // The viewer no longer shows an alarm list, so its former context goes and the caller's
        // pointer is cleared to match.
        ALR_releaseContext(*context);
        *context = nullptr;
        return ALR_EVENT_LIST;
    }
    ALR_ListContext *c = *context;
    // A context belongs to one full macro name. Another name in the same viewer drops the old list
    // with its filter hooks and starts a new one.
    if (!c || !STR_equal(c->macroName, name)) {
        ALR_releaseContext(c);
        c = new ALR_ListContext();
        c->kind = macro->kind;
        STR_copy(c->macroName, name, sizeof c->macroName);
        STR_copy(c->prefix, macro->prefix, sizeof c->prefix);
        STR_copy(c->suffix, std::strchr(name, '.') + 1, sizeof c->suffix);
        *context = c;
    }
    // Viewer and reply buffer belong to the caller and are only borrowed, so they are set anew at
    // each drawing, as is the row count.
    c->shortReply = textBuffer;
    c->viewer = viewer;
    c->visibleRows = visibleRowsOf(viewer);
    if (VM_awaitsFirstValues()) {
        // A new page is shown before its values came: the list says so and waits.
        CO_writeValue(c->macroName, c->kind == ALR_HISTORY_FULL ? "" : "...");
        return macro->kind;
    }
    listMacro(c);
    return macro->kind;
}

void ALR_loadViewerFile(ALR_ListContext *c, FV_Layout *viewer, const char *) {
    if (!c || !viewer) return;
    // A finished full history is shown from its file on the RAM disk; any other list, and one
    // still loading, comes from the text of the macro container.
    if (c->kind == ALR_HISTORY_FULL && c->resultSize > 0) {
        char name[300];
        std::snprintf(name, sizeof name, "RA://%s", c->suffix);
        FV_Reader r;
        if (FV_scanFile(viewer, &r, name)) {
            // The row count covers the whole history, although only the visible rows are read from
            // the file.
            viewer->rows = int32_t(c->entries.size());
            FV_loadVisibleRows(viewer, &r);
        }
        FV_readerClose(&r);
        // Acknowledging reads cells of the rows shown: they are those of the file.
        c->text.clear();
        return;
    }
    const char *value = CO_getValue(c->macroName);
    c->text.assign(value ? value : "");
    // The extra zero lies inside the string's length while FV_parseText works on the buffer. The
    // resize afterwards cuts the text at its first zero, and actOnSelection later reads its cells
    // from what remains.
    c->text.push_back('\0');
    FV_parseText(viewer, c->text.data());
    c->text.resize(std::strlen(c->text.c_str()));
    FV_drawRows(viewer, c->text.c_str());
}

void ALR_hookFilters(ALR_ListContext *c) {
    forEachFilter(c, [c](const char *name) {
        char value[CO_VALUE_SIZE];
        // Makes sure the container exists before the hook is attached; the value read is not
        // needed.
        CO_readOrCreate(name, value);
        CO_setWriteHook(name, filterHook, c);
    });
    if (c) c->filtersChanged = 0;
}

void ALR_unhookFilters(ALR_ListContext *c) {
    forEachFilter(c, [](const char *name) { CO_setWriteHook(name, nullptr, nullptr); });
}

void ALR_releaseContext(ALR_ListContext *c) {
    if (!c) return;
    // Must come before the delete: the container names are built from the context, and the hooks
    // hold a pointer to it that a later filter write would follow.
    ALR_unhookFilters(c);
    delete c;
}

int ALR_paging(const ALR_ListContext *c, ALR_Paging *out) {
    // On 0 the caller's structure is left untouched. A full history is not paged and is excluded.
    if (!c || !out || c->kind == ALR_HISTORY_FULL || c->state == -1 || c->listSize <= 0) return 0;
    out->page = c->page;
    out->pageRows = std::max(c->visibleRows, 1);
    out->size = c->listSize;
    out->maxPage = (c->listSize - 1) / out->pageRows;
    out->lines = c->blockLines;
    return 1;
}

void ALR_showPage(ALR_ListContext *c, int page) {
    ALR_Paging p;
    if (!ALR_paging(c, &p)) return;
    page = std::clamp(page, 0, p.maxPage);
    if (page == p.page) return;
    c->page = page;
    // The container write is what brings the new page: listMacro reads "PageNr." again and loads
    // because it differs from lastPage.
    ALR_setControlInt(c, "PageNr.", page);
    VM_requestRedraw(1);
}

int ALR_takeFocusRequest(ALR_ListContext *c) {
    if (!c || !c->focusRequest) return 0;
    c->focusRequest = 0;
    return 1;
}

namespace {

// A write of an "@MACROALR" name: the alarm macros may replace the text, so they get a copy
// of their own, and the store keeps what they leave.
int writeMacro(const char *name, const char *text, int) {
    // Room for the text, its terminating zero and one spare byte: "ABC" gets 5 bytes.
    std::vector<char> copy(std::strlen(text) + 2);
    std::memcpy(copy.data(), text, std::strlen(text) + 1);
    ALR_dispatchMacro(name, copy.data(), static_cast<int>(copy.size()));
    return CO_store(name, copy.data());
}

// Both ways on the engine thread, as the trend macros they share the "@MACRO" names with.
constexpr CO_SpecialName kMacroName = {"@MACROALR*", nullptr, writeMacro, nullptr,
                                       CO_PAGE_STATE_READ | CO_PAGE_STATE_WRITE};
// The variable exists for its initialiser, which registers the name at program start. kMacroName
// is a compile-time constant and therefore ready by then.
[[maybe_unused]] const bool g_registered = CO_registerName(&kMacroName);

} // namespace
