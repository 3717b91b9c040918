// The station list comes from the portal's operator and is edited by hand: feed arbitrary bytes
// as the list, write the relays file and the HTML list of relay links from it, and check what
// they hold without the project's own reading of an address:
//  - no relay and no link holds an '@' (one may end a user part, whatever the address begins
//    with), and every relays line is "<number>=<address>";
//  - the secret marker "Zq7Xw" reaches neither the list page nor the agent's log where a plain
//    reading of the rule of what may be shown hides it: the same bytes are taken as lines of
//    "name<TAB>address", written as a list of their own (the fields kept as they are read back:
//    printable, no markup, cut to what a station keeps), and each field is read on its own;
//  - that reading hides every byte the engine itself reads as a secret of each address (a user
//    part's password, the page password, an S7 login's "password=", a remote screen's password).
#include "foundation/platform_files.h"
#include "services/agent_log.h"
#include "services/ovt_agent.h"
#include "engine_secrets.h"
#include "plain_mask.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_stationDir;
constexpr size_t npos = std::string::npos;

bool writeBytes(const std::string &name, const void *data, size_t size) {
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

// The relays file and the list page written from the list at stations; the station count.
int writeBoth(const std::string &stations, const std::string &relays, const std::string &page) {
    const int count = OvtAgent_writeRelaysFile(relays.c_str(), stations.c_str(), 1);
    if (OvtAgent_writeStationHtml(page.c_str(), stations.c_str(), "portal.example:81", "T1") != count) __builtin_trap();
    return count;
}

// Every relays line is "<number>=<address>" with no '@'; no link of the page holds one.
void checkNoUserPart(const std::string &relays, const std::string &page, int count) {
    const std::string lines = readText(relays);
    size_t i = 0;
    while (i < lines.size()) {
        size_t end = lines.find('\n', i);
        if (end == npos) __builtin_trap(); // every line ends
        const std::string line = lines.substr(i, end - i);
        i = end + 1;
        const size_t eq = line.find('=');
        if (eq == npos || std::strtol(line.c_str(), nullptr, 10) >= count) __builtin_trap();
        if (line.find('@', eq) != npos) __builtin_trap();
    }
    const std::string html = readText(page);
    for (size_t at = 0; (at = html.find("<a href=\"relay/", at)) != npos; at++) {
        const size_t close = html.find('"', at + 9);
        if (close == npos || html.substr(at, close - at).find('@') != npos) __builtin_trap();
    }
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
                      page = g_stationDir + "list.html", log = g_stationDir + "agent.log";

    // The bytes as the list.
    if (!writeBytes(stations, data, size)) return 0;
    checkNoUserPart(relays, page, writeBoth(stations, relays, page));

    // The bytes as "name<TAB>address" lines, written as a list whose fields read back as they are.
    std::string list = "<stations>\n";
    size_t shownInPage = 0, shownInLog = 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (size_t i = 0; i < text.size();) {
        size_t end = text.find('\n', i);
        if (end == npos) end = text.size();
        std::string line;
        for (size_t k = i; k < end; k++)
            if ((text[k] >= 0x20 && text[k] < 0x7F && !std::strchr("<>&", text[k])) || text[k] == '\t') line += text[k];
        i = end + 1;
        const size_t tab = line.find('\t');
        const std::string name = line.substr(0, std::min<size_t>(tab, 63));
        std::string href = tab == npos ? "" : line.substr(tab + 1, 1023);
        if (href.find('\t') != npos) href = href.substr(0, href.find('\t'));
        // A field of blanks alone, or with blanks at its ends, may be read back without them:
        // such fields are left out.
        if (name.empty() || href.empty() || name.front() == ' ' || name.back() == ' ' || href.front() == ' ' ||
            href.back() == ' ')
            continue;
        list += "<station><name>" + name + "</name><href>" + href + "</href></station>\n";
        fuzz::checkAgainstEngine(href, fuzz::plainHidden(href));
        shownInPage += fuzz::shownMarkers(name) + fuzz::shownMarkers(href);
        shownInLog += fuzz::shownMarkers(name) + fuzz::shownMarkers(href);
    }
    list += "</stations>\n";
    if (!writeBytes(stations, list.data(), list.size())) return 0;
    OVTLOG_setFile(log.c_str());
    const int read = writeBoth(stations, relays, page);
    OVTLOG_setFile("");
    checkNoUserPart(relays, page, read);
    if (fuzz::markers(readText(page)) > shownInPage || fuzz::markers(readText(log)) > shownInLog) __builtin_trap();

    std::remove(stations.c_str());
    std::remove(relays.c_str());
    std::remove(page.c_str());
    std::remove(log.c_str());
    return 0;
}
