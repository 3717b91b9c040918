// CODESYS V2 alarm configuration: "alm_ini.xml", the static text file, the selection of the
// alarms an alarm table lists, and the event objects that publish them into containers.
#include "codesys/cds2_alarms.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_numbers.h"
#include "comm/file_cache.h"
#include "comm/html_list.h"
#include "comm/opc_xml.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *kAlarmFile = "alm_ini.xml";
constexpr const char *kStaticFile = "static.csv";
// Comparison codes passed first to CODESYSTEQWRITER_emitConditionalWrite; the compared pair comes
// after the value and its destination.
constexpr int kEqual = 1, kNotEqual = 3;
constexpr const char *kOwner = kAlarmFile; // the owner of a refused number in the log

// Indexed by the alarm's numeric type, so the order is part of the data: type 2 shows "LOLO", type
// 8 "ROC".
constexpr const char *kTypeTexts[] = {"DIG=0", "DIG=1", "LOLO", "LO", "HI", "HIHI", "DEV-", "DEV+", "ROC"};
// The three states of class colours and pictures, by their suffix in "alm_ini.xml".
constexpr const char *kStateSuffix[3] = {"into", "ack", "outof"};
// Runs parallel to kStateSuffix: index s must name the same state in both, because the parser
// files texts by suffix and CDS2_emitClassContainers publishes them under these values.
constexpr int kStateValue[3] = {CDS2_ALARM_INTO, CDS2_ALARM_ACK, CDS2_ALARM_OUTOF};


// ---- Configuration pass ---------------------------------------------------------------------------

constexpr int kTagDepth = 24;
// The parser hands over start tags, texts and end tags in separate calls, so what they need from
// one another is kept here. There is a single instance, which CDS2_readAlarmConfig resets before
// and after the parse.
struct ConfigReader {
    char tags[kTagDepth][48]; // names of the open tags, outermost first
    // Counts open tags beyond kTagDepth too, although their names are not stored. Otherwise the
    // end tags of a deep branch would pop the wrong entries.
    int depth;
    CDS2_Alarm *alarm;        // the alarm being read, null when dropped
    CDS2_AlarmClass *cls;
    bool messageAction;       // inside an "alarmaction" of type "message"
    char variable[CDS_WORK_NAME];
};
ConfigReader g_reader;

// Cuts the tag at the first blank or slash, so `alarmaction type="message"` becomes "alarmaction".
// A text that starts with a slash would give an empty name.
void tagName(char *out, int size, const char *tag) {
    STR_copy(out, tag, size);
    out[std::strcspn(out, " \t\r\n/")] = 0;
}

// Compares whole names over all stored open tags, the innermost included. "alarm" is therefore not
// found merely because "alarmclass" is open.
bool inside(const char *name) {
    for (int i = 0; i < g_reader.depth && i < kTagDepth; i++)
        if (STR_equal(g_reader.tags[i], name)) return true;
    return false;
}

// Gives "" when nothing is open or the innermost tag lies too deep to have been stored; the text
// handlers then match no tag name and ignore the text.
const char *current() {
    return g_reader.depth > 0 && g_reader.depth <= kTagDepth ? g_reader.tags[g_reader.depth - 1] : "";
}

// The list keeps the pointer itself, so the caller can go on filling the record after it was
// appended. Null means that the record is not in the list and its texts have to be skipped.
template <typename T> T *newRecord(SLIST_List *list) {
    auto *r = static_cast<T *>(CDS_heap2Alloc(sizeof(T)));
    if (!r) return nullptr;
    if (!CDS_appendHeap2(list, r)) return nullptr;
    return r;
}

// The file name after the last '\' (or '/').
void pictureName(char *out, int size, const char *text) {
    // Starts at the whole text, so a name without a path is kept as it is: "bmp\red.bmp" gives
    // "red.bmp", and "red.bmp" stays.
    const char *cut = text;
    for (const char *p = text; *p; p++)
        if (*p == '\\' || *p == '/') cut = p + 1;
    STR_copy(out, cut, size);
}

// Files one text by the name of its innermost tag. Unknown tags fall through to the loop over the
// states and are ignored when nothing matches there.
void classText(CDS2_AlarmClass *c, const char *tag, const char *text) {
    if (STR_equal(tag, "alarmclass-id")) {
        CDS2_readField(kOwner, tag, text, &c->id);
    } else if (STR_equal(tag, "alarmclass-name") || STR_equal(tag, "name")) {
        STR_copy(c->name, text, sizeof c->name);
    } else if (STR_equal(tag, "alarmaction-alarm-event-flag")) {
        // A class can have actions of other types with the same flag tag; only the flag met while
        // a message action is open may reach the class.
        if (g_reader.messageAction) c->messageFlag = uint8_t(CDS2_isNonZero(text) || STR_equalNoCase(text, "true"));
    } else if (STR_equal(tag, "alarmaction-type")) {
        // The action type can also come as an element instead of an attribute. It has to precede
        // the flag element, which is judged by messageAction at the moment it is read.
        if (inside("alarmaction")) g_reader.messageAction = STR_equalNoCase(text, "message");
    } else {
        // The tag names are built from the suffixes: "alarmclass-textcolor-ack" matches at s = 1
        // and fills textColour[1].
        for (int s = 0; s < 3; s++) {
            if (STR_equal(tag, CDS2_format("alarmclass-textcolor-%s", kStateSuffix[s]).c_str()))
                STR_copy(c->textColour[s], text, sizeof c->textColour[s]);
            else if (STR_equal(tag, CDS2_format("alarmclass-bgcolor-%s", kStateSuffix[s]).c_str()))
                STR_copy(c->backColour[s], text, sizeof c->backColour[s]);
            else if (STR_equal(tag, CDS2_format("alarmclass-bitmap-%s", kStateSuffix[s]).c_str()))
                pictureName(c->picture[s], sizeof c->picture[s], text);
        }
    }
}

// The acknowledge number: the number after the first '_' from the 14th character on
// ("alarmobject_3_2.btoacknowledge" gives 2).
uint32_t ackNumber(const char *variable) {
    // Makes variable + 13 a valid start for the search below.
    if (std::strlen(variable) < 14) return 0;
    // Position 11 of "alarmobject_3_2" is the first '_' and position 12 the first digit of the
    // text id, so a search from 13 meets the second '_' even with a one-digit id. With
    // "alarmobject_12_2" it is found at 14. Without a second '_' the number stays 0 and nothing is
    // logged.
    const char *bar = std::strchr(variable + 13, '_');
    int n = 0;
    if (bar && !CDS2_readIntegers(bar + 1, 1, 0, INT32_MAX, &n)) CDS2_logBadNumber(kOwner, "alarm-ack-var", variable);
    return uint32_t(n);
}

void alarmText(CDS2_Alarm *a, const char *tag, const char *text) {
    struct Number {
        const char *tag;
        int kind; // 0 id, 1 text id, 2 priority, 3 type, 4 class
    };
    // Numeric fields have different destinations but the same reader, so the table maps each tag
    // to a case of the switch. A new entry needs its own case, or it lands in the default and
    // overwrites the class id.
    static constexpr Number kNumbers[] = {{"alarm-id", 0}, {"alarm-text-id", 1}, {"alarm-priority", 2},
                                          {"alarm-alarmtype", 3}, {"alarm-alarmclass-id", 4}};
    for (const Number &n : kNumbers) {
        if (!STR_equal(tag, n.tag)) continue;
        switch (n.kind) {
        case 0: CDS2_readField(kOwner, tag, text, &a->id); break;
        case 1: CDS2_readField(kOwner, tag, text, &a->textId); break;
        case 2: CDS2_readField(kOwner, tag, text, &a->priority); break;
        case 3: CDS2_readField(kOwner, tag, text, &a->type); break;
        default: CDS2_readField(kOwner, tag, text, &a->classId); break;
        }
        // A tag has one meaning, so the text comparisons below are not tried after a number.
        return;
    }
    if (STR_equal(tag, "alarm-message")) {
        STR_copy(a->message, text, sizeof a->message);
    } else if (STR_equal(tag, "alarm-alarmgroup-path")) {
        // The group path is half of the message key and the value that the group filter of a table
        // compares.
        STR_copy(a->group, text, sizeof a->group);
    } else if (STR_equal(tag, "expr-string") && inside("alarm-expression")) {
        // "expr-string", "var" and "const" are general tags that occur under several parents. The
        // enclosing tag decides the field: a "const" is the target under "alarm-targetvalue" and
        // the tolerance under "alarm-deadband".
        STR_copy(a->expression, text, sizeof a->expression);
    } else if (STR_equal(tag, "var") && inside("alarm-expression")) {
        CDS_variableName(a->variable, sizeof a->variable, text);
    } else if (STR_equal(tag, "const") && inside("alarm-targetvalue")) {
        STR_copy(a->target, text, sizeof a->target);
    } else if (STR_equal(tag, "const") && inside("alarm-deadband")) {
        STR_copy(a->deadband, text, sizeof a->deadband);
    } else if (STR_equal(tag, "var") && inside("alarm-ack-var")) {
        // Only the number is kept from the acknowledge variable; CDS2_alarmObject builds the full
        // name again from it and the text id.
        a->ackNumber = ackNumber(text);
    }
}

// Collects the distinct group names in the order of their first appearance. The caller must have
// checked that there is a session.
void rememberGroup(const char *group) {
    CDS_Session *s = CDS_session();
    for (int i = 0; i < s->alarmGroups.count; i++)
        if (STR_equal(static_cast<const char *>(SLIST_dataAt(&s->alarmGroups, i)), group)) return;
    // The list stores a pointer, so the name gets its own copy instead of pointing into the alarm
    // record.
    if (char *copy = CDS_heap2Copy(group)) CDS_appendHeap2(&s->alarmGroups, copy);
}

// Either flag means that messages are looked up by key instead of being written out. A null
// session counts as no keys.
bool hasKeys(const CDS_Session *s) {
    return s && (s->flags & (CDS_F_LANGUAGE_FILE | CDS_F_DYNAMIC_TEXTS));
}

} // namespace

// Cuts the result at 511 characters. The returned string owns its text: a c_str() taken from the
// temporary lasts until the end of the full expression, enough for a call argument, but a name
// used in later statements must be held in a std::string.
std::string CDS2_format(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Pushes the tag name and opens the record that the following texts belong to. The push comes
// before any of the special cases, so that depth matches the end tags whatever the tag is.
void CDS2_onAlarmConfigStart(XR_Reader *, const char *tag) {
    CDS_Session *s = CDS_session();
    if (!s || !tag) return;
    char name[48];
    tagName(name, sizeof name, tag);
    if (g_reader.depth < kTagDepth) STR_copy(g_reader.tags[g_reader.depth], name, sizeof g_reader.tags[0]);
    g_reader.depth++;
    if (STR_equal(name, "alarm")) {
        // Null when memory runs out: the texts of this alarm are then dropped, and the end tag
        // does not record a group.
        g_reader.alarm = newRecord<CDS2_Alarm>(&s->alarms);
    } else if (STR_equal(name, "alarmclass")) {
        g_reader.cls = newRecord<CDS2_AlarmClass>(&s->alarmClasses);
    } else if (STR_equal(name, "alarmaction")) {
        char type[32];
        CDS_attributeValue(tag, 0, type, sizeof type);
        g_reader.messageAction = STR_equalNoCase(type, "message");
    } else if (STR_equal(name, "variable")) {
        // The symbol name stands in the start tag and its address in the text, so the name waits
        // here until the text arrives.
        CDS_attributeValue(tag, 0, g_reader.variable, sizeof g_reader.variable);
    }
}

// Routes a text by the record that is open: class first, then alarm, else a state variable.
void CDS2_onAlarmConfigText(XR_Reader *, const char *text) {
    if (!CDS_session() || !text || g_reader.depth <= 0) return;
    char value[CDS_WORK_NAME];
    STR_copy(value, text, sizeof value);
    // Trimmed before use because the fields are compared and parsed as plain values, without the
    // line breaks and indentation of the XML.
    STR_trim(value);
    const char *tag = current();
    if (g_reader.cls && inside("alarmclass")) {
        classText(g_reader.cls, tag, value);
    } else if (g_reader.alarm && inside("alarm")) {
        alarmText(g_reader.alarm, tag, value);
    } else if (STR_equal(tag, "variable") && g_reader.variable[0] && !isOpcXmlTarget()) {
        // The alarms' state variables: their text is the controller address.
        char symbol[CDS_WORK_NAME];
        CDS_addVariable(CDS_variableName(symbol, sizeof symbol, g_reader.variable), value);
    }
}

// Pops one tag and closes what its start tag opened. The name is not compared with the stored one,
// so the calls must come properly nested.
void CDS2_onAlarmConfigEnd(XR_Reader *, const char *tag) {
    if (!tag || g_reader.depth <= 0) return;
    char name[48];
    tagName(name, sizeof name, tag);
    g_reader.depth--;
    if (STR_equal(name, "alarm")) {
        // Done at the end of the alarm because the group path is one of its child elements and is
        // unknown at the start tag.
        if (g_reader.alarm && CDS_session()) rememberGroup(g_reader.alarm->group);
        // The record stays in the session's list; only the reader lets go of it, so that later
        // texts cannot change a finished alarm.
        g_reader.alarm = nullptr;
    } else if (STR_equal(name, "alarmclass")) {
        g_reader.cls = nullptr;
    } else if (STR_equal(name, "alarmaction")) {
        g_reader.messageAction = false;
    } else if (STR_equal(name, "variable")) {
        g_reader.variable[0] = 0;
    }
}

// Returns whether the project has alarms. Later calls answer from the lists already read, so it
// can be called wherever alarms are needed.
int CDS2_readAlarmConfig() {
    CDS_Session *s = CDS_session();
    if (!s) return 0;
    if (s->alarmTablesConverted) return s->alarms.count > 0;
    s->alarmTablesConverted = 1; // once per project, also when the file is missing
    g_reader = ConfigReader{};
    // A compressed project has to have its file fetched before the parser tries to open it.
    if (s->flags & CDS_F_COMPRESSED) CDS_fetchCompressed(kAlarmFile);
    // A file that cannot be opened is logged and the work goes on with empty lists, so the result
    // is 0.
    if (CDS_parseXml(kAlarmFile, CDS_MODE_ALARM_CONFIG) == CDS_XML_OPEN_FAILED)
        LOG_error(0, "Error while parsing %s.\n", kAlarmFile);
    // Drops the record pointers and open tags that a file ending early would leave behind.
    g_reader = ConfigReader{};
    RA_delete(kAlarmFile);
    // Needs the complete alarm list, hence after the parse. Without keys or without alarms no line
    // is written and there is nothing to load.
    if (CDS2_writeStaticTags() > 0) SP_loadStaticCsv(kStaticFile);
    return s->alarms.count > 0;
}

int CDS2_alarmCount() {
    const CDS_Session *s = CDS_session();
    return s ? s->alarms.count : 0;
}

const CDS2_Alarm *CDS2_alarmAt(int index) {
    const CDS_Session *s = CDS_session();
    return s ? static_cast<const CDS2_Alarm *>(SLIST_dataAt(&s->alarms, index)) : nullptr;
}

int CDS2_alarmClassCount() {
    const CDS_Session *s = CDS_session();
    return s ? s->alarmClasses.count : 0;
}

const CDS2_AlarmClass *CDS2_alarmClassAt(int index) {
    const CDS_Session *s = CDS_session();
    return s ? static_cast<const CDS2_AlarmClass *>(SLIST_dataAt(&s->alarmClasses, index)) : nullptr;
}

// Searches by the id from the file, which is independent of the position in the list. If an id
// occurs twice, the first class wins; an unknown id gives null.
const CDS2_AlarmClass *CDS2_alarmClass(int id) {
    for (int i = 0; i < CDS2_alarmClassCount(); i++)
        if (const CDS2_AlarmClass *c = CDS2_alarmClassAt(i); c && c->id == id) return c;
    return nullptr;
}

// Types outside 0 to 8 come from the file unchecked and give an empty text instead of a read past
// the table.
const char *CDS2_alarmTypeText(int type) {
    return type >= 0 && type < int(std::size(kTypeTexts)) ? kTypeTexts[type] : "";
}

// Builds the controller variable of an alarm: text id 3, acknowledge number 2 and ".btstate" give
// "alarmobject_3_2.btstate". A null member gives the object name alone.
void CDS2_alarmObject(char *out, int size, const CDS2_Alarm *a, const char *member) {
    std::snprintf(out, size_t(size), "alarmobject_%u_%u%s", a->textId, a->ackNumber, member ? member : "");
}

// Returns 1 and a key such as "PUMP.7" for group "Pump" and number 7, or 0 and an empty text when
// the project does not use keys. CDS2_writeStaticTags and CDS2_emitAlarmData both take the key
// from here, so the file and the table agree.
int CDS2_alarmMessageKey(char *out, int size, const CDS2_Alarm *a) {
    const CDS_Session *s = CDS_session();
    out[0] = 0;
    if (!hasKeys(s)) return 0;
    // Dynamic texts are numbered by alarm id, the language file by text id. With both flags set
    // the alarm id is used.
    const unsigned number = (s->flags & CDS_F_DYNAMIC_TEXTS) ? a->id : a->textId;
    std::snprintf(out, size_t(size), "%s.%u", a->group, number);
    STR_toUpper(out);
    return 1;
}

// Writes one line per alarm, key and message separated by ';', and returns the number of lines. 0
// also stands for a project without keys and for a file that could not be opened.
int CDS2_writeStaticTags() {
    const CDS_Session *s = CDS_session();
    if (!hasKeys(s)) return 0;
    const int h = RA_open(kStaticFile, "wb");
    if (h < 0) return 0;
    // A second copy goes to the file cache only when export is on; the RAM disk copy is the one
    // CDS2_readAlarmConfig loads.
    FILE *cache = QP_Settings.export_en ? CACHE_openFile(kStaticFile, "w") : nullptr;
    int lines = 0;
    for (int i = 0; i < CDS2_alarmCount(); i++) {
        const CDS2_Alarm *a = CDS2_alarmAt(i);
        char key[CDS2_ALARM_TEXT + 16];
        CDS2_alarmMessageKey(key, sizeof key, a);
        // A line break in the message would end the entry early.
        char message[CDS2_ALARM_TEXT];
        STR_copy(message, a->message, sizeof message);
        for (char *p = message; *p; p++)
            if (*p == '\r' || *p == '\n') *p = ' ';
        const std::string line = std::string(key) + ";" + message + "\n";
        RA_write(line.data(), 1, int(line.size()), h);
        if (cache) CACHE_writeChunk(cache, line.data(), int(line.size()));
        lines++;
    }
    RA_close(h);
    if (cache) CACHE_close(cache);
    HL_add("StaticHTMLTagsFileName", kStaticFile);
    return lines;
}

// ---- Alarm tables --------------------------------------------------------------------------------

void CDS2_selectAlarms(CDS2_AlarmTable *t) {
    const int total = CDS2_alarmCount();
    // Set before the first return, so a table without alarms or memory is left with count 0 and
    // the emitters write nothing for its alarms.
    t->alarmCount = 0;
    // The array holds pointers to the session's alarms, not copies, so it is valid only as long as
    // those records are.
    t->alarms = total > 0 ? static_cast<const CDS2_Alarm **>(MU_allocHeap3(sizeof(CDS2_Alarm *) * size_t(total))) : nullptr;
    if (!t->alarms) return;
    const bool anyGroup = STR_equal(t->group, "__ANY__");
    // Per class id of the filter in its order (all classes when it names none), the alarms in file order.
    const int passes = t->classCount > 0 ? t->classCount : 1;
    for (int c = 0; c < passes; c++)
        for (int i = 0; i < total; i++) {
            const CDS2_Alarm *a = CDS2_alarmAt(i);
            if (!a || (t->classCount > 0 && a->classId != t->classIds[c])) continue;
            if (!anyGroup && !STR_equal(a->group, t->group)) continue;
            // Both limits are inclusive: a range from 2 to 5 keeps priorities 2 and 5.
            if (a->priority < t->priorityFrom || a->priority > t->priorityTo) continue;
            t->alarms[t->alarmCount++] = a;
        }
    // Only priority (0) and class (1) are fixed values that can be sorted here. Columns 2 and 3
    // are left to the sort that CDS2_emitAlarmRows requests at run time.
    if (t->alarmCount < 2 || (t->sortColumn != 0 && t->sortColumn != 1)) return;
    const bool byClass = t->sortColumn == 1, ascending = t->sortAscending != 0;
    // A stable sort keeps alarms with equal values in the order of the selection above: priorities
    // 5, 3, 5 ascending give 3, 5, 5 with the two fives as they were. Both directions use a strict
    // comparison, as std::stable_sort requires.
    std::stable_sort(t->alarms, t->alarms + t->alarmCount, [=](const CDS2_Alarm *a, const CDS2_Alarm *b) {
        const int x = byClass ? a->classId : a->priority, y = byClass ? b->classId : b->priority;
        return ascending ? x < y : x > y;
    });
}

void CDS2_emitClassContainers() {
    for (int i = 0; i < CDS2_alarmClassCount(); i++) {
        const CDS2_AlarmClass *c = CDS2_alarmClassAt(i);
        // Ten actions: the name and, for three states, text colour, background colour and picture.
        // The number must follow any change to the writes below. A refused event skips the class
        // without calling endActions.
        if (!c || !CODESYSTEQWRITER_emitEventP(10, 0, 0, 0)) continue;
        CODESYSTEQWRITER_emitValueInit(CDS2_format("$BS128_aclass[%u]name", c->id).c_str(), c->name);
        for (int s = 0; s < 3; s++) {
            CODESYSTEQWRITER_emitValueInit(CDS2_format("$BS12_aclass[%u]fcolor[%d]", c->id, kStateValue[s]).c_str(), c->textColour[s]);
            CODESYSTEQWRITER_emitValueInit(CDS2_format("$BS12_aclass[%u]bcolor[%d]", c->id, kStateValue[s]).c_str(), c->backColour[s]);
            CODESYSTEQWRITER_emitValueInit(CDS2_format("$BS128_aclass[%u]bitmap[%d]", c->id, kStateValue[s]).c_str(), c->picture[s]);
        }
        CODESYSTEQWRITER_endActions();
    }
}

void CDS2_emitAlarmData(const CDS2_AlarmTable *t) {
    // Twelve actions per alarm, the time's DIV included; adding or removing a write below changes
    // this factor.
    if (t->alarmCount <= 0 || !CODESYSTEQWRITER_emitEventP(12 * t->alarmCount, t->x + 10, t->y + 10, 0)) return;
    const unsigned n = unsigned(t->number);
    for (int k = 0; k < t->alarmCount; k++) {
        const CDS2_Alarm *a = t->alarms[k];
        // Containers count alarms from 1, because 0 in a table row means that it shows no alarm.
        const unsigned i = unsigned(k + 1);
        char object[CDS2_ALARM_TEXT + 32];
        // Writes one source to the cell of this alarm and table: "$BS8_alr_prio" for the first
        // alarm of table 5 goes to "$BS8_alr_prio[1].5". The kind tells whether the source is a
        // literal or a controller variable.
        auto write = [&](const char *container, const std::string &source, int kind) {
            CODESYSTEQWRITER_emitWriteAction(source.c_str(), kind,
                                             CDS2_format("%s[%u].%u", container, i, n).c_str(), SRC_KIND_CO,
                                             REPAINT);
        };
        write("$BS40_alr_img", "", SRC_KIND_STRING);
        CDS2_alarmObject(object, sizeof object, a, ".atdate.dwdate");
        write("$BS12_alr_date", object, SRC_KIND_PPO);
        CDS2_alarmObject(object, sizeof object, a, ".atdate.dwtime");
        // The time is stored divided by 1000, so it needs an operation where the date above is a
        // plain write.
        CODESYSTEQWRITER_emitOperation("DIV", CDS2_format("$BS12_alr_time[%u].%u", i, n).c_str(), SRC_KIND_CO,
                                       object, SRC_KIND_PPO, "1000", SRC_KIND_STRING, REPAINT);
        write("$BS32_alr_expr", a->expression, SRC_KIND_STRING);
        // An alarm without a variable gets an empty literal, since there is no controller name to
        // read.
        write("$BS32_alr_val", a->variable, a->variable[0] ? SRC_KIND_PPO : SRC_KIND_STRING);
        char key[CDS2_ALARM_TEXT + 16];
        // With keys in use the cell receives the key, not the message; the plain text is the
        // fallback.
        write("$BS128_alr_msg", CDS2_alarmMessageKey(key, sizeof key, a) ? key : a->message, SRC_KIND_STRING);
        write("$BS8_alr_prio", CDS2_format("%d", a->priority), SRC_KIND_STRING);
        write("$BS12_alr_type", CDS2_alarmTypeText(a->type), SRC_KIND_STRING);
        write("$BS32_alr_cla", CDS2_format("%d", a->classId), SRC_KIND_STRING);
        CDS2_alarmObject(object, sizeof object, a, ".btstate");
        write("$BS8_alr_state", object, SRC_KIND_PPO);
        write("$BS32_alr_tar", a->target, SRC_KIND_STRING);
        write("$BS32_alr_tol", a->deadband, SRC_KIND_STRING);
    }
    CODESYSTEQWRITER_endActions();
}

int CDS2_alarmTableRows(const CDS2_AlarmTable *t) {
    // The status line takes the place of two rows: 10 visible rows leave 8. At least one row
    // remains, however small the table is.
    return std::max(1, t->visibleRows - (t->hasStatusLine ? 2 : 0));
}

// Fills the rows with the numbers of the alarms whose state is not 0, packed from row 1 on. The
// emitted actions depend on their order: clear, collect, shift by the scroll position, sort.
void CDS2_emitAlarmRows(const CDS2_AlarmTable *t, int scrolled) {
    const unsigned n = unsigned(t->number);
    const int rows = CDS2_alarmTableRows(t);
    const bool sorting = (t->sortColumn == 2 || t->sortColumn == 3) && t->alarmCount > 1;
    // Rows past the visible ones are cleared too: a scrolled table shows them after the shift.
    const int cleared = std::max(rows, t->alarmCount);
    // 7 is the six fixed start values plus the write that sets "$BS24_tmp0" to 1. Sorting adds
    // three start values and the final request; scrolling adds four limit steps and two writes per
    // row.
    const int count = 7 + cleared + rows + (sorting ? 4 : 0) + 2 * t->alarmCount + (scrolled ? 2 * rows + 4 : 0);
    if (!CODESYSTEQWRITER_emitEventP(count, t->x, t->y, 0)) return;
    CODESYSTEQWRITER_emitValueInit("$BS8_alrstate[1]", "INTO");
    CODESYSTEQWRITER_emitValueInit("$BS8_alrstate[2]", "ACK");
    CODESYSTEQWRITER_emitValueInit("$BS8_alrstate[4]", "OUTOF");
    // Cell 0 belongs to no alarm. It gives rows that hold 0 a defined state to look up.
    CODESYSTEQWRITER_emitValueInit(CDS2_format("$BS8_alr_state[0].%u", n).c_str(), "0");
    CODESYSTEQWRITER_emitValueInit(CDS2_format("$BS12_alm_rowind.%u", n).c_str(), "0");
    CODESYSTEQWRITER_emitValueInit(CDS2_format("$BS12_alm_maxrow.%u", n).c_str(), CDS2_format("%d", rows).c_str());
    if (sorting) {
        CODESYSTEQWRITER_emitValueInit(CDS2_format("$BS12_alm_size.%u", n).c_str(), CDS2_format("%d", t->alarmCount).c_str());
        CODESYSTEQWRITER_emitValueInit(CDS2_format("$BS12_alm_ascend.%u", n).c_str(), t->sortAscending ? "1" : "0");
        CODESYSTEQWRITER_emitValueInit(CDS2_format("$BS12_alm_sortBy.%u", n).c_str(), CDS2_format("%d", t->sortColumn).c_str());
    }
    for (int r = 1; r <= cleared; r++)
        CODESYSTEQWRITER_emitWriteAction(
            "0", SRC_KIND_STRING, CDS2_format("$BS12_atblrow[%d].%u", r, n).c_str(), SRC_KIND_CO, REPAINT);
    // The row headers' numbers: the row plus the first row shown.
    for (int r = 1; r <= rows; r++)
        CODESYSTEQWRITER_emitOperation("ADD", CDS2_format("$BS12_alm_rowno[%d].%u", r, n).c_str(),
                                       SRC_KIND_CO, CDS2_format("%d", r).c_str(), SRC_KIND_STRING,
                                       CDS2_format("$BS12_alm_rowind.%u", n).c_str(), SRC_KIND_CO, REPAINT);
    // "$BS24_tmp0" is the next free row while the alarms are collected.
    CODESYSTEQWRITER_emitWriteAction("1", SRC_KIND_STRING, "$BS24_tmp0", SRC_KIND_CO, REPAINT);
    // The row index is a reference to the container, so the same text addresses a different row
    // each time "$BS24_tmp0" has moved on.
    const std::string row = CDS2_format("$BS12_atblrow[@CO_$BS24_tmp0@].%u", n);
    for (int k = 0; k < t->alarmCount; k++) {
        char state[CDS2_ALARM_TEXT + 32];
        CDS2_alarmObject(state, sizeof state, t->alarms[k], ".btstate");
        // The number is written first and the free row advanced after it, both under the same
        // condition. For three alarms with states 0, 1 and 4, row 1 gets 2, row 2 gets 3, and
        // "$BS24_tmp0" ends at 3.
        CODESYSTEQWRITER_emitConditionalWrite(kNotEqual, CDS2_format("%d", k + 1).c_str(), SRC_KIND_STRING,
                                              row.c_str(), SRC_KIND_CO, state, SRC_KIND_PPO, "0",
                                              SRC_KIND_STRING, REPAINT);
        CODESYSTEQWRITER_emitConditionalIncrement(kNotEqual, "1", SRC_KIND_STRING, "$BS24_tmp0", SRC_KIND_CO,
                                                  state, SRC_KIND_PPO, "0", SRC_KIND_STRING, REPAINT);
    }
    if (scrolled) {
        const std::string alarms = CDS2_format("$BS12_alm_alarms.%u", n), rowIndex = CDS2_format("$BS12_alm_rowind.%u", n),
                          maxRow = CDS2_format("$BS12_alm_maxrow.%u", n);
        // The free row is one past the last one filled, so subtracting 1 gives the number of
        // active alarms: 3 gives 2.
        CODESYSTEQWRITER_emitOperation("SUB", alarms.c_str(), SRC_KIND_CO, "$BS24_tmp0", SRC_KIND_CO, "1",
                                       SRC_KIND_STRING, REPAINT);
        // The first row shown is kept so that no more than the visible rows remain below it.
        CODESYSTEQWRITER_emitOperation("SUB", "$BS24_tmp1", SRC_KIND_CO, alarms.c_str(), SRC_KIND_CO,
                                       maxRow.c_str(), SRC_KIND_CO, REPAINT);
        CODESYSTEQWRITER_emitConditionalWrite(5, "$BS24_tmp1", SRC_KIND_CO, rowIndex.c_str(), SRC_KIND_CO,
                                              rowIndex.c_str(), SRC_KIND_CO, "$BS24_tmp1", SRC_KIND_CO,
                                              REPAINT);
        // Has to follow the limit above: with 2 active alarms and 8 rows the difference is -6,
        // which is no valid first row.
        CODESYSTEQWRITER_emitConditionalWrite(6, "0", SRC_KIND_STRING, rowIndex.c_str(), SRC_KIND_CO,
                                              rowIndex.c_str(), SRC_KIND_CO, "0", SRC_KIND_STRING, REPAINT);
        // Moves the rows up by the scroll position: at 3, row 1 takes row 4. Going upwards reads a
        // source row before it is overwritten. "$BS24_tmp1" can serve as the carrier because the
        // difference it held is no longer needed.
        for (int r = 1; r <= rows; r++) {
            CODESYSTEQWRITER_emitWriteAction(
                CDS2_format("$BS12_atblrow[%d+@COFF_$BS12_alm_rowind.%u@].%u", r, n, n).c_str(), SRC_KIND_CO,
                "$BS24_tmp1", SRC_KIND_CO, REPAINT);
            CODESYSTEQWRITER_emitWriteAction("$BS24_tmp1", SRC_KIND_CO,
                                             CDS2_format("$BS12_atblrow[%d].%u", r, n).c_str(), SRC_KIND_CO,
                                             REPAINT);
        }
    }
    // Comes last, when the rows already hold their alarm numbers; the value written is the number
    // of the table to sort.
    if (sorting)
        CODESYSTEQWRITER_emitWriteAction(CDS2_format("%u", n).c_str(), SRC_KIND_STRING, "QP_sort_atblrow",
                                         SRC_KIND_CO, REPAINT);
    CODESYSTEQWRITER_endActions();
}

void CDS2_emitAcknowledge(const CDS2_AlarmTable *t) {
    const bool selection = t->commitSelection[0] != 0, all = t->commitAll[0] != 0;
    // Without a commit variable or without alarms there is nothing to acknowledge, so no event is
    // created.
    if ((!selection && !all) || t->alarmCount <= 0) return;
    // Selection needs two start writes and two conditional writes per alarm, "all" one per alarm:
    // 3 alarms with both give 8 + 3 = 11.
    const int count = (selection ? 2 * t->alarmCount + 2 : 0) + (all ? t->alarmCount : 0);
    if (!CODESYSTEQWRITER_emitEventP(count, t->x, t->y, 0)) return;
    const unsigned n = unsigned(t->number);
    if (selection) {
        // "$BS12_commit[<selection>].t" is the commit variable for a selected alarm and "0" for
        // any other, so one comparison says "selected and committed".
        CODESYSTEQWRITER_emitWriteAction("0", SRC_KIND_STRING, CDS2_format("$BS12_commit[0].%u", n).c_str(),
                                         SRC_KIND_CO, REPAINT);
        CODESYSTEQWRITER_emitWriteAction(t->commitSelection, SRC_KIND_PPO,
                                         CDS2_format("$BS12_commit[1].%u", n).c_str(), SRC_KIND_CO, REPAINT);
    }
    for (int k = 0; k < t->alarmCount; k++) {
        char ack[CDS2_ALARM_TEXT + 32];
        CDS2_alarmObject(ack, sizeof ack, t->alarms[k], ".btoacknowledge");
        if (selection) {
            const std::string selected = CDS2_format("$BS8_alr_sel[%d].%u", k + 1, n);
            // The selection flag is itself the index: 1 reads "$BS12_commit[1]", the commit
            // variable, and 0 reads "$BS12_commit[0]", which holds "0" and never passes the
            // comparison with "1".
            const std::string gate = CDS2_format("$BS12_commit[@CO_%s@].%u", selected.c_str(), n);
            CODESYSTEQWRITER_emitConditionalWrite(kEqual, "1", SRC_KIND_STRING, ack, SRC_KIND_PPO,
                                                  gate.c_str(), SRC_KIND_CO, "1", SRC_KIND_STRING, REPAINT);
            // Clears the selection once the alarm is acknowledged. It must stay behind the
            // acknowledge write: the gate is read through the selection, and with that at 0 the
            // comparison would fail.
            CODESYSTEQWRITER_emitConditionalWrite(kEqual, "0", SRC_KIND_STRING, selected.c_str(), SRC_KIND_CO,
                                                  gate.c_str(), SRC_KIND_CO, "1", SRC_KIND_STRING, REPAINT);
        }
        // Independent of the selection: a commit value of 1 sets the acknowledge variable of every
        // alarm listed in the table.
        if (all)
            CODESYSTEQWRITER_emitConditionalWrite(kEqual, "1", SRC_KIND_STRING, ack, SRC_KIND_PPO,
                                                  t->commitAll, SRC_KIND_PPO, "1", SRC_KIND_STRING, REPAINT);
    }
    CODESYSTEQWRITER_endActions();
}
