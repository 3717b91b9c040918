/*
 * Starts the viewer and its helpers as child processes on an X display and lets a test observe and
 * steer them. Command line tools go through run(), which returns their output under a time limit;
 * the longer-lived children are held by objects that end and reap them when destroyed. Settings,
 * registry values and a demo folder are prepared as files, and a program reads what is there when
 * it starts, so they are written before the launch. After that a test looks at the screen through
 * grab() and the picture comparison, or talks HTTP through curl. Window actions need the window id
 * that Quillpane::start() finds.
 */
#include "desktop_support.h"

#include "host_harness.h"

#include "png_writer.h"
#include "test_env.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace qpd {

namespace {

// The result points into the strings of args, which must stay alive and unchanged until the spawn
// call has returned. The closing null marks the end, as exec requires; the environment list is
// built the same way.
std::vector<char *> argvOf(std::vector<std::string> &args) {
    std::vector<char *> v;
    for (auto &a : args)
        v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

// Gives the exit code, or 128 plus the signal number, so a killed child yields 137. It gives -1
// while the child still runs at the deadline and -2 when waitpid fails, for instance because the
// child was reaped before. A timeout of 0 looks once without sleeping.
int waitPid(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 && errno != EINTR) return -2;
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

std::string run(const std::vector<std::string> &argvIn, int timeoutMs, int *status) {
    std::vector<std::string> args = argvIn;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as descriptor
    // 1 does not inherit the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    auto argv = argvOf(args);
    const int rc = posix_spawnp(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its writing end, otherwise the read below would never see the end of
    // the output after the child has exited.
    close(fds[1]);
    std::string out;
    if (rc != 0) {
        close(fds[0]);
        if (status) *status = -1;
        return out;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // The remaining time is worked out anew on each turn, so the limit holds for the whole run
        // and not for each piece of output. Output read before the limit is still returned.
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) break;
        if (poll(&p, 1, left) <= 0) break;
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    // Closed before waiting, so that a child still writing gets a broken pipe instead of blocking
    // on a full one.
    close(fds[0]);
    // At least 100 ms are granted, so that a child which closed its output right at the deadline
    // can still exit by itself.
    int code = waitPid(pid, std::max(100, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   end - std::chrono::steady_clock::now())
                                                   .count())));
    // Only -1 means that the child is still running. After the kill it is waited for again, which
    // reaps it and sets the status to 137.
    if (code == -1) {
        kill(pid, SIGKILL);
        code = waitPid(pid, 5000);
    }
    if (status) *status = code;
    return out;
}

Screen grab() {
    Screen s;
    Display *d = XOpenDisplay(nullptr);
    if (!d) return s;
    Window root = DefaultRootWindow(d);
    XWindowAttributes wa;
    XGetWindowAttributes(d, root, &wa);
    XImage *img = XGetImage(d, root, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height), AllPlanes,
                            ZPixmap);
    if (img) {
        // The size is set only when an image was obtained; savePng() takes a width of 0 as nothing
        // to write.
        s.width = wa.width;
        s.height = wa.height;
        s.pixels.resize(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
        // Row by row from the top left, keeping only the low 24 bits, so the values compare
        // directly with those of rgbAt().
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.width) + x] =
                    static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return s;
}

bool paintScreen(uint32_t background, int x, int y, int w, int h, uint32_t colour) {
    Display *d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Window root = DefaultRootWindow(d);
    XSetWindowBackground(d, root, background);
    // Setting the background does not repaint the window; the clear makes it visible.
    XClearWindow(d, root);
    GC gc = XCreateGC(d, root, 0, nullptr);
    XSetForeground(d, gc, colour);
    XFillRectangle(d, root, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(d, gc);
    // Waits until the server has handled the requests, so a grab() over another connection sees
    // the painted screen.
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

void savePng(const Screen &s, const std::string &name) {
    if (s.width > 0) qpt::writePng(qpt::pictureDir() + "/" + name + ".png", s.pixels.data(), s.width, s.height, s.width);
}

namespace {
// Joins red, green and blue as 0xRRGGBB and leaves out alpha. There is no range check, so x and y
// have to lie inside the picture.
uint32_t rgbAt(const std::vector<uint8_t> &rgba, int w, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
    return (uint32_t(rgba[i]) << 16) | (uint32_t(rgba[i + 1]) << 8) | rgba[i + 2];
}
} // namespace

// Counts the pixels that differ with the picture's corner at (x0, y0). Parts off the screen count
// as different, so 0 means that the picture is wholly visible and equal in each pixel. The corner
// may be negative.
int differences(const Screen &s, const std::vector<uint8_t> &rgba, int w, int h, int x0, int y0) {
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = x0 + x, sy = y0 + y;
            if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height || s.at(sx, sy) != rgbAt(rgba, w, x, y)) ++n;
        }
    return n;
}

Found findPicture(const Screen &s, const std::vector<uint8_t> &rgba, int w, int h, int fromX, int fromY, int toX,
                  int toY) {
    // A few probe pixels first, then the whole picture where they all match.
    const int probes[][2] = {{w / 2, h / 2}, {w / 4, h / 4}, {3 * w / 4, 3 * h / 4}, {w / 3, 2 * h / 3}, {0, 0}};
    // Both ends of the range are included. Rows are searched from the top and columns from the
    // left, so of several matches the topmost one is returned, and the leftmost in that row.
    for (int y = fromY; y <= toY; ++y)
        for (int x = fromX; x <= toX; ++x) {
            bool ok = true;
            for (auto &p : probes) {
                const int sx = x + p[0], sy = y + p[1];
                if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height || s.at(sx, sy) != rgbAt(rgba, w, p[0], p[1])) {
                    ok = false;
                    break;
                }
            }
            // The full comparison costs w * h reads, so it is made only where the five probes
            // agree.
            if (ok && differences(s, rgba, w, h, x, y) == 0) return {x, y};
        }
    return {};
}

// A pid_ of 0 means that there is no child. Otherwise the peer is asked to end and gets five
// seconds, in which it is also reaped.
Peer::~Peer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitPid(pid_, 5000);
    }
}

// The script prints its port to standard output, which goes to a file that is polled here. Returns
// that port, or 0 when the spawn failed or no port appeared in time; in the latter case the child
// still belongs to the object.
int Peer::start(const std::string &script, const std::string &root, const std::string &values) {
    const std::string valuesFile = root + "/peer.values", portFile = root + "/peer.port";
    qpt::writeFile(valuesFile, values);
    std::vector<std::string> args = {"/usr/bin/python3", qpt::sourceDir() + "/tests/peers/controllers/" + script,
                                     "--root", root, "--log", root + "/peer.log", "--values", valuesFile};
    auto argv = argvOf(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Opening with O_TRUNC empties the file of an earlier peer in the same folder, whose port
    // would otherwise be read.
    posix_spawn_file_actions_addopen(&fa, 1, portFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        // A failed spawn leaves the pid undefined; 0 keeps the destructor from signalling some
        // other process.
        pid_ = 0;
        return 0;
    }
    int port = 0;
    waitFor([&] {
        // A missing or still empty file gives 0, which keeps the wait going.
        port = std::atoi(qpt::readFile(portFile).c_str());
        return port > 0;
    });
    return port;
}

int Peer::startController(const std::string &root, const std::string &values, int port) {
    const std::string valuesFile = root + "/peer.values", portFile = root + "/peer.port";
    qpt::writeFile(valuesFile, values);
    // Here the controller writes the port file itself and the spawn does not empty it, so an old
    // one has to go first, or the wait would end at once with a stale port.
    std::remove(portFile.c_str());
    std::vector<std::string> args = {"/usr/bin/python3",
                                     qpt::sourceDir() + "/tests/peers/controller/controller.py",
                                     "--root", root, "--log", root + "/peer.log", "--values", valuesFile,
                                     "--port", std::to_string(port), "--port-file", portFile};
    auto argv = argvOf(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        pid_ = 0;
        return 0;
    }
    int listening = 0;
    waitFor([&] {
        listening = std::atoi(qpt::readFile(portFile).c_str());
        return listening > 0;
    });
    return listening;
}

WindowManager::~WindowManager() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitPid(pid_, 5000);
    }
}

bool WindowManager::start() {
    std::vector<std::string> args = {"openbox", "--sm-disable"};
    auto argv = argvOf(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "openbox", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        pid_ = 0;
        return false;
    }
    // The manager is up once it announces itself on the root window.
    return waitFor([] { return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; },
                   10000);
}

// A folder that is not empty ends with a slash from here on, so file names can simply be appended.
Quillpane::Quillpane(std::string folder) : folder_(std::move(folder)) {
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

Quillpane::~Quillpane() {
    // running() also reaps a child that has already ended, so the signal cannot go to a process
    // that was given the same number later.
    if (pid_ > 0 && running()) {
        kill(pid_, SIGKILL);
        waitPid(pid_, 5000);
    }
}

// Returns as soon as the program is spawned, without waiting for a window. The variables set with
// setenv change the test process itself and so stay in force for children started later.
bool Quillpane::launch(const std::vector<std::string> &extra) {
    std::vector<std::string> args = {QP_QUILLPANE};
    args.insert(args.end(), extra.begin(), extra.end());
    auto argv = argvOf(args);
    // Its own runtime folder (the bridge's socket), owner-only as the session's is.
    const std::string runtime = qpt::testDir() + "/run";
    // The result is not looked at: on a second launch in the same test the folder already exists
    // and is used again.
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_DATA_HOME", (qpt::testDir() + "/data").c_str(), 1);
    // The toolkit keeps allocations of its own until exit; the program's end is checked by its code.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    // The toolkit's own settings (the file chooser's) stay in memory: no settings daemon here, and
    // dconf's writer thread, uninstrumented, reads as a race to ThreadSanitizer.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, folder_.c_str());
    const std::string out = folder_ + "quillpane.out";
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Has to come after descriptor 1 was opened, since it makes error output a copy of it; both
    // then land in one file.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        // Variables that env_ mentions are left out here and added below only if they have a
        // value. An entry without one thus removes the variable from the child, and no name
        // appears twice.
        if (!env_.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto &[name, value] : env_)
        if (value) env.push_back(name + "=" + *value);
    auto envp = argvOf(env);
    const int rc = posix_spawn(&pid_, QP_QUILLPANE, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        pid_ = 0;
        return false;
    }
    return true;
}

// Launches the program and waits up to 60 seconds for its visible main window, whose id close()
// and geometry() use afterwards.
bool Quillpane::start(const std::vector<std::string> &extra) {
    if (!launch(extra)) return false;
    return waitFor(
        [this] {
            // A program that has already ended stops the wait early; window_ is then still empty,
            // which turns the result into false.
            if (!running()) return true;
            const std::string ids =
                run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_), "--name", "^Quillpane$"}, 3000);
            std::istringstream in(ids);
            std::string id;
            // No id yet means that the window is not shown, so the search is repeated; of several
            // ids the first is taken.
            if (!(in >> id)) return false;
            window_ = id;
            return true;
        },
        60000) &&
           !window_.empty();
}

// More than a query: when the child has ended, this call reaps it and keeps the code in exit_.
// That has to be remembered, since waitpid can deliver it only once.
bool Quillpane::running() {
    if (pid_ <= 0) return false;
    if (exit_ >= 0) return false;
    const int code = waitPid(pid_, 0);
    if (code >= 0) {
        exit_ = code;
        return false;
    }
    return true;
}

// Returns the remembered code if there is one. A timeout gives -1 and stores nothing, so the call
// can be repeated.
int Quillpane::waitExit(int timeoutMs) {
    if (exit_ >= 0) return exit_;
    if (pid_ <= 0) return -1;
    const int code = waitPid(pid_, timeoutMs);
    if (code >= 0) exit_ = code;
    return code;
}

// Ends the program as a user would, with alt+x, and returns its exit code. If it does not end
// within 60 seconds it is killed and -1 is returned, while exit_ keeps the code of the killed
// child. A program that ended earlier just gives its stored code.
int Quillpane::close() {
    if (!running()) return exit_;
    // The key press goes to the window that has the focus, so the program's window is activated
    // and focused first.
    run({"xdotool", "windowactivate", "--sync", window_}, 3000);
    run({"xdotool", "windowfocus", "--sync", window_}, 3000);
    run({"xdotool", "key", "--clearmodifiers", "alt+x"}, 3000);
    const int code = waitExit(60000);
    if (code < 0) {
        kill(pid_, SIGKILL);
        waitExit(5000);
        return -1;
    }
    return code;
}

// Reads the lines of the form X=10 that xdotool prints. A value that is not found becomes -1, and
// null pointers are skipped. The result depends on the width alone.
bool Quillpane::geometry(int *x, int *y, int *w, int *h) {
    const std::string shell = run({"xdotool", "getwindowgeometry", "--shell", window_}, 3000);
    int vx = -1, vy = -1, vw = -1, vh = -1;
    std::istringstream in(shell);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("X=", 0) == 0) vx = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0) vy = std::atoi(line.c_str() + 2);
        if (line.rfind("WIDTH=", 0) == 0) vw = std::atoi(line.c_str() + 6);
        if (line.rfind("HEIGHT=", 0) == 0) vh = std::atoi(line.c_str() + 7);
    }
    if (x) *x = vx;
    if (y) *y = vy;
    if (w) *w = vw;
    if (h) *h = vh;
    return vw > 0;
}

std::string Quillpane::output() {
    return qpt::readFile(folder_ + "quillpane.out");
}

// Writes the whole settings file anew from the map; settings of an earlier file that are not in it
// are gone.
bool writeSettings(const std::string &folder, const std::map<std::string, std::string> &settings) {
    std::string f = folder;
    if (!f.empty() && f.back() != '/') f += '/';
    return qpt::writeFile(f + "uQuill.xml", qpt::settingsXml(settings));
}

namespace {
// Follows the XDG_CONFIG_HOME of the test process, which the program inherits unless env_ says
// otherwise, so both work on the same file.
std::string registryPath() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    return std::string(config ? config : "") + "/Kestrelwork/Quillpane/registry";
}
} // namespace

// Takes the first line that starts with the name and an equals sign, whatever section it is in. A
// missing entry and an empty value both give an empty string.
std::string registryValue(const std::string &name) {
    std::istringstream in(qpt::readFile(registryPath()));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return {};
}

// Copies the file line by line and replaces the entry inside the named section only; the same name
// in other sections stays. With section A and the text "[A]", "x=1", writing y as 2 gives "[A]",
// "y=2", "x=1".
bool writeRegistryValue(const std::string &name, const std::string &value, const std::string &sectionName) {
    std::filesystem::create_directories(std::filesystem::path(registryPath()).parent_path());
    std::istringstream in(qpt::readFile(registryPath()));
    const std::string header = "[" + sectionName + "]";
    std::string line, out;
    bool section = false, done = false;
    while (std::getline(in, line)) {
        if (line.rfind(name + "=", 0) == 0 && section) {
            out += name + "=" + value + "\n";
            done = true;
            continue;
        }
        // Each copied line ends with a newline, even if the last one in the file had none; the
        // header search below relies on that.
        out += line + "\n";
        // The flag changes after the line was handled, and any other line that starts with a
        // bracket ends the section.
        if (line == header) section = true;
        else if (!line.empty() && line[0] == '[') section = false;
    }
    // Without an existing entry the header is appended if it is missing, and the new line goes
    // directly below it, ahead of the section's other entries.
    if (!done) {
        if (out.find(header + "\n") == std::string::npos) out += header + "\n";
        const size_t at = out.find(header + "\n") + header.size() + 1;
        out.insert(at, name + "=" + value + "\n");
    }
    return qpt::writeFile(registryPath(), out);
}

std::string registryText() {
    return qpt::readFile(registryPath());
}

// Eleven 32-bit words, 44 bytes in all, written as 88 hexadecimal digits with the lowest byte
// first: 44 becomes 2c000000 and -1 becomes ffffffff. The corners of the window are the last four
// words.
std::string placementText(int left, int top, int right, int bottom) {
    const int32_t words[11] = {44, 0, 1, -1, -1, -1, -1, left, top, right, bottom};
    std::string hex;
    char b[3];
    for (int32_t w : words)
        for (int i = 0; i < 4; ++i) {
            // The cast to unsigned makes the shift of negative words well defined. Two digits and
            // the terminator just fill the buffer.
            std::snprintf(b, sizeof b, "%02x", (static_cast<uint32_t>(w) >> (8 * i)) & 0xFF);
            hex += b;
        }
    return hex;
}

// Copies the demo pages into a folder of the test and returns its path with a closing slash.
// Existing copies are overwritten, so changes made by an earlier test do not remain.
std::string demoFolder(const std::string &name) {
    const std::string dir = qpt::testDir() + "/" + name + "/";
    std::filesystem::create_directories(dir);
    for (const char *f : {"Start.html", "Main.teq", "Details.teq"})
        std::filesystem::copy_file(qpt::sourceDir() + "/examples/demo/" + f, dir + f,
                                   std::filesystem::copy_options::overwrite_existing);
    qpt::writeFile(dir + "init_ppo.ini", qpt::readFile(qpt::sourceDir() + "/examples/demo/values.txt"));
    std::filesystem::remove(dir + "uQuill.xml"); // the settings of an earlier test in this process
    return dir;
}

// curl puts a newline and the status code after the body, and the last newline separates them, so
// newlines in the body are kept: "ok", newline, "200" gives "ok" and 200. Without any output the
// status is 0 and the body empty.
std::string httpGet(int port, const std::string &path, int *status) {
    std::string out = run({"curl", "-s", "-w", "\n%{http_code}", "http://127.0.0.1:" + std::to_string(port) + path});
    const size_t nl = out.rfind('\n');
    if (status) *status = nl == std::string::npos ? 0 : std::atoi(out.c_str() + nl + 1);
    return nl == std::string::npos ? std::string() : out.substr(0, nl);
}

std::string httpPost(int port, const std::string &path, const std::string &body, int *status) {
    // The body is sent unchanged, newlines included. It must not begin with an @ sign, which curl
    // would take as the start of a file name.
    std::string out = run({"curl", "-s", "-w", "\n%{http_code}", "-H", "Content-Type: text/xml", "--data-binary", body,
                           "http://127.0.0.1:" + std::to_string(port) + path});
    const size_t nl = out.rfind('\n');
    if (status) *status = nl == std::string::npos ? 0 : std::atoi(out.c_str() + nl + 1);
    return nl == std::string::npos ? std::string() : out.substr(0, nl);
}

} // namespace qpd
