// Alarm lists.
#include "hmi/alarms.h"

#include "values/containers.h"

#include <cstring>
#include <vector>

// Not built yet: there are no alarm macros until the alarm lists land.
int ALR_dispatchMacro(const char *, char *, int) {
    return 0;
}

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
