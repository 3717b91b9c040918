// The engine thread's identity and the host's calls handed to it.
//
// Page state (the object table, heap 1, dialogs, view navigation, layers) belongs to the
// engine thread. A host call that must change it, and that returns a result, puts its work
// into the one call slot here and waits; the engine thread runs the work at its next pump
// (ENG_serveCalls) and wakes the caller. Without an engine thread the work runs inline on
// the caller's thread, as it always did before the engine was started.
//
// The running flag and the slot share one mutex, so a call is either taken by a running
// engine thread or, once the thread has said its last word (ENG_threadEnds), run by its
// caller: never lost between the two.
#include "engine/engine.h"

#include "foundation/log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

struct Call {
    int (*work)(void *data);
    void *data;
    int result;
    bool taken; // the engine thread runs it
    bool done;
};

// The condition variables are never destroyed (the mutexes have nothing to destroy): a host whose
// call waits here may end its process from a signal handler, and destroying a condition variable
// that the interrupted call still waits on never returns.
std::mutex s_mutex;
// A call was done, the thread ended, or work was posted.
std::condition_variable &s_changed = *new std::condition_variable;
std::condition_variable &s_turnFree = *new std::condition_variable; // the caller's turn was given back
bool s_callerBusy = false;          // one call at a time (hosts use one thread; others wait their turn), under s_mutex
Call *s_call = nullptr;             // the waiting call, under s_mutex
std::atomic<int> s_callPending{0};
std::atomic<int> s_running{0};
std::atomic<std::thread::id> s_engineId{};

// The engine's idle wait, which a handed-over call ends at once.
std::mutex s_idleMutex;
std::condition_variable &s_idle = *new std::condition_variable;
int s_nudged = 0; // under s_idleMutex
// The same wake as a descriptor, for a wait that also watches a socket; made on first use and
// kept for the process.
std::atomic<int> s_wakeFd{-1};

void wakeEngine() {
    {
        std::lock_guard<std::mutex> lock(s_idleMutex);
        s_nudged = 1;
    }
    s_idle.notify_all();
    if (const int fd = s_wakeFd.load(); fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
    }
}

int wakeFd() {
    int fd = s_wakeFd.load();
    if (fd >= 0) return fd;
    const int made = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (made < 0) return -1;
    if (!s_wakeFd.compare_exchange_strong(fd, made)) {
        close(made);
        return fd;
    }
    return made;
}

} // namespace

// ---- The engine thread's identity -------------------------------------------------------------

void ENG_threadStarting() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_engineId.store(std::thread::id{});
    s_running.store(1);
}

void ENG_threadBegins() {
    pthread_setname_np(pthread_self(), "qp-engine"); // as tools and the benchmarks find it
    std::lock_guard<std::mutex> lock(s_mutex);
    s_engineId.store(std::this_thread::get_id());
}

void ENG_threadEnds() {
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_running.store(0);
        s_engineId.store(std::thread::id{});
    }
    s_changed.notify_all(); // a waiting caller now runs its work itself
}

int ENG_isThreadRunning() {
    return s_running.load();
}

int ENG_isEngineThread() {
    return !s_running.load() || s_engineId.load() == std::this_thread::get_id();
}

#ifdef ENG_CHECK_THREADS
void ENG_assertEngineThread(const char *where) {
    if (ENG_isEngineThread()) return;
    // A page-state entry point was reached from another thread: a fault of the caller that
    // a test must see at once, not a race that shows up later.
    std::fprintf(stderr, "%s called off the engine thread\n", where ? where : "?");
    std::abort();
}
#endif

// ---- Calls handed to the engine thread --------------------------------------------------------

namespace {

// Hands work to the engine thread and waits for it; with a bound (ms >= 0) the call is taken
// back when the engine has not started it by then, and *withdrawn says so. The bound runs from
// the call on, the wait for another caller's turn included. Once taken, the work runs with the
// caller's data: the caller waits for it to finish whatever the bound.
int handOver(int (*work)(void *data), void *data, int ms, bool *withdrawn) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    Call call{work, data, 0, false, false};
    std::unique_lock<std::mutex> lock(s_mutex);
    const auto turn = [] { return !s_callerBusy; };
    if (ms < 0) {
        s_turnFree.wait(lock, turn);
    } else if (!s_turnFree.wait_until(lock, deadline, turn)) {
        *withdrawn = true;
        return 0;
    }
    s_callerBusy = true;
    struct GiveBack { // the turn goes to the next caller however this one ends
        std::unique_lock<std::mutex> &lock;
        ~GiveBack() {
            if (!lock.owns_lock()) lock.lock();
            s_callerBusy = false;
            lock.unlock();
            s_turnFree.notify_one();
        }
    } giveBack{lock};
    if (s_running.load()) {
        s_call = &call;
        s_callPending.store(1);
        wakeEngine();
        const auto settled = [&] { return call.done || (!call.taken && !s_running.load()); };
        if (ms >= 0 && !s_changed.wait_until(lock, deadline, settled) && !call.taken) {
            s_call = nullptr;
            s_callPending.store(0);
            *withdrawn = true;
            return 0;
        }
        s_changed.wait(lock, settled);
        s_call = nullptr;
        s_callPending.store(0);
        if (call.done) return call.result;
    }
    // No engine thread (or it ended before it took the call): the work is the caller's, run
    // without the lock but still in this caller's turn.
    lock.unlock();
    return work(data);
}

} // namespace

int ENG_callOnEngine(int (*work)(void *data), void *data) {
    if (!work) return 0;
    if (ENG_isEngineThread()) return work(data);
    bool withdrawn = false;
    return handOver(work, data, -1, &withdrawn);
}

// A host read must not hang for as long as the engine thread waits on a controller that answers
// late or not at all (one cycle may hold a network time-out): it gives up and reads nothing.
int ENG_callOnEngineWithin(int (*work)(void *data), void *data, int ms, int *notTaken) {
    if (notTaken) *notTaken = 0;
    if (!work) return 0;
    if (ENG_isEngineThread()) return work(data);
    bool withdrawn = false;
    const int result = handOver(work, data, ms < 0 ? 0 : ms, &withdrawn);
    if (withdrawn) LOG_printInt(0, "A host call was not taken by the engine within %d ms\n", ms);
    if (notTaken) *notTaken = withdrawn ? 1 : 0;
    return result;
}

int ENG_callsPending() {
    return s_callPending.load();
}

int ENG_serveCalls() {
    if (!s_callPending.load()) return 0;
    Call *call;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        call = s_call;
        if (!call || call->taken) return 0;
        call->taken = true;
    }
    const int result = call->work(call->data);
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        call->result = result;
        call->done = true;
        s_callPending.store(0);
    }
    s_changed.notify_all();
    return 1;
}

// ---- The engine's idle wait -------------------------------------------------------------------

void ENG_wake() {
    wakeEngine();
}

void ENG_wakeFromAnyContext() {
    std::unique_lock<std::mutex> lock(s_idleMutex, std::try_to_lock);
    if (lock.owns_lock()) {
        s_nudged = 1;
        lock.unlock();
        s_idle.notify_all();
    }
    if (const int fd = s_wakeFd.load(); fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
    }
}

void ENG_idle(int ms) {
    std::unique_lock<std::mutex> lock(s_idleMutex);
    s_idle.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), [] { return s_nudged != 0; });
    s_nudged = 0;
}

int ENG_idleOn(int fd, int ms) {
    // The descriptor is made only for a wait that watches a socket.
    const int wake = fd < 0 ? -1 : wakeFd();
    if (wake < 0) {
        ENG_idle(ms);
        return 0;
    }
    {
        // A wake that came before the descriptor existed, or was meant for ENG_idle, counts too.
        std::lock_guard<std::mutex> lock(s_idleMutex);
        if (s_nudged) {
            s_nudged = 0;
            return 0;
        }
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int n = poll(p, 2, ms > 0 ? ms : 0);
    if (n > 0 && (p[1].revents & POLLIN)) {
        uint64_t count;
        [[maybe_unused]] const ssize_t r = read(wake, &count, sizeof count);
    }
    {
        std::lock_guard<std::mutex> lock(s_idleMutex);
        s_nudged = 0;
    }
    return n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}
