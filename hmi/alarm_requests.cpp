// Alarm lists: requests to the controller's alarm program and the configuration reply.
#include "hmi/alarm_list.h"

#include "comm/cgi.h"
#include "comm/http_target.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "painters/file_viewer_text.h"
#include "values/containers.h"
#include "values/persistent.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *programOf(const ALR_ListContext *c) { return c->generation == 2 ? "alarm2.exe" : "alarm.exe"; }

// "-" and digits (or "-0"): the controller's error answer.
bool isErrorReply(const char *text) {
    // The digit after the minus is required, so a lone "-" or "-abc" counts as ordinary text. "-0"
    // does match, which is why ALR_loadBlock tests the value of a body as well.
    return text && text[0] == '-' && std::isdigit(static_cast<unsigned char>(text[1]));
}

void logFailed(const ALR_ListContext *c, int code) {
    // The first formatting turns "%%s" into "%s", giving ".../alarm2.exe?%s failed!" for
    // generation 2, and the query becomes an argument of the second one. The percent signs of an
    // encoded query are thus not read as conversions.
    char format[64];
    std::snprintf(format, sizeof format, ".../%s?%%s failed!\n", programOf(c));
    LOG_error(code, format, c->query);
}

void logAlarmError(const ALR_ListContext *c, const char *reply) {
    LOG_error(0, "AL-Error: %s\n", reply);
    char format[64];
    std::snprintf(format, sizeof format, " in .../%s?%%s\n", programOf(c));
    LOG_error(0, format, c->query);
}

// Reads "a;b;c" fields as integers; the count read.
int readFields(const char *text, int *out, int most) {
    int n = 0;
    const char *p = text;
    while (n < most && p && *p) {
        char *end = nullptr;
        long v = std::strtol(p, &end, 10);
        // A field without digits ends the reading: "40;;7" gives one value, since strtol finds
        // nothing at the second ";". Text after the digits is skipped, so "40x;7" gives 40 and 7.
        if (end == p) break;
        out[n++] = static_cast<int>(v);
        p = std::strchr(end, ';');
        if (p) p++;
    }
    return n;
}

} // namespace

// ---- Container names --------------------------------------------------------------------------------

const char *ALR_controlName(const ALR_ListContext *c, const char *control, char *out) {
    // Prefix and suffix take at most 15 + 255 characters, which leaves 49 for the control before
    // snprintf cuts the name.
    std::snprintf(out, 320, "%s%s%s", c->prefix, control, c->suffix);
    return out;
}

// A missing container reads as an empty text, so callers parse or copy the result without a null
// check.
const char *ALR_control(const ALR_ListContext *c, const char *control) {
    char name[320];
    const char *v = CO_getValue(ALR_controlName(c, control, name));
    return v ? v : "";
}

// A missing, empty or non-numeric value gives 0, which appendHistoryOptions takes as an option
// that is off.
int ALR_controlInt(const ALR_ListContext *c, const char *control) {
    return static_cast<int>(std::strtol(ALR_control(c, control), nullptr, 10));
}

void ALR_setControl(const ALR_ListContext *c, const char *control, const char *text) {
    char name[320];
    CO_writeValue(ALR_controlName(c, control, name), text);
}

void ALR_setControlInt(const ALR_ListContext *c, const char *control, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    ALR_setControl(c, control, text);
}

// ---- Queries ------------------------------------------------------------------------------------------

int ALR_appendParam(ALR_ListContext *c, const char *format, const char *value) {
    // Values come from containers and list cells: each is percent-encoded so that it stays one
    // parameter of the query ("&", "=", "#" and "%" in a cell cannot add or change parameters).
    char encoded[ALR_QUERY_SIZE];
    STR_copy(encoded, value ? value : "", sizeof encoded);
    // The value is encoded in place; a negative result gives up before c->query is touched.
    if (URL_encodeComponent(encoded, sizeof encoded) < 0) return 0;
    char piece[ALR_QUERY_SIZE + 64];
    const int n = std::snprintf(piece, sizeof piece, format, encoded);
    const size_t have = std::strlen(c->query);
    // The new length may be 1498 at most: with 1400 bytes present a piece of 98 fits and one of 99
    // is refused. A refused parameter leaves the query as it was, not half appended. A piece that
    // snprintf had to cut is longer than this limit too, so memcpy copies only what was written.
    if (n < 0 || have + size_t(n) >= ALR_QUERY_SIZE - 1) return 0;
    std::memcpy(c->query + have, piece, size_t(n) + 1);
    return 1;
}

// Empties the query, so it has to run before any other parameter is appended. "cgiVer=2" goes
// first for generation 2, which is why its list parameter starts with "&".
void ALR_beginQuery(ALR_ListContext *c) {
    c->query[0] = 0;
    if (c->generation == 2) std::strcpy(c->query, "cgiVer=2");
    ALR_appendParam(c, c->generation == 2 ? "&list=%s" : "list=%s", c->listName);
}

// Sends c->query and reduces the answer to a status: -1 when the send failed, the controller's own
// number when it is negative, and 0 for other replies, "12" included. The text stays in
// shortReply, where ALR_parseConfig and ALR_loadBlock read it.
int ALR_request(ALR_ListContext *c) {
    char *reply = c->shortReply;
    reply[0] = 0;
    int sent;
    if (c->generation == 2) {
        const int code = CGI_alarm2(c->query, reply, 256);
        // A return of -1 with an error number in the buffer is still an answer: the number is
        // passed on instead of being logged as a failed send.
        sent = code != -1 || isErrorReply(reply);
    } else {
        sent = CGI_alarm(1, c->query, reply, 256);
    }
    if (!sent) {
        if (c->generation == 2) logFailed(c, -1);
        return -1;
    }
    const int value = static_cast<int>(std::strtol(reply, nullptr, 10));
    // -1335 is not logged because ALR_loadConfig and ALR_loadBlock handle it apart from the other
    // errors.
    if (value < 0 && c->generation == 1 && value != -1335) logFailed(c, value);
    return value < 0 ? value : 0;
}

// ---- Configuration ---------------------------------------------------------------------------------

namespace {

// The sizes a controller claims drive how many blocks are asked for and, for a history held
// whole, how many lines are kept: bounded, the reason said when the bounded size is new.
int32_t cappedSize(const ALR_ListContext *c, int32_t claimed, int32_t kept) {
    // A claim of 25000 becomes 20000 and -5 becomes 0. The caller passes the size it stored last
    // as kept, so a controller that repeats the same claim is not logged with each reply.
    if (claimed >= 0 && claimed <= ALR_MAX_LINES) return claimed;
    const int32_t bounded = claimed < 0 ? 0 : ALR_MAX_LINES;
    if (bounded != kept) {
        char line[160];
        std::snprintf(line, sizeof line, "Alarming: list %.64s claims %d lines, %d are read at most", c->listName,
                      int(claimed), int(bounded));
        LOG_error(0, "%s\n", line);
    }
    return bounded;
}

} // namespace

// Reads "version;overview size;second count;history size;block limit;change id". For
// "1.1;40;3;500;100;7" the version is 101, the sizes are 40 and 500, the limit is 100 and the
// change id is 7. Nothing in the context is altered until the version and at least four fields are
// accepted.
int ALR_parseConfig(ALR_ListContext *c) {
    const char *text = c->shortReply;
    if (c->generation == 2) {
        const char *lf = std::strchr(text, '\n');
        // Generation 2 has a line before the configuration. Without a line feed the text is empty,
        // yields no fields and is refused below.
        text = lf ? lf + 1 : "";
    }
    if (isErrorReply(text)) {
        logAlarmError(c, text);
        return 0;
    }
    int major = 0, minor = 0;
    const int version = STR_parseVersion(text, &major, &minor, 0) ? major * 100 + minor : -1;
    int fields[5] = {};
    const char *rest = std::strchr(text, ';');
    const int n = rest ? readFields(rest + 1, fields, 5) : 0;
    const bool withChange = version >= 101 && version <= 299;
    if (version != 100 && !withChange) {
        if (version >= 0) LOG_errorInt(version, "Alarming: Unsupported Version %d !\n", version);
    }
    if ((version != 100 && !withChange) || n < 4 || (withChange && version > 100 && n < 4)) {
        LOG_error(0, "Failed to parse the response!\n in .../alarm.exe?%s\n", c->query);
        LOG_error(0, "%s\n", c->shortReply);
        return 0;
    }
    // Only raises the flag, so the caller must have cleared it: ALR_loadConfig does so before the
    // request.
    auto keep = [c](int32_t &field, int value) {
        if (field != value) c->changed = 1;
        field = value;
    };
    keep(c->protocolVersion, version);
    // The size is bounded before it is compared; otherwise an oversized claim would differ from
    // the stored 20000 and count as a change on each reply.
    keep(c->overviewSize, cappedSize(c, fields[0], c->overviewSize));
    keep(c->secondCount, fields[1]);
    keep(c->historySize, cappedSize(c, fields[2], c->historySize));
    keep(c->blockLimit, fields[3]);
    // Version 100 and replies with four fields leave the earlier change id in place.
    if (withChange && n >= 5) keep(c->changeId, fields[4]);
    return 1;
}

namespace {

int fetchPlc(void *owner, const char *query, char *reply, int size) {
    (void)owner;
    return CGI_alarm(1, query, reply, size);
}

void startLoadingPlc(void *owner) { ALR_setControl(static_cast<ALR_ListContext *>(owner), "LoadAlrsAction.", "STARTLOADDATAS"); }

// A PLC value page answers its configuration in its own form, read below the value layer.
int loadPlcConfig(ALR_ListContext *c) {
    // The last known values go in and the updated ones are copied back below. The context is also
    // handed over as the owner pointer, which startLoadingPlc casts back.
    PSC_AlarmConfig pc{c->listName, c->plcStatus, c->blockLimit, c->overviewSize, c->historySize, c->secondCount,
                       fetchPlc, startLoadingPlc, c};
    c->changed = PSC_loadAlarmConfig(&pc);
    c->plcStatus = pc.lastStatus;
    c->blockLimit = pc.blockLimit, c->overviewSize = cappedSize(c, pc.overviewSize, c->overviewSize);
    c->historySize = cappedSize(c, pc.historySize, c->historySize), c->secondCount = pc.secondCount;
    // Below 200, so parseLine2 would expect the short line of 11 fields.
    c->protocolVersion = 100;
    return c->changed;
}

} // namespace

// Returns whether something changed, not whether the request worked: a failure and an unchanged
// configuration both give 0.
int ALR_loadConfig(ALR_ListContext *c) {
    c->changed = 0;
    if (TargetType == TT_PLC_VALUE_PAGE) return loadPlcConfig(c);
    ALR_beginQuery(c);
    ALR_appendParam(c, c->generation == 2 ? "&action=sta" : "&action=configNSta", "");
    const int sent = ALR_request(c);
    // A result of -1 is let through only when the buffer holds "-1335". Other negative numbers
    // reach ALR_parseConfig, which logs an error reply and leaves the changed flag at 0.
    if (sent == -1 && !STR_equal(c->shortReply, "-1335")) {
        LOG_error(0, "Failed to load alarm config!\n", "");
        return 0;
    }
    ALR_parseConfig(c);
    return c->changed;
}

// ---- Blocks -------------------------------------------------------------------------------------------

namespace {

void errorPath(ALR_ListContext *c, const char *reply) {
    logAlarmError(c, reply);
    // Page container and context go back to page 0 together. The change id of -1 makes the next id
    // the controller reports count as a change.
    ALR_setControl(c, "PageNr.", "0");
    c->page = 0;
    c->changeId = -1;
    c->failures++;
    LOG_error(0, "Failed to load alarm block!\n", "");
}

void appendHistoryOptions(ALR_ListContext *c) {
    static constexpr struct {
        const char *control, *format;
    } kOptions[] = {{"SortMode.", "&sortTON=%s"}, {"FilterMode.", "&filterON=%s"}, {"FilterAckMode.", "&filterACK=%s"}};
    for (const auto &o : kOptions) {
        const int v = ALR_controlInt(c, o.control);
        char text[16];
        std::snprintf(text, sizeof text, "%d", v);
        if (v > 0) ALR_appendParam(c, o.format, text);
    }
    static constexpr struct {
        const char *control, *format1, *format2;
    } kFilters[] = {{"FilterTIDs.", "&filterTID=%s", "&TID=%s"}, {"FilterPrios.", nullptr, "&prio=%s"},
                    {"FilterGrp1s.", nullptr, "&grp1=%s"},      {"FilterGrp2s.", nullptr, "&grp2=%s"},
                    {"FilterGrp3s.", nullptr, "&grp3=%s"},      {"FilterGrp4s.", nullptr, "&grp4=%s"}};
    for (const auto &f : kFilters) {
        // A null format marks a filter that is not sent for generation 1.
        const char *format = c->generation == 2 ? f.format2 : f.format1;
        if (!format) continue;
        char value[256];
        // The value is copied first because STR_trim edits its argument.
        STR_copy(value, ALR_control(c, f.control), sizeof value);
        STR_trim(value);
        if (!value[0] || STR_equal(value, "0")) continue;
        ALR_appendParam(c, format, value);
    }
}

} // namespace

// Asks for the lines start to start + count - 1, so start 40 and count 20 request 40 to 59. filter
// and sort are sent for an overview only; a history takes its options from the containers.
int ALR_loadBlock(ALR_ListContext *c, int start, int count, int filter, int sort) {
    if (count <= 0) {
        // Set to 3 at once, as for an unknown kind, whereas a failed load adds 1 and a received
        // block clears the count.
        c->failures = 3;
        return 0;
    }
    char numbers[128];
    ALR_beginQuery(c);
    const bool two = c->generation == 2;
    if (c->kind == ALR_OVERVIEW) {
        std::snprintf(numbers, sizeof numbers,
                      two ? "&action=ldef&startLine=%d&endLine=%d&sortTON=%d&filterON=%d"
                          : "&action=loadDefOverview&startLine=%d&endLine=%d&sortTON=%d&filterON=%d",
                      start, start + count - 1, sort, filter);
        ALR_appendParam(c, "%s", "");
        STR_append(c->query, numbers, sizeof c->query);
    } else if ((c->kind == ALR_HISTORY || c->kind == ALR_HISTORY_FULL) && TargetType == TT_PLC_VALUE_PAGE) {
        // Drops the list parameter written by ALR_beginQuery: the query becomes "plc?", the list
        // name and "Alr", without a line range.
        c->query[0] = 0;
        ALR_appendParam(c, "plc?%s", c->listName);
        STR_append(c->query, "Alr", sizeof c->query);
    } else if (c->kind == ALR_HISTORY || c->kind == ALR_HISTORY_FULL) {
        std::snprintf(numbers, sizeof numbers, two ? "&action=lhis&startLine=%d&endLine=%d"
                                                   : "&action=loadHistory&startLine=%d&endLine=%d",
                      start, start + count - 1);
        STR_append(c->query, numbers, sizeof c->query);
        appendHistoryOptions(c);
    } else {
        LOG_errorInt(0, "Loading alarm block failed!\n Unknown alarm type %d.", c->kind);
        c->failures = 3;
        return 0;
    }
    CGI_Guard hold; // the reply stays in the client's shared buffer until it is copied
    // Without this, a body left from an earlier request could be taken for the answer to this one.
    CGI_clearLastBody();
    const int result = ALR_request(c);
    const char *reply = c->shortReply;
    if (result == 0) {
        const char *body = CGI_lastBody();
        const int length = CGI_lastBodyLength();
        if (!body || length <= 0) {
            c->failures++;
            LOG_error(0, "Failed to load alarm block!\n", "");
            return 0;
        }
        // The parsers overwrite separators and line feeds, so they work on a copy of the body.
        std::string text(body, size_t(length));
        if (isErrorReply(text.c_str()) && std::strtol(text.c_str(), nullptr, 10) != 0) {
            errorPath(c, text.substr(0, 200).c_str());
            return 0;
        }
        c->failures = 0;
        // The viewer's cursor and first visible row refer to the rows that are about to be
        // replaced.
        if (c->viewer) {
            c->viewer->cursor = -1;
            c->viewer->firstVisible = 0;
        }
        c->blockStart = start;
        if (two) ALR_parseBlock2(c, text.data());
        else ALR_parseBlock1(c, text.data());
        return 1;
    }
    if (!isErrorReply(reply)) {
        c->failures++;
        LOG_error(0, "Failed to load alarm block!\n", "");
        return 0;
    }
    // Counts as done although no block was parsed: the rows stay as they are, and the reset change
    // id lets the next configuration count as a change.
    if (STR_equal(reply, "-1335")) {
        c->changeId = -1;
        return 1;
    }
    errorPath(c, reply);
    return 0;
}
