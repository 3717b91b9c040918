// Trend views: the registry of views by number, attaching objects, the view's variables,
// the trend lists that say which trends a view shows, the time window and time texts.
#include "hmi/trends.h"

#include "engine/colour_texts.h"
#include "engine/main_loop.h"
#include "engine/operands.h"
#include "engine/view_manager.h"
#include "foundation/builtin_pages.h"
#include "foundation/datetime.h"
#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "painters/trend_graph.h"
#include "values/containers.h"
#include "values/process_points.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The contents last until the next use: EM_applyAvailableTrends and EM_applyActiveTrends fill it
// for EM_applyTrendList, and EM_sampleTrend reads values into it through textBuffer. Nothing
// called while a list is being parsed may read a value into it.
char g_text[EM_TEXT_SIZE]; // the text buffer all views share
LST_List g_views;          // of EM_TrendView, nodes in heap 2
// False means g_views has no allocator yet or its nodes went with heap 2; lookups must then not
// touch the list.
bool g_viewsMade = false;
// Not reset with the views, so the colour a trend gets depends on how many were handed out before.
unsigned g_colourCycle = 0; // blue, green, red over the whole engine

// Heap 2 is shared with the host's thread (containers): allocations take the engine lock.
void *heap2(size_t size) {
    // The lock covers the allocation alone; filling the block happens after its release.
    ENG_Guard lock;
    return MU_allocHeap2(size);
}
void *heap3(size_t size) { return MU_allocHeap3(size); }
void *heap4(size_t size) { return MU_allocHeap4(size); }
struct Prefix {
    const char *text;
    int length, kind;
};
// The first match wins, so "@MACRO" has to stand after the two longer names that begin with it;
// placed first, it would turn a "@MACROOFT" name into kind 1.
constexpr Prefix kPrefixes[] = {
    {"@MACROOFST", 10, 3}, {"@MACROOFT", 9, 2}, {"@MACRO", 6, 1}, {"ROFST_", 6, 4}};

// For these codes views other than kind 1 show UTC, and kind 2 views get no trend list.
bool vendorIsUtc(int code) { return code == 101 || code == 117; }

// U+00A2 and U+00A7 become line feed and tab as whole characters; the single bytes 162 and 167
// only in a text that is not UTF-8, where they are those characters (and inside UTF-8 they may
// be part of another one).
void normaliseSeparators(char *s) {
    const bool bytes = !STR_isUtf8(s, static_cast<int>(std::strlen(s)));
    // Rewritten in place: each step writes one byte and reads one or two, so w cannot overtake r.
    // The bytes C2 A7 become a single tab and the text gets one byte shorter.
    char *w = s;
    for (const char *r = s; *r; ++r) {
        const auto c = static_cast<unsigned char>(*r);
        const auto next = static_cast<unsigned char>(r[1]);
        if (!bytes && c == 0xC2 && (next == 0xA2 || next == 0xA7)) {
            *w++ = next == 0xA2 ? '\n' : '\t';
            ++r;
        } else if (bytes && c == 162) {
            *w++ = '\n';
        } else if (bytes && c == 167) {
            *w++ = '\t';
        } else {
            *w++ = *r;
        }
    }
    *w = '\0';
}

// One line of a trend list as read.
struct ListLine {
    char name[128] = "";
    // These flags tell a field that was absent or unreadable from a real 0, so that mergeLine can
    // keep the limits a trend already has.
    bool hasName = false, hasMin = false, hasMax = false, hasColour = false;
    double minimum = 0, maximum = 100;
    uint32_t colour = 0;
    int32_t style = 0;
    char label[80] = "";
    // Fields 7 to 10 in order: oldest date, oldest time, newest date, newest time.
    char dates[4][12] = {};
    bool hasDates[4] = {};
};

// Fields count from 1, the name. Field 0 is a skipped leading escape, and numbers without a case
// are ignored here, though an active list still puts them into the view's variables.
void storeField(ListLine *l, int field, const char *text) {
    switch (field) {
    case 1:
        STR_copy(l->name, text, sizeof l->name);
        l->hasName = text[0] != '\0';
        break;
    case 2: l->hasMin = std::sscanf(text, "%lf", &l->minimum) == 1; break;
    case 3: l->hasMax = std::sscanf(text, "%lf", &l->maximum) == 1; break;
    case 4: {
        char c[64];
        STR_copy(c, text, sizeof c);
        if (char *semi = std::strchr(c, ';')) *semi = '\0'; // a trend file's line keeps ";" on the colour
        l->hasColour = CLR_parse(c, &l->colour, nullptr) == 1;
        break;
    }
    case 7:
    case 8:
    case 9:
    case 10:
        STR_copy(l->dates[field - 7], text, 12);
        l->hasDates[field - 7] = true;
        break;
    case 12: l->style = std::atoi(text); break;
    case 13: STR_copy(l->label, text, sizeof l->label); break;
    default: break;
    }
}

EM_Trend *newTrend(EM_TrendView *v) {
    auto *t = static_cast<EM_Trend *>(heap2(sizeof(EM_Trend)));
    auto *samples = t ? static_cast<LST_List *>(heap2(sizeof(LST_List))) : nullptr;
    EM_TrendInfo *info = nullptr;
    // Just kind 2 trends carry the date and time texts, so other kinds have a null info that users
    // must test.
    if (samples && v->kind == 2) info = static_cast<EM_TrendInfo *>(heap2(sizeof(EM_TrendInfo)));
    if (!samples || (v->kind == 2 && !info)) return nullptr;
    t->valueMin = 0.0;
    t->valueMax = 100.0;
    t->samples = samples;
    // The list header lies in heap 2 but its nodes come from the view's heap. The header therefore
    // outlives a clearing of heap 3 or 4 and has to be reset by forgetSamples.
    LST_setAllocator(samples, v->allocate, SYS_nop);
    t->info = info;
    return t;
}

// Updates the trend of that name or makes a new one. A known trend keeps its samples, and its
// limits where the line gives none; colour, style and label are replaced even when the line leaves
// them out.
void mergeLine(OB_Object *ob, EM_TrendView *v, ListLine *l, int number) {
    if (!l->hasName) return;
    uint32_t colour = l->colour;
    // A colour is handed out just to lines that give both limits; other lines without a colour
    // keep the 0 from ListLine. The fourth such line gets the first colour again.
    if (!l->hasColour && l->hasMin && l->hasMax) {
        static constexpr uint32_t kCycle[3] = {0xFF0000, 0x00FF00, 0x0000FF};
        colour = kCycle[g_colourCycle++ % 3];
    }
    EM_Trend *t = EM_findTrend(ob, l->name);
    const bool isNew = t == nullptr;
    if (isNew && !(t = newTrend(v))) return;
    // Position in the active list from 1, or -1 when the line came from the available list.
    t->number = number;
    STR_copy(t->name, l->name, sizeof t->name);
    if (l->hasMin) t->valueMin = l->minimum;
    if (l->hasMax) t->valueMax = l->maximum;
    t->colour = colour;
    t->style = l->style;
    STR_copy(t->label, l->label, sizeof t->label);
    // EM_applyTrendList hid every trend beforehand; being named in the list brings this one back.
    t->hidden = 0;
    if (t->info) {
        char *texts[4] = {t->info->oldestDate, t->info->oldestTime, t->info->newestDate, t->info->newestTime};
        for (int i = 0; i < 4; ++i)
            if (l->hasDates[i]) STR_copy(texts[i], l->dates[i], 12);
    }
    if (isNew) {
        // The trend's own name serves as the request until registering gives a better one, so
        // requestName is not left null.
        t->requestName = t->name;
        if (v->kind == 1)
            if (const char *r = PPO_register(t->name)) t->requestName = r;
        LST_append(&v->trends, t);
    } else {
        // While ready is 0, which is until the available list has been applied after attaching,
        // known trends keep the request they have.
        if (v->kind == 1 && v->ready)
            if (const char *r = PPO_register(t->name)) t->requestName = r;
        // Moving each named trend to the end leaves the list in the order of the text, with
        // unnamed trends in front.
        LST_moveToEnd(&v->trends, t);
    }
}

void recount(EM_TrendView *v) {
    int16_t n = 0;
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);)
        if (!static_cast<EM_Trend *>(LST_next(&it))->hidden) ++n;
    v->visibleCount = n;
}

// Samples that fit into maxStoreTime at one per engine period, the period rounded up to whole
// seconds. A period of 2500 counts as 3, so 3600 seconds give 1201; a negative store time counts
// as 0 and gives 1.
uint32_t samplesLimit(EM_TrendView *v) {
    const unsigned p = (VM_getPeriod() + 999) / 1000;
    // A period of 0 would otherwise divide by zero.
    if (p == 0) return 1;
    return static_cast<uint32_t>(v->maxStoreTime > 0 ? v->maxStoreTime : 0) / p + 1;
}

// The first field of a text that reads as a whole number of seconds; -1 when empty.
int64_t secondsOf(const char *text) {
    // The -1 fails the caller's range checks, so a missing variable sets no window edge, whereas
    // text without digits reads as 0.
    if (!text || !*text) return -1;
    return std::strtoll(text, nullptr, 10);
}

} // namespace

// ---- Registry ---------------------------------------------------------------------------------------

EM_TrendView *EM_findView(const char *number) {
    if (!g_viewsMade || !number) return nullptr;
    LST_Iter it;
    for (LST_first(&g_views, &it); LST_hasNext(&it);) {
        auto *v = static_cast<EM_TrendView *>(LST_next(&it));
        // Numbers are compared as text, so "7" and "07" are different views.
        if (std::strcmp(v->number, number) == 0) return v;
    }
    return nullptr;
}

EM_TrendView *EM_viewOf(OB_Object *ob) { return ob ? IG_of(ob)->trendView : nullptr; }

int64_t EM_now() { return SYS_time(); }

// Finds the view by the text after the last dot, or makes it, then ties it to the object and reads
// its variables afresh. Since the view outlives the object, a returning page finds its trends,
// samples and window again. Returns 0 when a needed allocation fails.
int EM_attachView(OB_Object *ob, const char *macroName) {
    if (!ob || !macroName) return 0;
    const char *dot = std::strrchr(macroName, '.');
    const char *number = dot ? dot + 1 : macroName;
    if (!g_viewsMade) {
        // Done on first use and again after heap 2 was cleared, because forgetViews leaves the
        // list without its allocator.
        LST_setAllocator(LST_init(&g_views), heap2, SYS_nop);
        g_viewsMade = true;
    }
    const int64_t now = EM_now();
    EM_TrendView *v = EM_findView(number);
    const bool isNew = v == nullptr;
    if (v) {
        // Holds back registering known trends until EM_applyAvailableTrends has run for the new
        // object.
        v->ready = 0;
        if (vendorIsUtc(VendorCode) && v->kind == 2) LOG_error(0, "VELK Macro offline trend not supported!\n", nullptr);
    } else {
        v = static_cast<EM_TrendView *>(heap2(sizeof(EM_TrendView)));
        if (!v) return 0;
        STR_copy(v->macroName, macroName, sizeof v->macroName);
        const char *d = std::strrchr(v->macroName, '.');
        // Must point into the view's own copy: the view is kept after the caller's text may be
        // gone.
        v->number = d ? d + 1 : v->macroName + std::strlen(v->macroName);
        v->textBuffer = g_text;
        // A default that stays when the page has no such variable.
        v->userClickColor = 0x00CC00;
        for (const Prefix &p : kPrefixes) {
            if (std::strncmp(macroName, p.text, p.length) == 0) {
                v->kind = static_cast<uint8_t>(p.kind);
                v->prefixLength = p.length;
                break;
            }
        }
        // Samples of kind 1 lie apart from those of the other kinds, so emptying heap 3 for loaded
        // data leaves the running online samples alone.
        v->heap = v->kind == 1 ? 4 : 3;
        v->allocate = v->kind == 1 ? heap4 : heap3;
        LST_setAllocator(LST_init(&v->trends), heap2, SYS_nop);
        if (v->kind >= 1) v->lastList = static_cast<char *>(heap2(EM_TEXT_SIZE));
        if (v->kind == 2) {
            if (vendorIsUtc(VendorCode)) LOG_error(0, "VELK Macro offline trend not supported!\n", nullptr);
            else v->trendList = static_cast<EM_TrendList *>(heap2(sizeof(EM_TrendList)));
        }
        // Without the list copy or its place in the registry the view is given up; a missing
        // trendList is tolerated and tested where it is used.
        if ((v->kind >= 1 && !v->lastList) || !LST_append(&g_views, v)) return 0;
    }
    // Object and view point at each other; EM_detachObject undoes both sides.
    IG_of(ob)->trendView = v;
    v->object = ob;

    v->vendor = static_cast<uint8_t>(VendorCode & 0xFF);
    v->version = static_cast<uint16_t>(EM_getVarInt(v, "Version."));
    v->displayedTime = EM_getVarInt(v, "DisplayedTime.");
    v->maxStoreTime = EM_getVarInt(v, "MaxStoreTime.");
    // Needs maxStoreTime from the line before.
    v->maxSamples = samplesLimit(v);
    v->autoUpdate = static_cast<uint8_t>(EM_getVarInt(v, "XAutoUpdate."));
    v->timeLabels = static_cast<uint8_t>(EM_getVarInt(v, "AutoXAxeDescr."));
    v->valueLabels = static_cast<uint8_t>(EM_getVarInt(v, "AutoYAxeDescr."));
    v->autoMinMax = static_cast<uint8_t>(EM_getVarInt(v, "AutoYAxeDescrAutoMinMax."));
    EM_getVarColor(v, "UserClickColor.", &v->userClickColor);

    if (v->displayedTime == 0) {
        if (isNew) {
            int64_t start = -1, end = -1;
            const char *d = EM_getVar(v, "XMinDate."), *t = EM_getVar(v, "XMinTime.");
            if (d && *d && t && *t) {
                int64_t at = now;
                if (EM_setDateTime(ob, &at, d, t) == 0) start = at;
            } else {
                start = secondsOf(EM_getVar(v, "XMin."));
            }
            d = EM_getVar(v, "XMaxDate."), t = EM_getVar(v, "XMaxTime.");
            if (d && *d && t && *t) {
                int64_t at = now;
                if (EM_setDateTime(ob, &at, d, t) == 0) end = at;
            } else {
                end = secondsOf(EM_getVar(v, "XMax."));
            }
            if (start >= 0 && end > 0) EM_setWindow(ob, start, end);
        }
        // Equal edges mean that no window has been set so far. The default of 60 seconds lies
        // ahead of now for kind 1, whose samples are still to come, and behind it for the rest.
        if (v->windowStart == v->windowEnd) {
            if (v->kind == 1) EM_setWindow(ob, now, now + 60);
            else EM_setWindow(ob, now - 60, now);
        }
    }
    IG_Object *g = IG_of(ob);
    if (EM_getVarInt(v, "ShowGrid.")) g->flags |= IG_GRID_BITS;
    v->updateTime = static_cast<uint32_t>(EM_getVarInt(v, "UpdateTime."));
    if (EM_getVarInt(v, "ReverseDirection.")) g->flags |= IG_REVERSE;
    if (!isNew) {
        // The window from before the page change is put on the new object, which also sets
        // displayedTime back to its width.
        if (v->windowStart < v->windowEnd) EM_setWindow(ob, v->windowStart, v->windowEnd);
    } else if (v->displayedTime > 0) {
        if (v->kind == 1) EM_setWindow(ob, now, now + v->displayedTime);
        else EM_setWindow(ob, now - v->displayedTime, now);
    }
    if (v->kind == 3) v->remoteLoadMode = static_cast<uint8_t>(EM_getVarInt(v, "ActiveTrendsLoadRemoteMode."));
    return 1;
}

// The first opening attaches, builds the trends from the available list and then applies the
// active one; later openings go straight to the active list. A 0 is not always a failure, since an
// unchanged active list gives it too.
int EM_openView(OB_Object *ob, const char *macroName) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) {
        if (!EM_attachView(ob, macroName)) return 0;
        v = EM_viewOf(ob);
        EM_applyAvailableTrends(ob);
        if (v->kind == 2) EM_loadConfigAndInfos(v);
    } else if (v->kind == 2 && v->trendList && (v->trendList->trendCount < 1 || v->trendList->blockSize < 1)) {
        EM_loadConfigAndInfos(v);
    }
    if (v->kind >= 1 && v->kind <= 3) return EM_applyActiveTrends(ob);
    return v->kind;
}

int EM_applyAvailableTrends(OB_Object *ob) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return 0;
    const char *text = EM_getVar(v, "AvailableTrends.");
    STR_copy(g_text, text ? text : "", EM_TEXT_SIZE);
    // Forgetting the last active text makes the next non-empty active list count as changed, even
    // when its text is the same as before.
    if (v->lastList) v->lastList[0] = '\0';
    const int r = EM_applyTrendList(ob, 1);
    // Set after the list is applied, so that mergeLine registers known trends from the next list
    // on.
    v->ready = 1;
    return r;
}

// Trends missing from the active list are hidden, not removed: EM_sampleTrend goes on sampling
// them, and they return with their history when they are listed again.
int EM_applyActiveTrends(OB_Object *ob) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return 0;
    const char *text = EM_getVar(v, "ActiveTrends.");
    STR_copy(g_text, text ? text : "", EM_TEXT_SIZE);
    return EM_applyTrendList(ob, 0);
}

// Parses g_text, one trend per line and one field per tab, and merges each named line into the
// view. The available list decides which trends exist; the active list decides which are shown and
// in what order.
int EM_applyTrendList(OB_Object *ob, int available) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return 0;
    if (v->lastList) {
        // Compared before the separators are rewritten, because lastList holds the raw text. An
        // empty active list straight after an available one also counts as unchanged and leaves
        // those trends shown.
        if (!available && std::strcmp(g_text, v->lastList) == 0) return 0;
        STR_copy(v->lastList, available ? "" : g_text, EM_TEXT_SIZE);
    }
    normaliseSeparators(g_text);
    const char *p = g_text;
    // A first line starting with "#sp" is no trend. It ends at a real line feed or at the escaped
    // two-character form, whichever comes first; without either the list is empty.
    if (std::strncmp(p, "#sp", 3) == 0) {
        const char *nl = std::strchr(p, '\n');
        const char *esc = std::strstr(p, "\\n");
        if (esc && (!nl || esc < nl)) p = esc + 2;
        else p = nl ? nl + 1 : p + std::strlen(p);
    }
    LST_Iter it;
    // Everything is hidden first, and mergeLine shows again what the text names.
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) static_cast<EM_Trend *>(LST_next(&it))->hidden = 1;

    // The value -1 also keeps EM_setTrendVar from being called, so the available list leaves the
    // per-field variables untouched.
    int trendNumber = available ? -1 : 1;
    int field = 1;
    bool firstField = true;
    ListLine line;
    char cell[EM_TEXT_SIZE];
    while (*p) {
        // One field up to a tab, a line end or their escaped forms.
        size_t n = 0;
        bool endLine = false;
        while (*p) {
            if (*p == '\t') { ++p; break; }
            if (*p == '\n' || *p == '\r') {
                ++p;
                // A carriage return with a line feed counts as one line end, not as an extra empty
                // line.
                if (p[-1] == '\r' && *p == '\n') ++p;
                endLine = true;
                break;
            }
            if (p[0] == '\\' && p[1] == 't') { p += 2; break; }
            if (p[0] == '\\' && p[1] == 'n') { p += 2; endLine = true; break; }
            // Overlong fields are cut but still read to their end, so the following fields keep
            // their numbers.
            if (n + 1 < sizeof cell) cell[n++] = *p;
            ++p;
        }
        cell[n] = '\0';
        // The last line counts even when no line end follows it.
        if (!*p) endLine = true;
        if (firstField && cell[0] == '#') {
            // For "#x", tab, "T1", tab, "0" the fields are numbered 0, 1, 2, so the name is still
            // field 1.
            field = 0; // a leading escape (a row colour) is skipped, the name follows
        }
        firstField = false;
        if (trendNumber > 0 && (n > 0 || field > 0)) EM_setTrendVar(v, trendNumber, field, cell);
        storeField(&line, field, cell);
        ++field;
        if (endLine) {
            if (line.hasName) {
                mergeLine(ob, v, &line, trendNumber);
                // Lines without a name use up no number, so the next line writes over the
                // variables they left.
                if (trendNumber > 0) ++trendNumber;
            }
            // Starts clean, or a short line would inherit limits and colour from the one above.
            line = ListLine();
            field = 1;
            firstField = true;
        }
    }
    // After an available list, what is still hidden was not named in it and leaves the view
    // together with its samples.
    if (available) {
        for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
            auto *t = static_cast<EM_Trend *>(LST_next(&it));
            if (t->hidden) EM_removeTrend(v, t);
        }
    }
    recount(v);
    IG_Object *g = IG_of(ob);
    // Reversed graphs have the later time on the left, while EM_setWindow wants the earlier one
    // first.
    const int64_t a = g->left < g->right ? g->left : g->right, b = g->left < g->right ? g->right : g->left;
    if (a < b) EM_setWindow(ob, a, b);
    return 1;
}

// Finds hidden trends as well, which is how a trend listed again gets its old samples back.
EM_Trend *EM_findTrend(OB_Object *ob, const char *name) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v || !name) return nullptr;
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        if (std::strcmp(t->name, name) == 0) return t;
    }
    return nullptr;
}

void EM_detachObject(OB_Object *ob) {
    EM_TrendView *v = EM_viewOf(ob);
    // The view may already belong to a newer object, whose link must not be cut by the old one
    // going away.
    if (v && v->object == ob) v->object = nullptr;
    if (ob) IG_of(ob)->trendView = nullptr;
}

// ---- Variables ---------------------------------------------------------------------------------------

namespace {
// Puts the word between prefix and number: "@MACRO", "ActiveTrends." and "3" give
// "@MACROActiveTrends.3". The result lies in the view's buffer and lasts until the next call for
// the same view.
const char *varName(EM_TrendView *v, const char *word) {
    const int keep = v->prefixLength < static_cast<int>(sizeof v->nameBuffer) ? v->prefixLength : 0;
    std::snprintf(v->nameBuffer, sizeof v->nameBuffer, "%.*s%s%s", keep, v->macroName, word, v->number);
    return v->nameBuffer;
}
} // namespace

// Null means there is no such container, which callers tell apart from an empty value. The pointer
// leads into the container, not to a copy.
const char *EM_getVar(EM_TrendView *v, const char *word) {
    if (!v) return nullptr;
    Container *c = CO_find(varName(v, word));
    return c ? c->value : nullptr;
}

// A missing variable and a text that does not start with a number both read as 0.
int EM_getVarInt(EM_TrendView *v, const char *word) {
    const char *s = EM_getVar(v, word);
    return s ? std::atoi(s) : 0;
}

long EM_getVarLong(EM_TrendView *v, const char *word) {
    const char *s = EM_getVar(v, word);
    return s ? std::strtol(s, nullptr, 10) : 0;
}

// Without the container the colour is left untouched, so callers set their default beforehand.
void EM_getVarColor(EM_TrendView *v, const char *word, uint32_t *colour) {
    if (const char *s = EM_getVar(v, word)) CLR_parse(s, colour, nullptr);
}

void EM_setVarInt(EM_TrendView *v, const char *word, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    EM_setVar(v, word, text);
}

void EM_setVar(EM_TrendView *v, const char *word, const char *text) {
    if (v) CO_store(varName(v, word), text);
}

void EM_setVarText(EM_TrendView *v, const char *word, const char *text) {
    if (!v) return;
    // The per-field and list containers are the view's own: made when the page has none.
    char name[sizeof v->nameBuffer];
    // Copied out because any further variable access rewrites nameBuffer, and storing a value may
    // lead back into the view.
    STR_copy(name, varName(v, word), sizeof name);
    // Added just when the store failed and the container is really absent, so an existing one is
    // not doubled.
    if (!DST_setValue(text, name, SRC_KIND_CO) && !CO_find(name)) CO_add(name, text);
}

const char *EM_trendVar(EM_TrendView *v, int trend, int field) {
    if (!v || trend < 1 || field < 0) return nullptr;
    char word[48];
    std::snprintf(word, sizeof word, "ActiveTrends[%d][%d].", trend, field);
    return EM_getVar(v, word);
}

// Trend 2, field 1 of view 3 under "@MACRO" becomes "@MACROActiveTrends[2][1].3". Trends count
// from 1 and fields from 0; anything lower is ignored.
void EM_setTrendVar(EM_TrendView *v, int trend, int field, const char *text) {
    if (!v || trend < 1 || field < 0) return;
    char word[48];
    std::snprintf(word, sizeof word, "ActiveTrends[%d][%d].", trend, field);
    EM_setVarText(v, word, text);
}

int EM_parseVersion(const char *text) {
    int major = 0, minor = 0;
    if (!STR_parseVersion(text, &major, &minor, 0)) return 0;
    // Major 1 and minor 5 give 105, so versions compare as plain numbers while the minor part
    // stays below 100.
    return major * 100 + minor;
}

// ---- Window ------------------------------------------------------------------------------------------

void EM_setWindow(OB_Object *ob, int64_t start, int64_t end) {
    EM_TrendView *v = EM_viewOf(ob);
    // An empty, reversed or negative range is dropped without notice and the old window stays, so
    // callers may pass computed edges unchecked.
    if (!v || start >= end || end <= 0 || start < 0) return;
    v->windowStart = start;
    v->windowEnd = end;
    // Kept equal to the window's width, which the setters for one edge rely on to move a kind 1
    // window without resizing it.
    v->displayedTime = static_cast<int32_t>(end - start);
    IG_setTimeRange(ob, start, end);
}

void EM_setWindowStart(OB_Object *ob, int64_t start) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return;
    // Kind 1 keeps its width: with 60 displayed, a start of 100 gives 100..160. Other kinds keep
    // their end and change the width.
    EM_setWindow(ob, start, v->kind == 1 ? start + v->displayedTime : v->windowEnd);
}

void EM_setWindowEnd(OB_Object *ob, int64_t end) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return;
    int64_t start = v->windowStart;
    if (v->kind == 1) {
        start = end - v->displayedTime;
        // An end of 30 with 60 displayed would start at -30 and be refused; cut to 0 the window
        // becomes 0..30, and its width is 30 from then on.
        if (start < 0) start = 0;
    }
    EM_setWindow(ob, start, end);
}

// Scrolling back stops the window from following once its right edge lies in the past; scrolling
// forward to the present starts it again, unless the variable says "MANUAL".
void EM_updateAutoFlag(OB_Object *ob, int64_t direction) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return;
    const int64_t edge = IG_of(ob)->right, now = EM_now();
    if (direction < 0) {
        if (edge < now) v->autoUpdate = 0;
    } else if (edge >= now) {
        v->autoUpdate = 1;
        const char *a = EM_getVar(v, "XAutoUpdate.");
        if (a && std::strcmp(a, "MANUAL") == 0) v->autoUpdate = 0;
    }
}

// Picks the window by falling priority: the adjust delta, the reference trend's range when a kind
// 2 view has no samples, the DisplayedTime variable, and last the full span of the visible
// samples.
void EM_fitWindow(EM_TrendView *v) {
    if (!v) return;
    bool any = false;
    int64_t oldest = 0, newest = 0;
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        if (t->hidden || LST_isEmpty(t->samples)) continue;
        // Looking at the first and last sample is enough because the lists are in time order; an
        // unsorted list would give wrong edges.
        const int64_t a = EM_sampleTime(static_cast<EM_Sample *>(LST_firstData(t->samples)));
        const int64_t b = EM_sampleTime(static_cast<EM_Sample *>(LST_lastData(t->samples)));
        if (!any || a < oldest) oldest = a;
        if (!any || b > newest) newest = b;
        any = true;
    }
    OB_Object *ob = v->object;
    const long delta = EM_getVarLong(v, "XAutoAdjustDelta.");
    if (delta > 0) {
        if (!any) newest = EM_now();
        // The delta is divided down to seconds: 90000 shows the last 90. Below 1000 it becomes 0,
        // and EM_setWindow refuses the empty range.
        EM_setWindow(ob, newest - delta / 1000, newest);
        return;
    }
    if (!any) {
        if (v->kind == 2 && v->trendList && v->trendList->reference && v->trendList->reference->info) {
            const EM_TrendInfo *i = v->trendList->reference->info;
            if (i->newest > i->oldest) EM_setWindow(ob, i->oldest, i->newest);
        }
        return;
    }
    // Read from the variable again, since v->displayedTime has followed the window's width in the
    // meantime.
    const int d = EM_getVarInt(v, "DisplayedTime.");
    if (v->version > 4 && d > 0) {
        v->displayedTime = d;
        EM_setWindow(ob, newest - d, newest);
    } else {
        // With a single sample time both edges are equal, so the window stays as it was.
        EM_setWindow(ob, oldest, newest);
    }
}

// ---- Time texts --------------------------------------------------------------------------------------

int EM_isLocalTime(OB_Object *ob) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return DT_timeZoneFlag();
    // Kind 1 is local whatever the vendor code or zone flag says.
    if (v->kind == 1) return 1;
    return vendorIsUtc(VendorCode) ? 0 : DT_timeZoneFlag();
}

int EM_breakDown(OB_Object *ob, int64_t time, struct tm *out) {
    const time_t t = static_cast<time_t>(time);
    // The conversion returns null for a time whose year does not fit, and callers then leave their
    // output unset.
    return (EM_isLocalTime(ob) ? localtime_r(&t, out) : gmtime_r(&t, out)) != nullptr;
}

// Reverses EM_breakDown, so both must choose the zone in the same way or an edited time would
// shift by the zone offset.
int64_t EM_compose(OB_Object *ob, struct tm *t) {
    if (EM_isLocalTime(ob)) {
        // The new date may lie on the other side of a clock change, so mktime has to work out
        // summer time itself.
        t->tm_isdst = -1;
        const time_t r = mktime(t);
        return r == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(r);
    }
    return DT_toEpochUtc(t);
}

// Breaks the old time down first, so the time of day is kept and just the date is replaced. On
// failure *time stays as it was.
int EM_setDate(OB_Object *ob, int64_t *time, const char *text) {
    struct tm t {};
    if (!text || !EM_breakDown(ob, *time, &t) || !DT_parseDateDefault(&t, text)) return -1;
    *time = EM_compose(ob, &t);
    return 0;
}

// The counterpart of EM_setDate: the date is kept, and a text that cannot be parsed changes
// nothing.
int EM_setTimeOfDay(OB_Object *ob, int64_t *time, const char *text) {
    struct tm t {};
    if (!text || !EM_breakDown(ob, *time, &t) || !DT_parseTimeDefault(&t, text)) return -1;
    *time = EM_compose(ob, &t);
    return 0;
}

int EM_setDateTime(OB_Object *ob, int64_t *time, const char *date, const char *timeText) {
    struct tm t {};
    if (!date || !timeText || !EM_breakDown(ob, *time, &t)) return -1;
    // Both texts must parse before anything is written, so a good date with a bad time does not
    // leave a half-changed value.
    if (!DT_parseDateDefault(&t, date) || !DT_parseTimeDefault(&t, timeText)) return -1;
    *time = EM_compose(ob, &t);
    return 0;
}

void EM_formatDateTime(OB_Object *ob, char *out, int size, int64_t time) {
    struct tm t {};
    // Leaves an empty text if the time cannot be broken down; out needs room for at least one
    // character.
    out[0] = '\0';
    if (EM_breakDown(ob, time, &t)) DT_formatDefault(out, static_cast<size_t>(size), &t);
}

void EM_formatDate(OB_Object *ob, char *out, int size, int64_t time) {
    struct tm t {};
    out[0] = '\0';
    if (EM_breakDown(ob, time, &t)) DT_formatDateDefault(out, static_cast<size_t>(size), &t);
}

void EM_formatTime(OB_Object *ob, char *out, int size, int64_t time) {
    struct tm t {};
    out[0] = '\0';
    if (EM_breakDown(ob, time, &t)) DT_formatTimeDefault(out, static_cast<size_t>(size), &t);
}

// ---- Hooks -----------------------------------------------------------------------------------------

namespace {

// No view may keep pointers into a cleared heap: samples go with heaps 3 and 4, the views
// themselves with heap 2 (an engine reset).
void forgetViews() {
    g_viewsMade = false;
    // The list is reset without visiting its nodes, since they lay in the cleared heap.
    LST_init(&g_views);
}
// Hooked during static initialisation. Each hook is set just if the one before it succeeded, and
// EM_clearViewData depends on the first two to empty the lists.
[[maybe_unused]] const bool g_heapsHooked = MU_setClearHook(3, [] { EM_releaseHeap3Records(); }) &&
                                            MU_setClearHook(4, [] { EM_releaseHeap4Records(); }) &&
                                            MU_setClearHook(2, forgetViews);

// "@MACRO" names (other than the alarms' "@MACROALR") are the trend macros: a read the view
// answers is given as it is, a write it does not take is stored as usual.
int writeMacro(const char *name, const char *text, int) {
    if (EM_writeVariable(name, text)) return 1;
    return CO_store(name, text);
}

// Both ways on the engine thread: a read asks the view, a write may redraw it.
constexpr CO_SpecialName kMacroName = {"@MACRO*", EM_readVariable, writeMacro, nullptr,
                                       CO_PAGE_STATE_READ | CO_PAGE_STATE_WRITE};
// A trend that is busy redraws the whole page.
constexpr CO_SpecialName kBusyName = {"_TREND_BUSY", nullptr, nullptr, VM_requestFullRedraw, 0};
// Registered before main runs; the descriptions have static storage, so their addresses stay valid
// for the whole run.
[[maybe_unused]] const bool g_registered = CO_registerName(&kMacroName) && CO_registerName(&kBusyName);

} // namespace

// Used by the sample module: the registry in order.
LST_List *EM_viewRegistry() { return g_viewsMade ? &g_views : nullptr; }
