/*
 * Serves process values to the engine from a table in this process. Tests fill and read the table
 * directly, while the engine reaches it through the two callbacks that installHostValues
 * registers; g_mutex guards both ways in.
 */
#include "host_values.h"

#include "host_harness.h"
#include "qplib.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace qpt {

namespace {

std::mutex g_mutex;
std::map<std::string, std::string> g_values;

int readVal(const char *name, char *value, int size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_values.find(name ? name : "");
    // On 0 the buffer is left untouched, so an unknown name differs from an empty value, which
    // returns 1.
    if (it == g_values.end() || size <= 0) return 0;
    // Cuts long values to fit with the terminator: "12345" with size 4 becomes "123".
    std::snprintf(value, static_cast<size_t>(size), "%s", it->second.c_str());
    return 1;
}

int writeVal(const char *name, const char *value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_values[name ? name : ""] = value ? value : "";
    return 1;
}

} // namespace

int installHostValues() {
    QPL_DataservCallbacks cb{100, readVal, writeVal};
    return QPL_setDataservCallbacks(&cb);
}

void clearHostValues() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_values.clear();
}

void setHostValue(const std::string &name, const std::string &value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_values[name] = value;
}

std::string hostValue(const std::string &name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_values.find(name);
    return it == g_values.end() ? "" : it->second;
}

bool waitForHostValue(Host &host, const std::string &name, const std::string &value, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The lock is held only inside hostValue, so writeVal can take it during the update and the
    // sleep.
    while (hostValue(name) != value && std::chrono::steady_clock::now() < end) {
        host.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return hostValue(name) == value;
}

} // namespace qpt
