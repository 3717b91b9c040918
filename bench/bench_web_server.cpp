// The embedded web server side by side with lighttpd (started here on 127.0.0.1 and a free port)
// serving the same folder, loaded on 127.0.0.1 by wrk over kept connections: a small file and a
// 1 MB file at 1, 50 and 200 connections, five rounds with the two servers interleaved, the
// medians of requests/s and their ratio, with wrk's latency percentiles and each server's CPU time
// per request (of its serving thread, in and out of the kernel). Then ab (a connection per
// request, rounds interleaved the same way) and readVal requests answered from a host's data
// server. Targets: at least lighttpd's requests/s on the small file at every count, at least 0.8
// of it on the 1 MB file; at one connection a p99 at most 1.5 times lighttpd's; no failed request.
//
//   bench_web_server [--server-cpu=N] [--client-cpu=M[,M2...]] [--fifo] [--rounds=R]
//                    [--only=small|large] [--connections=1,50] [--verbose] [--serve=S]
// The servers (this process and lighttpd) on core N, wrk on the cores M (the request-by-request
// client on the first), so that the two never meet a scheduler that moves them; --only and
// --connections pick the cases (0 connections: only the request-by-request run), --verbose prints
// every round and every request over 1 ms. --serve keeps both servers up for S seconds with no load
// of their own (their ports and processes printed) for a client and a profiler of one's choice.
//
// The 1 MB file: one core of wrk copies less than a server sends, so the servers' own limit shows
// only with wrk on several cores (--server-cpu=5 --client-cpu=1,2,6,7 --fifo). Then each server's
// thread keeps its core busy, nearly all of it in the kernel under sendfile, and the CPU time per
// request tells what each costs where requests/s alone tells mostly how busy the machine was.
//
// At one connection every stall of the server or of the client shows: on a core that other
// programs share, a woken server may wait a scheduler slice (3 to 4 ms measured here) for what runs
// there, and wrk counts each such stall again for every request it kept from being sent, so a
// handful of them in 2 s make a p99 of milliseconds for whichever server they hit. The
// request-by-request run counts the stalls themselves. --fifo runs the servers and the clients
// under SCHED_FIFO (root), so that the programs sharing the cores come between them far less
// (their kernel work, a fork or an exec, still holds a core for a millisecond or so). Use it for
// the one-connection cases; at 50 and 200 the server keeps its core busy and would crowd out the
// others.
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "services/web_server.h"
#include "values/dataserv.h"

#include "bench_net.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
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
    double rps = 0, p50ms = 0, p99ms = 0, maxMs = 0;
    double cpuUs = 0; // the server's CPU time per request (0: not measured)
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

struct Options {
    int serverCpu = -1, rounds = 5;
    std::string clientCpus; // for taskset: "6" or "1,2,6,7"
    int serve = 0;          // seconds both servers stay up without a load of ours
    bool fifo = false;
    const char *only = nullptr; // "small" or "large"
    std::vector<int> connections{1, 50, 200};
    bool verbose = false; // every round printed
};
Options g_opt;
constexpr double kP99Goal = 1.5; // one connection: p99 at most this times lighttpd's

std::string clientPrefix() {
    return g_opt.clientCpus.empty() ? "" : "taskset -c " + g_opt.clientCpus + " ";
}

// CPU time in ns of a thread or a process so far (its scheduler account), 0 when unknown.
long long cpuNs(const std::string &schedstat) {
    long long ns = 0;
    FILE *f = std::fopen(schedstat.c_str(), "r");
    if (!f) return 0;
    if (std::fscanf(f, "%lld", &ns) != 1) ns = 0;
    std::fclose(f);
    return ns;
}

// The scheduler account of this process's thread of that name.
std::string threadStat(const char *name) {
    std::string found;
    DIR *tasks = opendir("/proc/self/task");
    while (dirent *e = tasks ? readdir(tasks) : nullptr) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        char comm[32] = "";
        FILE *f = std::fopen((task + "/comm").c_str(), "r");
        if (!f) continue;
        const bool match = std::fgets(comm, sizeof comm, f) && std::strncmp(comm, name, std::strlen(name)) == 0;
        std::fclose(f);
        if (match) found = task + "/schedstat";
    }
    if (tasks) closedir(tasks);
    return found;
}

std::string loadAverage() {
    char text[64] = "";
    FILE *f = std::fopen("/proc/loadavg", "r");
    if (f) {
        if (!std::fgets(text, sizeof text, f)) text[0] = 0;
        std::fclose(f);
    }
    text[std::strcspn(text, "\n")] = 0;
    return text;
}

// wrk for two seconds: its requests/s, latency percentiles and failures, and the CPU time per
// request of the server whose scheduler account is given.
Result wrk(int port, const char *path, int connections, const std::string &serverStat = "") {
    std::string cmd = clientPrefix() + "wrk --latency --timeout 10s -t" + std::to_string(connections > 1 ? 4 : 1) +
                      " -c" + std::to_string(connections) + " -d2s 'http://127.0.0.1:" + std::to_string(port) +
                      path + "' 2>&1";
    Result r;
    const long long cpuBefore = serverStat.empty() ? 0 : cpuNs(serverStat);
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char line[512];
    long requests = 0;
    while (std::fgets(line, sizeof line, p)) {
        if (std::strstr(line, " requests in ")) requests = std::atol(line);
        if (const char *s = std::strstr(line, "Requests/sec:")) r.rps = std::atof(s + 13), r.ok = true;
        if (const char *s = std::strstr(line, " 50%")) r.p50ms = toMs(s + 4);
        if (const char *s = std::strstr(line, " 99%")) r.p99ms = toMs(s + 4);
        if (const char *s = std::strstr(line, "Latency ")) {
            // "Latency  avg  stdev  max  +/- stdev": the third figure.
            char avg[32], dev[32], max[32];
            if (std::sscanf(s + 8, "%31s %31s %31s", avg, dev, max) == 3) r.maxMs = toMs(max);
        }
        if (const char *s = std::strstr(line, "Non-2xx or 3xx responses:")) r.failed += std::atol(s + 25);
        if (const char *s = std::strstr(line, "Socket errors:")) {
            long connect = 0, read = 0, write = 0, timeout = 0;
            std::sscanf(s, "Socket errors: connect %ld, read %ld, write %ld, timeout %ld", &connect, &read, &write,
                        &timeout);
            r.failed += connect + read + write + timeout;
        }
    }
    pclose(p);
    if (cpuBefore > 0 && requests > 0) r.cpuUs = static_cast<double>(cpuNs(serverStat) - cpuBefore) / 1000 / requests;
    return r;
}

// One client that sends its next request as soon as the last reply is in, over one kept
// connection, on the client's core: every request's own latency, with no correction for the
// requests a stall kept from being sent (wrk adds those), and when each slow one began, so that a
// stall can be laid beside a scheduler trace (CLOCK_MONOTONIC, as `perf record -k mono`).
struct Serial {
    double rps = 0, p50us = 0, p99us = 0, p999us = 0, maxUs = 0;
    long requests = 0, over1ms = 0, failed = 0;
    std::vector<std::pair<double, double>> slow; // start (s, monotonic) and latency (ms) of those over 1 ms
};

Serial serial(int port, const char *path, double seconds) {
    Serial out;
    std::thread client([&] {
        if (!g_opt.clientCpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(std::atoi(g_opt.clientCpus.c_str()), &set);
            pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        }
        // lighttpd ends a kept connection after some tens of thousands of requests: the client
        // connects again, outside the time of any request.
        auto open = [port] {
            int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                close(s);
                return -1;
            }
            int one = 1;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return s;
        };
        int s = open();
        if (s < 0) {
            out.failed = 1;
            return;
        }
        const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        std::vector<double> us;
        us.reserve(200000);
        std::vector<char> buf(1 << 16);
        using Clock = std::chrono::steady_clock;
        const Clock::time_point begin = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - begin).count() < seconds) {
            const Clock::time_point t0 = Clock::now();
            if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) break;
            size_t have = 0, need = 0;
            while (!need || have < need) {
                ssize_t n = recv(s, buf.data() + have, buf.size() - have, 0);
                if (n <= 0) break;
                have += static_cast<size_t>(n);
                if (need) continue;
                const char *end = static_cast<const char *>(memmem(buf.data(), have, "\r\n\r\n", 4));
                const char *length = static_cast<const char *>(memmem(buf.data(), have, "Content-Length:", 15));
                if (end && length)
                    need = static_cast<size_t>(end + 4 - buf.data()) + std::strtoul(length + 15, nullptr, 10);
                if (need > buf.size()) break;
            }
            if (!need || have != need || std::memcmp(buf.data(), "HTTP/1.", 7) ||
                std::memcmp(buf.data() + 9, "200", 3)) {
                out.failed++;
                break;
            }
            const double t = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            if (memmem(buf.data(), need, "Connection: close", 17)) {
                close(s);
                if ((s = open()) < 0) break;
            }
            us.push_back(t);
            if (t > 1000) {
                out.over1ms++;
                out.slow.emplace_back(std::chrono::duration<double>(t0.time_since_epoch()).count(), t / 1000);
            }
        }
        const double total = std::chrono::duration<double>(Clock::now() - begin).count();
        if (s >= 0) close(s);
        if (us.empty()) return;
        out.requests = static_cast<long>(us.size());
        out.rps = static_cast<double>(us.size()) / total;
        std::sort(us.begin(), us.end());
        auto at = [&](double q) {
            return us[std::min(us.size() - 1, static_cast<size_t>(q * static_cast<double>(us.size())))];
        };
        out.p50us = at(0.5), out.p99us = at(0.99), out.p999us = at(0.999), out.maxUs = us.back();
    });
    client.join();
    return out;
}

void serialRow(const char *who, const Serial &r) {
    std::printf("    %-9s %8.0f req/s  p50 %5.0f  p99 %6.0f  p99.9 %6.0f  max %7.0f us  over 1 ms %4ld of %7ld"
                "  failed %ld\n",
                who, r.rps, r.p50us, r.p99us, r.p999us, r.maxUs, r.over1ms, r.requests, r.failed);
    if (!g_opt.verbose) return;
    for (const auto &[start, ms] : r.slow) std::printf("      slow request at %.6f: %.2f ms\n", start, ms);
}

// ab, a new connection per request: requests/s and failed requests (non-2xx answers included).
Result ab(int port, const char *path, int connections, int requests) {
    std::string cmd = clientPrefix() + "ab -q -r -s 10 -c " + std::to_string(connections) + " -n " +
                      std::to_string(requests) + " 'http://127.0.0.1:" + std::to_string(port) + path + "' 2>&1";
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
        if (const char *s = std::strstr(line, "  50%")) r.p50ms = std::atof(s + 5);
        if (const char *s = std::strstr(line, "  99%")) r.p99ms = std::atof(s + 5);
    }
    pclose(p);
    if (r.ok && complete < requests) r.failed += requests - complete;
    return r;
}

void row(const std::string &what, const Result &own, const Result *peer) {
    std::printf("  %-32s own %8.0f req/s  p50 %6.3f  p99 %7.3f  max %7.2f ms  failed %4ld", what.c_str(), own.rps,
                own.p50ms, own.p99ms, own.maxMs, own.failed);
    if (own.cpuUs > 0) std::printf("  cpu %6.1f us/req", own.cpuUs);
    if (peer && peer->ok) {
        std::printf("  | lighttpd %8.0f req/s  p50 %6.3f  p99 %7.3f  max %7.2f ms  failed %4ld", peer->rps, peer->p50ms,
                    peer->p99ms, peer->maxMs, peer->failed);
        if (peer->cpuUs > 0) std::printf("  cpu %6.1f us/req", peer->cpuUs);
        std::printf("  | ratio %.2f", peer->rps > 0 ? own.rps / peer->rps : 0.0);
    }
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

bool parse(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        auto value = [&](const char *name) -> const char * {
            const size_t n = std::strlen(name);
            return std::strncmp(a, name, n) == 0 && a[n] == '=' ? a + n + 1 : nullptr;
        };
        if (const char *v = value("--server-cpu")) g_opt.serverCpu = std::atoi(v);
        else if (const char *v = value("--client-cpu")) g_opt.clientCpus = v;
        else if (const char *v = value("--serve")) g_opt.serve = std::max(1, std::atoi(v));
        else if (const char *v = value("--rounds")) g_opt.rounds = std::max(1, std::atoi(v));
        else if (const char *v = value("--only")) g_opt.only = v;
        else if (const char *v = value("--connections")) {
            g_opt.connections.clear();
            for (const char *p = v; *p; p = std::strchr(p, ',') ? std::strchr(p, ',') + 1 : p + std::strlen(p))
                g_opt.connections.push_back(std::atoi(p));
        } else if (std::strcmp(a, "--verbose") == 0) g_opt.verbose = true;
        else if (std::strcmp(a, "--fifo") == 0) g_opt.fifo = true;
        else if (std::strncmp(a, "--benchmark", 11) == 0) {
            // scripts/bench passes Google Benchmark's options to every program.
        } else {
            std::fprintf(stderr, "bench_web_server: unknown argument '%s'\n", a);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (!parse(argc, argv)) return 2;
    if (g_opt.serverCpu >= 0) {
        // This process (the engine's server thread is made below) and lighttpd, spawned from it.
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(g_opt.serverCpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    if (g_opt.fifo) {
        // Inherited by the server's thread, lighttpd, wrk and the request-by-request client.
        sched_param p{};
        p.sched_priority = 10;
        if (sched_setscheduler(0, SCHED_FIFO, &p) != 0) {
            std::printf("bench_web_server: --fifo: %s\n", std::strerror(errno));
            return 1;
        }
    }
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
    auto finish = [&] {
        WEB_stop();
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        std::system(("rm -rf '" + dir + "'").c_str());
    };
    if (g_opt.serve > 0) {
        std::printf("bench_web_server: own server on port %d (process %d, thread qp-web), lighttpd on port %d"
                    " (process %d), files in %s, for %d s\n",
                    port, static_cast<int>(getpid()), lport, static_cast<int>(server), www.c_str(), g_opt.serve);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(g_opt.serve));
        finish();
        return 0;
    }
    const std::string ownStat = threadStat("qp-web");
    const std::string peerStat = "/proc/" + std::to_string(server) + "/schedstat";
    const int kRounds = g_opt.rounds;
    std::printf("bench_web_server: wrk 2 s over kept connections, %d rounds interleaved with lighttpd, medians%s\n"
                "  load average at the start: %s\n",
                kRounds, peer ? "" : " (lighttpd not running)", loadAverage().c_str());
    struct Case {
        const char *what, *path;
        double goal;
    };
    for (const Case &k : {Case{"small file", "/small.txt", 1.0}, Case{"1 MB file", "/large.bin", 0.8}}) {
        if (g_opt.only && !std::strstr(k.path, g_opt.only)) continue;
        for (int c : g_opt.connections) {
            if (c <= 0) continue; // --connections=0: the request-by-request run alone
            std::vector<Result> own, l;
            for (int round = 0; round < kRounds; round++) {
                // Who goes first alternates, so that neither always meets a machine warmed by the other.
                if (round % 2 == 0 || !peer) own.push_back(wrk(port, k.path, c, ownStat));
                if (peer) l.push_back(wrk(lport, k.path, c, peerStat));
                if (round % 2 == 1 && peer) own.push_back(wrk(port, k.path, c, ownStat));
                if (g_opt.verbose) row("  round " + std::to_string(round + 1), own.back(), peer ? &l.back() : nullptr);
            }
            const Result o = median(own), m = peer ? median(l) : Result{};
            row(label(k.what, c), o, peer ? &m : nullptr);
            if (peer && m.rps > 0)
                std::printf("    goal %.1fx: %s\n", k.goal, o.rps >= k.goal * m.rps && o.failed == 0 ? "met" : "MISSED");
            // One connection shows every stall of a server: its p99 is held against lighttpd's.
            if (peer && c == 1 && m.p99ms > 0)
                std::printf("    p99 ratio %.2f, goal at most %.1f: %s\n", o.p99ms / m.p99ms, kP99Goal,
                            o.p99ms <= kP99Goal * m.p99ms ? "met" : "MISSED");
        }
    }
    // The small file at one connection once more, request by request, the two servers interleaved.
    if (!g_opt.only || std::strcmp(g_opt.only, "small") == 0) {
        std::printf("  small file, 1 connection, one request at a time, %d rounds of 2 s\n", kRounds);
        for (int round = 0; round < kRounds; round++) {
            if (round % 2 == 0 || !peer) serialRow("own", serial(port, "/small.txt", 2));
            if (peer) serialRow("lighttpd", serial(lport, "/small.txt", 2));
            if (round % 2 == 1 && peer) serialRow("own", serial(port, "/small.txt", 2));
        }
    }
    const bool haveAb = !g_opt.only && std::system("ab -V > /dev/null 2>&1") == 0;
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
        if (g_opt.only) break;
        Result own = wrk(port, "/cgi-bin/readVal.exe?Temp", c);
        row(label("readVal, wrk", c), own, nullptr);
    }
    std::printf("  load average at the end: %s\n", loadAverage().c_str());
    finish();
    return 0;
}
