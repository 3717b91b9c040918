// The station list comes from the portal's operator and is edited by hand: feed arbitrary bytes
// as the list, write the relays file and the HTML list of relay links from it, and check that
// every address the relay gets and every link has no user part and a host that is host[:port],
// read the one way the relay and the log's mask read them.
#include "foundation/platform_files.h"
#include "services/agent_transport.h"
#include "services/ovt_agent.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_stationDir;

bool writeBytes(const std::string &name, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    std::fwrite(data, 1, size, f);
    return std::fclose(f) == 0;
}

std::string readText(const std::string &name) {
    std::string out;
    FILE *f = std::fopen(name.c_str(), "rb");
    if (!f) return out;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) out.append(block, n);
    std::fclose(f);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Refused stations are named on standard output.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    g_stationDir = "/tmp/qp_fuzz_stations_" + std::to_string(getpid()) + "/";
    mkdir(g_stationDir.c_str(), 0700);
    SYS_setWorkingDir(g_stationDir.c_str());
    std::atexit([] { rmdir(g_stationDir.c_str()); }); // emptied by every run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_stationDir.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
    const std::string stations = g_stationDir + "stations.xml", relays = g_stationDir + "relays.txt",
                      page = g_stationDir + "list.html";
    if (!writeBytes(stations, data, size)) return 0;
    const int count = OvtAgent_writeRelaysFile(relays.c_str(), stations.c_str(), 1);
    if (OvtAgent_writeStationHtml(page.c_str(), stations.c_str(), "portal.example:81", "T1") != count) __builtin_trap();

    // Every relay: one line "<number>=<address>", an address the relay takes as it is.
    const std::string lines = readText(relays);
    size_t i = 0;
    while (i < lines.size()) {
        size_t end = lines.find('\n', i);
        if (end == std::string::npos) __builtin_trap(); // every line ends
        const std::string line = lines.substr(i, end - i);
        i = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || std::strtol(line.c_str(), nullptr, 10) >= count) __builtin_trap();
        const char *value = line.c_str() + eq + 1;
        if (AGT_hasUserInfo(value) || !AGT_authorityIsHostPort(value)) __builtin_trap();
    }
    // Every link: a path behind "relay/<number>/" that holds no user part's '@'.
    const std::string html = readText(page);
    for (size_t at = 0; (at = html.find("<a href=\"relay/", at)) != std::string::npos; at++) {
        const size_t close = html.find('"', at + 9);
        if (close == std::string::npos || html.substr(at, close - at).find('@') != std::string::npos) __builtin_trap();
    }
    std::remove(stations.c_str());
    std::remove(relays.c_str());
    std::remove(page.c_str());
    return 0;
}
