// Polls of the CODESYS V3 client per second against the simulated V3 server on loopback, side by
// side with curl posting the same request bytes (--data-binary, one kept connection). The server
// is the same for both, so the ratio shows what the client's own transport costs.
#include "codesys/cds3_internal.h"
#include "comm/html_list.h"
#include "comm/http.h"
#include "engine/main_loop.h"
#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "values/containers.h"

#include "bench_net.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using qpb::answers;
using qpb::msSince;

namespace {

constexpr int kPolls = 500;

} // namespace

int main() {
    char dirTemplate[] = "/tmp/qpbench_cds3.XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate, log = dir + "/peer.log";
    const std::string script = std::string(QP_SOURCE_DIR) + "/tests/peers/controllers/codesys_v3.py";
    const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string portFile = dir + "/port";
    char *args[] = {const_cast<char *>(python), const_cast<char *>(script.c_str()), const_cast<char *>("--root"),
                    const_cast<char *>(dir.c_str()), const_cast<char *>("--log"), const_cast<char *>(log.c_str()),
                    nullptr};
    posix_spawn_file_actions_t out; // its first line is the port
    posix_spawn_file_actions_init(&out);
    posix_spawn_file_actions_addopen(&out, 1, portFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t server = -1;
    const int spawned = posix_spawnp(&server, python, &out, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&out);
    if (spawned != 0) return 1;
    int port = 0;
    for (int i = 0; i < 500 && (port == 0 || !answers(port)); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (FILE *f = std::fopen(portFile.c_str(), "r")) {
            if (std::fscanf(f, "%d", &port) != 1) port = 0;
            std::fclose(f);
        }
    }
    const std::string host = "127.0.0.1:" + std::to_string(port);

    MU_initHeap1();
    MU_initHeap2();
    MU_initHeap3();
    CO_resetStore();
    VM_setLooping();
    QP_Settings.keep_alive = 1;
    QP_Settings.mfc_http_en = 0; // the own client
    HTTP_setTargetHost(host.c_str());
    HL_reset();
    HL_setInUse(1);
    HL_add("APPLICATION", "App1");
    int failures = 0;
    if (CDS3_connect(0, ("http://" + host + "/webvisu.htm").c_str()) != 1) {
        std::printf("bench_cds3_poll: the client did not register\n");
        failures++;
    }
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < kPolls && !failures; i++)
        if (CDS3_poll() != 1) failures++;
    const double own = msSince(t);

    // The same poll request for curl.
    CDS3_Event poll;
    poll.id = 1;
    const int length = CDS3_buildEvent(&poll);
    const std::string body = dir + "/poll.bin";
    if (FILE *f = std::fopen(body.c_str(), "wb")) {
        std::fwrite(CDS3_commBuffer(), 1, size_t(length), f);
        std::fclose(f);
    }
    std::string urls;
    for (int i = 0; i < kPolls; i++) urls += " http://" + host + "/WebVisuV3.bin";
    t = std::chrono::steady_clock::now();
    const int rc = std::system(("curl -s -o /dev/null -H 'Content-Type: application/octet-stream' --data-binary @" +
                                body + urls + " > /dev/null").c_str());
    const double curl = msSince(t);

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    std::printf("bench_cds3_poll: %d polls of the simulated V3 server on one kept connection\n", kPolls);
    if (failures) {
        std::printf("  client: failed\n");
        return 1;
    }
    std::printf("  client: %8.0f polls/s (%.3f ms each)\n", kPolls * 1000.0 / own, own / kPolls);
    if (rc == 0) {
        std::printf("  curl:   %8.0f polls/s (%.3f ms each)\n", kPolls * 1000.0 / curl, curl / kPolls);
        std::printf("  ratio client/curl (time): %.2f\n", own / curl);
    }
    return 0;
}
