#include "engine/engine.h"

#include <atomic>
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

// Not built yet: only the engine-ended flag until start-up and the engine thread land.
static std::atomic<int> g_engineEnded{0};

void ENG_setEngineEnded() {
    g_engineEnded.store(1);
}

int ENG_takeEngineEnded() {
    return g_engineEnded.exchange(0);
}

// Not built yet: the cursor-hiding word and the empty text until start-up lands.
static std::atomic<int> g_cursorHide{0};

void SV_emptyText(char *destination) {
    if (destination) destination[0] = 0;
}

int SV_getCursorHide() {
    return g_cursorHide.load();
}

void SV_setCursorHide(int value) {
    g_cursorHide.store(value);
}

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
