#include "services/agent_log.h"

#include "foundation/address_mask.h"
#include "foundation/platform_files.h"
#include "foundation/platform_time.h"
#include "foundation/strings.h"
#include "foundation/version.h"
#include "services/agent_transport.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// The agent thread writes; the host's thread may switch the log through a setting. One lock
// keeps the stream from being closed under a write.
std::mutex g_mutex;
FILE *g_file = nullptr;
int g_on = 0;             // 1 while "logFile" names a file and the size limit has not stopped it
char g_name[260] = "";
unsigned g_writes = 0;    // every 30th write checks the size
char g_message[OVTLOG_MESSAGE_SIZE];

FILE *openFile(bool fresh) {
    char path[SYS_PATH_SIZE];
    SYS_makeAbsPath(path, g_name);
    return fresh ? SYS_fopenPrivate(path) : SYS_fopenPrivateAppend(path);
}

void stamp(FILE *f) {
    char now[64];
    SYS_formatNow(now, sizeof now);
    std::fprintf(f, "%s: ", now);
}

// ---- Secrets in addresses ------------------------------------------------------------------------

bool separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' || c == '>';
}

// The values of a query (or fragment) that begins at w[i], a '?' or '#': each
// item's value becomes "***", its name (before '=') stays.
void maskItems(std::string &out, std::string_view w, size_t i) {
    while (i < w.size()) {
        out.push_back(w[i]);
        size_t itemEnd = w.find_first_of("&;#", i + 1);
        if (itemEnd == std::string_view::npos) itemEnd = w.size();
        const std::string_view item = w.substr(i + 1, itemEnd - i - 1);
        const size_t eq = item.find('=');
        if (!item.empty()) {
            if (eq != std::string_view::npos) out.append(item.substr(0, eq + 1));
            out.append("***");
        }
        i = itemEnd;
    }
}

// One word of a text that the one rule has masked, masked further as the agent's own log wants
// it: the whole user part of an address ("***@"), read as the relay reads it, a host behind it
// that is no host[:port], and every value of its query and fragment ("?a=***&***"): relayed
// requests carry login forms and value writes.
void maskWord(std::string &out, std::string_view w) {
    AGT_AddressParts parts;
    AGT_splitAddress(w.data(), w.size(), &parts);
    const size_t query = std::min(w.find_first_of("?#", parts.host), w.size());
    const size_t hostEnd = std::min(parts.hostEnd, query);
    if (parts.user) {
        out.append(w.substr(0, parts.authority));
        out.append("***@");
        if (AGT_authorityIsHostPort(std::string(w).c_str())) out.append(w.substr(parts.host, hostEnd - parts.host));
        else out.append("***");
    } else {
        out.append(w.substr(0, hostEnd));
    }
    out.append(w.substr(hostEnd, query - hostEnd));
    if (query < w.size()) maskItems(out, w, query);
}

// Writes one formatted piece while the log is on; 1 when the size limit stopped it.
int writeLocked(int time, const char *format, ...) {
    if (!g_on || !g_name[0]) return 0;
    if (!g_file) g_file = openFile(false);
    if (!g_file) return 0;
    if (time) stamp(g_file);
    va_list args;
    va_start(args, format);
    std::vfprintf(g_file, format, args);
    va_end(args);
    if (++g_writes % 30 == 0 && OVTLOG_fileSize(g_file) > OVTLOG_MAX_SIZE) {
        stamp(g_file);
        std::fputs("MAXIMUM FILE SIZE REACHED FOR debug_level 1!\nSTOP LOGGER!\n<EOF>", g_file);
        std::fclose(g_file);
        g_file = nullptr;
        g_on = 0;
        return 1;
    }
    return 0;
}

// The message of an error in the 800-byte buffer: "Error %d: " and the formatted text.
template <typename T> void error(int code, const char *format, T value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    int n = code ? std::snprintf(g_message, sizeof g_message, "Error %d: ", code) : 0;
    int m = std::snprintf(g_message + n, sizeof g_message - static_cast<size_t>(n), format, value);
    if (m < 0 || n + m >= static_cast<int>(sizeof g_message))
        STR_copy(g_message, "General error or message too long!", sizeof g_message);
    std::printf("%s: %s\n", "OvtAgent", g_message);
    std::fflush(stdout);
    writeLocked(1, "%s", g_message);
    if (g_file) std::fflush(g_file);
}

} // namespace

std::string OVTLOG_mask(const char *text) {
    std::string out;
    if (!text) return out;
    // The one rule of what may be shown first: what it hides, the agent's mask never shows.
    const std::string ruled = MASK_text(text);
    const std::string_view s(ruled);
    if (s.find_first_of("?#@") == std::string_view::npos) return ruled;
    out.reserve(s.size() + 16);
    size_t i = 0;
    while (i < s.size()) {
        size_t wordEnd = i;
        while (wordEnd < s.size() && !separator(s[wordEnd])) wordEnd++;
        maskWord(out, s.substr(i, wordEnd - i));
        while (wordEnd < s.size() && separator(s[wordEnd])) out.push_back(s[wordEnd++]);
        i = wordEnd;
    }
    return out;
}

void OVTLOG_setFile(const char *name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!name) name = "";
    if (std::strcmp(name, g_name) != 0 && g_file) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    STR_copy(g_name, name, sizeof g_name);
    g_on = g_name[0] ? 1 : 0;
}

int OVTLOG_isOn() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_on;
}

void OVTLOG_start(const char *settings) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file || !g_name[0]) return;
    FILE *f = openFile(true);
    if (!f) return;
    static const char dashes[] = "----------------------------------------\n";
    stamp(f);
    std::fputs("Started\nOvtAgent (Windows)\n", f);
    std::fprintf(f, "Version: %s\n", "1.20");
    std::fprintf(f, "Build: %s\n\n", VER_buildDate());
    std::fputs(dashes, f);
    std::fputs(settings ? settings : "", f);
    std::fputs(dashes, f);
    std::fclose(f);
    g_writes = 0;
}

int OVTLOG_write(int time, const char *format, const char *text) {
    const std::string masked = OVTLOG_mask(text);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!format) return 0;
    return text ? writeLocked(time, format, masked.c_str()) : writeLocked(time, "%s", format);
}

int OVTLOG_writeInt(int time, const char *format, int number) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return format ? writeLocked(time, format, number) : 0;
}

void OVTLOG_error(int code, const char *format, const char *text) {
    error(code, format, OVTLOG_mask(text).c_str());
}

void OVTLOG_errorInt(int code, const char *format, int number) {
    error(code, format, number);
}

void OVTLOG_flush() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file) std::fflush(g_file);
}

void OVTLOG_close() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
}

void OVTLOG_end() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        writeLocked(0, "\n");
        writeLocked(1, "Bye.\n");
    }
    OVTLOG_close();
}

int64_t OVTLOG_fileSize(FILE *stream) {
    if (!stream) return 0;
    long here = std::ftell(stream);
    std::fseek(stream, 0, SEEK_END);
    long size = std::ftell(stream);
    if (here >= 0) std::fseek(stream, here, SEEK_SET);
    return size < 0 ? 0 : size;
}
