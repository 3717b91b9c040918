// The host's data server.
#include "values/dataserv.h"

#include "foundation/engine_lock.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/input_validation.h"
#include "values/sysvars.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kValueSize = 256;

// The known members of the host's record, copied: the engine never reads the host's memory
// past them, whatever version the host claims.
struct Callbacks {
    bool set = false;
    int32_t version = 0;
    int (*pReadVal)(const char *, char *, int) = nullptr;
    int (*pWriteVal)(const char *, const char *) = nullptr;
};
// Set under the engine lock; read without it, as every value read needs them: a read that
// meets a change half made calls the old or the new host, either of which the host answers.
struct SharedCallbacks {
    std::atomic<bool> set{false};
    std::atomic<int32_t> version{0};
    std::atomic<int (*)(const char *, char *, int)> pReadVal{nullptr};
    std::atomic<int (*)(const char *, const char *)> pWriteVal{nullptr};
} g_callbacks;

std::atomic<const EXTDS_Server *> g_server{nullptr};

// Per thread, so that the host's reads never overwrite the engine thread's two results.
thread_local char g_alternating[2][kValueSize];
thread_local int g_nextAlternating = 0;

Callbacks snapshot() {
    Callbacks cb;
    cb.set = g_callbacks.set.load(std::memory_order_acquire);
    cb.version = g_callbacks.version.load(std::memory_order_relaxed);
    cb.pReadVal = g_callbacks.pReadVal.load(std::memory_order_relaxed);
    cb.pWriteVal = g_callbacks.pWriteVal.load(std::memory_order_relaxed);
    return cb;
}

bool isSecretName(const char *name) {
    return STR_findNoCase(name, "pass") || STR_findNoCase(name, "pwd");
}

} // namespace

int EXTDS_setCallbacks(const QPL_DataservCallbacks *callbacks) {
    ENG_Guard lock;
    if (!callbacks) {
        g_callbacks.set.store(false, std::memory_order_release);
        g_callbacks.version = 0;
        g_callbacks.pReadVal = nullptr;
        g_callbacks.pWriteVal = nullptr;
        return 0;
    }
    if (callbacks->version < 100) return -7;
    LOG_printInt(0, "QPL_setDataservCallbacks() with struct version %d\n", callbacks->version);
    g_callbacks.version = callbacks->version;
    g_callbacks.pReadVal = callbacks->pReadVal;
    g_callbacks.pWriteVal = callbacks->pWriteVal;
    g_callbacks.set.store(true, std::memory_order_release);
    return 0;
}

void EXTDS_setServer(const EXTDS_Server *server) {
    g_server.store(server);
}

int EXTDS_readVal(const char *name, char *out) {
    if (!name || !out) return 0;
    if (std::strcmp(name, "QP_DisableTouch") == 0) std::snprintf(out, kValueSize, "%d", SV_touchDisabled());
    if (const EXTDS_Server *server = g_server.load()) return server->read(name, out, kValueSize);
    Callbacks cb = snapshot();
    if (!cb.set || !cb.pReadVal) return 0;
    // Called without the engine lock: the host may block here.
    int result = cb.pReadVal(name, out, kValueSize);
    out[kValueSize - 1] = 0; // a host that fills the whole buffer leaves it unterminated
    if (LOG_level() > 2) { // also called on the web server's thread
        LOG_printStr(0, "QPLib: g_pExtDS->pReadVal(%s, ", name);
        LOG_printStr(0, "%s, INFO_VALUE_LENGTH)\n", isSecretName(name) ? "***" : out);
    }
    return result;
}

int EXTDS_readValSized(const char *name, char *out, int size) {
    if (!name || !out || size <= 0) return 0;
    out[0] = 0;
    if (const EXTDS_Server *server = g_server.load()) return server->readSized(name, out, size);
    Callbacks cb = snapshot();
    if (!cb.set || !cb.pReadVal) return 0;
    int result = cb.pReadVal(name, out, size);
    out[size - 1] = 0;
    return result;
}

char *EXTDS_readValAlternating(const char *name) {
    if (const EXTDS_Server *server = g_server.load()) return server->readAlternating(name ? name : "");
    char *buffer;
    {
        ENG_Guard lock;
        buffer = g_alternating[g_nextAlternating];
        g_nextAlternating ^= 1;
        buffer[0] = 0;
    }
    EXTDS_readVal(name, buffer);
    return buffer;
}

int EXTDS_writeVal(const char *name, const char *text, const char *peerAddress) {
    if (!name) return 0;
    if (!text) text = "";
    if (std::strcmp(name, "QP_DisableTouch") == 0 && peerAddress &&
        std::strcmp(peerAddress, "127.0.0.1") == 0) {
        long v = std::strtol(text, nullptr, 10);
        SV_setTouchDisabled(v > 1000000 ? 1000000 : (v < -1000000 ? -1000000 : static_cast<int>(v)));
    }
    if (const EXTDS_Server *server = g_server.load()) return server->write(name, text, peerAddress);
    Callbacks cb = snapshot();
    if (!cb.set || !cb.pWriteVal) return 0;
    if (LOG_level() > 1) { // also called on the web server's thread
        LOG_printStr(0, "QPLib: g_pExtDS->pWriteVal(%s, ", name);
        LOG_printStr(0, "%s)\n", isSecretName(name) || VAL_isSecretInput() ? "***" : text);
    }
    return cb.pWriteVal(name, text);
}
