// The user's base folders. Kept apart from the other platform path functions because it needs
// nothing of the engine: the control library builds it in with the registry file.
#include "foundation/platform_files.h"

#include <cstdlib>

namespace {

// The variable when it holds an absolute path (relative ones are to be ignored), else the
// fallback below the home folder.
std::string baseFolder(const char *variable, const char *belowHome) {
    const char *set = std::getenv(variable);
    if (set && set[0] == '/') return set;
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + belowHome;
}

} // namespace

std::string SYS_userConfigHome() {
    return baseFolder("XDG_CONFIG_HOME", "/.config");
}

std::string SYS_userDataHome() {
    return baseFolder("XDG_DATA_HOME", "/.local/share");
}
