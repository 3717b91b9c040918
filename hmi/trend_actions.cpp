// Trend view variables and actions: the reads and writes of "@MACRO" names that a view
// answers or takes, and the action step that runs the command words a page writes before
// each drawing of the view.
#include "hmi/trends.h"

#include "engine/main_loop.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "painters/trend_graph.h"
#include "values/containers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Upper bound in seconds for the window ends that scroll sets and for the span that zoom widens
// to. It is the largest signed 32-bit number, and "XMin" and "XMax" are read out through a cast to
// that width.
constexpr int64_t kMaxTime = 0x7FFFFFFF;

// The view of a variable name and the word after its prefix; null when the name has no view
// or the view has no object.
EM_TrendView *viewOfName(const char *name, char *word, int size) {
    // What follows the last dot selects the view, and the word lies between the prefix and that
    // dot: "@MACROONTZoom.V1" looks up "V1" and yields "Zoom".
    const char *dot = std::strrchr(name, '.');
    if (!dot) return nullptr;
    EM_TrendView *v = EM_findView(dot + 1);
    if (!v || !v->object) return nullptr;
    const size_t skip = std::strncmp(name, "@MACROONT", 9) == 0 ? 9 : static_cast<size_t>(v->prefixLength);
    const size_t len = static_cast<size_t>(dot - name);
    // The lengths are unsigned, so a name shorter than its prefix has to leave here; the
    // subtraction below would wrap to a huge count.
    if (len < skip) return nullptr;
    const size_t n = std::min(len - skip, static_cast<size_t>(size - 1));
    std::memcpy(word, name + skip, n);
    word[n] = '\0';
    return v;
}

int64_t leftOf(OB_Object *ob) { return IG_of(ob)->left; }
int64_t rightOf(OB_Object *ob) { return IG_of(ob)->right; }

// Common end of scroll and zoom. The sign of direction tells EM_updateAutoFlag which way the
// window went: positive for a scroll to later times, negative for a zoom in.
void applyWindow(OB_Object *ob, int64_t a, int64_t b, int64_t direction) {
    EM_setWindow(ob, a, b);
    EM_updateAutoFlag(ob, direction);
    VM_requestRedraw(1);
}

// Moves the window by a percentage of the displayed time, -100 to 100; zero, a larger number or
// text without a number does nothing. With 600 seconds displayed, "50" moves it 300 seconds later.
void scroll(OB_Object *ob, EM_TrendView *v, const char *text) {
    int p = 0;
    if (std::sscanf(text, "%d", &p) != 1 || p == 0 || std::abs(p) > 100) return;
    if (IG_of(ob)->flags & IG_REVERSE) p = -p;
    const int64_t d = v->displayedTime;
    if (d <= 0) return;
    // Short spans multiply first to keep the precision: 10 percent of 250 gives 25, while dividing
    // first would give 20. Long spans lose little by dividing first.
    int64_t shift = d > 9999 ? p * (d / 100) : p * d / 100;
    // A step that rounds to nothing still moves one second, so 1 percent of a 50 second span is
    // not lost.
    if (shift == 0) shift = p > 0 ? 1 : -1;
    int64_t a = v->windowStart + shift, b = v->windowEnd + shift;
    // At either limit the whole window is pushed back and keeps its length: -20 to 80 becomes 0 to
    // 100.
    if (a < 0) b -= a, a = 0;
    if (b > kMaxTime) a -= b - kMaxTime, b = kMaxTime;
    applyWindow(ob, a, b, shift);
}

// Takes half of the percentage off each end of the window; a negative percentage widens it. With
// 1000 seconds displayed, "20" moves both ends inwards by 100 seconds.
void zoom(OB_Object *ob, EM_TrendView *v, const char *text) {
    long p = 0;
    if (std::sscanf(text, "%ld", &p) != 1 || p == 0 || std::labs(p) > 100) return;
    const int64_t d = v->displayedTime;
    if (d <= 0) return;
    int64_t a = d > 9999 ? p * (d / 200) : p * d / 200;
    if (a > 0) {
        if (d <= 10) return;
        a = std::min(a, (d - 10) / 2); // zooming in keeps at least 10 seconds
    } else if (d - 2 * a > kMaxTime) {
        // Zooming out is held to a span of kMaxTime; a is negative here, so half of the remaining
        // room is added on each side.
        a = -(kMaxTime - d) / 2;
    }
    // Unlike scroll, a change that rounds to nothing is dropped: 1 percent of 100 seconds gives
    // 100 / 200 = 0.
    if (a == 0) return;
    int64_t s = v->windowStart + a, e = v->windowEnd - a;
    if (s < 0) s = 0;
    applyWindow(ob, s, e, -a);
}

// "XMinDate" and kin: a date or time of day replaces that part of an axis end.
void setEnd(OB_Object *ob, bool start, bool date, const char *text) {
    // On a reversed axis the left edge can be the later time, so start and end are picked by value
    // and not by side. The present end is the base in which the text replaces only its date or its
    // time of day.
    int64_t t = start ? std::min(leftOf(ob), rightOf(ob)) : std::max(leftOf(ob), rightOf(ob));
    if ((date ? EM_setDate(ob, &t, text) : EM_setTimeOfDay(ob, &t, text)) != 0) return;
    if (start) EM_setWindowStart(ob, t);
    else EM_setWindowEnd(ob, t);
    VM_requestRedraw(1);
}

} // namespace

// Returns 1 when out was filled, and 0 for a name without a view, a word that cannot be read, or
// an axis value asked for before the view is ready. The caller's buffer must hold 256 bytes.
int EM_readVariable(const char *name, char *out) {
    char word[128];
    if (!name || !out) return 0;
    EM_TrendView *v = viewOfName(name, word, sizeof word);
    if (!v) return 0;
    OB_Object *ob = v->object;
    const int64_t l = leftOf(ob), r = rightOf(ob);
    const bool ready = v->ready != 0;
    // Here and in the two pairs below, the third letter tells Min ('i') from Max ('a').
    if (std::strcmp(word, "XMin") == 0 || std::strcmp(word, "XMax") == 0) {
        if (!ready) return 0;
        std::snprintf(out, 256, "%ld", static_cast<long>(static_cast<int32_t>(word[2] == 'i' ? l : r)));
        return 1;
    }
    if (std::strcmp(word, "XMinDate") == 0 || std::strcmp(word, "XMaxDate") == 0) {
        if (!ready) return 0;
        EM_formatDate(ob, out, 256, word[2] == 'i' ? l : r);
        return 1;
    }
    if (std::strcmp(word, "XMinTime") == 0 || std::strcmp(word, "XMaxTime") == 0) {
        if (!ready) return 0;
        EM_formatTime(ob, out, 256, word[2] == 'i' ? l : r);
        return 1;
    }
    if (std::strncmp(word, "XDate[", 6) == 0 || std::strncmp(word, "XTime[", 6) == 0) {
        const int n = std::atoi(word + 6);
        if (n >= 0 && n <= 10) {
            // The axis is divided into tenths, index 0 being the left edge and 10 the right: from
            // 1000 to 2000, index 3 gives 1300. A reversed range works too, as r - l is then
            // negative.
            const int64_t t = l + (r - l) * n / 10;
            if (word[1] == 'D') EM_formatDate(ob, out, 256, t);
            else EM_formatTime(ob, out, 256, t);
        } else {
            // Other tenths keep the container's own text.
            char full[256];
            STR_copy(full, name, sizeof full);
            Container *c = CO_find(full);
            STR_copy(out, c ? c->value : "", 256);
        }
        return 1;
    }
    if (std::strcmp(word, "OutOfMemory") == 0) {
        std::snprintf(out, 256, "%d", v->outOfMemory);
        return 1;
    }
    return 0;
}

// Returns 1 for the words handled completely here: scroll, zoom, the axis ends, the tenths and
// "OutOfMemory". The settings further down are applied but still return 0, the same as an unknown
// word, so the result does not tell whether anything changed.
int EM_writeVariable(const char *name, const char *text) {
    char word[128];
    if (!name || !text) return 0;
    EM_TrendView *v = viewOfName(name, word, sizeof word);
    if (!v) return 0;
    OB_Object *ob = v->object;
    IG_Object *g = IG_of(ob);
    // Text that does not begin with a number counts as 0 in the settings below.
    const int value = std::atoi(text);
    if (std::strcmp(word, "Scroll") == 0) return scroll(ob, v, text), 1;
    if (std::strcmp(word, "Zoom") == 0) return zoom(ob, v, text), 1;
    if (std::strcmp(word, "XMinDate") == 0) return setEnd(ob, true, true, text), 1;
    if (std::strcmp(word, "XMinTime") == 0) return setEnd(ob, true, false, text), 1;
    if (std::strcmp(word, "XMaxDate") == 0) return setEnd(ob, false, true, text), 1;
    if (std::strcmp(word, "XMaxTime") == 0) return setEnd(ob, false, false, text), 1;
    // The dates and times of the tenths are computed on reading, so a write is accepted and
    // changes nothing in the view.
    if (std::strncmp(word, "XDate[", 6) == 0 || std::strncmp(word, "XTime[", 6) == 0) return 1;
    if (std::strcmp(word, "OutOfMemory") == 0) {
        v->outOfMemory = static_cast<uint8_t>(value);
        return 1;
    }
    if (std::strcmp(word, "XAutoUpdate") == 0) {
        v->autoUpdate = std::strcmp(text, "MANUAL") == 0 ? 0 : std::strcmp(text, "SETAUTO") == 0 ? 1 : static_cast<uint8_t>(value);
    } else if (std::strcmp(word, "AutoYAxeDescr") == 0) {
        v->valueLabels = static_cast<uint8_t>(value);
    } else if (std::strcmp(word, "AutoXAxeDescr") == 0) {
        v->timeLabels = static_cast<uint8_t>(value);
    } else if (std::strcmp(word, "AutoYAxeDescrAutoMinMax") == 0) {
        v->autoMinMax = static_cast<uint8_t>(value);
    } else if (std::strcmp(word, "ShowGrid") == 0) {
        // Only 1 switches the grid on. Switching it off needs a text that starts with '0', because
        // atoi also gives 0 for a word such as "off", which leaves the grid alone.
        if (value == 1) g->flags |= IG_GRID_BITS;
        else if (value == 0 && text[0] == '0') g->flags &= ~IG_GRID_BITS;
    } else if (std::strcmp(word, "DisplayedTime") == 0) {
        // Zero and negative spans are ignored; scroll and zoom return without effect on such a
        // span.
        if (value > 0) v->displayedTime = value;
    } else if (std::strcmp(word, "MaxStoreTime") == 0) {
        v->maxStoreTime = value;
        // The period is rounded up to whole units of 1000 before it divides the store time. A
        // period of 1500 counts as 2, so a store time of 3600 allows 3600 / 2 + 1 = 1801 samples.
        const unsigned p = (VM_getPeriod() + 999) / 1000;
        v->maxSamples = p == 0 ? 1 : static_cast<uint32_t>(value > 0 ? value : 0) / p + 1;
    } else if (std::strcmp(word, "UpdateTime") == 0) {
        if (value >= 2) v->updateTime = static_cast<uint32_t>(value);
    } else if (std::strcmp(word, "ReverseDirection") == 0) {
        // The ends are put in ascending order first, and the range is set again only after the
        // flag has changed, so that it is applied under the new direction.
        const int64_t a = std::min(g->left, g->right), b = std::max(g->left, g->right);
        if (value & 1) g->flags |= IG_REVERSE;
        else g->flags &= ~IG_REVERSE;
        IG_setTimeRange(ob, a, b);
    }
    return 0;
}

// ---- Action step ---------------------------------------------------------------------------------------

namespace {

// Null and "0" mean that no command waits. An empty text counts as set and runs into the branches
// for unknown words, which put the variable back to "0".
bool isSet(const char *s) { return s && std::strcmp(s, "0") != 0; }

// Runs one command word and then writes the follow-up word, normally "0", so that a command is
// carried out once and not again at each drawing. An unknown word is cleared the same way.
void availableAction(OB_Object *ob, EM_TrendView *v, const char *cmd) {
    char c[256];
    // The comparisons work on a copy, so they do not depend on the variable's storage while the
    // commands run.
    STR_copy(c, cmd, sizeof c);
    const char *next = "0";
    bool redraw = false;
    if (std::strcmp(c, "SAVELOGSTOFILE") == 0) {
        EM_saveAll(ob);
        redraw = true;
    } else if (std::strncmp(c, "SAVELOGSTOFILE-", 15) == 0) {
        const long n = std::atol(c + 15);
        // Counts back from the later axis end: with the end at 10000, "SAVELOGSTOFILE-600" saves
        // from 9400. A count below 1 saves from time 0.
        EM_saveFrom(ob, n < 1 ? 0 : std::max(leftOf(ob), rightOf(ob)) - n);
        redraw = true;
    } else if (std::strncmp(c, "SAVELOGSTOFILE_FROM_", 20) == 0) {
        const char *t = c + 20;
        EM_saveFrom(ob, *t >= '0' && *t <= '9' ? std::strtoll(t, nullptr, 10) : 0);
        redraw = true;
    } else if (std::strcmp(c, "CLEARNSTOPLOGS") == 0) {
        // Logging stops before the data is cleared and stays stopped. The variable goes to
        // "LOGSWAITING", where it remains until another command word such as "STARTLOGGING" is
        // written.
        v->loggingStopped = 1;
        EM_clearViewData(ob);
        next = "LOGSWAITING";
        redraw = true;
    } else if (std::strcmp(c, "CLEARLOGS") == 0) {
        // Here logging is stopped only while the data is cleared.
        v->loggingStopped = 1;
        EM_clearViewData(ob);
        redraw = true;
        v->loggingStopped = 0;
    } else if (std::strcmp(c, "LOGSWAITING") == 0) {
        // Leaves before the variable is reset, so the waiting word stays visible to the page.
        return;
    } else if (std::strcmp(c, "STARTLOGGING") == 0) {
        v->loggingStopped = 0;
        redraw = true;
    } else if (std::strcmp(c, "STOPLOGGING") == 0) {
        v->loggingStopped = 1;
    } else if (std::strcmp(c, "CLEARTRGLOGFILES") == 0) {
        EM_clearControllerLogs(v);
    } else if (std::strcmp(c, "RESTARTTRGTRENDING") == 0) {
        EM_restartControllerTrending(v);
    }
    EM_setVar(v, "AvailableTrendsAction.", next);
    if (redraw) VM_requestRedraw(1);
}

// The option counts only behind the first blank, and "-s" may stand anywhere there, so
// "STARTLOADDATAS --silent" matches as well.
bool silentAsked(const char *cmd) {
    const char *blank = std::strchr(cmd, ' ');
    return blank && std::strstr(blank, "-s") != nullptr;
}

} // namespace

// One step of the command words; EM_drawView draws only when it returns 0. A controller load (kind
// 2) goes from STARTLOADDATAS over LOADINGDATAS and STOPLOADINGDATAS to "0", a file load (kind 3)
// from STARTLOADDATAS over UPDATE_ACTV_TRENDS to "0". Each state asks for the redraw that brings
// the next one.
int EM_doTrendAction(OB_Object *ob) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return 0;
    if (v->kind == 1) {
        const char *a = EM_getVar(v, "XAutoUpdate.");
        if (a && std::strcmp(a, "SETAUTO") == 0) EM_setVar(v, "XAutoUpdate.", "1");
    } else if (v->kind == 2) {
        if (EM_getVar(v, "PeriodReload.")) v->periodReload = static_cast<uint8_t>(EM_getVarInt(v, "PeriodReload."));
    }
    if (const char *a = EM_getVar(v, "AvailableTrendsAction."); isSet(a)) availableAction(ob, v, a);

    bool toEnd = false;
    if (const char *c = EM_getVar(v, "ActiveTrendsLoadInfos."); isSet(c)) {
        char cmd[256];
        STR_copy(cmd, c, sizeof cmd);
        if (std::strcmp(cmd, "LOADINFOS") == 0) {
            EM_setVar(v, "ActiveTrendsLoadInfos.", "0");
            EM_loadInfosAndList(v);
            // Ends the pass here: a data load that is also waiting is left for the next drawing.
            toEnd = true;
        } else if (std::strcmp(cmd, "LOADINGINFOS") == 0) {
            EM_loadInfosAndList(v);
            EM_setVar(v, "ActiveTrendsLoadInfos.", "0");
            VM_requestRedraw(1);
        } else if (std::strcmp(cmd, "LOADINFONSTARTDATA") == 0 || STR_startsWith("LOADINFONSTARTDATA", cmd)) {
            // The option is decided afresh here, while STARTLOADDATAS below can only switch it on;
            // the word passed on without an option therefore keeps this choice.
            v->silent = silentAsked(cmd) ? 1 : 0;
            EM_setVar(v, "ActiveTrendsLoadInfos.", "0");
            EM_loadInfosAndList(v);
            // The data variable is read again below, so the load starts within this same pass.
            EM_setVar(v, "ActiveTrendsLoadDatas.", "STARTLOADDATAS");
        } else {
            EM_setVar(v, "ActiveTrendsLoadInfos.", "0");
        }
    }
    if (!toEnd) {
        const char *d = EM_getVar(v, "ActiveTrendsLoadDatas.");
        // Without a data load only a pending list update is handled, and 0 lets the view draw
        // itself.
        if (!isSet(d)) {
            const char *u = EM_getVar(v, "ActiveTrends[][]Update.");
            if (isSet(u)) {
                if (std::strcmp(u, "UPDATE") == 0) EM_rebuildActiveList(v);
                EM_setVar(v, "ActiveTrends[][]Update.", "0");
            }
            return 0;
        }
        char state[256];
        STR_copy(state, d, sizeof state);
        if (std::strncmp(state, "STARTLOADDATAS", 14) == 0) {
            if (silentAsked(state)) v->silent = 1;
            LOG_printStr(0, v->silent ? "--silent\n" : "--\n", nullptr);
            if (v->kind == 2) {
                // When nothing can be loaded, the variable goes straight back to "0" and the
                // loading state is never entered.
                EM_setVar(v, "ActiveTrendsLoadDatas.", EM_prepareLoad(v) ? "LOADINGDATAS" : "0");
            } else if (v->kind == 3) {
                if (EM_loadTrendFile(ob)) {
                    EM_fitWindow(v);
                    EM_setVar(v, "ActiveTrendsLoadDatas.", "UPDATE_ACTV_TRENDS");
                } else {
                    EM_setVar(v, "ActiveTrendsLoadDatas.", "0");
                }
                VM_requestRedraw(1);
            } else {
                EM_setVar(v, "ActiveTrendsLoadDatas.", "0");
            }
        } else if (std::strcmp(state, "UPDATE_ACTV_TRENDS") == 0) {
            EM_applyAvailableTrends(ob);
            EM_rebuildActiveList(v);
            EM_setVar(v, "ActiveTrendsLoadDatas.", "0");
            VM_requestRedraw(1);
        } else if (std::strcmp(state, "LOADINGDATAS") == 0) {
            // Each pass makes at most one request per trend, so drawing passes come between the
            // blocks of a long load.
            if (v->kind == 2 && EM_loadProgress(v)) {
                EM_sortAll(ob);
                EM_setVar(v, "ActiveTrendsLoadDatas.", "STOPLOADINGDATAS");
            }
            VM_requestRedraw(1);
        } else if (std::strcmp(state, "STOPLOADINGDATAS") == 0) {
            EM_setVar(v, "ActiveTrendsLoadDatas.", "0");
            if (v->kind == 2) {
                // Sorted here as well, because a failed request or sample switches to this state
                // from within EM_loadStep and bypasses the sort above.
                EM_sortAll(ob);
                EM_fitWindow(v);
                if (v->trendList) v->trendList->reference = nullptr;
            }
            v->silent = 0;
            VM_requestRedraw(1);
        } else {
            EM_setVar(v, "ActiveTrendsLoadDatas.", "0");
        }
    }
    VM_requestRedraw(1);
    // A set periodReload lets the curves and axes be drawn even during a load pass; otherwise this
    // pass replaces the drawing.
    return v->periodReload ? 0 : 1;
}

// Advances the commands without drawing; the result matters only to EM_drawView.
void EM_pollActions(OB_Object *ob) { EM_doTrendAction(ob); }

int EM_isLoading(EM_TrendView *v) {
    const char *d = EM_getVar(v, "ActiveTrendsLoadDatas.");
    return v && v->kind == 2 && d && std::strcmp(d, "LOADINGDATAS") == 0;
}

// The curves are drawn on a full drawing or for kind 1; the axes follow whenever the action step
// lets the view draw.
void EM_drawView(OB_Object *ob, int full) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v || EM_doTrendAction(ob)) return;
    if (full || v->kind == 1) EM_drawCurves(ob);
    EM_drawAxes(ob);
}
