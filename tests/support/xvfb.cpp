#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char **environ;

namespace qpt {

Xvfb::~Xvfb() {
    stop();
}

bool Xvfb::start(const std::string &screen) {
    stop();
    const char *old = std::getenv("DISPLAY");
    hadDisplay_ = old != nullptr;
    savedDisplay_ = old ? old : "";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why_ = "pipe failed";
        return false;
    }
    // Xvfb writes the display number it chose to this descriptor once it accepts clients.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devnull, 1);
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    }
    std::string screenArg = screen;
    std::vector<char *> argv{
        const_cast<char *>("Xvfb"),      const_cast<char *>("-displayfd"), const_cast<char *>("3"),
        const_cast<char *>("-screen"),   const_cast<char *>("0"),          screenArg.data(),
        const_cast<char *>("-nolisten"), const_cast<char *>("tcp"),        nullptr};
    int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (devnull >= 0) close(devnull);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        pid_ = 0;
        why_ = std::string("Xvfb could not be started: ") + std::strerror(rc);
        return false;
    }
    std::string number;
    for (int waited = 0; waited < 100; waited++) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number.empty()) {
        stop();
        why_ = "Xvfb did not report a display";
        return false;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

void Xvfb::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        if (hadDisplay_)
            setenv("DISPLAY", savedDisplay_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    display_.clear();
}

} // namespace qpt
