// Log file: one file of diagnostic lines, opened lazily, flushed or closed by a
// 10-second service, and stopped for good when it grows past its size limit.
#include "foundation/error_seen.h"
#include "foundation/log.h"

#include "foundation/address_mask.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/version.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <string>
#include <string_view>
#include <cctype>
#include <cstring>
#include <mutex>

namespace {

constexpr int64_t kLogSizeLimit = 0x100001; // a file this big stops the logger
constexpr uint32_t kServiceSeconds = 10;   // flush or idle-close period

// The lock covers the file, its counters and the error box: the engine,
// web-server and agent threads all log.
std::recursive_mutex g_lock;

FILE *g_file = nullptr;
bool g_stopped = false;
uint32_t g_flushTick = 0; // tick of the last flush or open
unsigned g_lines = 0;    // lines written since the last flush

std::atomic<int> g_started{0};
std::atomic<int> g_verbose{0};

// The level and file name the log follows: every thread logs, while the engine's thread may be
// filling the settings block anew. The settings module hands them over when it set them
// (LOG_followSettings); the name is copied under its own lock, which never waits on another.
std::atomic<int32_t> g_level{0};
std::atomic<bool> g_named{false};
std::mutex g_nameLock;
char g_name[260] = "";

int debugLevel() {
    return g_level.load(std::memory_order_relaxed);
}

// The size guard: nothing more until the settings are read again.
void setDebugLevel(int level) {
    g_level.store(level, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(QP_Settings.debug_level).store(level, std::memory_order_relaxed);
}

void copyName(char (&name)[260]) {
    std::lock_guard lock(g_nameLock);
    std::memcpy(name, g_name, sizeof name);
}

// The log shows addresses, names and values of the plant: only its owner may read it.
FILE *openLog(const char *name, bool append) {
    std::string full = name;
    if (!SYS_isAbsolutePath(name)) full = std::string(SYS_getWorkingDir()) + name;
    return append ? SYS_fopenPrivateAppend(full.c_str()) : SYS_fopenPrivate(full.c_str());
}

bool allowed() {
    return g_started.load(std::memory_order_relaxed) && debugLevel() != 0 && g_named.load(std::memory_order_relaxed);
}

// Closes without the "-- closed --" line (the size guard's end marker stays last).
void closeStream() {
    if (!g_file) return;
    std::fclose(g_file);
    g_file = nullptr;
    g_flushTick = SYS_tickCount();
    g_lines = 0;
}

} // namespace

namespace {
std::string redact(std::string_view s);
std::string redactLine(std::string_view s);
bool mayHoldSecret(const char *text);
int writeLine(int stamp, const char *line);
} // namespace

void LOG_setStarted(int started) {
    if (started) LOG_followSettings();
    g_started.store(started ? 1 : 0);
}

int LOG_level() {
    return debugLevel();
}

void LOG_followSettings() {
    g_level.store(std::atomic_ref<int32_t>(QP_Settings.debug_level).load(std::memory_order_relaxed),
                  std::memory_order_relaxed);
    std::lock_guard lock(g_nameLock);
    std::memcpy(g_name, QP_Settings.log_file, sizeof g_name);
    g_name[sizeof g_name - 1] = 0;
    g_named.store(g_name[0] != 0, std::memory_order_relaxed);
}
void LOG_setVerbose(int on) {
    g_verbose.store(on ? 1 : 0);
}
int LOG_isVerbose() {
    return g_verbose.load();
}

int LOG_echo(const char *format, ...) {
    if (!g_verbose.load(std::memory_order_relaxed) || !format) return 0;
    // The line is made whole first: the log's redaction covers what it echoes as well.
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int need = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(need > 0 ? static_cast<size_t>(need) : 0, '\0');
    if (need > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    if (mayHoldSecret(line.c_str())) line = redactLine(line);
    std::lock_guard lock(g_lock); // not amid an echoed log line
    const size_t n = std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return static_cast<int>(n);
}
int LOG_printTime(FILE *stream) {
    if (!stream) return 0;
    char stamp[64];
    SYS_formatNow(stamp, sizeof stamp);
    std::lock_guard lock(g_lock);
    return std::fprintf(stream, "[%s] ", stamp);
}

// One log write: writeTo prints the line into the log file or onto standard output (the echo,
// without time stamp) and returns what the print returned. The result is the echo's while verbose
// output is on, else the file write's (0 when nothing was written).
template <typename WriteFn> static int logWrite(int stamp, const char *format, WriteFn writeTo) {
    int fileResult = 0;
    int echoResult = 0;
    bool verbose = g_verbose.load(std::memory_order_relaxed) != 0;
    std::lock_guard lock(g_lock);
    if (allowed()) {
        if (!g_file) LOG_open(0);
        if (g_file && format && *format) {
            if (stamp == 1) LOG_printTime(g_file);
            fileResult = writeTo(g_file, false);
            g_lines++;
        }
    }
    if (verbose && format) {
        echoResult = writeTo(stdout, true);
        std::fflush(stdout);
    }
    return verbose ? echoResult : fileResult;
}

// Every text argument passes the redaction: addresses, file names with their queries and
// settings values reach the log from many places, and none of them may carry a password.
int LOG_printStr(int stamp, const char *format, const char *text) {
    std::string safe;
    if (text && mayHoldSecret(text)) {
        safe = redact(text);
        text = safe.c_str();
    } else if (!text && format && mayHoldSecret(format)) {
        // A line its writer made whole is written as it stands: it passes the redaction too.
        safe = redactLine(format);
        format = safe.c_str();
    }
    return logWrite(stamp, format, [&](FILE *out, bool echo) {
        if (text) return std::fprintf(out, format, text);
        // Without an argument the format is written as it stands; the echo ends the line.
        if (echo) return std::fprintf(out, "%s\n", format);
        return std::fputs(format, out) >= 0 ? static_cast<int>(std::strlen(format)) : -1;
    });
}

int LOG_printInt(int stamp, const char *format, int value) {
    return logWrite(stamp, format, [&](FILE *out, bool) { return std::fprintf(out, format, value); });
}

int LOG_open(int reopen) {
    std::lock_guard lock(g_lock);
    if (reopen == 1) {
        g_stopped = false;
    } else if (g_stopped) {
        return 0;
    }
    if (g_file) LOG_close();
    char name[260];
    copyName(name);
    if (debugLevel() == 0 || !name[0]) return 0;
    g_file = openLog(name, true);
    if (g_file && reopen == 1) LOG_printBanner();
    g_flushTick = SYS_tickCount();
    return g_file ? 1 : 0;
}

void LOG_close() {
    std::lock_guard lock(g_lock);
    if (!g_file) return;
    LOG_printTime(g_file);
    std::fputs("-- closed --\n", g_file);
    std::fflush(g_file);
    closeStream();
}

void LOG_flush() {
    std::lock_guard lock(g_lock);
    if (!g_file) return;
    std::fflush(g_file);
    g_flushTick = SYS_tickCount();
    g_lines = 0;
}

void LOG_stop() {
    std::lock_guard lock(g_lock);
    if (!g_file) return;
    LOG_close();
    g_stopped = true;
}

void LOG_truncate() {
    std::lock_guard lock(g_lock);
    char name[260];
    copyName(name);
    if (g_file || !g_started.load() || !name[0]) return;
    FILE *f = openLog(name, false);
    if (!f) return;
    static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
    std::fwrite(bom, 1, sizeof bom, f);
    std::fclose(f);
}

void LOG_restart() {
    std::lock_guard lock(g_lock);
    LOG_truncate();
    LOG_open(1);
}

void LOG_printBanner() {
    std::lock_guard lock(g_lock);
    if (!g_file || debugLevel() == 0) return;
    LOG_printStr(1, "\nStart %s (Linux)...\n\n", VER_engineName());
    LOG_printStr(0, "Version        %s\n", VER_versionText());
    LOG_printStr(0, "OS Name        %s\n", SYS_osName());
    LOG_printStr(0, "OS Version     %s\n", SYS_osVersion());
    LOG_printInt(0, "Screen         %d x", SYS_screenWidth());
    LOG_printInt(0, " %d,", SYS_screenHeight());
    LOG_printInt(0, " %d bpp\n", SYS_screenBpp());
    LOG_printStr(0, "Config File V. %s\n", "148");
    LOG_printStr(0, "Build Date: %s\n", VER_buildDate());
}

int LOG_checkSize() {
    std::lock_guard lock(g_lock);
    if (!g_file) return 0;
    if (SYS_fsize(g_file) < kLogSizeLimit) return 0;
    LOG_printInt(1, "MAX FILE SIZE REACHED FOR debug_level (%d)!\nSTOP LOGGER!\n<EOF>", debugLevel());
    closeStream();
    setDebugLevel(0);
    return 1;
}

void LOG_cycle() {
    std::lock_guard lock(g_lock);
    if (!g_file) return;
    const uint32_t t = SYS_tickCount();
    // Whole seconds on the monotonic tick: a clock set back or forward moves no service.
    if ((t - g_flushTick) / 1000 <= kServiceSeconds) return;
    LOG_checkSize();
    if (g_file) {
        if (g_lines > 0) {
            LOG_flush();
        } else {
            LOG_close(); // idle: the next line reopens it in append mode
        }
    }
    g_flushTick = t;
}

// ---- Errors -----------------------------------------------------------------

namespace {

constexpr int kErrorBufferSize = 2048;
constexpr int kNoPrefixCode = -99990;

// Logs the message with a time stamp, flushes, and collects it for the box. The box shows it
// as the log does: an address it names passes the redaction. A message whose one text was
// redacted before it was formatted (masked) is not redacted again: a value or a remote screen's
// password runs to the end of the text that holds it, and what the format says after the
// address (a reason, the line end) is no part of it.
int reportError(const char *message, bool masked) {
    std::string safe;
    if (!masked && mayHoldSecret(message)) {
        safe = redactLine(message);
        message = safe.c_str();
    }
    int result;
    {
        std::lock_guard lock(g_lock);
        result = writeLine(1, message);
        LOG_flush();
    }
    ERR_addToBox(0, message);
    return result;
}

int startError(int code, char *buf) {
    buf[0] = 0;
    if (code == kNoPrefixCode) code = 0;
    if (code == 0) return 0;
    int n = std::snprintf(buf, kErrorBufferSize, "Error %d: ", code);
    return n > 0 ? n : 0;
}

} // namespace

int LOG_error(int code, const char *format, const char *text) {
    std::string safe;
    if (text && mayHoldSecret(text)) {
        safe = redact(text);
        text = safe.c_str();
    }
    char buf[kErrorBufferSize]; // per call: threads report errors at the same time
    size_t prefix = static_cast<size_t>(startError(code, buf));
    size_t room = kErrorBufferSize - prefix;
    if (format && text && prefix + std::strlen(format) + std::strlen(text) < kErrorBufferSize) {
        std::snprintf(buf + prefix, room, format, text);
    } else if (format && prefix + std::strlen(format) < kErrorBufferSize) {
        std::memcpy(buf + prefix, format, std::strlen(format) + 1);
    }
    if (!buf[0]) std::snprintf(buf, sizeof buf, "%s", "General error or message too long!");
    return reportError(buf, text != nullptr);
}

int LOG_errorUntilSeen(const char *format, const char *text) {
    const int result = LOG_error(0, format, text);
    std::string safe = text ? text : "";
    if (mayHoldSecret(safe.c_str())) safe = redact(safe.c_str());
    char message[kErrorBufferSize] = "";
    if (format && std::strlen(format) + safe.size() < kErrorBufferSize)
        std::snprintf(message, sizeof message, format, safe.c_str());
    ERR_keepUntilSeen(message);
    return result;
}

int LOG_errorInt(int code, const char *format, int value) {
    char buf[kErrorBufferSize];
    size_t prefix = static_cast<size_t>(startError(code, buf));
    if (format && prefix + std::strlen(format) + 16 < kErrorBufferSize) {
        std::snprintf(buf + prefix, kErrorBufferSize - prefix, format, value);
    }
    if (!buf[0]) std::snprintf(buf, sizeof buf, "%s", "General error or message too long!");
    return reportError(buf, false);
}

namespace {
constexpr int kRepeatBurst = 5;
constexpr uint32_t kRepeatWindowSeconds = 10;
constexpr int kRepeatKeys = 32;
struct RepeatKey {
    char key[64] = "";
    uint32_t windowStart = 0; // tick
    int written = 0, left = 0;
};
std::mutex g_repeatLock;
RepeatKey g_repeats[kRepeatKeys];
} // namespace

int LOG_repeatAllowed(const char *key) {
    if (!key) return 1;
    const uint32_t t = SYS_tickCount();
    int left = 0;
    char name[64];
    {
        std::lock_guard lock(g_repeatLock);
        RepeatKey *entry = nullptr, *oldest = &g_repeats[0];
        for (RepeatKey &r : g_repeats) {
            if (r.key[0] && std::strncmp(r.key, key, sizeof r.key - 1) == 0) {
                entry = &r;
                break;
            }
            // An unused entry first, else the one whose window began longest ago.
            if (!oldest->key[0]) continue;
            if (!r.key[0] || t - r.windowStart > t - oldest->windowStart) oldest = &r;
        }
        if (!entry) { // a new key takes the place of the one quiet longest
            entry = oldest;
            *entry = RepeatKey{};
            STR_copy(entry->key, key, sizeof entry->key);
            entry->windowStart = t;
        }
        if ((t - entry->windowStart) / 1000 >= kRepeatWindowSeconds) {
            left = entry->left;
            entry->windowStart = t;
            entry->written = entry->left = 0;
        }
        if (entry->written >= kRepeatBurst) {
            entry->left++;
            return 0;
        }
        entry->written++;
        STR_copy(name, entry->key, sizeof name);
    }
    if (left > 0) {
        char line[160];
        std::snprintf(line, sizeof line, "(%d like lines left out: %s)\n", left, name);
        LOG_printStr(1, "%s", line);
    }
    return 1;
}

int LOG_fileNotFound(const char *path) {
    return LOG_error(0, "File not found: %s\n", path);
}

int LOG_fileNotFoundQuoted(const char *path) {
    std::lock_guard lock(g_lock);
    int result = LOG_printStr(1, "File not found: \"%s\"\n", path);
    LOG_flush();
    return result;
}

// ---- Secrets ------------------------------------------------------------------

namespace {

// The one rule of foundation/address_mask.h decides what of a text may be shown.
std::string redact(std::string_view s) {
    return MASK_text(s);
}

// A line: its line end is the log's, never a part of a value the rule hides to the text's end.
std::string redactLine(std::string_view s) {
    size_t body = s.size();
    while (body > 0 && (s[body - 1] == '\n' || s[body - 1] == '\r'))
        body--;
    return MASK_text(s.substr(0, body)).append(s.substr(body));
}

// A line written as it stands, with a time stamp when stamp is 1: it passed the redaction.
int writeLine(int stamp, const char *line) {
    return logWrite(stamp, line, [&](FILE *out, bool echo) {
        if (echo) return std::fprintf(out, "%s\n", line);
        return std::fputs(line, out) >= 0 ? static_cast<int>(std::strlen(line)) : -1;
    });
}

// Only a text with one of these can hold what the rule hides: an '@' of a user part, an item
// ("?", "&", ";", "#", "="), or a VNC address.
bool mayHoldSecret(const char *text) {
    if (std::strpbrk(text, "@?#&;=")) return true;
    for (const char *p = text; (p = std::strchr(p, ':')) != nullptr; p++)
        if (p - text >= 3 && STR_startsWithNoCase("vnc:", p - 3)) return true;
    return false;
}

} // namespace

int LOG_redactUrl(const char *in, char *out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (!in) return 0;
    const std::string r = redact(in);
    size_t n = r.size() < static_cast<size_t>(size - 1) ? r.size() : static_cast<size_t>(size - 1);
    std::memcpy(out, r.data(), n);
    out[n] = 0;
    return static_cast<int>(n);
}
