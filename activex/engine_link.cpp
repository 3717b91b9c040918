// The control's calls into the engine library that take more than one step.
#include "activex/engine_link.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {
int g_initialised = 0; // the process's one engine; GTK's thread alone touches it
} // namespace

int EL_init(EngineLink *link) {
    std::memset(&link->status, 0, sizeof link->status);
    link->status.version = EL_STATUS_VERSION;
    if (QPL_init(0)) g_initialised = 1;
    return g_initialised;
}

int EL_isInitialised() {
    return g_initialised;
}

int EL_shutdown() {
    if (!g_initialised) return 0;
    QPL_setWndHandle(0);
    QPL_close();
    // The pause the engine's hosts keep between closing and forgetting the library.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QPL_uninit();
    g_initialised = 0;
    return 0;
}

void EL_start(const char *url) {
    if (url) QPL_setURL(url);
    QPL_start();
}

void EL_mouseDown(EngineLink *link, int x, int y) {
    link->pressed = 1;
    QPL_mouseDown(x, y);
}

void EL_mouseUp(EngineLink *link, int x, int y) {
    link->pressed = 0;
    QPL_mouseUp(x, y);
}

void EL_mouseDrag(EngineLink *link, int x, int y) {
    if (link->pressed) QPL_mouseDrag(x, y);
}
