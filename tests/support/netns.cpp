// Network, mount and host-name namespaces for a test process or a child of it.
#include "netns.h"

#include "test_env.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

namespace qpt {

namespace {

// The commands that set up each NetnsRoutes, in its order.
constexpr const char *kRouteSetup[] = {
    nullptr,
    "ip link set lo up",
    "ip link set lo up && ip route add 10.9.0.0/24 dev lo",
    "ip link set lo up && ip route add 10.9.0.0/24 dev lo && ip -6 route add 2001:db8::/64 dev lo",
    "ip link set lo up && ip route add default dev lo",
};
static_assert(std::size(kRouteSetup) == size_t(NetnsRoutes::Default) + 1);

bool put(const char *path, const std::string &text) {
    int f = open(path, O_WRONLY);
    bool ok = f >= 0 && write(f, text.data(), text.size()) == ssize_t(text.size());
    if (f >= 0) close(f);
    return ok;
}

// The namespaces: as root directly, else inside a user namespace of our own.
bool unshareAll(int flags) {
    if (unshare(flags) == 0) return true;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | flags) != 0) return false;
    put("/proc/self/setgroups", "deny");
    return put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// /etc/resolv.conf of this mount namespace names only server; a lookup waits 30 s per try.
bool privateResolver(const std::string &server) {
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string conf = testDir() + "/resolv.conf." + std::to_string(getpid());
    if (!writeFile(conf, "nameserver " + server + "\noptions timeout:30 attempts:1\n")) return false;
    return mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
}

} // namespace

bool enterNetns(const NetnsOptions &o) {
    const bool mounts = !o.nameServer.empty();
    const int flags = CLONE_NEWNET | (mounts ? CLONE_NEWNS : 0) | (o.ownHostName ? CLONE_NEWUTS : 0);
    if (!unshareAll(flags) || (mounts && !privateResolver(o.nameServer))) return false;
    const char *setup = kRouteSetup[size_t(o.routes)];
    return !setup || std::system(setup) == 0;
}

int inNetns(const std::function<int()> &fn, const NetnsOptions &o) {
    int fds[2];
    if (pipe(fds) != 0) return kNetnsDied;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return kNetnsDied;
    }
    if (pid == 0) {
        close(fds[0]);
        const int result = enterNetns(o) ? fn() : kNoNetns;
        if (write(fds[1], &result, sizeof result) != sizeof result) _exit(3);
        _exit(0); // the engine's threads (a lookup that never ends) go with the process
    }
    close(fds[1]);
    int result = kNetnsDied;
    if (read(fds[0], &result, sizeof result) != sizeof result) result = kNetnsDied;
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    return result;
}

} // namespace qpt
