// A network namespace of its own for a piece of a test, so that nothing it sends leaves the
// machine: a child process (or, for tests that check their own state afterwards, the test process
// itself) in which the loopback is set up as the test needs it: by default up, with 10.9.0.0/24
// routed onto it, so that connects and datagrams there meet nobody and are never answered.
// Optionally with a name server of its own choosing (a private /etc/resolv.conf in a mount
// namespace), so that name lookups fail at once or never answer, and a host name of its own.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>

namespace qpt {

constexpr int kNoNetns = -100;   // no namespace could be made here
constexpr int kNetnsDied = -101; // the child ended without a result

// What the namespace's network holds besides the test's own devices.
enum class NetnsRoutes {
    Bare,     // nothing, the loopback down: the test brings its own devices
    Loopback, // the loopback up and no route: a broadcast finds no network
    Silent,   // and 10.9.0.0/24 onto the loopback: connects there are never answered
    Silent6,  // and 2001:db8::/64 as well, for the same over IPv6
    Default,  // a default route onto the loopback: broadcasts go round on it
};

struct NetnsOptions {
    NetnsRoutes routes = NetnsRoutes::Silent;
    // When not empty, the only name server lookups ask ("10.9.0.53": one that never answers,
    // "127.0.0.1": none listens, so every name is unknown at once).
    std::string nameServer = {};
    // A host-name namespace too, so that sethostname changes only the namespace's name.
    bool ownHostName = false;
};

// Moves the calling process into the namespaces for good (as root directly, else inside a user
// namespace of its own); false when none can be made here (errno tells why).
bool enterNetns(const NetnsOptions &options = {});

// Runs fn in a child inside the namespaces and returns its result (kNoNetns, kNetnsDied).
int inNetns(const std::function<int()> &fn, const NetnsOptions &options = {});

} // namespace qpt

// In a test: skips when no namespace can be made (fails in CI, where scripts/setup provides one).
#define QPT_SKIP_WITHOUT_NETNS(r)                                                                             \
    do {                                                                                                      \
        if ((r) == qpt::kNoNetns) {                                                                           \
            if (std::getenv("CI")) FAIL() << "no network namespace could be made (unshare, ip)";               \
            GTEST_SKIP() << "no network namespace here";                                                      \
        }                                                                                                     \
    } while (0)
