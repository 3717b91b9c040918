// A simulated controller of tests/peers for the benchmarks that drive the library against one.
#pragma once

#include "bench_net.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace qpb {

// A simulated controller (a script of tests/peers) on a free port it prints first; pid -1 when
// it did not come up.
struct Peer {
    pid_t pid = -1;
    int port = 0;
    Peer(const std::string &script, std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        const std::string path = std::string(QP_SOURCE_DIR) + "/tests/peers/" + script;
        std::vector<char *> argv{const_cast<char *>(python), const_cast<char *>(path.c_str())};
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        if (posix_spawnp(&pid, python, &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        char line[32] = {};
        size_t got = 0;
        for (ssize_t n; pid > 0 && got + 1 < sizeof line && (n = read(out[0], line + got, 1)) > 0 && line[got] != '\n';)
            got += static_cast<size_t>(n);
        close(out[0]);
        port = std::atoi(line);
        if (pid > 0 && (port <= 0 || !qpb::answers(port))) stop();
    }
    ~Peer() { stop(); }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    bool ok() const { return pid > 0; }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + path; }
};

} // namespace qpb
