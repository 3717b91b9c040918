// The engine's end (engine/engine_close.h): who ends the engine thread, the close's one bound, and
// the host's writes that the engine thread sends as the close comes.
#include "engine/engine_close.h"

#include "comm/http.h"
#include "comm/http_curl.h"
#include "comm/sockets.h"
#include "engine/engine.h"
#include "engine/engine_flags.h"
#include "engine/host_interface.h"
#include "engine/main_loop.h"
#include "engine/poll_worker.h"
#include "engine/view_manager.h"
#include "foundation/error_seen.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_net.h"
#include "foundation/platform_sound.h"
#include "foundation/platform_time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

// The close's state, the whole of it. Made on first use and never destroyed: the exit handler,
// an end interrupted by the process's exit and the engine thread may still reach it at exit.
struct CloseState {
    // -- Who ends the engine thread (the host's threads and the exit handler).
    std::thread thread;                   // the engine thread: touched by the end's owner only
    std::atomic<int> threadDone{0};       // its body has returned
    std::atomic<int> ending{0};           // an end (or a start) is under way: its owner alone touches thread
    std::atomic<std::thread::id> owner{}; // that owner's thread
    std::atomic<unsigned> ends{0};        // ends and starts done: an end waited for is over when this moved

    // -- The close's stop, raised by an end, deferred by the host's writes.
    // The close's stop, its deferral while a host write is on its way, its lowering for the last
    // writes, a transfer's cancel for the host's new page and the taking back of that cancel are
    // done under this lock: the engine thread never takes back a cancel raised for a page that it
    // has not yet seen asked for, nor one that a stop raised, and never lowers a stop before its
    // cancel was raised.
    std::mutex lock;
    std::atomic<int> requested{0};       // a close was asked; stays until the thread is joined
    std::atomic<uint32_t> deadline{0};   // the tick at which its bound B comes (odd: never 0)
    std::atomic<int> writing{0};         // the engine thread sends the host's writes: the stop waits
    std::atomic<int> cut{0};             // nothing more is sent: a write went unanswered, B came, or exit
};

CloseState &S() {
    static CloseState *state = new CloseState;
    return *state;
}

// ---- The bound and the stop ------------------------------------------------------------------------

// B, the close's one bound for all its work: the time-outs of one request (connect, send,
// receive; each as the socket layer takes it from the settings). qplib.h states it (QPL_close).
uint32_t boundMs() {
    int connect = 0, receive = 0, send = 0;
    SOC_getTimeouts(&connect, &receive, &send);
    const int64_t ms = int64_t(std::max(connect, 0)) + std::max(receive, 0) + std::max(send, 0);
    return uint32_t(std::min<int64_t>(ms, 0x3fffffff)); // far below the tick's half turn
}

bool boundCame() {
    return S().requested && int32_t(SYS_tickCount() - S().deadline.load()) >= 0;
}

bool sendsNoMore() {
    return S().cut || boundCame();
}

// Wakes the engine's resolve, connect or transfer that is waiting; the engine thread closes it.
void cancelTransfers() {
    NET_cancelResolves();
    SOCK_cancelConnect();
    WI_abort();
}

// The close (under the lock, or where no lock can be had): the loop ends, and every wait with it,
// unless a host write is on its way (it ends by itself, by B at the latest).
void raiseClose() {
    CloseState &c = S();
    if (!c.requested) c.deadline = SYS_deadlineAfter(boundMs());
    c.requested = 1;
    VM_stop();
    if (c.writing && !sendsNoMore()) return;
    ENG_setFlag(ENG_FLAG_STOP, true);
    cancelTransfers();
}

// Nothing more is sent: what still runs is cut.
void cutClose() {
    S().cut = 1;
    ENG_setFlag(ENG_FLAG_STOP, true);
    cancelTransfers();
}

// ---- The end's owner ---------------------------------------------------------------------------------

bool takeEnd() {
    int none = 0;
    if (!S().ending.compare_exchange_strong(none, 1)) return false;
    S().owner = std::this_thread::get_id();
    return true;
}

void giveEnd() {
    S().owner = std::thread::id{};
    S().ends++;
    S().ending = 0;
}

void pause5ms() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The 2 s of B + 2 s: what the engine thread's last steps take once its waits are cut.
constexpr uint32_t kLastStepsMs = 2000;

bool tickPassed(uint32_t tick) {
    return int32_t(SYS_tickCount() - tick) >= 0;
}

// Waits until the end under way when ends read seen is over; false when the tick due came first,
// or, with closeBound, B + 2 s from the first close asked (due stands in until one is asked).
bool waitForEnd(unsigned seen, uint32_t due, bool closeBound) {
    while (S().ends.load() == seen && S().ending.load()) {
        if (tickPassed(closeBound && S().requested ? S().deadline.load() + kLastStepsMs : due)) return false;
        pause5ms();
    }
    return true;
}

// Waits for the engine thread's body to return; false when maxMs (or B, maxMs < 0) came first.
bool waitForThread(int maxMs) {
    for (int waited = 0; !S().threadDone; waited += 5) {
        if (maxMs < 0 ? boundCame() : waited >= maxMs) return false;
        pause5ms();
    }
    return true;
}

// A close asked from a host callback (on the engine thread, or on the web server's, whose end
// the library's end includes): such a thread cannot wait for its own end. The loop ends once the
// callback has returned, the host's writes go out within B, and the host hears that the engine
// ended (QPL_update 9), so that it ends it from its own thread.
void requestFromHostCallback() {
    {
        std::lock_guard<std::mutex> hold(S().lock);
        raiseClose();
    }
    LOG_printStr(0, "Close asked in a host callback: the engine ends after it\n", nullptr);
    ENG_setEngineEnded();
}

bool onEngineThread() {
    return ENG_isThreadRunning() && ENG_isEngineThread();
}

} // namespace

// ---- Start and end ------------------------------------------------------------------------------------

int ENG_startThread(void (*body)()) {
    if (!takeEnd()) return 0;
    CloseState &c = S();
    if (ENG_isThreadRunning()) {
        giveEnd();
        return 0;
    }
    if (c.thread.joinable()) c.thread.join(); // an earlier run that ended by itself
    // Every word the thread and an end look at is set before the thread exists, so an end that
    // follows at once still finds the thread and stops it.
    c.requested = 0;
    c.writing = 0;
    c.cut = 0;
    c.threadDone = 0;
    ENG_setFlag(ENG_FLAG_STOP, false);
    SOCK_clearAbort();
    VM_setLooping();
    ENG_threadStarting();
    int started = 1;
    try {
        c.thread = std::thread([body] {
            body();
            S().threadDone = 1;
        });
    } catch (...) {
        ENG_threadEnds();
        LOG_error(0, "Failed to start the engine thread!\n", nullptr);
        started = 0;
    }
    giveEnd();
    return started;
}

int ENG_close() {
    CloseState &c = S();
    if (onEngineThread()) {
        requestFromHostCallback();
        return -1;
    }
    if (SYS_isWebServerThread()) { // the library's end stops this thread: it cannot be carried out here
        if (ENG_isThreadRunning()) requestFromHostCallback();
        return -1;
    }
    // Called again on the thread whose end is under way (a host's signal handler interrupted it):
    // that end cannot go on until this returns, so this one is refused.
    if (c.ending && c.owner.load() == std::this_thread::get_id()) {
        LOG_error(0, "Close refused: this thread's close is under way\n", nullptr);
        return -1;
    }
    // Another end under way (or a start) is waited for, within B + 2 s of the first close asked,
    // whatever the engine thread does: held past that (in a host's callback), it is still the
    // first end's, and this one returns with nothing undone.
    const uint32_t due = SYS_tickCount() + boundMs() + kLastStepsMs;
    bool waited = false;
    for (unsigned seen = c.ends.load(); !takeEnd(); seen = c.ends.load()) {
        if (!waitForEnd(seen, due, true)) {
            LOG_error(0, "Close gave up waiting for the close under way: the engine thread has not ended\n", nullptr);
            return -1;
        }
        waited = true;
    }
    if (!c.thread.joinable()) {
        giveEnd();
        return waited ? 1 : 0;
    }
    if (c.thread.get_id() == std::this_thread::get_id()) { // the thread's own last steps
        giveEnd();
        requestFromHostCallback();
        return -1;
    }
    // The close request stays set until the thread is joined, so the thread cannot miss it even
    // when it has not reached its loop yet.
    {
        std::lock_guard<std::mutex> hold(c.lock);
        raiseClose();
    }
    ENG_wake(); // a wait of the engine thread (VM_pause, the main loop's) ends at once
    // The host's writes go out within B; when it comes, whatever the thread still waits for is cut
    // (a write on its way among them), and nothing more is sent. The thread then ends within 2 s,
    // unless a host's callback holds it: the join waits for that callback, as qplib.h says.
    if (!waitForThread(-1)) {
        {
            std::lock_guard<std::mutex> hold(c.lock);
            cutClose();
        }
        if (!waitForThread(int(kLastStepsMs)))
            LOG_error(0, "The engine thread has not ended 2 s after the close's bound: the close waits for it\n", nullptr);
    }
    c.thread.join();
    c.requested = 0; // the thread is gone: nothing is left to stop
    c.cut = 0;
    SOCK_clearAbort();
    SND_release(); // what the thread played is stopped, ALSA's configuration given back
    // A write that came after the engine's last look (from another thread of the host) is told.
    HI_dropWrites();
    giveEnd();
    return 1;
}

// A host that leaves without QPL_close (exit(), also from a signal handler while one of its calls
// waits, or from another thread while one of its threads closes) still has the engine thread
// running here. Nothing more is sent; the wait is bounded: exit() from a signal handler may have
// interrupted a host call that holds a lock the ending engine waits for (the hand-over's, the
// paint lock, this record's), and that call never goes on. The close is raised without a lock
// such a call may hold. A thread that has not ended by then is left to the process's end (the
// record is never destroyed, so no thread object ends the process as it goes).
void ENG_closeAtExit() {
    constexpr int kExitWaitMs = 5000;
    CloseState &c = S();
    if (onEngineThread()) return; // exit() on the engine thread itself: it is the one ending
    const unsigned seen = c.ends.load();
    const bool owns = takeEnd();
    if (owns && !c.thread.joinable()) {
        giveEnd();
        return;
    }
    {
        std::unique_lock<std::mutex> hold(c.lock, std::try_to_lock);
        c.cut = 1;
        raiseClose();
    }
    ENG_wakeFromAnyContext();
    if (owns) {
        if (!waitForThread(kExitWaitMs)) return;
        c.thread.join();
        SND_release();
        giveEnd();
    } else if (c.owner.load() == std::this_thread::get_id()) {
        waitForThread(kExitWaitMs); // this thread's own end, interrupted: it never goes on
    } else {
        waitForEnd(seen, SYS_tickCount() + kExitWaitMs, false); // another thread's end, cut short by the exit
    }
}

// While the host's writes are sent the close does not count (they have the usual time-outs, within
// B), unless nothing more is sent.
int ENG_closeRequested() {
    return S().requested && (!S().writing || sendsNoMore());
}

// ---- Cancels --------------------------------------------------------------------------------------------

void ENG_abortTransfer() {
    std::lock_guard<std::mutex> hold(S().lock);
    ENG_setFlag(ENG_FLAG_STOP, true);
    cancelTransfers();
}

namespace {
void cancelPageLoad() {
    if (!VM_isLoadingPage()) return;
    LOG_printStr(0, "Page load cancelled: the host asked for another page\n", nullptr);
    cancelTransfers();
}
} // namespace

void ENG_requestHostReload() {
    std::lock_guard<std::mutex> hold(S().lock);
    ENG_postHostRequest(ENG_REQ_RELOAD_START, nullptr);
    // Whatever the engine thread waits for ends: a page load, and a value poll of the controller
    // left, which would hold the request until its time-outs. The host's writes end by themselves.
    if (S().writing) return;
    if (VM_isLoadingPage()) LOG_printStr(0, "Page load cancelled: the host asked for another page\n", nullptr);
    cancelTransfers();
}

void ENG_cancelLoadForJump() {
    std::lock_guard<std::mutex> hold(S().lock);
    cancelPageLoad();
}

// A cancel is taken back once the value poll it cut has ended: taken back before the poll's
// thread saw it, the poll would wait out its own time-outs and hold the client meanwhile.
void ENG_endReloadCancel() {
    PW_settle();
    std::lock_guard<std::mutex> hold(S().lock);
    if (!ENG_isStopping()) SOCK_clearAbort();
}

void ENG_cutValuePoll() {
    if (!PW_isUnderWay()) return;
    {
        std::lock_guard<std::mutex> hold(S().lock);
        cancelTransfers();
    }
    ENG_endReloadCancel();
}

void ENG_endCloseCancel() {
    PW_settle();
    std::lock_guard<std::mutex> hold(S().lock);
    if (!sendsNoMore()) SOCK_clearAbort();
}

// ---- Writes ----------------------------------------------------------------------------------------------

ENG_Reply ENG_replyOf(const HTTP_Rounds &before) {
    const HTTP_Rounds after = HTTP_threadRounds();
    if (after.tried == before.tried) return ENG_Reply::None;
    // The write's own round is its last: a login round before it that was answered (a 401, a
    // stale nonce) says nothing of the write.
    if (after.lastAnswered) return ENG_Reply::Answered;
    // Any of its rounds that went out unanswered may have carried it to the controller.
    const bool unanswered = after.sent - after.answered != before.sent - before.answered;
    return unanswered ? ENG_Reply::Unanswered : ENG_Reply::Unsent;
}

namespace {

void logNotThrough(bool page, const char *name, ENG_Reply reply) {
    if (reply == ENG_Reply::Unanswered)
        LOG_errorUntilSeen(
                  page ? "The page's write of %s was sent but not answered before the engine closed: the "
                         "controller may have applied it\n"
                       : "The host's write of %s was sent but not answered before the engine closed: the "
                         "controller may have applied it\n",
                  name);
    else
        LOG_errorUntilSeen(
                  page ? "The page's write of %s was not sent before the engine closed\n"
                       : "The host's write of %s was not sent before the engine closed\n",
                  name);
}

// A write did not get through when its road's requests went out unanswered or did not go out,
// whatever its own result says (a write may send more than one request).
bool silent(ENG_Reply reply) {
    return reply == ENG_Reply::Unanswered || reply == ENG_Reply::Unsent;
}

} // namespace

bool ENG_pageWriteEnded(const char *name, int done, ENG_Reply reply) {
    // The host's writes are told by their run; a page's that failed while a close was asked was cut.
    if (!S().requested || S().writing) return false;
    if (silent(reply)) logNotThrough(true, name ? name : "", reply);
    else if (!done && reply == ENG_Reply::None) logNotThrough(true, name ? name : "", ENG_Reply::Unsent);
    else return false;
    return true;
}

ENG_HostWrites::ENG_HostWrites(bool last) : last_(last), begun_(false) {
    CloseState &c = S();
    std::lock_guard<std::mutex> hold(c.lock);
    if (!last) {
        if (c.requested) return; // they are the close's now
    } else if (!sendsNoMore()) {
        // The close's stop ended the cycle's waits: it is lowered for these (after its cancel was
        // raised, under the lock), and raised again when they are done.
        ENG_setFlag(ENG_FLAG_STOP, false);
        SOCK_clearAbort();
    }
    c.writing = 1;
    begun_ = true;
}

// A close that came while they were sent raises now what it left: its stop and its cancel.
ENG_HostWrites::~ENG_HostWrites() {
    CloseState &c = S();
    std::lock_guard<std::mutex> hold(c.lock);
    if (!begun_) return;
    c.writing = 0;
    if (!c.requested) return;
    ENG_setFlag(ENG_FLAG_STOP, true);
    cancelTransfers();
}

bool ENG_HostWrites::take() const {
    return begun_ && (last_ || !S().requested);
}

bool ENG_HostWrites::send() {
    if (!last_) return true;
    if (sendsNoMore()) return false;
    // The close's writes end by B whatever their own time-outs (an engine that ends by itself has none).
    SOCK_setWaitDeadline(S().requested ? S().deadline.load() : 0);
    return true;
}

void ENG_HostWrites::ended(const char *name, int done, ENG_Reply reply, bool queuedForHost) {
    if (last_) SOCK_setWaitDeadline(0);
    // A close that came while it was on its way counts it among its own.
    const bool closing = last_ || S().requested;
    if (closing && silent(reply)) {
        S().cut = 1; // the controller is not answering: the close sends nothing more
        logNotThrough(false, name, reply);
    } else if (done == 0 && (closing || queuedForHost)) {
        // The host heard only that its write was taken or waits: a failure now is told through
        // the error box.
        LOG_error(0, "The host's write of %s that waited was not done\n", name);
    }
}
