// Gestures and drag motion.
#include "engine/gestures.h"

#include "engine/action_exec.h"
#include "engine/conditions.h"
#include "engine/engine_flags.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/painter_lists.h"
#include "engine/teq_reader.h"
#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/process_points.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kFingers = 10;

// What one finger does: the press that started it, its latest move and the axes it drives.
// The host's thread writes the latest move; every field is its own word (a reader may see
// the parts of two moves, which the next move puts right).
struct Finger {
    std::atomic<int32_t> startX{0}, startY{0};
    std::atomic<uint32_t> startTick{0}; // 0: no press being followed
    std::atomic<int32_t> latestX{0}, latestY{0};
    std::atomic<uint32_t> latestTick{0}; // 0: no move since the last one was taken
    std::atomic<uint32_t> armed{0};      // swipe axes armed: 1 x, 2 y
    std::atomic<uint32_t> dragged{0};    // motion axes dragged: 1 x, 2 y
};
Finger g_fingers[kFingers];

// The registered records. They live in the module, not in heap 1, and name objects and action
// records there: when heap 1 gives their place back (a failed object, a closed dialog) they go.
std::vector<GST_Entry> g_motions, g_swipes, g_sources;

// Drops entries whose object or record lies in the half-open range. Erasing shifts the remaining
// entries, so a GST_Entry pointer from a find function must not be kept across a rollback.
void dropEntriesIn(const void *from, const void *to) {
    const auto lo = reinterpret_cast<uintptr_t>(from), hi = reinterpret_cast<uintptr_t>(to);
    auto in = [lo, hi](const void *p) { return reinterpret_cast<uintptr_t>(p) >= lo && reinterpret_cast<uintptr_t>(p) < hi; };
    for (std::vector<GST_Entry> *v : {&g_motions, &g_swipes, &g_sources})
        std::erase_if(*v, [&](const GST_Entry &e) { return in(e.ob) || in(e.record); });
}

[[maybe_unused]] const bool g_hooked = MU_setRollbackHook(dropEntriesIn);

bool validFinger(int f) { return f >= 0 && f < kFingers; }

uint32_t nonZeroTick(uint32_t t) { return t ? t : 1; } // 0 means "none" in the finger records

// An entry still names the live object it was made for.
bool isLive(const GST_Entry &e) { return OB_getObj(e.ob->id) == e.ob && e.ob->id < OB_getCount(); }

// Never returns null: a missing operand, a colour or font and a null value read as empty text,
// which extraInt and extraFloat turn into 0.
const char *extraText(const ACT_Record *r, int i) {
    if (!r->extra || i >= r->extraCount) return "";
    const SRC_Operand &op = r->extra[i];
    if (op.kind == SRC_KIND_COLOR || op.kind == SRC_KIND_FONT) return "";
    const char *v = SRC_getValue(op.text, op.kind);
    return v ? v : "";
}

int extraInt(const ACT_Record *r, int i) {
    int v = 0;
    return std::sscanf(extraText(r, i), "%i", &v) == 1 ? v : 0;
}

float extraFloat(const ACT_Record *r, int i) { return static_cast<float>(std::atof(extraText(r, i))); }

// Axis 0 (x) matches axes bit 1, axis 1 (y) matches bit 2.
bool axisMatches(int axis, int axes) { return (axis == 0 && (axes & 1)) || (axis == 1 && (axes & 2)); }

bool contains(const GST_Entry &e, int x, int y) {
    const OB_Point p{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    return OB_hitRect(e.ob, &p) != 0;
}

// A motion entry that can take a drag of these axes at the point.
bool motionFits(const GST_Entry &e, int x, int y, int axes) {
    // Liveness comes first because the later tests hand the object on. Five operands are required
    // since MOT_initAxis reads numbers 0 to 4; number 2 picks the axis, 0 for x and 1 for y.
    return isLive(e) && e.ob->id >= OB_getLayerStart() && contains(e, x, y) && e.record->extraCount >= 5 &&
           OB_evalCondition(&e.record->cond) && axisMatches(extraInt(e.record, 2), axes);
}

// Position is not tested: a swipe record answers to a stroke begun anywhere. Operand 0 is the
// axis, operand 1 the threshold.
bool swipeFits(const GST_Entry &e, int axes) {
    return isLive(e) && e.ob->id >= OB_getLayerStart() && e.record->extraCount >= 2 &&
           OB_evalCondition(&e.record->cond) && axisMatches(extraInt(e.record, 0), axes);
}

int16_t tell(const GST_Entry &e, int32_t message, int32_t argument, MOT_Event ev) {
    return static_cast<int16_t>(OB_notify(static_cast<uint16_t>(e.ob->id), message, argument, &ev));
}

void mainSize(int32_t *w, int32_t *h) {
    int16_t w16 = 0, h16 = 0;
    TEQ_getMainRawSize(&w16, &h16);
    *w = w16;
    *h = h16;
}

// NaN becomes 0, and values are limited before the cast, which is undefined out of range: 40000
// gives 32767, -3.7 gives -3.
int16_t toInt16(double v) {
    if (!(v == v)) return 0;
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

double truncated(double v) { return v == v ? std::trunc(v) : 0; }

MOT_Mapping &mapOf(MOT_Context *c, int axis) { return axis == 1 ? c->xMap : c->yMap; }

// A dragged axis follows the event: value from the drag distance, speed from the last move.
void followEvent(MOT_Context *c, const MOT_Event *e) {
    // The value comes from the whole distance since the press, so rounding does not add up over
    // many moves. With factor 0.5, base 20 and a drag from x 100 to 131, 0.5 * 31 + 20 = 35.5 is
    // cut to 35.
    if ((c->activeAxes & 1) && e->x != c->startX)
        c->xValue = toInt16(MOT_applyAxis(&c->xMap, truncated(c->xMap.factor * (e->x - c->startX) + c->xMap.base)));
    if ((c->activeAxes & 2) && e->y != c->startY)
        c->yValue = toInt16(MOT_applyAxis(&c->yMap, truncated(c->yMap.factor * (e->y - c->startY) + c->yMap.base)));
    // The signed difference survives a wrap of the tick counter, and 0 or less keeps the old speed
    // instead of dividing by it. Speed is in pixels per second: 30 pixels in 20 ms make 1500.
    const int32_t dt = static_cast<int32_t>(e->tick - c->lastTick);
    if (dt > 0) {
        if (e->x != c->lastX) c->xSpeed = static_cast<float>((e->x - c->lastX) * 1000.0 / dt);
        if (e->y != c->lastY) c->ySpeed = static_cast<float>((e->y - c->lastY) * 1000.0 / dt);
    }
}

// Fling of one axis after the release: how long and how far it glides, or the axis stops.
void startFling(MOT_Context *c, uint32_t bit, float *speed, uint32_t *ms, int32_t *distance, float decel) {
    if (!(c->activeAxes & bit)) return;
    // Uniform braking: the glide lasts speed / decel seconds and covers speed * speed / (2 *
    // decel) pixels. Speed 1500 and deceleration 3000 give 500 ms and 375 pixels. Without a
    // positive deceleration the axis stops here.
    if (decel > 0) {
        *ms = static_cast<uint32_t>(std::fabs(*speed * 1000.0 / decel));
        const double d = double(*speed) * *speed / (2.0 * decel);
        *distance = static_cast<int32_t>(*speed < 0 ? -d : d);
    } else {
        *speed = 0;
        *ms = 0;
        *distance = 0;
        c->activeAxes &= ~bit;
    }
}

// One step of a gliding axis.
void stepAxis(MOT_Context *c, uint32_t bit, uint32_t now) {
    if (!(c->activeAxes & bit)) return;
    const bool x = bit == 1;
    MOT_Mapping &m = x ? c->xMap : c->yMap;
    float &speed = x ? c->xSpeed : c->ySpeed;
    const uint32_t ms = x ? c->xFlingMs : c->yFlingMs;
    const int32_t distance = x ? c->xFlingDistance : c->yFlingDistance;
    // This stays the value at release for the whole glide: steps do not write it back, so each is
    // computed afresh.
    const double from = x ? c->xValue : c->yValue;
    const int32_t dt = static_cast<int32_t>(now - c->releaseTick);
    // Widening keeps a negative dt negative; compared with the unsigned ms directly, it would turn
    // huge and end the glide. The last step uses the full distance, whenever the poll comes:
    // release value 40, factor 0.5 and 375 pixels give 187 + 40 = 227, before limits.
    if (dt > static_cast<int64_t>(ms)) {
        speed = 0;
        c->activeAxes &= ~bit;
        MOT_applyAxis(&m, truncated(m.factor * distance) + from);
        return;
    }
    const double t = dt / 1000.0;
    // Speed times t less half the deceleration times t squared, mirrored for a negative speed. At
    // 250 ms, speed 1500 and deceleration 3000 give 375 - 93.75 = 281.25 pixels; factor 0.5 and
    // release value 40 then want 140 + 40 = 180.
    const double travelled = speed >= 0 ? t * speed - t * t * m.deceleration / 2 : t * t * m.deceleration / 2 + t * speed;
    const double want = truncated(m.factor * travelled) + from;
    if (MOT_applyAxis(&m, want) != want) c->activeAxes &= ~bit; // it reached a limit
}

} // namespace

// ---- Registration -------------------------------------------------------------------------------------

void GST_init() {
    g_motions.clear();
    g_swipes.clear();
    g_sources.clear();
    for (Finger &f : g_fingers) {
        f.startX = f.startY = 0;
        f.startTick = 0;
        f.latestX = f.latestY = 0;
        f.latestTick = 0;
        f.armed = 0;
        f.dragged = 0;
    }
}

// Registers an object's motion and swipe records. Its motion records share one context in heap 1,
// so the x and y entries see the same state, finger and active axes. Without a motion record the
// result is null.
MOT_Context *MOT_createFromActions(OB_Object *ob, ACT_List *list) {
    if (!ob || !list || !list->actions) return nullptr;
    MOT_Context *context = nullptr;
    for (int i = 0; i < list->actionCount; ++i) {
        ACT_Record *r = &list->actions[i];
        if (r->type == ACT_MOTION) {
            if (!context) {
                context = static_cast<MOT_Context *>(MU_allocHeap1(sizeof(MOT_Context)));
                if (!context) return nullptr; // heap 1 is full: the object does not move
                context->finger = -1;
            }
            g_motions.push_back({ob, list, r, context, 0, 0, -1});
        } else if (r->type == ACT_SWIPE) {
            g_swipes.push_back({ob, list, r, nullptr, 0, 0, -1});
        }
    }
    return context;
}

void ACT_collectType38(OB_Object *ob, ACT_List *list) {
    if (!ob || !list || !list->actions) return;
    for (int i = 0; i < list->actionCount; ++i)
        if (list->actions[i].type == ACT_DRAG) g_sources.push_back({ob, list, &list->actions[i], nullptr, 0, 0, -1});
}

// ---- Finding entries ------------------------------------------------------------------------------------

GST_Entry *GST_findDragSource(int x, int y) {
    for (GST_Entry &e : g_sources)
        if (isLive(e) && contains(e, x, y) && OB_evalCondition(&e.record->cond)) return &e;
    return nullptr;
}

// Where objects overlap, the entry registered first wins, not the higher id. The pointer goes into
// g_motions, so a later registration can invalidate it.
GST_Entry *GST_findMotionAt(int x, int y, int axes) {
    for (GST_Entry &e : g_motions)
        if (motionFits(e, x, y, axes)) return &e;
    return nullptr;
}

GST_Entry *GST_findSwipe(int axes) {
    for (GST_Entry &e : g_swipes)
        if (swipeFits(e, axes)) return &e;
    return nullptr;
}

GST_Entry *GST_findMovingAt(int x, int y, int axes) {
    for (GST_Entry &e : g_motions)
        if (e.motion && e.motion->state != MOT_IDLE && motionFits(e, x, y, axes)) return &e;
    return nullptr;
}

// axis is a bit here. A context driving both axes has activeAxes 3 and answers for either bit, so
// both lookups return the same entry.
GST_Entry *GST_findMotionOfFinger(int finger, int axis) {
    for (GST_Entry &e : g_motions) {
        const MOT_Context *c = e.motion;
        if (isLive(e) && c && c->finger == finger && c->state == MOT_DRAGGING &&
            (c->activeAxes == static_cast<uint32_t>(axis) || c->activeAxes == 3))
            return &e;
    }
    return nullptr;
}

int GST_wantsPointer(int x, int y) {
    OB_Point p{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    for (int id = OB_getCount() - 1; id >= 0; --id)
        if (OB_notify(static_cast<uint16_t>(id), OB_MSG_WANTS_POINTER, 0, &p) == 1) return 1;
    return 0;
}

// The move must exceed 1.3 % of the main width or height before the delay runs out. At width 800
// the limit is 800 * 13 / 1000 = 10, so 11 pixels count.
int GST_isSwipeStart(int dx, int dy, uint32_t dt) {
    int32_t w, h;
    mainSize(&w, &h);
    const bool far = std::abs(dx) > w * 13 / 1000 || std::abs(dy) > h * 13 / 1000;
    return far && dt < static_cast<uint32_t>(QP_Settings.swipe_detection_delay_ms) ? 1 : 0;
}

// ---- Following a finger ------------------------------------------------------------------------------------

namespace {

// The entry's object starts dragging the axis for the finger: message 240 with the event.
int16_t takeAxis(GST_Entry &e, int bit, int finger, int32_t argument, MOT_Event ev) {
    // Finger and mapping are in place before the object hears the message, so its handler finds
    // the axis active and its value read.
    g_fingers[finger].dragged.fetch_or(static_cast<uint32_t>(bit));
    e.motion->finger = finger;
    MOT_initAxis(bit, &e);
    return tell(e, OB_MSG_MOTION_START, argument, ev);
}

void setStart(Finger &f, int x, int y, uint32_t tick) {
    f.startX = x;
    f.startY = y;
    // The tick goes in last, since GST_poll reads it first and takes a nonzero one as a press
    // whose coordinates are there. GST_trackFinger keeps the same order.
    f.startTick = nonZeroTick(tick);
}

} // namespace

// Each requested axis goes first to a motion object under the point; those left over arm swipes.
// Over an object that moves on x alone, axes 3 becomes 2 and the y swipes are armed. The result is
// the last motion object's answer, or 0.
int GST_start(int x, int y, uint32_t tick, int finger, int axes) {
    if (!validFinger(finger)) return 0;
    Finger &f = g_fingers[finger];
    const MOT_Event ev{static_cast<int16_t>(x), static_cast<int16_t>(y), tick};
    int16_t answer = 0;
    for (const int bit : {1, 2}) {
        if (!(axes & bit)) continue;
        GST_Entry *e = GST_findMotionAt(x, y, bit);
        if (!e || !e->motion) continue;
        // A press on a gliding value stops it: the new drag starts from where it stands.
        if (e->motion->state == MOT_FLINGING) {
            // Clearing the axes makes MOT_initAxis read the target's current value as the new
            // base; with the bit still set it would return early. Leaving MOT_FLINGING keeps the y
            // pass from clearing the x axis just taken.
            e->motion->activeAxes = 0;
            e->motion->state = MOT_IDLE;
        }
        setStart(f, x, y, tick);
        answer = takeAxis(*e, bit, finger, 0, ev);
        axes &= ~bit;
    }
    if (axes) {
        setStart(f, x, y, tick);
        GST_armSwipes(finger, axes);
        // Set even when no swipe fitted, so GST_poll does not arm these axes again and
        // GST_isActive reports the finger.
        f.armed = static_cast<uint32_t>(axes);
    }
    return answer;
}

void GST_stopMotionsAt(int x, int y) {
    for (const int bit : {1, 2}) {
        if (GST_Entry *e = GST_findMotionAt(x, y, bit); e && e->motion) {
            e->motion->activeAxes = 0;
            e->motion->state = MOT_IDLE;
        }
    }
}

void GST_trackFinger(int x, int y, uint32_t tick, int finger) {
    if (!validFinger(finger)) return;
    Finger &f = g_fingers[finger];
    f.latestX = x;
    f.latestY = y;
    f.latestTick = nonZeroTick(tick);
}

int GST_isActive(int finger) {
    if (!validFinger(finger)) return 0;
    return g_fingers[finger].armed.load() != 0 || g_fingers[finger].dragged.load() != 0;
}

void GST_latest(int finger, int *x, int *y, uint32_t *tick) {
    const bool ok = validFinger(finger);
    if (x) *x = ok ? g_fingers[finger].latestX.load() : 0;
    if (y) *y = ok ? g_fingers[finger].latestY.load() : 0;
    if (tick) *tick = ok ? g_fingers[finger].latestTick.load() : 0;
}

// Turns each finger's latest move into messages, then advances the glides. A dragged axis follows
// the move; otherwise a quick enough move starts a motion or arms swipes. Returns 1 when a drag
// message went out or something was gliding.
int GST_poll() {
    int sent = 0;
    for (int finger = 0; finger < kFingers; ++finger) {
        Finger &f = g_fingers[finger];
        const uint32_t st = f.startTick, lt = f.latestTick;
        if (!st || !lt) continue;
        const int sx = f.startX, sy = f.startY, lx = f.latestX, ly = f.latestY;
        const MOT_Event latest{static_cast<int16_t>(lx), static_cast<int16_t>(ly), lt};
        const MOT_Event start{static_cast<int16_t>(sx), static_cast<int16_t>(sy), st};
        bool happened = false;
        const MOT_Context *moved = nullptr; // an object dragged on both axes hears the move once
        for (const int bit : {1, 2}) {
            if (GST_Entry *e = GST_findMotionOfFinger(finger, bit)) {
                // Moves no newer than the drag's start are passed over; across a wrap, tick 5 less
                // 0xFFFFFFFB is still 10.
                if (static_cast<int32_t>(lt - e->motion->startTick) > 0) {
                    if (e->motion != moved) tell(*e, OB_MSG_MOTION_MOVED, 0, latest);
                    moved = e->motion;
                    sent = 1;
                    happened = true;
                }
                continue;
            }
            const int dx = bit == 1 ? lx - sx : 0, dy = bit == 2 ? ly - sy : 0;
            if (!GST_isSwipeStart(dx, dy, lt - st)) continue;
            if (GST_Entry *m = GST_findMotionAt(sx, sy, bit); m && m->motion) {
                // The object is looked up at, and started from, the press and not the current
                // point. The triggering move is not passed on for this axis, but the next one,
                // measured from the press, includes its distance.
                takeAxis(*m, bit, finger, bit, start);
                sent = 1;
                happened = true;
            } else if (!(f.armed & static_cast<uint32_t>(bit))) {
                GST_armSwipes(finger, bit);
                f.armed.fetch_or(static_cast<uint32_t>(bit));
                happened = true;
            }
        }
        if (happened) f.latestTick = 0;
    }
    // Taken before the step, so the poll that ends the last glide still returns 1.
    const bool flinging = std::any_of(g_motions.begin(), g_motions.end(),
                                      [](const GST_Entry &e) { return e.motion && e.motion->state == MOT_FLINGING; });
    GST_stepFlings(SYS_tickCount());
    return sent || flinging ? 1 : 0;
}

int GST_isMoving() {
    return std::any_of(g_motions.begin(), g_motions.end(),
                       [](const GST_Entry &e) { return e.motion && e.motion->state == MOT_FLINGING; })
               ? 1
               : 0;
}

// Objects hear the release before swipes fire, and the start point is cleared afterwards because
// the swipe distance needs it.
int GST_end(int x, int y, uint32_t tick, int finger) {
    if (!validFinger(finger)) return 0;
    Finger &f = g_fingers[finger];
    const MOT_Event ev{static_cast<int16_t>(x), static_cast<int16_t>(y), tick};
    int16_t answer = 0;
    for (const int bit : {1, 2}) {
        if (GST_Entry *e = GST_findMotionOfFinger(finger, bit)) {
            answer = tell(*e, OB_MSG_MOTION_RELEASED, 0, ev);
            // With both axes on one context this hides it from the second pass, so the object
            // hears the release once.
            e->motion->finger = -1;
        }
    }
    if (f.armed) {
        GST_fireSwipes(finger, x - f.startX, y - f.startY);
        GST_disarmSwipes(finger);
        f.armed = 0;
    }
    f.startTick = 0;
    f.startX = f.startY = 0;
    f.latestTick = 0;
    f.dragged = 0;
    return answer;
}

// The threshold is read now and kept, so a change during the stroke does not alter it. A record
// already armed passes to the finger arming it now.
void GST_armSwipes(int finger, int axes) {
    for (GST_Entry &e : g_swipes) {
        if (!swipeFits(e, axes)) continue;
        e.armedAxis = extraInt(e.record, 0) == 0 ? 1 : 2;
        e.threshold = extraFloat(e.record, 1);
        e.finger = finger;
    }
}

void GST_fireSwipes(int finger, int dx, int dy) {
    int32_t w, h;
    mainSize(&w, &h);
    for (GST_Entry &e : g_swipes) {
        if (e.finger != finger || e.armedAxis == 0 || !isLive(e)) continue;
        const bool x = e.armedAxis == 1;
        // The threshold is a signed percentage of the main size: at width 800, 25 needs dx above
        // 200 and -25 needs dx below -200. At 0 movement either way fires.
        const double t = double(e.threshold) * (x ? w : h) / 100.0;
        const int d = x ? dx : dy;
        if ((t >= 0 && d > t) || (t <= 0 && d < t)) OB_runEventActions(e.ob, e.list, SWIPE_UP_EVENT, nullptr);
    }
}

void GST_disarmSwipes(int finger) {
    for (GST_Entry &e : g_swipes) {
        if (e.finger != finger) continue;
        e.armedAxis = 0;
        e.threshold = 0;
        e.finger = -1;
    }
}

void GST_stepFlings(uint32_t tick) {
    std::vector<const MOT_Context *> stepped; // x and y entries of one object share a context
    for (GST_Entry &e : g_motions) {
        if (!e.motion || e.motion->state != MOT_FLINGING || !isLive(e)) continue;
        if (std::find(stepped.begin(), stepped.end(), e.motion) != stepped.end()) continue;
        stepped.push_back(e.motion);
        tell(e, OB_MSG_MOTION_STEP, 0, MOT_Event{0, 0, tick});
    }
}

// ---- Motion of one context -------------------------------------------------------------------------------------

void MOT_initAxis(int axis, const GST_Entry *entry) {
    if (!entry || !entry->motion || (axis != 1 && axis != 2)) return;
    MOT_Context *c = entry->motion;
    if (c->activeAxes & static_cast<uint32_t>(axis)) return;
    const ACT_Record *r = entry->record;
    MOT_Mapping &m = mapOf(c, axis);
    const char *now = r->dst.kind == SRC_KIND_COLOR || r->dst.kind == SRC_KIND_FONT ? nullptr
                                                                                     : SRC_getValue(r->dst.text, r->dst.kind);
    // The target's present value becomes the base, or 0 if it is missing or not a number. Limits,
    // factor and deceleration are read here once for the whole drag and glide.
    m.base = static_cast<float>(std::atof(now ? now : ""));
    m.minimum = extraFloat(r, 0);
    m.maximum = extraFloat(r, 1);
    m.factor = extraFloat(r, 3);
    m.deceleration = extraFloat(r, 4);
    m.dst = r->dst;
    c->activeAxes |= static_cast<uint32_t>(axis);
    (axis == 1 ? c->xValue : c->yValue) = toInt16(truncated(m.base));
}

int MOT_start(MOT_Context *c, const MOT_Event *e) {
    if (!c || !e) return 0;
    // The last point starts at the press, so the first move's speed is measured from there.
    // MOT_initAxis, not this function, sets activeAxes.
    c->startX = c->lastX = e->x;
    c->startY = c->lastY = e->y;
    c->startTick = c->lastTick = e->tick;
    c->state = MOT_DRAGGING;
    return 1;
}

int MOT_drag(MOT_Context *c, const MOT_Event *e) {
    if (!c || !e) return 0;
    // Must run before the last point is replaced, as the speed is the difference between the two.
    followEvent(c, e);
    c->lastX = e->x;
    c->lastY = e->y;
    c->lastTick = e->tick;
    return 1;
}

int MOT_release(MOT_Context *c, const MOT_Event *e) {
    if (!c || !e) return 0;
    followEvent(c, e);
    // The glide's clock starts here. lastTick still holds the previous move, so the next test
    // measures how long the pointer rested.
    c->releaseTick = e->tick;
    // A pointer that rested before it let go throws nothing.
    if (e->tick - c->lastTick > QP_Settings.swipe_detection_delay_ms && static_cast<int32_t>(e->tick - c->lastTick) > 0) c->xSpeed = c->ySpeed = 0;
    startFling(c, 1, &c->xSpeed, &c->xFlingMs, &c->xFlingDistance, c->xMap.deceleration);
    startFling(c, 2, &c->ySpeed, &c->yFlingMs, &c->yFlingDistance, c->yMap.deceleration);
    // startFling drops the axes that cannot glide, so the state is settled after both calls.
    c->state = c->activeAxes ? MOT_FLINGING : MOT_IDLE;
    return 1;
}

int MOT_step(MOT_Context *c, uint32_t tick) {
    if (!c) return 0;
    stepAxis(c, 1, tick);
    stepAxis(c, 2, tick);
    if (!c->activeAxes) c->state = MOT_IDLE;
    return 1;
}

// Limits v, writes it and returns what it wrote, which shows stepAxis that a limit was met: with
// limits 0 and 100, 120 becomes 100. If the maximum is not above the minimum, 0 is written
// whatever v was.
double MOT_applyAxis(MOT_Mapping *m, double v) {
    if (!m) return v;
    if (m->maximum > m->minimum)
        v = v < m->minimum ? m->minimum : v > m->maximum ? m->maximum : v;
    else
        v = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%G", v);
    const int taken = DST_setValue(text, m->dst.text, m->dst.kind);
    if (SRC_isProcessValueKind(m->dst.kind) && m->dst.text) {
        // The next drawing shows the new value before the controller's next reply does; a value
        // the controller did not take is no answer a host may read.
        ENG_Guard lock;
        if (ProcessPoint *p = PPO_find(m->dst.text); p && p->value) {
            STR_copy(p->value, text, PPO_VALUE_SIZE);
            if (!taken) PPO_forgetAnswer(p);
        }
    }
    VM_requestRedraw(2);
    ENG_setFlag(ENG_FLAG_MOTION_VALUE, true);
    return v;
}
