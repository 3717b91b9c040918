// A network namespace of its own for a piece of a test: a child process in which the loopback is
// up and 10.9.0.0/24 is routed onto it, so that connects and datagrams there meet nobody and are
// never answered; optionally with a name server of its own choosing (a private /etc/resolv.conf
// in a mount namespace), so that name lookups fail at once or never answer. Nothing leaves the
// machine.
#pragma once

#include <functional>
#include <string>

namespace qpt {

constexpr int kNoNetns = -100;   // no namespace could be made here
constexpr int kNetnsDied = -101; // the child ended without a result

// Runs fn in the child and returns its result (kNoNetns, kNetnsDied). nameServer, when not empty,
// is the only name server the child's lookups ask ("10.9.0.53": one that never answers,
// "127.0.0.1": none listens, so every name is unknown at once).
int inNetns(const std::function<int()> &fn, const std::string &nameServer = "");

} // namespace qpt

// In a test: skips when no namespace can be made (fails in CI, where scripts/setup provides one).
#define QPT_SKIP_WITHOUT_NETNS(r)                                                                             \
    do {                                                                                                      \
        if ((r) == qpt::kNoNetns) {                                                                           \
            if (std::getenv("CI")) FAIL() << "no network namespace could be made (unshare, ip)";               \
            GTEST_SKIP() << "no network namespace here";                                                      \
        }                                                                                                     \
    } while (0)
