// Calls into GTK's main thread.
#include "desktop/main_calls.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::thread::id g_mainThread;
std::atomic<bool> g_shutdown{false};
// The engine may start before the window exists: its calls wait until the main thread has its
// window and runs its loop (a dialog then has its parent, a window request its window).
std::atomic<bool> g_ready{false};
std::mutex g_mutex;
std::condition_variable g_done;

struct Call {
    std::function<int()> work;
    int result = 0;
    bool finished = false;
};
// Calls wait here, in their order, handed over under the mutex: one main-loop callback runs one.
std::deque<std::shared_ptr<Call>> g_pending;

gboolean runOnMain(gpointer) {
    std::shared_ptr<Call> call;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pending.empty() || !g_ready) return G_SOURCE_REMOVE; // MAIN_setReady runs it
        call = g_pending.front();
        g_pending.pop_front();
    }
    const int result = g_shutdown ? 0 : call->work();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        call->result = result;
        call->finished = true;
    }
    g_done.notify_all();
    return G_SOURCE_REMOVE;
}

} // namespace

void MAIN_markMainThread() {
    g_mainThread = std::this_thread::get_id();
}

void MAIN_setReady() {
    size_t waiting = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_ready) return;
        g_ready = true;
        waiting = g_pending.size();
    }
    for (size_t i = 0; i < waiting; ++i)
        g_idle_add_full(G_PRIORITY_DEFAULT, runOnMain, nullptr, nullptr);
}

int MAIN_isMainThread() {
    return std::this_thread::get_id() == g_mainThread ? 1 : 0;
}

int MAIN_call(std::function<int()> work, int boundMs, int fallback) {
    if (MAIN_isMainThread()) return work();
    if (g_shutdown) return fallback;
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_pending.push_back(call);
    }
    // Always queued: g_main_context_invoke would run it on this thread whenever the main thread
    // is not in its loop just then (as while GTK starts), and GTK belongs to the main thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnMain, nullptr, nullptr);
    std::unique_lock<std::mutex> lock(g_mutex);
    auto ready = [&] { return call->finished || g_shutdown.load(); };
    if (boundMs < 0)
        g_done.wait(lock, ready);
    else if (!g_done.wait_for(lock, std::chrono::milliseconds(boundMs), ready))
        return fallback;
    return call->finished ? call->result : fallback;
}

void MAIN_shutdown() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_shutdown = true;
    }
    g_done.notify_all();
}
