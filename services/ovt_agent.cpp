// The agent's thread: started by the engine's start-up, the library's export or the desktop
// program's agent menu; stopped by waking every wait of the agent and joining the thread.
#include "services/ovt_agent.h"

#include "foundation/settings.h"
#include "foundation/strings.h"
#include "services/agent_log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

constexpr int kStopWaitMs = 500; // what a stop may take: the host's thread waits for it

std::mutex g_threadMutex;
std::atomic<int> g_alive{0};
thread_local bool t_agentThread = false;

// Joined at the latest when the program (or the library) goes, so that no agent thread runs on
// into code that is no longer there. A program that ends on the agent's thread (a host's signal
// handler that calls exit() may run on any thread) cannot join it: it is let go.
struct AgentThread {
    std::thread thread;
    ~AgentThread() {
        OvtAgent_setEnabled(0);
        AGT_abortAll();
        if (!thread.joinable()) return;
        if (t_agentThread) thread.detach();
        else thread.join();
    }
};
AgentThread g_agent;

void threadBody(std::string target) {
    t_agentThread = true;
    pthread_setname_np(pthread_self(), "qp-agent"); // as tools find it
    OvtAgent_main(target.c_str());
    g_alive = 0;
}

} // namespace

int OvtAgent_start(const char *localTarget) {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    if (g_alive) return 0; // running, retrying or still stopping: one agent at a time
    if (g_agent.thread.joinable()) g_agent.thread.join();
    // Requests outside "/relay/" go to the start page's server; a panel whose start page is no
    // web address is reached at its own web server.
    std::string target;
    if (localTarget && (STR_startsWithNoCase("http://", localTarget) || STR_startsWithNoCase("https://", localTarget)))
        target = localTarget;
    else
        target = "http://127.0.0.1:" + std::to_string(QP_Settings.http_port);
    AGT_clearAbort();
    OvtAgent_setEnabled(1);
    g_alive = 1;
    try {
        g_agent.thread = std::thread(threadBody, target);
    } catch (...) {
        g_alive = 0;
        OvtAgent_setEnabled(0);
        return 0;
    }
    return 1;
}

int OvtAgent_isAlive() {
    return g_alive.load();
}

int OvtAgent_stop() {
    if (t_agentThread) { // the agent's own thread (an exit there): it ends once it returns to its waits
        OvtAgent_setEnabled(0);
        AGT_abortAll();
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_threadMutex);
    OvtAgent_setEnabled(0);
    AGT_abortAll();
    for (int waited = 0; g_alive && waited < kStopWaitMs; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_alive) {
        OVTLOG_error(0, "The agent did not stop in time!\n", nullptr);
        return 0;
    }
    if (g_agent.thread.joinable()) g_agent.thread.join();
    AGT_clearAbort(); // nothing of the agent is left to wake
    return 1;
}
