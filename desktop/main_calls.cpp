// Calls into GTK's main thread.
#include "desktop/main_calls.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::thread::id g_mainThread;
std::atomic<bool> g_shutdown{false};
std::mutex g_mutex;
std::condition_variable g_done;

struct Call {
    std::function<int()> work;
    int result = 0;
    bool finished = false;
};

gboolean runOnMain(gpointer data) {
    auto *holder = static_cast<std::shared_ptr<Call> *>(data);
    std::shared_ptr<Call> call = *holder;
    delete holder;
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

int MAIN_isMainThread() {
    return std::this_thread::get_id() == g_mainThread ? 1 : 0;
}

int MAIN_call(std::function<int()> work, int boundMs, int fallback) {
    if (MAIN_isMainThread()) return work();
    if (g_shutdown) return fallback;
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    g_main_context_invoke(nullptr, runOnMain, new std::shared_ptr<Call>(call));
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
