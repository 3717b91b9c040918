// CODESYS V2: 1,200 variables polled through the WebVisu V2 protocol of the simulated controller
// on loopback (three posts of 500, 500 and 200 variables per cycle), side by side with libcurl in
// this process posting the same three bodies on one kept connection: five rounds interleaved, the
// medians of the CPU each client spent per cycle (its own thread's; the controller runs in a
// process of its own) and of the wall time, and their ratios. Then loading a large project file
// ("visu_ini.xml" with 20,000 variables and 100 recipes), and converting a page of 6,000 elements
// into a TEQ page on the RAM disk, side by side with "xmllint --stream" only reading the same file.
//
//   bench_cds2 [--only=poll|engine [libcurl|own]]   the poll alone (both clients), or the engine's
//                                                   polls alone on one path or both (a profile)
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
#include "curl_peer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times the engine's poll against a peer client, then two parsing jobs, all in one process. main
// starts the controller as a child, registers the polled addresses and builds the peer's request
// bodies, then lets two closures take turns, each adding one per-cycle average per round to
// vectors whose medians are printed. The controller is ended before the parsing jobs start. The
// engine works on process-wide state (settings, tables, heaps, a session), so each phase creates
// its own session and destroys it before the next.
extern char **environ;

using qpb::msSince;

namespace {

// The three batches in main must add up to kValues (500 + 500 + 200). An odd kRounds makes the
// median one of the measured rounds.
constexpr int kValues = 1200, kCycles = 30, kRounds = 5, kProjectVariables = 20000, kRecipes = 100, kPageElements = 6000;

// The controller on a free port: its port, or 0.
int startController(const std::string &source, const std::string &dir, pid_t *pid) {
    const std::string script = source + "/tests/peers/controllers/codesys_v2_controller.py";
    const std::string values = dir + "/values.txt", log = dir + "/peer.log";
    FILE *f = std::fopen(values.c_str(), "w");
    if (!f) return 0;
    // Addresses lie two apart and each value is its own index, so the last line is
    // "4,2398,2,1=1199". That makes the value printed at the end of the poll easy to verify.
    for (int i = 0; i < kValues; i++) std::fprintf(f, "4,%d,2,1=%d\n", i * 2, i);
    std::fclose(f);
    int out[2];
    if (pipe(out) != 0) return 0;
    // Without the fixed path the bare name is used, which posix_spawnp looks up in PATH.
    const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // The argument vector needs writable char pointers; these strings own that memory until the
    // spawn call has returned.
    std::string rootArg = dir, logArg = log, valuesArg = values;
    char *args[] = {const_cast<char *>(python), const_cast<char *>(script.c_str()), const_cast<char *>("--root"),
                    rootArg.data(), const_cast<char *>("--log"), const_cast<char *>("/dev/null"),
                    const_cast<char *>("--values"), valuesArg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, through which it reports its port.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int spawned = posix_spawnp(pid, python, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end: otherwise a child that dies before printing would
    // never produce end of file, and fgets below would block forever.
    close(out[1]);
    if (spawned != 0) return 0;
    char line[32] = "";
    FILE *p = fdopen(out[0], "r");
    if (!p || !std::fgets(line, sizeof line, p)) return 0;
    // The first line is the port in decimal. Text that is no number gives 0, the same result as a
    // failed start.
    return std::atoi(line);
}

// The request bodies of one poll cycle, as the client builds them.
std::string body(int first, int count) {
    // The record index restarts at 0 in each body while the address runs on: body(500, 500) begins
    // with index 0 and address "4,1000,2,1", and body(1000, 200) ends with index 199 and
    // "4,2398,2,1".
    std::string b = "|0|" + std::to_string(count) + "|";
    for (int i = 0; i < count; i++) CDS_appendVariable(b, i, ("4," + std::to_string((first + i) * 2) + ",2,1").c_str());
    return b;
}

// Builds the project text in memory and stores it on the RAM disk first, so that the timer covers
// CDS_parseXml alone.
double loadLargeProject() {
    std::string xml = "<?xml version=\"1.0\"?>\n<visu-ini-file>\n<download-id>1</download-id>\n<variablelist>\n";
    for (int i = 0; i < kProjectVariables; i++)
        xml += "<variable name=\".PLC_PRG.Value" + std::to_string(i) + "\">4," + std::to_string(i * 4) + ",4,6</variable>\n";
    xml += "</variablelist>\n<receiptlist>\n";
    // Recipe r takes the 20 variables from r * 20 on, with the same addresses as in the list
    // above: recipe 99 covers 1980 to 1999. The recipes thus refer to the first 2,000 variables.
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
    // Looks up the variable written last, so a read that stopped partway is reported. The name is
    // in lower case without the leading dot, unlike its spelling in the variable list.
    const TcrEntry *last = TCR_findBySymbol(("plc_prg.value" + std::to_string(kProjectVariables - 1)).c_str());
    std::printf("  project file: %d variables, %d recipes (%zu KB) read in %.1f ms (%s)\n", kProjectVariables,
                kRecipes, xml.size() / 1024, ms, last ? "every symbol entered" : "SYMBOLS MISSING");
    RA_delete("visu_ini.xml");
    CDS_destroySession();
    return ms;
}

// A page of rectangles with alarm colours from an expression, value texts, tap buttons and
// polygons, 50 to a row.
std::string largePage() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>1024,768</size>\n"
                      "<variablelist>\n";
    for (int i = 0; i < 200; i++)
        xml += "<variable name=\"PLC_PRG.V" + std::to_string(i) + "\">4," + std::to_string(i * 2) + ",2,1</variable>\n";
    xml += "</variablelist>\n";
    for (int i = 0; i < kPageElements; i++) {
        // Cells are 20 pixels apart and shapes 18 wide, so neighbours keep a gap. 50 columns and
        // 38 rows fill 1000 x 760 of the 1024 x 768 page; later rows start again at the top, so
        // element 1950 (row 39) lands at x 0, y 20.
        const int x = (i % 50) * 20, y = (i / 50 % 38) * 20;
        const std::string rect = std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + 18) + "," +
                                 std::to_string(y + 18);
        // As 200 is a multiple of 4, each variable meets one kind of element only: V0 is always in
        // a colour expression, V1 in a text. V3, V7 and so on fall to the polygons, which use no
        // variable.
        const std::string var = "<var>PLC_PRG.V" + std::to_string(i % 200) + "</var>";
        switch (i % 4) {
        case 0:
            // The expression is in postfix order: the variable, the constant 50, then the
            // operator, escaped as XML requires.
            xml += "<element type=\"simple\">\n<simple-shape>rectangle</simple-shape>\n<rect>" + rect +
                   "</rect>\n<fill-color>30,60,200</fill-color>\n<fill-color-alarm>200,30,30</fill-color-alarm>\n"
                   "<expr-toggle-color><expr>" + var + "<const>50</const><op>&gt;</op></expr></expr-toggle-color>\n"
                   "</element>\n";
            break;
        case 1:
            xml += "<element type=\"simple\">\n<simple-shape>rectangle</simple-shape>\n<rect>" + rect +
                   "</rect>\n<text-format>%d</text-format>\n<text-display><expr>" + var + "</expr></text-display>\n"
                   "</element>\n";
            break;
        case 2:
            xml += "<element type=\"button\">\n<rect>" + rect + "</rect>\n<text-format>Go</text-format>\n"
                   "<expr-tap-var><expr>" + var + "</expr></expr-tap-var>\n</element>\n";
            break;
        default:
            xml += "<element type=\"polygon\">\n<poly-shape>polygon</poly-shape>\n<point>" + std::to_string(x) + "," +
                   std::to_string(y) + "</point>\n<point>" + std::to_string(x + 18) + "," + std::to_string(y) +
                   "</point>\n<point>" + std::to_string(x + 9) + "," + std::to_string(y + 18) + "</point>\n</element>\n";
        }
    }
    return xml + "</visualisation>\n";
}

// The best of three conversions of the page, and of three xmllint runs reading it.
void convertLargePage(const std::string &dir) {
    const std::string xml = largePage();
    TCR_reset();
    MU_clearHeap2();
    CDS_createSession();
    HL_paramsLoaded = 1;
    // A start value above any real run time, so the first run replaces it.
    double best = 1e9;
    int result = -1;
    long teqSize = 0;
    for (int run = 0; run < 3; run++) {
        // Removing the earlier output makes each run start alike, and a size read afterwards can
        // only belong to this run.
        RA_delete("big.teq");
        const int h = RA_open("big.xml", "wb");
        RA_write(xml.data(), 1, int(xml.size()), h);
        RA_close(h);
        // The converter gets a writable name without extension, set afresh for each run.
        char path[RA_NAME_SIZE] = "big";
        auto t = std::chrono::steady_clock::now();
        result = CDS_convertPage(path);
        const double ms = msSince(t);
        if (ms < best) best = ms;
        const int teq = RA_open("big.teq", "rb");
        // A page that cannot be opened counts as 0 bytes.
        teqSize = teq >= 0 ? long(RA_size(teq)) : 0;
        if (teq >= 0) RA_close(teq);
    }
    CDS_destroySession();
    std::printf("  page conversion: %d elements (%zu KB of XML) into %ld KB of TEQ page in %.1f ms%s\n", kPageElements,
                xml.size() / 1024, teqSize / 1024, best, result == 0 ? "" : " (FAILED)");

    // xmllint is a process of its own, so it gets the same bytes as an ordinary file in the
    // temporary directory.
    const std::string file = dir + "/big.xml";
    FILE *f = std::fopen(file.c_str(), "w");
    if (!f) return;
    std::fwrite(xml.data(), 1, xml.size(), f);
    std::fclose(f);
    double lint = 1e9;
    int rc = 0;
    for (int run = 0; run < 3; run++) {
        auto t = std::chrono::steady_clock::now();
        // The time includes the shell that std::system starts. If xmllint is not installed the
        // shell returns a non-zero status, and the comparison is left out.
        rc = std::system(("xmllint --stream --noout '" + file + "'").c_str());
        const double ms = msSince(t);
        if (ms < lint) lint = ms;
    }
    if (rc != 0) return;
    std::printf("  xmllint --stream: %.1f ms (the process started, the file read)\n", lint);
    // Below 1 the conversion was faster than xmllint's read.
    std::printf("  ratio conversion/xmllint: %.2f\n", best / lint);
}

} // namespace

int main(int argc, char **argv) {
    // Stays empty without the option; the empty text is what later lets the project and page
    // measurements run.
    const char *only = argc > 1 && std::strncmp(argv[1], "--only=", 7) == 0 ? argv[1] + 7 : "";
    const bool engineOnly = std::strcmp(only, "engine") == 0;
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
    // Registers the same addresses, in the same order, as the bodies built for libcurl, so both
    // clients ask for equal data.
    for (int i = 0; i < kValues; i++) PPO_add(("4," + std::to_string(i * 2) + ",2,1").c_str(), nullptr);
    int failures = 0;

    // The peer: the same three bodies per cycle, on one connection.
    const int batches[][2] = {{0, 500}, {500, 500}, {1000, 200}};
    std::string bodies[3];
    for (int b = 0; b < 3; b++) bodies[b] = body(batches[b][0], batches[b][1]);
    qpb::CurlPoster curl("http://" + host + "/webvisu.htm", "text/plain");
    int curlFailures = 0;
    // An untimed first cycle, so that connecting does not fall into the first measured round.
    for (const std::string &b : bodies)
        if (!curl.post(b)) curlFailures++;

    std::printf("bench_cds2: %d CODESYS V2 variables, 3 posts per poll cycle (CDS_readAllValues alone), %d cycles a "
                "round, %d rounds interleaved with libcurl, medians\n",
                kValues, kCycles, kRounds);
    // Both request paths of the engine: libcurl (the default) and the own client.
    for (const int path : {3, 0}) {
        const char *name = path ? "libcurl path" : "own client";
        // The second argument picks a path only together with --only=engine; otherwise both are
        // measured.
        if (engineOnly && argc > 2 && std::strcmp(argv[2], path ? "libcurl" : "own") != 0) continue;
        QP_Settings.mfc_http_en = path;
        if (!CDS_readAllValues(nullptr, PPO_list())) failures++; // its connection is up
        std::vector<double> ownCpu, ownWall, curlCpu, curlWall;
        // Adds one sample to each vector: the round's total divided by kCycles. The CPU clock is
        // this thread's, so the controller's work shows in the wall time only.
        auto engineRound = [&] {
            const double c0 = qpb::threadCpuMs();
            const auto t = std::chrono::steady_clock::now();
            for (int c = 0; c < kCycles; c++)
                if (!CDS_readAllValues(nullptr, PPO_list())) failures++;
            ownWall.push_back(msSince(t) / kCycles);
            ownCpu.push_back((qpb::threadCpuMs() - c0) / kCycles);
        };
        // Measured exactly like engineRound, with one pass over the three bodies as a cycle.
        auto curlRound = [&] {
            const double c0 = qpb::threadCpuMs();
            const auto t = std::chrono::steady_clock::now();
            for (int c = 0; c < kCycles; c++)
                for (const std::string &b : bodies)
                    if (!curl.post(b)) curlFailures++;
            curlWall.push_back(msSince(t) / kCycles);
            curlCpu.push_back((qpb::threadCpuMs() - c0) / kCycles);
        };
        for (int round = 0; round < kRounds; round++) {
            // Who goes first alternates, so that neither always meets a machine warmed by the other.
            if (round % 2 == 0) engineRound();
            if (!engineOnly) curlRound();
            if (round % 2 == 1) engineRound();
        }
        const double oc = qpb::median(ownCpu), ow = qpb::median(ownWall);
        std::printf("  engine poll (%-12s) CPU %7.3f ms per cycle, wall %7.2f ms (%d failed)\n", name, oc, ow, failures);
        if (!engineOnly) {
            const double cc = qpb::median(curlCpu), cw = qpb::median(curlWall);
            std::printf("  libcurl                    CPU %7.3f ms per cycle, wall %7.2f ms (%d failed)\n", cc, cw,
                        curlFailures);
            // Above 1 the engine spent more than libcurl.
            std::printf("  ratio engine/libcurl: CPU %.2f, wall %.2f\n", oc / cc, ow / cw);
        }
    }
    char check[64] = "";
    // Reads back the address of index 1199, written to the controller's file as 1199; the buffer
    // starts empty, so a value that was not copied prints as nothing.
    PPO_copyValue(("4," + std::to_string((kValues - 1) * 2) + ",2,1").c_str(), check, sizeof check);
    std::printf("  last value %s\n", check);
    kill(server, SIGTERM);
    // Reaps the child, so no zombie remains and the controller takes no CPU time from the
    // measurements that follow.
    waitpid(server, nullptr, 0);
    CDS_destroySession();
    if (!only[0]) {
        loadLargeProject();
        convertLargePage(dir);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    // Only failed engine polls set the exit status; libcurl failures and the results of the later
    // measurements are just printed.
    return failures ? 1 : 0;
}
