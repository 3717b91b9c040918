// Alarm lists: block replies read into alarm entries, the rows and colours of the list text,
// the sorting of a history loaded whole, its RAM-disk result file and saved alarm list files.
#include "hmi/alarm_list.h"

#include "engine/main_loop.h"
#include "engine/operands.h"
#include "foundation/datetime.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "hmi/trends.h"
#include "values/containers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// ---- Colour tables ------------------------------------------------------------------------------------

struct StateColours {
    // The state without times starts white and the other four start black; these hold until a
    // container supplies a colour.
    int noState[3] = {255, 255, 255}, onAcked[3] = {}, offAcked[3] = {}, onNacked[3] = {}, offNacked[3] = {};
};
// Entries keep pointers into these tables and not copies. The tables must therefore outlive the
// entries, and reading them again also recolours entries already kept.
StateColours g_states1, g_states2;
int g_prio[32][3], g_groups[3][32][3];

// Leaves the colour as it was when the container is missing or does not hold three numbers, so
// defaults and earlier values survive a bad text. The numbers are not limited to 0..255.
void readColour(const ALR_ListContext *c, const char *control, int *rgb) {
    char name[320];
    ALR_controlName(c, control, name);
    if (!CO_find(name)) return;
    int r, g, b;
    if (std::sscanf(ALR_control(c, control), "%d,%d,%d", &r, &g, &b) == 3) rgb[0] = r, rgb[1] = g, rgb[2] = b;
}

void readIndexed(const ALR_ListContext *c, const char *base, int (*table)[3]) {
    for (int i = 0; i < 32; i++) {
        char control[64], name[320];
        std::snprintf(control, sizeof control, "%s%d].", base, i);
        // The first missing index ends the table: with "PrioColor[0]." and "PrioColor[2]." but no
        // index 1, only entry 0 is read.
        if (!CO_find(ALR_controlName(c, control, name))) break;
        readColour(c, control, table[i]);
    }
}

void readColourTables(const ALR_ListContext *c) {
    StateColours &s = c->generation == 2 ? g_states2 : g_states1;
    readColour(c, "StateNoStateColor.", s.noState);
    readColour(c, "StateOnAckedColor.", s.onAcked);
    readColour(c, "StateOffAckedColor.", s.offAcked);
    readColour(c, "StateOnNackedColor.", s.onNacked);
    readColour(c, "StateOffNackedColor.", s.offNacked);
    // Generation 1 colours rows by state only, so the priority and group tables are not read for
    // it.
    if (c->generation != 2) return;
    readIndexed(c, "PrioColor[", g_prio);
    readIndexed(c, "Grp1Color[", g_groups[0]);
    readIndexed(c, "Grp2Color[", g_groups[1]);
    readIndexed(c, "Grp3Color[", g_groups[2]);
}

// Chooses by state when the mode is 0 or less, by group 1 to 3 for modes 1 to 3 and by priority
// for mode 4. Mode 2 with group[1] = 5 gives g_groups[1][5]. The result is a pointer into the
// static tables and is not null.
const int *rowColour(const ALR_ListContext *c, const ALR_Entry &e) {
    const StateColours &s = c->generation == 2 ? g_states2 : g_states1;
    const int mode = c->generation == 2 ? c->colourModeValue : 0;
    if (mode <= 0) {
        if (!e.timeOn && !e.timeOff) return s.noState;
        if (e.acked) return e.timeOff ? s.offAcked : s.onAcked;
        return e.timeOff ? s.offNacked : s.onNacked;
    }
    const int index = mode == 4 ? e.priority : mode <= 3 ? e.group[mode - 1] : -1;
    // Numbers outside the 32 table rows and modes above 4 fall back to the "no state" colour. A
    // priority can be as high as 255, so this test must come before the tables are indexed.
    if (index < 0 || index > 31 || mode > 4) return s.noState;
    return mode == 4 ? g_prio[index] : g_groups[mode - 1][index];
}

// ---- Texts --------------------------------------------------------------------------------------------

constexpr const char *kObjectTypes[] = {
    "Analog Input", "Analog Output", "Analog Value", "Binary Input", "Binary Output", "Binary Value", "Calendar",
    "Command", "Device", "Event Enrollment", "File", "Group", "Loop", "Multi State Input", "Multi State Output",
    "Notification Class", "Program", "Schedule", "Averaging", "Multi State Value", "Trend Log", "Life Safety Point",
    "Life Safety Zone", "Accumulator", "Pulse Converter", "Event Log", "Global Group", "Trendlog Multiple",
    "Load Control", "Structured View"};
// The position in the table is the number received, so the order of the names must not change. The
// same holds for the other two tables.
constexpr const char *kEventTypes[] = {"Change Of Bit String", "Change Of State", "Change Of Value", "Command Failure",
                                       "Floating Limit", "Out Of Range", "Complex Event Type", "Deprecated",
                                       "Change Of Life Safety", "Enumeration", "Buffer Ready", "Unsigned Range"};
constexpr const char *kEventStates[] = {"State Normal", "Fault", "Off Normal", "High Limit", "Low Limit",
                                        "Life Safety Alarm"};

// Appends the name for a number, or the number itself when the table has none: for kObjectTypes 2
// gives " ; Analog Value" and 40 gives " ; 40".
template <size_t N> void appendName(std::string &out, const char *const (&table)[N], int value) {
    char number[24];
    std::snprintf(number, sizeof number, "%d", value);
    out += " ; ";
    out += value >= 0 && size_t(value) < N ? table[value] : number;
}

// A time of 0 means "not set" and gives "--", as does a failed conversion. Times are shown in UTC
// for the two vendor codes named here or when the time zone setting is off, otherwise in local
// time.
std::string timeText(uint32_t seconds) {
    if (!seconds) return "--";
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    const bool utc = VendorCode == VC_VELK || VendorCode == VC_QZ4 || !QP_Settings.tmz_en;
    if (!(utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts))) return "--";
    char out[64] = "";
    DT_formatDefault(out, sizeof out, &parts);
    return out;
}

// Without an ON time the state is "--", whatever the acknowledge flag says.
const char *stateText(const ALR_Entry &e) { return !e.timeOn ? "--" : e.acked ? "ACK" : "NAK"; }

// Looks up a language text by a name built from the list name and numbers: list "L" with type 7
// asks for "L_7", and group 1 with value 3 asks for "L_GRP1_3". Formats with one number ignore b.
// A missing text gives an empty string, and a result is held to 250 bytes.
std::string languageText(const char *format, const char *list, int a, int b = 0) {
    char name[320];
    std::snprintf(name, sizeof name, format, list, a, b);
    const char *v = SRC_getValue(name, SRC_KIND_LANG);
    std::string text = v ? v : "";
    if (text.size() > 250) text.resize(250);
    return text;
}

// Language texts and BACnet descriptions of an entry read from a reply line.
void fillTexts(const ALR_ListContext *c, ALR_Entry &e) {
    if (ALR_controlInt(c, "AlarmsTxtFromCSV.") == 1) {
        e.description = languageText("%s_%d", c->listName, e.typeId);
        if (c->generation == 2) {
            for (int k = 0; k < 10; k++) e.groupText[k] = languageText("%s_GRP%d_%d", c->listName, k + 1, e.group[k]);
            if (e.priority >= 0) e.priorityText = languageText("%s_PRIO_%d", c->listName, e.priority);
        }
    }
    // Runs after the language lookup, so the BACnet text replaces a description found there. It
    // needs both a line that brought extra data and macro type 20.
    if (c->generation == 1 && e.extra && ALR_controlInt(c, "AlarmMacroType.") == 20) {
        std::string text = e.extra->text.substr(0, 160);
        // Each of the five values is added only when its own container, numbered 1 to 5, is 1.
        // Value 0 is named from the object types, 2 from the event types, 3 and 4 from the event
        // states; value 1 stays a number.
        for (int k = 0; k < 5; k++) {
            char control[40];
            std::snprintf(control, sizeof control, "AlarmTextExtraParam%dOn.", k + 1);
            if (ALR_controlInt(c, control) != 1) continue;
            const int v = e.extra->values[k];
            if (k == 0) appendName(text, kObjectTypes, v);
            else if (k == 2) appendName(text, kEventTypes, v);
            else if (k >= 3) appendName(text, kEventStates, v);
            else text += " ; " + std::to_string(v);
        }
        e.description = text;
    }
}

// The markup ends in a tab and so takes a cell of its own in front of the row's columns. Red gives
// "#sbc;255,0,0#" and a tab.
void markup(std::string &out, const int *rgb) {
    char text[48];
    std::snprintf(text, sizeof text, "#sbc;%d,%d,%d#\t", rgb[0], rgb[1], rgb[2]);
    out += text;
}

void cell(std::string &out, const std::string &text) {
    // A cell never holds the separators of the format.
    for (char ch : text) out += ch == '\t' || ch == '\n' || ch == '\r' ? ' ' : ch;
    out += '\t';
}
void cell(std::string &out, long long v) { cell(out, std::to_string(v)); }

// Columns of a second-generation row from the description on (without the occurrence count).
void tail2(const ALR_ListContext *c, const ALR_Entry &e, std::string &out) {
    cell(out, e.description);
    // The column order here is repeated in keyOf, which sorts by column number, and in
    // columnHeader, which names the columns in the saved file. A change in one needs the same
    // change in the other two.
    if (c->pageVersion >= 22) {
        cell(out, e.alarmText);
        for (int k = 0; k < 4; k++) cell(out, e.group[k]), cell(out, e.groupText[k]);
        for (int k = 4; k < 10; k++) cell(out, e.groupText[k]);
    } else {
        for (int k = 0; k < 3; k++) cell(out, e.group[k]), cell(out, e.groupText[k]);
    }
    cell(out, e.priority);
    cell(out, e.priorityText);
    cell(out, timeText(e.timeOn));
    cell(out, timeText(e.timeOff));
    cell(out, stateText(e));
}

// Cuts a row to its buffer at a UTF-8 character boundary, ending it with a line feed.
void fitRow(std::string &row, size_t size) {
    if (row.size() < size) return;
    // Two bytes stay free, one for the line feed and one for a terminator: a 256-byte row keeps at
    // most 254 bytes of text and ends at 255 with its line feed.
    int keep = STR_utf8FitLength(row.c_str(), static_cast<int>(row.size()), static_cast<int>(size - 2));
    row.resize(size_t(keep));
    row += '\n';
}

std::string overviewRow(const ALR_ListContext *c, const ALR_Entry &e, bool withMarkup) {
    std::string row;
    // Must come before the markup, because a failed entry has no colour and its pointer is null.
    if (e.failed) return "failed!\n";
    if (withMarkup) markup(row, e.colour);
    cell(row, e.typeId);
    if (c->generation == 2) {
        tail2(c, e, row);
        row += std::to_string(e.count) + "\n";
        fitRow(row, ALR_ROW2_SIZE);
        return row;
    }
    std::string description = e.description;
    // Keeps 61 bytes for the times, state and count that follow, as 194 + 61 = 255. With 23 bytes
    // of markup and type id already in the row, a description longer than 171 bytes is cut to 171,
    // so the later columns are not lost to fitRow.
    if (row.size() + description.size() + 61 > 255 && row.size() < 194)
        description.resize(std::min(description.size(), 194 - row.size()));
    cell(row, description);
    cell(row, timeText(e.timeOn));
    cell(row, timeText(e.timeOff));
    cell(row, stateText(e));
    row += std::to_string(e.count) + "\n";
    fitRow(row, ALR_ROW1_SIZE);
    return row;
}

// ---- Reply lines --------------------------------------------------------------------------------------

std::vector<std::string> splitFields(const char *line, char separator) {
    std::vector<std::string> fields;
    const char *p = line;
    for (;;) {
        const char *q = std::strchr(p, separator);
        if (!q) {
            fields.emplace_back(p);
            break;
        }
        fields.emplace_back(p, size_t(q - p));
        p = q + 1;
    }
    return fields;
}

long number(const std::string &s, int base = 10) { return std::strtol(s.c_str(), nullptr, base); }
uint32_t hexTime(const std::string &s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16)); }

// An overview line holds type, count, ON, OFF and acknowledge; a history line holds item, type,
// ON, OFF and acknowledge. Times are hexadecimal and the other numbers decimal. Fewer than five
// fields make the line fail, while unreadable numbers become 0.
bool parseLine1(const ALR_ListContext *c, const char *line, ALR_Entry &e) {
    const std::vector<std::string> f = splitFields(line, '\t');
    if (c->kind == ALR_OVERVIEW) {
        if (f.size() < 5) return false;
        e.typeId = int32_t(number(f[0])), e.count = uint32_t(number(f[1]));
        e.timeOn = hexTime(f[2]), e.timeOff = hexTime(f[3]), e.acked = int32_t(number(f[4]));
        return true;
    }
    if (f.size() < 5) return false;
    e.itemId = int32_t(number(f[0])), e.typeId = int32_t(number(f[1]));
    e.timeOn = hexTime(f[2]), e.timeOff = hexTime(f[3]), e.acked = int32_t(number(f[4]));
    // The extra data needs all 12 fields and a 20 in the sixth: fields 6 to 10 are the five values
    // and field 11 is the text, counted from 0.
    if (f.size() >= 12 && number(f[5]) == 20) {
        e.extra = std::make_unique<ALR_Extra>();
        for (int k = 0; k < 5; k++) e.extra->values[k] = int32_t(number(f[6 + size_t(k)]));
        e.extra->text = f[11];
    }
    return true;
}

bool parseLine2(const ALR_ListContext *c, const char *line, ALR_Entry &e) {
    const std::vector<std::string> f = splitFields(line, ';');
    // Protocol versions above 200 send 19 fields instead of 11. Fields 11 to 17 then fill group[3]
    // to group[9], and field 18 is the alarm text. Fields 7 and 9 are not used.
    const bool wide = c->protocolVersion > 200;
    if (f.size() < (wide ? 19u : 11u)) return false;
    if (c->kind == ALR_OVERVIEW) e.count = uint32_t(number(f[0]));
    else e.itemId = int32_t(number(f[0]));
    e.typeId = int32_t(number(f[1]));
    for (int k = 0; k < 3; k++) e.group[k] = int32_t(number(f[2 + size_t(k)]));
    // Only the low byte is the priority, so 261 is read as 5 and the result lies between 0 and
    // 255.
    e.priority = int32_t(number(f[5]) & 0xFF);
    e.timeOn = hexTime(f[6]), e.timeOff = hexTime(f[8]), e.acked = int32_t(number(f[10]));
    if (wide) {
        for (int k = 3; k < 10; k++) e.group[k] = int32_t(number(f[8 + size_t(k)]));
        e.alarmText = f[18].substr(0, 250);
    }
    return true;
}

// One block: line by line until "Done" or "end"; each line an entry. Kinds 1 and 2 write the
// list text, kind 3 appends to its entries.
int parseLines(ALR_ListContext *c, char *text, bool two) {
    // Has to precede the loop, since rowColour picks each row's colour from these tables.
    readColourTables(c);
    const bool colour = c->colourMode != 0;
    std::string list;
    const std::string header = ALR_headerLine(c);
    // A whole history arrives in several blocks that add to the same entries, so the header is
    // taken only while no entry has been kept.
    if (c->kind != ALR_HISTORY_FULL || c->entries.empty()) list = header;
    const size_t room = ALR_LIST_SIZE - 1;
    int lines = 0, end = ALR_END_NONE;
    const int most = TargetType == TT_PLC_VALUE_PAGE ? c->historySize : -1;
    for (char *line = text; line && *line;) {
        // Lines are ended in place by writing a zero over the line feed, which is why the text
        // must be writable and lf is kept to find the next line.
        char *lf = std::strchr(line, '\n');
        if (lf) *lf = 0;
        const size_t n = std::strlen(line);
        if (n && line[n - 1] == '\r') line[n - 1] = 0;
        if (STR_startsWith("Done", line)) {
            end = ALR_END_DONE;
            break;
        }
        if (STR_startsWithNoCase("end", line)) {
            end = ALR_END_LAST;
            break;
        }
        // The block of a PLC value page is requested without a line range, so it is limited here
        // to the history size from the configuration.
        if (most >= 0 && lines >= most) break;
        if (c->kind == ALR_HISTORY_FULL && c->entries.size() >= size_t(ALR_MAX_LINES)) break;
        ALR_Entry e;
        e.failed = !(two ? parseLine2(c, line, e) : parseLine1(c, line, e));
        if (!e.failed) {
            fillTexts(c, e);
            e.colour = rowColour(c, e);
        }
        if (c->kind == ALR_HISTORY_FULL) {
            // The 8 bytes are the length of "failed!" with its line feed. Failed lines of a whole
            // history appear only in this text and do not become entries, so sorting and saving do
            // not meet them.
            if (e.failed && list.size() + 8 < CO_VALUE_SIZE) list += "failed!\n";
            // An entry owns its extra data through a unique_ptr and can only be moved, not copied.
            if (!e.failed) c->entries.push_back(std::move(e));
        } else {
            std::string row;
            if (c->kind == ALR_OVERVIEW) row = overviewRow(c, e, colour);
            else if (e.failed) row = "failed!\n";
            else ALR_historyRow(c, e, colour, row);
            // A row that would pass 16383 bytes is dropped whole and ends the block. It is not
            // counted, so blockLines matches the rows in the list. With 16300 bytes present, a row
            // of 83 still fits and one of 84 does not.
            if (list.size() + row.size() > room) {
                if (two) LOG_errorInt(0, "AL2 Error: Buffer max size reached in Alarming macro, Exit with %d lines!\n", lines);
                else if (LOG_isVerbose())
                    LOG_printInt(0, "Buffer max size reached in Alarming macro! Exit with %d lines\n", lines);
                end = ALR_END_DONE;
                break;
            }
            list += row;
        }
        lines++;
        line = lf ? lf + 1 : nullptr;
    }
    c->blockLines = lines;
    if (c->kind == ALR_HISTORY_FULL) {
        // The viewer's container of a whole history is an ordinary one: its text stays within it.
        if (list.size() >= CO_VALUE_SIZE) list.resize(size_t(STR_utf8FitLength(list.c_str(), int(list.size()), CO_VALUE_SIZE - 1)));
        // Once a result file exists, the container is left alone for a whole history.
        if (!c->resultSize) CO_writeValue(c->macroName, list.c_str());
    } else {
        CO_writeValue(c->macroName, list.c_str());
    }
    if (two && LOG_isVerbose()) {
        LOG_printInt(0, " AL2: %d lines,", lines);
        LOG_printInt(0, " %d bytes\n", int(list.size()));
    }
    return end;
}

} // namespace

std::string ALR_headerLine(const ALR_ListContext *c) {
    std::string header = ALR_control(c, "AlarmsListHeaderSP.");
    // U+00A2 stands for a line feed: replaced as a whole character (a lone byte 0xA2 only in a
    // text that is not UTF-8, where it is the same sign in Latin-1).
    size_t at;
    while ((at = header.find("\xC2\xA2")) != std::string::npos) header.replace(at, 2, "\n");
    // Done after the two-byte form is replaced and only for text that is not UTF-8, where this
    // byte could otherwise be part of another character.
    if (!STR_isUtf8(header.c_str(), int(header.size()))) std::replace(header.begin(), header.end(), '\xA2', '\n');
    // The first row must start on its own line. An empty header stays empty, so no blank line is
    // added.
    if (!header.empty() && header.back() != '\n') header += '\n';
    return header;
}

// Builds one history row into out, replacing its contents. parseLines uses it for the list text,
// ALR_writeResultFile for the RAM-disk file and ALR_saveFile, without markup, for the generation 2
// file, so a change to the columns reaches all three.
void ALR_historyRow(const ALR_ListContext *c, const ALR_Entry &e, int withMarkup, std::string &out) {
    out.clear();
    if (withMarkup && e.colour) markup(out, e.colour);
    cell(out, e.itemId);
    cell(out, e.typeId);
    if (c->generation == 2) {
        tail2(c, e, out);
        // The last cell of tail2 ends in a tab, which becomes the line end here; an overview row
        // appends its count after that tab instead.
        if (!out.empty() && out.back() == '\t') out.back() = '\n';
        fitRow(out, ALR_ROW2_SIZE);
        return;
    }
    std::string description = e.description;
    // 51 bytes are kept for the times and the state, as 204 + 51 = 255. With 6 bytes of ids in the
    // row, a description may have 198 bytes.
    if (out.size() + description.size() + 51 > 255 && out.size() < 204)
        description.resize(std::min(description.size(), 204 - out.size()));
    cell(out, description);
    cell(out, timeText(e.timeOn));
    cell(out, timeText(e.timeOff));
    out += stateText(e);
    out += '\n';
    fitRow(out, ALR_ROW1_SIZE);
}

// Semicolons become tabs first, so a line may use either separator and parseLine1 splits on tabs
// alone. A semicolon inside a text therefore splits it too.
int ALR_parseBlock1(ALR_ListContext *c, char *body) {
    for (char *p = body; *p; p++)
        if (*p == ';') *p = '\t';
    return parseLines(c, body, false);
}

int ALR_parseBlock2(ALR_ListContext *c, char *body) {
    char *line = std::strchr(body, '\n'); // the header line
    // An empty text ends the loop in parseLines before anything is written, so the literal is not
    // modified and the container receives just the header, if there is one.
    if (!line) return parseLines(c, const_cast<char *>(""), true);
    line++;
    char *next = std::strchr(line, '\n');
    if (next) *next++ = 0;
    // Both stay 0 when the line cannot be read, which means the supported list type and no
    // filtered rows.
    int fields[2] = {};
    std::sscanf(line, "%d;%d", &fields[0], &fields[1]);
    c->listType = fields[0], c->filteredCount = fields[1];
    // The highest page number, counted from 0: 45 filtered rows at 20 per page give 44 / 20 = 2,
    // and 40 rows give 39 / 20 = 1. No rows, or no visible rows, give 0 and avoid a division by
    // zero.
    ALR_setControlInt(c, "MaxFilteredPageNr.", c->visibleRows > 0 && fields[1] > 0 ? (fields[1] - 1) / c->visibleRows : 0);
    if (fields[0] != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "ALARMLISTType %d not supported!", fields[0]);
        CO_writeValue(c->macroName, text);
        // The message takes the place of the list, and the remaining lines are not parsed.
        return ALR_END_NONE;
    }
    if (!c->debugSummary) {
        c->debugSummary = 1;
        LOG_printInt(0, " AL2: AlarmListSizeCSV: %d\n", ALR_controlInt(c, "AlarmListSizeCSV."));
    }
    return parseLines(c, next ? next : const_cast<char *>(""), true);
}

// ---- Sorting ------------------------------------------------------------------------------------------

namespace {

// The value of a column of the sort tables: a number, or a text (is text set).
struct Key {
    long long number = 0;
    // Points into the entry the key was made from, so a key is used only within one comparison.
    const std::string *text = nullptr;
};

// Turns a column number, counted from 1 and without the markup cell, into the value to sort by.
// The position is reduced by each column group passed. Page version 22, column 13: 13 - 3 = 10,
// less 1 for the alarm text is 9, less 8 for the group pairs is 1, so groupText[4]. Column 19 ends
// at case 1, the priority. An unknown column gives an empty key, so the entries compare equal.
Key keyOf(const ALR_ListContext *c, const ALR_Entry &e, int column) {
    Key k;
    auto num = [&k](long long v) { k.number = v; return k; };
    auto txt = [&k](const std::string &s) { k.text = &s; return k; };
    if (column == 1) return num(e.itemId);
    if (column == 2) return num(e.typeId);
    if (column == 3) return txt(e.description);
    int col = column - 3;
    if (c->generation == 1) {
        // Held as long long, so that unsigned times above the range of a 32-bit int still sort in
        // order.
        const long long v[] = {e.timeOn, e.timeOff, e.acked};
        return col >= 1 && col <= 3 ? num(v[col - 1]) : Key{};
    }
    if (c->pageVersion >= 22) {
        if (col == 1) return txt(e.alarmText);
        col--;
        if (col >= 1 && col <= 8) return (col % 2) ? num(e.group[(col - 1) / 2]) : txt(e.groupText[(col - 1) / 2]);
        col -= 8;
        if (col >= 1 && col <= 6) return txt(e.groupText[3 + col]);
        col -= 6;
    } else {
        if (col >= 1 && col <= 6) return (col % 2) ? num(e.group[(col - 1) / 2]) : txt(e.groupText[(col - 1) / 2]);
        col -= 6;
    }
    switch (col) {
    case 1: return num(e.priority);
    case 2: return txt(e.priorityText);
    case 3: return num(e.timeOn);
    case 4: return num(e.timeOff);
    case 5: return num(e.acked);
    case 6: return num(e.count);
    default: return Key{};
    }
}

int compareKeys(const Key &a, const Key &b) {
    if (a.text || b.text) {
        const char *x = a.text ? a.text->c_str() : nullptr, *y = b.text ? b.text->c_str() : nullptr;
        return STR_less(x, y) ? -1 : STR_greater(x, y) ? 1 : 0;
    }
    return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
}

} // namespace

// The sign gives the direction and the size gives the column: for generation 1, -4 sorts by ON
// time with the latest first. 0 keeps the present order.
void ALR_sortEntries(ALR_ListContext *c, int column) {
    const int which = column < 0 ? -column : column;
    if (!which) return;
    const bool descending = column < 0;
    // A stable sort keeps equal entries in their earlier order, so sorting by one column and then
    // another leaves the first order within equal values.
    std::stable_sort(c->entries.begin(), c->entries.end(), [&](const ALR_Entry &a, const ALR_Entry &b) {
        const int r = compareKeys(keyOf(c, a, which), keyOf(c, b, which));
        // Both directions use a strict comparison, as the sort requires: equal entries must give
        // false either way.
        return descending ? r > 0 : r < 0;
    });
}

// ---- Files --------------------------------------------------------------------------------------------

int ALR_writeResultFile(ALR_ListContext *c) {
    char name[300];
    std::snprintf(name, sizeof name, "RA://%s", c->suffix);
    const int h = RA_open(name, "w");
    if (h <= 0) {
        // 0 tells parseLines that there is no result file, so it writes the container again.
        c->resultSize = 0;
        return 0;
    }
    std::string row;
    int64_t size = 0;
    for (const ALR_Entry &e : c->entries) {
        // Generation 2 rows carry the colour markup here whatever the colour mode is.
        ALR_historyRow(c, e, c->generation == 2 || c->colourMode, row);
        size += RA_write(row.data(), 1, int(row.size()), h);
    }
    RA_close(h);
    // An empty file is recorded as size 1, because 0 would mean that no file exists.
    c->resultSize = size > 0 ? size : 1;
    return 1;
}

namespace {

// The titles follow the column order of ALR_historyRow for generation 2. Each title doubles as the
// key of its language text and is used itself when no translation is found.
std::string columnHeader(const ALR_ListContext *c) {
    std::vector<std::string> titles = {"Item ID", "Type ID", "Alarm Descript"};
    char t[32];
    if (c->pageVersion >= 22) {
        titles.emplace_back("Alarm Txt");
        for (int k = 1; k <= 4; k++) {
            std::snprintf(t, sizeof t, "Grp%d", k), titles.emplace_back(t);
            std::snprintf(t, sizeof t, "Grp%d Descript", k), titles.emplace_back(t);
        }
        for (int k = 5; k <= 10; k++) std::snprintf(t, sizeof t, "Grp%d Descript", k), titles.emplace_back(t);
    } else {
        for (int k = 1; k <= 3; k++) {
            std::snprintf(t, sizeof t, "Grp%d", k), titles.emplace_back(t);
            std::snprintf(t, sizeof t, "Grp%d Descript", k), titles.emplace_back(t);
        }
    }
    for (const char *s : {"Prio", "Prio Descript", "Time ON", "Time OFF", "Alarm State"}) titles.emplace_back(s);
    std::string line;
    for (const std::string &title : titles) {
        const char *v = SRC_getValue(title.c_str(), SRC_KIND_LANG);
        const std::string text = v && *v ? v : title;
        // Stops before a title that would not fit, leaving room for its tab, the line feed and a
        // terminator.
        if (line.size() + text.size() + 2 >= ALR_ROW2_SIZE) break;
        line += text + '\t';
    }
    return line + '\n';
}

} // namespace

// Writes the kept entries in their present order, so an earlier sort shows in the file. Only a
// whole history fills the entries; with none the result is 0 and no message appears. A dialog that
// returns 0 also ends the call silently, while file errors are reported.
int ALR_saveFile(ALR_ListContext *c) {
    if (c->entries.empty()) return 0;
    const char *extension = c->generation == 2 ? ".tsv" : ".csv";
    char path[300] = "";
    if (QP_Settings.built_in_dialog) {
        // The saved-file naming trends use: "Alr_<page>_<n>" in the storage folder, created empty.
        if (!EM_makeFilePattern(path, sizeof path, "Alr_", extension) || !SYS_createFile(path)) {
            SYS_messageBox(130, "Failed to save file:\n%s", path);
            return 0;
        }
    } else {
        const time_t now = std::time(nullptr);
        struct tm parts {};
        localtime_r(&now, &parts);
        char stamp[64] = "";
        DT_format(stamp, sizeof stamp, &parts, 5);
        std::string proposal = std::string("Alr_") + stamp + extension;
        if (!SYS_saveFileDialog(proposal.c_str(), path, 1)) return 0;
    }
    FILE *f = SYS_fopenAbs(path, "wb");
    if (!f) {
        LOG_error(0, "Failed to save file:\n%s\n", path);
        SYS_messageBox(130, "Failed to save file:\n%s", path);
        return 0;
    }
    // The UTF-8 byte order mark tells programs that open the file how its text is encoded.
    std::string text = "\xEF\xBB\xBF";
    if (c->generation == 1) {
        text += "Item ID;Type ID;Description;Time ON;Time OFF;State;\n";
        for (const ALR_Entry &e : c->entries) {
            text += std::to_string(e.itemId) + ";" + std::to_string(e.typeId) + ";" + e.description + ";" +
                    timeText(e.timeOn) + ";" + timeText(e.timeOff) + ";" + stateText(e) + "\n";
        }
    } else {
        text += c->pageVersion >= 22 ? "#!-- ALR_VERSION = 2.01\n" : "#!-- ALR_VERSION = 2.00\n";
        text += columnHeader(c);
        std::string row;
        for (const ALR_Entry &e : c->entries) {
            // The colour markup is left out, as it would add a cell in front of the columns named
            // in the header.
            ALR_historyRow(c, e, 0, row);
            text += row;
        }
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its own result
    // counts too, since buffered data may fail to reach the file only at this point.
    if (std::fclose(f) != 0 || !ok) {
        SYS_messageBox(130, "Failed to save file:\n%s", path);
        return 0;
    }
    SYS_messageBox(1, "File successfully saved\n%s", path);
    return 1;
}
