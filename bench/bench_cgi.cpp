// A page of 5,000 process values polled over the CGI programs of the simulated controller on
// loopback, per poll cycle, and side by side curl replaying the same order and read requests on
// one connection (the target: within 1.5 times curl's time); then the time from a write of a
// value to the controller's confirmation.
#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "comm/target.h"
#include "foundation/heaps.h"
#include "foundation/platform_net.h"
#include "foundation/settings.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include "bench_net.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using qpb::freePort;
using qpb::answers;
using qpb::msSince;

namespace {

constexpr int kValues = 5000, kCycles = 20, kWrites = 200;

} // namespace

int main() {
    std::string source = QP_SOURCE_DIR;
    char dirTemplate[] = "/tmp/qpbench_cgi.XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate, values = dir + "/values.txt", requests = dir + "/requests.txt";
    FILE *f = std::fopen(values.c_str(), "w");
    for (int i = 0; i < kValues; i++) std::fprintf(f, "DB1.Value%04d=%d.5\n", i, i);
    std::fclose(f);
    const int port = freePort();
    std::string script = source + "/tests/peers/controller/controller.py", portText = std::to_string(port);
    const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    char *args[] = {const_cast<char *>(python), script.data(), const_cast<char *>("--values"),
                    const_cast<char *>(values.c_str()), const_cast<char *>("--port"), portText.data(),
                    const_cast<char *>("--log"), const_cast<char *>(requests.c_str()), nullptr};
    pid_t server = -1;
    posix_spawn_file_actions_t quiet; // the port line it prints is not ours to show
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&server, python, &quiet, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return 1;
    for (int i = 0; i < 500 && !answers(port); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    QP_Settings.keep_alive = 1;
    QP_Settings.mfc_http_en = 0;
    CGI_encodingUtf8 = 1;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    HTTP_setTargetHost(host.c_str());
    PPO_setAccessMode(VAM_CONTROLLER);
    TargetType = 1; // the controller's own CGI programs
    ILR_state()->serverInfoDone = 1;
    char name[32];
    for (int i = 0; i < kValues; i++) {
        std::snprintf(name, sizeof name, "DB1.Value%04d", i);
        PPO_register(name);
    }
    PPO_refresh(1); // the order
    int parts = 0; // as the controller received them
    if (FILE *log = std::fopen(requests.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, log))
            if (std::strncmp(line, "GET /cgi-bin/OrderValues.exe?", 29) == 0) parts++;
        std::fclose(log);
    }
    int failures = 0;
    auto t = std::chrono::steady_clock::now();
    for (int c = 0; c < kCycles; c++)
        if (!PPO_refresh(0)) failures++;
    const double own = msSince(t) / kCycles;
    char check[64];
    PPO_copyValue("DB1.Value4999", check, sizeof check);

    // curl: the same read requests of one cycle (every order part, under the list name the engine
    // ordered them with), kCycles times, one connection; each reply must carry the values.
    const std::string list = SYS_getClientId();
    std::string urls;
    for (int c = 0; c < kCycles; c++)
        for (int p = 0; p < parts; p++)
            urls += " 'http://" + host + "/cgi-bin/ReadFile.exe?" + list + "_" + std::to_string(p) + "'";
    const std::string replies = dir + "/curl.txt";
    t = std::chrono::steady_clock::now();
    int rc = std::system(("curl -sf" + urls + " > '" + replies + "'").c_str());
    const double curl = msSince(t) / kCycles;
    if (rc == 0) { // the last cycle's last value arrived, as the engine's poll read it
        FILE *r = std::fopen(replies.c_str(), "r");
        char line[256];
        bool found = false;
        while (r && std::fgets(line, sizeof line, r))
            if (std::strstr(line, "4999.5")) found = true;
        if (r) std::fclose(r);
        if (!found) {
            std::printf("  curl's replies hold no values: its figure is not comparable\n");
            rc = 1;
        }
    }

    t = std::chrono::steady_clock::now();
    for (int i = 0; i < kWrites; i++) {
        std::snprintf(name, sizeof name, "%d", i);
        if (!PPO_writeValue("DB1.Value0001", name, 0)) failures++;
    }
    const double write = msSince(t) / kWrites;
    // The last write must have reached the controller.
    char last[64] = "";
    if (CGI_readValue(host.c_str(), "DB1.Value0001", last, sizeof last) != 1 ||
        std::strcmp(last, "DB1.Value0001=199\n") != 0) {
        std::printf("  the controller holds \"%s\" after the writes\n", last);
        failures++;
    }

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    std::printf("bench_cgi: %d process values, %d order parts, polled %d times (last value %s)\n", kValues,
                parts, kCycles, check);
    std::printf("  engine poll: %8.2f ms per cycle (%d failed)\n", own, failures);
    if (rc == 0) {
        std::printf("  curl:        %8.2f ms per cycle\n", curl);
        std::printf("  ratio engine/curl: %.2f (target: at most 1.50)\n", own / curl);
    }
    std::printf("  write to controller confirmation: %.2f ms\n", write);
    return failures ? 1 : 0;
}
