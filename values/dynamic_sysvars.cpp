// Dynamic system variables: "QP_" names answered by code.
#include "values/sysvars.h"

#include <atomic>

namespace {
std::atomic<int> g_touchDisabled{0};
}

// Not built yet: no name is dynamic until the dynamic system variables land.
const char *SV_readDynamic(const char *) {
    return nullptr;
}
// Not built yet: every write goes on to the next route until the dynamic system variables land.
int SV_writeDynamic(const char *, const char *) {
    return 0;
}
// Not built yet: the dynamic variables keep no state to reset yet.
void SV_resetDynamic() {}

int SV_touchDisabled() {
    return g_touchDisabled.load();
}
void SV_setTouchDisabled(int value) {
    g_touchDisabled.store(value);
}
