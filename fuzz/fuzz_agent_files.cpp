// The agent's settings file and its relays file are edited by hand: feed arbitrary bytes as both,
// load the settings (a number a key cannot hold, or one with text behind its digits, is refused),
// look every name of the relays file up and check its target as the relay does before it names
// or connects to it, and as the log's mask shows it (never the secret marker "Zq7Xw" where the
// rule of what may be shown hides it, and that rule hides every byte the engine itself reads as a
// secret of the target).
#include "foundation/platform_files.h"
#include "services/agent_log.h"
#include "services/agent_transport.h"
#include "services/ovt_agent.h"
#include "engine_secrets.h"
#include "plain_mask.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The input's lines, without those that name the agent's log file: the harness writes no file
// the input names.
std::string withoutLogFile(const uint8_t *data, size_t size) {
    std::string out;
    size_t i = 0;
    while (i < size) {
        size_t end = i;
        while (end < size && data[end] != '\n') end++;
        const std::string line(reinterpret_cast<const char *>(data) + i, end - i);
        if (strncasecmp(line.c_str(), "logfile", 7) != 0) out += line + "\n";
        i = end + 1;
    }
    return out;
}

bool writeFile(const char *name, const std::string &text) {
    FILE *f = std::fopen(name, "wb");
    if (!f) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0;
}

std::string g_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Refused settings are named on standard output.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    g_dir = "/tmp/qp_fuzz_agent_" + std::to_string(getpid()) + "/";
    mkdir(g_dir.c_str(), 0700);
    SYS_setWorkingDir(g_dir.c_str());
    std::atexit([] { rmdir(g_dir.c_str()); }); // emptied by every run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_dir.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
    const std::string text = withoutLogFile(data, size);
    if (!writeFile((g_dir + OVT_SETTINGS_FILE).c_str(), text)) return 0;
    OvtAgent_setDefaults();
    OvtAgent_loadSettings();
    std::remove((g_dir + OVT_SETTINGS_FILE).c_str());
    const OvtAgent_Settings s = OvtAgent_settings();
    if (s.tunnelhost[sizeof s.tunnelhost - 1] || s.relaysFile[sizeof s.relaysFile - 1]) __builtin_trap();

    const std::string relays = g_dir + "relays.txt";
    if (!writeFile(relays.c_str(), text)) return 0;
    OvtAgent_forgetRelayCache();
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        const std::string line = text.substr(i, end - i);
        i = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        char value[640];
        if (!OvtAgent_lookupRelay(relays.c_str(), line.substr(0, eq).c_str(), value, sizeof value)) continue;
        const int user = AGT_hasUserInfo(value), hostPort = AGT_authorityIsHostPort(value);
        // What the agent's log shows of it: never the secret marker where the rule hides it.
        if (fuzz::markers(OVTLOG_mask(value)) > fuzz::shownMarkers(value)) __builtin_trap();
        fuzz::checkAgainstEngine(value, fuzz::plainHidden(value));
        // An '@' anywhere may end a user part: such a target is refused, whatever it begins with.
        if (std::strchr(value, '@') && !user) __builtin_trap();
        // A web target the relay takes (no user, an authority that is host[:port] and no IPv6
        // literal, which the agent does not reach) is one the agent can address.
        const size_t scheme = strncasecmp(value, "http://", 7) == 0 ? 7 : strncasecmp(value, "https://", 8) == 0 ? 8 : 0;
        const bool authority = scheme && std::strcspn(value + scheme, "/\\?#") > 0;
        AGT_Address address;
        if (!user && hostPort && authority && !AGT_authorityIsIpv6(value) && !AGT_parseAddress(value, &address))
            __builtin_trap();
    }
    std::remove(relays.c_str());
    return 0;
}
