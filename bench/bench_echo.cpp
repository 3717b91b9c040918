// Input to its echo on the screen while the controller is slow, through libqplib.so as a host
// drives it (QPL_update every 5 ms, QPL_paint on code 1): the demo's controls page with its values
// from the simulated controller, which answers every request after a delay (arguments: the
// delays in ms; default 0, 1000 and 2500). A press on the burner mode's field opens its list, the
// next closes it: the time from the press to the first frame that differs, 12 presses spread over
// the poll's wait. Reported per delay: median and worst. Target: a frame or two (well under
// 100 ms) whatever the delay; the controller's answer time is no part of it.
#include "bench_peer.h"
#include "qplib.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// A control request to the simulated controller (GET /__control?cmd=...), its answer awaited.
void control(const qpb::Peer &plc, const std::string &query) {
    const std::string cmd = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(plc.port) + "; printf 'GET /__control?" +
                            query + " HTTP/1.0\\r\\n\\r\\n' >&3; cat <&3 >/dev/null";
    const char *argv[] = {"bash", "-c", cmd.c_str(), nullptr};
    pid_t p;
    if (posix_spawnp(&p, "bash", nullptr, nullptr, const_cast<char **>(argv), environ) == 0) waitpid(p, nullptr, 0);
}

void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::string project() {
    std::string dir = (std::filesystem::temp_directory_path() / "qp_bench_echo.XXXXXX").string();
    if (!mkdtemp(dir.data())) return "";
    dir += "/";
    const std::string demo = std::string(QP_SOURCE_DIR) + "/examples/demo/";
    for (const auto &f : std::filesystem::directory_iterator(demo))
        std::filesystem::copy_file(f.path(), dir + f.path().filename().string());
    write(dir + "qplib.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<uQuill><version>148</version>"
                             "<debug_level>0</debug_level><sip>1</sip></uQuill>\n");
    return dir;
}

// The host's side: the frames the engine offers, painted into pixels.
struct Screen {
    QPL_Status st{};
    std::vector<uint32_t> pixels;
    Screen() { st.version = QPL_STATUS_VERSION; }
    bool poll() { // 1 when a frame was painted
        const int code = QPL_update(&st);
        if (code == QPL_UPDATE_RESIZE || pixels.size() != size_t(std::max(st.viewWidth, 0)) * size_t(std::max(st.viewHeight, 0)))
            pixels.assign(size_t(std::max(st.viewWidth, 0)) * size_t(std::max(st.viewHeight, 0)), 0u);
        if ((code != QPL_UPDATE_PAINT && code != QPL_UPDATE_RESIZE) || pixels.empty()) return false;
        QPL_Surface s{1, st.viewWidth, st.viewHeight, st.viewWidth * 4, pixels.data()};
        return QPL_paint(&s, st.viewWidth, st.viewHeight) == 1;
    }
    // Milliseconds until a painted frame differs from the pixels now; -1 after boundMs.
    double untilChanged(Clock::time_point from, int boundMs) {
        const std::vector<uint32_t> before = pixels;
        while (Clock::now() < from + std::chrono::milliseconds(boundMs)) {
            if (poll() && pixels != before) return qpb::msSince(from);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    void settle(int ms) {
        for (const auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
            poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

struct Echo {
    bool shown = false;
    std::vector<double> echoMs;
};

Echo measure(int delayMs) {
    Echo e;
    const std::string folder = project();
    qpb::Peer plc("controller/controller.py", {"--root", folder, "--values", folder + "values.txt"});
    if (!plc.ok()) return e;
    QPL_setWorkingDir(folder.c_str());
    QPL_init(0);
    const std::string url = "http://127.0.0.1:" + std::to_string(plc.port) + "/Controls.html";
    QPL_setURL(url.c_str());
    QPL_start();
    Screen screen;
    for (const auto by = Clock::now() + std::chrono::seconds(30); Clock::now() < by && screen.st.state < 100;)
        screen.settle(20);
    e.shown = screen.st.state >= 100;
    if (e.shown) {
        screen.settle(1000);
        control(plc, "delay&ms=" + std::to_string(delayMs));
        screen.settle(delayMs / 2 + 200); // a poll waits for its answer
        // The burner mode's list opens at a press on its field and closes at the next.
        for (int i = 0; i < 12; ++i) {
            const auto press = Clock::now();
            QPL_mouseDown(710, 208);
            QPL_mouseUp(710, 208);
            e.echoMs.push_back(screen.untilChanged(press, 30000));
            // The next press lands elsewhere in the poll's wait.
            screen.settle(97 + (i * 211) % (delayMs + 1));
        }
        control(plc, "delay&ms=0");
    }
    QPL_close();
    QPL_uninit();
    plc.stop();
    std::filesystem::remove_all(folder);
    return e;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<int> delays;
    for (int i = 1; i < argc; ++i) delays.push_back(std::max(0, std::atoi(argv[i])));
    if (delays.empty()) delays = {0, 1000, 2500};
    std::printf("== input to echo on the demo's controls page, by the controller's answer time\n");
    for (int delay : delays) {
        const Echo e = measure(delay);
        if (!e.shown) {
            std::printf("  answers after %4d ms: the page did not show\n", delay);
            continue;
        }
        std::vector<double> d = e.echoMs;
        const bool lost = std::find(d.begin(), d.end(), -1.0) != d.end();
        std::sort(d.begin(), d.end());
        std::printf("  answers after %4d ms: press shown after median %7.1f ms, worst %7.1f ms%s\n", delay,
                    d.empty() ? -1 : d[d.size() / 2], d.empty() ? -1 : d.back(),
                    lost ? "   (a press was not shown within 30 s)" : "");
    }
    return 0;
}
