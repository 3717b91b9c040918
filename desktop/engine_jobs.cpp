// The main thread's jobs for the engine thread.
#include "desktop/engine_jobs.h"

#include "engine/engine.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Guards the queue and g_quit, and the start of the worker in JOB_post.
std::mutex g_mutex;
std::condition_variable g_wake;
std::deque<std::function<void()>> g_jobs;
std::thread g_worker;
bool g_quit = false;

int runJob(void *data) {
    (*static_cast<std::function<void()> *>(data))();
    return 1;
}

void work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_wake.wait(lock, [] { return g_quit || !g_jobs.empty(); });
            // Tested before the queue is touched, so no further job starts once a stop is asked
            // for.
            if (g_quit) return;
            job = std::move(g_jobs.front());
            g_jobs.pop_front();
        }
        // Called with the mutex released, so a running job can post another one without a
        // deadlock.
        ENG_callOnEngine(runJob, &job);
    }
}

} // namespace

void JOB_post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_quit) return;
    g_jobs.push_back(std::move(job));
    // Started by the first job, under the lock, so two posting threads cannot both start a worker.
    if (!g_worker.joinable()) g_worker = std::thread(::work);
    g_wake.notify_one();
}

void JOB_stop() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_quit = true;
        g_jobs.clear();
    }
    g_wake.notify_all();
    // Joined outside the lock, which the worker needs to see g_quit.
    if (g_worker.joinable()) g_worker.join();
}
