// Name resolution that a stop cuts short: getaddrinfo on a thread of its own per lookup, while the
// caller waits on an eventfd that the lookup's end and NET_cancelResolves both write.
//
// Nothing can stop getaddrinfo while a name server stays silent: the caller leaves instead, and
// the lookup's thread ends on its own later and frees what it found. The record is shared by the
// two, so it lives as long as either needs it.
#include "foundation/platform_net.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Lookup {
    int owner = 0; // 0 the engine's
    std::string name;
    addrinfo hints{};
    int fd = -1; // written once the lookup ended, or by a cancel
    std::mutex lock;
    bool done = false, abandoned = false, cancelled = false; // under lock
    int error = 0;
    addrinfo *result = nullptr;
    ~Lookup() {
        if (result) freeaddrinfo(result);
        if (fd >= 0) close(fd);
    }
    void wake() {
        uint64_t one = 1;
        if (write(fd, &one, sizeof one) < 0) {
            // The counter cannot overflow with the two writes a lookup may get.
        }
    }
};

std::mutex g_lock;
std::vector<std::shared_ptr<Lookup>> g_waiting; // lookups whose caller waits (under g_lock)
std::atomic<int (*)()> g_stopped{nullptr};

void run(std::shared_ptr<Lookup> l) {
    addrinfo *found = nullptr;
    const int error = getaddrinfo(l->name.c_str(), nullptr, &l->hints, &found);
    std::lock_guard<std::mutex> hold(l->lock);
    l->done = true;
    l->error = error;
    if (l->abandoned) {
        if (found) freeaddrinfo(found); // nobody waits for it any more
    } else {
        l->result = found;
    }
    l->wake();
}

} // namespace

int NET_resolve(const char *name, const addrinfo *hints, addrinfo **out) {
    return NET_resolveFor(0, g_stopped.load(), name, hints, out);
}

int NET_resolveFor(int owner, int (*stopped)(), const char *name, const addrinfo *hints, addrinfo **out) {
    if (!out) return EAI_FAIL;
    *out = nullptr;
    if (!name || !*name) return EAI_NONAME;
    std::shared_ptr<Lookup> l;
    try {
        l = std::make_shared<Lookup>();
        l->owner = owner;
        l->name = name;
    } catch (...) {
        return EAI_MEMORY;
    }
    l->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (l->fd < 0) return EAI_SYSTEM;
    if (hints) {
        l->hints.ai_flags = hints->ai_flags;
        l->hints.ai_family = hints->ai_family;
        l->hints.ai_socktype = hints->ai_socktype;
        l->hints.ai_protocol = hints->ai_protocol;
    }
    {
        // Listed before the stop is asked: a cancel from now on reaches this lookup, and one made
        // before it is seen by the stop check.
        std::lock_guard<std::mutex> hold(g_lock);
        g_waiting.push_back(l);
    }
    auto leave = [&l] {
        std::lock_guard<std::mutex> hold(g_lock);
        g_waiting.erase(std::remove(g_waiting.begin(), g_waiting.end(), l), g_waiting.end());
    };
    if (stopped && stopped()) {
        leave();
        return EAI_CANCELED;
    }
    try {
        std::thread(run, l).detach();
    } catch (...) {
        leave();
        return EAI_SYSTEM;
    }
    int result = EAI_CANCELED;
    for (;;) {
        pollfd p{l->fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
        std::lock_guard<std::mutex> hold(l->lock);
        if (l->done) {
            result = l->error;
            *out = l->result; // the caller's now
            l->result = nullptr;
            break;
        }
        if (l->cancelled) break;
    }
    {
        std::lock_guard<std::mutex> hold(l->lock);
        if (!l->done) l->abandoned = true; // the thread frees what it finds
    }
    leave();
    return result;
}

namespace {
void cancelWhere(bool all, int owner) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const auto &l : g_waiting) {
        if (!all && l->owner != owner) continue;
        std::lock_guard<std::mutex> inner(l->lock);
        l->cancelled = true;
        l->wake();
    }
}
} // namespace

void NET_cancelResolves() {
    cancelWhere(true, 0);
}

void NET_cancelResolvesOf(int owner) {
    cancelWhere(false, owner);
}

void NET_setResolveStopCheck(int (*stopped)()) {
    g_stopped.store(stopped);
}
