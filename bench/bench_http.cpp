// 10,000 small GETs over one kept connection against lighttpd, by the engine's own HTTP client
// and, side by side, by curl replaying the same requests on one connection. Prints both times
// and their ratio (the target: the own client within 1.2 times curl's time).
#include "comm/http.h"
#include "foundation/settings.h"

#include "bench_net.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Sets up a scratch folder with one small file, starts the server on it as a child process, times
// the two clients one after the other, then stops the server and deletes the folder. The exit code
// is 1 when a request of the own client failed; a missing server or a failed curl run does not
// count as a failure.
extern char **environ;

using qpb::freePort;
using qpb::answers;
using qpb::msSince;

namespace {

constexpr int kRequests = 10000;

} // namespace

int main() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char dirTemplate[] = "/tmp/qpbench_http.XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate, www = dir + "/www";
    mkdir(www.c_str(), 0755);
    FILE *f = std::fopen((www + "/value.txt").c_str(), "w");
    std::fputs("Level=42\n", f);
    std::fclose(f);
    const int port = freePort();
    f = std::fopen((dir + "/lighttpd.conf").c_str(), "w");
    // The keep-alive limit is 20,010 requests, above the 10,000 that each client sends, so the
    // server does not close a connection halfway through a run.
    std::fprintf(f,
                 "server.document-root = \"%s\"\nserver.port = %d\nserver.bind = \"127.0.0.1\"\n"
                 "server.errorlog = \"%s/error.log\"\nserver.max-keep-alive-requests = %d\n"
                 "server.max-keep-alive-idle = 30\nmimetype.assign = (\".txt\" => \"text/plain\")\n",
                 www.c_str(), port, dir.c_str(), kRequests * 2 + 10);
    std::fclose(f);
    std::string conf = dir + "/lighttpd.conf";
    // /usr/sbin is often not in a user's PATH; the bare name leaves the search to posix_spawnp.
    const char *lighttpd = access("/usr/sbin/lighttpd", X_OK) == 0 ? "/usr/sbin/lighttpd" : "lighttpd";
    // -D keeps the server in the foreground, so the spawned pid is the server itself and the later
    // kill and waitpid reach it.
    char *args[] = {const_cast<char *>(lighttpd), const_cast<char *>("-D"), const_cast<char *>("-f"), conf.data(),
                    const_cast<char *>("-m"), const_cast<char *>("/usr/lib/lighttpd"), nullptr};
    pid_t server = -1;
    if (posix_spawnp(&server, lighttpd, nullptr, nullptr, args, environ) != 0) {
        std::printf("bench_http: lighttpd not found (scripts/setup installs it)\n");
        return 0;
    }
    // Waits up to about 3 seconds (300 tries, 10 ms apart) for the server to listen.
    for (int i = 0; i < 300 && !answers(port); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    QP_Settings.keep_alive = 1;
    QP_Settings.http_version = 1;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    HTTP_setTargetHost(host.c_str());
    int failures = 0;
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; i++) {
        HTTP_Exchange x;
        x.path = "/value.txt";
        // 9 is the length of "Level=42" plus its newline, so a short or wrong body counts as a
        // failure too.
        if (HTTP_request(&x) != 200 || x.bodyLength != 9) failures++;
    }
    const double own = msSince(t);

    // curl: the same requests, one process, one connection (URL globbing).
    std::string cmd = "curl -s -o /dev/null 'http://" + host + "/value.txt?[1-" + std::to_string(kRequests) +
                      "]' > /dev/null";
    // The time for curl includes starting the shell and the process.
    t = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    const double curl = msSince(t);

    // The server is reaped before its folder, which holds its error log, is removed.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    std::printf("bench_http: %d GETs on one kept connection\n", kRequests);
    std::printf("  own client: %8.1f ms (%.1f us per request, %d failed)\n", own, own * 1000 / kRequests, failures);
    // A nonzero rc is a wait status, not a plain exit code: a shell that cannot find curl exits
    // with 127, which shows as 32512.
    if (rc == 0) {
        std::printf("  curl:       %8.1f ms (%.1f us per request)\n", curl, curl * 1000 / kRequests);
        std::printf("  ratio own/curl: %.2f (target: at most 1.20)\n", own / curl);
    } else {
        std::printf("  curl: not run (%d)\n", rc);
    }
    return failures ? 1 : 0;
}
