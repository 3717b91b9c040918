// The engine lock.
#include "foundation/engine_lock.h"

#include <mutex>

namespace {

// A function-local static: the lock exists before any static initialiser of another
// module could take it, and is never destroyed while a late thread might still use it.
std::recursive_mutex &engineMutex() {
    static std::recursive_mutex *m = new std::recursive_mutex;
    return *m;
}

} // namespace

void ENG_lock() {
    engineMutex().lock();
}

void ENG_unlock() {
    engineMutex().unlock();
}
