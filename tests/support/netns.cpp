// A child process in network (and mount) namespaces of its own.
#include "netns.h"

#include "test_env.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace qpt {

namespace {

bool put(const char *path, const std::string &text) {
    int f = open(path, O_WRONLY);
    bool ok = f >= 0 && write(f, text.data(), text.size()) == ssize_t(text.size());
    if (f >= 0) close(f);
    return ok;
}

// Network and mount namespaces: as root directly, else inside a user namespace of our own.
bool enter(bool withMounts) {
    const int flags = CLONE_NEWNET | (withMounts ? CLONE_NEWNS : 0);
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

int inNetns(const std::function<int()> &fn, const std::string &nameServer) {
    int fds[2];
    if (pipe(fds) != 0) return kNetnsDied;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int result = kNoNetns;
        if (enter(!nameServer.empty()) && (nameServer.empty() || privateResolver(nameServer)) &&
            std::system("ip link set lo up && ip route add 10.9.0.0/24 dev lo") == 0)
            result = fn();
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
