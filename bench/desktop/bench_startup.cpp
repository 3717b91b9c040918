// Start-up of the desktop program as a user meets it: from exec to the first frame of the demo's
// start page on the screen, side by side with a plain GTK 3 program (menu bar, tool bar, status
// bar and the same picture, bench_plain_window) in alternating rounds on a private X server.
// Both are timed alike: the screen is read from outside until the page's picture is there whole.
// Reports the medians and the ratio quillpane / plain (target: at most 1.2). With --beside
// another build of the program is timed in the same rounds (a build before a change, say).
//   bench_desktop_startup [--rounds N] [--beside PATH]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kScreenW = 1280, kScreenH = 800;
constexpr int kPageW = 800, kPageH = 480;
constexpr int kSearchW = 120, kSearchH = 200; // where the page's corner may lie in the window

std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t spawn(const std::vector<std::string> &args, const std::string &folder, int outFd = -1) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 3);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : 0;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb; // 0x00RRGGBB
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * static_cast<size_t>(w) + x]; }
};

bool loadPng(const std::string &path, Picture &out) {
    GError *error = nullptr;
    GdkPixbuf *p = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!p) {
        if (error) g_error_free(error);
        return false;
    }
    out.w = gdk_pixbuf_get_width(p);
    out.h = gdk_pixbuf_get_height(p);
    const int stride = gdk_pixbuf_get_rowstride(p), n = gdk_pixbuf_get_n_channels(p);
    const guchar *px = gdk_pixbuf_get_pixels(p);
    out.rgb.resize(static_cast<size_t>(out.w) * static_cast<size_t>(out.h));
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            const guchar *q =
                px + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * n;
            out.rgb[static_cast<size_t>(y) * static_cast<size_t>(out.w) + x] =
                (uint32_t(q[0]) << 16) | (uint32_t(q[1]) << 8) | q[2];
        }
    g_object_unref(p);
    return true;
}

// The page's picture whole on the screen (its corner within the search box).
bool shown(Display *d, const Picture &page) {
    const int w = kSearchW + page.w, h = kSearchH + page.h;
    XImage *img = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
    if (!img) return false;
    auto px = [&](int x, int y) { return static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF; };
    const int probes[][2] = {{page.w / 2, page.h / 2},
                             {page.w / 4, page.h / 4},
                             {3 * page.w / 4, 3 * page.h / 4},
                             {page.w - 1, page.h - 1},
                             {0, 0}};
    bool found = false;
    for (int y0 = 0; !found && y0 < kSearchH; ++y0)
        for (int x0 = 0; !found && x0 < kSearchW; ++x0) {
            bool ok = true;
            for (auto &p : probes)
                if (px(x0 + p[0], y0 + p[1]) != page.at(p[0], p[1])) {
                    ok = false;
                    break;
                }
            if (!ok) continue;
            int differ = 0;
            for (int y = 0; y < page.h && differ == 0; ++y)
                for (int x = 0; x < page.w; ++x)
                    if (px(x0 + x, y0 + y) != page.at(x, y)) {
                        ++differ;
                        break;
                    }
            found = differ == 0;
        }
    XDestroyImage(img);
    return found;
}

// CPU time the process's threads have used (the scheduler's nanoseconds), in ms.
double cpuMsOf(pid_t pid) {
    double ms = 0;
    std::error_code ec;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) ms += ns / 1e6;
    }
    return ms;
}

struct Start {
    double ms = -1;    // from exec to the whole page on the screen; -1 when it never came (20 s)
    double cpuMs = -1; // CPU time the program had used by then: what a loaded machine must find
};

Start timeToPage(Display *d, const Picture &page, const std::vector<std::string> &args,
                  const std::string &folder, const fs::path &home) {
    fs::remove_all(home / "config"); // a first run: no window placement, no recent list
    const auto t0 = Clock::now();
    const pid_t pid = spawn(args, folder);
    if (!pid) return {};
    Start ms;
    while (Clock::now() - t0 < std::chrono::seconds(20)) {
        if (shown(d, page)) {
            ms.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            ms.cpuMs = cpuMsOf(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop(pid);
    // The next round starts on an empty screen.
    const auto gone = Clock::now();
    while (shown(d, page) && Clock::now() - gone < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 10;
    const std::string quillpane = QP_QUILLPANE;
    std::string beside;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--beside") == 0 && i + 1 < argc) beside = fs::absolute(argv[++i]).string();
    }
    // (Google Benchmark's options, as scripts/bench passes them, are not this program's.)

    char tmpl[] = "/tmp/qp_startup_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path work = tmpl, demo = work / "demo";
    fs::create_directories(demo);
    for (const char *f : {"Start.html", "Main.teq", "Details.teq"})
        fs::copy_file(fs::path(QP_SOURCE_DIR) / "examples/demo" / f, demo / f);
    // The demo's message is longer than its field and would run as a ticker: a short one keeps
    // the page still, so that its picture can be matched.
    std::string values = readFile(fs::path(QP_SOURCE_DIR) / "examples/demo/values.txt");
    const size_t at = values.find("Message=");
    if (at != std::string::npos)
        values.replace(at, values.find('\n', at) - at, "Message=Burner 2 in service.");
    std::ofstream(demo / "init_ppo.ini") << values;
    fs::create_directories(work / "run");
    fs::permissions(work / "run", fs::perms::owner_all);
    setenv("HOME", work.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);

    // A private X server of its own.
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t xvfb =
        spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
               std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24", "-nolisten", "tcp"},
              "", fds[1]);
    close(fds[1]);
    char number[16] = "";
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (!xvfb || n <= 0) {
        std::fprintf(stderr, "bench_desktop_startup: Xvfb did not start\n");
        return 1;
    }
    number[n] = 0;
    number[std::strcspn(number, "\n")] = 0;
    setenv("DISPLAY", (std::string(":") + number).c_str(), 1);
    Display *d = XOpenDisplay(nullptr);
    int status = 1;
    if (d) {
        // The library's own picture of the page, which both programs must show whole.
        const pid_t host = spawn(
            {QP_QPHOST, "--size", "800x480", "--values", "init_ppo.ini", "--png", "page.png", "Start.html"},
            demo.string());
        if (host) waitpid(host, nullptr, 0);
        Picture page;
        if (!loadPng((demo / "page.png").string(), page) || page.w != kPageW || page.h != kPageH) {
            std::fprintf(stderr, "bench_desktop_startup: qphost made no picture of the page\n");
        } else {
            // Rounds alternate the programs, so that a machine whose load changes meets them alike;
            // the ratio of each round is taken beside the ratio of the medians.
            std::vector<double> ours, plain, other, ratios, otherRatios, cpu[3];
            for (int r = 0; r < rounds; ++r) {
                const Start a = timeToPage(d, page, {quillpane, "Start.html"}, demo.string(), work);
                const Start b =
                    timeToPage(d, page, {QP_PLAIN_WINDOW, (demo / "page.png").string()}, demo.string(), work);
                const Start c =
                    beside.empty() ? Start{} : timeToPage(d, page, {beside, "Start.html"}, demo.string(), work);
                if (a.ms > 0) ours.push_back(a.ms), cpu[0].push_back(a.cpuMs);
                if (b.ms > 0) plain.push_back(b.ms), cpu[1].push_back(b.cpuMs);
                if (c.ms > 0) other.push_back(c.ms), cpu[2].push_back(c.cpuMs);
                if (a.ms > 0 && b.ms > 0) ratios.push_back(a.ms / b.ms);
                if (c.ms > 0 && b.ms > 0) otherRatios.push_back(c.ms / b.ms);
                std::printf("round %2d: quillpane %7.1f ms (cpu %6.1f ms)   plain GTK 3 window %7.1f ms (cpu %6.1f ms)",
                            r + 1, a.ms, a.cpuMs, b.ms, b.cpuMs);
                if (!beside.empty()) std::printf("   beside %7.1f ms (cpu %6.1f ms)", c.ms, c.cpuMs);
                std::printf("\n");
                std::fflush(stdout);
            }
            const double mo = median(ours), mp = median(plain);
            std::printf(
                "exec to the demo's start page, median of %d rounds: quillpane %.1f ms, plain GTK 3 window "
                "%.1f ms, ratio %.2f, median of the rounds' ratios %.2f (target: at most 1.2)\n",
                rounds, mo, mp, mp > 0 ? mo / mp : 0.0, median(ratios));
            std::printf("CPU time used by then, medians: quillpane %.1f ms, plain GTK 3 window %.1f ms, ratio %.2f\n",
                        median(cpu[0]), median(cpu[1]), median(cpu[1]) > 0 ? median(cpu[0]) / median(cpu[1]) : 0.0);
            if (!beside.empty())
                std::printf("beside (%s): median %.1f ms, ratio %.2f, median of the rounds' ratios %.2f, cpu %.1f ms\n",
                            beside.c_str(), median(other), mp > 0 ? median(other) / mp : 0.0, median(otherRatios),
                            median(cpu[2]));
            status = ours.size() == static_cast<size_t>(rounds) && plain.size() == static_cast<size_t>(rounds)
                         ? 0
                         : 1;
        }
        XCloseDisplay(d);
    }
    stop(xvfb);
    fs::remove_all(work);
    return status;
}
