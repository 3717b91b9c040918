// Key queue, modifiers and the key-binding table.
//
// The queue is the one structure the host's thread and the engine thread share for keys:
// both sides take its mutex around every access. The modifier word and the binding
// entries' targets and messages are single atomic words.
#include "engine/keys.h"

#include "foundation/log.h"
#include "foundation/strings.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct KQ_Event {
    int32_t code;             // character code; 0 for a named key
    char name[KQ_NAME_SIZE];  // a named key's name, terminated
    int32_t flags;            // action in bits 0-1, modifiers from bit 2 on
};

struct KeyQueue {
    std::mutex mutex;
    KQ_Event ring[KQ_SIZE];
    int count = 0, readPos = 0, writePos = 0;
};

KeyQueue &queue() {
    static KeyQueue q; // created on first use
    return q;
}

std::atomic<uint32_t> g_modifiers{0};

} // namespace

// ---- Queue ----------------------------------------------------------------------------------------

int KQ_put(const char *name, int flags, int code) {
    KeyQueue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.count >= KQ_SIZE) return -1;
    KQ_Event &e = q.ring[q.writePos];
    e.code = code;
    STR_copy(e.name, name ? name : "", KQ_NAME_SIZE);
    e.flags = flags;
    q.writePos = (q.writePos + 1) % KQ_SIZE;
    ++q.count;
    return 0;
}

int KQ_take(char *name, int *action, int *modifiers) {
    KeyQueue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (name) name[0] = 0;
    if (q.count == 0) return -1;
    const KQ_Event &e = q.ring[q.readPos];
    q.readPos = (q.readPos + 1) % KQ_SIZE;
    --q.count;
    if (e.code == 0 && name) STR_copy(name, e.name, KQ_NAME_SIZE);
    if (action) *action = e.flags & 3;
    if (modifiers) *modifiers = (e.flags >> 2) & 15;
    return e.code;
}

int KQ_get(int *flags) {
    KeyQueue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.count == 0) return -1;
    const KQ_Event &e = q.ring[q.readPos];
    if (flags) *flags = e.flags;
    int code = e.code;
    if (code != 0) {
        q.readPos = (q.readPos + 1) % KQ_SIZE;
        --q.count;
    }
    return code;
}

void KQ_clear() {
    KeyQueue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.count = q.readPos = q.writePos = 0;
}

int KQ_count() {
    KeyQueue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.count;
}

void KEY_postKeyName(int action, int modifiers, const char *name) {
    KQ_put(name, (action & 3) | (modifiers << 2), 0);
}

void KEY_postKeyCode(int action, int modifiers, int code) {
    KQ_put(nullptr, (action & 3) | (modifiers << 2), code);
}

// ---- Modifiers ----------------------------------------------------------------------------------------

uint32_t KEY_getModifiers() {
    return g_modifiers.load();
}

uint32_t KEY_setModifiers(uint32_t value) {
    g_modifiers.store(value & 15);
    return value & 15;
}

void KEY_setShift(int on) {
    if (on) g_modifiers.fetch_or(KEY_MOD_SHIFT);
    else g_modifiers.fetch_and(~KEY_MOD_SHIFT);
}

void KEY_setCtrl(int on) {
    if (on) g_modifiers.fetch_or(KEY_MOD_CTRL);
    else g_modifiers.fetch_and(~KEY_MOD_CTRL);
}

int KEY_isCtrl() {
    return (g_modifiers.load() & KEY_MOD_CTRL) ? 1 : 0;
}

int KEY_modifierPrefix(char *buffer, int size, uint32_t modifiers) {
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    if (modifiers & KEY_MOD_SHIFT) STR_append(buffer, "SHIFT-", size);
    if (modifiers & KEY_MOD_CTRL) STR_append(buffer, "CTRL-", size);
    if (modifiers & KEY_MOD_ALT) STR_append(buffer, "ALT-", size);
    return static_cast<int>(std::strlen(buffer));
}

int KEY_prefixedName(char *out, int size, uint32_t modifiers, const char *name) {
    if (!out || size < 1) return 0;
    char prefix[KEY_PREFIX_MAX + 1];
    int n = KEY_modifierPrefix(prefix, sizeof prefix, modifiers);
    size_t len = name ? std::strlen(name) : 0;
    if (static_cast<size_t>(n) + len + 1 > static_cast<size_t>(size)) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out, prefix, static_cast<size_t>(n));
    if (len) std::memcpy(out + n, name, len);
    out[static_cast<size_t>(n) + len] = 0;
    return 1;
}
