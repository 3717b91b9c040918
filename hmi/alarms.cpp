// Alarm lists.
#include "hmi/alarms.h"

#include "values/containers.h"

#include <cstring>
#include <vector>

// Not built yet: there are no alarm macros until the alarm lists land.
int ALR_dispatchMacro(const char *, char *, int) {
    return 0;
}

// Not built yet: no container names an alarm list until the alarm lists land, so every viewer
// shows its container as text.
int ALR_runViewerMacro(FV_Layout *, ALR_ListContext **, char *, const char *, int) {
    return 0;
}

// Not built yet: without alarm macros there is no alarm context whose list could be drawn.
void ALR_loadViewerFile(ALR_ListContext *, FV_Layout *, const char *) {}

// Not built yet: without alarm macros no filter hooks are attached.
void ALR_unhookFilters(ALR_ListContext *) {}

namespace {

// A write of an "@MACROALR" name: the alarm macros may replace the text, so they get a copy
// of their own, and the store keeps what they leave.
int writeMacro(const char *name, const char *text, int) {
    std::vector<char> copy(std::strlen(text) + 2);
    std::memcpy(copy.data(), text, std::strlen(text) + 1);
    ALR_dispatchMacro(name, copy.data(), static_cast<int>(copy.size()));
    return CO_store(name, copy.data());
}

// Both ways on the engine thread, as the trend macros they share the "@MACRO" names with.
constexpr CO_SpecialName kMacroName = {"@MACROALR*", nullptr, writeMacro, nullptr,
                                       CO_PAGE_STATE_READ | CO_PAGE_STATE_WRITE};
[[maybe_unused]] const bool g_registered = CO_registerName(&kMacroName);

} // namespace
