// The agent's settings record and its file, the "OVT." values, the portal login and the
// credential texts.
#include "services/ovt_agent.h"

#include "foundation/digests.h"
#include "foundation/platform_files.h"
#include "foundation/platform_time.h"
#include "foundation/strings.h"
#include "services/agent_log.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The portal of a build that names none: a deployment value of the portal's operator. The
// reserved ".invalid" name never resolves, so an agent left unconfigured talks to nobody.
constexpr const char *kDefaultPortal = "https://portal.kestrelwork.invalid";

enum class Kind { Int, Uint, Ushort, Text };

struct Key {
    const char *name;
    Kind kind;
    size_t offset;
    int size;     // text buffers
    bool secret;  // never logged, never read back
};

#define OVT_KEY(field, kind, secret) {#field, kind, offsetof(OvtAgent_Settings, field), sizeof(OvtAgent_Settings::field), secret}
// In the order of the file.
constexpr Key kKeys[] = {
    OVT_KEY(file_version, Kind::Int, false),   OVT_KEY(debug, Kind::Int, false),
    OVT_KEY(logFile, Kind::Text, false),       OVT_KEY(tunnelhost, Kind::Text, false),
    OVT_KEY(tunnelId, Kind::Text, false),      OVT_KEY(tunnelType, Kind::Int, false),
    OVT_KEY(managed, Kind::Int, false),        OVT_KEY(fast, Kind::Int, false),
    OVT_KEY(tunnelSoTimeout, Kind::Uint, false), OVT_KEY(period, Kind::Uint, false),
    OVT_KEY(forwardPort, Kind::Ushort, false), OVT_KEY(relaysFile, Kind::Text, false),
    OVT_KEY(aboKey, Kind::Text, true),         OVT_KEY(user, Kind::Text, false),
    OVT_KEY(pass, Kind::Text, true),           OVT_KEY(privateKey, Kind::Text, true),
};
#undef OVT_KEY
// Read from the file, never written back.
constexpr Key kFileOnlyKeys[] = {
    {"retryTimeMs", Kind::Uint, offsetof(OvtAgent_Settings, retryTimeMs), 0, false},
    {"targetTimeoutMs", Kind::Uint, offsetof(OvtAgent_Settings, targetTimeoutMs), 0, false},
};

// The record is shared by the agent thread and the host's "OVT." calls: one lock around every
// access, never held across I/O.
std::mutex g_mutex;
OvtAgent_Settings g_settings;
std::atomic<int> g_defaultsApplied{0};
std::atomic<int> g_enabled{0};

char *field(OvtAgent_Settings &s, const Key &k) {
    return reinterpret_cast<char *>(&s) + k.offset;
}

// A number of the file in the decimal C form (blanks, a sign, digits, blanks), taken only when
// it fits the key's field: an unsigned key takes no sign, so "-1" never becomes 4294967295 (a
// time-out without end), and no text may follow the digits, so "10s" is not taken for 10 ms.
// false: not a number for the key.
bool readNumber(const Key &k, const char *value, int64_t *out) {
    const char *p = value;
    while (*p == ' ' || *p == '\t')
        p++;
    if (k.kind != Kind::Int && (*p == '-' || *p == '+')) return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t')
        end++;
    if (*end) return false;
    const long long lo = k.kind == Kind::Int ? INT32_MIN : 0;
    const long long hi = k.kind == Kind::Int ? INT32_MAX : k.kind == Kind::Uint ? UINT32_MAX : UINT16_MAX;
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// false when the value was refused (the key keeps what it had).
bool setField(OvtAgent_Settings &s, const Key &k, const char *value) {
    char *p = field(s, k);
    int64_t v = 0;
    if (k.kind != Kind::Text && !readNumber(k, value, &v)) return false;
    switch (k.kind) {
    case Kind::Int: *reinterpret_cast<int32_t *>(p) = static_cast<int32_t>(v); break;
    case Kind::Uint: *reinterpret_cast<uint32_t *>(p) = static_cast<uint32_t>(v); break;
    case Kind::Ushort: *reinterpret_cast<uint16_t *>(p) = static_cast<uint16_t>(v); break;
    case Kind::Text: STR_copy(p, value, k.size); break;
    }
    return true;
}

void formatField(const OvtAgent_Settings &s, const Key &k, char *out, int size) {
    const char *p = reinterpret_cast<const char *>(&s) + k.offset;
    switch (k.kind) {
    case Kind::Int: std::snprintf(out, static_cast<size_t>(size), "%d", *reinterpret_cast<const int32_t *>(p)); break;
    case Kind::Uint: std::snprintf(out, static_cast<size_t>(size), "%u", *reinterpret_cast<const uint32_t *>(p)); break;
    case Kind::Ushort: std::snprintf(out, static_cast<size_t>(size), "%hu", *reinterpret_cast<const uint16_t *>(p)); break;
    case Kind::Text: STR_copy(out, p, size); break;
    }
}

void setDefaultsLocked() {
    const int32_t debug = g_settings.debug, version = g_settings.file_version;
    g_settings = OvtAgent_Settings{};
    g_settings.debug = debug;
    g_settings.file_version = version;
    STR_copy(g_settings.tunnelhost, kDefaultPortal, sizeof g_settings.tunnelhost);
    STR_copy(g_settings.localTarget, "http://127.0.0.1", sizeof g_settings.localTarget);
    g_defaultsApplied = 1;
}

void ensureLoaded() {
    if (g_defaultsApplied) return;
    OvtAgent_setDefaults();
    OvtAgent_loadSettings();
}

// Writes the file from a copy of the record (the lock is not held while the file is written).
int writeFile(const OvtAgent_Settings &copy) {
    char temporary[SYS_PATH_SIZE];
    FILE *f = SYS_beginPrivateSave(OVT_SETTINGS_FILE, temporary, sizeof temporary);
    if (!f) {
        OVTLOG_error(errno, "Cannot write %s\n", OVT_SETTINGS_FILE);
        return 0;
    }
    char now[64];
    SYS_formatNow(now, sizeof now);
    std::fprintf(f, "# OVT Agent properties\n# Date: %s\n", now);
    for (const Key &k : kKeys) {
        char value[300];
        formatField(copy, k, value, sizeof value);
        std::fprintf(f, "%s=%s\n", k.name, value);
    }
    return SYS_endPrivateSave(f, temporary, OVT_SETTINGS_FILE);
}

} // namespace

// ---- Record and file ------------------------------------------------------------------------------------

void OvtAgent_setDefaults() {
    std::lock_guard<std::mutex> lock(g_mutex);
    setDefaultsLocked();
}

void OvtAgent_parseSettings(const char *key, const char *value) {
    if (!key || !value) return;
    const Key *found = nullptr;
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const Key &k : kFileOnlyKeys)
            if (!found && STR_equalNoCase(key, k.name)) found = &k;
        for (const Key &k : kKeys)
            if (!found && STR_equalNoCase(key, k.name)) found = &k;
        if (found) taken = setField(g_settings, *found, value);
    }
    if (!found) return;
    // A bad number is refused whole: the key keeps its value (the default), and the file's
    // owner learns which key (only numbers are refused, so no secret is named).
    if (!taken)
        OVTLOG_error(0, "Setting %s refused: not a number it can hold\n", found->name);
    else if (found->offset == offsetof(OvtAgent_Settings, logFile))
        OVTLOG_setFile(value);
}

int OvtAgent_loadSettings() {
    FILE *f = SYS_fopen(OVT_SETTINGS_FILE, "rb");
    if (!f) return 0;
    char line[1024];
    int atEnd = 0;
    while (!atEnd) {
        int n = SYS_fgetln(f, line, sizeof line, &atEnd);
        if (n <= 0 || line[0] == '#') continue;
        char *eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        OvtAgent_parseSettings(line, eq + 1);
    }
    std::fclose(f);
    return 1;
}

int OvtAgent_saveSettings() {
    OvtAgent_Settings copy;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_settings.file_version = 3;
        copy = g_settings;
    }
    int r = writeFile(copy);
    STR_wipe(copy.pass, sizeof copy.pass);
    return r == 1 ? 1 : 0;
}

int OvtAgent_settingsLines(std::string &out, bool redact) {
    std::lock_guard<std::mutex> lock(g_mutex);
    int n = 0;
    for (const Key &k : kKeys) {
        char value[300];
        formatField(g_settings, k, value, sizeof value);
        if (redact && k.secret && value[0]) STR_copy(value, "***", sizeof value);
        out += k.name;
        out += '=';
        out += value;
        out += '\n';
        n++;
    }
    return n;
}

OvtAgent_Settings OvtAgent_settings() {
    ensureLoaded();
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_settings;
}

void OvtAgent_setLocalTarget(const char *url) {
    std::lock_guard<std::mutex> lock(g_mutex);
    STR_copy(g_settings.localTarget, url ? url : "", sizeof g_settings.localTarget);
}

// ---- "OVT." values --------------------------------------------------------------------------------------

namespace {

// The names the host may use, and the record's field behind each (null: the running flag).
struct Named {
    const char *name;
    const char *key;
};
constexpr Named kNamed[] = {
    {"hostname", "tunnelhost"}, {"tunnel_id", "tunnelId"}, {"enabled", nullptr},
    {"managed", "managed"},     {"username", "user"},      {"password", "pass"},
};

const Key *keyOf(const char *key) {
    for (const Key &k : kKeys)
        if (STR_equal(k.name, key)) return &k;
    return nullptr;
}

} // namespace

int OvtAgent_readSetting(const char *name, char *out, int size) {
    if (out && size > 0) out[0] = 0;
    if (!name || !out || size <= 0) return 0;
    ensureLoaded();
    for (const Named &n : kNamed) {
        if (!STR_equal(name, n.name)) continue;
        if (!n.key) {
            std::snprintf(out, static_cast<size_t>(size), "%d", g_enabled.load());
            return 1;
        }
        const Key *k = keyOf(n.key);
        std::lock_guard<std::mutex> lock(g_mutex);
        char value[300];
        formatField(g_settings, *k, value, sizeof value);
        // A secret is write-only: the answer says whether one is set.
        if (k->secret) STR_copy(value, value[0] ? "1" : "0", sizeof value);
        STR_copy(out, value, size);
        return 1;
    }
    return 0;
}

int OvtAgent_writeSetting(const char *name, const char *value) {
    if (!name) return 0;
    if (!value) value = "";
    ensureLoaded();
    if (STR_equal(name, "SAVE")) {
        OvtAgent_saveSettings();
        return 1;
    }
    for (const Named &n : kNamed) {
        if (!STR_equal(name, n.name)) continue;
        if (!n.key) {
            g_enabled = static_cast<int>(std::strtol(value, nullptr, 10));
            return 1;
        }
        std::lock_guard<std::mutex> lock(g_mutex);
        return setField(g_settings, *keyOf(n.key), value) ? 1 : 0;
    }
    return 0;
}

int OvtAgent_checkTunnelId(const char *id) {
    if (!id || !*id) return 0;
    for (const char *p = id; *p; p++) {
        char c = *p;
        bool ok = c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                  (c >= 'a' && c <= 'z');
        if (!ok) return 0;
    }
    return 1;
}

// The running flag ("OVT.enabled"): 1 while the connect loop is to go on.
void OvtAgent_setEnabled(int on) {
    g_enabled = on;
}

int OvtAgent_enabled() {
    return g_enabled.load();
}

// ---- Credentials ------------------------------------------------------------------------------------------

void OvtAgent_basicAuthHeader(const OvtAgent_Settings &s, char *out, int size) {
    if (size > 0) out[0] = 0;
    if (!s.user[0]) return;
    char pair[90];
    int n = std::snprintf(pair, sizeof pair, "%s:%s", s.user, s.pass);
    if (n < 0 || n >= static_cast<int>(sizeof pair)) n = static_cast<int>(sizeof pair) - 1;
    char encoded[128];
    size_t k = B64_encode(encoded, sizeof encoded, pair, static_cast<size_t>(n));
    std::memset(pair, 0, sizeof pair);
    if (k == 0 || k >= sizeof encoded) return;
    encoded[k] = 0;
    std::snprintf(out, static_cast<size_t>(size), "Authorization: Basic %s\r\n", encoded);
}

void OvtAgent_managedCredentials(const OvtAgent_Settings &s, char *out, int size) {
    if (size > 0) std::memset(out, 0, static_cast<size_t>(size));
    if (std::strlen(s.user) + std::strlen(s.pass) >= 43) return;
    char pair[64];
    int n = std::snprintf(pair, sizeof pair, "UNPW:%s:%s", s.user, s.pass);
    size_t k = B64_encode(out, static_cast<size_t>(size), pair, static_cast<size_t>(n));
    std::memset(pair, 0, sizeof pair);
    if (k >= static_cast<size_t>(size)) out[0] = 0;
}

void OvtAgent_queryValue(std::string &out, const char *value) {
    URL_percentEncodeTo(out, value, nullptr, URL_PCT_UNRESERVED | URL_PCT_UPPER);
}

// ---- Portal login ----------------------------------------------------------------------------------------

int OvtAgent_portalLogin(const char *portal, char *id, int size) {
    AGT_Address address;
    if (!AGT_parseAddress(portal, &address)) return -1;
    AGT_Link link;
    if (!AGT_connect(&link, &address, 15000)) return -1;
    AGT_setTimeouts(link.sock, 15000);
    char in[16383], out[OVT_WRITER_SIZE];
    AGT_Reader reader;
    AGT_Writer writer;
    AGT_readerInit(&reader, &link, AGT_linkRead, in, sizeof in);
    AGT_writerInit(&writer, &link, AGT_linkWrite, out, sizeof out);
    std::string request = "GET /servlet/ovtlogin?cmd=newtid HTTP/1.0\r\nUser-Agent: OvtAgent/1.20 (Windows)\r\nHost: ";
    request += address.hostPort;
    request += "\r\nConnection: close\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n\r\n";
    AGT_writeText(&writer, request.c_str());
    AGT_flush(&writer);
    int result = -1;
    static thread_local char line[OVT_LINE_SIZE];
    if (AGT_getLine(&reader, line, sizeof line) < 0) {
        result = -2;
    } else if (!STR_equal(line, "HTTP/1.0 200 OK") && !STR_equal(line, "HTTP/1.1 200 OK")) {
        result = -3;
    } else {
        while (AGT_getLine(&reader, line, sizeof line) > 0) {
        }
        int n = AGT_getLine(&reader, line, sizeof line);
        if (n > 4 && STR_startsWith("tid=", line) && n < size) {
            STR_copy(id, line + 4, size);
            result = 0;
        } else if (n >= 0 && STR_startsWithNoCase("error=", line)) {
            result = std::atoi(line + 6);
        }
    }
    AGT_close(&link);
    return result;
}
