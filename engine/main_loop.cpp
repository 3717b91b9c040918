// The page engine's run and main loop: one cycle notices page changes, pumps
// the host's input, loads requested pages, refreshes the values, redraws what
// changed, runs the periodic services and waits for the rest of the period
// while it stays responsive to input and requests.
#include "engine/main_loop.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds3.h"
#include "comm/html_list.h"
#include "comm/s7_login.h"
#include "comm/sockets.h"
#include "comm/start_page.h"
#include "comm/target.h"
#include "comm/udp_discovery.h"
#include "comm/vnc.h"
#include "engine/action_exec.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/engine_close.h"
#include "engine/engine_flags.h"
#include "engine/gestures.h"
#include "engine/host_interface.h"
#include "engine/input_queue.h"
#include "engine/keys.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/page_loading.h"
#include "qplib.h"
#include "engine/painter_factory.h"
#include "engine/pointer.h"
#include "engine/poll_worker.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/charsets.h"
#include "foundation/engine_lock.h"
#include "foundation/error_seen.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_net.h"
#include "foundation/platform_time.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "graphics/images.h"
#include "graphics/notices.h"
#include "graphics/view.h"
#include "hmi/audit.h"
#include "hmi/trends.h"
#include "values/config_values.h"
#include "values/containers.h"
#include "values/persistent.h"
#include "values/process_points.h"
#include "values/redundancy.h"
#include "values/symbols.h"
#include "values/sysvars.h"
#include "values/value_access.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---- Run flags and requests (set by any thread, read by the engine thread) ----
std::atomic<int> s_loop{0};
std::atomic<int> s_restart{0};
std::atomic<int> s_wake{0};
std::atomic<int> s_redrawMode{0};
std::atomic<int> s_redrawFrom{0};
std::atomic<int> s_fullRedraw{0};
std::atomic<int> s_fullRedrawMeanwhile{0};
std::atomic<int> s_redrawBusy{0};
std::atomic<int> s_state{0};
std::atomic<unsigned> s_pagePeriod{1000};
std::atomic<unsigned> s_lastSubstitute{0};

// ---- Engine-thread state ----
int s_messageScreen = 0;  // a full-screen message is shown: redraws only finish the frame
int s_firstValues = 0;    // a page was loaded and its first values have not arrived
int s_forceRefresh = 0;   // the next refresh sends the order list
bool s_callHeld = false; // an input's held work waits for the walk's end: no more input meanwhile
int s_failedCycles = 0;   // cycles without a loaded page
int s_pageJustOpened = 0; // the first redraw after a page change runs
int s_dialogOpened = 0;   // the first redraw after a dialog view opened runs
int s_cycleFull = 0;      // the cycle's redraw follows "full_redraw": whole page, when anything changed
uint32_t s_inputAtFrame = 0; // the host's input count when the last frame was published
int s_projectChanged = 0; // a check found the project changed: its start page is opened again
uint32_t s_lastProjectCheck = 0; // engine-clock second of the last check
std::atomic<uint32_t> s_refreshMs{0}, s_redrawMs{0}, s_cycleMs{0};

int debugLevel() {
    return QP_Settings.debug_level & 0xff;
}

// A modal dialog view redraws its own layer: the page below takes no input and keeps what it
// shows but for its values (drawBelowDialog); the dialog flags allow a partial redraw to start
// at the dialog.
int firstRedrawId() {
    if (VM_isDialogOpen() && (DLG_FLAGS & 1) != 0 && OB_isDialogMode()) return OB_getLayerStart();
    return 0;
}

bool isHidden(int id) {
    const OB_Object *ob = OB_getObj(id);
    return ob && (ob->state & OB_STATE_HIDDEN);
}

// An object that draws nothing (it may still act on a draw message).
bool isQuiet(int id) {
    const OB_Object *ob = id >= 0 ? OB_getObj(id) : nullptr;
    return ob && (ob->state & OB_STATE_DRAWS_NOTHING);
}

// Sends one object a message; 1 when the object was shown and hid itself.
int notifyObject(int id, int message) {
    const bool hiddenBefore = isHidden(id);
    OB_notify(static_cast<uint16_t>(id), message, 0, nullptr);
    return !hiddenBefore && isHidden(id) ? 1 : 0;
}

// A stop (QPL_close) ends the walk between two objects: a data server that answers slowly
// then delays the close by one object, not by the whole page. Returns 1 when an object that
// was shown hid itself: a partial walk leaves its pixels, only a whole redraw takes them away.
// A whole draw (kPumpNoted) takes input that the host posted meanwhile between two objects but
// draws on to the last object: the view was cleared, and only a whole frame is published.
// Objects that draw nothing and lie below quietDone ran their repaint actions in this cycle's
// partial walk already: the whole draw that follows it leaves them out. *reached: the id the walk
// stopped before.
enum Pump { kPumpNone, kPumpAndEnd, kPumpNoted };
int sendToObjects(int first, int count, int message, Pump pump, int quietDone = 0, int *reached = nullptr) {
    const int holder = OB_getPointerHolder();
    int hid = 0;
    uint32_t noted = IQ_inputCount();
    int id = first;
    for (; id < count && id < OB_getCount(); ++id) {
        if (ENG_isStopping()) break;
        if (pump == kPumpAndEnd && IN_pump()) break; // a click is never delayed by a long repaint
        if (pump == kPumpNoted && !s_callHeld && IQ_inputCount() != noted) {
            noted = IQ_inputCount();
            IN_pump();
        }
        if (id < quietDone && isQuiet(id)) continue;
        if (id != holder) hid |= notifyObject(id, message);
    }
    if (reached) *reached = id;
    return hid;
}

// One look over the page's objects. Some must be drawn whole on every cycle: their repaint
// actions run with each whole draw, their own draw commands may show more than their repaint
// records tell, and some classes (trend views) take up new data only in a whole draw. A page
// whose objects all draw from their values alone may be left unwalked when nothing changed.
// Objects that draw nothing but run repaint actions (event objects) run them alike on a partial
// walk, on each cycle: the page is drawn whole only when something else asks for it, and left
// unwalked only when their actions executed nothing.
struct PageKind {
    bool everyCycle = false;
    bool valuesOnly = true;
    bool quietActions = false; // objects that draw nothing run repaint actions
    bool drawnWhole = false;   // a CODESYS V2 page: whenever a cycle draws it, it draws it whole
};
PageKind pageKind(int count) {
    PageKind k;
    // A CODESYS V2 page is drawn whole, in its elements' order, on every cycle that draws; with
    // "full_redraw" every drawing cycle is whole anyway, so an unchanged one may be left out.
    if (CodesysPageMode == 3) k.everyCycle = true, k.valuesOnly = false;
    k.drawnWhole = CodesysPageMode != 0;
    for (int id = 0; id < count && !k.everyCycle; ++id) {
        const OB_Object *ob = OB_getObj(id);
        if (!ob) continue;
        if (ob->state & (OB_STATE_DRAW_FN | OB_STATE_EVERY_CYCLE)) k.everyCycle = true;
        if (ob->state & OB_STATE_REPAINT_ACT) {
            if (ob->state & OB_STATE_DRAWS_NOTHING)
                k.quietActions = true;
            else
                k.everyCycle = true;
        }
        if (!(ob->state & OB_STATE_VALUES_ONLY) || (ob->state & OB_STATE_FOCUSED)) k.valuesOnly = false;
    }
    if (k.everyCycle) k.quietActions = false;
    if (k.everyCycle) k.valuesOnly = false;
    return k;
}

// An unchanged page is not walked: the last complete walk logged every value its objects read,
// and when each reads the same again, nothing else that a walk looks at changed and every
// object draws from its values alone, the walk would find nothing to draw.
struct WalkBasis {
    bool valid = false;
    int first = 0, count = 0, holder = -1, focus = -1;
    uint32_t input = 0;
    uint32_t requests = 0;
    int valuesValid = 0;
    PageKind kind; // the objects' flags change only with a new page, input or a request
};
WalkBasis s_basis;
std::atomic<uint32_t> s_requests{0}; // redraw requests so far
bool s_nestedWalk = false;            // a redraw ran within the logged one

// Nothing but the values may have changed since the last walk.
bool basisHolds(int first, int count) {
    const WalkBasis &b = s_basis;
    return b.valid && b.first == first && b.count == count && b.holder == OB_getPointerHolder() &&
           b.focus == OB_getFocusId() && b.input == IQ_inputCount() && b.requests == s_requests.load() &&
           b.valuesValid == PPO_valuesValid();
}

PageKind currentPageKind(int first, int count) {
    return basisHolds(first, count) ? s_basis.kind : pageKind(count);
}

// What a cycle's walk would find, as far as the last walk's reads tell it without walking.
enum class WalkOutlook { kUnknown, kNothing, kChanges };
WalkOutlook walkOutlook(int first, int count, const PageKind &kind) {
    if (!basisHolds(first, count) || IN_needsTicks() || !kind.valuesOnly) return WalkOutlook::kUnknown;
    return SRC_readsUnchanged() != 0 ? WalkOutlook::kNothing : WalkOutlook::kChanges;
}

void startWalkLog(int first, int count, const PageKind &kind) {
    s_basis.valid = false;
    s_basis.first = first;
    s_basis.count = count;
    s_basis.holder = OB_getPointerHolder();
    s_basis.focus = OB_getFocusId();
    s_basis.input = IQ_inputCount();
    s_basis.requests = s_requests.load();
    s_basis.valuesValid = PPO_valuesValid();
    s_basis.kind = kind;
    s_nestedWalk = false;
    SRC_logReads(1);
}

// Sends the objects from first on that draw nothing a partial draw, which runs their repaint
// actions. *hid as sendToObjects; returns the id it stopped before.
int runQuietObjects(int first, int count, int *hid) {
    int id = first;
    for (; id < count && id < OB_getCount(); ++id) {
        if (ENG_isStopping()) break;
        if (isQuiet(id)) *hid |= notifyObject(id, OB_MSG_DRAW_CHANGED);
    }
    return id;
}

// The walk counts as a basis only when it went over every object with nothing meanwhile.
void endWalkLog() {
    SRC_logReads(0);
    s_basis.valid = !ENG_isStopping() && !s_nestedWalk && s_basis.input == IQ_inputCount() && s_basis.requests == s_requests.load() &&
                    s_basis.holder == OB_getPointerHolder() && s_basis.focus == OB_getFocusId() &&
                    s_basis.count == OB_getCount();
}

// Jumps and dialog closes asked for while the redraw walks the objects (by a page's action or
// by input pumped between objects) would free the objects being walked: they wait here and
// run, in order, when the walk is over.
struct HeldRequest {
    int kind;
    char name[VM_URL_SIZE];
    void (*call)(int16_t id, int32_t argument); // VM_HELD_CALL
    int16_t id;
    int32_t argument;
};
constexpr int kHeldMax = 8;
HeldRequest s_held[kHeldMax];
int s_heldCount = 0;
int s_walking = 0;

void runHeldRequests() {
    while (s_heldCount > 0) {
        HeldRequest r = s_held[0];
        --s_heldCount;
        for (int i = 0; i < s_heldCount; ++i)
            s_held[i] = s_held[i + 1];
        switch (r.kind) {
        case VM_HELD_JUMP:
            VM_jumpToView(r.name);
            break;
        case VM_HELD_CLOSE_ANY:
            VM_closeDialogAny();
            break;
        case VM_HELD_CLOSE:
            VM_closeDialog();
            break;
        case VM_HELD_CANCEL:
            VM_cancelDialog();
            break;
        case VM_HELD_CLOSE_KEYPAD:
            VM_closeKeyPadView();
            break;
        case VM_HELD_CALL:
            r.call(r.id, r.argument);
            s_callHeld = false;
            break;
        default:
            break;
        }
    }
}

// The periodic services of the other subsystems (step 12 of a cycle), in their order.
void runPeriodicSteps() {
    PCO_saveIfDirty();
    CONF_service();
    EM_sampleAll();
    NET_refreshCycle();
    udp_search();
    {
        ENG_Guard lock; // the host's thread may be allocating containers in heap 2
        MU_printHeapUsage();
    }
    if (!s_firstValues) AT_cycle();
    ERR_checkBox(); // takes an expired box down; work other threads left for the engine thread
    if (QP_Settings.codesysGeneration == 2 && VM_convertAction() == 0) VM_redundancyStep();
}

// A redraw asked for while the engine waits is served at once (the wait goes on): modes 1 and 2
// draw the page whole, 3 only what changed. 1 when one was asked for.
bool serveRedrawRequest() {
    const int mode = s_redrawMode.load();
    if (mode == 0) return false;
    if (mode == 1 || mode == 2)
        s_fullRedraw = 1;
    else if (mode == 3)
        s_fullRedraw = 0;
    s_redrawMode = 0;
    VM_redrawNow();
    return true;
}

// Queued input, or a pointer event no more than a second before the cycle's start.
bool recentInput(uint32_t t0) {
    if (IQ_count() > 0) return true;
    const uint32_t last = IQ_lastPointerTick();
    return last != 0 && static_cast<int32_t>(t0 - last) <= 1000;
}

// The rest of the period on a CODESYS V3 page: it ends as soon as input is queued, so that the
// session's own paint commands follow the pointer closely; the input stays for the session.
void waitCodesysV3(uint32_t t0, unsigned period) {
    if (recentInput(t0)) {
        SYS_sleep(1);
        return;
    }
    for (;;) {
        const uint32_t spent = SYS_tickCount() - t0;
        if (!VM_isLooping() || recentInput(t0) || spent / 10 >= period / 10) return;
        if (VM_pause(static_cast<int>(period / 10 * 10 - spent), VM_PAUSE_INPUT | VM_PAUSE_REQUEST)) return;
    }
}

bool codesysV3Mode() {
    return CDS3_isActive() != 0;
}

// The rest of the period (step 13 of a cycle). The engine sleeps until the period ends or the
// host wakes it (input, a request, a redraw asked for); while a timed pointer rule waits (a
// press held, a tap, a drag, a gliding value) it looks again every 20 ms, as those rules are
// measured in such steps.
constexpr unsigned kMinCycleMs = 20; // the shortest cycle, whatever the period says
constexpr int kTickMs = 20;

// The question to the redundant pair's other unit moves on; its answer, once it came (or the
// unit was given up on), is news for the pair.
void stepUnitProbe() {
    int unit = -1;
    char value[PPO_VALUE_SIZE];
    const int answered = CDS_takeUnitProbe(&unit, value, sizeof value);
    if (answered == CDS_PROBE_PENDING || !SP_isRedundant()) return;
    if (answered == CDS_PROBE_ANSWERED)
        RED_apply(RED_EV_PROBE_OK, unit, RED_statusOf(value));
    else
        RED_apply(answered == CDS_PROBE_SILENT ? RED_EV_SILENT : RED_EV_PROBE_FAILED, unit, RED_UNKNOWN);
}

// The bound of a question to the pair's other unit: the one its value reads have when it is
// shown, the staleness bound of a refresh, else the socket's connect and receive time-outs.
uint32_t unitProbeBound() {
    if (const uint32_t stale = PPO_staleBoundMs(VM_getPeriod())) return stale;
    int connectMs = 0, receiveMs = 0;
    SOC_getTimeouts(&connectMs, &receiveMs, nullptr);
    return uint32_t(connectMs) + uint32_t(receiveMs);
}

void waitForPeriod(uint32_t t0) {
    const unsigned period = VM_getPeriod();
    if (codesysV3Mode()) {
        waitCodesysV3(t0, period);
        return;
    }
    const unsigned end = std::max(period / 10 * 10, kMinCycleMs);
    // A remote screen's next update ends the wait (once the shortest cycle has passed): the view
    // shows each change as it comes, not at the period's pace.
    const int remote = vnc_updateSocket();
    for (;;) {
        const bool busy = IN_pump() != 0 || IN_needsTicks() != 0;
        const unsigned spent = SYS_tickCount() - t0;
        int slice = spent < end ? static_cast<int>(end - spent) : 0;
        // Values the controller pushes over the kept UDP socket are looked for every tick, and so
        // is the answer of a redundant pair's other unit.
        if ((busy || udp_transportSocket() >= 0 || CDS_unitProbeRunning()) && slice > kTickMs) slice = kTickMs;
        // The socket is watched from the start: an update that comes within the shortest cycle
        // waits out the rest of it, one that comes later (the usual case) ends the wait in a
        // single wake-up.
        if (const int woke = VM_waitEventOn(remote, slice); woke == 2) {
            const unsigned now = SYS_tickCount() - t0;
            if (now < kMinCycleMs && VM_waitEventOn(-1, static_cast<int>(kMinCycleMs - now)) &&
                s_redrawMode.load() != 0 && VM_isLooping())
                serveRedrawRequest();
            return;
        } else if (woke) {
            if (s_redrawMode.load() == 0 || !VM_isLooping()) return;
            serveRedrawRequest();
        }
        if (!VM_isLooping()) return;
        // The answers of a poll made apart are stored and drawn as they come, within the period:
        // the cycle keeps its pace (a page may count cycles).
        if (PW_answersWaiting() && PW_takeAnswers() != PW_UNDER_WAY && !VM_isNewPageRequested() &&
            MU_getHeapPosition() != 0) {
            s_cycleFull = QP_Settings.full_redraw != 0; // a change drawn as the cycle draws one
            VM_redrawNow();
        }
        stepUnitProbe();
        if (PPO_receiveUdp()) {
            s_fullRedraw = 1;
            s_redrawMode = 0;
            VM_redrawNow();
        }
        if (SYS_tickCount() - t0 >= end) return;
        if (codesysV3Mode()) {
            waitCodesysV3(t0, period);
            return;
        }
    }
}

} // namespace

// ---- Run and loop ---------------------------------------------------------------------------------

int VM_isLooping() {
    return s_loop.load() && !ENG_closeRequested();
}
void VM_setLooping() {
    s_loop = 1;
}
void VM_stop() {
    s_loop = 0;
}
void VM_setRunning(int flag) {
    ENG_setRunning(flag);
}

int VM_run(const char *url) {
    if (s_state > 2) VM_onDestroy();
    VM_forgetPageBase();
    VM_resetPageState();
    // Each run opens the start again and has its four cycles before "Failed to load!": a cycle
    // of an earlier run (one that waited for the host to confirm its address) is none of this
    // run's, and counted on it made a retry that had not failed yet say error 5.
    s_failedCycles = 0;
    VM_clearAll();
    DR_resetView();
    if (!VM_isRetrying()) VM_showLoading(); // a retry's screen stands until its try shows its own
    if (url) {
        VM_openUrl(url);
    } else {
        LOG_echo("DefaultStart: %s new=%d \n", "Local/Start.html", VM_newPageMode());
    }
    VM_setRunning(1);
    VM_mainLoop();
    PW_stop(); // a poll's requests under way end with the run, before its last writes
    if (!VM_isLooping()) {
        // A click the engine had not taken when the close came (it waited on a hung controller)
        // is not run now, but the operator is told that nothing it would write was sent.
        int x = 0, y = 0;
        if (IQ_clicksWaiting(&x, &y)) {
            char where[32];
            std::snprintf(where, sizeof where, "%d,%d", x, y);
            LOG_errorUntilSeen("The page's click at %s was not taken before the engine closed: no write of it was sent\n",
                               where);
        }
        HI_sendLastWrites(); // closing: while the page and its sessions stand
    }
    // The logout gets its own chance after a cancelled fetch; while the engine closes its waits
    // are short (comm/sockets.h), and once the close's bound came it gets none.
    ENG_endCloseCancel();
    S7_logout();
    VM_onDestroy();
    GDW_ClearAll();
    return 0;
}

void VM_mainLoop() {
    while (VM_isLooping()) {
        const uint32_t t0 = SYS_tickCount();
        if (s_restart) break;
        RA_purgeCache();
        VM_checkProjectUpdate();
        VM_followPagePpo();

        const bool optimize = VM_optimizeFirstRedraw() != 0;
        if (!optimize) {
            IN_pump();
            VM_checkNewPage();
            if (!VM_isLooping()) break;
            VM_startPageTried(); // the host's process values go where this start page said
        }

        if (!VM_isNewPageRequested() && !VM_dialogBlocksValues()) {
            const int result = PW_refresh(&s_forceRefresh);
            if (!VM_isLooping()) break;
            if (result != PW_UNDER_WAY) {
                s_forceRefresh = 0;
                GW_setLoadingIndicator(0);
                // Running with values needs a page: the values of none are no page running.
                if (s_state != 100 && PPO_valuesValid() && s_failedCycles == 0 && MU_getHeapPosition() != 0)
                    s_state = 100;
            }
        }
        s_wake = 0;
        const uint32_t refreshed = SYS_tickCount();
        s_refreshMs = refreshed - t0;

        VM_afterFirstValues();
        if (optimize) {
            if (!s_firstValues) IN_pump();
            if (VM_checkNewPage()) VM_wakeLoop();
            if (!VM_isLooping()) break;
        }
        if (!s_firstValues) IN_pump();

        if (!VM_isNewPageRequested()) {
            s_cycleFull = QP_Settings.full_redraw != 0;
            if (MU_getHeapPosition() != 0) {
                VM_redrawNow();
                if (optimize) GW_drawLoadingIfOn();
                s_failedCycles = 0;
            } else if (s_failedCycles < 4) {
                ++s_failedCycles;
            } else {
                // The reason a failure screen gave stays (an address of a kind not opened, a
                // refused connection); without one, the start page's own page failed.
                char text[64], detail[VM_URL_SIZE + 160];
                if (!VM_copyNotedFailure(text, sizeof text, detail, sizeof detail)) {
                    QPL_pageErrorHeadline(VM_ERR_INVALID, QPL_INVALID_PAGE_FAILED, text, sizeof text);
                    // The reason is noted before the code that makes it current: a host that
                    // looks between the two never reads another reason.
                    const int32_t code = ENG_getPageError() == VM_ERR_NONE ? VM_ERR_INVALID : ENG_getPageError();
                    VM_noteLoadFailure(code, text, VM_getPageName());
                    ENG_setPageError(code);
                    VM_copyNotedFailure(text, sizeof text, detail, sizeof detail);
                }
                // The kept reason is shown as the rule has it, its hint too.
                VM_drawShownMessageScreen(text, detail);
                // The host sees the failure it is shown: the message is drawn (state 5, so its
                // frames are still offered), never "running with values", and an error.
                s_state = 5;
                VM_requestRestart(0);
                if (s_restart) LOG_printStr(0, "Critical error: empty heap1 (%s)!\n", VM_getPageName());
            }
        }
        s_redrawMs = SYS_tickCount() - refreshed;

        runPeriodicSteps();

        waitForPeriod(t0);
        SV_tickClock(); // running time, cycle counter, inactivity and their once-a-second checks
        s_cycleMs = SYS_tickCount() - t0;
        GW_setStatBoxValues(s_cycleMs, s_redrawMs, s_refreshMs); // the statistics box shows them
    }
}

// ---- Requests -----------------------------------------------------------------------------------------

void VM_requestFullRedraw() {
    ++s_requests;
    s_fullRedraw = 1;
    if (s_redrawBusy) s_fullRedrawMeanwhile = 1;
    VM_wakeLoop();
}

void VM_requestRedraw(int mode) {
    ++s_requests;
    s_redrawMode = mode;
    ENG_wake();
}

void VM_requestRedrawFrom(int id) {
    ++s_requests;
    s_redrawFrom = id;
    s_redrawMode = 1;
    ENG_wake();
}

void VM_wakeLoop() {
    s_wake = 1;
    ENG_wake();
}

// A URL jump that still waits for the host's confirmation is forgotten (a long press ran its script).
void VM_clearPendingJump() {
    char url[VM_URL_SIZE];
    VM_takeUrlJumpNotice(url, sizeof url);
}

void VM_requestRestart(int force) {
    if (force || QP_Settings.prompt_url || QP_Settings.config_page[0]) s_restart = 1;
}

void VM_clearRestart() {
    s_restart = 0;
}

int VM_canRestartToConfig() {
    return !QP_Settings.prompt_url && QP_Settings.config_page[0] &&
           !STR_equal(QP_Settings.config_page, VM_getPageName());
}

int VM_wakeRequested() {
    return !VM_isLooping() || s_restart || VM_isNewPageRequested() || s_wake || s_redrawMode ||
           VM_isDialogRequested() || ENG_hostRequestsPending();
}

int VM_redrawPending() {
    return s_fullRedraw || s_redrawMode || VM_isNewPageRequested() || VM_isDialogRequested() ? 1 : 0;
}

int VM_waitEventOn(int fd, int ms) {
    if (VM_wakeRequested()) return 1;
    // A host call that waits for the engine ends the sleep at once; so does data on fd.
    if (ENG_idleOn(fd, ms) && ENG_isRunning()) return 2;
    // The host holds the engine (QPL_stop); a host call that waits for it is still served, and
    // QPL_resume wakes it.
    while (VM_isLooping() && !ENG_isRunning() && !ENG_callsPending())
        ENG_idle(std::max(ms, 100));
    return 0;
}

int VM_pause(int ms, unsigned endOn) {
    const uint32_t start = SYS_tickCount();
    for (;;) {
        // Without an engine thread (a host's work run inline) only a stop ends the wait early.
        if (ENG_isStopping() || (ENG_isThreadRunning() && !VM_isLooping())) return VM_PAUSE_STOPPED;
        if ((endOn & VM_PAUSE_REQUEST) && (s_restart || VM_isNewPageRequested() || VM_isDialogRequested() ||
                                           ENG_navigationPending()))
            return VM_PAUSE_REQUEST;
        bool ticks = false;
        if ((endOn & VM_PAUSE_INPUT) && IQ_count() > 0) return VM_PAUSE_INPUT;
        if (!(endOn & (VM_PAUSE_INPUT | VM_PAUSE_QUIET))) {
            const int taken = IN_pump();
            if (taken && (endOn & VM_PAUSE_TAKEN)) return VM_PAUSE_TAKEN;
            serveRedrawRequest();
            ticks = IN_needsTicks() != 0;
        }
        const uint32_t spent = SYS_tickCount() - start;
        if (ms <= 0 || spent >= static_cast<uint32_t>(ms)) return 0;
        int slice = ms - static_cast<int>(spent);
        if (ticks && slice > kTickMs) slice = kTickMs;
        ENG_idle(slice); // input, requests and the stop wake it
    }
}

// ---- Redraw ---------------------------------------------------------------------------------------------

static void redrawWalk();

int VM_holdDuringRedraw(int kind, const char *name) {
    if (s_walking == 0) return 0;
    if (s_heldCount == kHeldMax) {
        LOG_printInt(0, "Request %d during the redraw dropped\n", kind);
        return 1;
    }
    HeldRequest &r = s_held[s_heldCount++];
    r.kind = kind;
    STR_copy(r.name, name ? name : "", sizeof r.name);
    return 1;
}

int VM_holdCall(void (*call)(int16_t id, int32_t argument), int16_t id, int32_t argument) {
    if (s_walking == 0 || !call) return 0;
    if (s_heldCount == kHeldMax) return 0; // done at once rather than lost
    HeldRequest &r = s_held[s_heldCount++];
    r.kind = VM_HELD_CALL;
    r.name[0] = 0;
    r.call = call;
    r.id = id;
    r.argument = argument;
    s_callHeld = true;
    return 1;
}

void VM_redraw() {
    ++s_walking;
    // Each value is asked of the host once in a redraw, however many objects show it.
    if (s_walking == 1) PPO_beginValueCycle();
    redrawWalk();
    if (s_walking == 1) PPO_endValueCycle();
    // A redraw that changed nothing publishes no frame; a window bound anew still gets the one
    // that stands.
    if (s_walking == 1) GW_presentIfOwed();
    if (--s_walking == 0) runHeldRequests();
}

// The page below a modal dialog stays as drawn but for its values: a value that changes or is
// lost while the dialog is open is shown so around it. An object below that drew may have drawn
// over the dialog, which is then drawn whole over the page; 1 when it was.
// Below the dialog nothing acts: objects that draw nothing (event objects, whose jumps would
// close the dialog) get no message there.
static bool drawBelowDialog(int first, int count) {
    sendToObjects(0, first, OB_MSG_DRAW_CHANGED, kPumpNone, first);
    if (!GW_frameDrawnInto()) return false;
    s_basis.valid = false;
    // Something below changed: the page is drawn whole under the dialog, as a whole redraw draws
    // it, so that nothing of its last look stays (a lost value's grey face, a needle's old place);
    // objects that draw nothing still take no part while the dialog is open.
    DR_clearView();
    sendToObjects(0, first, OB_MSG_DRAW, kPumpNone, first);
    sendToObjects(first, count, OB_MSG_DRAW, kPumpNone);
    return true;
}

static void redrawWalk() {
    if (VM_isPageLoading()) return; // a page or dialog is being read: its objects are not complete
    // Cleared before the size check: a view created there asks for a full
    // redraw, and the following redraw must be full as well so that the
    // second view bitmap also starts from a whole frame.
    s_fullRedrawMeanwhile = 0;
    GW_checkViewSize();
    const bool viewMade = s_fullRedrawMeanwhile.load() != 0; // the check created the view anew
    if (s_walking > 1) s_nestedWalk = true; // what it draws is no part of the outer walk's log
    if (s_messageScreen) s_basis.valid = false;
    if (!s_messageScreen) {
        const int n = OB_getCount();
        const int f = firstRedrawId();
        const bool trace = (OEM_debugFlags() & 0x04) != 0;
        if (trace) {
            LOG_printInt(0, "VM_redraw() from %d", f);
            LOG_printInt(0, "..%d\n", n);
        }
        bool full = s_fullRedraw != 0;
        const bool cycleFull = s_cycleFull != 0;
        s_cycleFull = 0;
        const PageKind kind = currentPageKind(f, n);
        // Something other than the objects' own state changed: the page is drawn whole.
        const bool forced = viewMade || s_pageJustOpened || s_dialogOpened || s_state == 4 ||
                            IQ_inputCount() != s_inputAtFrame || GW_overlaysChange() ||
                            kind.everyCycle || (kind.drawnWhole && !cycleFull);
        if (cycleFull && forced) full = true;
        bool holderDone = false;
        if (full || TGT_getType() == TT_VNC || CDS3_isActive()) s_basis.valid = false; // only a walk of the objects as they are is one
        if (CDS3_isActive()) {
            // The controller draws its visualisation into the view with the reply to each poll;
            // the view is never cleared here. The page's own objects (the edit box, the warning
            // button, a dialog) go over it, and a frame is published only when something drew.
            bool drew = false;
            if (!VM_isDialogOpen()) {
                CDS3_poll();
                drew = CDS3_takeDrawn() != 0;
            }
            sendToObjects(f, n, drew || full ? OB_MSG_DRAW : OB_MSG_DRAW_CHANGED, kPumpNone);
            const int holderNow = OB_getPointerHolder();
            if (holderNow >= 0) OB_notify(static_cast<uint16_t>(holderNow), drew || full ? OB_MSG_DRAW : OB_MSG_DRAW_CHANGED, 0, nullptr);
            holderDone = true;
            if (!drew && !full && !viewMade && GW_drawMatchesShown()) {
                s_fullRedraw = s_fullRedrawMeanwhile.load();
                return;
            }
        } else if (TGT_getType() == TT_VNC) {
            // The remote screen is drawn into the view by the session; the page's own objects
            // go over it on every step.
            if (vnc_run()) DR_clearView();
            full = true;
            sendToObjects(f, n, OB_MSG_DRAW, kPumpNone);
        } else if (full && s_dialogOpened && f > 0 && !viewMade) {
            // A dialog just opened over the page: the page stays as drawn, the dialog goes on top.
            sendToObjects(f, n, OB_MSG_DRAW, kPumpNone);
        } else if (full) {
            // A full redraw starts on an empty view, so it draws the page below a dialog as well.
            DR_clearView();
            // Input is taken between objects once the page was drawn before: a press then meets
            // objects laid out as the host shows them.
            const bool drawnBefore = !(viewMade || s_pageJustOpened || s_dialogOpened || s_state == 4);
            sendToObjects(0, n, OB_MSG_DRAW, drawnBefore ? kPumpNoted : kPumpNone, f);
        } else if (f > 0 && drawBelowDialog(f, n)) {
            full = true; // the dialog was drawn whole over what changed below it
        } else {
            // Each object draws what changed since its last draw; with "full_redraw" on, this
            // walk only finds out whether anything changed and a change draws the page whole.
            // When nothing changed the frame the host holds stays as it is: no frame is
            // published and the host is not asked to redraw.
            const bool outermost = s_walking == 1; // a redraw within a redraw is no basis
            WalkOutlook outlook = outermost && !forced ? walkOutlook(f, n, kind) : WalkOutlook::kUnknown;
            // Objects that draw nothing run their repaint actions first on a page that looks
            // unchanged: when they executed no action, nothing they did can show. Else the walk
            // below leaves them out, they acted in this cycle already.
            int hid = 0, quietRan = 0;
            if (outlook == WalkOutlook::kNothing && kind.quietActions) {
                if (OB_getPointerHolder() >= 0) {
                    outlook = WalkOutlook::kUnknown; // the holder is served apart, after the walk
                } else {
                    const uint32_t executed = ACT_executedCount();
                    quietRan = runQuietObjects(f, n, &hid);
                    if (hid || ACT_executedCount() != executed || !basisHolds(f, n)) outlook = WalkOutlook::kUnknown;
                }
            }
            if (outlook == WalkOutlook::kNothing && GW_drawMatchesShown()) {
                s_fullRedraw = s_fullRedrawMeanwhile.load();
                return;
            }
            // A value the objects read changed and "full_redraw" draws every change whole: the
            // page is drawn whole at once, with no partial walk before it to find that out.
            const bool wholeAtOnce = outlook == WalkOutlook::kChanges && cycleFull && f == 0;
            int quietDone = quietRan, quietHolder = -1;
            if (!wholeAtOnce) {
                if (outermost) startWalkLog(f, n, kind);
                int reached = 0;
                hid |= sendToObjects(f, n, OB_MSG_DRAW_CHANGED, kPumpAndEnd, quietRan, &reached);
                quietDone = std::max(quietRan, reached);
                const int holderNow = OB_getPointerHolder();
                if (holderNow >= 0) hid |= notifyObject(holderNow, OB_MSG_DRAW_CHANGED);
                if (isQuiet(holderNow)) quietHolder = holderNow;
                holderDone = true;
                if (outermost) endWalkLog();
                // With "full_redraw" a walk that drew is followed by a whole draw, whose publish
                // tells whether its pixels changed: the frame is not compared twice.
                if (!hid && !forced && !(cycleFull && GW_frameDrawnInto()) && GW_drawMatchesShown()) {
                    s_fullRedraw = s_fullRedrawMeanwhile.load();
                    return;
                }
                s_basis.valid = false;     // the walk drew: the next one shows whether all is still
                // The whole draw begins below the objects it walked: those below a dialog stay quiet.
                if (f != 0) quietDone = f;
            }
            if (wholeAtOnce || hid || cycleFull) {
                full = true;
                DR_clearView();
                // The whole draw logs its reads: the next cycle compares against them.
                if (wholeAtOnce) startWalkLog(0, n, kind);
                sendToObjects(0, n, OB_MSG_DRAW, kPumpNoted, quietDone);
                const int holderNow = OB_getPointerHolder();
                if (wholeAtOnce && holderNow >= 0) notifyObject(holderNow, OB_MSG_DRAW);
                if (wholeAtOnce) endWalkLog();
                // An object that draws nothing and acted in the partial walk does not act twice.
                holderDone = wholeAtOnce || (holderNow >= 0 && holderNow == quietHolder);
            }
        }
        const int holder = OB_getPointerHolder();
        if (trace) LOG_printInt(0, " last: %d\n", holder);
        if (holder >= 0 && !holderDone) OB_notify(static_cast<uint16_t>(holder), full ? OB_MSG_DRAW : OB_MSG_DRAW_CHANGED, 0, nullptr);
        if (trace) LOG_printInt(0, " ActualModal: %d\n", f);
        s_fullRedraw = s_fullRedrawMeanwhile.load();
        MH_hoverTooltip();
    }
    s_inputAtFrame = IQ_inputCount();
    // The host hears the view's size before it is offered the frame drawn at it.
    int32_t w, h;
    GW_getViewSize(&w, &h);
    ENG_setViewSize(w, h);
    ENG_setHostClearColour(DR_getBackgroundColor());
    GW_finishFrame();
    s_pageJustOpened = 0;
    if (s_state == 4) s_state = 5;
}

void VM_redrawNow() {
    // Only the engine thread redraws; the flag keeps a nested request (from a
    // pump inside a redraw) from starting a second pass.
    if (s_redrawBusy) return;
    s_redrawBusy = 1;
    VM_redraw();
    s_redrawBusy = 0;
    s_redrawFrom = 0;
    s_dialogOpened = 0;
}

// A write to the controller waits first for the value poll under way, which holds the HTTP
// client: the poll ends and its answers are stored, so that the write's own bound starts when it
// goes out.
void VM_beforeControllerWrite() {
    if (ENG_isThreadRunning() && ENG_isEngineThread()) PW_settle();
}

void VM_drawInputEcho() {
    if (!ENG_isThreadRunning() || !ENG_isEngineThread() || s_walking != 0) return;
    if (s_messageScreen || MU_getHeapPosition() == 0 || !VM_isLooping() || VM_isLoadingPage() || VM_isPageLoading() ||
        VM_isNewPageRequested() || VM_isDialogRequested())
        return;
    const bool busy = s_redrawBusy; // at a redraw's end, with work it held
    s_redrawBusy = 0;
    if (!serveRedrawRequest() && s_fullRedraw) VM_redrawNow();
    s_redrawBusy = busy;
}

void VM_markDialogOpened() {
    s_dialogOpened = 1;
}

int VM_isFirstRedraw() {
    return s_pageJustOpened;
}
void VM_setPageJustOpened(int on) {
    s_pageJustOpened = on;
}

// ---- Cycle steps ------------------------------------------------------------------------------------------

int VM_checkNewPage() {
    ENG_serveHostRequests();
    if (!MH_anyInputSlot() && VM_isMsgBoxOpen()) { // a drag finishes before the box covers it
        VM_setMsgBoxOpen(0);
        VM_openMsgBox();
    }
    if (VM_isDialogRequested()) VM_openDialogView();
    if (VM_isNewPageRequested()) {
        VM_loadNewPage();
        // A jump of the host that waited for the start page is served once it came, before its
        // main page is drawn.
        HI_serveWaitingJumps();
        return 1;
    }
    return 0;
}

// With values from a controller a new page is read only after the cycle's value refresh, so
// that its first frame already shows values.
int VM_optimizeFirstRedraw() {
    return CodesysPageMode == 0 && !ENG_hasFlag(ENG_FLAG_EDITOR_PREVIEW) && PPO_accessMode() != 0 &&
                   QP_Settings.optimize_first_redraw
               ? 1
               : 0;
}

// The login pages ask for what the controller needs before it answers: no polling meanwhile.
int VM_dialogBlocksValues() {
    const int kind = VM_getDialogKind();
    return kind == DLG_AUTHENTICATION || kind == DLG_LOGIN_FORM;
}

// A project on a controller may be replaced while it is shown: every "check_for_update" seconds
// the start page's time stamp is read again, and a changed one opens the start page anew.
void VM_checkProjectUpdate() {
    const unsigned every = QP_Settings.check_for_update;
    if (every == 0 || VM_getTargetHost()[0] == 0) return;
    const uint32_t now = SV_runningSeconds();
    if (now - s_lastProjectCheck < every) return;
    s_lastProjectCheck = now;
    if (s_projectChanged) {
        char url[CO_VALUE_SIZE];
        if (CO_readValue("@CURRENT_URL", url) && url[0]) VM_openUrl(url);
        return;
    }
    if (CodesysPageMode == 2) {
        s_projectChanged = CDS_projectChanged();
        return;
    }
    const char *file = VM_getStartPageFile();
    const char *kept = VM_startPageParam("GENERATE_TIMESTAMP");
    if (!file[0] || !kept) return;
    const uint32_t then = static_cast<uint32_t>(std::strtoul(kept, nullptr, 16));
    const uint32_t current = SP_readGenerateTimestamp(file);
    if (then != 0 && current != 0 && then != current) s_projectChanged = 1;
}

void VM_clearProjectChanged() {
    s_projectChanged = 0;
}

// The controller may name the page to show in a process value ("MirrorPPOName"): a value that
// names another page than "@CURRENT_PAGE" opens it.
void VM_followPagePpo() {
    const char *ppo = VM_getPagePpo();
    if (!ppo[0] || VM_isNewPageRequested() || VM_isDialogOpen() || VM_isDialogRequested()) return;
    char value[SRC_VALUE_SIZE];
    if (!SRC_readValue(value, ppo, SRC_KIND_PPO)) return;
    const unsigned char c = static_cast<unsigned char>(value[0]);
    if (c <= ' ' || c == '?' || STR_equal(value, "...") || STR_equal(value, "Not available")) return;
    if (!STR_endsWithNoCase(value, ".teq") && !STR_append(value, ".teq", sizeof value)) return;
    char current[CO_VALUE_SIZE];
    if (!CO_readValue("@CURRENT_PAGE", current) || !current[0] || STR_equalNoCase(current, value)) return;
    if (CodesysPageMode == 2) STR_toUpper(value);
    VM_setPageName(value);
    VM_requestNewPage(VM_REQ_PAGE);
}

void VM_afterFirstValues() {
    if (!s_firstValues || !PPO_valuesValid()) return;
    OB_focusInitial(1);
    OB_sendGainedFocusAll();
    s_firstValues = 0;
}

void VM_setFirstValuesPending() {
    s_firstValues = 1;
}

int VM_awaitsFirstValues() {
    return s_firstValues;
}

void VM_setForceRefresh() {
    s_forceRefresh = 1;
    PPO_setOrderChanged();
}

// A redundant CODESYS V2 pair. A page the pair named but no unit of it shows opens the unit the
// pair's state names. Otherwise the unit not shown is asked for its status variable every five
// seconds (sooner when the shown one stands by): it is found back, or found active, and the view
// goes over to it when the pair's state says so. The question never holds the cycle: it moves on
// here and in the wait for the period (stepUnitProbe).
void VM_redundancyStep() {
    if (!SP_isRedundant()) {
        CDS_endUnitProbe();
        return;
    }
    stepUnitProbe();
    const int current = RED_currentUnit();
    if (current < 0) {
        RED_apply(RED_EV_NONE, -1, RED_UNKNOWN);
        return;
    }
    if (CDS_unitProbeRunning() || !RED_probeDue(int(VM_getPeriod())) || RED_pendingUnit() >= 0) return;
    const int other = 1 - current;
    if (!CDS_beginUnitProbe(other, unitProbeBound())) RED_apply(RED_EV_PROBE_FAILED, other, RED_UNKNOWN);
}

void VM_resetPageState() {
    s_loop = 1;
    s_restart = 0;
    KEY_initBindings(); // targets and messages back to their defaults, pointer state cleared
    KQ_clear();
    if (s_state == 0) {
        FC_clear();
        {
            // The host's thread reaches containers, process points and symbols under the engine
            // lock: their heaps are cleared and their stores forgotten in one step under it.
            ENG_Guard lock;
            PPO_clearList();
            MU_initHeap1();
            MU_initHeap2();
            CO_forgetStore();
            TCR_reset(); // its tables lay in heap 2 too
        }
        CO_resetStore(); // reads the persistent values from file: outside the lock
        MU_initHeap3();
        MU_initHeap4();
        GST_init();
        RES_reset();
        s_state = 1;
    }
}

void VM_clearAll() {
    if (s_state == 2) return;
    if (debugLevel() > 1) LOG_printStr(0, "Clear All...\n", nullptr);
    if (s_state > 2) VM_onDestroy();
    if (s_state != 1) {
        {
            ENG_Guard lock; // see VM_resetPageState
            MU_clearHeap2();
            CO_forgetStore();
            TCR_reset();
        }
        CO_resetStore();
        MU_clearHeap3();
        MU_clearHeap4();
    }
    s_state = 1;
    VM_applySettings();
    LR_reset();
    HL_reset();      // the start-page parameters
    CO_resetStore(); // its records lay in heap 2
    CS_reinit();
    TCR_reset();
    OB_loadProfileBackground();
    s_state = 2;
}

void VM_onDestroy() {
    if (debugLevel() != 0) LOG_printStr(0, "VM: on detroy\n", nullptr);
    PCO_saveIfDirty();
    CONF_service();
    VM_closeDialogView();
    VM_clearView();
    CDS3_disconnect();
    IMG_clearCache();
    PPO_takeOrderBuffers(); // they lay in heap 2, which the next run clears
    EM_clearAll();
    CDS_destroySession(); // nothing when no CODESYS V2 session is open
    FC_clear();
    s_state = 0;
}

void VM_clearView() {
    if (debugLevel() > 1) LOG_printStr(0, "Clear View...\n", nullptr);
    OB_clearPage();
    if (!VM_isDialogRequested()) {
        vnc_close(); // its record lies in heap 1
        PPO_clearList();
        MU_clearHeap1();
        EM_clearView();
    }
    GST_init(); // the gesture records went with the objects
    DLG_setLoading(0);
    VM_clearLayers();
    KQ_clear(); // keys typed for the old page do not reach the new one
}

// ---- Message screen
// ------------------------------------------------------------------------------------------

// Without a page the view has no size: a message gets the host's window, and at least 640 x 480,
// so that its lines are centred where the operator looks and not on a 640-pixel screen in the
// window's left part.
static void sizeMessageScreen() {
    int32_t w, h, hostW, hostH;
    DR_getTeqSize(&w, &h);
    if (w >= 640 && h >= 480) return;
    ENG_getHostSize(&hostW, &hostH);
    DR_setTeqSize(std::max({w, hostW, int32_t{640}}), std::max({h, hostH, int32_t{480}}));
}

int VM_drawMessageScreen(const char *text1, const char *text2) {
    // The screen names addresses (a start page that failed, the page it named): what it draws
    // passes the one rule of what may be shown, whoever asked for the screen.
    char shown1[256], shown2[VM_URL_SIZE + 160];
    LOG_redactUrl(text1 ? text1 : "", shown1, sizeof shown1);
    LOG_redactUrl(text2 ? text2 : "", shown2, sizeof shown2);
    return VM_drawShownMessageScreen(shown1, shown2);
}

int VM_drawShownMessageScreen(const char *text1, const char *text2) {
    text1 = text1 ? text1 : "";
    text2 = text2 ? text2 : "";
    s_fullRedraw = 0;
    sizeMessageScreen();
    int32_t w, h;
    GW_checkViewSize();
    GW_getViewSize(&w, &h);
    if (w <= 0 || h <= 0) return 0;
    // A start page that failed and is tried again says so under its reason.
    GW_drawMessageScreen(text1, text2, VM_isRetrying() ? VM_TRYING_AGAIN : nullptr);
    ENG_setViewSize(w, h);
    ENG_setHostClearColour(DR_getBackgroundColor());
    ENG_noticeMessageScreen();
    return 1;
}

int VM_drawConnectingScreen() {
    s_fullRedraw = 0;
    GW_checkViewSize();
    int32_t w, h;
    GW_getViewSize(&w, &h);
    if (w <= 0 || h <= 0) return 0;
    GW_drawConnectingScreen();
    ENG_setViewSize(w, h);
    ENG_setHostClearColour(DR_getBackgroundColor());
    ENG_noticeMessageScreen(); // offered to a library host though no page is drawn
    return 1;
}

void VM_showMessageLoop(int count, int (*draw)(const char *, const char *), const char *text1,
                        const char *text2) {
    s_messageScreen = 1;
    sizeMessageScreen();
    // The operator's press or key, the host's navigation and a stop end the message early: a panel
    // that cannot reach its controller tries again at a tap, and is never held for the message.
    for (int i = 0; i < count && draw; ++i) {
        draw(text1, text2);
        if (VM_pause(500, VM_PAUSE_REQUEST | VM_PAUSE_TAKEN)) break;
    }
    s_messageScreen = 0;
}

// ---- Engine state and period
// ------------------------------------------------------------------------------------

int32_t VM_getState() {
    return s_state.load();
}
void VM_setState(int32_t state) {
    s_state = state;
}

unsigned VM_getPeriod() {
    const unsigned sub = SV_pollTimeSubstitute(); // "QP_PollTimeSubstitute": pages and the inactivity
                                                  // handling set it
    if (s_lastSubstitute.exchange(sub) != sub) VM_wakeLoop();
    if (sub != 0 && sub < 3600000u) return sub;
    return s_pagePeriod.load();
}

void VM_setPagePeriod(unsigned ms) {
    s_pagePeriod = ms;
}

