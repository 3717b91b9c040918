// The paint mutex, the build date and the engine flags word.
#include "engine/engine.h"

#include <atomic>
#include <mutex>

namespace {

// The paint mutex serialises the engine's publishing of a frame against the
// host's copy of it. A std::recursive_mutex cannot fail to be created, so the
// process never has to end for want of it.
std::recursive_mutex &paintMutex() {
    static std::recursive_mutex m;
    return m;
}

std::atomic<uint32_t> s_flags{0};

} // namespace

int ENG_paintLock(int lock) {
    if (lock) paintMutex().lock();
    else paintMutex().unlock();
    return 1;
}

const char *ENG_buildDate() { return __DATE__ " " __TIME__; }

uint32_t ENG_getFlags() { return s_flags.load(); }
void ENG_setFlags(uint32_t bits) { s_flags.fetch_or(bits); }
void ENG_clearFlags(uint32_t bits) { s_flags.fetch_and(~bits); }
