// Trend samples: one sample of every online trend per engine cycle, samples from the
// controller and from files stored in time order, the oldest reused when memory or the limit
// runs out, sorting, and releasing everything with heaps 3 and 4.
#include "hmi/trends.h"

#include "engine/operands.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/settings.h"
#include "painters/trend_graph.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// Fills, orders and empties the sample lists of the trend views. A periodic pass reads the trends
// of kind 1 views and appends at the current time, while EM_storeSample takes a value with its own
// time and overwrites, inserts or appends to keep time order. When an append gets no memory, or
// the periodic pass meets the limit, the oldest sample is overwritten and becomes the newest.
// Samples lie in the view's own heap, so whole lists are forgotten at once when that heap is
// cleared.
LST_List *EM_viewRegistry();

namespace {

bool traceOn() { return QP_Settings.debug_level > 1 || (OEM_debugFlags() & 0x2000u) != 0; }

// The text mark shares timeHigh with the upper time bits, so it is masked out of the time first
// and then set on request.
void setTime(EM_Sample *s, int64_t time, int text) {
    const auto u = static_cast<uint64_t>(time);
    s->timeLow = static_cast<uint32_t>(u);
    s->timeHigh = static_cast<uint32_t>(u >> 32) & ~EM_TEXT_SAMPLE;
    if (text) s->timeHigh |= EM_TEXT_SAMPLE;
}

// Must run before the value is stored: an empty list is the sign to restart the range. Values 5,
// 3, 9 on an empty list give 5..5, 3..5, 3..9.
void noteSeen(EM_Trend *t, double value) {
    if (LST_isEmpty(t->samples)) {
        t->seenMin = t->seenMax = value;
    } else {
        if (value < t->seenMin) t->seenMin = value;
        if (value > t->seenMax) t->seenMax = value;
    }
}

// The oldest sample becomes the newest: a full list turns into a ring.
int reuseOldest(EM_Trend *t, int64_t time, double value, int text) {
    // With no sample to reuse the value is dropped and 0 tells the caller so.
    if (LST_isEmpty(t->samples)) return 0;
    auto *s = static_cast<EM_Sample *>(LST_firstData(t->samples));
    LST_moveToEnd(t->samples, s);
    setTime(s, time, text);
    s->value = value;
    return 1;
}

// Takes the memory from the view's heap and leaves the sample unlinked; null means that heap gave
// nothing.
EM_Sample *newSample(EM_TrendView *v, int64_t time, double value, int text) {
    auto *s = static_cast<EM_Sample *>(v->allocate(sizeof(EM_Sample)));
    if (!s) return nullptr;
    setTime(s, time, text);
    s->value = value;
    return s;
}

// Samples are never freed one by one: a list is forgotten without walking its nodes, which may
// lie in a heap that was just cleared.
void forgetSamples(EM_Trend *t) {
    if (!t->samples) return;
    t->samples->count = 0;
    t->samples->head = t->samples->tail = nullptr;
    // The cursor points at one of the dropped nodes, and the next insert would start its walk
    // there.
    t->cursor = nullptr;
}

} // namespace

int EM_sampleAll() {
    LST_List *views = EM_viewRegistry();
    if (!views) return 0;
    LST_Iter it;
    for (LST_first(views, &it); LST_hasNext(&it);) {
        auto *v = static_cast<EM_TrendView *>(LST_next(&it));
        if (v->kind == 1 && !v->loggingStopped) EM_sampleTrend(v);
    }
    return 0;
}

void EM_sampleTrend(EM_TrendView *v) {
    // Read once, so that all trends of the view get the same time in this pass.
    const int64_t now = EM_now();
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        if (!t->name[0]) continue;
        const char *request = PPO_register(t->name);
        if (!request) continue;
        t->requestName = request;
        double value;
        if (!PPO_readValue(request, v->textBuffer, 256) || std::sscanf(v->textBuffer, "%lf", &value) != 1) continue;
        noteSeen(t, value);
        if (auto *last = static_cast<EM_Sample *>(LST_lastData(t->samples))) {
            // With an updateTime of 5 and a last sample at 100, 104 is skipped and 105 is stored.
            // The second test keeps two samples off the same time even when updateTime is 0.
            const uint32_t since = static_cast<uint32_t>(now) - last->timeLow;
            if (since < v->updateTime || EM_sampleTime(last) == now) continue;
        }
        if (static_cast<uint32_t>(LST_count(t->samples)) <= v->maxSamples) {
            EM_Sample *s = newSample(v, now, value, 0);
            if (s && LST_append(t->samples, s)) continue;
        }
        // Reached through the limit as well as through a failed allocation, so the flag also means
        // that old samples are being overwritten.
        v->outOfMemory = 1;
        reuseOldest(t, now, value, 0);
    }
    // The window follows the newest sample: it stands at the leading edge.
    OB_Object *ob = v->object;
    // A view without an object goes on collecting; there is just no window to move.
    if (now <= 0 || !v->autoUpdate || !ob) return;
    IG_Object *g = IG_of(ob);
    int64_t shift = 0;
    if (g->flags & IG_REVERSE) {
        if (now > g->left) shift = now - g->left;
    } else if (now > g->right) {
        shift = now - g->right;
    }
    if (shift == 0) return;
    // Both edges move by the same shift, so the width stays: 100..160 at time 165 becomes
    // 105..165. Reversed graphs have the later time on the left, hence min and max.
    const int64_t a = std::min(g->left, g->right) + shift, b = std::max(g->left, g->right) + shift;
    EM_setWindow(ob, a, b);
}

int EM_storeSample(EM_Trend *t, EM_TrendView *v, int64_t time, double value, int text) {
    // Time 0 is taken as done without storing anything; a 0 result is kept for samples that were
    // refused.
    if (time == 0) return 1;
    if (!t || !t->samples) return 0;
    if (v->heap == 3 && v->kind == 4 && MU_heapFree(3) < 100) return 0;
    noteSeen(t, value);
    if (auto *last = static_cast<EM_Sample *>(LST_lastData(t->samples))) {
        const int64_t lt = EM_sampleTime(last);
        // The same time as the newest sample replaces its value, so a repeated delivery adds no
        // duplicate.
        if (lt == time) {
            last->value = value;
            return 1;
        }
        if (time < lt) return EM_insertSample(v, t, time, value, text) ? 1 : 0;
    }
    return EM_appendSample(v, time, value, t, text);
}

int EM_storeSampleQuiet(EM_TrendView *v, EM_Trend *t, int64_t time, double value, int text) {
    if (!v->silent) return EM_storeSample(t, v, time, value, text);
    // Suppression must be lifted again on every path, so the result is held until after the second
    // call.
    ERR_suppress(1);
    const int r = EM_storeSample(t, v, time, value, text);
    ERR_suppress(0);
    return r;
}

EM_Sample *EM_insertSample(EM_TrendView *v, EM_Trend *t, int64_t time, double value, int text) {
    // Starting at the last insert position keeps runs of neighbouring times cheap; without a
    // cursor the walk starts at the oldest sample.
    LST_Node *n = t->cursor ? t->cursor : t->samples->head;
    int steps = 0;
    // Walk from the cursor to the first sample later than the time (n), or to the end (null).
    if (n) {
        const int64_t at = EM_sampleTime(static_cast<EM_Sample *>(n->data));
        if (at > time) {
            while (n->prev && EM_sampleTime(static_cast<EM_Sample *>(n->prev->data)) >= time) {
                n = n->prev;
                ++steps;
            }
        } else {
            while (n && EM_sampleTime(static_cast<EM_Sample *>(n->data)) < time) {
                n = n->next;
                ++steps;
            }
        }
        // Here n is the first sample not earlier than the time. For 10, 20, 30 with the cursor on
        // 30, time 15 stops at 20 and goes in before it; time 20 overwrites.
        if (n && EM_sampleTime(static_cast<EM_Sample *>(n->data)) == time) {
            auto *s = static_cast<EM_Sample *>(n->data);
            s->value = value;
            t->cursor = n;
            return s;
        }
    }
    if (steps > 5 && traceOn()) LOG_printInt(0, "cnt: %d\n", steps);
    EM_Sample *s = newSample(v, time, value, text);
    // Unlike an append, an insert does not reuse the oldest sample: the value is lost and
    // EM_storeSample returns 0.
    if (!s) {
        v->outOfMemory = 1;
        return nullptr;
    }
    LST_Node *made = nullptr;
    if (!n) made = LST_append(t->samples, s);
    else if (!n->prev) made = LST_insertAt(t->samples, nullptr, s);
    else made = LST_insertAt(t->samples, n->prev, s);
    if (!made) {
        v->outOfMemory = 1;
        return nullptr;
    }
    t->cursor = made->next; // a run arriving in order after this one costs one step each
    return s;
}

// Returns 1 even when the oldest sample had to give way; 0 is left for an empty list that cannot
// get its first sample.
int EM_appendSample(EM_TrendView *v, int64_t time, double value, EM_Trend *t, int text) {
    EM_Sample *s = newSample(v, time, value, text);
    if (s && LST_append(t->samples, s)) return 1;
    v->outOfMemory = 1;
    return reuseOldest(t, time, value, text);
}

void EM_sortAll(OB_Object *ob) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return;
    EM_setVarInt(v, "LoadDatasBargraphValue.", 97);
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        if (t->hidden || !t->samples) continue;
        // Nodes stay where they are; their elements are put in time order (stable).
        LST_sort(t->samples, [](void *, void *a, void *b) {
            return EM_sampleTime(static_cast<EM_Sample *>(a)) > EM_sampleTime(static_cast<EM_Sample *>(b)) ? 1 : 0;
        }, nullptr);
        // The cursor's node may now hold a sample of quite another time, so the next insert starts
        // from the head.
        t->cursor = nullptr;
    }
}

// The trends stay in the view with their settings; just their samples go.
void EM_clearSamples(EM_TrendView *v) {
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        forgetSamples(static_cast<EM_Trend *>(LST_next(&it)));
    }
}

// Runs as the clear hook of heaps 3 and 4, and so covers each view that has samples there.
int EM_releaseRecordsOf(int heap) {
    LST_List *views = EM_viewRegistry();
    if (!views) return 0;
    LST_Iter it;
    for (LST_first(views, &it); LST_hasNext(&it);) {
        auto *v = static_cast<EM_TrendView *>(LST_next(&it));
        if (v->heap == heap) EM_clearSamples(v);
    }
    return 0;
}

int EM_releaseHeap3Records() { return EM_releaseRecordsOf(3); }
int EM_releaseHeap4Records() { return EM_releaseRecordsOf(4); }

void EM_clearViewData(OB_Object *ob) {
    EM_TrendView *v = EM_viewOf(ob);
    if (!v) return;
    v->outOfMemory = 0;
    // This clears the whole heap: other views on heap 3 lose their samples too, through the hook,
    // while their outOfMemory flags stay as they are.
    if (v->heap == 3) MU_clearHeap3();
    else if (v->heap == 4) MU_clearHeap4();
    else EM_clearSamples(v);
}

// The samples are forgotten first, while the trend is still at hand; the trend's own record is
// merely unlinked.
void EM_removeTrend(EM_TrendView *v, EM_Trend *t) {
    forgetSamples(t);
    LST_remove(&v->trends, t);
}

void EM_clearAll() {
    LST_List *views = EM_viewRegistry();
    if (!views) return;
    if (traceOn()) LOG_printStr(0, "EM_clearAll()\n", nullptr);
    LST_Iter it;
    for (LST_first(views, &it); LST_hasNext(&it);) {
        auto *v = static_cast<EM_TrendView *>(LST_next(&it));
        while (!LST_isEmpty(&v->trends)) EM_removeTrend(v, static_cast<EM_Trend *>(LST_firstData(&v->trends)));
        v->object = nullptr; // the objects went with heap 1 before this
    }
    LST_clear(views, nullptr);
}

// Views, trends and samples survive a page change; EM_attachView finds the view again by its
// number and gives it the new object.
void EM_clearView() {
    LST_List *views = EM_viewRegistry();
    if (!views) return;
    if (traceOn()) LOG_printStr(0, "EM_clearView()\n", nullptr);
    LST_Iter it;
    for (LST_first(views, &it); LST_hasNext(&it);) static_cast<EM_TrendView *>(LST_next(&it))->object = nullptr;
}

void EM_setBusy() {
    // Stored just where the container exists, so pages without it are left alone.
    if (CO_find("_TREND_BUSY")) CO_store("_TREND_BUSY", "0");
}
