// Engine start-up, engine thread and shutdown.
#include "engine/engine.h"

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
