// Trend viewer: trend views (named by "@MACRO..." containers of trend-graph objects), their
// trends and time-ordered samples, the controller's recorded trends, trend files, the view
// variables and action words that pages write, and the drawing of a view into its object.
//
// Views live in heap 2 in one registry by view number and outlive the objects that show
// them; samples of online views live in heap 4, of offline views in heap 3, and go when
// their heap is cleared. Everything runs on the engine thread.
#pragma once

#include "foundation/lists.h"

#include <cstdint>
#include <cstdio>

struct OB_Object;
struct OB_Point;

// One sample: seconds since 1970 as two words (bit 31 of the high word marks a text sample,
// read as "S=" n from a file; time comparisons mask it out) and the value.
struct EM_Sample {
    uint32_t timeLow, timeHigh;
    double value;
};
constexpr uint32_t EM_TEXT_SAMPLE = 0x80000000u;
inline int64_t EM_sampleTime(const EM_Sample *s) {
    return static_cast<int64_t>((static_cast<uint64_t>(s->timeHigh & ~EM_TEXT_SAMPLE) << 32) | s->timeLow);
}
inline bool EM_isTextSample(const EM_Sample *s) { return (s->timeHigh & EM_TEXT_SAMPLE) != 0; }

// What the controller says of one of its trends (kind 2).
struct EM_TrendInfo {
    int32_t version;       // major x 100 + minor
    char name[128];        // controller trend name
    int32_t logFiles, bufferType, triggerType;
    double triggerValue;
    int32_t pointCount;
    int64_t oldest, newest, lastLoaded;
    int32_t loadType, toLoad;
    char oldestDate[12], oldestTime[12], newestDate[12], newestTime[12];
};

struct EM_TrendList {
    int32_t version; // major x 100 + minor
    char name[40];
    int32_t blockSize, trendCount;
    struct EM_Trend *reference; // the trend whose request covers the most points (progress)
};

struct EM_Trend {
    int32_t number;          // 1-based in the active list; -1 from an available list
    char name[128];          // process-value name (online) or the controller's trend name
    const char *requestName; // the name used to read or request it
    double valueMin, valueMax, seenMin, seenMax;
    uint32_t colour; // 0x00BBGGRR
    uint8_t hidden;
    LST_List *samples; // of EM_Sample, oldest first
    EM_TrendInfo *info;
    int32_t style;
    char label[80];
    LST_Node *cursor; // where the next in-order insertion starts
};

struct EM_TrendView {
    uint8_t ready, autoUpdate, timeLabels, valueLabels, loggingStopped, remoteLoadMode, kind, vendor;
    char macroName[128];
    const char *number; // into macroName, after the last '.'
    int32_t prefixLength;
    OB_Object *object; // the object that shows the view; null while detached
    int32_t displayedTime, maxStoreTime;
    uint32_t maxSamples, updateTime;
    int64_t windowStart, windowEnd;
    LST_List trends; // of EM_Trend
    int16_t visibleCount;
    int64_t clickTime;
    uint32_t userClickColor;
    char nameBuffer[228];
    char *textBuffer; // 2048 bytes shared by all views
    char *lastList;   // 2048: the list text last applied
    EM_TrendList *trendList;
    void *fileRequest;
    void *(*allocate)(size_t size);
    int heap; // 3 or 4: where samples live
    uint8_t outOfMemory, periodReload, silent, autoMinMax;
    uint16_t version;
};

constexpr int EM_TEXT_SIZE = 2048;
constexpr int EM_MAX_FILE_TRENDS = 20;
constexpr int32_t EM_MAX_LOAD_POINTS = 10000000; // points or seconds of one trend's load from the controller

// ---- Views (trends.cpp) -----------------------------------------------------------------------
EM_TrendView *EM_findView(const char *number);          // by number text; null when none
EM_TrendView *EM_viewOf(OB_Object *ob);                 // the object's view, or null
int EM_attachView(OB_Object *ob, const char *macroName); // 1, 0 when memory is short
int EM_openView(OB_Object *ob, const char *macroName);   // attach and apply the lists; see the source
int EM_applyAvailableTrends(OB_Object *ob);
int EM_applyActiveTrends(OB_Object *ob);
int EM_applyTrendList(OB_Object *ob, int available); // the text buffer as a list; 1 applied, 0 unchanged
EM_Trend *EM_findTrend(OB_Object *ob, const char *name);
const char *EM_getVar(EM_TrendView *v, const char *word);   // container prefix+word+number, or null
int EM_getVarInt(EM_TrendView *v, const char *word);         // decimal, 0 when missing
long EM_getVarLong(EM_TrendView *v, const char *word);       // 0 when missing
void EM_getVarColor(EM_TrendView *v, const char *word, uint32_t *colour); // unchanged when missing
void EM_setVarInt(EM_TrendView *v, const char *word, int value);          // into an existing container
void EM_setVar(EM_TrendView *v, const char *word, const char *text);       // into an existing container
void EM_setVarText(EM_TrendView *v, const char *word, const char *text);   // routed write, creates
const char *EM_trendVar(EM_TrendView *v, int trend, int field);            // "ActiveTrends[t][f]."
void EM_setTrendVar(EM_TrendView *v, int trend, int field, const char *text);
int64_t EM_now(); // seconds since 1970
void EM_setWindow(OB_Object *ob, int64_t start, int64_t end);
void EM_setWindowStart(OB_Object *ob, int64_t start);
void EM_setWindowEnd(OB_Object *ob, int64_t end);
void EM_fitWindow(EM_TrendView *v);
void EM_updateAutoFlag(OB_Object *ob, int64_t direction);
int EM_isLocalTime(OB_Object *ob);
int EM_breakDown(OB_Object *ob, int64_t time, struct tm *out); // 1, 0 when it cannot
int64_t EM_compose(OB_Object *ob, struct tm *t);
int EM_setDate(OB_Object *ob, int64_t *time, const char *text);      // 0, -1 (unchanged)
int EM_setTimeOfDay(OB_Object *ob, int64_t *time, const char *text); // 0, -1 (unchanged)
int EM_setDateTime(OB_Object *ob, int64_t *time, const char *date, const char *timeText); // 0, -1
void EM_formatDateTime(OB_Object *ob, char *out, int size, int64_t time);
void EM_formatDate(OB_Object *ob, char *out, int size, int64_t time);
void EM_formatTime(OB_Object *ob, char *out, int size, int64_t time);
void EM_detachObject(OB_Object *ob); // the object goes: its view forgets it
int EM_parseVersion(const char *text); // "%d.%d" -> major x 100 + minor, else 0

// ---- Samples (trend_samples.cpp) -----------------------------------------------------------------
int EM_sampleAll(); // main-loop step: one sample of every running online view; 0
void EM_sampleTrend(EM_TrendView *v);
int EM_storeSample(EM_Trend *t, EM_TrendView *v, int64_t time, double value, int text = 0); // 1, 0 failed
int EM_storeSampleQuiet(EM_TrendView *v, EM_Trend *t, int64_t time, double value, int text = 0);
EM_Sample *EM_insertSample(EM_TrendView *v, EM_Trend *t, int64_t time, double value, int text = 0);
int EM_appendSample(EM_TrendView *v, int64_t time, double value, EM_Trend *t, int text = 0); // 1, 0
void EM_sortAll(OB_Object *ob);
void EM_clearSamples(EM_TrendView *v);
int EM_releaseRecordsOf(int heap);
int EM_releaseHeap3Records(); // forget trend samples kept in heap 3 before it is cleared; 0
int EM_releaseHeap4Records(); // the same for heap 4; 0
void EM_clearViewData(OB_Object *ob);
void EM_clearAll();  // all trend views go (the page engine is torn down)
void EM_clearView(); // every view is detached from its object (the page's objects went)
void EM_setBusy();   // "_TREND_BUSY" = "0" when it exists
void EM_removeTrend(EM_TrendView *v, EM_Trend *t);

// ---- Controller trends (trend_controller.cpp) ------------------------------------------------------
int EM_loadConfig(EM_TrendView *v);
int EM_loadInfos(EM_TrendView *v, int all, long *total);
void EM_loadConfigAndInfos(EM_TrendView *v);
void EM_loadInfosAndList(EM_TrendView *v);
int EM_prepareLoad(EM_TrendView *v);
int EM_loadStep(EM_TrendView *v);
int EM_loadProgress(EM_TrendView *v);
int EM_clearControllerLogs(EM_TrendView *v);
int EM_restartControllerTrending(EM_TrendView *v);
void EM_rebuildActiveList(EM_TrendView *v);
const char *EM_trendNrText(EM_Trend *t, char *out, int size);
int EM_isLoading(EM_TrendView *v); // 1 while a controller load runs

// ---- Trend files (trend_files.cpp) -------------------------------------------------------------------
void EM_saveTrends(OB_Object *ob, int64_t start);
void EM_saveAll(OB_Object *ob);
void EM_saveFrom(OB_Object *ob, int64_t start);
int EM_chooseSaveFile(char out[260]);
int EM_writeTrendFile(const char *path, OB_Object *ob, int64_t start); // 1 written
int EM_loadTrendFile(OB_Object *ob);
int EM_readTrendFile(OB_Object *ob, const char *path); // 1 success, 0 failure
int EM_onFileChosen(OB_Object *ob, const char *path); // result handler of the file page; 0
int EM_fileReadln(char *buffer, int size, FILE *stream, int *end); // line length // 0, 10, 11 or -2 of the last read
int EM_makeFilePattern(char *out, int size, const char *name, const char *ext);
int EM_makeDatedName(char *out, int size, const char *name, const char *ext);
int EM_safePageName(char *out, int size, const char *page); // a file-name component of a page name

// ---- Variables and actions (trend_actions.cpp) ---------------------------------------------------------
int EM_readVariable(const char *name, char *value);       // 1 when a trend macro filled value (256 bytes)
int EM_writeVariable(const char *name, const char *text); // 1 when a trend macro took the write
int EM_doTrendAction(OB_Object *ob); // 1 when an action step replaced this drawing
void EM_pollActions(OB_Object *ob);
void EM_drawView(OB_Object *ob, int full);

// ---- Drawing (trend_drawing.cpp) -------------------------------------------------------------------------
// The plot of a view inside its object: offsets added to every mapped point, and the width and
// height the plot loses to the value axes and time labels.
void EM_layout(OB_Object *ob, int32_t *dx, int32_t *dy, int32_t *dw, int32_t *dh);
void EM_drawCurves(OB_Object *ob);
void EM_drawAxes(OB_Object *ob);
// The read-out of a press on the graph: the header, the time under the pointer and each visible
// trend's sample there into "ActiveTrendsMouseDownVal."; 1 when it wrote them (a redraw requested).
int EM_onPointerDown(OB_Object *ob, const OB_Point *p);
int EM_pointerDown(OB_Object *ob, const OB_Point *p); // the read-out; 1 when the object has a view
int EM_isClickEnabled(OB_Object *ob);
int64_t EM_timeAtPixel(OB_Object *ob, const OB_Point *p); // 0 outside
EM_Sample *EM_findSampleAt(EM_Trend *t, int64_t time);
uint64_t EM_signature(EM_TrendView *v); // changes whenever the view would draw differently
void EM_valueRange(EM_TrendView *v, EM_Trend *t, double *min, double *max);
