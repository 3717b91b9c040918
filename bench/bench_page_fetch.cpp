// A project of 50 TEQ pages and 50 pictures fetched from lighttpd into the RAM-disk page cache,
// by the own client's kept file connection and by the libcurl path, side by side with curl
// fetching the same files over one connection; and the second fetch of each file, which the page
// cache serves. Prints the times and their ratios.
#include "comm/http.h"
#include "comm/page_fetch.h"
#include "engine/view_addresses.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"

#include "bench_net.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using qpb::freePort;
using qpb::answers;
using qpb::msSince;

namespace {

constexpr int kFiles = 50, kRounds = 20;
constexpr int kPageBytes = 6 * 1024, kPictureBytes = 24 * 1024;

void writeBytes(const std::string &path, int n, int seed) {
    FILE *f = std::fopen(path.c_str(), "wb");
    for (int i = 0; i < n; i++) std::fputc((i * 31 + seed) & 0xff, f);
    std::fclose(f);
}

// Every file of the project once into the RAM disk (force: from the server, else a copy on the
// RAM disk serves); failures counted.
int fetchProject(int force = 1) {
    int failures = 0;
    char name[64];
    for (int i = 1; i <= kFiles; i++) {
        std::snprintf(name, sizeof name, "p/page%d.teq", i);
        if (HTTP_loadFile(nullptr, nullptr, name, nullptr, force) != 0) failures++;
        std::snprintf(name, sizeof name, "p/pic%d.png", i);
        if (HTTP_loadFile(nullptr, nullptr, name, nullptr, force) != 0) failures++;
    }
    return failures;
}

} // namespace

int main() {
    char dirTemplate[] = "/tmp/qpbench_fetch.XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate, www = dir + "/www";
    mkdir(www.c_str(), 0755);
    mkdir((www + "/p").c_str(), 0755);
    for (int i = 1; i <= kFiles; i++) {
        writeBytes(www + "/p/page" + std::to_string(i) + ".teq", kPageBytes, i);
        writeBytes(www + "/p/pic" + std::to_string(i) + ".png", kPictureBytes, i + 100);
    }
    const int port = freePort();
    FILE *f = std::fopen((dir + "/lighttpd.conf").c_str(), "w");
    std::fprintf(f,
                 "server.document-root = \"%s\"\nserver.port = %d\nserver.bind = \"127.0.0.1\"\n"
                 "server.errorlog = \"%s/error.log\"\nserver.max-keep-alive-requests = 100000\n"
                 "server.max-keep-alive-idle = 30\n",
                 www.c_str(), port, dir.c_str());
    std::fclose(f);
    std::string conf = dir + "/lighttpd.conf";
    const char *lighttpd = access("/usr/sbin/lighttpd", X_OK) == 0 ? "/usr/sbin/lighttpd" : "lighttpd";
    char *args[] = {const_cast<char *>(lighttpd), const_cast<char *>("-D"), const_cast<char *>("-f"), conf.data(),
                    const_cast<char *>("-m"), const_cast<char *>("/usr/lib/lighttpd"), nullptr};
    pid_t server = -1;
    if (posix_spawnp(&server, lighttpd, nullptr, nullptr, args, environ) != 0) {
        std::printf("bench_page_fetch: lighttpd not found (scripts/setup installs it)\n");
        return 0;
    }
    for (int i = 0; i < 300 && !answers(port); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    RA_init();
    QP_Settings.keep_alive = 1;
    QP_Settings.http_version = 1;
    QP_Settings.teq_cache = 1;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    VM_setTarget("", host.c_str());
    double times[2] = {0, 0};
    int failures = 0;
    for (int path = 0; path < 2; path++) {
        QP_Settings.mfc_http_en = path;
        failures += fetchProject(); // warm: connection and caches
        const auto t = std::chrono::steady_clock::now();
        for (int r = 0; r < kRounds; r++) failures += fetchProject();
        times[path] = msSince(t) / kRounds;
    }
    // The second fetch of a file the first left on the RAM disk: the page cache serves it.
    auto t = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; r++) failures += fetchProject(0);
    const double cached = msSince(t) / kRounds;

    // curl: the same files in one process over one connection, a few rounds.
    const std::string cmd = "curl -s 'http://" + host + "/p/page[1-" + std::to_string(kFiles) + "].teq' 'http://" +
                            host + "/p/pic[1-" + std::to_string(kFiles) + "].png' > /dev/null";
    t = std::chrono::steady_clock::now();
    int rc = 0;
    for (int r = 0; r < kRounds && rc == 0; r++) rc = std::system(cmd.c_str());
    const double curlAll = msSince(t) / kRounds;
    // curl's own start (libraries, TLS set-up) is most of its time here: one file alone measures
    // it, and the difference is the transfer of the other 99 files.
    const std::string one = "curl -s 'http://" + host + "/p/page1.teq' > /dev/null";
    t = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds && rc == 0; r++) rc = std::system(one.c_str());
    const double curlOne = msSince(t) / kRounds;
    const double curl = (curlAll - curlOne) * (2.0 * kFiles) / (2.0 * kFiles - 1);

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    std::printf("bench_page_fetch: %d pages (%d KB) and %d pictures (%d KB) into the page cache, per project\n",
                kFiles, kPageBytes / 1024, kFiles, kPictureBytes / 1024);
    std::printf("  own client: %8.2f ms\n", times[0]);
    std::printf("  libcurl:    %8.2f ms\n", times[1]);
    std::printf("  again, from the page cache: %8.2f ms (%.1f us a file)\n", cached, cached * 1000.0 / (2 * kFiles));
    if (rc == 0) {
        std::printf("  curl:       %8.2f ms (one process, one connection, output discarded: %.2f ms, less %.2f ms "
                    "for its start)\n", curl, curlAll, curlOne);
        std::printf("  ratio own/curl: %.2f, libcurl path/curl: %.2f\n", times[0] / curl, times[1] / curl);
    } else {
        std::printf("  curl: not run (%d)\n", rc);
    }
    std::printf("  failed fetches: %d\n", failures);
    return failures ? 1 : 0;
}
