// Platform system: operating-system facts, error texts, the requests the host takes and
// the engine's message page.
#include "foundation/platform_system.h"

#include "foundation/host_hooks.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <sys/random.h>
#include <sys/utsname.h>

#include <cerrno>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct OsTexts {
    char name[256] = "";
    char version[64] = "";
};

// The value of one "KEY=value" line of os-release, without its quotes.
std::string osReleaseValue(const char *key) {
    for (const char *file : {"/etc/os-release", "/usr/lib/os-release"}) {
        FILE *f = std::fopen(file, "re");
        if (!f) continue;
        char line[512];
        std::string value;
        size_t keyLen = std::strlen(key);
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, key, keyLen) != 0 || line[keyLen] != '=') continue;
            value = line + keyLen + 1;
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            break;
        }
        std::fclose(f);
        return value;
    }
    return {};
}

const OsTexts &osTexts() {
    static OsTexts texts;
    static std::once_flag once;
    std::call_once(once, [] {
        utsname u{};
        bool haveUname = uname(&u) == 0;
        std::string name = osReleaseValue("PRETTY_NAME");
        if (name.empty()) name = osReleaseValue("NAME");
        if (name.empty()) name = haveUname ? u.sysname : "Unknown";
        if (haveUname && u.machine[0]) name += std::string(" (") + u.machine + ")";
        STR_copy(texts.name, name.c_str(), sizeof texts.name);
        unsigned major = 0, minor = 0, patch = 0;
        int n = haveUname ? std::sscanf(u.release, "%u.%u.%u", &major, &minor, &patch) : 0;
        if (n >= 2)
            std::snprintf(texts.version, sizeof texts.version, "%u.%u.%u", major, minor, n == 3 ? patch : 0u);
        else
            STR_copy(texts.version, "0.0", sizeof texts.version);
    });
    return texts;
}

char *copyText(char *dest, const char *text) {
    if (!dest) return nullptr;
    STR_copy(dest, text, 256);
    return dest + std::strlen(dest) + 1;
}

std::atomic<int> g_sipRequest{0};

constexpr int kUrlSize = 260; // a pending address, as the host reads it
// Links a page hands over wait here, in their order, until the host polls: a page may name
// several in one go (two actions of one click, clicks faster than the host's poll).
constexpr int kUrlQueue = 8;
std::mutex g_urlLock;
char g_pendingUrls[kUrlQueue][kUrlSize];
int g_urlFirst = 0, g_urlCount = 0; // under g_urlLock

constexpr int kMessageSize = 2048;
std::mutex g_messageLock;
std::atomic<const SYS_EngineHooks *> g_engineHooks{nullptr};
char g_message[kMessageSize];

// The message format comes from the engine's own texts; a format that would need more than
// the one text argument is shown as it stands.
bool oneTextConversion(const char *format) {
    int conversions = 0;
    for (const char *p = std::strchr(format, '%'); p; p = std::strchr(p, '%')) {
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        if (p[1] != 's') return false;
        conversions++;
        p += 2;
    }
    return conversions <= 1;
}

} // namespace

// ---- Operating system -------------------------------------------------------------------------

const char *SYS_osName() {
    return osTexts().name;
}

const char *SYS_osVersion() {
    return osTexts().version;
}

char *SYS_copyOsName(char *dest) {
    return copyText(dest, SYS_osName());
}

char *SYS_copyOsVersion(char *dest) {
    return copyText(dest, SYS_osVersion());
}

void SYS_freeOsVersionText() {}

const char *SYS_errorText(int code) {
    thread_local char text[1024];
    text[0] = 0;
    if (code == 0) return text;
    // The GNU strerror_r may return its own static text instead of filling the buffer.
    const char *result = strerror_r(code, text, sizeof text);
    if (result != text) STR_copy(text, result, sizeof text);
    return text;
}

int SYS_randomBytes(void *out, int count) {
    if (!out || count < 0) return 0;
    auto *at = static_cast<unsigned char *>(out);
    size_t left = size_t(count);
    // A signal may cut a read short (or before it starts): the rest is asked for again.
    while (left > 0) {
        const ssize_t n = getrandom(at, left, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        at += n;
        left -= size_t(n);
    }
    return 1;
}

// ---- Requests the host takes --------------------------------------------------------------------

void SYS_requestSip(int request) {
    if (request != 1 && request != 2) return;
    g_sipRequest.store(request);
    HOST_requestKeyboard(request == 1 ? HOST_KEYBOARD_OPEN : HOST_KEYBOARD_CLOSE);
}

int SYS_takeSipRequest() {
    int request = g_sipRequest.exchange(0);
    // The host polls this on its own thread: the settings, which the engine thread rewrites, are
    // looked at only for a request.
    if (request != 0 && QP_Settings.debug_level > 1) {
        if (request == 1) LOG_printStr(0, "Open SIP\n", nullptr);
        if (request == 2) LOG_printStr(0, "Close SIP\n", nullptr);
    }
    return request == 1 || request == 2 ? request : 0;
}

// ---- Edit fields -------------------------------------------------------------------------------------

namespace {
std::mutex g_editLock;
SYS_EditFieldHooks g_editHooks{};
SYS_EditFieldHooks editHooks() {
    std::lock_guard<std::mutex> hold(g_editLock);
    return g_editHooks;
}
} // namespace

void SYS_setEditFieldHooks(const SYS_EditFieldHooks *hooks) {
    std::lock_guard<std::mutex> hold(g_editLock);
    g_editHooks = hooks ? *hooks : SYS_EditFieldHooks{};
}

int SYS_openEditField(const SYS_EditField *field) {
    if (QP_Settings.sip == 1 || QP_Settings.sip == 3) SYS_requestSip(1);
    const SYS_EditFieldHooks h = editHooks();
    return field && h.show ? h.show(field) : 0;
}

int SYS_updateEditField(const SYS_EditField *field) {
    const SYS_EditFieldHooks h = editHooks();
    return field && h.update ? h.update(field) : 0;
}

void SYS_closeEditField(int16_t *objectId) {
    if (objectId) *objectId = -1;
    const SYS_EditFieldHooks h = editHooks();
    if (h.hide) h.hide();
}

namespace {
std::atomic<void (*)()> g_noticeHook{nullptr};
} // namespace

void SYS_setNoticeHook(void (*notice)()) {
    g_noticeHook = notice;
}

void SYS_noticeHost() {
    if (auto notice = g_noticeHook.load()) notice();
}

int SYS_requestUrl(const char *url) {
    if (!url || !*url) return 0;
    if (std::strlen(url) >= size_t(kUrlSize)) {
        // Cut, it would open another address.
        char shown[kUrlSize];
        LOG_redactUrl(url, shown, sizeof shown);
        LOG_printStr(1, "Link \"%s...\" refused: its address is too long\n", shown);
        return 0;
    }
    bool queued = false;
    {
        std::lock_guard<std::mutex> hold(g_urlLock);
        if (g_urlCount < kUrlQueue) {
            STR_copy(g_pendingUrls[(g_urlFirst + g_urlCount) % kUrlQueue], url, kUrlSize);
            g_urlCount++;
            queued = true;
        }
    }
    if (queued) {
        SYS_noticeHost();
        return 1;
    }
    // A host that does not poll: the newest link is the one dropped, the older ones keep their turn.
    LOG_printStr(0, "URL for the host dropped (%s): the host takes none\n", url);
    return 0;
}

const char *SYS_takeUrlRequest() {
    thread_local char taken[kUrlSize];
    std::lock_guard<std::mutex> hold(g_urlLock);
    if (g_urlCount == 0) return nullptr;
    std::memcpy(taken, g_pendingUrls[g_urlFirst], sizeof taken);
    g_urlFirst = (g_urlFirst + 1) % kUrlQueue;
    g_urlCount--;
    return taken;
}

void SYS_clearUrlRequests() {
    std::lock_guard<std::mutex> hold(g_urlLock);
    g_urlFirst = g_urlCount = 0;
}

// ---- Messages ---------------------------------------------------------------------------------------

int SYS_messageBox(int level, const char *format, const char *argument) {
    if (!format) format = "";
    if ((level & 0xF) > 1) {
        LOG_error(0, format, argument);
        const SYS_EngineHooks *hooks = g_engineHooks.load();
        if (hooks && hooks->messageBoxLogged) hooks->messageBoxLogged();
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(g_messageLock);
        char text[kMessageSize * 2];
        if (argument && oneTextConversion(format)) {
            std::snprintf(text, sizeof text, format, argument);
            // Longer than the temporary: the formatted text is cut there, which is past
            // the message buffer anyway.
        } else {
            STR_copy(text, format, sizeof text);
        }
        // A text longer than the buffer is shown cut at the buffer, never the previous text.
        int fit = STR_utf8FitLength(text, static_cast<int>(std::strlen(text)), kMessageSize - 1);
        std::memcpy(g_message, text, static_cast<size_t>(fit));
        g_message[fit] = 0;
    }
    const SYS_EngineHooks *hooks = g_engineHooks.load();
    return hooks && hooks->openMessageBox ? hooks->openMessageBox((level & 0x80) ? 1 : 0) : 0;
}

void SYS_setEngineHooks(const SYS_EngineHooks *hooks) {
    g_engineHooks.store(hooks);
}

const SYS_EngineHooks *SYS_engineHooks() {
    return g_engineHooks.load();
}

const char *SYS_getMessageText() {
    return g_message;
}
