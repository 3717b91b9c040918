// The embedded web server side by side with lighttpd (started here on 127.0.0.1 and a free port)
// serving the same folder, loaded on 127.0.0.1 by wrk over kept connections: a small file and a
// 1 MB file at 1, 50 and 200 connections, five rounds with the two servers interleaved, the
// medians of requests/s and their ratio. Then ab (a connection per request, rounds interleaved the
// same way) and readVal requests answered from a host's data server. Targets: at least lighttpd's
// requests/s on the small file at every count, at least 0.8 of it on the 1 MB file; no failed request.
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "services/web_server.h"
#include "values/dataserv.h"

#include "bench_net.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

int readVal(const char *, char *value, int size) {
    std::snprintf(value, static_cast<size_t>(size), "21.5");
    return 1;
}
int writeVal(const char *, const char *) {
    return 1;
}

struct Result {
    double rps = 0, p99ms = 0;
    long failed = 0; // socket errors, time-outs and non-2xx answers
    bool ok = false;
};

double toMs(const char *text) {
    double v = std::atof(text);
    if (std::strstr(text, "us")) return v / 1000;
    if (std::strstr(text, "ms")) return v;
    if (std::strstr(text, "s")) return v * 1000;
    return v;
}

// wrk for two seconds: its requests/s, 99 % latency and failures.
Result wrk(int port, const char *path, int connections) {
    std::string cmd = "wrk --latency --timeout 10s -t" + std::to_string(connections > 1 ? 4 : 1) + " -c" +
                      std::to_string(connections) + " -d2s 'http://127.0.0.1:" + std::to_string(port) + path +
                      "' 2>&1";
    Result r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        if (const char *s = std::strstr(line, "Requests/sec:")) r.rps = std::atof(s + 13), r.ok = true;
        if (const char *s = std::strstr(line, " 99%")) r.p99ms = toMs(s + 4);
        if (const char *s = std::strstr(line, "Non-2xx or 3xx responses:")) r.failed += std::atol(s + 25);
        if (const char *s = std::strstr(line, "Socket errors:")) {
            long connect = 0, read = 0, write = 0, timeout = 0;
            std::sscanf(s, "Socket errors: connect %ld, read %ld, write %ld, timeout %ld", &connect, &read, &write,
                        &timeout);
            r.failed += connect + read + write + timeout;
        }
    }
    pclose(p);
    return r;
}

// ab, a new connection per request: requests/s and failed requests (non-2xx answers included).
Result ab(int port, const char *path, int connections, int requests) {
    std::string cmd = "ab -q -r -s 10 -c " + std::to_string(connections) + " -n " + std::to_string(requests) +
                      " 'http://127.0.0.1:" + std::to_string(port) + path + "' 2>&1";
    Result r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char line[512];
    long complete = 0;
    while (std::fgets(line, sizeof line, p)) {
        if (const char *s = std::strstr(line, "Requests per second:")) r.rps = std::atof(s + 20), r.ok = true;
        if (const char *s = std::strstr(line, "Complete requests:")) complete = std::atol(s + 18);
        if (const char *s = std::strstr(line, "Failed requests:")) r.failed += std::atol(s + 16);
        if (const char *s = std::strstr(line, "Non-2xx responses:")) r.failed += std::atol(s + 18);
        if (const char *s = std::strstr(line, "99%")) r.p99ms = std::atof(s + 3);
    }
    pclose(p);
    if (r.ok && complete < requests) r.failed += requests - complete;
    return r;
}

void row(const std::string &what, const Result &own, const Result *peer) {
    std::printf("  %-32s own %8.0f req/s  p99 %8.2f ms  failed %5ld", what.c_str(), own.rps, own.p99ms, own.failed);
    if (peer && peer->ok)
        std::printf("  | lighttpd %8.0f req/s  p99 %8.2f ms  failed %5ld  | ratio %.2f", peer->rps, peer->p99ms,
                    peer->failed, peer->rps > 0 ? own.rps / peer->rps : 0.0);
    std::printf("%s\n", own.ok ? "" : "   (did not run)");
}

std::string label(const char *what, int c) {
    return std::string(what) + ", " + std::to_string(c) + (c == 1 ? " connection" : " connections");
}

// The median run of several by requests/s (its latency and failures with it; failures summed).
Result median(std::vector<Result> runs) {
    std::sort(runs.begin(), runs.end(), [](const Result &a, const Result &b) { return a.rps < b.rps; });
    Result m = runs[runs.size() / 2];
    m.failed = 0;
    for (const Result &r : runs) m.failed += r.failed, m.ok = m.ok && r.ok;
    return m;
}

} // namespace

int main() {
    // A thousand connections need as many descriptors in each program: the hard limit is taken.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (std::system("wrk --version > /dev/null 2>&1") > 256) {
        std::printf("bench_web_server: wrk not found (scripts/setup bench installs it)\n");
        return 0;
    }
    char dirTemplate[] = "/tmp/qpbench_web.XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate, www = dir + "/www";
    mkdir(www.c_str(), 0755);
    FILE *f = std::fopen((www + "/small.txt").c_str(), "w");
    for (int i = 0; i < 8; i++) std::fputs("Level=42 Pump=1 Valve=0 Temp=21.5 Flow=3.25 Alarm=0 Mode=2\n", f);
    std::fclose(f);
    f = std::fopen((www + "/large.bin").c_str(), "w");
    for (int i = 0; i < 1024; i++) {
        char block[1024];
        std::memset(block, 'a' + i % 26, sizeof block);
        std::fwrite(block, 1, sizeof block, f);
    }
    std::fclose(f);

    // lighttpd on the same folder.
    const int lport = qpb::freePort();
    std::string conf = dir + "/lighttpd.conf";
    f = std::fopen(conf.c_str(), "w");
    std::fprintf(f, "server.document-root = \"%s\"\nserver.port = %d\nserver.bind = \"127.0.0.1\"\n"
                    "server.errorlog = \"%s/error.log\"\nserver.max-keep-alive-requests = 100000\n"
                    "server.max-connections = 1024\n"
                    "mimetype.assign = (\".txt\" => \"text/plain\", \".bin\" => \"application/octet-stream\")\n",
                 www.c_str(), lport, dir.c_str());
    std::fclose(f);
    const char *lighttpd = access("/usr/sbin/lighttpd", X_OK) == 0 ? "/usr/sbin/lighttpd" : "lighttpd";
    char *args[] = {const_cast<char *>(lighttpd), const_cast<char *>("-D"), const_cast<char *>("-f"), conf.data(),
                    const_cast<char *>("-m"), const_cast<char *>("/usr/lib/lighttpd"), nullptr};
    pid_t server = -1;
    if (posix_spawnp(&server, lighttpd, nullptr, nullptr, args, environ) != 0) server = -1;
    for (int i = 0; i < 300 && server > 0 && !qpb::answers(lport); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // The engine's server on the same folder, values from a host's data server.
    CFG_setDefaults();
    SYS_setWorkingDir((dir + "/").c_str());
    QPL_DataservCallbacks cb{100, readVal, writeVal};
    EXTDS_setCallbacks(&cb);
    const int port = qpb::freePort();
    if (WEB_start(port) != 1) {
        std::printf("bench_web_server: the server did not start\n");
        return 1;
    }

    bool peer = server > 0 && qpb::answers(lport);
    constexpr int kRounds = 5;
    std::printf("bench_web_server: wrk 2 s over kept connections, %d rounds interleaved with lighttpd, medians%s\n",
                kRounds, peer ? "" : " (lighttpd not running)");
    struct Case {
        const char *what, *path;
        double goal;
    };
    for (const Case &k : {Case{"small file", "/small.txt", 1.0}, Case{"1 MB file", "/large.bin", 0.8}}) {
        for (int c : {1, 50, 200}) {
            std::vector<Result> own, l;
            for (int round = 0; round < kRounds; round++) {
                // Who goes first alternates, so that neither always meets a machine warmed by the other.
                if (round % 2 == 0 || !peer) own.push_back(wrk(port, k.path, c));
                if (peer) l.push_back(wrk(lport, k.path, c));
                if (round % 2 == 1 && peer) own.push_back(wrk(port, k.path, c));
            }
            const Result o = median(own), m = peer ? median(l) : Result{};
            row(label(k.what, c), o, peer ? &m : nullptr);
            if (peer && m.rps > 0)
                std::printf("    goal %.1fx: %s\n", k.goal, o.rps >= k.goal * m.rps && o.failed == 0 ? "met" : "MISSED");
        }
    }
    const bool haveAb = std::system("ab -V > /dev/null 2>&1") == 0;
    for (int c : {1, 50}) {
        if (!haveAb) break;
        std::vector<Result> own, l;
        for (int round = 0; round < kRounds; round++) {
            if (round % 2 == 0 || !peer) own.push_back(ab(port, "/small.txt", c, 5000));
            if (peer) l.push_back(ab(lport, "/small.txt", c, 5000));
            if (round % 2 == 1 && peer) own.push_back(ab(port, "/small.txt", c, 5000));
        }
        const Result o = median(own), m = peer ? median(l) : Result{};
        row(label("small file, ab", c), o, peer ? &m : nullptr);
    }
    for (int c : {1, 50}) {
        Result own = wrk(port, "/cgi-bin/readVal.exe?Temp", c);
        row(label("readVal, wrk", c), own, nullptr);
    }
    WEB_stop();
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
