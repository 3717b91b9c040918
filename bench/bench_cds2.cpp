// CODESYS V2: 1,200 variables polled through the WebVisu V2 protocol of the simulated controller
// on loopback (three posts of 500, 500 and 200 variables per cycle, each request built in memory
// and sent with its head), side by side with curl posting the same three bodies on one connection;
// then loading a large project file ("visu_ini.xml" with 20,000 variables and 100 recipes).
#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_project.h"
#include "comm/cgi.h"
#include "comm/html_list.h"
#include "comm/http.h"
#include "comm/target.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include "bench_net.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using qpb::msSince;

namespace {

constexpr int kValues = 1200, kCycles = 30, kProjectVariables = 20000, kRecipes = 100;

// The controller on a free port: its port, or 0.
int startController(const std::string &source, const std::string &dir, pid_t *pid) {
    const std::string script = source + "/tests/peers/controllers/codesys_v2_controller.py";
    const std::string values = dir + "/values.txt", log = dir + "/peer.log";
    FILE *f = std::fopen(values.c_str(), "w");
    if (!f) return 0;
    for (int i = 0; i < kValues; i++) std::fprintf(f, "4,%d,2,1=%d\n", i * 2, i);
    std::fclose(f);
    int out[2];
    if (pipe(out) != 0) return 0;
    const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::string rootArg = dir, logArg = log, valuesArg = values;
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
    if (!p || !std::fgets(line, sizeof line, p)) return 0;
    return std::atoi(line);
}

// The request bodies of one poll cycle, as the client builds them.
std::string body(int first, int count) {
    std::string b = "|0|" + std::to_string(count) + "|";
    for (int i = 0; i < count; i++) CDS_appendVariable(b, i, ("4," + std::to_string((first + i) * 2) + ",2,1").c_str());
    return b;
}

double loadLargeProject() {
    std::string xml = "<?xml version=\"1.0\"?>\n<visu-ini-file>\n<download-id>1</download-id>\n<variablelist>\n";
    for (int i = 0; i < kProjectVariables; i++)
        xml += "<variable name=\".PLC_PRG.Value" + std::to_string(i) + "\">4," + std::to_string(i * 4) + ",4,6</variable>\n";
    xml += "</variablelist>\n<receiptlist>\n";
    for (int r = 0; r < kRecipes; r++) {
        xml += "<name>Recipe" + std::to_string(r) + "</name>\n";
        for (int i = 0; i < 20; i++)
            xml += "<variable name=\"plc_prg.value" + std::to_string(r * 20 + i) + "\" value=\"" + std::to_string(i) +
                   "\">4," + std::to_string((r * 20 + i) * 4) + ",4,6</variable>\n";
    }
    xml += "</receiptlist>\n</visu-ini-file>\n";
    TCR_reset();
    MU_clearHeap2();
    MU_clearHeap3();
    CDS_createSession();
    CDS_allocWork();
    const int h = RA_open("visu_ini.xml", "wb");
    RA_write(xml.data(), 1, int(xml.size()), h);
    RA_close(h);
    CDS2_resetProjectReader();
    auto t = std::chrono::steady_clock::now();
    CDS_parseXml("visu_ini.xml", CDS_MODE_PROJECT);
    const double ms = msSince(t);
    HL_paramsLoaded = 1;
    const TcrEntry *last = TCR_findBySymbol(("plc_prg.value" + std::to_string(kProjectVariables - 1)).c_str());
    std::printf("  project file: %d variables, %d recipes (%zu KB) read in %.1f ms (%s)\n", kProjectVariables,
                kRecipes, xml.size() / 1024, ms, last ? "every symbol entered" : "SYMBOLS MISSING");
    RA_delete("visu_ini.xml");
    CDS_destroySession();
    return ms;
}

} // namespace

int main() {
    const std::string source = QP_SOURCE_DIR;
    char dirTemplate[] = "/tmp/qpbench_cds2.XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate;
    pid_t server = -1;
    const int port = startController(source, dir, &server);
    if (port <= 0) return 1;

    QP_Settings.keep_alive = 1;
    QP_Settings.mfc_http_en = 0;
    CGI_encodingUtf8 = 1;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    HTTP_setTargetHost(host.c_str());
    CDS_createSession();
    for (int i = 0; i < kValues; i++) PPO_add(("4," + std::to_string(i * 2) + ",2,1").c_str(), nullptr);
    int failures = CDS_readAllValues(nullptr, PPO_list()) ? 0 : 1; // the connection is up
    auto t = std::chrono::steady_clock::now();
    for (int c = 0; c < kCycles; c++)
        if (!CDS_readAllValues(nullptr, PPO_list())) failures++;
    const double own = msSince(t) / kCycles;
    char check[64] = "";
    PPO_copyValue(("4," + std::to_string((kValues - 1) * 2) + ",2,1").c_str(), check, sizeof check);

    // curl: the same three bodies per cycle, every cycle, on one connection.
    std::string args;
    const int batches[][2] = {{0, 500}, {500, 500}, {1000, 200}};
    for (int b = 0; b < 3; b++) {
        FILE *f = std::fopen((dir + "/body" + std::to_string(b)).c_str(), "w");
        const std::string text = body(batches[b][0], batches[b][1]);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    for (int c = 0; c < kCycles; c++)
        for (int b = 0; b < 3; b++)
            args += std::string(args.empty() ? "" : " --next") + " -H 'Content-Type: text/plain' --data-binary @'" +
                    dir + "/body" + std::to_string(b) + "' 'http://" + host + "/webvisu.htm'";
    t = std::chrono::steady_clock::now();
    const int rc = std::system(("curl -s" + args + " > /dev/null").c_str());
    const double curl = msSince(t) / kCycles;

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::printf("bench_cds2: %d CODESYS V2 variables, 3 posts per poll cycle, %d cycles (last value %s)\n", kValues,
                kCycles, check);
    std::printf("  engine poll: %8.2f ms per cycle (%d failed)\n", own, failures);
    if (rc == 0) {
        std::printf("  curl:        %8.2f ms per cycle\n", curl);
        std::printf("  ratio engine/curl: %.2f\n", own / curl);
    }
    CDS_destroySession();
    loadLargeProject();
    std::system(("rm -rf '" + dir + "'").c_str());
    return failures ? 1 : 0;
}
