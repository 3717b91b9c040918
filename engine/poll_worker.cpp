// The value poll's own thread: see poll_worker.h.
#include "engine/poll_worker.h"

#include "codesys/cds3.h"
#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "comm/sockets.h"
#include "comm/target.h"
#include "engine/engine.h"
#include "engine/main_loop.h"
#include "engine/page_loading.h"
#include "foundation/log.h"
#include "foundation/heaps.h"
#include "foundation/platform_time.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace {

// Made once and never destroyed: a host that exits while a poll's requests wait (exit() with the
// engine up) finds no record torn down under the thread, nor a thread object still joinable.
struct Worker {
    std::mutex lock;
    std::condition_variable asked, done;
    std::thread thread;
    bool quit = false;   // under lock
    bool handed = false; // under lock: a poll handed over and not yet sent
    bool busy = false;   // under lock: from the hand-over until its answers are kept
    CGI_Poll poll;       // the thread's from the hand-over until busy is false
    uint32_t deadline = 0;
    uint32_t ended = 0;                // the tick its requests ended
    std::atomic<bool> answered{false}; // its answers wait for the engine thread
};
Worker &worker() {
    static Worker *w = new Worker;
    return *w;
}

// Engine thread.
bool s_underWay = false; // a poll was handed over and its answers not yet taken
uint32_t s_bound = 0;    // its staleness bound

void run() {
    pthread_setname_np(pthread_self(), "qp-poll");
    SOCK_setCancellableThread(1); // a close or a change of controller cuts its waits, as the engine's
    ERR_suppress(1);              // its failures are judged and told by the engine thread
    Worker &w = worker();
    std::unique_lock<std::mutex> lock(w.lock);
    for (;;) {
        w.asked.wait(lock, [&] { return w.quit || w.handed; });
        if (w.quit) return;
        w.handed = false;
        lock.unlock();
        SOCK_setWaitDeadline(w.deadline);
        CGI_sendPoll(&w.poll);
        SOCK_setWaitDeadline(0);
        lock.lock();
        w.ended = SYS_tickCount();
        w.busy = false;
        w.answered = true;
        w.done.notify_all();
        ENG_wake(); // the engine thread's wait for the period takes the answers (PW_takeAnswers)
    }
}

bool isBusy() {
    Worker &w = worker();
    std::lock_guard<std::mutex> hold(w.lock);
    return w.busy;
}

// The poll of a shown page's values from the own CGI programs over HTTP. A page's first values
// come on the engine thread: its first frame shows them.
bool canRunApart() {
    return !VM_awaitsFirstValues() && MU_getHeapPosition() != 0 && TargetType == TT_OWN_CGI && CodesysPageMode == 0 &&
           !CDS3_isActive() && ILR_state()->serverInfoDone && ILR_udpVersion() == 0 &&
           PPO_accessMode() == VAM_CONTROLLER && !PPO_skipRefresh() && !ENG_isStopping() && !ENG_isConverting() &&
           PPO_count() > 0;
}

int handOver(int forced) {
    Worker &w = worker();
    if (!w.thread.joinable()) { // the thread object is the engine thread's: it starts and joins it
        {
            std::lock_guard<std::mutex> hold(w.lock);
            w.quit = false;
        }
        try {
            w.thread = std::thread(run);
        } catch (const std::system_error &) {
            return PPO_refresh(forced); // no thread: the engine polls itself
        }
    }
    const int order = PPO_beginApart(forced, &s_bound);
    CGI_Poll poll;
    CGI_buildPoll(&poll, HTTP_targetAddress(), order ? VM_getClientId() : nullptr, VM_getClientId(),
                  PPO_list());
    s_underWay = true;
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.poll = std::move(poll);
        w.deadline = s_bound ? SYS_deadlineAfter(s_bound) : 0;
        w.handed = true;
        w.busy = true;
    }
    w.asked.notify_one();
    return PW_UNDER_WAY;
}

// The answers of the poll that ended, stored as the engine's own refresh stores them. They are
// stored by their names: a list that grew or was cut back meanwhile (a dialog opened or closed, a
// host's new name) takes what it still names, and the next refresh orders its points anew. A
// page is never left, nor the target changed, while a poll is out (PW_settle).
int takeAnswers() {
    Worker &w = worker();
    s_underWay = false;
    w.answered = false;
    const int ok = CGI_storePoll(&w.poll, PPO_list());
    return PPO_endApart(ok, s_bound, w.ended, w.poll.status);
}

} // namespace

int PW_refresh(int *forced) {
    // A poll goes out with every cycle, as the engine's own refresh did, once the last has ended;
    // its answers are mostly taken as they come, in the wait for the period (PW_takeAnswers).
    if (s_underWay) {
        if (isBusy()) return PW_UNDER_WAY;
        takeAnswers();
    }
    if (!canRunApart()) return PPO_refresh(*forced);
    const int result = handOver(*forced);
    *forced = 0; // the order went with it
    return result;
}

int PW_isUnderWay() {
    return s_underWay ? 1 : 0;
}

int PW_takeAnswers() {
    return s_underWay && !isBusy() ? takeAnswers() : PW_UNDER_WAY;
}

int PW_answersWaiting() {
    return worker().answered.load() ? 1 : 0;
}

void PW_settle() {
    if (!s_underWay) return;
    Worker &w = worker();
    {
        // Bounded by the poll's own waits: its deadline, the socket time-outs, a close's cut.
        std::unique_lock<std::mutex> lock(w.lock);
        w.done.wait(lock, [&] { return !w.busy; });
    }
    takeAnswers();
}

void PW_stop() {
    PW_settle();
    Worker &w = worker();
    if (!w.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.quit = true;
    }
    w.asked.notify_one();
    w.thread.join();
}
