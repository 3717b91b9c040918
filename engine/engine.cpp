#include "engine/engine.h"

#include <mutex>

// Not built yet: the paint mutex as a process-wide recursive mutex until engine start-up lands.
static std::recursive_mutex s_paintMutex;

int ENG_paintLock(int lock) {
    if (lock) s_paintMutex.lock();
    else s_paintMutex.unlock();
    return 1;
}

// Not built yet: answers "no" until the library's initialisation options land.
int ENG_screenFollowsPage() { return 0; }

// Not built yet: answers "cleared, running, not converting" until the engine start-up lands.
int ENG_state() {
    return 0;
}
int ENG_isStopping() {
    return 0;
}
int ENG_isConverting() {
    return 0;
}
