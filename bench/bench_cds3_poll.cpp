// Polls of the CODESYS V3 client against the simulated V3 server on loopback, side by side with
// libcurl in this process posting the same request bytes on one kept connection (so neither
// curl's process start nor its command line is counted). Both request paths of the client are
// measured: libcurl (the default, "mfc_http_en" 3) and the own client (0). The CPU (each one's own
// thread) per poll in 25 rounds of 100 polls, the client and the peer interleaved; the time of
// each poll with the two taking turns poll by poll; the medians and their ratios. The server is the same for both, so the ratios show what
// the client's own work costs.
//
//   bench_cds3_poll [--only=libcurl|own] [--rounds=N]   one path of the client, no peer (a profile)
#include "codesys/cds3_internal.h"
#include "comm/html_list.h"
#include "comm/http.h"
#include "engine/main_loop.h"
#include "engine/view_addresses.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "values/containers.h"

#include "bench_net.h"
#include "curl_peer.h"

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
#include <vector>

extern char **environ;

using qpb::answers;
using qpb::msSince;

namespace {

constexpr int kPolls = 100; // a round: short, so that the two meet the same machine

} // namespace

int main(int argc, char **argv) {
    const char *only = "";
    int rounds = 25;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    char dirTemplate[] = "/tmp/qpbench_cds3.XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate, log = dir + "/peer.log";
    const std::string script = std::string(QP_SOURCE_DIR) + "/tests/peers/controllers/codesys_v3.py";
    const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string portFile = dir + "/port";
    char *args[] = {const_cast<char *>(python), const_cast<char *>(script.c_str()), const_cast<char *>("--root"),
                    const_cast<char *>(dir.c_str()), const_cast<char *>("--log"), const_cast<char *>("/dev/null"),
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
    HTTP_setTargetHost(host.c_str());
    VM_setTarget("", host.c_str()); // the libcurl path's addresses
    HL_reset();
    HL_setInUse(1);
    HL_add("APPLICATION", "App1");
    if (std::getenv("QP_BENCH_VERBOSE")) LOG_setVerbose(1);

    std::printf("bench_cds3_poll: %d polls a round of the simulated V3 server on one kept connection, %d rounds "
                "interleaved with libcurl posting the same request, medians\n",
                kPolls, rounds);
    int failures = 0;
    for (const int path : {3, 0}) {
        const char *name = path ? "libcurl" : "own";
        if (only[0] && std::strcmp(only, name) != 0) continue;
        QP_Settings.mfc_http_en = path;
        if (CDS3_connect(0, ("http://" + host + "/webvisu.htm").c_str()) != 1) {
            std::printf("  client (%s): did not register\n", name);
            failures++;
            continue;
        }
        // The same poll request for the peer.
        CDS3_Event poll;
        poll.id = 1;
        const int length = CDS3_buildEvent(&poll);
        const std::string body(reinterpret_cast<const char *>(CDS3_commBuffer()), size_t(length));
        qpb::CurlPoster curl("http://" + host + "/WebVisuV3.bin", "application/octet-stream");
        int curlFailures = curl.post(body) ? 0 : 1;
        // CPU: rounds of 100 polls each, interleaved. Time: each poll's own, the two taking turns
        // poll by poll, so that both meet the server and the machine alike.
        std::vector<double> ownCpu, peerCpu, ownUs, peerUs;
        auto own = [&] {
            const double c0 = qpb::threadCpuMs();
            for (int i = 0; i < kPolls; i++)
                if (CDS3_poll() != 1) failures++;
            ownCpu.push_back((qpb::threadCpuMs() - c0) / kPolls);
        };
        auto peer = [&] {
            const double c0 = qpb::threadCpuMs();
            for (int i = 0; i < kPolls; i++)
                if (!curl.post(body)) curlFailures++;
            peerCpu.push_back((qpb::threadCpuMs() - c0) / kPolls);
        };
        using Clock = std::chrono::steady_clock;
        auto timed = [](auto &&poll) {
            const Clock::time_point t = Clock::now();
            poll();
            return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
        };
        for (int r = 0; r < rounds; r++) {
            // Who goes first alternates, so that neither always meets a machine warmed by the other.
            if (r % 2 == 0) own();
            if (!only[0]) peer();
            if (r % 2 == 1) own();
            for (int i = 0; i < kPolls; i++) {
                ownUs.push_back(timed([&] {
                    if (CDS3_poll() != 1) failures++;
                }));
                if (!only[0])
                    peerUs.push_back(timed([&] {
                        if (!curl.post(body)) curlFailures++;
                    }));
            }
        }
        const double om = qpb::median(ownUs) / 1000, oc = qpb::median(ownCpu);
        std::printf("  client (%-7s) %7.3f ms per poll, CPU %6.3f ms (%d failed)\n", name, om, oc, failures);
        if (!peerUs.empty()) {
            const double pm = qpb::median(peerUs) / 1000, pc = qpb::median(peerCpu);
            std::printf("  libcurl           %7.3f ms per poll, CPU %6.3f ms (%d failed)\n", pm, pc, curlFailures);
            std::printf("  ratio client/libcurl (%s): time %.2f (goal: at most 1.00), CPU %.2f\n", name, om / pm,
                        oc / pc);
        }
        CDS3_disconnect();
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    return failures ? 1 : 0;
}
