// The embedded web server side by side with lighttpd serving the same folder, both loaded by
// wrk on 127.0.0.1 with kept connections: a small static file at 1 and at 20 connections, and
// readVal requests answered from a host's data server. Prints requests/s and the 99th
// percentile latency of each (the target: at least lighttpd's requests/s on small files).
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "services/web_server.h"
#include "values/dataserv.h"

#include "bench_net.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    bool ok = false;
};

double toMs(const char *text) {
    double v = std::atof(text);
    if (std::strstr(text, "us")) return v / 1000;
    if (std::strstr(text, "ms")) return v;
    if (std::strstr(text, "s")) return v * 1000;
    return v;
}

// wrk for two seconds; its requests/s and 99 % latency.
Result wrk(int port, const char *path, int connections) {
    std::string cmd = "wrk --latency -t" + std::to_string(connections > 1 ? 4 : 1) + " -c" +
                      std::to_string(connections) + " -d2s 'http://127.0.0.1:" + std::to_string(port) + path +
                      "' 2>&1";
    Result r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char line[512];
    int non2xx = 0;
    while (std::fgets(line, sizeof line, p)) {
        if (const char *s = std::strstr(line, "Requests/sec:")) r.rps = std::atof(s + 13), r.ok = true;
        if (const char *s = std::strstr(line, " 99%")) r.p99ms = toMs(s + 4);
        if (std::strstr(line, "Non-2xx")) non2xx = 1;
    }
    pclose(p);
    if (non2xx) r.ok = false;
    return r;
}

void row(const char *what, const Result &own, const Result *peer) {
    std::printf("  %-28s own %9.0f req/s  p99 %7.3f ms", what, own.rps, own.p99ms);
    if (peer && peer->ok)
        std::printf("   lighttpd %9.0f req/s  p99 %7.3f ms   ratio %.2f", peer->rps, peer->p99ms, own.rps / peer->rps);
    std::printf("%s\n", own.ok ? "" : "   (failed)");
}

} // namespace

int main() {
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

    // lighttpd on the same folder.
    const int lport = qpb::freePort();
    std::string conf = dir + "/lighttpd.conf";
    f = std::fopen(conf.c_str(), "w");
    std::fprintf(f, "server.document-root = \"%s\"\nserver.port = %d\nserver.bind = \"127.0.0.1\"\n"
                    "server.errorlog = \"%s/error.log\"\nserver.max-keep-alive-requests = 100000\n"
                    "mimetype.assign = (\".txt\" => \"text/plain\")\n",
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
    std::printf("bench_web_server: wrk, 2 s each, kept connections%s\n", peer ? "" : " (lighttpd not running)");
    for (int c : {1, 20}) {
        Result own = wrk(port, "/small.txt", c), l = peer ? wrk(lport, "/small.txt", c) : Result{};
        row((std::string("small file, ") + std::to_string(c) + (c == 1 ? " connection" : " connections")).c_str(),
            own, peer ? &l : nullptr);
    }
    for (int c : {1, 20}) {
        Result own = wrk(port, "/cgi-bin/readVal.exe?Temp", c);
        row((std::string("readVal, ") + std::to_string(c) + (c == 1 ? " connection" : " connections")).c_str(), own,
            nullptr);
    }
    WEB_stop();
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
