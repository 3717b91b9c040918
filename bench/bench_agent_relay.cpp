// The remote-access agent relaying a 500 KB and a 10 MB file from lighttpd to a browser at the
// simulated portal (tests/peers/ovt_portal.py, direct tunnel), side by side with socat relaying
// the same file from the same server: latency of a whole answer and throughput, and their ratio.
// The portal is a Python program, so the agent's road carries one more hop than socat's; the
// direct fetch from lighttpd is shown as the floor.
#include "bench_net.h"
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "services/ovt_agent.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

// Starts argv[0], looked up on PATH, and returns its pid, or -1 when it could not be started. With
// outFd the child's standard output goes into a pipe whose read end the caller gets. argv is taken
// by value, so the pointers handed to posix_spawnp stay valid and writable for the call.
pid_t spawn(std::vector<std::string> argv, int *outFd = nullptr) {
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd && pipe(fds) == 0) posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char *> args;
    for (auto &a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (outFd) {
        // The parent's copy of the write end has to go, or a read would never see end of file
        // after the child exits.
        close(fds[1]);
        *outFd = fds[0];
    }
    return pid;
}

void stop(pid_t pid) {
    // A pid of -1 from a failed spawn must not reach kill, which would take it as every process
    // the user may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// One GET of path on a new connection to port; the bytes of the whole answer (to the close).
size_t fetch(int port, const std::string &path) {
    // HTTP/1.0 with "Connection: close" lets the closing of the connection mark the end of the
    // answer, so no header is parsed. A failed connect returns 0, which measure counts as a short
    // answer.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t total = 0;
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        std::string req = "GET " + path + " HTTP/1.0\r\nHost: bench\r\nConnection: close\r\n\r\n";
        send(s, req.data(), req.size(), MSG_NOSIGNAL);
        static char buf[1 << 16];
        ssize_t n;
        while ((n = recv(s, buf, sizeof buf, 0)) > 0) total += static_cast<size_t>(n);
    }
    close(s);
    return total;
}

// Milliseconds, and millions of bytes per second; both stay 0 and ok stays false when a run fails.
struct Result {
    double ms = 0, mbs = 0;
    bool ok = false;
};

// The median time of runs whole answers of at least size bytes.
Result measure(int port, const std::string &path, size_t size, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        auto t = std::chrono::steady_clock::now();
        size_t got = fetch(port, path);
        double ms = qpb::msSince(t);
        // got includes the response headers while size is the body alone, so a whole answer always
        // exceeds size. One short answer discards the entire series.
        if (got < size) {
            std::printf("  (an answer of %zu bytes from port %d)\n", got, port);
            return {};
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    Result r;
    // The run counts used are odd, so this is the exact middle: index 12 of 25, index 3 of 7.
    r.ms = times[times.size() / 2];
    // Counts the body only: 10,000,000 bytes in 20 ms is 10 / 0.02 = 500 MB/s.
    r.mbs = static_cast<double>(size) / 1e6 / (r.ms / 1000.0);
    r.ok = true;
    return r;
}

} // namespace

int main() {
    const char *lighttpd = access("/usr/sbin/lighttpd", X_OK) == 0 ? "/usr/sbin/lighttpd" : nullptr;
    if (!lighttpd || std::system("socat -V > /dev/null 2>&1") != 0) {
        std::printf("bench_agent_relay: lighttpd and socat are needed (scripts/setup bench)\n");
        return 0;
    }
    char dirTemplate[] = "/tmp/qpbench_agent.XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate, www = dir + "/www";
    mkdir(www.c_str(), 0755);
    const size_t sizes[] = {500 * 1000, 10 * 1000 * 1000};
    for (size_t size : sizes) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>(i % 251);
        FILE *f = std::fopen((www + "/f" + std::to_string(size) + ".bin").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    const int lport = qpb::freePort();
    FILE *f = std::fopen((dir + "/lighttpd.conf").c_str(), "w");
    std::fprintf(f, "server.document-root = \"%s\"\nserver.port = %d\nserver.bind = \"127.0.0.1\"\n"
                    "server.errorlog = \"%s/error.log\"\n",
                 www.c_str(), lport, dir.c_str());
    std::fclose(f);
    // -D keeps lighttpd in the foreground, so the pid returned is the server itself and stop can
    // end it.
    pid_t server = spawn({lighttpd, "-D", "-f", dir + "/lighttpd.conf", "-m", "/usr/lib/lighttpd"});
    const int sport = qpb::freePort();
    // With fork, socat handles each connection in a child and keeps listening; without it the
    // second fetch would find no listener.
    pid_t socat = spawn({"socat", "TCP-LISTEN:" + std::to_string(sport) + ",bind=127.0.0.1,reuseaddr,fork",
                         "TCP:127.0.0.1:" + std::to_string(lport)});
    int portalOut = -1;
    pid_t portal = spawn({"python3", std::string(QP_SOURCE_DIR) + "/tests/peers/ovt_portal.py"}, &portalOut);
    char line[64] = "";
    size_t used = 0;
    // A pipe may deliver the line in pieces, so reading goes on until the newline, end of file or
    // a full buffer. One byte is kept back for the terminator.
    while (used < sizeof line - 1 && !std::strchr(line, '\n')) {
        ssize_t n = read(portalOut, line + used, sizeof line - 1 - used);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
        line[used] = 0;
    }
    // The portal's line holds two ports split by a space: "4001 4002" gives agentPort 4001 and
    // browserPort 4002. Without a space browserPort is 0.
    int agentPort = std::atoi(line), browserPort = std::atoi(std::strchr(line, ' ') ? std::strchr(line, ' ') + 1 : "0");
    // Up to 300 pauses of 10 ms, about 3 s plus the probes, until both lighttpd and socat answer.
    for (int i = 0; i < 300 && !(qpb::answers(lport) && qpb::answers(sport)); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    CFG_setDefaults();
    SYS_setWorkingDir((dir + "/").c_str());
    f = std::fopen((dir + "/OvtAgent.ini.txt").c_str(), "w");
    std::fprintf(f, "file_version=3\ntunnelhost=127.0.0.1:%d\ntunnelId=Bench\nfast=1\n", agentPort);
    // Closed before OvtAgent_start, so the buffered text is on file by the time the agent starts.
    std::fclose(f);
    OvtAgent_start(("http://127.0.0.1:" + std::to_string(lport) + "/").c_str());
    for (int i = 0; i < 500 && !OvtAgent_isRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!OvtAgent_isRunning()) {
        std::printf("bench_agent_relay: the agent did not connect\n");
        return 1;
    }

    std::printf("bench_agent_relay: median of whole answers, one connection each\n");
    std::printf("  %-8s %22s %22s %22s %8s %8s\n", "body", "agent via portal", "socat", "lighttpd direct",
                "thru x", "lat x");
    for (size_t size : sizes) {
        const std::string path = "/f" + std::to_string(size) + ".bin";
        const int runs = size > 1000000 ? 7 : 25;
        Result agent = measure(browserPort, path, size, runs);
        Result peer = measure(sport, path, size, runs);
        Result direct = measure(lport, path, size, runs);
        // Both ratios are agent over socat. With 30 ms against 20 ms, "lat x" is 1.50 and "thru x"
        // 0.67; the body is the same, so one is the inverse of the other. A failed socat series
        // prints 0 instead of dividing by zero, and a failed direct fetch shows only as zeros.
        std::printf("  %-8s %8.2f ms %7.1f MB/s %8.2f ms %7.1f MB/s %8.2f ms %7.1f MB/s %8.2f %8.2f%s\n",
                    size > 1000000 ? "10 MB" : "500 KB", agent.ms, agent.mbs, peer.ms, peer.mbs, direct.ms, direct.mbs,
                    peer.mbs > 0 ? agent.mbs / peer.mbs : 0.0, peer.ms > 0 ? agent.ms / peer.ms : 0.0,
                    agent.ok && peer.ok ? "" : "   (failed)");
    }
    // The agent runs inside this process and is stopped first, while the portal and lighttpd are
    // still up. The folder goes last, because lighttpd serves from it and keeps its error log
    // there until stop has waited for its exit.
    OvtAgent_stop();
    stop(portal);
    stop(socat);
    stop(server);
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
