// The paint mutex and the build date.
#include "engine/engine.h"

#include <mutex>

namespace {

// The paint mutex serialises the engine's publishing of a frame against the
// host's copy of it. A std::recursive_mutex cannot fail to be created, so the
// process never has to end for want of it.
std::recursive_mutex &paintMutex() {
    static std::recursive_mutex m;
    return m;
}

} // namespace

int ENG_paintLock(int lock) {
    if (lock)
        paintMutex().lock();
    else
        paintMutex().unlock();
    return 1;
}

const char *ENG_buildDate() {
    return __DATE__ " " __TIME__;
}

// ENG_isConverting lives with QPL_convert (engine/host_interface.cpp).
