/*
 * Runs an X server as a child process for a test, and draws on or reads a screen through
 * short-lived Xlib connections. start() only builds an argument list; startServer() spawns the
 * program, learns the display number through a pipe and puts it into DISPLAY. The painting and
 * reading functions take no server object: they open whatever DISPLAY names, so they need a
 * successful start first. stop() ends the child and puts the earlier DISPLAY back.
 */
#include "xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
    return startServer({"Xvfb", "-screen", "0", screen});
}

bool Xvfb::startServer(std::vector<std::string> args) {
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
    // A copy, because the inserts below may move the strings of args.
    const std::string program = args.at(0);
    args.insert(args.begin() + 1, {"-displayfd", "3"});
    // -noreset: the screen a test painted stays when its painting client disconnects.
    args.insert(args.end(), {"-nolisten", "tcp", "-noreset"});
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (devnull >= 0) close(devnull);
    // With the parent's write end closed, a server that dies early ends the read below with 0
    // instead of leaving the loop to wait its full time.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        pid_ = 0;
        why_ = program + " could not be started: " + std::strerror(rc);
        return false;
    }
    std::string number;
    // 100 polls of 100 ms give the 10 seconds. The number may come in pieces, so they are
    // collected up to the newline: "99\n" becomes ":99".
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
        why_ = program + " did not report a display";
        return false;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

void Xvfb::stop() {
    // With pid_ at 0 nothing is restored, so a second stop(), or the destructor after one, leaves
    // DISPLAY alone.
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

// Paints the X screen: a blue background and an orange bar, so the view has something to match.
bool paintTestScreen() {
    Display *d = XOpenDisplay(nullptr);
    if (!d) return false;
    Window root = DefaultRootWindow(d);
    XSetWindowBackground(d, root, 0x3366CC);
    XClearWindow(d, root);
    GC gc = XCreateGC(d, root, 0, nullptr);
    XSetForeground(d, gc, 0xCC3300);
    // Without this mode the fill would be clipped by child windows lying over the root.
    XSetSubwindowMode(d, gc, IncludeInferiors);
    XFillRectangle(d, root, gc, 40, 30, 50, 20);
    XFreeGC(d, gc);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

// The X screen's pixel at (x, y), 0x00RRGGBB.
uint32_t screenPixel(int x, int y) {
    Display *d = XOpenDisplay(nullptr);
    if (!d) return 0xFFFFFFFF;
    XImage *img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    // Masking to 24 bits keeps every real pixel apart from the failure value 0xFFFFFFFF.
    uint32_t p = img ? static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF : 0xFFFFFFFF;
    if (img) XDestroyImage(img);
    XCloseDisplay(d);
    return p;
}

// Gives root window coordinates; without a display x and y stay untouched.
bool pointerAt(int *x, int *y) {
    Display *d = XOpenDisplay(nullptr);
    if (!d) return false;
    Window rootRet, child;
    int wx, wy;
    unsigned mask;
    bool ok = XQueryPointer(d, DefaultRootWindow(d), &rootRet, &child, x, y, &wx, &wy, &mask);
    XCloseDisplay(d);
    return ok;
}

} // namespace qpt
