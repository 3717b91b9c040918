#include "engine/engine.h"

#include <atomic>

// Not built yet: only the engine-ended flag until start-up and the engine thread land.
static std::atomic<int> g_engineEnded{0};

void ENG_setEngineEnded() {
    g_engineEnded.store(1);
}

int ENG_takeEngineEnded() {
    return g_engineEnded.exchange(0);
}
