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

ENG_Guard::ENG_Guard() {
    engineMutex().lock();
}

ENG_Guard::~ENG_Guard() {
    engineMutex().unlock();
}
