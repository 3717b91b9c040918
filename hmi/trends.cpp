#include "hmi/trends.h"

#include "engine/view_manager.h"
#include "foundation/heaps.h"
#include "values/containers.h"

// Not built yet: there are no trends, so nothing holds records in heaps 3 and 4.
int EM_releaseHeap3Records() {
    return 0;
}
int EM_releaseHeap4Records() {
    return 0;
}

namespace {
// No trend may keep pointers into a cleared heap 3 or 4.
[[maybe_unused]] const bool g_heapsHooked = MU_setClearHook(3, [] { EM_releaseHeap3Records(); }) &&
                                            MU_setClearHook(4, [] { EM_releaseHeap4Records(); });
} // namespace

// Not built yet: there are no trend macros until the trend viewer lands.
int EM_readVariable(const char *, char *) {
    return 0;
}
int EM_writeVariable(const char *, const char *) {
    return 0;
}
// Not built yet: there are no trends to sample until the trend viewer lands.
void EM_sampleAll() {}
// Not built yet: there are no trend data to clear until the trend viewer lands.
void EM_clearAll() {}
void EM_clearView() {}

namespace {

// "@MACRO" names (other than the alarms' "@MACROALR") are the trend macros: a read refreshes
// the value, a write they do not take is stored as it is.
int writeMacro(const char *name, const char *text, int) {
    if (EM_writeVariable(name, text)) return 1;
    return CO_store(name, text);
}

// Both ways on the engine thread: a read refreshes the trend, a write may redraw it.
constexpr CO_SpecialName kMacroName = {"@MACRO*", EM_readVariable, writeMacro, nullptr,
                                       CO_PAGE_STATE_READ | CO_PAGE_STATE_WRITE};
// A trend that is busy redraws the whole page.
constexpr CO_SpecialName kBusyName = {"_TREND_BUSY", nullptr, nullptr, VM_requestFullRedraw, 0};
[[maybe_unused]] const bool g_registered = CO_registerName(&kMacroName) && CO_registerName(&kBusyName);

} // namespace
