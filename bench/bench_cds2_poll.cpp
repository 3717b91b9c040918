// The CODESYS V2 poll on the road a user takes: a host of libqplib.so opens the simulated
// controller's WebVisu start page, whose page shows 1,200 variables (text displays), and the
// engine polls them with the session's own variables (1,202 values, three posts of 500, 500 and
// 202 per cycle). Side by side, libcurl in this process posts the same three bodies on one kept
// connection, back to back and again at the engine's pace. Five rounds, interleaved; the medians
// of the CPU each spent per poll cycle (the engine thread's own, and libcurl's thread's), of the
// wall time of a cycle, and their ratios. Both request paths of the engine are measured: libcurl (the default, "mfc_http_en" 3)
// and the own client (0).
//
//   bench_cds2_poll [--only=libcurl|own] [--rounds=N] [--seconds=S]
// --only measures one path of the engine and leaves the peer out (for a profile).
#include "qplib.h"

#include "bench_net.h"
#include "curl_peer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kVariables = 1200;
constexpr int kPeriodMs = 100; // the start page's UPDATETIME
int g_rounds = 5;
double g_seconds = 3.0;

// The project: the start page, "visu_ini.xml" with the variables and "currentvisu", and the page
// MAIN with one text display per variable, 40 to a row.
void writeProject(const std::string &plc) {
    std::ofstream(plc + "/webvisu.htm")
        << "<html><body>\n<applet code=\"webvisu.class\" codebase=\".\" name=\"webvisu\" width=\"1024\" "
           "height=\"768\">\n<param name=\"STARTVISU\" value=\"MAIN\">\n<param name=\"UPDATETIME\" value=\"100\">\n"
           "<param name=\"USECURRENTVISU\" value=\"TRUE\">\n<param name=\"ENCODINGSTRING\" value=\"windows-1252\">\n"
           "</applet>\n</body></html>\n";
    std::string ini = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visu-ini-file>\n<download-id>1</download-id>\n"
                      "<variablelist>\n<variable name=\".CurrentVisu\">4,9000,21,8</variable>\n";
    for (int i = 0; i < kVariables; i++)
        ini += "<variable name=\"PLC_PRG.V" + std::to_string(i) + "\">4," + std::to_string(i * 2) + ",2,1</variable>\n";
    ini += "</variablelist>\n</visu-ini-file>\n";
    std::ofstream(plc + "/visu_ini.xml") << ini;
    std::string page = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>1024,768</size>\n";
    for (int i = 0; i < kVariables; i++) {
        const int x = (i % 40) * 25, y = (i / 40) * 25;
        page += "<element type=\"simple\">\n<simple-shape>rectangle</simple-shape>\n<rect>" + std::to_string(x) + "," +
                std::to_string(y) + "," + std::to_string(x + 24) + "," + std::to_string(y + 24) +
                "</rect>\n<text-format>%d</text-format>\n<text-display><expr><var>PLC_PRG.V" + std::to_string(i) +
                "</var></expr></text-display>\n</element>\n";
    }
    std::ofstream(plc + "/main.xml") << page + "</visualisation>\n";
}

// The controller on a free port with every variable's value: its port, or 0.
int startController(const std::string &root, pid_t *pid) {
    const std::string values = root + "/values.txt";
    {
        std::ofstream f(values);
        f << "4,9000,21,8=MAIN\n";
        for (int i = 0; i < kVariables; i++) f << "4," << i * 2 << ",2,1=" << i << "\n";
    }
    int out[2];
    if (pipe(out) != 0) return 0;
    const std::string script = std::string(QP_SOURCE_DIR) + "/tests/peers/controllers/codesys_v2_controller.py";
    const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::string rootArg = root, valuesArg = values;
    char *args[] = {const_cast<char *>(python), const_cast<char *>(script.c_str()), const_cast<char *>("--root"),
                    rootArg.data(), const_cast<char *>("--log"), const_cast<char *>("/dev/null"),
                    const_cast<char *>("--values"), valuesArg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int spawned = posix_spawnp(pid, python, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) return 0;
    char line[32] = "";
    FILE *p = fdopen(out[0], "r");
    const bool read = p && std::fgets(line, sizeof line, p);
    if (p) std::fclose(p);
    return read ? std::atoi(line) : 0;
}

// The engine thread's id ("qp-engine"), or 0.
pid_t engineThread() {
    DIR *d = opendir("/proc/self/task");
    if (!d) return 0;
    pid_t found = 0;
    while (dirent *e = readdir(d)) {
        char comm[32] = "";
        std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm").getline(comm, sizeof comm);
        if (std::strcmp(comm, "qp-engine") == 0) found = pid_t(std::atol(e->d_name));
    }
    closedir(d);
    return found;
}

// CPU milliseconds of a thread of this process (the kernel's per-thread CPU clock).
double threadCpuMs(pid_t tid) {
    const clockid_t clock = clockid_t((~unsigned(tid) << 3) | 6); // per thread, scheduler clock
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return -1;
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The controller's count of protocol posts.
long postsSoFar(const std::string &host) {
    qpb::CurlGetter get("http://" + host + "/__control?get=requests");
    return get.fetch() ? std::atol(get.reply().c_str()) : -1;
}

struct Figures {
    double cpuMsPerCycle = 0, wallMsPerCycle = 0;
};

// The engine on the start page with a request path; rounds of g_seconds each through fn.
struct Engine {
    std::string folder;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(1024 * 768);
    QPL_Status status{};
    pid_t tid = 0;

    bool start(const std::string &url, const char *path) {
        char pattern[] = "/tmp/qpbench_cds2poll.XXXXXX";
        if (!mkdtemp(pattern)) return false;
        folder = std::string(pattern) + "/";
        std::ofstream(folder + "qplib.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                                               "<uQuill>\n  <version>148</version>\n  <mfc_http_en>"
                                            << path << "</mfc_http_en>\n  <keep_alive>1</keep_alive>\n</uQuill>\n";
        status.version = 20;
        QPL_setWorkingDir(folder.c_str());
        if (QPL_init(0) != 1) return false;
        QPL_setURL(url.c_str());
        QPL_start();
        // Up when the engine runs with valid values and its thread is found.
        for (int i = 0; i < 3000; i++) {
            pump();
            if (status.state == 100 && (tid = engineThread()) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void pump() {
        const int code = QPL_update(&status);
        if (code == QPL_UPDATE_PAINT || code == QPL_UPDATE_RESIZE) {
            QPL_Surface s{1, 1024, 768, 1024 * 4, pixels.data()};
            QPL_paint(&s, 1024, 768);
        }
    }
    // One round: the engine thread's CPU and the wall time per poll cycle (three posts).
    Figures round(const std::string &host) {
        const long p0 = postsSoFar(host);
        const double c0 = threadCpuMs(tid);
        const auto t0 = std::chrono::steady_clock::now();
        while (qpb::msSince(t0) < g_seconds * 1000) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // as the control's timer
        }
        const double cpu = threadCpuMs(tid) - c0, wall = qpb::msSince(t0);
        const long cycles = (postsSoFar(host) - p0) / 3;
        Figures f;
        if (cycles > 0) f.cpuMsPerCycle = cpu / double(cycles), f.wallMsPerCycle = wall / double(cycles);
        return f;
    }
    void stop() {
        QPL_close();
        QPL_uninit();
        std::system(("rm -rf '" + folder + "'").c_str());
    }
};

} // namespace

int main(int argc, char **argv) {
    const char *only = "";
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0) g_rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--seconds=", 10) == 0) g_seconds = std::max(0.5, std::atof(argv[i] + 10));
    }
    char rootTemplate[] = "/tmp/qpbench_cds2root.XXXXXX";
    if (!mkdtemp(rootTemplate)) return 1;
    const std::string root = rootTemplate;
    if (std::system(("mkdir -p '" + root + "/plc'").c_str()) != 0) return 1;
    writeProject(root + "/plc");
    pid_t server = -1;
    const int port = startController(root, &server);
    if (port <= 0) return 1;
    const std::string host = "127.0.0.1:" + std::to_string(port);

    // The peer's three bodies: what the engine sends, the session's "currentvisu" last.
    std::string bodies[3];
    auto record = [](int index, const std::string &address) {
        std::string r = std::to_string(index) + "|" + address + "|";
        for (char &c : r)
            if (c == ',') c = '|';
        return r;
    };
    for (int b = 0; b < 3; b++) {
        const int first = b * 500, count = b < 2 ? 500 : kVariables + 2 - 1000;
        bodies[b] = "|0|" + std::to_string(count) + "|";
        for (int i = 0; i < count; i++) {
            const int v = first + i;
            bodies[b] += record(i, v < kVariables ? "4," + std::to_string(v * 2) + ",2,1" : "4,9000,21,8");
        }
    }
    qpb::CurlPoster curl("http://" + host + "/plc/webvisu.htm", "text/plain");
    int curlFailures = 0;
    // Back to back, and at the engine's pace (a cycle each period, the page's UPDATETIME): a
    // thread that wakes for a cycle ten times a second meets its caches cold, as the engine does.
    auto curlRound = [&](bool paced) {
        const double c0 = qpb::threadCpuMs();
        const auto t = std::chrono::steady_clock::now();
        int cycles = 0;
        for (; qpb::msSince(t) < g_seconds * 1000; cycles++) {
            const auto cycle = std::chrono::steady_clock::now();
            for (const std::string &b : bodies)
                if (!curl.post(b)) curlFailures++;
            if (paced) std::this_thread::sleep_until(cycle + std::chrono::milliseconds(kPeriodMs));
        }
        return Figures{(qpb::threadCpuMs() - c0) / cycles, qpb::msSince(t) / cycles};
    };

    std::printf("bench_cds2_poll: %d CODESYS V2 variables shown on a page, polled by the engine thread (1,202 values "
                "with the session's, 3 posts per cycle); %d rounds of %.0f s interleaved with libcurl, medians\n",
                kVariables, g_rounds, g_seconds);
    int failed = 0;
    for (const char *path : {"libcurl", "own"}) {
        if (only[0] && std::strcmp(only, path) != 0) continue;
        Engine engine;
        if (!engine.start("http://" + host + "/plc/webvisu.htm", std::strcmp(path, "own") == 0 ? "0" : "3")) {
            std::printf("  engine (%s): the page did not run\n", path);
            engine.stop();
            failed = 1;
            continue;
        }
        std::vector<double> ownCpu, ownWall, peerCpu, peerWall, pacedCpu;
        for (int r = 0; r < g_rounds; r++) {
            auto own = [&] {
                const Figures f = engine.round(host);
                ownCpu.push_back(f.cpuMsPerCycle), ownWall.push_back(f.wallMsPerCycle);
            };
            if (r % 2 == 0) own();
            if (!only[0]) {
                // The engine waits meanwhile: a held host (QPL_stop) polls nothing.
                QPL_stop();
                const Figures p = curlRound(false);
                pacedCpu.push_back(curlRound(true).cpuMsPerCycle);
                QPL_resume();
                peerCpu.push_back(p.cpuMsPerCycle), peerWall.push_back(p.wallMsPerCycle);
            }
            if (r % 2 == 1) own();
        }
        engine.stop();
        const double oc = qpb::median(ownCpu), ow = qpb::median(ownWall);
        std::printf("  engine (%-7s) CPU %7.3f ms per cycle, wall %7.2f ms\n", path, oc, ow);
        if (!peerCpu.empty()) {
            const double pc = qpb::median(peerCpu), pw = qpb::median(peerWall);
            std::printf("  libcurl           CPU %7.3f ms per cycle, wall %7.2f ms (%d failed)\n", pc, pw, curlFailures);
            std::printf("  ratio engine/libcurl (%s): CPU %.2f (goal: at most 2.00), wall %.2f\n", path, oc / pc,
                        ow / pw);
            const double paced = qpb::median(pacedCpu);
            std::printf("  libcurl at the engine's pace (a cycle each %d ms): CPU %7.3f ms per cycle, ratio %.2f\n",
                        kPeriodMs, paced, oc / paced);
        }
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::system(("rm -rf '" + root + "'").c_str());
    return failed;
}
