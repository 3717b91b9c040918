// Trend files: the "Version_4" writer and reader, the older "Version_2" reader, the plain
// CSV form of newer views, save-file names, and choosing the file to load.
#include "hmi/trends.h"

#include "comm/html_list.h"
#include "engine/view_manager.h"
#include "foundation/datetime.h"
#include "foundation/file_open_dialog.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "foundation/version.h"
#include "painters/trend_graph.h"
#include "values/containers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// 0 is success, 10 a Version_2 row without a separator, 11 no column that matches a trend, 12 an
// unknown header, and -2 a sample that could not be stored. Reading goes on after 10 and 11, but
// any value other than 0 makes EM_readTrendFile return 0.
int g_status = 0; // of the last read

// The configured symbol counts only if it is exactly one character long; otherwise the point is
// used.
char decimalSymbol() {
    char text[256];
    if (HL_lookup("DEC_SYMB", text, 1) && std::strlen(text) == 1) return text[0];
    return '.';
}

// "%lG" with the decimal symbol in place of the point.
void formatValue(char *out, size_t size, double v, char dec) {
    // Writes up to six significant digits. With a comma as symbol 3.5 becomes "3,5"; a number
    // without a point, such as 12, stays as it is.
    std::snprintf(out, size, "%lG", v);
    if (dec != '.')
        if (char *p = std::strchr(out, '.')) *p = dec;
}

// Lines of a local file or of a resource stream (a file fetched from the controller).
struct LineSource {
    // One of file and handle is set by EM_readTrendFile; the destructor closes it, so the early
    // returns there need no clean-up of their own.
    FILE *file = nullptr;
    RES_Handle handle = -1;
    int end = 0;
    ~LineSource() {
        if (file) std::fclose(file);
        if (handle >= 0) RES_close(handle);
    }
    int readln(char *buffer, int size) {
        // After the end the buffer is emptied, so a caller does not take the previous line for a
        // new one.
        if (end) {
            buffer[0] = '\0';
            return 0;
        }
        if (handle >= 0) return RES_readln(buffer, size, handle, &end);
        return EM_fileReadln(buffer, size, file, &end);
    }
};

bool isComment(const char *line) { return line[0] == '#' && line[1] == '!'; }

} // namespace

int EM_fileReadln(char *buffer, int size, FILE *stream, int *end) {
    // A line longer than the buffer is logged and reading goes on; the caller gets the return
    // value as for any other line.
    bool cut = false;
    int n = RES_readFileLine(buffer, size, stream, end, &cut);
    if (cut) LOG_error(0, "buffer OVF in EM_fileReadln()!\n", nullptr);
    return n;
}

// ---- Names ---------------------------------------------------------------------------------------

int EM_safePageName(char *out, int size, const char *page) {
    if (!out || size < 1) return 0;
    const char *base = page ? page : "";
    for (const char *p = base; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    int n = 0;
    for (const char *p = base; *p && n < size - 1 && n < 64; ++p) {
        const char c = *p;
        // A dot is kept except in first place, so the result cannot be "." or ".." or a hidden
        // file.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || (c == '.' && n > 0);
        out[n++] = ok ? c : '_';
    }
    out[n] = '\0';
    return n;
}

// For the page "main.teq", the name "Trd_" and ".csv", the pattern is the storage path followed by
// "Trd_main_*.csv"; SYS_nextNumberedName then works on it in place. A pattern that does not fit
// gives 0 and leaves out untouched.
int EM_makeFilePattern(char *out, int size, const char *name, const char *ext) {
    char page[80];
    EM_safePageName(page, sizeof page, VM_getPageName());
    if (char *dot = std::strrchr(page, '.'); dot && STR_equalNoCase(dot, ".teq")) *dot = '\0';
    // One more than the highest number among the existing files of this pattern.
    const std::string pattern = std::string(QP_Settings.storage_path) + name + page + "_*" + ext;
    if (static_cast<int>(pattern.size()) >= size) return 0;
    STR_copy(out, pattern.c_str(), size);
    return SYS_nextNumberedName(out, size);
}

int EM_makeDatedName(char *out, int size, const char *name, const char *ext) {
    STR_copy(out, name, size);
    const int len = static_cast<int>(std::strlen(out));
    // The date takes 10 characters. It is added only if name, date, extension and terminator all
    // fit, so it is left out whole rather than cut. Month 3 and day 7 are written as 03 and 07,
    // which lets the names sort by date.
    if (static_cast<int>(std::strlen(ext)) + len + 10 < size) {
        int y, mo, d, h, mi, s;
        SYS_nowParts(&y, &mo, &d, &h, &mi, &s);
        std::snprintf(out + len, static_cast<size_t>(size - len), "%d-%.2d-%.2d", y, mo, d);
    }
    const int have = static_cast<int>(std::strlen(out));
    STR_copy(out + have, ext, size - have);
    return static_cast<int>(std::strlen(out));
}

// Gets the path to save to and returns 0 when there is none. With the built-in dialog no question
// is asked: a numbered name is made and the file created at once, so an unusable folder is
// reported before any trend is written. Otherwise the system dialog opens with a dated name as its
// proposal.
int EM_chooseSaveFile(char out[260]) {
    out[0] = '\0';
    if (QP_Settings.built_in_dialog) {
        if (!EM_makeFilePattern(out, 260, "Trd_", ".csv")) return 0;
        if (!SYS_createFile(out)) {
            SYS_messageBox(130, "Failed to save file:\n%s", out);
            return 0;
        }
        return 1;
    }
    char name[260];
    EM_makeDatedName(name, sizeof name, "Trd_", ".csv");
    return SYS_saveFileDialog(name, out, 1);
}

// ---- Writing -----------------------------------------------------------------------------------------

int EM_writeTrendFile(const char *path, OB_Object *ob, int64_t start) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!path || !*path || !v) return 0;
    FILE *f = SYS_fopenAbs(path, "w");
    if (!f) {
        SYS_messageBox(130, "Failed to save file:\n%s", path);
        return 0;
    }
    const char dec = decimalSymbol();
    EM_Trend *trends[EM_MAX_FILE_TRENDS];
    int count = 0;
    LST_Iter it;
    // The arrays here have room for EM_MAX_FILE_TRENDS entries, so further visible trends are not
    // written.
    for (LST_first(&v->trends, &it); LST_hasNext(&it) && count < EM_MAX_FILE_TRENDS;) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        if (!t->hidden) trends[count++] = t;
    }
    // Newer views get a plain table with one heading line. Older ones get the form
    // EM_readTrendFile expects: version line, comment, count, one line per trend, an empty line,
    // the column heading, then the rows.
    if (v->version >= 6) {
        std::fputs("Timestamp (s);Date;Time;", f);
        for (int i = 0; i < count; ++i) {
            const EM_Trend *t = trends[i];
            if (t->info && t->label[0]) std::fprintf(f, "%d %s %s;", t->number, t->info->name, t->label);
            else std::fprintf(f, "%s;", t->name);
        }
        std::fputs("\n", f);
    } else {
        char when[64] = "";
        struct tm now {};
        const time_t nowT = static_cast<time_t>(EM_now());
        if (localtime_r(&nowT, &now)) DT_formatDefault(when, sizeof when, &now);
        std::fprintf(f, "#!Torvane_SavedTrendFile;Version_4;%s;QP_Ver.%s;\n", SP_appletName(), VER_versionText());
        std::fprintf(f, "#!Kestrelwork Trends Log File generated on: %s;\n", when);
        std::fprintf(f, "%d;\n", count);
        for (int i = 0; i < count; ++i) {
            const EM_Trend *t = trends[i];
            // The tab after the name matters: the reader takes everything before the first tab as
            // the name by which it finds the trend.
            std::fprintf(f, "%s\t%lG\t%lG\t%u,%u,%u;\n", t->name, t->valueMin, t->valueMax, t->colour & 0xFF,
                         (t->colour >> 8) & 0xFF, (t->colour >> 16) & 0xFF);
        }
        std::fputs("\n#!(s);Date;Time;", f);
        for (int i = 0; i < count; ++i) std::fprintf(f, "%s;", trends[i]->name);
        std::fputs("\n", f);
    }
    // One cursor per trend on its first sample at or after the start; rows in time order.
    LST_Node *cursor[EM_MAX_FILE_TRENDS];
    // Stopping at the first sample not before start relies on the samples being in ascending time.
    for (int i = 0; i < count; ++i) {
        LST_Node *n = trends[i]->samples ? trends[i]->samples->head : nullptr;
        while (n && EM_sampleTime(static_cast<EM_Sample *>(n->data)) < start) n = n->next;
        cursor[i] = n;
    }
    // Merges the lists. Each round takes the earliest time under the cursors and moves on the
    // trends that have a sample there. With A at 10 and 20 and B at 10 and 15, the rows are 10
    // with both, 15 with B and 20 with A. Two samples of one trend at the same time give two rows.
    for (;;) {
        int64_t row = 0;
        bool any = false;
        for (int i = 0; i < count; ++i) {
            if (!cursor[i]) continue;
            const int64_t t = EM_sampleTime(static_cast<EM_Sample *>(cursor[i]->data));
            // any marks that row holds a real time, so its starting 0 is never compared with one.
            if (!any || t < row) row = t, any = true;
        }
        if (!any) break;
        char date[40], time[40];
        EM_formatDate(ob, date, sizeof date, row);
        EM_formatTime(ob, time, sizeof time, row);
        std::fprintf(f, "%lld;%s;%s;", static_cast<long long>(row), date, time);
        for (int i = 0; i < count; ++i) {
            auto *s = cursor[i] ? static_cast<EM_Sample *>(cursor[i]->data) : nullptr;
            if (s && EM_sampleTime(s) == row) {
                char value[64];
                formatValue(value, sizeof value, s->value, dec);
                std::fprintf(f, "%s;", value);
                cursor[i] = cursor[i]->next;
            } else {
                // The blank cell keeps later columns in place. On reading, parseValue finds no
                // number in it, so no sample is stored.
                std::fputs(" ;", f);
            }
        }
        std::fputs("\n", f);
    }
    // Buffered data may reach the disk only on closing, so a full disk can show up first here. The
    // message and the result therefore wait for fclose.
    const bool ok = std::fclose(f) == 0;
    if (ok) SYS_messageBox(1, "File successfully saved\n%s", path);
    else SYS_messageBox(130, "Failed to save file:\n%s", path);
    return ok ? 1 : 0;
}

// Nothing is written when no file was chosen. EM_saveAll passes a start of 0, which keeps every
// sample from time 0 on.
void EM_saveTrends(OB_Object *ob, int64_t start) {
    char path[260];
    if (EM_chooseSaveFile(path)) EM_writeTrendFile(path, ob, start);
}
void EM_saveAll(OB_Object *ob) { EM_saveTrends(ob, 0); }
void EM_saveFrom(OB_Object *ob, int64_t start) { EM_saveTrends(ob, start); }

// ---- Reading -----------------------------------------------------------------------------------------

namespace {

// A value field: an optional "S=" (a text sample) and a number. 1 when it parsed.
bool parseValue(const char *field, double *value, int *text) {
    while (*field == ' ') ++field;
    *text = 0;
    // "S=3" gives the value 3 with text set to 1, and "12.5" gives 12.5 with text 0.
    if (field[0] == 'S' && field[1] == '=') {
        *text = 1;
        field += 2;
    }
    char *end = nullptr;
    *value = std::strtod(field, &end);
    // strtod leaves end at the start when it found no number, so an empty or blank field counts as
    // no value, not as 0.
    return end != field;
}

} // namespace


// Loads a saved file into the view: checks the version, reads the trend lines, sets up the trends
// from them, then stores the rows column by column. Returns 1 if g_status stayed 0. Samples stored
// before a failure are not taken back here.
int EM_readTrendFile(OB_Object *ob, const char *path) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v || !path || !*path) return 0;
    LineSource src;
    // In mode 1 the path names a resource stream, otherwise a local file. If it does not open,
    // g_status keeps the result of the read before.
    if (v->remoteLoadMode == 1) {
        src.handle = RES_open(path, "ru");
        if (src.handle < 0) return 0;
    } else {
        src.file = SYS_fopenAbs(path, "r");
        if (!src.file) return 0;
    }
    g_status = 0;
    // Static, so this large buffer does not burden the stack; two reads must therefore not
    // overlap.
    static char line[EM_TEXT_SIZE];
    do {
        src.readln(line, sizeof line);
    } while (!line[0] && !src.end);
    int version = 0;
    // Compares just the beginning up to the version number, so the application name and program
    // version behind it do not matter. The older form has no "#!" in front.
    if (std::strncmp(line, "#!Torvane_SavedTrendFile;Version_4", 34) == 0) version = 4;
    else if (std::strncmp(line, "Torvane_SavedTrendFile;Version_2", 32) == 0) version = 2;
    if (!version) {
        // Nothing is loaded from a file this reader does not know; the load says so.
        LOG_error(0, "Unsupported file version!\n %s...\n", line);
        g_status = 12;
        return 0;
    }
    do {
        src.readln(line, sizeof line);
    } while ((!line[0] || isComment(line)) && !src.end);
    // atoi stops at the semicolon, so "3;" gives 3. The limit protects the fixed arrays below. A
    // file with no trends counts as read and returns 1.
    const int count = std::min(std::atoi(line), EM_MAX_FILE_TRENDS);
    if (count <= 0) return g_status == 0 ? 1 : 0;

    std::string header, lines;
    // The file brings its own trend lines but no table heading. If the present text starts with
    // "#sp", its first line, up to a newline or byte 162, is kept and put in front of the new
    // lines.
    if (const char *h = EM_getVar(v, "AvailableTrendsHeadered."); h && std::strncmp(h, "#sp", 3) == 0) {
        std::string hh = h;
        for (char &c : hh)
            if (static_cast<unsigned char>(c) == 162) c = '\n';
        const size_t nl = hh.find('\n');
        if (nl != std::string::npos) header = hh.substr(0, nl + 1);
    }
    char columns[EM_MAX_FILE_TRENDS][128] = {};
    int got = 0;
    while (got < count && !src.end) {
        src.readln(line, sizeof line);
        lines += line;
        lines += "\n";
        // The name ends at the tab, or with the line if there is none, and is cut to 127
        // characters to leave room for the terminator.
        const char *tab = std::strchr(line, '\t');
        const size_t n = std::min(tab ? static_cast<size_t>(tab - line) : std::strlen(line), sizeof columns[0] - 1);
        std::memcpy(columns[got], line, n);
        columns[got][n] = '\0';
        ++got;
    }
    // Up to the next non-empty line: the column header, read and dropped. (Trend lines beyond
    // the twenty taken read as rows of time 0 and are skipped.)
    line[0] = '\0';
    while (!line[0] && !src.end) src.readln(line, sizeof line);
    EM_setVarText(v, "AvailableTrends.", lines.c_str());
    EM_setVarText(v, "AvailableTrendsHeadered.", (header + lines).c_str());
    if (src.end) return g_status == 0 ? 1 : 0;

    // The order counts: the variables are filled first, the view then applies them, and only after
    // that can EM_findTrend look for the trends named in the file.
    EM_applyAvailableTrends(ob);
    EM_Trend *bound[EM_MAX_FILE_TRENDS] = {};
    bool anyBound = false;
    for (int i = 0; i < got; ++i) {
        // A column whose trend is not found stays null. Its fields are still stepped over below,
        // so the columns after it keep their trends.
        bound[i] = EM_findTrend(ob, columns[i]);
        anyBound = anyBound || bound[i];
    }
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) static_cast<EM_Trend *>(LST_next(&it))->cursor = nullptr;
    if (!anyBound) g_status = 11;

    while (!src.end && g_status != -2) {
        src.readln(line, sizeof line);
        if (!line[0] || isComment(line)) continue;
        if (version == 4) {
            // Time stamps are 64-bit seconds; a row of time 0 is skipped.
            char *p = nullptr;
            const long long time = std::strtoll(line, &p, 10);
            if (time == 0) continue;
            // The separator is chosen per line, the semicolon before the tab. A line with neither
            // has no value fields and is passed over.
            const char sep = std::strchr(line, ';') ? ';' : std::strchr(line, '\t') ? '\t' : 0;
            if (!sep) continue;
            // Skip the time stamp, the date and the time fields.
            char *q = line;
            for (int k = 0; k < 3 && q; ++k) {
                q = std::strchr(q, sep);
                if (q) ++q;
            }
            if (!q) continue;
            // The writer may have used a decimal comma, while strtod is given a point. The change
            // starts after the time fields and cannot hit a separator, which is a semicolon or a
            // tab.
            for (char *c = q; *c; ++c)
                if (*c == ',') *c = '.';
            // Walks the fields in step with the trends. For "100;d;t;1,5; ;" the first trend gets
            // 1.5 at time 100 and the second gets nothing. A short row leaves q null and ends the
            // loop.
            for (int i = 0; i < got && q; ++i) {
                char *next = std::strchr(q, sep);
                if (next) *next = '\0';
                double value;
                int text;
                if (bound[i] && parseValue(q, &value, &text) && !EM_storeSampleQuiet(v, bound[i], time, value, text)) {
                    // break leaves just this row; the value -2 is what ends the outer loop, so no
                    // further line is tried.
                    g_status = -2;
                    break;
                }
                q = next ? next + 1 : nullptr;
            }
        } else {
            // In Version_2 each trend has its own pair of time and value, so a row need not share
            // one time. Every line starts with the semicolon as separator and changes to the tab,
            // for the rest of that line, when no semicolon is left.
            char sep = ';';
            char *q = line;
            for (int i = 0; i < got && q && *q; ++i) {
                char *s1 = std::strchr(q, sep);
                if (!s1 && sep == ';') sep = '\t', s1 = std::strchr(q, sep);
                if (!s1) {
                    // A time without a value after it ends this line. Later lines are still read,
                    // but the load as a whole then reports failure.
                    g_status = 10;
                    break;
                }
                *s1 = '\0';
                char *valueText = s1 + 1;
                char *s2 = std::strchr(valueText, sep);
                if (!s2 && sep == ';') {
                    char *tab = std::strchr(valueText, '\t');
                    if (tab) sep = '\t', s2 = tab;
                }
                if (s2) *s2 = '\0';
                // A field that begins with a space marks a pair without a sample for this trend;
                // the walk still moves on to the next pair.
                if (q[0] != ' ' && valueText[0] != ' ' && bound[i]) {
                    double value;
                    int text;
                    const int64_t time = DT_parseToEpoch(q);
                    if (parseValue(valueText, &value, &text) && !EM_storeSampleQuiet(v, bound[i], time, value, text)) {
                        g_status = -2;
                        break;
                    }
                }
                q = s2 ? s2 + 1 : nullptr;
            }
        }
    }
    return g_status == 0 ? 1 : 0;
}

// ---- Loading into an offline view ------------------------------------------------------------------------

namespace {

// The answer may come after the page's objects are gone, so the view's object is tested at this
// moment. A null path means no file was chosen.
void onFileChosen(void *user, const char *path) {
    auto *v = static_cast<EM_TrendView *>(user);
    if (path && v->object) EM_onFileChosen(v->object, path);
}

} // namespace

// Completes a load from the built-in dialog: the time window is fitted to the new samples before
// the view is told to update. After a failed read the window stays as it was.
int EM_onFileChosen(OB_Object *ob, const char *path) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v || !EM_readTrendFile(ob, path)) return 0;
    EM_fitWindow(v);
    EM_setVar(v, "ActiveTrendsLoadDatas.", "UPDATE_ACTV_TRENDS");
    return 0;
}

// Loads by one of three ways. The remote file and the system dialog are read at once and return
// the result of EM_readTrendFile. The built-in dialog answers later through onFileChosen, so a 0
// from that way does not mean that the load failed.
int EM_loadTrendFile(OB_Object *ob) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return 0;
    if (v->remoteLoadMode == 1) {
        const char *name = EM_getVar(v, "ActiveTrendsLoadRemoteFile.");
        char path[300];
        // On a value page of a controller the name gets the prefix "plc?". A missing variable
        // leaves an empty name behind it.
        std::snprintf(path, sizeof path, "%s%s", TargetType == TT_PLC_VALUE_PAGE ? "plc?" : "", name ? name : "");
        return EM_readTrendFile(ob, path);
    }
    if (QP_Settings.built_in_dialog) {
        // The request outlives the page's objects: it names the view, which finds its object.
        if (!v->fileRequest) {
            auto *h = static_cast<FOD_Handler *>(MU_allocHeap2(sizeof(FOD_Handler)));
            if (!h) return 0;
            v->fileRequest = h;
        }
        auto *h = static_cast<FOD_Handler *>(v->fileRequest);
        // The handler is allocated once per view and used again, so callback and user are set anew
        // before each opening. The view must outlive the request, because its address is what
        // comes back.
        h->callback = onFileChosen;
        h->user = v;
        FOD_open(h, QP_Settings.storage_path, "*.csv");
        return 0;
    }
    char path[260];
    if (!SYS_openFileDialog(path, "csv")) return 0;
    return EM_readTrendFile(ob, path);
}
