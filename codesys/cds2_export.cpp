// CODESYS V2 export files in the local file cache ("export_en").
#include "codesys/cds2_export.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "comm/file_cache.h"
#include "engine/view_addresses.h"
#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"

#include <cstdio>
#include <cstring>

namespace {

// Appends one line at a time to the export files in the local cache, with per-session flags and
// counters deciding whether a line starts its file anew with a header or goes to the end. The
// alarm pass runs on reader callbacks: the start and end tags set flags in g_alarms, and the text
// callback uses them to tell a variable name from a message. A name goes to the alarm list and, if
// the alarm tables were not converted, to the symbol list. Messages go to a text file that stays
// open across callbacks, so the pass must end in CDS2_finishAlarmExport before that file is
// copied.
constexpr const char *kViewList = "CDSviews.cxvl";
constexpr const char *kTcrFile = "webvisu.tcr";
constexpr const char *kTrendFile = "TrdCfg.csv";
constexpr const char *kAlarmFile = "AlrCfg.csv";
constexpr const char *kAlarmTexts = "AlrTxt.csv";

// The alarm export pass over "alm_ini.xml".
struct AlarmExport {
    bool inStateVariable; // inside "alarm-state-var"
    bool nameNext;        // its "var" tag is open: the text is the name
    bool inMessage;       // inside "alarm-message"
    FILE *texts;          // "AlrTxt.csv" while the pass writes it
};
// One instance is shared by the three callbacks, so only one alarm document can be read at a time.
AlarmExport g_alarms;

bool isTag(const char *tag, const char *name) {
    const size_t n = std::strlen(name);
    // The character after the name must end it: "var" matches "var" and "var/" but not "variable".
    return std::strncmp(tag, name, n) == 0 && (tag[n] == 0 || tag[n] == ' ' || tag[n] == '/');
}

// One line appended to a cache file; the file is created with its header first when asked.
void appendLine(const char *file, bool create, const char *header, const char *line) {
    // Mode "w" empties a file left from an earlier session; a line whose file cannot be opened is
    // dropped.
    FILE *f = CACHE_openFile(file, create ? "w" : "a");
    if (!f) return;
    if (create && header) std::fputs(header, f);
    std::fputs(line, f);
    CACHE_close(f);
}

bool listedInViewList(const char *name) {
    FILE *f = CACHE_openFile(kViewList, "r");
    if (!f) return false;
    char line[RA_NAME_SIZE];
    int end = 0;
    bool found = false;
    while (!found && !end) {
        SYS_fgetln(line, sizeof line, f, &end);
        // Compared before the end flag is tested again, so a last line without a newline still
        // counts.
        found = STR_equalNoCase(line, name);
    }
    CACHE_close(f);
    return found;
}

} // namespace

void CDS2_addViewToList(const char *file) {
    CDS_Session *s = CDS_session();
    if (!s || !file) return;
    char name[RA_NAME_SIZE];
    STR_copy(name, file, sizeof name);
    size_t n = std::strlen(name);
    // The length test leaves at least one character before the '_'. In "main_xml.zip" (12
    // characters) index 4 becomes '.' and index 8 ends the name. The middle part is not checked
    // here: "a_txt.zip" turns into "a.txt" and fails the ".xml" test below.
    if (n > 8 && STR_endsWithNoCase(name, ".zip") && name[n - 8] == '_') {
        name[n - 8] = '.';
        name[n - 4] = 0; // "main_xml.zip" is listed as "main.xml"
    }
    if (!STR_endsWithNoCase(name, ".xml")) return;
    char line[RA_NAME_SIZE + 2];
    std::snprintf(line, sizeof line, "%s\n", name);
    // Only later calls look for duplicates; the first one of a session empties the file, so there
    // is nothing to compare with.
    if (s->viewListCreated) {
        if (listedInViewList(name)) return;
        appendLine(kViewList, false, nullptr, line);
    } else {
        char origin[1200];
        std::snprintf(origin, sizeof origin,
                      "#!-- Codesys XML View List for Kestrelwork SCADA\n#!-- FormatVersion=1\n"
                      "#!-- XMLViewOrigin='http://%s/%s'\n#!-- Start XML View List\n",
                      VM_getTargetHost(), VM_getBaseUrl());
        appendLine(kViewList, true, origin, line);
        s->viewListCreated = 1;
    }
    LOG_printStr(0, "[%s] added in CDSviews.cxvl\n", name);
}

void CDS_appendTcrLine(const char *symbol, const char *address, const char *attributes, int) {
    CDS_Session *s = CDS_session();
    if (!QP_Settings.export_en || !s || !symbol || !*symbol || !address || !*address) return;
    char line[1024];
    // Missing attributes are replaced by four blank fields, the same layout CDS2_typeRange writes,
    // so the columns behind them keep their place.
    std::snprintf(line, sizeof line, "%s;%s;%s; ; ; ; ; ;\n", symbol, address,
                  attributes && *attributes ? attributes : " ; ; ; ");
    appendLine(kTcrFile, !s->tcrStarted, "#!-- PPO FILE GENERATED FROM CoDeSys Quillpane\n", line);
    s->tcrStarted = 1;
}

void CDS2_addTrendLine(const char *variable) {
    CDS_Session *s = CDS_session();
    if (!QP_Settings.export_en || !s || !variable || !*variable) return;
    const bool create = s->trendLines == 0;
    // The counter holds the number of the next line, and 0 means no file yet. The first line is
    // therefore numbered 1 and leaves the counter at 2.
    if (create) s->trendLines = 1;
    char line[512];
    std::snprintf(line, sizeof line, "%d;0;0;1.0;10;%s\n", s->trendLines++, variable);
    appendLine(kTrendFile, create, "TRDCFG\n5\nTRDLIST_CDS\n50;100;1;\nX\n", line);
}

void CDS2_addAlarmLine(const char *variable) {
    CDS_Session *s = CDS_session();
    if (!s || !variable || !*variable) return;
    const bool create = s->alarmLines == 0;
    char line[512];
    // Unlike the trend counter, this one holds the number of the last line written; the alarm
    // texts rely on that when they add 1.
    std::snprintf(line, sizeof line, "%d;3;0;0;%s\n", ++s->alarmLines, variable);
    appendLine(kAlarmFile, create,
               "ALRCFG\n5\nALRLIST_CDS\n20;50;100;1;\n0;1;1;19200;8;0;1;0;\nAlarmText.csv\nX\n", line);
}

void CDS2_copyAlarmTexts(int ramHandle) {
    if (!QP_Settings.export_en || ramHandle < 0) return;
    FILE *f = CACHE_openFile(kAlarmTexts, "r");
    if (!f) return;
    char piece[2048];
    size_t n;
    // Copied in pieces, so the size of the text file does not matter; a read of 0 bytes ends the
    // loop.
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
        RA_write(piece, 1, int(n), ramHandle);
    CACHE_close(f);
}

// ---- Alarm export (mode 4) ------------------------------------------------------------------------------

void CDS2_onAlarmExportStart(XR_Reader *, const char *tag) {
    // A "var" counts only inside a state variable and a message only outside one, so other "var"
    // tags of the document are ignored.
    if (!g_alarms.inStateVariable && isTag(tag, "alarm-state-var")) g_alarms.inStateVariable = true;
    else if (!g_alarms.inStateVariable && isTag(tag, "alarm-message")) g_alarms.inMessage = true;
    else if (g_alarms.inStateVariable && isTag(tag, "var")) g_alarms.nameNext = true;
}

void CDS2_onAlarmExportText(XR_Reader *, const char *text) {
    CDS_Session *s = CDS_session();
    if (!s || !text) return;
    if (g_alarms.inStateVariable && g_alarms.nameNext) {
        char name[256];
        STR_copy(name, text, sizeof name);
        CDS_stripLeadingDot(name);
        CDS2_addAlarmLine(name);
        // The name serves as symbol and as address.
        if (!s->alarmTablesConverted) CDS_appendTcrLine(name, name, "", 0);
    } else if (g_alarms.inMessage) {
        // Opened at the first message, so a document without messages leaves an existing text file
        // untouched.
        if (!g_alarms.texts) g_alarms.texts = CACHE_openFile(kAlarmTexts, "w");
        // The number is the one the next alarm variable will get: with two alarm lines written,
        // the message is stored under ALRLIST_CDS_3.
        if (g_alarms.texts) std::fprintf(g_alarms.texts, "ALRLIST_CDS_%d;%s\n", s->alarmLines + 1, text);
    }
}

void CDS2_onAlarmExportEnd(XR_Reader *reader, const char *tag) {
    // Cleared at once, or blanks between the following tags would be taken for another variable
    // name.
    if (g_alarms.nameNext && isTag(tag, "var")) g_alarms.nameNext = false;
    else if (isTag(tag, "alarm-state-var")) g_alarms.inStateVariable = false;
    else if (isTag(tag, "alarm-message")) g_alarms.inMessage = false;
    // The document ends: its alarm texts are complete.
    if (reader && reader->depth <= 1) CDS2_finishAlarmExport();
}

void CDS2_finishAlarmExport() {
    // A second call does no harm: the reset below leaves no open file, and the next pass starts
    // outside all tags.
    if (g_alarms.texts) CACHE_close(g_alarms.texts);
    g_alarms = AlarmExport{};
}
